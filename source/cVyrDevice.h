#pragma once
// One link endpoint device of a session's snapshot: the attributes its plug-in reported when
// the snapshot was taken, its ports, and every name derived along the chain of devices above.
//
// What the plug-in manager type must offer:
//   lockEntry(key) -> locked entry           holds the recursive lock while it lives;
//                                            entry->plugin->..., entry->deviceIndex
//   getUpstreamLinkId(key, uint32_t&)        takes the lock itself
//   getDownstreamPortInfo(key, port, std::string& name, uint32_t& linkId, std::string& slotPath)

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "koerr/Exception.h"
#include "source/iVyrPlugin.h"
#include "source/sDeviceKey.h"
#include "source/vyrThreadExit.h"
#include "source/vyrTrace.h"

namespace nKoVyrManager_15_0 {

template <class tPluginManager, class tDevice>
class cVyrCacheTemplated;

template <class tPluginManager>
class cVyrDeviceTemplated {
public:
    struct sDownstreamPortInfo {
        std::string visibleName = noValue();
        uint32_t linkId = kVyrLinkIdNone;
        std::string slotPath = noValue();
    };

    // The port index is the low byte of an attribute identifier; a higher port number would
    // name another attribute.
    static constexpr int32_t kMaxDownstreamPorts = 256;

    cVyrDeviceTemplated(tPluginManager* pluginManager, const sDeviceKey& key);
    cVyrDeviceTemplated(const cVyrDeviceTemplated&) = delete;
    cVyrDeviceTemplated& operator=(const cVyrDeviceTemplated&) = delete;

    // Stored values are handed out in place; the device lives as long as its cache.
    const std::string& getModelName() const { return modelName; }
    int32_t getDeviceCategory() const { return deviceCategory; }
    int32_t getDownstreamPortCount() const { return int32_t(downstreamPorts.size()); }
    const std::string& getDownstreamPortName(uint32_t index) const
    {
        return port(index).visibleName;
    }
    const std::string& getDownstreamPortSlotPath(uint32_t index) const
    {
        return port(index).slotPath;
    }
    const std::string& getUpstreamPortName() const;
    const std::string& getUpstreamPortSlotPath() const;
    std::string getTerminalDeviceName() const;
    const std::string& getTerminalPortName() const;
    int32_t getHopsFromTerminal() const;
    std::string getChainName() const;
    std::string getDeviceName() const;

private:
    template <class, class>
    friend class cVyrCacheTemplated;

    static constexpr const char* kSourceFile = "cVyrDevice";

    // Where a walk up from the upstream device ended.
    struct sRootWalk {
        const cVyrDeviceTemplated* root = nullptr;  // null: no naming root above
        int32_t hops = 0;                           // links from the upstream device to root
        uint32_t linkId = kVyrLinkIdNone;           // the link by which the walk entered root
    };

    // What an operation with nothing to report hands out in place.
    static const std::string& noValue()
    {
        static const std::string marker = nKoVyrPluginWrapper_15_0::kVyrPluginNoValueText;
        return marker;
    }
    std::string readText(uint32_t attribute) const;
    int32_t readInteger(uint32_t attribute, int32_t preset) const;
    std::string readTerminalDeviceNameText(bool& rootWithoutName) const;
    void readTerminalDeviceName();
    void readDownstreamPorts(int32_t count);
    void validate(int32_t portCount) const;
    std::string tracePluginName() const;
    const sDownstreamPortInfo& port(uint32_t index) const;
    const sDownstreamPortInfo* findPortByLinkId(uint32_t linkId) const;
    const sDownstreamPortInfo* findUpstreamPort() const;
    std::string readOwnTerminalDeviceName() const;
    sRootWalk walkFromUpstream() const;

    tPluginManager* pluginManager;
    sDeviceKey key;
    std::string modelName = noValue();
    int32_t deviceCategory = 0;
    uint32_t upstreamLinkId = kVyrLinkIdNone;
    std::vector<std::shared_ptr<sDownstreamPortInfo>> downstreamPorts;
    bool hasTerminalName = false;
    std::string terminalDeviceName = noValue();
    const cVyrDeviceTemplated* upstreamDevice = nullptr;
};

template <class tPluginManager>
cVyrDeviceTemplated<tPluginManager>::cVyrDeviceTemplated(tPluginManager* pluginManager,
                                                         const sDeviceKey& key)
    : pluginManager(pluginManager), key(key)
{
    using namespace nKoVyrPluginWrapper_15_0;
    if (pluginManager == nullptr) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    const char* step = "model name unreadable";
    bool readingPorts = false;
    try {
        modelName = readText(kVyrPluginAttrModelName);
        step = "category unreadable";
        deviceCategory = readInteger(kVyrPluginAttrDeviceCategory, 0);
        step = "terminal device name unreadable";
        readTerminalDeviceName();
        step = "upstream map leads to no bridge";
        pluginManager->getUpstreamLinkId(key, upstreamLinkId);
        step = "port count unreadable";
        const int32_t portCount = readInteger(kVyrPluginAttrDownstreamPortCount, 0);
        step = nullptr;
        readingPorts = true;
        readDownstreamPorts(portCount);
        readingPorts = false;
        step = nullptr;
        validate(portCount);
    } catch (...) {
        passThreadExit();
        if (readingPorts) {
            KOVYR_TRACE(
                "device %s of plug-in \"%s\" left out: port %u has no map, or its map leads to no bridge: %s",
                traceLocation(key).c_str(), tracePluginName().c_str(),
                unsigned(downstreamPorts.size()), traceCurrentError().c_str());
        } else if (step != nullptr) {
            KOVYR_TRACE("device %s of plug-in \"%s\" left out: %s: %s", traceLocation(key).c_str(),
                        tracePluginName().c_str(), step, traceCurrentError().c_str());
        }
        throw;
    }
}

template <class tPluginManager>
std::string cVyrDeviceTemplated<tPluginManager>::tracePluginName() const
{
    try {
        const auto entry = pluginManager->lockEntry(key);
        return entry->plugin->getName();
    } catch (...) {
        passThreadExit();
        return "?";
    }
}

template <class tPluginManager>
std::string cVyrDeviceTemplated<tPluginManager>::readText(uint32_t attribute) const
{
    std::string value = noValue();
    const auto entry = pluginManager->lockEntry(key);
    entry->plugin->getDeviceAttributeUTF8(entry->deviceIndex, attribute, value);
    return value;
}

template <class tPluginManager>
int32_t cVyrDeviceTemplated<tPluginManager>::readInteger(uint32_t attribute, int32_t preset) const
{
    const auto entry = pluginManager->lockEntry(key);
    entry->plugin->getDeviceAttributeI32(entry->deviceIndex, attribute, preset);
    return preset;
}

// A naming root that has no name of its own answers with its own status; the text is then "_".
template <class tPluginManager>
std::string cVyrDeviceTemplated<tPluginManager>::readTerminalDeviceNameText(
    bool& rootWithoutName) const
{
    rootWithoutName = false;
    try {
        return readText(nKoVyrPluginWrapper_15_0::kVyrPluginAttrTerminalDeviceName);
    } catch (const koerr::Exception& error) {
        if (error.status.code != koerr::kVyrManErrNamingRootWithoutName) {
            throw;
        }
    }
    rootWithoutName = true;
    return noValue();
}

template <class tPluginManager>
void cVyrDeviceTemplated<tPluginManager>::readTerminalDeviceName()
{
    bool rootWithoutName = false;
    terminalDeviceName = readTerminalDeviceNameText(rootWithoutName);
    hasTerminalName = rootWithoutName || !nKoVyrPluginWrapper_15_0::isNoValue(terminalDeviceName);
}

template <class tPluginManager>
void cVyrDeviceTemplated<tPluginManager>::readDownstreamPorts(int32_t count)
{
    const int32_t readable = count < kMaxDownstreamPorts ? count : kMaxDownstreamPorts;
    if (readable < count) {
        KOVYR_TRACE(
            "device %s of plug-in \"%s\": ports %d to %d left out: port identifiers name ports 0 to %d only",
            traceLocation(key).c_str(), tracePluginName().c_str(), int(readable), int(count - 1),
            int(kMaxDownstreamPorts - 1));
    }
    for (int32_t index = 0; index < readable; ++index) {
        auto info = std::make_shared<sDownstreamPortInfo>();
        pluginManager->getDownstreamPortInfo(key, uint32_t(index), info->visibleName, info->linkId,
                                             info->slotPath);
        downstreamPorts.push_back(std::move(info));
    }
}

// The rules that admit a device, each with the words that the trace gives a device it leaves out.
template <class tPluginManager>
void cVyrDeviceTemplated<tPluginManager>::validate(int32_t portCount) const
{
    const bool hasUpstreamLink = upstreamLinkId != kVyrLinkIdNone;
    const char* broken = nullptr;
    if (nKoVyrPluginWrapper_15_0::isNoValue(modelName)) {
        broken = "no model name";
    } else if (deviceCategory == 0) {
        broken = "category 0";
    } else if (!hasUpstreamLink && portCount < 1) {
        broken = "no upstream map and no downstream port";
    } else if (portCount > 1 && !hasTerminalName) {
        broken = "several ports and no terminal device name";
    } else if (!hasUpstreamLink && !hasTerminalName) {
        broken = "no upstream map and no terminal device name";
    }
    if (broken != nullptr) {
        KOVYR_TRACE("device %s of plug-in \"%s\" left out: %s", traceLocation(key).c_str(),
                    tracePluginName().c_str(), broken);
        KOERR_THROW(kVyrManErrInvalidDevice);
    }
}

template <class tPluginManager>
auto cVyrDeviceTemplated<tPluginManager>::port(uint32_t index) const -> const sDownstreamPortInfo&
{
    if (index >= downstreamPorts.size()) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return *downstreamPorts[index];
}

template <class tPluginManager>
auto cVyrDeviceTemplated<tPluginManager>::findPortByLinkId(uint32_t linkId) const
    -> const sDownstreamPortInfo*
{
    for (const auto& info : downstreamPorts) {
        if (info->linkId == linkId) {
            return info.get();
        }
    }
    return nullptr;
}

// The port of the upstream device that the upstream link leaves by.
template <class tPluginManager>
auto cVyrDeviceTemplated<tPluginManager>::findUpstreamPort() const -> const sDownstreamPortInfo*
{
    return upstreamDevice ? upstreamDevice->findPortByLinkId(upstreamLinkId) : nullptr;
}

template <class tPluginManager>
const std::string& cVyrDeviceTemplated<tPluginManager>::getUpstreamPortName() const
{
    const sDownstreamPortInfo* info = findUpstreamPort();
    return info ? info->visibleName : noValue();
}

template <class tPluginManager>
const std::string& cVyrDeviceTemplated<tPluginManager>::getUpstreamPortSlotPath() const
{
    const sDownstreamPortInfo* info = findUpstreamPort();
    return info ? info->slotPath : noValue();
}

// A naming root's name is asked of its plug-in at every query, so a rename is seen by older
// sessions; the name stored at construction stands in when the plug-in has none any more.
template <class tPluginManager>
std::string cVyrDeviceTemplated<tPluginManager>::readOwnTerminalDeviceName() const
{
    bool rootWithoutName = false;
    const std::string fresh = readTerminalDeviceNameText(rootWithoutName);
    return nKoVyrPluginWrapper_15_0::isNoValue(fresh) ? terminalDeviceName : fresh;
}

// Upstream links are not checked for cycles when they are made, so the walk detects one
// (tortoise and hare), goes round it once more and then treats the chain as having no naming
// root, unless a naming root lies on the cycle.
template <class tPluginManager>
auto cVyrDeviceTemplated<tPluginManager>::walkFromUpstream() const -> sRootWalk
{
    sRootWalk walk;
    const cVyrDeviceTemplated* current = upstreamDevice;
    const cVyrDeviceTemplated* hare = upstreamDevice;
    const cVyrDeviceTemplated* lapStart = nullptr;
    uint32_t linkId = upstreamLinkId;
    while (current != nullptr) {
        if (current->hasTerminalName) {
            walk.root = current;
            walk.linkId = linkId;
            return walk;
        }
        linkId = current->upstreamLinkId;
        current = current->upstreamDevice;
        ++walk.hops;
        if (lapStart != nullptr) {
            if (current == lapStart) {
                return sRootWalk{};
            }
            continue;
        }
        hare = hare && hare->upstreamDevice ? hare->upstreamDevice->upstreamDevice : nullptr;
        if (hare != nullptr && hare == current) {
            lapStart = current;
        }
    }
    return sRootWalk{};
}

template <class tPluginManager>
std::string cVyrDeviceTemplated<tPluginManager>::getTerminalDeviceName() const
{
    if (hasTerminalName) {
        return readOwnTerminalDeviceName();
    }
    const sRootWalk walk = walkFromUpstream();
    return walk.root ? walk.root->readOwnTerminalDeviceName() : noValue();
}

template <class tPluginManager>
const std::string& cVyrDeviceTemplated<tPluginManager>::getTerminalPortName() const
{
    const sRootWalk walk = walkFromUpstream();
    const sDownstreamPortInfo* info =
        walk.root ? walk.root->findPortByLinkId(walk.linkId) : nullptr;
    return info ? info->visibleName : noValue();
}

template <class tPluginManager>
int32_t cVyrDeviceTemplated<tPluginManager>::getHopsFromTerminal() const
{
    if (hasTerminalName) {
        return 0;
    }
    const sRootWalk walk = walkFromUpstream();
    return walk.root ? walk.hops + 1 : -1;
}

template <class tPluginManager>
std::string cVyrDeviceTemplated<tPluginManager>::getChainName() const
{
    const sRootWalk walk = walkFromUpstream();
    if (walk.root == nullptr) {
        return noValue();
    }
    const std::string terminal = walk.root->readOwnTerminalDeviceName();
    const sDownstreamPortInfo* info = walk.root->findPortByLinkId(walk.linkId);
    using nKoVyrPluginWrapper_15_0::isNoValue;
    if (isNoValue(terminal) || info == nullptr || isNoValue(info->visibleName)) {
        return noValue();
    }
    return terminal + "Port" + info->visibleName + "Dev" + std::to_string(walk.hops + 1);
}

template <class tPluginManager>
std::string cVyrDeviceTemplated<tPluginManager>::getDeviceName() const
{
    return hasTerminalName ? getTerminalDeviceName() : getChainName();
}

}  // namespace nKoVyrManager_15_0
