// Stereo WAV output for the command-line tools (opm-play, koru-render), on their main thread:
// 16-bit, 24-bit or float samples. A new or regular file is written under a temporary name beside
// it and takes its name only once complete (files/output_file.h), so a failed or interrupted
// render leaves no half-written file. A pipe or a device (and standard output, "-", unless it is a
// file) is written into as the samples come, behind a header that gives the streaming size.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "tools/stop_signals.h"

namespace koru {

// Whether a tool's output named `path` is its standard output: "-", or a name that leads to the
// same file or pipe (/dev/stdout, /dev/fd/1). Its summary then goes to standard error, so that
// it does not land in the samples.
bool isStandardOutput(const std::string& path);

class WavFile {
 public:
  WavFile() = default;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;
  ~WavFile();  // an unfinished file is removed

  // path: a file to create or replace, "-" for standard output, or a device or pipe to write
  // into. format: "16", "24" or "float". maxFrames: the longest block write() will be given.
  // expectedFrames: the most frames the whole render can give; a file that could pass the 4 GiB
  // a WAV header counts is made as RF64 (the WAV form with 64-bit sizes), the others as plain
  // WAV, which refuses to grow past what its header can count.
  // SIGINT, SIGTERM and SIGHUP, unless ignored, remove the temporary file before they end the
  // process (tools/stop_signals.h).
  bool open(const std::string& path, int32_t sampleRate, const std::string& format,
            int32_t maxFrames, int64_t expectedFrames);
  bool write(const float* left, const float* right, int32_t frames);
  // Ends the samples and the header: after it the file is whole but still under its temporary
  // name (so that another output can be completed before either takes its name).
  bool complete();
  // Completes the file if that is not done and gives it its name. After a failed write it
  // removes it instead.
  bool finish();

  const std::string& error() const { return message; }
  const std::string& name() const { return target; }  // "standard output" for "-"

  // The largest data a plain WAV file holds: its sizes are 32-bit and count the header too.
  static constexpr uint64_t kPlainWavLimit = 0xFFFFFFFFu - 4096;

 private:
  void discard();
  bool startStream(const SF_INFO& info, int32_t subtype);

  std::string target;  // as the user named it, for messages
  OutputFile out;
  RemovedOnStop removedOnStop;
  SNDFILE* file = nullptr;
  std::vector<float> interleaved;
  std::string message;
  bool writeFailed = false;
  bool completed = false;
  bool sizeLimited = false;  // a plain WAV on a file, whose header must count every byte
  uint64_t dataBytes = 0;
  uint32_t frameBytes = 4;
};

}  // namespace koru
