// The instrument: one per plug-in instance, whatever the plug-in format. It owns the chip
// emulator and the tone driver, plays MIDI into the driver at its frames, renders blocks and runs
// the control tick, presents the current program's tone as 55 parameters and the bank as chunks,
// binds controllers by MIDI learn, carries out the requests of other threads, and reads the bank
// file. A shell per format translates its host's calls into these; the editor reaches it through
// EditorLink. Blocks and MIDI come on the host's audio thread; everything else on its other
// threads.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chip/opm_chip.h"
#include "driver/tone_driver.h"
#include "files/bank_chunk.h"
#include "files/instance_settings.h"
#include "instrument/audio_gate.h"
#include "instrument/audio_requests.h"
#include "instrument/chunk_buffers.h"
#include "instrument/editor_link.h"

namespace koru {

// What the instrument tells the host through its shell: a panel edit of a parameter, as the
// begin of an edit, the parameter's new value, and the end.
class InstrumentHost {
 public:
  virtual ~InstrumentHost() = default;
  virtual void editStarts(int32_t parameter) = 0;
  virtual void automate(int32_t parameter, float value) = 0;
  virtual void editEnds(int32_t parameter) = 0;
  // A program's name changed on the panel: the host reads the names again.
  virtual void programNamesChanged() {}
};

class Instrument final : public EditorLink {
 public:
  // Who makes the instrument, as every plug-in form names its vendor or maintainer.
  static constexpr const char* kVendor = "Ilo";
  static constexpr int32_t kPrograms = kBankPrograms;
  static constexpr int32_t kParameters = kToneParameterCount;
  // One program in a chunk: a byte per parameter, then the name.
  static constexpr int32_t kRecordSize = kToneParameterCount + ToneData::kNameBytes;
  static constexpr int32_t kBankSize = kPrograms * kRecordSize;

  // host may be null: the edits then go nowhere.
  explicit Instrument(InstrumentHost* host);
  ~Instrument() override;
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // State transitions. A new instrument is suspended until resumed; recording ends at suspend.
  void suspend();
  void resume();
  // The host's rate (held to kLowestSampleRate..kHighestSampleRate; not a number keeps the last).
  void setSampleRate(float rate);
  // A real chip on a hardware module takes every register write while attached (the emulator
  // falls silent); without one the emulator plays.
  void attachHardware();
  void detachHardware();

  // The audio thread's block: the events of the block first, at their frames (beginEvents,
  // event for each, endEvents; a status byte below 0x80 or at 0xF0 and above is passed over),
  // then render. Requests of other threads are carried out at the start of both.
  void beginEvents();
  void event(int32_t frame, const uint8_t data[3]);
  // A whole system exclusive message (F0 ... F7) at its frame: GM System On and Off switch the
  // General MIDI mode; other messages are passed over.
  void systemExclusive(int32_t frame, const uint8_t* data, size_t size);
  void endEvents();
  // Outputs are two channels of frames samples; replacing writes them, otherwise adds to them.
  void render(float** outputs, int32_t frames, bool replacing);

  // Programs: the bank's tones. The current program is MIDI channel 1's tone and the one the
  // parameters, the program chunk and the panel address.
  int32_t program() const { return currentProgramNumber.load(); }
  void setProgram(int32_t program);
  std::string programName(int32_t index) const;
  void setProgramName(const std::string& name);
  bool copyProgram(int32_t destination);

  // Parameters: fields of the current program's tone, 0 to 1, with their texts.
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index) const;
  // The same in the parameter's own steps, 0..maximum (a switch 0 or 1, the operator mask
  // 0..15), for formats whose parameters carry their range. A stored field past the range reads
  // as the maximum; a value past it is held to it.
  int32_t parameterValue(int32_t index) const;
  void setParameterValue(int32_t index, int32_t value);
  static std::string parameterName(int32_t index);
  static std::string parameterLabel(int32_t index);
  std::string parameterDisplay(int32_t index) const;

  // Chunks: the current program's record or the whole bank. A bank chunk carries the instance
  // settings after the bank when any differs from its default (withSettings; the LV2 form keeps
  // them as a state property of their own), and a bank chunk set applies the settings it holds,
  // the defaults when it holds none. The bytes stay the calling thread's until its next
  // getChunk.
  int32_t getChunk(void** data, bool program, bool withSettings = true);
  int32_t setChunk(const void* data, int32_t byteSize, bool program, bool withSettings = true);

  // The instance settings as they are, or as a request made on this or another thread asked
  // for them; and setting them (any thread but the audio thread: carried out at the next block,
  // or at once while no audio runs).
  InstanceSettings settings() const;
  void applySettings(const InstanceSettings& settings);
  // General MIDI mode, on or off, whether a song's System On, the panel or a project set it.
  bool generalMidi() const override { return generalMidiShown.load(std::memory_order_acquire); }
  void setGeneralMidi(bool on) override;

  // The bank file "KORU.fxb": in hostFolder (the host's folder for the plug-in, in its code
  // page; null for none), else beside the module, else in the current directory.
  void loadBankFile(const char* hostFolder);
  // The bank file read, empty when none was.
  const std::string& bankFilePath() const { return bankFile; }
  // Every field of every tone from tones (a bank read from tone text, which holds more fields
  // than a chunk). Host threads.
  void setBank(const ToneBank& tones);
  // The S98 file of the recording that ended last, or nothing when none has ended with writes.
  // Only while no block runs: for a host that renders and saves on one thread.
  std::vector<uint8_t> finishedLog() const;

  // EditorLink: the panel's view of the instrument.
  int32_t currentProgram() const override { return program(); }
  int32_t toneField(int32_t field) const override;
  void setToneField(int32_t field, int32_t value) override;
  void beginEdit(int32_t parameter) override;
  void parameterEdited(int32_t parameter) override;
  void endEdit(int32_t parameter) override;
  void nameEdited() override;
  void requestSilence() override;
  uint32_t importToneText(const std::string& path) override;
  uint32_t exportToneText(const std::string& path) override;
  void requestLog() override;
  bool logAnswered() const override { return requests.logAnswered(); }
  bool hasLog() const override { return requests.handedLog() != nullptr; }
  void startLogSave(const std::string& path) override;
  bool logSaveAnswered() const override { return true; }
  OutputFailure logSaveFailure() const override { return lastLogSave; }
  // The requesting thread's turn: carries out what was asked so far, here, when no audio is
  // running (the instrument is suspended, or no block has started for kAudioIdle): a host with
  // a stopped transport may not call process at all.
  bool settleRequests() override;
  void panelOpened(bool open) override;
  // Only a parameter can be learned: anything else clears the focus.
  void setLearnFocus(int32_t parameter) override {
    learnFocus.store(parameter >= 0 && parameter < kParameters ? parameter : -1);
  }
  void learnedControllers(int32_t* tags) const override;
  void forgetController(int32_t controller) override;
  bool takeFocusRelease() override { return focusReleasePending.exchange(false); }
  bool takeRefresh() override { return refreshPending.exchange(false); }

  bool requestsPending() const { return requests.isPending(); }
  // After the log request's answer: the handed-over log saved as an S98 file at path; false,
  // with the reason when given, when it cannot be (no log among them). Any thread but the
  // audio thread.
  bool saveLog(const std::string& path, OutputFailure* failure = nullptr) const;
  // Silences every voice at the start of the next block, without waiting: any thread, the audio
  // thread too.
  void silenceAtNextBlock() { requests.requestSilence(); }
  // The fields of a program's tone (ToneData::kFieldCount of them), read and written whole
  // field by field; a write stores only the fields whose bit is set in mask. Any thread.
  void toneFields(int32_t program, int32_t* fields) const override;
  void setToneFields(int32_t program, const int32_t* fields, uint64_t mask) override;

  OpmChip& chip() { return *opm; }
  ToneDriver& driver() { return *toneDriver; }
  const ToneDriver& driver() const { return *toneDriver; }
  AudioGate& audioGate() { return gate; }

  // How long without a block before requests are carried out on the requesting thread.
  static constexpr std::chrono::milliseconds kAudioIdle{250};

  // Host rates the instrument runs at; a request outside them is held to the nearer end.
  static constexpr float kLowestSampleRate = 8000.0f;
  static constexpr float kHighestSampleRate = 768000.0f;

 private:
  // True when the bank was read; present, when given, tells whether a file of that name is there.
  bool readBankFile(const std::string& path, bool* present = nullptr);
  void carryOutRequests();
  // The requesting thread's side of the gate: carries out the requests unless a block runs.
  void carryOutBesideTheAudio();
  void playDeferredEvents();
  void playMidi(int32_t frame, const uint8_t* data);
  void controlChange(int32_t channel, int32_t controller, int32_t value);
  // The open panel reloads its controls from the current tone at its next idle.
  void refreshPanel();
  // The tag of the control holding the panel's focus, or -1; the focus is ended, so that one
  // touch binds one controller. Audio thread.
  int32_t takeLearnTarget();

  InstrumentHost* host;
  std::unique_ptr<OpmChip> opm;
  std::unique_ptr<ToneDriver> toneDriver;
  std::atomic<int32_t> currentProgramNumber = 0;
  ChunkBuffers chunkBuffers;
  int64_t tickCounter = 0;  // samples since the last tick; 64 bits for any block length
  int32_t sampleRateInt = 44100;
  AudioRequests requests;
  std::atomic<bool> suspended = true;
  AudioGate gate;
  bool eventsEntered = false;  // the audio thread holds the gate between beginEvents and endEvents
  // The driver's General MIDI mode as any thread may read it: set by the audio thread when it
  // switches, and by a requesting thread when it asks for a switch.
  std::atomic<bool> generalMidiShown = false;
  std::mutex requesterTurn;  // requesting threads one at a time; never the audio thread
  uint64_t blocksSeen = 0;   // guarded by requesterTurn, with the time it last changed
  std::chrono::steady_clock::time_point blocksSeenAt = std::chrono::steady_clock::now();
  // MIDI of a call that found a requesting thread inside the gate, played by the next call that
  // may touch the driver. Audio thread only.
  enum class EventKind : uint8_t { kChannel, kGeneralMidiOn, kGeneralMidiOff };
  struct DeferredMidi {
    int32_t frame;
    std::array<uint8_t, 3> data;
    EventKind kind;
  };
  void defer(int32_t frame, const uint8_t data[3], EventKind kind);
  void playSystem(int32_t frame, EventKind kind);
  std::array<DeferredMidi, 512> deferred{};
  int32_t deferredCount = 0;
  // Controller -> parameter bound by MIDI learn, or -1: bound on the audio thread, read and
  // undone by the editor's; each entry is read and written whole.
  std::array<int32_t, kLearnable> ccParamMap{};
  // What the audio thread and the panel tell each other, a word each.
  std::atomic<int32_t> learnFocus = -1;
  std::atomic<bool> refreshPending = false;
  std::atomic<bool> focusReleasePending = false;
  std::atomic<bool> panelOpen = false;
  OutputFailure lastLogSave = OutputFailure::kNone;  // the panel's last S98 save
  std::unique_ptr<GmcInterface> hardwareDevice;      // the real chip output, while attached
  std::string bankFile;
};

}  // namespace koru
