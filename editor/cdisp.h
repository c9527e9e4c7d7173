// The picture area at the top of the panel: the diagram of the current tone's algorithm and the
// envelope map, a chart of the four operators' volume envelopes (attack, first decay, second
// decay up to a fixed key-off point, release), one colour per operator. Holding the mouse button
// on the map magnifies its time axis; the column under the pointer picks the part shown.
// GUI thread only.
#pragma once

#include <cstdint>

#include "editor/panel_rect.h"
#include "instrument/editor_link.h"
#include "platform/gui/cview.h"

namespace koru {

class CDisp : public gui::CView {
 public:
  CDisp(const gui::CRect& size, EditorLink* link);
  ~CDisp() override;

  void draw(gui::CDrawContext* context) override;
  gui::CMouseEventResult onMouseDown(gui::CPoint& where, const int32_t& buttons) override;
  gui::CMouseEventResult onMouseUp(gui::CPoint& where, const int32_t& buttons) override;
  gui::CMouseEventResult onMouseMoved(gui::CPoint& where, const int32_t& buttons) override;

  // The two halves of draw, which the form also calls on its own.
  void drawEnvelopes(gui::CDrawContext* context);
  void drawAlgorithm(gui::CDrawContext* context);

  int32_t getZoomPage() const { return zoomPage; }

  // The map's square on the panel and the place of the algorithm diagram.
  static constexpr gui::CRect kMapRect = toCRect(kEnvelopeMapPlace);
  static constexpr gui::CRect kAlgorithmRect = toCRect(kAlgorithmDiagramPlace);

 private:
  int32_t zoomPage = 0;  // 0: the whole envelope; 1..16: a magnified window of 7 time units
  gui::CBitmap* algorithmStrip;
  EditorLink* link;
};

}  // namespace koru
