// The meeting point of the audio thread and a thread that carries out requests itself because no
// audio runs (a host with its transport stopped may not call process at all): the two are never
// inside together, and the audio thread does not wait (but for waitForRequester, when more events
// meet a requesting thread than can wait for it). Each sets its own mark before it reads the
// other's, in one total order, so at least one of them sees the other: a block that sees a
// requesting thread inside leaves the instrument alone for that call, and a requesting thread
// that sees a block leaves its requests to the block.
#pragma once

#include <atomic>
#include <cstdint>

namespace koru {

class AudioGate {
 public:
  // Audio thread, at the start of each call that may touch the instrument; false when a
  // requesting thread is inside (the call must then leave it alone). leaveBlock in any case.
  bool enterBlock() {
    inBlock.store(true, std::memory_order_seq_cst);
    blocks.fetch_add(1, std::memory_order_relaxed);
    return !requesterInside.load(std::memory_order_seq_cst);
  }
  void leaveBlock() { inBlock.store(false, std::memory_order_release); }
  // Audio thread, inside a call whose enterBlock found a requesting thread inside: waits until
  // that thread has left. The call holds its side of the gate meanwhile, so any requester that
  // comes now sees it and stays out; the wait lasts what the one inside still has to do (a few
  // microseconds of copying). Afterwards the call may touch the instrument.
  void waitForRequester() {
    while (requesterInside.load(std::memory_order_seq_cst)) {
    }
  }

  // Requesting threads, one at a time (the caller serialises them); false when a block is
  // running. leaveRequester in any case.
  bool enterRequester() {
    requesterInside.store(true, std::memory_order_seq_cst);
    return !inBlock.load(std::memory_order_seq_cst);
  }
  void leaveRequester() { requesterInside.store(false, std::memory_order_release); }

  // Blocks started so far, for telling whether audio runs.
  uint64_t blocksStarted() const { return blocks.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> inBlock = false;
  std::atomic<bool> requesterInside = false;
  std::atomic<uint64_t> blocks = 0;
};

}  // namespace koru
