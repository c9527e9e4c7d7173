/*
 * Writes the settings as a small tagged block and reads it back by walking its key, length and
 * value entries. The reader fills a local copy and hands it over only when the whole walk
 * succeeds, so a bad block leaves the defaults.
 */
#include "files/instance_settings.h"

namespace koru {
namespace {

constexpr uint8_t kMagic[4] = {'K', 'S', 'e', 't'};

// The keys of the entries; a key once given keeps its meaning.
constexpr uint8_t kGeneralMidiKey = 1;  // one byte: 0 off, 1 on

}  // namespace

size_t writeInstanceSettings(const InstanceSettings& settings, uint8_t* out) {
  constexpr size_t kEntries = kSettingsBlockSize - kSettingsHeaderSize;
  for (size_t i = 0; i < 4; ++i) out[i] = kMagic[i];
  out[4] = kSettingsVersion;
  out[5] = static_cast<uint8_t>(kEntries & 0xFF);
  out[6] = static_cast<uint8_t>(kEntries >> 8);
  out[7] = kGeneralMidiKey;
  out[8] = 1;
  out[9] = settings.generalMidi ? 1 : 0;
  return kSettingsBlockSize;
}

SettingsStatus readInstanceSettings(const uint8_t* bytes, size_t size, InstanceSettings& settings) {
  settings = InstanceSettings{};
  if (bytes == nullptr || size < kSettingsHeaderSize) return SettingsStatus::kAbsent;
  for (size_t i = 0; i < 4; ++i) {
    if (bytes[i] != kMagic[i]) return SettingsStatus::kAbsent;
  }
  const size_t length = bytes[5] | static_cast<size_t>(bytes[6]) << 8;
  // Comparing against the remaining bytes avoids a sum; size is at least the header's 7 here, so
  // the subtraction cannot wrap.
  if (length > size - kSettingsHeaderSize) return SettingsStatus::kMalformed;
  InstanceSettings read;
  const uint8_t* entry = bytes + kSettingsHeaderSize;
  const uint8_t* end = entry + length;
  while (entry != end) {
    // The first test makes sure that the length byte exists before the second reads it. A single
    // leftover byte is malformed, while an entry with an empty value is accepted.
    if (end - entry < 2 || end - entry - 2 < entry[1]) return SettingsStatus::kMalformed;
    const uint8_t key = entry[0];
    const uint8_t valueSize = entry[1];
    const uint8_t* value = entry + 2;
    // If the key occurs twice, the later entry wins.
    if (key == kGeneralMidiKey && valueSize >= 1) read.generalMidi = value[0] != 0;
    entry = value + valueSize;
  }
  settings = read;
  return SettingsStatus::kRead;
}

}  // namespace koru
