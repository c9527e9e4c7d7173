// A stand-in for the c86ctl device library, for tests only: the factory, chip and module
// interfaces with the library's ids and slots, a configurable number of devices and type texts,
// and a log of every call, so tests can see what reached the "chip".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

constexpr Guid kFactoryId = {
    0x5C457918, 0xE66D, 0x4AC1, {0x8C, 0xB5, 0xB9, 0x1C, 0x47, 0x04, 0xDF, 0x79}};
constexpr Guid kChipId = {
    0xBEFA830A, 0x0DF3, 0x46E4, {0xA7, 0x9E, 0xFA, 0xBB, 0x78, 0xE8, 0x03, 0x57}};
constexpr Guid kModuleId = {
    0x47141A01, 0x15F5, 0x4BF5, {0x95, 0x54, 0xCA, 0x7A, 0xAC, 0xD5, 0x4B, 0xB8}};

bool same(const Guid* a, const Guid& b) { return std::memcmp(a, &b, sizeof b) == 0; }

struct Object {
  void** table;
  int index;
};

int devices = 4;
bool factoryFails = false;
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
int32_t queryInterface(Object* self, const Guid* id, void** out);
uint32_t addRef(Object*) { return 1; }
uint32_t release(Object* self) {
  note(self->index >= 100 ? "release module %d" : "release chip %d", self->index % 100);
  return 0;
}

// Factory: 3 initialize, 4 deinitialize, 5 device count, 6 chip interface of a device.
int32_t factoryInitialize(Object*) {
  note("factory initialize");
  return 0;
}
int32_t factoryDeinitialize(Object*) { return 0; }
int32_t factoryCount(Object*) { return devices; }
int32_t factoryChip(Object*, int32_t index, const Guid* id, void** out);

// Chip: 3 reset, 4 write a register, 5 unused, 6 status.
int32_t chipReset(Object* self) {
  note("reset %d", self->index);
  return 0;
}
void chipOut(Object* self, uint32_t reg, uint8_t data) {
  note("out %d %02X %02X", self->index, reg, data);
}
int32_t chipUnused(Object*) { return 0; }
int32_t chipStatus(Object* self, int32_t flag, uint8_t* out) {
  note("status %d %d", self->index, flag);
  *out = 0x5A;
  return 0;
}

// Module: 3 info words, 4 board info, 5 device info (type text first), 6-9 settings and clock.
int32_t moduleWords(Object*, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
  for (uint32_t* p : {a, b, c, d}) {
    if (p != nullptr) *p = 7;
  }
  return 0;
}
int32_t moduleBoard(Object*, void* block) {
  std::memset(block, 0, 32);
  std::memcpy(block, "FAKE-BOARD", 10);
  return 0;
}
int32_t moduleDevice(Object* self, void* block) {
  std::memset(block, 0xFF, 32);
  const std::string& type = types[self->index % 100];
  std::memcpy(block, type.c_str(), type.size() + 1);
  return 0;
}
int32_t moduleSetByte(Object* self, uint8_t value) {
  note("setByte %d %d", self->index % 100, value);
  return 0;
}
int32_t moduleGetByte(Object*, uint8_t* out) {
  *out = 3;
  return 0;
}
int32_t moduleSetClock(Object* self, uint32_t hz) {
  note("clock %d %d", self->index % 100, static_cast<int>(hz));
  return 0;
}
int32_t moduleGetClock(Object*, uint32_t* out) {
  *out = 3580000;
  return 0;
}

void* factoryTable[] = {reinterpret_cast<void*>(queryInterface),
                        reinterpret_cast<void*>(addRef),
                        reinterpret_cast<void*>(release),
                        reinterpret_cast<void*>(factoryInitialize),
                        reinterpret_cast<void*>(factoryDeinitialize),
                        reinterpret_cast<void*>(factoryCount),
                        reinterpret_cast<void*>(factoryChip)};
void* chipTable[] = {reinterpret_cast<void*>(queryInterface), reinterpret_cast<void*>(addRef),
                     reinterpret_cast<void*>(release),        reinterpret_cast<void*>(chipReset),
                     reinterpret_cast<void*>(chipOut),        reinterpret_cast<void*>(chipUnused),
                     reinterpret_cast<void*>(chipStatus)};
void* moduleTable[] = {
    reinterpret_cast<void*>(queryInterface), reinterpret_cast<void*>(addRef),
    reinterpret_cast<void*>(release),        reinterpret_cast<void*>(moduleWords),
    reinterpret_cast<void*>(moduleBoard),    reinterpret_cast<void*>(moduleDevice),
    reinterpret_cast<void*>(moduleSetByte),  reinterpret_cast<void*>(moduleGetByte),
    reinterpret_cast<void*>(moduleSetClock), reinterpret_cast<void*>(moduleGetClock)};

[[maybe_unused]] Object factory{factoryTable, -1};
Object chips[8] = {{chipTable, 0}, {chipTable, 1}, {chipTable, 2}, {chipTable, 3},
                   {chipTable, 4}, {chipTable, 5}, {chipTable, 6}, {chipTable, 7}};
Object modules[8] = {{moduleTable, 100}, {moduleTable, 101}, {moduleTable, 102},
                     {moduleTable, 103}, {moduleTable, 104}, {moduleTable, 105},
                     {moduleTable, 106}, {moduleTable, 107}};

int32_t queryInterface(Object* self, const Guid* id, void** out) {
  if (self->table == chipTable && same(id, kModuleId)) {
    *out = &modules[self->index];
    return 0;
  }
  *out = nullptr;
  return -1;
}

int32_t factoryChip(Object*, int32_t index, const Guid* id, void** out) {
  note("chip %d", index);
  if (!same(id, kChipId) || index < 0 || index >= 8) return -1;
  *out = &chips[index];
  return 0;
}

}  // namespace

extern "C" {

#ifndef FAKE_C86CTL_NO_EXPORT
__attribute__((visibility("default"))) int32_t CreateInstance(const Guid* id, void** out) {
  note("create");
  if (factoryFails || !same(id, kFactoryId)) return -1;
  *out = &factory;
  return 0;
}
#endif

// Test controls.
__attribute__((visibility("default"))) void fakeC86ctlConfigure(int deviceCount, int fails) {
  devices = deviceCount;
  factoryFails = fails != 0;
}
__attribute__((visibility("default"))) void fakeC86ctlSetType(int index, const char* type) {
  types[index] = type;
}
__attribute__((visibility("default"))) const char* fakeC86ctlLog() { return log.c_str(); }
__attribute__((visibility("default"))) void fakeC86ctlClearLog() { log.clear(); }
}
