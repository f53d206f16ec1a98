"""The offline install that docs/python.md gives: a virtual environment that takes setuptools
and wheel from Debian's packages, pip without a package index. The installed package then
runs without the source tree, the bridge library found through PATH as the page says."""

import json
import os
import pathlib
import shutil
import subprocess
import sys

from conftest import BIN, MACHINES, SOURCE, environment, run


def test_offline_install_runs_on_its_own(tmp_path: pathlib.Path) -> None:
    # The build writes beside the source it builds: a copy keeps the tree clean.
    source = tmp_path / "python"
    shutil.copytree(SOURCE / "bindings" / "python", source)
    venv = tmp_path / "kovyr-python"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    alone = environment(
        MACHINES / "daisy-chain.reg", PYTHONPATH=None, LD_LIBRARY_PATH=None, PATH=f"{BIN}{os.pathsep}{os.environ['PATH']}"
    )
    pip = run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", str(source)], alone)
    assert pip.returncode == 0, (pip.stdout + pip.stderr).decode(errors="replace")

    python = str(venv / "bin" / "python")
    version = run([python, "-m", "kovyrmgr", "--version"], alone)
    assert version.returncode == 0 and version.stdout.startswith(b"kovyrmgr "), version.stderr
    devices = run([python, "-m", "kovyrmgr"], alone)
    assert devices.returncode == 0, devices.stderr.decode(errors="replace")
    expected = json.loads((MACHINES / "expected" / "daisy-chain.json").read_text(encoding="utf-8"))
    for device in expected["devices"]:
        device.pop("link")  # vyrls' own reading of the device tree
    assert json.loads(devices.stdout) == expected
    where = run([python, "-c", "import kovyrmgr; print(kovyrmgr.__file__)"], alone)
    assert pathlib.Path(where.stdout.decode().strip()).is_relative_to(venv)
