#pragma once
// One link endpoint device of a session's snapshot: the attributes its plug-in reported when
// the snapshot was taken, its ports, and every name derived along the chain of devices above.
// Its texts live in one buffer, each followed by its NUL, so that a stored text is handed out
// as a view that can be copied with its NUL; its model name may be kept by the snapshot.
//
// What the plug-in manager type must offer:
//   lockEntry(key) -> locked entry           holds the recursive lock while it lives;
//                                            entry->plugin->..., entry->deviceIndex
//   getUpstreamLinkId(key, uint32_t&)        takes the lock itself
//   getDownstreamPortInfo(key, port, std::string& name, uint32_t& linkId, std::string& slotPath)

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "koerr/Exception.h"
#include "source/iVyrPlugin.h"
#include "source/cVyrSharedTexts.h"
#include "source/sDeviceKey.h"
#include "source/vyrThreadExit.h"
#include "source/vyrTrace.h"

namespace nKoVyrManager_15_0 {

template <class tPluginManager, class tDevice>
class cVyrCacheTemplated;

// A read of a device's construction, with what the trace says of a device it fails for.
struct sDeviceStep {
    const char* words;
    eTraceEvent event;
};

// clang-format off
inline constexpr sDeviceStep kModelNameStep = {"model name unreadable", eTraceEvent::kModelNameUnreadable};
inline constexpr sDeviceStep kCategoryStep = {"category unreadable", eTraceEvent::kCategoryUnreadable};
inline constexpr sDeviceStep kTerminalNameStep = {"terminal device name unreadable", eTraceEvent::kTerminalNameUnreadable};
inline constexpr sDeviceStep kUpstreamMapStep = {"upstream map leads to no bridge", eTraceEvent::kUpstreamMapNoBridge};
inline constexpr sDeviceStep kPortCountStep = {"port count unreadable", eTraceEvent::kPortCountUnreadable};
// clang-format on

template <class tPluginManager>
class cVyrDeviceTemplated {
public:
    // The port index is the low byte of an attribute identifier; a higher port number would
    // name another attribute.
    static constexpr int32_t kMaxDownstreamPorts = 256;

    // With `sharedTexts`, the model name is kept there, once for all devices that carry it.
    cVyrDeviceTemplated(tPluginManager* pluginManager, const sDeviceKey& key,
                        cVyrSharedTexts* sharedTexts = nullptr);
    cVyrDeviceTemplated(const cVyrDeviceTemplated&) = delete;
    cVyrDeviceTemplated& operator=(const cVyrDeviceTemplated&) = delete;

    // Stored values are handed out in place, each followed by its NUL; the device lives as
    // long as its cache.
    std::string_view getModelName() const { return modelName; }
    int32_t getDeviceCategory() const { return deviceCategory; }
    int32_t getDownstreamPortCount() const { return int32_t(downstreamPorts.size()); }
    std::string_view getDownstreamPortName(uint32_t index) const
    {
        return text(port(index).visibleName);
    }
    std::string_view getDownstreamPortSlotPath(uint32_t index) const
    {
        return text(port(index).slotPath);
    }
    std::string_view getUpstreamPortName() const;
    std::string_view getUpstreamPortSlotPath() const;
    std::string getTerminalDeviceName() const;
    std::string_view getTerminalPortName() const;
    int32_t getHopsFromTerminal() const;
    std::string getChainName() const;
    std::string getDeviceName() const;

private:
    template <class, class>
    friend class cVyrCacheTemplated;

    static constexpr const char* kSourceFile = "cVyrDevice";

    // A text of the device's buffer; the no-value marker when the buffer holds none.
    struct sText {
        uint32_t offset = 0;
        uint32_t length = kNone;
        static constexpr uint32_t kNone = 0xFFFFFFFFu;
    };
    struct sDownstreamPortInfo {
        uint32_t linkId = kVyrLinkIdNone;
        sText visibleName;
        sText slotPath;
    };

    // Where a walk up from the upstream device ended.
    struct sRootWalk {
        const cVyrDeviceTemplated* root = nullptr;  // null: no naming root above
        int32_t hops = 0;                           // links from the upstream device to root
        uint32_t linkId = kVyrLinkIdNone;           // the link by which the walk entered root
    };

    static std::string_view noValue() { return nKoVyrPluginWrapper_15_0::kVyrPluginNoValueText; }
    static bool isNoValue(std::string_view text) { return text == noValue(); }
    std::string_view text(const sText& stored) const
    {
        return stored.length == sText::kNone
                   ? noValue()
                   : std::string_view(texts.data() + stored.offset, stored.length);
    }
    std::string readText(uint32_t attribute) const;
    int32_t readInteger(uint32_t attribute, int32_t preset) const;
    std::string readTerminalDeviceNameText(bool& rootWithoutName) const;
    void readTerminalDeviceName(std::string& name);
    void readDownstreamPorts(int32_t count, std::string& portTexts);
    void storeTexts(const std::string& model, const std::string& name, const std::string& portTexts,
                    cVyrSharedTexts* sharedTexts);
    // Appends a text that is not the no-value marker, with its NUL, to `buffer`.
    static sText addText(std::string& buffer, const std::string& value);
    void validate(int32_t portCount, const std::string& model) const;
    std::string tracePluginName() const;
    // For the handler of a failed construction: the line that leaves the device out.
    void traceLeftOut(const sDeviceStep* step, bool readingPorts) const;
    const sDownstreamPortInfo& port(uint32_t index) const;
    const sDownstreamPortInfo* findPortByLinkId(uint32_t linkId) const;
    const sDownstreamPortInfo* findUpstreamPort() const;
    std::string readOwnTerminalDeviceName() const;
    sRootWalk walkFromUpstream() const;

    tPluginManager* pluginManager;
    sDeviceKey key;
    bool hasTerminalName = false;
    int32_t deviceCategory = 0;
    uint32_t upstreamLinkId = kVyrLinkIdNone;
    const cVyrDeviceTemplated* upstreamDevice = nullptr;
    std::string_view modelName = noValue();
    sText terminalDeviceName;
    std::vector<sDownstreamPortInfo> downstreamPorts;
    std::string texts;
};

template <class tPluginManager>
cVyrDeviceTemplated<tPluginManager>::cVyrDeviceTemplated(tPluginManager* pluginManager,
                                                         const sDeviceKey& key,
                                                         cVyrSharedTexts* sharedTexts)
    : pluginManager(pluginManager), key(key)
{
    using namespace nKoVyrPluginWrapper_15_0;
    if (pluginManager == nullptr) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    const sDeviceStep* step = &kModelNameStep;
    bool readingPorts = false;
    std::string portTexts;
    try {
        const std::string model = readText(kVyrPluginAttrModelName);
        step = &kCategoryStep;
        deviceCategory = readInteger(kVyrPluginAttrDeviceCategory, 0);
        step = &kTerminalNameStep;
        std::string name;
        readTerminalDeviceName(name);
        step = &kUpstreamMapStep;
        pluginManager->getUpstreamLinkId(key, upstreamLinkId);
        step = &kPortCountStep;
        const int32_t portCount = readInteger(kVyrPluginAttrDownstreamPortCount, 0);
        step = nullptr;
        readingPorts = true;
        readDownstreamPorts(portCount, portTexts);
        readingPorts = false;
        validate(portCount, model);
        storeTexts(model, name, portTexts, sharedTexts);
    } catch (...) {
        passThreadExit();
        traceLeftOut(step, readingPorts);
        throw;
    }
}

template <class tPluginManager>
void cVyrDeviceTemplated<tPluginManager>::traceLeftOut(const sDeviceStep* step,
                                                       bool readingPorts) const
{
    if (readingPorts) {
        KOVYR_TRACE_EVENT(
            formatTraceEvent(eTraceEvent::kPortNoBridge,
                             {{"plugin", tracePluginName()},
                              {"device", traceLocation(key)},
                              {"port", std::to_string(downstreamPorts.size())},
                              {"error", traceCurrentStatus()}}),
            "device %s of plug-in \"%s\" left out: port %u has no map, or its map leads to no bridge: %s",
            traceLocation(key).c_str(), tracePluginName().c_str(), unsigned(downstreamPorts.size()),
            traceCurrentError().c_str());
    } else if (step != nullptr) {
        KOVYR_TRACE_EVENT(formatTraceEvent(step->event, {{"plugin", tracePluginName()},
                                                         {"device", traceLocation(key)},
                                                         {"error", traceCurrentStatus()}}),
                          "device %s of plug-in \"%s\" left out: %s: %s",
                          traceLocation(key).c_str(), tracePluginName().c_str(), step->words,
                          traceCurrentError().c_str());
    }
}

template <class tPluginManager>
auto cVyrDeviceTemplated<tPluginManager>::addText(std::string& buffer, const std::string& value)
    -> sText
{
    sText stored;
    if (!isNoValue(value)) {
        stored.offset = uint32_t(buffer.size());
        stored.length = uint32_t(value.size());
        buffer.append(value.c_str(), value.size() + 1);
    }
    return stored;
}

// One buffer for every text, sized once: the model name (unless the snapshot's store keeps
// it), the terminal device name, then the ports' texts as they were read, whose offsets
// move by what comes before them.
template <class tPluginManager>
void cVyrDeviceTemplated<tPluginManager>::storeTexts(const std::string& model,
                                                     const std::string& name,
                                                     const std::string& portTexts,
                                                     cVyrSharedTexts* sharedTexts)
{
    size_t size = sharedTexts == nullptr ? model.size() + 1 : 0;
    size += isNoValue(name) ? 0 : name.size() + 1;
    texts.reserve(size + portTexts.size());
    const sText ownModel = sharedTexts == nullptr ? addText(texts, model) : sText{};
    terminalDeviceName = addText(texts, name);
    const auto shift = uint32_t(texts.size());
    texts += portTexts;
    for (sDownstreamPortInfo& info : downstreamPorts) {
        for (sText* stored : {&info.visibleName, &info.slotPath}) {
            if (stored->length != sText::kNone) {
                stored->offset += shift;
            }
        }
    }
    modelName = sharedTexts != nullptr ? sharedTexts->keep(model) : text(ownModel);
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
    std::string value(noValue());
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
    return std::string(noValue());
}

template <class tPluginManager>
void cVyrDeviceTemplated<tPluginManager>::readTerminalDeviceName(std::string& name)
{
    bool rootWithoutName = false;
    name = readTerminalDeviceNameText(rootWithoutName);
    hasTerminalName = rootWithoutName || !isNoValue(name);
}

// The ports' texts go into one buffer as they are read, and the two texts that a port is read
// into are used again for the next port, so that a port costs no allocation of its own.
template <class tPluginManager>
void cVyrDeviceTemplated<tPluginManager>::readDownstreamPorts(int32_t count, std::string& portTexts)
{
    const int32_t readable = count < kMaxDownstreamPorts ? count : kMaxDownstreamPorts;
    if (readable < count) {
        KOVYR_TRACE_EVENT(
            formatTraceEvent(eTraceEvent::kPortsBeyondLimit,
                             {{"plugin", tracePluginName()},
                              {"device", traceLocation(key)},
                              {"first", std::to_string(readable)},
                              {"last", std::to_string(count - 1)},
                              {"highest", std::to_string(kMaxDownstreamPorts - 1)}}),
            "device %s of plug-in \"%s\": ports %d to %d left out: port identifiers name ports 0 to %d only",
            traceLocation(key).c_str(), tracePluginName().c_str(), int(readable), int(count - 1),
            int(kMaxDownstreamPorts - 1));
    }
    const size_t ports = size_t(readable > 0 ? readable : 0);
    // Room for a short name and a slot path a few levels deep per port; more only grows it.
    constexpr size_t kTypicalPortTexts = 32;
    portTexts.reserve(ports * kTypicalPortTexts);
    downstreamPorts.reserve(ports);
    std::string visibleName;
    std::string slotPath;
    for (int32_t index = 0; index < readable; ++index) {
        // The marker written over what the last port left, in the room it has.
        for (std::string* preset : {&visibleName, &slotPath}) {
            preset->resize(1);
            (*preset)[0] = noValue()[0];
        }
        sDownstreamPortInfo info;
        pluginManager->getDownstreamPortInfo(key, uint32_t(index), visibleName, info.linkId,
                                             slotPath);
        info.visibleName = addText(portTexts, visibleName);
        info.slotPath = addText(portTexts, slotPath);
        downstreamPorts.push_back(info);
    }
}

// The rules that admit a device, each with the words that the trace gives a device it leaves out.
template <class tPluginManager>
void cVyrDeviceTemplated<tPluginManager>::validate(int32_t portCount,
                                                   const std::string& model) const
{
    const bool hasUpstreamLink = upstreamLinkId != kVyrLinkIdNone;
    const char* broken = nullptr;
    eTraceEvent event = eTraceEvent::kNoModelName;
    if (isNoValue(model)) {
        broken = "no model name";
    } else if (deviceCategory == 0) {
        broken = "category 0";
        event = eTraceEvent::kCategoryZero;
    } else if (!hasUpstreamLink && portCount < 1) {
        broken = "no upstream map and no downstream port";
        event = eTraceEvent::kNoMapNoPort;
    } else if (portCount > 1 && !hasTerminalName) {
        broken = "several ports and no terminal device name";
        event = eTraceEvent::kSeveralPortsNoName;
    } else if (!hasUpstreamLink && !hasTerminalName) {
        broken = "no upstream map and no terminal device name";
        event = eTraceEvent::kNoMapNoName;
    }
    if (broken != nullptr) {
        KOVYR_TRACE_EVENT(formatTraceEvent(event, {{"plugin", tracePluginName()},
                                                   {"device", traceLocation(key)}}),
                          "device %s of plug-in \"%s\" left out: %s", traceLocation(key).c_str(),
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
    return downstreamPorts[index];
}

template <class tPluginManager>
auto cVyrDeviceTemplated<tPluginManager>::findPortByLinkId(uint32_t linkId) const
    -> const sDownstreamPortInfo*
{
    for (const sDownstreamPortInfo& info : downstreamPorts) {
        if (info.linkId == linkId) {
            return &info;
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
std::string_view cVyrDeviceTemplated<tPluginManager>::getUpstreamPortName() const
{
    const sDownstreamPortInfo* info = findUpstreamPort();
    return info ? upstreamDevice->text(info->visibleName) : noValue();
}

template <class tPluginManager>
std::string_view cVyrDeviceTemplated<tPluginManager>::getUpstreamPortSlotPath() const
{
    const sDownstreamPortInfo* info = findUpstreamPort();
    return info ? upstreamDevice->text(info->slotPath) : noValue();
}

// A naming root's name is asked of its plug-in at every query, so a rename is seen by older
// sessions; the name stored at construction stands in when the plug-in has none any more.
template <class tPluginManager>
std::string cVyrDeviceTemplated<tPluginManager>::readOwnTerminalDeviceName() const
{
    bool rootWithoutName = false;
    std::string fresh = readTerminalDeviceNameText(rootWithoutName);
    return isNoValue(fresh) ? std::string(text(terminalDeviceName)) : fresh;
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
    return walk.root ? walk.root->readOwnTerminalDeviceName() : std::string(noValue());
}

template <class tPluginManager>
std::string_view cVyrDeviceTemplated<tPluginManager>::getTerminalPortName() const
{
    const sRootWalk walk = walkFromUpstream();
    const sDownstreamPortInfo* info =
        walk.root ? walk.root->findPortByLinkId(walk.linkId) : nullptr;
    return info ? walk.root->text(info->visibleName) : noValue();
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
        return std::string(noValue());
    }
    const std::string terminal = walk.root->readOwnTerminalDeviceName();
    const sDownstreamPortInfo* info = walk.root->findPortByLinkId(walk.linkId);
    if (isNoValue(terminal) || info == nullptr || isNoValue(walk.root->text(info->visibleName))) {
        return std::string(noValue());
    }
    std::string name = terminal;
    name += "Port";
    name += walk.root->text(info->visibleName);
    name += "Dev";
    name += std::to_string(walk.hops + 1);
    return name;
}

template <class tPluginManager>
std::string cVyrDeviceTemplated<tPluginManager>::getDeviceName() const
{
    return hasTerminalName ? getTerminalDeviceName() : getChainName();
}

}  // namespace nKoVyrManager_15_0
