#!/usr/bin/env python3
"""Every JSON form of vyrls, on every example machine, against the installed schema.

json_schema_test.py [--no-watch] RUNNER VYRLS SCHEMA EXPECT_DIR MACHINE.reg...

The view (--json), --check --json, --expect FILE --json (the machine's own --json output, and on
degraded-link.reg the hand-written files of EXPECT_DIR) and --watch --json, whose lines are each one document; the
watch is made to report a change by a machine file that changes between polls, which only the
host's registry stand-in reloads (--no-watch under Wine, where watch-regedit.sh drives the watch).
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import jsonschema

failures = []


def run(runner, machine, *args, timeout=120):
    return subprocess.run(["sh", runner, machine, "--", *args], capture_output=True, text=True, timeout=timeout)


def validate(validator, machine, form, text):
    try:
        documents = [json.loads(text)] if not form.startswith("--watch") else \
            [json.loads(line) for line in text.splitlines() if line.strip()]
    except ValueError as error:
        failures.append(f"{machine} {form}: not JSON: {error}")
        return 0
    for document in documents:
        for error in validator.iter_errors(document):
            failures.append(f"{machine} {form}: {error.json_path}: {error.message[:300]}")
    return len(documents)


def main():
    arguments = sys.argv[1:]
    with_watch = arguments[0] != "--no-watch"
    if not with_watch:
        arguments = arguments[1:]
    runner, vyrls, schema_path, expect_dir, *machines = arguments
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    checked = 0
    for machine in machines:
        name = os.path.basename(machine)
        view = run(runner, machine, vyrls, "--json").stdout
        checked += validate(validator, name, "--json", view)
        checked += validate(validator, name, "--check --json", run(runner, machine, vyrls, "--check", "--json").stdout)
        with tempfile.TemporaryDirectory() as directory:
            own = os.path.join(directory, "own.json")
            with open(own, "w") as f:
                f.write(view)
            # The hand-written files on one machine: the output's form does not depend on it.
            others = sorted(glob.glob(os.path.join(expect_dir, "*.json"))) if name == "degraded-link.reg" else []
            for expected in [own] + others:
                result = run(runner, machine, vyrls, "--expect", expected, "--json")
                if result.returncode != 2:  # 2: a file that cannot be used, said on stderr
                    checked += validate(validator, name, "--expect --json", result.stdout)
    if with_watch:
        checked += watch_lines(validator, runner, vyrls, machines)
    for failure in failures:
        print("FAIL", failure)
    print(f"{checked} documents checked, {len(failures)} failures")
    return 1 if failures else 0


def watch_lines(validator, runner, vyrls, machines):
    """--watch --json on daisy-chain, turned into degraded-link between polls: a link change."""
    by_name = {os.path.basename(m): m for m in machines}
    with tempfile.TemporaryDirectory() as directory:
        machine = os.path.join(directory, "machine.reg")
        shutil.copyfile(by_name["daisy-chain.reg"], machine)

        def change():
            time.sleep(1.5)
            shutil.copyfile(by_name["degraded-link.reg"], machine + ".new")
            os.replace(machine + ".new", machine)

        changer = threading.Thread(target=change)
        changer.start()
        result = run(runner, machine, vyrls, "--watch", "1", "--count", "5", "--json")
        changer.join()
        if '"change":"link"' not in result.stdout:
            failures.append(f"--watch --json reported no link change: {result.stdout!r} {result.stderr!r}")
        return validate(validator, "daisy-chain.reg", "--watch --json", result.stdout)


if __name__ == "__main__":
    sys.exit(main())
