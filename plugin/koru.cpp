// Construction, identity, state transitions and programs of the KORU instance.
#include "plugin/koru.h"

#include "editor/koru_edit.h"
#include "hardware/gmcc86.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace koru {

KORU::KORU(vst::HostCallback host) : AudioEffectX(host, kPrograms, kParameters) {
  chip = std::make_unique<OpmChip>();
  driver = std::make_unique<ToneDriver>(chip.get());
  chip->setUp(OpmChip::kDefaultHostRate, OpmChip::kDefaultChipRate);
  setProgram(0);
  if (host != nullptr) {
    effect.numInputs = 0;
    effect.numOutputs = 2;
    effect.flags |= vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth;
    effect.uniqueID = kUniqueId;
  }
  loadBankFile();
  driver->stopLog();
  ccParamMap.fill(-1);
  // Registers itself as the instance's editor.
  new KORUEdit(this);
}

KORU::~KORU() {
  // The editor goes first: its panel reads the driver.
  delete editor;
  setEditor(nullptr);
  driver.reset();
  chip.reset();
}

bool KORU::getEffectName(char* name) {
  vst::copyText(name, "KORUex", vst::kVstMaxEffectNameLen);
  return true;
}

bool KORU::getVendorString(char* text) {
  vst::copyText(text, "Ilo", vst::kVstMaxVendorStrLen);
  return true;
}

bool KORU::getProductString(char* text) {
  vst::copyText(text, "KORU", vst::kVstMaxProductStrLen);
  return true;
}

bool KORU::getOutputProperties(int32_t index, vst::VstPinProperties* properties) {
  if (index < 0 || index > 1) return false;
  std::snprintf(properties->label, sizeof properties->label, "KORU %1d", index + 1);
  properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
  return true;
}

int32_t KORU::canDo(const char* text) {
  if (std::strcmp(text, "receiveVstEvents") == 0) return 1;
  if (std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
  return -1;
}

// A real YM2151 on a hardware module, when the device library finds one that calls itself
// "GMC-OPM": it gets every register write and the emulator falls silent (it keeps running).
// Without one the instance plays through the emulator alone.
void KORU::open() {
  auto device = std::make_unique<Gmcc86>();
  device->attachDevice();
  if (!device->isAttached()) return;
  uint8_t info[32] = {};
  device->getDeviceInfo(info);
  if (std::memcmp(info, "GMC-OPM", 7) != 0) return;
  device->resetChip();
  device->setClock(OpmChip::kDefaultClockHz);
  chip->muted = 1;
  hardwareDevice = std::move(device);
  driver->hardware = hardwareDevice.get();
}

void KORU::close() {
  driver->hardware = nullptr;
  hardwareDevice.reset();
}

// No block runs while the host keeps the instance suspended; recording ends here.
void KORU::suspend() {
  suspended = true;
  std::lock_guard<std::mutex> turn(requesterTurn);
  if (gate.enterRequester()) {
    driver->stopLog();
    carryOutRequests();
  }
  gate.leaveRequester();
}

// A synth always wants MIDI.
void KORU::resume() {
  suspended = false;
  wantEvents(1);
}

void KORU::requestSilence() {
  requests.requestSilence();
  settleRequests();
}

void KORU::requestLog() {
  requests.requestLog();
  settleRequests();
}

bool KORU::settleRequests() {
  std::lock_guard<std::mutex> turn(requesterTurn);
  const auto now = std::chrono::steady_clock::now();
  const uint64_t blocks = gate.blocksStarted();
  if (blocks != blocksSeen) {
    blocksSeen = blocks;
    blocksSeenAt = now;
  }
  if (!requests.isPending()) return true;
  if (suspended || now - blocksSeenAt >= kAudioIdle) carryOutBesideTheAudio();
  return !requests.isPending();
}

bool KORU::saveLog(const std::string& path, OutputFailure* failure) const {
  const S98Logger* log = requests.handedLog();
  if (log == nullptr) {
    if (failure != nullptr) *failure = OutputFailure::kCannotCreate;
    return false;
  }
  return log->saveS98(path, requests.handedLogClock(), failure);
}

uint32_t KORU::importToneText(const std::string& path) {
  const uint32_t status = requests.stageImport(path);
  settleRequests();
  return status;
}

uint32_t KORU::exportToneText(const std::string& path) const {
  return driver->exportToneText(path);
}

// The host's rate as the tables and the tick want it. A rate that is not a number or infinite
// keeps the last good one; the rest are held to what a real host asks for, where the emulator's
// integer rates and the tick's period stay meaningful (below about 1 kHz one block would take
// longer to render than to play).
void KORU::setSampleRate(float rate) {
  if (!std::isfinite(rate)) return;
  rate = std::clamp(rate, kLowestSampleRate, kHighestSampleRate);
  sampleRate = rate;
  sampleRateInt = static_cast<int32_t>(rate);
  chip->changeRates(sampleRateInt, chip->chipRate);
}

// The editor's mouse wheel arrives as a vendor request ('stCA', 'Whee'); without an editor there
// is nothing to turn.
intptr_t KORU::vendorSpecific(int32_t index, intptr_t value, void*, float opt) {
  if (editor == nullptr) return 0;
  if (index == vst::fourCharacters('s', 't', 'C', 'A') &&
      value == vst::fourCharacters('W', 'h', 'e', 'e')) {
    return editor->onWheel(opt) ? 1 : 0;
  }
  return 0;
}

// The host's program is MIDI channel 1's tone and the one the parameters and chunks address.
void KORU::setProgram(int32_t program) {
  if (program < 0 || program >= kPrograms) return;
  driver->editProgram = program;
  driver->channels[0].program = program;
  driver->resetChannelOverrides(0);
  curProgram = program;
  refreshEditor();
}

// Host threads and the audio thread may change what the open panel shows; it reloads its
// controls at its next idle, on the GUI thread.
void KORU::refreshEditor() {
  if (editor != nullptr) static_cast<KORUEdit*>(editor)->refreshForm();
}

// Names pass through the calling thread's own strings, never through a buffer shared by the
// instance: hosts name and read programs from more than one thread.
void KORU::setProgramName(const char* name) { driver->bank[driver->editProgram].setName(name); }

void KORU::getProgramName(char* name) {
  const std::string text = driver->bank[driver->editProgram].name();
  vst::copyText(name, text.c_str(), vst::kVstMaxProgNameLen);
}

// Any program's name, for hosts that list the programs without selecting each.
bool KORU::getProgramNameIndexed(int32_t, int32_t index, char* text) {
  if (index < 0 || index >= kPrograms) return false;
  const std::string name = driver->bank[index].name();
  vst::copyText(text, name.c_str(), vst::kVstMaxProgNameLen);
  return true;
}

bool KORU::copyProgram(int32_t destination) {
  if (destination < 0 || destination >= kPrograms) return false;
  driver->bank[destination] = driver->bank[curProgram];
  return true;
}

}  // namespace koru
