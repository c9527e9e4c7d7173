// Our base classes for a VST 2.4 plug-in: AudioEffect turns the effect record's dispatcher,
// parameter and process calls into virtual operations; AudioEffectX adds the 2.x requests and
// the host callbacks a plug-in uses. The host calls in on its own threads: processing calls on
// its audio thread, the rest on others, as the interface prescribes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/vst/aeff_editor.h"
#include "platform/vst/vst_abi.h"

namespace vst {

// Copies a text into a host buffer of `size` bytes, always terminated; a null buffer is left.
void copyText(char* destination, const char* source, size_t size);

class AudioEffect {
 public:
  AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* getAeffect() { return &effect; }

  // Whichever thread the host calls the dispatcher on; it forwards to the operations below.
  virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  // The host's main thread, while no block is being processed: open and close once each,
  // suspend and resume around processing, the sample rate and block size while suspended.
  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(int32_t size) { blockSize = size; }
  // Host threads other than the audio thread (the main thread, a GUI or a loading thread), at
  // any time, also while the audio thread processes a block.
  virtual void setProgram(int32_t program) { curProgram = program; }
  virtual int32_t getProgram() { return curProgram; }
  virtual void setProgramName(const char*) {}
  virtual void getProgramName(char* name) { copyText(name, "", kVstMaxProgNameLen); }
  virtual void getParameterLabel(int32_t, char* text) { copyText(text, "", kVstMaxParamStrLen); }
  virtual void getParameterDisplay(int32_t, char* text) { copyText(text, "", kVstMaxParamStrLen); }
  virtual void getParameterName(int32_t, char* text) { copyText(text, "", kVstMaxParamStrLen); }
  virtual int32_t getChunk(void** data, bool) {
    *data = nullptr;
    return 0;
  }
  virtual int32_t setChunk(void*, int32_t, bool) { return 0; }
  // Any thread, the audio thread included (hosts automate parameters from it).
  virtual void setParameter(int32_t, float) {}
  virtual float getParameter(int32_t) { return 0.0f; }
  // The audio thread, one block after another.
  virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void process(float**, float**, int32_t) {}

  void setEditor(AEffEditor* newEditor);
  AEffEditor* getEditor() { return editor; }
  // The editor's thread: the user starts and ends changing a parameter (the host may record it).
  bool beginEdit(int32_t index) { return callHost(audioMasterBeginEdit, index) != 0; }
  bool endEdit(int32_t index) { return callHost(audioMasterEndEdit, index) != 0; }
  // Tells the host that parameter `index` now has `value` (what getParameter returns), for its
  // automation and its project; the parameter itself is already set.
  void automateParameter(int32_t index, float value) {
    callHost(audioMasterAutomate, index, 0, nullptr, value);
  }

 protected:
  intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);

  AEffect effect{};
  HostCallback host;
  AEffEditor* editor = nullptr;  // owned
  float sampleRate = 44100.0f;
  int32_t blockSize = 1024;
  std::atomic<int32_t> curProgram = 0;  // host threads set it; parameters read it on any thread
  int32_t numPrograms;
  int32_t numParams;
};

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(HostCallback host, int32_t numPrograms, int32_t numParams)
      : AudioEffect(host, numPrograms, numParams) {}

  intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

  // The audio thread, before each block's processReplacing.
  virtual int32_t processEvents(VstEvents*) { return 0; }
  // The host's other threads: what the plug-in is, its pins and programs, vendor requests (the
  // editor's mouse wheel arrives here from the GUI thread).
  virtual bool canParameterBeAutomated(int32_t) { return true; }
  virtual bool string2parameter(int32_t, char*) { return false; }
  virtual bool getParameterProperties(int32_t, void*) { return false; }
  virtual bool getProgramNameIndexed(int32_t, int32_t, char*) { return false; }
  virtual bool copyProgram(int32_t) { return false; }
  virtual bool getInputProperties(int32_t, VstPinProperties*) { return false; }
  virtual bool getOutputProperties(int32_t, VstPinProperties*) { return false; }
  virtual int32_t getPlugCategory();
  virtual bool getEffectName(char*) { return false; }
  virtual bool getVendorString(char*) { return false; }
  virtual bool getProductString(char*) { return false; }
  virtual int32_t getVendorVersion() { return 0; }
  virtual intptr_t vendorSpecific(int32_t, intptr_t, void*, float) { return 0; }
  virtual int32_t canDo(const char*) { return 0; }
  virtual int32_t getVstVersion() { return 2400; }
  // The host's main thread, around a run of blocks (after resume, before suspend).
  virtual void startProcess() {}
  virtual void stopProcess() {}

  // The editor's thread: asks the host to make the editor's window width x height; true when
  // the host did.
  bool sizeWindow(int32_t width, int32_t height) {
    return callHost(audioMasterSizeWindow, width, height) != 0;
  }
  // Host threads other than the audio thread: the program names (or what the host shows of the
  // plug-in) changed; the host reads them again.
  bool updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

 protected:
  // Asks the host for MIDI events (the 2.3 host request, which 2.4 hosts still honour).
  void wantEvents(int32_t filter = 1) { callHost(audioMasterWantMidi, 0, filter); }
  // The plug-in module's folder as the host reports it, or null.
  const char* getDirectory();
};

}  // namespace vst
