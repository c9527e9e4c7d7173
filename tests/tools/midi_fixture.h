// Builds small Standard MIDI Files in tests: a header and tracks from (delta ticks, bytes) pairs,
// each track closed with its end-of-track event.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace koru::test {

class MidiBuilder {
 public:
  explicit MidiBuilder(int ppq, int format = 1) : ppq(ppq), format(format) {}

  // Events as (delta ticks, message bytes); string literals hold the bytes.
  void track(const std::vector<std::pair<uint32_t, std::string>>& events) {
    std::string data;
    for (const auto& [delta, message] : events) {
      data += variable(delta);
      data += message;
    }
    data += std::string("\x00\xff\x2f\x00", 4);
    tracks.push_back("MTrk" + bigEndian(static_cast<uint32_t>(data.size()), 4) + data);
  }

  std::string bytes() const {
    std::string out = "MThd" + bigEndian(6, 4) + bigEndian(format, 2) +
                      bigEndian(static_cast<uint32_t>(tracks.size()), 2) + bigEndian(ppq, 2);
    for (const std::string& t : tracks) out += t;
    return out;
  }

  void save(const std::string& path) const { std::ofstream(path, std::ios::binary) << bytes(); }

 private:
  static std::string bigEndian(uint32_t value, int count) {
    std::string out;
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
  }
  static std::string variable(uint32_t value) {
    std::string out(1, static_cast<char>(value & 0x7F));
    while (value >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
  }

  int ppq;
  int format;
  std::vector<std::string> tracks;
};

}  // namespace koru::test
