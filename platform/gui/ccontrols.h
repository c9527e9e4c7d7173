// The kit's stock controls: an on/off button drawn from a two-frame picture, a text label, and
// a splash screen that shows a picture over the frame until it is clicked. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/ccontrol.h"

namespace gui {

// Toggles between 0 and 1 on a left click. The picture holds the off frame above the on frame,
// each as high as the button. Style 0 updates the button and then tells the listener.
class COnOffButton : public CControl {
 public:
  static constexpr int32_t kPostListenerUpdate = 0;
  static constexpr int32_t kPreListenerUpdate = 1;

  COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
               int32_t style = kPostListenerUpdate);

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  bool isTypeOf(const char* type) const override;

 private:
  int32_t style;
};

// One line of text on a filled box (black unless set; none when transparent).
class CTextLabel : public CControl {
 public:
  CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr);

  void setText(const char* newText);
  const std::string& getText() const { return text; }
  void setFont(const CFontDesc& newFont) { font = newFont; }
  void setFontColor(CColor colour) { fontColour = colour; }
  CColor getFontColor() const { return fontColour; }
  void setBackColor(CColor colour) { backColour = colour; }
  void setHoriAlign(CHoriTxtAlign align) { horiAlign = align; }

  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* type) const override;

 private:
  std::string text;
  CFontDesc font = kNormalFont;
  CColor fontColour = kWhiteCColor;
  CColor backColour = kBlackCColor;
  CHoriTxtAlign horiAlign = kCenterText;
};

// A click shows the background picture (from offset) over toDisplay as the frame's modal view;
// a click on the shown picture hides it. The value is 1 while it is shown. The control itself
// draws nothing on the panel.
class CSplashScreen : public CControl {
 public:
  CSplashScreen(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                const CRect& toDisplay, CPoint offset);

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  virtual void unSplash();
  const CRect& getDisplayRect() const { return toDisplay; }
  bool isTypeOf(const char* type) const override;

 protected:
  CRect toDisplay;
  CPoint offset;
};

}  // namespace gui
