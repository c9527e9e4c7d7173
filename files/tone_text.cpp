#include "files/tone_text.h"

#include "files/file_open.h"
#include "files/output_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace koru {
namespace {

constexpr const char* kHeaderLines[5] = {
    "//Lumitone sound bank Rarovir Ver2002.04.22 ",
    "//LFO: LFRQ AMD PMD WF NFRQ",
    "//@:[Num] [Name]",
    "//CH: PAN\tFL CON AMS PMS SLOT NE",
    "//[OPname]: AR D1R D2R\tRR D1L\tTL\tKS MUL DT1 DT2 AMS-EN",
};

// Field order of the lines, and the operators in their written order with their labels.
constexpr int32_t kLfoFields[5] = {ToneData::kLFRQ, ToneData::kAMD, ToneData::kPMD, ToneData::kWF,
                                   ToneData::kNFRQ};
constexpr int32_t kChannelFields[7] = {ToneData::kPAN, ToneData::kFL,  ToneData::kCON,
                                       ToneData::kAMS, ToneData::kPMS, ToneData::kSLOT,
                                       ToneData::kNE};
constexpr int32_t kOperatorFields[11] = {
    ToneData::kAR, ToneData::kD1R, ToneData::kD2R, ToneData::kRR,  ToneData::kD1L,   ToneData::kTL,
    ToneData::kKS, ToneData::kMUL, ToneData::kDT1, ToneData::kDT2, ToneData::kAMS_EN};

// The fields' names in the same orders, as the comment lines above write them.
constexpr const char* kLfoFieldNames[5] = {"LFRQ", "AMD", "PMD", "WF", "NFRQ"};
constexpr const char* kChannelFieldNames[7] = {"PAN", "FL", "CON", "AMS", "PMS", "SLOT", "NE"};
constexpr const char* kOperatorFieldNames[11] = {"AR", "D1R", "D2R", "RR",  "D1L",   "TL",
                                                 "KS", "MUL", "DT1", "DT2", "AMS-EN"};

constexpr size_t kReadPiece = 255;  // characters per read: a 256-byte buffer and its zero

void appendLine(std::string& out, const char* text) {
  out += text;
  out += "\r\n";
}

uint32_t withLine(uint32_t kind, int64_t line) {
  // The line number has 16 bits; later lines are held at 65535 rather than spill into the kind.
  return kind | static_cast<uint32_t>(std::min<int64_t>(line, 0xFFFF));
}

bool isScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%d" conversion at p (the text ends at the first zero byte): leading white space, an
// optional sign, decimal digits. Values beyond 32 bits are held at the nearest limit. Returns
// the position after the number, or null when there is none.
const char* scanInt(const char* p, int32_t& value) {
  while (isScanSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (*p < '0' || *p > '9') return nullptr;
  int64_t magnitude = 0;
  while (*p >= '0' && *p <= '9') {
    magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), int64_t{1} << 32);
    ++p;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
  return p;
}

// "%d %d ..." into the fields, in order; returns how many were read (each stored at once).
int32_t scanFields(const char* p, ToneData& tone, const int32_t* fields, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    const char* next = scanInt(p, value);
    if (next == nullptr) return i;
    tone.set(fields[i], value);
    p = next;
  }
  return count;
}

const char* skipDigitsAndBlanks(const char* p) {
  while ((*p >= '0' && *p <= '9') || *p == ' ') ++p;
  return p;
}

bool startsWith(const char* p, const char* label) {
  return std::strncmp(p, label, std::strlen(label)) == 0;
}

// Stores a name read from the file: the first 15 characters, the 16-byte field zero-filled.
void storeName(ToneData& tone, const char* begin, const char* end) {
  std::string name(begin, end);
  if (name.empty()) name = "no Name";
  for (int32_t k = 0; k < ToneData::kNameBytes; ++k) {
    tone.setNameByte(
        k, k < 15 && k < static_cast<int32_t>(name.size()) ? static_cast<uint8_t>(name[k]) : 0);
  }
}

}  // namespace

void appendToneText(std::string& out, int32_t number, const ToneData& tone) {
  char line[256];
  out += "\r\n";
  std::string name = tone.name();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  std::snprintf(line, sizeof line, "@:%d %s", number, name.c_str());
  appendLine(out, line);
  std::snprintf(line, sizeof line, "LFO:%3d %3d %3d %3d %3d", tone.get(kLfoFields[0]),
                tone.get(kLfoFields[1]), tone.get(kLfoFields[2]), tone.get(kLfoFields[3]),
                tone.get(kLfoFields[4]));
  appendLine(out, line);
  std::snprintf(line, sizeof line, "CH:%3d %3d %3d %3d %3d %3d %3d", tone.get(kChannelFields[0]),
                tone.get(kChannelFields[1]), tone.get(kChannelFields[2]),
                tone.get(kChannelFields[3]), tone.get(kChannelFields[4]),
                tone.get(kChannelFields[5]), tone.get(kChannelFields[6]));
  appendLine(out, line);
  // The operator lines in the presentation order M1, C1, M2, C2.
  for (const int32_t slot : ToneData::kPresentationOrder) {
    int32_t v[11];
    for (int32_t i = 0; i < 11; ++i) v[i] = tone.op(slot, kOperatorFields[i]);
    std::snprintf(line, sizeof line, "%s:%3d %3d %3d %3d %3d %3d %3d %3d %3d %3d %3d",
                  ToneData::kSlotLabels[slot], v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                  v[9], v[10]);
    appendLine(out, line);
  }
}

std::string formatToneText(const ToneBank& bank) {
  std::string out;
  for (const char* line : kHeaderLines) appendLine(out, line);
  for (int32_t t = 0; t < kBankSize; ++t) appendToneText(out, t, bank[t]);
  return out;
}

namespace {

// Bytes of tone text with the line ends a text-mode read gives: a CR directly before a line feed
// goes. Source::get() returns the next byte (0..255) or -1 at the end, Source::peek() the same
// without taking it.
template <typename Source>
class TextModeReader {
 public:
  explicit TextModeReader(Source& source) : source(source) {}
  int get() {
    const int c = source.get();
    if (c == '\r' && source.peek() == '\n') return source.get();
    return c;
  }

 private:
  Source& source;
};

class StringSource {
 public:
  explicit StringSource(std::string_view text) : text(text) {}
  int get() { return position < text.size() ? static_cast<uint8_t>(text[position++]) : -1; }
  int peek() const { return position < text.size() ? static_cast<uint8_t>(text[position]) : -1; }

 private:
  std::string_view text;
  size_t position = 0;
};

class FileSource {
 public:
  explicit FileSource(std::FILE* file) : file(file) {}
  int get() {
    const int c = std::getc(file);
    return c == EOF ? -1 : c;
  }
  int peek() {
    const int c = std::getc(file);
    if (c == EOF) return -1;
    std::ungetc(c, file);
    return c;
  }

 private:
  std::FILE* file;
};

// Marks fields of a tone as written by the import, for a caller that applies them elsewhere or
// reports on them by line.
struct StoreMarks {
  ToneFieldMask* written;
  ToneTextOrigin* origin;
  void mark(int32_t tone, int32_t field, int64_t line) const {
    if (written != nullptr) (*written)[tone] |= uint64_t{1} << field;
    if (origin != nullptr) {
      origin->line[tone][field] = static_cast<uint32_t>(std::min<int64_t>(line, UINT32_MAX));
    }
  }
};

// The reader proper, one 255-character piece at a time: memory stays the same whatever the size
// of the text.
template <typename Source>
uint32_t parsePieces(Source& source, ToneBank& bank, const StoreMarks& marks) {
  TextModeReader<Source> reader(source);
  int32_t current = 0;
  int64_t lineNumber = 0;
  char piece[kReadPiece + 1];
  auto storeFields = [&](const char* p, const int32_t* fields, int32_t count) {
    const int32_t stored = scanFields(p, bank[current], fields, count);
    for (int32_t i = 0; i < stored; ++i) marks.mark(current, fields[i], lineNumber);
    return stored;
  };
  for (;;) {
    // One read: up to 255 characters, ending after a line feed. The text of the read ends at its
    // first zero byte, as a C string does.
    size_t length = 0;
    int c = 0;
    while (length < kReadPiece && (c = reader.get()) != -1) {
      piece[length++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    if (length == 0) return kToneTextOk;
    piece[length] = '\0';
    ++lineNumber;
    if (piece[0] == '\0') continue;

    const char* cursor = piece;
    for (;;) {
      bool mark = false;
      if (*cursor == '\n') break;
      if (startsWith(cursor, "//")) {
        cursor += std::strlen(cursor);
        mark = true;
      }
      while (*cursor == ' ') ++cursor;
      if (startsWith(cursor, "@:")) {
        cursor += 2;
        int32_t number = 0;
        if (scanInt(cursor, number) == nullptr) return withLine(kToneTextLessParameter, lineNumber);
        current = number < 0 ? 0 : number & (kBankSize - 1);
        while (*cursor >= '0' && *cursor <= '9') ++cursor;
        while (*cursor == ' ') ++cursor;
        const char* end = cursor;
        while (*end != '\n' && *end != '\0') ++end;
        storeName(bank[current], cursor, end);
        for (int32_t f = ToneData::kName; f < ToneData::kName + ToneData::kNameBytes / 4; ++f) {
          marks.mark(current, f, lineNumber);
        }
        if (marks.origin != nullptr) {
          ++marks.origin->headers[current];
          marks.origin->nameLength[current] = static_cast<size_t>(end - cursor);
        }
        cursor = end;
        mark = true;
      }
      if (startsWith(cursor, "CH:")) {
        cursor += 3;
        if (storeFields(cursor, kChannelFields, 7) < 7) {
          return withLine(kToneTextLessParameter, lineNumber);
        }
        mark = true;
        cursor = skipDigitsAndBlanks(cursor);
      }
      if (startsWith(cursor, "LFO:")) {
        cursor += 4;
        if (storeFields(cursor, kLfoFields, 5) < 5) {
          return withLine(kToneTextLessParameter, lineNumber);
        }
        mark = true;
        cursor = skipDigitsAndBlanks(cursor);
      }
      // The labels are tested in storage order M1, M2, C1, C2, each followed by a colon; each
      // that matches moves the cursor on, and the last that matched selects the operator.
      int32_t slot = -1;
      for (int32_t s = 0; s < 4; ++s) {
        if (startsWith(cursor, ToneData::kSlotLabels[s]) && cursor[2] == ':') {
          cursor += 3;
          slot = s;
        }
      }
      if (slot >= 0) {
        int32_t fields[11];
        for (int32_t i = 0; i < 11; ++i) fields[i] = ToneData::opField(slot, kOperatorFields[i]);
        if (storeFields(cursor, fields, 11) < 11) {
          return withLine(kToneTextLessParameter, lineNumber);
        }
        mark = true;
        cursor = skipDigitsAndBlanks(cursor);
      }
      if (!mark) return withLine(kToneTextSyntax, lineNumber);
      if (*cursor == '\0') break;
    }
  }
}

}  // namespace

const char* toneTextProblem(uint32_t status) {
  switch (status & kToneTextKindMask) {
    case kToneTextOk:
      return "";
    case kToneTextNoFile:
      return "cannot be opened";
    case kToneTextSyntax:
      return "not a tone line";
    case kToneTextLessParameter:
      return "too few numbers";
    case kToneTextNotAFile:
      return "not a file";
    case kToneTextTooLarge:
      return "too large for tone text";
    case kToneTextReadFailed:
      return "cannot be read";
    default:
      return "cannot be written";
  }
}

std::string toneTextFieldName(int32_t field) {
  if (field >= ToneData::kName && field < ToneData::kLFRQ) return "name";
  if (field >= ToneData::kOperators && field < ToneData::kName) {
    const int32_t slot = (field - ToneData::kOperators) / ToneData::kOperatorFieldCount;
    const int32_t opField = (field - ToneData::kOperators) % ToneData::kOperatorFieldCount;
    for (int32_t i = 0; i < 11; ++i) {
      if (kOperatorFields[i] == opField) {
        return std::string(ToneData::kSlotLabels[slot]) + " " + kOperatorFieldNames[i];
      }
    }
  }
  for (int32_t i = 0; i < 7; ++i) {
    if (kChannelFields[i] == field) return kChannelFieldNames[i];
  }
  for (int32_t i = 0; i < 5; ++i) {
    if (kLfoFields[i] == field) return kLfoFieldNames[i];
  }
  return "field " + std::to_string(field);
}

uint32_t parseToneText(std::string_view text, ToneBank& bank, ToneFieldMask* written,
                       ToneTextOrigin* origin) {
  StringSource source(text);
  return parsePieces(source, bank, StoreMarks{written, origin});
}

uint32_t toneTextStatus(OutputFailure failure) {
  switch (failure) {
    case OutputFailure::kNone:
      return kToneTextOk;
    case OutputFailure::kNotAFile:
      return kToneTextNotAFile;
    case OutputFailure::kCannotCreate:
      return kToneTextNoFile;
    default:
      return kToneTextWriteFailed;
  }
}

uint32_t exportToneText(const ToneBank& bank, const std::string& path) {
  OutputFailure failure = OutputFailure::kNone;
  writeOutputFile(path, formatToneText(bank), NonRegularTarget::kRefuse, &failure);
  return toneTextStatus(failure);
}

uint32_t readToneText(std::FILE* file, ToneBank& bank, ToneFieldMask* written) {
  // A file on disk knows its size: one that is too large is refused before a byte is stored.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > kToneTextMaxBytes) return kToneTextTooLarge;
    std::rewind(file);
  }
  FileSource source(file);
  const uint32_t status = parsePieces(source, bank, StoreMarks{written, nullptr});
  // A failed read looks like the end of the file to the parser.
  return std::ferror(file) != 0 ? kToneTextReadFailed : status;
}

uint32_t importToneText(ToneBank& bank, const std::string& path, ToneFieldMask* written) {
  std::error_code failed;
  const std::filesystem::file_type type =
      std::filesystem::status(std::u8string(path.begin(), path.end()), failed).type();
  if (type == std::filesystem::file_type::not_found) return kToneTextNoFile;
  if (type != std::filesystem::file_type::regular && !failed) return kToneTextNotAFile;
  std::FILE* file = openFile(path, "rb");
  if (file == nullptr) return kToneTextNoFile;
  const uint32_t status = readToneText(file, bank, written);
  std::fclose(file);
  return status;
}

}  // namespace koru
