#include "tools/wav_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace koru {

bool isStandardOutput(const std::string& path) {
  if (path == "-") return true;
  struct stat named {};
  struct stat standard {};
  return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
         named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
}

namespace {

int subtypeCode(const std::string& format) {
  if (format == "16") return SF_FORMAT_PCM_16;
  if (format == "24") return SF_FORMAT_PCM_24;
  return SF_FORMAT_FLOAT;
}

// Bits of one sample of a channel in that sample format.
uint32_t sampleBits(int32_t subtype) {
  return subtype == SF_FORMAT_PCM_16 ? 16 : subtype == SF_FORMAT_PCM_24 ? 24 : 32;
}

void putLittleEndian(std::string& out, uint32_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The header of a WAV whose length is not known when it starts: the RIFF and data sizes hold
// 0xFFFFFFFF, which readers of a stream take as "until the end". The format chunk is the one a
// file of the same samples has: PCM (tag 1) or IEEE float (tag 3, with its fact chunk).
std::string streamingHeader(int32_t sampleRate, int32_t subtype) {
  const bool isFloat = subtype == SF_FORMAT_FLOAT;
  const uint32_t bits = sampleBits(subtype);
  const uint32_t blockAlign = 2 * bits / 8;
  std::string header = "RIFF";
  putLittleEndian(header, 0xFFFFFFFFu, 4);
  header += "WAVEfmt ";
  putLittleEndian(header, 16, 4);
  putLittleEndian(header, isFloat ? 3 : 1, 2);
  putLittleEndian(header, 2, 2);
  putLittleEndian(header, static_cast<uint32_t>(sampleRate), 4);
  putLittleEndian(header, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
  putLittleEndian(header, blockAlign, 2);
  putLittleEndian(header, bits, 2);
  if (isFloat) {
    header += "fact";
    putLittleEndian(header, 4, 4);
    putLittleEndian(header, 0xFFFFFFFFu, 4);
  }
  header += "data";
  putLittleEndian(header, 0xFFFFFFFFu, 4);
  return header;
}

// A descriptor libsndfile can write a file through and seek back in to finish its header: a
// regular file written from its start.
bool isSeekableFromStart(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && lseek(fd, 0, SEEK_CUR) == 0;
}

}  // namespace

WavFile::~WavFile() { discard(); }

bool WavFile::open(const std::string& path, int32_t sampleRate, const std::string& format,
                   int32_t maxFrames, int64_t expectedFrames) {
  discard();
  writeFailed = false;
  completed = false;
  message.clear();
  dataBytes = 0;
  target = path == "-" ? "standard output" : path;
  const int32_t subtype = subtypeCode(format);
  frameBytes = 2 * sampleBits(subtype) / 8;
  if (!removedOnStop.open(out, path, NonRegularTarget::kWriteInto)) {
    message = out.error();
    return false;
  }
  const int fd = fileno(out.stream());
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  if (out.writesInPlace() && !isSeekableFromStart(fd)) {
    if (!startStream(info, subtype)) return false;
  } else {
    const bool large =
        expectedFrames < 0 || static_cast<uint64_t>(expectedFrames) * frameBytes > kPlainWavLimit;
    info.format = (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | subtype;
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    sizeLimited = !large;
  }
  if (file == nullptr) {
    message = "cannot write " + target + ": " + sf_strerror(nullptr);
    discard();
    return false;
  }
  interleaved.assign(2 * static_cast<size_t>(maxFrames), 0.0f);
  return true;
}

// A pipe or a device cannot be sought back in to finish a header: the header goes first with
// the streaming size, then the samples as libsndfile converts them for a file (raw, in the same
// sample format), so the stream's data are byte for byte a file's.
bool WavFile::startStream(const SF_INFO& fileInfo, int32_t subtype) {
  SF_INFO info = fileInfo;
  const std::string header = streamingHeader(info.samplerate, subtype);
  if (!out.write(header.data(), header.size()) || std::fflush(out.stream()) != 0) {
    message = "writing " + target + " failed: " + std::strerror(errno);
    discard();
    return false;
  }
  info.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
  file = sf_open_fd(fileno(out.stream()), SFM_WRITE, &info, SF_FALSE);
  sizeLimited = false;
  return true;
}

bool WavFile::write(const float* left, const float* right, int32_t frames) {
  if (file == nullptr || 2 * static_cast<size_t>(frames) > interleaved.size()) return false;
  if (sizeLimited &&
      dataBytes + uint64_t{frameBytes} * static_cast<uint32_t>(frames) > kPlainWavLimit) {
    message = "writing " + target + " failed: longer than a WAV file can hold (4 GiB)";
    writeFailed = true;
    return false;
  }
  for (int32_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  if (sf_writef_float(file, interleaved.data(), frames) == frames) {
    dataBytes += uint64_t{frameBytes} * static_cast<uint32_t>(frames);
    return true;
  }
  message = "writing " + target + " failed: " + sf_strerror(file);
  writeFailed = true;
  return false;
}

bool WavFile::complete() {
  if (completed) return true;
  if (file == nullptr || writeFailed) {
    discard();
    return false;
  }
  const bool closed = sf_close(file) == 0;
  file = nullptr;
  if (!closed) {
    message = "writing " + target + " failed";
    discard();
    return false;
  }
  if (!out.complete()) {
    message = out.error();
    discard();
    return false;
  }
  completed = true;
  return true;
}

bool WavFile::finish() {
  if (!complete()) return false;
  const bool committed = out.commit();
  if (!committed) message = out.error();
  discard();
  return committed;
}

void WavFile::discard() {
  if (file != nullptr) {
    sf_close(file);
    file = nullptr;
  }
  out.discard();
  // After the file is gone: a stop signal until here still removes it.
  removedOnStop.forget();
  completed = false;
}

}  // namespace koru
