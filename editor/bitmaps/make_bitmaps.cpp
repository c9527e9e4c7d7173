// koru-artwork: draws the editor's seven pictures (panel, about picture, slider, handle, button,
// algorithm strip, DEC/HEX switch) with cairo and writes them as PNGs into the folder it is given,
// once for each scale the editor offers: the drawings are vectors in panel pixels, drawn anew at
// each scale so that text and lines stay sharp. Run by hand through scripts/make-bitmaps.sh; the
// editor loads the PNGs by resource number.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/panel_controls.h"
#include "platform/gui/gui_types.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  int r, g, b;
};

// Panel colours. Labels are dark on a light panel; the value sliders, their panels, the program
// number and the status line are dark so that the editor's white text reads on them.
constexpr Rgb kPanelShade{192, 196, 200};  // insets grouping the left-hand controls
constexpr Rgb kRule{150, 156, 162};
constexpr Rgb kInk{30, 34, 40};
constexpr Rgb kInkSoft{84, 90, 98};
constexpr Rgb kDarkPanel{58, 63, 70};
constexpr Rgb kDarkCaption{226, 230, 234};
constexpr Rgb kWell{18, 20, 24};      // program number and status line windows
constexpr Rgb kField{178, 208, 232};  // display field: algorithm diagram and envelope map
constexpr Rgb kFieldInk{22, 44, 74};
constexpr Rgb kMapPaper{246, 245, 238};
constexpr Rgb kMapGrid{204, 204, 194};
constexpr Rgb kBand{214, 217, 220};
constexpr Rgb kBandAlt{196, 200, 205};
constexpr Rgb kLogo{46, 134, 84};
constexpr Rgb kSliderFace{24, 26, 30};
constexpr Rgb kWhite{255, 255, 255};  // the transparent colour of the handle and the button

// The envelope display's line colours, one per operator (M1, C1, M2, C2); the panel uses them
// wherever it names an operator so that the map's lines and the labels agree.
constexpr std::array<Rgb, 4> kOperatorColour{
    {{128, 0, 128}, {0, 0, 255}, {128, 0, 0}, {255, 0, 0}}};
constexpr std::array<const char*, 4> kOperatorName{"M1", "C1", "M2", "C2"};

// Places of the controls on the 700 x 500 panel (left, top), and their sizes, from the panel's
// table that the editor builds the panel from.
constexpr koru::PanelRect place(int tag) { return koru::findPanelControl(tag)->place; }
constexpr int kButtonW = koru::kPanelButtonWidth, kButtonH = koru::kPanelButtonHeight;
constexpr int kSliderW = koru::kPanelSliderWidth, kSliderH = koru::kPanelSliderHeight;
constexpr const auto& kOperatorButtonX = koru::kOperatorButtonX;
constexpr int kEnableButtonY = place(koru::kFirstEnableTag).top, kAmeButtonY = place(21).top;
constexpr int kNoiseButtonY = place(koru::kNoiseTag).top;
constexpr int kChannelSliderX[4] = {place(1).left, place(2).left, place(3).left, place(4).left};
constexpr int kChannelSliderY = place(1).top;
constexpr int kLfoSliderX[3] = {place(6).left, place(7).left, place(8).left};
constexpr int kLfoSliderY = place(6).top;
constexpr int kWaveButtonX = place(koru::kFirstWaveTag).left;
constexpr int kWaveButtonY[4] = {place(koru::kFirstWaveTag).top, place(koru::kFirstWaveTag + 1).top,
                                 place(koru::kFirstWaveTag + 2).top,
                                 place(koru::kFirstWaveTag + 3).top};
constexpr int kAlgorithmButtonX0 = place(koru::kFirstAlgorithmTag).left;
constexpr int kAlgorithmButtonPitch = place(koru::kFirstAlgorithmTag + 1).left - kAlgorithmButtonX0;
constexpr int kAlgorithmButtonY = place(koru::kFirstAlgorithmTag).top;
// The diagram is drawn by the editor; the map's lines too, over the grid drawn here.
constexpr int kDiagramX = koru::kAlgorithmDiagramPlace.left;
constexpr int kDiagramSize = koru::kAlgorithmDiagramPlace.width();
constexpr int kMapX = koru::kEnvelopeMapPlace.left, kMapY = koru::kEnvelopeMapPlace.top;
constexpr int kMapSize = koru::kEnvelopeMapPlace.width(), kMapCells = 8;
constexpr int kOpSliderX0 = place(11).left, kOpSliderPitchX = place(12).left - kOpSliderX0;
constexpr int kOpSliderY0 = place(11).top, kOpSliderPitchY = place(22).top - kOpSliderY0;
constexpr koru::PanelRect kAbout = place(koru::kAboutTag);
constexpr int kAboutL = kAbout.left, kAboutT = kAbout.top, kAboutR = kAbout.right;
constexpr int kAboutB = kAbout.bottom;
constexpr koru::PanelRect kProgram = koru::panelPlace(koru::PanelKind::kProgramNumber);
constexpr int kProgramL = kProgram.left, kProgramT = kProgram.top, kProgramR = kProgram.right;
constexpr int kProgramB = kProgram.bottom;
constexpr koru::PanelRect kStatus = koru::panelPlace(koru::PanelKind::kStatusLine);
constexpr int kStatusL = kStatus.left, kStatusT = kStatus.top;
constexpr koru::PanelRect kHint = koru::panelPlace(koru::PanelKind::kHintLine);
constexpr int kHintR = kHint.right, kHintB = kHint.bottom;
constexpr koru::PanelRect kName = koru::panelPlace(koru::PanelKind::kName);

// ---------------------------------------------------------------------------------------------
// Drawing helpers

void setColour(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void fillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  setColour(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void roundRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void fillRound(cairo_t* cr, double x, double y, double w, double h, double r, Rgb c) {
  roundRectPath(cr, x, y, w, h, r);
  setColour(cr, c);
  cairo_fill(cr);
}

// A 1-pixel outline whose edges fall on whole pixels: the rectangle (x, y, w, h) in pixel
// units, the line lying on its outermost pixels.
void strokeRound(cairo_t* cr, double x, double y, double w, double h, double r, Rgb c) {
  roundRectPath(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
  setColour(cr, c);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
}

void hLine(cairo_t* cr, double x0, double x1, double y, Rgb c) {
  setColour(cr, c);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, x0, y + 0.5);
  cairo_line_to(cr, x1, y + 0.5);
  cairo_stroke(cr);
}

void vLine(cairo_t* cr, double x, double y0, double y1, Rgb c) {
  setColour(cr, c);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, x + 0.5, y0);
  cairo_line_to(cr, x + 0.5, y1);
  cairo_stroke(cr);
}

struct Font {
  double size;
  bool bold = false;
  bool narrow = false;
};

enum class Align { left, centre, right };

// No text of the panel is smaller than this, in panel pixels: 9 px is the least that reads at
// unit scale on an ordinary screen.
constexpr double kSmallestText = 9.0;

void useFont(cairo_t* cr, const Font& font) {
  if (font.size < kSmallestText) {
    std::fprintf(stderr, "koru-artwork: text of %.1f px is below %.1f px\n", font.size,
                 kSmallestText);
    std::exit(1);
  }
  // "Arial" and "Arial Narrow" are what the editor asks for; fontconfig answers with the
  // metric-compatible Liberation faces.
  cairo_select_font_face(cr, font.narrow ? "Arial Narrow" : "Arial", CAIRO_FONT_SLANT_NORMAL,
                         font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, font.size);
}

double textWidth(cairo_t* cr, const std::string& s, const Font& font) {
  useFont(cr, font);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

// Draws s with its baseline at y; x is the left edge, the centre or the right edge.
void text(cairo_t* cr, const std::string& s, double x, double y, const Font& font, Rgb c,
          Align align = Align::left) {
  const double w = textWidth(cr, s, font);
  double left = x;
  if (align == Align::centre) left = x - w / 2;
  if (align == Align::right) left = x - w;
  setColour(cr, c);
  // The pen starts on a whole device pixel, whatever the scale, so glyphs are hinted alike.
  double px = left, py = y;
  cairo_user_to_device(cr, &px, &py);
  px = std::round(px);
  py = std::round(py);
  cairo_device_to_user(cr, &px, &py);
  cairo_move_to(cr, px, py);
  cairo_show_text(cr, s.c_str());
}

// The baseline that centres capital letters of this font on the line y = mid.
double capBaseline(cairo_t* cr, double mid, const Font& font) {
  useFont(cr, font);
  cairo_text_extents_t e;
  cairo_text_extents(cr, "H", &e);
  return std::round(mid + e.height / 2);
}

// Text whose capitals are centred vertically on mid.
void textMid(cairo_t* cr, const std::string& s, double x, double mid, const Font& font, Rgb c,
             Align align = Align::left) {
  text(cr, s, x, capBaseline(cr, mid, font), font, c, align);
}

void arrowDown(cairo_t* cr, double x, double tipY, Rgb c) {
  setColour(cr, c);
  cairo_move_to(cr, x + 0.5, tipY);
  cairo_line_to(cr, x - 2.5, tipY - 4);
  cairo_line_to(cr, x + 3.5, tipY - 4);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A koru: the unrolling fern frond, a spiral of about two turns ending in a stem that bends
// down and away.
void drawKoru(cairo_t* cr, double cx, double cy, double radius, double width, Rgb c) {
  const double turns = 2.1;
  const double end = turns * 2 * kPi;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setColour(cr, c);
  cairo_set_line_width(cr, width);
  for (int i = 0; i <= 240; ++i) {
    const double t = end * i / 240.0;
    const double r = radius * (0.16 + 0.84 * t / end);
    const double a = t - end - kPi / 2;  // the spiral ends at the top and turns clockwise inward
    const double x = cx - r * std::cos(a);
    const double y = cy + r * std::sin(a);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  // The stem leaves the outermost point and sweeps down on the right.
  double sx, sy;
  cairo_get_current_point(cr, &sx, &sy);
  cairo_curve_to(cr, sx + radius * 1.05, sy, sx + radius * 1.5, sy + radius * 1.2,
                 sx + radius * 1.15, sy + radius * 2.25);
  cairo_stroke(cr);
  cairo_arc(cr, cx + radius * 0.1, cy, width * 0.75, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

// A picture in panel pixels drawn at a scale: cairo's user space is the panel's, its device the
// picture's pixels. Panel pixel edges land where the editor puts them (gui::toDevice), so a
// picture drawn here lines up with the controls at every scale.
struct Surface {
  cairo_surface_t* surface;
  cairo_t* cr;
  int percent;

  Surface(int w, int h, int percent) : percent(percent) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gui::toDevice(w, percent),
                                         gui::toDevice(h, percent));
    cr = cairo_create(surface);
    cairo_scale(cr, percent / 100.0, percent / 100.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Sets one panel pixel exactly, without blending (all the device pixels it covers): the small
  // pictures are drawn pixel by pixel so that their transparent white appears only where it is
  // meant to.
  void pixel(int x, int y, Rgb c) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint32_t value =
        0xff000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
    for (int dy = gui::toDevice(y, percent); dy < gui::toDevice(y + 1, percent); ++dy) {
      auto* row = reinterpret_cast<uint32_t*>(data + dy * stride);
      for (int dx = gui::toDevice(x, percent); dx < gui::toDevice(x + 1, percent); ++dx) {
        row[dx] = value;
      }
    }
    cairo_surface_mark_dirty(surface);
  }

  // Writes the picture beside its final name first, so a failure leaves the old file whole.
  bool save(const std::string& path) {
    cairo_surface_flush(surface);
    const std::string partial = path + ".partial";
    if (cairo_surface_write_to_png(surface, partial.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::remove(partial.c_str());
      return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
  }
};

// ---------------------------------------------------------------------------------------------
// Resource 100: the panel

// The LFO waveform symbols beside the waveform buttons, drawn in a box 20 x 11.
void drawWaveSymbol(cairo_t* cr, int wave, double x, double y, Rgb c) {
  setColour(cr, c);
  cairo_set_line_width(cr, 1.4);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  const double top = y + 1, bottom = y + 10;
  switch (wave) {
    case 0:  // saw: two ramps that rise and drop back
      cairo_move_to(cr, x, bottom);
      cairo_line_to(cr, x + 10, top);
      cairo_line_to(cr, x + 10, bottom);
      cairo_line_to(cr, x + 20, top);
      cairo_line_to(cr, x + 20, bottom);
      break;
    case 1:  // square
      cairo_move_to(cr, x, bottom);
      cairo_line_to(cr, x, top);
      cairo_line_to(cr, x + 10, top);
      cairo_line_to(cr, x + 10, bottom);
      cairo_line_to(cr, x + 20, bottom);
      cairo_line_to(cr, x + 20, top);
      break;
    case 2:  // triangle
      cairo_move_to(cr, x, bottom);
      cairo_line_to(cr, x + 5, top);
      cairo_line_to(cr, x + 15, bottom);
      cairo_line_to(cr, x + 20, top);
      break;
    default:
      break;
  }
  cairo_stroke(cr);
}

// The controllers the tone driver answers, as the legend lists them: the coarse and fine
// halves of a value share a line, the coarse controller first.
struct LegendLine {
  const char* numbers;
  const char* text;
};

constexpr LegendLine kLegendLeft[] = {
    {"1/33", "AM LFO Depth"}, {"2/34", "Freq. LFO Depth"}, {"3/35", "LFO Rate"},
    {"5", "Portamento Time"}, {"6", "Set Data (hi)"},      {"7", "Volume"},
    {"10", "Panning"},        {"12/44", "AM LFO Depth"},   {"13/45", "Freq. LFO Depth"},
    {"16/48", "TL0 Volume"},  {"17/49", "TL1 Volume"},
};
constexpr LegendLine kLegendRight[] = {
    {"18/50", "TL2 Volume"},    {"19/51", "TL3 Volume"},      {"65", "Portamento on/off"},
    {"78", "LFO Delay"},        {"84", "Portamento Control"}, {"99/98", "NRPN Data"},
    {"101/100", "RPN Data"},    {"120", "Force all off"},     {"126", "Monophonic mode"},
    {"127", "Polyphonic mode"},
};

// The legend: a dark tab carrying the title on its left, two columns of controllers beside it.
void drawLegend(cairo_t* cr, double left, double top, double right, double bottom) {
  const double h = bottom - top;
  fillRound(cr, left, top, right - left, h, 3, kPanelShade);
  strokeRound(cr, left, top, right - left, h, 3, kRule);
  fillRound(cr, left, top, 14, h, 3, kDarkPanel);
  cairo_save(cr);
  cairo_translate(cr, left + 10.5, top + h / 2);
  cairo_rotate(cr, -kPi / 2);
  const double titleW = textWidth(cr, "MIDI CC# ", Font{9, true}) + textWidth(cr, "hi/lo", Font{9});
  text(cr, "MIDI CC# ", -titleW / 2, 0, Font{9, true}, kDarkCaption);
  text(cr, "hi/lo", -titleW / 2 + textWidth(cr, "MIDI CC# ", Font{9, true}), 0, Font{9},
       Rgb{170, 178, 186});
  cairo_restore(cr);
  const Font number{9, true, true};
  const Font label{9, false, true};
  const double pitch = 9.4;
  constexpr double kGap = 3;  // between a number and its text
  // Each column as wide as its widest number and text; what is left spreads evenly around them.
  auto widths = [&](const LegendLine* lines, int count, double& numbers, double& texts) {
    numbers = texts = 0;
    for (int i = 0; i < count; ++i) {
      numbers = std::max(numbers, textWidth(cr, lines[i].numbers, number));
      texts = std::max(texts, textWidth(cr, lines[i].text, label));
    }
  };
  double leftNumbers, leftTexts, rightNumbers, rightTexts;
  widths(kLegendLeft, int(std::size(kLegendLeft)), leftNumbers, leftTexts);
  widths(kLegendRight, int(std::size(kLegendRight)), rightNumbers, rightTexts);
  const double used = leftNumbers + leftTexts + rightNumbers + rightTexts + 2 * kGap;
  const double space = (right - left - 14 - used) / 3;
  auto column = [&](const LegendLine* lines, int count, double x, double numbers) {
    for (int i = 0; i < count; ++i) {
      const double y = top + 10 + pitch * i;
      text(cr, lines[i].numbers, x + numbers, y, number, kInk, Align::right);
      text(cr, lines[i].text, x + numbers + kGap, y, label, kInk);
    }
  };
  const double firstX = left + 14 + space;
  column(kLegendLeft, int(std::size(kLegendLeft)), firstX, leftNumbers);
  column(kLegendRight, int(std::size(kLegendRight)),
         firstX + leftNumbers + kGap + leftTexts + space, rightNumbers);
}

void drawBackground(Surface& s) {
  cairo_t* cr = s.cr;
  // Base: a light panel, a shade darker towards the bottom, with a dark rim.
  cairo_pattern_t* base = cairo_pattern_create_linear(0, 0, 0, 500);
  cairo_pattern_add_color_stop_rgb(base, 0, 212 / 255.0, 215 / 255.0, 218 / 255.0);
  cairo_pattern_add_color_stop_rgb(base, 1, 196 / 255.0, 199 / 255.0, 203 / 255.0);
  cairo_set_source(cr, base);
  cairo_paint(cr);
  cairo_pattern_destroy(base);

  // --- Top left: file commands and display switch ---
  fillRound(cr, 8, 4, 80, 60, 4, kPanelShade);
  strokeRound(cr, 8, 4, 80, 60, 4, kRule);
  const Font label{9, true};
  textMid(cr, "IMPORT", 40, 16.5, label, kInk);
  textMid(cr, "EXPORT", 40, 32.5, label, kInk);
  textMid(cr, "VALUES", 51, 50, Font{9, true}, kInkSoft);

  // --- Logo ---
  drawKoru(cr, 105, 22, 10, 3.0, kLogo);
  text(cr, "KORU", 121, 35, Font{21, true}, kInk);
  text(cr, "OPM FM SYNTHESIZER", 136, 53, Font{9, true, true}, kInkSoft, Align::centre);

  // --- The tone's name and the program number, side by side ---
  fillRound(cr, 8, 70, 172, 42, 4, kPanelShade);
  strokeRound(cr, 8, 70, 172, 42, 4, kRule);
  text(cr, "NAME", kName.left, 84, Font{9, true}, kInk);
  text(cr, "PROGRAM", kProgramR + 5, 84, Font{9, true}, kInk, Align::right);
  fillRound(cr, kName.left - 1, kName.top - 1, kName.right - kName.left + 2,
            kName.bottom - kName.top + 2, 2, kRule);
  fillRound(cr, kProgramL - 5, kProgramT - 3, kProgramR - kProgramL + 10, kProgramB - kProgramT + 6,
            2, kWell);

  // --- Operator switches and noise enable ---
  fillRound(cr, 8, 118, 172, 80, 4, kPanelShade);
  strokeRound(cr, 8, 118, 172, 80, 4, kRule);
  text(cr, "OPERATOR", 14, 131, Font{9, true}, kInk);
  for (int op = 0; op < 4; ++op) {
    text(cr, kOperatorName[op], kOperatorButtonX[op] + kButtonW / 2.0, 131, Font{9.5, true},
         kOperatorColour[op], Align::centre);
  }
  textMid(cr, "ENABLE", 78, kEnableButtonY + kButtonH / 2.0, Font{9, true}, kInk, Align::right);
  textMid(cr, "AMP MOD", 78, kAmeButtonY + kButtonH / 2.0, Font{9, true}, kInk, Align::right);
  hLine(cr, 14, 174, 175, kRule);
  textMid(cr, "NOISE ENABLE", 144, kNoiseButtonY + kButtonH / 2.0, Font{9, true}, kInk,
          Align::right);

  // --- Channel sliders on their dark panel ---
  fillRound(cr, 8, 204, 172, 102, 4, kDarkPanel);
  text(cr, "CHANNEL", 14, 215, Font{9, true}, Rgb{160, 168, 176});
  const char* channelCaption[4][2] = {
      {"FEED", "BACK"}, {"AMP", "MOD"}, {"PITCH", "MOD"}, {"NOISE", "FRQ"}};
  for (int i = 0; i < 4; ++i) {
    const double cx = kChannelSliderX[i] + kSliderW / 2.0;
    const double y = kChannelSliderY + kSliderH + 12;
    text(cr, channelCaption[i][0], cx, y, Font{9, true}, kDarkCaption, Align::centre);
    text(cr, channelCaption[i][1], cx, y + 10, Font{9, true}, kDarkCaption, Align::centre);
  }

  // --- LFO ---
  fillRound(cr, 8, 344, 172, 110, 4, kPanelShade);
  strokeRound(cr, 8, 344, 172, 110, 4, kRule);
  text(cr, "LFO", 14, 357, Font{10, true}, kInk);
  text(cr, "WAVE", 14, 370, Font{9, true}, kInkSoft);
  for (int w = 0; w < 3; ++w) {
    drawWaveSymbol(cr, w, kWaveButtonX + kButtonW + 6, kWaveButtonY[w] + 1, kInk);
  }
  textMid(cr, "NOISE", kWaveButtonX + kButtonW + 5, kWaveButtonY[3] + kButtonH / 2.0,
          Font{9, true, true}, kInk);
  fillRound(cr, 74, 348, 102, 101, 4, kDarkPanel);
  const char* lfoCaption[3] = {"FRQ", "AMD", "PMD"};
  for (int i = 0; i < 3; ++i) {
    text(cr, lfoCaption[i], kLfoSliderX[i] + kSliderW / 2.0, kLfoSliderY + kSliderH + 13,
         Font{9, true}, kDarkCaption, Align::centre);
  }

  // --- Status lines: the control under the pointer (or a command's outcome), its use below ---
  fillRound(cr, kStatusL - 5, kStatusT - 3, kHintR - kStatusL + 10, kHintB - kStatusT + 5, 3,
            kRule);
  fillRect(cr, kStatusL - 4, kStatusT - 2, kHintR - kStatusL + 8, kHintB - kStatusT + 3, kWell);

  // --- Display field: routing algorithm and envelope map ---
  fillRound(cr, 186, 4, 298, 158, 5, kField);
  strokeRound(cr, 186, 4, 298, 158, 5, Rgb{120, 150, 178});
  text(cr, "ROUTING ALGORITHM", kDiagramX + kDiagramSize / 2.0, 17, Font{9.5, true}, kFieldInk,
       Align::centre);
  for (int k = 0; k < 8; ++k) {
    const double cx = kAlgorithmButtonX0 + kAlgorithmButtonPitch * k + kButtonW / 2.0;
    text(cr, std::to_string(k), cx, kAlgorithmButtonY + kButtonH + 12, Font{9.5, true}, kFieldInk,
         Align::centre);
  }
  text(cr, "ENVELOP MAP", kMapX + kMapSize / 2.0, 17, Font{9.5, true}, kFieldInk, Align::centre);
  fillRect(cr, kMapX - 1, kMapY - 1, kMapSize + 2, kMapSize + 2, Rgb{70, 84, 100});
  fillRect(cr, kMapX, kMapY, kMapSize, kMapSize, kMapPaper);
  const int cell = kMapSize / kMapCells;
  for (int i = 1; i < kMapCells; ++i) {
    vLine(cr, kMapX + cell * i, kMapY, kMapY + kMapSize, kMapGrid);
    hLine(cr, kMapX, kMapX + kMapSize, kMapY + cell * i, kMapGrid);
  }
  // Colour key of the four envelope lines.
  for (int op = 0; op < 4; ++op) {
    const double x = kMapX + 1 + 25 * op;
    fillRect(cr, x, 128, 8, 2, kOperatorColour[op]);
    text(cr, kOperatorName[op], x + 10, 133, Font{9, true}, kOperatorColour[op]);
  }
  text(cr, "hold mouse: zoom", kMapX + kMapSize / 2.0, 150, Font{9, false}, kFieldInk,
       Align::centre);

  // --- About plate: the about box's control area ---
  {
    const double w = kAboutR - kAboutL, h = kAboutB - kAboutT;
    cairo_pattern_t* plate = cairo_pattern_create_linear(0, kAboutT, 0, kAboutB);
    cairo_pattern_add_color_stop_rgb(plate, 0, 84 / 255.0, 96 / 255.0, 110 / 255.0);
    cairo_pattern_add_color_stop_rgb(plate, 1, 44 / 255.0, 52 / 255.0, 62 / 255.0);
    roundRectPath(cr, kAboutL, kAboutT, w, h, 6);
    cairo_set_source(cr, plate);
    cairo_fill(cr);
    cairo_pattern_destroy(plate);
    strokeRound(cr, kAboutL, kAboutT, w, h, 6, Rgb{30, 36, 44});
    hLine(cr, kAboutL + 6, kAboutR - 6, kAboutT + 1, Rgb{120, 132, 146});
    drawKoru(cr, kAboutL + 22, kAboutT + 19, 8, 2.4, Rgb{120, 200, 140});
    text(cr, "ABOUT KORU", kAboutL + 42, kAboutT + 21, Font{11, true}, Rgb{236, 240, 244});
    text(cr, "click: version, all sound off", kAboutL + 42, kAboutT + 35, Font{9, false},
         Rgb{188, 198, 210});
  }

  // --- MIDI CC legend ---
  drawLegend(cr, 488, 74, 690, 183);

  // --- Operator table ---
  text(cr, "OPS", 186, 186, Font{16, true}, kInk);
  // Row bands, one per operator, behind its ten sliders.
  for (int r = 0; r < 4; ++r) {
    const double top = kOpSliderY0 + kOpSliderPitchY * r - 4;
    fillRound(cr, 232, top, 456, 68, 3, r % 2 == 0 ? kBand : kBandAlt);
    // Row head: the operator's name in its envelope colour, its role below.
    fillRect(cr, 184, top + 2, 4, 40, kOperatorColour[r]);
    text(cr, kOperatorName[r], 192, top + 18, Font{15, true}, kOperatorColour[r]);
    text(cr, r % 2 == 0 ? "Modulator" : "Carrier", 192, top + 32, Font{9, false}, kInk);
  }
  // Column heads over the ten slider columns; A to R share the head ENV.
  auto columnX = [](int j) { return kOpSliderX0 + kOpSliderPitchX * j + kSliderW / 2.0; };
  const Font head{9, true};
  text(cr, "GAIN", columnX(0), 192, head, kInk, Align::centre);
  text(cr, "LEVEL", columnX(0), 201, head, kInk, Align::centre);
  const char* envHead[5] = {"A", "D1", "S", "D2", "R"};
  for (int j = 1; j <= 5; ++j) {
    text(cr, envHead[j - 1], columnX(j), 200, Font{10, true}, kInk, Align::centre);
  }
  {
    const double x0 = kOpSliderX0 + kOpSliderPitchX * 1 - 4;
    const double x1 = kOpSliderX0 + kOpSliderPitchX * 5 + kSliderW + 4;
    const double y = 185;
    const double mid = (x0 + x1) / 2;
    hLine(cr, x0, mid - 16, y, kInk);
    hLine(cr, mid + 16, x1, y, kInk);
    vLine(cr, x0, y, y + 4, kInk);
    vLine(cr, x1 - 1, y, y + 4, kInk);
    text(cr, "ENV", mid, y + 4, Font{9.5, true}, kInk, Align::centre);
  }
  const char* tailHead[4][2] = {
      {"KEY", "TRACK"}, {"X", "MULTI"}, {"FINE", "TUNE"}, {"COURSE", "TUNE"}};
  for (int j = 6; j <= 9; ++j) {
    text(cr, tailHead[j - 6][0], columnX(j), 192, head, kInk, Align::centre);
    text(cr, tailHead[j - 6][1], columnX(j), 201, head, kInk, Align::centre);
  }
}

// ---------------------------------------------------------------------------------------------
// Resource 101: the about picture

void drawAbout(Surface& s) {
  cairo_t* cr = s.cr;
  fillRect(cr, 0, 0, 290, 140, Rgb{236, 238, 240});
  fillRect(cr, 0, 0, 290, 44, Rgb{44, 52, 62});
  drawKoru(cr, 26, 21, 12, 3.4, Rgb{120, 200, 140});
  text(cr, "KORU", 48, 31, Font{24, true}, Rgb{240, 243, 246});
  text(cr, "OPM FM SYNTHESIZER", 280, 20, Font{9, true}, Rgb{188, 198, 210}, Align::right);
  text(cr, "VST 2.4 INSTRUMENT", 280, 32, Font{9, true}, Rgb{188, 198, 210}, Align::right);
  // The editor prints the version at (40, 60)-(210, 75) in black; that strip stays plain.
  text(cr, "Eight voices of a four-operator FM chip,", 40, 94, Font{9.5}, kInk);
  text(cr, "with LFO, noise, portamento and S98 logging.", 40, 107, Font{9.5}, kInk);
  hLine(cr, 10, 280, 119, Rgb{200, 204, 208});
  text(cr, "click the picture to close", 280, 132, Font{9}, kInkSoft, Align::right);
  cairo_set_line_width(cr, 2);
  setColour(cr, Rgb{44, 52, 62});
  cairo_rectangle(cr, 1, 1, 288, 138);
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------------------------
// Resources 102 and 103: slider background and handle

void drawSliderBackground(Surface& s) {
  for (int y = 0; y < kSliderH; ++y) {
    for (int x = 0; x < kSliderW; ++x) s.pixel(x, y, kSliderFace);
  }
  // A faint slot along the handle's travel (handle centre from y 23 to y 56).
  for (int y = 23; y <= 56; ++y) {
    s.pixel(11, y, Rgb{8, 9, 11});
    s.pixel(12, y, Rgb{40, 43, 48});
  }
}

// Two light-blue bars with a white line between; white is transparent, so the line shows the
// slider's face and marks the handle's centre.
void drawHandle(Surface& s) {
  const Rgb bar[3] = {{196, 226, 250}, {150, 198, 240}, {104, 158, 212}};
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 22; ++x) {
      if (y == 3) {
        s.pixel(x, y, kWhite);
        continue;
      }
      Rgb c = bar[y < 3 ? y : y - 4];
      if (x == 0 || x == 21) c = Rgb{c.r - 40, c.g - 40, c.b - 40};
      s.pixel(x, y, c);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Resource 104: on/off button; 106: DEC/HEX switch

// Fills a w x h frame at (0, top) with a rounded body: corner pixels are set to `outside`.
template <typename Shade>
void drawRoundedFrame(Surface& s, int top, int w, int h, Rgb outside, Shade shade) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int dx = std::min(x, w - 1 - x), dy = std::min(y, h - 1 - y);
      const bool corner = (dx == 0 && dy <= 1) || (dx == 1 && dy == 0);
      s.pixel(x, top + y, corner ? outside : shade(x, y));
    }
  }
}

void drawButton(Surface& s) {
  // Off: a dark key. On: a lit green key. The frame is one pixel darker all round, the top
  // edge one step lighter, so the key looks raised.
  auto key = [](Rgb rim, Rgb top, Rgb body, Rgb bottom) {
    return [=](int x, int y) {
      const int w = kButtonW, h = kButtonH;
      if (x == 0 || x == w - 1 || y == 0 || y == h - 1) return rim;
      if (y == 1) return top;
      if (y == h - 2) return bottom;
      return body;
    };
  };
  drawRoundedFrame(s, 0, kButtonW, kButtonH, kWhite,
                   key({22, 24, 26}, {96, 102, 108}, {60, 65, 70}, {44, 48, 52}));
  drawRoundedFrame(s, kButtonH, kButtonW, kButtonH, kWhite,
                   key({24, 96, 30}, {190, 255, 180}, {64, 226, 72}, {40, 170, 50}));
}

void drawDecHex(Surface& s) {
  // Drawn plain on the panel, so the rounded corners take the colour of the inset around it.
  const Rgb faces[2] = {{26, 30, 34}, {26, 30, 34}};
  const Rgb inks[2] = {{150, 232, 150}, {255, 190, 70}};
  const char* words[2] = {"DEC", "HEX"};
  for (int f = 0; f < 2; ++f) {
    drawRoundedFrame(s, 16 * f, 32, 16, kPanelShade, [&](int x, int y) {
      if (x == 0 || x == 31 || y == 0 || y == 15) return Rgb{70, 76, 84};
      return faces[f];
    });
    cairo_save(s.cr);
    cairo_rectangle(s.cr, 0, 16 * f, 32, 16);
    cairo_clip(s.cr);
    textMid(s.cr, words[f], 16, 16 * f + 8, Font{10, true}, inks[f], Align::centre);
    cairo_restore(s.cr);
  }
}

// ---------------------------------------------------------------------------------------------
// Resource 105: the algorithm diagrams

// One operator box of a diagram: its centre x and its top.
struct Place {
  double cx, top;
};

struct Algorithm {
  std::array<Place, 4> place;              // M1, C1, M2, C2
  std::vector<std::pair<int, int>> links;  // modulator -> modulated operator
  std::vector<int> carriers;               // operators heard at the output
};

constexpr double kBoxW = 20, kBoxH = 14;

// The OPM's eight connections, as the chip routes them (M1 carries the feedback):
//   0  M1 -> C1 -> M2 -> C2            4  (M1 -> C1) + (M2 -> C2)
//   1  (M1 + C1) -> M2 -> C2           5  M1 -> each of C1, M2, C2; all three heard
//   2  (M1 + (C1 -> M2)) -> C2         6  (M1 -> C1) + M2 + C2
//   3  ((M1 -> C1) + M2) -> C2         7  M1 + C1 + M2 + C2
const std::array<Algorithm, 8>& algorithms() {
  enum { M1, C1, M2, C2 };
  static const std::array<Algorithm, 8> table{{
      {{{{48, 5}, {48, 25}, {48, 45}, {48, 65}}}, {{M1, C1}, {C1, M2}, {M2, C2}}, {C2}},
      {{{{31, 10}, {65, 10}, {48, 38}, {48, 66}}}, {{M1, M2}, {C1, M2}, {M2, C2}}, {C2}},
      {{{{31, 38}, {65, 10}, {65, 38}, {48, 66}}}, {{C1, M2}, {M1, C2}, {M2, C2}}, {C2}},
      {{{{31, 10}, {31, 38}, {65, 38}, {48, 66}}}, {{M1, C1}, {C1, C2}, {M2, C2}}, {C2}},
      {{{{31, 18}, {31, 50}, {65, 18}, {65, 50}}}, {{M1, C1}, {M2, C2}}, {C1, C2}},
      {{{{48, 18}, {20, 50}, {48, 50}, {76, 50}}}, {{M1, C1}, {M1, M2}, {M1, C2}}, {C1, M2, C2}},
      {{{{20, 18}, {20, 50}, {48, 50}, {76, 50}}}, {{M1, C1}}, {C1, M2, C2}},
      {{{{15, 46}, {37, 46}, {59, 46}, {81, 46}}}, {}, {M1, C1, M2, C2}},
  }};
  return table;
}

void drawAlgorithm(cairo_t* cr, const Algorithm& a, double ox) {
  const Rgb wire{22, 40, 66};
  fillRect(cr, ox, 0, 96, 96, kField);
  cairo_save(cr);
  cairo_translate(cr, ox, 0);
  cairo_set_line_width(cr, 1.0);
  auto bottom = [&](int op) { return a.place[op].top + kBoxH; };
  auto x = [&](int op) { return std::round(a.place[op].cx); };

  // Links: down from the modulator, across at half height, down into the target.
  for (const auto& [from, to] : a.links) {
    const double x0 = x(from), y0 = bottom(from);
    const double x1 = x(to), y1 = a.place[to].top;
    const double mid = std::round((y0 + y1) / 2);
    setColour(cr, wire);
    cairo_move_to(cr, x0 + 0.5, y0);
    cairo_line_to(cr, x0 + 0.5, mid + 0.5);
    cairo_line_to(cr, x1 + 0.5, mid + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 - 3);
    cairo_stroke(cr);
    arrowDown(cr, x1, y1, wire);
  }

  // Output: every carrier drops onto a bus that leads to the output arrow.
  double busY = 0, busL = 96, busR = 0;
  for (int op : a.carriers) {
    busY = std::max(busY, bottom(op) + 7);
    busL = std::min(busL, x(op));
    busR = std::max(busR, x(op));
  }
  setColour(cr, wire);
  for (int op : a.carriers) {
    cairo_move_to(cr, x(op) + 0.5, bottom(op));
    cairo_line_to(cr, x(op) + 0.5, busY + 0.5);
  }
  cairo_move_to(cr, busL + 0.5, busY + 0.5);
  cairo_line_to(cr, busR + 0.5, busY + 0.5);
  const double outX = std::round((busL + busR) / 2);
  cairo_move_to(cr, outX + 0.5, busY);
  cairo_line_to(cr, outX + 0.5, 88);
  cairo_stroke(cr);
  arrowDown(cr, outX, 93, wire);
  text(cr, "OUT", outX + 5, 93, Font{9, true}, wire);

  // Feedback of M1: from its output round its left side back into its input.
  {
    const double left = a.place[0].cx - kBoxW / 2 - 4;
    const double top = a.place[0].top - 4;
    const double y = bottom(0) + 3;
    setColour(cr, wire);
    cairo_move_to(cr, x(0) + 0.5, bottom(0));
    cairo_line_to(cr, x(0) + 0.5, y + 0.5);
    cairo_line_to(cr, std::round(left) + 0.5, y + 0.5);
    cairo_line_to(cr, std::round(left) + 0.5, top + 0.5);
    cairo_line_to(cr, x(0) + 0.5, top + 0.5);
    cairo_line_to(cr, x(0) + 0.5, a.place[0].top - 3);
    cairo_stroke(cr);
    arrowDown(cr, x(0), a.place[0].top, wire);
  }

  // Boxes on top of the wires, in the operators' colours.
  for (int op = 0; op < 4; ++op) {
    const double l = std::round(a.place[op].cx - kBoxW / 2), t = a.place[op].top;
    fillRound(cr, l, t, kBoxW, kBoxH, 2, kOperatorColour[op]);
    strokeRound(cr, l, t, kBoxW, kBoxH, 2, Rgb{16, 20, 30});
    textMid(cr, kOperatorName[op], l + kBoxW / 2, t + kBoxH / 2, Font{9.5, true},
            Rgb{250, 250, 250}, Align::centre);
  }
  cairo_restore(cr);
}

void drawAlgorithms(Surface& s) {
  for (int k = 0; k < 8; ++k) drawAlgorithm(s.cr, algorithms()[k], 96.0 * k);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // The pictures of the panel's table, each with its drawing.
  struct Picture {
    int id;
    void (*draw)(Surface&);
  };
  const Picture pictures[] = {
      {koru::kPictureBackground, drawBackground},
      {koru::kPictureAbout, drawAbout},
      {koru::kPictureSliderBackground, drawSliderBackground},
      {koru::kPictureSliderHandle, drawHandle},
      {koru::kPictureButton, drawButton},
      {koru::kPictureAlgorithms, drawAlgorithms},
      {koru::kPictureDecHex, drawDecHex},
  };
  static_assert(std::size(pictures) == std::size(koru::kPanelPictures));
  int failures = 0;
  for (const int percent : koru::kPanelScales) {
    for (const koru::PanelPicture& picture : koru::kPanelPictures) {
      const Picture* p = std::find_if(std::begin(pictures), std::end(pictures),
                                      [&](const Picture& q) { return q.id == picture.id; });
      Surface s(picture.width, picture.height, percent);
      p->draw(s);
      const std::string path = folder + "/" + koru::scaledPictureFile(picture.file, percent);
      if (!s.save(path)) {
        std::fprintf(stderr, "koru-artwork: cannot write %s\n", path.c_str());
        ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
