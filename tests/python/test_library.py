"""The loading rules: KOVYRMGR_LIBRARY alone, else beside the package, else the normal search."""

import pathlib
import shutil

from conftest import BIN, MACHINES, SOURCE, environment, python_answer, run_python

REPORT = """
import json, kovyrmgr
with kovyrmgr.Session() as session:
    print(json.dumps([kovyrmgr.library_path(), len(session.devices())]))
"""


def test_configured_path_is_the_only_one_tried(tmp_path: pathlib.Path) -> None:
    missing = str(tmp_path / "kovyrmgr.so")
    code = """
import json, kovyrmgr
try:
    kovyrmgr.Session()
except kovyrmgr.KovyrLibraryError as error:
    print(json.dumps([error.tried, str(error)]))
"""
    # The bare name would load through LD_LIBRARY_PATH: it must not be tried.
    tried, message = python_answer(code, environment(MACHINES / "daisy-chain.reg", KOVYRMGR_LIBRARY=missing))
    assert tried == [missing]
    assert missing in message


def test_library_beside_the_package_comes_first(tmp_path: pathlib.Path) -> None:
    package = tmp_path / "kovyrmgr"
    shutil.copytree(SOURCE / "bindings" / "python" / "kovyrmgr", package)
    for name in ("kovyrmgr.so", "libhostwin.so"):
        shutil.copy(BIN / name, package / name)
    env = environment(MACHINES / "daisy-chain.reg", KOVYRMGR_LIBRARY=None, PYTHONPATH=str(tmp_path))
    assert python_answer(REPORT, env) == [str(package / "kovyrmgr.so"), 4]


def test_bare_name_through_the_normal_search() -> None:
    env = environment(MACHINES / "daisy-chain.reg", KOVYRMGR_LIBRARY=None)
    assert python_answer(REPORT, env) == ["kovyrmgr.so", 4]


def test_import_needs_no_library() -> None:
    env = environment(MACHINES / "daisy-chain.reg", KOVYRMGR_LIBRARY="/nonexistent/kovyrmgr.so")
    child = run_python("import kovyrmgr; print(kovyrmgr.library_path())", env)
    assert child.returncode == 0 and child.stdout.strip() == b"None"
