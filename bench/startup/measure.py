#!/usr/bin/env python3
"""Start-up time and memory of the program against the engine's reference browser.

Runs inside the end-to-end namespace (bench/startup/case.sh), with the stand-in service up
and its control listener on 127.0.0.1. Starts the program and the reference browser
alternately, each on a fresh profile, and for every run measures

  load  seconds from exec to the service page's load event: the page posts a "loaded"
        report from its load listener and the stand-in notes its arrival on the monotonic
        clock, the clock this script starts its stopwatch on;
  pss   the PSS of the whole process tree (the browser and every web, network and helper
        process it started, sandboxed ones included) SETTLE seconds after that load.

The program runs with its framework's start-up trace on (FW_STARTUP_TRACE=1), which
stamps the moments of its start on the same clock. Prints the runs, the medians, the
ratios ours/reference, where our start spends its time and where the memory sits. It
asserts nothing about time: it fails only when a browser never loads the page.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
import urllib.request

POLL = 0.02


class Failure(Exception):
    pass


# ---- the stand-in's control listener ------------------------------------------------------


def control_get(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as response:
        return json.load(response)


def loaded_reports(port):
    return [r for r in control_get(port, "/_standin/reports") if r.get("type") == "loaded"]


# ---- processes ----------------------------------------------------------------------------


def parent_map():
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode(errors="replace")
        except OSError:
            continue
        # The command name may hold spaces and parentheses; the fields follow the last ")".
        fields = stat[stat.rfind(")") + 2 :].split()
        parents[int(entry)] = int(fields[1])
    return parents


def process_tree(root):
    parents = parent_map()
    tree, frontier = [], [root]
    while frontier:
        pid = frontier.pop()
        if pid not in parents:
            continue
        tree.append(pid)
        frontier.extend(child for child, parent in parents.items() if parent == pid)
    return tree


def pss_kib(pid):
    """The process's PSS in KiB, whole and split into anonymous, file and shared memory."""
    fields = {"Pss": 0, "Pss_Anon": 0, "Pss_File": 0, "Pss_Shmem": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in fields:
                    fields[name] = int(rest.split()[0])
    except OSError:
        pass
    return fields


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def memory_of_tree(root):
    """Total PSS in KiB, PSS per command name, and each process's figures."""
    by_name, processes = {}, []
    for pid in process_tree(root):
        name = command_name(pid)
        fields = pss_kib(pid)
        by_name[name] = by_name.get(name, 0) + fields["Pss"]
        processes.append({"pid": pid, "name": name, **fields})
    return sum(by_name.values()), by_name, processes


def stop_tree(proc):
    """Ends the browser and waits until every process it started has gone."""
    tree = process_tree(proc.pid)
    proc.terminate()
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        alive = [pid for pid in tree if os.path.exists(f"/proc/{pid}")]
        if not alive:
            return
        time.sleep(0.05)
    for pid in tree:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    time.sleep(0.2)


# ---- one run ------------------------------------------------------------------------------


def fresh_profile():
    """A first start, as a new user's: no data or cache of an earlier run is left."""
    data = os.environ["XDG_DATA_HOME"]
    for name in os.listdir(data):
        # The harness's fake default browser lives here and stays.
        if name != "applications":
            shutil.rmtree(os.path.join(data, name), ignore_errors=True)
    cache = os.environ["XDG_CACHE_HOME"]
    shutil.rmtree(cache, ignore_errors=True)
    os.makedirs(cache, exist_ok=True)


def parse_trace(path, t0):
    """The framework's trace lines as (seconds since exec, event)."""
    moments = []
    with open(path, errors="replace") as f:
        for line in f:
            if not line.startswith("fw-trace "):
                continue
            _, stamp, event = line.rstrip("\n").split(" ", 2)
            moments.append((float(stamp) - t0, event))
    return moments


def one_run(kind, argv, url, args, index):
    fresh_profile()
    port = args.control_port
    seen = len(loaded_reports(port))
    requests_before = len(control_get(port, "/_standin/timeline"))
    env = dict(os.environ)
    if kind == "ours":
        env["FW_STARTUP_TRACE"] = "1"
    log = os.path.join(args.out, f"run-{index:02d}-{kind}")
    with open(log + ".out", "wb") as out, open(log + ".err", "wb") as err:
        t0_wall = time.time()
        t0 = time.monotonic()
        proc = subprocess.Popen(argv, stdout=out, stderr=err, env=env, cwd=args.out)
    try:
        deadline = t0 + args.timeout
        while True:
            reports = loaded_reports(port)
            if len(reports) > seen:
                loaded = reports[seen]
                break
            if proc.poll() is not None:
                raise Failure(f"{kind}: exited with {proc.returncode} before the page loaded")
            if time.monotonic() > deadline:
                raise Failure(f"{kind}: no load event within {args.timeout} s")
            time.sleep(POLL)
        load = loaded["_monotonic"] - t0
        time.sleep(max(0.0, loaded["_monotonic"] + args.settle - time.monotonic()))
        total, by_name, processes = memory_of_tree(proc.pid)
    finally:
        stop_tree(proc)

    anon = sum(p["Pss_Anon"] for p in processes)
    run = {"kind": kind, "load": load, "pss": total, "anon": anon, "by_name": by_name}
    run["processes"] = processes
    if loaded.get("timeOrigin") and loaded.get("loadEventStart"):
        run["page_load"] = (loaded["timeOrigin"] + loaded["loadEventStart"]) / 1000 - t0_wall
    timeline = control_get(port, "/_standin/timeline")[requests_before:]
    app_requests = [r["t"] for r in timeline if r["method"] == "GET" and r["path"] == "/app"]
    if app_requests:
        run["service_request"] = app_requests[0] - t0
    if kind == "ours":
        run["trace"] = parse_trace(log + ".err", t0)
    return run


# ---- the summary --------------------------------------------------------------------------

# The moments of our start, in the order they happen, by their trace events; None marks
# the two that the stand-in sees.
MOMENTS = [
    ("exec", None),
    ("our code runs", "app builder"),
    ("configuration built", "configuration built"),
    ("display open", "display open"),
    ("web context created", "web context created"),
    ("event loop ready", "event loop ready"),
    ("launcher webview created", "webview created launcher"),
    ("launcher page committed", "page load committed launcher"),
    ("launcher_language call", "page call launcher_language launcher"),
    ("connect call", "page call connect launcher"),
    ("main webview created", "webview created main"),
    ("service request", None),
    ("main page committed", "page load committed main"),
    ("load event", None),
    ("main load finished", "page load finished main"),
]


def moment_of(run, label, event):
    if label == "exec":
        return 0.0
    if label == "service request":
        return run.get("service_request")
    if label == "load event":
        return run["load"]
    for at, name in run.get("trace", []):
        if name == event:
            return at
    return None


def median_or_none(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def print_runs(runs):
    print("runs (seconds from exec to the load event; PSS of the tree 3 s later, and its")
    print("anonymous part, which other programs mapping the same libraries do not change):")
    for i, run in enumerate(runs, 1):
        check = ""
        if "page_load" in run:
            check = f"  (page's own clock: {run['page_load']:.3f} s)"
        print(
            f"  {i:2d} {run['kind']:9s} {run['load']:6.3f} s {run['pss'] / 1024:7.1f} MiB"
            f" (anonymous {run['anon'] / 1024:5.1f}){check}"
        )


def print_medians(ours, reference):
    t_ours = statistics.median(r["load"] for r in ours)
    m_ours = statistics.median(r["pss"] for r in ours) / 1024
    print(f"ours:      median load {t_ours:.3f} s, median PSS {m_ours:.1f} MiB ({len(ours)} runs)")
    if not reference:
        print("reference: not measured")
        return
    t_ref = statistics.median(r["load"] for r in reference)
    m_ref = statistics.median(r["pss"] for r in reference) / 1024
    print(f"reference: median load {t_ref:.3f} s, median PSS {m_ref:.1f} MiB ({len(reference)} runs)")
    print(f"ratio ours/reference: time {t_ours / t_ref:.2f}x, memory {m_ours / m_ref:.2f}x")
    a_ours = statistics.median(r["anon"] for r in ours) / 1024
    a_ref = statistics.median(r["anon"] for r in reference) / 1024
    print(f"anonymous PSS: ours {a_ours:.1f} MiB, reference {a_ref:.1f} MiB, ratio {a_ours / a_ref:.2f}x")


def print_moments(ours):
    print("where our start spends its time (medians, seconds since exec; + since the previous):")
    previous = 0.0
    for label, event in MOMENTS:
        at = median_or_none([moment_of(run, label, event) for run in ours])
        if at is None:
            print(f"  {label:26s}      -")
            continue
        print(f"  {label:26s} {at:6.3f}  +{at - previous:.3f}")
        previous = at


def print_memory(name, runs):
    if not runs:
        return
    names = sorted({n for run in runs for n in run["by_name"]})
    parts = []
    for n in names:
        kib = statistics.median(run["by_name"].get(n, 0) for run in runs)
        parts.append((kib, n))
    parts.sort(reverse=True)
    text = ", ".join(f"{n} {kib / 1024:.1f}" for kib, n in parts)
    print(f"  {name:9s} {text}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--app", required=True, help="our program")
    p.add_argument("--reference", help="the reference browser; none: ours alone")
    p.add_argument("--url", required=True, help="the service page the reference opens")
    p.add_argument("--runs", type=int, default=5, help="measured runs of each")
    p.add_argument("--warm-up", type=int, default=1, help="unmeasured runs of each first")
    p.add_argument("--settle", type=float, default=3.0, help="seconds from load to the PSS")
    p.add_argument("--timeout", type=float, default=40.0, help="seconds a load may take")
    p.add_argument("--control-port", type=int, default=8081)
    p.add_argument("--out", required=True, help="folder for the runs' logs")
    args = p.parse_args()

    kinds = [("ours", [args.app])]
    if args.reference:
        kinds.append(("reference", [args.reference, args.url]))
    runs = []
    try:
        for round_ in range(args.warm_up + args.runs):
            for kind, argv in kinds:
                run = one_run(kind, argv, args.url, args, len(runs) + 1)
                run["warm_up"] = round_ < args.warm_up
                runs.append(run)
                print(f"{kind} {run['load']:.3f} s {run['pss'] / 1024:.1f} MiB", file=sys.stderr)
    except Failure as e:
        print(f"startup benchmark: {e}")
        return 1

    with open(os.path.join(args.out, "runs.json"), "w") as f:
        json.dump(runs, f, indent=1)
    measured = [r for r in runs if not r["warm_up"]]
    ours = [r for r in measured if r["kind"] == "ours"]
    reference = [r for r in measured if r["kind"] == "reference"]
    print_runs(measured)
    print_medians(ours, reference)
    print_moments(ours)
    print("memory by process (median MiB of PSS):")
    print_memory("ours", ours)
    print_memory("reference", reference)
    return 0


if __name__ == "__main__":
    sys.exit(main())
