/*
 * Prints the devices as an indented tree in which devices and their ports alternate. The printer
 * starts at each root of the topology, and its two private methods call each other down the
 * cabling, handing on a growing indent. The text of a line comes from the two label functions,
 * which know nothing of branches or indent and can be used on their own.
 */
#include "tools/vyrls/views/Views.h"

#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cTopology.h"

#include <string>

namespace nKoVyrLs_15_0 {
namespace {

constexpr const char* kBranch = "\u251c\u2500\u2500 ";  // "├── "
constexpr const char* kLast = "\u2514\u2500\u2500 ";    // "└── "
constexpr const char* kPipe = "\u2502   ";              // "│   "
constexpr const char* kSpace = "    ";

}  // namespace

std::string treeDeviceLabel(const sDeviceRecord& device, bool ambiguous)
{
    // A name whose read failed shows its status, while one that is just missing shows kAbsent.
    // Model and category make no such difference and show kAbsent for both.
    std::string line = device.deviceName.present() ? sanitizeUtf8(device.deviceName.value)
                       : device.deviceName.failed()
                           ? join({"(name: error ", std::to_string(device.deviceName.status), ")"})
                           : kAbsent;
    line += " [" + formatLocation(device.handle) + "] ";
    line += device.modelName.present() ? sanitizeUtf8(device.modelName.value) : kAbsent;
    line += ", category ";
    line += device.deviceCategory.present() ? std::to_string(device.deviceCategory.value) : kAbsent;
    if (device.link.known()) {
        line += ", link " + linkSummary(device.link);
        if (device.link.degraded()) {
            line += " (degraded)";
        }
    }
    if (ambiguous) {
        line += " (upstream port ambiguous)";
    }
    return line;
}

// The index serves only a port without a name, which then reads "port #0" for the first.
std::string treePortLabel(const sPortRecord& port, size_t index)
{
    std::string line = "port ";
    line +=
        port.name.present() ? sanitizeUtf8(port.name.value) : join({"#", std::to_string(index)});
    line += "  ";
    line += port.slotPath.present() ? sanitizeUtf8(port.slotPath.value) : kAbsent;
    return line;
}

namespace {

class cTreePrinter {
public:
    cTreePrinter(std::ostream& out, const std::vector<sDeviceRecord>& devices)
        : out(out), devices(devices), topology(devices)
    {
    }

    void print()
    {
        if (devices.empty()) {
            out << "No link endpoint devices.\n";
            return;
        }
        for (const size_t root : topology.roots()) {
            out << treeDeviceLabel(devices[root], topology.ambiguous(root)) << '\n';
            printPorts(root, "");
        }
    }

private:
    // Ports without a device below are listed too, so free ports are visible.
    void printPorts(size_t device, const std::string& indent)
    {
        const auto& ports = devices[device].ports;
        for (size_t p = 0; p < ports.size(); ++p) {
            const bool last = p + 1 == ports.size();
            out << indent << (last ? kLast : kBranch) << treePortLabel(ports[p], p) << '\n';
            // Below the last entry the indent grows by blanks, otherwise by a vertical bar, so
            // that the bar continues exactly as long as siblings follow. Both are four columns
            // wide, like the branches, which keeps the levels aligned.
            printBelow(device, p, indent + (last ? kSpace : kPipe));
        }
    }

    void printBelow(size_t device, size_t port, const std::string& indent)
    {
        const auto& below = topology.below(device, port);
        for (size_t i = 0; i < below.size(); ++i) {
            const bool last = i + 1 == below.size();
            const size_t child = below[i];
            out << indent << (last ? kLast : kBranch)
                << treeDeviceLabel(devices[child], topology.ambiguous(child)) << '\n';
            printPorts(child, indent + (last ? kSpace : kPipe));
        }
    }

    std::ostream& out;
    // The printer keeps references to the stream and the devices, so both must outlive it.
    const std::vector<sDeviceRecord>& devices;
    cTopology topology;
};

}  // namespace

void printTree(std::ostream& out, const std::vector<sDeviceRecord>& devices)
{
    cTreePrinter(out, devices).print();
}

}  // namespace nKoVyrLs_15_0
