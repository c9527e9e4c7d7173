// Register scripts: plain-text lists of timed OPM register writes that opm-play renders. Each
// non-empty line outside comments is "TIME REG DATA" or "end TIME":
//   TIME  an output sample number (4410) or seconds with an "s" suffix (0.1s)
//   REG, DATA  hexadecimal bytes, with or without 0x (28 4A)
// "#" starts a comment. Used by the command-line tools only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace koru {

struct TimedWrite {
  int64_t sample = 0;
  uint8_t reg = 0;
  uint8_t data = 0;
};

struct RegisterScript {
  std::vector<TimedWrite> writes;  // sorted by sample, in file order within a sample
  int64_t endSample = -1;          // from an "end" line; -1 when the script has none
};

struct RegisterScriptResult {
  bool ok = false;
  RegisterScript script;
  int32_t errorLine = 0;  // 1-based line of the first fault
  std::string error;
};

// Largest script file read: a dense song takes about 1 kB a second of audio, so this is many
// hours.
inline constexpr size_t kMaxScriptBytes = 64 << 20;

// Parses a script; seconds are converted at sampleRate.
RegisterScriptResult parseRegisterScript(std::string_view text, int32_t sampleRate);

}  // namespace koru
