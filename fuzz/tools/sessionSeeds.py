#!/usr/bin/env python3
"""Writes the seed machines of the session target into fuzz/corpus/session.

The byte layout mirrors fuzz/support/cMachineDecoder.cpp: every decision is
one byte (a choice among n is the byte modulo n, a flag its low bit). Change
both together."""
import os
import struct
import sys

STATUSES = [0, 5, -1, -388804, -388807, -388802, -52000, -313003, -313002, 2**31 - 1, -2**31, -313008]
ENTRIES = ["KoPciBrd_OpenSession", "KoPciBrd_FindBridgeBySlotPath", "KoPciBrd_FindParentBridgeForBus",
           "KoPciBrd_GetBridgeAddress", "KoPciBrd_GetBridgeSlotPath", "KoPciBrd_GetAttributeU32",
           "KoPciBrd_CloseSession"]
PLUGIN_STATUS_NAMES = ["InitializeStatus", "FinalizeStatus", "GetDeviceCountStatus",
                       "GetDeviceAttributeI32Status", "GetDeviceAttributeUTF8Status", "MissingAttributeStatus"]
KINDS = ["DeviceCategory", "PciBusNumber", "PciDeviceNumber", "PciFunctionNumber", "UpstreamLinkId",
         "DownstreamPortCount", "DownstreamPortLinkId", "ModelName", "UpstreamMap", "DownstreamPortMap",
         "DownstreamPortVisibleName", "TerminalDeviceName", "Unterminated", "Status"]
STEPS = ["open", "change", "refuse", "callbacks"]
REFUSALS = [-1, -313005, -52000, -2**31]
CALLBACK_FUNCTIONS = ["initialize", "finalize", "count", "i32", "utf8"]
STATUS_TARGETS = ["ModelName", "DeviceCategory", "TerminalDeviceName", "UpstreamMap", "UpstreamLinkId",
                  "DownstreamPortCount", "PciBusNumber"]


class Machine:
    def __init__(self, flags=1):
        self.out = bytearray([flags])

    def b(self, value):
        self.out.append(value & 0xFF)

    def text(self, value):
        if value == "_":
            self.b(0)
        elif value == "N" * 255:
            self.b(1)
        else:
            data = value.encode("latin-1")
            self.b(2)
            self.b(len(data))
            self.out += data

    def status(self, value):
        self.b(STATUSES.index(value))

    def relative(self, items):
        """items: list of "-" or (device, function); a str is raw text."""
        if isinstance(items, str):
            self.b(0)
            self.text(items)
            return
        self.b(1)
        self.b(len(items))
        for item in items:
            if item == "-":
                self.b(0)
            else:
                self.b(1)
                self.b(item[0])
                self.b(item[1])

    def bridges(self, root, bridges, injection=None):
        """bridges: (parent index + 1 or 0, step, secondary bus[, raw path text])."""
        self.b(len(bridges))
        self.b(root)
        for i, bridge in enumerate(bridges):
            parent, step, secondary = bridge[:3]
            self.b(parent)
            self.b(step)
            if len(bridge) > 3:
                self.b(1)
                self.text(bridge[3])
            else:
                self.b(0)
            self.b(secondary)
            self.b(1)  # no reported slot path
            self.b(1)  # terminated
        if injection is None:
            self.b(1)
            return
        self.b(0)
        entry, status = injection
        self.b(ENTRIES.index(entry))
        if entry == "SizeDrift":
            raise ValueError
        self.b(1)
        self.status(status)

    def devices(self, devices):
        self.b(len(devices))
        for d in devices:
            self.text(d["model"])
            self.b(d.get("category", 1))
            if "upstream" in d:
                self.b(1)
                self.relative(d["upstream"])
            else:
                self.b(0)
            if "terminal" in d:
                self.b(1)
                self.text(d["terminal"])
            else:
                self.b(0)
            ports = d.get("ports", [])
            self.b(len(ports))
            for path, name in ports:
                self.relative(path)
                self.text(name)
            bus, device, function = d["pci"]
            self.b(bus)
            self.b(device)
            self.b(function)

    def plugin(self, devices=None, statuses=None, extra=0):
        if devices is None:
            self.b(0)
            return
        self.b(1)
        self.b(1)  # interface version 1
        assert len(devices) < 5
        self.b(len(devices))
        if extra:
            self.b(0)
            self.b(extra)
        else:
            self.b(1)
        statuses = statuses or {}
        for name in PLUGIN_STATUS_NAMES:
            if name in statuses:
                self.b(0)
                self.status(statuses[name])
            else:
                self.b(1)
        self.b(1)  # no initialize failures
        for values in devices:
            self.device_values(values)

    def device_values(self, values):
        if True:
            self.b(len(values))
            for kind, port, value in values:
                self.b(port)
                self.b(KINDS.index(kind))
                if kind in ("DeviceCategory", "PciDeviceNumber", "PciFunctionNumber"):
                    self.b(value)
                elif kind == "PciBusNumber":
                    self.b(1)
                    self.b(value)
                elif kind in ("UpstreamLinkId", "DownstreamPortLinkId"):
                    self.b(1)
                    self.b(value)
                elif kind == "DownstreamPortCount":
                    self.b(value)
                elif kind in ("UpstreamMap", "DownstreamPortMap"):
                    self.relative(value)
                elif kind == "Unterminated":
                    self.b(value)
                    self.b(0)
                elif kind == "Status":
                    name, status = value
                    self.b(STATUS_TARGETS.index(name))
                    self.status(status)
                else:
                    self.text(value)


    def steps(self, steps):
        """After the first session: ("open",), ("change", plugin, count) or
        ("change", plugin, index, values), ("refuse", status), ("callbacks", handle index,
        session index, plugin, functions) with functions a list of names."""
        assert len(steps) < 16
        self.b(len(steps))
        for step in steps:
            kind = step[0]
            self.b(STEPS.index(kind))
            if kind == "change" and len(step) == 3:
                self.b(step[1])
                self.b(1)
                self.b(step[2])
            elif kind == "change":
                self.b(step[1])
                self.b(0)
                self.b(step[2])
                self.device_values(step[3])
            elif kind == "refuse":
                self.b(REFUSALS.index(step[1]))
            elif kind == "callbacks":
                _, handle, session, plugin, functions = step
                self.b(handle)
                self.b(session)
                self.b(plugin)
                self.b(sum(1 << CALLBACK_FUNCTIONS.index(f) for f in functions))


def daisy_chain(machine):
    machine.bridges(0, [(0, 0xE0, 1), (1, 0x00, 2), (2, 0x00, 3), (3, 0x00, 4), (4, 0x00, 5), (5, 0x00, 6),
                        (2, 0x08, 10)])
    up = ["-", (0, 0)]
    machine.devices([
        {"model": "Tessaro HA-2", "terminal": "Host", "pci": (1, 0, 1),
         "ports": [(["-", (0, 0), (0, 0)], "A"), (["-", (0, 0), (1, 0)], "B")]},
        {"model": "Tessaro XC-4", "category": 2, "upstream": up, "pci": (3, 0, 1),
         "ports": [(["-", (0, 0), (0, 0)], "Out")]},
        {"model": "Tessaro XC-4", "category": 2, "upstream": up, "pci": (5, 0, 1)},
    ])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus", "session")
    seeds = {}

    m = Machine(flags=1)
    daisy_chain(m)
    m.plugin()
    m.plugin()
    seeds["daisy-chain"] = m

    m = Machine(flags=0)
    m.bridges(0, [])
    m.devices([])
    m.plugin()
    m.plugin()
    seeds["empty-machine"] = m

    m = Machine(flags=1)
    m.bridges(0, [(0, 0xE0, 1)], injection=("KoPciBrd_OpenSession", -1))
    m.devices([])
    m.plugin()
    m.plugin()
    seeds["bridge-session-refused"] = m

    # Plug-in devices that give link identifiers: a root, a device below it, a
    # cycle of two and a device that is its own upstream.
    m = Machine(flags=1)
    m.bridges(0, [(0, 0x08, 6), (0, 0x10, 7), (0, 0x18, 8), (0, 0x20, 9)])
    m.devices([])

    def dev(bus, upstream=None, link=None, name=None, model="P"):
        values = [("DeviceCategory", 0, 1), ("PciBusNumber", 0, bus), ("PciDeviceNumber", 0, 0),
                  ("PciFunctionNumber", 0, 0), ("ModelName", 0, model + str(bus))]
        if upstream is not None:
            values.append(("UpstreamLinkId", 0, upstream))
        if link is not None:
            values += [("DownstreamPortCount", 0, 1), ("DownstreamPortLinkId", 0, link),
                       ("DownstreamPortVisibleName", 0, "Port" + str(bus))]
        if name is not None:
            values.append(("TerminalDeviceName", 0, name))
        return values

    m.plugin([dev(5, link=6, name="Root"), dev(6, upstream=6, link=7), dev(20, upstream=8, link=9),
              dev(21, upstream=9, link=8)])
    m.plugin([dev(5, link=6, name="Shadowed"), dev(22, upstream=7, link=7), dev(30, upstream=6, name="Second")])
    seeds["plugin-links-cycle"] = m

    # Statuses from every plug-in export and unterminated texts.
    m = Machine(flags=0)
    daisy_chain(m)
    m.plugin([dev(40, upstream=3, name="Named") + [("Unterminated", 0, 0), ("Status", 0, ("TerminalDeviceName", -388807))],
              dev(41, upstream=3) + [("Status", 0, ("ModelName", -1))]],
             statuses={"GetDeviceAttributeUTF8Status": 5, "FinalizeStatus": -1}, extra=3)
    m.plugin([dev(42, upstream=3)], statuses={"InitializeStatus": -388804})
    seeds["plugin-statuses"] = m

    # Further sessions of one manager: answers that change, an opening that the bridge library
    # refuses, a plug-in that calls the library back from each of its functions.
    m = Machine(flags=1)
    daisy_chain(m)
    m.plugin([dev(40, upstream=3, name="Named"), dev(41, upstream=3)])
    m.plugin([dev(42, upstream=3)])
    m.steps([("open",), ("change", 0, 0, [("ModelName", 0, "Changed")]), ("open",),
             ("refuse", -313005), ("callbacks", 0, 0, 0, CALLBACK_FUNCTIONS), ("open",),
             ("change", 1, 0), ("refuse", -2**31), ("open",)])
    seeds["sessions-between"] = m

    # A plug-in text that fills the whole buffer without a zero byte: refused as too long.
    m = Machine(flags=1)
    daisy_chain(m)
    m.plugin([dev(40, upstream=3, name="Full") + [("Unterminated", 0, 0)]])
    m.plugin()
    seeds["plugin-text-fills-buffer"] = m

    # Two devices with one terminal name: both left out, the third stays.
    m = Machine(flags=1)
    daisy_chain(m)
    m.plugin([dev(40, upstream=3, name="Twin"), dev(41, upstream=3, name="Twin"),
              dev(42, upstream=3, name="Single")])
    m.plugin()
    seeds["duplicate-names"] = m

    os.makedirs(folder, exist_ok=True)
    for name, machine in seeds.items():
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(bytes(machine.out))


if __name__ == "__main__":
    main()
