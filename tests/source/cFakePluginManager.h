#pragma once
// A plug-in manager stand-in for the device and cache templates: every device is described
// directly (model, category, terminal name, links and ports), and a test may change a
// description after the snapshot was built to see what is read again at query time.

#include <cstdint>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koerr/Exception.h"
#include "source/iVyrPlugin.h"
#include "source/sDeviceKey.h"

namespace nKoVyrManager_15_0::test {

struct sFakePort {
    std::string visibleName = "_";
    uint32_t linkId = kVyrLinkIdNone;
    std::string slotPath = "_";
};

// The defaults describe a device without ports, links or errors, so a test sets just the fields it
// is about.
struct sFakeDevice {
    std::string model = "Model";
    int32_t category = 1;
    std::string terminalName = "_";
    int32_t terminalNameStatus = 0;  // raised by every read of the terminal name when negative
    uint32_t upstreamLinkId = kVyrLinkIdNone;
    std::vector<sFakePort> ports;
    // Lets the reported count disagree with the list, for example 3 with a single port given. Only
    // the count attribute uses it; getDownstreamPortInfo goes by the list itself.
    int32_t portCount = -1000;   // -1000: the number of ports given
    int32_t topologyStatus = 0;  // raised by getUpstreamLinkId when negative
    // Thrown by getUpstreamLinkId when set: exceptions that are not the library's own.
    enum class eForeign { kNone, kBadAlloc, kLengthError, kNonStandard } foreign = eForeign::kNone;
};

// Not derived from std::exception.
struct sNonStandardException {};

inline sDeviceKey key(uint32_t handle)
{
    return sDeviceKey::fromHandle(handle);
}

class cFakePluginManager;

// Answers the device attributes from the descriptions of its manager.
class cFakePlugin : public nKoVyrPluginWrapper_15_0::iVyrPlugin {
public:
    explicit cFakePlugin(cFakePluginManager& owner) : owner(owner) {}
    void initialize() override {}
    void finalize() override {}
    // Leaves the count untouched: the devices are listed by the manager's getDeviceKeys, not by
    // asking this plug-in.
    void getDeviceCount(uint32_t&) override {}
    void getDeviceAttributeI32(uint32_t index, uint32_t attribute, int32_t& value) override;
    void getDeviceAttributeUTF8(uint32_t index, uint32_t attribute, std::string& value) override;
    std::string getName() const override { return "fake"; }

private:
    cFakePluginManager& owner;
};

class cFakePluginManager {
public:
    struct sEntry {
        nKoVyrPluginWrapper_15_0::iVyrPlugin* plugin;
        uint32_t deviceIndex;
    };

    // Devices in the order the table lists them; the keys come back sorted.
    std::map<sDeviceKey, sFakeDevice> devices;
    int refreshCount = 0;
    int lockDepth = 0;

    sFakeDevice& add(uint32_t handle, sFakeDevice device = {})
    {
        // A handle added twice keeps the later description. The returned reference stays good
        // while other devices are added, since a std::map does not move its elements.
        return devices[key(handle)] = std::move(device);
    }

    // Holds the lock while it lives, as the plug-in manager's does.
    class cLockedEntry {
    public:
        // Members are initialised in the order of their declaration, so `held` raises lockDepth
        // before findEntry checks it. Declaring `entry` first would make every lookup report a
        // missing lock.
        cLockedEntry(cFakePluginManager& owner, const sDeviceKey& wanted)
            : held(owner), entry(owner.findEntry(wanted))
        {
        }
        // A copied holder would lower lockDepth in its destructor without ever having raised it.
        cLockedEntry(const cLockedEntry&) = delete;
        cLockedEntry& operator=(const cLockedEntry&) = delete;

        const sEntry* operator->() const { return &entry; }

    private:
        struct sHeld {
            explicit sHeld(cFakePluginManager& owner) : owner(owner) { ++owner.lockDepth; }
            ~sHeld() { --owner.lockDepth; }
            cFakePluginManager& owner;
        } held;
        const sEntry& entry;
    };

    // The result is built directly in the caller's object, which is why a type without a copy
    // constructor can be returned. Used as a temporary, it holds the lock to the end of the full
    // expression.
    cLockedEntry lockEntry(const sDeviceKey& wanted) { return cLockedEntry(*this, wanted); }

    void refreshDevices() { ++refreshCount; }
    void getDeviceKeys(std::vector<sDeviceKey>& keys) const
    {
        keys.clear();
        for (const auto& entry : devices) {
            keys.push_back(entry.first);
        }
    }

    sEntry& findEntry(const sDeviceKey& wanted)
    {
        // EXPECT only records the failure; the lookup goes on and still returns the entry.
        EXPECT_GT(lockDepth, 0) << "plug-in entry used without the plug-in manager's lock";
        const auto found = devices.find(wanted);
        if (found == devices.end()) {
            ::koerr::throwError(::koerr::kVyrManErrInvalidParam, "kVyrManErrInvalidParam", "fake",
                                __LINE__);
        }
        // One entry serves all devices and is rewritten by each lookup. After looking up handle 1
        // and then handle 2, a reference kept from the first call reads index 2 as well.
        entry = {&plugin, wanted.toHandle()};
        return entry;
    }

    void getUpstreamLinkId(const sDeviceKey& wanted, uint32_t& linkId)
    {
        const sFakeDevice& device = describe(wanted);
        // The library's own error comes before a foreign exception when both are set. The output
        // is assigned after both checks, so a throw leaves linkId as the caller had it.
        raiseIf(device.topologyStatus);
        throwForeign(device.foreign);
        linkId = device.upstreamLinkId;
    }

    void getDownstreamPortInfo(const sDeviceKey& wanted, uint32_t port, std::string& visibleName,
                               uint32_t& linkId, std::string& slotPath)
    {
        const sFakeDevice& device = describe(wanted);
        // A port outside the list raises nothing and leaves all three outputs alone, which is what
        // a caller meets when portCount is larger than the list.
        if (port < device.ports.size()) {
            visibleName = device.ports[port].visibleName;
            linkId = device.ports[port].linkId;
            slotPath = device.ports[port].slotPath;
        }
    }

    sFakeDevice& describe(const sDeviceKey& wanted)
    {
        const auto found = devices.find(wanted);
        if (found == devices.end()) {
            ::koerr::throwError(::koerr::kVyrManErrInvalidParam, "kVyrManErrInvalidParam", "fake",
                                __LINE__);
        }
        return found->second;
    }

    static void throwForeign(sFakeDevice::eForeign kind)
    {
        switch (kind) {
            case sFakeDevice::eForeign::kNone:
                return;
            case sFakeDevice::eForeign::kBadAlloc:
                throw std::bad_alloc();
            case sFakeDevice::eForeign::kLengthError:
                throw std::length_error("fake");
            case sFakeDevice::eForeign::kNonStandard:
                throw sNonStandardException{};
        }
    }

    static void raiseIf(int32_t status)
    {
        // Zero and positive values count as success, so a test has to set a negative status to get
        // an exception.
        if (status < 0) {
            ::koerr::throwError(status, "l_MacroStatus", "fake", __LINE__);
        }
    }

private:
    // The manager is still under construction here; the plug-in's constructor only stores the
    // reference and calls nothing on it.
    cFakePlugin plugin{*this};
    sEntry entry{};
};

inline void cFakePlugin::getDeviceAttributeI32(uint32_t index, uint32_t attribute, int32_t& value)
{
    using namespace nKoVyrPluginWrapper_15_0;
    // The index is a device handle, as findEntry put it into the entry, not a position in the
    // table. An unknown one raises kVyrManErrInvalidParam.
    const sFakeDevice& device = owner.describe(sDeviceKey::fromHandle(index));
    if (attribute == kVyrPluginAttrDeviceCategory) {
        value = device.category;
    } else if (attribute == kVyrPluginAttrDownstreamPortCount) {
        // Attributes other than these two fall through and leave the value as it was, without an
        // error.
        value = device.portCount == -1000 ? int32_t(device.ports.size()) : device.portCount;
    }
}

inline void cFakePlugin::getDeviceAttributeUTF8(uint32_t index, uint32_t attribute,
                                                std::string& value)
{
    using namespace nKoVyrPluginWrapper_15_0;
    const sFakeDevice& device = owner.describe(sDeviceKey::fromHandle(index));
    if (attribute == kVyrPluginAttrModelName) {
        value = device.model;
    } else if (attribute == kVyrPluginAttrTerminalDeviceName) {
        // Raised before the assignment, so the caller's string is kept. The model name stays
        // readable on the same device.
        cFakePluginManager::raiseIf(device.terminalNameStatus);
        value = device.terminalName;
    }
}

// A port that leads to link `linkId`.
inline sFakePort port(const std::string& name, uint32_t linkId, const std::string& slotPath = "_")
{
    return {name, linkId, slotPath};
}

// A naming root with its ports.
inline sFakeDevice root(const std::string& name, std::vector<sFakePort> ports)
{
    sFakeDevice device;
    device.terminalName = name;
    device.ports = std::move(ports);
    return device;
}

// A device whose upstream port is on `upstreamLinkId`.
inline sFakeDevice below(uint32_t upstreamLinkId, std::vector<sFakePort> ports = {})
{
    sFakeDevice device;
    device.upstreamLinkId = upstreamLinkId;
    device.ports = std::move(ports);
    return device;
}

}  // namespace nKoVyrManager_15_0::test
