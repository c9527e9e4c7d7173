// The about box: a click on its place on the panel stops every sound and shows the about picture
// with the program's version over the panel; a click on the picture hides it. GUI thread only.
#pragma once

#include <cstdint>

#include "editor/panel_rect.h"
#include "instrument/editor_link.h"
#include "platform/gui/ccontrols.h"

namespace koru {

class CAbout : public gui::CSplashScreen {
 public:
  static constexpr gui::CRect kControlRect = toCRect(findPanelControl(kAboutTag)->place);
  static constexpr gui::CRect kDisplayRect = toCRect(kAboutPicturePlace);
  static constexpr int32_t kTag = kAboutTag;
  static constexpr const char* kVersionText = "Version 0.17(2008.04.19)";

  CAbout(const gui::CRect& size, gui::CBitmap* picture, const gui::CRect& toDisplay,
         EditorLink* link);
  ~CAbout() override;

  void draw(gui::CDrawContext* context) override;
  gui::CMouseEventResult onMouseDown(gui::CPoint& where, const int32_t& buttons) override;

 private:
  int32_t textLeft = 40;  // the version text's place inside the picture
  int32_t textTop = 60;
  EditorLink* link;
};

}  // namespace koru
