// A device that does not answer when an instance asks for it is not lost: its mark is cleared,
// and the next instance of the process attaches it.
#include <gtest/gtest.h>

#include <memory>

#include "fake_device.h"
#include "platform/vst/plain_host.h"
#include "plugin/koru.h"

namespace koru {
namespace {

// An instance opened as a host opens it; deleted through effClose.
std::unique_ptr<KORU, void (*)(KORU*)> openInstance() {
  auto* plugin = new KORU(vst::plainHost);
  vst::AEffect* effect = plugin->getAeffect();
  effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
  return {plugin, [](KORU* p) {
            vst::AEffect* e = p->getAeffect();
            e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
          }};
}

TEST(HardwareRetry, RefusedDevicesStayFreeForTheNextInstance) {
  test::FakeDevice fake;
  fake.configure(2, 0);
  fake.refuse(0, 1, 0);  // device 0's chip interface, once
  fake.refuse(1, 0, 1);  // device 1's module interface, once

  auto first = openInstance();
  EXPECT_EQ(first->instrument().driver().hardware, nullptr)
      << "device 0 refused: the emulator plays";
  EXPECT_FALSE(first->instrument().chip().muted);

  auto second = openInstance();
  ASSERT_NE(second->instrument().driver().hardware, nullptr) << "device 0 was not lost";
  EXPECT_TRUE(fake.logged("reset 0"));

  fake.clearLog();
  auto third = openInstance();
  EXPECT_EQ(third->instrument().driver().hardware, nullptr)
      << "device 1 refused its module interface";
  EXPECT_TRUE(fake.logged("release chip 1")) << "the chip interface it had is given back";

  auto fourth = openInstance();
  EXPECT_NE(fourth->instrument().driver().hardware, nullptr) << "device 1 was not lost";
  auto fifth = openInstance();
  EXPECT_EQ(fifth->instrument().driver().hardware, nullptr) << "both devices are taken now";
}

}  // namespace
}  // namespace koru
