// The shipped tone bank, played as a musician would try it: every program of the KORU.fxb the
// build puts beside the plug-in is loaded by an instance through the host's folder, holds note 60
// at velocity 100 for two seconds and plays an eight-note chord at velocity 127. What is measured:
// the pitch, the level the note reaches and its first second, the envelope's shape, clipping,
// offsets, and whether two programs sound alike. Some families are tried further, with a few notes
// of their own: the pianos' brightness and release, the distorted tones' cleanliness at C5, the
// pipes' breath at two velocities.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst/midi_event_block.h"
#include "platform/vst/plain_host.h"
#include "plugin/koru.h"
#include "power_spectrum.h"

namespace koru {
namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr double kMiddleC = 261.6255653;  // note 60 in equal temperament, A = 440 Hz

// A new instance, as a host makes one, playing `program` on MIDI channel 1: the notes start at
// the first sample and are held for `held` seconds (all of the `seconds` unless given), then
// released. Returns the left channel (tones play in the centre, so the right one is the same).
// The instance is told the build's folder, which holds KORU.fxb.
std::vector<float> play(int32_t program, const std::vector<int>& notes, int velocity,
                        double seconds, double held = 1e9) {
  vst::plainHostFolder() = KORU_BANK_FOLDER;
  auto instance = std::make_unique<KORU>(vst::plainHost);
  instance->setSampleRate(kRate);
  instance->resume();
  auto events = std::make_unique<vst::MidiEventBlock>();
  events->add(0, 0xC0, program, 0);
  for (const int note : notes) events->add(0, 0x90, note, velocity);
  instance->processEvents(events->list());
  const size_t frames = static_cast<size_t>(seconds * kRate);
  const double release = held * kRate;
  std::vector<float> left(frames + kBlock), right(kBlock);
  for (size_t at = 0; at < frames; at += kBlock) {
    if (release >= static_cast<double>(at) && release < static_cast<double>(at + kBlock)) {
      events->clear();
      const int32_t delta = static_cast<int32_t>(release) - static_cast<int32_t>(at);
      for (const int note : notes) events->add(delta, 0x80, note, 0);
      instance->processEvents(events->list());
    }
    float* out[2] = {left.data() + at, right.data()};
    instance->processReplacing(nullptr, out, kBlock);
  }
  left.resize(frames);
  return left;
}

double rmsDb(const std::vector<float>& x, double from, double to) {
  const size_t a = static_cast<size_t>(from * kRate), b = static_cast<size_t>(to * kRate);
  double sum = 0.0;
  for (size_t i = a; i < b; ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10.0 * std::log10(std::max(sum / static_cast<double>(b - a), 1e-20));
}

// Power spectrum of one second from `from`, Hann-windowed, zero-padded to 2^16 points: bin k is
// k * 44100 / 65536 Hz (0.67 Hz, 4.4 cents at middle C).
constexpr size_t kFftSize = 65536;
std::vector<double> powerSpectrum(const std::vector<float>& x, double from) {
  return test::powerSpectrum(x.data() + static_cast<size_t>(from * kRate), kRate, kFftSize);
}

double binHz(size_t k) { return static_cast<double>(k) * kRate / kFftSize; }
size_t hzBin(double hz) { return static_cast<size_t>(std::lround(hz * kFftSize / kRate)); }

double toDb(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

// The share of a second's power above 4 kHz, from `from`, in dB: where a piano's hammer and a
// pipe's breath live (a note at middle C has its 16th harmonic there).
double aboveFourKilohertzDb(const std::vector<float>& x, double from) {
  const std::vector<double> p = powerSpectrum(x, from);
  double all = 0.0, high = 0.0;
  for (size_t k = hzBin(20.0); k < p.size(); ++k) {
    all += p[k];
    if (k >= hzBin(4000.0)) high += p[k];
  }
  return toDb(high) - toDb(all);
}

// The share of a second's power from `from` that lies away from the harmonics of `f0`, in dB:
// more than an eighth of f0 from every multiple of it, so that vibrato and the beating of
// detuned carriers stay harmonic while partials folded back from above half the sample rate
// (at 44.1 kHz those of C5 land 0.28 of f0 beside a harmonic) and noise do not.
double nonHarmonicDb(const std::vector<float>& x, double from, double f0) {
  const std::vector<double> p = powerSpectrum(x, from);
  double all = 0.0, away = 0.0;
  for (size_t k = hzBin(20.0); k < p.size(); ++k) {
    const double ratio = binHz(k) / f0;
    all += p[k];
    if (ratio < 0.5 || std::fabs(ratio - std::round(ratio)) > 0.125) away += p[k];
  }
  return toDb(away) - toDb(all);
}

// The pitch heard near `hz` against it, in cents: the strongest peak within a semitone of it,
// refined to the centre of its power within 30 cents, where a slow vibrato and the beating of
// slightly detuned carriers average out. `peakBin` receives the peak's bin.
double pitchCents(const std::vector<double>& power, double hz, size_t* peakBin = nullptr) {
  const size_t lo = hzBin(hz * std::pow(2.0, -1.0 / 12)), hi = hzBin(hz * std::pow(2.0, 1.0 / 12));
  const size_t peak = std::max_element(power.begin() + lo, power.begin() + hi + 1) - power.begin();
  double sum = 0.0, moment = 0.0;
  for (size_t k = hzBin(binHz(peak) * std::pow(2.0, -0.025));
       k <= hzBin(binHz(peak) * std::pow(2.0, 0.025)); ++k) {
    sum += power[k];
    moment += power[k] * binHz(k);
  }
  if (peakBin != nullptr) *peakBin = peak;
  return 1200.0 * std::log2(moment / sum / hz);
}

// What the ear takes from a held note.
struct Measured {
  std::string name;
  double reached = 0;          // dBFS RMS of the loudest 100 ms of the two seconds
  double firstSecond = 0;      // dBFS RMS of the first second
  double late = 0;             // dBFS RMS from 1.5 to 2 s
  double afterNineTenths = 0;  // dBFS RMS from 0.9 to 1 s
  double speaks = 0;           // seconds until a 10 ms stretch comes within 3 dB of the loudest
  double meanDb = 0;           // the mean of the two seconds, dBFS: a DC offset
  double pitchCents = 0;       // the fundamental against middle C
  double fundamentalDb = 0;    // its peak against the strongest peak of the spectrum
  double belowDb = 0;          // the strongest peak under 0.9 of middle C (30 Hz up), against it
  std::vector<double> print;   // octave-band levels over four stretches of time, dB
};

Measured measure(int32_t program, const std::string& name) {
  const std::vector<float> x = play(program, {60}, 100, 2.0);
  Measured m;
  m.name = name;
  m.reached = -300;
  for (double t = 0.0; t < 1.95; t += 0.1) m.reached = std::max(m.reached, rmsDb(x, t, t + 0.1));
  m.firstSecond = rmsDb(x, 0.0, 1.0);
  m.late = rmsDb(x, 1.5, 2.0);
  m.afterNineTenths = rmsDb(x, 0.9, 1.0);
  std::vector<double> tenMs;
  for (double t = 0.0; t < 1.995; t += 0.01) tenMs.push_back(rmsDb(x, t, t + 0.01));
  const double loudest = *std::max_element(tenMs.begin(), tenMs.end());
  const auto spoken =
      std::find_if(tenMs.begin(), tenMs.end(), [&](double db) { return db >= loudest - 3.0; });
  m.speaks = 0.01 * static_cast<double>(spoken - tenMs.begin() + 1);
  double mean = 0.0;
  for (const float v : x) mean += v;
  m.meanDb = 20.0 * std::log10(std::max(std::fabs(mean / static_cast<double>(x.size())), 1e-10));

  // The pitch from the second after the attack, or for a note that has faded by then, from its
  // start.
  const bool fading = m.late < m.reached - 10.0;
  const std::vector<double> power = powerSpectrum(x, fading ? 0.03 : 0.5);
  size_t peak = 0;
  m.pitchCents = pitchCents(power, kMiddleC, &peak);
  const double strongest = *std::max_element(power.begin() + hzBin(30.0), power.end());
  m.fundamentalDb = toDb(power[peak]) - toDb(strongest);
  const double below =
      *std::max_element(power.begin() + hzBin(30.0), power.begin() + hzBin(0.9 * kMiddleC));
  m.belowDb = toDb(below) - toDb(power[peak]);

  // A coarse print of the sound: octave bands from 62.5 Hz over 0-0.1, 0.1-0.5, 0.5-1, 1-2 s.
  const double stretches[5] = {0.0, 0.1, 0.5, 1.0, 2.0};
  for (int s = 0; s < 4; ++s) {
    std::vector<float> part(kRate, 0.0f);
    const size_t a = static_cast<size_t>(stretches[s] * kRate);
    const size_t b = static_cast<size_t>(stretches[s + 1] * kRate);
    std::copy(x.begin() + a, x.begin() + b, part.begin());
    const std::vector<double> p = powerSpectrum(part, 0.0);
    for (double edge = 62.5; edge < 16000.0; edge *= 2) {
      double band = 0.0;
      for (size_t k = hzBin(edge); k < hzBin(2 * edge); ++k) band += p[k];
      m.print.push_back(std::max(toDb(band / static_cast<double>(b - a)), -90.0));
    }
  }
  return m;
}

const std::vector<Measured>& bank() {
  static const std::vector<Measured> measured = [] {
    vst::plainHostFolder() = KORU_BANK_FOLDER;
    auto instance = std::make_unique<KORU>(vst::plainHost);
    std::vector<Measured> all;
    for (int32_t p = 0; p < 128; ++p)
      all.push_back(measure(p, instance->instrument().driver().bank[p].name()));
    return all;
  }();
  return measured;
}

// Seconds from the note-off of middle C, held for half a second at velocity 100, until 5 ms of
// the fading note lie 40 dB under the 20 ms before the note-off.
double fortyDbReleaseSeconds(int32_t program) {
  constexpr double kHeld = 0.5, kAfter = 1.0;
  const std::vector<float> x = play(program, {60}, 100, kHeld + kAfter, kHeld);
  const double before = rmsDb(x, kHeld - 0.02, kHeld);
  for (int i = 0; i < static_cast<int>(kAfter / 0.005); ++i) {
    const double t = kHeld + 0.005 * i;
    if (rmsDb(x, t, t + 0.005) < before - 40.0) return t + 0.005 - kHeld;
  }
  return kAfter;
}

// How a family's notes behave, from what the instruments do: struck and plucked ones fade while
// held, bowed, blown and electronic ones hold; pads swell in over a second; effects do either.
enum class Shape { kDecays, kSustains, kSwells, kEffect };

struct Family {
  int first, last;
  const char* name;
  Shape shape;
  bool pitched;  // sounds the written note
  bool noise;    // made of the chip's noise
};

// The General MIDI families in program order, with the programs whose instruments behave unlike
// their family's (distorted guitars and synth basses hold, the orchestra hit is struck).
constexpr Family kFamilies[] = {
    {0, 7, "piano", Shape::kDecays, true, false},
    {8, 15, "chromatic percussion", Shape::kDecays, true, false},
    {16, 23, "organ", Shape::kSustains, true, false},
    {24, 28, "guitar", Shape::kDecays, true, false},
    {29, 30, "distorted guitar", Shape::kSustains, true, false},
    {31, 31, "guitar harmonics", Shape::kDecays, true, false},
    {32, 37, "bass", Shape::kDecays, true, false},
    {38, 39, "synth bass", Shape::kSustains, true, false},
    {40, 44, "bowed strings", Shape::kSustains, true, false},
    {45, 47, "pizzicato, harp, timpani", Shape::kDecays, true, false},
    {48, 54, "ensemble", Shape::kSustains, true, false},
    {55, 55, "orchestra hit", Shape::kDecays, true, false},
    {56, 63, "brass", Shape::kSustains, true, false},
    {64, 71, "reed", Shape::kSustains, true, false},
    {72, 79, "pipe", Shape::kSustains, true, false},
    {80, 87, "synth lead", Shape::kSustains, true, false},
    {88, 95, "synth pad", Shape::kSwells, true, false},
    {96, 103, "synth effects", Shape::kEffect, true, false},
    {104, 108, "ethnic, plucked", Shape::kDecays, true, false},
    {109, 111, "ethnic, blown and bowed", Shape::kSustains, true, false},
    {112, 118, "percussive", Shape::kDecays, true, false},
    {119, 127, "sound effects", Shape::kEffect, false, true},
};

const Family& familyOf(int program) {
  for (const Family& f : kFamilies) {
    if (program >= f.first && program <= f.last) return f;
  }
  return kFamilies[0];
}

std::string describe(int program) {
  return "program " + std::to_string(program) + " \"" + bank()[program].name + "\" (" +
         familyOf(program).name + ")";
}

TEST(ShippedBank, EveryProgramHasANameOfItsOwn) {
  ASSERT_EQ(bank().size(), 128u);
  std::set<std::string> names;
  for (int p = 0; p < 128; ++p) {
    const std::string& name = bank()[p].name;
    EXPECT_NE(name, "init") << "program " << p << ": the bank file was not loaded";
    EXPECT_FALSE(name.empty()) << "program " << p;
    EXPECT_LE(name.size(), 15u) << describe(p);
    EXPECT_TRUE(names.insert(name).second) << describe(p) << ": the name is taken";
  }
}

// The fundamental a listener hears is the written note: the strongest peak near middle C lies
// within 5 cents of it (a detuned pair of carriers spreads 3.5 cents at most, and a held note
// 5 cents off is heard as in tune), it is no more than 20 dB under the strongest overtone, and no
// partial under the note comes within 20 dB of it (which would be heard as a lower pitch).
TEST(ShippedBank, PitchedTonesSoundTheWrittenNote) {
  for (int p = 0; p < 128; ++p) {
    if (!familyOf(p).pitched) continue;
    const Measured& m = bank()[p];
    EXPECT_NEAR(m.pitchCents, 0.0, 5.0) << describe(p);
    EXPECT_GE(m.fundamentalDb, -20.0) << describe(p) << ": the fundamental is lost";
    EXPECT_LE(m.belowDb, -20.0) << describe(p) << ": a partial under the note";
  }
}

// The top octave keeps its pitch: the chip's key codes end at note 96, and the notes above play
// octaves lower on raised multiples. Notes 98-108 of a piano, a glockenspiel, a flute and a
// square lead sound within 5 cents of the written note (they held at 2214 Hz before).
TEST(ShippedBank, NotesAboveTheTopKeyCodeSoundTheWrittenNote) {
  for (const int p : {0, 9, 73, 80}) {
    for (int note = 98; note <= 108; ++note) {
      const double hz = kMiddleC * std::pow(2.0, (note - 60) / 12.0);
      const std::vector<float> x = play(p, {note}, 100, 1.05);
      EXPECT_NEAR(pitchCents(powerSpectrum(x, 0.03), hz), 0.0, 5.0)
          << describe(p) << " note " << note;
    }
  }
}

// One carrier at full level played at velocity 100 gives -28.3 dBFS RMS in the centre of the
// chip's default output (full scale less 18 dB for a hard-panned sine, 3 dB for the centre, 3 dB
// for the RMS of a sine and 4.1 dB for the velocity). The families sit at one level when the
// loudest 100 ms of each note lie within 5 dB under and 4 dB over that. Noise is quieter on this
// chip (its level table is linear and tops out at a quarter of a sine's amplitude, 9 dB less in
// RMS), so the noise effects may lie 9 dB lower. The first second, which the ear takes as the
// note's loudness, is held to a band by how the family speaks: a held note reaches its level within
// a third of a second, a pad swells over a second, a struck note falls within it and an effect may
// do either.
TEST(ShippedBank, FamiliesPlayAtOneLevel) {
  for (int p = 0; p < 128; ++p) {
    const Family& family = familyOf(p);
    const Measured& m = bank()[p];
    EXPECT_LE(m.reached, -24.0) << describe(p);
    EXPECT_GE(m.reached, family.noise ? -42.0 : -33.3) << describe(p);
    double floor = -36.0;
    if (family.shape == Shape::kSwells || family.shape == Shape::kDecays) floor = -42.0;
    if (family.shape == Shape::kEffect) floor = family.noise ? -46.0 : -42.0;
    EXPECT_LE(m.firstSecond, -25.0) << describe(p);
    EXPECT_GE(m.firstSecond, floor) << describe(p);
  }
}

// Struck and plucked notes fade while held: by 1.5 to 2 s at least 6 dB under the level they
// reached. Held ones stay: no more than 4 dB under it then (room for tremolo and the slow
// beating of detuned carriers).
TEST(ShippedBank, StruckTonesDecayAndHeldTonesSustain) {
  for (int p = 0; p < 128; ++p) {
    const Measured& m = bank()[p];
    switch (familyOf(p).shape) {
      case Shape::kDecays:
        EXPECT_LE(m.late, m.reached - 6.0) << describe(p) << " does not decay";
        break;
      case Shape::kSustains:
      case Shape::kSwells:
        EXPECT_GE(m.late, m.reached - 4.0) << describe(p) << " does not sustain";
        break;
      case Shape::kEffect:
        break;
    }
  }
}

// Eight voices, a spread C major chord over three octaves at velocity 127, for two seconds: the
// chip clips at full scale (a clipped sample is exactly 1.0), so every sample stays under it.
TEST(ShippedBank, EightVoicesAtFullVelocityDoNotClip) {
  const std::vector<int> chord = {36, 43, 48, 55, 60, 64, 67, 72};
  for (int p = 0; p < 128; ++p) {
    const std::vector<float> x = play(p, chord, 127, 2.0);
    float peak = 0.0f;
    for (const float v : x) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1.0f) << describe(p);
  }
}

// The largest difference between the prints of two programs, dB; and the same over the bands a
// listener hears in a stretch: those within 30 dB of the loudest band of that stretch in either
// program (a band further down sits under the loud ones' masking).
double distance(int a, int b) {
  double largest = 0.0;
  for (size_t i = 0; i < bank()[a].print.size(); ++i) {
    largest = std::max(largest, std::fabs(bank()[a].print[i] - bank()[b].print[i]));
  }
  return largest;
}

double heardDistance(int a, int b) {
  constexpr size_t kBands = 8;  // octave bands from 62.5 Hz to 16 kHz in each stretch
  const std::vector<double>&x = bank()[a].print, &y = bank()[b].print;
  double largest = 0.0;
  for (size_t stretch = 0; stretch < x.size(); stretch += kBands) {
    const double loudest = std::max(*std::max_element(&x[stretch], &x[stretch] + kBands),
                                    *std::max_element(&y[stretch], &y[stretch] + kBands));
    for (size_t i = stretch; i < stretch + kBands; ++i) {
      if (std::max(x[i], y[i]) >= loudest - 30.0) {
        largest = std::max(largest, std::fabs(x[i] - y[i]));
      }
    }
  }
  return largest;
}

// Two programs sound alike when no octave band in no stretch of the note differs by 3 dB, a
// difference a listener just notices.
TEST(ShippedBank, NoTwoTonesSoundAlike) {
  for (int a = 0; a < 128; ++a) {
    for (int b = a + 1; b < 128; ++b) {
      EXPECT_GE(distance(a, b), 3.0) << describe(a) << " and " << describe(b) << " sound alike";
    }
  }
}

// A piano's hammer gives the first second of a note at middle C an edge above 4 kHz (a sampled
// grand keeps about -24 dB of its power there): the grand keeps at least -40 dB there, and the
// bright piano is clearly brighter, by 6 dB.
TEST(ShippedBank, PianosCarryTheHammersEdge) {
  const double grand = aboveFourKilohertzDb(play(0, {60}, 100, 1.0), 0.0);
  const double bright = aboveFourKilohertzDb(play(1, {60}, 100, 1.0), 0.0);
  EXPECT_GE(grand, -40.0) << describe(0) << " is dull";
  EXPECT_GE(bright, grand + 6.0) << describe(1) << " is no brighter than " << describe(0);
}

// A damper takes a piano string's sound away quickly but not at once: 40 dB down between 150 and
// 300 ms after the key comes up (a sampled grand takes about 210 ms). Faster sounds chopped off,
// slower smears the next chord.
TEST(ShippedBank, PianosFadeAfterTheKeyLikeADampedString) {
  for (const int p : {0, 1, 2, 3}) {
    const double seconds = fortyDbReleaseSeconds(p);
    EXPECT_GE(seconds, 0.15) << describe(p) << " stops dead";
    EXPECT_LE(seconds, 0.30) << describe(p) << " rings on after the key";
  }
}

// Distorted tones are loud in their harmonics, not in partials folded back from above half the
// sample rate or feedback noise: held at C5, where a folded partial lands well off the harmonics,
// under 3% of the power (-30 dB) lies away from them. Overdriven they still hold.
TEST(ShippedBank, DistortedTonesStayHarmonic) {
  for (const int p : {29, 30, 84}) {
    EXPECT_LE(nonHarmonicDb(play(p, {72}, 100, 1.5), 0.5, 2.0 * kMiddleC), -30.0) << describe(p);
  }
}

// Struck bars, tines and drums die away within a second: 0.9 s after the stroke, 30 dB under the
// level they reached (sampled ones are 44 to 60 dB down by then); the timpani and a small bell
// may ring a little longer, 20 dB down.
TEST(ShippedBank, StruckTonesDieAwayWithinASecond) {
  struct Case {
    int program;
    double fallDb;
  };
  for (const Case c :
       {Case{12, 30.0}, Case{108, 30.0}, Case{114, 30.0}, Case{47, 20.0}, Case{112, 20.0}}) {
    const Measured& m = bank()[c.program];
    EXPECT_LE(m.afterNineTenths, m.reached - c.fallDb) << describe(c.program) << " rings on";
  }
}

// A pipe's breath is a hint under its tone, not a hiss beside it: at velocity 100 the power above
// 4 kHz of the first second at middle C (the tone's own harmonics there are far weaker) stays
// under -30 dB of the note (sampled flutes keep -43 to -60 dB). And a softer note is less breathy:
// at velocity 40 that share is at least 6 dB lower than at 100.
TEST(ShippedBank, PipesBreatheQuietlyAndLessWhenPlayedSoftly) {
  for (const int p : {72, 73, 74, 75, 76, 77, 78, 79, 82, 83}) {
    const double loud = aboveFourKilohertzDb(play(p, {60}, 100, 1.0), 0.0);
    const double soft = aboveFourKilohertzDb(play(p, {60}, 40, 1.0), 0.0);
    EXPECT_LE(loud, -30.0) << describe(p) << " hisses";
    EXPECT_LE(soft, loud - 6.0) << describe(p) << ": the breath does not follow velocity";
  }
}

// Instruments a listener tells apart at once, whose tones once came out close: over the bands a
// listener hears, they differ by 5 dB somewhere, well beyond the 3 dB every pair must keep. The
// four flutes among them: piccolo, flute, recorder and pan flute, each pair of them.
TEST(ShippedBank, NeighbouringInstrumentsAreToldApart) {
  const std::pair<int, int> pairs[] = {{68, 111}, {68, 69}, {81, 87}, {72, 73}, {72, 74},
                                       {72, 75},  {73, 74}, {73, 75}, {74, 75}};
  for (const auto& [a, b] : pairs) {
    EXPECT_GE(heardDistance(a, b), 5.0) << describe(a) << " and " << describe(b);
  }
}

// Brass speaks: every brass program comes within 3 dB of its loudest within 0.15 s; a slower
// swell belongs to pads.
TEST(ShippedBank, BrassSpeaksAtOnce) {
  for (int p = 56; p <= 63; ++p) EXPECT_LE(bank()[p].speaks, 0.15) << describe(p);
}

// A note carries no offset: one that does eats headroom and thumps at the start of the note.
// Every program's mean lies 20 dB under its level (a tenth of its RMS amplitude), and the choir
// pad, whose detuned carrier once drew a slowly turning offset from its modulator, under -70
// dBFS.
TEST(ShippedBank, NotesCarryNoOffset) {
  for (int p = 0; p < 128; ++p) {
    EXPECT_LE(bank()[p].meanDb, bank()[p].reached - 20.0) << describe(p);
  }
  EXPECT_LE(bank()[91].meanDb, -70.0) << describe(91);
}

}  // namespace
}  // namespace koru
