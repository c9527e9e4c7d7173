// The VST bank file with an opaque chunk (a ".fxb" of type "FBCh"), as KORU reads it: the bank
// file beside the plug-in and koru-render's --bank. A function from bytes to the chunk's place;
// reading the file is the caller's. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace koru
