"""kovyrmgr: the endpoint devices of cabled PCI Express extension links and their attributes.

    import kovyrmgr

    with kovyrmgr.Session() as session:
        for device in session.devices():
            print(device.location, device.device_name, [port.slot_path for port in device.ports])

Pure Python over ctypes and the library's seven exports. A value the device
does not have is None; every other failure raises KovyrError.
"""

from ._errors import KovyrError, describe_status, status_name, status_text
from ._json import FORMAT_VERSION, document, dumps, placements
from ._library import KovyrLibraryError, library_path
from ._session import (
    INIT_NO_INSTALL_WAIT,
    INIT_NO_WARNING,
    Attribute,
    Device,
    Port,
    Session,
    format_location,
)

__version__ = "15.0.0"

__all__ = [
    "INIT_NO_INSTALL_WAIT",
    "INIT_NO_WARNING",
    "Attribute",
    "Device",
    "KovyrError",
    "KovyrLibraryError",
    "Port",
    "Session",
    "describe_status",
    "FORMAT_VERSION",
    "document",
    "placements",
    "dumps",
    "format_location",
    "library_path",
    "status_name",
    "status_text",
]
