// The WAV output koru-render and opm-play share: a device, a pipe or standard output is written
// into with the bytes a file would get and is never replaced, and a render stopped by a signal
// leaves no temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "midi_fixture.h"
#include "tool_runner.h"
#include "tools/wav_file.h"

namespace koru {
namespace {

using test::MidiBuilder;
using test::readBytes;
namespace fs = std::filesystem;

// A short song and a short register script, each rendered once to a regular file.
class WavOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    MidiBuilder midi(480);
    midi.track({{0, "\x90\x45\x7f"}, {480, "\x80\x45\x40"}});
    midi.save(w.path("song.mid"));
    w.write("script.txt", "0 20 C7\n0 08 78\nend 0.5s\n");
    ASSERT_EQ(test::runTool(KORU_RENDER_PATH, song() + " -o " + w.path("song.wav")).first, 0);
    ASSERT_EQ(test::runTool(OPM_PLAY_PATH, script() + " -o " + w.path("script.wav")).first, 0);
  }

  std::string song() const { return w.path("song.mid"); }
  std::string script() const { return w.path("script.txt"); }

  // Names in the folder besides the inputs and their rendered files.
  std::set<std::string> others() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(w.dir)) {
      names.insert(entry.path().filename().string());
    }
    for (const char* name : {"song.mid", "script.txt", "song.wav", "script.wav"}) {
      names.erase(name);
    }
    return names;
  }

  test::Workspace w;
};

// A WAV's chunks: the format chunk's body and the data chunk's size field and bytes (to the end
// of the file for a stream).
struct WavParts {
  std::string format;
  uint32_t riffSize = 0;
  uint32_t dataSize = 0;
  std::string data;
};

uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

WavParts splitWav(const std::string& bytes) {
  WavParts parts;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return parts;
  parts.riffSize = le32(bytes, 4);
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = le32(bytes, at + 4);
    if (id == "data") {
      parts.dataSize = size;
      parts.data = bytes.substr(at + 8);
      break;
    }
    if (id == "fmt ") parts.format = bytes.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return parts;
}

// Standard output into a file gets the file's bytes; into a pipe, which cannot be sought back in
// to finish a header, it gets the same format and samples as they are rendered, behind the
// streaming size 0xFFFFFFFF, and no temporary file grows with the song anywhere. Standard output
// named by a path (/dev/stdout, /dev/fd/1: links to a pipe that has no name) is the same.
TEST_F(WavOutput, StandardOutputGetsTheFilesSamples) {
  struct Case {
    const char* tool;
    std::string input;
    std::string file;
  };
  const Case cases[] = {{KORU_RENDER_PATH, song(), "song.wav"},
                        {OPM_PLAY_PATH, script(), "script.wav"}};
  for (const Case& c : cases) {
    for (const std::string name : {"-", "/dev/stdout", "/dev/fd/1"}) {
      const std::string what = std::string(c.tool) + " -o " + name;
      // Run in the folder, so that a file named "-" would show up there.
      const std::string run =
          "cd " + w.dir.string() + " && " + c.tool + " " + c.input + " -o " + name + " ";
      const auto [code, output] = test::runShell(run + "2>/dev/null | cat");
      const std::string file = readBytes(w.path(c.file));
      EXPECT_EQ(code, 0) << what;
      const WavParts streamed = splitWav(output);
      const WavParts whole = splitWav(file);
      EXPECT_EQ(streamed.riffSize, 0xFFFFFFFFu) << what;
      EXPECT_EQ(streamed.dataSize, 0xFFFFFFFFu) << what;
      EXPECT_EQ(streamed.format, whole.format) << what;
      EXPECT_TRUE(streamed.data == whole.data)
          << what << ": the file's samples on stdout, the summary on stderr; "
          << streamed.data.size() << " bytes for the file's " << whole.data.size();
      EXPECT_EQ(others(), std::set<std::string>{}) << what << ": no file is made";

      const auto [fileCode, ignored] = test::runShell(run + "> stdout.wav 2>/dev/null");
      EXPECT_EQ(fileCode, 0) << what;
      EXPECT_TRUE(readBytes(w.path("stdout.wav")) == file) << what << ": into a file, the file";
      fs::remove(w.path("stdout.wav"));
    }
  }
  // Every sample format streams as its file holds it.
  for (const char* format : {"24", "float"}) {
    const std::string run = KORU_RENDER_PATH + std::string(" ") + song() + " -f " + format;
    ASSERT_EQ(
        test::runTool(KORU_RENDER_PATH, song() + " -f " + format + " -o " + w.path("format.wav"))
            .first,
        0);
    const auto [code, output] = test::runShell(run + " -o - 2>/dev/null | cat");
    const WavParts streamed = splitWav(output);
    const WavParts whole = splitWav(readBytes(w.path("format.wav")));
    EXPECT_EQ(code, 0) << format;
    EXPECT_EQ(streamed.format, whole.format) << format;
    EXPECT_TRUE(streamed.data == whole.data && !whole.data.empty()) << format;
    fs::remove(w.path("format.wav"));
  }
}

TEST_F(WavOutput, DeviceIsWrittenIntoNotReplaced) {
  // Twins of /dev/null, which takes everything, and /dev/full, which fails every write.
  struct Case {
    const char* name;
    dev_t device;
    bool writable;
  };
  const Case cases[] = {{"null", makedev(1, 3), true}, {"full", makedev(1, 7), false}};
  for (const Case& c : cases) {
    const std::string node = w.path(c.name);
    if (mknod(node.c_str(), S_IFCHR | 0666, c.device) != 0) {
      GTEST_SKIP() << "cannot make a device node here (mknod needs root): " << std::strerror(errno);
    }
    const auto [code, message] = test::runTool(KORU_RENDER_PATH, song() + " -o " + node);
    if (c.writable) {
      EXPECT_EQ(code, 0) << message;
    } else {
      EXPECT_NE(code, 0) << c.name;
      EXPECT_NE(message.find(std::string("koru-render: writing ") + node + " failed"),
                std::string::npos)
          << message;
    }
    struct stat after {};
    ASSERT_EQ(stat(node.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << c.name << " is still a device, not a regular file";
    EXPECT_EQ(after.st_rdev, c.device) << c.name;
    EXPECT_EQ(others(), std::set<std::string>{c.name}) << "no temporary file is left";
    fs::remove(node);
  }
}

TEST_F(WavOutput, FifoIsWrittenIntoNotReplaced) {
  const std::string fifo = w.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // The test holds a writing end until the tool has ended, so the reader sees the end of the data
  // then, and never waits for a tool that does not open the pipe at all.
  const int held = open(fifo.c_str(), O_RDWR);
  const int readEnd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_GE(readEnd, 0);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t got; (got = read(readEnd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<size_t>(got));
    }
  });
  const auto [code, message] = test::runTool(KORU_RENDER_PATH, song() + " -o " + fifo);
  close(held);
  reader.join();
  close(readEnd);
  const WavParts whole = splitWav(readBytes(w.path("song.wav")));
  const WavParts streamed = splitWav(received);
  EXPECT_EQ(code, 0) << message;
  EXPECT_EQ(streamed.dataSize, 0xFFFFFFFFu) << "the streaming size";
  EXPECT_TRUE(streamed.data == whole.data)
      << "the pipe gets the file's samples; " << streamed.data.size() << " bytes for "
      << whole.data.size();
  struct stat after {};
  ASSERT_EQ(stat(fifo.c_str(), &after), 0);
  EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "still a pipe";
  EXPECT_EQ(others(), std::set<std::string>{"fifo"}) << "no temporary file is left";
}

TEST_F(WavOutput, StopSignalRemovesThePartialFile) {
  // A note held 3000 s (6000 ticks at PPQ 1, 120 BPM): the render is under way when stopped.
  MidiBuilder midi(1);
  midi.track({{0, "\x90\x45\x7f"}, {6000, "\x80\x45\x40"}});
  midi.save(w.path("long.mid"));
  const std::string output = w.path("long.wav");
  for (const int signal : {SIGINT, SIGTERM}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The signals as a shell's foreground job gets them, whatever the test runner set.
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execl(KORU_RENDER_PATH, KORU_RENDER_PATH, w.path("long.mid").c_str(), "-o", output.c_str(),
            "--s98", w.path("long.s98").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait for the temporary files of the WAV and the S98 log to appear; the render lasts far
    // longer than this.
    bool started = false;
    int status = 0;
    while (!started) {
      int temporary = 0;
      for (const std::string& name : others()) {
        if (name.find(".koru-") == 0) ++temporary;
      }
      started = temporary == 2;
      if (!started && waitpid(child, &status, WNOHANG) == child) break;
      if (!started) usleep(1000);
    }
    ASSERT_TRUE(started) << "koru-render ended before it began writing";
    kill(child, signal);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "ends as the signal ends a program, status " << status;
    EXPECT_EQ(others(), std::set<std::string>{"long.mid"}) << "no partial file, no output";
  }
}

// A render whose song and tail could pass the 4 GiB a WAV header can count (the reported case:
// 1,400 s at 384 kHz in float, 4.3 GB) is written as RF64, whose sizes have 64 bits, instead of
// a WAV whose header wraps; a shorter one stays a plain WAV. Both read back whole.
TEST(WavFile, LongRendersAreRf64) {
  test::Workspace w;
  struct Case {
    int64_t expectedFrames;
    const char* magic;
    int container;
  };
  for (const Case& c : {Case{int64_t{1400} * 384000, "RF64", SF_FORMAT_RF64},
                        Case{int64_t{10} * 384000, "RIFF", SF_FORMAT_WAV}}) {
    const std::string path = w.path(std::string(c.magic) + ".wav");
    std::vector<float> left(1000), right(1000);
    for (int i = 0; i < 1000; ++i) {
      left[i] = static_cast<float>(i) / 1000.0f;
      right[i] = -left[i];
    }
    WavFile wav;
    ASSERT_TRUE(wav.open(path, 384000, "float", 1000, c.expectedFrames)) << wav.error();
    ASSERT_TRUE(wav.write(left.data(), right.data(), 1000));
    ASSERT_TRUE(wav.finish()) << wav.error();
    EXPECT_EQ(readBytes(path).substr(0, 4), c.magic);
    SF_INFO info{};
    SNDFILE* read = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(read, nullptr) << c.magic;
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.container);
    EXPECT_EQ(info.frames, 1000);
    std::vector<float> frames(2000);
    EXPECT_EQ(sf_readf_float(read, frames.data(), 1000), 1000);
    sf_close(read);
    EXPECT_EQ(frames[2 * 999], left[999]);
    EXPECT_EQ(frames[2 * 999 + 1], right[999]);
  }
}

}  // namespace
}  // namespace koru
