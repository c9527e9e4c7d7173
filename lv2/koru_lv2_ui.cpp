// The LV2 form's editor: the same panel as the VST form's (KORUEdit on the kit's X11 back end),
// embedded into the window the host gives (ui:parent) and run from the host's idle calls. It
// reaches the sound only through the host's messages (lv2/koru_messages.h), so that it works in
// a process of its own: its link keeps a copy of the bank and the current program, which the
// sound's reports keep up to date, and turns the panel's edits and commands into messages.
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "editor/koru_edit.h"
#include "files/tone_text.h"
#include "instrument/editor_link.h"
#include "lv2/koru_messages.h"
#include "platform/os/regular_file.h"

namespace koru::lv2 {
namespace {

// Messages sent per idle at most: an import's tones go out a few at a time, so that none is
// lost in a host's queue to the sound.
constexpr size_t kMessagesPerIdle = 8;
constexpr int32_t kTones = kBankSize;

class Lv2Link final : public EditorLink {
 public:
  Lv2Link(LV2_URID_Map* map, LV2UI_Write_Function write, LV2UI_Controller controller)
      : uris(map), write(write), controller(controller) {
    lv2_atom_forge_init(&forge, map);
    for (ToneFields& tone : bank) {
      ToneData init;
      init.setInit();
      for (int32_t f = 0; f < ToneData::kFieldCount; ++f) tone[f] = init.get(f);
    }
    received.fill(false);
  }

  void setTouch(const LV2UI_Touch* hostTouch) { touch = hostTouch; }

  // Asks the sound for everything the panel shows.
  void start() {
    send([&] { return forgeSimple(forge, uris, uris.patchGet); });
    send([&] { return forgeSimple(forge, uris, uris.getBank); });
  }

  // A message from the sound's notify port.
  void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format == 0 && size == sizeof(float) && port >= kFirstParameterPort && port < kPortCount) {
      std::memcpy(&portValues[port - kFirstParameterPort], buffer, sizeof(float));
      return;
    }
    if (port != kNotifyPort || format != uris.atomEventTransfer || size < sizeof(LV2_Atom)) return;
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    if (atom->type != uris.atomObject || sizeof(LV2_Atom) + atom->size > size) return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    const LV2_URID type = object->body.otype;
    if (type == uris.patchSet || type == uris.value) {
      takeSet(object);
    } else if (type == uris.tone) {
      int32_t index = 0;
      ToneFields fields{};
      uint64_t mask = 0;
      if (!readTone(uris, object, index, fields, mask)) return;
      for (int32_t f = 0; f < ToneData::kFieldCount; ++f) {
        if (mask & (uint64_t{1} << f)) bank[index][f] = fields[f];
      }
      received[index] = true;
      changed = true;
    } else if (type == uris.focusRelease) {
      focusRelease = true;
    } else if (type == uris.learned) {
      readLearned(uris, object, learned);
    } else if (type == uris.logAnswer) {
      const LV2_Atom* has = nullptr;
      lv2_atom_object_get(object, uris.hasLog, &has, 0);
      double number = 0;
      logHas = numberOf(uris, has, number) && number != 0;
      logAnswer = true;
    } else if (type == uris.logSaved) {
      const LV2_Atom* failure = nullptr;
      lv2_atom_object_get(object, uris.failure, &failure, 0);
      double number = 0;
      saveFailure = numberOf(uris, failure, number) && number >= 0 && number <= 4
                        ? static_cast<OutputFailure>(static_cast<int32_t>(number))
                        : OutputFailure::kWriteFailed;
      saveAnswer = true;
    }
  }

  // Sends some of what waits; true once nothing does.
  bool flush() {
    for (size_t n = 0; n < kMessagesPerIdle && !queue.empty(); ++n) {
      const Outgoing& out = queue.front();
      switch (out.kind) {
        case Outgoing::kMessage:
          write(controller, kControlPort, static_cast<uint32_t>(out.bytes.size()),
                uris.atomEventTransfer, out.bytes.data());
          break;
        case Outgoing::kPortValue:
          write(controller, out.port, sizeof out.value, 0, &out.value);
          break;
        case Outgoing::kTouch:
          if (touch != nullptr) touch->touch(touch->handle, out.port, out.grabbed);
          break;
      }
      queue.pop_front();
    }
    return queue.empty();
  }

  // EditorLink
  int32_t currentProgram() const override { return program; }
  int32_t toneField(int32_t field) const override { return bank[program][field]; }

  void setToneField(int32_t field, int32_t value) override {
    bank[program][field] = value;
    const int32_t parameter = parameterOfField(field);
    if (parameter >= 0) {
      // To the sound as a message, which it takes whatever its port holds, and to the host's
      // port, which the host records.
      const int32_t steps = parameterStepsOfField(parameter, value);
      send(
          [&] { return forgeSet(forge, uris, uris.parameters[parameter], uris.atomFloat, steps); });
      writeParameterPort(parameter);
    } else {
      const ToneFields& tone = bank[program];
      send([&] { return forgeTone(forge, uris, program, tone, uint64_t{1} << field); });
    }
  }

  void toneFields(int32_t index, int32_t* fields) const override {
    const ToneFields& tone = bank[index & (kTones - 1)];
    std::copy(tone.begin(), tone.end(), fields);
  }

  void setToneFields(int32_t index, const int32_t* fields, uint64_t mask) override {
    const int32_t t = index & (kTones - 1);
    for (int32_t f = 0; f < ToneData::kFieldCount; ++f) {
      if (mask & (uint64_t{1} << f)) bank[t][f] = fields[f];
    }
    const ToneFields& tone = bank[t];
    send([&] { return forgeTone(forge, uris, t, tone, mask); });
    changed = true;
  }

  // A panel edit of a parameter is written to its port, through the host, which records it as
  // the port's automation; the gesture's begin and end are the host's touch of the port.
  void beginEdit(int32_t parameter) override { touchPort(parameter, true); }
  void parameterEdited(int32_t parameter) override {
    if (parameter == portJustWritten) {
      portJustWritten = -1;
      return;
    }
    writeParameterPort(parameter);
  }
  void endEdit(int32_t parameter) override { touchPort(parameter, false); }
  // The name went to the sound with its tone; the host has no program names of its own to show.
  void nameEdited() override {}

  void requestSilence() override {
    send([&] { return forgeSimple(forge, uris, uris.silence); });
  }

  // The sound reports the mode whenever it changes; the switch shows the request at once.
  bool generalMidi() const override { return generalMidiOn; }
  void setGeneralMidi(bool on) override {
    generalMidiOn = on;
    send([&] { return forgeSet(forge, uris, uris.generalMidi, uris.atomBool, on ? 1 : 0); });
  }

  // The file is read here, with the import's checks; the fields it stored go to the sound as
  // tones, a few per idle.
  uint32_t importToneText(const std::string& path) override {
    bool notRegular = false;
    std::FILE* file = os::openRegularFile(path, &notRegular);
    if (file == nullptr) return notRegular ? kToneTextNotAFile : kToneTextNoFile;
    auto staged = std::make_unique<ToneBank>();
    ToneFieldMask written{};
    const uint32_t status = readToneText(file, *staged, &written);
    std::fclose(file);
    for (int32_t t = 0; t < kTones; ++t) {
      if (written[t] == 0) continue;
      for (int32_t f = 0; f < ToneData::kFieldCount; ++f) {
        if (written[t] & (uint64_t{1} << f)) bank[t][f] = (*staged)[t].get(f);
      }
      const ToneFields& tone = bank[t];
      const uint64_t mask = written[t];
      send([&] { return forgeTone(forge, uris, t, tone, mask); });
    }
    return status;
  }

  // The copy of the bank is written; until the sound has sent all of it, nothing is.
  uint32_t exportToneText(const std::string& path) override {
    if (std::find(received.begin(), received.end(), false) != received.end()) {
      return kToneTextWriteFailed;
    }
    auto tones = std::make_unique<ToneBank>();
    for (int32_t t = 0; t < kTones; ++t) {
      for (int32_t f = 0; f < ToneData::kFieldCount; ++f) (*tones)[t].set(f, bank[t][f]);
    }
    return koru::exportToneText(*tones, path);
  }

  void requestLog() override {
    logAnswer = false;
    logHas = false;
    send([&] { return forgeSimple(forge, uris, uris.logRequest); });
  }
  bool logAnswered() const override { return logAnswer; }
  bool hasLog() const override { return logHas; }

  void startLogSave(const std::string& path) override {
    saveAnswer = false;
    saveFailure = OutputFailure::kNone;
    send([&] {
      LV2_Atom_Forge_Frame frame;
      if (!forgeObject(forge, uris.saveLog, frame)) return false;
      if (lv2_atom_forge_key(&forge, uris.path) == 0) return false;
      if (lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size())) == 0) {
        return false;
      }
      lv2_atom_forge_pop(&forge, &frame);
      return true;
    });
  }
  bool logSaveAnswered() const override { return saveAnswer; }
  OutputFailure logSaveFailure() const override { return saveFailure; }

  bool settleRequests() override { return flush(); }

  void panelOpened(bool open) override {
    send([&] {
      return forgeSimple(forge, uris, uris.panel, uris.open, uris.atomBool, open ? 1 : 0);
    });
  }
  void setLearnFocus(int32_t tag) override {
    send([&] { return forgeSimple(forge, uris, uris.learnFocus, uris.tag, uris.atomInt, tag); });
  }
  bool takeFocusRelease() override { return std::exchange(focusRelease, false); }
  void learnedControllers(int32_t* tags) const override {
    std::copy(learned.begin(), learned.end(), tags);
  }
  void forgetController(int32_t controller) override {
    if (controller < 0 || controller >= kLearnable) return;
    learned[controller] = -1;
    send([&] {
      return forgeSimple(forge, uris, uris.forget, uris.index, uris.atomInt, controller);
    });
  }
  bool takeRefresh() override { return std::exchange(changed, false); }

 private:
  void takeSet(const LV2_Atom_Object* object) {
    LV2_URID key = 0;
    double number = 0;
    if (!readSet(uris, object, key, number)) return;
    const int32_t steps = static_cast<int32_t>(number);
    if (key == uris.program) {
      if (steps >= 0 && steps < kTones) program = steps;
    } else if (key == uris.generalMidi) {
      generalMidiOn = steps != 0;
    } else if (const int32_t parameter = uris.parameterOf(key); parameter >= 0) {
      const int32_t field = kToneParameters[parameter].field;
      // The reported steps stand for the stored field unless the copy already says the same
      // (a value past the range reads as its maximum).
      if (parameterStepsOfField(parameter, bank[program][field]) != steps) {
        bank[program][field] = fieldOfParameterSteps(parameter, steps);
      }
      // The host's port follows what the sound holds (a program change, a restored state, MIDI
      // learn, the program's values when the editor opens), so that the host's control and
      // lane start from the tone, and a lane's mode switched or a touch let go puts back the
      // tone's value, not a port's stale one.
      if (portValues[parameter] != static_cast<float>(steps)) {
        queuePortValue(parameter, static_cast<float>(steps));
      }
    }
    changed = true;
  }

  // Forges one message with make and queues it.
  template <typename Make>
  void send(Make&& make) {
    lv2_atom_forge_set_buffer(&forge, scratch.data(), scratch.size());
    if (!make()) return;
    const auto* atom = reinterpret_cast<const LV2_Atom*>(scratch.data());
    const auto* bytes = scratch.data();
    Outgoing message;
    message.bytes.assign(bytes, bytes + sizeof(LV2_Atom) + atom->size);
    queue.push_back(std::move(message));
    portJustWritten = -1;
  }

  // The parameter's value on the panel to its port: an edit.
  void writeParameterPort(int32_t parameter) {
    if (parameter < 0 || parameter >= kToneParameterCount) return;
    const int32_t field = kToneParameters[parameter].field;
    queuePortValue(parameter,
                   static_cast<float>(parameterStepsOfField(parameter, bank[program][field])));
    portJustWritten = parameter;
  }
  void queuePortValue(int32_t parameter, float value) {
    Outgoing portValue;
    portValue.kind = Outgoing::kPortValue;
    portValue.port = kFirstParameterPort + static_cast<uint32_t>(parameter);
    portValue.value = value;
    queue.push_back(std::move(portValue));
    portValues[parameter] = value;
  }
  void touchPort(int32_t parameter, bool grabbed) {
    portJustWritten = -1;
    if (touch == nullptr || parameter < 0 || parameter >= kToneParameterCount) return;
    Outgoing call;
    call.kind = Outgoing::kTouch;
    call.port = kFirstParameterPort + static_cast<uint32_t>(parameter);
    call.grabbed = grabbed;
    queue.push_back(std::move(call));
  }

  // What goes to the host, in the order the panel did it: messages for the sound, values for
  // the parameter ports, the touches of those ports.
  struct Outgoing {
    enum Kind { kMessage, kPortValue, kTouch } kind = kMessage;
    std::vector<uint8_t> bytes;  // a message
    uint32_t port = 0;           // a port's value or touch
    float value = 0.0f;
    bool grabbed = false;
  };

  Urids uris;
  LV2UI_Write_Function write;
  LV2UI_Controller controller;
  const LV2UI_Touch* touch = nullptr;  // the host's ui:touch, when it offers one
  // The parameter whose port was written last, with nothing queued since: an edit writes its
  // port, then tells of itself (parameterEdited), which writes no second time.
  int32_t portJustWritten = -1;
  // What each parameter port holds, as the host told (its port events) or the editor wrote.
  ParameterPortValues portValues = unknownPortValues();
  LV2_Atom_Forge forge{};
  alignas(8) std::array<uint8_t, 8192> scratch{};
  std::deque<Outgoing> queue;
  std::array<ToneFields, kTones> bank{};
  std::array<bool, kTones> received{};
  int32_t program = 0;
  bool changed = false;
  bool generalMidiOn = false;
  bool focusRelease = false;
  LearnedTags learned = [] {
    LearnedTags none;
    none.fill(-1);
    return none;
  }();
  bool logAnswer = false;
  bool logHas = false;
  bool saveAnswer = false;
  OutputFailure saveFailure = OutputFailure::kNone;
};

struct Ui {
  Ui(LV2_URID_Map* map, LV2UI_Write_Function write, LV2UI_Controller controller)
      : link(map, write, controller), editor(&link) {}
  Lv2Link link;
  KORUEdit editor;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  void* parent = nullptr;
  LV2_URID_Map* map = nullptr;
  const LV2UI_Resize* resize = nullptr;
  const LV2UI_Touch* touch = nullptr;
  for (int32_t i = 0; features != nullptr && features[i] != nullptr; ++i) {
    const char* uri = features[i]->URI;
    if (std::strcmp(uri, LV2_UI__parent) == 0) parent = features[i]->data;
    if (std::strcmp(uri, LV2_URID__map) == 0) map = static_cast<LV2_URID_Map*>(features[i]->data);
    if (std::strcmp(uri, LV2_UI__resize) == 0) {
      resize = static_cast<const LV2UI_Resize*>(features[i]->data);
    }
    if (std::strcmp(uri, LV2_UI__touch) == 0) {
      touch = static_cast<const LV2UI_Touch*>(features[i]->data);
    }
  }
  if (parent == nullptr || map == nullptr || write == nullptr) return nullptr;
  auto ui = std::unique_ptr<Ui>(new (std::nothrow) Ui(map, write, controller));
  if (ui == nullptr) return nullptr;
  ui->link.setTouch(touch);
  if (resize != nullptr) {
    // A scale chosen on the panel asks the host to resize the window it gave.
    ui->editor.setResizeHandler([resize](int32_t width, int32_t height) {
      return resize->ui_resize(resize->handle, width, height) == 0;
    });
  }
  if (!ui->editor.open(parent)) return nullptr;
  *widget = ui->editor.nativeWindow();
  if (resize != nullptr) {
    resize->ui_resize(resize->handle, ui->editor.hostWidth(), ui->editor.hostHeight());
  }
  ui->link.start();
  ui->link.flush();
  return ui.release();
}

void cleanup(LV2UI_Handle handle) {
  auto* ui = static_cast<Ui*>(handle);
  ui->editor.close();
  ui->link.flush();
  delete ui;
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
  static_cast<Ui*>(handle)->link.portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
  auto* ui = static_cast<Ui*>(handle);
  ui->link.flush();
  ui->editor.idle();
  return 0;
}

const void* extensionData(const char* uri) {
  static const LV2UI_Idle_Interface idleInterface{idle};
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor{kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace
}  // namespace koru::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &koru::lv2::kDescriptor : nullptr;
}
