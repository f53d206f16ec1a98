"""Session and Device in the test process, on daisy-chain.reg (KOVYR_HOST_REGISTRY)."""

import ctypes
import json

import kovyrmgr
from conftest import MACHINES


def without_links(document: dict) -> dict:
    for device in document["devices"]:
        device.pop("link", None)
    return document


def open_session_count_status(session_id: int) -> int:
    # What the library says of the session now: -388806 with the count while open.
    count = ctypes.c_uint64(0)
    lib = kovyrmgr._library.load()
    return lib.vyrManager_getDeviceHandles(session_id, None, ctypes.byref(count))


def test_devices_carry_every_attribute() -> None:
    expected = without_links(json.loads((MACHINES / "expected" / "daisy-chain.json").read_text(encoding="utf-8")))
    with kovyrmgr.Session() as session:
        assert session.status == 0
        devices = session.devices()
        assert session.handles() == [device.handle for device in devices]
        chassis = session.find(5, 0, 1)
    assert [device.to_json() for device in devices] == [
        {key: value for key, value in device.items() if key != "parent"} for device in expected["devices"]
    ]
    assert kovyrmgr.document(devices) == expected
    assert chassis is not None and chassis == devices[2]
    assert (chassis.location, chassis.device_name, chassis.hops_from_terminal) == ("05:00.1", "HostPortADev2", 2)
    assert (chassis.upstream_port_name, chassis.terminal_port_name, chassis.chain_name) == ("Out", "A", "HostPortADev2")
    assert chassis.ports == [kovyrmgr.Port(0, "Out", "MR00:00,00,00,00,00,00,E0")]
    host = devices[0]
    assert (host.upstream_port_slot_path, host.terminal_port_name, host.device_category) == (None, None, 1)
    assert (host.pci_bus_number, host.pci_device_number, host.pci_function_number) == (1, 0, 1)


def test_session_closes_once_when_left_or_closed() -> None:
    with kovyrmgr.Session(0) as session:
        assert session.status == 388801  # kVyrManWarnFlagBit0Clear: opened without flag 1
        assert open_session_count_status(session.id) == -388806
        session.close()
        assert not session.is_open
        session.close()
    # No session is open in the process any more: the library has no manager.
    assert open_session_count_status(session.id) == -388801
    with kovyrmgr.Session() as left:
        pass
    assert not left.is_open


def test_json_of_the_package_is_the_text_vyrls_writes() -> None:
    with kovyrmgr.Session() as session:
        text = kovyrmgr.dumps(session.devices())
    expected = (MACHINES / "expected" / "daisy-chain.json").read_text(encoding="utf-8")
    # The same text but for the link members, one line a device, which only vyrls reads.
    assert text == "".join(line for line in expected.splitlines(True) if not line.startswith('      "link": '))


def test_text_that_is_not_utf8_is_decoded_from_the_ansi_code_page() -> None:
    from kovyrmgr import _text

    assert _text.decode("Hôte€".encode("utf-8")) == ("Hôte€", False)
    assert _text.decode(b"H\xf4te\x80\x81") == ("Hôte€\x81", True)
