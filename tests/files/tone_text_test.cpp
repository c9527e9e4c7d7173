// Tone text files: the written bytes, the round trip, and the reader's items, faults and line
// numbers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "files/tone_text.h"

namespace koru {
namespace {

std::unique_ptr<ToneBank> initBank() {
  auto bank = std::make_unique<ToneBank>();
  for (ToneData& tone : *bank) tone.setInit();
  return bank;
}

// Splits at CR LF; every line must end with one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  EXPECT_EQ(start, text.size()) << "the text ends with a line end";
  return lines;
}

TEST(ToneText, WrittenFileShape) {
  auto bank = initBank();
  ToneData& lead = (*bank)[1];
  lead.setName("Lead");
  const int lfo[5] = {200, 10, 127, 2, 31};
  const int lfoFields[5] = {ToneData::kLFRQ, ToneData::kAMD, ToneData::kPMD, ToneData::kWF,
                            ToneData::kNFRQ};
  for (int i = 0; i < 5; ++i) lead.set(lfoFields[i], lfo[i]);
  const int channel[7] = {0, 7, 4, 3, 7, 120, 128};
  const int channelFields[7] = {ToneData::kPAN, ToneData::kFL,   ToneData::kCON, ToneData::kAMS,
                                ToneData::kPMS, ToneData::kSLOT, ToneData::kNE};
  for (int i = 0; i < 7; ++i) lead.set(channelFields[i], channel[i]);
  // C1 (stored third) with a value in every field, AR ... AMS-EN.
  const int c1[11] = {28, 7, 4, 9, 4, 10, 0, 3, 5, 0, 128};
  const int opFields[11] = {ToneData::kAR,  ToneData::kD1R, ToneData::kD2R,   ToneData::kRR,
                            ToneData::kD1L, ToneData::kTL,  ToneData::kKS,    ToneData::kMUL,
                            ToneData::kDT1, ToneData::kDT2, ToneData::kAMS_EN};
  for (int i = 0; i < 11; ++i) lead.setOp(ToneData::kC1, opFields[i], c1[i]);
  (*bank)[2].setName("");

  const std::vector<std::string> lines = linesOf(formatToneText(*bank));
  ASSERT_EQ(lines.size(), 5u + 128u * 8u)
      << "seven printed lines per tone, the first with an empty line";
  const std::vector<std::string> expected = {
      "//Lumitone sound bank Rarovir Ver2002.04.22 ",
      "//LFO: LFRQ AMD PMD WF NFRQ",
      "//@:[Num] [Name]",
      "//CH: PAN\tFL CON AMS PMS SLOT NE",
      "//[OPname]: AR D1R D2R\tRR D1L\tTL\tKS MUL DT1 DT2 AMS-EN",
      "",
      "@:0 init",
      "LFO:  0   0   0   0   0",
      "CH: 64   0   0   0   0  64   0",
      "M1: 31   0   0   4   0   0   0   1   0   0   0",
      "C1: 31   0   0   4   0   0   0   1   0   0   0",
      "M2: 31   0   0   4   0   0   0   1   0   0   0",
      "C2: 31   0   0   4   0   0   0   1   0   0   0",
      "",
      "@:1 Lead",
      "LFO:200  10 127   2  31",
      "CH:  0   7   4   3   7 120 128",
      "M1: 31   0   0   4   0   0   0   1   0   0   0",
      "C1: 28   7   4   9   4  10   0   3   5   0 128",
      "M2: 31   0   0   4   0   0   0   1   0   0   0",
      "C2: 31   0   0   4   0   0   0   1   0   0   0",
      "",
      "@:2 ",
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  EXPECT_EQ(lines.back(), "C2: 31   0   0   4   0   0   0   1   0   0   0");
  EXPECT_EQ(lines[lines.size() - 7], "@:127 init");
}

TEST(ToneText, ExportThenImportKeepsEveryTone) {
  auto bank = initBank();
  std::mt19937 random(7);
  for (int t = 0; t < 128; ++t) {
    ToneData& tone = (*bank)[t];
    for (int i = 0; i < ToneData::kFieldCount; ++i) {
      if (i >= ToneData::kName && i < ToneData::kLFRQ) continue;
      tone.set(i, static_cast<int32_t>(random() % 256));
    }
    tone.setName(t % 3 == 0 ? "" : t % 3 == 1 ? "fifteen letters" : "x");
  }
  const auto dir = std::filesystem::temp_directory_path() / "koru-tone-text";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "bank.opm").string();
  ASSERT_EQ(exportToneText(*bank, path), kToneTextOk);
  auto read = initBank();
  ASSERT_EQ(importToneText(*read, path), kToneTextOk);
  for (int t = 0; t < 128; ++t) {
    for (int i = 0; i < ToneData::kFieldCount; ++i) {
      if (i >= ToneData::kName && i < ToneData::kLFRQ) continue;
      ASSERT_EQ((*read)[t].get(i), (*bank)[t].get(i)) << "tone " << t << " field " << i;
    }
    const std::string name = t % 3 == 0 ? "no Name" : t % 3 == 1 ? "fifteen letters" : "x";
    EXPECT_EQ((*read)[t].name(), name) << "tone " << t;
  }
  std::filesystem::remove_all(dir);
}

// The editor's thread reads and writes only files on disk: a folder, a device or a pipe is
// reported at once (a pipe would block it, /dev/zero would never end), and so is a file too large
// to be tone text; nothing is stored from either. A read-only file is not replaced.
TEST(ToneText, FileFaults) {
  const auto dir = std::filesystem::temp_directory_path() / "koru-tone-text-faults";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = (dir / "large.opm").string();
  std::ofstream(large, std::ios::binary) << "@:5 Big\r\n" << std::string(kToneTextMaxBytes, '\0');
  const std::string readOnly = (dir / "read-only.opm").string();
  std::ofstream(readOnly, std::ios::binary) << "@:1 Kept\r\n";
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
  struct Case {
    std::string path;
    uint32_t import;
    uint32_t exported;
  };
  const Case cases[] = {
      {"/nonexistent/koru.opm", kToneTextNoFile, kToneTextNoFile},
      {dir.string(), kToneTextNotAFile, kToneTextNotAFile},
      {fifo, kToneTextNotAFile, kToneTextNotAFile},
      {"/dev/zero", kToneTextNotAFile, kToneTextNotAFile},
      // Regression: a write that fails after the open was reported as success.
      {"/dev/full", kToneTextNotAFile, kToneTextNotAFile},
      {large, kToneTextTooLarge, kToneTextOk},
      {readOnly, kToneTextOk, kToneTextWriteFailed},
  };
  for (const Case& c : cases) {
    auto bank = initBank();
    ToneFieldMask written{};
    EXPECT_EQ(importToneText(*bank, c.path, &written), c.import) << c.path;
    if (c.import != kToneTextOk) {
      EXPECT_EQ(written, ToneFieldMask{}) << c.path << ": nothing stored";
    }
    if (c.path != large) {
      EXPECT_EQ(exportToneText(*bank, c.path), c.exported) << c.path;
    }
  }
  EXPECT_EQ(std::filesystem::file_size(readOnly), 10u) << "the read-only file is kept";
  std::filesystem::remove_all(dir);
}

// A read that would wait (a pipe with its writer still there and nothing more to give, as
// /proc/kmsg is, which calls itself a regular file) ends the import at once with its own fault,
// not a success with what came before, and never holds the reader.
TEST(ToneText, AReadThatWouldWaitEndsTheImport) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  const std::string text = "@:3 Piped\r\n";
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  std::FILE* file = fdopen(ends[0], "rb");
  ASSERT_NE(file, nullptr);
  auto bank = initBank();
  EXPECT_EQ(readToneText(file, *bank) & kToneTextKindMask, kToneTextReadFailed);
  EXPECT_STREQ(toneTextProblem(kToneTextReadFailed), "cannot be read");
  std::fclose(file);
  close(ends[1]);
}

// A name that holds a line break (a host may set one) is exported as one header line, so that
// the file still reads back: the break becomes a blank.
TEST(ToneText, NameWithLineBreakReadsBack) {
  auto bank = initBank();
  (*bank)[0].setName("two\nlines");
  (*bank)[1].setName("cr\rhere");
  const std::string text = formatToneText(*bank);
  auto read = initBank();
  EXPECT_EQ(parseToneText(text, *read), kToneTextOk);
  EXPECT_EQ((*read)[0].name(), "two lines");
  EXPECT_EQ((*read)[1].name(), "cr here");
  EXPECT_EQ((*read)[2].name(), "init");
}

struct ImportCase {
  const char* name;
  std::string text;
  uint32_t status;
};

TEST(ToneText, ImportStatusAndLineNumbers) {
  const ImportCase cases[] = {
      {"empty", "", kToneTextOk},
      {"comments and blank lines", "// one\n\n//two\r\n\n", kToneTextOk},
      {"items in a row, comment after numbers", "LFO: 1 2 3 4 5 CH: 1 2 3 4 5 6 7 // ok\n",
       kToneTextOk},
      {"surplus numbers", "CH: 1 2 3 4 5 6 7 8 9\n", kToneTextOk},
      {"header without a number", "// x\n@:\n", kToneTextLessParameter | 2},
      {"blanks only", "   \n", kToneTextSyntax | 1},
      {"tab first", "\tCH: 1 2 3 4 5 6 7\n", kToneTextSyntax | 1},
      {"indented comment", "  // note\n", kToneTextSyntax | 1},
      {"unknown label", "\n\nXY: 1 2\n", kToneTextSyntax | 3},
      {"three numbers", "CH: 1 2 3\n", kToneTextLessParameter | 1},
      {"negative value stops the cursor", "CH: 1 -2 3 4 5 6 7\n", kToneTextSyntax | 1},
      {"tabs stop the cursor", "CH: 1\t2 3 4 5 6 7\n", kToneTextSyntax | 1},
      {"operator with ten numbers", "C2: 1 2 3 4 5 6 7 8 9 10\n", kToneTextLessParameter | 1},
      {"long comment in pieces", "//" + std::string(300, 'x') + "\n", kToneTextSyntax | 2},
  };
  for (const ImportCase& c : cases) {
    auto bank = initBank();
    EXPECT_EQ(parseToneText(c.text, *bank), c.status) << c.name;
  }
}

TEST(ToneText, ImportStoresWhatItReads) {
  {
    auto bank = initBank();
    const auto before = initBank();
    ASSERT_EQ(parseToneText("@:5 Lead\r\nCH: 1 2 3 4 5 6 7\r\n", *bank), kToneTextOk);
    EXPECT_EQ((*bank)[5].name(), "Lead");
    const int channelFields[7] = {ToneData::kPAN, ToneData::kFL,   ToneData::kCON, ToneData::kAMS,
                                  ToneData::kPMS, ToneData::kSLOT, ToneData::kNE};
    for (int i = 0; i < 7; ++i) EXPECT_EQ((*bank)[5].get(channelFields[i]), i + 1);
    for (int t = 0; t < 128; ++t) {
      if (t == 5) continue;
      for (int i = 0; i < ToneData::kFieldCount; ++i) {
        ASSERT_EQ((*bank)[t].get(i), (*before)[t].get(i)) << "tone " << t << " untouched";
      }
    }
  }
  struct HeaderCase {
    const char* text;
    int tone;
    const char* name;
  };
  const HeaderCase headers[] = {{"@:200 X\n", 72, "X"},
                                {"@:-3 Y\n", 0, "-3 Y"},  // a sign stops the skip past the number
                                {"@:9\n", 9, "no Name"},
                                {"@:9   sixteen characters\n", 9, "sixteen charact"},
                                {"@: 7 spaced\n", 7, "7 spaced"}};
  for (const HeaderCase& h : headers) {
    auto bank = initBank();
    ASSERT_EQ(parseToneText(h.text, *bank), kToneTextOk) << h.text;
    EXPECT_EQ((*bank)[h.tone].name(), h.name) << h.text;
  }
  {
    // Before any header the items go to tone 0; a failing line keeps the values read before.
    auto bank = initBank();
    EXPECT_EQ(parseToneText("CH: 9 9 9 9 9 9 9\n@:3 t\nCH: 1 2 3\n", *bank),
              kToneTextLessParameter | 3);
    EXPECT_EQ((*bank)[0].get(ToneData::kPAN), 9);
    EXPECT_EQ((*bank)[3].get(ToneData::kPAN), 1);
    EXPECT_EQ((*bank)[3].get(ToneData::kCON), 3);
    EXPECT_EQ((*bank)[3].get(ToneData::kAMS), 0) << "not reached";
  }
  {
    // The operator labels: M2 is the second stored operator, C1 the third.
    auto bank = initBank();
    ASSERT_EQ(parseToneText("M2: 1 2 3 4 5 6 7 8 9 10 11\nC1: 9 9 9 9 9 50 9 9 9 9 9\n", *bank),
              kToneTextOk);
    EXPECT_EQ((*bank)[0].op(ToneData::kM2, ToneData::kAR), 1);
    EXPECT_EQ((*bank)[0].op(ToneData::kM2, ToneData::kAMS_EN), 11);
    EXPECT_EQ((*bank)[0].op(ToneData::kC1, ToneData::kTL), 50);
  }
}

// Regression: a line number above 65535 spilled into the kind.
TEST(ToneText, LineNumbersAboveSixteenBitsAreHeld) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "//\n";
  text += "?\n";
  auto bank = initBank();
  EXPECT_EQ(parseToneText(text, *bank), kToneTextSyntax | 0xFFFF);
}

TEST(ToneText, AnyBytesAreSafe) {
  std::mt19937 random(11);
  std::string alphabet = "@:CHLFOMC12 -+\t\n\r/0123456789x";
  alphabet += '\0';
  for (int round = 0; round < 300; ++round) {
    std::string text(random() % 2000, ' ');
    for (char& c : text) {
      c = round % 2 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    }
    auto bank = initBank();
    const uint32_t status = parseToneText(text, *bank);
    const uint32_t kind = status & kToneTextKindMask;
    EXPECT_TRUE(kind == kToneTextOk || kind == kToneTextSyntax || kind == kToneTextLessParameter);
  }
  auto bank = initBank();
  EXPECT_EQ(parseToneText("CH: 99999999999999999999 -99999999999 1 2 3 4 5\n", *bank),
            kToneTextSyntax | 1);
  EXPECT_EQ((*bank)[0].get(ToneData::kPAN), 2147483647) << "held at the 32-bit limit";
  EXPECT_EQ((*bank)[0].get(ToneData::kFL), -2147483647 - 1);
}

}  // namespace
}  // namespace koru
