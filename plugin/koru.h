// KORU, the VST 2.4 instance a host sees: one per instrument slot, created by the module's entry
// point. It translates the host's calls into the instrument's (instrument/instrument.h) and the
// instrument's edit reports into the host's callbacks, and gives the host the editor window.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "instrument/instrument.h"
#include "platform/vst/audio_effect.h"

namespace koru {

class KORU;
class KORUEdit;

// Makes the instance's editor and registers it with the instance (setEditor).
using EditorMaker = void (*)(KORU& instance);

class KORU : public vst::AudioEffectX, public InstrumentHost {
 public:
  static constexpr int32_t kPrograms = Instrument::kPrograms;
  static constexpr int32_t kParameters = Instrument::kParameters;
  static constexpr int32_t kRecordSize = Instrument::kRecordSize;
  static constexpr int32_t kBankSize = Instrument::kBankSize;
  static constexpr int32_t kUniqueId = kKoruUniqueId;
  static_assert(kUniqueId == vst::fourCharacters('K', 'O', 'R', 'U'));

  // With an editor maker the instance has the editor window; without one (a host that only
  // renders) it has none, and the module needs no windowing library.
  explicit KORU(vst::HostCallback host, EditorMaker makeEditor = nullptr);
  ~KORU() override;

  // Identity and state transitions.
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  bool getOutputProperties(int32_t index, vst::VstPinProperties* properties) override;
  int32_t canDo(const char* text) override;
  void open() override;
  void close() override;
  void suspend() override;
  void resume() override;
  void setSampleRate(float rate) override;
  intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

  // Programs: the bank's tones; the instrument holds the current one.
  void setProgram(int32_t program) override;
  int32_t getProgram() override;
  void setProgramName(const char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  bool copyProgram(int32_t destination) override;

  // Events and blocks.
  int32_t processEvents(vst::VstEvents* events) override;
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;
  void process(float** inputs, float** outputs, int32_t frames) override;

  // Automation parameters: fields of the current program's tone.
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void getParameterName(int32_t index, char* text) override;
  void getParameterLabel(int32_t index, char* text) override;
  void getParameterDisplay(int32_t index, char* text) override;

  // Chunks: one program record or the whole bank.
  int32_t getChunk(void** data, bool isPreset) override;
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;

  // InstrumentHost: a panel edit, told to the host with the parameter's own index: at once from
  // the editor's thread, or, for hosts that take it only from their audio thread, at the start
  // of the next block.
  void editStarts(int32_t parameter) override;
  void automate(int32_t parameter, float value) override;
  void editEnds(int32_t parameter) override;
  // The program names change on the panel: VST 2.4's audioMasterUpdateDisplay.
  void programNamesChanged() override { updateDisplay(); }

  Instrument& instrument() { return koru; }
  // The editor behind the host's editor calls, or null.
  KORUEdit* koruEditor();

 private:
  // A panel edit waiting for the next block: which of begin, value and end, and the value.
  enum PendingEdit : uint32_t { kPendingBegin = 1, kPendingValue = 2, kPendingEnd = 4 };
  struct PendingReport {
    std::atomic<uint32_t> edits{0};
    std::atomic<float> value{0.0f};
  };

  void holdForBlock(int32_t parameter, uint32_t edit, float value = 0.0f);
  // The audio thread: what the panel edited since the last block, parameter by parameter, in
  // the order begin, value, end.
  void reportHeldEdits();

  Instrument koru;
  // Ardour (and Mixbus, built on it) crash on audioMasterAutomate from their editor thread while
  // the parameter's lane is in Touch or Write: their automation reads the tempo map, which only
  // their audio threads may. Their audio thread takes it.
  bool reportsAtBlocks = false;
  std::array<PendingReport, kParameters> pendingReports{};
  std::atomic<bool> anyPending{false};
};

}  // namespace koru
