"""The JSON of vyrls --json: the same keys, values and layout."""

import json
from typing import Any, Dict, List, Optional, Sequence

from ._session import INT_ATTRIBUTES, PORT_NAME_KEY, PORT_SLOT_PATH_KEY, TEXT_ATTRIBUTES, Device

ANSI_ENCODING = "ansi"

# The "formatVersion" of vyrls --json that this package writes. Its "link" members are not
# here: vyrls reads them from the Windows device tree, and the package reads the library only.
FORMAT_VERSION = 2


def placements(devices: Sequence[Device]) -> List[Optional[Dict[str, Any]]]:
    """Per device, the device and port it hangs below as vyrls --json names it, or None.

    As vyrls places devices: below the port whose slot path equals the device's upstream
    port slot path; among several, the ones whose name is the upstream port name, then the
    lowest handle and port; never below the device itself or one of its descendants.
    """
    parent: List[Optional[int]] = [None] * len(devices)
    port_of: List[int] = [0] * len(devices)

    def descends(candidate: int, device: int) -> bool:
        at: Optional[int] = candidate
        while at is not None:
            if at == device:
                return True
            at = parent[at]
        return False

    for index, device in enumerate(devices):
        if device.upstream_port_slot_path is None:
            continue
        places = [(u, port.index) for u, other in enumerate(devices) if u != index
                  for port in other.ports if port.slot_path is not None
                  and port.slot_path == device.upstream_port_slot_path]
        if len(places) > 1 and device.upstream_port_name is not None:
            named = [(u, p) for u, p in places if devices[u].ports[p].name == device.upstream_port_name]
            places = named or places
        for u, p in places:
            if not descends(u, index):
                parent[index], port_of[index] = u, p
                break
    result: List[Optional[Dict[str, Any]]] = []
    for index in range(len(devices)):
        up = parent[index]
        if up is None:
            result.append(None)
            continue
        name = devices[up].ports[port_of[index]].name
        result.append({"location": devices[up].location, "name": devices[up].device_name,
                       "port": name if name is not None else f"#{port_of[index]}"})
    return result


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


def _objects(devices: Sequence[Device]) -> List[Dict[str, Any]]:
    objects = []
    for device, place in zip(devices, placements(devices)):
        members = device_members(device)
        members["parent"] = place
        objects.append(members)
    return objects


def document(devices: Sequence[Device]) -> Dict[str, Any]:
    """vyrls --json of the devices, without the link members."""
    return {"formatVersion": FORMAT_VERSION, "devices": _objects(devices)}


def dumps(devices: Sequence[Device]) -> str:
    """The text that vyrls --json prints: one member a line, arrays and objects inline."""

    def value(item: Any) -> str:
        return json.dumps(item, ensure_ascii=False)

    objects = []
    for members in _objects(devices):
        lines = [f"      {value(key)}: {value(item)}" for key, item in members.items()]
        objects.append("    {\n" + ",\n".join(lines) + "\n    }")
    head = '{\n  "formatVersion": ' + str(FORMAT_VERSION) + ",\n"
    if not objects:
        return head + '  "devices": []\n}\n'
    return head + '  "devices": [\n' + ",\n".join(objects) + "\n  ]\n}\n"
