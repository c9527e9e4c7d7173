/*
 * Turns tones into fixed-size byte records and back; the bank functions apply the record functions
 * at a stride of kProgramRecordSize, so program p starts at byte p * 71. The caller owns the
 * buffers and must give the writers room for whole records.
 */
#include "files/bank_chunk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace koru {

void writeProgramRecord(const ToneData& tone, uint8_t* record) {
  for (int32_t i = 0; i < kToneParameterCount; ++i) {
    record[i] = static_cast<uint8_t>(parameterByte(tone, i));
  }
  const std::string text = tone.name();
  uint8_t* name = record + kToneParameterCount;
  std::memset(name, 0, ToneData::kNameBytes);
  std::memcpy(name, text.data(), std::min<size_t>(text.size(), ToneData::kNameBytes - 1));
}

void readProgramRecord(const uint8_t* record, ToneData& tone) {
  for (int32_t i = 0; i < kToneParameterCount; ++i) setParameterByte(tone, i, record[i]);
  char name[ToneData::kNameBytes] = {};
  // The record's sixteenth name byte is not copied, so the local array stays zero-terminated
  // whatever the record holds there.
  std::memcpy(name, record + kToneParameterCount, ToneData::kNameBytes - 1);
  tone.setName(std::string_view(name));  // up to the first zero byte, at most 15 characters
}

void writeBankChunk(const ToneBank& bank, uint8_t* chunk) {
  for (int32_t p = 0; p < kBankPrograms; ++p)
    writeProgramRecord(bank[p], chunk + p * kProgramRecordSize);
}

int32_t readBankChunk(const uint8_t* chunk, size_t size, ToneBank& bank) {
  // The cap comes before the narrowing cast, so a huge size cannot overflow it. 200 bytes give 2
  // records, and the last 58 bytes are ignored.
  const int32_t records = static_cast<int32_t>(std::min<size_t>(size / kProgramRecordSize, 128));
  for (int32_t p = 0; p < records; ++p) readProgramRecord(chunk + p * kProgramRecordSize, bank[p]);
  return records;
}

}  // namespace koru
