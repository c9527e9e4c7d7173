// Stereo WAV output for the command-line tools: 16-bit, 24-bit or float samples. The file is
// written under a temporary name beside the target and takes the target's name only once it is
// complete, so a render that fails leaves no half-written file where the user expects the result.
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

  // format: "16", "24" or "float". maxFrames: the longest block write() will be given.
  bool open(const std::string& path, int32_t sampleRate, const std::string& format,
            int32_t maxFrames);
  bool write(const float* left, const float* right, int32_t frames);
  // Closes the file and gives it the target's name; after a failed write it removes it instead.
  bool finish();

  const std::string& error() const { return message; }

 private:
  void discard();

  std::string target;
  std::string partial;
  SNDFILE* file = nullptr;
  std::vector<float> interleaved;
  std::string message;
  bool writeFailed = false;
};

}  // namespace koru
