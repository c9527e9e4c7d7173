/*
 * Finds an opaque chunk inside a bank file's bytes, and builds such a file around a chunk. Both
 * directions use fixed header offsets and big-endian numbers assembled byte by byte, so neither
 * host byte order nor alignment matters. The result of a search is a position in the caller's
 * bytes, not a copy.
 */
#include "files/fxb_file.h"

#include <algorithm>
#include <cstring>

namespace koru {
namespace {

uint32_t bigEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

void putBigEndian32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

}  // namespace

FxbChunk findFxbChunk(const uint8_t* bytes, size_t size, int32_t uniqueId) {
  FxbChunk chunk;
  // The size test comes first, so every header read below stays in bounds and the later
  // subtraction cannot wrap.
  if (size < kFxbHeaderSize || std::memcmp(bytes, "CcnK", 4) != 0) return chunk;
  if (std::memcmp(bytes + 8, "FBCh", 4) != 0) {
    chunk.status = FxbStatus::kNotAChunkBank;
    return chunk;
  }
  if (static_cast<int32_t>(bigEndian32(bytes + 16)) != uniqueId) {
    chunk.status = FxbStatus::kOtherPlugin;
    return chunk;
  }
  chunk.status = FxbStatus::kOk;
  chunk.declaredSize = bigEndian32(bytes + 156);
  // A truncated file is still kOk: 200 bytes declaring a chunk of 9088 give 40 available, and the
  // caller can compare the two.
  chunk.available = std::min<size_t>(chunk.declaredSize, size - kFxbHeaderSize);
  return chunk;
}

std::vector<uint8_t> makeFxbFile(const uint8_t* chunk, uint32_t size, int32_t uniqueId,
                                 int32_t pluginVersion, int32_t programs) {
  std::vector<uint8_t> file(kFxbHeaderSize + size, 0);
  std::memcpy(file.data(), "CcnK", 4);
  // The first eight bytes are not counted: a chunk of 9088 makes a file of 9248 and stores 9240.
  putBigEndian32(file.data() + 4, static_cast<uint32_t>(file.size() - 8));  // what follows
  std::memcpy(file.data() + 8, "FBCh", 4);
  putBigEndian32(file.data() + 12, 1);
  putBigEndian32(file.data() + 16, static_cast<uint32_t>(uniqueId));
  putBigEndian32(file.data() + 20, static_cast<uint32_t>(pluginVersion));
  putBigEndian32(file.data() + 24, static_cast<uint32_t>(programs));
  putBigEndian32(file.data() + 156, size);
  // With size zero, chunk may be null, which memcpy does not allow.
  if (size > 0) std::memcpy(file.data() + kFxbHeaderSize, chunk, size);
  return file;
}

}  // namespace koru
