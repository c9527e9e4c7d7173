#!/usr/bin/env python3
"""Writes examples/chip-demo.txt: a short piece for the emulator alone, as a register script.

Eight bars at 120 BPM on five channels: electric piano chords, a bass line, a brass lead with
vibrato from the channel's LFO, and a noise hi-hat. Run it again after changing the tones or the
notes; opm-play renders the result (see the README).
"""

import pathlib

BPM = 120
BEAT = 60.0 / BPM

# Note codes of C#, D, D#, E, F, F#, G, G#, A, A#, B, C within an octave.
NOTE_CODES = [0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14]

# Tones: connection algorithm, feedback, and per operator in the order M1, C1, M2, C2:
# (TL, AR, D1R, D1L, D2R, RR, KS, MUL, DT1, AMS-EN).
TONES = {
    "epiano": dict(con=4, fl=5, ops=[
        (38, 31, 10, 4, 3, 8, 1, 14, 3, 0),
        (0, 31, 6, 3, 2, 6, 1, 1, 3, 0),
        (30, 31, 6, 3, 2, 7, 1, 1, 7, 0),
        (6, 31, 5, 2, 2, 6, 1, 1, 0, 0),
    ]),
    "bass": dict(con=0, fl=6, ops=[
        (28, 31, 8, 4, 2, 9, 2, 0, 0, 0),
        (30, 31, 12, 6, 4, 9, 2, 1, 0, 0),
        (36, 31, 9, 3, 3, 9, 2, 1, 0, 0),
        (2, 31, 4, 2, 3, 9, 2, 1, 0, 0),
    ]),
    "brass": dict(con=5, fl=7, ops=[
        (26, 20, 4, 2, 2, 7, 1, 1, 0, 0),
        (8, 19, 3, 2, 1, 7, 1, 1, 3, 0),
        (10, 19, 3, 2, 1, 7, 1, 1, 7, 0),
        (8, 20, 3, 2, 1, 7, 1, 2, 0, 0),
    ]),
    "hihat": dict(con=7, fl=0, ops=[
        (127, 31, 0, 0, 0, 15, 0, 1, 0, 0),
        (127, 31, 0, 0, 0, 15, 0, 1, 0, 0),
        (127, 31, 0, 0, 0, 15, 0, 1, 0, 0),
        (10, 31, 20, 15, 0, 14, 0, 1, 0, 0),
    ]),
}

# Register slot of each operator (M1, C1, M2, C2) of channel ch: M1 ch, M2 8 + ch, C1 16 + ch,
# C2 24 + ch.
SLOT_BASE = [0, 16, 8, 24]


def key_code(note):
    """MIDI note number to the chip's key code at the 3.58 MHz clock (A4 = 0x4A)."""
    octave, index = divmod(note - 1, 12)
    return ((octave - 1) << 4) | NOTE_CODES[index]


class Script:
    def __init__(self):
        self.lines = []

    def write(self, seconds, reg, data):
        self.lines.append((seconds, len(self.lines), f"{seconds:.6f}s {reg:02X} {data:02X}"))

    def tone(self, t, ch, name, pan=64, volume=127):
        tone = TONES[name]
        self.write(t, 0x00, ch)
        self.write(t, 0x02, volume)
        self.write(t, 0x04, 127)
        self.write(t, 0x03, pan)
        self.write(t, 0x20 + ch, (tone["fl"] << 3) | tone["con"])
        for i, (tl, ar, d1r, d1l, d2r, rr, ks, mul, dt1, ame) in enumerate(tone["ops"]):
            slot = SLOT_BASE[i] + ch
            self.write(t, 0x40 + slot, (dt1 << 4) | mul)
            self.write(t, 0x60 + slot, tl)
            self.write(t, 0x80 + slot, (ks << 6) | ar)
            self.write(t, 0xA0 + slot, (ame << 7) | d1r)
            self.write(t, 0xC0 + slot, d2r)
            self.write(t, 0xE0 + slot, (d1l << 4) | rr)

    def note(self, start, length, ch, note, operators=0x78):
        self.write(start, 0x28 + ch, key_code(note))
        self.write(start, 0x30 + ch, 0)
        self.write(start, 0x08, operators | ch)
        self.write(start + length, 0x08, ch)

    def text(self):
        header = [
            "# KORU chip demo, written by examples/make_chip_demo.py: TIME REG DATA per line.",
            "# Render it with: build/opm-play examples/chip-demo.txt -o chip-demo.wav",
        ]
        body = [line for _, _, line in sorted(self.lines)]
        return "\n".join(header + body) + "\n"


def main():
    s = Script()
    s.write(0.0, 0x06, 1)  # output filter on
    for ch in range(3):
        s.tone(0.0, ch, "epiano", pan=[40, 64, 88][ch], volume=112)
    s.tone(0.0, 3, "bass", volume=120)
    s.tone(0.0, 4, "brass", pan=70, volume=104)
    s.tone(0.0, 7, "hihat", pan=90, volume=90)
    # Vibrato on the brass: channel 4's own LFO, triangle at about 5 Hz, PMS 3 and a slow onset
    # by raising the depth after the first bars.
    s.write(0.0, 0x00, 4)
    s.write(0.0, 0x18, 200)
    s.write(0.0, 0x1B, 2)
    s.write(0.0, 0x19, 0x80)
    s.write(0.0, 0x3C, 0x30)
    s.write(4 * 4 * BEAT, 0x00, 4)
    s.write(4 * 4 * BEAT, 0x19, 0x80 | 40)
    # Noise on channel 7's C2: NFRQ 28 is a bright hiss.
    s.write(0.0, 0x00, 7)
    s.write(0.0, 0x0F, 0x80 | 28)

    chords = [(57, 60, 64), (53, 57, 60), (55, 59, 62), (52, 55, 59)]  # Am F G Em
    bass = [45, 41, 43, 40]
    melody = [(76, 1), (74, 0.5), (72, 0.5), (71, 1), (72, 1), (69, 2), (67, 1), (69, 1),
              (72, 1.5), (71, 0.5), (67, 2), (64, 2), (76, 1), (77, 1), (79, 2), (76, 2),
              (74, 1), (72, 1), (71, 2)]
    for bar in range(8):
        t0 = bar * 4 * BEAT
        chord = chords[bar % 4]
        for beat in (0, 1.5, 2, 3.5):
            for ch, note in enumerate(chord):
                s.note(t0 + beat * BEAT, 0.45 * BEAT, ch, note)
        for beat, length, octave in ((0, 1.4, 0), (1.5, 0.4, 12), (2, 1.4, 0), (3.5, 0.4, 12)):
            s.note(t0 + beat * BEAT, length * BEAT, 3, bass[bar % 4] + octave - 12)
        for eighth in range(8):
            s.note(t0 + eighth * 0.5 * BEAT, 0.05, 7, 90, operators=0x40)
    t = 2 * 4 * BEAT
    for note, beats in melody:
        s.note(t, beats * BEAT * 0.9, 4, note)
        t += beats * BEAT
    s.lines.append((8 * 4 * BEAT + 2.0, len(s.lines), f"end {8 * 4 * BEAT + 2.0:.3f}s"))

    path = pathlib.Path(__file__).with_name("chip-demo.txt")
    path.write_text(s.text())
    print(f"wrote {path} ({len(s.lines)} lines)")


if __name__ == "__main__":
    main()
