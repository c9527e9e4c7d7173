#include "files/fxb_file.h"

#include <algorithm>
#include <cstring>

namespace koru {
namespace {

uint32_t bigEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

}  // namespace

FxbChunk findFxbChunk(const uint8_t* bytes, size_t size, int32_t uniqueId) {
  FxbChunk chunk;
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
  chunk.available = std::min<size_t>(chunk.declaredSize, size - kFxbHeaderSize);
  return chunk;
}

}  // namespace koru
