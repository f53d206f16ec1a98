"""python -m kovyrmgr prints what vyrls --json prints, on every example machine."""

import json
import pathlib
import sys

import pytest

import kovyrmgr
from conftest import BIN, FIXTURES, MACHINES, SOURCE, environment, run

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


def test_wrong_usage_exits_2_and_says_what_is_wanted() -> None:
    child = run([sys.executable, "-m", "kovyrmgr", "--flags", "x"], environment(MACHINES / "daisy-chain.reg"))
    assert child.returncode == 2
    message = child.stderr.decode()
    assert "argument --flags: takes a number from 0 to 0xFFFFFFFF, not 'x'" in message, message
    assert "_flags" not in message


def test_version_is_the_package_version_and_loads_no_library() -> None:
    env = environment(MACHINES / "daisy-chain.reg", KOVYRMGR_LIBRARY="/nonexistent/kovyrmgr.so")
    child = run([sys.executable, "-m", "kovyrmgr", "--version"], env)
    assert child.returncode == 0, child.stderr.decode(errors="replace")
    assert child.stdout.decode().strip() == f"kovyrmgr {kovyrmgr.__version__} (Python package)"
    project = (SOURCE / "bindings" / "python" / "pyproject.toml").read_text(encoding="utf-8")
    assert f'\nversion = "{kovyrmgr.__version__}"\n' in project
