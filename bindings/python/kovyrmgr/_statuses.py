# Generated from include/kovyrmgr.h (kovyrmgr_statusName, kovyrmgr_statusText) by
# tests/python/statusTable.c; a test keeps the two equal. After a change of the header:
#     build/host/bin/kovyr_status_table > bindings/python/kovyrmgr/_statuses.py
"""Names and one-line meanings of the status codes."""

from typing import Dict, Tuple

STATUSES: Dict[int, Tuple[str, str]] = {
    -388806: ("kVyrManErrInsufficientBufferSize", "the value does not fit the caller's buffer"),
    -388804: ("kVyrManErrAttributeNotSupported", "the device has no value for this attribute"),
    -388802: ("kVyrManErrInvalidParam", "invalid argument"),
    -52006: ("kTumoErrNotFound", "a registry key is missing"),
    -52005: ("kotumoerr_invalidParameter", "a library could not be loaded"),
}
