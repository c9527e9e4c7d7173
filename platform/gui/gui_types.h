// The GUI kit's plain value types: points, rectangles, colours, fonts, the mouse-button word and
// key codes. Shared by the editor, the kit and every back end; any thread may use them.
#pragma once

#include <cstdint>

namespace gui {

// A panel drawn at a scale: the views keep their places in panel pixels and the drawing context
// turns every edge into device pixels. An edge at panel coordinate v lands on the device pixel
// edge round(v * percent / 100), the same for every rectangle, so neighbours still meet without a
// gap and a picture drawn for the scale lines up with the places of the controls. Integer only,
// so every platform rounds alike.
inline constexpr int32_t kScaleNone = 100;

constexpr int32_t floorDivide(int32_t a, int32_t b) {
  const int32_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A panel edge in device pixels.
constexpr int32_t toDevice(int32_t v, int32_t percent) {
  return floorDivide(v * percent + 50, 100);
}

// The panel pixel that holds a device pixel: the largest v whose edge lies at or before it.
constexpr int32_t toPanel(int32_t device, int32_t percent) {
  return floorDivide(device * 100 + 49, percent);
}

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

  constexpr int32_t width() const { return right - left; }
  constexpr int32_t height() const { return bottom - top; }
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  constexpr bool pointInside(CPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  CRect offset(int32_t dx, int32_t dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  CRect intersection(const CRect& other) const;
  CRect unite(const CRect& other) const;  // the smallest rectangle holding both
  bool operator==(const CRect&) const = default;
};

constexpr CRect toDevice(const CRect& r, int32_t percent) {
  return {toDevice(r.left, percent), toDevice(r.top, percent), toDevice(r.right, percent),
          toDevice(r.bottom, percent)};
}

// The smallest panel rectangle that covers a device rectangle.
constexpr CRect toPanel(const CRect& r, int32_t percent) {
  return {toPanel(r.left, percent), toPanel(r.top, percent), toPanel(r.right - 1, percent) + 1,
          toPanel(r.bottom - 1, percent) + 1};
}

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
  kDoubleClick = 1 << 0,  // a press soon after the last, at nearly the same place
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

// Keys without a character that the kit tells apart. Each back end (and each plug-in shell that
// is handed keys by its host) translates its own key numbers into these.
enum VirtualKey : uint8_t {
  kKeyNone = 0,
  kKeyBack,
  kKeyTab,
  kKeyReturn,
  kKeyEscape,
  kKeySpace,
  kKeyLeft,
  kKeyUp,
  kKeyRight,
  kKeyDown,
  kKeyEnter,  // the keypad's
  kKeyDelete,
  kKeyAdd,       // the keypad's +
  kKeySubtract,  // the keypad's -
  kKeyShift,
  kKeyControl,
  kKeyAlt,
};

// Modifier keys held with a key.
enum KeyModifier : uint8_t {
  kModifierShift = 1 << 0,
  kModifierAlt = 1 << 1,
  kModifierControl = 1 << 2,
};

// One key: its character (0 for none), its virtual key (kKeyNone for none) and the modifiers held.
struct KeyCode {
  int32_t character = 0;
  uint8_t virt = kKeyNone;
  uint8_t modifier = 0;
};

}  // namespace gui
