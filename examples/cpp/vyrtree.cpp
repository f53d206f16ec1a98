// vyrtree: the link topology as a tree, through the C++ binding kovyrmgr.hpp.
//
// The public interface has no parent pointer: a device hangs below the port
// whose slot path is the device's upstream port slot path (the port whose name
// also matches wins a tie, then the lowest handle). Prints what `vyrls` prints
// for the machines in examples/machines.

#include <kovyrmgr.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using kovyrmgr::cDevice;
using kovyrmgr::cKovyrError;

const std::string kAbsent = "(none)";

// One device with what the tree needs. The port paths are read once, as placeOf compares them for
// each device. The outer size of below must equal the port count, because both are indexed by
// port.
struct sNode {
    cDevice device;
    std::vector<std::optional<std::string>> portSlotPaths;
    std::vector<std::vector<size_t>> below;  // per port, indexes of devices
    bool placed = false;
};

// An error on the name is shown in its place and the line goes on. Errors from the other
// attributes pass to main and end the program.
std::string deviceLine(const cDevice& device)
{
    std::string line;
    try {
        line = device.deviceName().value_or(kAbsent);
    } catch (const cKovyrError& error) {
        line = "(name: error " + std::to_string(error.status()) + ")";
    }
    line += " [" + device.location().text() + "] " + device.modelName().value_or(kAbsent);
    const std::optional<int32_t> category = device.deviceCategory();
    return line + ", category " + (category ? std::to_string(*category) : kAbsent);
}

// The port that `device` hangs on, as {node, port}, or none.
std::optional<std::pair<size_t, size_t>> placeOf(const std::vector<sNode>& nodes, size_t device)
{
    const std::optional<std::string> upstream = nodes[device].device.upstreamPortSlotPath();
    // A device without an upstream path has no parent and becomes a root of the tree.
    if (!upstream) {
        return std::nullopt;
    }
    const std::optional<std::string> upstreamName = nodes[device].device.upstreamPortName();
    std::optional<std::pair<size_t, size_t>> first;
    for (size_t n = 0; n < nodes.size(); ++n) {
        // The test on n skips the device's own ports, so it cannot hang below itself.
        for (size_t p = 0; n != device && p < nodes[n].portSlotPaths.size(); ++p) {
            // upstream holds a value here, so a port without a path never matches.
            if (nodes[n].portSlotPaths[p] != upstream) {
                continue;
            }
            // A name match wins at once, even over an earlier port with the same path. If node 2
            // port 0 and node 4 port 1 share the path and the name fits the latter, the result is
            // {4, 1}; with no fitting name it is {2, 0}.
            if (upstreamName && nodes[n].device.port(uint32_t(p)).name() == upstreamName) {
                return std::make_pair(n, p);
            }
            if (!first) {
                first = std::make_pair(n, p);
            }
        }
    }
    return first;
}

// Prints the ports of a node and, by recursion, the devices below them. A device is listed below
// one port at most and printing starts at devices without a parent, so the recursion cannot come
// back to a node.
void printPorts(const std::vector<sNode>& nodes, size_t node, const std::string& indent)
{
    const std::vector<kovyrmgr::cPort> ports = nodes[node].device.ports();
    for (size_t p = 0; p < ports.size(); ++p) {
        const bool lastPort = p + 1 == ports.size();
        std::cout << indent << (lastPort ? "└── " : "├── ") << "port "
                  << ports[p].name().value_or("#" + std::to_string(p)) << "  "
                  << ports[p].slotPath().value_or(kAbsent) << '\n';
        // Lines further down keep a vertical bar while more ports follow, and blanks after the
        // last. Both are four columns wide, so the levels stay aligned.
        const std::string portIndent = indent + (lastPort ? "    " : "│   ");
        const std::vector<size_t>& below = nodes[node].below[p];
        for (size_t i = 0; i < below.size(); ++i) {
            const bool last = i + 1 == below.size();
            std::cout << portIndent << (last ? "└── " : "├── ")
                      << deviceLine(nodes[below[i]].device) << '\n';
            printPorts(nodes, below[i], portIndent + (last ? "    " : "│   "));
        }
    }
}

int printTree()
{
    // Declared before the nodes, so it is destroyed after the devices they hold.
    const kovyrmgr::cSession session;
    std::vector<sNode> nodes;
    for (const cDevice& device : session.devices()) {
        sNode node{device, {}, {}};
        for (const kovyrmgr::cPort& port : device.ports()) {
            node.portSlotPaths.push_back(port.slotPath());
        }
        // Gives each port an empty list, so the placing loop can index by port directly.
        node.below.resize(node.portSlotPaths.size());
        nodes.push_back(std::move(node));
    }
    // Needs the full node list, because a parent may come later in it than its child. Devices are
    // visited in index order, which is also their order below a port.
    for (size_t d = 0; d < nodes.size(); ++d) {
        if (const auto place = placeOf(nodes, d)) {
            nodes[place->first].below[place->second].push_back(d);
            nodes[d].placed = true;
        }
    }
    if (nodes.empty()) {
        std::cout << "No link endpoint devices.\n";
    }
    for (size_t d = 0; d < nodes.size(); ++d) {
        // Placed devices are reached through their parent, so printing them here too would show
        // them twice.
        if (!nodes[d].placed) {
            std::cout << deviceLine(nodes[d].device) << '\n';
            printPorts(nodes, d, "");
        }
    }
    return 0;
}

}  // namespace

// Returns 0 after a printed tree, an empty one included, and 1 after an exception.
int main()
{
    try {
        return printTree();
    } catch (const cKovyrError& error) {
        std::cerr << "vyrtree: " << error.what() << '\n';
    } catch (const std::exception& error) {
        std::cerr << "vyrtree: " << error.what() << '\n';
    }
    return 1;
}
