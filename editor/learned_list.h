// The controllers MIDI learn has bound on this instance, shown over the operator table while
// LEARNED is on: a row per controller with the control it moves and a REMOVE box that undoes the
// binding; CLOSE hides the list. It reads the bindings through the editor link at every idle, so a
// controller bound while it is shown appears at once. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "instrument/editor_link.h"
#include "platform/gui/cview.h"

namespace koru {

class LearnedList : public gui::CView {
 public:
  // Over the operator table.
  static constexpr gui::CRect kPlace{236, 184, 684, 476};
  static constexpr int32_t kRowHeight = 16;
  static constexpr int32_t kColumns = 2;

  explicit LearnedList(EditorLink* link);

  void draw(gui::CDrawContext* context) override;
  gui::CMouseEventResult onMouseDown(gui::CPoint& where, const int32_t& buttons) override;

  // Reads the bindings again; the list is redrawn when they changed.
  void refresh();
  // The bound controllers in order, each with the tag it moves.
  const std::vector<std::pair<int32_t, int32_t>>& rows() const { return bound; }
  // CLOSE was clicked: the panel takes the list away at its idle.
  bool closeRequested() const { return closing; }
  // What the last click did, for the status line; empty when it did nothing.
  const std::string& outcome() const { return lastOutcome; }

  // The places of row i's REMOVE box and of CLOSE, in panel pixels.
  static gui::CRect removeBox(int32_t row);
  static gui::CRect closeBox();
  static int32_t rowsShown();

 private:
  gui::CRect rowPlace(int32_t row) const;

  EditorLink* link;
  std::array<int32_t, EditorLink::kLearnable> tags{};
  std::vector<std::pair<int32_t, int32_t>> bound;
  bool closing = false;
  std::string lastOutcome;
};

}  // namespace koru
