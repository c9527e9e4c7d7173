// A stand-in for the c86ctl device library, for tests only: the factory, chip and module
// interfaces with the library's ids and slots, a configurable number of devices and type texts,
// and a log of every call, so tests can see what reached the "chip".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hardware/c86ctl_interface.h"

// The library's interface functions use the system's COM calling convention; its exports are
// plain C functions.
#ifdef _WIN32
#define FAKE_CALL __stdcall
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_CALL
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

using koru::c86ctl::Guid;
using koru::c86ctl::kChipId;
using koru::c86ctl::kFactoryId;
using koru::c86ctl::kModuleId;
namespace slot = koru::c86ctl;

bool same(const Guid* a, const Guid& b) { return std::memcmp(a, &b, sizeof b) == 0; }

struct Object {
  void** table;
  int index;
};

int devices = 4;
bool factoryFails = false;
int chipFailures[8] = {};    // how many more times the chip interface of a device is refused
int moduleFailures[8] = {};  // the same for its module interface
std::string types[8] = {"GMC-OPM", "GMC-OPM", "GMC-OPM", "GMC-OPM",
                        "GMC-OPM", "GMC-OPM", "GMC-OPM", "GMC-OPM"};
std::string log;

void note(const char* format, int a = 0, int b = 0, int c = 0) {
  char line[96];
  std::snprintf(line, sizeof line, format, a, b, c);
  log += line;
  log += '\n';
}

// Slots 0 to 2 of every interface.
int32_t FAKE_CALL queryInterface(Object* self, const Guid* id, void** out);
uint32_t FAKE_CALL addRef(Object*) { return 1; }
uint32_t FAKE_CALL release(Object* self) {
  note(self->index >= 100 ? "release module %d" : "release chip %d", self->index % 100);
  return 0;
}

// Factory: 3 initialize, 4 deinitialize, 5 device count, 6 chip interface of a device.
int32_t FAKE_CALL factoryInitialize(Object*) {
  note("factory initialize");
  return 0;
}
int32_t FAKE_CALL factoryDeinitialize(Object*) { return 0; }
int32_t FAKE_CALL factoryCount(Object*) { return devices; }
int32_t FAKE_CALL factoryChip(Object*, int32_t index, const Guid* id, void** out);

// Chip: 3 reset, 4 write a register, 5 unused, 6 status.
int32_t FAKE_CALL chipReset(Object* self) {
  note("reset %d", self->index);
  return 0;
}
void FAKE_CALL chipOut(Object* self, uint32_t reg, uint8_t data) {
  note("out %d %02X %02X", self->index, reg, data);
}
int32_t FAKE_CALL chipUnused(Object*) { return 0; }
int32_t FAKE_CALL chipStatus(Object* self, int32_t flag, uint8_t* out) {
  note("status %d %d", self->index, flag);
  *out = 0x5A;
  return 0;
}

// Module: 3 info words, 4 board info, 5 device info (type text first), 6-9 settings and clock.
int32_t FAKE_CALL moduleWords(Object*, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
  for (uint32_t* p : {a, b, c, d}) {
    if (p != nullptr) *p = 7;
  }
  return 0;
}
int32_t FAKE_CALL moduleBoard(Object*, void* block) {
  std::memset(block, 0, 32);
  std::memcpy(block, "FAKE-BOARD", 10);
  return 0;
}
int32_t FAKE_CALL moduleDevice(Object* self, void* block) {
  std::memset(block, 0xFF, 32);
  const std::string& type = types[self->index % 100];
  std::memcpy(block, type.c_str(), type.size() + 1);
  return 0;
}
int32_t FAKE_CALL moduleSetByte(Object* self, uint8_t value) {
  note("setByte %d %d", self->index % 100, value);
  return 0;
}
int32_t FAKE_CALL moduleGetByte(Object*, uint8_t* out) {
  *out = 3;
  return 0;
}
int32_t FAKE_CALL moduleSetClock(Object* self, uint32_t hz) {
  note("clock %d %d", self->index % 100, static_cast<int>(hz));
  return 0;
}
int32_t FAKE_CALL moduleGetClock(Object*, uint32_t* out) {
  *out = 3580000;
  return 0;
}

template <typename Function>
void* entry(Function f) {
  return reinterpret_cast<void*>(f);
}

// The function tables, each entry at the slot the library's header gives it.
struct Tables {
  void* factory[slot::factory::kSlots] = {};
  void* chip[slot::chip::kSlots] = {};
  void* module[slot::module::kSlots] = {};
  Tables() {
    for (void** table : {factory, chip, module}) {
      table[slot::common::kQueryInterface] = entry(queryInterface);
      table[slot::common::kAddRef] = entry(addRef);
      table[slot::common::kRelease] = entry(release);
    }
    factory[slot::factory::kInitialize] = entry(factoryInitialize);
    factory[slot::factory::kDeinitialize] = entry(factoryDeinitialize);
    factory[slot::factory::kDeviceCount] = entry(factoryCount);
    factory[slot::factory::kChipInterface] = entry(factoryChip);
    chip[slot::chip::kReset] = entry(chipReset);
    chip[slot::chip::kOut] = entry(chipOut);
    chip[slot::chip::kUnused] = entry(chipUnused);
    chip[slot::chip::kStatus] = entry(chipStatus);
    module[slot::module::kInfoWords] = entry(moduleWords);
    module[slot::module::kBoardInfo] = entry(moduleBoard);
    module[slot::module::kDeviceInfo] = entry(moduleDevice);
    module[slot::module::kSetByteSetting] = entry(moduleSetByte);
    module[slot::module::kGetByteSetting] = entry(moduleGetByte);
    module[slot::module::kSetClock] = entry(moduleSetClock);
    module[slot::module::kGetClock] = entry(moduleGetClock);
  }
} tables;
void** factoryTable = tables.factory;
void** chipTable = tables.chip;
void** moduleTable = tables.module;

[[maybe_unused]] Object factory{factoryTable, -1};
Object chips[8] = {{chipTable, 0}, {chipTable, 1}, {chipTable, 2}, {chipTable, 3},
                   {chipTable, 4}, {chipTable, 5}, {chipTable, 6}, {chipTable, 7}};
Object modules[8] = {{moduleTable, 100}, {moduleTable, 101}, {moduleTable, 102},
                     {moduleTable, 103}, {moduleTable, 104}, {moduleTable, 105},
                     {moduleTable, 106}, {moduleTable, 107}};

int32_t FAKE_CALL queryInterface(Object* self, const Guid* id, void** out) {
  if (self->table == chipTable && same(id, kModuleId)) {
    if (moduleFailures[self->index] > 0) {
      --moduleFailures[self->index];
      *out = nullptr;
      return -1;
    }
    *out = &modules[self->index];
    return 0;
  }
  *out = nullptr;
  return -1;
}

int32_t FAKE_CALL factoryChip(Object*, int32_t index, const Guid* id, void** out) {
  note("chip %d", index);
  if (!same(id, kChipId) || index < 0 || index >= 8) return -1;
  if (chipFailures[index] > 0) {
    --chipFailures[index];
    return -1;
  }
  *out = &chips[index];
  return 0;
}

}  // namespace

extern "C" {

#ifndef FAKE_C86CTL_NO_EXPORT
FAKE_EXPORT int32_t FAKE_CALL CreateInstance(const Guid* id, void** out) {
  note("create");
  if (factoryFails || !same(id, kFactoryId)) return -1;
  *out = &factory;
  return 0;
}
#endif

// Test controls.
FAKE_EXPORT void fakeC86ctlConfigure(int deviceCount, int fails) {
  devices = deviceCount;
  factoryFails = fails != 0;
}
FAKE_EXPORT void fakeC86ctlSetType(int index, const char* type) { types[index] = type; }
FAKE_EXPORT void fakeC86ctlRefuse(int index, int chip, int module) {
  chipFailures[index] = chip;
  moduleFailures[index] = module;
}
FAKE_EXPORT const char* fakeC86ctlLog() { return log.c_str(); }
FAKE_EXPORT void fakeC86ctlClearLog() { log.clear(); }
}
