"""Device texts as Python strings.

The library passes texts as bytes that are meant to be UTF-8; device-tree
texts come as the registry's ANSI interface returns them. A text that is not
valid UTF-8 is decoded from the active ANSI code page, as vyrls does, and
reported as such.
"""

import codecs
import sys
from typing import Tuple

# The host stand-in's ANSI code page is Windows-1252, as on the Wine prefix.
_ANSI = "mbcs" if sys.platform == "win32" else "cp1252"


def _undefined_as_c1(error: UnicodeError) -> Tuple[str, int]:
    # Windows maps the five bytes that Windows-1252 leaves undefined to the C1 controls.
    if not isinstance(error, UnicodeDecodeError):
        raise error
    return "".join(chr(b) for b in error.object[error.start : error.end]), error.end


codecs.register_error("kovyrmgr-ansi", _undefined_as_c1)


def decode(raw: bytes) -> Tuple[str, bool]:
    """The text and whether it was decoded from the ANSI code page."""
    try:
        return raw.decode("utf-8"), False
    except UnicodeDecodeError:
        return raw.decode(_ANSI, errors="kovyrmgr-ansi"), True
