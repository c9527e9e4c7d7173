// Base of a plug-in's editor window, reached through the effect's dispatcher on the host's GUI
// thread: the window's size, open into the host's window, close, idle, keys and the wheel. An
// instance without an editor simply has none of these.
#pragma once

#include <cstdint>

namespace vst {

class AudioEffect;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect) : effect(effect) {}
  virtual ~AEffEditor() = default;
  // Hands the host a pointer to the window's rectangle (an ERect owned by the editor).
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
  // A key: its character, the VST virtual key and the modifier bits; true when used.
  virtual bool onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) {
    (void)character;
    (void)virtualKey;
    (void)modifiers;
    return false;
  }
  virtual bool onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) {
    (void)character;
    (void)virtualKey;
    (void)modifiers;
    return false;
  }
  virtual bool onWheel(float) { return false; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
};

}  // namespace vst
