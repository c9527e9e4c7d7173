// A host left running: an instance renders more than 2^31 samples (13.5 hours at 44.1 kHz) of
// silence in large blocks with its S98 recorder on, a note and a tick on the far side of the
// count's old 32-bit limit. The ASan and UBSan build runs it and reports any counter that
// overflows. It takes minutes (three in a release build, about fifteen under the sanitizers),
// so it is a test of its own, labelled long.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/koru.h"
#include "support/midi_events.h"

namespace koru {
namespace {

TEST(LongSession, RendersPastTwoToTheThirtyOneSamples) {
  KORU instance(nullptr);
  instance.resume();
  constexpr int32_t kBlock = 1 << 16;
  constexpr int64_t kTotal = (int64_t{1} << 31) + 4 * kBlock;
  std::vector<float> left(kBlock), right(kBlock);
  float* out[2] = {left.data(), right.data()};
  test::sendMidi(instance.getAeffect(), {{0xB0, 119, 127}});
  ToneDriver& driver = instance.instrument().driver();
  int64_t rendered = 0;
  while (rendered < kTotal) {
    if (rendered + kBlock >= kTotal) test::sendMidi(instance.getAeffect(), {{0x90, 69, 100}});
    instance.processReplacing(nullptr, out, kBlock);
    rendered += kBlock;
  }
  EXPECT_EQ(driver.sampleCounter, static_cast<uint64_t>(kTotal));
  // The note's writes were logged at their time: 2^31 + 3 blocks of samples at 44.1 kHz.
  const int64_t noteMs = ((int64_t{1} << 31) + 3 * kBlock) * 1000 / 44100;
  EXPECT_GE(driver.logger->lastTime, noteMs) << "the log's clock went on past the 32-bit count";
  EXPECT_GT(std::abs(left[kBlock - 1]) + std::abs(left[kBlock / 2]), 0.0f) << "the note sounds";
  test::sendMidi(instance.getAeffect(), {{0xB0, 119, 0}});
  EXPECT_TRUE(driver.isLogReady());
}

}  // namespace
}  // namespace koru
