#!/usr/bin/env python3
"""A stand-in for the sample-enhancer sibling's local API, for tests.

Listens on 127.0.0.1 and records what the engine sends it:

    fake_sibling.py --log events.jsonl [--port 0] [--silent]

It prints "FAKE_SIBLING_PORT <port>" on stdout once it listens.

Every HTTP request is appended to the log, one JSON object a line:
{"event": "request", "method", "path", "headers": [[name, value], ...],
"body_length"}. A connection that sends nothing before it closes (a port
probe) is logged as {"event": "probe"}. By default each request is answered
200 with an empty JSON object; with --silent it is never answered, and when the
engine hangs up the log gets {"event": "hangup"}.
"""
import argparse
import json
import socket
import sys
import threading

lock = threading.Lock()


def log(path, obj):
    with lock:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(obj) + "\n")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, path, _ = lines[0].split(" ", 2)
    headers = [l.split(":", 1) for l in lines[1:] if ":" in l]
    headers = [[k.strip(), v.strip()] for k, v in headers]
    length = 0
    for k, v in headers:
        if k.lower() == "content-length":
            length = int(v)
    body = rest
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return {"event": "request", "method": method, "path": path, "headers": headers,
            "body_length": len(body)}, data


def serve(conn, args):
    with conn:
        try:
            req, raw = read_request(conn)
        except OSError:
            return
        if req is None:
            if not raw:
                log(args.log, {"event": "probe"})
            return
        log(args.log, req)
        if not args.silent:
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         b"Content-Length: 2\r\nConnection: close\r\n\r\n{}")
            return
        while True:
            try:
                if not conn.recv(65536):
                    break
            except OSError:
                break
        log(args.log, {"event": "hangup"})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--silent", action="store_true")
    args = ap.parse_args()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", args.port))
    srv.listen(64)
    print("FAKE_SIBLING_PORT %d" % srv.getsockname()[1], flush=True)
    sys.stdout.close()
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, args), daemon=True).start()


if __name__ == "__main__":
    main()
