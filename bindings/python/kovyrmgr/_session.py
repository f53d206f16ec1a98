"""Session, Device and Port: the seven exports in Python's terms."""

import ctypes
import enum
import weakref
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Type

from . import _library, _text
from ._errors import KovyrError

INIT_NO_WARNING = 0x1
"""Flag of Session: success is 0 instead of the warning kVyrManWarnFlagBit0Clear."""
INIT_NO_INSTALL_WAIT = 0x2
"""Flag of Session: no wait for pending device installations."""

SUCCESS = 0
ERR_INVALID_PARAM = -388802
ERR_ATTRIBUTE_NOT_SUPPORTED = -388804
ERR_INSUFFICIENT_BUFFER_SIZE = -388806

STRING_BUFFER_SIZE = 256
MAX_PORTS = 256  # a port index is one byte of an attribute identifier


class Attribute(enum.IntEnum):
    """The public attribute identifiers; the two port attributes take + port index."""

    HOPS_FROM_TERMINAL = 0x01006500
    DOWNSTREAM_PORT_COUNT = 0x01006600
    DEVICE_CATEGORY = 0x01006700
    PCI_BUS_NUMBER = 0x01006800
    PCI_DEVICE_NUMBER = 0x01006900
    PCI_FUNCTION_NUMBER = 0x01006A00
    UPSTREAM_PORT_SLOT_PATH = 0x02006500
    UPSTREAM_PORT_NAME = 0x02006600
    DOWNSTREAM_PORT_SLOT_PATH = 0x02006700
    DOWNSTREAM_PORT_NAME = 0x02006800
    DEVICE_NAME = 0x02006900
    TERMINAL_DEVICE_NAME = 0x02006A00
    TERMINAL_PORT_NAME = 0x02006B00
    MODEL_NAME = 0x02006C00
    CHAIN_NAME = 0x02006D00


# (Python field, vyrls --json key, identifier) in the order vyrls writes them.
INT_ATTRIBUTES = (
    ("hops_from_terminal", "hopsFromTerminal", Attribute.HOPS_FROM_TERMINAL),
    ("downstream_port_count", "downstreamPortCount", Attribute.DOWNSTREAM_PORT_COUNT),
    ("device_category", "deviceCategory", Attribute.DEVICE_CATEGORY),
    ("pci_bus_number", "pciBusNumber", Attribute.PCI_BUS_NUMBER),
    ("pci_device_number", "pciDeviceNumber", Attribute.PCI_DEVICE_NUMBER),
    ("pci_function_number", "pciFunctionNumber", Attribute.PCI_FUNCTION_NUMBER),
)
TEXT_ATTRIBUTES = (
    ("upstream_port_slot_path", "upstreamPortSlotPath", Attribute.UPSTREAM_PORT_SLOT_PATH),
    ("upstream_port_name", "upstreamPortName", Attribute.UPSTREAM_PORT_NAME),
    ("device_name", "deviceName", Attribute.DEVICE_NAME),
    ("terminal_device_name", "terminalDeviceName", Attribute.TERMINAL_DEVICE_NAME),
    ("terminal_port_name", "terminalPortName", Attribute.TERMINAL_PORT_NAME),
    ("model_name", "modelName", Attribute.MODEL_NAME),
    ("chain_name", "chainName", Attribute.CHAIN_NAME),
)
PORT_SLOT_PATH_KEY = "downstreamPortSlotPath"
PORT_NAME_KEY = "downstreamPortName"


def format_location(handle: int) -> str:
    """"bb:dd.f" in hexadecimal, as lspci and vyrls write a PCI location."""
    return f"{(handle >> 16) & 0xFF:02x}:{(handle >> 8) & 0xFF:02x}.{handle & 0xFF:x}"


@dataclass
class Port:
    """Downstream port `index` of a device."""

    index: int
    name: Optional[str]
    slot_path: Optional[str]


@dataclass
class Device:
    """Every public attribute of one device, read when the session listed it.

    A value the device does not have is None. `errors` holds the reads that
    failed for another reason (only with `strict=False`), keyed as vyrls --json
    names them, e.g. {"deviceName": -388806}; `ansi_texts` the keys of texts
    that were not UTF-8 and were decoded from the ANSI code page.
    """

    handle: int
    hops_from_terminal: Optional[int] = None
    downstream_port_count: Optional[int] = None
    device_category: Optional[int] = None
    pci_bus_number: Optional[int] = None
    pci_device_number: Optional[int] = None
    pci_function_number: Optional[int] = None
    upstream_port_slot_path: Optional[str] = None
    upstream_port_name: Optional[str] = None
    device_name: Optional[str] = None
    terminal_device_name: Optional[str] = None
    terminal_port_name: Optional[str] = None
    model_name: Optional[str] = None
    chain_name: Optional[str] = None
    ports: List[Port] = field(default_factory=list)
    errors: Dict[str, int] = field(default_factory=dict)
    ansi_texts: List[str] = field(default_factory=list)

    @property
    def location(self) -> str:
        return format_location(self.handle)

    def to_json(self) -> Dict[str, Any]:
        """The device as vyrls --json writes it (same keys, same values)."""
        from ._json import device_members

        return device_members(self)


class Session:
    """An open session: a snapshot of the devices, taken when it opens.

    Use it as a context manager, or call close(); a session that is neither
    closed nor left is closed when it is collected. Raises KovyrError when no
    session opens (for example -52006 without the plug-in key, -52005 without
    the bridge driver library).
    """

    def __init__(self, flags: int = INIT_NO_WARNING) -> None:
        self._lib = _library.load()
        session = ctypes.c_uint32(0)
        status = self._lib.vyrManager_initialize(flags, ctypes.byref(session))
        if status < 0:
            raise KovyrError(status, "vyrManager_initialize")
        self.status: int = status
        """What vyrManager_initialize returned: 0, or the warning +388801."""
        self._id = session.value
        self._finalizer = weakref.finalize(self, self._lib.vyrManager_finalize, self._id)

    @property
    def id(self) -> int:
        return self._id

    @property
    def is_open(self) -> bool:
        return self._finalizer.alive

    def close(self) -> None:
        """Closes the session; nothing happens when it is closed already."""
        self._finalizer()

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException], trace: Any) -> None:
        self.close()

    def _require_open(self) -> int:
        if not self.is_open:
            raise KovyrError(ERR_INVALID_PARAM, "kovyrmgr.Session (closed)")
        return self._id

    def handles(self) -> List[int]:
        """The device handles in ascending order."""
        session = self._require_open()
        count = ctypes.c_uint64(0)
        status = self._lib.vyrManager_getDeviceHandles(session, None, ctypes.byref(count))
        # The count of a session never changes; a second refusal gets one more try with its count.
        for _ in range(3):
            if status != ERR_INSUFFICIENT_BUFFER_SIZE:
                break
            if count.value == 0:
                return []
            array = (ctypes.c_uint32 * count.value)()
            capacity = ctypes.c_uint64(count.value)
            status = self._lib.vyrManager_getDeviceHandles(session, array, ctypes.byref(capacity))
            if status >= 0:
                return list(array)
            count = capacity
        raise KovyrError(status if status < 0 else -388801, "vyrManager_getDeviceHandles")

    def read_int(self, handle: int, attribute: int) -> Optional[int]:
        """An integer attribute; None when the device has no value; KovyrError otherwise."""
        value = ctypes.c_int32(0)
        status = self._lib.vyrManager_getDeviceAttributeI32(self._require_open(), handle, attribute, ctypes.byref(value))
        if status == ERR_ATTRIBUTE_NOT_SUPPORTED:
            return None
        if status < 0:
            raise KovyrError(status, "vyrManager_getDeviceAttributeI32")
        return value.value

    def read_bytes(self, handle: int, attribute: int) -> Optional[bytes]:
        """A string attribute as the library's bytes; None when the device has no value."""
        buffer = ctypes.create_string_buffer(STRING_BUFFER_SIZE)
        status = self._lib.vyrManager_getDeviceAttributeUTF8(self._require_open(), handle, attribute, buffer)
        if status == ERR_ATTRIBUTE_NOT_SUPPORTED:
            return None
        if status < 0:
            raise KovyrError(status, "vyrManager_getDeviceAttributeUTF8")
        raw = buffer.raw
        end = raw.find(b"\0")
        return raw if end < 0 else raw[:end]

    def read_text(self, handle: int, attribute: int) -> Optional[str]:
        """A string attribute as text (see Device.ansi_texts); None when the device has none."""
        raw = self.read_bytes(handle, attribute)
        return None if raw is None else _text.decode(raw)[0]

    def devices(self, *, strict: bool = True) -> List[Device]:
        """Every device with every attribute, in ascending handle order.

        strict: a read that fails for another reason than a missing value raises
        KovyrError; with strict=False the value is None and the status goes to
        Device.errors instead, as vyrls reports it.
        """
        return [self._read_device(handle, strict) for handle in self.handles()]

    def device(self, handle: int, *, strict: bool = True) -> Device:
        """The device with this handle; KovyrError(-388802) when the session has none."""
        if self._find_handle((handle >> 16) & 0xFF, (handle >> 8) & 0xFF, handle & 0xFF) != handle:
            raise KovyrError(ERR_INVALID_PARAM, "vyrManager_getDeviceHandle")
        return self._read_device(handle, strict)

    def find(self, bus: int, device: int, function: int, *, strict: bool = True) -> Optional[Device]:
        """The device at a PCI location, or None when the session has none there."""
        handle = self._find_handle(bus, device, function)
        return None if handle is None else self._read_device(handle, strict)

    def _find_handle(self, bus: int, device: int, function: int) -> Optional[int]:
        handle = ctypes.c_uint32(0)
        status = self._lib.vyrManager_getDeviceHandle(self._require_open(), bus, device, function, ctypes.byref(handle))
        if status == ERR_INVALID_PARAM:  # the session is open: it is the location
            return None
        if status < 0:
            raise KovyrError(status, "vyrManager_getDeviceHandle")
        return handle.value

    def _read_device(self, handle: int, strict: bool) -> Device:
        device = Device(handle)

        def guarded(key: str, read: Callable[[], Any]) -> Any:
            try:
                return read()
            except KovyrError as error:
                if strict:
                    raise
                device.errors[key] = error.status
                return None

        def text(key: str, attribute: int) -> Optional[str]:
            raw = guarded(key, lambda: self.read_bytes(handle, attribute))
            if raw is None:
                return None
            value, ansi = _text.decode(raw)
            if ansi:
                device.ansi_texts.append(key)
            return value

        for field_name, key, attribute in INT_ATTRIBUTES:
            setattr(device, field_name, guarded(key, lambda: self.read_int(handle, attribute)))
        for field_name, key, attribute in TEXT_ATTRIBUTES:
            setattr(device, field_name, text(key, attribute))
        for index in range(min(device.downstream_port_count or 0, MAX_PORTS)):
            slot_path = text(f"{PORT_SLOT_PATH_KEY}[{index}]", Attribute.DOWNSTREAM_PORT_SLOT_PATH + index)
            port_name = text(f"{PORT_NAME_KEY}[{index}]", Attribute.DOWNSTREAM_PORT_NAME + index)
            device.ports.append(Port(index, port_name, slot_path))
        return device
