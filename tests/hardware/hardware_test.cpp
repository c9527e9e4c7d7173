// The real-chip output against the stand-in device library, through the plug-in's binary
// interface: attaching, the type check, filtered writes, four devices per process, the mute
// switch and the clock.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include <cmath>

#include "fake_device.h"
#include "hardware/gmcc86.h"
#include "platform/vst/plain_host.h"
#include "plugin/koru.h"
#include "support/midi_events.h"

namespace koru {
namespace {

struct Instance {
  KORU* plugin = new KORU(vst::plainHost);
  vst::AEffect* effect = plugin->getAeffect();
  Instance() { effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f); }
  ~Instance() { effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f); }
  void midi(std::initializer_list<std::array<int, 3>> messages) {
    test::sendMidi(effect, messages);
  }
  float renderPeak(int blocks) {
    std::vector<float> left(512), right(512);
    float* out[2] = {left.data(), right.data()};
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b) {
      effect->processReplacing(effect, nullptr, out, 512);
      for (float v : left) peak = std::max(peak, std::fabs(v));
    }
    return peak;
  }
  bool attached() { return plugin->instrument().driver().hardware != nullptr; }
  bool muted() { return plugin->instrument().chip().muted != 0; }
};

// One process, one library: devices once taken stay taken, so the steps run in order.
TEST(Hardware, DevicesWritesMuteAndClock) {
  test::FakeDevice fake;
  fake.configure(5, 0);
  fake.setType(1, "GMC-OPN");  // device 1 is another chip

  auto first = std::make_unique<Instance>();
  ASSERT_TRUE(first->attached());
  EXPECT_TRUE(first->muted()) << "the emulator falls silent";
  EXPECT_TRUE(fake.logged("reset 0"));
  EXPECT_TRUE(fake.logged("clock 0 3580000"));
  EXPECT_EQ(first->renderPeak(4), 0.0f);

  // Writes: the emulator's registers never reach the chip; repeats only for 0x01, 0x08, 0x14.
  fake.clearLog();
  ToneDriver& driver = first->plugin->instrument().driver();
  for (int reg : {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09, 0x13}) driver.writeRegister(reg, 1);
  driver.writeRegister(0x20, 0xC7);
  driver.writeRegister(0x20, 0xC7);
  driver.writeRegister(0x08, 0x78);
  driver.writeRegister(0x08, 0x78);
  driver.writeRegister(0x14, 0x00);
  driver.writeRegister(0x14, 0x00);
  driver.writeRegister(0x01, 0x02);
  driver.writeRegister(0x01, 0x02);
  EXPECT_EQ(fake.log(),
            "out 0 20 C7\nout 0 08 78\nout 0 08 78\nout 0 14 00\nout 0 14 00\nout 0 01 02\n"
            "out 0 01 02\n");

  // Notes through the binary interface reach the chip as key code and key on.
  fake.clearLog();
  first->midi({{0x90, 69, 100}});
  EXPECT_TRUE(fake.logged("out 0 28 5A"));
  EXPECT_TRUE(fake.logged("out 0 08 40")) << "the init tone keys C2 on voice 0";

  // With the real chip: noise tones play on voice 7 (its noise generator), and volume reaches the
  // carrier's TL (volume 64: 16 steps on the init tone's C2).
  fake.clearLog();
  driver.bank[9].set(ToneData::kNE, 128);
  first->midi({{0xC2, 9, 0}, {0xB2, 7, 64}, {0x92, 50, 127}});
  EXPECT_TRUE(fake.logged("out 0 08 47")) << fake.log();
  EXPECT_TRUE(fake.logged("out 0 7F 10")) << fake.log();

  // Controller 122: 127 lets the emulator sound along, 0 mutes it again.
  first->midi({{0xB0, 122, 127}});
  EXPECT_FALSE(first->muted());
  EXPECT_GT(first->renderPeak(20), 0.0f);
  first->midi({{0xB0, 122, 0}});
  EXPECT_TRUE(first->muted());

  // The clock NRPN reaches the chip.
  fake.clearLog();
  first->midi({{0xB0, 99, 0}, {0xB0, 98, 0}, {0xB0, 6, 100}});
  EXPECT_TRUE(fake.logged("clock 0 4000000"));

  // Device 1's type text is not GMC-OPM: released at once, the instance stays on the emulator.
  fake.clearLog();
  auto other = std::make_unique<Instance>();
  EXPECT_FALSE(other->attached());
  EXPECT_FALSE(other->muted());
  EXPECT_TRUE(fake.logged("release module 1"));
  EXPECT_TRUE(fake.logged("release chip 1"));

  // Devices 2 and 3 attach; a fifth instance finds none of the first four free.
  auto third = std::make_unique<Instance>();
  auto fourth = std::make_unique<Instance>();
  EXPECT_TRUE(third->attached());
  EXPECT_TRUE(fourth->attached());
  auto fifth = std::make_unique<Instance>();
  EXPECT_FALSE(fifth->attached()) << "four devices per process at most";
  EXPECT_FALSE(fifth->muted());
  fifth->midi({{0x90, 69, 100}});
  EXPECT_GT(fifth->renderPeak(20), 0.0f) << "it plays through the emulator";

  // Closing releases the device.
  fake.clearLog();
  first.reset();
  EXPECT_TRUE(fake.logged("release module 0"));
  EXPECT_TRUE(fake.logged("release chip 0"));
}

TEST(Hardware, UnattachedDeviceDoesNothing) {
  Gmcc86 unattached;
  uint8_t byte = 0;
  EXPECT_EQ(unattached.getByteSetting(&byte), GmcInterface::kNotAvailable);
  EXPECT_EQ(unattached.resetChip(), GmcInterface::kNotAvailable);
  unattached.sendRegister(0x20, 1, 0);  // nothing to send to: no effect
}

}  // namespace
}  // namespace koru
