/*
 * Looks up the calling thread's buffer by its thread id.
 */
#include "instrument/chunk_buffers.h"

namespace koru {

uint8_t* ChunkBuffers::forThisThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(mutex);
  for (Slot& slot : slots) {
    if (slot.owner == self) return slot.bytes.get();
  }
  // Growing the vector moves only the owning pointers, so buffers handed out earlier stay valid.
  slots.push_back({self, std::make_unique<uint8_t[]>(kBufferSize)});
  return slots.back().bytes.get();
}

}  // namespace koru
