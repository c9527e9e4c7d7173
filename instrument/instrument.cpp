// Construction, state transitions, programs and the panel's side of the instrument.
#include "instrument/instrument.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hardware/gmcc86.h"
#include "instrument/built_in_kit.h"
#include "tone/tone_parameters.h"

namespace koru {

Instrument::Instrument(InstrumentHost* host)
    : host(host),
      opm(std::make_unique<OpmChip>()),
      toneDriver(std::make_unique<ToneDriver>(opm.get())) {
  opm->setUp(OpmChip::kDefaultHostRate, OpmChip::kDefaultChipRate);
  setProgram(0);
  toneDriver->stopLog();
  toneDriver->setDrumKit(builtInKit());
  ccParamMap.fill(-1);
}

const DrumKit& builtInKit() {
  static const DrumKit kKit = [] {
    DrumKit kit;
    if (parseDrumKit(builtInKitText(), kit) != kToneTextOk) kit = DrumKit{};
    return kit;
  }();
  return kKit;
}

Instrument::~Instrument() {
  toneDriver.reset();
  opm.reset();
}

// A real YM2151 on a hardware module, when the device library finds one that calls itself
// "GMC-OPM": it gets every register write and the emulator falls silent (it keeps running).
void Instrument::attachHardware() {
  auto device = std::make_unique<Gmcc86>();
  device->attachDevice();
  if (!device->isAttached()) return;
  uint8_t info[32] = {};
  device->getDeviceInfo(info);
  if (std::memcmp(info, "GMC-OPM", 7) != 0) return;
  device->resetChip();
  device->setClock(OpmChip::kDefaultClockHz);
  opm->muted = 1;
  hardwareDevice = std::move(device);
  toneDriver->hardware = hardwareDevice.get();
}

void Instrument::detachHardware() {
  toneDriver->hardware = nullptr;
  hardwareDevice.reset();
}

// No block runs while the host keeps the instrument suspended; recording ends here.
void Instrument::suspend() {
  suspended = true;
  std::lock_guard<std::mutex> turn(requesterTurn);
  if (gate.enterRequester()) {
    toneDriver->stopLog();
    carryOutRequests();
  }
  gate.leaveRequester();
}

void Instrument::resume() { suspended = false; }

void Instrument::requestSilence() {
  requests.requestSilence();
  settleRequests();
}

void Instrument::requestLog() {
  requests.requestLog();
  settleRequests();
}

bool Instrument::settleRequests() {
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

bool Instrument::saveLog(const std::string& path, OutputFailure* failure) const {
  const S98Logger* log = requests.handedLog();
  if (log == nullptr) {
    if (failure != nullptr) *failure = OutputFailure::kCannotCreate;
    return false;
  }
  return log->saveS98(path, requests.handedLogClock(), failure);
}

std::vector<uint8_t> Instrument::finishedLog() const {
  if (!toneDriver->isLogReady()) return {};
  return toneDriver->logger->fileBytes(toneDriver->chipClockHz());
}

uint32_t Instrument::importToneText(const std::string& path) {
  const uint32_t status = requests.stageImport(path);
  settleRequests();
  return status;
}

void Instrument::startLogSave(const std::string& path) {
  lastLogSave = OutputFailure::kNone;
  saveLog(path, &lastLogSave);
}

uint32_t Instrument::exportToneText(const std::string& path) {
  return toneDriver->exportToneText(path);
}

// The host's rate as the tables and the tick want it. A rate that is not a number or infinite
// keeps the last good one; the rest are held to what a real host asks for, where the emulator's
// integer rates and the tick's period stay meaningful (below about 1 kHz one block would take
// longer to render than to play).
void Instrument::setSampleRate(float rate) {
  if (!std::isfinite(rate)) return;
  rate = std::clamp(rate, kLowestSampleRate, kHighestSampleRate);
  sampleRateInt = static_cast<int32_t>(rate);
  opm->changeRates(sampleRateInt, opm->chipRate);
}

// The current program is MIDI channel 1's tone, without the overrides its controllers made.
void Instrument::setProgram(int32_t program) {
  if (program < 0 || program >= kPrograms) return;
  currentProgramNumber = program;
  toneDriver->channels[0].program = program;
  toneDriver->resetChannelOverrides(0);
  refreshPanel();
}

// Names pass through the calling thread's own strings, never through a buffer shared by the
// instrument: hosts name and read programs from more than one thread.
std::string Instrument::programName(int32_t index) const {
  if (index < 0 || index >= kPrograms) return {};
  return toneDriver->bank[index].name();
}

void Instrument::setProgramName(const std::string& name) {
  toneDriver->bank[program()].setName(name.c_str());
}

bool Instrument::copyProgram(int32_t destination) {
  if (destination < 0 || destination >= kPrograms) return false;
  toneDriver->bank[destination] = toneDriver->bank[program()];
  return true;
}

void Instrument::toneFields(int32_t program, int32_t* fields) const {
  const ToneData& tone = toneDriver->bank[program & (kPrograms - 1)];
  for (int32_t f = 0; f < ToneData::kFieldCount; ++f) fields[f] = tone.get(f);
}

void Instrument::setToneFields(int32_t program, const int32_t* fields, uint64_t mask) {
  ToneData& tone = toneDriver->bank[program & (kPrograms - 1)];
  for (int32_t f = 0; f < ToneData::kFieldCount; ++f) {
    if (mask & (uint64_t{1} << f)) tone.set(f, fields[f]);
  }
  refreshPanel();
}

int32_t Instrument::toneField(int32_t field) const {
  return toneDriver->bank[program()].get(field);
}

void Instrument::setToneField(int32_t field, int32_t value) {
  toneDriver->bank[program()].set(field, value);
}

void Instrument::beginEdit(int32_t parameter) {
  if (host != nullptr && parameter >= 0 && parameter < kParameters) host->editStarts(parameter);
}

void Instrument::parameterEdited(int32_t parameter) {
  if (host != nullptr && parameter >= 0 && parameter < kParameters) {
    host->automate(parameter, getParameter(parameter));
  }
}

void Instrument::endEdit(int32_t parameter) {
  if (host != nullptr && parameter >= 0 && parameter < kParameters) host->editEnds(parameter);
}

void Instrument::learnedControllers(int32_t* tags) const {
  for (int32_t c = 0; c < kLearnable; ++c) {
    tags[c] = std::atomic_ref<const int32_t>(ccParamMap[c]).load(std::memory_order_relaxed);
  }
}

void Instrument::forgetController(int32_t controller) {
  if (controller < 0 || controller >= kLearnable) return;
  std::atomic_ref<int32_t>(ccParamMap[controller]).store(-1, std::memory_order_relaxed);
}

void Instrument::nameEdited() {
  if (host != nullptr) host->programNamesChanged();
}

void Instrument::panelOpened(bool open) {
  learnFocus = -1;
  refreshPending = false;
  focusReleasePending = false;
  panelOpen = open;
}

// Host threads and the audio thread may change what the open panel shows; it reloads its
// controls at its next idle, on the GUI thread.
void Instrument::refreshPanel() {
  if (panelOpen) refreshPending = true;
}

int32_t Instrument::takeLearnTarget() {
  if (!panelOpen) return -1;
  const int32_t tag = learnFocus.exchange(-1);
  if (tag == -1) return -1;
  focusReleasePending = true;
  return tag;
}

}  // namespace koru
