// A place of the panel's table as the GUI kit's rectangle.
#pragma once

#include "editor/panel_controls.h"
#include "platform/gui/gui_types.h"

namespace koru {

constexpr gui::CRect toCRect(const PanelRect& place) {
  return {place.left, place.top, place.right, place.bottom};
}

}  // namespace koru
