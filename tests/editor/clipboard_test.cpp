// The kit's clipboard: frames with no window sharing the process's own, and frames in real X
// windows trading text with another program on the desktop, which this test plays on a connection
// of its own (the test script starts Xvfb). Each frame is idled the way the host's idle would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/cframe.h"
#include "x11_other_client.h"

// Xlib's macros (None, Bool, Status) would clash with the names above: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace gui {
namespace {

using test::OtherClient;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Answer {
  std::string text;
  bool ok;
};

// A frame that keeps every answer the clipboard gives it.
class ClipboardFrame : public CFrame {
 public:
  explicit ClipboardFrame(void* parent) : CFrame({0, 0, 40, 30}, parent, nullptr) {}
  void onClipboardText(const std::string& text, bool ok) override { answers.push_back({text, ok}); }
  std::vector<Answer> answers;
};

struct Forget {
  void operator()(ClipboardFrame* frame) const { frame->forget(); }
};
using FramePtr = std::unique_ptr<ClipboardFrame, Forget>;

// About the size of a tone as text (1.2 KB), with one letter beyond ASCII: é, U+00E9, which is
// C3 A9 in UTF-8 and E9 in Latin-1.
const std::string kToneLines = [] {
  std::string lines;
  for (int i = 0; i < 24; ++i) {
    lines += "OP" + std::to_string(i % 4) + " AR 31 D1R 0 D2R 0 RR 15 D1L 0 TL 0 KS 1 MUL 1\n";
  }
  return lines;
}();
const std::string kToneText = "NAME Caf\xC3\xA9\n" + kToneLines;
const std::string kToneLatin1 = "NAME Caf\xE9\n" + kToneLines;
// Larger than any fixed buffer a reader might use: 100 000 bytes.
const std::string kLargeText = [] {
  std::string text;
  while (text.size() < 100000) text += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn\n";
  return text.substr(0, 100000);
}();
// Far larger than any tone text: 2 MiB.
const std::string kHugeText = std::string(2 << 20, 'x');

// The first test of the program (ctest runs each in a process of its own): nothing was copied
// in the process before it.
TEST(HeadlessClipboard, FramesOfOneProcessShareTheLastCopy) {
  FramePtr a(new ClipboardFrame(nullptr));
  FramePtr b(new ClipboardFrame(nullptr));
  b->requestPaste();
  ASSERT_EQ(b->answers.size(), 1u) << "a headless frame answers at once";
  EXPECT_FALSE(b->answers[0].ok) << "nothing was copied in this process yet";

  EXPECT_TRUE(a->copyText(kToneText));
  b->requestPaste();
  ASSERT_EQ(b->answers.size(), 2u);
  EXPECT_TRUE(b->answers[1].ok);
  EXPECT_EQ(b->answers[1].text, kToneText) << "what another headless frame copied";

  // The later copy wins, and outlives the frame that made it.
  EXPECT_TRUE(a->copyText("second\n"));
  a.reset();
  FramePtr c(new ClipboardFrame(nullptr));
  c->requestPaste();
  ASSERT_EQ(c->answers.size(), 1u);
  EXPECT_TRUE(c->answers[0].ok);
  EXPECT_EQ(c->answers[0].text, "second\n");
}

// A server busy with the clients of the test before may refuse for a moment.
Display* openDisplay() {
  Display* display = nullptr;
  for (int attempt = 0; attempt < 5 && display == nullptr; ++attempt) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) std::this_thread::sleep_for(milliseconds(20));
  }
  return display;
}

class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    host = openDisplay();
    if (host == nullptr) {
      if (std::getenv("KORU_REQUIRE_DISPLAY") != nullptr) FAIL() << "no X display";
      GTEST_SKIP() << "no X display (scripts/test.sh runs this under Xvfb)";
    }
    Display* other = openDisplay();
    ASSERT_NE(other, nullptr);
    client = std::make_unique<OtherClient>(other);
  }
  void TearDown() override {
    client.reset();
    for (::Window w : windows) XDestroyWindow(host, w);
    if (host != nullptr) XCloseDisplay(host);
  }

  // A frame in a window of its own, inside a window of the host's.
  FramePtr openFrame() {
    const ::Window parent =
        XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 40, 30, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    windows.push_back(parent);
    FramePtr frame(new ClipboardFrame(reinterpret_cast<void*>(static_cast<uintptr_t>(parent))));
    EXPECT_TRUE(frame->isOpen());
    return frame;
  }

  // Pastes into the frame, idling it while the other program answers, until the answer is
  // there; and the time that took. A paste that gets no answer, or more than one, within three
  // seconds fails the test.
  Answer paste(ClipboardFrame& frame, milliseconds* took = nullptr) {
    const size_t before = frame.answers.size();
    const Clock::time_point start = Clock::now();
    frame.requestPaste();
    while (frame.answers.size() == before && Clock::now() < start + milliseconds(3000)) {
      frame.idle();
      client->pump();
      std::this_thread::sleep_for(milliseconds(2));
    }
    if (took != nullptr) *took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    idle({&frame});
    if (frame.answers.size() != before + 1) {
      ADD_FAILURE() << "one answer to one paste, within three seconds";
      return {"", false};
    }
    return frame.answers.back();
  }

  // Idles the frames for a moment, so that they take in what the server sent them.
  void idle(std::initializer_list<ClipboardFrame*> frames) {
    for (int i = 0; i < 10; ++i) {
      for (ClipboardFrame* frame : frames) frame->idle();
      std::this_thread::sleep_for(milliseconds(2));
    }
  }

  Display* host = nullptr;
  std::vector<::Window> windows;
  std::unique_ptr<OtherClient> client;
};

// First of the window tests: nothing was copied in this process before it.
TEST_F(X11Clipboard, NothingToPasteWithNoOwnerAndNothingCopied) {
  FramePtr frame = openFrame();
  client->clear();
  ASSERT_EQ(client->owner(), static_cast<::Window>(None));
  milliseconds took{};
  const Answer answer = paste(*frame, &took);
  EXPECT_FALSE(answer.ok) << "no owner, and this process never copied";
  EXPECT_EQ(answer.text, "");
  EXPECT_LE(took.count(), 500) << "with no owner there is nothing to wait for";
}

// What a frame copies, another program reads in every form the window offers; a form it does
// not offer is refused.
TEST_F(X11Clipboard, AnotherProgramReadsWhatTheFrameCopied) {
  FramePtr frame = openFrame();
  const Atom utf8 = client->atom("UTF8_STRING");
  const Atom text = client->atom("TEXT");
  struct Case {
    const char* name;
    const std::string* copied;
    Atom target;
    bool nameProperty;
    Atom type;  // None: refused
    const std::string* expected;
  };
  const Case cases[] = {
      {"UTF8_STRING", &kToneText, utf8, true, utf8, &kToneText},
      {"STRING is Latin-1", &kToneText, XA_STRING, true, XA_STRING, &kToneLatin1},
      {"TEXT in the owner's encoding", &kToneText, text, true, utf8, &kToneText},
      {"a client that names no property", &kToneText, utf8, false, utf8, &kToneText},
      {"a 100 000-byte text whole", &kLargeText, utf8, true, utf8, &kLargeText},
      {"a picture is refused", &kToneText, client->atom("image/png"), true, None, nullptr},
  };
  auto idleFrame = [&frame] { frame->idle(); };
  for (const Case& c : cases) {
    ASSERT_TRUE(frame->copyText(*c.copied)) << c.name;
    ASSERT_EQ(client->owner(), reinterpret_cast<::Window>(frame->getNativeWindow())) << c.name;
    const OtherClient::Reply reply = client->request(c.target, c.nameProperty, idleFrame);
    ASSERT_TRUE(reply.answered) << c.name << ": the owner answers every request";
    if (c.type == None) {
      EXPECT_EQ(reply.property, static_cast<Atom>(None)) << c.name;
      continue;
    }
    // An old client's data lands in the property named like the target.
    EXPECT_EQ(reply.property, c.nameProperty ? client->atom("TEST_REPLY") : c.target) << c.name;
    EXPECT_EQ(reply.type, c.type) << c.name;
    EXPECT_EQ(reply.format, 8) << c.name;
    EXPECT_EQ(reply.bytes, *c.expected) << c.name;
  }

  // The targets it offers, among them both texts.
  ASSERT_TRUE(frame->copyText(kToneText));
  const OtherClient::Reply targets = client->request(client->atom("TARGETS"), true, idleFrame);
  ASSERT_TRUE(targets.answered);
  EXPECT_EQ(targets.type, XA_ATOM);
  EXPECT_EQ(targets.format, 32);
  auto offers = [&targets](Atom a) {
    for (long v : targets.values) {
      if (static_cast<Atom>(v) == a) return true;
    }
    return false;
  };
  EXPECT_TRUE(offers(utf8)) << "TARGETS lists UTF8_STRING";
  EXPECT_TRUE(offers(XA_STRING)) << "TARGETS lists STRING";

  // The frame that owns the clipboard pastes its own text at once, with no round through the
  // server.
  frame->requestPaste();
  ASSERT_EQ(frame->answers.size(), 1u) << "answered before any idle";
  EXPECT_TRUE(frame->answers[0].ok);
  EXPECT_EQ(frame->answers[0].text, kToneText);
}

// Pasting what another program owns, however it answers: its text exactly, or nothing (and
// soon) when it refuses, hangs or would send its text in parts.
TEST_F(X11Clipboard, PasteTakesAnotherProgramsTextOrGivesUp) {
  using Serves = OtherClient::Serves;
  struct Case {
    const char* name;
    Serves serves;
    const std::string* served;
    bool ok;
    const std::string* expected;
    milliseconds earliest;  // the answer comes no sooner than this
    milliseconds latest;    // and no later
  };
  const std::string none;
  const Case cases[] = {
      {"UTF8_STRING", Serves::kUtf8, &kToneText, true, &kToneText, milliseconds(0),
       milliseconds(500)},
      {"a 100 000-byte text whole", Serves::kUtf8, &kLargeText, true, &kLargeText, milliseconds(0),
       milliseconds(500)},
      {"STRING only: Latin-1 made UTF-8", Serves::kLatin1Only, &kToneLatin1, true, &kToneText,
       milliseconds(0), milliseconds(500)},
      {"refuses everything: nothing, without waiting", Serves::kNothing, &kToneText, false, &none,
       milliseconds(0), milliseconds(500)},
      {"never answers: nothing, after about a second", Serves::kNoAnswer, &kToneText, false, &none,
       milliseconds(800), milliseconds(2000)},
      {"in parts: nothing, without hanging", Serves::kInParts, &kToneText, false, &none,
       milliseconds(0), milliseconds(500)},
      {"a 2 MiB text: nothing, unread", Serves::kUtf8, &kHugeText, false, &none, milliseconds(0),
       milliseconds(500)},
  };
  FramePtr frame = openFrame();
  for (const Case& c : cases) {
    client->own(c.serves, *c.served);
    milliseconds took{};
    const Answer answer = paste(*frame, &took);
    EXPECT_EQ(answer.ok, c.ok) << c.name;
    EXPECT_EQ(answer.text, *c.expected) << c.name;
    EXPECT_GE(took.count(), c.earliest.count()) << c.name;
    EXPECT_LE(took.count(), c.latest.count()) << c.name;
  }
  // After all of that, the next paste works as the first.
  client->own(Serves::kUtf8, "again\n");
  const Answer again = paste(*frame);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.text, "again\n");
}

// A tone copied in one editor, that editor closed, pasted in another: X forgets a selection
// whose owner is gone, the process does not.
TEST_F(X11Clipboard, CopiedInAClosedEditorPastedInTheNext) {
  FramePtr copying = openFrame();
  FramePtr open = openFrame();
  ASSERT_TRUE(copying->copyText(kToneText));
  const Answer whileOpen = paste(*open);
  EXPECT_TRUE(whileOpen.ok) << "another frame of the process while the copying one is open";
  EXPECT_EQ(whileOpen.text, kToneText);

  copying.reset();
  EXPECT_EQ(client->owner(), static_cast<::Window>(None)) << "X dropped the closed window's";
  FramePtr next = openFrame();
  for (ClipboardFrame* frame : {open.get(), next.get()}) {
    const Answer answer = paste(*frame);
    EXPECT_TRUE(answer.ok) << "the process's last copy";
    EXPECT_EQ(answer.text, kToneText);
  }
  // The process's copy gives way to another program's.
  client->own(OtherClient::Serves::kUtf8, "theirs\n");
  const Answer theirs = paste(*next);
  EXPECT_TRUE(theirs.ok);
  EXPECT_EQ(theirs.text, "theirs\n") << "another program's text wins";
}

// Another program copies after the frame did: its text is the clipboard's from then on, even
// once it has gone; the frame copies again and the clipboard is the frame's once more.
TEST_F(X11Clipboard, AnotherProgramsLaterCopyWins) {
  FramePtr frame = openFrame();
  ASSERT_TRUE(frame->copyText("ours\n"));
  client->own(OtherClient::Serves::kUtf8, "theirs\n");
  idle({frame.get()});  // the frame hears that the clipboard is no longer its own
  const Answer theirs = paste(*frame);
  EXPECT_TRUE(theirs.ok);
  EXPECT_EQ(theirs.text, "theirs\n");

  // Copied again: the other program reads the frame's new text.
  ASSERT_TRUE(frame->copyText("ours again\n"));
  const OtherClient::Reply reply =
      client->request(client->atom("UTF8_STRING"), true, [&frame] { frame->idle(); });
  EXPECT_EQ(reply.bytes, "ours again\n");

  // The other program takes it once more; then the frame closes and the program goes away. What
  // the frame copied was overwritten by the program's copy: it does not come back.
  client->own(OtherClient::Serves::kUtf8, "theirs again\n");
  idle({frame.get()});
  frame.reset();
  client->clear();
  FramePtr next = openFrame();
  const Answer nothing = paste(*next);
  EXPECT_FALSE(nothing.ok) << "the clipboard was emptied after another program's copy";
}

}  // namespace
}  // namespace gui
