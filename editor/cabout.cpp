#include "editor/cabout.h"

#include <cstdio>

namespace koru {

using namespace gui;

CAbout::CAbout(const CRect& size, CBitmap* picture, const CRect& toDisplay, EditorLink* link)
    : CSplashScreen(size, nullptr, kTag, picture, toDisplay, {0, 0}), link(link) {}

CAbout::~CAbout() = default;

// The text is drawn after the picture, which the splash view paints first.
void CAbout::draw(CDrawContext* context) {
  setDirty(false);
  if (static_cast<int32_t>(value) == 0) return;
  char text[64];
  std::snprintf(text, sizeof text, "%s", kVersionText);
  const CRect box{toDisplay.left + textLeft, toDisplay.top + textTop,
                  toDisplay.left + textLeft + size.width(), toDisplay.top + textTop + 15};
  context->setFont(kNormalFontSmall);
  context->setFontColor(kBlackCColor);
  context->drawString(text, box, kLeftText);
}

// Whatever sounds stops at any click on the box. The voices and the emulator belong to the audio
// thread, which carries the silence out at its next block.
CMouseEventResult CAbout::onMouseDown(CPoint& where, const int32_t& buttons) {
  if (link != nullptr) link->requestSilence();
  return CSplashScreen::onMouseDown(where, buttons);
}

}  // namespace koru
