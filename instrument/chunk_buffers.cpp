#include "instrument/chunk_buffers.h"

namespace koru {

uint8_t* ChunkBuffers::forThisThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(mutex);
  Slot* chosen = &slots[0];
  for (Slot& slot : slots) {
    if (slot.owner == self) {
      chosen = &slot;
      break;
    }
    if (slot.lastUse < chosen->lastUse) chosen = &slot;
  }
  chosen->owner = self;
  chosen->lastUse = ++uses;
  if (chosen->bytes == nullptr) chosen->bytes = std::make_unique<uint8_t[]>(kBufferSize);
  return chosen->bytes.get();
}

}  // namespace koru
