#include "editor/cdisp.h"

#include <array>

#include "editor/panel_controls.h"
#include "editor/panel_values.h"
#include "platform/gui/cframe.h"

namespace koru {

using namespace gui;

namespace {

constexpr int32_t kDiagramSize = kAlgorithmDiagramPlace.width();

// The chart: attenuation 0 (top, loudest) to 127 (bottom, silent) over 96 pixels; time in chart
// units over 96 pixels, 127 units unzoomed or 7 units on a magnified page. The key is taken as
// released three quarters of the way across the unzoomed chart.
constexpr float kFullScale = 127.0f;
constexpr float kKeyOff = 95.25f;
constexpr float kAfterKeyOff = 31.75f;
constexpr float kPageUnits = 7.0f;
constexpr int32_t kPages = 16;
constexpr int32_t kPageColumn = 6;  // pixels of the map that pick one page

struct OperatorLine {
  int32_t firstTag;  // TL; AR, D1R, D1L, D2R, RR follow
  CColor colour;
};

// Drawn in this order: M1, C1, M2, C2.
constexpr std::array<OperatorLine, 4> kOperatorLines{{
    {11, {128, 0, 128, 255}},
    {22, {0, 0, 255, 255}},
    {33, {128, 0, 0, 255}},
    {44, {255, 0, 0, 255}},
}};

}  // namespace

CDisp::CDisp(const CRect& size, EditorLink* link)
    : CView(size), algorithmStrip(new CBitmap(kPictureAlgorithms)), link(link) {
  // The map's lines are drawn over the grid of the panel's picture, which shows through.
  setTransparency(true);
}

CDisp::~CDisp() { algorithmStrip->forget(); }

void CDisp::draw(CDrawContext* context) {
  drawEnvelopes(context);
  drawAlgorithm(context);
  setDirty(false);
}

// Every intermediate value is single precision; only the pixel coordinates are truncated.
void CDisp::drawEnvelopes(CDrawContext* context) {
  const CRect kept = context->getClipRect();
  // The map's last row and column hold the bottom line and the end of the time axis, so they
  // are drawn too.
  const CRect clip{kMapRect.left, kMapRect.top, kMapRect.right + 1, kMapRect.bottom + 1};
  context->setClipRect(clip.intersection(kept));
  const float span = zoomPage == 0 ? kFullScale : kPageUnits;
  const int32_t shift = zoomPage == 0 ? 0 : kDiagramSize * (zoomPage - 1);
  auto point = [&](float t, float level) {
    return CPoint{kMapRect.left - shift + static_cast<int32_t>(96.0f * t / span),
                  kMapRect.top + static_cast<int32_t>(96.0f * level / kFullScale)};
  };

  context->setLineWidth(1);
  for (const OperatorLine& line : kOperatorLines) {
    const float tl = static_cast<float>(panelValue(*link, line.firstTag));
    const int32_t ar = panelValue(*link, line.firstTag + 1);
    const float d1r = static_cast<float>(panelValue(*link, line.firstTag + 2));
    int32_t d1lRaw = panelValue(*link, line.firstTag + 3);
    const float d2r = static_cast<float>(panelValue(*link, line.firstTag + 4));
    const float rr = static_cast<float>(panelValue(*link, line.firstTag + 5));
    context->setFrameColor(line.colour);

    // The chip's largest first-decay level is silence, not 15 steps of 3 dB: drawn near the bottom.
    if (d1lRaw == 15) d1lRaw = 31;
    const float d1l = static_cast<float>(d1lRaw);
    if (ar == 0 || tl == 127.0f) {
      // The operator never sounds.
      context->moveTo({kMapRect.left, kMapRect.bottom});
      context->lineTo({kMapRect.right, kMapRect.bottom});
      continue;
    }

    const float attackEnd = (127.0f - tl) / (5.0f * static_cast<float>(ar));
    float sustain = tl;
    float decayEnd = attackEnd;
    if (4.0f * d1l > tl) {
      if (d1r != 0.0f) {
        sustain = 4.0f * d1l;
        decayEnd = attackEnd + (sustain - tl) / d1r;
      } else {
        decayEnd = kKeyOff;
      }
    }
    float keyOff = kKeyOff;
    float keyOffLevel = d1r != 0.0f ? sustain + (kKeyOff - decayEnd) * d2r : sustain;
    float releaseEnd = kFullScale;
    float endLevel = keyOffLevel;
    if (rr != 0.0f) {
      releaseEnd = kKeyOff + (127.0f - keyOffLevel) / (2.0f * rr);
      endLevel = 127.0f;
    }
    if (releaseEnd > kFullScale) {
      releaseEnd = kFullScale;
      endLevel = keyOffLevel + 2.0f * rr * kAfterKeyOff;
    }
    if (sustain > 127.0f) sustain = 127.0f;
    if (keyOffLevel > 127.0f) keyOffLevel = 127.0f;
    if (endLevel > 127.0f) endLevel = 127.0f;
    // A decay that outlasts the key-off point moves it; the release then starts there.
    if (decayEnd > kKeyOff) keyOff = decayEnd;
    if (keyOff > releaseEnd) releaseEnd = keyOff;

    context->moveTo(point(0.0f, kFullScale));
    context->lineTo(point(attackEnd, tl));
    context->lineTo(point(decayEnd, sustain));
    context->lineTo(point(keyOff, keyOffLevel));
    context->lineTo(point(releaseEnd, endLevel));
  }
  context->setClipRect(kept);
}

void CDisp::drawAlgorithm(CDrawContext* context) {
  // The strip has a diagram for the eight connections only; any other value shows none.
  const uint32_t con = static_cast<uint32_t>(link->toneField(ToneData::kCON)) & 0xFF;
  if (con > 7) return;
  algorithmStrip->draw(context, kAlgorithmRect, {kDiagramSize * static_cast<int32_t>(con), 0});
}

CMouseEventResult CDisp::onMouseMoved(CPoint& where, const int32_t& buttons) {
  if (buttons & kLButton) {
    for (int32_t k = 1; k <= kPages; ++k) {
      const int32_t left = kMapRect.left + kPageColumn * (k - 1);
      if (where.x >= left && where.x < left + kPageColumn && where.y >= kMapRect.top + 1 &&
          where.y <= kMapRect.bottom - 1) {
        zoomPage = k;
      }
    }
    setDirty(true);
  }
  return kMouseEventHandled;
}

CMouseEventResult CDisp::onMouseDown(CPoint& where, const int32_t& buttons) {
  return onMouseMoved(where, buttons);
}

CMouseEventResult CDisp::onMouseUp(CPoint&, const int32_t&) {
  zoomPage = 0;
  setDirty(true);
  return kMouseEventHandled;
}

}  // namespace koru
