#!/usr/bin/env python3
"""Trains the forest of decision trees sound_identity types an unnamed sound by.

Input: the features CSV identity_bench writes (--features FILE): the synthetic
corpus and the recorded drum kits, each sound's true family and what the scan
measured of it, and with --augment variants of each recorded sound. Output:
src/sound_identity/measured_forest.inc, the trees as one table of nodes and
the index of each tree's root. Plain Python (no packages), deterministic: the
same CSV and seed give the same table.

The recorded kits are Debian's: the kits of the hydrogen-drumkits and
hydrogen-data packages and the drum one-shots of lmms-common and freepats,
laid out by bench/archive_kits.py, and the drum kits of the
fluid-soundfont-gm, avldrums.lv2-soundfont (Red Zeppelin), timgm6mb-soundfont
and csound-soundfont packages written out by bench/soundfont_kits.py. The
table is made so (about 40 s for the features, 3 minutes for the training
with its held-out figures at --jobs 3):

    apt-get install hydrogen-drumkits hydrogen-data lmms-common freepats sox \
        fluid-soundfont-gm avldrums.lv2-soundfont timgm6mb-soundfont csound-soundfont
    bench/archive_kits.py /tmp/more-kits
    bench/soundfont_kits.py /tmp/sf-kits
    build/bin/identity_bench --kits /tmp/more-kits --kits /tmp/sf-kits \
        --augment --features /tmp/features.csv
    bench/train_identity.py /tmp/features.csv src/sound_identity/measured_forest.inc

Not among them: musescore-general-soundfont, whose General MIDI kits are the
fluid-soundfont-gm recordings again (Vorbis-coded, so not met again sample for
sample) and whose marching kits' sample names state no family, and
hydrogen-drumkits-effects, whose one kit is of guitar strums.

Each tree is grown on a bootstrap sample of the sounds, trying a random few of
the inputs at each split (a random forest); the forest's answer is the family
with the most votes, each tree voting with its leaf's shares. Every family
weighs the same in the training however many sounds it has, so a rare family
(rims, claps) is not given up for a common one.

The held-out votes of the recorded kits also fit the calibration the engine
applies to the votes (a floor and a temperature, written into the table) and
give the calibration table and, beside the forest's figures, those of a
nearest-centroid rule over twelve plain features grown on the same folds;
bench/identity_trained.inc keeps them for identity_bench to print.

Before the table is written the script prints what the forest reaches on
sounds it did not see: each recorded kit is left out of the training in turn
and its sounds are typed by a forest grown without it; the same for each of
the synthetic corpus's four folds. That, not the figure on the training
sounds, is what to expect on a producer's own library. Nothing of a held-out
kit reaches its forest: its recordings and their variants leave together,
the Black Pearl kit of the avldrums package is not written out nor
hydrogen-data's GMRockKit laid out (both are the hydrogen-drumkits Black
Pearl kit again), and identity_bench counts a recording met again in
another kit only where it was first met (the Red Zeppelin kit shares its hats
and splash with the Black Pearl kit and its clap, maraca and tambourine with
Gimme A Hand). These figures are noisy on a
family of 30 sounds: another --seed moves a family by several sounds, so
compare features over a few seeds, not by one run.

    --seed N     the random seed (default 1)
    --trees N    trees in the forest (default 24)
    --min-leaf W the least weight a leaf holds, in units of the mean sound's
                 (default 5: a recording and its variants weigh about 9, so a
                 leaf speaks for more than one sound)
    --no-holdout skip the held-out figures
    --predictions FILE  write each held-out sound's kit, instrument, file,
                 true family and answer as CSV
    --jobs N     held-out forests grown at once (default 2); the figures are
                 the same whatever N
"""
import csv
import math
import multiprocessing
import random
import sys
from collections import Counter

FAMILIES = ["kick", "snare", "clap", "rim", "closed hat", "open hat", "cymbal", "tom", "percussion", "bass",
            "tonal", "vocal", "fx", "loop"]
K = len(FAMILIES)

# The timbre's length (audio/spectrum.h: kTimbreCount): the CSV's columns
# t0.., counted when the CSV is read.
TIMBRE = 0

# The inputs of the trees, computed from the features exactly as
# sound_identity.cpp computes them (forest_inputs there), then the timbre.
FEATURE_INPUTS = ["log_duration", "pitched", "log_pitch", "log_brightness", "flatness", "zcr", "log_attack",
                  "log_decay", "b0", "b1", "b2", "b3", "b4", "b5", "low", "high", "body_low", "body_mid",
                  "body_high", "body_flatness", "log_body_brightness", "log_fall", "log_centroid"]

MAX_DEPTH = 14
MIN_LEAF = 5.0  # in units of the mean sample weight (--min-leaf)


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
    ] + [f("t%d" % i) for i in range(TIMBRE)]


def has_timbre(row):
    # Sounds without a measured body never reach the forest (the scan types
    # them by a coarse rule), so they are not trained on.
    return row.get("t0", "") != ""


def leaf(nodes, index, counts, total):
    best = max(range(K), key=lambda k: counts[k])
    nodes[index] = ("leaf", best, counts[best] / total)
    return index


def grow(cols, ys, idx, w, rng, tries, depth, nodes):
    """Grows the tree over sounds `idx` (weights w); returns its node's index.
    cols[j][i] is input j of sound i."""
    counts = [0.0] * K
    for i in idx:
        counts[ys[i]] += w[i]
    total = sum(counts)
    index = len(nodes)
    nodes.append(None)
    if depth >= MAX_DEPTH or max(counts) >= total - 1e-9 or total < 2 * MIN_LEAF:
        return leaf(nodes, index, counts, total)
    squares = sum(c * c for c in counts)
    best = None
    for j in rng.sample(range(len(cols)), tries):
        col = cols[j]
        order = sorted(idx, key=col.__getitem__)
        left = [0.0] * K
        lw = lsq = 0.0
        rsq = squares
        for k in range(len(order) - 1):
            i = order[k]
            y, wi = ys[i], w[i]
            rc = counts[y] - left[y]
            rsq += (rc - wi) ** 2 - rc * rc
            lsq += (left[y] + wi) ** 2 - left[y] ** 2
            left[y] += wi
            lw += wi
            a, b = col[i], col[order[k + 1]]
            if a == b or lw < MIN_LEAF or total - lw < MIN_LEAF:
                continue
            # The weighted Gini impurity of the two sides, less a constant.
            g = -(lsq / lw + rsq / (total - lw))
            if best is None or g < best[0] - 1e-12:
                best = (g, j, (a + b) / 2)
    if best is None:
        return leaf(nodes, index, counts, total)
    _, j, t = best
    col = cols[j]
    li = [i for i in idx if col[i] <= t]
    ri = [i for i in idx if col[i] > t]
    if not li or not ri:
        return leaf(nodes, index, counts, total)
    left_index = grow(cols, ys, li, w, rng, tries, depth + 1, nodes)
    right_index = grow(cols, ys, ri, w, rng, tries, depth + 1, nodes)
    nodes[index] = ("split", j, t, left_index, right_index)
    return index


def train(cols, ys, idx, trees, seed):
    """A forest over sounds `idx`: a list of trees, each a list of nodes."""
    rng = random.Random(seed)
    n = Counter(ys[i] for i in idx)
    family_weight = {y: len(idx) / (len(n) * n[y]) for y in n}
    tries = max(1, int(math.sqrt(len(cols))))
    forest = []
    for _ in range(trees):
        w = {}
        for _ in idx:
            i = rng.choice(idx)
            w[i] = w.get(i, 0.0) + family_weight[ys[i]]
        nodes = []
        grow(cols, ys, sorted(w), w, rng, tries, 0, nodes)
        forest.append(nodes)
    return forest


def votes_of(forest, x):
    """Each family's share of the trees' votes (each tree voting with its
    leaf's share), as sound_identity.cpp sums them."""
    votes = [0.0] * K
    for nodes in forest:
        i = 0
        while nodes[i][0] == "split":
            _, j, t, l, r = nodes[i]
            i = l if x[j] <= t else r
        votes[nodes[i][1]] += nodes[i][2]
    all_votes = sum(votes)
    return [v / all_votes for v in votes] if all_votes > 0 else votes


def predict(forest, x):
    votes = votes_of(forest, x)
    return max(range(K), key=lambda k: votes[k])


# The share every family keeps however few trees voted for it, before the
# temperature: no family is ever ruled out by the trees alone.
FLOOR = 0.01


def calibrated(votes, temperature):
    """The probabilities sound_identity.cpp makes of the votes (calibrated
    there): each share with the floor, to the power 1 / temperature, summing
    to 1."""
    p = [(v + FLOOR) ** (1.0 / temperature) for v in votes]
    total = sum(p)
    return [v / total for v in p]


def fit_temperature(held):
    """The temperature that makes the held-out answers' probabilities likeliest
    (the least mean negative log probability of the true family)."""
    best = None
    for step in range(10, 301):
        t = step / 100.0
        loss = -sum(math.log(max(calibrated(v, t)[y], 1e-12)) for y, v in held) / max(len(held), 1)
        if best is None or loss < best[0]:
            best = (loss, t)
    return best[1]


def calibration_table(held, temperature):
    """Held-out answers by how sure the top family is, in tenths: how many,
    how sure on average and how often right."""
    bins = [[0, 0.0, 0] for _ in range(10)]
    for y, v in held:
        p = calibrated(v, temperature)
        top = max(range(K), key=lambda k: p[k])
        b = min(9, int(p[top] * 10))
        bins[b][0] += 1
        bins[b][1] += p[top]
        bins[b][2] += top == y
    return [(b / 10.0, (b + 1) / 10.0, n, sure / n if n else 0.0, right / n if n else 0.0)
            for b, (n, sure, right) in enumerate(bins)]


# The baseline: the nearest class centre over twelve plain features
# (length, brightness, flatness, zero crossings, attack, decay and the six
# band shares), each scaled to the training sounds' spread.
BASELINE = ["log_duration", "log_brightness", "flatness", "zcr", "log_attack", "log_decay",
            "b0", "b1", "b2", "b3", "b4", "b5"]


def centroid_rule(cols, ys, idx):
    js = [FEATURE_INPUTS.index(n) for n in BASELINE]
    mean, spread = [], []
    for j in js:
        v = [cols[j][i] for i in idx]
        m = sum(v) / len(v)
        mean.append(m)
        spread.append(math.sqrt(sum((a - m) ** 2 for a in v) / len(v)) or 1.0)
    centres = {}
    for y in set(ys[i] for i in idx):
        members = [i for i in idx if ys[i] == y]
        centres[y] = [sum((cols[j][i] - mean[n]) / spread[n] for i in members) / len(members)
                      for n, j in enumerate(js)]
    return js, mean, spread, centres


def centroid_predict(rule, cols, i):
    js, mean, spread, centres = rule
    x = [(cols[j][i] - mean[n]) / spread[n] for n, j in enumerate(js)]
    return min(centres, key=lambda y: sum((a - b) ** 2 for a, b in zip(x, centres[y])))


def report(title, right, seen, confusions):
    print(title)
    for k in range(K):
        if seen[k]:
            print("  %-11s %4d / %4d  %5.1f %%" % (FAMILIES[k], right[k], seen[k], 100.0 * right[k] / seen[k]))
    print("  %-11s %4d / %4d  %5.1f %%" % ("all", sum(right.values()), sum(seen.values()),
                                          100.0 * sum(right.values()) / max(sum(seen.values()), 1)))
    for (a, b), n in confusions.most_common(8):
        print("    %3d %s typed %s" % (n, FAMILIES[a], FAMILIES[b]))
    # The whole confusion matrix: a row per true family, a column per answer.
    shown = [k for k in range(K) if seen[k] or any(b == k for _, b in confusions)]
    print("    %-11s" % "true\\typed" + "".join("%7s" % FAMILIES[k][:6] for k in shown))
    for a in shown:
        if not seen[a]:
            continue
        print("    %-11s" % FAMILIES[a] + "".join(
            "%7d" % (right[a] if a == b else confusions[(a, b)]) for b in shown))


# What the held-out runs read: set before the pool forks its workers.
_SHARED = None


def held_out(task):
    """(truth, got) for each sound of one kit or fold, typed by a forest grown
    without that kit or fold."""
    corpus, group = task
    cols, ys, rows, trees, seed, corpus_of = _SHARED
    held = [corpus_of(r) == corpus and r["kit"] == group for r in rows]
    kept = [i for i in range(len(rows)) if not held[i]]
    model = train(cols, ys, kept, trees, seed)
    baseline = centroid_rule(cols, ys, kept)
    out = []
    for i, r in enumerate(rows):
        if held[i] and r["corpus"] == corpus:
            votes = votes_of(model, [c[i] for c in cols])
            got = max(range(K), key=lambda k: votes[k])
            out.append((ys[i], got, i, votes, centroid_predict(baseline, cols, i)))
    return out


TRAINED = "bench/identity_trained.inc"


def held_out_table(recorded, temperature, table, seed, trees):
    """Writes what the recorded kits held out reached, the baseline beside it,
    and the calibration, for identity_bench to print."""
    print("recorded kits held out, the forest against the 12-feature nearest centroid:")
    rows = []
    for k in range(K):
        mine = [r for r in recorded if r[0] == k]
        if not mine:
            continue
        right = sum(r[1] == k for r in mine)
        base = sum(r[4] == k for r in mine)
        rows.append((FAMILIES[k], right, len(mine), base))
        print("  %-11s %5.1f %%  baseline %5.1f %%  (%d)" % (FAMILIES[k], 100.0 * right / len(mine),
                                                          100.0 * base / len(mine), len(mine)))
    core = [FAMILIES.index(f) for f in ("kick", "snare", "closed hat", "open hat")]
    perc = [r for r in recorded if r[0] == FAMILIES.index("percussion")]
    as_core = sum(r[1] in core for r in perc)
    print("  percussion typed kick, snare or a hat: %d of %d" % (as_core, len(perc)))
    print("calibration (temperature %.2f): sure / right by tenths" % temperature)
    for lo, hi, n, sure, right in table:
        if n:
            print("  %3.0f-%3.0f %%  %5d  sure %5.1f %%  right %5.1f %%" % (100 * lo, 100 * hi, n, 100 * sure,
                                                                          100 * right))
    with open(TRAINED, "w") as out:
        out.write("// Written by bench/train_identity.py; do not edit by hand.\n")
        out.write("struct HeldOut { const char* family; int right, all, baseline; };\n")
        out.write("struct CalibrationBin { double from, to; int count; double sure, right; };\n")
        out.write('constexpr const char* kTrainedWith = "--seed %d --trees %d --min-leaf %g";\n'
                  % (seed, trees, MIN_LEAF))
        out.write("constexpr HeldOut kHeldOut[] = {\n")
        for name, right, n, base in rows:
            out.write('    {"%s", %d, %d, %d},\n' % (name, right, n, base))
        out.write("};\n")
        out.write("constexpr int kPercussionAsCore = %d, kPercussionHeld = %d;\n" % (as_core, len(perc)))
        out.write("constexpr double kTrainedTemperature = %s;\n" % float_literal(temperature))
        out.write("constexpr CalibrationBin kCalibration[] = {\n")
        for lo, hi, n, sure, right in table:
            out.write("    {%s, %s, %d, %s, %s},\n" % (float_literal(lo), float_literal(hi), n, float_literal(sure),
                                                      float_literal(right)))
        out.write("};\n")


def float_literal(v):
    """v as the digits of a C++ float literal: a whole number (a count of
    bursts) still needs its point before the f."""
    text = "%.9g" % v
    return text if any(c in text for c in ".en") else text + ".0"


def main():
    args = sys.argv[1:]
    seed, trees, holdout, workers = 1, 24, True, 2
    if "--seed" in args:
        i = args.index("--seed")
        seed = int(args[i + 1])
        del args[i:i + 2]
    if "--trees" in args:
        i = args.index("--trees")
        trees = int(args[i + 1])
        del args[i:i + 2]
    global MIN_LEAF
    if "--min-leaf" in args:
        i = args.index("--min-leaf")
        MIN_LEAF = float(args[i + 1])
        del args[i:i + 2]
    if "--jobs" in args:
        i = args.index("--jobs")
        workers = int(args[i + 1])
        del args[i:i + 2]
    predictions = None
    if "--predictions" in args:
        i = args.index("--predictions")
        predictions = args[i + 1]
        del args[i:i + 2]
    if "--no-holdout" in args:
        args.remove("--no-holdout")
        holdout = False
    if len(args) != 2:
        sys.exit(__doc__)
    global TIMBRE
    reader = csv.DictReader(open(args[0]))
    TIMBRE = sum(1 for c in reader.fieldnames if c[:1] == "t" and c[1:].isdigit())
    rows = [r for r in reader if r["family"] in FAMILIES and has_timbre(r)]
    xs = [inputs(r) for r in rows]
    ys = [FAMILIES.index(r["family"]) for r in rows]
    cols = [list(c) for c in zip(*xs)]
    print("trained on %d sounds: %s" % (len(rows), ", ".join(
        "%s %d" % (c, n) for c, n in sorted(Counter(r["corpus"] for r in rows).items()))))
    if holdout:
        # A kit's variants (corpus "augmented") leave with it and are never
        # typed: only the recordings themselves are.
        corpus_of = lambda r: "recorded" if r["corpus"] == "augmented" else r["corpus"]
        jobs = []
        for corpus, title in (("recorded", "recorded kits, each left out of the training in turn"),
                              ("synthetic", "synthetic corpus, each of its folds left out of the training in turn")):
            groups = sorted({r["kit"] for r in rows if r["corpus"] == corpus})
            jobs.append((corpus, title, groups))
        global _SHARED
        _SHARED = (cols, ys, rows, trees, seed, corpus_of)
        tasks = [(corpus, group) for corpus, _, groups in jobs for group in groups]
        with multiprocessing.get_context("fork").Pool(workers) as pool:
            results = dict(zip(tasks, pool.map(held_out, tasks)))
        for corpus, title, groups in jobs:
            right, seen, confusions = Counter(), Counter(), Counter()
            for group in groups:
                for truth, got, *_ in results[(corpus, group)]:
                    seen[truth] += 1
                    right[truth] += got == truth
                    if got != truth:
                        confusions[(truth, got)] += 1
            report("%s (%d):" % (title, len(groups)), right, seen, confusions)
            for group in groups:
                got = results[(corpus, group)]
                print("    %-26s %4d / %4d" % (group, sum(r[0] == r[1] for r in got), len(got)))
        if predictions:
            with open(predictions, "w", newline="") as out:
                w = csv.writer(out)
                w.writerow(["corpus", "kit", "instrument", "source", "family", "typed"])
                for corpus, _, groups in jobs:
                    for group in groups:
                        for truth, got, i, *_ in results[(corpus, group)]:
                            r = rows[i]
                            w.writerow([corpus, group, r.get("instrument", ""), r.get("source", ""), FAMILIES[truth],
                                        FAMILIES[got]])
    temperature = 1.0
    if holdout:
        recorded = [r for corpus, _, groups in jobs if corpus == "recorded" for g in groups
                    for r in results[(corpus, g)]]
        temperature = fit_temperature([(r[0], r[3]) for r in recorded])
        table = calibration_table([(r[0], r[3]) for r in recorded], temperature)
        held_out_table(recorded, temperature, table, seed, trees)
    forest = train(cols, ys, list(range(len(rows))), trees, seed)
    with open(args[1], "w") as out:
        out.write("// Written by bench/train_identity.py (--seed %d --trees %d --min-leaf %g) from identity_bench's\n"
                  % (seed, trees, MIN_LEAF))
        out.write("// features of the synthetic corpus and the recorded drum kits; do not edit by hand.\n")
        out.write("// kForest: {input, threshold, left, right, family, share}: a split when input >= 0\n")
        out.write("// (go left when the input is at most the threshold), else a leaf; children are\n")
        out.write("// indices within the tree. kForestRoots: where each tree's nodes begin.\n")
        out.write("constexpr std::size_t kForestInputs = %d;\n" % (len(FEATURE_INPUTS) + TIMBRE))
        out.write("constexpr TreeNode kForest[] = {\n")
        roots = []
        for nodes in forest:
            roots.append(sum(len(n) for n in forest[:len(roots)]))
            for node in nodes:
                if node[0] == "split":
                    _, j, t, l, r = node
                    out.write("    {%d, %sf, %d, %d, Family::Kick, 0.0f},\n" % (j, float_literal(t), l, r))
                else:
                    _, fam, share = node
                    name = {"closed hat": "ClosedHat", "open hat": "OpenHat", "fx": "FX"}.get(
                        FAMILIES[fam], FAMILIES[fam].title())
                    out.write("    {-1, 0.0f, 0, 0, Family::%s, %.3ff},\n" % (name, share))
        out.write("};\n")
        out.write("constexpr int kForestRoots[] = {%s};\n" % ", ".join(str(r) for r in roots))
        out.write("// The votes' calibration, fitted on the recorded kits each left out in turn:\n")
        out.write("// p ~ (share + kForestFloor) ^ (1 / kForestTemperature).\n")
        out.write("constexpr double kForestFloor = %s;\n" % float_literal(FLOOR))
        out.write("constexpr double kForestTemperature = %s;\n" % float_literal(temperature))
    print("%d trees, %d nodes written to %s" % (len(forest), sum(len(n) for n in forest), args[1]))


if __name__ == "__main__":
    main()
