// The controller maps: which controllers each map takes, the direct-edit scaling, the normal
// map's pairs, RPN and NRPN data entry, and the controllers that reach sounding voices at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "driver/direct_edit_map.h"
#include "driver_fixture.h"

namespace koru {
namespace {

using test::DriverFixture;
using test::Write;

// Sends controllers, notes and bends to a fresh DriverFixture, then compares three results: the
// channel's stored settings, the copies held by its voices, and the register writes drained by
// takeWrites(). Draining after the setup matters, because the note's own writes would otherwise
// mix with those of the controller under test. Channels start in the direct-edit map, so tests of
// the normal map first switch over by NRPN or by setting mapSelect. The helper here expands
// inclusive first-last spans into a set of controller numbers.
std::set<int> range(std::initializer_list<std::pair<int, int>> spans) {
  std::set<int> out;
  for (const auto& [first, last] : spans) {
    for (int c = first; c <= last; ++c) out.insert(c);
  }
  return out;
}

TEST(Controllers, EachMapTakesExactlyItsControllers) {
  const std::set<int> normalNotTaken = range({{0, 0},
                                              {4, 4},
                                              {8, 9},
                                              {14, 15},
                                              {20, 32},
                                              {36, 43},
                                              {46, 47},
                                              {52, 64},
                                              {66, 75},
                                              {77, 77},
                                              {79, 83},
                                              {85, 97},
                                              {102, 119},
                                              {124, 125}});
  // Whatever this map refuses, the normal map refuses too. Controllers 6, 98 and 99 are missing
  // from both sets, so NRPN data entry must be accepted in either map.
  const std::set<int> directNotTaken = {0,  32, 38, 64, 66,  67,  69,  91,
                                        92, 93, 96, 97, 118, 119, 124, 125};
  for (const bool direct : {false, true}) {
    for (int controller = 0; controller < 128; ++controller) {
      // A new driver for each controller keeps one controller's effect, such as a map switch or a
      // reset, from changing the answer for the next.
      DriverFixture f;
      f.driver->channels[2].mapSelect = direct ? 1 : 0;
      const bool taken = f.driver->controlChange(2, controller, 0);
      const std::set<int>& notTaken = direct ? directNotTaken : normalNotTaken;
      EXPECT_EQ(taken, notTaken.count(controller) == 0)
          << (direct ? "direct-edit" : "normal") << " map, controller " << controller;
    }
  }
}

TEST(Controllers, DirectEditScalesInvertsOrStoresRawValues) {
  struct Case {
    int controller;
    int value;
    bool raw;
    int field;
    int expected;
  };
  const int m1TL = ToneData::opField(ToneData::kM1, ToneData::kTL);
  const int m1AR = ToneData::opField(ToneData::kM1, ToneData::kAR);
  // Scaled values shift the 7 bits down to the field's width: DT1 has a maximum of 7, so 64 >> 4
  // gives 4. Inverted fields subtract the result from the maximum, so 100 becomes a TL of 27. Raw
  // mode neither scales nor inverts: 40 & 31 stores an AR of 8. A switch stores 128 from 64 upward
  // when scaled, but already at 1 when raw.
  const Case cases[] = {
      // AR (max 31, inverted): v >> 2 from 31; raw v & 31.
      {43, 0, false, m1AR, 31},
      {43, 127, false, m1AR, 0},
      {43, 127, true, m1AR, 31},
      {43, 40, true, m1AR, 8},
      // TL (max 127, inverted): controller 16 with 0 silences M1.
      {16, 0, false, m1TL, 127},
      {16, 100, false, m1TL, 27},
      // Groups of four run M1, C1, M2, C2: controller 45 is M2's AR.
      {45, 127, false, ToneData::opField(ToneData::kM2, ToneData::kAR), 0},
      {21, 127, false, ToneData::opField(ToneData::kC1, ToneData::kMUL), 15},
      {26, 64, false, ToneData::opField(ToneData::kM2, ToneData::kDT1), 4},
      {31, 127, false, ToneData::opField(ToneData::kC2, ToneData::kDT2), 3},
      {58, 0, false, ToneData::opField(ToneData::kC2, ToneData::kD1L), 15},
      {72, 64, false, ToneData::opField(ToneData::kM2, ToneData::kAMS_EN), 128},
      {72, 63, false, ToneData::opField(ToneData::kM2, ToneData::kAMS_EN), 0},
      {72, 1, true, ToneData::opField(ToneData::kM2, ToneData::kAMS_EN), 128},
      {14, 127, false, ToneData::kCON, 7},
      {75, 96, false, ToneData::kPMS, 6},
      {76, 127, false, ToneData::kAMS, 3},
      {80, 64, false, ToneData::kNE, 128},
      {82, 8, false, ToneData::kNFRQ, 2},
      {12, 127, false, ToneData::kWF, 3},
      {2, 77, false, ToneData::kPMD, 77},
  };
  for (const Case& c : cases) {
    DriverFixture f;
    if (c.raw) {
      // Raw mode is itself set by NRPN: 0x7E and 0x00 select it and data 1 turns it on. This has
      // to come before the controller being tested.
      f.driver->controlChange(0, 99, 0x7E);
      f.driver->controlChange(0, 98, 0x00);
      f.driver->controlChange(0, 6, 1);
    }
    ASSERT_TRUE(f.driver->controlChange(0, c.controller, c.value));
    EXPECT_EQ(f.driver->channels[0].overlay.get(c.field), c.expected)
        << "controller " << c.controller << " value " << c.value << (c.raw ? " raw" : "");
  }
}

// Every operator row of the direct-edit map, for each of its four controllers: 127 stores the
// field's maximum (0 for the inverted fields), 0 the other end, and the voice's register of that
// operator is written at once. The groups run M1, C1, M2, C2.
TEST(Controllers, DirectEditOperatorRowsReachTheirFieldAndRegister) {
  // Controllers run M1, C1, M2, C2, but the registers run M1, M2, C1, C2. The slot constant
  // therefore gives the register offset, while k only counts controllers.
  const int slots[4] = {ToneData::kM1, ToneData::kC1, ToneData::kM2, ToneData::kC2};
  for (const DirectOperatorEdit& edit : kDirectOperatorEdits) {
    for (int k = 0; k < 4; ++k) {
      const int controller = edit.first + k;
      const int field = ToneData::opField(slots[k], edit.field);
      const int reg = edit.reg + 8 * slots[k];  // voice 0
      const bool isSwitch = edit.write == DirectOperatorEdit::Write::kSwitch;
      // A switch is stored as bit 7, so its top value is 128 and not the row's maximum.
      const int top = isSwitch ? 128 : edit.maximum;
      for (const int value : {127, 0}) {
        DriverFixture f;
        // The note gives channel 0 a voice to write to. Its own writes are then discarded, since
        // they could contain the register searched for below and hide a controller that writes
        // nothing.
        f.driver->noteOn(0, 60, 100);
        f.takeWrites();
        ASSERT_TRUE(f.driver->controlChange(0, controller, value)) << controller;
        // The comparison acts as an exclusive or: 127 on a plain field and 0 on an inverted one
        // both give the top value, and the other two combinations give 0.
        const int expected = (value == 127) != edit.inverted ? top : 0;
        EXPECT_EQ(f.driver->channels[0].overlay.get(field), expected)
            << "controller " << controller << " value " << value;
        const std::vector<Write> writes = f.takeWrites();
        // Only the register number is compared. Several fields can share one register, as KS and
        // AR do, so the byte also depends on the rest of the tone.
        EXPECT_TRUE(
            std::any_of(writes.begin(), writes.end(), [&](const Write& w) { return w.reg == reg; }))
            << "controller " << controller << " writes register 0x" << std::hex << reg;
      }
    }
  }
}

TEST(Controllers, DirectEditLfrqTakesBitsSevenToOneAndBitZero) {
  DriverFixture f;
  const ToneData& overlay = f.driver->channels[0].overlay;
  // LFRQ has 8 bits and a controller only 7, so two controllers share it: this one stores 100 * 2
  // = 200, and controller 33 supplies bit 0. Each must leave the other's bits alone: 127 * 2 = 254
  // with bit 0 kept gives 255.
  f.driver->controlChange(0, 1, 100);
  EXPECT_EQ(overlay.get(ToneData::kLFRQ), 200) << "an overlay of -1 counts as 0";
  f.driver->controlChange(0, 33, 1);
  EXPECT_EQ(overlay.get(ToneData::kLFRQ), 201);
  f.driver->controlChange(0, 1, 127);
  EXPECT_EQ(overlay.get(ToneData::kLFRQ), 255) << "bit 0 is kept";
}

TEST(Controllers, DirectEditWritesTheFieldToEveryVoiceOfTheChannel) {
  DriverFixture f;
  f.driver->noteOn(0, 60, 100);  // voice 0
  f.driver->noteOn(0, 64, 100);  // voice 1
  f.driver->noteOff(0, 64);      // voice 1 released: still the channel's
  f.takeWrites();
  // 127 >> 3 gives MUL 15, and DT1 0 leaves the upper bits clear, hence 0x0F. Both voices get it,
  // in voice order, the released one included.
  f.driver->controlChange(0, 22, 127);  // M2's MUL 15; init M2 has DT1 0
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x48, 0x0F, 0}, {0x49, 0x0F, 0}}));
  f.driver->controlChange(0, 44, 0);  // C1's AR 31 with KS 0
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x90, 0x1F, 0}, {0x91, 0x1F, 0}}));
  // Register 0x0F acts on the channel last selected through 0x00, so each voice needs its select
  // written directly before the data. The noise enable stays off, so the byte is 31 without bit 7.
  f.driver->controlChange(0, 82, 127);  // NFRQ 31
  EXPECT_EQ(f.takeWrites(),
            (std::vector<Write>{{0x00, 0, 0}, {0x0F, 31, 0}, {0x00, 1, 0}, {0x0F, 31, 0}}));
}

TEST(Controllers, SoftLfoControllersActOnTheVoicesAtOnce) {
  struct Case {
    int value;
    int wave;
    int sensitivity;
  };
  // Waveform in bits 0-1, pms = ams = ((v + 4) & 31) >> 2.
  const Case cases[] = {{1, 1, 1}, {28, 0, 0}, {31, 3, 0}, {10, 2, 3}};
  for (const Case& c : cases) {
    DriverFixture f;
    f.driver->noteOn(3, 60, 100);  // voice 0
    f.driver->controlChange(3, 9, c.value);
    const SoftLfoSettings& s = f.driver->channels[3].softLfo[0];
    EXPECT_EQ(s.wave, c.wave) << "value " << c.value;
    EXPECT_EQ(s.pms, c.sensitivity) << "value " << c.value;
    EXPECT_EQ(s.ams, c.sensitivity) << "value " << c.value;
    // The note began before the controller arrived, so the voice can have the new waveform only if
    // the change was passed on to it.
    EXPECT_EQ(f.driver->voices[0].softLfo[0].waveform, c.wave);
  }
  DriverFixture f;
  f.driver->noteOn(3, 60, 100);
  // The frequency is doubled, 100 to 200, to cover the 8-bit LFRQ range. The depth controller
  // after it sets pmd and amd together.
  f.driver->controlChange(3, 34, 100);  // LFO 1 frequency: LFRQ 200
  f.driver->controlChange(3, 36, 50);   // LFO 1 depths
  EXPECT_EQ(f.driver->voices[0].softLfo[1].lfrq, 200);
  EXPECT_EQ(f.driver->voices[0].softLfo[1].pmd, 50);
  EXPECT_EQ(f.driver->voices[0].softLfo[1].amd, 50);
}

TEST(Controllers, EnvelopeControllersEditTheSelectedEnvelopeAndItsRunningCopies) {
  DriverFixture f;
  f.driver->noteOn(5, 60, 100);  // voice 0
  // Controller 79 picks envelope 17 as the target of the edits that follow, so it must be sent
  // first.
  f.driver->controlChange(5, 79, 17);
  f.driver->controlChange(5, 95, 90);
  f.driver->controlChange(5, 102, kTargetPitch);
  f.driver->controlChange(5, 103, 4);
  f.driver->controlChange(5, 108, 64);  // time[2]
  f.driver->controlChange(5, 113, 33);  // level[4]
  const ModEnvelope& env = f.driver->channels[5].envelopes[17];
  EXPECT_EQ(env.depth, 90);
  EXPECT_EQ(env.target, kTargetPitch);
  EXPECT_EQ(env.loops, 4);
  EXPECT_EQ(env.time[2], 64);
  EXPECT_EQ(env.level[4], 33);
  // The voice took its envelopes at note-on, before the edits, so these values show that a running
  // copy is updated as well as the channel's settings.
  const EnvelopeState running = f.driver->voices[0].envelopes.get(17);
  EXPECT_EQ(running.loops, 4);
  // Times follow a square curve in which 127 gives 1000: 64 * 64 * 1000 / 16129 is 253.95,
  // truncated to 253.
  EXPECT_EQ(running.duration[2], 253) << "64 * 64 * 1000 / 16129";
  EXPECT_EQ(running.level[4], 33);
}

TEST(Controllers, NrpnSwitchesOneChannelToTheNormalMap) {
  DriverFixture f;
  // Controllers 99 and 98 choose the parameter and controller 6 then acts on it, so the order
  // matters. Data 0 selects the normal map.
  f.driver->controlChange(0, 99, 127);
  f.driver->controlChange(0, 98, 0);
  f.driver->controlChange(0, 6, 0);
  EXPECT_EQ(f.driver->channels[0].mapSelect, 0);
  for (int c = 1; c < 16; ++c) EXPECT_EQ(f.driver->channels[c].mapSelect, 1) << "channel " << c;
  // The same controller means different things in the two maps: M1's TL in the direct-edit map, an
  // offset to M1's level in the normal one. The offset keeps its coarse value in the high byte,
  // and 64 there changes nothing.
  f.driver->controlChange(0, 16, 64);
  EXPECT_EQ(f.driver->channels[0].overlay.op(ToneData::kM1, ToneData::kTL), -1)
      << "no longer a tone edit";
  EXPECT_EQ(f.driver->channels[0].levelOffset[ToneData::kM1], 64 << 8) << "neutral offset";
  f.driver->controlChange(0, 121, 0);
  EXPECT_EQ(f.driver->channels[0].mapSelect, 0) << "reset keeps the map";
  f.driver->controlChange(4, 99, 127);
  // With 127 in controller 98 the switch applies to all 16 channels, although the message arrives
  // on channel 4.
  f.driver->controlChange(4, 98, 127);
  f.driver->controlChange(4, 6, 0);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(f.driver->channels[c].mapSelect, 0) << "channel " << c;
}

TEST(Controllers, RpnZeroSetsTheBendRange) {
  struct Case {
    int value;
    int range;
  };
  // Ranges from 1 to 95 are taken as they are. Data outside them, 0 or 96, falls back to 2, which
  // is also the range a new channel has.
  const Case cases[] = {{0, 2}, {1, 1}, {12, 12}, {95, 95}, {96, 2}};
  for (const Case& c : cases) {
    DriverFixture f;
    f.driver->controlChange(0, 101, 0);
    f.driver->controlChange(0, 100, 0);
    f.driver->controlChange(0, 6, c.value);
    EXPECT_EQ(f.driver->channels[0].bendRange, c.range) << "data " << c.value;
  }
  DriverFixture f;
  f.driver->controlChange(0, 100, 1);  // RPN 1: ignored
  f.driver->controlChange(0, 6, 12);
  EXPECT_EQ(f.driver->channels[0].bendRange, 2);
}

// Records the clock frequencies the driver requests, so a test can check both their values and how
// many requests were made.
class ClockDevice : public test::RecordingDevice {
 public:
  int32_t setClock(uint32_t hz) override {
    clocks.push_back(hz);
    return 0;
  }
  std::vector<uint32_t> clocks;
};

TEST(Controllers, ClockNrpnChangesTheChipRate) {
  struct Case {
    int value;
    int clockIndex;
    int chipRate;
    uint32_t hz;
  };
  // The data bands do not follow the index order: 0-63 is index 0, 64-95 is index 2 and 96-127 is
  // index 1. The chip rate is the clock divided by 32, truncated: 3579545 / 32 = 111860.78 gives
  // 111860.
  const Case cases[] = {{0, 0, 111875, 3580000},  {63, 0, 111875, 3580000},
                        {64, 2, 111860, 3579545}, {95, 2, 111860, 3579545},
                        {96, 1, 125000, 4000000}, {127, 1, 125000, 4000000}};
  for (const Case& c : cases) {
    DriverFixture f;
    ClockDevice device;
    f.driver->hardware = &device;
    f.driver->noteOn(0, 69, 100);
    std::vector<float> left(64);
    std::vector<float> right(64);
    float* out[2] = {left.data(), right.data()};
    // Rendering first gets the note under way, so the state check at the end shows that the clock
    // change did not restart or stop it.
    f.chip->render(64, out, true);
    // NRPN 0 is selected from the start: data entry alone picks the clock.
    f.driver->controlChange(0, 6, c.value);
    EXPECT_EQ(f.driver->clockIndex, c.clockIndex) << "data " << c.value;
    EXPECT_EQ(f.chip->chipRate, c.chipRate);
    EXPECT_EQ(f.chip->ready, 2) << "ready restored";
    // The LFO step has to be recomputed for the new rate: 111875 * 2048 / 44100 gives 5195.
    EXPECT_EQ(f.chip->lfos[0].timeStep, c.chipRate * 2048 / 44100) << "rates applied";
    EXPECT_EQ(f.chip->tables.noiseStep, static_cast<int32_t>((int64_t{c.chipRate} << 26) / 88200));
    EXPECT_EQ(device.clocks, std::vector<uint32_t>{c.hz});
    EXPECT_EQ(f.chip->op(0, OpmChip::kC2).state, OpmOperator::kSustain) << "the note plays on";
  }
}

TEST(Controllers, OutputNrpnsAndMuteSwitch) {
  DriverFixture f;
  // The parameter's high part stays selected, so controller 99 is sent once for both outputs.
  // Parameter 1 passes its data to register 0x05 unchanged; parameter 2 turns it into a switch for
  // 0x06, on at 64 and off at 63.
  f.driver->controlChange(1, 99, 0);
  f.driver->controlChange(1, 98, 1);
  f.driver->controlChange(1, 6, 3);
  f.driver->controlChange(1, 98, 2);
  f.driver->controlChange(1, 6, 64);
  f.driver->controlChange(1, 6, 63);
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x05, 3, 0}, {0x06, 1, 0}, {0x06, 0, 0}}));

  EXPECT_TRUE(f.driver->controlChange(0, 122, 0));
  EXPECT_EQ(f.chip->muted, 0) << "no real chip: nothing to switch";
  test::RecordingDevice device;
  f.driver->hardware = &device;
  // Muting is set by hand so that 127 has something to clear. With a device attached, 127 unmutes
  // the emulation and 0 mutes it.
  f.chip->muted = 1;
  f.driver->controlChange(0, 122, 127);
  EXPECT_EQ(f.chip->muted, 0);
  f.driver->controlChange(0, 122, 64);
  EXPECT_EQ(f.chip->muted, 0) << "other values do nothing";
  f.driver->controlChange(0, 122, 0);
  EXPECT_EQ(f.chip->muted, 1);
}

TEST(Controllers, NormalMapPairsAndTheirWrites) {
  DriverFixture f;
  f.driver->controlChange(0, 99, 127);
  f.driver->controlChange(0, 98, 0);
  f.driver->controlChange(0, 6, 0);  // channel 0: normal map
  // The bank is edited before the note starts, so the voice takes these values as the base to
  // which the offsets are added.
  f.driver->bank[0].set(ToneData::kAMD, 30);
  f.driver->bank[0].set(ToneData::kLFRQ, 50);
  f.driver->bank[0].setOp(ToneData::kC2, ToneData::kTL, 10);
  f.driver->noteOn(0, 60, 127);
  f.takeWrites();
  ChannelState& c = f.driver->channels[0];

  f.driver->controlChange(0, 1, 80);  // AMD 30 + 80 - 64
  EXPECT_EQ(c.amDepth, 80 << 8);
  // This fine step produces no write of its own in the list below: 10/256 of a step leaves AMD at
  // 46.
  f.driver->controlChange(0, 33, 5);
  EXPECT_EQ(c.amDepth, (80 << 8) | 10) << "fine values are stored doubled";
  // The rate offset counts double: (70 - 64) * 2 = 12 raises LFRQ from 50 to 62. The fine value 64
  // is stored as 128, half a coarse step, and so adds one more.
  f.driver->controlChange(0, 3, 70);   // lfoRate coarse 70: +12
  f.driver->controlChange(0, 35, 64);  // fine 64 adds one more in 8-bit resolution
  f.driver->controlChange(0, 76, 70);
  f.driver->controlChange(0, 19, 70);  // level of C2: TL 10 + 70 - 64
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x00, 0, 0},
                                                {0x19, 46, 0},
                                                {0x00, 0, 0},
                                                {0x18, 62, 0},
                                                {0x00, 0, 0},
                                                {0x18, 63, 0},
                                                {0x78, 16, 0}}));
  // Direct edits also reach released voices, but these offsets do not, so after the key is up the
  // same controller must write nothing.
  f.driver->noteOff(0, 60);
  f.takeWrites();
  f.driver->controlChange(0, 1, 80);
  EXPECT_TRUE(f.takeWrites().empty()) << "only sounding voices are written";
}

TEST(Controllers, VolumePanAndPresetsReachEveryVoiceOfTheChannel) {
  DriverFixture f;
  f.driver->noteOn(0, 60, 127);  // voice 0
  f.takeWrites();
  f.driver->controlChange(0, 7, 90);
  // Voice 0 plays channel 0; the free voices still belong to their own channels.
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x00, 0, 0}, {0x02, 90, 0}}));
  // The preset sets both the chip's own output bits in 0x20 and the finer pan behind 0x03, which
  // needs the channel selected first.
  f.driver->controlChange(0, 77, 2);  // preset: hard right
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x20, 0x80, 0}, {0x00, 0, 0}, {0x03, 127, 0}}));
  EXPECT_EQ(f.driver->channels[0].pan, 127);
  test::RecordingDevice device;
  f.driver->hardware = &device;
  // Volume 90 and expression 64 fold into the carrier's TL: -8 * log2((90 * 64 / 16129)^2)
  // = 23.77 steps.
  f.driver->controlChange(0, 11, 64);
  // The volume of 90 was set before the device was attached and must still count. The 23.77 steps
  // round to 24 on C2 at 0x78, the only carrier here; the modulators keep TL 0, since attenuating
  // them would change the timbre.
  EXPECT_EQ(f.takeWrites(),
            (std::vector<Write>{{0x60, 0, 0}, {0x68, 0, 0}, {0x70, 0, 0}, {0x78, 24, 0}}));
}

TEST(Controllers, ProgramChangeAndPitchBend) {
  DriverFixture f;
  ChannelState& c = f.driver->channels[6];
  // An edit left over from the old program would also alter the new one, so a program change must
  // set the overlay back to -1.
  c.overlay.set(ToneData::kCON, 3);
  f.driver->programChange(6, 9);
  EXPECT_EQ(c.program, 9);
  EXPECT_EQ(c.overlay.get(ToneData::kCON), -1);
  EXPECT_TRUE(f.takeWrites().empty()) << "nothing is written until the next note";

  f.driver->noteOn(6, 60, 100);  // voice 0
  f.takeWrites();
  // In 64ths of a semitone the bend is 127.98, truncated to 127: one semitone and 63/64. That is
  // note 61, key code 0x50, with 63 << 2 = 0xFC as its fraction. Rounding up would give note 62
  // instead.
  f.driver->pitchBend(6, 16383);  // +8191 of 8192 at range 2: just under note 62
  EXPECT_EQ(c.bend, 8191);
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x28, 0x50, 0}, {0x30, 0xFC, 0}}));
}

}  // namespace
}  // namespace koru
