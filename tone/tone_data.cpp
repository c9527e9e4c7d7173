/*
 * Packs a tone's name into integer fields byte by byte and resets a tone to its starting values,
 * going through get and set so that each field access stays atomic.
 */
#include "tone/tone_data.h"

#include <algorithm>

namespace koru {

void ToneData::setNameByte(int32_t k, uint8_t byte) {
  const int32_t index = kName + k / 4;
  const int32_t shift = 8 * (k % 4);
  uint32_t word = static_cast<uint32_t>(get(index));
  // Byte 5, for example, replaces bits 8 to 15 of field 52 and keeps the rest.
  word = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
  set(index, static_cast<int32_t>(word));
}

std::string ToneData::name() const {
  std::string text;
  for (int32_t k = 0; k < kNameBytes; ++k) {
    const uint8_t byte = nameByte(k);
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

void ToneData::setName(std::string_view text) {
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), kNameBytes - 1));
  for (int32_t k = 0; k < length; ++k) setNameByte(k, static_cast<uint8_t>(text[k]));
  setNameByte(length, 0);
}

void ToneData::setInit() {
  // Clearing comes first, since these ranges include PAN, SLOT and the operator fields set below.
  for (int32_t i = kPAN; i < kName; ++i) set(i, 0);
  for (int32_t i = kLFRQ; i <= kNFRQ; ++i) set(i, 0);
  set(kPAN, 64);
  set(kSLOT, 64);
  for (int32_t slot = 0; slot < 4; ++slot) {
    setOp(slot, kAR, 31);
    setOp(slot, kRR, 4);
    setOp(slot, kMUL, 1);
  }
  setName("init");
}

}  // namespace koru
