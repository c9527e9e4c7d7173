// The envelope map worked out by hand: each case sets one operator (C2, drawn last, in red) and
// silences the three others (TL 127: a flat line along the bottom), then looks for C2's line at
// pixels computed from the chart's formulas, at unit scale and at 200 % (where each point of the
// chart is the device square of its panel pixel).
#include <string>
#include <vector>

#include "panel.h"

namespace koru {
namespace {

using test::Panel;

struct Envelope {
  int32_t tl, ar, d1r, d1l, d2r, rr;
};

void setC2(Panel& p, const Envelope& e) {
  for (int32_t slot : {ToneData::kM1, ToneData::kC1, ToneData::kM2}) {
    p.tone().setOp(slot, ToneData::kTL, 127);
  }
  p.tone().setOp(ToneData::kC2, ToneData::kTL, e.tl);
  p.tone().setOp(ToneData::kC2, ToneData::kAR, e.ar);
  p.tone().setOp(ToneData::kC2, ToneData::kD1R, e.d1r);
  p.tone().setOp(ToneData::kC2, ToneData::kD1L, e.d1l);
  p.tone().setOp(ToneData::kC2, ToneData::kD2R, e.d2r);
  p.tone().setOp(ToneData::kC2, ToneData::kRR, e.rr);
  p.reload();
}

// Red pixels of the map in one panel row (or column), as the list of their panel x (or y): a
// panel pixel counts when the device pixel where it starts is red.
std::vector<int32_t> redInRow(Panel& p, int32_t y) {
  std::vector<int32_t> xs;
  for (int32_t x = 370; x <= 476; ++x) {
    if (p.panelPixel(x, y) == gui::kRedCColor) xs.push_back(x);
  }
  return xs;
}
std::vector<int32_t> redInColumn(Panel& p, int32_t x) {
  std::vector<int32_t> ys;
  for (int32_t y = 17; y <= 123; ++y) {
    if (p.panelPixel(x, y) == gui::kRedCColor) ys.push_back(y);
  }
  return ys;
}
// A slanted line crosses a row at one or two neighbouring places (the device's finer steps may
// touch two panel columns at a scale).
void expectCrossing(const std::vector<int32_t>& xs, int32_t from, int32_t to) {
  ASSERT_FALSE(xs.empty());
  for (int32_t x : xs) {
    EXPECT_GE(x, from);
    EXPECT_LE(x, to);
  }
}
std::vector<int32_t> range(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST(EnvelopeMap, FullLevelHeldToTheKeyOffPointThenReleased) {
  for (int32_t scale : test::kTestScales) {
    SCOPED_TRACE(scale);
    Panel p(scale);
    // A = 127 / 155 < 1 unit: the line rises at x 375 from y 118 to 22. D1R 0 holds TL (0) to
    // the key-off point, x = 375 + 96 * 95.25 / 127 = 447. RR 15 ends at t = 95.25 + 127 / 30 =
    // 99.48, x = 375 + trunc(75.2) = 450, back at the bottom. D2R has no effect while D1R is 0.
    setC2(p, {0, 31, 0, 5, 7, 15});
    EXPECT_EQ(redInRow(p, 22), range(375, 447));
    EXPECT_EQ(redInColumn(p, 375), range(22, 118));
    std::vector<int32_t> middle = redInRow(p, 70);
    ASSERT_GE(middle.size(), 2u);
    EXPECT_EQ(middle[0], 375);
    middle.erase(middle.begin());
    expectCrossing(middle, 448, 449);
    EXPECT_EQ(p.panelPixel(450, 118), gui::kRedCColor);
    EXPECT_NE(p.panelPixel(451, 118), gui::kRedCColor);
  }
}

TEST(EnvelopeMap, LargestSustainLevelIsDrawnNearTheBottom) {
  for (int32_t scale : test::kTestScales) {
    SCOPED_TRACE(scale);
    Panel p(scale);
    // D1L 15 counts as 31: S = 124, y = 22 + trunc(96 * 124 / 127) = 115 (not 60, y 67). The
    // decay ends at t = 127/155 + 124/31 = 4.82, x 378; RR 0 holds the level to the end, x 471.
    setC2(p, {0, 31, 31, 15, 0, 0});
    std::vector<int32_t> sustain = range(378, 471);
    sustain.insert(sustain.begin(), 375);  // the rise crosses the row too
    EXPECT_EQ(redInRow(p, 115), sustain);
    for (int32_t x : redInRow(p, 67)) {
      EXPECT_LE(x, 378) << "only the rise and the decay cross y 67";
    }
  }
}

TEST(EnvelopeMap, DecayBeyondTheKeyOffPointMovesIt) {
  for (int32_t scale : test::kTestScales) {
    SCOPED_TRACE(scale);
    Panel p(scale);
    // D1R 1 to S 124: E = 0.82 + 124 = 124.82, x 375 + trunc(94.35) = 469, y 115. The key-off
    // level is computed for 95.25: V = 124 - 29.57 * 2 = 64.86, y 22 + trunc(49.03) = 71; the
    // release then starts at E and ends there too (R < E): a vertical step at x 469 from y 115
    // up to 71 and down to the bottom.
    setC2(p, {0, 31, 1, 15, 2, 15});
    EXPECT_EQ(redInColumn(p, 469), range(71, 118));
  }
}

TEST(EnvelopeMap, SilentOperatorsLieAlongTheBottom) {
  for (int32_t scale : test::kTestScales) {
    SCOPED_TRACE(scale);
    Panel p(scale);
    for (const Envelope& e : {Envelope{127, 31, 0, 0, 0, 4}, Envelope{0, 0, 5, 5, 5, 5}}) {
      setC2(p, e);
      EXPECT_EQ(redInRow(p, 118), range(375, 471)) << "TL " << e.tl << " AR " << e.ar;
      EXPECT_TRUE(redInRow(p, 22).empty());
      // Also while the map is magnified.
      p.press(400, 60);
      p.form->idle();
      EXPECT_EQ(redInRow(p, 118), range(375, 471));
      p.release(400, 60);
    }
  }
}

TEST(EnvelopeMap, HoldingTheButtonMagnifiesTheColumnUnderThePointer) {
  for (int32_t scale : test::kTestScales) {
    SCOPED_TRACE(scale);
    Panel p(scale);
    setC2(p, {0, 31, 0, 5, 0, 15});
    // Page 1 (the leftmost 6 pixels) spans units 0 to 7: the attack end 0.82 lies at
    // x = 375 + trunc(96 * 0.82 / 7) = 386, so the rise is a slope from (375, 118) to (386, 22).
    p.press(377, 60);
    EXPECT_EQ(p.form->getDisplay()->getZoomPage(), 1);
    p.form->idle();
    EXPECT_EQ(redInRow(p, 22), range(386, 471));
    expectCrossing(redInRow(p, 70), 380, 381);
    // Moving with the button held picks another page; page 14 spans units 91 to 98 and the
    // key-off point 95.25 lies at x = 375 - 96 * 13 + trunc(96 * 95.25 / 7) = 433.
    p.move(375 + 6 * 13 + 2, 60);
    EXPECT_EQ(p.form->getDisplay()->getZoomPage(), 14);
    p.form->idle();
    EXPECT_EQ(redInRow(p, 22), range(375, 433));
    // A point outside the map keeps the page; releasing restores the whole view.
    p.move(300, 60);
    EXPECT_EQ(p.form->getDisplay()->getZoomPage(), 14);
    p.release(300, 60);
    EXPECT_EQ(p.form->getDisplay()->getZoomPage(), 0);
    p.form->idle();
    EXPECT_EQ(redInRow(p, 22), range(375, 447));
  }
}

TEST(EnvelopeMap, AlgorithmDiagramFollowsCon) {
  for (int32_t scale : test::kTestScales) {
    SCOPED_TRACE(scale);
    Panel p(scale);
    // The strip drawn for the scale, its frames side by side at the scaled pitch.
    const gui::backend::Image strip = test::picture(105, scale);
    ASSERT_EQ(strip.width, p.at(768));
    const int32_t size = p.at(96);
    for (int32_t con : {0, 4, 7}) {
      p.tone().set(ToneData::kCON, con);
      p.reload();
      bool same = true;
      for (int32_t y = 0; y < p.at(95) && same; ++y) {
        for (int32_t x = 0; x < size && same; ++x) {
          same = p.pixel(p.at(225) + x, p.at(25) + y) == test::imagePixel(strip, size * con + x, y);
        }
      }
      EXPECT_TRUE(same) << "diagram " << con;
    }
    // No diagram for a value the chip does not have: the panel's own field shows.
    p.tone().set(ToneData::kCON, 9);
    p.reload();
    const gui::backend::Image background = test::picture(100, scale);
    EXPECT_EQ(p.panelPixel(225 + 48, 25 + 48),
              test::imagePixel(background, p.at(225 + 48), p.at(25 + 48)));
  }
}

}  // namespace
}  // namespace koru
