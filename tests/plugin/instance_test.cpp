// The KORU instance in-process, where its inner state shows: the tick schedule, what chunks
// leave alone, and a real-time path that never allocates.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/koru.h"
#include "support/allocation_counter.h"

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
    if (instance.getChip().queueCount > 0) ticked.push_back(b);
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
    if (instance.getChip().queueCount > 0) ++ticks;
  }
  EXPECT_GE(ticks, 998) << "a hundred ticks a second";
}

TEST(PluginInstance, ChunksLeavePanAndStateAlone) {
  KORU instance(nullptr);
  instance.getDriver().bank[3].set(ToneData::kPAN, 17);
  void* data = nullptr;
  const int32_t size = instance.getChunk(&data, false);
  std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  instance.getDriver().channels[2].program = 9;
  instance.setChunk(bank.data(), size, false);
  EXPECT_EQ(instance.getDriver().bank[3].get(ToneData::kPAN), 17) << "PAN is not in the chunk";
  EXPECT_EQ(instance.getDriver().channels[2].program, 9);
  EXPECT_EQ(instance.getChip().queueCount, 0) << "nothing is sent to the chip";
}

TEST(PluginInstance, RealTimePathAllocatesNothing) {
  KORU instance(nullptr);
  std::vector<vst::VstMidiEvent> events(6);
  const int messages[6][3] = {{0x90, 60, 100}, {0x91, 64, 90}, {0xB0, 7, 100},
                              {0xE0, 0, 80},   {0xC1, 5, 0},   {0x80, 60, 0}};
  std::vector<char> block(sizeof(vst::VstEvents) + events.size() * sizeof(void*));
  auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
  list->numEvents = 6;
  for (int i = 0; i < 6; ++i) {
    events[i].type = vst::kVstMidiType;
    events[i].deltaFrames = i * 50;
    for (int k = 0; k < 3; ++k) events[i].midiData[k] = static_cast<char>(messages[i][k]);
    list->events[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
  }
  std::vector<float> left(512), right(512);
  float* out[2] = {left.data(), right.data()};
  const long before = test::allocationCount();
  for (int b = 0; b < 100; ++b) {
    instance.processEvents(list);
    instance.processReplacing(nullptr, out, 512);
  }
  EXPECT_EQ(test::allocationCount(), before);
}

}  // namespace
}  // namespace koru
