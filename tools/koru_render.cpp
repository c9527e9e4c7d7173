// koru-render: plays a Standard MIDI File through KORU (linked in) or any VST 2.4 instrument
// module, writing a WAV file and, for KORU, an S98 register log of the song.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "plugin/koru.h"
#include "tools/finite_range.h"
#include "tools/input_file.h"
#include "tools/midi_file.h"
#include "tools/render_host.h"
#include "tools/stop_signals.h"
#include "tools/wav_file.h"

#include "koru_version.h"

namespace {

struct Options {
  std::string song;
  std::string output;
  std::string plugin;
  std::string bank;
  std::string s98;
  int32_t program = -1;
  int32_t sampleRate = 44100;
  int32_t blockSize = 512;
  std::string format = "16";
  double maxTail = 10.0;
  double maxLength = koru::kDefaultMaxLength;
  bool generalMidi = false;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "koru-render: %s\n", message.c_str());
  return 1;
}

// Writing an output over one of the inputs, or over the other output, destroys it. Files are
// compared by identity, so that another name for one (a link, "./") does not slip past. The bank
// file KORU loads by itself at start is an input too, --bank or not.
std::string overwrittenFile(const Options& options, const std::string& implicitBank) {
  struct Named {
    const char* role;
    const std::string& path;
  };
  const std::string wavFile = options.output == "-" ? "" : options.output;
  const Named written[] = {{"the output", wavFile}, {"the S98 log", options.s98}};
  const Named used[] = {{"the song", options.song},
                        {"the bank", options.bank},
                        {"the bank file", implicitBank},
                        {"the plug-in", options.plugin},
                        {"the S98 log", options.s98}};
  for (const Named& output : written) {
    for (const Named& input : used) {
      if (&output.path != &input.path && koru::isSameFile(output.path, input.path)) {
        return std::string(output.role) + " " + output.path + " is " + input.role + " " +
               input.path + "; not writing over it";
      }
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"Render a MIDI file through KORU (or another VST 2.4 instrument) to a WAV file."};
  app.add_option("song", options.song, "Standard MIDI File (format 0 or 1)")->required();
  app.add_option("-o,--output", options.output, "WAV file to write, - for standard output")
      ->required();
  app.add_option("--plugin", options.plugin, "render through this VST 2.4 module instead");
  app.add_option("--bank", options.bank,
                 "tone bank: a tone text file (*.opm) or a VST bank (*.fxb)");
  app.add_option("--program", options.program, "program to select first (0..127)")
      ->check(CLI::Range(0, 127));
  app.add_option("--s98", options.s98, "also record the song as an S98 register log (KORU)");
  app.add_option("-r,--rate", options.sampleRate, "sample rate in Hz")
      ->check(CLI::Range(8000, 384000));
  app.add_option("-b,--block", options.blockSize, "block size in frames")
      ->check(CLI::Range(16, 8192));
  app.add_option("-f,--format", options.format, "sample format: 16, 24 or float")
      ->check(CLI::IsMember({"16", "24", "float"}));
  app.add_option("--max-tail", options.maxTail, "seconds rendered after the song at most")
      ->check(koru::finiteRange(0.0, 600.0));
  app.add_option("--max-length", options.maxLength,
                 "seconds rendered at most; a longer song is refused")
      ->check(koru::finiteRange(0.0, koru::kLongestMaxLength));
  app.add_flag("--gm", options.generalMidi,
               "start in General MIDI mode (GM System On first, unless the song sends it)");
  app.set_version_flag("--version", "koru-render " KORU_VERSION);
  CLI11_PARSE(app, argc, argv);

  koru::MidiReadResult midi = koru::readMidiFile(options.song);
  if (!midi.ok) return fail(midi.error);
  if (options.generalMidi) koru::startWithGeneralMidiOn(midi.song);
  if (!(midi.song.lengthSeconds <= options.maxLength)) {
    char lengths[96];
    std::snprintf(lengths, sizeof lengths, " lasts %g s; --max-length allows %g s",
                  midi.song.lengthSeconds, options.maxLength);
    return fail(options.song + lengths);
  }

  std::string error;
  std::unique_ptr<koru::PluginHost> host =
      options.plugin.empty() ? koru::PluginHost::createKoru(error)
                             : koru::PluginHost::loadModule(options.plugin, error);
  if (host == nullptr) return fail(error);
  koru::KORU* koru = host->koru();
  if (koru == nullptr && !options.s98.empty()) return fail("--s98 needs KORU, not --plugin");
  const std::string overwritten =
      overwrittenFile(options, koru != nullptr ? koru->instrument().bankFilePath() : std::string());
  if (!overwritten.empty()) return fail(overwritten);

  if (!options.bank.empty() && !koru::loadBank(*host, options.bank, error)) return fail(error);
  // The current program is MIDI channel 1's tone; apply it after a bank so it plays the new one.
  host->call(vst::effSetProgram, 0, options.program >= 0 ? options.program : 0);

  // Both outputs are made (as temporary files) before the render, so that a folder that is
  // missing or not writable fails at once; they take their names only when both are complete.
  koru::WavFile wav;
  const double renderSeconds =
      std::min(midi.song.lengthSeconds + options.maxTail, options.maxLength);
  const auto mostFrames =
      static_cast<int64_t>(std::ceil(renderSeconds * options.sampleRate)) + options.blockSize;
  if (!wav.open(options.output, options.sampleRate, options.format, options.blockSize,
                mostFrames)) {
    return fail(wav.error());
  }
  const bool recordS98 = koru != nullptr && !options.s98.empty();
  koru::RemovedOnStop s98RemovedOnStop;  // outlives the file, which removes itself on failure
  koru::OutputFile s98;
  if (recordS98 && !s98RemovedOnStop.open(s98, options.s98, koru::NonRegularTarget::kWriteInto)) {
    return fail(s98.error());
  }

  koru::RenderSettings settings;
  settings.sampleRate = options.sampleRate;
  settings.blockSize = options.blockSize;
  settings.maxTail = options.maxTail;
  settings.maxLength = options.maxLength;
  settings.recordS98 = recordS98;
  auto sink = [&](const float* left, const float* right, int32_t frames) {
    return wav.write(left, right, frames);
  };
  const bool showProgress = isatty(STDERR_FILENO) && midi.song.lengthSeconds > 5.0;
  auto progress = [&](double seconds) {
    if (showProgress) {
      std::fprintf(stderr, "\rkoru-render: %.0f / %.0f s", seconds, midi.song.lengthSeconds);
    }
  };
  const koru::RenderStats stats = koru::renderSong(*host, midi.song, settings, sink, progress);
  if (showProgress) std::fprintf(stderr, "\r\033[K");
  if (!wav.complete()) return fail(wav.error());

  if (recordS98) {
    const std::vector<uint8_t> log = koru->instrument().finishedLog();
    if (log.empty()) return fail("the song wrote nothing to the S98 log");
    s98.write(log.data(), log.size());
    if (!s98.complete()) return fail(s98.error());
  }
  if (!wav.finish()) return fail(wav.error());
  if (recordS98 && !s98.commit()) return fail(s98.error());

  const double seconds = static_cast<double>(stats.frames) / options.sampleRate;
  const double peakDb = stats.peak > 0.0f ? 20.0 * std::log10(stats.peak) : -INFINITY;
  // With the WAV or the log on standard output, the summary goes beside the progress.
  const bool outputOnStdout =
      koru::isStandardOutput(options.output) || (recordS98 && koru::isStandardOutput(options.s98));
  FILE* report = outputOnStdout ? stderr : stdout;
  std::fprintf(report, "koru-render: wrote %s: %.2f s at %d Hz, peak %.1f dBFS", wav.name().c_str(),
               seconds, options.sampleRate, peakDb);
  if (stats.clipped > 0)
    std::fprintf(report, ", %lld clipped samples", static_cast<long long>(stats.clipped));
  if (recordS98) std::fprintf(report, "; S98 log %s", options.s98.c_str());
  std::fprintf(report, "\n");
  return 0;
}
