#!/usr/bin/env python3
"""Trains the decision tree sound_identity types an unnamed sound by.

Input: the features CSV identity_bench writes (--features FILE): the synthetic
corpus and the recorded drum kits, each sound's true family and what the scan
measured of it. Output: src/sound_identity/measured_tree.inc, the tree as a
table of nodes. Plain Python (no packages), deterministic: the same CSV gives
the same table.

    build/bin/identity_bench --features /tmp/features.csv
    bench/train_identity.py /tmp/features.csv src/sound_identity/measured_tree.inc

Every family weighs the same in the training however many sounds it has, so
a rare family (rims, claps) is not given up for a common one. Besides the
tree, the script prints the accuracy per family when each recorded kit is
left out of the training in turn: the figure to expect on kits never seen.
"""
import csv
import math
import sys
from collections import Counter, defaultdict

FAMILIES = ["kick", "snare", "clap", "rim", "closed hat", "open hat", "cymbal", "tom", "percussion", "bass",
            "tonal", "vocal", "fx", "loop"]

# The inputs of the tree, computed from the features exactly as
# sound_identity.cpp computes them (tree_inputs there).
INPUTS = ["log_duration", "pitched", "log_pitch", "log_brightness", "flatness", "zcr", "log_attack", "log_decay",
          "b0", "b1", "b2", "b3", "b4", "b5", "low", "high", "body_low", "body_mid", "body_high", "body_flatness",
          "log_body_brightness", "log_fall", "log_centroid"]

MAX_DEPTH = 12
MIN_LEAF = 1.5  # in units of the mean sample weight


def inputs(row):
    f = lambda k: float(row[k])
    pitch = f("pitch_hz")
    b = [f("b%d" % i) for i in range(6)]
    return [
        math.log(max(f("duration"), 1e-3)),
        1.0 if pitch > 0 else 0.0,
        math.log(pitch) if pitch > 0 else 0.0,
        math.log(max(f("brightness_hz"), 1.0)),
        f("flatness"),
        f("zcr"),
        math.log1p(f("attack_ms")),
        math.log1p(f("decay_ms")),
    ] + b + [b[0] + b[1], b[4] + b[5]] + [
        f("body0") + f("body1"),
        f("body2") + f("body3"),
        f("body4") + f("body5"),
        f("body_flatness"),
        math.log(max(f("body_brightness_hz"), 1.0)),
        math.log1p(f("fall_ms")),
        math.log1p(f("centroid_ms")),
    ]


def gini(counts, total):
    if total <= 0:
        return 0.0
    return 1.0 - sum((c / total) ** 2 for c in counts.values())


def build(xs, ys, ws, depth, nodes, min_leaf):
    counts = defaultdict(float)
    for y, w in zip(ys, ws):
        counts[y] += w
    total = sum(counts.values())
    majority = max(sorted(counts), key=lambda k: counts[k])
    index = len(nodes)
    nodes.append(None)
    if depth >= MAX_DEPTH or len(counts) == 1 or total < 2 * min_leaf:
        nodes[index] = ("leaf", majority, counts[majority] / total)
        return index
    parent = gini(counts, total)
    best = None
    for j in range(len(INPUTS)):
        order = sorted(range(len(xs)), key=lambda i: xs[i][j])
        left = defaultdict(float)
        lw = 0.0
        for k in range(len(order) - 1):
            i = order[k]
            left[ys[i]] += ws[i]
            lw += ws[i]
            a, b = xs[i][j], xs[order[k + 1]][j]
            if a == b or lw < min_leaf or total - lw < min_leaf:
                continue
            right = {c: counts[c] - left.get(c, 0.0) for c in counts}
            g = (lw * gini(left, lw) + (total - lw) * gini(right, total - lw)) / total
            gain = parent - g
            if best is None or gain > best[0] + 1e-12:
                best = (gain, j, (a + b) / 2)
    if best is None or best[0] <= 1e-9:
        nodes[index] = ("leaf", majority, counts[majority] / total)
        return index
    _, j, t = best
    li = [i for i in range(len(xs)) if xs[i][j] <= t]
    ri = [i for i in range(len(xs)) if xs[i][j] > t]
    left_index = build([xs[i] for i in li], [ys[i] for i in li], [ws[i] for i in li], depth + 1, nodes, min_leaf)
    right_index = build([xs[i] for i in ri], [ys[i] for i in ri], [ws[i] for i in ri], depth + 1, nodes, min_leaf)
    nodes[index] = ("split", j, t, left_index, right_index)
    return index


def train(rows):
    xs = [inputs(r) for r in rows]
    ys = [r["family"] for r in rows]
    n = Counter(ys)
    ws = [len(ys) / (len(n) * n[y]) for y in ys]
    nodes = []
    build(xs, ys, ws, 0, nodes, MIN_LEAF)
    return nodes


def predict(nodes, x):
    i = 0
    while nodes[i][0] == "split":
        _, j, t, l, r = nodes[i]
        i = l if x[j] <= t else r
    return nodes[i][1]


def main():
    rows = [r for r in csv.DictReader(open(sys.argv[1])) if r["family"] in FAMILIES]
    nodes = train(rows)
    # Each recorded kit left out in turn.
    kits = sorted({r["kit"] for r in rows if r["corpus"] == "recorded"})
    right, seen = Counter(), Counter()
    for kit in kits:
        held = [r for r in rows if r["kit"] == kit]
        model = train([r for r in rows if r["kit"] != kit])
        for r in held:
            seen[r["family"]] += 1
            right[r["family"]] += predict(model, inputs(r)) == r["family"]
    print("recorded kits, each left out of the training in turn:")
    for f in FAMILIES:
        if seen[f]:
            print("  %-11s %4d / %4d  %5.1f %%" % (f, right[f], seen[f], 100.0 * right[f] / seen[f]))
    print("  %-11s %4d / %4d  %5.1f %%" % ("all", sum(right.values()), sum(seen.values()),
                                          100.0 * sum(right.values()) / max(sum(seen.values()), 1)))
    with open(sys.argv[2], "w") as out:
        out.write("// Written by bench/train_identity.py from identity_bench's features of the\n")
        out.write("// synthetic corpus and the recorded drum kits; do not edit by hand.\n")
        out.write("// {input, threshold, left, right, family, share}: a split when input >= 0\n")
        out.write("// (go left when the input is at most the threshold), else a leaf.\n")
        for node in nodes:
            if node[0] == "split":
                _, j, t, l, r = node
                out.write("    {%d, %.9gf, %d, %d, Family::Kick, 0.0f},\n" % (j, t, l, r))
            else:
                _, fam, share = node
                name = {"closed hat": "ClosedHat", "open hat": "OpenHat", "fx": "FX"}.get(fam, fam.title())
                out.write("    {-1, 0.0f, 0, 0, Family::%s, %.3ff},\n" % (name, share))
    print("%d nodes written to %s" % (len(nodes), sys.argv[2]))


if __name__ == "__main__":
    main()
