/*
 * Joins the host's plain C record to a C++ object. The constructor fills the record with the entry
 * functions below and a pointer back to the object; a host call enters through one of them,
 * recovers the object and continues in a virtual method. Dispatcher requests reach AudioEffectX
 * first, which answers the 2.x opcodes and passes the others down to AudioEffect. Calls in the
 * other direction leave through callHost, with the same record identifying the plug-in. The object
 * lives until effClose has been dispatched.
 */
#include "platform/vst/audio_effect.h"

#include <cstring>

namespace vst {
namespace {

// The effect record's entry points: each finds our object and forwards, ignoring a record that
// is not one of ours.
AudioEffect* objectOf(AEffect* e) {
  // The cast from void* is right because the constructor stores its own AudioEffect pointer there;
  // storing a derived pointer instead could give a wrong address. A null result makes the entries
  // answer zero or do nothing.
  return e != nullptr && e->magic == kEffectMagic ? static_cast<AudioEffect*>(e->object) : nullptr;
}

intptr_t dispatchEntry(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                       float opt) {
  AudioEffect* object = objectOf(e);
  if (object == nullptr) return 0;
  const intptr_t result = object->dispatcher(opcode, index, value, ptr, opt);
  // The host closes an effect and then lets it go: effClose ends the object's life.
  if (opcode == effClose) {
    // The dispatcher has already run close() while the derived object was whole. The record is a
    // member of the object, so e is dangling after this line, and the host gets 1 whatever the
    // dispatcher returned.
    delete object;
    return 1;
  }
  return result;
}

void setParameterEntry(AEffect* e, int32_t index, float value) {
  if (AudioEffect* object = objectOf(e)) object->setParameter(index, value);
}

float getParameterEntry(AEffect* e, int32_t index) {
  AudioEffect* object = objectOf(e);
  return object != nullptr ? object->getParameter(index) : 0.0f;
}

void processEntry(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  if (AudioEffect* object = objectOf(e)) object->process(inputs, outputs, frames);
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  if (AudioEffect* object = objectOf(e)) object->processReplacing(inputs, outputs, frames);
}

}  // namespace

// The size counts the terminator: with size 8, "Saw Lead" stops at n = 7 and becomes "Saw Lea"
// plus the zero. A null source gives an empty text.
void copyText(char* destination, const char* source, size_t size) {
  if (destination == nullptr || size == 0) return;
  size_t n = 0;
  if (source != nullptr) {
    while (n + 1 < size && source[n] != '\0') {
      destination[n] = source[n];
      ++n;
    }
  }
  destination[n] = '\0';
}

AudioEffect::AudioEffect(HostCallback hostCallback, int32_t programs, int32_t params)
    : host(hostCallback), numPrograms(programs), numParams(params) {
  effect.magic = kEffectMagic;
  effect.dispatcher = dispatchEntry;
  effect.process = processEntry;
  effect.setParameter = setParameterEntry;
  effect.getParameter = getParameterEntry;
  effect.numPrograms = programs;
  effect.numParams = params;
  // One input and two outputs are starting values; the record is protected, so a derived class can
  // change them, as well as the flags, which start at zero.
  effect.numInputs = 1;
  effect.numOutputs = 2;
  effect.ioRatio = 1.0f;
  // The record now points at this very object, which therefore must not be copied or moved in
  // memory.
  effect.object = this;
  effect.uniqueID = fourCharacters('N', 'o', 'E', 'f');
  effect.version = 1;
  effect.processReplacing = processReplacingEntry;
}

// Runs after the derived destructors, so an editor's destructor must not rely on the derived part
// of its effect.
AudioEffect::~AudioEffect() { delete editor; }

// Takes ownership of the editor and keeps the flag in step with the pointer, since hosts read the
// flag to learn whether there is a window to open.
void AudioEffect::setEditor(AEffEditor* newEditor) {
  editor = newEditor;
  if (editor != nullptr) {
    effect.flags |= effFlagsHasEditor;
  } else {
    effect.flags &= ~effFlagsHasEditor;
  }
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt) {
  // Without a host callback the answer is 0, so beginEdit, endEdit, sizeWindow and updateDisplay
  // report false.
  return host != nullptr ? host(&effect, opcode, index, value, ptr, opt) : 0;
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      return 0;
    case effSetProgram:
      setProgram(static_cast<int32_t>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      // Text requests with a null buffer are dropped here, so overrides reached this way need no
      // check of their own.
      if (ptr != nullptr) setProgramName(static_cast<const char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr != nullptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr != nullptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr != nullptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr != nullptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effSetSampleRate:
      // The rate travels in opt, as it is a float, while the block size comes in value.
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<int32_t>(value));
      return 0;
    case effMainsChanged:
      if (value != 0) {
        resume();
      } else {
        suspend();
      }
      return 0;
    case effEditGetRect:
      // The pointer is checked because even the base getRect writes through it.
      if (editor == nullptr || ptr == nullptr) return 0;
      return editor->getRect(static_cast<void**>(ptr)) ? 1 : 0;
    case effEditOpen:
      return editor != nullptr && editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (editor != nullptr) editor->close();
      return 0;
    case effEditIdle:
      if (editor != nullptr) editor->idle();
      return 0;
    case effGetChunk:
      if (ptr == nullptr) return 0;
      // The chunk's address goes out through ptr and its size is the return value; a nonzero index
      // asks for the single program instead of the whole bank.
      return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      if (ptr == nullptr) return 0;
      return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
      return 0;
  }
}

int32_t AudioEffectX::getPlugCategory() {
  return (effect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

const char* AudioEffectX::getDirectory() {
  // The host returns the address as an integer; a 0, also the answer without a host, becomes a
  // null pointer, which folderFromHost accepts.
  return reinterpret_cast<const char*>(callHost(audioMasterGetDirectory));
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
  switch (opcode) {
    case effProcessEvents:
      return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
      // Unlike its neighbours this hands ptr on unchecked, so an override must be ready for null;
      // getParameterProperties below is the same.
      return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
      if (ptr == nullptr) return 0;
      // The arguments swap places: value goes first, index second.
      return getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr));
    case effCopyProgram:
      return copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
      if (ptr == nullptr) return 0;
      return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
      if (ptr == nullptr) return 0;
      return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
      return getPlugCategory();
    case effGetEffectName:
      return ptr != nullptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
      return ptr != nullptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
      return ptr != nullptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effVendorSpecific:
      return vendorSpecific(index, value, ptr, opt);
    // Keys the host's window received while the editor is open: the character in index, the
    // virtual key in value, the modifier bits in opt.
    case effEditKeyDown:
      return editor != nullptr && editor->onKeyDown(index, static_cast<int32_t>(value),
                                                    static_cast<int32_t>(opt))
                 ? 1
                 : 0;
    case effEditKeyUp:
      return editor != nullptr &&
                     editor->onKeyUp(index, static_cast<int32_t>(value), static_cast<int32_t>(opt))
                 ? 1
                 : 0;
    case effCanDo:
      return ptr != nullptr ? canDo(static_cast<const char*>(ptr)) : 0;
    case effGetParameterProperties:
      return getParameterProperties(index, ptr) ? 1 : 0;
    case effGetVstVersion:
      return getVstVersion();
    case effStartProcess:
      startProcess();
      return 0;
    case effStopProcess:
      stopProcess();
      return 0;
    default:
      // Opening, closing, programs, parameters and chunks are handled there. A subclass overriding
      // the dispatcher must likewise forward what it does not handle, or close() is skipped before
      // the delete.
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

}  // namespace vst
