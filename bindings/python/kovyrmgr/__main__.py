"""python -m kovyrmgr: what vyrls --json prints, with its exit status.

Exit status: 0 success, 1 a library call failed (a line on standard error),
2 wrong usage. --version prints the package's version and loads no library.
"""

import argparse
import sys
from typing import List, Optional

from . import INIT_NO_WARNING, KovyrError, KovyrLibraryError, Session, __version__, describe_status, dumps


def _flags(text: str) -> int:
    # argparse names the converter in its own message; this one says what it wants.
    try:
        value = int(text, 0)
    except ValueError:
        value = -1
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError(f"takes a number from 0 to 0xFFFFFFFF, not {text!r}")
    return value


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m kovyrmgr", description="Every attribute of every device as JSON, as vyrls --json prints it."
    )
    parser.add_argument("--json", action="store_true", help="the default and only output, accepted as vyrls takes it")
    parser.add_argument("--flags", type=_flags, default=INIT_NO_WARNING, help="flags for vyrManager_initialize (default 1)")
    parser.add_argument("--version", action="version", version=f"kovyrmgr {__version__} (Python package)")
    options = parser.parse_args(argv)
    try:
        with Session(options.flags) as session:
            devices = session.devices(strict=False)
    except (KovyrError, KovyrLibraryError) as error:
        print(f"kovyrmgr: {error}", file=sys.stderr)
        return 1
    sys.stdout.buffer.write(dumps(devices).encode("utf-8"))
    sys.stdout.flush()
    failed = False
    for device in devices:
        for key, status in device.errors.items():
            print(f"kovyrmgr: {device.location} {key}: {describe_status(status)}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
