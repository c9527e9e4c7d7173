/*
 * Clips rectangles to their overlap and joins them into bounds.
 */
#include "platform/gui/gui_types.h"

#include <algorithm>

namespace gui {

CRect CRect::intersection(const CRect& other) const {
  CRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
          std::min(bottom, other.bottom)};
  // Spans 0..10 and 20..30 give left 20, right 10; such crossed edges become all zeros.
  if (r.isEmpty()) return {};
  return r;
}

CRect CRect::unite(const CRect& other) const {
  // An empty rectangle's position must not stretch the result.
  if (isEmpty()) return other;
  if (other.isEmpty()) return *this;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

}  // namespace gui
