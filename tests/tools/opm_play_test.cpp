// opm-play's command line: the checks it shares with koru-render (finite floating options, no
// output over its input, a bounded read of the script, a bounded length).
#include <gtest/gtest.h>

#include <string>

#include "tool_runner.h"
#include "tools/register_script.h"

namespace koru {
namespace {

using test::readBytes;
using test::Workspace;
namespace fs = std::filesystem;

TEST(OpmPlay, RefusesBadInputsAndWritesNothing) {
  Workspace w;
  const std::string script = "0 08 00\nend 0.1s\n";
  w.write("script.txt", script);
  w.write("day.txt", "end 86400s\n");  // a day of audio from eleven bytes
  w.write("late.txt", "7200s 08 00\n");
  w.write("huge.txt", "");
  fs::resize_file(w.path("huge.txt"), kMaxScriptBytes + 1);
  struct Case {
    std::string arguments;
    std::string message;
  };
  const std::string out = " -o " + w.path("out.wav");
  const Case cases[] = {
      {w.path("script.txt") + " --max-tail=nan" + out, "--max-tail"},
      {w.path("script.txt") + " --max-tail=inf" + out, "--max-tail"},
      {w.path("huge.txt") + out, "opm-play: " + w.path("huge.txt") + " is too large"},
      {w.path("script.txt") + " -o " + (w.dir / "." / "script.txt").string(), "is the script"},
      // As koru-render: an hour at most unless --max-length allows more.
      {w.path("day.txt") + out, "lasts 86400 s; --max-length allows 3600 s"},
      {w.path("late.txt") + out, "lasts 7200 s; --max-length allows 3600 s"},
      {w.path("script.txt") + " --max-length 0.05" + out,
       "lasts 0.1 s; --max-length allows 0.05 s"},
      {w.path("script.txt") + " --max-length 700000" + out, "--max-length"},
  };
  for (const Case& c : cases) {
    const auto [code, message] = test::runTool(OPM_PLAY_PATH, c.arguments);
    EXPECT_NE(code, 0) << c.arguments;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.arguments << ": " << message;
    EXPECT_FALSE(fs::exists(w.path("out.wav"))) << c.arguments;
    fs::remove(w.path("out.wav"));
  }
  EXPECT_EQ(readBytes(w.path("script.txt")), script) << "the script is never written over";

  // Within the bound it plays, and the tail of a note that sounds on stops at the bound: half a
  // second of 16-bit stereo behind the 44-byte header. The note: C2 of channel 0 alone (CON 7,
  // TL 0, AR 31), the emulator's volumes and pan set, keyed on.
  w.write("held.txt", "0 20 C7\n0 78 00\n0 98 1F\n0 00 00\n0 02 7F\n0 04 7F\n0 03 40\n0 08 40\n");
  const std::string held = w.path("held.txt") + " --max-tail 600 --max-length 0.5";
  EXPECT_EQ(test::runTool(OPM_PLAY_PATH, held + out).first, 0);
  EXPECT_EQ(fs::file_size(w.path("out.wav")), 44u + 4u * 22050u) << "half a second";
}

}  // namespace
}  // namespace koru
