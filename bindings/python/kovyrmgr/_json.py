"""The JSON of vyrls --json: the same keys, values and layout."""

import json
from typing import Any, Dict, List, Optional, Sequence

from ._session import INT_ATTRIBUTES, PORT_NAME_KEY, PORT_SLOT_PATH_KEY, TEXT_ATTRIBUTES, Device

ANSI_ENCODING = "ansi"


def _port_encodings(device: Device, key: str) -> Optional[List[Optional[str]]]:
    # One entry a port, "ansi" where that text was decoded; none at all when no text was.
    marks = [ANSI_ENCODING if f"{key}[{port.index}]" in device.ansi_texts else None for port in device.ports]
    return marks if any(marks) else None


def device_members(device: Device) -> Dict[str, Any]:
    """One device object of vyrls --json, members in its order.

    A text decoded from the ANSI code page gets "<key>Encoding": "ansi" beside
    it; the port arrays an array of such marks.
    """
    members: Dict[str, Any] = {"handle": device.handle, "location": device.location}
    for name, key, _ in INT_ATTRIBUTES:
        members[key] = getattr(device, name)
    for name, key, _ in TEXT_ATTRIBUTES:
        members[key] = getattr(device, name)
        if key in device.ansi_texts:
            members[key + "Encoding"] = ANSI_ENCODING
    members[PORT_SLOT_PATH_KEY] = [port.slot_path for port in device.ports]
    members[PORT_NAME_KEY] = [port.name for port in device.ports]
    for key in (PORT_SLOT_PATH_KEY, PORT_NAME_KEY):
        marks = _port_encodings(device, key)
        if marks is not None:
            members[key + "Encoding"] = marks
    if device.errors:
        members["errors"] = dict(device.errors)
    return members


def document(devices: Sequence[Device]) -> Dict[str, List[Dict[str, Any]]]:
    return {"devices": [device_members(device) for device in devices]}


def dumps(devices: Sequence[Device]) -> str:
    """The text that vyrls --json prints: one member a line, arrays and objects inline."""

    def value(item: Any) -> str:
        return json.dumps(item, ensure_ascii=False)

    objects = []
    for device in devices:
        lines = [f"      {value(key)}: {value(item)}" for key, item in device_members(device).items()]
        objects.append("    {\n" + ",\n".join(lines) + "\n    }")
    if not objects:
        return '{\n  "devices": []\n}\n'
    return '{\n  "devices": [\n' + ",\n".join(objects) + "\n  ]\n}\n"
