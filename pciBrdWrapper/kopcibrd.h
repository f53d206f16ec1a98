#pragma once
// The 18 entry points of the PCI bridge driver library kopcibrd.dll, as the
// loader binds them and as the stand-in library defines them.
//
// Every entry point returns a signed 32-bit status (negative: error, zero or
// positive: success) and takes the session handle first. Bridge and session
// handles are numbers only the library interprets.
//
// Sized output: an array (null in a size query) followed by a count of elements
// (bytes for the slot path, NUL included). A null array, or a count below what
// is needed, answers kKoPciBrdBufferTooSmall with the count needed written back;
// nothing to report answers success with the count 0.

#include <array>
#include <cstddef>
#include <cstdint>

// Self-contained (constants only), so the stand-in library and tools may include it.
#include "koerr/koerrStatusCodes.h"

// Statuses the caller interprets itself; the library's whole set is in koerr.
inline constexpr int32_t kKoPciBrdBufferTooSmall = koerr::kPciBrdErrBufferTooSmall;
inline constexpr int32_t kKoPciBrdNoBridge = koerr::kPciBrdErrNoBridge;

// The bus directly below a bridge (its secondary bus).
inline constexpr uint32_t kKoPciBrdAttrSecondaryBus = 0x20000300;

// The entry point names in the order in which the loader looks them up.
inline constexpr std::array<const char*, 18> kKoPciBrdEntryPointNames = {
    "KoPciBrd_OpenSession",          "KoPciBrd_CloseSession",
    "KoPciBrd_FindBridgesByPciIds",  "KoPciBrd_FindBridgeByAddress",
    "KoPciBrd_FindBridgeBySlotPath", "KoPciBrd_FindParentBridgeForBus",
    "KoPciBrd_GetBridgeParent",      "KoPciBrd_GetBridgeChildren",
    "KoPciBrd_GetBusChildren",       "KoPciBrd_GetRootBuses",
    "KoPciBrd_GetBridgeAddress",     "KoPciBrd_GetBridgeSlotPath",
    "KoPciBrd_GetBridgeIds",         "KoPciBrd_SetAttributeU32",
    "KoPciBrd_GetAttributeU32",      "KoPciBrd_OpenBridge",
    "KoPciBrd_CloseBridge",          "KoPciBrd_EepromUpdate",
};

// Where each entry point's name is in kKoPciBrdEntryPointNames, for a caller that binds some
// of them by name.
enum eKoPciBrdEntryPoint : size_t {
    kKoPciBrdEntryOpenSession,
    kKoPciBrdEntryCloseSession,
    kKoPciBrdEntryFindBridgesByPciIds,
    kKoPciBrdEntryFindBridgeByAddress,
    kKoPciBrdEntryFindBridgeBySlotPath,
    kKoPciBrdEntryFindParentBridgeForBus,
    kKoPciBrdEntryGetBridgeParent,
    kKoPciBrdEntryGetBridgeChildren,
    kKoPciBrdEntryGetBusChildren,
    kKoPciBrdEntryGetRootBuses,
    kKoPciBrdEntryGetBridgeAddress,
    kKoPciBrdEntryGetBridgeSlotPath,
    kKoPciBrdEntryGetBridgeIds,
    kKoPciBrdEntrySetAttributeU32,
    kKoPciBrdEntryGetAttributeU32,
    kKoPciBrdEntryOpenBridge,
    kKoPciBrdEntryCloseBridge,
    kKoPciBrdEntryEepromUpdate,
    kKoPciBrdEntryPointCount
};
static_assert(kKoPciBrdEntryPointNames.size() == kKoPciBrdEntryPointCount);

extern "C" {

int32_t KoPciBrd_OpenSession(uint32_t session, uint32_t value, uint32_t* newSession);
int32_t KoPciBrd_CloseSession(uint32_t session);
// The four identifiers are vendor, device, subsystem vendor and subsystem id;
// 0xFFFFFFFF matches any.
int32_t KoPciBrd_FindBridgesByPciIds(uint32_t session, uint32_t vendorId, uint32_t deviceId,
                                     uint32_t subsystemVendorId, uint32_t subsystemId,
                                     uint32_t* bridges, uint32_t* count);
int32_t KoPciBrd_FindBridgeByAddress(uint32_t session, uint8_t bus, uint8_t device,
                                     uint8_t function, uint32_t* bridge);
int32_t KoPciBrd_FindBridgeBySlotPath(uint32_t session, const char* slotPath, uint32_t* bridge);
int32_t KoPciBrd_FindParentBridgeForBus(uint32_t session, uint8_t bus, uint32_t* bridge);
int32_t KoPciBrd_GetBridgeParent(uint32_t session, uint32_t bridge, uint32_t* parent);
int32_t KoPciBrd_GetBridgeChildren(uint32_t session, uint32_t bridge, uint32_t* children,
                                   uint32_t* count);
int32_t KoPciBrd_GetBusChildren(uint32_t session, uint8_t bus, uint32_t* children, uint32_t* count);
int32_t KoPciBrd_GetRootBuses(uint32_t session, uint8_t* buses, uint32_t* count);
// Each output may be null.
int32_t KoPciBrd_GetBridgeAddress(uint32_t session, uint32_t bridge, uint8_t* bus, uint8_t* device,
                                  uint8_t* function);
int32_t KoPciBrd_GetBridgeSlotPath(uint32_t session, uint32_t bridge, char* text, uint32_t* size);
// Vendor, device, subsystem vendor, subsystem id; each output may be null.
int32_t KoPciBrd_GetBridgeIds(uint32_t session, uint32_t bridge, uint32_t* vendorId,
                              uint32_t* deviceId, uint32_t* subsystemVendorId,
                              uint32_t* subsystemId);
int32_t KoPciBrd_SetAttributeU32(uint32_t session, uint32_t bridge, uint32_t attribute,
                                 uint32_t value);
int32_t KoPciBrd_GetAttributeU32(uint32_t session, uint32_t bridge, uint32_t attribute,
                                 uint32_t* value);
int32_t KoPciBrd_OpenBridge(uint32_t session, uint32_t bridge);
int32_t KoPciBrd_CloseBridge(uint32_t session, uint32_t bridge);
int32_t KoPciBrd_EepromUpdate(uint32_t session, uint32_t bridge, uint16_t vendorId,
                              uint16_t deviceId, uint32_t offset, uint32_t length, uint32_t flags,
                              const void* data);

}  // extern "C"
