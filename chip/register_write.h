// One pending register write: register number, data byte and the sample offset within the block
// being rendered at which it takes effect. Produced by the tone driver, queued by OpmChip.
#pragma once

#include <cstdint>

namespace koru {

struct RegisterWrite {
  uint8_t reg = 0;
  uint8_t data = 0;
  int32_t time = 0;
};

}  // namespace koru
