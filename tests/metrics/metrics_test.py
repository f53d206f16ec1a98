#!/usr/bin/env python3
"""vyrls --metrics on every example machine, checked with the real tools.

metrics_test.py RUNNER VYRLS ALERTS MACHINE.reg...

- promtool check metrics accepts each file with no lint;
- the checks promtool does not make: one HELP and TYPE per family, before its samples, no
  duplicate series, no timestamps;
- the values agree with vyrls --json;
- a node exporter on a free 127.0.0.1 port, with only the textfile collector, serves the file
  and its kovyrmgr_ series equal the file's; it runs for a bounded time and is stopped by its pid;
- promtool test rules: the link alert fires on degraded-link and on no other machine.
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+)( \S+)?$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')
failures = []


def fail(machine, text):
    failures.append(f"{os.path.basename(machine)}: {text}")


def run(runner, machine, *args):
    return subprocess.run(["sh", runner, machine, "--", *args], capture_output=True, text=True, timeout=120)


def parse(text):
    """{(name, labels tuple): value}, after checking what promtool does not."""
    series, families, samples_seen = {}, {}, set()
    problems = []
    for line in text.splitlines():
        if line.startswith("# HELP ") or line.startswith("# TYPE "):
            kind, name = line.split()[1], line.split()[2]
            if kind in families.setdefault(name, set()):
                problems.append(f"a second {kind} for {name}")
            if name in samples_seen:
                problems.append(f"{kind} of {name} after its samples")
            families[name].add(kind)
            continue
        match = SAMPLE.match(line)
        if not match:
            problems.append(f"not a sample: {line!r}")
            continue
        name, _, labels, value, stamp = match.groups()
        if stamp:
            problems.append(f"a timestamp on {line!r}")
        if families.get(name) != {"HELP", "TYPE"}:
            problems.append(f"{name} without one HELP and TYPE before it")
        key = (name, tuple(sorted(LABEL.findall(labels or ""))))
        if key in series:
            problems.append(f"duplicate series {key}")
        series[key] = float(value)
        samples_seen.add(name)
    return series, problems


def by_location(series, name):
    return {dict(labels)["location"]: value for (n, labels), value in series.items() if n == name}


def agree_with_json(machine, series, view):
    devices = view["devices"]
    if series.get(("kovyrmgr_devices", ())) != len(devices):
        fail(machine, "kovyrmgr_devices differs from --json")
    hops = {d["location"]: d["hopsFromTerminal"] for d in devices if d["hopsFromTerminal"] is not None}
    if by_location(series, "kovyrmgr_device_hops") != hops:
        fail(machine, "hops differ from --json")
    for member, name, scale in (("speed", "current_link_transfers_per_second", 1e9),
                                ("maxSpeed", "max_link_transfers_per_second", 1e9),
                                ("width", "current_link_width", 1),
                                ("maxWidth", "max_link_width", 1)):
        want = {d["location"]: d["link"][member] * scale for d in devices
                if d.get("link") and d["link"][member] is not None}
        if by_location(series, "kovyrmgr_device_" + name) != want:
            fail(machine, f"{name} differs from --json link {member}")
    info = {dict(labels)["location"]: dict(labels) for (n, labels), _ in series.items() if n == "kovyrmgr_device_info"}
    for d in devices:
        labels = info.get(d["location"])
        parent = d["parent"] or {"location": "", "port": ""}
        if labels is None or labels["parent"] != parent["location"] or labels["port"] != parent["port"]:
            fail(machine, f"device_info of {d['location']} differs from --json")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scrape_through_exporter(machine, directory, series):
    port = free_port()
    # Bounded in time, whatever happens to this script; stopped by its pid below.
    exporter = subprocess.Popen(["timeout", "60", "prometheus-node-exporter", f"--web.listen-address=127.0.0.1:{port}",
                                 "--collector.disable-defaults", "--collector.textfile",
                                 f"--collector.textfile.directory={directory}"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        body = None
        for _ in range(100):
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=2) as answer:
                    body = answer.read().decode()
                    break
            except OSError:
                time.sleep(0.1)
        if body is None:
            fail(machine, "the node exporter did not answer")
            return
        scraped = {}
        for line in body.splitlines():
            match = SAMPLE.match(line)
            if match and match.group(1).startswith("kovyrmgr_"):
                scraped[(match.group(1), tuple(sorted(LABEL.findall(match.group(3) or ""))))] = float(match.group(4))
        if scraped != series:
            fail(machine, f"the node exporter serves other kovyrmgr_ series: {set(scraped) ^ set(series)}")
        if "node_textfile_scrape_error 0" not in body:
            fail(machine, "the node exporter reports a textfile scrape error")
    finally:
        exporter.terminate()
        exporter.wait(timeout=10)


def alert_test(machine, alerts, text, degraded, directory):
    """The file's series as the input of promtool test rules, held for 15 minutes."""
    series, _ = parse(text)
    lines = []
    for (name, labels), value in series.items():
        if not name.startswith("kovyrmgr_device_") or "link" not in name:
            continue
        selector = ",".join(f'{k}="{v}"' for k, v in labels)
        lines.append(f"      - series: '{name}{{{selector},instance=\"rack\"}}'\n        values: '{value:.17g}x15'")
    fired = []
    if degraded:
        for (name, labels), value in series.items():
            if name == "kovyrmgr_device_current_link_width":
                location = dict(labels)["location"]
                width = series[("kovyrmgr_device_max_link_width", labels)]
                rate = series.get(("kovyrmgr_device_current_link_transfers_per_second", labels))
                max_rate = series.get(("kovyrmgr_device_max_link_transfers_per_second", labels))
                if value < width:
                    fired.append(("kovyrmgr_device_current_link_width", location, value))
                elif rate is not None and max_rate is not None and rate < max_rate:
                    fired.append(("kovyrmgr_device_current_link_transfers_per_second", location, rate))
    expected = "\n".join(
        f"          - exp_labels:\n              severity: warning\n              location: \"{loc}\"\n"
        f"              instance: rack\n            exp_annotations:\n"
        f"              summary: \"PCIe link of {loc} on rack runs below its maximum\"" for _, loc, _ in fired)
    test = (f"rule_files:\n  - {alerts}\nevaluation_interval: 1m\ntests:\n  - interval: 1m\n    input_series:\n"
            + "\n".join(lines) + "\n    alert_rule_test:\n      - eval_time: 12m\n        alertname: KovyrLinkDegraded\n"
            + ("        exp_alerts:\n" + expected if fired else "        exp_alerts: []") + "\n")
    path = os.path.join(directory, "alert-test.yml")
    with open(path, "w") as f:
        f.write(test)
    result = subprocess.run(["promtool", "test", "rules", path], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        fail(machine, "promtool test rules:\n" + result.stdout + result.stderr)
    if degraded != bool(fired):
        fail(machine, f"the degraded link is {'not ' if degraded else ''}seen")


def main():
    runner, vyrls, alerts, *machines = sys.argv[1:]
    alerts = os.path.abspath(alerts)
    check = subprocess.run(["promtool", "check", "rules", alerts], capture_output=True, text=True, timeout=60)
    if check.returncode != 0:
        failures.append("promtool check rules: " + check.stdout + check.stderr)
    for machine in machines:
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "kovyrmgr.prom")
            result = run(runner, machine, vyrls, "--metrics", path)
            if result.returncode != 0 and "incomplete" not in machine:
                fail(machine, f"vyrls --metrics exited {result.returncode}: {result.stderr}")
            with open(path, newline="") as f:
                text = f.read().replace("\r\n", "\n")
            with open(path, "w", newline="\n") as f:
                f.write(text)
            lint = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True, timeout=60)
            if lint.returncode != 0 or lint.stdout.strip() or lint.stderr.strip():
                fail(machine, "promtool check metrics: " + lint.stdout + lint.stderr)
            series, problems = parse(text)
            for problem in problems:
                fail(machine, problem)
            view = json.loads(run(runner, machine, vyrls, "--json").stdout)
            agree_with_json(machine, series, view)
            scrape_through_exporter(machine, directory, series)
            alert_test(machine, alerts, text, os.path.basename(machine) == "degraded-link.reg", directory)
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(machines)} machines checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
