// The drum kit built into the plug-in, played as a General MIDI song plays it: an instance gets
// GM System On as a system exclusive event, then each percussion note on MIDI channel 10 at
// velocity 100. What is measured: the power of the hit's first 250 ms against the kit's core
// (kick, snare, closed hi-hat), its spectral centroid (where its power lies), its spread, how fast
// it falls and whether it dies away. Every note must sit in the kit where FluidSynth's FluidR3 GM
// SoundFont puts it, the General MIDI synthesizer most listeners know.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst/midi_event_block.h"
#include "platform/vst/plain_host.h"
#include "plugin/koru.h"
#include "power_spectrum.h"

namespace koru {
namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr double kSeconds = 3.0;

constexpr uint8_t kGeneralMidiOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

// One hit of `note` on channel 10, let go after 10 ms as drum parts often are; the mid signal.
std::vector<float> hit(int32_t note) {
  auto instance = std::make_unique<KORU>(vst::plainHost);
  instance->setSampleRate(kRate);
  instance->resume();
  auto events = std::make_unique<vst::MidiEventBlock>();
  events->addSysEx(0, kGeneralMidiOn, sizeof kGeneralMidiOn);
  events->add(1, 0x99, note, 100);
  events->add(441, 0x89, note, 0);
  instance->processEvents(events->list());
  const size_t frames = static_cast<size_t>(kSeconds * kRate);
  std::vector<float> mid(frames + kBlock), left(kBlock), right(kBlock);
  for (size_t at = 0; at < frames; at += kBlock) {
    float* out[2] = {left.data(), right.data()};
    instance->processReplacing(nullptr, out, kBlock);
    for (int32_t i = 0; i < kBlock; ++i) mid[at + i] = 0.5f * (left[i] + right[i]);
  }
  mid.resize(frames);
  return mid;
}

double rmsDb(const std::vector<float>& x, size_t from, size_t count) {
  double sum = 0.0;
  for (size_t i = from; i < from + count; ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10.0 * std::log10(std::max(sum / static_cast<double>(count), 1e-20));
}

// The first 250 ms of a hit: the window its power and spectrum are measured over.
constexpr size_t kWindow = kRate / 4;

// Spectra of 2^16 points: bin k is k * 44100 / 65536 Hz.
constexpr size_t kFftSize = 65536;
double binHz(size_t k) { return static_cast<double>(k) * kRate / kFftSize; }

// The power spectrum of a hit's first 250 ms, weighing every moment alike: a drum's attack is at
// the start of the window, where a Hann window would weigh it nothing. So the window sits in the
// middle of a silent stretch five times its length, where the Hann curve stays within 0.9..1.
std::vector<double> hitSpectrum(const std::vector<float>& x) {
  std::vector<float> padded(5 * kWindow, 0.0f);
  std::copy(x.begin(), x.begin() + kWindow, padded.begin() + 2 * kWindow);
  return test::powerSpectrum(padded.data(), padded.size(), kFftSize);
}

struct Hit {
  int32_t note = 0;
  double power = 0;     // dBFS, mean power of the first 250 ms
  double centroid = 0;  // Hz, over the first 250 ms, from 20 Hz up
  double low = 0;       // Hz under which 10 % of that power lies
  double high = 0;      // Hz under which 90 % of it lies
  double above100 = 0;  // share of that power above 100 Hz
  double under400 = 0;  // share of it from 20 to 400 Hz
  double above2k = 0;   // share of it above 2 kHz
  double fall = 0;      // seconds from the loudest 5 ms until the 5 ms power stays 40 dB under it
  double tail = 0;      // dB of the last 250 ms against the loudest 5 ms
};

Hit measure(int32_t note) {
  const std::vector<float> x = hit(note);
  Hit h;
  h.note = note;
  h.power = rmsDb(x, 0, kWindow);
  const size_t step = kRate / 200;
  std::vector<double> frames;
  for (size_t at = 0; at + step <= x.size(); at += step) frames.push_back(rmsDb(x, at, step));
  const size_t peak =
      static_cast<size_t>(std::max_element(frames.begin(), frames.end()) - frames.begin());
  size_t last = peak;
  for (size_t i = peak; i < frames.size(); ++i) {
    if (frames[i] > frames[peak] - 40.0) last = i;
  }
  h.fall = static_cast<double>((last + 1 - peak) * step) / kRate;
  h.tail = rmsDb(x, x.size() - kRate / 4, kRate / 4) - frames[peak];
  const std::vector<double> power = hitSpectrum(x);
  double total = 0.0, moment = 0.0, above100 = 0.0, under400 = 0.0, above2k = 0.0;
  const size_t first = static_cast<size_t>(20.0 * kFftSize / kRate);
  for (size_t k = first; k < power.size(); ++k) {
    total += power[k];
    moment += power[k] * binHz(k);
    if (binHz(k) > 100.0) above100 += power[k];
    if (binHz(k) < 400.0) under400 += power[k];
    if (binHz(k) > 2000.0) above2k += power[k];
  }
  h.centroid = moment / total;
  h.above100 = above100 / total;
  h.under400 = under400 / total;
  h.above2k = above2k / total;
  double sum = 0.0;
  for (size_t k = first; k < power.size(); ++k) {
    sum += power[k];
    if (h.low == 0.0 && sum >= 0.1 * total) h.low = binHz(k);
    if (sum >= 0.9 * total) {
      h.high = binHz(k);
      break;
    }
  }
  return h;
}

// The percussion notes: General MIDI's 35 (Acoustic Bass Drum) to 81 (Open Triangle) and the GS
// and GM2 kits' 27 (High Q) to 34 (Metronome Bell) and 82 (Shaker) to 87 (Open Surdo).
constexpr int32_t kFirstNote = 27;
constexpr int32_t kLastNote = 87;

const std::vector<Hit>& kit() {
  static const std::vector<Hit> measured = [] {
    std::vector<Hit> all;
    for (int32_t n = kFirstNote; n <= kLastNote; ++n) all.push_back(measure(n));
    return all;
  }();
  return measured;
}

const Hit& of(int32_t note) { return kit()[static_cast<size_t>(note - kFirstNote)]; }

// The kit's core, the three notes every drum part plays: kick, snare and closed hi-hat; dB of the
// mean of their powers.
double corePower() {
  double sum = 0.0;
  for (const int32_t note : {36, 38, 42}) sum += std::pow(10.0, of(note).power / 10.0);
  return 10.0 * std::log10(sum / 3.0);
}

std::string describe(const Hit& h) {
  char text[240];
  std::snprintf(text, sizeof text,
                "note %d: %.1f dB against the core, centroid %.0f Hz, 10-90 %% %.0f-%.0f Hz, "
                "above 100 Hz %.2f, under 400 Hz %.2f, above 2 kHz %.2f, falls 40 dB in %.2f s, "
                "tail %.1f dB",
                h.note, h.power - corePower(), h.centroid, h.low, h.high, h.above100, h.under400,
                h.above2k, h.fall, h.tail);
  return text;
}

// Where FluidR3 puts each note, played alone at velocity 100 by FluidSynth 2 with its default
// settings and measured as above: the power of its first 250 ms against the kit's core (dB) and
// its centroid (Hz). A note sits in the kit as FluidR3's does when its level is within 3 dB of
// that and its centroid within a factor of 1.5: a drum part then keeps its balance and colour
// whichever of the two plays it.
struct Place {
  int32_t note;
  double level;
  double centroid;
};
constexpr Place kFluidR3[] = {
    {27, -4.0, 499},     // High Q
    {28, 2.7, 4754},     // Slap
    {29, -1.6, 200},     // Scratch Push
    {30, -1.8, 512},     // Scratch Pull
    {31, -6.5, 4544},    // Sticks
    {32, -11.1, 1106},   // Square Click
    {33, -12.3, 5523},   // Metronome Click
    {34, 2.4, 5665},     // Metronome Bell
    {35, 1.3, 129},      // Acoustic Bass Drum
    {36, 1.1, 134},      // Bass Drum 1
    {37, -3.7, 3462},    // Side Stick
    {38, 2.2, 626},      // Acoustic Snare
    {39, 1.0, 2610},     // Hand Clap
    {40, -0.5, 993},     // Electric Snare
    {41, 5.5, 226},      // Low Floor Tom
    {42, -11.8, 11010},  // Closed Hi-Hat
    {43, 6.6, 249},      // High Floor Tom
    {44, -10.8, 10236},  // Pedal Hi-Hat
    {45, 1.9, 205},      // Low Tom
    {46, -10.2, 7315},   // Open Hi-Hat
    {47, 2.3, 200},      // Low-Mid Tom
    {48, 2.0, 208},      // Hi-Mid Tom
    {49, 0.9, 4812},     // Crash Cymbal 1
    {50, 0.7, 212},      // High Tom
    {51, -7.1, 8168},    // Ride Cymbal 1
    {52, -2.4, 4777},    // Chinese Cymbal
    {53, -7.2, 4152},    // Ride Bell
    {54, 0.6, 10587},    // Tambourine
    {55, -3.6, 6698},    // Splash Cymbal
    {56, -2.7, 1607},    // Cowbell
    {57, 0.1, 5318},     // Crash Cymbal 2
    {58, 2.0, 5078},     // Vibraslap
    {59, -7.5, 9145},    // Ride Cymbal 2
    {60, -1.8, 1029},    // Hi Bongo
    {61, 0.1, 701},      // Low Bongo
    {62, -4.5, 1011},    // Mute Hi Conga
    {63, 1.3, 417},      // Open Hi Conga
    {64, 3.3, 273},      // Low Conga
    {65, 1.4, 1291},     // High Timbale
    {66, 3.2, 949},      // Low Timbale
    {67, -4.6, 5829},    // High Agogo
    {68, -4.8, 4503},    // Low Agogo
    {69, -1.0, 12574},   // Cabasa
    {70, -4.3, 10561},   // Maracas
    {71, 1.6, 3450},     // Short Whistle
    {72, 4.1, 2820},     // Long Whistle
    {73, -2.5, 4010},    // Short Guiro
    {74, -4.2, 3865},    // Long Guiro
    {75, -0.7, 2193},    // Claves
    {76, -1.4, 1619},    // Hi Wood Block
    {77, -0.8, 1308},    // Low Wood Block
    {78, 6.9, 613},      // Mute Cuica
    {79, 11.1, 310},     // Open Cuica
    {80, -3.9, 11666},   // Mute Triangle
    {81, -0.3, 11109},   // Open Triangle
    {82, -4.2, 11114},   // Shaker
    {83, 1.0, 8655},     // Jingle Bell
    {84, -21.3, 9833},   // Bell Tree
    {85, -8.3, 2966},    // Castanets
    {86, 4.7, 107},      // Mute Surdo
    {87, 8.5, 96},       // Open Surdo
};

TEST(DrumKit, EveryNoteSitsWhereFluidR3PutsIt) {
  const double core = corePower();
  EXPECT_GT(core, -50.0) << "the kit is nearly silent";
  for (const Place& place : kFluidR3) {
    const Hit& h = of(place.note);
    if (std::getenv("KORU_KIT_PRINT")) std::printf("%s\n", describe(h).c_str());
    EXPECT_NEAR(h.power - core, place.level, 3.0)
        << describe(h) << "; FluidR3 puts it at " << place.level << " dB";
    EXPECT_LT(std::fabs(std::log(h.centroid / place.centroid)), std::log(1.5))
        << describe(h) << "; FluidR3's centroid is " << place.centroid << " Hz";
  }
}

// A drum ignores its note-off (the key was let go after 10 ms): each dies away by itself, 40 dB
// under its loudest by the end of three seconds.
TEST(DrumKit, EveryNoteDiesAway) {
  for (const Hit& h : kit()) EXPECT_LT(h.tail, -40.0) << describe(h) << " still rings";
}

// The drums a listener knows by more than level and centroid.
// - A kick is a thump and a beater: it falls 40 dB within half a second (FluidR3's within 0.25 s;
//   a kick that rings on blurs the bass line), and at least a tenth of its first 250 ms lies above
//   100 Hz (a third in FluidR3's; a sine thump at the kick's 55-65 Hz pitch puts almost none
//   there).
// - A snare is a body and a rattle: more than half of its power lies under 400 Hz (its shell,
//   two thirds or more in FluidR3's) and at least 2 % above 2 kHz (the wires); its middle 80 % of
//   power spans more than three octaves.
TEST(DrumKit, KicksHaveABeaterAndSnaresABody) {
  for (const int32_t note : {35, 36}) {
    const Hit& h = of(note);
    EXPECT_LT(h.fall, 0.5) << "the kick rings on, " << describe(h);
    EXPECT_GT(h.above100, 0.1) << "the kick has no beater, " << describe(h);
  }
  for (const int32_t note : {38, 40}) {
    const Hit& h = of(note);
    EXPECT_GT(h.under400, 0.5) << "the snare has no body, " << describe(h);
    EXPECT_GT(h.above2k, 0.02) << "the snare has no wires, " << describe(h);
    EXPECT_GE(std::log2(h.high / h.low), 3.0) << "the snare is not broad, " << describe(h);
  }
}

}  // namespace
}  // namespace koru
