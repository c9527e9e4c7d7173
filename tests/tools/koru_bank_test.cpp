// koru-bank: the shipped bank between tone text and the bank file and back, its check and list,
// one clear line for every kind of bad bank, and the same for the shipped drum kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/tone_text.h"
#include "tool_runner.h"

namespace koru {
namespace {

using test::readBytes;
using test::Workspace;
namespace fs = std::filesystem;

std::pair<int, std::string> run(const std::string& arguments) {
  return test::runTool(KORU_BANK_PATH, arguments);
}

TEST(KoruBank, RoundTripsTheShippedBank) {
  Workspace w;
  ASSERT_EQ(run(std::string("convert ") + KORU_BANK_TEXT + " " + w.path("bank.fxb")).first, 0);
  EXPECT_EQ(readBytes(w.path("bank.fxb")), readBytes(KORU_BANK_FXB))
      << "the build's KORU.fxb is the shipped text converted";
  ASSERT_EQ(run("convert " + w.path("bank.fxb") + " " + w.path("again.opm")).first, 0);
  EXPECT_EQ(readBytes(w.path("again.opm")), readBytes(KORU_BANK_TEXT))
      << "tone text to bank file and back gives the same text";
  // "-" writes the other form to standard output.
  const auto [code, fxb] =
      test::runShell(std::string(KORU_BANK_PATH) + " convert " + KORU_BANK_TEXT + " - 2>/dev/null");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fxb, readBytes(KORU_BANK_FXB));
}

// What convert does to the file it writes: an existing file keeps its mode, a read-only one is
// kept (one line says so), a dangling link gets the file it names, and a name near the system's
// 255-byte limit is written (the temporary name beside it is short).
TEST(KoruBank, ConvertReplacesOnlyWhatItMay) {
  Workspace w;
  const std::string input = std::string(KORU_BANK_TEXT) + " ";
  w.write("private.fxb", "old");
  fs::permissions(w.path("private.fxb"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(run("convert " + input + w.path("private.fxb")).first, 0);
  EXPECT_EQ(readBytes(w.path("private.fxb")), readBytes(KORU_BANK_FXB));
  EXPECT_EQ(fs::status(w.path("private.fxb")).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write)
      << "0600 stays 0600";

  w.write("kept.fxb", "old");
  fs::permissions(w.path("kept.fxb"), fs::perms::owner_read | fs::perms::group_read);
  const auto [code, message] = run("convert " + input + w.path("kept.fxb"));
  EXPECT_NE(code, 0);
  EXPECT_EQ(message, "koru-bank: cannot write " + w.path("kept.fxb") + ": it is read-only\n");
  EXPECT_EQ(readBytes(w.path("kept.fxb")), "old");

  fs::create_symlink("target.fxb", w.path("link.fxb"));
  ASSERT_EQ(run("convert " + input + w.path("link.fxb")).first, 0);
  EXPECT_TRUE(fs::is_symlink(w.path("link.fxb"))) << "the link stays a link";
  EXPECT_EQ(readBytes(w.path("target.fxb")), readBytes(KORU_BANK_FXB));

  const std::string longName = w.path(std::string(251, 'b') + ".fxb");
  ASSERT_EQ(run("convert " + input + longName).first, 0);
  EXPECT_EQ(readBytes(longName), readBytes(KORU_BANK_FXB));
}

// The tools that make no window need no display: koru-bank links neither Xlib nor cairo (it
// used to take both in with the plug-in, for two constants), and koru-render drives the
// instrument without its editor.
TEST(Tools, ThoseWithoutAWindowLinkNoWindowLibraries) {
  for (const char* tool : {KORU_BANK_PATH, KORU_RENDER_PATH}) {
    const auto [code, needed] =
        test::runShell(std::string("objdump -p ") + tool + " | grep NEEDED");
    ASSERT_EQ(code, 0) << tool;
    EXPECT_NE(needed.find("libc.so"), std::string::npos) << tool << "\n" << needed;
    EXPECT_EQ(needed.find("libX11"), std::string::npos) << tool << "\n" << needed;
    EXPECT_EQ(needed.find("libcairo"), std::string::npos) << tool << "\n" << needed;
  }
}

// Every tool names itself and the project's one version.
TEST(Tools, EachAnswersVersionWithTheProjectVersion) {
  const std::pair<const char*, const char*> tools[] = {
      {KORU_RENDER_PATH, "koru-render"},
      {OPM_PLAY_PATH, "opm-play"},
      {KORU_BANK_PATH, "koru-bank"},
      {KORU_EDITOR_SNAPSHOT_PATH, "koru-editor-snapshot"}};
  for (const auto& [path, name] : tools) {
    const auto [code, printed] = test::runShell(std::string(path) + " --version");
    EXPECT_EQ(code, 0) << name;
    EXPECT_EQ(printed, std::string(name) + " " KORU_PROJECT_VERSION "\n");
  }
}

TEST(KoruBank, ChecksAndListsTheShippedBank) {
  const auto [checked, report] = test::runShell(std::string(KORU_BANK_PATH) + " check " +
                                                KORU_BANK_TEXT + " " + KORU_BANK_FXB);
  EXPECT_EQ(checked, 0) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
  EXPECT_NE(report.find("128 tones, all fit the bank file"), std::string::npos) << report;

  ToneBank bank;
  ASSERT_EQ(parseToneText(readBytes(KORU_BANK_TEXT), bank), kToneTextOk);
  const auto [listed, names] =
      test::runShell(std::string(KORU_BANK_PATH) + " list " + KORU_BANK_FXB);
  EXPECT_EQ(listed, 0);
  std::string expected;
  for (int t = 0; t < 128; ++t) {
    char line[32];
    std::snprintf(line, sizeof line, "%3d %s\n", t, bank[t].name().c_str());
    expected += line;
  }
  EXPECT_EQ(names, expected);
}

// A whole bank of init tones as the writer prints it: five comment lines, then eight lines a
// tone (a blank line, @:, LFO:, CH:, M1:, C1:, M2:, C2:), so tone t's header is line 7 + 8t.
std::vector<std::string> wholeBankLines() {
  ToneBank bank;
  for (ToneData& tone : bank) tone.setInit();
  const std::string text = formatToneText(bank);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

int headerLine(int tone) { return 7 + 8 * tone; }

// The drum kit: checked, listed by note, rewritten as the same text; a bad NOTE line named by its
// line, and no bank file made of a kit.
TEST(KoruBank, ChecksListsAndRewritesTheDrumKit) {
  Workspace w;
  const auto [checked, report] =
      test::runShell(std::string(KORU_BANK_PATH) + " check " + KORU_KIT_TEXT);
  EXPECT_EQ(checked, 0) << report;
  EXPECT_NE(report.find("a drum kit of"), std::string::npos) << report;
  EXPECT_NE(report.find("for 61 notes"), std::string::npos)
      << "GM's notes 35 to 81 and the GS and GM2 kits' 27 to 34 and 82 to 87: " << report;
  const auto [listed, list] =
      test::runShell(std::string(KORU_BANK_PATH) + " list " + KORU_KIT_TEXT);
  EXPECT_EQ(listed, 0);
  EXPECT_NE(list.find(" 42 Closed Hi-Hat"), std::string::npos) << list;
  ASSERT_EQ(run(std::string("convert ") + KORU_KIT_TEXT + " " + w.path("kit.opm")).first, 0);
  EXPECT_EQ(readBytes(w.path("kit.opm")), readBytes(KORU_KIT_TEXT))
      << "the script writes the kit as koru-bank does";

  const std::string kit = readBytes(KORU_KIT_TEXT);
  const size_t note42 = kit.find("NOTE: 42");
  ASSERT_NE(note42, std::string::npos);
  const size_t lineOf42 =
      static_cast<size_t>(std::count(kit.begin(), kit.begin() + note42, '\n')) + 1;
  auto withNote42 = [&](const std::string& line) {
    return kit.substr(0, note42) + line + kit.substr(kit.find('\r', note42));
  };
  const std::string at = ":" + std::to_string(lineOf42) + ": ";
  const struct {
    const char* file;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"tone.opm", withNote42("NOTE: 42 99 60 64 0 1 Closed Hi-Hat"),
       at + "the NOTE's tone is not in the kit"},
      {"range.opm", withNote42("NOTE: 42 1 60 200 0 1 Closed Hi-Hat"),
       at + "a NOTE value outside 0..127"},
      {"few.opm", withNote42("NOTE: 42 1 60"), at + "too few numbers"},
      {"twice.opm", withNote42("NOTE: 36 0 33 64 0 0 Bass Drum 1"),
       at + "the note has a NOTE line already"},
  };
  for (const auto& c : cases) {
    w.write(c.file, c.bytes);
    const auto [code, message] = run("check " + w.path(c.file));
    EXPECT_NE(code, 0) << c.file;
    EXPECT_EQ(message, "koru-bank: " + w.path(c.file) + c.message + "\n") << c.file;
  }
  const auto [code, message] = run(std::string("convert ") + KORU_KIT_TEXT + " " + w.path("k.fxb"));
  EXPECT_NE(code, 0);
  EXPECT_NE(message.find("converts to tone text (*.opm) only"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(w.path("k.fxb")));
}

TEST(KoruBank, RejectsABadBankWithOneClearLine) {
  Workspace w;
  const std::vector<std::string> good = wholeBankLines();
  ASSERT_EQ(good.size(), 5u + 8u * 128u);
  ASSERT_EQ(good[headerLine(3) - 1], "@:3 init");
  auto changed = [&](int line, const std::string& text) {
    std::vector<std::string> lines = good;
    lines[line - 1] = text;
    return joined(lines);
  };
  const std::string fxb = readBytes(KORU_BANK_FXB);
  std::string otherPlugin = fxb;
  otherPlugin[19] = 'V';  // the identifier KORV
  std::string switchTwo = fxb;
  switchTwo[160 + 9 * 71 + 5] = 2;  // program 9's noise switch, parameter 5
  std::string cutShort = fxb.substr(0, 5000);
  std::vector<std::string> missing(good.begin(), good.end() - 8);  // no tone 127
  std::vector<std::string> twice = good;
  twice.push_back("@:4 again");

  struct Case {
    const char* file;
    std::string bytes;
    const char* message;  // after "koru-bank: FILE"
  };
  const Case cases[] = {
      {"label.opm", changed(headerLine(3) + 1, "LF0:  0   0   0   0   0"), ":32: not a tone line"},
      {"short.opm", changed(headerLine(3) + 2, "CH: 64   0   0"), ":33: too few numbers"},
      {"range.opm", changed(headerLine(5) + 3, "M1: 31 0 0 4 0 200 0 1 0 0 0"),
       ":50: tone 5: M1 TL 200 is outside 0..127"},
      {"switch.opm", changed(headerLine(6) + 2, "CH: 64 0 0 0 0 64 1"),
       ":57: tone 6: NE 1 is neither 0 (off) nor 128 (on)"},
      {"slot.opm", changed(headerLine(6) + 2, "CH: 64 0 0 0 0 65 0"),
       ":57: tone 6: SLOT 65 has bits besides the operators' 8, 16, 32 and 64"},
      {"pan.opm", changed(headerLine(7) + 2, "CH: 32 0 0 0 0 64 0"),
       ":65: tone 7: PAN 32 is not kept in a bank file (only 64 comes back)"},
      {"name.opm", changed(headerLine(2), "@:2 a name of twenty ch"),
       ":23: tone 2's name has 19 characters; at most 15 are kept"},
      {"missing.opm", joined(missing), ": tone 127 is missing (no @:127 line)"},
      {"twice.opm", joined(twice), ":1030: tone 4 is named a second time"},
      {"other.fxb", otherPlugin, ": a bank of another plug-in, not of KORU"},
      {"cut.fxb", cutShort, ": cut short: its chunk holds 4840 of 9088 bytes"},
      {"switch.fxb", switchTwo, ": program 9: NE 2 is neither 0 nor 1"},
  };
  for (const Case& c : cases) {
    w.write(c.file, c.bytes);
    const std::string output = w.path(std::string(c.file) + ".out.fxb");
    const auto [code, message] = run("convert " + w.path(c.file) + " " + output);
    EXPECT_NE(code, 0) << c.file;
    EXPECT_EQ(message, "koru-bank: " + w.path(c.file) + c.message + "\n") << c.file;
    EXPECT_FALSE(fs::exists(output)) << c.file << ": nothing is written";
    const auto [checked, report] = run("check " + w.path(c.file));
    EXPECT_NE(checked, 0) << c.file;
    EXPECT_EQ(report, message) << c.file << ": check reports the same one problem";
  }

  // The command line itself.
  w.write("good.opm", joined(good));
  struct Usage {
    std::string arguments;
    std::string message;
  };
  const Usage usages[] = {
      {"convert " + w.path("none.opm") + " " + w.path("x.fxb"),
       "koru-bank: cannot open " + w.path("none.opm") + ": No such file or directory\n"},
      {"convert " + w.path("good.opm") + " " + w.path("x.bin"),
       "koru-bank: " + w.path("x.bin") +
           ": name the output *.opm (tone text) or *.fxb (bank file)\n"},
      {"convert " + w.path("good.opm") + " " + w.path("good.opm"),
       "koru-bank: " + w.path("good.opm") + " is the input; not writing over it\n"},
  };
  for (const Usage& u : usages) {
    const auto [code, message] = run(u.arguments);
    EXPECT_NE(code, 0) << u.arguments;
    EXPECT_EQ(message, u.message) << u.arguments;
  }
  EXPECT_EQ(readBytes(w.path("good.opm")), joined(good)) << "the input is left as it was";
  EXPECT_NE(run("").first, 0) << "a command is required";
}

}  // namespace
}  // namespace koru
