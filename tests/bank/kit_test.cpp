// The drum kit built into the plug-in, played as a General MIDI song plays it: an instance gets
// GM System On as a system exclusive event, then each percussion note on MIDI channel 10 at
// velocity 100. What is measured: the level the hit reaches, its spectral centroid (where its
// power lies), its spread and how it dies away; the families must sound like themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst/midi_event_block.h"
#include "plugin/koru.h"
#include "power_spectrum.h"

namespace koru {
namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr double kSeconds = 3.0;

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return 2400;
    case vst::audioMasterWantMidi:
      return 1;
    default:
      return 0;
  }
}

constexpr uint8_t kGeneralMidiOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

// One hit of `note` on channel 10, let go after 10 ms as drum parts often are; the mid signal.
std::vector<float> hit(int32_t note) {
  auto instance = std::make_unique<KORU>(hostCallback);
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

// Spectra of 2^15 points: bin k is k * 44100 / 32768 Hz.
constexpr size_t kFftSize = 32768;
double binHz(size_t k) { return static_cast<double>(k) * kRate / kFftSize; }

struct Hit {
  int32_t note = 0;
  double level = 0;     // dBFS RMS of the loudest 50 ms
  double centroid = 0;  // Hz, over the first 250 ms, from 20 Hz up
  double low = 0;       // Hz under which 10 % of that power lies
  double high = 0;      // Hz under which 90 % of it lies
  double tail = 0;      // dB of the last 250 ms against the loudest 50 ms
};

Hit measure(int32_t note) {
  const std::vector<float> x = hit(note);
  Hit h;
  h.note = note;
  const size_t window = kRate / 20;
  h.level = -300.0;
  for (size_t at = 0; at + window <= x.size(); at += window / 2) {
    h.level = std::max(h.level, rmsDb(x, at, window));
  }
  h.tail = rmsDb(x, x.size() - kRate / 4, kRate / 4) - h.level;
  const std::vector<double> power = test::powerSpectrum(x.data(), kRate / 4, kFftSize);
  double total = 0.0, moment = 0.0;
  const size_t first = static_cast<size_t>(20.0 * kFftSize / kRate);
  for (size_t k = first; k < power.size(); ++k) {
    total += power[k];
    moment += power[k] * binHz(k);
  }
  h.centroid = moment / total;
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

// General MIDI's percussion notes, 35 (Acoustic Bass Drum) to 81 (Open Triangle).
constexpr int32_t kFirstNote = 35;
constexpr int32_t kLastNote = 81;

const std::vector<Hit>& kit() {
  static const std::vector<Hit> measured = [] {
    std::vector<Hit> all;
    for (int32_t n = kFirstNote; n <= kLastNote; ++n) all.push_back(measure(n));
    return all;
  }();
  return measured;
}

const Hit& of(int32_t note) { return kit()[static_cast<size_t>(note - kFirstNote)]; }

std::string describe(const Hit& h) {
  char text[160];
  std::snprintf(text, sizeof text,
                "note %d: level %.1f dB, centroid %.0f Hz, 10-90 %% %.0f-%.0f Hz, tail %.1f dB",
                h.note, h.level, h.centroid, h.low, h.high, h.tail);
  return text;
}

// Every note sounds, no louder or softer than 6 dB from the kit's median, and has died away (40 dB
// under its loudest) by the end of three seconds, although its key was let go after 10 ms: a
// drum's length is its own.
TEST(DrumKit, EveryNoteSoundsAtOneLevelAndDiesAway) {
  std::vector<double> levels;
  for (const Hit& h : kit()) levels.push_back(h.level);
  std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
  const double median = levels[levels.size() / 2];
  EXPECT_GT(median, -45.0) << "the kit is nearly silent";
  for (const Hit& h : kit()) {
    if (std::getenv("KORU_KIT_PRINT")) std::printf("%s\n", describe(h).c_str());
    EXPECT_NEAR(h.level, median, 6.0) << describe(h) << "; the kit's median is " << median;
    EXPECT_LT(h.tail, -40.0) << describe(h) << " still rings";
  }
}

// The families a listener knows them by: kicks and low toms are low (centroid under 250 Hz),
// hi-hats and cymbals bright (over 4 kHz), snares broad (their middle 80 % of power spans more
// than three octaves, body and rattle).
TEST(DrumKit, FamiliesSoundLikeThemselves) {
  struct Family {
    const char* name;
    std::vector<int32_t> notes;
    double lowestCentroid, highestCentroid;
    double widestOctaves;  // 0: no spread asked
  };
  const Family families[] = {
      {"kick", {35, 36}, 0.0, 250.0, 0.0},
      {"low tom", {41, 43, 45}, 0.0, 250.0, 0.0},
      {"hi-hat", {42, 44, 46}, 4000.0, 20000.0, 0.0},
      {"cymbal", {49, 51, 52, 55, 57, 59}, 4000.0, 20000.0, 0.0},
      {"snare", {38, 40}, 0.0, 20000.0, 3.0},
  };
  for (const Family& family : families) {
    for (const int32_t note : family.notes) {
      const Hit& h = of(note);
      EXPECT_GE(h.centroid, family.lowestCentroid) << family.name << ", " << describe(h);
      EXPECT_LE(h.centroid, family.highestCentroid) << family.name << ", " << describe(h);
      if (family.widestOctaves > 0.0) {
        EXPECT_GE(std::log2(h.high / h.low), family.widestOctaves)
            << family.name << " is not broad, " << describe(h);
      }
    }
  }
}

}  // namespace
}  // namespace koru
