// KORU, the plug-in instance a host sees: one per instrument slot, created by the module's entry
// point. It owns the chip emulator and the tone driver, routes the host's MIDI to the driver,
// renders blocks, and presents the current tone as 55 automation parameters and the bank as
// chunks. Processing calls come on the host's audio thread; everything else on its other threads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "chip/opm_chip.h"
#include "driver/tone_driver.h"
#include "files/bank_chunk.h"
#include "platform/vst/audio_effect.h"
#include "plugin/audio_gate.h"
#include "plugin/audio_requests.h"
#include "plugin/chunk_buffers.h"

namespace koru {

class KORU : public vst::AudioEffectX {
 public:
  static constexpr int32_t kPrograms = kBankPrograms;
  static constexpr int32_t kParameters = kToneParameterCount;
  // One program in a chunk: a byte per parameter, then the name.
  static constexpr int32_t kRecordSize = kToneParameterCount + ToneData::kNameBytes;
  static constexpr int32_t kBankSize = kPrograms * kRecordSize;
  static constexpr int32_t kUniqueId = kKoruUniqueId;
  static_assert(kUniqueId == vst::fourCharacters('K', 'O', 'R', 'U'));

  explicit KORU(vst::HostCallback host);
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

  // Programs: the bank's tones.
  void setProgram(int32_t program) override;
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

  // Requests of the editor's (or any host) thread that the audio thread carries out at its next
  // block start, or the requesting thread when no audio runs (settleRequests): silence every voice,
  // import a tone text file (read here, its tones taken over there), end S98 recording and hand the
  // finished log over (audio_requests.h). Export only reads the bank. requestsPending tells
  // whether the audio thread has yet to carry any of them out.
  void requestSilence();
  uint32_t importToneText(const std::string& path);
  uint32_t exportToneText(const std::string& path) const;
  void requestLog();
  // The requesting thread's turn: carries out what was asked so far, here, when no audio is
  // running (the instance is suspended, or no block has started for kAudioIdle): a host with a
  // stopped transport may not call process at all. True when nothing is pending afterwards. The
  // editor calls it at each idle while it waits for a request.
  bool settleRequests();
  bool logAnswered() const { return requests.logAnswered(); }
  // After the answer: whether there is a finished log, and its S98 file written to path (only a
  // file on disk, replaced once complete); false, with the reason when given, when it cannot be.
  bool hasLog() const { return requests.handedLog() != nullptr; }
  bool saveLog(const std::string& path, OutputFailure* failure = nullptr) const;
  bool requestsPending() const { return requests.isPending(); }

  // The bank file read when the instance was created, empty when none was.
  const std::string& bankFilePath() const { return bankFile; }

  OpmChip& getChip() { return *chip; }
  AudioGate& audioGate() { return gate; }
  ToneDriver& getDriver() { return *driver; }

  // How long without a block before requests are carried out on the requesting thread.
  static constexpr std::chrono::milliseconds kAudioIdle{250};

  // Host rates the instance runs at; a request outside them is held to the nearer end.
  static constexpr float kLowestSampleRate = 8000.0f;
  static constexpr float kHighestSampleRate = 768000.0f;

 private:
  void loadBankFile();
  // True when the bank was read; present, when given, tells whether a file of that name is there.
  bool readBankFile(const std::string& path, bool* present = nullptr);
  void carryOutRequests();
  // The requesting thread's side of the gate: carries out the requests unless a block runs.
  void carryOutBesideTheAudio();
  // MIDI of a call that found a requesting thread inside the gate, played by the next call that
  // may touch the driver. Audio thread only.
  void deferEvents(const vst::VstEvents* events);
  void playDeferredEvents();
  void playMidi(int32_t deltaFrames, const uint8_t* data);
  void refreshEditor();
  void render(float** outputs, int32_t frames, bool replacing);
  void controlChange(int32_t channel, int32_t controller, int32_t value);

  std::unique_ptr<OpmChip> chip;
  std::unique_ptr<ToneDriver> driver;
  ChunkBuffers chunkBuffers;
  int64_t tickCounter = 0;  // samples since the last tick; 64 bits for any block length
  int32_t sampleRateInt = 44100;
  AudioRequests requests;
  std::atomic<bool> suspended = true;  // a new instance is suspended until the host resumes it
  AudioGate gate;
  std::mutex requesterTurn;  // requesting threads one at a time; never the audio thread
  uint64_t blocksSeen = 0;   // guarded by requesterTurn, with the time it last changed
  std::chrono::steady_clock::time_point blocksSeenAt = std::chrono::steady_clock::now();
  struct DeferredMidi {
    int32_t deltaFrames;
    std::array<uint8_t, 3> data;
  };
  std::array<DeferredMidi, 512> deferred{};
  int32_t deferredCount = 0;
  std::array<int32_t, 127> ccParamMap{};  // controller -> parameter bound by MIDI learn, or -1
  std::unique_ptr<GmcInterface> hardwareDevice;  // the real chip output, while attached
  std::string bankFile;
};

}  // namespace koru
