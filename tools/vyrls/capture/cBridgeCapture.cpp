#include "tools/vyrls/capture/cBridgeCapture.h"

#include "pciBrdWrapper/kopcibrd.h"
#include "tools/vyrls/Win32Access.h"

#include <cstdio>
#include <set>

namespace nKoVyrLs_15_0 {
namespace {

constexpr const char* kBridgesKey = "SOFTWARE\\Tessaro\\PCI Bridge Simulator\\Bridges";
// A library whose sizes keep changing is not asked for ever.
constexpr int kSizedAttempts = 4;
constexpr size_t kMaxDepth = 256;

// By the name the library's loader looks up, from its table.
template <typename tEntry>
bool bindEntry(HMODULE module, eKoPciBrdEntryPoint which, tEntry& entry)
{
    entry = entryPoint<tEntry>(module, kKoPciBrdEntryPointNames[which]);
    return entry != nullptr;
}

// The entry points --capture calls, of the 18 the library's loader binds.
struct sEntryPoints {
    decltype(&KoPciBrd_OpenSession) openSession = nullptr;
    decltype(&KoPciBrd_CloseSession) closeSession = nullptr;
    decltype(&KoPciBrd_GetRootBuses) getRootBuses = nullptr;
    decltype(&KoPciBrd_GetBusChildren) getBusChildren = nullptr;
    decltype(&KoPciBrd_GetBridgeChildren) getBridgeChildren = nullptr;
    decltype(&KoPciBrd_GetBridgeSlotPath) getBridgeSlotPath = nullptr;
    decltype(&KoPciBrd_GetAttributeU32) getAttributeU32 = nullptr;

    bool bind(HMODULE module)
    {
        return bindEntry(module, kKoPciBrdEntryOpenSession, openSession) &&
               bindEntry(module, kKoPciBrdEntryCloseSession, closeSession) &&
               bindEntry(module, kKoPciBrdEntryGetRootBuses, getRootBuses) &&
               bindEntry(module, kKoPciBrdEntryGetBusChildren, getBusChildren) &&
               bindEntry(module, kKoPciBrdEntryGetBridgeChildren, getBridgeChildren) &&
               bindEntry(module, kKoPciBrdEntryGetBridgeSlotPath, getBridgeSlotPath) &&
               bindEntry(module, kKoPciBrdEntryGetAttributeU32, getAttributeU32);
    }
};

// The sized-output protocol: ask for the count, then for that many, again while it grows.
template <typename tItem, typename tCall>
int32_t sizedOutput(tCall call, std::vector<tItem>& items)
{
    items.clear();
    int32_t status = kKoPciBrdBufferTooSmall;
    for (int attempt = 0; attempt < kSizedAttempts && status == kKoPciBrdBufferTooSmall;
         ++attempt) {
        uint32_t count = static_cast<uint32_t>(items.size());
        status = call(items.empty() ? nullptr : items.data(), &count);
        if (status == kKoPciBrdBufferTooSmall) {
            items.assign(count, tItem{});
        } else if (status >= 0 && count < items.size()) {
            items.resize(count);
        }
    }
    return status;
}

class cWalk {
public:
    cWalk(const sEntryPoints& library, uint32_t session, std::ostream& err,
          std::vector<sCapturedBridge>& bridges)
        : library(library), session(session), err(err), bridges(bridges)
    {
    }

    void bus(uint8_t number)
    {
        std::vector<uint32_t> children;
        const int32_t status = sizedOutput(
            [&](uint32_t* items, uint32_t* count) {
                return library.getBusChildren(session, number, items, count);
            },
            children);
        if (!check(status, kKoPciBrdEntryGetBusChildren)) {
            return;
        }
        for (const uint32_t child : children) {
            bridge(child, 0);
        }
    }

    bool complete() const { return whole; }

private:
    void bridge(uint32_t handle, size_t depth)
    {
        if (depth > kMaxDepth || !visited.insert(handle).second) {
            return;
        }
        sCapturedBridge captured;
        std::vector<char> text;
        int32_t status = sizedOutput(
            [&](char* items, uint32_t* count) {
                return library.getBridgeSlotPath(session, handle, items, count);
            },
            text);
        if (!check(status, kKoPciBrdEntryGetBridgeSlotPath)) {
            return;
        }
        captured.slotPath.assign(text.begin(), text.end());
        captured.slotPath.resize(captured.slotPath.find('\0') == std::string::npos
                                     ? captured.slotPath.size()
                                     : captured.slotPath.find('\0'));
        status = library.getAttributeU32(session, handle, kKoPciBrdAttrSecondaryBus,
                                         &captured.secondaryBus);
        if (!check(status, kKoPciBrdEntryGetAttributeU32)) {
            return;
        }
        bridges.push_back(captured);
        std::vector<uint32_t> children;
        status = sizedOutput(
            [&](uint32_t* items, uint32_t* count) {
                return library.getBridgeChildren(session, handle, items, count);
            },
            children);
        if (!check(status, kKoPciBrdEntryGetBridgeChildren)) {
            return;
        }
        for (const uint32_t child : children) {
            bridge(child, depth + 1);
        }
    }

    bool check(int32_t status, eKoPciBrdEntryPoint entryPoint)
    {
        if (status >= 0) {
            return true;
        }
        err << "vyrls: " << kBridgeLibrary << " " << kKoPciBrdEntryPointNames[entryPoint]
            << " answered " << status << "; the capture lacks that part of the bridge topology\n";
        whole = false;
        return false;
    }

    const sEntryPoints& library;
    uint32_t session;
    std::ostream& err;
    std::vector<sCapturedBridge>& bridges;
    std::set<uint32_t> visited;
    bool whole = true;
};

}  // namespace

bool cBridgeCapture::read(std::vector<sCapturedBridge>& bridges)
{
    bridges.clear();
    const tModuleHandle module = loadLibrary(kBridgeLibrary);
    sEntryPoints library;
    if (!module || !library.bind(module.get())) {
        err << "vyrls: " << kBridgeLibrary
            << " does not load with its entry points; the capture holds no bridges\n";
        return false;
    }
    uint32_t session = 0;
    const int32_t opened = library.openSession(0, 0, &session);
    if (opened < 0) {
        err << "vyrls: " << kBridgeLibrary << " "
            << kKoPciBrdEntryPointNames[kKoPciBrdEntryOpenSession] << " answered " << opened
            << "; the capture holds no bridges\n";
        return false;
    }
    std::vector<uint8_t> roots;
    const int32_t status =
        sizedOutput([&](uint8_t* items,
                        uint32_t* count) { return library.getRootBuses(session, items, count); },
                    roots);
    cWalk walk(library, session, err, bridges);
    if (status < 0) {
        err << "vyrls: " << kBridgeLibrary << " "
            << kKoPciBrdEntryPointNames[kKoPciBrdEntryGetRootBuses] << " answered " << status
            << "; the capture holds no bridges\n";
    }
    for (const uint8_t root : roots) {
        walk.bus(root);
    }
    library.closeSession(session);
    return status >= 0 && walk.complete();
}

void cBridgeCapture::write(cRegFileWriter& file, const std::vector<sCapturedBridge>& bridges)
{
    if (bridges.empty()) {
        return;
    }
    file.beginKey(kBridgesKey);
    for (size_t i = 0; i < bridges.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\Bridge %04u", static_cast<unsigned>(i));
        file.beginKey(kBridgesKey + std::string(name));
        file.textValue("SlotPath", bridges[i].slotPath);
        file.dwordValue("SecondaryBus", bridges[i].secondaryBus);
    }
}

}  // namespace nKoVyrLs_15_0
