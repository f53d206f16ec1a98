"""Failures raise KovyrError with the library's status and its name."""

import pathlib
import shutil
import subprocess
from typing import Callable, Dict

import pytest

import kovyrmgr
from conftest import BIN, FIXTURES, MACHINES, environment, python_answer

# Prints [status, name, message] of the KovyrError that `call` raises.
SNIPPET = """
import json, kovyrmgr
try:
    {call}
    print(json.dumps(None))
except kovyrmgr.KovyrError as error:
    print(json.dumps([error.status, error.name, str(error)]))
"""


def without_bridge_library(tmp_path: pathlib.Path) -> Dict[str, str]:
    # The library and hostwin, which loads kopcibrd.so beside itself or through the search path.
    for name in ("kovyrmgr.so", "libhostwin.so"):
        shutil.copy(BIN / name, tmp_path / name)
    return environment(MACHINES / "daisy-chain.reg", KOVYRMGR_LIBRARY=str(tmp_path / "kovyrmgr.so"), LD_LIBRARY_PATH=None)


CASES = [
    ("no Plugins key", lambda tmp: environment(FIXTURES / "no-plugins-key.reg"), "kovyrmgr.Session()", -52006, "vyrManager_initialize"),
    ("no bridge library", without_bridge_library, "kovyrmgr.Session()", -52005, "vyrManager_initialize"),
    ("name too long, strict", lambda tmp: environment(FIXTURES / "long-names.reg"), "kovyrmgr.Session().devices()", -388806, "vyrManager_getDeviceAttributeUTF8"),
]


@pytest.mark.parametrize("what, make_env, call, status, function", CASES, ids=[case[0] for case in CASES])
def test_failure_raises_with_status(
    tmp_path: pathlib.Path, what: str, make_env: Callable[[pathlib.Path], Dict[str, str]], call: str, status: int, function: str
) -> None:
    answer = python_answer(SNIPPET.format(call=call), make_env(tmp_path))
    assert answer is not None, f"{what}: nothing raised"
    raised_status, name, message = answer
    assert raised_status == status
    assert name == kovyrmgr.status_name(status) and name
    assert message.startswith(f"{function}: {status} {name}: ")


def test_bad_handle_and_closed_session() -> None:
    with kovyrmgr.Session() as session:
        with pytest.raises(kovyrmgr.KovyrError) as bad:
            session.device(0x7F0001)
        assert (bad.value.status, bad.value.name) == (-388802, "kVyrManErrInvalidParam")
        with pytest.raises(kovyrmgr.KovyrError):
            session.device(0x01010001)  # bits above the location name no device
        with pytest.raises(kovyrmgr.KovyrError) as port:
            session.read_text(0x010001, kovyrmgr.Attribute.DOWNSTREAM_PORT_NAME + 2)
        assert port.value.status == -388802
        assert session.find(0x7F, 0, 1) is None
    with pytest.raises(kovyrmgr.KovyrError) as closed:
        session.devices()
    assert closed.value.status == -388802


def test_find_raises_when_the_library_closed_the_session_behind_it() -> None:
    # The last session closed: the library has no manager (-388801), which is no answer
    # about the location.
    session = kovyrmgr.Session()
    kovyrmgr._library.load().vyrManager_finalize(session.id)
    with pytest.raises(kovyrmgr.KovyrError) as gone:
        session.find(1, 0, 1)
    assert gone.value.status == -388801
    session.close()


def test_unknown_status_has_no_name_but_a_message() -> None:
    error = kovyrmgr.KovyrError(-1234, "vyrManager_initialize")
    assert error.name is None and error.text is None
    assert str(error) == "vyrManager_initialize: -1234: error passed on from a plug-in or the platform"


def test_status_table_is_the_headers() -> None:
    table = subprocess.run([str(BIN / "kovyr_status_table")], capture_output=True, check=True).stdout.decode("utf-8")
    committed = (pathlib.Path(kovyrmgr.__file__).parent / "_statuses.py").read_text(encoding="utf-8")
    assert committed == table, "regenerate bindings/python/kovyrmgr/_statuses.py with kovyr_status_table"
