// The S98 log's command stream: which writes are logged, and the wait encoding between them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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

// A recording past 2^32 samples (27 hours at 44.1 kHz): the time goes on, where a 32-bit sample
// count would wrap to 0 and hold the log's clock for the next 27 hours.
TEST(S98Logger, TimeGoesOnPastTwoToTheThirtyTwoSamples) {
  auto chip = std::make_unique<OpmChip>();
  ToneDriver driver(chip.get());
  driver.startLog();
  driver.sampleCounter = (uint64_t{1} << 32) - 441;  // / 44.1 = 97391538.7 ms
  driver.curOffset = 0;
  driver.writeRegister(0x28, 0x4A);
  EXPECT_EQ(driver.logger->lastTime, 97391539);
  driver.sampleCounter += 882;  // 20 ms later, past the 32-bit wrap
  driver.writeRegister(0x28, 0x4B);
  EXPECT_EQ(driver.logger->lastTime, 97391559);
  EXPECT_EQ(streamOf(*driver.logger),
            (std::vector<int>{0x00, 0x28, 0x4A, 0xFE, 18, 0x00, 0x28, 0x4B}));
}

// The last byte of the buffer is kept for the end command; a full buffer drops waits and writes
// but still ends. A small capacity stands in for the 16 MiB.
TEST(S98Logger, FullBufferKeepsRoomForTheEnd) {
  auto chip = std::make_unique<OpmChip>();
  ToneDriver driver(chip.get());
  driver.startLog();
  driver.logger->capacity = 8;
  driver.writeRegister(0x20, 1);  // 0..2
  driver.curOffset = 441;
  driver.writeRegister(0x21, 2);  // 3..5, the log's clock starts at 10 ms
  driver.curOffset = 485;
  driver.writeRegister(0x22, 3);  // FF fits at 6; the write does not
  EXPECT_EQ(driver.logger->registerCache[0x22], 3) << "the cache still takes the value";
  driver.curOffset = 4410;
  driver.stopLog();  // the 89 ms wait does not fit; FD takes the last byte
  EXPECT_EQ(std::vector<int>(driver.logger->buffer.get(), driver.logger->buffer.get() + 8),
            (std::vector<int>{0x00, 0x20, 0x01, 0x00, 0x21, 0x02, 0xFF, 0xFD}));
  EXPECT_EQ(driver.logger->dataEnd, 8);
  EXPECT_TRUE(driver.isLogReady());
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(S98Logger, FileBytesForAShortRecording) {
  auto chip = std::make_unique<OpmChip>();
  ToneDriver driver(chip.get());
  driver.startLog();
  driver.writeRegister(0x20, 0xC7);  // time 0
  driver.markLoop();                 // loop point after the first write
  driver.curOffset = 441;            // 10 ms: the first time after 0 starts the log, no wait
  driver.writeRegister(0x08, 0x78);
  driver.writeRegister(0x20, 0xC7);  // unchanged, but the loop point made it new again
  driver.sampleCounter = 44100;      // 1010 ms: a wait of 1000, 998 in 7-bit groups
  driver.writeRegister(0x28, 0x4A);
  driver.writeRegister(0x02, 0x7F);  // the emulator's volume: never logged
  driver.stopLog();                  // no time since the last write: only the end
  EXPECT_TRUE(driver.isLogReady());

  const std::vector<uint8_t> file = driver.logger->fileBytes(driver.chipClockHz());
  const std::vector<uint8_t> data = {0x00, 0x20, 0xC7, 0x00, 0x08, 0x78, 0x00, 0x20,
                                     0xC7, 0xFE, 0xE6, 0x07, 0x00, 0x28, 0x4A, 0xFD};
  const std::string tag = "[S98]title=Title\nartist=Artist\ncopyright=(c)\n";
  ASSERT_EQ(file.size(), 48 + data.size() + tag.size() + 1);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "S983");
  const uint32_t header[11] = {
      1, 1000, 0, static_cast<uint32_t>(48 + data.size()), 48, 48 + 3, 1, 5, 3580000, 0, 0};
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(le32(file, 4 + 4 * i), header[i]) << "offset " << 4 + 4 * i;
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 48, file.begin() + 48 + data.size()), data);
  EXPECT_EQ(std::string(file.begin() + 48 + data.size(), file.end() - 1), tag);
  EXPECT_EQ(file.back(), 0);
}

TEST(S98Logger, StopAndSaveRules) {
  auto chip = std::make_unique<OpmChip>();
  ToneDriver driver(chip.get());
  driver.startLog();
  driver.stopLog();
  EXPECT_FALSE(driver.isLogReady()) << "nothing was logged";
  driver.startLog();
  driver.writeRegister(0x08, 0x40);
  driver.curOffset = 4410;
  driver.stopLog();
  const std::vector<uint8_t> first = driver.logger->fileBytes(3580000);
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + 48, first.begin() + 48 + 4),
            (std::vector<uint8_t>{0x00, 0x08, 0x40, 0xFD}))
      << "a write at 0 then a stop 100 ms later with nothing between: lastTime was never set";
  driver.stopLog();
  EXPECT_TRUE(driver.isLogReady()) << "a second stop changes nothing";
  driver.clockIndex = 2;
  EXPECT_EQ(le32(driver.logger->fileBytes(driver.chipClockHz()), 36), 3579545u);

  const auto dir = std::filesystem::temp_directory_path() / "koru-s98";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "log.s98").string();
  EXPECT_TRUE(driver.logger->saveS98(path, 3580000));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, first);
  // Regression: a file that cannot be created or written was reported as saved.
  EXPECT_FALSE(driver.logger->saveS98("/nonexistent/log.s98", 3580000));
  EXPECT_FALSE(driver.logger->saveS98("/dev/full", 3580000));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace koru
