// The buffers getChunk hands to the host. Hosts ask for chunks from more than one thread (a save
// beside an undo snapshot): each thread gets a buffer of its own, valid until that thread's next
// getChunk or the instance's end, so that one thread never writes the bytes another is still
// reading. Host threads only; the lock below is never taken on the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace koru {

class ChunkBuffers {
 public:
  static constexpr int32_t kBufferSize = 32768;
  // More threads than a host uses for chunks; past them, the longest unused buffer is reused.
  static constexpr int32_t kThreads = 16;

  // The calling thread's buffer of kBufferSize bytes.
  uint8_t* forThisThread();

 private:
  struct Slot {
    std::thread::id owner;  // no thread while never used
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t lastUse = 0;
  };
  std::mutex mutex;
  std::array<Slot, kThreads> slots;
  uint64_t uses = 0;
};

}  // namespace koru
