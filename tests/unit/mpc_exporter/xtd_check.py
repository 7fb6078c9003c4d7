"""Reads a track-data file with Python's own gzip and json and prints what the
C++ test compares: the header lines, key orders (duplicate keys are an error),
key counts and the slice ends of the sampled layers."""
import gzip
import json
import sys


def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise SystemExit("duplicate key in " + repr(keys))
    return {"__keys__": keys, **dict(items)}


with gzip.open(sys.argv[1], "rb") as f:
    text = f.read().decode("utf-8")
lines = text.split("\n", 5)
doc = json.loads(lines[5], object_pairs_hook=pairs)
track = doc["data"]
program = track["program"]
drum = program["drum"]
inst = drum["instruments"]
ends = []
for i in inst[:16]:
    ends.append([l["sliceInfo"]["End"] for l in i["layersv"] if l["sampleFile"]])
print(json.dumps({
    "header": lines[:5],
    "top": doc["__keys__"],
    "track_keys": track["__keys__"],
    "program_key_count": len(program["__keys__"]),
    "drum_keys": drum["__keys__"],
    "instrument_key_counts": sorted({len(i["__keys__"]) for i in inst}),
    "layer_key_counts": sorted({len(l["__keys__"]) for i in inst for l in i["layersv"]}),
    "sampled_ends": ends,
    "sample_paths": [s["path"] for s in track["samples"]],
    "short_decay_is_float": isinstance(inst[0]["synthSection"]["filterEnvelope"]["Decay"]["value0"], float),
}))
