/*
 * Writes the devices as a Graphviz digraph in which boxes are devices, ellipses are their ports,
 * and edges lead from a device to its ports and on to the devices below them. A first pass
 * declares the nodes, a second draws the cables. Both derive the node names from handles, which is
 * what ties an edge to its node.
 */
#include "tools/vyrls/views/Views.h"

#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cTopology.h"

#include <cstdio>
#include <string>

namespace nKoVyrLs_15_0 {
namespace {

// Keeps the low 24 bits, so 0x02000100 becomes "d000100"; devices need to differ in those bits to
// get nodes of their own. The leading letter makes the name a valid identifier without quotes.
std::string nodeId(uint32_t handle)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "d%06x", handle & 0xFFFFFF);
    return buffer;
}

std::string portId(uint32_t handle, size_t port)
{
    return nodeId(handle) + "_p" + std::to_string(port);
}

using tLines = std::vector<std::string>;

tLines deviceLabel(const sDeviceRecord& device)
{
    tLines lines = {device.deviceName.present() ? device.deviceName.value : kAbsent,
                    device.modelName.present() ? device.modelName.value : kAbsent,
                    formatLocation(device.handle)};
    if (device.link.known()) {
        lines.push_back("link " + linkSummary(device.link) +
                        (device.link.degraded() ? " (degraded)" : ""));
    }
    return lines;
}

tLines portLabel(const sPortRecord& port, size_t index)
{
    tLines lines = {port.name.present() ? port.name.value : join({"#", std::to_string(index)})};
    if (port.slotPath.present()) {
        lines.push_back(port.slotPath.value);
    }
    return lines;
}

// One quoted label; Graphviz reads "\n" inside it as a line break.
std::string label(const tLines& lines)
{
    std::string out = "\"";
    for (size_t i = 0; i < lines.size(); ++i) {
        // dotString returns its text in quotes; they are cut off here so that the lines share one
        // outer pair. The break is added after quoting, so its backslash is not escaped again.
        const std::string quoted = dotString(lines[i]);
        out += (i == 0 ? "" : "\\n") + quoted.substr(1, quoted.size() - 2);
    }
    return out + "\"";
}

}  // namespace

void printDot(std::ostream& out, const std::vector<sDeviceRecord>& devices)
{
    const cTopology topology(devices);
    out << "digraph vyrls {\n"
        << "  node [shape=box];\n";
    for (const sDeviceRecord& device : devices) {
        out << "  " << nodeId(device.handle) << " [label=" << label(deviceLabel(device)) << "];\n";
        for (size_t p = 0; p < device.ports.size(); ++p) {
            out << "  " << portId(device.handle, p)
                << " [shape=ellipse, label=" << label(portLabel(device.ports[p], p)) << "];\n";
            out << "  " << nodeId(device.handle) << " -> " << portId(device.handle, p) << ";\n";
        }
    }
    // Runs after the node statements because a child may stand anywhere in the list. The topology
    // returns children as indexes into devices, and a port with nothing below it adds no edge.
    for (size_t d = 0; d < devices.size(); ++d) {
        for (size_t p = 0; p < devices[d].ports.size(); ++p) {
            for (const size_t child : topology.below(d, p)) {
                // A degraded cable is drawn red.
                out << "  " << portId(devices[d].handle, p) << " -> "
                    << nodeId(devices[child].handle)
                    << (devices[child].link.degraded() ? " [color=red, penwidth=2]" : "") << ";\n";
            }
        }
    }
    out << "}\n";
}

}  // namespace nKoVyrLs_15_0
