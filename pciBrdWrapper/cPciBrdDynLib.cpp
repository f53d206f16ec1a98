#include "pciBrdWrapper/cPciBrdDynLib.h"

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "koerr/ContextText.h"
#include "koerr/koerrStatusCodes.h"
#include "kotumo/protons/cppNewDelete/memoryAllocation.h"
#include "kotumo/quarks/cOutgoingCallGuard.h"
#include "kotumo/tTumoStatus.h"
#include "platform/containers/cAllocator.h"
#include "platform/slotpath/cSlotPath.h"

namespace nKoPciBrdWrapper_15_0 {

namespace {

constexpr const char* kSourceFile = "cPciBrdDynLib";
constexpr const char* kLibraryFile = "kopcibrd.dll";

template <class tEntry>
void lookUp(HMODULE module, const char* name, tEntry& entry, koerr::ErrorStatus& status)
{
    // The target type is deduced from the member, so the call uses the signature that kopcibrd.h
    // declares for it.
    entry = reinterpret_cast<tEntry>(nKoDynLib_15_0::kodynlib_findSymbol(module, name, status));
}

// Binds each member of `entries` to the name at its index in the table, in table order.
template <class tObject, class tEntries, size_t... tIndex>
void lookUpAll(HMODULE module, tObject& object, const tEntries& entries, koerr::ErrorStatus& status,
               std::index_sequence<tIndex...>)
{
    (lookUp(module, kKoPciBrdEntryPointNames[tIndex], object.*std::get<tIndex>(entries), status),
     ...);
}

template <class tObject, class tEntries, size_t... tIndex>
bool allBound(const tObject& object, const tEntries& entries, std::index_sequence<tIndex...>)
{
    return ((object.*std::get<tIndex>(entries) != nullptr) && ...);
}

// The library's code may call our exports back; under the guard they refuse.
template <class tEntry, class... tArguments>
int32_t callOut(tEntry entry, tArguments... arguments)
{
    // Lives until the entry has returned, so it covers the whole call and is gone before the
    // caller goes on.
    const nKoTumo_15_0::cOutgoingCallGuard guard;
    return entry(arguments...);
}

// Arguments are taken by value, so results must travel through pointers; a reference passed here
// would refer to a copy.
template <class tEntry, class... tArguments>
int32_t forward(tEntry entry, tArguments... arguments)
{
    if (entry == nullptr) {
        return koerr::kPciBrdErrEntryPointMissing;
    }
    return callOut(entry, arguments...);
}

// For the entry points whose absence means there is nothing to do.
template <class tEntry, class... tArguments>
int32_t forwardOrNothing(tEntry entry, tArguments... arguments)
{
    return entry == nullptr ? 0 : callOut(entry, arguments...);
}

// An entry that is null although its lookup reported no failure.
void recordMissingEntry(koerr::ErrorStatus& status, int line)
{
    // The code is set and the old context dropped before the new one begins. Each add call returns
    // the position for the next, so file, line and component follow in that order.
    status.code = koerr::kPciBrdErrEntryPointMissing;
    status.resetContext();
    const koerr::sContextCursor cursor = status.beginContext();
    char* position = koerr::addString(cursor.position, "file", kSourceFile, cursor.hook);
    position = koerr::addInt(position, "line", line, cursor.hook);
    koerr::addString(position, "component", "kovyrmgr", cursor.hook);
}

constexpr size_t kInlineSlotPathText = 256;

}  // namespace

constexpr auto cPciBrdDynLib::entries()
{
    // Position is the only link between a member and its exported name. Two swapped members would
    // still compile, and each would then call the other's function with the wrong signature.
    constexpr auto kEntries = std::make_tuple(
        &cPciBrdDynLib::openSessionEntry, &cPciBrdDynLib::closeSessionEntry,
        &cPciBrdDynLib::findBridgesByPciIdsEntry, &cPciBrdDynLib::findBridgeByAddressEntry,
        &cPciBrdDynLib::findBridgeBySlotPathEntry, &cPciBrdDynLib::findParentBridgeForBusEntry,
        &cPciBrdDynLib::getBridgeParentEntry, &cPciBrdDynLib::getBridgeChildrenEntry,
        &cPciBrdDynLib::getBusChildrenEntry, &cPciBrdDynLib::getRootBusesEntry,
        &cPciBrdDynLib::getBridgeAddressEntry, &cPciBrdDynLib::getBridgeSlotPathEntry,
        &cPciBrdDynLib::getBridgeIdsEntry, &cPciBrdDynLib::setAttributeU32Entry,
        &cPciBrdDynLib::getAttributeU32Entry, &cPciBrdDynLib::openBridgeEntry,
        &cPciBrdDynLib::closeBridgeEntry, &cPciBrdDynLib::eepromUpdateEntry);
    // Catches a member or name added on one side only, but not a wrong order.
    static_assert(std::tuple_size_v<decltype(kEntries)> == kKoPciBrdEntryPointNames.size());
    return kEntries;
}

cPciBrdDynLib::cPciBrdDynLib(koerr::ErrorStatus& status)
{
    // A status that already holds an error stops everything here: nothing is loaded and the
    // entries stay null.
    if (status.code < 0) {
        return;
    }
    {
        // The library's load-time code runs inside this call.
        const nKoTumo_15_0::cOutgoingCallGuard guard;
        library.reset(nKoDynLib_15_0::kodynlib_load(kLibraryFile, status));
    }
    if (status.code < 0) {
        return;
    }
    const HMODULE module = library.get();
    constexpr auto kEntries = entries();
    constexpr auto kIndices = std::make_index_sequence<kKoPciBrdEntryPointNames.size()>();
    lookUpAll(module, *this, kEntries, status, kIndices);
    if (status.code < 0) {
        return;
    }
    // A lookup may yield null without setting an error. This turns that case into one too, so
    // after a construction that reports no error each entry is bound.
    if (!allBound(*this, kEntries, kIndices)) {
        recordMissingEntry(status, __LINE__);
    }
}

// The library's unload-time code runs inside FreeLibrary.
cPciBrdDynLib::~cPciBrdDynLib()
{
    const nKoTumo_15_0::cOutgoingCallGuard guard;
    // Reset by hand because a member is destroyed after this body, when the guard would already be
    // gone.
    library.reset();
}

int32_t cPciBrdDynLib::openSession(uint32_t session, uint32_t value, uint32_t* newSession)
{
    return forward(openSessionEntry, session, value, newSession);
}

int32_t cPciBrdDynLib::closeSession(uint32_t session)
{
    return forwardOrNothing(closeSessionEntry, session);
}

int32_t cPciBrdDynLib::findBridgesByPciIds(uint32_t session, uint32_t vendorId, uint32_t deviceId,
                                           uint32_t subsystemVendorId, uint32_t subsystemId,
                                           uint32_t* bridges, uint32_t* count)
{
    // The array and its count go through unchanged, so the rules for their size are the library's
    // own; the other list queries work the same way.
    return forward(findBridgesByPciIdsEntry, session, vendorId, deviceId, subsystemVendorId,
                   subsystemId, bridges, count);
}

int32_t cPciBrdDynLib::findBridgeByAddress(uint32_t session, uint8_t bus, uint8_t device,
                                           uint8_t function, uint32_t* bridge)
{
    return forward(findBridgeByAddressEntry, session, bus, device, function, bridge);
}

int32_t cPciBrdDynLib::findBridgeBySlotPath(uint32_t session,
                                            const nKoPlatform_15_0::cSlotPath& path,
                                            uint32_t* bridge)
{
    // Tested here, ahead of callOut, so that a missing entry is reported before any text is
    // formatted.
    if (findBridgeBySlotPathEntry == nullptr) {
        return koerr::kPciBrdErrEntryPointMissing;
    }
    char inlineText[nKoPlatform_15_0::cSlotPath::kInlineTextSize];
    // A result below the buffer size means that the text and its NUL fit. Otherwise the path is
    // formatted again through toText, which can also report why it has no text form.
    if (path.writeText(inlineText, sizeof inlineText) < sizeof inlineText) {
        return callOut(findBridgeBySlotPathEntry, session, static_cast<const char*>(inlineText),
                       bridge);
    }
    nKoTumo_15_0::tTumoStatus status;
    nKoPlatform_15_0::cAllocator text;
    path.toText(text, status);
    if (status.isError()) {
        return status.code;
    }
    // The text is destroyed on return, so the pointer is good for the duration of this call only.
    return callOut(findBridgeBySlotPathEntry, session, text.c_str(), bridge);
}

int32_t cPciBrdDynLib::findParentBridgeForBus(uint32_t session, uint8_t bus, uint32_t* bridge)
{
    return forward(findParentBridgeForBusEntry, session, bus, bridge);
}

int32_t cPciBrdDynLib::getBridgeParent(uint32_t session, uint32_t bridge, uint32_t* parent)
{
    return forward(getBridgeParentEntry, session, bridge, parent);
}

int32_t cPciBrdDynLib::getBridgeChildren(uint32_t session, uint32_t bridge, uint32_t* children,
                                         uint32_t* count)
{
    return forward(getBridgeChildrenEntry, session, bridge, children, count);
}

int32_t cPciBrdDynLib::getBusChildren(uint32_t session, uint8_t bus, uint32_t* children,
                                      uint32_t* count)
{
    return forward(getBusChildrenEntry, session, bus, children, count);
}

int32_t cPciBrdDynLib::getRootBuses(uint32_t session, uint8_t* buses, uint32_t* count)
{
    return forward(getRootBusesEntry, session, buses, count);
}

int32_t cPciBrdDynLib::getBridgeAddress(uint32_t session, uint32_t bridge, uint8_t* bus,
                                        uint8_t* device, uint8_t* function)
{
    return forward(getBridgeAddressEntry, session, bridge, bus, device, function);
}

namespace {

// Asks for the size, fetches the text and hands it to `read`, whose code is returned. A
// library that reports no text (the size query answers success) does not come to `read`.
template <class tRead>
int32_t fetchSlotPathText(decltype(&KoPciBrd_GetBridgeSlotPath) entry, uint32_t session,
                          uint32_t bridge, tRead&& read)
{
    uint32_t size = 0;
    int32_t result = callOut(entry, session, bridge, nullptr, &size);
    if (result != koerr::kPciBrdErrBufferTooSmall) {
        return result;
    }
    // One zero byte beyond what the library may write ends a text it left
    // unterminated; the bytes it may write are zeroed too, the rest of the inline
    // room is not looked at. Texts of paths as deep as PCI paths are need no heap block.
    char inlineText[kInlineSlotPathText];
    nKoTumo_15_0::tHeapPointer<char> heapText;
    char* text = inlineText;
    // The usual texts fit the first 64 bytes, which are zeroed by fixed-size stores.
    constexpr size_t kShortText = 64;
    if (size_t{size} + 1 <= kShortText) {
        std::memset(inlineText, 0, kShortText);
    } else if (size_t{size} + 1 <= sizeof inlineText) {
        std::memset(inlineText, 0, size_t{size} + 1);
    } else {
        // heapFree is free(), so the zeroed block goes back through it.
        heapText.reset(static_cast<char*>(std::calloc(size_t{size} + 1, 1)));
        if (!heapText) {
            return koerr::kotumoerr_memoryFull;
        }
        text = heapText.get();
    }
    uint32_t capacity = size;
    result = callOut(entry, session, bridge, text, &capacity);
    if (result < 0) {
        return result;
    }
    return read(static_cast<const char*>(text));
}

// The text form by toString, a failed copy as false.
bool writeTextOf(const nKoPlatform_15_0::cSlotPath& path, std::string& text)
{
    nKoTumo_15_0::tTumoStatus status;
    path.toString(text, status);
    return !status.isError();
}

}  // namespace

int32_t cPciBrdDynLib::getBridgeSlotPath(uint32_t session, uint32_t bridge,
                                         nKoPlatform_15_0::cSlotPath& path)
{
    if (getBridgeSlotPathEntry == nullptr) {
        return koerr::kPciBrdErrEntryPointMissing;
    }
    return fetchSlotPathText(getBridgeSlotPathEntry, session, bridge,
                             [&](const char* text) { return path.readText(text); });
}

int32_t cPciBrdDynLib::getBridgeSlotPathText(uint32_t session, uint32_t bridge, std::string& text,
                                             bool& copyFailed)
{
    using nKoPlatform_15_0::cSlotPath;
    if (getBridgeSlotPathEntry == nullptr) {
        return koerr::kPciBrdErrEntryPointMissing;
    }
    bool reported = false;
    const int32_t result =
        fetchSlotPathText(getBridgeSlotPathEntry, session, bridge, [&](const char* fetched) {
            reported = true;
            if (const size_t length = cSlotPath::writtenFormLength(fetched); length != 0) {
                copyFailed = !cSlotPath::copyText(text, std::string_view(fetched, length));
                return 0;
            }
            cSlotPath path;
            const int32_t code = path.readText(fetched);
            if (code >= 0) {
                copyFailed = !writeTextOf(path, text);
            }
            return code;
        });
    if (result >= 0 && !reported) {
        copyFailed = !writeTextOf(cSlotPath(), text);
    }
    return result;
}

int32_t cPciBrdDynLib::getBridgeIds(uint32_t session, uint32_t bridge, uint32_t* vendorId,
                                    uint32_t* deviceId, uint32_t* subsystemVendorId,
                                    uint32_t* subsystemId)
{
    return forward(getBridgeIdsEntry, session, bridge, vendorId, deviceId, subsystemVendorId,
                   subsystemId);
}

int32_t cPciBrdDynLib::setAttributeU32(uint32_t session, uint32_t bridge, uint32_t attribute,
                                       uint32_t value)
{
    return forward(setAttributeU32Entry, session, bridge, attribute, value);
}

int32_t cPciBrdDynLib::getAttributeU32(uint32_t session, uint32_t bridge, uint32_t attribute,
                                       uint32_t* value)
{
    return forward(getAttributeU32Entry, session, bridge, attribute, value);
}

int32_t cPciBrdDynLib::openBridge(uint32_t session, uint32_t bridge)
{
    return forward(openBridgeEntry, session, bridge);
}

int32_t cPciBrdDynLib::closeBridge(uint32_t session, uint32_t bridge)
{
    // Unlike in openBridge, a missing entry counts as done, so clean-up after a failed
    // construction gets 0 here and from closeSession.
    return forwardOrNothing(closeBridgeEntry, session, bridge);
}

int32_t cPciBrdDynLib::eepromUpdate(uint32_t session, uint32_t bridge, uint16_t vendorId,
                                    uint16_t deviceId, uint32_t offset, uint32_t length,
                                    uint32_t flags, const void* data)
{
    // Ids, range, flags and data are not examined here; the library's status is the only answer
    // about them.
    return forward(eepromUpdateEntry, session, bridge, vendorId, deviceId, offset, length, flags,
                   data);
}

}  // namespace nKoPciBrdWrapper_15_0
