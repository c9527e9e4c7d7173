// Instance settings: what an instance keeps beyond its tone bank (General MIDI mode, and what
// later versions add), saved with the host's project: after the bank chunk in the VST chunk, as
// a property of its own in the LV2 state. The plug-in shells and the instrument read and write
// the block through these functions. Any thread; plain data.
//
// The block, little-endian:
//   bytes 0-3   "KSet"
//   byte  4     the version of the settings the writer knew (1: General MIDI mode)
//   bytes 5-6   length of the entries that follow
//   entries     key (1 byte), length (1 byte), value (length bytes)
// The entries' layout never changes: a reader keeps the keys it knows, passes over the others
// and a newer writer's block loses nothing it can read. An entry whose value is shorter than its
// key needs is passed over too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace koru {

struct InstanceSettings {
  bool generalMidi = false;  // channel 10 plays the kit, controllers follow General MIDI

  bool operator==(const InstanceSettings&) const = default;
  // An instance that never changed a setting saves the bank's bytes alone.
  bool isDefault() const { return *this == InstanceSettings{}; }
};

inline constexpr uint8_t kSettingsVersion = 1;
inline constexpr size_t kSettingsHeaderSize = 7;
// The block of today's settings: header and one 3-byte entry per setting.
inline constexpr size_t kSettingsBlockSize = kSettingsHeaderSize + 3;

// Writes the block into `out` (kSettingsBlockSize bytes); returns its size.
size_t writeInstanceSettings(const InstanceSettings& settings, uint8_t* out);

enum class SettingsStatus {
  kRead,       // a block: the settings it holds, the defaults for the others
  kAbsent,     // no bytes, or bytes that do not start a block: the defaults
  kMalformed,  // a block whose entries run past its length or the bytes given: the defaults
};

// Reads a block from `size` bytes, never past them; `settings` gets the defaults unless the
// status is kRead.
SettingsStatus readInstanceSettings(const uint8_t* bytes, size_t size, InstanceSettings& settings);

}  // namespace koru
