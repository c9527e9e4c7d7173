// The bank: the tones a program number chooses, as every form of KORU holds, edits and saves
// them. Its size is the MIDI program range, and every count of tones or programs is this one.
#pragma once

#include <array>
#include <cstdint>

#include "tone/tone_data.h"

namespace koru {

inline constexpr int32_t kBankSize = 128;
static_assert((kBankSize & (kBankSize - 1)) == 0, "a program number is masked into the bank");

using ToneBank = std::array<ToneData, kBankSize>;

}  // namespace koru
