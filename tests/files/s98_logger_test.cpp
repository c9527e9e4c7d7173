// The S98 log's command stream: which writes are logged, and the wait encoding between them.
#include <gtest/gtest.h>

#include <vector>

#include "driver/tone_driver.h"
#include "files/s98_logger.h"

namespace koru {
namespace {

std::vector<int> streamOf(const S98Logger& log) {
  return std::vector<int>(log.buffer.get(), log.buffer.get() + log.dataEnd);
}

TEST(S98Logger, WaitsBetweenWritesIn7BitGroups) {
  S98Logger log;
  // The first write at a time after 0 starts the log without a wait.
  EXPECT_TRUE(log.logWrite(0x28, 0x4A, 5));
  EXPECT_TRUE(log.logWrite(0x08, 0x78, 6));    // 1 ms: FF
  EXPECT_TRUE(log.logWrite(0x08, 0x78, 8));    // 2 ms: FE 00
  EXPECT_TRUE(log.logWrite(0x08, 0x78, 137));  // 129 ms: FE 7F
  EXPECT_TRUE(log.logWrite(0x08, 0x78, 267));  // 130 ms: FE 80 01
  EXPECT_TRUE(log.logWrite(0x08, 0x00, 200));  // earlier: no wait, time holds
  EXPECT_EQ(streamOf(log), (std::vector<int>{0x00, 0x28, 0x4A, 0xFF, 0x00, 0x08, 0x78, 0xFE, 0x00,
                                             0x00, 0x08, 0x78, 0xFE, 0x7F, 0x00, 0x08, 0x78, 0xFE,
                                             0x80, 0x01, 0x00, 0x08, 0x78, 0x00, 0x08, 0x00}));
  EXPECT_EQ(log.lastTime, 267);
}

TEST(S98Logger, KeepsOnlyTheChipsRegistersAndChangedValues) {
  S98Logger log;
  struct Case {
    int reg;
    int data;
    bool logged;
  };
  const Case cases[] = {
      {0x00, 1, false}, {0x02, 100, false}, {0x06, 1, false},  {0x13, 0, false},
      {0x1C, 0, false}, {0x60, 20, true},   {0x60, 20, false}, {0x60, 21, true},
      {0x08, 3, true},  {0x08, 3, true},    {0x01, 2, true},   {0x01, 2, true},
      {0x14, 0, true},  {0x14, 0, true},    {0x0F, 5, true},   {0x0F, 5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log.logWrite(c.reg, c.data, 0), c.logged) << "register " << c.reg;
  }
}

TEST(S98Logger, DriverLogsItsWritesWithTheirTimeWhileRecording) {
  auto chip = std::make_unique<OpmChip>();
  ToneDriver driver(chip.get());
  driver.recording = true;
  driver.timeUnitsPerSecond = 1000.0;
  driver.sampleCounter = 44100;
  driver.curOffset = 441;  // 1.01 s
  driver.writeRegister(0x28, 0x4A);
  driver.curOffset = 485;  // 1.011 s (1010.9 ms rounds up)
  driver.writeRegister(0x08, 0x40);
  driver.writeRegister(0x02, 0x7F);  // the emulator's volume: never logged
  EXPECT_EQ(driver.logger->lastTime, 1011);
  EXPECT_EQ(streamOf(*driver.logger), (std::vector<int>{0x00, 0x28, 0x4A, 0xFF, 0x00, 0x08, 0x40}));
  EXPECT_EQ(chip->queueCount, 3) << "the emulator still gets every write";
}

}  // namespace
}  // namespace koru
