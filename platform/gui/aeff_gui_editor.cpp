/*
 * Passes the host's editor calls to the frame, and the frame's edit notifications to the effect.
 * Idle, key and wheel calls reach the frame only while one is set; without it a key or wheel call
 * answers false. Opening stores the parent window and leaves the frame pointer as it was, while
 * closing clears both.
 */
#include "platform/gui/aeff_gui_editor.h"

namespace gui {

namespace {

VstKeyCode keyCode(int32_t character, int32_t virtualKey, int32_t modifiers) {
  // Virtual key and modifiers are cut to their low eight bits, so 0x101 arrives as 1.
  return {character, static_cast<uint8_t>(virtualKey), static_cast<uint8_t>(modifiers)};
}

}  // namespace

AEffGUIEditor::AEffGUIEditor(vst::AudioEffect* effect) : vst::AEffEditor(effect) {
  backend::startEditorThread();
  effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() { backend::endEditorThread(); }

bool AEffGUIEditor::getRect(void** target) {
  *target = &rect;
  return true;
}

bool AEffGUIEditor::open(void* window) {
  systemWindow = window;
  return true;
}

void AEffGUIEditor::close() {
  frame = nullptr;
  systemWindow = nullptr;
}

void AEffGUIEditor::idle() {
  if (frame != nullptr) frame->idle();
}

bool AEffGUIEditor::onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) {
  if (frame == nullptr) return false;
  VstKeyCode key = keyCode(character, virtualKey, modifiers);
  // The frame answers with a number, not a bool: -1 means unused and would convert to true, hence
  // the comparison.
  return frame->onKeyDown(key) == 1;
}

bool AEffGUIEditor::onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) {
  if (frame == nullptr) return false;
  VstKeyCode key = keyCode(character, virtualKey, modifiers);
  return frame->onKeyUp(key) == 1;
}

bool AEffGUIEditor::onWheel(float distance) {
  if (frame == nullptr) return false;
  return frame->onWheel(frame->getCurrentMouseLocation(), distance,
                        frame->getCurrentMouseButtons());
}

void AEffGUIEditor::beginEdit(int32_t index) { effect->beginEdit(index); }
void AEffGUIEditor::endEdit(int32_t index) { effect->endEdit(index); }

}  // namespace gui
