#!/usr/bin/env python3
"""Writes examples/gm-song.mid: a short General MIDI song for KORU's own bank (banks/koru-gm.opm).

It starts with GM System On, which puts KORU in General MIDI mode: channel 10 plays KORU's drum
kit (kick, snare, hi-hats, crash). Besides that it uses program changes, notes, volume
(controller 7) and pan (10). The chip has eight voices for all sixteen channels, so the parts
never hold more than eight notes at once (a denser song steals the oldest notes); the hi-hats
play on voice 7, the one with the chip's noise.
Render it with `build/koru-render examples/gm-song.mid -o gm-song.wav`.
"""

import pathlib
import struct

from make_demo import PPQ, note, track

HERE = pathlib.Path(__file__).parent

# Channels (0 is MIDI channel 1), their General MIDI programs, volumes and pans.
PIANO, BASS, STRINGS, FLUTE, TRUMPET, DRUMS = 0, 1, 2, 3, 4, 9
SETUP = {
    PIANO: (0, 100, 44),     # Acoustic Grand Piano
    BASS: (33, 112, 64),     # Electric Bass (finger)
    STRINGS: (48, 84, 84),   # String Ensemble 1
    FLUTE: (73, 104, 70),    # Flute
    TRUMPET: (56, 114, 58),  # Trumpet
    DRUMS: (0, 110, 64),     # the drum kit (GM's Standard Kit, program 1)
}

# General MIDI's percussion notes used here.
KICK, SNARE, CLOSED_HAT, OPEN_HAT, CRASH = 36, 38, 42, 46, 49

GM_SYSTEM_ON = b"\xf0\x05\x7e\x7f\x09\x01\xf7"


def setup(channel):
    program, volume, pan = SETUP[channel]
    return [(0, bytes([0xC0 | channel, program])), (0, bytes([0xB0 | channel, 7, volume])),
            (0, bytes([0xB0 | channel, 10, pan]))]


def write_song():
    bar = 4 * PPQ
    # Am F C G, twice; then Dm Am F G / F G Am Am.
    chords = [(57, 60, 64), (53, 57, 60), (55, 60, 64), (55, 59, 62)] * 2 + \
             [(57, 62, 65), (57, 60, 64), (53, 57, 60), (55, 59, 62),
              (53, 57, 60), (55, 59, 62), (57, 60, 64), (57, 60, 64)]
    roots = [45, 41, 48, 43] * 2 + [38, 45, 41, 43, 41, 43, 45, 45]
    parts = {channel: setup(channel) for channel in SETUP}
    conductor = [(0, b"\xff\x03\x07GM song"), (0, b"\xff\x51\x03" + struct.pack(">I", 600000)[1:]),
                 (0, GM_SYSTEM_ON)]

    for b, (chord, root) in enumerate(zip(chords, roots)):
        t0 = b * bar
        last = b == len(chords) - 1
        # Bass: root on the beat, the fifth and the octave between.
        for beat, length, step in ((0, 1.5, 0), (1.5, 0.5, 7), (2, 1, 12), (3, 1, 7)):
            if last and beat > 0:
                break
            note(parts[BASS], BASS, t0 + int(beat * PPQ), int(length * PPQ) - 30, root + step, 100)
        # Strings hold the chord from bar 3 on, an octave up.
        if 2 <= b:
            for pitch in chord:
                note(parts[STRINGS], STRINGS, t0, bar * (2 if last else 1) - 20, pitch + 12, 80)
        # Piano: the chord broken in eighths, one note at a time.
        if not last:
            pattern = [0, 1, 2, 1, 0, 1, 2, 1]
            for i, k in enumerate(pattern):
                note(parts[PIANO], PIANO, t0 + i * PPQ // 2, PPQ // 2 - 20, chord[k], 84)
        # Drums from bar 5: kick on 1 and 3, snare on 2 and 4, closed hi-hat in eighths (open on
        # the last eighth of every fourth bar), a crash where a section starts and on the end.
        if 4 <= b:
            drums = parts[DRUMS]
            if b in (4, 8, 12) or last:
                note(drums, DRUMS, t0, PPQ // 8, CRASH, 110)
            if last:
                note(drums, DRUMS, t0, PPQ // 8, KICK, 120)
                continue
            for beat in (0, 2):
                note(drums, DRUMS, t0 + beat * PPQ, PPQ // 8, KICK, 118)
            for beat in (1, 3):
                note(drums, DRUMS, t0 + beat * PPQ, PPQ // 8, SNARE, 108)
            for i in range(8):
                hat = OPEN_HAT if i == 7 and b % 4 == 3 else CLOSED_HAT
                note(drums, DRUMS, t0 + i * PPQ // 2, PPQ // 8, hat, 96 if i % 2 == 0 else 80)

    # The tune: the flute for the first eight bars, the trumpet answers in the next eight.
    tune = [(76, 1), (74, 0.5), (72, 0.5), (71, 1), (72, 1), (69, 2), (67, 1), (69, 1),
            (72, 1.5), (71, 0.5), (67, 2), (64, 2), (None, 2), (76, 1), (77, 1), (79, 2),
            (76, 2), (74, 1), (72, 1), (71, 2)]
    answer = [(69, 1), (72, 1), (74, 1.5), (72, 0.5), (69, 2), (None, 2), (72, 1), (74, 1),
              (76, 2), (74, 1), (72, 1), (71, 2), (72, 1), (71, 1), (69, 1), (67, 1), (69, 4)]
    for channel, melody, start in ((FLUTE, tune, 0), (TRUMPET, answer, 8 * bar)):
        t = start
        for pitch, beats in melody:
            if pitch is not None:
                note(parts[channel], channel, t, int(beats * PPQ * 0.92), pitch, 100)
            t += int(beats * PPQ)

    tracks = [conductor] + [parts[channel] for channel in SETUP]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    (HERE / "gm-song.mid").write_bytes(header + b"".join(track(e) for e in tracks))


if __name__ == "__main__":
    write_song()
    print("wrote", HERE / "gm-song.mid")
