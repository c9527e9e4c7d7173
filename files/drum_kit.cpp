/*
 * Converts a drum kit between its text form and DrumKit. Parsing makes two passes over one copy of
 * the text: the first takes the NOTE lines and remembers which line set each note, the second lets
 * parseToneText read the tones. Only then can the notes be checked against the tones that exist. A
 * fault travels as one number, its kind in the high bits and its line in the low sixteen, which
 * drumKitProblem turns into words.
 */
#include "files/drum_kit.h"

#include <charconv>
#include <cstdio>

namespace koru {
namespace {

constexpr std::string_view kNoteLabel = "NOTE:";

constexpr const char* kKitHeaderLines[] = {
    "//KORU drum kit: each NOTE line gives a percussion note its tone from below",
    "//NOTE: [Note] [Tone] [Key] [Pan] [Attenuation] [Class] [Name]",
    "//LFO: LFRQ AMD PMD WF NFRQ",
    "//@:[Num] [Name]",
    "//CH: PAN\tFL CON AMS PMS SLOT NE",
    "//[OPname]: AR D1R D2R\tRR D1L\tTL\tKS MUL DT1 DT2 AMS-EN",
};

// The longest note name kept; the rest of a longer one is cut.
constexpr size_t kMaxNoteName = 31;

uint32_t withLine(uint32_t kind, size_t line) {
  return kind | static_cast<uint32_t>(std::min<size_t>(line, 0xFFFF));
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The values of a NOTE line after its label: six numbers, then the name.
uint32_t parseNoteLine(std::string_view rest, size_t lineNumber, DrumKit& kit,
                       std::array<bool, 128>& seen, std::array<size_t, 128>& lineOf) {
  int32_t v[6] = {};
  size_t at = 0;
  for (int32_t& value : v) {
    while (at < rest.size() && isBlank(rest[at])) ++at;
    // from_chars skips no blanks itself, hence the loop before it, and it reports invalid_argument
    // on an empty range. A line with only "36 2 60" therefore fails at the fourth number as a
    // missing parameter.
    const auto [end, error] = std::from_chars(rest.data() + at, rest.data() + rest.size(), value);
    if (error == std::errc::invalid_argument) return withLine(kToneTextLessParameter, lineNumber);
    // What remains is a number too large for int32_t.
    if (error != std::errc{}) return withLine(kDrumKitOutOfRange, lineNumber);
    at = static_cast<size_t>(end - rest.data());
  }
  // This must precede any use of the values: the note indexes seen and lineOf just below, and the
  // tone later indexes the header table in parseDrumKit.
  for (const int32_t value : v) {
    if (value < 0 || value > 127) return withLine(kDrumKitOutOfRange, lineNumber);
  }
  const int32_t note = v[0];
  if (seen[note]) return withLine(kDrumKitRepeated, lineNumber);
  seen[note] = true;
  lineOf[note] = lineNumber;
  DrumNote& d = kit.notes[note];
  d.tone = v[1];
  d.key = v[2];
  d.pan = v[3];
  d.attenuation = v[4];
  d.exclusiveClass = v[5];
  while (at < rest.size() && isBlank(rest[at])) ++at;
  size_t end = rest.size();
  while (end > at && isBlank(rest[end - 1])) --end;
  // The carriage return of a CR LF line counts as blank and is already trimmed here. A line
  // without a name gives an empty one.
  d.name = std::string(rest.substr(at, std::min(end - at, kMaxNoteName)));
  return kToneTextOk;
}

}  // namespace

bool looksLikeDrumKit(std::string_view text) {
  for (size_t start = 0; start < text.size();) {
    if (text.substr(start, kNoteLabel.size()) == kNoteLabel) return true;
    const size_t next = text.find('\n', start);
    if (next == std::string_view::npos) break;
    start = next + 1;
  }
  return false;
}

uint32_t parseDrumKit(std::string_view text, DrumKit& kit, ToneTextOrigin* origin) {
  kit = DrumKit{};
  for (ToneData& tone : kit.tones) tone.setInit();
  // The NOTE lines are read here and handed to the tone text reader as comments, so that its
  // line numbers stay those of the file.
  std::string tones(text);
  std::array<bool, 128> seen{};
  std::array<size_t, 128> lineOf{};
  size_t lineNumber = 1;
  for (size_t start = 0; start < tones.size(); ++lineNumber) {
    size_t end = tones.find('\n', start);
    if (end == std::string::npos) end = tones.size();
    const std::string_view line(tones.data() + start, end - start);
    if (line.substr(0, kNoteLabel.size()) == kNoteLabel) {
      const uint32_t status =
          parseNoteLine(line.substr(kNoteLabel.size()), lineNumber, kit, seen, lineOf);
      if (status != kToneTextOk) return status;
      // "NOTE:36" becomes "//TE:36" in place. The length is unchanged, so end and the later
      // offsets stay valid; it has to follow parseNoteLine, because line views this same buffer.
      tones[start] = '/';
      tones[start + 1] = '/';
    }
    start = end + 1;
  }
  ToneTextOrigin ownOrigin;
  // The header lines are needed below even when the caller wants no origin.
  ToneTextOrigin& where = origin != nullptr ? *origin : ownOrigin;
  const uint32_t status = parseToneText(tones, kit.tones, nullptr, &where);
  if (status != kToneTextOk) return status;
  for (int32_t t = 0; t < kBankSize; ++t) {
    // The count is the highest tone present plus one, so gaps are included: tones 0 and 5 give 6.
    if (where.headers[t] > 0) kit.toneCount = t + 1;
  }
  // A NOTE line may stand before its tone, so this waits for the whole text. With several such
  // faults the lowest note is reported, not the earliest line.
  for (int32_t n = 0; n < 128; ++n) {
    if (seen[n] && where.headers[kit.notes[n].tone] == 0) {
      return withLine(kDrumKitNoTone, lineOf[n]);
    }
  }
  return kToneTextOk;
}

std::string formatDrumKit(const DrumKit& kit) {
  std::string out;
  for (const char* line : kKitHeaderLines) {
    out += line;
    out += "\r\n";
  }
  // A parsed note takes at most 60 characters: 5 for the label, 24 for six padded numbers with
  // their spaces, 31 for the name.
  char line[128];
  for (int32_t n = 0; n < 128; ++n) {
    const DrumNote& d = kit.notes[n];
    // A silent note gets no line, and parsing restores it as the default tone of -1.
    if (d.tone < 0) continue;
    std::snprintf(line, sizeof line, "NOTE:%3d %3d %3d %3d %3d %3d %s", n, d.tone, d.key, d.pan,
                  d.attenuation, d.exclusiveClass, d.name.c_str());
    out += line;
    out += "\r\n";
  }
  for (int32_t t = 0; t < kit.toneCount; ++t) appendToneText(out, t, kit.tones[t]);
  return out;
}

const char* drumKitProblem(uint32_t status) {
  switch (status & kToneTextKindMask) {
    case kDrumKitOutOfRange:
      return "a NOTE value outside 0..127";
    case kDrumKitNoTone:
      return "the NOTE's tone is not in the kit";
    case kDrumKitRepeated:
      return "the note has a NOTE line already";
    default:
      return toneTextProblem(status);
  }
}

}  // namespace koru
