// Input files of the command-line tools, read whole with a size limit so that a folder, a device
// or an oversized file is a one-line error rather than an exception or an endless read; and the
// test that an output would overwrite an input. Called from the tools' main thread.
#pragma once

#include <cstddef>
#include <string>

namespace koru {

// Largest bank file read: 128 tones of tone text take about 30 kB, a KORU bank 9248 bytes; the
// rest is room for comments and for other instruments' chunks.
inline constexpr size_t kMaxBankBytes = 1 << 20;

// Whether a file name ends in `tail` (lower case), in any case: ".opm" matches "SONG.OPM".
bool endsWithNoCase(const std::string& text, const std::string& tail);

// Reads the file at path into bytes. Refuses a folder, and a file of more than maxBytes before
// reading it (or, for a pipe or device, once it has given more). error: one line naming the path.
bool readInputFile(const std::string& path, size_t maxBytes, std::string& bytes,
                   std::string& error);

// True when both names lead to one regular file (same device and inode, after links), so that
// writing through one destroys what the other holds; or, neither existing yet, to one new file.
bool isSameFile(const std::string& a, const std::string& b);

}  // namespace koru
