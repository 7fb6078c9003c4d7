#!/usr/bin/env python3
"""Lays out in one folder the recorded drum kits of Debian packages that the
identity benchmark reads besides the soundfonts' (bench/soundfont_kits.py):
each a folder with a drumkit.xml naming each instrument and its files, as the
hydrogen-drumkits package lays its kits out.

 - hydrogen-drumkits and hydrogen-data: their kits, which share one folder,
   linked as they are, but for hydrogen-data's GMRockKit: it is the Black
   Pearl kit of hydrogen-drumkits again (81 of its 86 files are that kit's
   recordings), and a kit must not be trained on while it is held out;
 - lmms-common: the Ogg Vorbis one-shots of /usr/share/lmms/samples/drums,
   decoded to WAV by sox (one kit, "lmms-drums"; a file sox cannot decode
   is named and left out);
 - freepats: the GUS patches of /usr/share/midi/freepats/Drum_000, every
   sample of a patch written as a WAV (one kit, "freepats-drums").

    apt-get install hydrogen-drumkits hydrogen-data lmms-common freepats sox
    bench/archive_kits.py OUT_DIR

Each one-shot of lmms-common or freepats is an instrument named by its own
file name without its number ("hihat_closed01" -> "hihat closed",
"042_Hi-Hat_Closed" -> "Hi-Hat Closed"): sound_identity's reading of names
types it exactly as it types an instrument of a recorded kit, the benchmark
leaves out what that reading gives no family ("zap", "Square Click"), and
LEFT_OUT below names the few it would misread. A patch's samples (its
velocity or key layers) are one instrument, so they leave the training
together with their kit. Plain Python and sox, deterministic: the same
packages give the same files.
"""
import os
import re
import struct
import subprocess
import sys
import wave

HYDROGEN = "/usr/share/hydrogen/data/drumkits"
SAME_AS_ANOTHER = {"GMRockKit"}
LMMS = "/usr/share/lmms/samples/drums"

# Names the reading of names would misread, left out rather than mislabelled:
# freepats' misspelt tambourine reads as a tom, and lmms' "nasty_bass01" (a
# 0.16 s hit among the drums) does not say whether it is a bass or a bass drum.
LEFT_OUT = {"054_Tombourine", "nasty_bass01"}
FREEPATS = "/usr/share/midi/freepats/Drum_000"


def write_xml(folder, kit, instruments):
    with open(os.path.join(folder, "drumkit.xml"), "w") as x:
        x.write("<drumkit_info>\n<name>%s</name>\n<instrumentList>\n" % kit)
        for name, files in instruments:
            x.write("<instrument>\n<name>%s</name>\n" % name)
            for f in files:
                x.write("<layer><filename>%s</filename></layer>\n" % f)
            x.write("</instrument>\n")
        x.write("</instrumentList>\n</drumkit_info>\n")


def hydrogen_kits(out_root):
    made = []
    if not os.path.isdir(HYDROGEN):
        return made
    for kit in sorted(os.listdir(HYDROGEN)):
        if kit in SAME_AS_ANOTHER or not os.path.isfile(os.path.join(HYDROGEN, kit, "drumkit.xml")):
            continue
        link, target = os.path.join(out_root, kit), os.path.join(HYDROGEN, kit)
        if os.path.lexists(link):
            # Laid out by an earlier run; anything else under that name is not ours to replace.
            if not (os.path.islink(link) and os.readlink(link) == target):
                sys.exit("%s is in the way of the link to %s" % (link, target))
        else:
            os.symlink(target, link)
        made.append(kit)
    return made


def lmms_kit(out_root):
    if not os.path.isdir(LMMS):
        return None
    kit = "lmms-drums"
    folder = os.path.join(out_root, kit)
    os.makedirs(folder, exist_ok=True)
    instruments = []
    for name in sorted(os.listdir(LMMS)):
        stem, ext = os.path.splitext(name)
        if ext.lower() != ".ogg" or stem in LEFT_OUT:
            continue
        wav = stem + ".wav"
        # 16-bit: the one-shots are 16-bit sounds, and a WAV of floats would
        # read differently from the recorded kits' files for no reason of the sound.
        # kick04.ogg is Vorbis in a RIFF wrapper (format 0x674f) no decoder
        # here reads: said and left out, not guessed at.
        if subprocess.run(["sox", "-q", os.path.join(LMMS, name), "-b", "16", os.path.join(folder, wav)],
                          stderr=subprocess.DEVNULL).returncode != 0:
            print("%s: not decoded, left out" % name)
            continue
        instruments.append((re.sub(r"[\s_]*\d+$", "", stem).replace("_", " "), [wav]))
    write_xml(folder, kit, instruments)
    return kit, len(instruments)


def pat_samples(path):
    """(rate, 16-bit signed mono frames) of every sample of a GUS patch."""
    data = open(path, "rb").read()
    if not data.startswith(b"GF1PATCH1"):
        raise ValueError("%s is no GUS patch" % path)
    at = 129  # the header
    instruments = data[82]
    out = []
    for _ in range(max(instruments, 1)):
        layers = data[at + 22]
        at += 63
        for _ in range(layers):
            samples = data[at + 6]
            at += 47
            for _ in range(samples):
                size, = struct.unpack_from("<I", data, at + 8)
                rate, = struct.unpack_from("<H", data, at + 20)
                modes = data[at + 55]
                at += 96
                raw = data[at:at + size]
                at += size
                if modes & 1:  # 16-bit
                    n = len(raw) // 2
                    v = struct.unpack("<%d%s" % (n, "H" if modes & 2 else "h"), raw[:2 * n])
                    if modes & 2:
                        v = [x - 32768 for x in v]
                else:
                    v = [(x - 128 if modes & 2 else (x - 256 if x > 127 else x)) * 256 for x in raw]
                if v and rate:
                    out.append((rate, v))
    return out


def freepats_kit(out_root):
    if not os.path.isdir(FREEPATS):
        return None
    kit = "freepats-drums"
    folder = os.path.join(out_root, kit)
    os.makedirs(folder, exist_ok=True)
    instruments = []
    for name in sorted(os.listdir(FREEPATS)):
        stem, ext = os.path.splitext(name)
        if ext.lower() != ".pat" or stem in LEFT_OUT:
            continue
        files = []
        for i, (rate, v) in enumerate(pat_samples(os.path.join(FREEPATS, name))):
            wav = "%s_%d.wav" % (stem, i)
            with wave.open(os.path.join(folder, wav), "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(rate)
                w.writeframes(struct.pack("<%dh" % len(v), *v))
            files.append(wav)
        if files:
            instruments.append((re.sub(r"^\d+_", "", stem).replace("_", " "), files))
    write_xml(folder, kit, instruments)
    return kit, sum(len(f) for _, f in instruments)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    print("linked: %s" % ", ".join(hydrogen_kits(sys.argv[1])))
    for make in (lmms_kit, freepats_kit):
        made = make(sys.argv[1])
        if made:
            print("%s: %d sounds" % made)


if __name__ == "__main__":
    main()
