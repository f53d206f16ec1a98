"""Paths of the build and helpers that run Python on one machine in a process of its own.

The library reads its machine (KOVYR_HOST_REGISTRY) once per process, so each
test with a machine of its own runs a child interpreter.
"""

import json
import os
import pathlib
import subprocess
import sys
from typing import Any, Dict, List, Optional

SOURCE = pathlib.Path(os.environ["KOVYR_SOURCE_DIR"])
BIN = pathlib.Path(os.environ["KOVYR_BIN_DIR"])
MACHINES = SOURCE / "examples" / "machines"
FIXTURES = SOURCE / "tests" / "golden" / "machines"


def environment(machine: pathlib.Path, **changes: Optional[str]) -> Dict[str, str]:
    """This process's environment on another machine; a change to None removes the variable."""
    env = dict(os.environ, KOVYR_HOST_REGISTRY=str(machine))
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run(arguments: List[str], env: Dict[str, str]) -> subprocess.CompletedProcess:
    return subprocess.run(arguments, env=env, capture_output=True, timeout=120)


def run_python(code: str, env: Dict[str, str]) -> subprocess.CompletedProcess:
    return run([sys.executable, "-c", code], env)


def python_answer(code: str, env: Dict[str, str]) -> Any:
    """The JSON that `code` prints as its last line."""
    child = run_python(code, env)
    assert child.returncode == 0, child.stderr.decode(errors="replace")
    return json.loads(child.stdout.decode().splitlines()[-1])
