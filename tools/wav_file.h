// Stereo WAV output for the command-line tools (opm-play, koru-render), on their main thread:
// 16-bit, 24-bit or float samples. A new or regular file is written under a temporary name beside
// it and takes its name only once complete, so a failed or interrupted render leaves no
// half-written file; a device, a pipe or standard output ("-") is written into, never replaced.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace koru {

class WavFile {
 public:
  WavFile() = default;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;
  ~WavFile();  // an unfinished file is removed

  // path: a file to create or replace, "-" for standard output, or a device or pipe to write
  // into. format: "16", "24" or "float". maxFrames: the longest block write() will be given.
  // SIGINT, SIGTERM and SIGHUP, unless ignored, remove the temporary file before they end the
  // process; one WavFile is open at a time.
  bool open(const std::string& path, int32_t sampleRate, const std::string& format,
            int32_t maxFrames);
  bool write(const float* left, const float* right, int32_t frames);
  // Completes the file: renames it to the target, or copies it into the device or pipe. After a
  // failed write it removes it instead.
  bool finish();

  const std::string& error() const { return message; }
  const std::string& name() const { return target; }  // "standard output" for "-"

 private:
  void discard();

  std::string target;   // as the user named it, for messages
  std::string partial;  // the temporary name beside a file target, until it is renamed
  std::string renameTo;
  int stream = -1;  // a device, pipe or standard output; the WAV goes to an unnamed file first
  int unnamed = -1;
  SNDFILE* file = nullptr;
  std::vector<float> interleaved;
  std::string message;
  bool writeFailed = false;
};

}  // namespace koru
