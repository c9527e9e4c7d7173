// A device library that is there but broken leaves the plug-in on the emulator, never crashed:
// a factory that fails, then no devices (one process, since the library loads once).
#include <gtest/gtest.h>

#include "fake_device.h"
#include "platform/vst/plain_host.h"
#include "plugin/koru.h"

namespace koru {
namespace {

bool opensOnTheEmulator() {
  KORU* plugin = new KORU(vst::plainHost);
  vst::AEffect* effect = plugin->getAeffect();
  effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
  const bool emulator =
      plugin->instrument().driver().hardware == nullptr && plugin->instrument().chip().muted == 0;
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
  return emulator;
}

TEST(HardwareBroken, FactoryFailureThenNoDevices) {
  test::FakeDevice fake;
#ifdef NO_CREATE_INSTANCE
  EXPECT_TRUE(opensOnTheEmulator()) << "a library without CreateInstance";
#else
  fake.configure(4, 1);
  EXPECT_TRUE(opensOnTheEmulator()) << "the factory cannot be created";
  fake.configure(0, 0);
  EXPECT_TRUE(opensOnTheEmulator()) << "no devices";
  EXPECT_TRUE(opensOnTheEmulator()) << "still none";
#endif
}

}  // namespace
}  // namespace koru
