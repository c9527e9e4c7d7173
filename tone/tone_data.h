// One tone of the bank: 60 signed 32-bit fields in the tone format's order. The audio thread reads
// tones while the host's and the editor's threads may write single fields, so every field is read
// and written whole through relaxed atomic accesses.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace koru {

class ToneData {
 public:
  static constexpr int32_t kFieldCount = 60;

  // Field indices. The four operator records of 11 fields follow SLOT in the chip's register
  // order M1, M2, C1, C2; opField() gives the index of one operator field.
  enum Field : int32_t {
    kPAN = 0,
    kCON = 1,
    kFL = 2,
    kAMS = 3,
    kPMS = 4,
    kNE = 5,    // 0 or 128: the register bit itself
    kSLOT = 6,  // key-on operator mask: M1 8, C1 16, M2 32, C2 64
    kOperators = 7,
    kName = 51,  // four fields, 16 bytes of text, zero-terminated
    kLFRQ = 55,
    kPMD = 56,
    kAMD = 57,
    kWF = 58,
    kNFRQ = 59,
  };
  enum OperatorField : int32_t {
    kTL = 0,
    kD1L = 1,
    kAR = 2,
    kD1R = 3,
    kD2R = 4,
    kRR = 5,
    kKS = 6,
    kDT1 = 7,
    kMUL = 8,
    kDT2 = 9,
    kAMS_EN = 10,  // 0 or 128: the register bit itself
  };
  static constexpr int32_t kOperatorFieldCount = 11;
  static constexpr int32_t kNameBytes = 16;

  // Operator slots in storage (register) order.
  enum Slot : int32_t { kM1 = 0, kM2 = 1, kC1 = 2, kC2 = 3 };
  // The operators' labels, by storage slot.
  static constexpr const char* kSlotLabels[4] = {"M1", "M2", "C1", "C2"};
  // The order people see the operators in: host parameters, tone text lines, editor rows and the
  // direct-edit controllers' groups. Storage slots.
  static constexpr int32_t kPresentationOrder[4] = {kM1, kC1, kM2, kC2};

  static constexpr int32_t opField(int32_t slot, int32_t field) {
    return kOperators + kOperatorFieldCount * slot + field;
  }

  // Fields a channel's overrides may replace: everything but SLOT and the name.
  static constexpr bool isOverridable(int32_t index) {
    return (index >= kPAN && index <= kNE) || (index >= kOperators && index < kName) ||
           (index >= kLFRQ && index <= kNFRQ);
  }

  ToneData() = default;
  ToneData(const ToneData& other) { copyFrom(other); }
  ToneData& operator=(const ToneData& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }

  int32_t get(int32_t index) const {
    return std::atomic_ref<const int32_t>(fields[index]).load(std::memory_order_relaxed);
  }
  void set(int32_t index, int32_t value) {
    std::atomic_ref<int32_t>(fields[index]).store(value, std::memory_order_relaxed);
  }
  int32_t op(int32_t slot, int32_t field) const { return get(opField(slot, field)); }
  void setOp(int32_t slot, int32_t field, int32_t value) { set(opField(slot, field), value); }

  // The name is kept in fields 51..54, byte k of the text in bits 8 * (k % 4) of field 51 + k / 4
  // (the byte order of the tone in memory on the little-endian machines the format comes from).
  uint8_t nameByte(int32_t k) const {
    return static_cast<uint8_t>(static_cast<uint32_t>(get(kName + k / 4)) >> (8 * (k % 4)));
  }
  void setNameByte(int32_t k, uint8_t byte);
  // The text up to the first zero byte (at most 16 bytes).
  std::string name() const;
  // Stores at most 15 bytes of text and a terminating zero; bytes after the zero are kept.
  void setName(std::string_view text);

  // The "init" tone: one sine (C2, the carrier of algorithm 0) at full level; PAN 64, SLOT 64,
  // AR 31, RR 4 and MUL 1 on every operator, every other field 0, name "init". The name bytes
  // after its terminating zero are left as they were.
  void setInit();

 private:
  void copyFrom(const ToneData& other) {
    for (int32_t i = 0; i < kFieldCount; ++i) set(i, other.get(i));
  }

  alignas(4) std::array<int32_t, kFieldCount> fields{};
};

// A tone's fields as plain values, copied out of the bank (for messages, undo steps, clipboards).
using ToneFields = std::array<int32_t, ToneData::kFieldCount>;
// Masks of fields (bit f for field f): all of a tone's, and the four that hold its name.
inline constexpr uint64_t kEveryToneField = (uint64_t{1} << ToneData::kFieldCount) - 1;
inline constexpr uint64_t kToneNameFields = uint64_t{0xF} << ToneData::kName;

}  // namespace koru
