// KORU as an LV2 instrument: the plug-in's descriptor, which translates the host's calls to the
// instrument's. MIDI and messages arrive on one atom input at their frames; the 55 tone
// parameters and the current program are properties that the host sets with patch:Set and reads
// with patch:Get, and every change the instrument makes itself (the panel, MIDI learn, a
// restored state, a preset) goes back out as patch:Set on the notify output, with the editor's
// other messages (lv2/koru_messages.h). The state is the bank chunk and the current program; the
// bundle's KORU.fxb is loaded at instantiation. The S98 log is handed over and saved on the
// host's worker thread.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "instrument/instrument.h"
#include "lv2/koru_messages.h"

namespace koru::lv2 {
namespace {

// What the worker is asked to do: the first word of a work message.
enum WorkKind : int32_t { kWorkRequestLog = 1, kWorkSaveLog = 2 };
// The longest S98 path passed to the worker.
constexpr size_t kMaxPathBytes = 4096;
// Tones sent to the editor per block when it asks for the bank: a few at a time, so that no
// block's messages overflow what a host carries to its editor.
constexpr int32_t kTonesPerBlock = 8;
// The most a message takes in the notify sequence, its event header included.
constexpr uint32_t kSetBytes = 128;
constexpr uint32_t kSimpleBytes = 96;
constexpr uint32_t kToneBytes = 128 + sizeof(ToneFields);
constexpr uint32_t kLearnedBytes = 128 + sizeof(LearnedTags);

class Plugin {
 public:
  Plugin(LV2_URID_Map* map, LV2_Worker_Schedule* schedule, double rate, const char* bundlePath)
      : uris(map), schedule(schedule) {
    lv2_atom_forge_init(&forge, map);
    koru.setSampleRate(static_cast<float>(rate));
    koru.loadBankFile(bundlePath);
    koru.attachHardware();
  }
  ~Plugin() { koru.detachHardware(); }

  void connect(uint32_t port, void* data) {
    switch (port) {
      case kControlPort:
        control = static_cast<const LV2_Atom_Sequence*>(data);
        break;
      case kNotifyPort:
        notify = static_cast<LV2_Atom_Sequence*>(data);
        break;
      case kLeftPort:
        left = static_cast<float*>(data);
        break;
      case kRightPort:
        right = static_cast<float*>(data);
        break;
      default:
        if (port >= kFirstParameterPort && port < kPortCount) {
          parameterPorts[port - kFirstParameterPort] = static_cast<const float*>(data);
        }
        break;
    }
  }

  void activate() {
    koru.resume();
    reportAll = true;
    portsSettled = false;
  }
  void deactivate() { koru.suspend(); }

  void run(uint32_t frames) {
    const int32_t blockFrames = static_cast<int32_t>(std::min<uint32_t>(frames, INT32_MAX));
    startNotify();
    takeParameterPorts();
    koru.beginEvents();
    if (control != nullptr) {
      LV2_ATOM_SEQUENCE_FOREACH(control, event) {
        const int64_t at =
            std::clamp<int64_t>(event->time.frames, 0, std::max<int32_t>(blockFrames - 1, 0));
        if (event->body.type == uris.midiEvent) {
          playMidi(static_cast<int32_t>(at), event);
        } else if (event->body.type == uris.atomObject) {
          takeMessage(reinterpret_cast<const LV2_Atom_Object*>(&event->body));
        }
      }
    }
    koru.endEvents();
    float* outputs[2] = {left, right};
    koru.render(outputs, blockFrames, true);
    report();
    endNotify();
  }

  // A parameter port moved by the host (its automation, a generic control, the editor's edit
  // passed on) sets the current program's field; a port that holds still leaves it, so that a
  // program change or a controller is not undone by a stale port. The ports' first values after
  // the instance starts or its state is restored (the host's defaults, or what it saved) are
  // where they start, and change nothing.
  void takeParameterPorts() {
    const bool settled = portsSettled.exchange(true);
    for (int32_t i = 0; i < Instrument::kParameters; ++i) {
      if (parameterPorts[i] == nullptr) continue;
      const float value = *parameterPorts[i];
      if (!(value == value) || value == portValues[i]) continue;
      portValues[i] = value;
      if (settled) {
        koru.setParameterValue(i, nearestStep(value));
      }
    }
  }

  // The whole bank as the VST form's bank chunk, the instance settings when any differs from
  // its default, and the current program.
  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    void* bytes = nullptr;
    const int32_t size = koru.getChunk(&bytes, false, false);
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    LV2_State_Status status =
        store(handle, uris.bank, bytes, static_cast<size_t>(size), uris.atomChunk, flags);
    if (status != LV2_STATE_SUCCESS) return status;
    if (const InstanceSettings settings = koru.settings(); !settings.isDefault()) {
      std::array<uint8_t, kSettingsBlockSize> block{};
      const size_t written = writeInstanceSettings(settings, block.data());
      status = store(handle, uris.settings, block.data(), written, uris.atomChunk, flags);
      if (status != LV2_STATE_SUCCESS) return status;
    }
    // A float, as the property is described; older versions saved a whole number.
    const float program = static_cast<float>(koru.program());
    return store(handle, uris.program, &program, sizeof program, uris.atomFloat, flags);
  }

  // What the state holds is restored, the rest left as it is: a preset holds only a program,
  // and choosing it does what a program change does. A state with the bank is a whole saved
  // instance: without settings (an instance that changed none, or an older version) the
  // settings are the defaults.
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* bank = retrieve(handle, uris.bank, &size, &type, &flags);
    const bool hasBank = bank != nullptr && type == uris.atomChunk;
    if (hasBank) {
      koru.setChunk(bank, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)), false, false);
      nextToneToSend = 0;  // the editor's copy of the bank is sent again
    }
    if (const void* saved = retrieve(handle, uris.settings, &size, &type, &flags);
        saved != nullptr && type == uris.atomChunk) {
      InstanceSettings settings;
      readInstanceSettings(static_cast<const uint8_t*>(saved), size, settings);
      koru.applySettings(settings);
    } else if (hasBank) {
      koru.applySettings(InstanceSettings{});
    }
    if (const void* program = retrieve(handle, uris.program, &size, &type, &flags);
        program != nullptr && size == 4 && (type == uris.atomFloat || type == uris.atomInt)) {
      if (type == uris.atomFloat) {
        float number = 0.0f;
        std::memcpy(&number, program, sizeof number);
        if (number == number) koru.setProgram(nearestStep(number));
      } else {
        int32_t whole = 0;
        std::memcpy(&whole, program, sizeof whole);
        koru.setProgram(whole);
      }
    }
    reportAll = true;
    portsSettled = false;
    return LV2_STATE_SUCCESS;
  }

  // The worker thread: the log's hand-over is asked for here, where waiting for a lock is
  // allowed, and the handed-over log is saved here.
  LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         uint32_t size, const void* data) {
    int32_t kind = 0;
    if (size < sizeof kind) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&kind, data, sizeof kind);
    int32_t answer[2] = {kind, 0};
    if (kind == kWorkRequestLog) {
      koru.requestLog();
    } else if (kind == kWorkSaveLog) {
      const std::string path(static_cast<const char*>(data) + sizeof kind, size - sizeof kind);
      OutputFailure failure = OutputFailure::kCannotCreate;
      koru.saveLog(path, &failure);
      answer[1] = static_cast<int32_t>(failure);
    } else {
      return LV2_WORKER_ERR_UNKNOWN;
    }
    return respond(handle, sizeof answer, answer);
  }

  // The audio thread, between blocks: the worker's answers.
  LV2_Worker_Status workResponse(uint32_t size, const void* data) {
    int32_t answer[2] = {0, 0};
    if (size != sizeof answer) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(answer, data, sizeof answer);
    if (answer[0] == kWorkRequestLog) logRequestPlaced = true;
    if (answer[0] == kWorkSaveLog) logSaveFailure = answer[1];
    return LV2_WORKER_SUCCESS;
  }

 private:
  void playMidi(int32_t frame, const LV2_Atom_Event* event) {
    // A channel message has at most three bytes; shorter ones are filled with zeros. A system
    // exclusive message comes whole, from F0 to F7.
    const auto* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&event->body));
    if (event->body.size > 3 && bytes[0] == 0xF0) {
      koru.systemExclusive(frame, bytes, event->body.size);
      return;
    }
    if (event->body.size == 0 || event->body.size > 3) return;
    uint8_t data[3] = {0, 0, 0};
    std::memcpy(data, bytes, event->body.size);
    koru.event(frame, data);
  }

  void takeMessage(const LV2_Atom_Object* object) {
    const LV2_URID type = object->body.otype;
    if (type == uris.patchSet) {
      takeSet(object);
    } else if (type == uris.patchGet) {
      reportAll = true;
    } else if (type == uris.tone) {
      int32_t index = 0;
      ToneFields fields{};
      uint64_t mask = 0;
      if (readTone(uris, object, index, fields, mask))
        koru.setToneFields(index, fields.data(), mask);
    } else if (type == uris.getBank) {
      nextToneToSend = 0;
    } else if (type == uris.silence) {
      koru.silenceAtNextBlock();
    } else if (type == uris.panel) {
      const LV2_Atom* open = nullptr;
      lv2_atom_object_get(object, uris.open, &open, 0);
      double number = 0;
      if (numberOf(uris, open, number)) koru.panelOpened(number != 0);
    } else if (type == uris.learnFocus) {
      const LV2_Atom* tag = nullptr;
      lv2_atom_object_get(object, uris.tag, &tag, 0);
      double number = 0;
      if (numberOf(uris, tag, number)) koru.setLearnFocus(wholeNumber(number));
    } else if (type == uris.forget) {
      const LV2_Atom* index = nullptr;
      lv2_atom_object_get(object, uris.index, &index, 0);
      double number = 0;
      if (numberOf(uris, index, number)) koru.forgetController(wholeNumber(number));
    } else if (type == uris.logRequest) {
      askWorker(kWorkRequestLog, nullptr, 0);
    } else if (type == uris.saveLog) {
      const LV2_Atom* path = nullptr;
      lv2_atom_object_get(object, uris.path, &path, 0);
      takeSaveLog(path);
    }
  }

  void takeSet(const LV2_Atom_Object* object) {
    LV2_URID key = 0;
    double number = 0.0;
    if (!readSet(uris, object, key, number)) return;
    const int32_t steps = nearestStep(number);
    if (key == uris.program) {
      koru.setProgram(steps);
    } else if (key == uris.generalMidi) {
      // The editor's GM switch acts as a song's System On or Off does, in its place among the
      // block's events.
      const uint8_t message[6] = {0xF0, 0x7E, 0x7F, 0x09, static_cast<uint8_t>(steps != 0 ? 1 : 2),
                                  0xF7};
      koru.systemExclusive(0, message, sizeof message);
    } else if (const int32_t parameter = uris.parameterOf(key); parameter >= 0) {
      koru.setParameterValue(parameter, steps);
    }
  }

  // The path is a string of the editor's (a file the user chose), NUL-terminated within its atom.
  void takeSaveLog(const LV2_Atom* path) {
    if (path == nullptr || path->type != uris.atomPath || path->size < 2) {
      logSaveFailure = static_cast<int32_t>(OutputFailure::kCannotCreate);
      return;
    }
    const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(path));
    const size_t length = strnlen(text, path->size);
    if (length == 0 || length >= path->size || length > kMaxPathBytes) {
      logSaveFailure = static_cast<int32_t>(OutputFailure::kCannotCreate);
      return;
    }
    askWorker(kWorkSaveLog, text, length);
  }

  // Without the host's worker the log stays where it is: the request is answered with no log,
  // a save with a failure.
  void askWorker(int32_t kind, const char* text, size_t length) {
    std::array<char, sizeof(int32_t) + kMaxPathBytes> message{};
    std::memcpy(message.data(), &kind, sizeof kind);
    if (length > 0) std::memcpy(message.data() + sizeof kind, text, length);
    const uint32_t size = static_cast<uint32_t>(sizeof kind + length);
    const bool scheduled =
        schedule != nullptr &&
        schedule->schedule_work(schedule->handle, size, message.data()) == LV2_WORKER_SUCCESS;
    if (kind == kWorkRequestLog) {
      logRequestPending = true;
      logRequestPlaced = false;
      logUnavailable = !scheduled;
    } else if (!scheduled) {
      logSaveFailure = static_cast<int32_t>(OutputFailure::kWriteFailed);
    }
  }

  void startNotify() {
    notifyOpen = false;
    if (notify == nullptr) return;
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(notify), notify->atom.size);
    notifyOpen = lv2_atom_forge_sequence_head(&forge, &notifyFrame, 0) != 0;
  }

  void endNotify() {
    if (notifyOpen) lv2_atom_forge_pop(&forge, &notifyFrame);
  }

  // Room for a message of at most `bytes` (its event header included) is checked first, so
  // that no message is ever cut short at the end of the buffer.
  bool startMessage(uint32_t bytes) {
    if (!notifyOpen || forge.offset + bytes > forge.size) return false;
    return lv2_atom_forge_frame_time(&forge, 0) != 0;
  }

  // What the host and the editor have yet to hear: properties whose values differ from what was
  // last reported, the editor's answers, and the bank's tones while the editor wants them. What
  // does not fit this block's buffer goes out in the next.
  void report() {
    if (!notifyOpen) return;
    const bool all = reportAll.exchange(false);
    bool complete = true;
    const int32_t program = koru.program();
    if (all || program != reportedProgram) {
      complete =
          startMessage(kSetBytes) && forgeSet(forge, uris, uris.program, uris.atomFloat, program);
      if (complete) reportedProgram = program;
    }
    if (complete && (all || koru.generalMidi() != reportedGeneralMidi)) {
      const bool on = koru.generalMidi();
      complete = startMessage(kSetBytes) &&
                 forgeSet(forge, uris, uris.generalMidi, uris.atomBool, on, uris.value);
      if (complete) reportedGeneralMidi = on;
    }
    for (int32_t i = 0; i < Instrument::kParameters && complete; ++i) {
      const int32_t value = koru.parameterValue(i);
      if (!all && value == reported[i]) continue;
      complete = startMessage(kSetBytes) &&
                 forgeSet(forge, uris, uris.parameters[i], uris.atomFloat, value, uris.value);
      if (complete) reported[i] = value;
    }
    if (!complete) {
      if (all) reportAll = true;
      return;
    }
    // MIDI learn's bindings whenever they change (and with everything else when asked).
    LearnedTags learned{};
    koru.learnedControllers(learned.data());
    if (all || learned != reportedLearned) {
      if (!(startMessage(kLearnedBytes) && forgeLearned(forge, uris, learned))) return;
      reportedLearned = learned;
    }
    if (koru.takeFocusRelease()) focusReleaseToSend = true;
    if (focusReleaseToSend) {
      if (!(startMessage(kSimpleBytes) && forgeSimple(forge, uris, uris.focusRelease))) return;
      focusReleaseToSend = false;
    }
    if (logRequestPending && (logUnavailable || (logRequestPlaced && koru.logAnswered()))) {
      const int32_t has = !logUnavailable && koru.hasLog() ? 1 : 0;
      if (!(startMessage(kSimpleBytes) &&
            forgeSimple(forge, uris, uris.logAnswer, uris.hasLog, uris.atomBool, has))) {
        return;
      }
      logRequestPending = false;
    }
    if (logSaveFailure >= 0) {
      if (!(startMessage(kSimpleBytes) &&
            forgeSimple(forge, uris, uris.logSaved, uris.failure, uris.atomInt, logSaveFailure))) {
        return;
      }
      logSaveFailure = -1;
    }
    for (int32_t sent = 0; sent < kTonesPerBlock && nextToneToSend < Instrument::kPrograms;
         ++sent) {
      ToneFields fields{};
      koru.toneFields(nextToneToSend, fields.data());
      if (!(startMessage(kToneBytes) &&
            forgeTone(forge, uris, nextToneToSend, fields, kEveryToneField)))
        return;
      ++nextToneToSend;
    }
  }

  Instrument koru{nullptr};
  Urids uris;
  LV2_Worker_Schedule* schedule;
  LV2_Atom_Forge forge{};
  LV2_Atom_Forge_Frame notifyFrame{};
  bool notifyOpen = false;
  const LV2_Atom_Sequence* control = nullptr;
  LV2_Atom_Sequence* notify = nullptr;
  float* left = nullptr;
  float* right = nullptr;
  std::array<const float*, Instrument::kParameters> parameterPorts{};
  // Each parameter port's value when last looked at.
  ParameterPortValues portValues = unknownPortValues();
  std::atomic<bool> portsSettled = false;
  std::array<int32_t, Instrument::kParameters> reported{};
  int32_t reportedProgram = -1;
  bool reportedGeneralMidi = false;
  std::atomic<bool> reportAll = true;
  // The next tone to send the editor; kPrograms once all are sent (none until it asks).
  std::atomic<int32_t> nextToneToSend = Instrument::kPrograms;
  // The log request: asked for, placed by the worker, or impossible without one.
  bool logRequestPending = false;
  bool logRequestPlaced = false;
  bool logUnavailable = false;
  int32_t logSaveFailure = -1;  // an S98 save's outcome to report, or -1
  bool focusReleaseToSend = false;
  LearnedTags reportedLearned{};
};

Plugin* self(LV2_Handle handle) { return static_cast<Plugin*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;
  for (int32_t i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
      map = static_cast<LV2_URID_Map*>(features[i]->data);
    } else if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0) {
      schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
    }
  }
  if (map == nullptr || !(rate > 0.0)) return nullptr;
  return new (std::nothrow) Plugin(map, schedule, rate, bundlePath);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  self(handle)->connect(port, data);
}
void activate(LV2_Handle handle) { self(handle)->activate(); }
void run(LV2_Handle handle, uint32_t frames) { self(handle)->run(frames); }
void deactivate(LV2_Handle handle) { self(handle)->deactivate(); }
void cleanup(LV2_Handle handle) { delete self(handle); }

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
  return self(handle)->save(store, state);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
  return self(handle)->restore(retrieve, state);
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
  return self(handle)->work(respond, respondHandle, size, data);
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* data) {
  return self(handle)->workResponse(size, data);
}

const void* extensionData(const char* uri) {
  static const LV2_State_Interface state{saveState, restoreState};
  static const LV2_Worker_Interface worker{work, workResponse, nullptr};
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
  return nullptr;
}

const LV2_Descriptor kDescriptor{kPluginUri, instantiate, connectPort, activate,
                                 run,        deactivate,  cleanup,     extensionData};

}  // namespace
}  // namespace koru::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &koru::lv2::kDescriptor : nullptr;
}
