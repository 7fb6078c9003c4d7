#!/usr/bin/env python3
"""A stand-in for a local language-model server, for tests.

Speaks what the engine uses of the OpenAI-style API (POST /v1/chat/completions,
GET /v1/models) and of the Ollama-style tag list (GET /api/tags), on loopback,
and answers from a script instead of a model:

    fake_llm.py --script script.json --log requests.jsonl [--port 0]

It prints "FAKE_LLM_PORT <port>" on stdout once it listens.

The script is a JSON object:

    {"routes": [{"method": "POST", "path": "/v1/chat/completions",
                 "replies": [REPLY, REPLY, ...]}, ...],
     "default": REPLY}

Each request to a route takes the next reply of its list; the last one repeats
once the list is used up. Requests that match no route get "default" (404 with
a JSON error when the script names none). A REPLY is an object with:

    status      HTTP status (200 when absent)
    content     a text wrapped into a chat-completions reply
                ({"choices": [{"message": {"role": "assistant", "content": ...}}]})
    json        any JSON value, sent as the body
    body        a raw body text, sent as it is
    content_type  for "body" (application/json otherwise)
    pick        {"kit_name": ..., "files": [file names]}: a kit reply whose
                selected_ids are the IDs that the request's prompt gives those
                files on its "ID:<n> | File:<name> | ..." lines, in the order
                given; names the prompt does not list are left out
    delay       seconds to wait before the status line
    body_delay  seconds to wait between the headers and the body

Every request is appended to the log before it is answered, one JSON object a
line: {"method", "path", "headers": [[name, value], ...], "body"} with the body
as received (decoded as UTF-8, undecodable bytes as U+FFFD).
"""
import argparse
import json
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Script:
    def __init__(self, doc):
        self.routes = doc.get("routes", [])
        self.default = doc.get("default", {"status": 404, "json": {"error": "not found"}})
        self.used = {}
        self.lock = threading.Lock()

    def reply_for(self, method, path):
        with self.lock:
            for i, r in enumerate(self.routes):
                if r.get("method", "GET") == method and r.get("path") == path:
                    replies = r.get("replies", [])
                    if not replies:
                        return self.default
                    n = self.used.get(i, 0)
                    self.used[i] = n + 1
                    return replies[min(n, len(replies) - 1)]
            return self.default


def picked_kit(pick, raw):
    """The kit reply naming the prompt's IDs of the files in `pick`."""
    try:
        prompt = json.loads(raw.decode("utf-8"))["messages"][-1]["content"]
    except (ValueError, KeyError, IndexError, TypeError):
        prompt = ""
    ids = {}
    for m in re.finditer(r"^ID:(\d+) \| File:(.*?) \| Cat:", prompt, re.M):
        ids.setdefault(m.group(2), int(m.group(1)))
    chosen = [ids[f] for f in pick.get("files", []) if f in ids]
    return json.dumps({"kit_name": pick.get("kit_name", "Picked Kit"), "selected_ids": chosen})


def make_handler(script, log_path, log_lock):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):  # keep stderr quiet
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length > 0 else b""
            path = self.path.split("?", 1)[0]
            entry = {
                "method": self.command,
                "path": path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": raw.decode("utf-8", errors="replace"),
            }
            with log_lock:
                with open(log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
            reply = script.reply_for(self.command, path)
            if reply.get("delay"):
                time.sleep(float(reply["delay"]))
            status = int(reply.get("status", 200))
            ctype = "application/json"
            if "pick" in reply:
                reply = dict(reply, content=picked_kit(reply["pick"], raw))
            if "content" in reply:
                body = json.dumps({
                    "id": "chatcmpl-fake",
                    "object": "chat.completion",
                    "choices": [{"index": 0,
                                 "message": {"role": "assistant", "content": reply["content"]},
                                 "finish_reason": "stop"}],
                }).encode()
            elif "json" in reply:
                body = json.dumps(reply["json"]).encode()
            elif "body" in reply:
                body = reply["body"].encode()
                ctype = reply.get("content_type", ctype)
            else:
                body = b""
            try:
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.flush()
                if reply.get("body_delay"):
                    time.sleep(float(reply["body_delay"]))
                self.wfile.write(body)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass

        do_GET = handle_any
        do_POST = handle_any
        do_PUT = handle_any
        do_DELETE = handle_any

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    with open(args.script, encoding="utf-8") as f:
        script = Script(json.load(f))
    open(args.log, "w").close()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(script, args.log, threading.Lock()))
    server.daemon_threads = True
    print("FAKE_LLM_PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
