// The GUI kit's plain value types: points, rectangles, colours, fonts, the mouse-button word and
// key codes. Shared by the editor, the kit and every back end; any thread may use them.
#pragma once

#include <cstdint>

namespace gui {

struct CPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const CPoint&) const = default;
};

// A rectangle in pixels; right and bottom are exclusive.
struct CRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool isEmpty() const { return right <= left || bottom <= top; }
  bool pointInside(CPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  CRect offset(int32_t dx, int32_t dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  CRect intersection(const CRect& other) const;
  CRect unite(const CRect& other) const;  // the smallest rectangle holding both
  bool operator==(const CRect&) const = default;
};

struct CColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;
  bool operator==(const CColor&) const = default;
};

inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
inline constexpr CColor kTransparentCColor{0, 0, 0, 0};

enum CHoriTxtAlign { kLeftText, kCenterText, kRightText };

// A font by family name and size in pixels. The back end resolves the family through the
// platform's font matching, so "Arial" may come out as a metric-compatible face.
struct CFontDesc {
  const char* family = "Arial";
  int32_t size = 12;
};

inline constexpr CFontDesc kNormalFont{"Arial", 12};
inline constexpr CFontDesc kNormalFontSmall{"Arial", 11};

// The mouse-button word handed to mouse operations: buttons and the modifier keys held.
enum CButtonState : int32_t {
  kLButton = 1 << 1,
  kMButton = 1 << 2,
  kRButton = 1 << 3,
  kShift = 1 << 4,
  kControl = 1 << 5,
  kAlt = 1 << 6,
  kApple = 1 << 7,
};

enum CMouseEventResult {
  kMouseEventNotImplemented,
  kMouseEventHandled,
  kMouseEventNotHandled,
  kMouseDownEventHandledButDontNeedMovedOrUpEvents,
};

// Virtual keys as the VST 2.4 interface numbers them (effEditKeyDown's value argument).
enum VirtualKey : int32_t {
  VKEY_BACK = 1,
  VKEY_TAB = 2,
  VKEY_RETURN = 4,
  VKEY_ESCAPE = 6,
  VKEY_SPACE = 7,
  VKEY_LEFT = 11,
  VKEY_UP = 12,
  VKEY_RIGHT = 13,
  VKEY_DOWN = 14,
  VKEY_ENTER = 19,
  VKEY_DELETE = 22,
  VKEY_ADD = 35,
  VKEY_SUBTRACT = 37,
  VKEY_SHIFT = 54,
  VKEY_CONTROL = 55,
  VKEY_ALT = 56,
};

// Modifier bits of a key code (VST 2.4's VstModifierKey).
enum KeyModifier : uint8_t {
  MODIFIER_SHIFT = 1 << 0,
  MODIFIER_ALTERNATE = 1 << 1,
  MODIFIER_COMMAND = 1 << 2,
  MODIFIER_CONTROL = 1 << 3,
};

// One key: its character (0 for none), its virtual key (0 for none) and the modifiers held.
struct VstKeyCode {
  int32_t character = 0;
  uint8_t virt = 0;
  uint8_t modifier = 0;
};

}  // namespace gui
