// opm-play's command line: the checks it shares with koru-render (finite floating options, no
// output over its input, a bounded read of the script).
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
  };
  for (const Case& c : cases) {
    const auto [code, message] = test::runTool(OPM_PLAY_PATH, c.arguments);
    EXPECT_NE(code, 0) << c.arguments;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.arguments << ": " << message;
    EXPECT_FALSE(fs::exists(w.path("out.wav"))) << c.arguments;
    fs::remove(w.path("out.wav"));
  }
  EXPECT_EQ(readBytes(w.path("script.txt")), script) << "the script is never written over";
}

}  // namespace
}  // namespace koru
