// opm-play: renders a register script (timed OPM register writes) through the emulator to a WAV
// file. The quickest way to hear and measure the chip without the tone driver or a host.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chip/opm_chip.h"
#include "tools/finite_range.h"
#include "tools/input_file.h"
#include "tools/register_script.h"
#include "tools/wav_file.h"

#include "koru_version.h"

namespace {

struct Options {
  std::string input;
  std::string output;
  int32_t sampleRate = 44100;
  int32_t clock = koru::OpmChip::kDefaultClockHz;
  int32_t blockSize = 512;
  std::string format = "16";
  double maxTail = 10.0;
  double maxLength = koru::kDefaultMaxLength;
};

// Length of exact digital silence after the last write that ends a render without an "end" line.
constexpr double kSilenceToStop = 0.25;

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"Render an OPM register script through the KORU emulator to a WAV file."};
  app.add_option("script", options.input, "register script (TIME REG DATA per line)")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("-o,--output", options.output, "WAV file to write, - for standard output")
      ->required();
  app.add_option("-r,--rate", options.sampleRate, "output sample rate in Hz")
      ->check(CLI::Range(8000, 384000));
  app.add_option("-c,--clock", options.clock, "chip clock in Hz (3580000, 3579545, 4000000)")
      ->check(CLI::Range(1000000, 8000000));
  app.add_option("-b,--block", options.blockSize, "frames per render call")
      ->check(CLI::Range(1, 8192));
  app.add_option("-f,--format", options.format, "sample format: 16, 24 or float")
      ->check(CLI::IsMember({"16", "24", "float"}));
  app.add_option("--max-tail", options.maxTail, "seconds rendered after the last write at most")
      ->check(koru::finiteRange(0.0, 600.0));
  app.add_option("--max-length", options.maxLength,
                 "seconds rendered at most; a longer script is refused")
      ->check(koru::finiteRange(0.0, koru::kLongestMaxLength));
  app.set_version_flag("--version", "opm-play " KORU_VERSION);
  CLI11_PARSE(app, argc, argv);

  // This has to come before the WAV file is opened. "-" is left out because it means standard
  // output, not a file of that name.
  if (options.output != "-" && koru::isSameFile(options.output, options.input)) {
    std::fprintf(stderr, "opm-play: the output %s is the script; not writing over it\n",
                 options.output.c_str());
    return 1;
  }
  std::string text, error;
  if (!koru::readInputFile(options.input, koru::kMaxScriptBytes, text, error)) {
    std::fprintf(stderr, "opm-play: %s\n", error.c_str());
    return 1;
  }
  // The parser is given the output rate because the script's times are used from here on as sample
  // positions at that rate.
  const koru::RegisterScriptResult parsed = koru::parseRegisterScript(text, options.sampleRate);
  if (!parsed.ok) {
    std::fprintf(stderr, "opm-play: %s:%d: %s\n", options.input.c_str(), parsed.errorLine,
                 parsed.error.c_str());
    return 1;
  }
  const koru::RegisterScript& script = parsed.script;

  auto chip = std::make_unique<koru::OpmChip>();
  // This is an integer division, so a remainder is dropped: 3579545 / 32 gives 111860, and 4000000
  // / 32 gives 125000.
  chip->setUp(options.sampleRate, options.clock / 32);

  // Taking the last element as the latest write relies on the writes being in time order, as does
  // the queueing loop below.
  const int64_t lastWrite = script.writes.empty() ? 0 : script.writes.back().sample;
  // The script's own length, its end line or else its last write, must fit the bound; the tail
  // after the last write is cut at it.
  const int64_t lengthLimit = static_cast<int64_t>(options.maxLength * options.sampleRate);
  // A negative endSample stands for a script without an end line.
  const int64_t scriptLength = script.endSample >= 0 ? script.endSample : lastWrite;
  if (scriptLength > lengthLimit) {
    std::fprintf(stderr, "opm-play: %s lasts %g s; --max-length allows %g s\n",
                 options.input.c_str(), static_cast<double>(scriptLength) / options.sampleRate,
                 options.maxLength);
    return 1;
  }
  // With the last write at 2 s, a tail of 10 s and a maximum length of 5 s at 44100 Hz, this is
  // the smaller of 529200 and 220500, so the render ends at 5 s at the latest. It is used only
  // when there is no end line.
  const int64_t maxEnd =
      std::min(lastWrite + static_cast<int64_t>(options.maxTail * options.sampleRate), lengthLimit);

  koru::WavFile wav;
  // The last argument is the most frames the loop can write; without an end line, silence may stop
  // it sooner.
  if (!wav.open(options.output, options.sampleRate, options.format, options.blockSize,
                script.endSample >= 0 ? script.endSample : maxEnd)) {
    std::fprintf(stderr, "opm-play: %s\n", wav.error().c_str());
    return 1;
  }
  const int64_t silenceToStop = static_cast<int64_t>(kSilenceToStop * options.sampleRate);

  std::vector<float> left(options.blockSize);
  std::vector<float> right(options.blockSize);
  float* outputs[2] = {left.data(), right.data()};
  // Index of the first write not yet queued. It only moves forward and carries over from block to
  // block, so each write is queued at most once.
  size_t next = 0;
  int64_t position = 0;
  int64_t silentRun = 0;
  float peak = 0.0f;
  int64_t clipped = 0;
  for (;;) {
    const int64_t end = script.endSample >= 0 ? script.endSample : maxEnd;
    if (position >= end) break;
    // An end line fixes the length, silent or not. Without one, the render must be past the last
    // write, so that a quiet gap between writes does not end it. The test is made once per block:
    // at 44100 Hz the limit is 11025 frames, and silence that begins with a block of 512 is
    // noticed after 22 blocks, or 11264 frames.
    if (script.endSample < 0 && position > lastWrite && silentRun >= silenceToStop) break;
    // The last block is shortened to land exactly on the end: 1000 frames in blocks of 512 are
    // rendered as 512 and 488.
    const int32_t frames =
        static_cast<int32_t>(std::min<int64_t>(options.blockSize, end - position));
    // Writes due in this block are queued before it is rendered, each with its offset from the
    // block's start. At position 1024 with 512 frames, a write at sample 1100 gets offset 76,
    // while one at 1536 waits for the next block and gets offset 0. This keeps a write's timing
    // independent of the block size.
    while (next < script.writes.size() && script.writes[next].sample < position + frames) {
      const koru::TimedWrite& w = script.writes[next++];
      chip->enqueueWrite(w.reg, w.data, static_cast<int32_t>(w.sample - position));
    }
    chip->render(frames, outputs, true);
    for (int32_t i = 0; i < frames; ++i) {
      const float m = std::max(std::fabs(left[i]), std::fabs(right[i]));
      peak = std::max(peak, m);
      // The channels are counted separately, so one frame can add two, and a sample at exactly
      // full scale counts as clipped.
      if (std::fabs(left[i]) >= 1.0f) ++clipped;
      if (std::fabs(right[i]) >= 1.0f) ++clipped;
      // Only exact zeros in both channels extend the run, and it carries over block borders; a
      // single sample of any other value starts it again from 0.
      silentRun = (left[i] == 0.0f && right[i] == 0.0f) ? silentRun + 1 : 0;
    }
    // The loop prints nothing when a write fails; any message comes from the finish() check below.
    if (!wav.write(left.data(), right.data(), frames)) break;
    position += frames;
  }
  if (!wav.finish()) {
    std::fprintf(stderr, "opm-play: %s\n", wav.error().c_str());
    return 1;
  }

  const double seconds = static_cast<double>(position) / options.sampleRate;
  // A peak of 0.5 gives about -6.0 dB. A silent render is set to minus infinity without taking the
  // logarithm of zero.
  const double peakDb = peak > 0.0f ? 20.0 * std::log10(peak) : -INFINITY;
  // With the WAV on standard output, the summary goes to stderr.
  FILE* report = koru::isStandardOutput(options.output) ? stderr : stdout;
  std::fprintf(report, "opm-play: %s: %.2f s at %d Hz, %zu writes, peak %.1f dBFS",
               wav.name().c_str(), seconds, options.sampleRate, script.writes.size(), peakDb);
  if (clipped > 0) std::fprintf(report, ", %lld clipped samples", static_cast<long long>(clipped));
  std::fprintf(report, "\n");
  return 0;
}
