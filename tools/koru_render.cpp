// koru-render: plays a Standard MIDI File through KORU (linked in) or any VST 2.4 instrument
// module, writing a WAV file and, for KORU, an S98 register log of the song.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "files/tone_text.h"
#include "plugin/koru.h"
#include "tools/midi_file.h"
#include "tools/render_host.h"
#include "tools/wav_file.h"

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
};

int fail(const std::string& message) {
  std::fprintf(stderr, "koru-render: %s\n", message.c_str());
  return 1;
}

bool endsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  std::string end = text.substr(text.size() - tail.size());
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == tail;
}

std::string toneTextError(const std::string& path, uint32_t status) {
  const uint32_t kind = status & koru::kToneTextKindMask;
  const uint32_t line = status & koru::kToneTextLineMask;
  if (kind == koru::kToneTextNoFile) return "cannot open " + path;
  const char* what = kind == koru::kToneTextSyntax ? "not a tone line" : "too few numbers";
  return path + ":" + std::to_string(line) + ": " + what;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"Render a MIDI file through KORU (or another VST 2.4 instrument) to a WAV file."};
  app.add_option("song", options.song, "Standard MIDI File (format 0 or 1)")->required();
  app.add_option("-o,--output", options.output, "WAV file to write")->required();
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
      ->check(CLI::Range(0.0, 600.0));
  CLI11_PARSE(app, argc, argv);

  const koru::MidiReadResult midi = koru::readMidiFile(options.song);
  if (!midi.ok) return fail(options.song + ": " + midi.error);

  std::string error;
  std::unique_ptr<koru::PluginHost> host =
      options.plugin.empty() ? koru::PluginHost::createKoru(error)
                             : koru::PluginHost::loadModule(options.plugin, error);
  if (host == nullptr) return fail(error);
  koru::KORU* koru = host->koru();
  if (koru == nullptr && !options.s98.empty()) return fail("--s98 needs KORU, not --plugin");

  if (!options.bank.empty()) {
    if (endsWith(options.bank, ".opm")) {
      if (koru == nullptr) return fail("a tone text bank (*.opm) needs KORU, not --plugin");
      const uint32_t status = koru->getDriver().importToneText(options.bank);
      if (status != koru::kToneTextOk) return fail(toneTextError(options.bank, status));
    } else if (!koru::loadFxb(*host, options.bank, error)) {
      return fail(error);
    }
  }
  // The current program is MIDI channel 1's tone; apply it after a bank so it plays the new one.
  host->call(vst::effSetProgram, 0, options.program >= 0 ? options.program : 0);

  koru::WavFile wav;
  if (!wav.open(options.output, options.sampleRate, options.format, options.blockSize)) {
    return fail(wav.error());
  }

  koru::RenderSettings settings;
  settings.sampleRate = options.sampleRate;
  settings.blockSize = options.blockSize;
  settings.maxTail = options.maxTail;
  settings.recordS98 = koru != nullptr && !options.s98.empty();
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
  if (!wav.finish()) return fail(wav.error());

  if (settings.recordS98) {
    koru::ToneDriver& driver = koru->getDriver();
    if (!driver.isLogReady()) return fail("the song wrote nothing to the S98 log");
    if (!driver.logger->saveS98(options.s98, driver.chipClockHz())) {
      return fail("cannot write " + options.s98);
    }
  }

  const double seconds = static_cast<double>(stats.frames) / options.sampleRate;
  const double peakDb = stats.peak > 0.0f ? 20.0 * std::log10(stats.peak) : -INFINITY;
  std::printf("koru-render: wrote %s: %.2f s at %d Hz, peak %.1f dBFS", options.output.c_str(),
              seconds, options.sampleRate, peakDb);
  if (stats.clipped > 0)
    std::printf(", %lld clipped samples", static_cast<long long>(stats.clipped));
  if (settings.recordS98) std::printf("; S98 log %s", options.s98.c_str());
  std::printf("\n");
  return 0;
}
