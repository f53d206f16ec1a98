"""The JSON of vyrls --json: the same keys, values and layout."""

import json
from typing import Any, Dict, List, Sequence

from ._session import INT_ATTRIBUTES, PORT_NAME_KEY, PORT_SLOT_PATH_KEY, TEXT_ATTRIBUTES, Device


def device_members(device: Device) -> Dict[str, Any]:
    """One device object of vyrls --json, members in its order."""
    members: Dict[str, Any] = {"handle": device.handle, "location": device.location}
    for name, key, _ in INT_ATTRIBUTES + TEXT_ATTRIBUTES:
        members[key] = getattr(device, name)
    members[PORT_SLOT_PATH_KEY] = [port.slot_path for port in device.ports]
    members[PORT_NAME_KEY] = [port.name for port in device.ports]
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
