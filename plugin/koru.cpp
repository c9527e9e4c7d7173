// The VST 2.4 calls of the KORU instance, each handed to the instrument.
#include "plugin/koru.h"

#include <cstdio>
#include <cstring>

namespace koru {

namespace {

// Fixed-size texts the host gets for parameters: at most 15 characters and the terminator.
constexpr size_t kParameterTextSize = 16;

}  // namespace

// The instrument gets this object as its InstrumentHost before the members declared after it
// exist, so it must not report an edit while it is being constructed.
KORU::KORU(vst::HostCallback host, EditorMaker makeEditor)
    : AudioEffectX(host, kPrograms, kParameters), koru(this) {
  if (host != nullptr) {
    effect.numInputs = 0;
    effect.numOutputs = 2;
    effect.flags |= vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth;
    effect.uniqueID = kUniqueId;
  }
  // The bank is loaded before the editor is made, so a panel built in the next step already finds
  // the bank's tones.
  koru.loadBankFile(getDirectory());
  if (makeEditor != nullptr) makeEditor(*this);
  if (host != nullptr) {
    // One byte longer than the longest product text and zeroed first: a host that writes nothing
    // leaves an empty name, and one that fills all 64 characters still gets a terminator below.
    char product[vst::kVstMaxProductStrLen + 1] = {};
    callHost(vst::audioMasterGetProductString, 0, 0, product);
    product[vst::kVstMaxProductStrLen] = 0;
    // Only the first six characters are compared, so a name with a suffix, such as a version,
    // matches too.
    reportsAtBlocks =
        std::strncmp(product, "Ardour", 6) == 0 || std::strncmp(product, "Mixbus", 6) == 0;
  }
}

KORU::~KORU() {
  // The editor goes first: its panel reads the instrument.
  delete editor;
  // The base class would otherwise keep a pointer to the deleted editor for the rest of the
  // destruction.
  setEditor(nullptr);
}

bool KORU::getEffectName(char* name) {
  vst::copyText(name, "KORUex", vst::kVstMaxEffectNameLen);
  return true;
}

bool KORU::getVendorString(char* text) {
  vst::copyText(text, Instrument::kVendor, vst::kVstMaxVendorStrLen);
  return true;
}

bool KORU::getProductString(char* text) {
  vst::copyText(text, "KORU", vst::kVstMaxProductStrLen);
  return true;
}

bool KORU::getOutputProperties(int32_t index, vst::VstPinProperties* properties) {
  // Index 0 is labelled "KORU 1" and index 1 "KORU 2"; these are the two outputs declared in the
  // constructor.
  if (index < 0 || index > 1) return false;
  std::snprintf(properties->label, sizeof properties->label, "KORU %1d", index + 1);
  properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
  return true;
}

// Answers 1 for yes and -1 for a definite no, which covers every other text; in VST, 0 would mean
// "don't know".
int32_t KORU::canDo(const char* text) {
  if (std::strcmp(text, "receiveVstEvents") == 0) return 1;
  if (std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
  return -1;
}

void KORU::open() { koru.attachHardware(); }
void KORU::close() { koru.detachHardware(); }
void KORU::suspend() { koru.suspend(); }

// A synth always wants MIDI.
void KORU::resume() {
  koru.resume();
  wantEvents(1);
}

void KORU::setSampleRate(float rate) { koru.setSampleRate(rate); }

// The editor's mouse wheel arrives as a vendor request ('stCA', 'Whee'); without an editor there
// is nothing to turn.
intptr_t KORU::vendorSpecific(int32_t index, intptr_t value, void*, float opt) {
  if (editor == nullptr) return 0;
  if (index == vst::fourCharacters('s', 't', 'C', 'A') &&
      value == vst::fourCharacters('W', 'h', 'e', 'e')) {
    // The wheel's distance travels in the request's float argument.
    return editor->onWheel(opt) ? 1 : 0;
  }
  return 0;
}

void KORU::setProgram(int32_t program) { koru.setProgram(program); }
int32_t KORU::getProgram() { return koru.program(); }
void KORU::setProgramName(const char* name) { koru.setProgramName(name); }

void KORU::getProgramName(char* name) {
  vst::copyText(name, koru.programName(koru.program()).c_str(), vst::kVstMaxProgNameLen);
}

// Any program's name, for hosts that list the programs without selecting each.
bool KORU::getProgramNameIndexed(int32_t, int32_t index, char* text) {
  if (index < 0 || index >= kPrograms) return false;
  vst::copyText(text, koru.programName(index).c_str(), vst::kVstMaxProgNameLen);
  return true;
}

bool KORU::copyProgram(int32_t destination) { return koru.copyProgram(destination); }

int32_t KORU::processEvents(vst::VstEvents* events) {
  // The begin and end calls bracket the block even when the host passes no events, so the
  // instrument always sees them paired.
  koru.beginEvents();
  if (events != nullptr) {
    for (int32_t i = 0; i < events->numEvents; ++i) {
      const vst::VstEvent* event = vst::eventAt(*events, i);
      if (event == nullptr) continue;
      if (event->type == vst::kVstSysExType) {
        // The type decides the cast: the event records start with the same four fields, so type
        // can be read before the real record is known.
        const auto* sysex = reinterpret_cast<const vst::VstMidiSysexEvent*>(event);
        // A negative length has to be stopped here: converted to size_t, -1 would become the
        // largest possible size.
        if (sysex->sysexDump != nullptr && sysex->dumpBytes > 0) {
          koru.systemExclusive(sysex->deltaFrames,
                               reinterpret_cast<const uint8_t*>(sysex->sysexDump),
                               static_cast<size_t>(sysex->dumpBytes));
        }
        continue;
      }
      if (event->type != vst::kVstMidiType) continue;
      const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
      // Plain char may be signed, so a status byte of 0x90 can read as -112; the cast restores
      // 144.
      const uint8_t data[3] = {static_cast<uint8_t>(midi->midiData[0]),
                               static_cast<uint8_t>(midi->midiData[1]),
                               static_cast<uint8_t>(midi->midiData[2])};
      koru.event(midi->deltaFrames, data);
    }
  }
  koru.endEvents();
  return 1;
}

void KORU::processReplacing(float**, float** outputs, int32_t frames) {
  // Held edits go out before rendering, because this call runs on the host's audio thread, where
  // such hosts accept them. process does the same, but adds to the outputs instead of replacing
  // them.
  reportHeldEdits();
  koru.render(outputs, frames, true);
}

void KORU::process(float**, float** outputs, int32_t frames) {
  reportHeldEdits();
  koru.render(outputs, frames, false);
}

void KORU::setParameter(int32_t index, float value) { koru.setParameter(index, value); }
float KORU::getParameter(int32_t index) { return koru.getParameter(index); }

void KORU::getParameterName(int32_t index, char* text) {
  vst::copyText(text, Instrument::parameterName(index).c_str(), kParameterTextSize);
}

void KORU::getParameterLabel(int32_t index, char* text) {
  vst::copyText(text, Instrument::parameterLabel(index).c_str(), kParameterTextSize);
}

void KORU::getParameterDisplay(int32_t index, char* text) {
  vst::copyText(text, koru.parameterDisplay(index).c_str(), kParameterTextSize);
}

int32_t KORU::getChunk(void** data, bool isPreset) { return koru.getChunk(data, isPreset); }

int32_t KORU::setChunk(void* data, int32_t byteSize, bool isPreset) {
  return koru.setChunk(data, byteSize, isPreset);
}

void KORU::editStarts(int32_t parameter) {
  if (reportsAtBlocks) {
    holdForBlock(parameter, kPendingBegin);
  } else {
    AudioEffect::beginEdit(parameter);
  }
}

void KORU::automate(int32_t parameter, float value) {
  if (reportsAtBlocks) {
    holdForBlock(parameter, kPendingValue, value);
  } else {
    automateParameter(parameter, value);
  }
}

void KORU::editEnds(int32_t parameter) {
  if (reportsAtBlocks) {
    holdForBlock(parameter, kPendingEnd);
  } else {
    AudioEffect::endEdit(parameter);
  }
}

// Edits are held per parameter, so that however long the host goes without a block (its audio
// stopped, say) nothing piles up: a drag's values collapse into its last.
void KORU::holdForBlock(int32_t parameter, uint32_t edit, float value) {
  // The index is not checked here, so callers must pass 0 to kParameters - 1.
  PendingReport& report = pendingReports[parameter];
  // The value is stored before its bit is released below, so whoever sees the bit also sees this
  // value or a later one. Begin and end leave the stored value alone.
  if (edit == kPendingValue) report.value.store(value, std::memory_order_relaxed);
  // Bits accumulate until the next block: begin gives 1, a value makes it 3, further values leave
  // it at 3, and end makes it 7.
  report.edits.fetch_or(edit, std::memory_order_release);
  anyPending.store(true, std::memory_order_release);
}

void KORU::reportHeldEdits() {
  // The flag is cleared before the scan, not after: an edit arriving during the scan sets it again
  // and is picked up at the next block at the latest. With nothing held, a block costs one atomic
  // exchange.
  if (!anyPending.exchange(false, std::memory_order_acquire)) return;
  for (int32_t parameter = 0; parameter < kParameters; ++parameter) {
    PendingReport& report = pendingReports[parameter];
    // Reading and clearing in one step means a bit set at the same moment is either taken now or
    // left for the next block, never lost.
    const uint32_t edits = report.edits.exchange(0, std::memory_order_acquire);
    if (edits == 0) continue;
    if ((edits & kPendingBegin) != 0) AudioEffect::beginEdit(parameter);
    if ((edits & kPendingValue) != 0) {
      // The value may be newer than the bit taken: if 0.6 replaces 0.4 just before this load, 0.6
      // is reported now and, as its bit is set afterwards, once more at the next block.
      automateParameter(parameter, report.value.load(std::memory_order_relaxed));
    }
    if ((edits & kPendingEnd) != 0) AudioEffect::endEdit(parameter);
  }
}

}  // namespace koru
