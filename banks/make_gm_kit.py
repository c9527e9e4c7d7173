#!/usr/bin/env python3
"""Writes banks/koru-gm-kit.opm: KORU's drum kit for General MIDI's percussion notes 35-81 and the
GS and GM2 kits' notes around them, 27-34 (High Q to Metronome Bell) and 82-87 (Shaker to Open
Surdo).

The kit is tone text with a NOTE line per note: which kit tone the note plays, at which key (the
MIDI note the tone sounds at, whatever the channel's bend), its pan, its attenuation (TL steps of
0.75 dB on the tone's carriers) and its exclusive class (a note cuts the sounding notes of its
class: the hi-hats, the whistles, the guiros, the cuicas and the triangles). The build puts the
text into the plug-in; `koru-bank check banks/koru-gm-kit.opm` says whether it reads as a kit.
Edit the tones or the notes here and run the script again; tests/bank/kit_test.cpp measures every
note (KORU_KIT_PRINT=1 build/tests/bank/kit_tests prints the measures).

How a drum behaves in KORU, for reading the tones below (banks/make_gm_bank.py explains how the
chip's numbers sound):
- A drum ignores its note-off: the key stays on and the tone's own decay ends the sound, so a
  drum sounds the same whatever its length in the song. So every tone decays to silence with its
  key held: D1R falls to D1L, D2R from there to nothing. RR only matters to a note cut short.
- The chip has noise only on voice 7's last operator (C2). Drums whose tone has NE on take voice
  7, and a second noise drum takes it from the first. Only the hi-hats use it: they cut each other
  anyway, and a snare or a shaker beside them must not. The other bright drums make their noise
  with FM: M1 at feedback 7 or operators at high, detuned multiples give dense, inharmonic spectra.
- Noise at full level is 9 dB under one full carrier in RMS and TL hardly tames it (its level
  follows TL linearly), so the hats keep their noise at TL 100 and more, where TL still tells and
  a softer velocity plays softer.
- The chip's output low-pass (half power at a quarter of the output rate) leaves white noise a
  spectral centroid near 6 kHz, where a hi-hat or a shaker has 10-12 kHz. Their brightness comes
  from carriers at 10-13 kHz spread into bands by M1 at feedback 7 (sizzle below).
- Each note sits in the kit where FluidR3, the General MIDI SoundFont most listeners know, puts
  it: its power over the first 250 ms against the kick, snare and closed hi-hat's, and its
  spectral centroid (`scripts/compare_gm_songs.py --alone` measures both side by side). The NOTE
  lines' attenuations set the levels; the keys move a tone's centroid. The kick falls 40 dB in a
  quarter second, a thump with a beater (C2 at six times the thump's pitch, dying faster); the
  snare is a body at the key's pitch (C2) under a rattle (C1 driven by M1 at feedback 7).
"""

import pathlib

from make_gm_bank import HEADER, op, tone, tone_lines, write_text

HERE = pathlib.Path(__file__).parent
OUT = HERE / "koru-gm-kit.opm"

KIT_HEADER = [
    "//KORU drum kit: each NOTE line gives a percussion note its tone from below",
    "//NOTE: [Note] [Tone] [Key] [Pan] [Attenuation] [Class] [Name]",
] + HEADER[1:]

# The kit's tones, in the order the NOTE lines number them.
def struck(name, key_ops, d1r, d2r, fl=0, con=4, **lfo):
    """A two-pair tone (alg 4 unless given) whose four operators share one decay."""
    m1, c1, m2, c2 = key_ops
    # The carriers (C1 and C2 in alg 4) play 6 TL steps (4.5 dB) above the levels written: the
    # kit sits that much nearer the bank's tones than the noise alone would let it.
    ops = [op(d1r=d1r + extra, d2r=d2r + extra, rr=9, d1l=d1l,
              tl=max(tl - 6, 0) if i in (1, 3) and tl < 127 else tl, ks=ks, mul=mul, dt2=dt2, am=am)
           for i, (tl, mul, dt2, extra, d1l, ks, am) in enumerate((m1, c1, m2, c2))]
    return tone(name, con, fl, *ops, **lfo)


def sizzle(name, d1r, d2r, d1l, buzz_tl, c1, m2, c2, noise=None):
    """A bright rattle (alg 5): M1 at feedback 7 and MUL 1, a buzz, spreads the three carriers C1,
    M2 and C2, each (TL, MUL, DT2), into bands around them. At key 60, MUL 13 and 15 with DT2 2
    sit at 10.7 and 12.3 kHz, MUL 15 with DT2 1 at 11.1 kHz. With `noise` (NFRQ) C2 plays noise
    instead. The chip's output low-pass (half power at a quarter of the output rate) leaves noise
    alone a centroid near 6 kHz, so the shakers, the jingles and the hats' sizzle come from the
    high bands."""
    def carrier(tl, mul, dt2):
        return op(d1r=d1r, d2r=d2r, rr=10, d1l=d1l, tl=tl, mul=mul, dt2=dt2)
    return tone(name, 5, 7, op(d1r=d1r, d2r=d2r, rr=10, d1l=d1l, tl=buzz_tl, mul=1),
                carrier(*c1), carrier(*m2), carrier(*c2), noise=noise)


def hat(name, d1r, d2r, d1l, noise_tl, metal_tl):
    """A hi-hat: the noise on C2 under two metal bands at 10.7 and 12.3 kHz (key 60)."""
    return sizzle(name, d1r, d2r, d1l, 20, (metal_tl, 13, 2), (metal_tl + 2, 15, 2),
                  (noise_tl, 0, 0), noise=31)


def o(tl, mul=0, dt2=0, faster=0, d1l=4, ks=1, am=False):
    """An operator of a struck tone: level, multiple, DT2, how much faster it decays."""
    return (tl, mul, dt2, faster, d1l, ks, am)


TONES = {
    "Kick": tone("Kick", 4, 0,
                 op(d1r=24, d2r=18, rr=9, d1l=6, tl=16, ks=0, mul=1),
                 op(d1r=18, d2r=16, rr=9, d1l=4, tl=4, ks=0),
                 op(d1r=26, d2r=24, rr=9, d1l=8, tl=24, ks=0, mul=5),
                 op(d1r=23, d2r=22, rr=9, d1l=8, tl=0, ks=0, mul=3)),
    "Snare": tone("Snare", 4, 7,
                  op(d1r=16, d2r=14, rr=9, d1l=6, tl=0, mul=0),
                  op(d1r=16, d2r=14, rr=9, d1l=5, tl=14, mul=3, dt2=1),
                  op(d1r=22, d2r=18, rr=9, d1l=6, tl=30, mul=1),
                  op(d1r=19, d2r=16, rr=9, d1l=5, tl=0)),
    # The hats: the noise on C2 and three bright, detuned carriers over it for the metal.
    "Closed Hat": hat("Closed Hat", 17, 16, 6, 102, 18),
    "Open Hat": hat("Open Hat", 10, 9, 4, 104, 31),
    "Tom": tone("Tom", 4, 0,
                op(d1r=18, d2r=14, rr=9, d1l=6, tl=26, ks=0, mul=0),
                op(d1r=15, d2r=13, rr=9, d1l=3, tl=0, ks=0),
                op(d1r=25, d2r=22, rr=9, d1l=8, tl=30, ks=0, mul=5),
                op(d1r=23, d2r=20, rr=9, d1l=8, tl=0, ks=0, mul=3)),
    # The surdo: a deep tom that rings longer, with less of the stick.
    "Surdo": tone("Surdo", 4, 0,
                  op(d1r=16, d2r=12, rr=9, d1l=6, tl=26, ks=0, mul=0),
                  op(d1r=14, d2r=13, rr=9, d1l=3, tl=0, ks=0),
                  op(d1r=25, d2r=22, rr=9, d1l=8, tl=34, ks=0, mul=5),
                  op(d1r=23, d2r=20, rr=9, d1l=8, tl=8, ks=0, mul=3)),
    "Crash": struck("Crash", (o(6, 13, 2), o(12, 9, 3), o(10, 15, 1), o(14, 7, 3)), 9, 8, fl=7),
    "Side Stick": struck("Side Stick", (o(30, 3, 0, 2), o(2, 1), o(36, 7, 1, 2), o(8, 4)),
                         19, 17),
    "Clap": struck("Clap", (o(0, 0), o(2, 5, 1), o(10, 3, 0, 1), o(6, 7, 2)), 15, 13, fl=7),
    # The ride: the sizzle's high bands spread less (the buzz at TL 28) over a ping (C2, MUL 6 and
    # DT2 3).
    "Ride": sizzle("Ride", 10, 8, 4, 28, (14, 13, 2), (16, 15, 2), (2, 6, 3)),
    "Ride Bell": struck("Ride Bell", (o(28, 2), o(8, 3), o(34, 7, 2), o(12, 5, 1)), 9, 7),
    "Tambourine": sizzle("Tambourine", 14, 12, 4, 20, (4, 13, 2), (8, 15, 2), (8, 15, 1)),
    "Cowbell": struck("Cowbell", (o(36, 1), o(8, 0), o(36, 1), o(10, 0, 2)), 14, 11),
    "Vibraslap": struck("Vibraslap", (o(4, 13), o(4, 9, 2, 0, 4, 1, True), o(8, 11, 1),
                                      o(8, 7, 3, 0, 4, 1, True)), 9, 8, fl=7,
                        lfrq=236, amd=127, wf=1, ams=3),
    "Bongo": struck("Bongo", (o(36, 1, 0, 2), o(8, 0), o(44, 3, 0, 2), o(18, 1)), 18, 16),
    "Conga": struck("Conga", (o(38, 0, 0, 2), o(8, 0), o(46, 2, 0, 2), o(20, 1)), 14, 12),
    "Mute Conga": struck("Mute Conga", (o(34, 0, 0, 2), o(2, 0), o(44, 2, 0, 2), o(14, 1)),
                         17, 15),
    "Timbale": struck("Timbale", (o(30, 3, 1, 2), o(8, 0), o(40, 5, 0, 2), o(14, 1, 2)), 13, 10),
    "Agogo": struck("Agogo", (o(30, 3, 3), o(8, 1), o(36, 5), o(12, 2, 1)), 12, 9),
    "Shaker": sizzle("Shaker", 17, 15, 4, 24, (2, 13, 2), (2, 15, 2), (4, 15, 3)),
    "Short Whistle": struck("Short Whistle", (o(50, 2), o(8, 1), o(127), o(127)), 16, 14,
                            lfrq=228, pmd=40, wf=2, pms=4),
    "Long Whistle": struck("Long Whistle", (o(50, 2), o(8, 1), o(127), o(127)), 6, 8,
                           lfrq=228, pmd=40, wf=2, pms=4),
    "Short Guiro": struck("Short Guiro", (o(10, 3), o(2, 4, 2, 0, 4, 1, True), o(14, 2, 1),
                                          o(4, 3, 3, 0, 4, 1, True)), 13, 11, fl=6,
                          lfrq=238, amd=127, wf=1, ams=3),
    "Long Guiro": struck("Long Guiro", (o(10, 3), o(2, 4, 2, 0, 4, 1, True), o(14, 2, 1),
                                        o(4, 3, 3, 0, 4, 1, True)), 9, 9, fl=6,
                         lfrq=238, amd=127, wf=1, ams=3),
    "Claves": struck("Claves", (o(40, 1), o(2, 0), o(127), o(127)), 18, 16),
    "Wood Block": struck("Wood Block", (o(34, 2, 0, 2), o(2, 0), o(40, 5, 0, 2), o(8, 2)),
                         17, 15),
    "Cuica": struck("Cuica", (o(28, 0), o(8, 0), o(28, 0), o(8, 0)), 12, 10, fl=3,
                    lfrq=190, pmd=90, wf=0, pms=5),
    "Mute Cuica": struck("Mute Cuica", (o(28, 0), o(4, 0), o(28, 0), o(4, 0)), 15, 13, fl=3,
                         lfrq=200, pmd=90, wf=0, pms=5),
    "Triangle": struck("Triangle", (o(44, 3, 1), o(10, 13, 2), o(44, 5, 2), o(14, 15, 1)), 11, 10),
    "Mute Triangle": struck("Mute Triangle", (o(44, 3, 1), o(10, 13, 2), o(44, 5, 2),
                                              o(14, 15, 1)), 16, 14),
}

# note: (name, tone, key, pan, attenuation, exclusive class). Classes: 1 the hi-hats, 2 the
# whistles, 3 the guiros, 4 the cuicas, 5 the triangles.
NOTES = {
    27: ("High Q", "Mute Conga", 64, 64, 10, 0),
    28: ("Slap", "Clap", 54, 60, 7, 0),
    29: ("Scratch Push", "Cuica", 45, 64, 19, 0),
    30: ("Scratch Pull", "Mute Cuica", 62, 64, 15, 0),
    31: ("Sticks", "Side Stick", 78, 64, 12, 0),
    32: ("Square Click", "Wood Block", 67, 64, 21, 0),
    33: ("Metronome Click", "Side Stick", 81, 64, 19, 0),
    34: ("Metronome Bell", "Agogo", 86, 64, 6, 0),
    35: ("Acoustic Bass Drum", "Kick", 34, 64, 1, 0),
    36: ("Bass Drum 1", "Kick", 36, 64, 0, 0),
    37: ("Side Stick", "Side Stick", 70, 60, 9, 0),
    38: ("Acoustic Snare", "Snare", 55, 64, 0, 0),
    39: ("Hand Clap", "Clap", 46, 58, 10, 0),
    40: ("Electric Snare", "Snare", 62, 64, 1, 0),
    41: ("Low Floor Tom", "Tom", 43, 44, 0, 0),
    42: ("Closed Hi-Hat", "Closed Hat", 60, 78, 0, 1),
    43: ("High Floor Tom", "Tom", 45, 52, 0, 0),
    44: ("Pedal Hi-Hat", "Closed Hat", 60, 78, 0, 1),
    45: ("Low Tom", "Tom", 46, 60, 5, 0),
    46: ("Open Hi-Hat", "Open Hat", 60, 78, 0, 1),
    47: ("Low-Mid Tom", "Tom", 47, 68, 5, 0),
    48: ("Hi-Mid Tom", "Tom", 49, 76, 5, 0),
    49: ("Crash Cymbal 1", "Crash", 66, 44, 8, 0),
    50: ("High Tom", "Tom", 50, 84, 7, 0),
    51: ("Ride Cymbal 1", "Ride", 68, 84, 22, 0),
    52: ("Chinese Cymbal", "Crash", 66, 36, 12, 0),
    53: ("Ride Bell", "Ride Bell", 76, 84, 25, 0),
    54: ("Tambourine", "Tambourine", 62, 86, 1, 0),
    55: ("Splash Cymbal", "Crash", 79, 52, 14, 0),
    56: ("Cowbell", "Cowbell", 86, 80, 13, 0),
    57: ("Crash Cymbal 2", "Crash", 69, 88, 9, 0),
    58: ("Vibraslap", "Vibraslap", 72, 32, 8, 0),
    59: ("Ride Cymbal 2", "Ride", 70, 92, 21, 0),
    60: ("Hi Bongo", "Bongo", 81, 88, 3, 0),
    61: ("Low Bongo", "Bongo", 74, 80, 0, 0),
    62: ("Mute Hi Conga", "Mute Conga", 76, 40, 10, 0),
    63: ("Open Hi Conga", "Conga", 67, 40, 4, 0),
    64: ("Low Conga", "Conga", 60, 48, 3, 0),
    65: ("High Timbale", "Timbale", 65, 92, 8, 0),
    66: ("Low Timbale", "Timbale", 58, 84, 7, 0),
    67: ("High Agogo", "Agogo", 84, 100, 15, 0),
    68: ("Low Agogo", "Agogo", 79, 100, 17, 0),
    69: ("Cabasa", "Shaker", 62, 40, 0, 0),
    70: ("Maracas", "Shaker", 59, 88, 8, 0),
    71: ("Short Whistle", "Short Whistle", 92, 100, 0, 2),
    72: ("Long Whistle", "Long Whistle", 88, 100, 12, 2),
    73: ("Short Guiro", "Short Guiro", 60, 32, 12, 3),
    74: ("Long Guiro", "Long Guiro", 60, 32, 21, 3),
    75: ("Claves", "Claves", 96, 96, 1, 0),
    76: ("Hi Wood Block", "Wood Block", 75, 92, 7, 0),
    77: ("Low Wood Block", "Wood Block", 70, 84, 7, 0),
    78: ("Mute Cuica", "Mute Cuica", 66, 36, 3, 4),
    79: ("Open Cuica", "Cuica", 53, 36, 1, 4),
    80: ("Mute Triangle", "Mute Triangle", 62, 100, 1, 5),
    81: ("Open Triangle", "Triangle", 60, 100, 9, 5),
    82: ("Shaker", "Shaker", 60, 80, 7, 0),
    83: ("Jingle Bell", "Tambourine", 59, 76, 5, 0),
    84: ("Bell Tree", "Triangle", 59, 72, 38, 0),
    85: ("Castanets", "Wood Block", 84, 56, 16, 0),
    86: ("Mute Surdo", "Surdo", 37, 64, 4, 0),
    87: ("Open Surdo", "Surdo", 35, 64, 0, 0),
}


def write_kit():
    names = list(TONES)
    lines = list(KIT_HEADER)
    for number in sorted(NOTES):
        name, tone_name, key, pan, attenuation, klass = NOTES[number]
        lines.append(f"NOTE:{number:3d} {names.index(tone_name):3d} {key:3d} {pan:3d} "
                     f"{attenuation:3d} {klass:3d} {name}")
    for number, tone_name in enumerate(names):
        lines += tone_lines(number, TONES[tone_name])
    write_text(OUT, lines)


if __name__ == "__main__":
    write_kit()
    print("wrote", OUT)
