#!/usr/bin/env python3
"""Test-side client of the stand-in's control listener (plain HTTP on 127.0.0.1).

  control.py eval CODE [--timeout S]     run CODE (an async function body; `agent` is the
                                         page's agent) in the service page, print the result
  control.py mark                        print the number of reports so far: the mark
                                         after which the next report counts as new
  control.py wait-report TYPE [--after N] [--timeout S]
                                         print the first report of TYPE (e.g. snapshot)
                                         that came after mark N, by default after
                                         $E2E_REPORT_MARK (the harness sets it when it
                                         starts the program, see e2e_mark_reports)
  control.py reports [--after N]         print all reports (those after mark N)
  control.py scenario NAME               choose what GET /download answers
  control.py app-page MODE               "drop": GET /app ends its connection unanswered;
                                         "serve": the chat mock again; "hang", "not-http",
                                         "headers-cut", "no-content", "sign-in": answers
                                         that are no page (server.py)
  control.py drop-all SECONDS            every TLS connection is closed before its
                                         handshake, for SECONDS from the first one
  control.py get PATH                    read JSON on stdin, print the value at the dotted
                                         PATH (strings bare, everything else as JSON)

Each report carries "_seq", its place in the order of arrival (1, 2, ...): a report is
newer than mark N when its _seq is above N. A page posts its snapshot once per load, so the
first snapshot after a mark taken before a start or reload is the present page's, and a
command queued once it arrived reaches that page (the page takes its place in the command
queue before it posts the snapshot).

Exit status 1 with a message on standard error when the page does not answer in time or
its code threw.
"""

import argparse
import json
import os
import sys
import time
import urllib.error
import urllib.request

BASE = "http://127.0.0.1:" + os.environ.get("TALVERIN_STANDIN_CONTROL_PORT", "8081")


def request(method, path, body=None, timeout=30):
    data = body.encode() if isinstance(body, str) else body
    req = urllib.request.Request(BASE + path, data=data, method=method)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
    except (urllib.error.URLError, OSError) as e:
        sys.exit(f"control: the stand-in does not answer {method} {path}: {e}")


def cmd_eval(args):
    status, body = request("POST", "/_standin/command", json.dumps({"code": args.code}))
    if status != 200:
        sys.exit(f"control: queueing the command failed ({status})")
    ident = json.loads(body)["id"]
    status, body = request(
        "GET", f"/_standin/result?id={ident}&wait={args.timeout}", timeout=args.timeout + 10
    )
    if status != 200:
        sys.exit(f"control: the page did not answer command {ident} within {args.timeout}s")
    result = json.loads(body)
    if not result.get("ok"):
        sys.exit(f"control: the page's code threw: {result.get('error')}")
    print(json.dumps(result.get("value"), ensure_ascii=False))


def all_reports(after=0):
    status, body = request("GET", f"/_standin/reports?after={after}")
    if status != 200:
        sys.exit(f"control: reading reports failed ({status})")
    return json.loads(body)


def default_mark():
    try:
        return int(os.environ.get("E2E_REPORT_MARK", "0"))
    except ValueError:
        return 0


def cmd_mark(_args):
    print(len(all_reports()))


def cmd_wait_report(args):
    deadline = time.monotonic() + args.timeout
    while True:
        for report in all_reports(args.after):
            if report.get("type") == args.type:
                print(json.dumps(report, ensure_ascii=False))
                return
        if time.monotonic() >= deadline:
            sys.exit(f"control: no '{args.type}' report after mark {args.after} within {args.timeout}s")
        time.sleep(0.2)


def cmd_reports(args):
    print(json.dumps(all_reports(args.after), ensure_ascii=False, indent=1))


def cmd_scenario(args):
    status, _ = request("POST", "/_standin/download-scenario", args.name)
    if status != 204:
        sys.exit(f"control: unknown download scenario '{args.name}'")


def cmd_app_page(args):
    status, _ = request("POST", "/_standin/app-page", args.mode)
    if status != 204:
        sys.exit(f"control: unknown app page mode '{args.mode}'")


def cmd_drop_all(args):
    status, _ = request("POST", "/_standin/drop-all", str(args.seconds))
    if status != 204:
        sys.exit("control: the stand-in does not drop connections")


def cmd_get(args):
    value = json.load(sys.stdin)
    for key in args.path.split(".") if args.path else []:
        if isinstance(value, dict):
            value = value.get(key)
        elif isinstance(value, list) and key.isdigit() and int(key) < len(value):
            value = value[int(key)]
        else:
            value = None
    print(value if isinstance(value, str) else json.dumps(value, ensure_ascii=False))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="cmd", required=True)
    e = sub.add_parser("eval")
    e.add_argument("code")
    e.add_argument("--timeout", type=float, default=15)
    e.set_defaults(func=cmd_eval)
    sub.add_parser("mark").set_defaults(func=cmd_mark)
    w = sub.add_parser("wait-report")
    w.add_argument("type")
    w.add_argument("--after", type=int, default=default_mark())
    w.add_argument("--timeout", type=float, default=30)
    w.set_defaults(func=cmd_wait_report)
    r = sub.add_parser("reports")
    r.add_argument("--after", type=int, default=0)
    r.set_defaults(func=cmd_reports)
    s = sub.add_parser("scenario")
    s.add_argument("name")
    s.set_defaults(func=cmd_scenario)
    a = sub.add_parser("app-page")
    a.add_argument("mode")
    a.set_defaults(func=cmd_app_page)
    d = sub.add_parser("drop-all")
    d.add_argument("seconds", type=float)
    d.set_defaults(func=cmd_drop_all)
    g = sub.add_parser("get")
    g.add_argument("path")
    g.set_defaults(func=cmd_get)
    args = p.parse_args()
    args.func(args)


if __name__ == "__main__":
    main()
