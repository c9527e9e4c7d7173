// The VST bank file with an opaque chunk (a ".fxb" of type "FBCh"): KORU reads it as the bank
// file beside the plug-in and as koru-render's --bank, and koru-bank writes it. Functions from
// bytes to the chunk's place and from a chunk to the file's bytes; the file itself is the
// caller's. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace koru {

// "CcnK", the byte size, "FBCh", the format version, the plug-in's identifier, its version, the
// program count, 128 reserved bytes, then the chunk's byte size (big-endian, at 156) and the
// chunk itself.
inline constexpr size_t kFxbHeaderSize = 160;

enum class FxbStatus : int32_t {
  kOk,
  kNotABank,       // shorter than the header, or not "CcnK"
  kNotAChunkBank,  // a bank of parameter values, not of one opaque chunk
  kOtherPlugin,    // another plug-in's identifier
};

struct FxbChunk {
  FxbStatus status = FxbStatus::kNotABank;
  uint32_t declaredSize = 0;  // what the header says the chunk holds
  size_t offset = kFxbHeaderSize;
  size_t available = 0;  // the chunk's bytes really present: at most declaredSize
};

// Looks at `size` bytes from the start of a bank file (the whole file, or as much of it as the
// caller read) and finds the chunk of plug-in `uniqueId` in them. Reads nothing outside them.
FxbChunk findFxbChunk(const uint8_t* bytes, size_t size, int32_t uniqueId);

// The whole file around a chunk of `size` bytes: format version 1, the plug-in's identifier and
// version, its program count, the reserved bytes zero.
std::vector<uint8_t> makeFxbFile(const uint8_t* chunk, uint32_t size, int32_t uniqueId,
                                 int32_t pluginVersion, int32_t programs);

}  // namespace koru
