#include "tools/wav_file.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace koru {

namespace {

int formatCode(const std::string& format) {
  if (format == "16") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (format == "24") return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

}  // namespace

WavFile::~WavFile() { discard(); }

bool WavFile::open(const std::string& path, int32_t sampleRate, const std::string& format,
                   int32_t maxFrames) {
  discard();
  writeFailed = false;
  target = path;
  partial = path + ".partial-" + std::to_string(getpid());
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = formatCode(format);
  file = sf_open(partial.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    message = "cannot write " + target + ": " + sf_strerror(nullptr);
    return false;
  }
  interleaved.assign(2 * static_cast<size_t>(maxFrames), 0.0f);
  return true;
}

bool WavFile::write(const float* left, const float* right, int32_t frames) {
  if (file == nullptr || 2 * static_cast<size_t>(frames) > interleaved.size()) return false;
  for (int32_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  if (sf_writef_float(file, interleaved.data(), frames) == frames) return true;
  message = "writing " + target + " failed: " + sf_strerror(file);
  writeFailed = true;
  return false;
}

bool WavFile::finish() {
  if (file == nullptr || writeFailed) {
    discard();
    return false;
  }
  const bool closed = sf_close(file) == 0;
  file = nullptr;
  std::error_code failed;
  if (closed) std::filesystem::rename(partial, target, failed);
  if (!closed || failed) {
    message = closed ? "cannot write " + target : "writing " + target + " failed";
    std::filesystem::remove(partial, failed);
    partial.clear();
    return false;
  }
  partial.clear();
  return true;
}

void WavFile::discard() {
  if (file != nullptr) {
    sf_close(file);
    file = nullptr;
  }
  if (!partial.empty()) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    partial.clear();
  }
}

}  // namespace koru
