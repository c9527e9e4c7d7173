// Base of a plug-in's editor window, reached through the effect's dispatcher. The editor itself
// comes later; until then an instance runs without one.
#pragma once

#include <cstdint>

namespace vst {

class AudioEffect;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect) : effect(effect) {}
  virtual ~AEffEditor() = default;
  virtual bool getRect(void** rect) {
    *rect = nullptr;
    return false;
  }
  virtual bool open(void* window) {
    systemWindow = window;
    return false;
  }
  virtual void close() { systemWindow = nullptr; }
  virtual void idle() {}
  virtual bool onWheel(float) { return false; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
};

}  // namespace vst
