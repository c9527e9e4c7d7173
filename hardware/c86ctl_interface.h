// The binary interface of the c86ctl device library as KORU uses it: the interface identifiers
// and the function-table slots of its factory, chip and module interfaces. Used by Gmcc86 and by
// the tests' stand-in library, so both speak the same slots.
#pragma once

#include <cstdint>

namespace koru::c86ctl {

// A COM-style interface identifier, laid out as the library expects it in memory.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// The factory comes from the exported "CreateInstance", the chip interface of a device from the
// factory, the module interface from the chip interface's QueryInterface.
inline constexpr Guid kFactoryId = {
    0x5C457918, 0xE66D, 0x4AC1, {0x8C, 0xB5, 0xB9, 0x1C, 0x47, 0x04, 0xDF, 0x79}};
inline constexpr Guid kChipId = {
    0xBEFA830A, 0x0DF3, 0x46E4, {0xA7, 0x9E, 0xFA, 0xBB, 0x78, 0xE8, 0x03, 0x57}};
inline constexpr Guid kModuleId = {
    0x47141A01, 0x15F5, 0x4BF5, {0x95, 0x54, 0xCA, 0x7A, 0xAC, 0xD5, 0x4B, 0xB8}};

inline constexpr const char* kCreateInstance = "CreateInstance";

// Slots every interface has.
namespace common {
inline constexpr int32_t kQueryInterface = 0;  // (id, out interface) -> 0 on success
inline constexpr int32_t kAddRef = 1;
inline constexpr int32_t kRelease = 2;
}  // namespace common

namespace factory {
inline constexpr int32_t kInitialize = 3;  // once, after creation
inline constexpr int32_t kDeinitialize = 4;
inline constexpr int32_t kDeviceCount = 5;    // () -> number of devices
inline constexpr int32_t kChipInterface = 6;  // (index, id, out interface) -> 0 on success
inline constexpr int32_t kSlots = 7;
}  // namespace factory

namespace chip {
inline constexpr int32_t kReset = 3;
inline constexpr int32_t kOut = 4;  // (register, data): one register write
inline constexpr int32_t kUnused = 5;
inline constexpr int32_t kStatus = 6;  // (flag, out byte)
inline constexpr int32_t kSlots = 7;
}  // namespace chip

namespace module {
inline constexpr int32_t kInfoWords = 3;   // four 32-bit outputs
inline constexpr int32_t kBoardInfo = 4;   // 32-byte block
inline constexpr int32_t kDeviceInfo = 5;  // 32-byte block, the type text first
inline constexpr int32_t kSetByteSetting = 6;
inline constexpr int32_t kGetByteSetting = 7;
inline constexpr int32_t kSetClock = 8;  // Hz
inline constexpr int32_t kGetClock = 9;
inline constexpr int32_t kSlots = 10;
}  // namespace module

}  // namespace koru::c86ctl
