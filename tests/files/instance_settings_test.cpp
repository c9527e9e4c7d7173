// The instance settings block: its bytes, what a reader keeps from blocks of this, older and
// newer versions, and what it makes of bytes that are not a block or a broken one.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "files/instance_settings.h"

namespace koru {
namespace {

using Bytes = std::vector<uint8_t>;

// A block with the given version and entries: the magic, the version, the entries' length.
Bytes block(uint8_t version, const Bytes& entries) {
  Bytes out = {'K',
               'S',
               'e',
               't',
               version,
               static_cast<uint8_t>(entries.size() & 0xFF),
               static_cast<uint8_t>(entries.size() >> 8)};
  for (const uint8_t b : entries) out.push_back(b);
  return out;
}

TEST(InstanceSettings, WrittenBlockIsTheHeaderAndOneEntry) {
  for (const bool on : {false, true}) {
    Bytes out(kSettingsBlockSize);
    ASSERT_EQ(writeInstanceSettings({.generalMidi = on}, out.data()), kSettingsBlockSize);
    // Version 1, three bytes of entries: key 1 (General MIDI mode), one byte, 0 or 1.
    EXPECT_EQ(out, block(1, {1, 1, static_cast<uint8_t>(on)})) << "GM " << on;
    InstanceSettings read;
    EXPECT_EQ(readInstanceSettings(out.data(), out.size(), read), SettingsStatus::kRead);
    EXPECT_EQ(read.generalMidi, on);
  }
  EXPECT_TRUE(InstanceSettings{}.isDefault());
  EXPECT_FALSE(InstanceSettings{.generalMidi = true}.isDefault());
}

TEST(InstanceSettings, ReadersKeepWhatTheyKnowFromAnyVersion) {
  struct Case {
    const char* what;
    Bytes bytes;
    SettingsStatus status;
    bool generalMidi;
  };
  const Case cases[] = {
      {"nothing", {}, SettingsStatus::kAbsent, false},
      {"a short header", {'K', 'S', 'e', 't', 1, 0}, SettingsStatus::kAbsent, false},
      {"another magic", {'K', 'S', 'e', 'T', 1, 3, 0, 1, 1, 1}, SettingsStatus::kAbsent, false},
      {"no entries", block(1, {}), SettingsStatus::kRead, false},
      {"a newer version with keys this one does not know",
       block(9, {7, 3, 0xAA, 0xBB, 0xCC, 1, 1, 1, 200, 0}), SettingsStatus::kRead, true},
      {"a longer value than this version reads", block(2, {1, 4, 1, 9, 9, 9}),
       SettingsStatus::kRead, true},
      {"a value too short for its key", block(1, {1, 0}), SettingsStatus::kRead, false},
      {"the bytes after the block",
       [] {
         Bytes b = block(1, {1, 1, 1});
         b.push_back(0xFF);
         return b;
       }(),
       SettingsStatus::kRead, true},
      {"entries past the bytes given",
       [] {
         Bytes b = block(1, {1, 1, 1});
         b[5] = 9;
         return b;
       }(),
       SettingsStatus::kMalformed, false},
      {"an entry past the block's length", block(1, {1, 1, 1, 5, 9}), SettingsStatus::kMalformed,
       false},
      {"half an entry", block(1, {1, 1, 1, 5}), SettingsStatus::kMalformed, false},
  };
  for (const Case& c : cases) {
    // The reader gets exactly the bytes, so that a read past them shows under AddressSanitizer.
    const std::vector<uint8_t> exact(c.bytes);
    InstanceSettings read{.generalMidi = !c.generalMidi};
    EXPECT_EQ(readInstanceSettings(exact.data(), exact.size(), read), c.status) << c.what;
    EXPECT_EQ(read.generalMidi, c.generalMidi) << c.what;
  }
}

// Any bytes at all: a status, never a read past them; a block cut anywhere reads as malformed
// or absent, never as settings it does not hold.
TEST(InstanceSettings, AnyBytesGiveAStatus) {
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes(random() % 24);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    if (bytes.size() >= 4 && round % 2 == 0) {
      bytes[0] = 'K';
      bytes[1] = 'S';
      bytes[2] = 'e';
      bytes[3] = 't';
    }
    InstanceSettings read;
    readInstanceSettings(bytes.data(), bytes.size(), read);
  }
  Bytes whole(kSettingsBlockSize);
  writeInstanceSettings({.generalMidi = true}, whole.data());
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    InstanceSettings read;
    EXPECT_NE(readInstanceSettings(part.data(), part.size(), read), SettingsStatus::kRead)
        << cut << " bytes";
    EXPECT_FALSE(read.generalMidi) << cut << " bytes";
  }
}

}  // namespace
}  // namespace koru
