/*
 * Polls the controller bindings through the editor link, keeps the bound ones as a compact list
 * and paints it in two columns with a clickable box per row. Painting and hit testing share the
 * row geometry and the overflow rule, so a box answers clicks just where one is drawn. A click on
 * such a box goes to the link, after which the list is read again; the close flag and the outcome
 * text wait for the owner to collect them.
 */
#include "editor/learned_list.h"

#include <string>

#include "editor/control_help.h"
#include "platform/gui/ccontrols.h"

namespace koru {

using namespace gui;

namespace {

// The list is dark like the panel's text controls, its REMOVE boxes a dark red.
constexpr CColor kBack{36, 40, 46, 255};
constexpr CColor kTitleBack{20, 22, 26, 255};
constexpr CColor kSoft{150, 158, 166, 255};
constexpr CColor kBox{70, 40, 40, 255};
constexpr int32_t kTitleHeight = 22;
constexpr int32_t kFooterHeight = 24;
constexpr int32_t kColumnWidth = (LearnedList::kPlace.width() - 16) / LearnedList::kColumns;

void drawBox(CDrawContext* context, const CRect& box, CColor face, const char* title) {
  context->setFillColor(face);
  context->fillRect(box);
  context->setFrameColor(kControlRim);
  context->drawRect(box);
  context->setFontColor(kControlText);
  context->setFont({"Arial", 9});
  context->drawString(title, box, kCenterText);
}

}  // namespace

LearnedList::LearnedList(EditorLink* link) : CView(kPlace), link(link) {
  tags.fill(-2);  // nothing read yet
  refresh();
}

// The 292 pixel height less title, footer and a 4 pixel gap leaves 242, so 15 whole rows of 16 fit
// in a column and 30 in both.
int32_t LearnedList::rowsShown() {
  return kColumns * ((kPlace.height() - kTitleHeight - kFooterHeight - 4) / kRowHeight);
}

// Rows fill the left column before the right: with 15 to a column, row 16 is the second line on
// the right, at left 460 and top 226.
CRect LearnedList::rowPlace(int32_t row) const {
  const int32_t perColumn = rowsShown() / kColumns;
  const int32_t left = kPlace.left + 8 + (row / perColumn) * kColumnWidth;
  const int32_t top = kPlace.top + kTitleHeight + 4 + (row % perColumn) * kRowHeight;
  return {left, top, left + kColumnWidth - 6, top + kRowHeight};
}

// Repeats the column and row arithmetic of rowPlace, so a change to one must be made in the other.
// Row 0 spans 244 to 454 and its box 400 to 452.
CRect LearnedList::removeBox(int32_t row) {
  const int32_t perColumn = rowsShown() / kColumns;
  const int32_t right = kPlace.left + 8 + (row / perColumn + 1) * kColumnWidth - 8;
  const int32_t top = kPlace.top + kTitleHeight + 4 + (row % perColumn) * kRowHeight + 1;
  return {right - 52, top, right, top + 13};
}

CRect LearnedList::closeBox() {
  return {kPlace.right - 66, kPlace.bottom - 19, kPlace.right - 8, kPlace.bottom - 6};
}

void LearnedList::refresh() {
  std::array<int32_t, EditorLink::kLearnable> now{};
  link->learnedControllers(now.data());
  // Leaving early while nothing changed keeps repeated polling from causing a redraw each time.
  if (now == tags) return;
  tags = now;
  bound.clear();
  for (int32_t c = 0; c < EditorLink::kLearnable; ++c) {
    if (tags[c] >= 0) bound.emplace_back(c, tags[c]);
  }
  setDirty(true);
}

void LearnedList::draw(CDrawContext* context) {
  context->setFillColor(kBack);
  context->fillRect(size);
  context->setFrameColor(kControlRim);
  context->drawRect(size);
  const CRect title{size.left + 1, size.top + 1, size.right - 1, size.top + kTitleHeight};
  context->setFillColor(kTitleBack);
  context->fillRect(title);
  context->setFont({"Arial", 11});
  context->setFontColor(kControlText);
  context->drawString("  MIDI LEARN: the controllers bound on this instance", title, kLeftText);

  context->setFont({"Arial", 10});
  if (bound.empty()) {
    context->setFontColor(kSoft);
    context->drawString("No controller is bound yet.", rowPlace(0), kLeftText);
    context->drawString("Alt-click a control, then move a MIDI controller:", rowPlace(1),
                        kLeftText);
    context->drawString("it moves that control from then on.", rowPlace(2), kLeftText);
  }
  const int32_t shown = rowsShown();
  for (int32_t row = 0; row < static_cast<int32_t>(bound.size()) && row < shown; ++row) {
    const CRect place = rowPlace(row);
    // When the bindings outnumber the rows, the last row gives way to a count that includes the
    // binding it displaced: 31 bindings in 30 rows show 29 and "and 2 more".
    if (row == shown - 1 && static_cast<int32_t>(bound.size()) > shown) {
      context->setFontColor(kSoft);
      const std::string more =
          "and " + std::to_string(bound.size() - shown + 1) + " more: remove some to see them";
      context->drawString(more.c_str(), place, kLeftText);
      break;
    }
    const auto [controller, tag] = bound[row];
    std::string name = controlName(tag);
    if (name.empty()) name = "(moves nothing)";
    const std::string text = "CC " + std::to_string(controller) + "   " + name;
    context->setFontColor(kControlText);
    // The text area ends 56 pixels before the row's right edge, 2 pixels short of the box.
    context->drawString(text.c_str(), {place.left, place.top, place.right - 56, place.bottom},
                        kLeftText);
    drawBox(context, removeBox(row), kBox, "REMOVE");
  }
  drawBox(context, closeBox(), kTitleBack, "CLOSE");
  setDirty(false);
}

CMouseEventResult LearnedList::onMouseDown(CPoint& where, const int32_t& buttons) {
  lastOutcome.clear();
  if (!(buttons & kLButton)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  if (closeBox().pointInside(where)) {
    closing = true;
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  const int32_t shown = rowsShown();
  for (int32_t row = 0; row < static_cast<int32_t>(bound.size()) && row < shown; ++row) {
    // The overflow row has no box drawn, so it must not react to a click either.
    if (row == shown - 1 && static_cast<int32_t>(bound.size()) > shown) break;
    if (!removeBox(row).pointInside(where)) continue;
    const auto [controller, tag] = bound[row];
    link->forgetController(controller);
    lastOutcome = "Forgot CC " + std::to_string(controller) + " (" + controlName(tag) + ")";
    // This rebuilds the list the loop is walking, and later rows may move up; the loop must end
    // here, or the same click would be tested against shifted rows.
    refresh();
    break;
  }
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

}  // namespace koru
