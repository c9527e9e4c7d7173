// The buffers getChunk hands to the host. Hosts ask for chunks from more than one thread (a save
// beside an undo snapshot): each thread gets a buffer of its own, valid until that thread's next
// getChunk or the instance's end, so that one thread never writes the bytes another is still
// reading. Host threads only; the lock below is never taken on the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace koru {

class ChunkBuffers {
 public:
  static constexpr int32_t kBufferSize = 32768;

  // The calling thread's buffer of kBufferSize bytes: one more for each thread that asks, however
  // many (a host has a few; the system gives a new thread the number of one that ended).
  uint8_t* forThisThread();

 private:
  struct Slot {
    std::thread::id owner;
    std::unique_ptr<uint8_t[]> bytes;
  };
  std::mutex mutex;
  std::vector<Slot> slots;
};

}  // namespace koru
