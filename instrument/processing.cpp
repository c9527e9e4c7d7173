// The real-time path: MIDI events into the driver, blocks from the chip, the control tick at a
// hundred per second of audio. Audio thread; nothing here allocates or locks.
#include <algorithm>
#include <atomic>

#include "instrument/instrument.h"

namespace koru {

// What host and editor threads asked for is done before the block's events and its audio.
void Instrument::carryOutRequests() {
  const bool generalMidiBefore = toneDriver->generalMidi;
  requests.carryOut(*toneDriver);
  if (toneDriver->generalMidi != generalMidiBefore) {
    generalMidiShown.store(toneDriver->generalMidi, std::memory_order_release);
  }
}

void Instrument::carryOutBesideTheAudio() {
  if (gate.enterRequester()) carryOutRequests();
  gate.leaveRequester();
}

void Instrument::playDeferredEvents() {
  for (int32_t i = 0; i < deferredCount; ++i) {
    const DeferredMidi& d = deferred[i];
    if (d.kind == EventKind::kChannel) {
      playMidi(d.frame, d.data.data());
    } else {
      playSystem(d.frame, d.kind);
    }
  }
  deferredCount = 0;
}

void Instrument::beginEvents() {
  eventsEntered = gate.enterBlock();
  if (!eventsEntered) return;
  carryOutRequests();
  playDeferredEvents();
}

// The MIDI of a call that must leave the driver alone waits for the next call that may touch
// it; a block rendered then is silent. That happens only when the host starts its audio again
// within the few microseconds a requesting thread is inside, after a quarter of a second
// without blocks. More events than the waiting room holds are never dropped (a lost note-off
// would hang a note): the call then waits for the requesting thread to leave and plays them all.
void Instrument::event(int32_t frame, const uint8_t data[3]) {
  if (eventsEntered) {
    playMidi(frame, data);
    return;
  }
  defer(frame, data, EventKind::kChannel);
}

void Instrument::defer(int32_t frame, const uint8_t data[3], EventKind kind) {
  if (deferredCount == static_cast<int32_t>(deferred.size())) [[unlikely]] {
    gate.waitForRequester();
    eventsEntered = true;
    carryOutRequests();
    playDeferredEvents();
    if (kind == EventKind::kChannel) {
      playMidi(frame, data);
    } else {
      playSystem(frame, kind);
    }
    return;
  }
  DeferredMidi& d = deferred[deferredCount++];
  d.frame = frame;
  for (int32_t k = 0; k < 3; ++k) d.data[k] = data[k];
  d.kind = kind;
}

// General MIDI's universal non-real-time messages F0 7E <device> 09 01 F7 (GM System On) and
// 09 02 (Off), for any device number: a song sends them to every receiver at once.
void Instrument::systemExclusive(int32_t frame, const uint8_t* data, size_t size) {
  if (data == nullptr || size != 6 || data[0] != 0xF0 || data[1] != 0x7E || data[3] != 0x09 ||
      data[5] != 0xF7) {
    return;
  }
  EventKind kind;
  if (data[4] == 0x01) {
    kind = EventKind::kGeneralMidiOn;
  } else if (data[4] == 0x02) {
    kind = EventKind::kGeneralMidiOff;
  } else {
    return;
  }
  if (eventsEntered) {
    playSystem(frame, kind);
    return;
  }
  const uint8_t none[3] = {};
  defer(frame, none, kind);
}

void Instrument::playSystem(int32_t frame, EventKind kind) {
  toneDriver->curOffset = frame;
  toneDriver->setGeneralMidi(kind == EventKind::kGeneralMidiOn);
  generalMidiShown.store(toneDriver->generalMidi, std::memory_order_release);
}

void Instrument::endEvents() {
  eventsEntered = false;
  gate.leaveBlock();
}

void Instrument::playMidi(int32_t frame, const uint8_t* data) {
  // Every write the event causes takes effect at its sample of the coming block.
  toneDriver->curOffset = frame;
  const int32_t status = data[0];
  const int32_t d1 = data[1] & 0x7F;
  const int32_t d2 = data[2] & 0x7F;
  if (status < 0x80 || status >= 0xF0) return;  // running status or system messages
  const int32_t channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80:
      toneDriver->noteOff(channel, d1);
      break;
    case 0x90:
      if (d2 != 0) {
        toneDriver->noteOn(channel, d1, d2);
      } else {
        toneDriver->noteOff(channel, d1);
      }
      break;
    case 0xB0:
      controlChange(channel, d1, d2);
      break;
    case 0xC0:
      toneDriver->programChange(channel, d1);
      break;
    case 0xE0:
      toneDriver->pitchBend(channel, d2 * 128 + d1);
      break;
    default:
      break;  // polyphonic and channel pressure
  }
}

// Controllers the driver does not take: 118 marks the S98 loop point while recording, 119 starts
// (127) and stops (0) recording; the others feed MIDI learn: a controller arriving while an
// editor control holds the focus is bound to that control's parameter, and from then on moves it.
void Instrument::controlChange(int32_t channel, int32_t controller, int32_t value) {
  if (toneDriver->controlChange(channel, controller, value)) {
    // Controller 76 changes a tone field that the panel shows.
    if (controller == 76) refreshPanel();
    return;
  }
  if (controller == 118) {
    if (toneDriver->recording) toneDriver->markLoop();
    return;
  }
  if (controller == 119) {
    if (value == 127) toneDriver->startLog();
    if (value == 0) toneDriver->stopLog();
    return;
  }
  int32_t target = takeLearnTarget();
  std::atomic_ref<int32_t> binding(ccParamMap[controller]);
  if (target != -1) {
    binding.store(target, std::memory_order_relaxed);
  } else {
    target = binding.load(std::memory_order_relaxed);
  }
  setParameter(target, static_cast<float>(value / 127.0));
  refreshPanel();
}

void Instrument::render(float** outputs, int32_t frames, bool replacing) {
  const bool usable =
      frames > 0 && outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
  if (!gate.enterBlock()) {
    if (usable && replacing) {
      std::fill(outputs[0], outputs[0] + frames, 0.0f);
      std::fill(outputs[1], outputs[1] + frames, 0.0f);
    }
    gate.leaveBlock();
    return;
  }
  carryOutRequests();
  playDeferredEvents();
  if (!usable) {
    gate.leaveBlock();
    return;
  }
  opm->render(frames, outputs, replacing);
  toneDriver->sampleCounter += static_cast<uint64_t>(frames);
  if (GmcInterface* device = toneDriver->hardware; device != nullptr) device->flushWrites();
  // Ticks run after the block, as many as have come due, and act from the next block on. A rate
  // below 100 Hz would make the period 0; one sample is the shortest period kept.
  tickCounter += frames;
  const int32_t period = sampleRateInt / 100 > 0 ? sampleRateInt / 100 : 1;
  while (tickCounter > period) {
    tickCounter -= period;
    toneDriver->tick();
  }
  gate.leaveBlock();
}

}  // namespace koru
