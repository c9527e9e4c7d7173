// The tone text file (*.opm): the whole bank as editable text. The writer and the reader work on
// a bank of kBankSize tones and are called from the editor's thread; the reader takes any bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "files/output_file.h"
#include "tone/tone_bank.h"
#include "tone/tone_data.h"

namespace koru {

// Status words: the kind in the upper 16 bits, a line number (from 1) in the lower 16.
inline constexpr uint32_t kToneTextOk = 0;
inline constexpr uint32_t kToneTextNoFile = 0x10000000;
inline constexpr uint32_t kToneTextSyntax = 0x20000000;
inline constexpr uint32_t kToneTextLessParameter = 0x30000000;
// The file is a folder, a device or a pipe: only files on disk are read and replaced, so that the
// editor's thread never waits on one.
inline constexpr uint32_t kToneTextNotAFile = 0x40000000;
// Import only: the file is larger than kToneTextMaxBytes and is not read.
inline constexpr uint32_t kToneTextTooLarge = 0x50000000;
// Export only: the file could be made but not completed (a full disk, a read-only file); the old
// file, if any, is left as it was.
inline constexpr uint32_t kToneTextWriteFailed = 0x60000000;
// Import only: a read failed, or would have had to wait (a file that calls itself regular but
// waits for data); what was read before is stored.
inline constexpr uint32_t kToneTextReadFailed = 0x70000000;
inline constexpr uint32_t kToneTextKindMask = 0xFFFF0000;
inline constexpr uint32_t kToneTextLineMask = 0xFFFF;

// The largest tone text read: a bank takes about 45 kB; the rest is room for comments.
inline constexpr long kToneTextMaxBytes = 1 << 20;

// The whole bank as the file holds it, with CR LF line ends. A line break in a name (which a host
// may set) is written as a blank, so that the header stays one line and the file reads back.
std::string formatToneText(const ToneBank& bank);
// One tone as that text writes it, under the number given: a blank line, then its header, LFO,
// CH and operator lines.
void appendToneText(std::string& out, int32_t number, const ToneData& tone);

// One bit per field (bit f for field f) of each of the 128 tones.
using ToneFieldMask = std::array<uint64_t, kBankSize>;

// Where the values of a reading came from, for a caller that reports on a file by its lines:
// the line (from 1) that last stored each field of each tone, 0 for none; how many tone headers
// named each tone; and the length of each tone's name as the file wrote it, before the cut to 15
// characters.
struct ToneTextOrigin {
  std::array<std::array<uint32_t, ToneData::kFieldCount>, kBankSize> line{};
  std::array<int32_t, kBankSize> headers{};
  std::array<size_t, kBankSize> nameLength{};
};

// Reads tone text into the bank: every item found before a fault is stored; returns kToneTextOk
// or the fault's kind with its line number (held at 65535 for later lines). When `written` is
// given, the bit of every field stored is set in it (bits already set stay); when `origin` is,
// it is filled in as the values are stored.
uint32_t parseToneText(std::string_view text, ToneBank& bank, ToneFieldMask* written = nullptr,
                       ToneTextOrigin* origin = nullptr);

// What the kind of a status word means, for a message after "FILE:LINE: ": "not a tone line",
// "too few numbers", "cannot be opened", ...; empty for kToneTextOk.
const char* toneTextProblem(uint32_t status);

// A field's name as the file's comment lines write it ("CON", "LFRQ"), with the operator's label
// for operator fields ("C1 AR"), or "name".
std::string toneTextFieldName(int32_t field);

// The status word for an output file that failed (files/output_file.h), for the editor's
// outcome texts of an export or an S98 save.
uint32_t toneTextStatus(OutputFailure failure);

// File wrappers, for the editor's thread: only a file on disk is written or read, never a device
// or a pipe (kToneTextNotAFile). The writer replaces the file only once the whole bank is written
// (kToneTextNoFile when it cannot be made, kToneTextWriteFailed when it cannot be completed).
uint32_t exportToneText(const ToneBank& bank, const std::string& path);
uint32_t importToneText(ToneBank& bank, const std::string& path, ToneFieldMask* written = nullptr);
// The reader on a file the caller opened: kToneTextTooLarge, with nothing stored, when it holds
// more than kToneTextMaxBytes; it works through the file in pieces, so memory does not grow.
uint32_t readToneText(std::FILE* file, ToneBank& bank, ToneFieldMask* written = nullptr);

}  // namespace koru
