// The bank as KORU's chunks carry it: one 71-byte program record per tone, and the bank chunk of
// 128 records in program order with no header. The plug-in's getChunk and setChunk and the
// koru-bank tool read and write it through these functions. Any thread (tone fields are atomic).
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/tone_text.h"
#include "tone/tone_parameters.h"

namespace koru {

// A byte per automation parameter (parameterByte), then the name in 16 bytes: at most 15
// characters, zero-filled, the last byte always zero. PAN has no parameter and is not kept.
inline constexpr int32_t kProgramRecordSize = kToneParameterCount + ToneData::kNameBytes;
inline constexpr int32_t kBankPrograms = kBankSize;
inline constexpr int32_t kBankChunkSize = kBankPrograms * kProgramRecordSize;

// KORU's identifier, the four characters K, O, R, U as a big-endian 32-bit number: the host sees
// it as the plug-in's unique ID, and bank files (fxb) carry it to say whose chunk they hold.
inline constexpr int32_t kKoruUniqueId = ('K' << 24) | ('O' << 16) | ('R' << 8) | 'U';

void writeProgramRecord(const ToneData& tone, uint8_t* record);
// Stores the 55 parameters and the name; the tone's other fields (PAN) keep their values.
void readProgramRecord(const uint8_t* record, ToneData& tone);

// The records of programs 0..127 into kBankChunkSize bytes, and back. Reading takes the whole
// records among `size` bytes and leaves the later tones as they are; it returns how many it read.
void writeBankChunk(const ToneBank& bank, uint8_t* chunk);
int32_t readBankChunk(const uint8_t* chunk, size_t size, ToneBank& bank);

}  // namespace koru
