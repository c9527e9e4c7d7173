// Where a modulation envelope starts and how the tick moves it, checked two ways: the cases a
// musician meets (a note on a fresh or a reused voice after the envelope was set up), and the
// driver's tick beside a plain form of it, over a long random stream of notes and controllers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "driver_fixture.h"

namespace koru {
namespace {

using test::DriverFixture;
using test::Write;

// The control tick as the algorithm states it, with nothing deferred or cached: every envelope
// is evaluated and then advanced, every level and pitch write evaluates the envelopes it reads
// again, and the chip LFO rate reads the value the envelopes hold at that moment.
void plainTick(ToneDriver& d) {
  d.curOffset = 0;
  std::vector<int32_t> order;
  if (d.polyMode) {
    for (int32_t i = 0; i < d.freeVoices.size(); ++i) order.push_back(d.freeVoices[i]);
    for (int32_t i = 0; i < d.activeVoices.size(); ++i) order.push_back(d.activeVoices[i]);
  } else {
    for (int32_t v = 0; v < ToneDriver::kVoices; ++v) order.push_back(v);
  }
  std::array<int64_t, 8> envMax{};
  std::array<int64_t, 8> lfoMax{};
  std::array<int64_t, 8> rateBase;
  rateBase.fill(-1);
  for (const int32_t h : order) {
    VoiceState& voice = d.voices[h];
    const int32_t c = voice.channel;
    ChannelState& ch = d.channels[c];
    if (voice.portaOffset != 0) {
      if (voice.portaOffset < -1023) {
        voice.portaOffset += voice.portaStep;
      } else if (voice.portaOffset > 1023) {
        voice.portaOffset -= voice.portaStep;
      } else {
        voice.portaOffset = 0;
      }
    }
    for (int32_t k = 0; k < 2; ++k) {
      if (voice.softLfoDelay[k] > 0) {
        if (voice.softLfoDelay[k] == 1) {
          voice.softLfo[k].setChannelSensitivity((ch.softLfo[k].pms << 4) | ch.softLfo[k].ams, h);
          if (ch.softLfo[k].sync) {
            voice.softLfo[k].stop();
            voice.softLfo[k].start();
          }
        }
        voice.softLfoDelay[k] -= 1;
      }
      voice.softLfo[k].step(d.chip->noiseSeed);
    }
    for (int32_t e = 0; e < EnvelopeBank::kCount; ++e) {
      EnvelopeState state = voice.envelopes.get(e);
      ToneDriver::envelopeStep(state);
      voice.envelopes.set(e, state);
    }
    const float g = d.chip->detectorGain[c];
    voice.compAttenuation = g > 0.0f ? -8.0f * std::log2(g * g * ch.makeupGain) : 0.0f;
    if (voice.velocity > 0) {
      const ToneData eff = d.effectiveTone(c, voice.program);
      for (int32_t s = 0; s < 4; ++s) d.writeOperatorLevel(d.baseLevel(eff, c, s), h, s);
      d.writePitch(h);
      if (c == 0) {
        const int32_t i = d.hardware != nullptr ? 0 : h;
        rateBase[i] = int64_t{eff.get(ToneData::kLFRQ)} * 128 + ch.lfoRate;
        bool set = false;
        if (ch.softLfo[0].target & kTargetLfoFrequency) {
          lfoMax[i] = voice.softLfo[0].amOut[h] * 128;
          set = true;
        }
        const int32_t lfo1 = voice.softLfo[1].amOut[h] * 128;
        if ((ch.softLfo[1].target & kTargetLfoFrequency) && (!set || lfo1 > lfoMax[i])) {
          lfoMax[i] = lfo1;
        }
        for (int32_t e = 0; e < ChannelState::kEnvelopes; ++e) {
          if (ch.envelopes[e].target & kTargetLfoFrequency) {
            envMax[i] =
                std::max(envMax[i], int64_t{ch.envelopes[e].depth} * voice.envelopes.value(e));
          }
        }
      }
    }
    d.writePan(ch.pan, h);
    if (voice.lfoDelayCount != 0) {
      if (voice.lfoDelayCount == 1) {
        const ToneData eff = d.effectiveTone(c, voice.program);
        d.writeRegister(0x00, h);
        if (ch.lfoSync) d.writeRegister(0x01, 2);
        d.writeRegister(0x38 + h,
                        ((eff.get(ToneData::kPMS) << 4) | (eff.get(ToneData::kAMS) & 3)) & 0xFF);
        if (ch.lfoSync) d.writeRegister(0x01, 0);
      }
      voice.lfoDelayCount -= 1;
    }
  }
  for (int32_t v = 0; v < 8; ++v) {
    if (rateBase[v] == -1) continue;
    const int64_t f = ((envMax[v] + lfoMax[v]) >> 9) + (((rateBase[v] & 0x3FFFF) - 0x4000) >> 7);
    if (d.hardware == nullptr || d.voices[v].channel == 0) {
      d.writeRegister(0x00, v);
      d.writeRegister(0x18, static_cast<int32_t>(std::clamp<int64_t>(f, 0, 255)));
    }
  }
}

// The envelope set up by the direct-edit controllers of MIDI channel 1 in the reported case:
// envelope 0 at depth 127 on the carriers, segment 0 ten seconds long from the start up to 127,
// a sustain of 100.
void setUpFadeIn(ToneDriver& d) {
  for (const auto& [controller, value] :
       {std::pair{79, 0}, {95, 127}, {102, 1}, {104, 127}, {105, 127}, {111, 100}}) {
    d.controlChange(0, controller, value);
  }
}

int32_t carrierLevelWritten(const std::vector<Write>& writes, int32_t voice) {
  int32_t level = -1;
  for (const Write& w : writes) {
    if (w.reg == 0x78 + voice) level = w.data;
  }
  return level;
}

// A new note's envelope glides from the value the voice's envelope held, which is 0 for one
// whose previous envelope ended at 0; a voice that never played starts from 0 too, even when the
// tick has moved its idle envelopes to a sustain that live controllers gave them. At the note-on
// the carrier is attenuated by the full depth (1024 * 127 / 1024 = 127 steps) and fades in from
// there. Computing that start from the new levels at the old position (the sustain of 100 ->
// start 100) gave the note at TL 28 from its first sample; so did gliding on from an idle voice's
// drifted sustain.
TEST(EnvelopeStart, NewNoteStartsFromWhatThePreviousNoteLeft) {
  struct Case {
    const char* name;
    bool reused;      // the voice played MIDI channel 2 before
    int ticksBefore;  // idle ticks between the controllers and the note
  };
  for (const Case& c :
       {Case{"fresh voice", false, 0}, Case{"voice reused from another channel", true, 0},
        Case{"fresh voice after an idle tick", false, 1},
        Case{"fresh voice after many idle ticks", false, 50}}) {
    DriverFixture f;
    if (c.reused) {
      for (int v = 0; v < 8; ++v) f.driver->noteOn(1, 40 + v, 100);
      for (int t = 0; t < 5; ++t) f.driver->tick();
      for (int v = 0; v < 8; ++v) f.driver->noteOff(1, 40 + v);
    }
    for (int t = 0; t < 20; ++t) f.driver->tick();
    setUpFadeIn(*f.driver);
    for (int t = 0; t < c.ticksBefore; ++t) f.driver->tick();
    f.takeWrites();
    f.driver->noteOn(0, 69, 127);
    const int32_t v = f.driver->findVoice(0, 69);
    ASSERT_NE(v, -1) << c.name;
    EXPECT_EQ(f.driver->voices[v].channel, 0) << c.name;
    EXPECT_EQ(f.driver->voices[v].envelopes.get(0).start, 0) << c.name << ": nothing was left";
    EXPECT_EQ(carrierLevelWritten(f.takeWrites(), v), 127) << c.name << ": silent at first";
    // Ten ticks into the 1000-tick rise the value is 10 * 127 * 8 / 1000 = 10, so the carrier is
    // attenuated by (1024 - 10) * 127 / 1024 = 125.8 steps: TL 126, still fading in.
    for (int t = 0; t < 10; ++t) f.driver->tick();
    EXPECT_EQ(carrierLevelWritten(f.takeWrites(), v), 126) << c.name;
  }
}

// An envelope aimed only at the chip LFO's rate is evaluated at note-on on every channel, also
// where a real chip lets only MIDI channel 1 write that rate: level 41 with a zero-length first
// segment is the value 41 * 8 = 328 at once, and the release after it starts from 41.
TEST(EnvelopeStart, LfoRateEnvelopeIsEvaluatedWhereItsWriteIsSkipped) {
  for (const bool attached : {false, true}) {
    DriverFixture f;
    test::RecordingDevice device;
    if (attached) f.driver->hardware = &device;
    f.driver->controlChange(1, 102, 64);
    f.driver->controlChange(1, 105, 41);
    f.driver->noteOn(1, 88, 100);
    const int32_t v = f.driver->findVoice(1, 88);
    ASSERT_NE(v, -1);
    EXPECT_EQ(f.driver->voices[v].envelopes.value(0), 328) << "device attached: " << attached;
    f.driver->noteOff(1, 88);
    EXPECT_EQ(f.driver->voices[v].envelopes.get(0).start, 41) << "device attached: " << attached;
  }
}

// A live edit of a running envelope's level or time, and a note-off before the next tick: the
// release starts from the value the envelope had reached, not from one recomputed with the edit.
TEST(EnvelopeStart, ReleaseAfterALiveEditStartsFromTheValueReached) {
  for (const int controller : {104, 105, 111, 113}) {
    DriverFixture f;
    f.driver->controlChange(0, 79, 2);
    f.driver->controlChange(0, 95, 0);  // depth 0: nothing reads it while it runs
    f.driver->controlChange(0, 102, 4);
    f.driver->controlChange(0, 104, 64);  // segment 0: 64 * 64 * 1000 / 16129 = 253 ticks
    f.driver->controlChange(0, 105, 120);
    f.driver->noteOn(0, 60, 100);
    for (int t = 0; t < 100; ++t) f.driver->tick();
    f.driver->controlChange(0, controller, 10);
    f.driver->noteOff(0, 60);
    // 100 ticks into segment 0 from 0 toward 120 over 253 ticks: 100 * 120 * 8 / 253 = 379.
    EXPECT_EQ(f.driver->voices[0].envelopes.get(2).start, 379 / 8) << "controller " << controller;
  }
}

// A segment shortened under its running time extrapolates far past its level until the next
// tick ends it: at time 900 of a segment cut to envelopeDuration(5) = 1 tick the value is
// 900 * 127 * 8 = 914400, so depth 127 asks for 127 * 914400 * 32 = 3.7e9 / 65536 semitones. The
// pitch holds at the chip's top (key code 0x7E, fraction 0xFC), and nothing overflows (the
// sanitizer build checks), also in a release started from that value.
TEST(EnvelopeStart, LiveShorteningFarBelowTheRunningTimeStaysDefined) {
  DriverFixture f;
  for (const auto& [controller, value] :
       {std::pair{79, 0}, {95, 127}, {102, 3}, {104, 127}, {105, 127}}) {
    f.driver->controlChange(0, controller, value);
  }
  f.driver->noteOn(0, 60, 127);
  for (int t = 0; t < 900; ++t) f.driver->tick();
  f.driver->controlChange(0, 104, 5);
  f.takeWrites();
  f.driver->pitchBend(0, 8192);
  const std::vector<Write> bend = f.takeWrites();
  EXPECT_NE(std::find(bend.begin(), bend.end(), Write{0x28, 0x7E, 0}), bend.end());
  EXPECT_NE(std::find(bend.begin(), bend.end(), Write{0x30, 0xFC, 0}), bend.end());
  f.driver->noteOff(0, 60);
  EXPECT_EQ(f.driver->voices[0].envelopes.get(0).start, 914400 / 8);
  f.driver->controlChange(0, 112, 5);  // a one-tick release from that start down to level 0
  f.driver->pitchBend(0, 0);
  for (int t = 0; t < 3; ++t) f.driver->tick();
  const std::vector<Write> after = f.takeWrites();
  EXPECT_NE(std::find(after.begin(), after.end(), Write{0x78, 127, 0}), after.end())
      << "released to level 0: the full depth of attenuation";
}

// The driver's tick beside the plain one: two drivers get the same random stream of notes, pitch
// bends and envelope, LFO and mode controllers on four channels, one ticking with the driver's
// tick and one with the plain form; every register write and every envelope's start, segment and
// time must agree throughout.
TEST(EnvelopeStart, TickMatchesThePlainAlgorithmOverALongRandomRun) {
  DriverFixture fast;
  DriverFixture plain;
  std::mt19937 random(20261215);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  // Targets that reach the carriers, one operator, the pitch and the chip LFO rate, alone and
  // together, and none.
  constexpr int kTargets[] = {0, 1, 2, 4, 32, 64, 65, 66, 3, 127};
  int mismatches = 0;
  for (int step = 0; step < 20000 && mismatches == 0; ++step) {
    const int channel = pick(0, 3);
    const int kind = pick(0, 99);
    auto both = [&](auto&& action) {
      action(*fast.driver);
      action(*plain.driver);
    };
    if (kind < 30) {
      fast.driver->tick();
      plainTick(*plain.driver);
    } else if (kind < 45) {
      const int note = pick(48, 60);
      const int velocity = pick(1, 127);
      both([&](ToneDriver& d) { d.noteOn(channel, note, velocity); });
    } else if (kind < 58) {
      const int note = pick(48, 60);
      both([&](ToneDriver& d) { d.noteOff(channel, note); });
    } else if (kind < 62) {
      const int bend = pick(0, 16383);
      both([&](ToneDriver& d) { d.pitchBend(channel, bend); });
    } else {
      int controller = 0;
      int value = pick(0, 127);
      switch (pick(0, 9)) {
        case 0:  // which envelope
          controller = 79;
          value = pick(0, 3);
          break;
        case 1:  // depth
          controller = 95;
          value = pick(0, 2) == 0 ? 0 : pick(0, 127);
          break;
        case 2:  // target
          controller = 102;
          value = kTargets[pick(0, 9)];
          break;
        case 3:  // loops
          controller = 103;
          value = pick(0, 1) ? pick(0, 3) : 127;
          break;
        case 4:  // times
          controller = 104 + 2 * pick(0, 4);
          value = pick(0, 40);
          break;
        case 5:  // levels
          controller = 105 + 2 * pick(0, 4);
          break;
        case 6:  // bend range
          controller = 81;
          value = pick(1, 12);
          break;
        case 7:  // reset the channel
          controller = 121;
          break;
        case 8:  // fixed or poly mode
          controller = 126 + pick(0, 1);
          break;
        default:  // portamento time
          controller = 5;
          value = pick(0, 20);
          break;
      }
      both([&](ToneDriver& d) { d.controlChange(channel, controller, value); });
    }
    const std::vector<Write> a = fast.takeWrites();
    const std::vector<Write> b = plain.takeWrites();
    EXPECT_EQ(a, b) << "step " << step;
    if (a != b) ++mismatches;
    for (int v = 0; v < 8 && mismatches == 0; ++v) {
      for (int e = 0; e < 4; ++e) {
        const EnvelopeState x = fast.driver->voices[v].envelopes.get(e);
        const EnvelopeState y = plain.driver->voices[v].envelopes.get(e);
        if (x.start != y.start || x.segment != y.segment || x.time != y.time) {
          ADD_FAILURE() << "step " << step << " voice " << v << " envelope " << e << ": start "
                        << x.start << "/" << y.start << " segment " << x.segment << "/" << y.segment
                        << " time " << x.time << "/" << y.time;
          ++mismatches;
        }
      }
    }
  }
}

}  // namespace
}  // namespace koru
