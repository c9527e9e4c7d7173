// koru-render: events on the right sample, the render's length and tail, and the command line:
// S98 output, the bank option, third-party plug-ins and every error path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "midi_fixture.h"
#include "plugin/koru.h"
#include "tool_runner.h"
#include "tools/midi_file.h"
#include "tools/render_host.h"

namespace koru {
namespace {

using test::MidiBuilder;
using test::readBytes;
using test::Workspace;
namespace fs = std::filesystem;

// 120 BPM for the first beat, then 60 BPM; a note on at tick 960 (0.5 s + 1.0 s = 1.5 s).
MidiBuilder tempoChangeSong() {
  MidiBuilder midi(480);
  midi.track({{0, "\xff\x51\x03\x07\xa1\x20"}, {480, "\xff\x51\x03\x0f\x42\x40"}});
  midi.track({{960, "\x90\x45\x7f"}, {480, "\x80\x45\x40"}});
  return midi;
}

// Program 0 as a noise tone on C2: noise needs no zero crossing, so it sounds from the first
// envelope clock after its key on; with release 15 it stops at once.
void loadNoiseTone(KORU& koru) {
  ToneData& tone = koru.instrument().driver().bank[0];
  tone.set(ToneData::kNE, 128);
  tone.set(ToneData::kNFRQ, 31);
  tone.setOp(ToneData::kC2, ToneData::kRR, 15);
}

struct Rendered {
  std::vector<float> left;
  RenderStats stats;
};

Rendered renderWithKoru(const MidiSong& song, RenderSettings settings) {
  std::string error;
  std::unique_ptr<PluginHost> host = PluginHost::createKoru(error);
  loadNoiseTone(*host->koru());
  Rendered out;
  out.stats = renderSong(*host, song, settings, [&](const float* l, const float*, int32_t n) {
    out.left.insert(out.left.end(), l, l + n);
    return true;
  });
  return out;
}

TEST(KoruRender, EventsLandOnTheirSampleThroughTheTempoMap) {
  const MidiReadResult read = parseMidiFile(tempoChangeSong().bytes());
  ASSERT_TRUE(read.ok) << read.error;
  for (const int32_t block : {64, 512, 1000}) {
    RenderSettings settings;
    settings.blockSize = block;
    const Rendered out = renderWithKoru(read.song, settings);
    size_t onset = 0;
    while (onset < out.left.size() && out.left[onset] == 0.0f) ++onset;
    // 1.5 s at 44.1 kHz is sample 66150; the first envelope clock comes within three samples.
    EXPECT_GE(onset, 66150u) << "block " << block;
    EXPECT_LE(onset, 66153u) << "block " << block;
  }
}

TEST(KoruRender, RendersTheSongThenStopsAfterSilence) {
  const MidiReadResult read = parseMidiFile(tempoChangeSong().bytes());
  RenderSettings settings;
  settings.silenceEnd = 0.25;
  const Rendered out = renderWithKoru(read.song, settings);
  // The song ends at 2.5 s (the note off); release 15 silences it within milliseconds, then a
  // quarter second of silence ends the render, rounded up to whole blocks.
  const double seconds = static_cast<double>(out.stats.frames) / 44100;
  EXPECT_GT(seconds, 2.5 + 0.25);
  EXPECT_LT(seconds, 2.5 + 0.25 + 0.1);
  settings.maxTail = 0.05;
  const Rendered cut = renderWithKoru(read.song, settings);
  EXPECT_LE(static_cast<double>(cut.stats.frames) / 44100, 2.5 + 0.05 + 512.0 / 44100)
      << "the tail is bounded";
}

TEST(KoruRender, RenderEndsOnTheLongestLength) {
  const MidiReadResult read = parseMidiFile(tempoChangeSong().bytes());
  RenderSettings settings;
  settings.maxLength = 1.0;
  const Rendered out = renderWithKoru(read.song, settings);
  EXPECT_EQ(out.stats.frames, 44100) << "one second exactly, though not a whole number of blocks";
  EXPECT_EQ(out.stats.peak, 0.0f) << "the note at 1.5 s lies past the end and is not played";
}

// Runs koru-render with the arguments; returns its exit code and what it printed on stderr.
std::pair<int, std::string> run(const std::string& arguments) {
  return test::runTool(KORU_RENDER_PATH, arguments);
}

float peakOfWav(const std::string& path) {
  // 16-bit stereo PCM after the 44-byte header libsndfile writes for plain WAV.
  const std::string bytes = readBytes(path);
  float peak = 0.0f;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                           static_cast<uint8_t>(bytes[i + 1]) << 8);
    peak = std::max(peak, std::fabs(v / 32768.0f));
  }
  return peak;
}

TEST(KoruRender, CommandLineWritesWavAndS98) {
  Workspace w;
  tempoChangeSong().save(w.path("song.mid"));
  const auto [code, message] =
      run(w.path("song.mid") + " -o " + w.path("song.wav") + " --s98 " + w.path("song.s98"));
  ASSERT_EQ(code, 0) << message;
  EXPECT_GT(fs::file_size(w.path("song.wav")), 44u + 4u * 44100u * 2u);
  const std::string s98 = readBytes(w.path("song.s98"));
  ASSERT_GE(s98.size(), 48u);
  EXPECT_EQ(s98.substr(0, 4), "S983");
  EXPECT_EQ(s98[32], 5) << "an OPM";
  const uint32_t dataEnd = static_cast<uint8_t>(s98[16]) | static_cast<uint8_t>(s98[17]) << 8;
  EXPECT_EQ(static_cast<uint8_t>(s98[dataEnd - 1]), 0xFD) << "the data ends with FD";
  EXPECT_EQ(s98.substr(dataEnd, 5), "[S98]");
}

TEST(KoruRender, BankOptionChangesTheSound) {
  Workspace w;
  tempoChangeSong().save(w.path("song.mid"));
  // A tone text bank replaces the bank file's tones, so what it leaves out is the init tone: its
  // carrier C2 at TL 0, then 24 steps (18 dB) down.
  w.write("loud.opm", "@:0 loud\n");
  w.write("quiet.opm", "@:0 quiet\nC2: 31 0 0 4 0 24 0 1 0 0 0\n");
  ASSERT_EQ(
      run(w.path("song.mid") + " --bank " + w.path("loud.opm") + " -o " + w.path("loud.wav")).first,
      0);
  ASSERT_EQ(
      run(w.path("song.mid") + " --bank " + w.path("quiet.opm") + " -o " + w.path("quiet.wav"))
          .first,
      0);
  const float loud = peakOfWav(w.path("loud.wav"));
  const float quiet = peakOfWav(w.path("quiet.wav"));
  EXPECT_GT(loud, 0.0f);
  EXPECT_NEAR(quiet / loud, std::pow(10.0f, -18.0f / 20), 0.02f);
}

// --gm puts the song in General MIDI mode: channel 10 plays the drum kit. With a bank whose program
// 0 is silent (C2 at TL 127), the hi-hat on channel 10 is heard only with --gm.
TEST(KoruRender, GmOptionPlaysChannelTenAsDrums) {
  Workspace w;
  MidiBuilder midi(480);
  midi.track({{0, "\x99\x2a\x64"}, {240, "\x89\x2a\x40"}});
  midi.save(w.path("hat.mid"));
  w.write("silent.opm", "@:0 silent\nC2: 31 0 0 4 0 127 0 1 0 0 0\n");
  const std::string common = w.path("hat.mid") + " --bank " + w.path("silent.opm") + " -o ";
  const auto [plain, message] = run(common + w.path("plain.wav"));
  ASSERT_EQ(plain, 0) << message;
  ASSERT_EQ(run(common + w.path("gm.wav") + " --gm").first, 0);
  EXPECT_EQ(peakOfWav(w.path("plain.wav")), 0.0f) << "program 0 on channel 10, silent";
  EXPECT_GT(peakOfWav(w.path("gm.wav")), 0.005f) << "the kit's closed hi-hat";
}

// Without --bank, koru-render plays the KORU.fxb the build leaves beside it, or the one an
// installation puts in lib/vst/ beside bin/; a koru-render with neither plays the init tones.
TEST(KoruRender, PlaysTheBankFileBesideItOrInItsInstallation) {
  Workspace w;
  tempoChangeSong().save(w.path("song.mid"));
  w.write("init.opm", "@:0 init\n");
  const fs::path built = fs::path(KORU_RENDER_PATH).parent_path() / "KORU.fxb";
  ASSERT_TRUE(fs::is_regular_file(built)) << "the build makes KORU.fxb beside koru-render";
  fs::create_directories(w.dir / "prefix" / "bin");
  fs::create_directories(w.dir / "prefix" / "lib" / "vst");
  fs::create_directories(w.dir / "alone");
  fs::copy_file(KORU_RENDER_PATH, w.dir / "prefix" / "bin" / "koru-render");
  fs::copy_file(built, w.dir / "prefix" / "lib" / "vst" / "KORU.fxb");
  fs::copy_file(KORU_RENDER_PATH, w.dir / "alone" / "koru-render");
  const std::string song = w.path("song.mid");
  ASSERT_EQ(run(song + " --bank " + w.path("init.opm") + " -o " + w.path("init.wav")).first, 0);
  ASSERT_EQ(run(song + " -o " + w.path("built.wav")).first, 0);
  ASSERT_EQ(test::runTool(w.path("prefix/bin/koru-render"), song + " -o " + w.path("installed.wav"))
                .first,
            0);
  ASSERT_EQ(test::runTool(w.path("alone/koru-render"), song + " -o " + w.path("alone.wav")).first,
            0);
  EXPECT_NE(readBytes(w.path("built.wav")), readBytes(w.path("init.wav")))
      << "program 0 of the shipped bank is not the init tone";
  EXPECT_EQ(readBytes(w.path("installed.wav")), readBytes(w.path("built.wav")));
  EXPECT_EQ(readBytes(w.path("alone.wav")), readBytes(w.path("init.wav")));
}

// The bank file KORU loads by itself is an input like the others: neither output may replace
// it, with or without --bank.
TEST(KoruRender, NeverWritesOverTheBankFileItPlays) {
  Workspace w;
  tempoChangeSong().save(w.path("song.mid"));
  w.write("init.opm", "@:0 init\n");
  const fs::path built = fs::path(KORU_RENDER_PATH).parent_path() / "KORU.fxb";
  fs::create_directories(w.dir / "prefix" / "bin");
  fs::create_directories(w.dir / "prefix" / "lib" / "vst");
  fs::copy_file(KORU_RENDER_PATH, w.dir / "prefix" / "bin" / "koru-render");
  const std::string bankFile = w.path("prefix/lib/vst/KORU.fxb");
  fs::copy_file(built, bankFile);
  const std::string shipped = readBytes(bankFile);
  const std::string song = w.path("song.mid") + " ";
  for (const std::string& arguments :
       {song + "-o " + bankFile, song + "--bank " + w.path("init.opm") + " -o " + bankFile,
        song + "-o " + w.path("out.wav") + " --s98 " + bankFile}) {
    const auto [code, message] = test::runTool(w.path("prefix/bin/koru-render"), arguments);
    EXPECT_NE(code, 0) << arguments;
    EXPECT_NE(message.find("is the bank file " + bankFile + "; not writing over it"),
              std::string::npos)
        << message;
    EXPECT_FALSE(fs::exists(w.path("out.wav"))) << arguments;
  }
  EXPECT_TRUE(readBytes(bankFile) == shipped) << "the shipped bank is whole";
}

TEST(KoruRender, ThirdPartyInstrument) {
  const char* kars = "/usr/lib/vst/Kars-vst.so";
  if (!fs::exists(kars))
    GTEST_SKIP() << "dpf-plugins-vst is not installed (scripts/install-deps.sh)";
  Workspace w;
  tempoChangeSong().save(w.path("song.mid"));
  const auto [code, message] =
      run(w.path("song.mid") + " --plugin " + kars + " -o " + w.path("kars.wav"));
  ASSERT_EQ(code, 0) << message;
  EXPECT_GT(peakOfWav(w.path("kars.wav")), 0.01f) << "Kars played the note";
}

// Songs far longer than the default hour: 2^31 - 8 ticks at 120 BPM (about 2.2 million seconds),
// and a thousand ticks at PPQ 1 and the slowest tempo (16.8 s a tick).
MidiBuilder endlessSong() {
  MidiBuilder midi(480);
  std::vector<std::pair<uint32_t, std::string>> events;
  for (int i = 0; i < 8; ++i) events.push_back({0x0FFFFFFF, "\x80\x45\x40"});
  midi.track(events);
  return midi;
}
MidiBuilder slowestSong() {
  MidiBuilder midi(1);
  midi.track({{0, "\xff\x51\x03\xff\xff\xff"}, {1000, "\x80\x45\x40"}});
  return midi;
}

TEST(KoruRender, ErrorsSayWhatAndWriteNothing) {
  Workspace w;
  tempoChangeSong().save(w.path("song.mid"));
  endlessSong().save(w.path("endless.mid"));
  slowestSong().save(w.path("slowest.mid"));
  std::string song = tempoChangeSong().bytes();
  w.write("truncated.mid", song.substr(0, song.size() - 5));
  w.write("text.mid", "this is not MIDI at all");
  std::string lying = song;
  lying[21] = static_cast<char>(0xFF);
  w.write("lying.mid", lying);
  w.write("bad.opm", "@:0 ok\nCH: 1 2 3\n");
  const std::string bank = "@:0 quiet\nC2: 31 0 0 4 0 24 0 1 0 0 0\n";
  w.write("bank.opm", bank);
  fs::create_hard_link(w.path("song.mid"), w.path("link.mid"));
  fs::create_directory(w.path("folder.opm"));
  // Sparse files: a bank of several gigabytes and a song one byte over its limit.
  for (const char* name : {"huge.fxb", "huge.opm"}) {
    w.write(name, "");
    fs::resize_file(w.path(name), uintmax_t{3} << 30);
  }
  w.write("huge.mid", "");
  fs::resize_file(w.path("huge.mid"), kMaxSongBytes + 1);
  struct Case {
    std::string arguments;
    std::string message;
  };
  const std::string out = " -o " + w.path("out.wav");
  const std::string songArgument = w.path("song.mid") + " ";
  const Case cases[] = {
      {w.path("missing.mid") + out, "cannot open"},
      {w.path("truncated.mid") + out, "claims"},
      {w.path("text.mid") + out, "not a MIDI file"},
      {w.path("lying.mid") + out, "claims"},
      {songArgument + "--bank " + w.path("bad.opm") + out, "bad.opm:2: too few numbers"},
      {songArgument + "--bank " + w.path("song.mid") + out, "not a VST bank file"},
      {songArgument + "-o /nonexistent/out.wav", "cannot write /nonexistent/out.wav"},
      {songArgument + "--plugin " + w.path("song.mid") + out, "cannot load"},
      {songArgument + "--plugin " + w.path("nothing.so") + out, "cannot load"},
      {songArgument + "--plugin /usr/lib/x86_64-linux-gnu/libsndfile.so.1" + out,
       "not a VST 2.4 plug-in"},
      // Folders and oversized files, refused before they are read.
      {w.path("") + out, "is a folder"},
      {songArgument + "--bank " + w.path("") + out, "is a folder"},
      {songArgument + "--bank " + w.path("folder.opm") + out, "is a folder"},
      {songArgument + "--bank " + w.path("huge.fxb") + out, "huge.fxb is too large"},
      {songArgument + "--bank " + w.path("huge.opm") + out, "huge.opm is too large"},
      {w.path("huge.mid") + out, "huge.mid is too large"},
      {"/dev/zero" + out, "/dev/zero is too large"},
      // Songs longer than the longest render.
      {w.path("endless.mid") + out, "--max-length allows 3600 s"},
      {w.path("slowest.mid") + out, "--max-length allows 3600 s"},
      {songArgument + "--max-length 2" + out, "lasts 2.5 s; --max-length allows 2 s"},
      // Outputs over inputs, found by the file and not by its name.
      {songArgument + "-o " + (w.dir / "." / "song.mid").string(), "is the song"},
      {songArgument + "-o " + w.path("link.mid"), "is the song"},
      {songArgument + "--bank " + w.path("bank.opm") + " -o " + w.path("bank.opm"), "is the bank"},
      {songArgument + "--s98 " + w.path("link.mid") + out, "is the song"},
      {songArgument + "--s98 " + w.path("out.wav") + out, "is the S98 log"},
      // An S98 log that cannot be written fails before the render, and leaves no WAV.
      {songArgument + "--s98 /nonexistent/out.s98" + out, "cannot write /nonexistent/out.s98"},
      {songArgument + "--s98 " + w.path("folder.opm") + out, "it is a folder"},
  };
  for (const Case& c : cases) {
    const auto [code, message] = run(c.arguments);
    EXPECT_NE(code, 0) << c.arguments;
    EXPECT_NE(message.find("koru-render: "), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.arguments << ": " << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "one line: " << message;
    EXPECT_FALSE(fs::exists(w.path("out.wav"))) << c.arguments;
    fs::remove(w.path("out.wav"));
  }
  EXPECT_EQ(readBytes(w.path("song.mid")), song) << "the song is never written over";
  EXPECT_EQ(readBytes(w.path("bank.opm")), bank) << "the bank is never written over";
}

TEST(KoruRender, MaxLengthBoundsSongAndTail) {
  Workspace w;
  tempoChangeSong().save(w.path("song.mid"));
  // The 2.5 s song fits in 3 s; its tail, which goes on to half a second of silence, is cut there.
  const auto [code, message] = run(w.path("song.mid") + " --max-length 3 -o " + w.path("out.wav"));
  ASSERT_EQ(code, 0) << message;
  const uintmax_t frames = (fs::file_size(w.path("out.wav")) - 44) / 4;
  EXPECT_GE(frames, 2.5 * 44100);
  EXPECT_LE(frames, 3 * 44100);
}

TEST(KoruRender, FloatingOptionsAreFiniteAndInRange) {
  Workspace w;
  tempoChangeSong().save(w.path("song.mid"));
  for (const std::string option : {"--max-tail=nan", "--max-tail=inf", "--max-tail=-1",
                                   "--max-length=nan", "--max-length=inf", "--max-length=-1"}) {
    const auto [code, message] =
        run(w.path("song.mid") + " " + option + " -o " + w.path("out.wav"));
    EXPECT_NE(code, 0) << option;
    EXPECT_NE(message.find(option.substr(0, option.find('='))), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(w.path("out.wav"))) << option;
    fs::remove(w.path("out.wav"));
  }
}

}  // namespace
}  // namespace koru
