// Register scripts: the accepted forms, ordering by time, and the faults reported with a line.
#include <gtest/gtest.h>

#include "tools/register_script.h"

namespace koru {
namespace {

// The script mixes the accepted spellings: hex digits in either case, with 0x, 0X or no prefix, LF
// and CRLF line ends, a blank line, and a last line without a newline.
TEST(RegisterScript, ParsesTimesBytesCommentsAndEnd) {
  const auto result = parseRegisterScript(
      "# header\n"
      "100 28 4a   # A4\n"
      "\r\n"
      "0.5s 0x08 0X78\r\n"
      "0 01 02\n"
      "end 2s",
      44100);
  ASSERT_TRUE(result.ok) << result.error;
  const auto& writes = result.script.writes;
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].sample, 0) << "sorted by time";
  EXPECT_EQ(writes[1].sample, 100);
  EXPECT_EQ(writes[1].reg, 0x28);
  EXPECT_EQ(writes[1].data, 0x4A);
  // A bare time such as 100 is already a sample number; with the s suffix it is multiplied by the
  // rate, 0.5 * 44100 = 22050.
  EXPECT_EQ(writes[2].sample, 22050) << "seconds at the given rate";
  EXPECT_EQ(writes[2].data, 0x78);
  EXPECT_EQ(result.script.endSample, 88200);
}

TEST(RegisterScript, KeepsFileOrderWithinASample) {
  const auto result = parseRegisterScript("5 00 01\n5 00 02\n1 00 03\n5 00 04\n", 44100);
  ASSERT_TRUE(result.ok);
  // The write at sample 1 moves to the front, while the three at sample 5 must stay as 1, 2, 4,
  // which an unstable sort would not guarantee.
  const int expected[] = {3, 1, 2, 4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(result.script.writes[i].data, expected[i]);
}

TEST(RegisterScript, ReportsTheFirstFaultyLine) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"0 28\n", 1},       {"0 28 4A\n0 100 00\n", 2}, {"0 28 4A\n\n-1 00 00\n", 3},
      {"x 00 00\n", 1},    {"0 00 zz\n", 1},           {"end\n", 1},
      {"0 00 00 00\n", 1}, {"1e300s 00 00\n", 1},      {"99999999999999999999 00 00\n", 1},
      {"0.5 00 00\n", 1},
  };
  for (const Case& c : cases) {
    const auto result = parseRegisterScript(c.text, 44100);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.errorLine, c.line) << c.text;
    EXPECT_FALSE(result.error.empty());
  }
}

}  // namespace
}  // namespace koru
