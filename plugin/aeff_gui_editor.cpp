#include "plugin/aeff_gui_editor.h"

#include "plugin/koru.h"

namespace koru {

// Registers itself with the instance.
void makeKoruEditor(KORU& instance) { new AEffGUIEditor(&instance, &instance.instrument()); }

// The editor is always an AEffGUIEditor when there is one: only makeKoruEditor makes them.
KORUEdit* KORU::koruEditor() {
  return editor != nullptr ? &static_cast<AEffGUIEditor*>(editor)->koruEditor() : nullptr;
}

namespace {

// VST 2.4's numbers for the keys the kit tells apart (effEditKeyDown's value argument).
struct VstKey {
  int32_t number;
  gui::VirtualKey key;
};
constexpr VstKey kVstKeys[] = {
    {1, gui::kKeyBack},      {2, gui::kKeyTab},    {4, gui::kKeyReturn},   {6, gui::kKeyEscape},
    {7, gui::kKeySpace},     {11, gui::kKeyLeft},  {12, gui::kKeyUp},      {13, gui::kKeyRight},
    {14, gui::kKeyDown},     {19, gui::kKeyEnter}, {22, gui::kKeyDelete},  {35, gui::kKeyAdd},
    {37, gui::kKeySubtract}, {54, gui::kKeyShift}, {55, gui::kKeyControl}, {56, gui::kKeyAlt},
};

// VST 2.4's modifier bits: shift, alternate, and command (the control key off the Mac).
constexpr int32_t kVstShift = 1 << 0;
constexpr int32_t kVstAlternate = 1 << 1;
constexpr int32_t kVstCommand = 1 << 2;

}  // namespace

gui::KeyCode AEffGUIEditor::keyCode(int32_t character, int32_t virtualKey, int32_t modifiers) {
  gui::KeyCode key;
  key.character = character;
  for (const VstKey& known : kVstKeys) {
    if (known.number == virtualKey) key.virt = known.key;
  }
  if (modifiers & kVstShift) key.modifier |= gui::kModifierShift;
  if (modifiers & kVstAlternate) key.modifier |= gui::kModifierAlt;
  if (modifiers & kVstCommand) key.modifier |= gui::kModifierControl;
  return key;
}

AEffGUIEditor::AEffGUIEditor(vst::AudioEffectX* effect, EditorLink* link)
    : vst::AEffEditor(effect), editor(link) {
  effect->setEditor(this);
  // A new scale chosen on the panel: the host is asked for a window of the new size (VST 2.4's
  // audioMasterSizeWindow), and getRect answers it from then on.
  editor.setResizeHandler(
      [effect](int32_t width, int32_t height) { return effect->sizeWindow(width, height); });
}

AEffGUIEditor::~AEffGUIEditor() = default;

// The host is given a window a little smaller than the panel (the panel's last 8 columns and 7
// rows lie outside it), at the panel's scale, in the host's units.
bool AEffGUIEditor::getRect(void** target) {
  hostRect = {0, 0, static_cast<int16_t>(editor.hostHeight()),
              static_cast<int16_t>(editor.hostWidth())};
  *target = &hostRect;
  return true;
}

bool AEffGUIEditor::open(void* window) {
  if (window == nullptr) return false;
  if (!editor.open(window)) return false;
  systemWindow = window;
  return true;
}

void AEffGUIEditor::close() {
  editor.close();
  systemWindow = nullptr;
}

void AEffGUIEditor::idle() { editor.idle(); }

bool AEffGUIEditor::onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) {
  return editor.keyDown(keyCode(character, virtualKey, modifiers));
}

bool AEffGUIEditor::onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) {
  return editor.keyUp(keyCode(character, virtualKey, modifiers));
}

bool AEffGUIEditor::onWheel(float distance) { return editor.wheel(distance); }

}  // namespace koru
