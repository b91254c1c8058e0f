#!/usr/bin/env python3
"""Stand-in for the chat service, served over TLS inside the test namespace.

Routes seen by the program under test:
  GET  /app, /app/...    the chat mock with the in-browser agent (agent.js)
  GET  /download         the download page; what it answers is the download scenario
  GET  /download/elsewhere
                         where the redirect scenarios point: a page naming a newer installer
  GET  /files/NAME       an attachment (?size=N bytes, default 1024) for download tests
  GET  /named?name=TEXT  an attachment of 1024 bytes under the Content-Disposition name TEXT,
                         any text at all ("..", "/", a long one)
  GET  /cut?announce=N&send=M[&reset=1]
                         an attachment announcing a Content-Length of N bytes that sends M of
                         them and then closes the connection cleanly (TLS close_notify), or
                         with reset=1 resets it
  GET  /slow/NAME?seconds=S
                         an attachment of 1024 bytes under NAME: half of it at once, the
                         rest S seconds later (default 3)
  GET  /late?seconds=S   a page of the service that answers only S seconds after its request
  GET  /no-content       204 No Content
  GET  /late/NAME?seconds=S
                         an attachment of 1024 bytes under NAME that answers as late
  GET  /ending/slow?size=N          an attachment of N bytes (slow.bin) that trickles: 64 KiB
                                    at once, then 1 KiB every half second
  GET  /ending/gzip?send=N          200,000 bytes (coded.bin) sent gzip-coded, Content-Length
                                    counting the coded bytes; only the first N coded bytes
                                    when given, then a clean close
  GET  /ending/chunked?send=N[&length=L]
                                    200,000 bytes (chunked.bin) in chunks of 10,000; with
                                    send, only the chunks up to N bytes and no last chunk,
                                    then a clean close; with length, a conflicting
                                    Content-Length L beside Transfer-Encoding
                                    (close=1 adds "Connection: close" to either)
  GET  /ending/silent               the request read, then not a byte of answer until the
                                    client hangs up
  POST /report           JSON reports of the agent, appended to the reports file; each
                         gets "_seq", its place in the order of arrival (1, 2, ...)
  GET  /agent/cursor     the id that the next queued command will get
  GET  /agent/next       long poll: the agent's next command (?after=ID)

Control routes for the test (also on the plain control listener, 127.0.0.1 only):
  POST /_standin/command            queue a command for the agent, answers {"id": N}
  GET  /_standin/result?id=N&wait=S the agent's result for command N (404 until it came)
  GET  /_standin/reports[?after=N]  every report so far (or those whose _seq is above N),
                                    as a JSON array
  GET  /_standin/timeline           every request so far as {"t", "method", "path"}, t
                                    being the monotonic clock (the start-up benchmark)
  POST /_standin/download-scenario  body: scenario name
  POST /_standin/app-page           body: "serve" (the default) or "drop": GET /app then
                                    ends its connection without a byte of answer; or one of
                                    APP_PAGE_FAULTS, answers that are no page (see there)
  POST /_standin/drop-all           body: seconds: every TLS connection is closed
                                    unanswered before its handshake, logged as "DROP
                                    connection", for that long from the first one
  GET  /_standin/health             "ok"

With --frames-cert, a second TLS listener (--frames-bind) stands for a foreign origin
that the service page embeds or links to, with a request log of its own (--frames-log):
  GET  /frame?tag=T[&href=URL[&target=NAME]|&top=URL]
                         a page that posts {"type": "frame", "tag": T, "href", "isTop"} to
                         its parent window once it runs; with href, a link to URL (in
                         target NAME) covers the whole page, for a real click; with top, a
                         button that sends the top window to URL does
  GET  /flood?tag=T&command=C&mb=M&count=N&seconds=S
                         a page that sends command calls of M MiB (flood.js), N at a time
                         for S seconds, and posts "T-started" and then T with the tally
  GET  anything else     a plain page naming the path

Every request is logged as "METHOD PATH" (path with query) to the request log before
it is answered, so that a request that is never answered is still seen.
"""

import argparse
import gzip
import html
import json
import os
import random
import select
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_LIMIT = 2_097_152
# The content length of the /ending/gzip and /ending/chunked attachments.
ENDING_SIZE = 200_000
# The maker names its installers after the product, blanks as hyphens (session.sh exports the
# name set at the top of CMakeLists.txt).
INSTALLER_PREFIX = os.environ["TALVERIN_STANDIN_PRODUCT_NAME"].replace(" ", "-") + "_"
INSTALLER_SUFFIX = "_x64-setup.exe"


def version_numbers(text):
    return [int(part) for part in text.split(".")]


def version_text(numbers):
    return ".".join(str(n) for n in numbers)


# The version of the program under test, from the build (session.sh exports it); the download
# scenarios name versions relative to it.
CURRENT = os.environ["TALVERIN_STANDIN_VERSION"]
_major, _minor, _patch = version_numbers(CURRENT)
NEWER = version_text([_major, _minor + 1, 0])
NEWER_2 = version_text([_major, _minor + 2, 0])
NEWER_3 = version_text([_major, _minor + 3, 0])
OLDER = version_text([_major, _minor, _patch - 1] if _patch else
                     [_major, _minor - 1, 9] if _minor else [_major - 1, 9, 9])


def installer(version):
    return INSTALLER_PREFIX + version + INSTALLER_SUFFIX


def download_page(versions, extra=""):
    links = "\n".join(
        f'<li><a href="/files/{installer(v)}">{installer(v)}</a></li>' for v in versions
    )
    return (
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Download</title></head>\n"
        f"<body><h1>Talverin for Windows</h1><ul>\n{links}\n</ul>{extra}</body></html>\n"
    )


def padded_to(text, size):
    """The page with a filler comment, so that its UTF-8 form is exactly `size` bytes."""
    raw = text.encode()
    head, tail = b"<!--", b"-->"
    filler = size - len(raw) - len(head) - len(tail)
    if filler < 0:
        raise ValueError("page longer than the requested size")
    return raw + head + b"x" * filler + tail


def scenario_answer(name):
    """(status, headers, body bytes) for a download scenario; None means never answer."""
    html = [("Content-Type", "text/html; charset=utf-8")]
    newer = download_page([NEWER])
    if name == "current":
        return 200, html, download_page([CURRENT]).encode()
    if name == "older":
        return 200, html, download_page([OLDER, CURRENT]).encode()
    if name == "newer":
        return 200, html, newer.encode()
    if name == "newer-in-href":
        link = f'<p><a href="/files/{installer(NEWER)}">Windows installer</a></p>'
        return 200, html, download_page([CURRENT], link).encode()
    if name == "newer-hidden":
        hidden = (
            f"<!-- {installer(NEWER)} --><script>var f='{installer(NEWER_2)}';</script>"
            f"<style>/* {installer(NEWER_3)} */</style>"
        )
        return 200, html, download_page([CURRENT], hidden).encode()
    if name in ("404", "503"):
        return int(name), html, newer.encode()
    if name == "redirect":
        return 302, html + [("Location", "/download/elsewhere")], b"<p>Moved</p>"
    if name == "redirect-newer":
        return 302, html + [("Location", "/download/elsewhere")], newer.encode()
    if name == "exact-limit":
        return 200, html, padded_to(newer, PAGE_LIMIT)
    if name == "oversize":
        return 200, html, padded_to(newer, PAGE_LIMIT + 1)
    if name == "invalid-utf8":
        return 200, html, newer.encode() + b"<p>\xff\xfe</p>"
    raise KeyError(name)


# Servers that never finish their answer; each is held until the client hangs up, and the
# events log (--events) notes the request and how long the client took to give up:
#   hang             not a byte of answer
#   endless-headers  a status line, then one more header line a second, never an end
#   trickle          a page naming a newer version, sent one byte a second
#   huge-length      a page naming a newer version under a Content-Length of 10 GB, then nothing
#   error-held-open  503 with a 2 MiB Content-Length: 1 KiB of it, then nothing
#   tls-stall        (a connection of the program itself) the TLS handshake never answered;
#                    logged as "STALL tls", since no request ever arrives
HELD_SCENARIOS = "hang endless-headers trickle huge-length error-held-open".split()

DOWNLOAD_SCENARIOS = (
    "current older newer newer-in-href newer-hidden 404 503 redirect redirect-newer "
    "exact-limit oversize invalid-utf8 tls-stall"
).split() + HELD_SCENARIOS


APP_PAGE_MODES = ("serve", "drop")

# What GET /app may get instead of the page, each answer no page of the service:
#   hang         not a byte of answer until the client hangs up
#   not-http     bytes that are no HTTP, then a clean TLS close
#   headers-cut  a status line and one header, the headers never ended, then a clean TLS close
#   no-content   204 No Content: neither a page nor a download
#   sign-in      401 asking for Basic credentials; a request that brings some gets the page
APP_PAGE_FAULTS = ("hang", "not-http", "headers-cut", "no-content", "sign-in")
APP_PAGE_MODES += APP_PAGE_FAULTS


class State:
    def __init__(self, log_path, reports_path, scenario, events_path=None, program=""):
        self.lock = threading.Condition()
        self.log = open(log_path, "a", buffering=1, encoding="utf-8")
        self.events = open(events_path or os.devnull, "a", buffering=1, encoding="utf-8")
        self.program = program
        self.reports_path = reports_path
        self.reports = []
        self.timeline = []
        self.commands = []
        self.results = {}
        self.scenario = scenario
        self.app_page = "serve"
        self.drop_seconds = 0.0
        self.drop_until = None
        self.stopping = threading.Event()

    def log_request(self, method, path):
        with self.lock:
            self.timeline.append({"t": time.monotonic(), "method": method, "path": path})
            self.log.write(f"{method} {path}\n")

    def note(self, text):
        """A line "EPOCH-SECONDS TEXT" in the events log."""
        with self.lock:
            self.events.write(f"{time.time():.3f} {text}\n")

    def add_report(self, report):
        with self.lock:
            report["_received"] = time.time()
            report["_monotonic"] = time.monotonic()
            report["_seq"] = len(self.reports) + 1
            self.reports.append(report)
            with open(self.reports_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(report, ensure_ascii=False) + "\n")
            if report.get("type") == "result" and isinstance(report.get("id"), int):
                self.results[report["id"]] = report
            self.lock.notify_all()

    def add_command(self, command):
        with self.lock:
            command["id"] = len(self.commands)
            self.commands.append(command)
            self.lock.notify_all()
            return command["id"]

    def next_command(self, after, wait):
        """The first command with an id >= after, waiting up to `wait` seconds."""
        deadline = time.monotonic() + wait
        with self.lock:
            if after < 0:
                after = len(self.commands)
            while len(self.commands) <= after:
                left = deadline - time.monotonic()
                if left <= 0 or self.stopping.is_set():
                    return after, None
                self.lock.wait(left)
            return after, self.commands[after]

    def result(self, ident, wait):
        deadline = time.monotonic() + wait
        with self.lock:
            while ident not in self.results:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            return self.results[ident]


def read_static(name):
    with open(os.path.join(HERE, "pages", name), "rb") as f:
        return f.read()


STATIC = {
    "/app": ("app.html", "text/html; charset=utf-8"),
    "/app.css": ("app.css", "text/css; charset=utf-8"),
    "/agent.js": ("agent.js", "text/javascript; charset=utf-8"),
    "/flood.js": ("flood.js", "text/javascript; charset=utf-8"),
}


def peer_program(sock):
    """The executable's base name of the local process at the other end of `sock`, if any:
    its socket is found in /proc/net/tcp by address and port, then among the processes' fds."""
    try:
        host, port = sock.getpeername()[:2]
        want = f"{socket.inet_aton(host)[::-1].hex().upper()}:{port:04X}"
        with open("/proc/net/tcp") as f:
            rows = [line.split() for line in f.readlines()[1:]]
        inode = next(row[9] for row in rows if row[1] == want)
    except (OSError, StopIteration, ValueError):
        return ""
    link = f"socket:[{inode}]"
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") == link for fd in fds):
                return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
        except OSError:
            continue
    return ""


def header_block(status, reason, length):
    return (
        f"HTTP/1.1 {status} {reason}\r\nContent-Type: text/html; charset=utf-8\r\n"
        f"Content-Length: {length}\r\n\r\n"
    ).encode()


class Handler(BaseHTTPRequestHandler):
    server_version = "TalverinStandIn/1"
    protocol_version = "HTTP/1.1"

    @property
    def state(self):
        return self.server.state

    def log_message(self, fmt, *args):
        pass

    def send(self, status, body=b"", ctype="text/plain; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, status, value):
        self.send(status, json.dumps(value).encode(), "application/json")

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self.state.log_request(self.command, self.path)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        page = "/app" if url.path.startswith("/app/") else url.path
        if page == "/app" and self.state.app_page == "drop":
            # As when the service cannot be reached: the connection ends unanswered.
            self.close_connection = True
            return None
        if page == "/app" and self.state.app_page == "sign-in" and "Authorization" in self.headers:
            self.state.log_request("SIGNED-IN", self.path)
        elif page == "/app" and self.state.app_page in APP_PAGE_FAULTS:
            return self.serve_app_fault(self.state.app_page)
        if url.path == "/no-content":
            return self.send(204)
        if page in STATIC:
            name, ctype = STATIC[page]
            return self.send(200, read_static(name), ctype)
        if url.path == "/download":
            return self.serve_download()
        if url.path == "/download/elsewhere":
            return self.send(200, download_page([NEWER]).encode(), "text/html; charset=utf-8")
        if url.path.startswith("/files/"):
            return self.serve_file(url.path[len("/files/"):], query)
        if url.path.startswith("/named") or (url.path == "/" and "name" in query):
            return self.serve_named(query.get("name", [""])[0])
        if url.path == "/cut":
            return self.serve_cut(query)
        if url.path.startswith("/slow/"):
            return self.serve_slow_file(url.path[len("/slow/"):], query)
        if url.path == "/late" or url.path.startswith("/late/"):
            return self.serve_late(url.path[len("/late/"):], query)
        if url.path.startswith("/ending/"):
            return self.serve_ending(url.path[len("/ending/"):], query)
        if url.path == "/agent/next":
            return self.serve_next_command(query)
        if url.path == "/agent/cursor":
            with self.state.lock:
                return self.send_json(200, {"cursor": len(self.state.commands)})
        if url.path == "/_standin/result":
            ident = int(query.get("id", ["-1"])[0])
            found = self.state.result(ident, float(query.get("wait", ["0"])[0]))
            return self.send_json(200, found) if found else self.send(404, b"no result")
        if url.path == "/_standin/reports":
            after = int(query.get("after", ["0"])[0])
            with self.state.lock:
                return self.send_json(200, self.state.reports[max(after, 0):])
        if url.path == "/_standin/timeline":
            with self.state.lock:
                return self.send_json(200, list(self.state.timeline))
        if url.path == "/_standin/health":
            return self.send(200, b"ok")
        return self.send(404, b"not found")

    def do_POST(self):
        self.state.log_request(self.command, self.path)
        url = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        if url.path == "/report":
            try:
                report = json.loads(body)
            except ValueError:
                return self.send(400, b"bad json")
            if not isinstance(report, dict):
                return self.send(400, b"report must be an object")
            self.state.add_report(report)
            return self.send(204)
        if url.path == "/_standin/command":
            try:
                command = json.loads(body)
            except ValueError:
                return self.send(400, b"bad json")
            return self.send_json(200, {"id": self.state.add_command(command)})
        if url.path == "/_standin/download-scenario":
            name = body.decode().strip()
            if name not in DOWNLOAD_SCENARIOS:
                return self.send(400, b"unknown scenario")
            self.state.scenario = name
            return self.send(204)
        if url.path == "/_standin/drop-all":
            try:
                seconds = float(body.decode().strip())
            except ValueError:
                return self.send(400, b"seconds expected")
            with self.state.lock:
                self.state.drop_seconds = seconds
                self.state.drop_until = None
            return self.send(204)
        if url.path == "/_standin/app-page":
            name = body.decode().strip()
            if name not in APP_PAGE_MODES:
                return self.send(400, b"unknown app page mode")
            self.state.app_page = name
            return self.send(204)
        return self.send(404, b"not found")

    def serve_next_command(self, query):
        after = int(query.get("after", ["-1"])[0])
        cursor, command = self.state.next_command(after, 20.0)
        if command is None:
            return self.send(204, headers=[("X-Cursor", str(cursor))])
        return self.send_json(200, command)

    def handle(self):
        if self.drops_connection():
            # As when the service is out of reach: the connection ends before TLS begins.
            self.state.log_request("DROP", "connection")
            self.close_connection = True
            return None
        if getattr(self.state, "scenario", "") == "tls-stall" and self.from_program():
            return self.stall_handshake()
        return super().handle()

    def drops_connection(self):
        state = self.state
        if getattr(state, "drop_seconds", 0.0) <= 0 or not isinstance(self.connection, ssl.SSLSocket):
            return False
        with state.lock:
            now = time.monotonic()
            if state.drop_until is None:
                state.drop_until = now + state.drop_seconds
            return now < state.drop_until

    def from_program(self):
        return bool(self.state.program) and peer_program(self.connection) == self.state.program

    def stall_handshake(self):
        self.state.log_request("STALL", "tls")
        self.state.note("request tls-stall")
        started = time.monotonic()
        # The client's hello is read off the bare socket and never answered.
        self.await_hangup(lambda: os.read(self.connection.fileno(), 4096))
        self.state.note(f"hung up after {time.monotonic() - started:.2f} s")

    def await_hangup(self, read, step=None):
        """Until the client hangs up (or the server stops): `step` once a second, and whatever
        the client sends read and dropped."""
        while not self.state.stopping.is_set():
            ready, _, _ = select.select([self.connection], [], [], 1.0)
            try:
                if ready and not read():
                    return
                if not ready and step is not None:
                    step()
            except (OSError, ValueError):
                return

    def serve_held(self, name):
        body = download_page([NEWER]).encode()
        write = self.wfile.write
        step = None
        if name == "endless-headers":
            write(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n")
            step = lambda: write(b"X-Still-Coming: 1\r\n")
        elif name == "trickle":
            write(header_block(200, "OK", len(body)))
            rest = iter(body)
            step = lambda: write(bytes([next(rest, 32)]))
        elif name == "huge-length":
            write(header_block(200, "OK", 10**10) + body)
        elif name == "error-held-open":
            write(header_block(503, "Service Unavailable", PAGE_LIMIT) + body.ljust(1024))
        started = time.monotonic()
        self.await_hangup(lambda: self.connection.recv(4096), step)
        self.state.note(f"hung up after {time.monotonic() - started:.2f} s")
        self.close_connection = True

    def serve_app_fault(self, name):
        if name == "no-content":
            return self.send(204)
        if name == "sign-in":
            page = b"<!DOCTYPE html><title>sign in</title><p>Signing in is needed."
            return self.send(401, page, "text/html; charset=utf-8",
                             [("WWW-Authenticate", 'Basic realm="Talverin test"')])
        self.close_connection = True
        if name == "hang":
            self.await_hangup(lambda: self.connection.recv(4096))
            return
        if name == "not-http":
            self.wfile.write(b"SSH-2.0-OpenSSH_9.2\r\nProtocol mismatch.\r\n")
        else:
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n")
        self.wfile.flush()
        try:
            self.connection.unwrap().close()
        except (OSError, ValueError, AttributeError):
            pass

    def serve_download(self):
        name = self.state.scenario
        self.state.note(f"request {name}")
        if name in HELD_SCENARIOS:
            return self.serve_held(name)
        status, headers, body = scenario_answer(name)
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve_file(self, name, query):
        size = int(query.get("size", ["1024"])[0])
        line = f"{name}: stand-in attachment\n".encode()
        body = (line * (size // len(line) + 1))[:size]
        quoted = urllib.parse.quote(name)
        self.send(
            200,
            body,
            "application/octet-stream",
            [("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")],
        )

    def serve_named(self, name):
        body = (b"named attachment\n" * 64)[:1024]
        disposition = f"attachment; filename*=UTF-8''{urllib.parse.quote(name, safe='')}"
        self.send(200, body, "application/octet-stream", [("Content-Disposition", disposition)])

    def serve_slow_file(self, name, query):
        """1024 bytes under NAME: the first half at once, the rest after ?seconds=S."""
        body = (f"{name}: slow attachment\n".encode() * 64)[:1024]
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", f"attachment; filename*=UTF-8''{urllib.parse.quote(name)}")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:512])
        self.wfile.flush()
        time.sleep(float(query.get("seconds", ["3"])[0]))
        self.wfile.write(body[512:])

    def serve_late(self, name, query):
        self.state.stopping.wait(float(query.get("seconds", ["40"])[0]))
        if name:
            return self.serve_file(name, {})
        page = b"<!DOCTYPE html><title>late</title><p>A page of the service that came late."
        return self.send(200, page, "text/html; charset=utf-8")

    def serve_cut(self, query):
        announced = int(query.get("announce", ["1000"])[0])
        sent = int(query.get("send", ["0"])[0])
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", "attachment; filename=cut.bin")
        self.send_header("Content-Length", str(announced))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write((b"cut short\n" * (sent // 10 + 1))[:sent])
        self.wfile.flush()
        self.close_connection = True
        try:
            if query.get("reset", [""])[0]:
                # A reset instead: no close_notify, and RST rather than FIN.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
                return
            # A clean end: TLS close_notify, then the socket's end, before the length is reached.
            self.connection.unwrap().close()
        except (OSError, ValueError, AttributeError):
            pass

    # ---- downloads that end in unusual ways (/ending/...) ----

    def serve_ending(self, kind, query):
        number = lambda key: int(query[key][0]) if key in query else None
        self.ending_query = query
        if kind == "slow":
            return self.serve_slow(number("size") or 10_000_000)
        if kind == "gzip":
            return self.serve_gzip(number("send"))
        if kind == "chunked":
            return self.serve_chunked(number("send"), number("length"))
        if kind == "silent":
            self.close_connection = True
            return self.await_hangup(lambda: self.connection.recv(4096))
        return self.send(404, b"no such ending")

    def start_attachment(self, name, headers):
        if self.ending_query.get("close"):
            headers = headers + [("Connection", "close")]
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", f"attachment; filename={name}")
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()

    def close_cleanly(self):
        """TLS close_notify, then the socket's end."""
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.unwrap().close()
        except (OSError, ValueError, AttributeError):
            pass

    def serve_slow(self, size):
        self.start_attachment("slow.bin", [("Content-Length", str(size))])
        sent = 0
        try:
            while sent < size and not self.state.stopping.is_set():
                piece = min(size - sent, 65536 if sent == 0 else 1024)
                self.wfile.write(b"s" * piece)
                self.wfile.flush()
                sent += piece
                time.sleep(0.5)
        except (OSError, ValueError):
            pass
        self.close_connection = True

    def serve_gzip(self, send):
        # Incompressible content, so that the coded body is about as long as the content.
        body = gzip.compress(random.Random(21).randbytes(ENDING_SIZE), mtime=0)
        self.start_attachment(
            "coded.bin", [("Content-Encoding", "gzip"), ("Content-Length", str(len(body)))]
        )
        self.wfile.write(body if send is None else body[:send])
        self.close_cleanly()

    def serve_chunked(self, send, length):
        headers = [("Transfer-Encoding", "chunked")]
        if length is not None:
            headers.append(("Content-Length", str(length)))
        self.start_attachment("chunked.bin", headers)
        content = b"chunked body\n" * (ENDING_SIZE // 13 + 1)
        limit = ENDING_SIZE if send is None else send
        for start in range(0, limit, 10_000):
            piece = content[start : min(start + 10_000, limit)]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        if send is None:
            self.wfile.write(b"0\r\n\r\n")
        self.close_cleanly()


def script_value(value):
    """`value` as a JavaScript literal inside a <script> element."""
    return json.dumps(value).replace("</", "<\\/")


def frame_page(tag, href="", target="", top=""):
    """The foreign page for an iframe: it tells its parent that it runs, and may carry a link
    to `href` (in `target`) or a button whose click sends the top window to `top`."""
    shown = html.escape(tag)
    if href:
        body = f'<a href="{html.escape(href)}" target="{html.escape(target)}">{shown}: {html.escape(href)}</a>'
    elif top:
        body = f'<button type="button" id="top">{shown}: top to {html.escape(top)}</button>'
    else:
        body = f"<p>{shown}</p>"
    return (
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Frame</title><style>"
        "html, body { height: 100%; margin: 0; background: #fde8c8; }"
        "a, p, button { position: fixed; inset: 0; width: 100%; margin: 0; border: 0;"
        " display: grid; place-items: center; background: none;"
        " font: 600 16px system-ui, sans-serif; color: #5a3410; }"
        "</style></head>\n"
        f"<body>{body}<script>\n"
        f"var m = {{ type: 'frame', tag: {script_value(tag)} }};\n"
        "m.href = location.href; m.isTop = window === window.top;\n"
        "parent.postMessage(m, '*');\n"
        f"var topUrl = {script_value(top)}, button = document.getElementById('top');\n"
        "if (button) button.addEventListener('click', function () { window.top.location.href = topUrl; });\n"
        "</script></body></html>\n"
    ).encode()


FLOOD_DEFAULTS = {"tag": "flood", "command": "connect", "mb": "1", "count": "1", "seconds": "1"}


def flood_page(tag, command, mb, count, seconds):
    """The foreign page for an iframe that sends oversized command calls (flood.js): it posts
    {"type": "frame", "tag": TAG + "-started"} at once and {"tag": TAG, "result"} when done."""
    args = ", ".join(script_value(v) for v in (command, int(mb), int(count), int(seconds)))
    return (
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Flood</title></head>\n"
        "<body><p>flood</p><script src=\"/flood.js\"></script><script>\n"
        f"var tag = {script_value(tag)};\n"
        "parent.postMessage({ type: 'frame', tag: tag + '-started' }, '*');\n"
        f"standinFlood({args}).then(function (r) {{\n"
        "  parent.postMessage({ type: 'frame', tag: tag, result: r }, '*');\n"
        "});\n"
        "</script></body></html>\n"
    ).encode()


class FramesLog:
    def __init__(self, log_path):
        self.lock = threading.Lock()
        self.log = open(log_path, "a", buffering=1, encoding="utf-8")

    def log_request(self, method, path):
        with self.lock:
            self.log.write(f"{method} {path}\n")


class FramesHandler(Handler):
    """The foreign origin: pages for frames, nothing of the service."""

    def do_GET(self):
        self.state.log_request(self.command, self.path)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if url.path == "/_health":
            return self.send(200, b"ok")
        if url.path == "/frame":
            fields = {key: query.get(key, [""])[0] for key in ("tag", "href", "target", "top")}
            page = frame_page(**fields)
            return self.send(200, page, "text/html; charset=utf-8")
        if url.path == "/flood":
            fields = {k: query.get(k, [d])[0] for k, d in FLOOD_DEFAULTS.items()}
            return self.send(200, flood_page(**fields), "text/html; charset=utf-8")
        if url.path == "/flood.js":
            return self.send(200, read_static("flood.js"), "text/javascript; charset=utf-8")
        page = f"<!DOCTYPE html><title>Foreign</title><p>foreign page {html.escape(url.path)}</p>"
        return self.send(200, page.encode(), "text/html; charset=utf-8")

    def do_POST(self):
        self.state.log_request(self.command, self.path)
        self.read_body()
        return self.send(404, b"not found")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that rejects our certificate or hangs up is routine here; one line is enough.
        kind, value = sys.exc_info()[:2]
        sys.stderr.write(f"stand-in: {client_address[0]}: {kind.__name__}: {value}\n")


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def tls_server(address, handler, cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(address, handler)
    # The handshake runs in the request's own thread, so one stuck client blocks no other.
    server.socket = context.wrap_socket(
        server.socket, server_side=True, do_handshake_on_connect=False
    )
    return server


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--port", type=int, default=443)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--control-port", type=int, default=8081)
    p.add_argument("--log", required=True, help="request log, one 'METHOD PATH' a line")
    p.add_argument("--reports", required=True, help="agent reports, one JSON object a line")
    p.add_argument("--ready", help="file written once both listeners accept connections")
    p.add_argument("--frames-cert", help="certificate of the foreign origin; none: no listener")
    p.add_argument("--frames-key")
    p.add_argument("--frames-bind", default="127.0.0.2")
    p.add_argument("--frames-log", help="request log of the foreign origin")
    p.add_argument(
        "--download-scenario",
        default=os.environ.get("TALVERIN_STANDIN_DOWNLOAD", "current"),
        choices=DOWNLOAD_SCENARIOS,
    )
    p.add_argument("--events", help="download events: requests and when the client hung up")
    p.add_argument(
        "--program",
        default="talverin-marindel-desktop",
        help="executable name of the program under test (for tls-stall)",
    )
    args = p.parse_args()

    state = State(args.log, args.reports, args.download_scenario, args.events, args.program)
    tls = tls_server((args.bind, args.port), Handler, args.cert, args.key)
    tls.state = state
    control = Server(("127.0.0.1", args.control_port), Handler)
    control.state = state
    serve(tls)
    serve(control)
    if args.frames_cert:
        frames = tls_server((args.frames_bind, args.port), FramesHandler, args.frames_cert, args.frames_key)
        frames.state = FramesLog(args.frames_log or os.devnull)
        serve(frames)
    if args.ready:
        with open(args.ready, "w") as f:
            f.write(f"{os.getpid()}\n")
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        state.stopping.set()
        with state.lock:
            state.lock.notify_all()


if __name__ == "__main__":
    sys.exit(main())
