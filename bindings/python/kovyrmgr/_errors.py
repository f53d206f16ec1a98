"""KovyrError: a call of the library that failed, with its status's name."""

from typing import Optional

from ._statuses import STATUSES


def status_name(status: int) -> Optional[str]:
    """The constant's name of a status code, e.g. "kVyrManErrInvalidParam"; None if unknown."""
    entry = STATUSES.get(status)
    return entry[0] if entry else None


def status_text(status: int) -> Optional[str]:
    """The one-line meaning of a status code; None if unknown."""
    entry = STATUSES.get(status)
    return entry[1] if entry else None


def describe_status(status: int) -> str:
    """"-52006 kTumoErrNotFound: a registry key is missing ...", as vyrls writes a status."""
    name = status_name(status)
    text = status_text(status)
    if text is None and -314000 < status <= -313000:
        text = "status of the PCI bridge driver library"
    elif text is None:
        text = "error passed on from a plug-in or the platform" if status < 0 else "warning"
    return f"{status} {name}: {text}" if name else f"{status}: {text}"


class KovyrError(Exception):
    """A library call returned an error status.

    `status` is the code, `name` its constant's name (None for a code that the
    header does not know, such as a plug-in's own), `text` its meaning and
    `call` the library function that returned it.
    """

    def __init__(self, status: int, call: str) -> None:
        super().__init__(f"{call}: {describe_status(status)}")
        self.status = status
        self.call = call

    @property
    def name(self) -> Optional[str]:
        return status_name(self.status)

    @property
    def text(self) -> Optional[str]:
        return status_text(self.status)
