"""python -m kovyrmgr prints what vyrls --json prints, on every example machine."""

import json
import pathlib
import sys

import pytest

from conftest import BIN, FIXTURES, MACHINES, environment, run

# The composed names of long-names.reg do not fit the buffer: vyrls reports them under "errors";
# ansi-texts.reg has device texts in Windows-1252, which both decode and mark.
CASES = sorted(MACHINES.glob("*.reg")) + [FIXTURES / "long-names.reg", FIXTURES / "ansi-texts.reg"]


@pytest.mark.parametrize("machine", CASES, ids=lambda path: path.stem)
def test_same_json_and_exit_status_as_vyrls(machine: pathlib.Path) -> None:
    env = environment(machine)
    vyrls = run([str(BIN / "vyrls"), "--json"], env)
    ours = run([sys.executable, "-m", "kovyrmgr"], env)
    assert ours.returncode == vyrls.returncode, ours.stderr.decode(errors="replace")
    expected = json.loads(vyrls.stdout)
    assert expected["devices"], "vyrls found no devices: the machine did not load"
    # The link members come from vyrls' own reading of the device tree, not from the library.
    for device in expected["devices"]:
        device.pop("link", None)
    assert json.loads(ours.stdout) == expected


def test_failed_session_is_one_line_and_no_output() -> None:
    ours = run([sys.executable, "-m", "kovyrmgr"], environment(FIXTURES / "no-plugins-key.reg"))
    assert ours.returncode == 1
    assert ours.stdout == b""
    lines = ours.stderr.decode().splitlines()
    assert len(lines) == 1 and "vyrManager_initialize: -52006 kTumoErrNotFound" in lines[0], lines


def test_wrong_usage_exits_2() -> None:
    assert run([sys.executable, "-m", "kovyrmgr", "--flags", "x"], environment(MACHINES / "daisy-chain.reg")).returncode == 2
