#include "hardware/gmcc86.h"

#include <mutex>

#include "chip/register_write.h"
#include "platform/os/dynamic_library.h"

#ifdef _WIN32
#define KORU_COM_CALL __stdcall
#else
#define KORU_COM_CALL
#endif

namespace koru {

struct Gmcc86::ComObject {
  void** table;  // the interface's functions, by slot
};

namespace {

using ComObject = Gmcc86::ComObject;

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// The library's interface identifiers.
constexpr Guid kFactoryId = {
    0x5C457918, 0xE66D, 0x4AC1, {0x8C, 0xB5, 0xB9, 0x1C, 0x47, 0x04, 0xDF, 0x79}};
constexpr Guid kChipId = {
    0xBEFA830A, 0x0DF3, 0x46E4, {0xA7, 0x9E, 0xFA, 0xBB, 0x78, 0xE8, 0x03, 0x57}};
constexpr Guid kModuleId = {
    0x47141A01, 0x15F5, 0x4BF5, {0x95, 0x54, 0xCA, 0x7A, 0xAC, 0xD5, 0x4B, 0xB8}};

#ifdef _WIN32
constexpr const char* kLibraryName = "c86ctl.dll";
#else
constexpr const char* kLibraryName = "libc86ctl.so";
#endif

constexpr int32_t kMaxDevices = 4;

// Calls slot `slot` of an interface with the object itself first.
template <typename Result, typename... Args>
Result call(ComObject* object, int32_t slot, Args... args) {
  using Function = Result(KORU_COM_CALL*)(ComObject*, Args...);
  return reinterpret_cast<Function>(object->table[slot])(object, args...);
}

// What all Gmcc86 objects of the process share: the library, loaded once and never unloaded, its
// factory, the device count it reported, and which of the first four devices are taken (for the
// life of the process).
struct Library {
  std::mutex mutex;
  bool loaded = false;
  ComObject* factory = nullptr;
  int32_t deviceCount = 0;
  bool inUse[kMaxDevices] = {};
};

Library& library() {
  static Library shared;
  return shared;
}

bool loadLibrary(Library& lib) {
  void* handle = os::loadLibrary(kLibraryName);
  if (handle == nullptr) return false;
  using CreateInstance = int32_t(KORU_COM_CALL*)(const Guid*, void**);
  auto create = reinterpret_cast<CreateInstance>(os::librarySymbol(handle, "CreateInstance"));
  if (create == nullptr) return false;
  void* factory = nullptr;
  if (create(&kFactoryId, &factory) != 0 || factory == nullptr) return false;
  lib.factory = static_cast<ComObject*>(factory);
  call<int32_t>(lib.factory, 3);
  lib.deviceCount = call<int32_t>(lib.factory, 5);
  for (bool& flag : lib.inUse) flag = false;
  lib.loaded = true;
  return true;
}

}  // namespace

Gmcc86::Gmcc86() : lastSent(std::make_unique<std::array<int32_t, 256>>()) { lastSent->fill(-1); }

Gmcc86::~Gmcc86() {
  if (moduleInterface != nullptr) call<uint32_t>(moduleInterface, 2);
  if (chipInterface != nullptr) call<uint32_t>(chipInterface, 2);
}

int32_t Gmcc86::attachDevice() {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!lib.loaded && !loadLibrary(lib)) return kNotAvailable;
  if (lib.deviceCount <= 0) return kNotAvailable;
  int32_t index = -1;
  for (int32_t i = 0; i < lib.deviceCount && i < kMaxDevices; ++i) {
    if (!lib.inUse[i]) {
      index = i;
      break;
    }
  }
  if (index < 0) return kNotAvailable;
  lib.inUse[index] = true;
  void* chip = nullptr;
  if (call<int32_t>(lib.factory, 6, index, &kChipId, &chip) != 0 || chip == nullptr) {
    return kNotAvailable;
  }
  chipInterface = static_cast<ComObject*>(chip);
  call<int32_t>(chipInterface, 3);
  void* module = nullptr;
  if (call<int32_t>(chipInterface, 0, &kModuleId, &module) == 0 && module != nullptr) {
    moduleInterface = static_cast<ComObject*>(module);
    attached = 1;
  }
  return kOk;
}

int32_t Gmcc86::setByteSetting(uint8_t value) {
  if (moduleInterface == nullptr) return kNotAvailable;
  byteSetting = value;
  call<int32_t>(moduleInterface, 6, value);
  return kOk;
}

int32_t Gmcc86::getByteSetting(uint8_t* out) {
  if (moduleInterface == nullptr) return kNotAvailable;
  if (out == nullptr) return kMissingOutput;
  call<int32_t>(moduleInterface, 7, out);
  byteSetting = *out;
  return kOk;
}

int32_t Gmcc86::setClock(uint32_t hz) {
  if (moduleInterface == nullptr) return kNotAvailable;
  clock = hz;
  call<int32_t>(moduleInterface, 8, hz);
  return kOk;
}

int32_t Gmcc86::getClock(uint32_t* out) {
  if (moduleInterface == nullptr) return kNotAvailable;
  if (out == nullptr) return kMissingOutput;
  call<int32_t>(moduleInterface, 9, out);
  clock = *out;
  return kOk;
}

int32_t Gmcc86::getBoardInfo(uint8_t* out32) {
  if (moduleInterface == nullptr) return kNotAvailable;
  if (out32 == nullptr) return kMissingOutput;
  call<int32_t>(moduleInterface, 4, static_cast<void*>(out32));
  return kOk;
}

int32_t Gmcc86::getDeviceInfo(uint8_t* out32) {
  if (moduleInterface == nullptr) return kNotAvailable;
  if (out32 == nullptr) return kMissingOutput;
  call<int32_t>(moduleInterface, 5, static_cast<void*>(out32));
  return kOk;
}

int32_t Gmcc86::getInfoWords(uint32_t* out1, uint32_t* out2, uint32_t* out3, uint32_t* out4) {
  if (moduleInterface == nullptr) return kNotAvailable;
  call<int32_t>(moduleInterface, 3, out1, out2, out3, out4);
  return kOk;
}

// The next write to every register goes out again after a reset.
int32_t Gmcc86::resetChip() {
  if (chipInterface == nullptr) return kNotAvailable;
  call<int32_t>(chipInterface, 3);
  lastSent->fill(-1);
  return kOk;
}

int32_t Gmcc86::getStatusByte(int32_t flag, uint8_t* out) {
  if (chipInterface == nullptr) return kNotAvailable;
  if (out == nullptr) return kMissingOutput;
  call<int32_t>(chipInterface, 6, flag, out);
  return kOk;
}

// Writes reach the chip at once and in order; the delay is not used by this device. A value the
// register already holds is not sent again, except for the LFO reset, key on and timer control,
// which act on every write.
void Gmcc86::sendRegister(uint8_t reg, uint8_t data, uint32_t) {
  if (chipInterface == nullptr) return;
  if (!isChipRegister(reg)) return;
  const bool repeatable = reg == 0x01 || reg == 0x08 || reg == 0x14;
  if (!repeatable && (*lastSent)[reg] == data) return;
  (*lastSent)[reg] = data;
  call<void>(chipInterface, 4, static_cast<uint32_t>(reg), data);
}

}  // namespace koru
