#!/usr/bin/env python3
"""Runs a script in one page of the program through WebKit's remote inspector.

    inspect.py PORT URL EXPRESSION

The program must run with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT. The page is the first
inspectable target whose address is URL; the expression's value is printed as JSON. Exit
status 1 when there is no such page or the expression throws, 2 on a protocol failure.
"""
import base64
import json
import os
import re
import socket
import struct
import sys
import urllib.request

TIMEOUT = 10


def target_socket_path(port, url):
    # The server's index lists each target's address and the socket path of its inspector.
    index = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=TIMEOUT).read().decode()
    pattern = r'class="targeturl">([^<]*)</div>.*?window\.location\.host \+ \'(/socket/[^\']+)\''
    for target_url, path in re.findall(pattern, index, re.S):
        if target_url == url:
            return path
    return None


class WebSocket:
    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (
                f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
            ).encode()
        )
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("the inspector closed the connection during the handshake")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(head.decode(errors="replace"))

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the inspector closed the connection")
            data += chunk
        return data

    def send(self, text):
        payload = text.encode()
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", len(payload))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                (length,) = struct.unpack("!H", self._read(2))
            elif length == 127:
                (length,) = struct.unpack("!Q", self._read(8))
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("the inspector closed the connection")
            if opcode in (0x9, 0xA):
                continue
            message += payload
            if first & 0x80:
                return json.loads(message.decode())


def evaluate(ws, expression):
    # A page target first announces its inner page target; commands go to that one.
    inner = None
    ws.sock.settimeout(2)
    try:
        while inner is None:
            message = ws.receive()
            if message.get("method") == "Target.targetCreated":
                inner = message["params"]["targetInfo"]["targetId"]
    except socket.timeout:
        pass
    ws.sock.settimeout(TIMEOUT)
    command = {"id": 1, "method": "Runtime.evaluate",
               "params": {"expression": expression, "returnByValue": True}}
    if inner is None:
        ws.send(json.dumps(command))
    else:
        ws.send(json.dumps({"id": 100, "method": "Target.sendMessageToTarget",
                            "params": {"targetId": inner, "message": json.dumps(command)}}))
    while True:
        message = ws.receive()
        if message.get("method") == "Target.dispatchMessageFromTarget":
            message = json.loads(message["params"]["message"])
        if message.get("id") == 1:
            return message


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    port, url, expression = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    try:
        path = target_socket_path(port, url)
        if path is None:
            print(f"no inspectable page at {url}", file=sys.stderr)
            return 1
        answer = evaluate(WebSocket(port, path), expression)
    except (OSError, ValueError, KeyError) as e:
        print(f"inspector: {e}", file=sys.stderr)
        return 2
    result = answer.get("result", {})
    if "error" in answer or result.get("wasThrown"):
        print(json.dumps(answer), file=sys.stderr)
        return 1
    print(json.dumps(result.get("result", {}).get("value"), ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
