#!/usr/bin/env python3
"""Writes examples/demo.opm (a small tone bank) and examples/demo.mid (a short song for it).

KORU plays MIDI note 69 as 880 Hz with MUL 1, an octave above concert pitch, so the tones below
give their carriers MUL 0 (half) where they should sound at the written pitch. Change the tones
or the notes here and run the script again; `scripts/run-demo.sh` renders the result.
"""

import pathlib
import struct

HERE = pathlib.Path(__file__).parent

# Operator: AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN, as the tone text file orders them.
# Tone: name, LFO (LFRQ AMD PMD WF NFRQ), CH (PAN FL CON AMS PMS SLOT NE), operators M1 C1 M2 C2.
SILENT = (31, 0, 0, 15, 0, 127, 0, 1, 0, 0, 0)
TONES = [
    ("E.Piano", (0, 0, 0, 0, 0), (64, 3, 4, 0, 0, 120, 0), [
        (31, 12, 0, 7, 4, 42, 1, 14, 3, 0, 0),
        (31, 6, 2, 6, 3, 0, 1, 0, 3, 0, 0),
        (31, 8, 2, 7, 3, 32, 1, 0, 7, 0, 0),
        (31, 5, 2, 6, 2, 6, 1, 0, 0, 0, 0),
    ]),
    ("Bass", (0, 0, 0, 0, 0), (64, 6, 0, 0, 0, 120, 0), [
        (31, 6, 2, 8, 3, 28, 1, 0, 0, 0, 0),
        (31, 10, 3, 8, 4, 34, 1, 0, 0, 0, 0),
        (31, 9, 2, 8, 3, 36, 1, 1, 0, 0, 0),
        (31, 4, 3, 8, 3, 0, 1, 0, 0, 0, 0),
    ]),
    ("Brass", (196, 0, 8, 2, 0), (64, 5, 4, 0, 2, 120, 0), [
        (16, 4, 1, 7, 1, 26, 1, 0, 0, 0, 0),
        (17, 3, 1, 7, 1, 2, 1, 0, 3, 0, 0),
        (15, 4, 1, 7, 1, 30, 1, 0, 7, 0, 0),
        (18, 3, 1, 7, 1, 4, 1, 0, 0, 0, 0),
    ]),
    ("Bell", (0, 0, 0, 0, 0), (64, 0, 4, 0, 0, 120, 0), [
        (31, 8, 4, 5, 5, 30, 1, 7, 0, 0, 0),
        (31, 4, 3, 4, 6, 8, 1, 1, 0, 0, 0),
        (31, 9, 4, 5, 5, 36, 1, 5, 3, 0, 0),
        (31, 3, 2, 4, 5, 10, 1, 0, 0, 0, 0),
    ]),
    ("Organ", (0, 0, 0, 0, 0), (64, 0, 7, 0, 0, 120, 0), [
        (31, 0, 0, 9, 0, 10, 0, 0, 0, 0, 0),
        (31, 0, 0, 9, 0, 14, 0, 1, 0, 0, 0),
        (31, 0, 0, 9, 0, 20, 0, 2, 0, 0, 0),
        (31, 0, 0, 9, 0, 26, 0, 3, 0, 0, 0),
    ]),
    ("Lead", (200, 0, 10, 2, 0), (64, 7, 6, 0, 3, 120, 0), [
        (31, 2, 1, 7, 1, 24, 1, 0, 0, 0, 0),
        (31, 2, 1, 7, 1, 6, 1, 0, 0, 0, 0),
        (31, 2, 1, 7, 1, 20, 1, 0, 3, 0, 0),
        (31, 2, 1, 7, 1, 24, 1, 0, 7, 0, 0),
    ]),
    ("Snare", (0, 0, 0, 0, 20), (64, 0, 7, 0, 0, 80, 128), [
        SILENT,
        (31, 16, 12, 12, 15, 8, 0, 0, 0, 0, 0),
        SILENT,
        (31, 18, 14, 12, 15, 0, 0, 1, 0, 0, 0),
    ]),
]


def write_bank():
    lines = [
        "//Lumitone sound bank Rarovir Ver2002.04.22 ",
        "//LFO: LFRQ AMD PMD WF NFRQ",
        "//@:[Num] [Name]",
        "//CH: PAN\tFL CON AMS PMS SLOT NE",
        "//[OPname]: AR D1R D2R\tRR D1L\tTL\tKS MUL DT1 DT2 AMS-EN",
        "// KORU demo bank, written by examples/make_demo.py",
    ]
    for number, (name, lfo, ch, ops) in enumerate(TONES):
        lines.append("")
        lines.append(f"@:{number} {name}")
        lines.append("LFO:" + " ".join(f"{v:3d}" for v in lfo))
        lines.append("CH:" + " ".join(f"{v:3d}" for v in ch))
        for label, op in zip(("M1", "C1", "M2", "C2"), ops):
            lines.append(f"{label}:" + " ".join(f"{v:3d}" for v in op))
    (HERE / "demo.opm").write_bytes(("\r\n".join(lines) + "\r\n").encode())


PPQ = 480


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track(events):
    """events: (tick, bytes) in any order; returns an MTrk chunk with running status."""
    data = b""
    now = 0
    status = None
    for tick, message in sorted(events, key=lambda e: e[0]):
        data += vlq(tick - now)
        now = tick
        if message[0] < 0xF0 and message[0] == status:
            data += message[1:]
        else:
            data += message
            status = message[0] if message[0] < 0xF0 else None
    data += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def note(events, channel, start, length, pitch, velocity=100):
    events.append((start, bytes([0x90 | channel, pitch, velocity])))
    events.append((start + length, bytes([0x80 | channel, pitch, 64])))


def write_song():
    bar = 4 * PPQ
    bars = 16
    tempo = [(0, 110), (8 * bar, 120)]
    conductor = [(0, b"\xff\x03\x04Demo")]
    for tick, bpm in tempo:
        conductor.append((tick, b"\xff\x51\x03" + struct.pack(">I", 60000000 // bpm)[1:]))
    chords = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)]  # Am F C G
    roots = [33, 29, 36, 31]

    def setup(channel, program, volume, pan):
        return [(0, bytes([0xC0 | channel, program])), (0, bytes([0xB0 | channel, 7, volume])),
                (0, bytes([0xB0 | channel, 10, pan]))]

    bass = setup(1, 1, 110, 64)
    piano = setup(2, 0, 96, 48)
    lead = setup(3, 5, 92, 76)
    bell = setup(4, 3, 80, 90)
    drums = setup(9, 6, 100, 64)
    organ = setup(5, 4, 70, 40)
    for b in range(bars):
        t0 = b * bar
        chord = chords[b % 4]
        root = roots[b % 4]
        for beat, length, octave in ((0, 1.5, 0), (1.5, 0.5, 12), (2, 1, 0), (3, 0.5, 7), (3.5, 0.5, 12)):
            note(bass, 1, t0 + int(beat * PPQ), int(length * PPQ) - 20, root + octave, 110)
        for beat in (0.5, 1.5, 2.5, 3.5):
            for pitch in chord:
                note(piano, 2, t0 + int(beat * PPQ), PPQ // 2 - 10, pitch, 90)
        for beat in (1, 3):
            note(drums, 9, t0 + beat * PPQ, PPQ // 4, 60, 120)
        if b >= 4:
            note(organ, 5, t0, bar - 30, chord[0] + 12, 70)
        if b % 2 == 1:
            note(bell, 4, t0 + 3 * PPQ + PPQ // 2, PPQ, chord[2] + 24, 70)
    melody = [(76, 1), (74, 0.5), (72, 0.5), (71, 1), (72, 1), (69, 2), (67, 1), (69, 1),
              (72, 1.5), (71, 0.5), (67, 2), (64, 2), (76, 1), (77, 1), (79, 2), (76, 2),
              (74, 1), (72, 1), (71, 2), (72, 3), (None, 1)]
    t = 4 * bar
    for _ in range(2):
        for pitch, beats in melody:
            if pitch is not None:
                note(lead, 3, t, int(beats * PPQ * 0.9), pitch, 100)
            t += int(beats * PPQ)
    tracks = [conductor, bass, piano, lead, bell, drums, organ]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    (HERE / "demo.mid").write_bytes(header + b"".join(track(e) for e in tracks))


if __name__ == "__main__":
    write_bank()
    write_song()
    print("wrote", HERE / "demo.opm", "and", HERE / "demo.mid")
