// The LV2 form, loaded from the built bundle by a host of ours on lilv: found by its URI, played
// through an atom sequence, its parameters set and reported, its state saved and restored, its
// presets, and its sound against the VST form's for the same events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include "koru_lv2_bundle.h"

#include "lv2_host.h"
#include "plugin/vst_host.h"
#include "support/allocation_counter.h"
#include "support/frequency.h"
#include "tone/tone_parameters.h"

namespace koru {
namespace {

using test::Lv2Instance;
using test::Lv2World;

using test::property;
constexpr const char* kUri = test::kKoruUri;
constexpr const char* kPrefix = test::kKoruPrefix;

// The built bundle (or the one KORU_LV2_BUNDLE names).
std::string bundle() { return test::koruBundleFolder() + "/"; }

TEST(Lv2Plugin, FoundByItsUriAndPlaysNote69FromItsFrame) {
  Lv2World world(test::bundleWithoutBank());
  for (const double rate : {44100.0, 48000.0}) {
    Lv2Instance koru(world, world.plugin(kUri), rate);
    koru.activate();
    koru.midi(100, 0x90, 69, 127);
    const std::vector<float> first = koru.block(512);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(first[i], 0.0f) << rate << " Hz, sample " << i;
    // The first amplitude comes at the carrier's first zero crossing, half a period on.
    const auto onset =
        std::find_if(first.begin() + 100, first.end(), [](float x) { return x != 0; });
    EXPECT_LE(onset - first.begin(), 100 + static_cast<int>(rate) / 880 / 2 + 2) << rate;
    std::vector<float> longer;
    for (int b = 0; b < 90; ++b) {
      const std::vector<float> out = koru.block(512);
      longer.insert(longer.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(test::frequencyOf(longer, static_cast<int>(rate)), 879.96, 0.1) << rate;
  }
}

TEST(Lv2Plugin, ParametersAreSetAndReportedInTheirOwnSteps) {
  Lv2World world(test::bundleWithoutBank());
  Lv2Instance koru(world, world.plugin(kUri), 44100.0);
  koru.activate();
  koru.block(64);
  ASSERT_EQ(koru.reported.size(), 57u)
      << "every parameter, the program and General MIDI mode, once at the start";
  EXPECT_EQ(koru.reported[property("generalMidi")], 0);
  EXPECT_EQ(koru.reported[property("program")], 0);
  // The init tone: C2 alone in the operator mask (64 stored), AR 31, MUL 1.
  EXPECT_EQ(koru.reported[property("OpMsk")], 8);
  EXPECT_EQ(koru.reported[property("M2-AR")], 31);
  EXPECT_EQ(koru.reported[property("C1-MUL")], 1);
  // Reported as floats, the one number type Ardour records from a plug-in; GM mode, which no
  // host automates, as a boolean.
  for (const auto& [uri, type] : koru.reportedType) {
    EXPECT_EQ(type, uri == property("generalMidi") ? koru.atomBool : koru.atomFloat) << uri;
  }

  struct Case {
    const char* name;
    LV2_URID type;
    double sent;
    double stored;
  };
  const Case cases[] = {
      // Floats, as a host's automation sends them, go to the nearest step.
      {"M1-TL", koru.atomFloat, 99.6f, 100}, {"C2-MUL", koru.atomFloat, 7.4f, 7},
      {"M2-AR", koru.atomFloat, 29.6f, 30},  {"NoiseEn", koru.atomFloat, 1.0f, 1},
      {"FL", koru.atomInt, 50, 7},           {"M1-AME", koru.atomBool, 1, 1},
      {"OpMsk", koru.atomInt, 5, 5},         {"SPD", koru.atomInt, -3, 0},
  };
  for (const Case& c : cases) koru.setProperty(10, property(c.name), c.type, c.sent);
  koru.block(64);
  for (const Case& c : cases) {
    EXPECT_EQ(koru.reported[property(c.name)], c.stored) << c.name;
  }
  // Nothing changed: nothing is reported; asked for, everything is.
  koru.block(64);
  EXPECT_TRUE(koru.reports.empty());
  koru.getProperties(0);
  koru.block(64);
  EXPECT_EQ(koru.reports.size(), 57u);

  // Another program: its own values are reported, and the parameters address it.
  koru.setProperty(0, property("program"), koru.atomInt, 3);
  koru.block(64);
  EXPECT_EQ(koru.reported[property("program")], 3);
  EXPECT_EQ(koru.reported[property("M1-TL")], 0) << "program 3 still has the init tone's TL";
  koru.setProperty(0, property("program"), koru.atomInt, 0);
  koru.block(64);
  EXPECT_EQ(koru.reported[property("M1-TL")], 100) << "program 0 kept its edit";
}

// Every value of every parameter, sent as the float a host recorded it as, comes back the same:
// a lane played back leaves the tone as it was when recorded.
TEST(Lv2Plugin, EveryParameterValueSurvivesARoundTrip) {
  Lv2World world(test::bundleWithoutBank());
  Lv2Instance koru(world, world.plugin(kUri), 44100.0);
  koru.activate();
  koru.block(64);
  auto name = [](const ToneParameter& parameter) {
    const std::string group = parameter.group;
    return group.empty() ? std::string(parameter.label) : group + "-" + parameter.label;
  };
  for (int32_t step = 0; step <= 255; ++step) {
    for (const ToneParameter& parameter : kToneParameters) {
      const float value = static_cast<float>(std::min(step, parameter.maximum));
      koru.setProperty(0, property(name(parameter).c_str()), koru.atomFloat, value);
    }
    koru.block(64);
    for (const ToneParameter& parameter : kToneParameters) {
      ASSERT_EQ(koru.reported[property(name(parameter).c_str())], std::min(step, parameter.maximum))
          << name(parameter);
    }
  }
}

// The parameters are control inputs too, which hosts automate and record. A port that moves
// sets the current program's field, rounded to its step; one that holds still leaves the field
// alone, so that a program change or an edit through a message is not undone by a stale port.
// The values the ports hold when the instance starts, or when a state is restored, change
// nothing: the bank's tones stand.
TEST(Lv2Plugin, ParameterPortsSetTheToneOnlyWhenTheyMove) {
  Lv2World world(test::bundleWithoutBank());
  Lv2Instance koru(world, world.plugin(kUri), 44100.0);
  constexpr uint32_t kM1Tl = 4 + 11;  // M1-TL, parameter 11
  constexpr uint32_t kNoise = 4 + 5;  // NoiseEn, a switch
  ASSERT_EQ(koru.controls.size(), 59u);
  EXPECT_EQ(koru.controls[kM1Tl], 0.0f) << "the init tone's TL, the port's default";
  koru.controls[kM1Tl] = 77.0f;  // what a host restored into the port before the first block
  koru.activate();
  koru.block(64);
  EXPECT_EQ(koru.reported[property("M1-TL")], 0) << "the bank's tone stands";

  koru.controls[kM1Tl] = 99.6f;
  koru.controls[kNoise] = 1.0f;
  koru.block(64);
  EXPECT_EQ(koru.reported[property("M1-TL")], 100);
  EXPECT_EQ(koru.reported[property("NoiseEn")], 1);

  // Another program, and an edit through a message: the ports, unmoved, leave both.
  koru.setProperty(0, property("program"), koru.atomFloat, 3.0f);
  koru.block(64);
  koru.block(64);
  EXPECT_EQ(koru.reported[property("M1-TL")], 0) << "program 3's own TL";
  koru.setProperty(0, property("M1-TL"), koru.atomFloat, 20.0f);
  koru.block(64);
  koru.block(64);
  EXPECT_EQ(koru.reported[property("M1-TL")], 20);
  // Moved again, even to a value it held before, the port sets program 3's TL.
  koru.controls[kM1Tl] = 50.0f;
  koru.block(64);
  koru.controls[kM1Tl] = 100.0f;
  koru.block(64);
  EXPECT_EQ(koru.reported[property("M1-TL")], 100);
  koru.controls[kM1Tl] = std::nanf("");
  koru.block(64);
  EXPECT_EQ(koru.reported[property("M1-TL")], 100) << "no number, no change";

  // A restored state with the port set elsewhere by the host: the state's tone stands.
  LilvState* state = lilv_state_new_from_instance(
      koru.plugin, koru.instance, &world.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
  ASSERT_NE(state, nullptr);
  koru.controls[kM1Tl] = 5.0f;
  lilv_state_restore(state, koru.instance, nullptr, nullptr, 0, nullptr);
  lilv_state_free(state);
  koru.block(64);
  EXPECT_EQ(koru.reported[property("M1-TL")], 100);
}

// The audio thread's part allocates nothing: MIDI (General MIDI mode switched on and off, drums
// and the pedal among it), patch messages, recording started and stopped, the reports and the
// editor's answers, block after block.
TEST(Lv2Plugin, RunAllocatesNothing) {
  Lv2World world(bundle());
  Lv2Instance koru(world, world.plugin(kUri), 44100.0);
  koru.activate();
  std::vector<float> left(512), right(512);
  // Every name mapped first: the host's map allocates when it meets a new one.
  const LV2_URID silence = world.urids.map(property("Silence").c_str());
  const LV2_URID tl = world.urids.map(property("M1-TL").c_str());
  const LV2_URID program = world.urids.map(property("program").c_str());
  const LV2_URID object = world.urids.map(LV2_ATOM__Object);
  constexpr uint8_t kSystem[2][6] = {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                     {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7}};
  auto messages = [&](int b) {
    if (b % 50 == 10 || b % 50 == 45) koru.sysex(0, kSystem[b % 50 == 45], 6);
    koru.midi(0, 0x90, static_cast<uint8_t>(60 + b % 12), 100);
    koru.midi(10, 0x99, static_cast<uint8_t>(35 + b % 47), 100);
    koru.midi(20, 0xB0, 64, b % 2 == 0 ? 127 : 0);
    koru.midi(100, 0xB0, 119, b % 20 == 0 ? 127 : 0);
    koru.midi(200, 0xE0, 0, static_cast<uint8_t>(b % 128));
    koru.setProperty(300, tl, koru.atomInt, b % 128);
    koru.setProperty(301, program, koru.atomInt, b % 5);
    koru.getProperties(302);
    LV2_Atom_Object_Body body{0, silence};
    struct {
      LV2_Atom atom;
      LV2_Atom_Object_Body body;
    } message{{sizeof body, object}, body};
    koru.atom(400, &message.atom);
    koru.midi(500, 0x80, static_cast<uint8_t>(60 + b % 12), 0);
  };
  for (int b = 0; b < 4; ++b) {  // warm up: the first report of everything
    messages(b);
    koru.runOnly(512, left.data(), right.data());
  }
  const long before = test::allocationCount();
  for (int b = 0; b < 200; ++b) {
    messages(b);
    koru.runOnly(512, left.data(), right.data());
  }
  EXPECT_EQ(test::allocationCount(), before);
}

// Whether the last block's notify output holds a message of the type; its one property's
// number in value, when asked for.
bool heard(Lv2World& world, const Lv2Instance& koru, const char* type, const char* key = nullptr,
           double* value = nullptr) {
  const LV2_URID wanted = world.urids.map(property(type).c_str());
  for (const std::vector<uint8_t>& atom : koru.notifications) {
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom.data());
    if (object->body.otype != wanted) continue;
    if (key != nullptr) {
      const LV2_Atom* number = nullptr;
      lv2_atom_object_get(object, world.urids.map(property(key).c_str()), &number, 0);
      if (number == nullptr) return false;
      *value = reinterpret_cast<const LV2_Atom_Int*>(number)->body;
    }
    return true;
  }
  return false;
}

void sendObject(Lv2Instance& koru, const char* type, const char* key = nullptr,
                const std::string& path = "") {
  test::UridMap& urids = koru.world.urids;
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &urids.mapFeature);
  alignas(8) std::array<uint8_t, 1024> buffer{};
  lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_object(&forge, &frame, 0, urids.map(property(type).c_str()));
  if (key != nullptr) {
    lv2_atom_forge_key(&forge, urids.map(property(key).c_str()));
    lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()));
  }
  lv2_atom_forge_pop(&forge, &frame);
  koru.atom(0, reinterpret_cast<const LV2_Atom*>(buffer.data()));
}

// The S98 log as the editor saves it: recording ends and the log is handed over when asked for,
// then saved on the host's worker thread, beside the audio; a host without a worker says so.
TEST(Lv2Plugin, S98LogIsHandedOverAndSavedOnTheWorkerThread) {
  Lv2World world(bundle());
  test::Lv2Worker worker;
  Lv2Instance koru(world, world.plugin(kUri), 44100.0, &worker);
  koru.activate();
  koru.midi(0, 0xB0, 119, 127);
  koru.midi(10, 0x90, 69, 100);
  for (int b = 0; b < 20; ++b) koru.block(512);
  sendObject(koru, "LogRequest");
  double hasLog = -1;
  for (int b = 0; b < 500 && !heard(world, koru, "LogAnswer", "hasLog", &hasLog); ++b) {
    koru.block(512);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(hasLog, 1) << "the log handed over";

  const auto path =
      std::filesystem::temp_directory_path() / ("koru-lv2-" + std::to_string(getpid()) + ".S98");
  sendObject(koru, "SaveLog", "path", path.string());
  double failure = -1;
  for (int b = 0; b < 500 && !heard(world, koru, "LogSaved", "failure", &failure); ++b) {
    koru.block(512);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(failure, 0) << "saved";
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  file.read(magic, 4);
  EXPECT_EQ(std::string(magic, 3), "S98");
  EXPECT_EQ(magic[3], '3');
  std::filesystem::remove(path);

  Lv2Instance alone(world, world.plugin(kUri), 44100.0);
  alone.activate();
  sendObject(alone, "LogRequest");
  alone.block(64);
  EXPECT_TRUE(heard(world, alone, "LogAnswer", "hasLog", &hasLog));
  EXPECT_EQ(hasLog, 0) << "no worker, no log";
  sendObject(alone, "SaveLog", "path", path.string());
  alone.block(64);
  EXPECT_TRUE(heard(world, alone, "LogSaved", "failure", &failure));
  EXPECT_NE(failure, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// What a host or an editor may get wrong changes nothing and harms nothing: MIDI longer than a
// channel message or at frames past the block, properties the plug-in does not have, values
// that are not numbers, tones with the wrong size or place, a path without its end.
TEST(Lv2Plugin, MalformedMessagesChangeNothing) {
  Lv2World world(test::bundleWithoutBank());
  Lv2Instance koru(world, world.plugin(kUri), 44100.0);
  koru.activate();
  koru.block(64);
  const std::map<std::string, double> before = koru.reported;
  test::UridMap& urids = world.urids;

  koru.midi(5000, 0x90, 60, 0);  // a note-off far past the block: played at its end
  const uint8_t sysex[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  struct {
    LV2_Atom atom;
    uint8_t bytes[8];
  } longMidi{{sizeof sysex, urids.map(LV2_MIDI__MidiEvent)}, {}};
  std::memcpy(longMidi.bytes, sysex, sizeof sysex);
  koru.atom(0, &longMidi.atom);
  koru.setProperty(0, std::string("urn:koru:KORU#nothing"), koru.atomInt, 5);
  koru.setProperty(0, property("program"), koru.atomInt, 300);  // no such program

  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &urids.mapFeature);
  alignas(8) std::array<uint8_t, 2048> buffer{};
  {  // a text is not a number
    lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object(&forge, &frame, 0, koru.patchSet);
    lv2_atom_forge_key(&forge, koru.patchProperty);
    lv2_atom_forge_urid(&forge, urids.map(property("M1-TL").c_str()));
    lv2_atom_forge_key(&forge, koru.patchValue);
    lv2_atom_forge_string(&forge, "100", 3);
    lv2_atom_forge_pop(&forge, &frame);
    koru.atom(0, reinterpret_cast<const LV2_Atom*>(buffer.data()));
  }
  // A tone of the wrong size and one out of the bank; a save with a path that does not end.
  auto tone = [&](int32_t index, uint32_t size) {
    lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object(&forge, &frame, 0, urids.map(property("Tone").c_str()));
    lv2_atom_forge_key(&forge, urids.map(property("index").c_str()));
    lv2_atom_forge_int(&forge, index);
    lv2_atom_forge_key(&forge, urids.map(property("fields").c_str()));
    const std::vector<uint8_t> fields(size, 0x7F);
    lv2_atom_forge_atom(&forge, size, koru.atomChunk);
    lv2_atom_forge_write(&forge, fields.data(), size);
    lv2_atom_forge_pop(&forge, &frame);
    koru.atom(0, reinterpret_cast<const LV2_Atom*>(buffer.data()));
  };
  tone(0, 100);
  tone(128, 240);
  tone(-1, 240);
  lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_object(&forge, &frame, 0, urids.map(property("SaveLog").c_str()));
  lv2_atom_forge_key(&forge, urids.map(property("path").c_str()));
  lv2_atom_forge_atom(&forge, 4, urids.map(LV2_ATOM__Path));
  lv2_atom_forge_write(&forge, "/tmp", 4);  // no terminating zero
  lv2_atom_forge_pop(&forge, &frame);
  koru.atom(0, reinterpret_cast<const LV2_Atom*>(buffer.data()));
  koru.block(64);
  koru.getProperties(0);
  koru.block(64);
  // The System On among the messages is a real one: General MIDI mode is on, and nothing else
  // changed.
  std::map<std::string, double> after = koru.reported;
  EXPECT_EQ(after[property("generalMidi")], 1);
  after[property("generalMidi")] = before.at(property("generalMidi"));
  EXPECT_EQ(after, before);
  // The note-off at the block's end left nothing sounding, the plug-in still plays.
  koru.midi(0, 0x90, 69, 100);
  std::vector<float> out;
  for (int b = 0; b < 8; ++b) {
    const std::vector<float> block = koru.block(512);
    out.insert(out.end(), block.begin(), block.end());
  }
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.01f);
}

struct SavedState {
  std::map<LV2_URID, std::vector<uint8_t>> values;
  std::map<LV2_URID, LV2_URID> types;
};

LV2_State_Status storeValue(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                            uint32_t type, uint32_t) {
  auto* saved = static_cast<SavedState*>(handle);
  const auto* bytes = static_cast<const uint8_t*>(value);
  saved->values[key].assign(bytes, bytes + size);
  saved->types[key] = type;
  return LV2_STATE_SUCCESS;
}

SavedState saveState(Lv2Instance& koru) {
  const auto* state = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(koru.instance, LV2_STATE__interface));
  SavedState saved;
  if (state != nullptr) {
    state->save(lilv_instance_get_handle(koru.instance), storeValue, &saved, 0, nullptr);
  }
  return saved;
}

test::Module& vstModule() {
  static test::Module module(test::koruModulePath(KORU_MODULE_PATH));
  return module;
}

TEST(Lv2Plugin, StateIsTheVstBankChunkAndRestoresIt) {
  Lv2World world(bundle());
  Lv2Instance koru(world, world.plugin(kUri), 44100.0);
  koru.activate();
  const LV2_URID bankKey = world.urids.map(property("bank").c_str());
  const SavedState first = saveState(koru);
  ASSERT_EQ(first.values.count(bankKey), 1u);
  EXPECT_EQ(first.types.at(bankKey), koru.atomChunk);

  // The VST form with the same bank file gives the same 9088 bytes as its bank chunk.
  test::HostState host;
  test::Instance vst(vstModule(), host);
  void* data = nullptr;
  const intptr_t size = vst.call(vst::effGetChunk, 0, 0, &data);
  ASSERT_EQ(size, 9088);
  const auto* chunk = static_cast<const uint8_t*>(data);
  EXPECT_EQ(first.values.at(bankKey), std::vector<uint8_t>(chunk, chunk + size));

  // Saved through lilv as a host saves it, the bank changed, restored: the first bank is back.
  LilvState* state = lilv_state_new_from_instance(
      koru.plugin, koru.instance, &world.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
  ASSERT_NE(state, nullptr);
  koru.setProperty(0, property("M1-TL"), koru.atomInt, 1);
  koru.setProperty(0, property("program"), koru.atomInt, 9);
  koru.setProperty(0, property("M1-TL"), koru.atomInt, 2);
  koru.block(64);
  EXPECT_NE(saveState(koru).values.at(bankKey), first.values.at(bankKey));
  lilv_state_restore(state, koru.instance, nullptr, nullptr, 0, nullptr);
  lilv_state_free(state);
  const SavedState restored = saveState(koru);
  EXPECT_EQ(restored.values.at(bankKey), first.values.at(bankKey));
  koru.block(64);
  EXPECT_EQ(koru.reported[property("program")], 0);
}

// The program is saved as the float its property is described as; a state an older version
// saved holds it as a whole number, and restores it just the same.
TEST(Lv2Plugin, TheProgramIsRestoredFromAFloatOrAnOlderWholeNumber) {
  Lv2World world(bundle());
  Lv2Instance koru(world, world.plugin(kUri), 44100.0);
  koru.activate();
  koru.setProperty(0, property("program"), koru.atomFloat, 12.0f);
  koru.block(64);
  const SavedState saved = saveState(koru);
  const LV2_URID programKey = world.urids.map(property("program").c_str());
  ASSERT_EQ(saved.types.at(programKey), koru.atomFloat);
  float number = 0.0f;
  std::memcpy(&number, saved.values.at(programKey).data(), sizeof number);
  EXPECT_EQ(number, 12.0f);

  for (const char* value : {"7", "\"7.0\"^^xsd:float"}) {
    const std::string text = std::string(
                                 "@prefix koru: <urn:koru:KORU#> .\n"
                                 "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
                                 "<urn:koru:test-state> a pset:Preset ;\n"
                                 "    lv2:appliesTo <urn:koru:KORU> ;\n"
                                 "    state:state [ koru:program ") +
                             value + " ] .\n";
    LilvState* state =
        lilv_state_new_from_string(world.world, &world.urids.mapFeature, text.c_str());
    ASSERT_NE(state, nullptr) << value;
    koru.setProperty(0, property("program"), koru.atomFloat, 0.0f);
    koru.block(64);
    lilv_state_restore(state, koru.instance, nullptr, nullptr, 0, nullptr);
    lilv_state_free(state);
    koru.block(64);
    EXPECT_EQ(koru.reported[property("program")], 7) << value;
  }
}

// The instance settings are a state property of their own, saved only when one differs from its
// default: General MIDI mode switched on by a song is saved and restored; a state with the bank
// and no settings restores the defaults; a preset (a program alone) leaves them as they are.
TEST(Lv2Plugin, GeneralMidiModeIsSavedInTheState) {
  constexpr uint8_t kSystemOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  Lv2World world(bundle());
  Lv2Instance koru(world, world.plugin(kUri), 44100.0);
  koru.activate();
  const LV2_URID settingsKey = world.urids.map(property("settings").c_str());
  const SavedState plain = saveState(koru);
  EXPECT_EQ(plain.values.count(settingsKey), 0u) << "no setting changed: no settings saved";

  koru.sysex(0, kSystemOn, sizeof kSystemOn);
  koru.block(64);
  const SavedState withGm = saveState(koru);
  ASSERT_EQ(withGm.values.count(settingsKey), 1u);
  EXPECT_EQ(withGm.types.at(settingsKey), koru.atomChunk);
  EXPECT_EQ(withGm.values.at(settingsKey),
            (std::vector<uint8_t>{'K', 'S', 'e', 't', 1, 3, 0, 1, 1, 1}));

  // Saved as a host saves it, restored into a new instance: GM mode is on there.
  LilvState* state = lilv_state_new_from_instance(
      koru.plugin, koru.instance, &world.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
  ASSERT_NE(state, nullptr);
  Lv2Instance other(world, world.plugin(kUri), 44100.0);
  other.activate();
  lilv_state_restore(state, other.instance, nullptr, nullptr, 0, nullptr);
  lilv_state_free(state);
  other.block(64);
  EXPECT_EQ(saveState(other).values.count(settingsKey), 1u) << "restored on";

  // A preset holds a program alone and leaves the mode; a whole state without settings ends it.
  if (std::filesystem::exists(bundle() + "presets.ttl")) {
    LilvNode* preset = lilv_new_uri(world.world, (std::string(kPrefix) + "preset005").c_str());
    lilv_world_load_resource(world.world, preset);
    LilvState* program = lilv_state_new_from_world(world.world, &world.urids.mapFeature, preset);
    ASSERT_NE(program, nullptr);
    lilv_state_restore(program, other.instance, nullptr, nullptr, 0, nullptr);
    lilv_state_free(program);
    lilv_node_free(preset);
    other.block(64);
    EXPECT_EQ(saveState(other).values.count(settingsKey), 1u) << "a preset keeps the mode";
  }
  Lv2Instance fresh(world, world.plugin(kUri), 44100.0);
  fresh.activate();
  LilvState* defaults = lilv_state_new_from_instance(
      fresh.plugin, fresh.instance, &world.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
  ASSERT_NE(defaults, nullptr);
  lilv_state_restore(defaults, other.instance, nullptr, nullptr, 0, nullptr);
  lilv_state_free(defaults);
  other.block(64);
  EXPECT_EQ(saveState(other).values.count(settingsKey), 0u) << "the defaults again";
}

TEST(Lv2Plugin, PresetsAreTheBankProgramsAndChooseThem) {
  if (!std::filesystem::exists(bundle() + "presets.ttl")) {
    GTEST_SKIP() << "a build without the tools makes no bank, so the bundle has no presets";
  }
  Lv2World world(bundle());
  const LilvPlugin* plugin = world.plugin(kUri);
  LilvNode* presetClass = lilv_new_uri(world.world, LV2_PRESETS__Preset);
  LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
  EXPECT_EQ(lilv_nodes_size(presets), 128u);
  lilv_nodes_free(presets);
  lilv_node_free(presetClass);

  test::HostState host;
  test::Instance vst(vstModule(), host);
  Lv2Instance koru(world, plugin, 44100.0);
  koru.activate();
  LilvNode* label = lilv_new_uri(world.world, "http://www.w3.org/2000/01/rdf-schema#label");
  for (const int program : {0, 5, 127}) {
    char uri[64];
    std::snprintf(uri, sizeof uri, "%spreset%03d", kPrefix, program);
    LilvNode* preset = lilv_new_uri(world.world, uri);
    lilv_world_load_resource(world.world, preset);
    LilvNode* name = lilv_world_get(world.world, preset, label, nullptr);
    ASSERT_NE(name, nullptr) << uri;
    // The label is the program's name after its number, which keeps the bank's order for hosts
    // that sort presets by label.
    char number[16];
    std::snprintf(number, sizeof number, "%03d ", program + 1);
    EXPECT_EQ(std::string(lilv_node_as_string(name)),
              number + vst.text(vst::effGetProgramNameIndexed, program))
        << uri;
    LilvState* state = lilv_state_new_from_world(world.world, &world.urids.mapFeature, preset);
    ASSERT_NE(state, nullptr) << uri;
    lilv_state_restore(state, koru.instance, nullptr, nullptr, 0, nullptr);
    koru.block(64);
    EXPECT_EQ(koru.reported[property("program")], program) << uri;
    lilv_state_free(state);
    lilv_node_free(name);
    lilv_node_free(preset);
  }
  lilv_node_free(label);
}

// The same events into both forms, block by block, GM System On among them: every sample alike.
TEST(Lv2Plugin, RendersTheVstFormsSamples) {
  struct Event {
    int block;
    int frame;
    uint8_t status, d1, d2;
  };
  // From block 31 on General MIDI (0xF0 stands for GM System On): drums on channel 10, the pedal.
  const std::vector<Event> events = {
      {0, 0, 0xC0, 0, 0},     {0, 10, 0x90, 60, 100},  {0, 300, 0x91, 64, 90},
      {2, 5, 0xC1, 40, 0},    {3, 0, 0x91, 67, 120},   {4, 17, 0xB0, 7, 90},
      {5, 100, 0xE0, 0, 80},  {6, 0, 0xB0, 1, 64},     {8, 511, 0x80, 60, 0},
      {9, 3, 0x92, 36, 127},  {12, 200, 0xB2, 10, 20}, {15, 0, 0x81, 64, 0},
      {18, 50, 0x90, 72, 60}, {20, 0, 0xB0, 123, 0},   {22, 7, 0x93, 48, 100},
      {30, 0, 0x83, 48, 0},   {31, 0, 0xF0, 0, 0},     {32, 4, 0x99, 36, 110},
      {32, 9, 0x99, 42, 90},  {33, 0, 0xB0, 64, 127},  {33, 5, 0x90, 60, 90},
      {34, 0, 0x80, 60, 0},   {35, 100, 0x99, 46, 90}, {36, 0, 0xB0, 64, 0},
  };

  constexpr uint8_t kGeneralMidiOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  constexpr int kBlocks = 44;
  constexpr int kFrames = 512;
  test::HostState host;
  test::Instance vst(vstModule(), host);
  vst.call(vst::effOpen);
  vst.call(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  vst.call(vst::effMainsChanged, 0, 1);
  Lv2World world(bundle());
  Lv2Instance koru(world, world.plugin(kUri), 44100.0);
  koru.activate();
  int differing = 0;
  float peak = 0.0f;
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<std::array<int, 4>> messages;
    for (const Event& e : events) {
      if (e.block != b) continue;
      if (e.status == 0xF0) {
        vst.sysex(e.frame, kGeneralMidiOn, sizeof kGeneralMidiOn);
        koru.sysex(e.frame, kGeneralMidiOn, sizeof kGeneralMidiOn);
        continue;
      }
      messages.push_back({e.status, e.d1, e.d2, e.frame});
      koru.midi(e.frame, e.status, e.d1, e.d2);
    }
    vst.midi(messages);
    std::vector<float> vstRight;
    std::vector<float> lv2Right;
    const std::vector<float> vstLeft = vst.block(kFrames, &vstRight);
    const std::vector<float> lv2Left = koru.block(kFrames, &lv2Right);
    for (int i = 0; i < kFrames; ++i) {
      differing += vstLeft[i] != lv2Left[i] || vstRight[i] != lv2Right[i];
      peak = std::max({peak, std::abs(vstLeft[i]), std::abs(vstRight[i])});
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(peak, 0.05f) << "the song sounds";
}

}  // namespace
}  // namespace koru
