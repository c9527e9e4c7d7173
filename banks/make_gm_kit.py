#!/usr/bin/env python3
"""Writes banks/koru-gm-kit.opm: KORU's drum kit for General MIDI's percussion notes 35-81.

The kit is tone text with a NOTE line per note: which kit tone the note plays, at which key (the
MIDI note the tone sounds at, whatever the channel's bend), its pan, its attenuation (TL steps of
0.75 dB on the tone's carriers) and its exclusive class (a note cuts the sounding notes of its
class: the hi-hats, the whistles, the guiros, the cuicas and the triangles). The build puts the
text into the plug-in; `koru-bank check banks/koru-gm-kit.opm` says whether it reads as a kit.
Edit the tones or the notes here and run the script again; tests/bank measures every note.

How a drum behaves in KORU, for reading the tones below (banks/make_gm_bank.py explains how the
chip's numbers sound):
- A drum ignores its note-off: the key stays on and the tone's own decay ends the sound, so a
  drum sounds the same whatever its length in the song. So every tone decays to silence with its
  key held: D1R falls to D1L, D2R from there to nothing. RR only matters to a note cut short.
- The chip has noise only on voice 7's last operator (C2). Drums whose tone has NE on take voice
  7, and a second noise drum takes it from the first. Only the hi-hats use it: they cut each other
  anyway, and a snare or a shaker beside them must not. The other bright drums make their noise
  with FM: M1 at feedback 7 or operators at high, detuned multiples give dense, inharmonic spectra.
- Noise at full level is 9 dB under one full carrier in RMS and TL hardly tames it, so the tonal
  drums keep their carriers lower than the bank's tones do and the kit plays at one level.
"""

import pathlib

from make_gm_bank import HEADER, op, tone, OFF, M1, C1, M2, C2, ALL

HERE = pathlib.Path(__file__).parent
OUT = HERE / "koru-gm-kit.opm"

KIT_HEADER = [
    "//KORU drum kit: each NOTE line gives a percussion note its tone from below",
    "//NOTE: [Note] [Tone] [Key] [Pan] [Attenuation] [Class] [Name]",
] + HEADER[1:]

# The kit's tones, in the order the NOTE lines number them.
TONES = {
    "Kick": tone("Kick", 4, 0,
                 op(d1r=20, d2r=14, rr=9, d1l=6, tl=26, ks=0, mul=1),
                 op(d1r=14, d2r=11, rr=9, d1l=3, tl=6, ks=0),
                 op(d1r=26, d2r=22, rr=9, d1l=10, tl=40, ks=0, mul=3),
                 op(d1r=24, d2r=20, rr=9, d1l=10, tl=24, ks=0, mul=1)),
    "Snare": tone("Snare", 4, 7,
                  op(d1r=16, d2r=14, rr=9, d1l=6, tl=0, mul=0),
                  op(d1r=15, d2r=13, rr=9, d1l=5, tl=10, mul=5, dt2=1),
                  op(d1r=20, d2r=16, rr=9, d1l=6, tl=40, mul=1),
                  op(d1r=17, d2r=14, rr=9, d1l=5, tl=10)),
    "Closed Hat": tone("Closed Hat", 7, 0,
                       OFF, OFF, OFF,
                       op(d1r=24, d2r=20, rr=10, d1l=6, tl=0),
                       slot=C2, noise=31),
    "Open Hat": tone("Open Hat", 7, 0,
                     OFF, OFF, OFF,
                     op(d1r=13, d2r=11, rr=10, d1l=4, tl=0),
                     slot=C2, noise=31),
    "Tom": tone("Tom", 4, 0,
                op(d1r=18, d2r=12, rr=9, d1l=6, tl=30, ks=0, mul=0),
                op(d1r=12, d2r=10, rr=9, d1l=3, tl=6, ks=0),
                op(d1r=24, d2r=20, rr=9, d1l=10, tl=44, ks=0, mul=2, dt2=1),
                op(d1r=22, d2r=18, rr=9, d1l=10, tl=22, ks=0, mul=1)),
    "Crash": tone("Crash", 4, 7,
                  op(d1r=6, d2r=5, rr=7, d1l=3, tl=6, mul=13, dt2=2),
                  op(d1r=7, d2r=6, rr=7, d1l=3, tl=12, mul=9, dt2=3),
                  op(d1r=6, d2r=5, rr=7, d1l=3, tl=10, mul=15, dt2=1),
                  op(d1r=7, d2r=6, rr=7, d1l=3, tl=14, mul=7, dt2=3)),
}

# note: (name, tone, key, pan, attenuation, class)
NOTES = {
    35: ("Acoustic Bass Drum", "Kick", 31, 64, 0, 0),
    36: ("Bass Drum 1", "Kick", 33, 64, 0, 0),
    38: ("Acoustic Snare", "Snare", 55, 64, 0, 0),
    40: ("Electric Snare", "Snare", 58, 64, 0, 0),
    41: ("Low Floor Tom", "Tom", 38, 44, 0, 0),
    42: ("Closed Hi-Hat", "Closed Hat", 60, 78, 0, 1),
    43: ("High Floor Tom", "Tom", 41, 52, 0, 0),
    44: ("Pedal Hi-Hat", "Closed Hat", 60, 78, 8, 1),
    45: ("Low Tom", "Tom", 43, 60, 0, 0),
    46: ("Open Hi-Hat", "Open Hat", 60, 78, 0, 1),
    47: ("Low-Mid Tom", "Tom", 46, 68, 0, 0),
    48: ("Hi-Mid Tom", "Tom", 49, 76, 0, 0),
    49: ("Crash Cymbal 1", "Crash", 72, 44, 0, 0),
    50: ("High Tom", "Tom", 52, 84, 0, 0),
}


def write_kit():
    names = list(TONES)
    lines = list(KIT_HEADER)
    for number in sorted(NOTES):
        name, tone_name, key, pan, attenuation, klass = NOTES[number]
        lines.append(f"NOTE:{number:3d} {names.index(tone_name):3d} {key:3d} {pan:3d} "
                     f"{attenuation:3d} {klass:3d} {name}")
    for number, tone_name in enumerate(names):
        t = TONES[tone_name]
        lines.append("")
        lines.append(f"@:{number} {t['name']}")
        lines.append("LFO:" + " ".join(f"{v:3d}" for v in t["lfo"]))
        lines.append("CH:" + " ".join(f"{v:3d}" for v in t["ch"]))
        for label, values in zip(("M1", "C1", "M2", "C2"), t["ops"]):
            lines.append(f"{label}:" + " ".join(f"{v:3d}" for v in values))
    OUT.write_bytes(("\r\n".join(lines) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    write_kit()
    print("wrote", OUT)
