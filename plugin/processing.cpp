// The real-time path: MIDI events into the driver, blocks from the chip, the control tick at a
// hundred per second of audio. Audio thread; nothing here allocates or locks.
#include "plugin/koru.h"

#include <algorithm>

#include "editor/koru_edit.h"

namespace koru {

// What host and editor threads asked for is done before the block's events and its audio.
void KORU::carryOutRequests() { requests.carryOut(*driver); }

void KORU::carryOutBesideTheAudio() {
  if (gate.enterRequester()) carryOutRequests();
  gate.leaveRequester();
}

// The MIDI of a call that must leave the driver alone waits for the next call that may touch
// it; a block rendered then is silent. That happens only when the host starts its audio again
// within the few microseconds a requesting thread is inside, after a quarter of a second
// without blocks.
void KORU::deferEvents(const vst::VstEvents* events) {
  if (events == nullptr) return;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const vst::VstEvent* event = events->events[i];
    if (event == nullptr || event->type != vst::kVstMidiType) continue;
    if (deferredCount == static_cast<int32_t>(deferred.size())) return;
    const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
    DeferredMidi& d = deferred[deferredCount++];
    d.deltaFrames = midi->deltaFrames;
    for (int32_t k = 0; k < 3; ++k) d.data[k] = static_cast<uint8_t>(midi->midiData[k]);
  }
}

void KORU::playDeferredEvents() {
  for (int32_t i = 0; i < deferredCount; ++i) {
    playMidi(deferred[i].deltaFrames, deferred[i].data.data());
  }
  deferredCount = 0;
}

int32_t KORU::processEvents(vst::VstEvents* events) {
  if (!gate.enterBlock()) {
    deferEvents(events);
    gate.leaveBlock();
    return 1;
  }
  carryOutRequests();
  playDeferredEvents();
  if (events != nullptr) {
    for (int32_t i = 0; i < events->numEvents; ++i) {
      const vst::VstEvent* event = events->events[i];
      if (event == nullptr || event->type != vst::kVstMidiType) continue;
      const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
      const uint8_t data[3] = {static_cast<uint8_t>(midi->midiData[0]),
                               static_cast<uint8_t>(midi->midiData[1]),
                               static_cast<uint8_t>(midi->midiData[2])};
      playMidi(midi->deltaFrames, data);
    }
  }
  gate.leaveBlock();
  return 1;
}

void KORU::playMidi(int32_t deltaFrames, const uint8_t* data) {
  // Every write the event causes takes effect at its sample of the coming block.
  driver->curOffset = deltaFrames;
  const int32_t status = data[0];
  const int32_t d1 = data[1] & 0x7F;
  const int32_t d2 = data[2] & 0x7F;
  if (status < 0x80 || status >= 0xF0) return;  // running status or system messages
  const int32_t channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80:
      driver->noteOff(channel, d1);
      break;
    case 0x90:
      if (d2 != 0) {
        driver->noteOn(channel, d1, d2);
      } else {
        driver->noteOff(channel, d1);
      }
      break;
    case 0xB0:
      controlChange(channel, d1, d2);
      break;
    case 0xC0:
      driver->programChange(channel, d1);
      break;
    case 0xE0:
      driver->pitchBend(channel, d2 * 128 + d1);
      break;
    default:
      break;  // polyphonic and channel pressure
  }
}

// Controllers the driver does not take: 118 marks the S98 loop point while recording, 119 starts
// (127) and stops (0) recording; the others feed MIDI learn: a controller arriving while an
// editor control holds the focus is bound to that control's parameter, and from then on moves it.
void KORU::controlChange(int32_t channel, int32_t controller, int32_t value) {
  if (driver->controlChange(channel, controller, value)) {
    // Controller 76 changes a tone field that the panel shows.
    if (controller == 76) refreshEditor();
    return;
  }
  if (controller == 118) {
    if (driver->recording) driver->markLoop();
    return;
  }
  if (controller == 119) {
    if (value == 127) driver->startLog();
    if (value == 0) driver->stopLog();
    return;
  }
  if (editor == nullptr) return;
  int32_t target = static_cast<KORUEdit*>(editor)->takeLearnTarget();
  if (target != -1) {
    ccParamMap[controller] = target;
  } else {
    target = ccParamMap[controller];
  }
  setParameter(target, static_cast<float>(value / 127.0));
  refreshEditor();
}

void KORU::render(float** outputs, int32_t frames, bool replacing) {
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
  chip->render(frames, outputs, replacing);
  driver->sampleCounter += static_cast<uint64_t>(frames);
  if (GmcInterface* device = driver->hardware; device != nullptr) device->flushWrites();
  // Ticks run after the block, as many as have come due, and act from the next block on. A rate
  // below 100 Hz would make the period 0; one sample is the shortest period kept.
  tickCounter += frames;
  const int32_t period = sampleRateInt / 100 > 0 ? sampleRateInt / 100 : 1;
  while (tickCounter > period) {
    tickCounter -= period;
    driver->tick();
  }
  gate.leaveBlock();
}

void KORU::processReplacing(float**, float** outputs, int32_t frames) {
  render(outputs, frames, true);
}

void KORU::process(float**, float** outputs, int32_t frames) { render(outputs, frames, false); }

}  // namespace koru
