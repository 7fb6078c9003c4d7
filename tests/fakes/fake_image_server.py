#!/usr/bin/env python3
"""A stand-in for the local image servers (a Stable Diffusion WebUI, ComfyUI,
an OpenAI-style images API), for tests.

    fake_image_server.py --routes routes.json --log requests.jsonl

It prints "FAKE_IMAGE_PORT <port>" on stdout once it listens on 127.0.0.1.

routes.json maps a request path to its answer:
    {"/sd/sdapi/v1/sd-models": {"status": 200, "json": [...]},
     "/slow/v1/models": {"status": 200, "json": {}, "delay": 5},
     "/raw/models/checkpoints": {"status": 200, "body": "not json"}}
"json" is sent as application/json, "body" as plain text, "file" (a path) as
the file's bytes with "type" (default image/png); inside "json", a text
"@b64:<path>" stands for the Base64 of that file, so a scripted reply can
carry a picture, and "@base" in a text stands for this server's own address.
"delay" waits that many seconds before answering; "until" (a path) waits until that file
exists (a minute at the most), so a test can act while a request is under way
and then let it finish. A path that is not listed answers 404. Since
the engine appends its API paths to a base URL, one server plays several
engines under different path prefixes. Every request is appended to the log,
one JSON object a line: {"method": ..., "path": ..., "headers": {...},
"body": ...}, the body's bytes as Latin-1 text, so it reads back byte for byte.
"""
import argparse
import base64
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()


base = ""


def expand(value):
    if isinstance(value, str) and value.startswith("@b64:"):
        with open(value[5:], "rb") as f:
            return base64.b64encode(f.read()).decode()
    if isinstance(value, str):
        return value.replace("@base", base)
    if isinstance(value, list):
        return [expand(v) for v in value]
    if isinstance(value, dict):
        return {k: expand(v) for k, v in value.items()}
    return value


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--routes", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length > 0 else b""
            with lock:
                with open(args.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps({"method": self.command, "path": self.path,
                                        "headers": {k: v for k, v in self.headers.items()},
                                        "body": raw.decode("latin-1")}) + "\n")
            route = routes.get(self.path)
            if route is None:
                body, status, kind = b'{"detail":"Not Found"}', 404, "application/json"
            else:
                if route.get("delay"):
                    time.sleep(float(route["delay"]))
                if route.get("until"):
                    deadline = time.monotonic() + 60
                    while not os.path.exists(route["until"]) and time.monotonic() < deadline:
                        time.sleep(0.02)
                status = int(route.get("status", 200))
                if "json" in route:
                    body, kind = json.dumps(expand(route["json"])).encode(), "application/json"
                elif "file" in route:
                    with open(route["file"], "rb") as f:
                        body = f.read()
                    kind = route.get("type", "image/png")
                else:
                    body, kind = route.get("body", "").encode(), "text/plain"
            try:
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            except OSError:
                pass  # the engine gave up waiting

        do_GET = answer
        do_POST = answer

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    global base
    base = "http://127.0.0.1:%d" % server.server_address[1]
    print("FAKE_IMAGE_PORT %d" % server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
