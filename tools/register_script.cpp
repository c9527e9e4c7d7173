/*
 * Turns script text into register writes ordered by sample. parseRegisterScript cuts off one line
 * at a time, drops its comment, splits the rest into words and hands them to parseTime and
 * parseByte. The first line that does not fit ends the parse with its number and a message; only a
 * pass through the whole text sorts the writes and sets ok.
 */
#include "tools/register_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace koru {
namespace {

// Longest script we accept: a day of audio at any sane rate keeps sample numbers far from overflow.
constexpr double kMaxSeconds = 86400.0;

// The words are views into the caller's text and are valid only while it lives. A carriage return
// counts as a blank, so files with CRLF line ends parse too.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool parseTime(std::string_view word, int32_t sampleRate, int64_t& sample) {
  if (!word.empty() && word.back() == 's') {
    word.remove_suffix(1);
    double seconds = 0.0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), seconds);
    if (ec != std::errc() || end != word.data() + word.size()) return false;
    // The negated range also rejects NaN, which from_chars accepts. At 44100 Hz, 0.1s becomes
    // sample 4410.
    if (!(seconds >= 0.0 && seconds <= kMaxSeconds)) return false;
    sample = static_cast<int64_t>(std::llround(seconds * sampleRate));
    return true;
  }
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), sample);
  return ec == std::errc() && end == word.data() + word.size() && sample >= 0 &&
         sample <= static_cast<int64_t>(kMaxSeconds * sampleRate);
}

bool parseByte(std::string_view word, uint8_t& value) {
  // A bare 0x keeps its prefix and fails, since parsing stops at the x; 0x4A and 4A both give 74.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    word.remove_prefix(2);
  unsigned parsed = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), parsed, 16);
  if (ec != std::errc() || end != word.data() + word.size() || parsed > 255) return false;
  value = static_cast<uint8_t>(parsed);
  return true;
}

}  // namespace

RegisterScriptResult parseRegisterScript(std::string_view text, int32_t sampleRate) {
  RegisterScriptResult result;
  int32_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a newline takes all that is left, which ends the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    line = line.substr(0, line.find('#'));
    const std::vector<std::string_view> words = splitWords(line);
    if (words.empty()) continue;

    auto fail = [&](std::string message) {
      result.errorLine = lineNumber;
      result.error = std::move(message);
      return result;
    };
    // An end line may stand anywhere among the writes; a later one overrides an earlier one.
    if (words[0] == "end") {
      if (words.size() != 2 || !parseTime(words[1], sampleRate, result.script.endSample)) {
        return fail("expected \"end TIME\"");
      }
      continue;
    }
    TimedWrite write;
    if (words.size() != 3) return fail("expected \"TIME REG DATA\"");
    if (!parseTime(words[0], sampleRate, write.sample)) return fail("bad time");
    if (!parseByte(words[1], write.reg)) return fail("bad register (two hex digits)");
    if (!parseByte(words[2], write.data)) return fail("bad data (two hex digits)");
    result.script.writes.push_back(write);
  }
  // Lines may come in any time order. The sort must be stable, or writes to the same sample could
  // lose their file order.
  std::stable_sort(result.script.writes.begin(), result.script.writes.end(),
                   [](const TimedWrite& a, const TimedWrite& b) { return a.sample < b.sample; });
  result.ok = true;
  return result;
}

}  // namespace koru
