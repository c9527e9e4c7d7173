// The messages between the LV2 form's sound (the plug-in) and its editor, which may run in
// another process and reach each other only through the host: atom objects on the control input
// (editor to sound) and the notify output (sound to editor). Besides patch:Set (the program
// either way; a tone parameter or GM mode from the editor) and patch:Get (editor: report every
// value):
//   koru:Tone {koru:index, koru:fields, koru:mask}  a tone's fields (the mask's bits say which;
//                                                    without one, all), either way
//   koru:GetBank                                     editor: send every tone
//   koru:Silence                                     editor: silence every voice
//   koru:Panel {koru:open}                           editor: the panel opened or closed
//   koru:LearnFocus {koru:tag}                       editor: the control MIDI learn binds
//   koru:FocusRelease                                sound: a controller was bound
//   koru:LogRequest                                  editor: end S98 recording, hand the log over
//   koru:LogAnswer {koru:hasLog}                     sound: the log was handed over
//   koru:SaveLog {koru:path}                         editor: save the handed-over log there
//   koru:LogSaved {koru:failure}                     sound: the outcome (an OutputFailure)
//   koru:Learned {koru:fields}                       sound: MIDI learn's bindings, the tag
//                                                    each controller 0..126 moves or -1
//   koru:Forget {koru:index}                         editor: undo one controller's binding
//   koru:Value {patch:property, patch:value}         sound: a tone parameter's or GM mode's
//                                                    value, as a patch:Set has them (hosts
//                                                    read patch:Set of properties they do not
//                                                    know as faults, and the parameters are
//                                                    ports to them)
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "lv2/koru_uris.h"
#include "tone/tone_data.h"
#include "tone/tone_parameters.h"

namespace koru::lv2 {

struct Urids {
  LV2_URID atomBool, atomChunk, atomDouble, atomFloat, atomInt, atomLong, atomObject, atomPath,
      atomSequence, atomUrid, atomEventTransfer, midiEvent, patchGet, patchSet, patchProperty,
      patchValue, program, bank, settings, generalMidi;
  LV2_URID tone, index, fields, mask, getBank, silence, panel, open, learnFocus, tag, focusRelease,
      logRequest, logAnswer, hasLog, saveLog, path, logSaved, failure, learned, forget, value;
  std::array<LV2_URID, kToneParameterCount> parameters;

  explicit Urids(LV2_URID_Map* map) {
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    auto own = [&m](const char* name) { return m((std::string(kPrefix) + name).c_str()); };
    atomBool = m(LV2_ATOM__Bool);
    atomChunk = m(LV2_ATOM__Chunk);
    atomDouble = m(LV2_ATOM__Double);
    atomFloat = m(LV2_ATOM__Float);
    atomInt = m(LV2_ATOM__Int);
    atomLong = m(LV2_ATOM__Long);
    atomObject = m(LV2_ATOM__Object);
    atomPath = m(LV2_ATOM__Path);
    atomSequence = m(LV2_ATOM__Sequence);
    atomUrid = m(LV2_ATOM__URID);
    atomEventTransfer = m(LV2_ATOM__eventTransfer);
    midiEvent = m(LV2_MIDI__MidiEvent);
    patchGet = m(LV2_PATCH__Get);
    patchSet = m(LV2_PATCH__Set);
    patchProperty = m(LV2_PATCH__property);
    patchValue = m(LV2_PATCH__value);
    program = m(kProgramUri.c_str());
    bank = m(kBankUri.c_str());
    settings = m(kSettingsUri.c_str());
    generalMidi = m(kGeneralMidiUri.c_str());
    tone = own("Tone");
    index = own("index");
    fields = own("fields");
    mask = own("mask");
    getBank = own("GetBank");
    silence = own("Silence");
    panel = own("Panel");
    open = own("open");
    learnFocus = own("LearnFocus");
    tag = own("tag");
    focusRelease = own("FocusRelease");
    logRequest = own("LogRequest");
    logAnswer = own("LogAnswer");
    hasLog = own("hasLog");
    saveLog = own("SaveLog");
    path = own("path");
    logSaved = own("LogSaved");
    failure = own("failure");
    learned = own("Learned");
    forget = own("Forget");
    value = own("Value");
    for (int32_t i = 0; i < kToneParameterCount; ++i) parameters[i] = m(parameterUri(i).c_str());
  }

  // The parameter a property names, or -1.
  int32_t parameterOf(LV2_URID property) const {
    for (int32_t i = 0; i < kToneParameterCount; ++i) {
      if (parameters[i] == property) return i;
    }
    return -1;
  }
};

// Messages are written whole or not at all: each returns false when the forge's buffer is full.
inline bool forgeObject(LV2_Atom_Forge& forge, LV2_URID type, LV2_Atom_Forge_Frame& frame) {
  return lv2_atom_forge_object(&forge, &frame, 0, type) != 0;
}

// A patch:Set, or with kind koru:Value the sound's report of the same form.
inline bool forgeSet(LV2_Atom_Forge& forge, const Urids& u, LV2_URID property, LV2_URID type,
                     int32_t value, LV2_URID kind = 0) {
  LV2_Atom_Forge_Frame frame;
  if (!forgeObject(forge, kind != 0 ? kind : u.patchSet, frame)) return false;
  if (lv2_atom_forge_key(&forge, u.patchProperty) == 0) return false;
  if (lv2_atom_forge_urid(&forge, property) == 0) return false;
  if (lv2_atom_forge_key(&forge, u.patchValue) == 0) return false;
  LV2_Atom_Forge_Ref written = 0;
  if (type == u.atomBool) {
    written = lv2_atom_forge_bool(&forge, value != 0);
  } else if (type == u.atomFloat) {
    written = lv2_atom_forge_float(&forge, static_cast<float>(value));
  } else {
    written = lv2_atom_forge_int(&forge, value);
  }
  if (written == 0) return false;
  lv2_atom_forge_pop(&forge, &frame);
  return true;
}

inline bool forgeTone(LV2_Atom_Forge& forge, const Urids& u, int32_t index,
                      const ToneFields& fields, uint64_t mask) {
  LV2_Atom_Forge_Frame frame;
  if (!forgeObject(forge, u.tone, frame)) return false;
  if (lv2_atom_forge_key(&forge, u.index) == 0 || lv2_atom_forge_int(&forge, index) == 0) {
    return false;
  }
  if (lv2_atom_forge_key(&forge, u.fields) == 0) return false;
  if (lv2_atom_forge_atom(&forge, sizeof fields, u.atomChunk) == 0) return false;
  if (lv2_atom_forge_write(&forge, fields.data(), sizeof fields) == 0) return false;
  if (lv2_atom_forge_key(&forge, u.mask) == 0) return false;
  if (lv2_atom_forge_long(&forge, static_cast<int64_t>(mask)) == 0) return false;
  lv2_atom_forge_pop(&forge, &frame);
  return true;
}

// MIDI learn's bindings as a message carries them.
using LearnedTags = std::array<int32_t, 127>;

inline bool forgeLearned(LV2_Atom_Forge& forge, const Urids& u, const LearnedTags& tags) {
  LV2_Atom_Forge_Frame frame;
  if (!forgeObject(forge, u.learned, frame)) return false;
  if (lv2_atom_forge_key(&forge, u.fields) == 0) return false;
  if (lv2_atom_forge_atom(&forge, sizeof tags, u.atomChunk) == 0) return false;
  if (lv2_atom_forge_write(&forge, tags.data(), sizeof tags) == 0) return false;
  lv2_atom_forge_pop(&forge, &frame);
  return true;
}

// A koru:Learned's bindings; false when it is not a whole one.
inline bool readLearned(const Urids& u, const LV2_Atom_Object* object, LearnedTags& tags) {
  const LV2_Atom* fieldsAtom = nullptr;
  lv2_atom_object_get(object, u.fields, &fieldsAtom, 0);
  if (fieldsAtom == nullptr || fieldsAtom->type != u.atomChunk || fieldsAtom->size != sizeof tags) {
    return false;
  }
  std::memcpy(tags.data(), LV2_ATOM_BODY_CONST(fieldsAtom), sizeof tags);
  return true;
}

// An object with one whole-number (or, with valueType atom:Bool, boolean) property, or none.
inline bool forgeSimple(LV2_Atom_Forge& forge, const Urids& u, LV2_URID type, LV2_URID key = 0,
                        LV2_URID valueType = 0, int32_t value = 0) {
  LV2_Atom_Forge_Frame frame;
  if (!forgeObject(forge, type, frame)) return false;
  if (key != 0) {
    if (lv2_atom_forge_key(&forge, key) == 0) return false;
    const LV2_Atom_Forge_Ref written = valueType == u.atomBool
                                           ? lv2_atom_forge_bool(&forge, value != 0)
                                           : lv2_atom_forge_int(&forge, value);
    if (written == 0) return false;
  }
  lv2_atom_forge_pop(&forge, &frame);
  return true;
}

// A number of any of the atom number types; false for anything else or a value that is not a
// number.
inline bool numberOf(const Urids& u, const LV2_Atom* value, double& number) {
  if (value == nullptr) return false;
  const void* body = LV2_ATOM_BODY_CONST(value);
  if (value->type == u.atomFloat && value->size >= sizeof(float)) {
    float f = 0.0f;
    std::memcpy(&f, body, sizeof f);
    number = f;
  } else if (value->type == u.atomDouble && value->size >= sizeof(double)) {
    std::memcpy(&number, body, sizeof number);
  } else if ((value->type == u.atomInt || value->type == u.atomBool) &&
             value->size >= sizeof(int32_t)) {
    int32_t i = 0;
    std::memcpy(&i, body, sizeof i);
    number = i;
  } else if (value->type == u.atomLong && value->size >= sizeof(int64_t)) {
    int64_t l = 0;
    std::memcpy(&l, body, sizeof l);
    number = static_cast<double>(l);
  } else {
    return false;
  }
  return number == number && number > -1.0e18 && number < 1.0e18;
}

// A number from a message as a whole number, held to what int32_t holds: whatever a peer sends
// converts without overflow, and the receiver checks its own range.
inline int32_t wholeNumber(double number) {
  return static_cast<int32_t>(std::clamp(number, -2147483648.0, 2147483647.0));
}

// A parameter's or the program's value from a host (a float, as automation records it) at its
// nearest whole step; the receiver checks its own range.
inline int32_t nearestStep(double number) {
  return static_cast<int32_t>(std::lrint(std::clamp(number, -1.0e6, 1.0e6)));
}

// A patch:Set's property and numeric value; false when it has no such pair.
inline bool readSet(const Urids& u, const LV2_Atom_Object* object, LV2_URID& property,
                    double& value) {
  const LV2_Atom* propertyAtom = nullptr;
  const LV2_Atom* valueAtom = nullptr;
  lv2_atom_object_get(object, u.patchProperty, &propertyAtom, u.patchValue, &valueAtom, 0);
  if (propertyAtom == nullptr || propertyAtom->type != u.atomUrid) return false;
  property = reinterpret_cast<const LV2_Atom_URID*>(propertyAtom)->body;
  return numberOf(u, valueAtom, value);
}

// A koru:Tone's index, fields and mask; false when it is not a whole one.
inline bool readTone(const Urids& u, const LV2_Atom_Object* object, int32_t& index,
                     ToneFields& fields, uint64_t& mask) {
  const LV2_Atom* indexAtom = nullptr;
  const LV2_Atom* fieldsAtom = nullptr;
  const LV2_Atom* maskAtom = nullptr;
  lv2_atom_object_get(object, u.index, &indexAtom, u.fields, &fieldsAtom, u.mask, &maskAtom, 0);
  double number = 0;
  if (!numberOf(u, indexAtom, number) || number < 0 || number > 127) return false;
  if (fieldsAtom == nullptr || fieldsAtom->type != u.atomChunk ||
      fieldsAtom->size != sizeof fields) {
    return false;
  }
  index = static_cast<int32_t>(number);
  std::memcpy(fields.data(), LV2_ATOM_BODY_CONST(fieldsAtom), sizeof fields);
  mask = kEveryToneField;
  if (maskAtom != nullptr && maskAtom->type == u.atomLong && maskAtom->size >= sizeof(int64_t)) {
    int64_t bits = 0;
    std::memcpy(&bits, LV2_ATOM_BODY_CONST(maskAtom), sizeof bits);
    mask = static_cast<uint64_t>(bits) & kEveryToneField;
  }
  return true;
}

}  // namespace koru::lv2
