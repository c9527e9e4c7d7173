// KORU.so through the VST 2.4 binary interface, as a host drives it: identity, programs, the 55
// parameters, MIDI in and audio out, chunks and the bank file, and untrusted input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/bank_chunk.h"
#include "files/fxb_file.h"
#include "files/tone_text.h"
#include "support/frequency.h"
#include "support/parameter_names.h"
#include "vst_host.h"

namespace koru {
namespace {

using test::HostState;
using test::Instance;
using test::Module;

std::string koruModulePath() { return test::koruModulePath(KORU_MODULE_PATH); }

Module& koruModule() {
  static Module module(koruModulePath());
  return module;
}

// A host folder whose bank file holds 128 init tones: the build puts the shipped bank beside
// KORU.so, and an instance whose host names no folder with a bank would load it; these tests
// start from the init tones.
std::string folderWithoutBank() {
  const auto folder = std::filesystem::temp_directory_path() / "koru-abi-no-bank";
  std::filesystem::create_directories(folder);
  std::filesystem::remove(folder / "KORU.fxb");
  return folder.string() + "/";
}

std::string folderWithInitBank() {
  const auto folder = std::filesystem::temp_directory_path() / "koru-abi-init-bank";
  std::filesystem::create_directories(folder);
  ToneBank bank;
  for (ToneData& tone : bank) tone.setInit();
  std::vector<uint8_t> chunk(kBankChunkSize);
  writeBankChunk(bank, chunk.data());
  const std::vector<uint8_t> file =
      makeFxbFile(chunk.data(), kBankChunkSize, vst::fourCharacters('K', 'O', 'R', 'U'), 1, 128);
  std::ofstream(folder / "KORU.fxb", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return folder.string() + "/";
}

struct Fixture {
  HostState host{.directory = folderWithInitBank()};
  Instance instance{koruModule(), host};
  vst::AEffect* effect() { return instance.effect; }
};

TEST(PluginAbi, ExportsAndIdentity) {
  void* handle = koruModule().handle;
  EXPECT_NE(dlsym(handle, "VSTPluginMain"), nullptr);
  // Older hosts call "main": it creates an instance just the same.
  auto* mainEntry = reinterpret_cast<vst::AEffect* (*)(vst::HostCallback)>(dlsym(handle, "main"));
  ASSERT_NE(mainEntry, nullptr);
  HostState mainHost;
  test::currentHost = &mainHost;
  vst::AEffect* viaMain = mainEntry(test::hostCallback);
  test::currentHost = nullptr;
  ASSERT_NE(viaMain, nullptr);
  EXPECT_EQ(viaMain->uniqueID, 'K' << 24 | 'O' << 16 | 'R' << 8 | 'U');
  viaMain->dispatcher(viaMain, vst::effClose, 0, 0, nullptr, 0.0f);

  Fixture f;
  vst::AEffect* e = f.effect();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->magic, vst::fourCharacters('V', 's', 't', 'P'));
  EXPECT_EQ(e->numPrograms, 128);
  EXPECT_EQ(e->numParams, 55);
  EXPECT_EQ(e->numInputs, 0);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->flags, 0x131) << "editor, synth, replacing, program chunks";
  EXPECT_EQ(e->uniqueID, 'K' << 24 | 'O' << 16 | 'R' << 8 | 'U');
  EXPECT_EQ(e->version, 1);
  EXPECT_EQ(e->initialDelay, 0);
  EXPECT_EQ(f.instance.call(vst::effGetVstVersion), 2400);
  EXPECT_EQ(f.instance.call(vst::effGetPlugCategory), vst::kPlugCategSynth);
  EXPECT_EQ(f.instance.call(vst::effGetVendorVersion), 0);
  EXPECT_EQ(f.instance.text(vst::effGetEffectName), "KORUex");
  EXPECT_EQ(f.instance.text(vst::effGetVendorString), "Ilo");
  EXPECT_EQ(f.instance.text(vst::effGetProductString), "KORU");
  EXPECT_EQ(f.instance.call(vst::effGetProgram), 0);
}

TEST(PluginAbi, HostWithoutAVersionGetsNoInstance) {
  HostState host;
  host.version = 0;
  Instance instance(koruModule(), host);
  EXPECT_EQ(instance.effect, nullptr);
}

TEST(PluginAbi, CanDoComparesWholeTexts) {
  Fixture f;
  struct Case {
    const char* text;
    intptr_t answer;
  };
  const Case cases[] = {{"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1},
                        {"sendVstEvents", -1},   {"receiveVstEventsX", -1},
                        {"receiveVstEvent", -1}, {"", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(f.instance.call(vst::effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << c.text;
  }
}

TEST(PluginAbi, OutputPins) {
  Fixture f;
  for (int index = 0; index < 3; ++index) {
    vst::VstPinProperties pin{};
    pin.arrangementType = 77;
    const intptr_t ok = f.instance.call(vst::effGetOutputProperties, index, 0, &pin);
    if (index < 2) {
      EXPECT_EQ(ok, 1);
      EXPECT_STREQ(pin.label, index == 0 ? "KORU 1" : "KORU 2");
      EXPECT_EQ(pin.flags, 3);
      EXPECT_EQ(pin.arrangementType, 77) << "other members untouched";
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(pin.label[0], 0) << "nothing written";
    }
  }
}

TEST(PluginAbi, ResumeAsksForMidi) {
  Fixture f;
  f.instance.call(vst::effMainsChanged, 0, 1);
  EXPECT_EQ(f.host.wantMidiCalls, 1);
}

TEST(PluginAbi, ParameterNamesLabelsAndDisplays) {
  Fixture f;
  for (int i = 0; i < 55; ++i) {
    EXPECT_EQ(f.instance.text(vst::effGetParamName, i), test::kParameterNames[i])
        << "parameter " << i;
    const bool isSwitch = i == 5 || (i >= 11 && (i - 11) % 11 == 10);
    const char* label = isSwitch ? "\t\t" : i == 10 ? "  OpMsk " : "  HEX   ";
    EXPECT_EQ(f.instance.text(vst::effGetParamLabel, i), label) << "parameter " << i;
  }
  EXPECT_EQ(f.instance.text(vst::effGetParamName, 55), "");
  EXPECT_EQ(f.instance.text(vst::effGetParamLabel, 60), "  HEX   ");
  EXPECT_EQ(f.instance.text(vst::effGetParamDisplay, 55), "");

  struct Case {
    int index;
    float value;
    const char* display;
  };
  // The init tone, then values set through the parameters.
  const Case cases[] = {
      {11, 1.0f, "7F"},        {12, 5.5f / 31, "05"},   {10, 1.0f, "C2M2C1M1"},  {10, 0.0f, ""},
      {10, 3.5f / 15, "C1M1"}, {10, 5.5f / 15, "M2M1"}, {4, 10.5f / 31, "a"},    {4, 1.0f, "1f"},
      {9, 2.5f / 3, "Tri"},    {9, 1.0f, "Noise"},      {5, 0.5f, "ON"},         {5, 0.49f, "OFF"},
      {21, 1.0f, "ON"},        {21, 0.0f, "OFF"},       {6, 100.5f / 255, "64"}, {19, 1.0f, "07"},
  };
  for (const Case& c : cases) {
    f.effect()->setParameter(f.effect(), c.index, c.value);
    EXPECT_EQ(f.instance.text(vst::effGetParamDisplay, c.index), c.display)
        << "parameter " << c.index << " set to " << c.value;
  }
}

TEST(PluginAbi, ParameterValuesFollowTheFieldRules) {
  Fixture f;
  vst::AEffect* e = f.effect();
  auto set = [&](int i, float v) { e->setParameter(e, i, v); };
  auto get = [&](int i) { return e->getParameter(e, i); };
  set(11, 1.0f);
  EXPECT_EQ(get(11), 1.0f);
  set(19, 1.0f);  // M1 DT1 7
  EXPECT_EQ(get(19), 1.0f);
  set(10, 1.0f);
  EXPECT_EQ(get(10), 1.0f);
  set(5, 0.5f);
  EXPECT_EQ(get(5), 1.0f);
  set(5, std::nanf(""));
  EXPECT_EQ(get(5), 0.0f) << "NaN switches off";
  set(55, 1.0f);
  EXPECT_EQ(get(55), 0.0f);
  EXPECT_EQ(get(-1), 0.0f);
  set(11, 2.0f);  // 254 in the low 8 bits, shown as stored, read back held at 1
  EXPECT_EQ(f.instance.text(vst::effGetParamDisplay, 11), "FE");
  EXPECT_EQ(get(11), 1.0f) << "hosts get 0..1 whatever the field holds";

  // Values that are not quite a step truncate: 0.5 on TL is 63.5 steps and stores 63.
  set(11, 0.5f);
  EXPECT_EQ(f.instance.text(vst::effGetParamDisplay, 11), "3F");
  set(11, 1.5f / 127);
  EXPECT_EQ(f.instance.text(vst::effGetParamDisplay, 11), "01");
}

// What a host reads it can write back: for every value of every parameter, getParameter's float
// written with setParameter leaves the field as it was (the float nearest v / m can lie just below
// it, TL 1 among them), and the float nearest v / m written stores v.
TEST(PluginAbi, EveryParameterValueSurvivesARoundTrip) {
  // Each parameter's maximum, 1 for the switches: the tone-wide ones, then each operator's.
  const int toneWide[11] = {7, 7, 3, 7, 31, 1, 255, 127, 127, 3, 15};
  const int perOperator[11] = {127, 31, 31, 15, 31, 15, 3, 15, 7, 3, 1};
  Fixture f;
  vst::AEffect* e = f.effect();
  for (int index = 0; index < 55; ++index) {
    const std::string name = test::kParameterNames[index];
    const int maximum = index < 11 ? toneWide[index] : perOperator[(index - 11) % 11];
    // Their displays are hexadecimal but for the switches, the waveform and the operator mask.
    const bool hex = maximum > 1 && name != "WF" && name != "OpMsk";
    for (int v = 0; v <= maximum; ++v) {
      e->setParameter(e, index, static_cast<float>(static_cast<double>(v) / maximum));
      const std::string display = f.instance.text(vst::effGetParamDisplay, index);
      if (hex) {
        ASSERT_EQ(std::stoi(display, nullptr, 16), v) << name << " written as v / m";
      }
      const float read = e->getParameter(e, index);
      e->setParameter(e, index, read);
      ASSERT_EQ(f.instance.text(vst::effGetParamDisplay, index), display)
          << name << " value " << v << ": written back as read";
      ASSERT_EQ(e->getParameter(e, index), read) << name << " value " << v;
    }
  }
}

TEST(PluginAbi, ProgramsAreTheBanksTones) {
  Fixture f;
  f.instance.call(vst::effSetProgram, 0, 5);
  EXPECT_EQ(f.instance.call(vst::effGetProgram), 5);
  char longName[] = "abcdefghijklmnopqrst";
  f.instance.call(vst::effSetProgramName, 0, 0, longName);
  EXPECT_EQ(f.instance.text(vst::effGetProgramName), "abcdefghijklmno");
  f.instance.call(vst::effSetProgram, 0, 200);
  EXPECT_EQ(f.instance.call(vst::effGetProgram), 5) << "outside 0..127 changes nothing";
  f.instance.call(vst::effSetProgram, 0, -1);
  EXPECT_EQ(f.instance.call(vst::effGetProgram), 5);
  EXPECT_EQ(f.instance.call(vst::effCopyProgram, 127), 1);
  EXPECT_EQ(f.instance.call(vst::effCopyProgram, 128), 0);
  f.instance.call(vst::effSetProgram, 0, 127);
  EXPECT_EQ(f.instance.text(vst::effGetProgramName), "abcdefghijklmno") << "copied";
  // Hosts list the programs by name without selecting them (category -1: all).
  char name[64] = {};
  EXPECT_EQ(f.instance.call(vst::effGetProgramNameIndexed, 5, -1, name), 1);
  EXPECT_STREQ(name, "abcdefghijklmno");
  EXPECT_EQ(f.instance.call(vst::effGetProgramNameIndexed, 6, -1, name), 1);
  EXPECT_STREQ(name, "init");
  EXPECT_EQ(f.instance.call(vst::effGetProgram), 127) << "the current program stays";
  EXPECT_EQ(f.instance.call(vst::effGetProgramNameIndexed, 128, -1, name), 0);
  EXPECT_EQ(f.instance.call(vst::effGetProgramNameIndexed, -1, -1, name), 0);
}

TEST(PluginAbi, UnknownOpcodesAndNullBuffersAreHarmless) {
  Fixture f;
  for (int opcode = 0; opcode < 100; ++opcode) {
    if (opcode == vst::effClose || opcode == vst::effMainsChanged) continue;
    f.instance.call(opcode, 0, 0, nullptr, 0.0f);  // must not crash
  }
  EXPECT_EQ(f.instance.call(9999), 0);
  EXPECT_EQ(f.instance.call(vst::effEditOpen), 0) << "no editor";
  EXPECT_EQ(f.instance.call(vst::effVendorSpecific, vst::fourCharacters('s', 't', 'C', 'A'),
                            vst::fourCharacters('W', 'h', 'e', 'e'), nullptr, 1.0f),
            0);
}

using test::frequencyOf;

TEST(PluginAbi, NoteOnAtDeltaFrame100SoundsFromThere) {
  Fixture f;
  f.instance.call(vst::effOpen);  // no device library here: the emulator plays, unmuted
  f.instance.call(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  f.instance.call(vst::effMainsChanged, 0, 1);
  f.instance.midi({{0x90, 69, 127, 100}});
  const std::vector<float> first = f.instance.block(512);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(first[i], 0.0f) << "sample " << i;
  // The first amplitude comes at the carrier's first zero crossing, half a period of 880 Hz on.
  int onset = -1;
  for (int i = 100; i < 512 && onset < 0; ++i) {
    if (first[i] != 0.0f) onset = i;
  }
  EXPECT_GE(onset, 100);
  EXPECT_LE(onset, 100 + 44100 / 880 / 2 + 2);
  std::vector<float> longer;
  for (int b = 0; b < 86; ++b) {
    const std::vector<float> out = f.instance.block(512);
    longer.insert(longer.end(), out.begin(), out.end());
  }
  EXPECT_NEAR(frequencyOf(longer, 44100), 879.96, 0.1) << "note 69 plays KC 0x5A";
  // Note on with velocity 0 releases like a note off: RR 4 fades it, about 14 dB a second.
  const float held = *std::max_element(longer.end() - 4410, longer.end());
  f.instance.midi({{0x90, 69, 0, 0}});
  for (int b = 0; b < 200; ++b) f.instance.block(512);
  const std::vector<float> after = f.instance.block(512);
  EXPECT_LT(*std::max_element(after.begin(), after.end()), held / 10);
}

// An instance playing the init tone made a struck one: C2, the carrier, falls at D1R 12 to D1L 8
// and on at D2R 6 (a parameter value in the middle of a step stores that step).
struct StruckFixture : Fixture {
  StruckFixture() {
    instance.call(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    instance.call(vst::effMainsChanged, 0, 1);
    const std::array<std::array<float, 2>, 3> fields = {
        {{46, 12.5f / 31}, {47, 8.5f / 15}, {48, 6.5f / 31}}};
    for (const auto& [index, value] : fields) {
      effect()->setParameter(effect(), static_cast<int32_t>(index), value);
    }
  }
  std::vector<float> blocks(int count) {
    std::vector<float> out;
    for (int b = 0; b < count; ++b) {
      const std::vector<float> x = instance.block(512);
      out.insert(out.end(), x.begin(), x.end());
    }
    return out;
  }
};

// Every note sounds with its attack: a note that takes a voice whose note still sounds (the ninth
// of nine held notes, or the same key struck again) is as loud at its fundamental, over its first
// 80 ms, as the same note struck on a free voice after the same second (within 1 dB).
TEST(PluginAbi, NotesOnVoicesStillSoundingStartWithTheirAttack) {
  constexpr int kNote = 79;
  const double hz = 880.0 * std::pow(2.0, (kNote - 69) / 12.0);  // the init tone at MUL 1
  struct Case {
    const char* what;
    std::vector<int> first;  // notes held for the second before
  };
  const Case cases[] = {
      {"the ninth of nine held notes", {48, 49, 50, 51, 52, 53, 54, 55}},
      {"the same key struck again", {kNote}},
  };
  auto levelAfter = [&](const std::vector<int>& first) {
    StruckFixture f;
    std::vector<std::array<int, 4>> ons;
    for (const int n : first) ons.push_back({0x90, n, 127, 0});
    f.instance.midi(ons);
    f.blocks(86);
    f.instance.midi({{0x90, kNote, 127, 0}});
    const std::vector<float> x = f.blocks(8);
    return test::amplitudeAt(x.data() + 441, 3528, hz, 44100);
  };
  const double free = levelAfter({});
  for (const Case& c : cases) {
    EXPECT_NEAR(20.0 * std::log10(levelAfter(c.first) / free), 0.0, 1.0) << c.what;
  }
}

// A bend from note 92 up an octave crosses the chip's top key code (note 96 and its top key
// fraction): every half semitone on the way sounds at its pitch within 5 cents, with no jump where
// the chip's octave and the operators' multiples change.
TEST(PluginAbi, ABendAcrossTheTopKeyKeepsThePitch) {
  StruckFixture f;
  f.effect()->setParameter(f.effect(), 46, 0.0f);            // a held tone again
  f.instance.midi({{0xB0, 81, 12, 0}, {0x90, 92, 127, 0}});  // bend range 12 semitones
  for (int k = 0; k <= 24; ++k) {
    const int bend = k * 8191 / 24;
    f.instance.midi({{0xE0, (bend + 8192) & 127, (bend + 8192) >> 7, 0}});
    f.blocks(1);
    const double semitones = bend * 8.0 * 12 / 65536;
    const double hz = 880.0 * std::pow(2.0, (92 + semitones - 69) / 12.0);
    const double measured = frequencyOf(f.blocks(4), 44100);
    EXPECT_NEAR(1200.0 * std::log2(measured / hz), 0.0, 5.0) << "note 92 bent " << semitones;
  }
}

TEST(PluginAbi, EventsOutsideTheBlockDoNotStallTheInstance) {
  Fixture f;
  f.instance.midi({{0x90, 69, 127, 600}, {0xB0, 10, 0, -3}});
  f.instance.block(512);
  std::vector<float> right;
  std::vector<float> left = f.instance.block(2048, &right);
  EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.0f) << "the note still sounds";
  EXPECT_EQ(*std::max_element(right.begin(), right.end()), 0.0f) << "and the pan went left";
}

std::vector<uint8_t> chunkOf(Instance& instance, bool preset) {
  void* data = nullptr;
  const intptr_t size = instance.call(vst::effGetChunk, preset ? 1 : 0, 0, &data);
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

TEST(PluginAbi, ChunksRoundTripTheBank) {
  Fixture f;
  vst::AEffect* e = f.effect();
  EXPECT_EQ(chunkOf(f.instance, true).size(), 71u);
  EXPECT_EQ(chunkOf(f.instance, false).size(), 9088u);
  for (int p = 0; p < 128; p += 9) {
    f.instance.call(vst::effSetProgram, 0, p);
    e->setParameter(e, 11, static_cast<float>(p) / 127);
    e->setParameter(e, 5, p % 2 ? 1.0f : 0.0f);
    char name[] = "fifteen chars!!";
    name[0] = static_cast<char>('A' + p % 26);
    f.instance.call(vst::effSetProgramName, 0, 0, name);
  }
  const std::vector<uint8_t> bank = chunkOf(f.instance, false);
  EXPECT_EQ(bank[9 * 71 + 5], 1) << "NoiseEn on is saved as 1";
  EXPECT_EQ(bank[9 * 71 + 70], 0) << "the name field's last byte is zero";
  EXPECT_EQ(bank[9 * 71 + 10], 64) << "SLOT with its bits in place";

  HostState otherHost{.directory = folderWithInitBank()};
  Instance other(koruModule(), otherHost);
  EXPECT_EQ(other.call(vst::effSetChunk, 0, static_cast<intptr_t>(bank.size()),
                       const_cast<uint8_t*>(bank.data())),
            1);
  EXPECT_EQ(chunkOf(other, false), bank) << "every tone restored";
  other.call(vst::effSetProgram, 0, 9);
  EXPECT_EQ(other.text(vst::effGetProgramName), "Jifteen chars!!");
  EXPECT_EQ(other.effect->getParameter(other.effect, 5), 1.0f) << "NE restored as 128";

  // A program chunk goes into the current program only.
  f.instance.call(vst::effSetProgram, 0, 18);
  const std::vector<uint8_t> program = chunkOf(f.instance, true);
  other.call(vst::effSetProgram, 0, 100);
  other.call(vst::effSetChunk, 1, 71, const_cast<uint8_t*>(program.data()));
  EXPECT_EQ(other.text(vst::effGetProgramName), "Sifteen chars!!");
}

// General MIDI mode travels with the bank chunk as an instance setting: an instance that never
// changed a setting saves the bank's 9088 bytes alone; GM mode on (here by a song's System On)
// adds the 10-byte settings block, which another instance takes over; a chunk without the block,
// or with a broken one, gives the defaults, and a newer version's block keeps what this one knows.
TEST(PluginAbi, GeneralMidiModeTravelsWithTheBankChunk) {
  constexpr uint8_t kSystemOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  Fixture f;
  EXPECT_EQ(chunkOf(f.instance, false).size(), 9088u) << "the bank's bytes alone";
  f.instance.sysex(0, kSystemOn, sizeof kSystemOn);
  f.instance.block(64);
  const std::vector<uint8_t> saved = chunkOf(f.instance, false);
  ASSERT_EQ(saved.size(), 9098u);
  const std::vector<uint8_t> block(saved.begin() + 9088, saved.end());
  EXPECT_EQ(block, (std::vector<uint8_t>{'K', 'S', 'e', 't', 1, 3, 0, 1, 1, 1}));

  const std::vector<uint8_t> bank(saved.begin(), saved.begin() + 9088);
  auto withTail = [&](const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> chunk = bank;
    chunk.insert(chunk.end(), tail.begin(), tail.end());
    return chunk;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> chunk;
    bool generalMidi;
  };
  const Case cases[] = {
      {"the saved chunk", saved, true},
      {"the bank alone", bank, false},
      {"a newer version's block", withTail({'K', 'S', 'e', 't', 7, 8, 0, 9, 3, 1, 2, 3, 1, 1, 1}),
       true},
      {"a block cut short", withTail({'K', 'S', 'e', 't', 1, 3, 0, 1, 1}), false},
      {"bytes that are no block", withTail({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       false},
  };
  for (const bool startOn : {false, true}) {
    for (const Case& c : cases) {
      Fixture g;
      if (startOn) g.instance.sysex(0, kSystemOn, sizeof kSystemOn);
      g.instance.block(64);
      std::vector<uint8_t> chunk = c.chunk;
      g.instance.call(vst::effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data());
      const std::vector<uint8_t> back = chunkOf(g.instance, false);
      EXPECT_EQ(back.size(), c.generalMidi ? 9098u : 9088u)
          << c.what << ", GM on before " << startOn;
      EXPECT_TRUE(std::equal(bank.begin(), bank.end(), back.begin())) << c.what;
    }
  }
}

TEST(PluginAbi, ShortChunksChangeOnlyWholeRecords) {
  Fixture f;
  std::vector<uint8_t> bank = chunkOf(f.instance, false);
  for (int p = 0; p < 128; ++p) bank[p * 71 + 55] = 'Z';        // every name "Z"
  f.instance.call(vst::effSetChunk, 0, 70, bank.data(), 0.0f);  // isPreset with 70 bytes
  f.instance.call(vst::effSetChunk, 1, 70, bank.data());
  EXPECT_EQ(f.instance.text(vst::effGetProgramName), "init") << "a short program changes nothing";
  f.instance.call(vst::effSetChunk, 0, 3 * 71 + 40, bank.data());
  for (int p = 0; p < 5; ++p) {
    f.instance.call(vst::effSetProgram, 0, p);
    EXPECT_EQ(f.instance.text(vst::effGetProgramName), p < 3 ? "Znit" : "init") << p;
  }
  EXPECT_EQ(f.instance.call(vst::effSetChunk, 0, 9088, nullptr), 0) << "no data, no read";
}

// A bank file with the given header fields around a bank chunk.
std::vector<uint8_t> bankFile(const std::vector<uint8_t>& chunk, const char* magic2, const char* id,
                              uint32_t sizeField) {
  std::vector<uint8_t> file(160 + chunk.size(), 0);
  std::memcpy(file.data(), "CcnK", 4);
  std::memcpy(file.data() + 8, magic2, 4);
  std::memcpy(file.data() + 16, id, 4);
  file[156] = static_cast<uint8_t>(sizeField >> 24);
  file[157] = static_cast<uint8_t>(sizeField >> 16);
  file[158] = static_cast<uint8_t>(sizeField >> 8);
  file[159] = static_cast<uint8_t>(sizeField);
  std::copy(chunk.begin(), chunk.end(), file.begin() + 160);
  return file;
}

TEST(PluginAbi, BankFileFromTheHostsDirectory) {
  std::vector<uint8_t> chunk;
  {
    Fixture f;
    chunk = chunkOf(f.instance, false);
  }
  for (int p = 0; p < 128; ++p) chunk[p * 71 + 55] = 'B';  // "Bnit"
  const auto dir = std::filesystem::temp_directory_path() / "koru-bank-test";
  std::filesystem::create_directories(dir);
  struct Case {
    const char* magic2;
    const char* id;
    uint32_t size;
    size_t bytes;  // how much of the chunk is in the file
    const char* name0;
    const char* name127;
  };
  const Case cases[] = {
      {"FBCh", "KORU", 9088, 9088, "Bnit", "Bnit"},
      {"FPCh", "KORU", 9088, 9088, "init", "init"},        // a program file
      {"FBCh", "KORV", 9088, 9088, "init", "init"},        // another plug-in's
      {"FBCh", "KORU", 0xFFFFFFFF, 9088, "Bnit", "Bnit"},  // size larger than the data
      {"FBCh", "KORU", 9088, 71 * 2, "Bnit", "init"},      // file cut short
      {"FBCh", "KORU", 71, 9088, "Bnit", "init"},          // size smaller than the data
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes(chunk.begin(), chunk.begin() + c.bytes);
    const std::vector<uint8_t> file = bankFile(bytes, c.magic2, c.id, c.size);
    std::ofstream(dir / "KORU.fxb", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    HostState host;
    host.directory = dir.string() + "/";
    Instance instance(koruModule(), host);
    EXPECT_EQ(instance.text(vst::effGetProgramName), c.name0) << c.magic2 << " " << c.id;
    instance.call(vst::effSetProgram, 0, 127);
    EXPECT_EQ(instance.text(vst::effGetProgramName), c.name127) << c.magic2 << " " << c.id;
  }
  std::filesystem::remove_all(dir);
}

TEST(PluginAbi, BankFileBesideTheModuleWhenTheHostNamesNoDirectory) {
  const auto dir = std::filesystem::temp_directory_path() / "koru-module-test";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(koruModulePath(), dir / "KORU.so",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<uint8_t> chunk(9088, 0);
  for (int p = 0; p < 128; ++p) std::memcpy(&chunk[p * 71 + 55], "beside", 6);
  const std::vector<uint8_t> file = bankFile(chunk, "FBCh", "KORU", 9088);
  std::ofstream(dir / "KORU.fxb", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  {
    Module copy((dir / "KORU.so").string());
    HostState host;
    Instance instance(copy, host);
    EXPECT_EQ(instance.text(vst::effGetProgramName), "beside");
    // A folder the host names that holds no bank file goes on to the module's. The directory
    // text is used as it is: without a separator it names "koru-module-testKORU.fxb".
    for (const std::string& named : {folderWithoutBank(), dir.string()}) {
      HostState naming;
      naming.directory = named;
      Instance other(copy, naming);
      EXPECT_EQ(other.text(vst::effGetProgramName), "beside") << named;
    }
  }
  std::filesystem::remove_all(dir);
}

// Where the build or a package puts the module, the shipped bank lies beside it, and an instance
// whose host names no folder plays it.
TEST(PluginAbi, TheBankBesideTheModuleGivesThePrograms) {
  const auto file = std::filesystem::path(koruModulePath()).parent_path() / "KORU.fxb";
  if (!std::filesystem::exists(file)) {
    if (std::getenv("KORU_MODULE") != nullptr) FAIL() << "no " << file;
    GTEST_SKIP() << "built without the tools, so without the bank file";
  }
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const FxbChunk chunk = findFxbChunk(bytes.data(), bytes.size(), kKoruUniqueId);
  ASSERT_EQ(chunk.status, FxbStatus::kOk);
  ASSERT_EQ(chunk.available, static_cast<size_t>(kBankChunkSize));
  ToneBank bank;
  for (ToneData& tone : bank) tone.setInit();
  readBankChunk(bytes.data() + chunk.offset, chunk.available, bank);

  HostState host;
  Instance instance(koruModule(), host);
  int named = 0;
  for (int p = 0; p < kBankPrograms; ++p) {
    char name[64] = {};
    ASSERT_EQ(instance.call(vst::effGetProgramNameIndexed, p, -1, name), 1);
    EXPECT_EQ(name, bank[p].name()) << "program " << p;
    named += bank[p].name() != "init";
  }
  EXPECT_GT(named, 100) << "the shipped bank names its tones";
}

}  // namespace
}  // namespace koru
