// The instance's meeting points with threads other than the audio thread, and with odd host
// input: requests carried out at a block start (or at once while suspended), imports staged and
// taken over whole, host threads and the audio thread together (run under ThreadSanitizer by the
// test script), sample rates, parameter values, a bank file that is not a regular file, and the
// modulation envelope a note starts from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#include "platform/vst/plain_host.h"
#include "plugin/koru.h"
#include "support/midi_events.h"

namespace koru {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path dir;
  explicit Scratch(const char* name) : dir(fs::temp_directory_path() / name) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string write(const char* name, const std::string& text) const {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
};

struct Blocks {
  std::vector<float> left = std::vector<float>(512);
  std::vector<float> right = std::vector<float>(512);
  float* out[2] = {left.data(), right.data()};
  // Renders one block and returns its peak.
  float render(KORU& instance, int32_t frames = 512) {
    instance.processReplacing(nullptr, out, frames);
    float peak = 0.0f;
    for (int32_t i = 0; i < frames; ++i) peak = std::max(peak, std::abs(left[i]));
    return peak;
  }
};

void playNote(KORU& instance, int channel, int note) {
  test::sendMidi(instance.getAeffect(), {{0x90 | channel, note, 100}});
}

TEST(Handover, SilenceWaitsForTheNextBlockWhileRunningAndActsAtOnceWhileSuspended) {
  KORU instance(nullptr);
  Blocks blocks;
  instance.resume();
  playNote(instance, 0, 60);
  blocks.render(instance);
  ToneDriver& driver = instance.instrument().driver();
  ASSERT_EQ(driver.activeVoices.size(), 1);

  instance.instrument().requestSilence();
  EXPECT_EQ(driver.activeVoices.size(), 1) << "the audio thread's state waits for its block";
  test::sendMidi(instance.getAeffect(), {});  // the next block starts with its events
  EXPECT_EQ(driver.activeVoices.size(), 0) << "carried out before the block's events";
  EXPECT_EQ(driver.freeVoices.size(), 8);

  playNote(instance, 0, 62);
  blocks.render(instance);
  instance.suspend();
  instance.instrument().requestSilence();
  EXPECT_EQ(driver.activeVoices.size(), 0) << "no block can run while suspended: done at once";
}

// The import reads the file on the calling thread; the bank changes only at the next block start,
// then by exactly the fields the file stored, those of a failing line read before its fault
// included, with the status word of the reader.
TEST(Handover, ImportIsTakenOverWholeAtTheNextBlock) {
  Scratch scratch("koru-handover-import");
  const std::string path =
      scratch.write("bank.opm", "@:5 Lead\r\nCH: 64 3 4 1 2 120 0\r\n@:6 Short\r\nLFO: 200 7\r\n");
  KORU instance(nullptr);
  instance.resume();
  ToneDriver& driver = instance.instrument().driver();
  driver.bank[6].set(ToneData::kWF, 3);

  EXPECT_EQ(instance.instrument().importToneText(path), kToneTextLessParameter | 4)
      << "LFO line 4 is short";
  EXPECT_EQ(driver.bank[5].name(), "init") << "nothing reaches the bank before the block";

  Blocks blocks;
  blocks.render(instance);
  EXPECT_EQ(driver.bank[5].name(), "Lead");
  EXPECT_EQ(driver.bank[5].get(ToneData::kFL), 3);
  EXPECT_EQ(driver.bank[5].get(ToneData::kCON), 4);
  EXPECT_EQ(driver.bank[5].get(ToneData::kSLOT), 120);
  EXPECT_EQ(driver.bank[6].name(), "Short");
  EXPECT_EQ(driver.bank[6].get(ToneData::kLFRQ), 200) << "read before the fault: kept";
  EXPECT_EQ(driver.bank[6].get(ToneData::kAMD), 7);
  EXPECT_EQ(driver.bank[6].get(ToneData::kWF), 3) << "not in the file: untouched";
  EXPECT_EQ(driver.bank[7].name(), "init");

  // Two imports before a block: both arrive, in order.
  const std::string first = scratch.write("a.opm", "@:9 First\r\nLFO: 1 2 3 0 4\r\n");
  const std::string second = scratch.write("b.opm", "@:9 Second\r\n");
  EXPECT_EQ(instance.instrument().importToneText(first), kToneTextOk);
  EXPECT_EQ(instance.instrument().importToneText(second), kToneTextOk);
  EXPECT_EQ(instance.instrument().importToneText((scratch.dir / "missing.opm").string()),
            kToneTextNoFile);
  blocks.render(instance);
  EXPECT_EQ(driver.bank[9].name(), "Second");
  EXPECT_EQ(driver.bank[9].get(ToneData::kNFRQ), 4);

  // Suspended: at once.
  instance.suspend();
  EXPECT_EQ(instance.instrument().importToneText(scratch.write("c.opm", "@:10 Now\r\n")),
            kToneTextOk);
  EXPECT_EQ(driver.bank[10].name(), "Now");
}

// A tone text file read through in pieces, its line numbers counted past 16 bits, and a fault
// after 70000 comment lines still found; a file larger than tone text can be (1 MiB) is refused
// before anything is stored, and a folder or a pipe at once, without waiting for a writer.
TEST(Handover, LargeImportIsReadInPieces) {
  Scratch scratch("koru-handover-large");
  const fs::path path = scratch.dir / "large.opm";
  {
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < 70000; ++i) file << "//\r\n";
    file << "@:3 End\r\nnonsense\r\n";
  }
  KORU instance(nullptr);
  EXPECT_EQ(instance.instrument().importToneText(path.string()), kToneTextSyntax | 0xFFFF)
      << "line 70002, held at 65535";
  EXPECT_EQ(instance.instrument().driver().bank[3].name(), "End");

  const fs::path huge = scratch.dir / "huge.opm";
  std::ofstream(huge, std::ios::binary) << "@:4 Huge\r\n";
  fs::resize_file(huge, 100 << 20);  // 100 MB, the rest zero bytes (sparse)
  const fs::path fifo = scratch.dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    uint32_t status;
  };
  for (const Case& c : {Case{huge, kToneTextTooLarge}, Case{scratch.dir, kToneTextNotAFile},
                        Case{fifo, kToneTextNotAFile}}) {
    EXPECT_EQ(instance.instrument().importToneText(c.path.string()), c.status) << c.path;
  }
  EXPECT_EQ(instance.instrument().driver().bank[4].name(), "init")
      << "nothing of the huge file is stored";
}

// Host threads, the editor's thread and the audio thread at once. ThreadSanitizer reports any
// access that is not well-defined; the test itself checks that a program change made during bank
// chunks is not undone by them.
TEST(Handover, HostThreadsBesideTheAudioThread) {
  Scratch scratch("koru-handover-threads");
  const std::string path = scratch.write("bank.opm", "@:1 Threads\r\nCH: 64 1 2 0 0 120 0\r\n");
  KORU instance(nullptr);
  instance.resume();
  std::atomic<bool> stop = false;

  std::thread audio([&] {
    Blocks blocks;
    for (int b = 0; b < 400; ++b) {
      test::sendMidi(instance.getAeffect(),
                     {{0x90, 48 + b % 24, 100}, {0x80, 47 + b % 24, 0}, {0xB0, 16, b & 127}});
      blocks.render(instance, 256);
    }
    stop = true;
  });
  std::thread parameters([&] {
    for (int i = 0; !stop; ++i) {
      instance.setParameter(i % KORU::kParameters, static_cast<float>(i % 100) / 100.0f);
      (void)instance.getParameter((i * 7) % KORU::kParameters);
      void* data = nullptr;
      const int32_t size = instance.getChunk(&data, false);
      std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      instance.setChunk(bank.data(), size, false);
      instance.getChunk(&data, true);
    }
  });
  std::thread programs([&] {
    for (int i = 0; !stop; ++i) instance.setProgram(i % 128);
    instance.setProgram(77);
  });
  std::thread editor([&] {
    for (int i = 0; !stop; ++i) {
      EXPECT_EQ(instance.instrument().importToneText(path), kToneTextOk);
      instance.instrument().requestSilence();
      std::this_thread::yield();
    }
  });
  audio.join();
  parameters.join();
  programs.join();
  editor.join();
  EXPECT_EQ(instance.getProgram(), 77);
  EXPECT_EQ(instance.instrument().program(), 77) << "bank chunks leave the program alone";
  EXPECT_EQ(instance.instrument().driver().channels[0].program, 77);
}

// Chunks and program names asked for by two host threads at once, through the binary interface.
// Each thread's chunk stays as it was given until that thread asks again: a program chunk for
// another thread used to be written over the bank chunk a thread was still reading. The names
// went through one scratch buffer of the instance (ThreadSanitizer reported both).
TEST(Handover, ChunksAndNamesFromTwoHostThreads) {
  KORU instance(nullptr);
  vst::AEffect* effect = instance.getAeffect();
  auto call = [effect](int32_t opcode, int32_t index, intptr_t value, void* ptr) {
    return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
  };
  call(vst::effSetProgram, 0, 5, nullptr);
  call(vst::effSetProgramName, 0, 0, const_cast<char*>("Five"));

  void* bankData = nullptr;
  const intptr_t bankSize = call(vst::effGetChunk, 0, 0, &bankData);
  ASSERT_EQ(bankSize, KORU::kBankSize);
  const std::string given(static_cast<const char*>(bankData), static_cast<size_t>(bankSize));
  std::thread other([&] {
    void* programData = nullptr;
    EXPECT_EQ(call(vst::effGetChunk, 1, 0, &programData), KORU::kRecordSize);
    EXPECT_NE(programData, bankData) << "another thread's chunk has a buffer of its own";
  });
  other.join();
  EXPECT_TRUE(std::string(static_cast<const char*>(bankData), bankSize) == given)
      << "the bank chunk this thread holds is unchanged";

  // However many threads hold chunks at once, none rewrites another's bytes (the 17th used to
  // take the buffer of the one that asked longest ago).
  constexpr int kHolders = 24;
  std::array<void*, kHolders> held{};
  std::vector<std::thread> holders;
  std::atomic<int> asked = 0;
  std::atomic<bool> release = false;
  for (int t = 0; t < kHolders; ++t) {
    holders.emplace_back([&, t] {
      call(vst::effGetChunk, 0, 0, &held[t]);
      ++asked;
      while (!release) std::this_thread::yield();
    });
  }
  while (asked < kHolders) std::this_thread::yield();
  for (int t = 0; t < kHolders; ++t) {
    EXPECT_TRUE(std::string(static_cast<const char*>(held[t]), bankSize) == given) << t;
    for (int u = 0; u < t; ++u) EXPECT_NE(held[t], held[u]) << t << " and " << u;
  }
  release = true;
  for (std::thread& holder : holders) holder.join();

  std::atomic<bool> stop = false;
  std::thread namer([&] {
    for (int i = 0; i < 2000; ++i) {
      call(vst::effSetProgramName, 0, 0, const_cast<char*>(i % 2 ? "Odd" : "Even"));
      void* data = nullptr;
      call(vst::effGetChunk, 0, 0, &data);
    }
    stop = true;
  });
  int names = 0;
  while (!stop) {
    char name[vst::kVstMaxProgNameLen + 1] = {};
    call(vst::effGetProgramName, 0, 0, name);
    EXPECT_LE(std::strlen(name), 15u);
    void* data = nullptr;
    call(vst::effGetChunk, 1, 0, &data);
    ++names;
  }
  namer.join();
  EXPECT_GT(names, 0);
}

// A call of the audio thread that meets a requesting thread inside the gate leaves the driver
// alone: its MIDI waits for the next call and its block is silent. Nothing is lost: the note
// starts at the next block.
TEST(Handover, AudioThatMeetsARequestingThreadLeavesTheDriverAlone) {
  KORU instance(nullptr);
  instance.resume();
  Blocks blocks;
  ASSERT_TRUE(instance.instrument().audioGate().enterRequester());
  playNote(instance, 0, 69);
  EXPECT_EQ(blocks.render(instance), 0.0f);
  EXPECT_EQ(instance.instrument().driver().findVoice(0, 69), -1) << "the note waits";
  instance.instrument().audioGate().leaveRequester();
  blocks.render(instance);
  EXPECT_NE(instance.instrument().driver().findVoice(0, 69), -1) << "and plays at the next block";
  float peak = 0.0f;
  for (int b = 0; b < 8; ++b) peak = std::max(peak, blocks.render(instance));
  EXPECT_GT(peak, 0.01f);

  // GM System On waits the same way, in its place before the drum note that follows it.
  ASSERT_TRUE(instance.instrument().audioGate().enterRequester());
  constexpr uint8_t kGeneralMidiOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  auto events = std::make_unique<vst::MidiEventBlock>();
  events->addSysEx(0, kGeneralMidiOn, sizeof kGeneralMidiOn);
  events->add(1, 0x99, 36, 100);
  instance.processEvents(events->list());
  blocks.render(instance);
  EXPECT_FALSE(instance.instrument().driver().generalMidi) << "System On waits";
  instance.instrument().audioGate().leaveRequester();
  blocks.render(instance);
  ToneDriver& driver = instance.instrument().driver();
  EXPECT_TRUE(driver.generalMidi);
  ASSERT_NE(driver.findVoice(9, 36), -1);
  EXPECT_TRUE(ToneDriver::isDrumVoice(driver.voices[driver.findVoice(9, 36)]))
      << "the note came after System On";

  // More events than wait for the requester's leaving are never dropped: past the room for
  // them the audio thread waits for the requesting thread to leave (here after 20 ms) and plays
  // them all, the note-offs at the end of the block among them.
  ASSERT_TRUE(instance.instrument().audioGate().enterRequester());
  std::thread requester([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    instance.instrument().audioGate().leaveRequester();
  });
  // 600 note-ons of 40 notes, then their note-offs, in calls of as many events as a block holds.
  std::vector<std::array<int, 3>> messages;
  for (int i = 0; i < 600; ++i) messages.push_back({0x90, 40 + i % 40, 100});
  for (int n = 40; n < 80; ++n) messages.push_back({0x80, n, 0});
  for (size_t i = 0; i < messages.size();) {
    events->clear();
    for (; i < messages.size() && !events->full(); ++i) {
      events->add(static_cast<int32_t>(i % 512), messages[i][0], messages[i][1], messages[i][2]);
    }
    instance.processEvents(events->list());
  }
  requester.join();
  blocks.render(instance);
  for (int n = 40; n < 80; ++n) EXPECT_EQ(driver.findVoice(0, n), -1) << "note " << n << " ended";

  // A requesting thread that meets a block leaves its request to the block.
  EXPECT_TRUE(instance.instrument().audioGate().enterBlock());
  EXPECT_FALSE(instance.instrument().audioGate().enterRequester());
  instance.instrument().audioGate().leaveRequester();
  instance.instrument().audioGate().leaveBlock();
}

// The editor's thread importing and asking for silence while the audio thread plays in bursts
// with pauses longer than the idle time, so that requests are carried out now by the audio
// thread and now by the editor's (ThreadSanitizer watches both); every import ends in the bank.
TEST(Handover, RequestsFromBothSidesOfTheGate) {
  Scratch scratch("koru-handover-gate");
  const std::string path = scratch.write("bank.opm", "@:2 Gate\r\n");
  KORU instance(nullptr);
  instance.resume();
  std::atomic<bool> stop = false;
  std::thread audio([&] {
    Blocks blocks;
    for (int burst = 0; burst < 3; ++burst) {
      for (int b = 0; b < 50; ++b) {
        playNote(instance, b % 16, 40 + b % 40);
        blocks.render(instance, 128);
      }
      std::this_thread::sleep_for(Instrument::kAudioIdle + std::chrono::milliseconds(50));
    }
    stop = true;
  });
  int settled = 0;
  while (!stop) {
    instance.instrument().driver().bank[2].setName("before");
    EXPECT_EQ(instance.instrument().importToneText(path), kToneTextOk);
    instance.instrument().requestSilence();
    while (!instance.instrument().settleRequests() && !stop)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (instance.instrument().settleRequests()) ++settled;
  }
  audio.join();
  EXPECT_GT(settled, 0);
  // With the audio stopped, the last requests are carried out here within the idle time.
  bool done = false;
  for (int i = 0; i < 100 && !done; ++i) {
    done = instance.instrument().settleRequests();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(instance.instrument().driver().bank[2].name(), "Gate");
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether bytes are a whole S98 file: the tag offset in the header is 48 + the data's length,
// the data end with the end command FD, and the 46-byte tag follows.
bool isWholeS98(const std::string& bytes) {
  if (bytes.size() < 48 + 46 || bytes.compare(0, 4, "S983") != 0) return false;
  uint32_t tag = 0;
  for (int i = 3; i >= 0; --i) tag = (tag << 8) | static_cast<uint8_t>(bytes[16 + i]);
  return tag > 48 && tag + 46 == bytes.size() && static_cast<uint8_t>(bytes[tag - 1]) == 0xFD &&
         bytes.compare(tag, 5, "[S98]") == 0;
}

// The editor's S98 save takes the finished log out of the audio thread's hands at a block start:
// it can be saved again and again, a new recording goes into another buffer meanwhile, a newer
// finished log replaces it, and a start that logs nothing discards it, as a start discards a
// finished log.
TEST(Handover, FinishedLogChangesHandsOnce) {
  Scratch scratch("koru-handover-log");
  KORU instance(nullptr);
  instance.resume();
  Blocks blocks;
  test::sendMidi(instance.getAeffect(), {{0xB0, 119, 127}, {0x90, 60, 100}});
  for (int b = 0; b < 20; ++b) blocks.render(instance);

  instance.instrument().requestLog();
  EXPECT_FALSE(instance.instrument().logAnswered())
      << "answered by the audio thread at its next block";
  blocks.render(instance);
  ASSERT_TRUE(instance.instrument().logAnswered());
  ASSERT_TRUE(instance.instrument().hasLog());
  const fs::path first = scratch.dir / "first.S98";
  ASSERT_TRUE(instance.instrument().saveLog(first.string()));
  const std::string saved = readFile(first);
  EXPECT_TRUE(isWholeS98(saved));

  // Recording again while the handed-over log is saved: the log does not change.
  test::sendMidi(instance.getAeffect(), {{0xB0, 119, 127}, {0x90, 64, 100}});
  for (int b = 0; b < 40; ++b) blocks.render(instance);
  ASSERT_TRUE(instance.instrument().saveLog((scratch.dir / "again.S98").string()));
  EXPECT_TRUE(readFile(scratch.dir / "again.S98") == saved) << "the same log, saved again";

  instance.instrument().requestLog();
  blocks.render(instance);
  ASSERT_TRUE(instance.instrument().hasLog());
  ASSERT_TRUE(instance.instrument().saveLog((scratch.dir / "second.S98").string()));
  const std::string second = readFile(scratch.dir / "second.S98");
  EXPECT_TRUE(isWholeS98(second));
  EXPECT_NE(second, saved) << "the newer recording";

  instance.instrument().requestLog();
  blocks.render(instance);
  EXPECT_TRUE(instance.instrument().hasLog()) << "no new recording: the log stays saveable";

  // Started and stopped before anything was written: nothing to save any more.
  test::sendMidi(instance.getAeffect(), {{0xB0, 119, 127}, {0xB0, 119, 0}});
  instance.instrument().requestLog();
  blocks.render(instance);
  ASSERT_TRUE(instance.instrument().logAnswered());
  EXPECT_FALSE(instance.instrument().hasLog());
  EXPECT_FALSE(instance.instrument().saveLog((scratch.dir / "none.S98").string()));
  EXPECT_FALSE(fs::exists(scratch.dir / "none.S98"));

  // Suspended, the request is answered at once.
  test::sendMidi(instance.getAeffect(), {{0xB0, 119, 127}, {0x90, 67, 100}});
  blocks.render(instance);
  instance.suspend();
  instance.instrument().requestLog();
  EXPECT_TRUE(instance.instrument().logAnswered());
  EXPECT_TRUE(instance.instrument().hasLog());
}

// The editor's thread saving finished logs while the audio thread stops and restarts recordings
// (controller 119) with notes: every saved file is whole. Reading the recorder while a restart
// reset and refilled it overflowed the save's buffer (AddressSanitizer) and tore logs.
TEST(Handover, SavingWhileTheAudioThreadRecordsAgain) {
  Scratch scratch("koru-handover-save-race");
  KORU instance(nullptr);
  instance.resume();
  std::atomic<bool> stop = false;
  std::thread audio([&] {
    Blocks blocks;
    for (int b = 0; b < 600; ++b) {
      const int note = 48 + b % 24;
      test::sendMidi(instance.getAeffect(),
                     {{0xB0, 119, b % 3 == 2 ? 0 : 127}, {0x90, note, 100}, {0x80, note - 1, 0}});
      blocks.render(instance, 128);
    }
    stop = true;
  });
  int saves = 0;
  int broken = 0;
  const fs::path file = scratch.dir / "log.S98";
  while (!stop) {
    instance.instrument().requestLog();
    while (!instance.instrument().logAnswered() && !stop) std::this_thread::yield();
    if (!instance.instrument().logAnswered() || !instance.instrument().hasLog()) continue;
    if (!instance.instrument().saveLog(file.string())) continue;
    ++saves;
    if (!isWholeS98(readFile(file))) ++broken;
  }
  audio.join();
  EXPECT_GT(saves, 0);
  EXPECT_EQ(broken, 0) << "of " << saves << " saves";
}

TEST(HostInput, SampleRatesOutsideWhatHostsAskForAreHeld) {
  struct Case {
    float rate;
    int32_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  KORU instance(nullptr);
  for (const Case& c : {Case{48000.0f, 48000}, Case{nan, 48000}, Case{inf, 48000},
                        Case{-inf, 48000}, Case{0.0f, 8000}, Case{-44100.0f, 8000},
                        Case{500.0f, 8000}, Case{1e9f, 768000}, Case{96000.5f, 96000}}) {
    instance.setSampleRate(c.rate);
    EXPECT_EQ(instance.instrument().chip().hostRate, c.expected) << "rate " << c.rate;
  }
  // A held rate still renders and ticks: 8 kHz ticks every 80 samples.
  instance.setSampleRate(0.0f);
  Blocks blocks;
  blocks.render(instance, 81);
  EXPECT_GT(instance.instrument().chip().queueCount, 0) << "a tick after 81 samples";
}

// Values stored beyond their field's range (a chunk or tone text keeps them as they come) still
// give the host 0..1, while the display shows what is stored.
TEST(HostInput, ParameterValuesStayWithinZeroToOne) {
  KORU instance(nullptr);
  ToneData& tone = instance.instrument().driver().bank[0];
  tone.set(ToneData::kCON, 85 * 7);  // parameter 0, maximum 7
  tone.set(ToneData::kSLOT, 255 * 8);
  tone.setOp(ToneData::kM1, ToneData::kTL, -1);  // parameter 11, read as 0xFFFFFFFF
  tone.set(ToneData::kAMD, 100);                 // in range: 100 / 127
  EXPECT_EQ(instance.getParameter(0), 1.0f);
  EXPECT_EQ(instance.getParameter(10), 1.0f);
  EXPECT_EQ(instance.getParameter(11), 1.0f);
  EXPECT_FLOAT_EQ(instance.getParameter(7), 100.0f / 127.0f);
  char text[16] = {};
  instance.getParameterDisplay(0, text);
  EXPECT_STREQ(text, "253") << "595 shown as it is stored, in hexadecimal";
  EXPECT_EQ(tone.get(ToneData::kCON), 595) << "reading leaves the value alone";
}

// A FIFO named like the bank file would block an open for reading until a writer comes: the
// instance must be created at once, with the "init" tones.
TEST(HostInput, BankFileThatIsNotARegularFileIsPassedOver) {
  Scratch scratch("koru-handover-fifo");
  ASSERT_EQ(::mkfifo((scratch.dir / "KORU.fxb").c_str(), 0600), 0);
  vst::plainHostFolder() = scratch.dir.string() + "/";
  KORU instance(vst::plainHost);
  vst::plainHostFolder().clear();
  EXPECT_EQ(instance.instrument().driver().bank[0].name(), "init");
}

// The reported case through the instance: the direct-edit controllers set envelope 0 of MIDI
// channel 1 to fade the carrier in over ten seconds and a note follows in the same block. The
// note starts silent (TL 127: about -95 dB under the 0.087 of a full carrier) and grows; the
// fault made it sound at once at about 0.0077.
TEST(HostInput, EnvelopeFadeInStartsSilent) {
  KORU instance(nullptr);
  instance.resume();
  Blocks blocks;
  for (int b = 0; b < 20; ++b) blocks.render(instance);
  test::sendMidi(instance.getAeffect(), {{0xB0, 79, 0},
                                         {0xB0, 95, 127},
                                         {0xB0, 102, 1},
                                         {0xB0, 104, 127},
                                         {0xB0, 105, 127},
                                         {0xB0, 111, 100},
                                         {0x90, 69, 127}});
  EXPECT_LT(blocks.render(instance), 1e-4f) << "silent at first";
  // After 6 s the envelope is at 600 * 127 * 8 / 1000 = 609 of 1016: (1024 - 609) * 127 / 1024 =
  // 51.5 steps (-38.6 dB), a peak of about 0.087 * 0.0117 = 0.001.
  float peak = 0.0f;
  for (int b = 0; b < 6 * 44100 / 512; ++b) peak = blocks.render(instance);
  EXPECT_GT(peak, 0.0005f) << "fading in";
  EXPECT_LT(peak, 0.002f);
}

}  // namespace
}  // namespace koru
