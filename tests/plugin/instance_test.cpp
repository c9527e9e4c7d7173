// The KORU instance in-process, where its inner state shows: the tick schedule, what chunks
// leave alone, and a real-time path that never allocates.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/vst/plain_host.h"
#include "plugin/koru.h"
#include "support/allocation_counter.h"
#include "support/midi_events.h"

namespace koru {
namespace {

// Runs blocks of `frames` and reports after which blocks a tick ran: a tick leaves its writes
// (every voice's pan at least) in the chip's queue for the next block.
std::vector<int> blocksWithTicks(int32_t frames, int32_t blocks) {
  KORU instance(nullptr);
  std::vector<float> left(frames), right(frames);
  float* out[2] = {left.data(), right.data()};
  std::vector<int> ticked;
  for (int b = 1; b <= blocks; ++b) {
    instance.processReplacing(nullptr, out, frames);
    if (instance.instrument().chip().queueCount > 0) ticked.push_back(b);
  }
  return ticked;
}

TEST(PluginInstance, TickScheduleAt44100) {
  // 512-sample blocks: one tick after each block at first (512 -> 71, 583 -> 142, ...), and a
  // block without one once the remainder has caught up: 100 ticks in 44100 samples.
  const std::vector<int> large = blocksWithTicks(512, 86);
  EXPECT_EQ(large.front(), 1);
  EXPECT_EQ(large[1], 2);
  // 64-sample blocks: the count reaches 448 > 441 in the seventh block.
  const std::vector<int> small = blocksWithTicks(64, 20);
  ASSERT_FALSE(small.empty());
  EXPECT_EQ(small.front(), 7);
  EXPECT_EQ(small[1], 14) << "448 -> 7, then 455 after seven more blocks";
  int ticks = 0;
  KORU instance(nullptr);
  std::vector<float> left(441), right(441);
  float* out[2] = {left.data(), right.data()};
  for (int b = 0; b < 1000; ++b) {
    instance.processReplacing(nullptr, out, 441);
    if (instance.instrument().chip().queueCount > 0) ++ticks;
  }
  EXPECT_GE(ticks, 998) << "a hundred ticks a second";
}

// A settings block that turns General MIDI mode on (a project saved in it) shows at once and
// reaches the driver with the next block (while the instance runs; at once while it is
// suspended), so that channel 10 then plays the kit; the bank's bytes alone turn it off again.
TEST(PluginInstance, SettingsFromAChunkSwitchGeneralMidiMode) {
  for (const bool running : {true, false}) {
    KORU instance(nullptr);
    if (running) instance.resume();
    std::vector<float> left(64), right(64);
    float* out[2] = {left.data(), right.data()};
    instance.processReplacing(nullptr, out, 64);
    void* data = nullptr;
    const int32_t size = instance.getChunk(&data, false);
    std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    const std::vector<uint8_t> bank = chunk;
    const std::vector<uint8_t> generalMidiOn = {'K', 'S', 'e', 't', 1, 3, 0, 1, 1, 1};
    chunk.insert(chunk.end(), generalMidiOn.begin(), generalMidiOn.end());
    instance.setChunk(chunk.data(), static_cast<int32_t>(chunk.size()), false);
    EXPECT_TRUE(instance.instrument().generalMidi()) << "shown at once, running " << running;
    EXPECT_EQ(instance.instrument().driver().generalMidi, !running) << "running " << running;
    instance.processReplacing(nullptr, out, 64);
    EXPECT_TRUE(instance.instrument().driver().generalMidi) << "running " << running;
    test::sendMidi(instance.getAeffect(), {{0x99, 36, 100}});
    const int32_t v = instance.instrument().driver().findVoice(9, 36);
    ASSERT_NE(v, -1);
    EXPECT_TRUE(ToneDriver::isDrumVoice(instance.instrument().driver().voices[v]));
    instance.setChunk(const_cast<uint8_t*>(bank.data()), static_cast<int32_t>(bank.size()), false);
    instance.processReplacing(nullptr, out, 64);
    EXPECT_FALSE(instance.instrument().driver().generalMidi) << "running " << running;
  }
}

TEST(PluginInstance, ChunksLeavePanAndStateAlone) {
  KORU instance(nullptr);
  instance.instrument().driver().bank[3].set(ToneData::kPAN, 17);
  void* data = nullptr;
  const int32_t size = instance.getChunk(&data, false);
  std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  instance.instrument().driver().channels[2].program = 9;
  instance.setChunk(bank.data(), size, false);
  EXPECT_EQ(instance.instrument().driver().bank[3].get(ToneData::kPAN), 17)
      << "PAN is not in the chunk";
  EXPECT_EQ(instance.instrument().driver().channels[2].program, 9);
  EXPECT_EQ(instance.instrument().chip().queueCount, 0) << "nothing is sent to the chip";
}

TEST(PluginInstance, RealTimePathAllocatesNothing) {
  KORU instance(nullptr);
  const int messages[6][3] = {{0x90, 60, 100}, {0x91, 64, 90}, {0xB0, 7, 100},
                              {0xE0, 0, 80},   {0xC1, 5, 0},   {0x80, 60, 0}};
  auto events = std::make_unique<vst::MidiEventBlock>();
  for (int i = 0; i < 6; ++i) events->add(i * 50, messages[i][0], messages[i][1], messages[i][2]);
  vst::VstEvents* list = events->list();
  std::vector<float> left(512), right(512);
  float* out[2] = {left.data(), right.data()};
  const long before = test::allocationCount();
  for (int b = 0; b < 100; ++b) {
    instance.processEvents(list);
    instance.processReplacing(nullptr, out, 512);
  }
  EXPECT_EQ(test::allocationCount(), before);
}

// Controller 119 around a few notes through the instance's binary interface, then the saved log:
// an S98 version 3 file with one OPM, whose waits bring it from its first timed write to the
// stop, ending with FD.
TEST(PluginInstance, RecordsAnS98LogThroughItsControllers) {
  auto* plugin = new KORU(vst::plainHost);
  vst::AEffect* effect = plugin->getAeffect();
  std::vector<float> left(512), right(512);
  float* out[2] = {left.data(), right.data()};
  auto send = [&](std::initializer_list<std::array<int, 3>> messages) {
    test::sendMidi(effect, messages);
  };
  send({{0xB0, 119, 127}, {0x90, 60, 100}});
  for (int b = 0; b < 40; ++b) effect->processReplacing(effect, nullptr, out, 512);
  send({{0x90, 64, 100}, {0x80, 60, 0}});
  for (int b = 0; b < 40; ++b) effect->processReplacing(effect, nullptr, out, 512);
  send({{0xB0, 119, 0}});  // 80 blocks: 40960 samples, 928.8 ms, logged as 929
  ToneDriver& driver = plugin->instrument().driver();
  ASSERT_TRUE(driver.isLogReady());

  const auto dir = std::filesystem::temp_directory_path() / "koru-s98-e2e";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "take.s98").string();
  ASSERT_TRUE(driver.logger->saveS98(path, driver.chipClockHz()));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  auto le32 = [&](size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
           static_cast<uint32_t>(file[at + 3]) << 24;
  };
  ASSERT_GE(file.size(), 48u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "S983");
  EXPECT_EQ(le32(28), 1u) << "one device";
  EXPECT_EQ(le32(32), 5u) << "an OPM";
  EXPECT_EQ(le32(36), 3580000u);
  const size_t dataEnd = le32(16);
  ASSERT_LE(dataEnd, file.size());
  // Walk the commands; the first timed write after 0 (the first tick, at 512 samples = 12 ms)
  // starts the log's clock without a wait.
  int64_t waited = 0;
  int writes = 0;
  size_t p = le32(20);
  bool ended = false;
  while (p < dataEnd) {
    const uint8_t command = file[p];
    if (command == 0x00) {
      p += 3;
      ++writes;
    } else if (command == 0xFF) {
      waited += 1;
      p += 1;
    } else if (command == 0xFE) {
      int64_t n = 0;
      int shift = 0;
      ++p;
      while (file[p] & 0x80) {
        n |= static_cast<int64_t>(file[p++] & 0x7F) << shift;
        shift += 7;
      }
      n |= static_cast<int64_t>(file[p++]) << shift;
      waited += n + 2;
    } else {
      ASSERT_EQ(command, 0xFD) << "unknown command at " << p;
      ended = p + 1 == dataEnd;
      break;
    }
  }
  EXPECT_TRUE(ended) << "the data ends with FD";
  EXPECT_GT(writes, 50);
  EXPECT_EQ(waited, 929 - 12);
  delete plugin;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace koru
