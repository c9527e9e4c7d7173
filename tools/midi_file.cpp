/*
 * Turns the bytes of a Standard MIDI File into one list of channel and whole system exclusive
 * messages, merged over the tracks and timed in seconds. Parsing walks the chunks with a bounded
 * reader and first collects events and tempo changes in ticks only, because a tempo change in a
 * later track also applies to events of the tracks before it. Once the last track is read, the
 * tempo changes are sorted and summed into a map, the events are sorted, and each tick is
 * converted through that map. A fault in the structure ends the parse with a message and no
 * partial song.
 */
#include "tools/midi_file.h"

#include <algorithm>
#include <iterator>

#include "tools/input_file.h"

namespace koru {
namespace {

// A bounded reader over the file's bytes: every read checks the end first.
class Reader {
 public:
  // Keeps a view and copies nothing, so the bytes must outlive the reader and every view that
  // take() hands out.
  Reader(std::string_view data) : bytes(data) {}
  bool atEnd() const { return position >= bytes.size(); }
  // Relies on position never passing the end; otherwise the unsigned subtraction would wrap to a
  // huge count and the length checks built on it would let anything through.
  size_t left() const { return bytes.size() - position; }
  bool byte(uint8_t& out) {
    if (atEnd()) return false;
    out = static_cast<uint8_t>(bytes[position++]);
    return true;
  }
  // The most significant byte comes first: 00 00 01 E0 gives 480. When the bytes run out it
  // returns false, with out holding only the part read so far.
  bool bigEndian(int32_t count, uint32_t& out) {
    out = 0;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t b = 0;
      if (!byte(b)) return false;
      out = out << 8 | b;
    }
    return true;
  }
  // A variable-length quantity: 7 bits a byte, high bit set on all but the last; at most 4 bytes.
  bool variable(uint32_t& out) {
    // For 81 48 the first byte gives 1 and the second 1 << 7 | 0x48, which is 200. A fourth byte
    // with its high bit still set is refused, so a result is at most 0x0FFFFFFF.
    out = 0;
    for (int32_t i = 0; i < 4; ++i) {
      uint8_t b = 0;
      if (!byte(b)) return false;
      out = out << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool skip(size_t count) {
    if (count > left()) return false;
    position += count;
    return true;
  }
  // The caller must have compared count with left() first: substr would shorten the view at the
  // end, but position would still move by the full count.
  std::string_view take(size_t count) {
    const std::string_view part = bytes.substr(position, count);
    position += count;
    return part;
  }

 private:
  std::string_view bytes;
  size_t position = 0;
};

struct TempoChange {
  int64_t tick;
  uint32_t microsecondsPerQuarter;
};

// An event before its time in seconds is known. The tick, track and order fields are its sort key;
// order counts on through all tracks, so no two events share it.
struct RawEvent {
  int64_t tick;
  int32_t track;
  int32_t order;
  uint8_t status, data1, data2;
  uint32_t sysexOffset = 0, sysexSize = 0;
};

MidiReadResult failure(std::string message) {
  MidiReadResult result;
  result.error = std::move(message);
  return result;
}

// Meant for channel messages, 0x80 to 0xEF: program change (0xC0) and channel pressure (0xD0)
// carry one data byte, the others two.
int32_t dataBytesOf(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace

MidiReadResult parseMidiFile(std::string_view bytes) {
  Reader file(bytes);
  // The minimum of 14 bytes covers the chunk name, its length and the three 16-bit fields, which
  // is why the reads of those below go without a check of their results.
  if (bytes.size() < 14 || bytes.substr(0, 4) != "MThd") return failure("not a MIDI file");
  file.skip(4);
  uint32_t headerLength = 0, format = 0, trackCount = 0, division = 0;
  file.bigEndian(4, headerLength);
  if (headerLength < 6) return failure("MIDI header too short");
  file.bigEndian(2, format);
  file.bigEndian(2, trackCount);
  file.bigEndian(2, division);
  // A longer header is allowed and its extra bytes are passed over. The check for at least 6 above
  // keeps this subtraction from wrapping.
  if (!file.skip(headerLength - 6)) return failure("MIDI header runs past the end of the file");
  if (format > 1) return failure("MIDI format " + std::to_string(format) + " is not supported");
  if (division & 0x8000) return failure("SMPTE time division is not supported");
  if (division == 0) return failure("MIDI time division is 0");

  MidiSong song;
  song.format = static_cast<int32_t>(format);
  song.ticksPerQuarter = static_cast<int32_t>(division);
  std::vector<RawEvent> events;
  std::vector<TempoChange> tempos;
  int64_t lastTick = 0;
  int32_t order = 0;
  // The loop has no step of its own: t moves on only when an MTrk chunk is found, so inside a
  // track it is already the one-based number that the messages give.
  for (uint32_t t = 0; t < trackCount;) {
    if (file.left() < 8) return failure("MIDI file ends before track " + std::to_string(t + 1));
    const std::string_view id = file.take(4);
    uint32_t length = 0;
    file.bigEndian(4, length);
    if (length > file.left()) {
      return failure("track " + std::to_string(t + 1) + " claims " + std::to_string(length) +
                     " bytes but only " + std::to_string(file.left()) + " remain");
    }
    const std::string_view chunk = file.take(length);
    if (id != "MTrk") continue;  // an unknown chunk is skipped and does not count as a track
    ++t;
    ++song.tracks;
    Reader track(chunk);
    int64_t tick = 0;
    uint8_t running = 0;
    while (!track.atEnd()) {
      uint32_t delta = 0;
      if (!track.variable(delta)) return failure("track " + std::to_string(t) + " is cut short");
      // Delta times add up to an absolute tick, kept in 64 bits because a single delta can already
      // take 28. Events that are passed over still move the time on for those after them.
      tick += delta;
      uint8_t first = 0;
      if (!track.byte(first)) return failure("track " + std::to_string(t) + " is cut short");
      if (first == 0xFF) {
        uint8_t type = 0;
        uint32_t size = 0;
        if (!track.byte(type) || !track.variable(size) || size > track.left()) {
          return failure("track " + std::to_string(t) + " has a broken meta event");
        }
        const std::string_view data = track.take(size);
        if (type == 0x51 && size == 3) {
          // The three bytes are microseconds per quarter note, high byte first: 07 A1 20 is
          // 500000, or 120 BPM. A tempo of zero is dropped, as it would make all later ticks take
          // no time.
          const uint32_t tempo = static_cast<uint8_t>(data[0]) << 16 |
                                 static_cast<uint8_t>(data[1]) << 8 | static_cast<uint8_t>(data[2]);
          if (tempo > 0) tempos.push_back({tick, tempo});
        }
        // Meta events count towards the length too, so an end of track placed after the last note
        // keeps the silence before it.
        lastTick = std::max(lastTick, tick);
        if (type == 0x2F) break;  // end of track
        continue;
      }
      if (first == 0xF0 || first == 0xF7) {
        uint32_t size = 0;
        if (!track.variable(size) || size > track.left()) {
          return failure("track " + std::to_string(t) + " has a broken system exclusive");
        }
        const std::string_view data = track.take(size);
        running = 0;  // system messages cancel running status
        // A whole message (F0, its bytes, F7) is kept; the packets of one sent in parts (F0
        // without its F7, then F7 escapes) and escapes of other bytes are passed over.
        if (first == 0xF0 && size > 0 && static_cast<uint8_t>(data.back()) == 0xF7) {
          RawEvent event{tick, static_cast<int32_t>(t), order++, 0xF0, 0, 0};
          // The offset is taken before the bytes are appended. The file's size does not count the
          // F0, so it is stored by hand and sysexSize is one more: F0 05 7E 7F 09 01 F7 has size 5
          // and is kept as 6 bytes.
          event.sysexOffset = static_cast<uint32_t>(song.systemExclusive.size());
          event.sysexSize = size + 1;
          song.systemExclusive.push_back(0xF0);
          song.systemExclusive.insert(song.systemExclusive.end(), data.begin(), data.end());
          events.push_back(event);
          lastTick = std::max(lastTick, tick);
        }
        continue;
      }
      RawEvent event{tick, static_cast<int32_t>(t), order++, 0, 0, 0};
      if (first & 0x80) {
        if (first >= 0xF0) {
          return failure("track " + std::to_string(t) + " has an unexpected system message");
        }
        running = first;
        event.status = first;
        if (!track.byte(event.data1))
          return failure("track " + std::to_string(t) + " is cut short");
      } else {
        if (running == 0) {
          return failure("track " + std::to_string(t) + " has data without a status byte");
        }
        event.status = running;
        // Under running status the byte just read is not a status but already the first data byte,
        // so only the second may still have to be read.
        event.data1 = first;
      }
      if (dataBytesOf(event.status) == 2 && !track.byte(event.data2)) {
        return failure("track " + std::to_string(t) + " is cut short");
      }
      // A data byte with its high bit set is cut to 7 bits rather than refused: 0x90 becomes 0x10.
      event.data1 &= 0x7F;
      event.data2 &= 0x7F;
      events.push_back(event);
      lastTick = std::max(lastTick, tick);
    }
  }
  if (song.tracks == 0) return failure("MIDI file has no tracks");

  // Tempo map: 120 BPM until the first tempo event; changes apply from their tick on.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  // Each change's start in seconds, so a tick's time is one search away.
  std::vector<double> changeSeconds(tempos.size());
  {
    double seconds = 0.0;
    int64_t from = 0;
    double perTick = 500000.0 / 1e6 / division;
    for (size_t i = 0; i < tempos.size(); ++i) {
      // Each stretch between changes is timed at the tempo in force before the change. With 480
      // ticks a quarter and a first change at tick 960 to 250000, that change starts at 960 * 0.5
      // / 480 = 1 s, and tick 1440 falls at 1 + 480 * 0.25 / 480 = 1.25 s.
      seconds += static_cast<double>(tempos[i].tick - from) * perTick;
      changeSeconds[i] = seconds;
      from = tempos[i].tick;
      perTick = tempos[i].microsecondsPerQuarter / 1e6 / division;
    }
  }
  auto secondsAt = [&](int64_t tick) {
    // The last change at or before the tick (a change at the tick itself applies from it).
    const auto after = std::upper_bound(
        tempos.begin(), tempos.end(), tick,
        [](int64_t value, const TempoChange& change) { return value < change.tick; });
    if (after == tempos.begin()) return static_cast<double>(tick) * (500000.0 / 1e6 / division);
    // The search finds the first change beyond the tick, so the one before it is in force. Of
    // several changes at one tick the last wins, since the stable sort kept them in the order
    // read.
    const size_t i = static_cast<size_t>(after - tempos.begin()) - 1;
    return changeSeconds[i] + static_cast<double>(tick - tempos[i].tick) *
                                  (tempos[i].microsecondsPerQuarter / 1e6 / division);
  };
  std::stable_sort(events.begin(), events.end(), [](const RawEvent& a, const RawEvent& b) {
    // Ordering uses whole ticks, not seconds, so rounding cannot reorder events that fall
    // together.
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.track != b.track) return a.track < b.track;
    return a.order < b.order;
  });
  song.events.reserve(events.size());
  for (const RawEvent& e : events) {
    song.events.push_back(
        {secondsAt(e.tick), e.tick, e.status, e.data1, e.data2, e.sysexOffset, e.sysexSize});
  }
  song.lengthSeconds = secondsAt(lastTick);
  MidiReadResult result;
  result.ok = true;
  result.song = std::move(song);
  return result;
}

void startWithGeneralMidiOn(MidiSong& song) {
  for (const MidiEvent& e : song.events) {
    // The size is tested first, which keeps m[1] to m[5] inside the message. m[2], the device
    // number, is left out of the comparison on purpose.
    if (e.status != 0xF0 || e.sysexSize != sizeof kGeneralMidiOn) continue;
    const uint8_t* m = song.systemExclusive.data() + e.sysexOffset;
    if (m[1] == 0x7E && m[3] == 0x09 && m[4] == 0x01 && m[5] == 0xF7) return;
  }
  // Tick and time keep their defaults of 0, so putting the event at the front leaves the list
  // sorted. Its bytes go to the end of systemExclusive, where they do not shift the offsets the
  // other events hold.
  MidiEvent on;
  on.status = 0xF0;
  on.sysexOffset = static_cast<uint32_t>(song.systemExclusive.size());
  on.sysexSize = sizeof kGeneralMidiOn;
  song.systemExclusive.insert(song.systemExclusive.end(), std::begin(kGeneralMidiOn),
                              std::end(kGeneralMidiOn));
  song.events.insert(song.events.begin(), on);
}

MidiReadResult readMidiFile(const std::string& path) {
  std::string bytes, error;
  if (!readInputFile(path, kMaxSongBytes, bytes, error)) return failure(error);
  MidiReadResult result = parseMidiFile(bytes);
  // Only faults found by the parser get the path put in front here; an error from readInputFile is
  // passed on as it came.
  if (!result.ok) result.error = path + ": " + result.error;
  return result;
}

}  // namespace koru
