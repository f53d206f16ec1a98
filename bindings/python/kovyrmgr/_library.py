"""Finding and binding the kovyrmgr library.

Rules, in order: the path in the environment variable KOVYRMGR_LIBRARY, and
nothing else when it is set; otherwise the library beside this package, then
ctypes' normal search for its bare name (kovyrmgr.dll on Windows: the
application's folder, the system folders and those added with
os.add_dll_directory, never the current directory; kovyrmgr.so elsewhere:
the dynamic loader's search). The library is loaded once per process, at its first
use.
"""

import ctypes
import os
import sys
import threading
from typing import List, Optional

LIBRARY_VARIABLE = "KOVYRMGR_LIBRARY"
LIBRARY_NAME = "kovyrmgr.dll" if sys.platform == "win32" else "kovyrmgr.so"

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_path: Optional[str] = None


class KovyrLibraryError(OSError):
    """The kovyrmgr library could not be loaded; `tried` lists what was tried."""

    def __init__(self, message: str, tried: List[str]) -> None:
        super().__init__(message)
        self.tried = tried


def candidates() -> List[str]:
    """The names and paths tried, in order."""
    configured = os.environ.get(LIBRARY_VARIABLE)
    if configured:
        return [configured]
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    return [beside, LIBRARY_NAME] if os.path.isfile(beside) else [LIBRARY_NAME]


def _bind(library: ctypes.CDLL) -> None:
    u32, i32, u8 = ctypes.c_uint32, ctypes.c_int32, ctypes.c_uint8
    signatures = {
        "vyrManager_initialize": (i32, [u32, ctypes.POINTER(u32)]),
        "vyrManager_finalize": (None, [u32]),
        "vyrManager_getDeviceHandle": (i32, [u32, u8, u8, u8, ctypes.POINTER(u32)]),
        "vyrManager_getDeviceHandles": (i32, [u32, ctypes.POINTER(u32), ctypes.POINTER(ctypes.c_uint64)]),
        "vyrManager_getDeviceAttributeI32": (i32, [u32, u32, u32, ctypes.POINTER(i32)]),
        "vyrManager_getDeviceAttributeUTF8": (i32, [u32, u32, u32, ctypes.c_char_p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments


def load() -> ctypes.CDLL:
    """The library, loaded and bound at the first call; raises KovyrLibraryError."""
    global _library, _library_path
    with _lock:
        if _library is not None:
            return _library
        tried = candidates()
        reasons = []
        for path in tried:
            try:
                library = ctypes.CDLL(path)
                _bind(library)
            except (OSError, AttributeError) as error:
                reasons.append(f"{path}: {error}")
                continue
            _library, _library_path = library, path
            return library
        raise KovyrLibraryError("cannot load the kovyrmgr library (" + "; ".join(reasons) + ")", tried)


def library_path() -> Optional[str]:
    """The name or path that the library was loaded from; None before it is loaded."""
    return _library_path
