// What the panel adds for musicians: undo and redo of its edits, INIT, the init value by a double
// click or control+click, the tone's name edited in place, and the status line naming the
// control under the pointer.
#include <string>
#include <vector>

#include "editor/control_help.h"
#include "editor/learned_list.h"
#include "panel.h"
#include "support/midi_events.h"

namespace koru {
namespace {

using test::Panel;

constexpr int32_t kTlX = 240 + 5, kTlY = 207;  // M1 TL's slider: its track from y 227 to 260
constexpr int32_t kArX = 286 + 5, kArY = 207;  // M1 AR's

int32_t m1(Panel& p, int32_t field) { return p.tone().op(ToneData::kM1, field); }

// A drag is one step however many values it passes; digits typed on one slider are one step;
// each control's edit is its own; undo puts back only the fields of its step, so a change made
// elsewhere since (automation of another field) stays; a new edit drops what could be redone.
TEST(EditorUndo, StepsAreGesturesAndUndoTouchesOnlyTheirFields) {
  Panel p;
  p.tone().setOp(ToneData::kM1, ToneData::kTL, 5);
  p.tone().setOp(ToneData::kM1, ToneData::kAR, 20);
  p.reload();
  p.press(kTlX, kTlY + 30);
  p.move(kTlX, kTlY + 40);
  p.move(kTlX, kTlY + 50);
  p.release(kTlX, kTlY + 50);
  const int32_t dragged = m1(p, ToneData::kTL);
  ASSERT_NE(dragged, 5);
  // Typed on AR: 1 then 2 gives 12, one step.
  p.key(kArX, kArY + 30, '1');
  p.key(kArX, kArY + 30, '2');
  ASSERT_EQ(m1(p, ToneData::kAR), 12);
  // The host moves another field meanwhile.
  p.plugin.setParameter(1, 6 / 7.0f);  // FL 6
  EXPECT_EQ(p.editor->undoHistory().size(), 2u);

  p.controlKey('z');
  EXPECT_EQ(m1(p, ToneData::kAR), 20) << "both digits undone at once";
  EXPECT_EQ(m1(p, ToneData::kTL), dragged);
  EXPECT_EQ(p.tone().get(ToneData::kFL), 6) << "the host's change is not the panel's to undo";
  EXPECT_EQ(p.slider(12)->getValue(), 20.0f) << "M1 AR shown";
  p.controlKey('z');
  EXPECT_EQ(m1(p, ToneData::kTL), 5) << "the whole drag undone";
  EXPECT_EQ(p.slider(11)->getValue(), 5.0f);
  p.controlKey('z');  // nothing left: nothing happens
  EXPECT_EQ(m1(p, ToneData::kTL), 5);

  p.controlKey('z', true);  // Ctrl+Shift+Z
  EXPECT_EQ(m1(p, ToneData::kTL), dragged);
  p.controlKey('y');
  EXPECT_EQ(m1(p, ToneData::kAR), 12);
  p.controlKey('z');
  EXPECT_EQ(m1(p, ToneData::kAR), 20);
  // A new edit: the undone AR step cannot come back.
  p.click(kTlX, kTlY + 20);
  p.controlKey('y');
  EXPECT_EQ(m1(p, ToneData::kAR), 20);
}

// A panel closed in the middle of a drag keeps the drag as a step, and undo works in the next.
TEST(EditorUndo, ClosingInTheMiddleOfADragEndsItsStep) {
  Panel p;
  p.tone().setOp(ToneData::kM1, ToneData::kTL, 5);
  p.reload();
  p.press(kTlX, kTlY + 20);
  ASSERT_NE(m1(p, ToneData::kTL), 5);
  p.editor->close();
  ASSERT_TRUE(p.editor->openHeadless());
  p.form = p.editor->getForm();
  p.controlKey('z');
  EXPECT_EQ(m1(p, ToneData::kTL), 5);
}

// The buttons do what the keys do; they are faint while there is nothing to take back or bring
// back. Many edits of two controls in turn are kept: at least 100 steps come back one by one.
TEST(EditorUndo, ButtonsAndAHundredSteps) {
  Panel p;
  auto* undo = static_cast<gui::CTextButton*>(p.control(kUndoTag));
  auto* redo = static_cast<gui::CTextButton*>(p.control(kRedoTag));
  ASSERT_NE(undo, nullptr);
  ASSERT_NE(redo, nullptr);
  p.form->idle();
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());

  // 150 edits, M1 TL and M1 AR in turn, each to a value of its own.
  constexpr int32_t kEdits = 150;
  std::vector<int32_t> tl, ar;
  for (int32_t i = 0; i < kEdits; ++i) {
    const bool onTl = i % 2 == 0;
    p.key(onTl ? kTlX : kArX, kTlY + 30, '0' + (i / 2) % 10);
    tl.push_back(m1(p, ToneData::kTL));
    ar.push_back(m1(p, ToneData::kAR));
  }
  p.form->idle();
  EXPECT_TRUE(undo->isEnabled());
  const gui::CRect button = undo->getViewSize();
  for (int32_t i = kEdits - 1; i >= 1; --i) {
    p.click(button.left + 5, button.top + 5);
    ASSERT_EQ(m1(p, ToneData::kTL), tl[i - 1]) << "after undoing edit " << i;
    ASSERT_EQ(m1(p, ToneData::kAR), ar[i - 1]) << "after undoing edit " << i;
  }
  p.form->idle();
  EXPECT_TRUE(redo->isEnabled());
  const gui::CRect again = redo->getViewSize();
  p.click(again.left + 5, again.top + 5);
  EXPECT_EQ(m1(p, ToneData::kAR), ar[1]);
}

// Undo reports to the host what it changes in the current program, as an edit of each parameter.
TEST(EditorUndo, TheHostHearsWhatUndoChanges) {
  Panel p;
  p.tone().setOp(ToneData::kM1, ToneData::kTL, 5);
  p.reload();
  p.click(kTlX, kTlY + 20);
  test::hostEdits.clear();
  p.controlKey('z');
  const std::vector<test::HostEdit> expected = {{vst::audioMasterBeginEdit, 11, 0.0f},
                                                {vst::audioMasterAutomate, 11, 5 / 127.0f},
                                                {vst::audioMasterEndEdit, 11, 0.0f}};
  EXPECT_EQ(test::hostEdits, expected);
}

// INIT gives the program the init tone (its name too), as one step that undo takes back whole.
TEST(EditorUndo, InitIsOneStep) {
  Panel p;
  const ToneFields before = [&] {
    ToneFields f{};
    for (int32_t i = 0; i < ToneData::kFieldCount; ++i) {
      p.tone().set(i, i == ToneData::kName ? 0x61626364 : (i * 7) % 13 + 1);
      f[i] = p.tone().get(i);
    }
    return f;
  }();
  p.reload();
  const gui::CRect init = p.control(kInitTag)->getViewSize();
  p.click(init.left + 5, init.top + 5);
  ToneData expected;
  expected.setInit();
  EXPECT_EQ(p.tone().name(), "init");
  for (int32_t i = 0; i < ToneData::kName; ++i) {
    EXPECT_EQ(p.tone().get(i), expected.get(i)) << "field " << i;
  }
  EXPECT_EQ(p.slider(11)->getValue(), 0.0f) << "the panel shows the init tone";
  p.controlKey('z');
  for (int32_t i = 0; i < ToneData::kFieldCount; ++i) {
    EXPECT_EQ(p.tone().get(i), before[i]) << "field " << i;
  }
}

// A double click or control+click sets the init tone's value of that control: a slider's field,
// a switch, one operator's enable bit, the waveform, the algorithm. Each is an undo step.
TEST(EditorUndo, DoubleClickOrControlClickSetsTheInitValue) {
  Panel p;
  ToneData init;
  init.setInit();
  struct Case {
    const char* name;
    int32_t x, y;
    int32_t field;
    int32_t edited;  // the value set before
    int32_t expected;
  };
  const Case cases[] = {
      {"M1 TL", kTlX, kTlY + 30, ToneData::opField(ToneData::kM1, ToneData::kTL), 90, 0},
      {"M1 AR", kArX, kArY + 30, ToneData::opField(ToneData::kM1, ToneData::kAR), 3, 31},
      {"C2 MUL", 240 + 46 * 7 + 5, 417 + 30, ToneData::opField(ToneData::kC2, ToneData::kMUL), 9,
       1},
      {"noise", 155, 185, ToneData::kNE, 128, 0},
      {"C2 enable", 150 + 5, 140, ToneData::kSLOT, 8, 8 | 64},
      {"waveform triangle", 25, 415 + 5, ToneData::kWF, 3, 0},
      {"algorithm 6", 196 + 22 * 6 + 5, 130, ToneData::kCON, 5, 0},
  };
  for (const bool twice : {true, false}) {
    for (const Case& c : cases) {
      p.tone().set(c.field, c.edited);
      p.reload();
      const int32_t buttons = gui::kLButton | (twice ? gui::kDoubleClick : gui::kControl);
      p.press(c.x, c.y, buttons);
      p.release(c.x, c.y);
      EXPECT_EQ(p.tone().get(c.field), c.expected) << c.name << (twice ? " twice" : " ctrl");
      p.controlKey('z');
      EXPECT_EQ(p.tone().get(c.field), c.edited) << c.name << " undone";
    }
  }
  EXPECT_EQ(init.get(ToneData::kSLOT), 64) << "the init tone sounds C2 alone";
}

// The name: a click starts typing, printable characters up to the 15 a tone keeps are added,
// backspace takes one back, Return keeps it (the host is told the names changed); Escape puts it
// back; a click elsewhere keeps it too. Undo restores the old name.
TEST(EditorName, TypedInPlace) {
  Panel p;
  p.tone().setName("Bass");
  p.reload();
  auto* field = static_cast<gui::CTextEdit*>(p.control(kNameTag));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->getText(), "Bass");
  const gui::CRect place = field->getViewSize();
  auto type = [&](const std::string& text) {
    for (char c : text) p.key(place.left + 5, place.top + 5, c);
  };

  p.click(place.left + 5, place.top + 5);
  ASSERT_TRUE(field->isEditing());
  p.key(place.left + 5, place.top + 5, 0, gui::kKeyBack);
  type("s 2\x01");  // the control character is no name's
  test::hostEdits.clear();
  p.key(place.left + 5, place.top + 5, 0, gui::kKeyReturn);
  EXPECT_EQ(p.tone().name(), "Bass 2");
  EXPECT_EQ(p.plugin.instrument().programName(p.plugin.getProgram()), "Bass 2");
  ASSERT_EQ(test::hostEdits.size(), 1u);
  EXPECT_EQ(test::hostEdits[0].opcode, vst::audioMasterUpdateDisplay);

  p.click(place.left + 5, place.top + 5);
  type("abcdefghijklmnopqrst");
  p.key(place.left + 5, place.top + 5, 0, gui::kKeyEscape);
  EXPECT_EQ(p.tone().name(), "Bass 2") << "Escape keeps the old name";
  EXPECT_EQ(field->getText(), "Bass 2");

  p.click(place.left + 5, place.top + 5);
  type("abcdefghijklmnopqrst");
  p.click(kTlX, kTlY - 100);  // anywhere else
  EXPECT_EQ(p.tone().name(), "Bass 2abcdefghi") << "15 characters, kept by the click away";
  p.controlKey('z');
  EXPECT_EQ(p.tone().name(), "Bass 2");
  p.form->idle();
  EXPECT_EQ(field->getText(), "Bass 2");
}

// The status line names the control under the pointer with its value (as the sliders show it,
// decimal or hexadecimal) and says below how it is used.
TEST(EditorStatus, NamesTheControlUnderThePointer) {
  Panel p;
  p.tone().setOp(ToneData::kM1, ToneData::kTL, 100);
  p.tone().set(ToneData::kNE, 128);
  p.reload();
  p.move(kTlX, kTlY + 30, 0);
  EXPECT_EQ(p.form->getStatusText(), "M1 TL gain level  100");
  EXPECT_FALSE(p.form->getHintText().empty());
  p.form->setHexDisplay(true);
  p.move(155, 185, 0);
  EXPECT_EQ(p.form->getStatusText(), "NE noise on (C2)  on");
  p.move(kTlX, kTlY + 30, 0);
  EXPECT_EQ(p.form->getStatusText(), "M1 TL gain level  64");
  const gui::CRect undo = p.control(kUndoTag)->getViewSize();
  p.move(undo.left + 3, undo.top + 3, 0);
  EXPECT_EQ(p.form->getStatusText(), "UNDO  (nothing)");
  EXPECT_EQ(p.form->getHintText(), "Ctrl+Z");
}

}  // namespace
}  // namespace koru

namespace koru {
namespace {

using test::Panel;

// Ctrl+C puts the current tone on the clipboard as tone text; Ctrl+V in another instance's panel
// gives its program that tone, as one undo step. Text with a fault pastes what came before the
// faulty line and says where it is, as the import does; text without a tone pastes nothing.
TEST(EditorClipboard, CopyAndPasteBetweenInstances) {
  Panel from;
  ToneData& tone = from.tone();
  for (int32_t p = 0; p < kToneParameterCount; ++p) {
    from.plugin.setParameter(p, static_cast<float>((p * 29) % 97) / 96.0f);
  }
  tone.setName("Glass Bell");
  from.reload();
  from.controlKey('c');
  EXPECT_EQ(from.form->getStatusText(), "Copied: Glass Bell");

  Panel to;
  to.plugin.setProgram(5);
  to.form->idle();
  std::vector<float> before;
  for (int32_t p = 0; p < kToneParameterCount; ++p) before.push_back(to.plugin.getParameter(p));
  const gui::CRect paste = to.control(kPasteTag)->getViewSize();
  to.click(paste.left + 5, paste.top + 5);
  to.form->idle();
  EXPECT_EQ(to.form->getStatusText(), "Load Complite.");
  for (int32_t p = 0; p < kToneParameterCount; ++p) {
    EXPECT_EQ(to.plugin.getParameter(p), from.plugin.getParameter(p)) << "parameter " << p;
  }
  EXPECT_EQ(to.tone().name(), "Glass Bell");
  EXPECT_EQ(to.slider(11)->getValue(), static_cast<float>(tone.op(ToneData::kM1, ToneData::kTL)));
  to.controlKey('z');
  for (int32_t p = 0; p < kToneParameterCount; ++p) {
    EXPECT_EQ(to.plugin.getParameter(p), before[p]) << "parameter " << p << " after undo";
  }

  // The LFO line reads; the CH line stops at its second number.
  to.form->copyText("@:9 Half\nLFO: 10 20 30 2 0\nCH: 64 x 4 0 0 120 0\n");
  to.controlKey('v');
  to.form->idle();
  EXPECT_EQ(to.form->getStatusText(), "Load Err Less Parameter in 3");
  EXPECT_EQ(to.tone().get(ToneData::kLFRQ), 10);
  EXPECT_EQ(to.tone().get(ToneData::kPMD), 30);
  EXPECT_EQ(to.tone().get(ToneData::kWF), 2);
  to.form->copyText("// a comment, no tone\n");
  to.controlKey('v');
  to.form->idle();
  EXPECT_EQ(to.form->getStatusText(), "Paste Err no tone in the text.");
}

}  // namespace
}  // namespace koru

namespace koru {
namespace {

using test::Panel;

// LEARNED lists the controllers MIDI learn bound, each with the control it moves; REMOVE undoes
// one (the controller then moves nothing), a controller bound while the list is shown appears at
// the next idle, CLOSE hides the list. Alt+right-click on a control forgets its controllers.
TEST(EditorLearned, ListShowsAndRemovesBindings) {
  Panel p;
  // Controllers the tone driver leaves alone, so that MIDI learn takes them.
  for (int32_t controller : {91, 92, 93}) ASSERT_FALSE(p.driver().controlChange(0, controller, 0));
  auto bind = [&](int32_t x, int32_t y, int32_t controller) {
    p.press(x, y, gui::kLButton | gui::kAlt);  // alt+click: the focus, no change
    p.release(x, y);
    test::sendMidi(p.plugin.getAeffect(), {{0xB0, static_cast<uint8_t>(controller), 100}});
    p.form->idle();
  };
  bind(150, 410, 91);         // LFO PMD
  bind(kTlX, kTlY + 30, 92);  // M1 TL
  const gui::CRect learned = p.control(kLearnedTag)->getViewSize();
  p.click(learned.left + 5, learned.top + 5);
  LearnedList* list = p.form->getLearnedList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(p.form->getModalView(), list);
  using Rows = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(list->rows(), (Rows{{91, 8}, {92, 11}}));
  EXPECT_EQ(controlName(list->rows()[1].second), "M1 TL gain level");

  // A binding made while the list is shown: the list follows.
  p.form->setFocusView(p.slider(12));
  test::sendMidi(p.plugin.getAeffect(), {{0xB0, 93, 50}});
  p.form->idle();
  EXPECT_EQ(list->rows(), (Rows{{91, 8}, {92, 11}, {93, 12}}));

  // Keys do not reach the slider hidden beneath the list.
  const int32_t hidden = m1(p, ToneData::kTL);
  p.key(kTlX, kTlY + 30, '7');
  EXPECT_EQ(m1(p, ToneData::kTL), hidden);

  // REMOVE on the row of CC 92: it no longer moves M1 TL.
  const gui::CRect remove = LearnedList::removeBox(1);
  p.click(remove.left + 3, remove.top + 3);
  p.form->idle();
  EXPECT_EQ(list->rows(), (Rows{{91, 8}, {93, 12}}));
  EXPECT_EQ(p.form->getStatusText(), "Forgot CC 92 (M1 TL gain level)");
  const int32_t tl = m1(p, ToneData::kTL);
  test::sendMidi(p.plugin.getAeffect(), {{0xB0, 92, tl == 0 ? 127 : 0}});
  EXPECT_EQ(m1(p, ToneData::kTL), tl);

  const gui::CRect close = LearnedList::closeBox();
  p.click(close.left + 3, close.top + 3);
  p.form->idle();
  EXPECT_EQ(p.form->getLearnedList(), nullptr);
  EXPECT_EQ(p.form->getModalView(), nullptr);

  // Alt+right-click on LFO PMD forgets CC 91.
  p.press(150, 410, gui::kRButton | gui::kAlt);
  p.release(150, 410);
  EXPECT_EQ(p.form->getStatusText(), "Forgot CC 91 (LFO PMD pitch depth)");
  const int32_t pmd = p.tone().get(ToneData::kPMD);
  test::sendMidi(p.plugin.getAeffect(), {{0xB0, 91, pmd == 0 ? 127 : 0}});
  EXPECT_EQ(p.tone().get(ToneData::kPMD), pmd);
}

}  // namespace
}  // namespace koru

namespace koru {
namespace {

// The rightmost column a text inks when drawn from x 0 in the font, or -1.
int32_t inkedWidth(const std::string& text, const gui::CFontDesc& font) {
  auto surface = gui::backend::createSurface(800, 24);
  surface->drawText(text, {0, 0, 800, 24}, font, gui::kWhiteCColor, gui::kLeftText);
  int32_t right = -1;
  for (int32_t y = 0; y < 24; ++y) {
    for (int32_t x = 0; x < 800; ++x) {
      if (surface->pixel(x, y).alpha != 0) right = std::max(right, x);
    }
  }
  return right;
}

// What the status lines say of any control fits them: its name with the largest value, and how
// it is used.
TEST(EditorStatus, EveryTextFitsItsLine) {
  const PanelRect status = panelPlace(PanelKind::kStatusLine);
  const PanelRect hint = panelPlace(PanelKind::kHintLine);
  for (int32_t tag = 0; tag < 100; ++tag) {
    const std::string name = controlName(tag);
    if (name.empty()) continue;
    EXPECT_LT(inkedWidth(name + "  255", CForm::kStatusFont), status.width()) << name;
    EXPECT_LT(inkedWidth(controlHint(tag), CForm::kHintFont), hint.width()) << controlHint(tag);
  }
}

}  // namespace
}  // namespace koru
