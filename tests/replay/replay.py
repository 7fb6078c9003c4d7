#!/usr/bin/env python3
"""Records the engine's replies to a fixed corpus of requests, or compares two
such records byte for byte.

  replay.py record ENGINE_BINARY OUT_FILE
  replay.py compare BEFORE_FILE AFTER_FILE

record starts ENGINE_BINARY on a free loopback port with a fresh temporary
HOME, writes a small library of drum sounds made here (a fixed pseudo-random
generator, so every run writes the same bytes), indexes it, sends the corpus
in order, and writes one block per request: the request line and body, then
the reply's status, content type and body.

Only what differs from run to run is rewritten, by these rules, in order:
  1. the temporary folder of the run      -> <ROOT>
  2. the engine's port                      -> <PORT>
  3. date-times (ISO-8601 or "YYYY-MM-DD HH:MM:SS") -> <TIME>
  4. "boot_id"/"id"-like values issued from the clock or a random source,
     listed in VARYING_KEYS               -> <VARIES>
  5. numbers under keys named in CLOCK_KEYS (seconds since 1970, elapsed
     milliseconds)                         -> <VARIES>
  6. the source folder the engine was built from, which it names as the
     folder of its helper scripts          -> <SOURCE>
  7. true/false under keys named in MACHINE_KEYS, which probe the processes
     running on the machine (a suite "is_running")  -> <VARIES>
Nothing else is touched: a difference anywhere else is a changed reply.

compare exits 0 when the two files are identical and prints the first
differing blocks otherwise.
"""

import http.client
import json
import math
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import wave

VARYING_KEYS = {"boot_id", "job_id", "handoff_id"}
MACHINE_KEYS = {"is_running"}
CLOCK_KEYS = {"created_at", "modified", "mtime", "timestamp", "elapsed_ms", "time_ms", "scanned_at",
              "last_scanned", "date_added", "added_at", "updated_at", "sent_at"}


# --- fixture sounds ---------------------------------------------------------

class Lcg:
    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF

    def next(self):  # uniform in [-1, 1)
        self.s = (self.s * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.s / 2147483648.0 - 1.0


def write_wav(path, samples, rate=44100):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def kick(seconds=0.4, rate=44100):
    out, phase = [], 0.0
    for n in range(int(seconds * rate)):
        t = n / rate
        f = 50 + 120 * math.exp(-t * 30)
        phase += 2 * math.pi * f / rate
        out.append(0.9 * math.sin(phase) * math.exp(-t * 7))
    return out


def snare(seed, seconds=0.3, rate=44100):
    g = Lcg(seed)
    return [(0.5 * g.next() + 0.4 * math.sin(2 * math.pi * 190 * n / rate)) * math.exp(-n / rate * 14)
            for n in range(int(seconds * rate))]


def hat(seed, seconds, decay, rate=44100):
    g, prev, out = Lcg(seed), 0.0, []
    for n in range(int(seconds * rate)):
        x = g.next()
        out.append(0.6 * (x - prev) * math.exp(-n / rate * decay))  # a difference: mostly highs
        prev = x
    return out


def bass(hz=55.0, seconds=1.0, rate=44100):
    return [0.8 * math.sin(2 * math.pi * hz * n / rate) * math.exp(-n / rate * 1.5) for n in range(int(seconds * rate))]


def loop(rate=44100):
    k, s, h = kick(0.3), snare(7, 0.2), hat(9, 0.05, 60)
    beat = int(rate * 60 / 120 / 2)  # eighth notes at 120 bpm
    out = [0.0] * (beat * 16)
    for i in range(16):
        hit = k if i % 4 == 0 else s if i % 4 == 2 else h
        for j, v in enumerate(hit):
            if i * beat + j < len(out):
                out[i * beat + j] += v * 0.7
    return out


def make_library(lib):
    drums = os.path.join(lib, "Drums")
    os.makedirs(drums)
    os.makedirs(os.path.join(lib, "Loops"))
    write_wav(os.path.join(drums, "Kick_Punch_01.wav"), kick())
    write_wav(os.path.join(drums, "Kick_Deep_02.wav"), kick(0.6))
    write_wav(os.path.join(drums, "Snare_Crack_01.wav"), snare(1))
    write_wav(os.path.join(drums, "Snare_Body_02.wav"), snare(2, 0.35))
    write_wav(os.path.join(drums, "Clap_Wide_01.wav"), snare(3, 0.25))
    write_wav(os.path.join(drums, "HH_Closed_01.wav"), hat(4, 0.08, 50))
    write_wav(os.path.join(drums, "HH_Open_01.wav"), hat(5, 0.5, 6))
    write_wav(os.path.join(drums, "Kick_Punch_01 copy.wav"), kick())
    write_wav(os.path.join(lib, "808_Bass_A.wav"), bass())
    write_wav(os.path.join(lib, "Loops", "Drum_Loop_120bpm.wav"), loop())


# --- the engine -------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_engine(binary, root):
    home = os.path.join(root, "home")
    os.makedirs(home)
    port = free_port()
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("HOME", "APPDATA", "USERPROFILE", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TESSALOOP_",
                                "DISPLAY", "WAYLAND_DISPLAY"))}
    env.update({"HOME": home, "TESSALOOP_ENGINE_ADDR": "127.0.0.1:%d" % port,
                "TESSALOOP_DIALOG_SCRIPT": os.path.join(root, "dialogs.json")})
    proc = subprocess.Popen([binary], cwd=root, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = proc.stdout.readline()  # the start-up line, written once the port listens
    if b"[Tessaloop]" not in line:
        proc.kill()
        raise SystemExit("engine did not start: %r" % line)
    # Keep reading its output so it never blocks on a full pipe.
    import threading
    threading.Thread(target=lambda: [None for _ in proc.stdout], daemon=True).start()
    return proc, port


def send(port, method, target, body=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    headers = {"Connection": "close"}
    data = None
    if body is not None:
        data = body if isinstance(body, str) else json.dumps(body)
        data = data.encode()
        headers["Content-Type"] = "application/json"
    c.request(method, target, body=data, headers=headers)
    r = c.getresponse()
    out = (r.status, r.getheader("Content-Type", ""), r.read())
    c.close()
    return out


# --- the corpus -------------------------------------------------------------

def corpus(root):
    lib = os.path.join(root, "lib")
    d = os.path.join(lib, "Drums")
    kick_p = os.path.join(d, "Kick_Punch_01.wav")
    snare_p = os.path.join(d, "Snare_Crack_01.wav")
    hat_p = os.path.join(d, "HH_Closed_01.wav")
    loop_p = os.path.join(lib, "Loops", "Drum_Loop_120bpm.wav")
    out = os.path.join(root, "out")
    missing = os.path.join(root, "missing.wav")

    def rec(p, cat, secs=0.3):
        return {"filepath": p, "filename": os.path.basename(p), "category_heuristic": cat, "duration": secs,
                "sample_rate": 44100, "channels": 1, "bit_depth": 16, "bpm": 0, "note": "", "brightness": 2000.0,
                "peak_db": -3.0, "rms_db": -12.0, "rating": 0}

    pads = [rec(kick_p, "Kick"), rec(snare_p, "Snare"), rec(hat_p, "HiHat")]
    G, P = "GET", "POST"
    return [
        (G, "/api/session/boot-id", None),
        (G, "/api/library/stats", None),
        (P, "/api/library/add-path", {"folder_path": lib}),
        (P, "/api/library/add-path", {"folder_path": os.path.join(root, "nowhere")}),
        (P, "/api/library/add-path", {"folder": "x"}),
        (P, "/api/library/add-path", "{not json"),
        (G, "/api/library/stats", None),
        (G, "/api/library/samples", None),
        (G, "/api/library/samples?category=Kick", None),
        (G, "/api/library/samples?search=snare&limit=1", None),
        (G, "/api/library/samples?limit=x", None),
        (G, "/api/library/folder-details?path=" + d, None),
        (G, "/api/library/folder-details?path=" + d + "&limit=2&offset=1", None),
        (G, "/api/library/folder-details", None),
        (P, "/api/library/rate", {"filepath": kick_p, "rating": 2}),
        (P, "/api/library/rate", {"filepath": missing, "rating": 1}),
        (P, "/api/library/rate", {"filepath": kick_p}),
        (G, "/api/library/samples?category=Kick", None),
        (G, "/api/library/recatalog-status", None),
        (P, "/api/library/remove-path", {"folder_path": os.path.join(root, "nowhere")}),
        (P, "/api/analyze-detail", {"filepath": kick_p}),
        (P, "/api/analyze-detail", {"filepath": missing}),
        (P, "/api/audio/waveform-data", {"filepath": kick_p, "num_points": 8}),
        (P, "/api/audio/waveform-data", {"filepath": "x", "num_points": -5}),
        (G, "/api/pad-presets", None),
        (G, "/api/pad-presets/active", None),
        (P, "/api/pad-presets/active", {"id": "no-such-layout"}),
        (P, "/api/pad-presets/active", {}),
        (P, "/api/pad-presets", {"id": "replay-layout", "name": "Replay", "description": "", "is_builtin": False,
                                 "category": "c", "slots": [{"pad_name": "a"}]}),
        (P, "/api/pad-presets", {"id": "replay-layout", "name": "Replay", "description": "", "is_builtin": False,
                                 "category": "c", "slots": [{"pad_index": 0, "pad_name": "Kick"}]}),
        (G, "/api/pad-presets/replay-layout", None),
        (P, "/api/pad-presets/active", {"id": "replay-layout"}),
        (G, "/api/pad-presets/active", None),
        ("DELETE", "/api/pad-presets/replay-layout", None),
        ("DELETE", "/api/pad-presets/no-such", None),
        (G, "/api/kit-formats", None),
        (P, "/api/kit-formats/export", {"format_id": "live", "kit_name": "Replay Kit", "output_dir": out,
                                        "sample_paths": [kick_p, snare_p, hat_p]}),
        (P, "/api/kit-formats/import", {"source_dir": os.path.join(out, "Replay Kit - live")}),
        (P, "/api/kit-formats/export", {"format_id": "MPC", "kit_name": "K", "sample_paths": ["x"]}),
        (P, "/api/kit-formats/export", {"format_id": "nope", "kit_name": "K", "output_dir": out,
                                        "sample_paths": [kick_p]}),
        (P, "/api/kit-formats/import", {"source_dir": "/nonexistent/kit"}),
        (P, "/api/kit-formats/import", {}),
        (G, "/api/enhancer/vibes", None),
        (G, "/api/enhancer/preset", None),
        (G, "/api/enhancer/preset?vibe=Lo-fi", None),
        (G, "/api/enhancer/preset?vibe=Nope", None),
        (P, "/api/enhancer/analyze", {"filepath": kick_p}),
        (P, "/api/enhancer/analyze", {"filepath": missing}),
        (P, "/api/enhancer/analyze", {}),
        (P, "/api/enhancer/process", {"filepath": snare_p, "output_path": os.path.join(out, "snare_enh.wav")}),
        (P, "/api/enhancer/process", {"filepath": missing}),
        (P, "/api/enhancer/format-name", {"template": "{author}_{kit}_{instrument}_{index}", "author": "Ann",
                                          "kit": "Replay", "instrument": "Kick", "original_name": "k.wav",
                                          "vibe": "Trap", "index": 3}),
        (P, "/api/enhancer/format-name", {}),
        (P, "/api/enhancer/batch", {"filepaths": [kick_p, missing], "output_dir": os.path.join(out, "batch")}),
        (P, "/api/enhancer/generate-round-robin", {"filepath": snare_p, "count": 2,
                                                   "output_dir": os.path.join(out, "rr")}),
        (P, "/api/enhancer/generate-round-robin", {}),
        (P, "/api/loop/analyze-transients", {"loop_path": loop_p}),
        (P, "/api/loop/analyze-transients", {"loop_path": missing}),
        (P, "/api/loop/extract-transient", {"loop_path": loop_p}),
        (P, "/api/loop/extract-transient", {"loop_path": missing}),
        (G, "/api/duplicates/scan-library", None),
        (P, "/api/duplicates/scan-library", {}),
        (P, "/api/duplicates/scan-kit", {"samples": pads + [rec(kick_p, "Kick")]}),
        (P, "/api/duplicates/scan-kit", {}),
        (P, "/api/generate", {"model_name": "none", "base_url": "http://127.0.0.1:9", "output_dir": out,
                              "vibe": "Replay", "use_library": False, "pre_scanned_samples": pads}),
        (P, "/api/generate", {}),
        (P, "/api/sync-kit", {"kit_name": "Replay Sync", "output_dir": out, "is_mpce": False,
                              "selected_samples": pads}),
        # Both other kicks are on pads already: the swap has one choice at most, not a random pick.
        (P, "/api/swap-pad", {"current_samples": pads + [rec(os.path.join(d, "Kick_Deep_02.wav"), "Kick")],
                              "pad_index": 0, "use_library": True, "kit_name": "Replay",
                              "output_dir": out}),
        (G, "/api/default-output-dir", None),
        (G, "/api/studio-branding", None),
        (G, "/api/handoff/suites", None),
        (G, "/api/handoff/pending", None),
        (G, "/api/handoff/all", None),
        (P, "/api/handoff/accept", {"id": "nope"}),
        (P, "/api/handoff/dismiss", {"id": 5}),
        (G, "/api/mpc-310/info", None),
        (G, "/api/mpc-310/audit-hardware?volume_path=" + root, None),
        (P, "/api/mpc-310/prepare-usb", {"volume_path": ""}),
        (G, "/api/builder/pack-types", None),
        (G, "/api/builder/themes", None),
        (G, "/api/builder/status", None),
        (P, "/api/builder/scan", {"source_path": lib}),
        (P, "/api/builder/start", {"source": "x"}),
        (G, "/api/auto/genres", None),
        (P, "/api/auto/generate-kit", "[1]"),  # a made kit picks its sounds at random: only the refusal
        (P, "/api/auto/export-keygroup", {"sample_path": "x", "root_note": 300}),
        (G, "/api/agent/capabilities", None),
        (P, "/api/agent/curate-kit", {"quadrant_samples": []}),
        (P, "/api/models", {"base_url": "  "}),
        (G, "/api/vault/info", None),
        (P, "/api/mcp", {"jsonrpc": "2.0", "id": 1, "method": "tools/list"}),
        (P, "/api/library/resume-scan", {"folder_path": lib, "batch_size": 3}),
        (P, "/api/library/resume-scan", {"folder_path": os.path.join(root, "nowhere")}),
        (P, "/api/library/rescan", {}),
        (P, "/api/library/clear-history", {}),
        (P, "/api/library/rate-kit-prompt", {"kit_id": 1, "rating": 9}),
        (P, "/api/library/rate-kit-prompt", {"kit_id": 999, "rating": 3}),
        (P, "/api/builder/cancel", {}),
        (P, "/api/builder/reveal", {"target_path": os.path.join(root, "nowhere")}),
        (P, "/api/handoff/launch", {"suite_id": "no-such-suite"}),
        (G, "/api/auto/genres", None),
        (G, "/api/duplicates/tweak-vibes", None),
        (P, "/api/duplicates/resolve", {"action": "keep", "original_path": kick_p, "duplicate_path": kick_p}),
        (P, "/api/duplicates/resolve", {"action": "delete", "original_path": kick_p,
                                        "duplicate_path": os.path.join(d, "Kick_Punch_01 copy.wav")}),
        (P, "/api/duplicates/resolve", {"action": "swap", "original_path": os.path.join(root, "Nothing.wav"),
                                        "duplicate_path": missing, "target_pad": 3}),
        (P, "/api/auto/chop-loop", {"audio_path": loop_p, "kit_name": "Replay Chops", "output_dir": out}),
        (P, "/api/auto/chop-loop", {"audio_path": missing}),
        (P, "/api/auto/export-keygroup", {"sample_path": os.path.join(lib, "808_Bass_A.wav"),
                                          "instrument_name": "Replay 808", "output_dir": out}),
        (P, "/api/auto/export-keygroup", {"sample_path": os.path.join(lib, "808_Bass_A.wav"), "root_note": 40,
                                          "glide_ms": 120, "instrument_name": "Replay 808", "output_dir": out}),
        (P, "/api/auto/apply-custom-image", {"image_path": missing, "kit_dir": out}),
        (P, "/api/enhancer/upload-sample?filename=drop%20me.wav", "RIFF-not-really-a-sound"),
        (G, "/api/generate", None),
        (G, "/api/no-such-route", None),
        (P, "/api/library/wipe", {}),
        (G, "/api/library/stats", None),
    ]


# --- normalising ------------------------------------------------------------

TIME_RE = re.compile(rb"\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(?:\.\d+)?(?:Z|[+-]\d\d:?\d\d)?")


def normalise(data, root, port):
    data = data.replace(root.encode(), b"<ROOT>")
    data = data.replace(json.dumps(root)[1:-1].encode(), b"<ROOT>")  # as escaped inside JSON
    data = data.replace(b"127.0.0.1:%d" % port, b"127.0.0.1:<PORT>")
    data = TIME_RE.sub(b"<TIME>", data)
    for key in VARYING_KEYS:
        data = re.sub(rb'("' + key.encode() + rb'"\s*:\s*)("(?:[^"\\]|\\.)*"|-?\d+)', rb'\1"<VARIES>"', data)
    for key in CLOCK_KEYS:
        data = re.sub(rb'("' + key.encode() + rb'"\s*:\s*)(-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)', rb'\1"<VARIES>"', data)
    for key in MACHINE_KEYS:
        data = re.sub(rb'("' + key.encode() + rb'"\s*:\s*)(true|false)', rb'\1"<VARIES>"', data)
    data = re.sub(rb'"stdio_runner":"[^"]*/scripts/', rb'"stdio_runner":"<SOURCE>/scripts/', data)
    return data


def record(binary, out_file):
    root = os.path.realpath(tempfile.mkdtemp(prefix="tessaloop-replay-"))
    try:
        make_library(os.path.join(root, "lib"))
        os.makedirs(os.path.join(root, "out"))
        proc, port = start_engine(binary, root)
        try:
            blocks = []
            for method, target, body in corpus(root):
                status, ctype, reply = send(port, method, target, body)
                req = body if body is None or isinstance(body, str) else json.dumps(body)
                block = b"=== %s %s\n" % (method.encode(), target.encode())
                if req is not None:
                    block += b"> " + req.encode() + b"\n"
                block += b"< %d %s\n" % (status, ctype.encode()) + reply + b"\n"
                blocks.append(normalise(block, root, port))
        finally:
            proc.terminate()
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        with open(out_file, "wb") as f:
            f.write(b"".join(blocks))
        print("%d requests recorded in %s" % (len(blocks), out_file))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def compare(a_file, b_file):
    a, b = open(a_file, "rb").read(), open(b_file, "rb").read()
    if a == b:
        print("identical: %d bytes" % len(a))
        return 0
    split = lambda s: s.split(b"\n=== ")
    ab, bb = split(a), split(b)
    shown = 0
    for i in range(max(len(ab), len(bb))):
        x = ab[i] if i < len(ab) else b"(none)"
        y = bb[i] if i < len(bb) else b"(none)"
        if x != y:
            sys.stdout.write("--- before #%d\n%s\n+++ after #%d\n%s\n" % (i, x.decode(errors="replace"), i,
                                                                          y.decode(errors="replace")))
            shown += 1
            if shown == 5:
                break
    print("DIFFERENT")
    return 1


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "record":
        record(os.path.abspath(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)
