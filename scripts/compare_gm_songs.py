#!/usr/bin/env python3
"""Plays General MIDI songs through KORU and through FluidSynth with the FluidR3 SoundFont, the
General MIDI synthesizer most users know, and prints how the two compare.

For each song it renders the whole song, its drums alone (channel 10) and the rest alone, with
koru-render in KORU's own mode, with koru-render --gm, and with FluidSynth, then prints (RMS and
peak in dBFS, measured by sox):
- the mix's RMS and peak: levels and clipping;
- the drums' RMS against the rest's: how loud the drum part sits in the song;
- the drums' share of power above 4 kHz and below 250 Hz: cymbals and kicks.

With --per-note it measures each drum note instead, KORU's GM mode against FluidR3: it renders
the song's drum part whole, then each drum note alone (its hits only, as the song plays them), and
prints per note the number of hits, each synthesizer's level of the note against the whole drum
part and the note's spectral centroid, and the differences. A note's level is the power of its
hits over a window after each onset (250 ms, or up to the same note's next hit when that comes
sooner); the drum part's is its power from the first hit to a second after the last; the centroid
is that of the hits' windows together (from 20 Hz up). Rendering each note alone keeps the other
drums out of its windows. --standard-kit drops the drum channel's program changes, so that
FluidR3 plays its Standard kit (KORU has one kit) where a song picks another. With --alone and no
song it plays a file of each percussion note 27..87 alone at velocity 100 (or --velocity)
instead, the notes' levels against the mean power of notes 36, 38 and 42 (a kick, a snare and a
closed hi-hat: the core of any drum part), and adds the time each note takes to fall 40 dB under
its loudest 5 ms. --per-note and --alone need numpy (python3-numpy).

Needs what the build makes (build/koru-render and the KORU.fxb beside it) and the packages
fluidsynth, fluid-soundfont-gm and sox. Songs from Debian's openttd-openmsx package, for example:

    sudo apt-get install fluidsynth fluid-soundfont-gm sox openttd-openmsx
    scripts/compare_gm_songs.py /usr/share/games/openttd/baseset/openmsx/{be_sharp_bw_redfarn,busy_schedule}.mid
    scripts/compare_gm_songs.py --per-note /usr/share/games/openttd/baseset/openmsx/tttheme2.mid
    scripts/compare_gm_songs.py --alone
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


def read_tracks(data):
    """A Standard MIDI File's format, division and tracks, each a list of (tick, message) with
    running status written out."""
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
            events.append((tick, bytes([running]) + track[i:i + size]))
            i += size
        tracks.append(events)
    return fmt, division, tracks


def write_song(fmt, division, tracks):
    chunks = []
    for events in tracks:
        body, now = b"", 0
        for tick, message in events:
            body += vlq(tick - now) + message
            now = tick
        chunks.append(b"MTrk" + struct.pack(">I", len(body)) + body)
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(chunks), division) + b"".join(chunks)


def keep_notes(song, keep, standard_kit=False):
    """The song with the notes that `keep(channel, note)` refuses taken out; everything else
    stays, but the drum channel's program changes when `standard_kit` asks."""
    fmt, division, tracks = read_tracks(song.read_bytes())
    tracks = [[(tick, m) for tick, m in events
               if not (m[0] & 0xF0 in (0x80, 0x90) and not keep(m[0] & 0x0F, m[1]))
               and not (standard_kit and m[0] == 0xC0 | DRUM_CHANNEL)]
              for events in tracks]
    return write_song(fmt, division, tracks)


def drum_hits(song):
    """The song's drum hits as (seconds, note, velocity), through its tempo changes."""
    fmt, division, tracks = read_tracks(song.read_bytes())
    assert not division & 0x8000, "SMPTE time is not read here"
    merged = sorted((tick, m) for events in tracks for tick, m in events)
    hits, last_tick, seconds, tempo = [], 0, 0.0, 500000
    for tick, m in merged:
        seconds += (tick - last_tick) * tempo / 1e6 / division
        last_tick = tick
        if m[0] == 0xFF and m[1] == 0x51:
            tempo = int.from_bytes(m[-3:], "big")
        elif m[0] == 0x90 | DRUM_CHANNEL and m[2] > 0:
            hits.append((seconds, m[1], m[2]))
    return hits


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


RATE = 44100
WINDOW = 0.25  # seconds of a hit measured after its onset, at most
# The percussion notes of General MIDI (35..81) and of the GS and GM2 kits around them (27..34,
# 82..87), by name.
DRUM_NAMES = {
    27: "High Q", 28: "Slap", 29: "Scratch Push", 30: "Scratch Pull", 31: "Sticks",
    32: "Square Click", 33: "Metronome Click", 34: "Metronome Bell",
    35: "Acoustic Bass Drum", 36: "Bass Drum 1", 37: "Side Stick", 38: "Acoustic Snare",
    39: "Hand Clap", 40: "Electric Snare", 41: "Low Floor Tom", 42: "Closed Hi-Hat",
    43: "High Floor Tom", 44: "Pedal Hi-Hat", 45: "Low Tom", 46: "Open Hi-Hat",
    47: "Low-Mid Tom", 48: "Hi-Mid Tom", 49: "Crash Cymbal 1", 50: "High Tom",
    51: "Ride Cymbal 1", 52: "Chinese Cymbal", 53: "Ride Bell", 54: "Tambourine",
    55: "Splash Cymbal", 56: "Cowbell", 57: "Crash Cymbal 2", 58: "Vibraslap",
    59: "Ride Cymbal 2", 60: "Hi Bongo", 61: "Low Bongo", 62: "Mute Hi Conga",
    63: "Open Hi Conga", 64: "Low Conga", 65: "High Timbale", 66: "Low Timbale",
    67: "High Agogo", 68: "Low Agogo", 69: "Cabasa", 70: "Maracas", 71: "Short Whistle",
    72: "Long Whistle", 73: "Short Guiro", 74: "Long Guiro", 75: "Claves",
    76: "Hi Wood Block", 77: "Low Wood Block", 78: "Mute Cuica", 79: "Open Cuica",
    80: "Mute Triangle", 81: "Open Triangle", 82: "Shaker", 83: "Jingle Bell",
    84: "Bell Tree", 85: "Castanets", 86: "Mute Surdo", 87: "Open Surdo",
}


def read_mid(wav):
    """A WAV file's mid signal ((left + right) / 2) as floats: 16- or 24-bit PCM or 32-bit float."""
    import numpy
    data = pathlib.Path(wav).read_bytes()
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            samples = body
        at += 8 + size + (size & 1)
    _, channels, rate, _, _, bits = fmt
    assert rate == RATE, f"{wav} plays at {rate} Hz"
    if bits == 16:
        x = numpy.frombuffer(samples, "<i2") / 32768.0
    elif bits == 24:
        b = numpy.frombuffer(samples, numpy.uint8).reshape(-1, 3).astype(numpy.int32)
        x = ((b[:, 0] | b[:, 1] << 8 | b[:, 2] << 16) << 8 >> 8) / 8388608.0
    else:
        x = numpy.frombuffer(samples, "<f4").astype(float)
    return x.reshape(-1, channels).mean(axis=1)


def hit_windows(onsets, end):
    """(start, stop) sample windows after each onset: WINDOW, or up to the next onset."""
    windows = []
    for i, t in enumerate(onsets):
        stop = min(t + WINDOW, onsets[i + 1] if i + 1 < len(onsets) else t + WINDOW, end)
        start = int(round(t * RATE))
        if int(round(stop * RATE)) - start >= RATE // 100:
            windows.append((start, int(round(stop * RATE))))
    return windows


def note_measures(x, windows):
    """Mean power (dB) and spectral centroid (Hz, from 20 Hz) over a note's hit windows."""
    import numpy
    size = int(WINDOW * RATE)
    fft = 1 << (size - 1).bit_length()
    energy, length, spectrum = 0.0, 0, numpy.zeros(fft // 2 + 1)
    for start, stop in windows:
        part = x[start:stop]
        energy += float(numpy.dot(part, part))
        length += len(part)
        spectrum += numpy.abs(numpy.fft.rfft(part, fft)) ** 2
    hz = numpy.arange(len(spectrum)) * RATE / fft
    band = hz >= 20.0
    centroid = float((spectrum[band] * hz[band]).sum() / max(spectrum[band].sum(), 1e-30))
    return 10 * numpy.log10(max(energy / max(length, 1), 1e-30)), centroid


def fall_time(x, start, drop=40.0):
    """Seconds from a hit's loudest 5 ms (within 2 s of `start`) until its 5 ms power stays
    `drop` dB under that."""
    import numpy
    step = RATE // 200
    part = x[start:start + 2 * RATE]
    frames = part[:len(part) // step * step].reshape(-1, step)
    power = 10 * numpy.log10(numpy.maximum((frames ** 2).mean(axis=1), 1e-30))
    peak = int(power.argmax())
    above = numpy.nonzero(power[peak:] > power[peak] - drop)[0]
    return (above[-1] + 1) * step / RATE if len(above) else 0.0


def song_midi(notes, spacing, hold, velocity=100):
    """A format 0 song: GM System On, then each drum note alone, `spacing` seconds apart."""
    ticks = 480  # per quarter note at 120 bpm: 960 per second
    events = [(0, b"\xf0" + vlq(5) + b"\x7e\x7f\x09\x01\xf7")]
    for i, n in enumerate(notes):
        at = int((1 + i * spacing) * 960)
        events += [(at, bytes([0x90 | DRUM_CHANNEL, n, velocity])),
                   (at + int(hold * 960), bytes([0x80 | DRUM_CHANNEL, n, 0]))]
    events.append((int((1 + len(notes) * spacing) * 960), b"\xff\x2f\x00"))
    return write_song(0, ticks, [sorted(events)])


def per_note(song, work, koru, standard_kit):
    """{note: (hits, {kind: (level against the part, centroid)})} for a song's drum notes."""
    import numpy
    hits = drum_hits(song)
    drums = work / "drums.mid"
    drums.write_bytes(keep_notes(song, lambda c, n: c == DRUM_CHANNEL, standard_kit))
    first, last = hits[0][0], hits[-1][0] + 1.0
    part = {}
    for kind in ("gm", "fluidr3"):
        wav = work / f"drums-{kind}.wav"
        render(kind, drums, wav, koru)
        x = read_mid(wav)[int(first * RATE):int(last * RATE)]
        part[kind] = 10 * numpy.log10(max(float(numpy.dot(x, x)) / max(len(x), 1), 1e-30))
    result = {}
    for note in sorted({n for _, n, _ in hits}):
        onsets = [t for t, n, _ in hits if n == note]
        alone = work / f"note{note}.mid"
        alone.write_bytes(keep_notes(song, lambda c, n: c == DRUM_CHANNEL and n == note,
                                     standard_kit))
        measured = {}
        for kind in ("gm", "fluidr3"):
            wav = work / f"note{note}-{kind}.wav"
            render(kind, alone, wav, koru)
            x = read_mid(wav)
            level, centroid = note_measures(x, hit_windows(onsets, len(x) / RATE))
            measured[kind] = (level - part[kind], centroid)
        result[note] = (len(onsets), measured)
    return result


def notes_alone(work, koru, velocity):
    """{note: (1, {kind: (level against notes 36, 38, 42, centroid, 40 dB fall)})} for every
    percussion note played alone at `velocity`."""
    import numpy
    notes, spacing = sorted(DRUM_NAMES), 3.0
    song = work / "alone.mid"
    song.write_bytes(song_midi(notes, spacing, 0.1, velocity))
    onsets = [1 + i * spacing for i in range(len(notes))]
    measured = {}
    for kind in ("gm", "fluidr3"):
        wav = work / f"alone-{kind}.wav"
        render(kind, song, wav, koru)
        x = read_mid(wav)
        for note, t in zip(notes, onsets):
            level, centroid = note_measures(x, hit_windows([t], t + WINDOW))
            measured[note, kind] = (level, centroid, fall_time(x, int(t * RATE)))
    core = {kind: 10 * numpy.log10(numpy.mean([10 ** (measured[n, kind][0] / 10)
                                               for n in (36, 38, 42)]))
            for kind in ("gm", "fluidr3")}
    print(f"notes 36, 38, 42 together: KORU {core['gm']:.1f} dBFS, "
          f"FluidR3 {core['fluidr3']:.1f} dBFS")
    return {n: (1, {k: (measured[n, k][0] - core[k],) + measured[n, k][1:]
                    for k in ("gm", "fluidr3")}) for n in notes}


def print_per_note(title, result):
    print(f"{title}: note name hits | level against the part dB (KORU, FluidR3, difference) | "
          "centroid Hz (KORU, FluidR3, ratio)" + (" | 40 dB fall s (KORU, FluidR3)"
                                                  if any(len(m["gm"]) > 2 for _, m in
                                                         result.values()) else ""))
    for note, (count, m) in sorted(result.items()):
        (kl, kc, *kf), (fl, fc, *ff) = m["gm"], m["fluidr3"]
        line = (f"{note:3d} {DRUM_NAMES.get(note, '?'):18s} {count:4d} | {kl:6.1f} {fl:6.1f} "
                f"{kl - fl:+5.1f} | {kc:6.0f} {fc:6.0f} {kc / max(fc, 1e-9):5.2f}")
        if kf:
            line += f" | {kf[0]:5.2f} {ff[0]:5.2f}"
        print(line)
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("songs", nargs="*", type=pathlib.Path)
    parser.add_argument("--koru-render", type=pathlib.Path, default=ROOT / "build" / "koru-render")
    parser.add_argument("--per-note", action="store_true",
                        help="each drum note's level against the drum part and its centroid")
    parser.add_argument("--alone", action="store_true",
                        help="each percussion note played alone (27..87), measured as --per-note")
    parser.add_argument("--standard-kit", action="store_true",
                        help="--per-note: drop the drum channel's program changes, so that "
                             "FluidR3 plays its Standard kit, the one KORU has")
    parser.add_argument("--velocity", type=int, default=100, choices=range(1, 128),
                        metavar="1..127", help="the velocity --alone plays at (100)")
    arguments = parser.parse_args()
    if arguments.alone or arguments.per_note:
        with tempfile.TemporaryDirectory() as folder:
            work = pathlib.Path(folder)
            if arguments.alone:
                print_per_note("notes alone", notes_alone(work, arguments.koru_render,
                                                          arguments.velocity))
            for song in arguments.songs if arguments.per_note else ():
                print_per_note(song.stem, per_note(song, work, arguments.koru_render,
                                                   arguments.standard_kit))
        return
    if not arguments.songs:
        parser.error("no song given")
    kinds = ("koru", "gm", "fluidr3")
    print("song: mix RMS/peak (KORU mode, GM mode, FluidR3) | drums - rest (same three) | "
          "drums above 4 kHz, below 250 Hz (GM mode, FluidR3)")
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        for song in arguments.songs:
            parts = {"mix": song.read_bytes(),
                     "drums": keep_notes(song, lambda c, n: c == DRUM_CHANNEL),
                     "rest": keep_notes(song, lambda c, n: c != DRUM_CHANNEL)}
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
