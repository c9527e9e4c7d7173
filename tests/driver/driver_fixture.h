// Helpers shared by the driver tests: a chip and driver set up as the plug-in sets them up, the
// register writes the driver queued, and a device double that records what reached it.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "driver/tone_driver.h"

namespace koru::test {

struct Write {
  int reg;
  int data;
  int time;
  bool operator==(const Write&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Write& w) {
  return os << std::hex << "{0x" << w.reg << ", 0x" << w.data << std::dec << " @" << w.time << "}";
}

struct DriverFixture {
  std::unique_ptr<OpmChip> chip = std::make_unique<OpmChip>();
  std::unique_ptr<ToneDriver> driver;

  DriverFixture() {
    driver = std::make_unique<ToneDriver>(chip.get());
    chip->setUp();
  }

  // Takes every write waiting in the chip's queue, in order, without applying it.
  std::vector<Write> takeWrites() {
    std::vector<Write> writes;
    for (int i = 0; i < chip->queueCount; ++i) {
      const int at = (chip->queueRead + i) & (OpmChip::kQueueSize - 1);
      writes.push_back({chip->queueRegister[at], chip->queueData[at], chip->queueTime[at]});
    }
    chip->queueCount = 0;
    chip->queueRead = chip->queueWrite;
    return writes;
  }
};

// A device that keeps every register sent to it.
class RecordingDevice : public GmcInterface {
 public:
  void sendRegister(uint8_t reg, uint8_t data, uint32_t delayMs) override {
    sent.push_back({reg, data, static_cast<int>(delayMs)});
  }
  std::vector<Write> sent;
};

}  // namespace koru::test
