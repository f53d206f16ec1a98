"""A cabling check for a rack: is everything cabled as it was when rack.json was taken?

    vyrls --json > rack.json                                   # once, on the rack as it should be
    RACK_BASELINE=rack.json python3 -m pytest test_cabling.py  # whenever the rack may have changed

Each device is identified by its derived name (such as HostPortADev2), which
says where it is cabled; the test compares where each one is, what it is and
what is plugged into its ports.
"""

import json
import os
import pathlib
from typing import Any, Dict, List, Tuple

import kovyrmgr

BASELINE = pathlib.Path(os.environ.get("RACK_BASELINE", "rack.json"))


def cabling(devices: List[Dict[str, Any]]) -> Dict[str, Tuple[Any, ...]]:
    """Derived device name -> (model, upstream port, its slot path, the ports' slot paths)."""
    return {
        device["deviceName"] or device["location"]: (
            device["modelName"],
            device["upstreamPortName"],
            device["upstreamPortSlotPath"],
            tuple(device["downstreamPortSlotPath"]),
        )
        for device in devices
    }


def test_rack_is_cabled_as_in_the_baseline() -> None:
    expected = cabling(json.loads(BASELINE.read_text(encoding="utf-8"))["devices"])
    with kovyrmgr.Session() as session:
        actual = cabling([device.to_json() for device in session.devices()])
    missing = sorted(set(expected) - set(actual))
    added = sorted(set(actual) - set(expected))
    assert not missing and not added, f"missing: {missing}, not in the baseline: {added}"
    assert actual == expected
