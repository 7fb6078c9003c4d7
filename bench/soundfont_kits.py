#!/usr/bin/env python3
"""Writes the drum kits of General MIDI soundfonts out as drum kit folders the
identity benchmark reads (a drumkit.xml naming each instrument and its files,
as the hydrogen-drumkits package lays its kits out).

    bench/soundfont_kits.py OUT_DIR [FILE.sf2 ...]

Without files: the soundfonts of Debian's fluid-soundfont-gm,
avldrums.lv2-soundfont, timgm6mb-soundfont and csound-soundfont packages that
are installed (the Red Zeppelin kit
only: the Black Pearl kit of that package is the hydrogen-drumkits kit of the
same name again, and a kit must not be trained on while it is held out).

A soundfont's drum presets (bank 128, or every preset of a file that has no
other) map notes to samples. Each sample is filed under an instrument named by
its own name, then its note's General MIDI name ("808 Open Hat | Pedal
Hi-Hat", "Brush Snr 2 | Hand Clap"): sound_identity's own reading of names
types it by the first role word, exactly as an instrument name of a recorded
kit is typed (names it does not type are left out), so a sample's own name
wins over a note a kit fills with something else. A kit whose sample names
begin with their note's number ("48-SabianRockHatSwis") keeps its own map of
notes, not General MIDI's (the avldrums kits put a hat swish on 48, crash
chokes on 50 and 58, a china on 60, a maraca on 61): its samples are named by
their own names alone. One kit folder per
file, named after it: its presets share samples, so they are one kit to leave
out of the training, not several. A sample is written once, under the first
note that plays it (a tom played over the keys of several toms, say). Plain Python (no packages), deterministic.
"""
import os
import re
import struct
import sys
import wave

DEFAULT = [
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/sf_GMbank.sf2",
]

# The General MIDI percussion key map.
GM_NAMES = {
    35: "Acoustic Bass Drum", 36: "Bass Drum", 37: "Side Stick", 38: "Acoustic Snare", 39: "Hand Clap",
    40: "Electric Snare", 41: "Low Floor Tom", 42: "Closed Hi-Hat", 43: "High Floor Tom", 44: "Pedal Hi-Hat",
    45: "Low Tom", 46: "Open Hi-Hat", 47: "Low-Mid Tom", 48: "Hi-Mid Tom", 49: "Crash Cymbal 1", 50: "High Tom",
    51: "Ride Cymbal 1", 52: "Chinese Cymbal", 53: "Ride Bell", 54: "Tambourine", 55: "Splash Cymbal",
    56: "Cowbell", 57: "Crash Cymbal 2", 58: "Vibraslap", 59: "Ride Cymbal 2", 60: "Hi Bongo", 61: "Low Bongo",
    62: "Mute Hi Conga", 63: "Open Hi Conga", 64: "Low Conga", 65: "High Timbale", 66: "Low Timbale",
    67: "High Agogo", 68: "Low Agogo", 69: "Cabasa", 70: "Maracas", 71: "Short Whistle", 72: "Long Whistle",
    73: "Short Guiro", 74: "Long Guiro", 75: "Claves", 76: "Hi Wood Block", 77: "Low Wood Block",
    78: "Mute Cuica", 79: "Open Cuica", 80: "Mute Triangle", 81: "Open Triangle", 82: "Shaker",
}


def chunks(data, at, end):
    while at + 8 <= end:
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        yield cid, at + 8, size
        at += 8 + size + (size & 1)


def read_sf2(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"sfbk":
        raise ValueError("%s is no soundfont" % path)
    parts = {}
    for cid, at, size in chunks(data, 12, len(data)):
        if cid == b"LIST":
            for sub, sat, ssize in chunks(data, at + 4, at + size):
                parts[sub] = data[sat:sat + ssize]
    return parts


def records(blob, fmt):
    n = struct.calcsize(fmt)
    return [struct.unpack(fmt, blob[i:i + n]) for i in range(0, len(blob) - n + 1, n)]


def zones(bags, gens, first, last):
    """The generators of the zones first..last-1: a dict per zone."""
    out = []
    for z in range(first, last):
        g = {}
        for oper, amount in gens[bags[z][0]:bags[z + 1][0]]:
            g[oper] = amount
        out.append(g)
    return out


def key_range(g):
    if 43 in g:
        return g[43] & 0xFF, g[43] >> 8
    return 0, 127


def kit_samples(parts):
    """(note, sample index) for every note of the drum presets, in preset order."""
    phdr = records(parts[b"phdr"], "<20sHHHIII")
    pbag = records(parts[b"pbag"], "<HH")
    pgen = records(parts[b"pgen"], "<HH")
    inst = records(parts[b"inst"], "<20sH")
    ibag = records(parts[b"ibag"], "<HH")
    igen = records(parts[b"igen"], "<HH")
    presets = phdr[:-1]
    # Not the sound effects kit (drum preset 56) nor the CM-64 set (127): their
    # notes hold a helicopter, laughter, applause, whose notes' drum names
    # they are not.
    drums = [i for i, p in enumerate(presets) if p[2] == 128 and p[1] not in (56, 127)] or list(range(len(presets)))
    drums.sort(key=lambda i: (presets[i][1], presets[i][2]))
    out = []
    for i in drums:
        for pz in zones(pbag, pgen, presets[i][3], phdr[i + 1][3]):
            if 41 not in pz:
                continue
            plo, phi = key_range(pz)
            n = pz[41]
            for iz in zones(ibag, igen, inst[n][1], inst[n + 1][1]):
                if 53 not in iz:
                    continue
                lo, hi = key_range(iz)
                for note in range(max(lo, plo), min(hi, phi) + 1):
                    out.append((note, iz[53]))
    return out


def write_kit(path, out_root):
    parts = read_sf2(path)
    shdr = records(parts[b"shdr"], "<20sIIIIIBbHH")
    smpl = parts[b"smpl"]
    kit = os.path.splitext(os.path.basename(path))[0]
    folder = os.path.join(out_root, kit)
    os.makedirs(folder, exist_ok=True)
    seen = set()
    order = []
    for note, s in kit_samples(parts):
        if note in GM_NAMES and s not in seen:
            seen.add(s)
            order.append((note, s))
    def sample_name(s):
        return shdr[s][0].split(b"\0")[0].decode("latin-1").strip()

    own_map = all(re.match(r"\d+-", sample_name(s)) for _, s in order)
    # In a kit of its own map, each note's name: its samples' names without the
    # note and the layer number, the longest of them (the names are cut at 20
    # bytes, "46-SabianRockHatSe-1" from "46-SabianRockHatSemi").
    note_name = {}
    for note, s in order:
        stem = re.sub(r"-\d*$", "", re.sub(r"^\d+-", "", sample_name(s)))
        if len(stem) > len(note_name.get(note, "")):
            note_name[note] = stem
    by_name = {}
    first_note = {}
    for note, s in order:
        name, start, end, _, _, rate, _, _, _, kind = shdr[s]
        if kind & 0x8000 or kind not in (1, 4) or end <= start or rate == 0:  # ROM, right or linked channels
            continue
        # The name without its channel ("(L)", cut short at 20 bytes: "(L").
        own = re.sub(r"\s*\((L|R)\)?$", "", sample_name(s))
        if own_map:
            instrument = note_name[note]
        else:
            instrument = "%s | %s" % (own, GM_NAMES[note])
        file = "%02d_%04d.wav" % (note, s)
        with wave.open(os.path.join(folder, file), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(smpl[2 * start:2 * end])
        by_name.setdefault(instrument, []).append(file)
        first_note.setdefault(instrument, note)
    with open(os.path.join(folder, "drumkit.xml"), "w") as x:
        x.write("<drumkit_info>\n<name>%s</name>\n<instrumentList>\n" % kit)
        for name in sorted(by_name, key=lambda n: (first_note[n], n)):
            x.write("<instrument>\n<name>%s</name>\n" % name)
            for f in by_name[name]:
                x.write("<layer><filename>%s</filename></layer>\n" % f)
            x.write("</instrument>\n")
        x.write("</instrumentList>\n</drumkit_info>\n")
    return kit, sum(len(v) for v in by_name.values())


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    files = sys.argv[2:] or [f for f in DEFAULT if os.path.exists(f)]
    for f in files:
        kit, n = write_kit(f, sys.argv[1])
        print("%s: %d sounds" % (kit, n))


if __name__ == "__main__":
    main()
