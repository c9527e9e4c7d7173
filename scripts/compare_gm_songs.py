#!/usr/bin/env python3
"""Plays General MIDI songs through KORU and through FluidSynth with the FluidR3 SoundFont, the
General MIDI synthesizer most users know, and prints how the two compare.

For each song it renders the whole song, its drums alone (channel 10) and the rest alone, with
koru-render in KORU's own mode, with koru-render --gm, and with FluidSynth, then prints (RMS and
peak in dBFS, measured by sox):
- the mix's RMS and peak: levels and clipping;
- the drums' RMS against the rest's: how loud the drum part sits in the song;
- the drums' share of power above 4 kHz and below 250 Hz: cymbals and kicks.

Needs what the build makes (build/koru-render and the KORU.fxb beside it) and the packages
fluidsynth, fluid-soundfont-gm and sox. Songs from Debian's openttd-openmsx package, for example:

    sudo apt-get install fluidsynth fluid-soundfont-gm sox openttd-openmsx
    scripts/compare_gm_songs.py /usr/share/games/openttd/baseset/openmsx/{be_sharp_bw_redfarn,busy_schedule}.mid
"""

import argparse
import pathlib
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))
from make_demo import vlq  # noqa: E402  (the MIDI writer's variable-length numbers)
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
DRUM_CHANNEL = 9


def read_vlq(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = value << 7 | (byte & 0x7F)
        if not byte & 0x80:
            return value, at


def keep_notes(song, keep):
    """The song with the notes of the channels `keep` refuses taken out; everything else stays."""
    data = song.read_bytes()
    fmt, count, division = struct.unpack(">HHH", data[8:14])
    at = 8 + struct.unpack(">I", data[4:8])[0]
    tracks = []
    for _ in range(count):
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        track = data[at + 8:at + 8 + length]
        at += 8 + length
        events, tick, i, running = [], 0, 0, 0
        while i < len(track):
            delta, i = read_vlq(track, i)
            tick += delta
            first = track[i]
            if first == 0xFF:
                size, start = read_vlq(track, i + 2)
                events.append((tick, track[i:start + size]))
                i = start + size
                continue
            if first in (0xF0, 0xF7):
                size, start = read_vlq(track, i + 1)
                events.append((tick, track[i:start + size]))
                i = start + size
                continue
            if first & 0x80:
                running = first
                i += 1
            size = 1 if running & 0xF0 in (0xC0, 0xD0) else 2
            message = bytes([running]) + track[i:i + size]
            i += size
            if running & 0xF0 in (0x80, 0x90) and not keep(running & 0x0F):
                continue
            events.append((tick, message))
        body, now = b"", 0
        for tick, message in events:
            body += vlq(tick - now) + message
            now = tick
        tracks.append(b"MTrk" + struct.pack(">I", len(body)) + body)
    header = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division)
    return header + b"".join(tracks)


def levels(wav, effect=()):
    """RMS and peak in dBFS, after a sox effect when given."""
    out = subprocess.run(["sox", str(wav), "-n", *effect, "stats"], capture_output=True,
                         text=True, check=True).stderr
    values = {}
    for line in out.splitlines():
        for name in ("RMS lev dB", "Pk lev dB"):
            if line.startswith(name):
                values[name] = float(line.split()[3])
    return values["RMS lev dB"], values["Pk lev dB"]


def render(kind, song, wav, koru):
    if kind == "fluidr3":
        command = ["fluidsynth", "-ni", "-F", str(wav), "-r", "44100", SOUNDFONT, str(song)]
    else:
        command = [str(koru), str(song), "-o", str(wav), "--max-tail", "3"]
        if kind == "gm":
            command.append("--gm")
    subprocess.run(command, capture_output=True, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("songs", nargs="+", type=pathlib.Path)
    parser.add_argument("--koru-render", type=pathlib.Path, default=ROOT / "build" / "koru-render")
    arguments = parser.parse_args()
    kinds = ("koru", "gm", "fluidr3")
    print("song: mix RMS/peak (KORU mode, GM mode, FluidR3) | drums - rest (same three) | "
          "drums above 4 kHz, below 250 Hz (GM mode, FluidR3)")
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        for song in arguments.songs:
            parts = {"mix": song.read_bytes(),
                     "drums": keep_notes(song, lambda c: c == DRUM_CHANNEL),
                     "rest": keep_notes(song, lambda c: c != DRUM_CHANNEL)}
            measured = {}
            for part, data in parts.items():
                mid = work / f"{part}.mid"
                mid.write_bytes(data)
                for kind in kinds:
                    wav = work / f"{part}-{kind}.wav"
                    render(kind, mid, wav, arguments.koru_render)
                    measured[part, kind] = levels(wav)
                    if part == "drums" and kind != "koru":
                        rms = measured[part, kind][0]
                        measured["high", kind] = levels(wav, ("sinc", "4000"))[0] - rms
                        measured["low", kind] = levels(wav, ("sinc", "-250"))[0] - rms
            mix = ", ".join(f"{measured['mix', k][0]:.1f}/{measured['mix', k][1]:.1f}" for k in kinds)
            drums = ", ".join(f"{measured['drums', k][0] - measured['rest', k][0]:+.1f}"
                              for k in kinds)
            spectrum = ", ".join(f"{measured['high', k]:.1f}/{measured['low', k]:.1f}"
                                 for k in ("gm", "fluidr3"))
            print(f"{song.stem}: {mix} | {drums} | {spectrum}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
