// The kit's stock controls: an on/off button drawn from a two-frame picture, a text label, a
// push button and a one-line text field drawn with text (so they are sharp at any scale), and a
// splash screen that shows a picture over the frame until it is clicked. GUI thread only.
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

// The colours of the controls drawn with text, for views of the editor that match them.
inline constexpr CColor kControlFace{44, 48, 54, 255};
inline constexpr CColor kControlRim{132, 140, 150, 255};
inline constexpr CColor kControlText{226, 230, 234, 255};

// A push button drawn as a framed box with its label: its value is 1 while it is held, and the
// listener hears of it when it is let go over the button. A disabled button is drawn faint and
// does nothing; a lit one (a mode that is on) is drawn green.
class CTextButton : public CControl {
 public:
  CTextButton(const CRect& size, CControlListener* listener, int32_t tag, const char* title);

  void setTitle(const char* newTitle);
  const std::string& getTitle() const { return title; }
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled; }
  void setLit(bool lit);
  bool isLit() const { return lit; }

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;
  bool isTypeOf(const char* type) const override;

 private:
  std::string title;
  bool enabled = true;
  bool lit = false;
};

// One line of text the user edits in place: a click starts editing (the field takes the frame's
// focus), printable ASCII characters are added at the end up to the longest text, backspace
// takes the last one back, return keeps the text and tells the listener, escape puts the text
// back as it was. Losing the focus keeps the text too.
class CTextEdit : public CControl {
 public:
  CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, size_t longest);

  void setText(const std::string& newText);
  const std::string& getText() const { return text; }
  bool isEditing() const { return editing; }
  // Ends editing: keeping the text tells the listener when it changed.
  void endEditing(bool keep);
  void setFont(const CFontDesc& newFont) { font = newFont; }

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  int32_t onKeyDown(KeyCode& key) override;
  bool isTypeOf(const char* type) const override;

 private:
  std::string text;
  std::string original;  // the text when editing began
  size_t longest;
  bool editing = false;
  CFontDesc font = kNormalFont;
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
