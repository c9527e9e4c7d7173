// KORU as an LV2 instrument: the plug-in's descriptor, which translates the host's calls to the
// instrument's. MIDI and patch messages arrive on one atom input at their frames; the 55 tone
// parameters and the current program are properties that the host sets with patch:Set and reads
// with patch:Get, and every change the instrument makes itself (the panel, MIDI learn, the
// direct-edit controllers, a restored state) goes back out as patch:Set on the notify output.
// The state is the bank chunk and the current program; the bundle's KORU.fxb is loaded at
// instantiation.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "instrument/instrument.h"
#include "lv2/koru_uris.h"
#include "tone/tone_parameters.h"

namespace koru::lv2 {
namespace {

struct Urids {
  LV2_URID atomBool, atomChunk, atomDouble, atomFloat, atomInt, atomLong, atomObject, atomSequence,
      atomUrid, midiEvent, patchGet, patchSet, patchProperty, patchValue, program, bank;
  std::array<LV2_URID, Instrument::kParameters> parameters;

  explicit Urids(LV2_URID_Map* map) {
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    atomBool = m(LV2_ATOM__Bool);
    atomChunk = m(LV2_ATOM__Chunk);
    atomDouble = m(LV2_ATOM__Double);
    atomFloat = m(LV2_ATOM__Float);
    atomInt = m(LV2_ATOM__Int);
    atomLong = m(LV2_ATOM__Long);
    atomObject = m(LV2_ATOM__Object);
    atomSequence = m(LV2_ATOM__Sequence);
    atomUrid = m(LV2_ATOM__URID);
    midiEvent = m(LV2_MIDI__MidiEvent);
    patchGet = m(LV2_PATCH__Get);
    patchSet = m(LV2_PATCH__Set);
    patchProperty = m(LV2_PATCH__property);
    patchValue = m(LV2_PATCH__value);
    program = m(kProgramUri.c_str());
    bank = m(kBankUri.c_str());
    for (int32_t i = 0; i < Instrument::kParameters; ++i) {
      parameters[i] = m(parameterUri(i).c_str());
    }
  }
};

class Plugin {
 public:
  Plugin(LV2_URID_Map* map, double rate, const char* bundlePath) : uris(map) {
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
        break;
    }
  }

  void activate() {
    koru.resume();
    reportAll = true;
  }
  void deactivate() { koru.suspend(); }

  void run(uint32_t frames) {
    const int32_t blockFrames = static_cast<int32_t>(std::min<uint32_t>(frames, INT32_MAX));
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
  }

  // The whole bank as the VST form's bank chunk, and the current program.
  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    void* bytes = nullptr;
    const int32_t size = koru.getChunk(&bytes, false);
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    LV2_State_Status status =
        store(handle, uris.bank, bytes, static_cast<size_t>(size), uris.atomChunk, flags);
    if (status != LV2_STATE_SUCCESS) return status;
    const int32_t program = koru.program();
    return store(handle, uris.program, &program, sizeof program, uris.atomInt, flags);
  }

  // What the state holds is restored, the rest left as it is: a preset holds only a program,
  // and choosing it does what a program change does.
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    if (const void* bank = retrieve(handle, uris.bank, &size, &type, &flags);
        bank != nullptr && type == uris.atomChunk) {
      koru.setChunk(bank, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)), false);
    }
    if (const void* program = retrieve(handle, uris.program, &size, &type, &flags);
        program != nullptr && type == uris.atomInt && size == sizeof(int32_t)) {
      int32_t number = 0;
      std::memcpy(&number, program, sizeof number);
      koru.setProgram(number);
    }
    reportAll = true;
    return LV2_STATE_SUCCESS;
  }

  Instrument& instrument() { return koru; }

 private:
  void playMidi(int32_t frame, const LV2_Atom_Event* event) {
    // A channel message has at most three bytes; shorter ones are filled with zeros, longer
    // ones (system exclusive) are not the driver's.
    if (event->body.size == 0 || event->body.size > 3) return;
    uint8_t data[3] = {0, 0, 0};
    std::memcpy(data, LV2_ATOM_BODY_CONST(&event->body), event->body.size);
    koru.event(frame, data);
  }

  void takeMessage(const LV2_Atom_Object* object) {
    if (object->body.otype == uris.patchGet) {
      reportAll = true;
      return;
    }
    if (object->body.otype != uris.patchSet) return;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, uris.patchProperty, &property, uris.patchValue, &value, 0);
    if (property == nullptr || value == nullptr || property->type != uris.atomUrid) return;
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    double number = 0.0;
    if (!numberOf(value, number)) return;
    const int32_t steps = static_cast<int32_t>(std::lrint(std::clamp(number, -1.0e6, 1.0e6)));
    if (key == uris.program) {
      koru.setProgram(steps);
      return;
    }
    for (int32_t i = 0; i < Instrument::kParameters; ++i) {
      if (uris.parameters[i] == key) koru.setParameterValue(i, steps);
    }
  }

  bool numberOf(const LV2_Atom* value, double& number) const {
    const void* body = LV2_ATOM_BODY_CONST(value);
    if (value->type == uris.atomFloat && value->size >= sizeof(float)) {
      float f = 0.0f;
      std::memcpy(&f, body, sizeof f);
      number = f;
    } else if (value->type == uris.atomDouble && value->size >= sizeof(double)) {
      std::memcpy(&number, body, sizeof number);
    } else if ((value->type == uris.atomInt || value->type == uris.atomBool) &&
               value->size >= sizeof(int32_t)) {
      int32_t i = 0;
      std::memcpy(&i, body, sizeof i);
      number = i;
    } else if (value->type == uris.atomLong && value->size >= sizeof(int64_t)) {
      int64_t l = 0;
      std::memcpy(&l, body, sizeof l);
      number = static_cast<double>(l);
    } else {
      return false;
    }
    return std::isfinite(number);
  }

  // Every property whose value differs from what the host last heard goes out as patch:Set;
  // what does not fit this block's buffer goes out in the next.
  void report() {
    if (notify == nullptr) return;
    const uint32_t capacity = notify->atom.size;
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(notify), capacity);
    LV2_Atom_Forge_Frame sequence;
    if (lv2_atom_forge_sequence_head(&forge, &sequence, 0) == 0) return;
    const bool all = reportAll.exchange(false);
    bool complete = true;
    const int32_t program = koru.program();
    if (all || program != reportedProgram) {
      if (sendSet(uris.program, uris.atomInt, program)) {
        reportedProgram = program;
      } else {
        complete = false;
      }
    }
    for (int32_t i = 0; i < Instrument::kParameters && complete; ++i) {
      const int32_t value = koru.parameterValue(i);
      if (!all && value == reported[i]) continue;
      if (sendSet(uris.parameters[i], isSwitch[i] ? uris.atomBool : uris.atomInt, value)) {
        reported[i] = value;
      } else {
        complete = false;
      }
    }
    if (!complete && all) reportAll = true;
    lv2_atom_forge_pop(&forge, &sequence);
  }

  bool sendSet(LV2_URID property, LV2_URID type, int32_t value) {
    LV2_Atom_Forge_Frame frame;
    if (lv2_atom_forge_frame_time(&forge, 0) == 0) return false;
    if (lv2_atom_forge_object(&forge, &frame, 0, uris.patchSet) == 0) return false;
    if (lv2_atom_forge_key(&forge, uris.patchProperty) == 0) return false;
    if (lv2_atom_forge_urid(&forge, property) == 0) return false;
    if (lv2_atom_forge_key(&forge, uris.patchValue) == 0) return false;
    const LV2_Atom_Forge_Ref written = type == uris.atomBool
                                           ? lv2_atom_forge_bool(&forge, value != 0)
                                           : lv2_atom_forge_int(&forge, value);
    if (written == 0) return false;
    lv2_atom_forge_pop(&forge, &frame);
    return true;
  }

  Instrument koru{nullptr};
  Urids uris;
  LV2_Atom_Forge forge{};
  const LV2_Atom_Sequence* control = nullptr;
  LV2_Atom_Sequence* notify = nullptr;
  float* left = nullptr;
  float* right = nullptr;
  std::array<int32_t, Instrument::kParameters> reported{};
  // The parameters whose values are booleans (the switches); the others are whole numbers.
  const std::array<bool, Instrument::kParameters> isSwitch = [] {
    std::array<bool, Instrument::kParameters> switches{};
    for (int32_t i = 0; i < Instrument::kParameters; ++i) {
      switches[i] = kToneParameters[i].kind == ParameterKind::kSwitch;
    }
    return switches;
  }();
  int32_t reportedProgram = -1;
  std::atomic<bool> reportAll = true;
};

Plugin* self(LV2_Handle handle) { return static_cast<Plugin*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  for (int32_t i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
      map = static_cast<LV2_URID_Map*>(features[i]->data);
    }
  }
  if (map == nullptr || !(rate > 0.0)) return nullptr;
  return new (std::nothrow) Plugin(map, rate, bundlePath);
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

const void* extensionData(const char* uri) {
  static const LV2_State_Interface state{saveState, restoreState};
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  return nullptr;
}

const LV2_Descriptor kDescriptor{kPluginUri, instantiate, connectPort, activate,
                                 run,        deactivate,  cleanup,     extensionData};

}  // namespace
}  // namespace koru::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &koru::lv2::kDescriptor : nullptr;
}
