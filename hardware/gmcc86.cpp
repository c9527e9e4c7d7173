#include "hardware/gmcc86.h"

#include <mutex>

#include "chip/register_write.h"
#include "hardware/c86ctl_interface.h"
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

using c86ctl::Guid;
namespace factory = c86ctl::factory;
namespace chip = c86ctl::chip;
namespace module = c86ctl::module;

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
  auto create =
      reinterpret_cast<CreateInstance>(os::librarySymbol(handle, c86ctl::kCreateInstance));
  if (create == nullptr) return false;
  void* factory = nullptr;
  if (create(&c86ctl::kFactoryId, &factory) != 0 || factory == nullptr) return false;
  lib.factory = static_cast<ComObject*>(factory);
  call<int32_t>(lib.factory, factory::kInitialize);
  lib.deviceCount = call<int32_t>(lib.factory, factory::kDeviceCount);
  for (bool& flag : lib.inUse) flag = false;
  lib.loaded = true;
  return true;
}

}  // namespace

Gmcc86::Gmcc86() : lastSent(std::make_unique<std::array<int32_t, 256>>()) { lastSent->fill(-1); }

Gmcc86::~Gmcc86() {
  if (moduleInterface != nullptr) call<uint32_t>(moduleInterface, c86ctl::common::kRelease);
  if (chipInterface != nullptr) call<uint32_t>(chipInterface, c86ctl::common::kRelease);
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
  // The device is taken only once it answers: a device whose chip or module interface cannot be
  // had is released again, so a later instance may try it (the mark otherwise stays for the
  // life of the process, whatever becomes of the object that took it).
  void* chipObject = nullptr;
  if (call<int32_t>(lib.factory, factory::kChipInterface, index, &c86ctl::kChipId, &chipObject) !=
          0 ||
      chipObject == nullptr) {
    return kNotAvailable;
  }
  chipInterface = static_cast<ComObject*>(chipObject);
  call<int32_t>(chipInterface, chip::kReset);
  void* moduleObject = nullptr;
  if (call<int32_t>(chipInterface, c86ctl::common::kQueryInterface, &c86ctl::kModuleId,
                    &moduleObject) != 0 ||
      moduleObject == nullptr) {
    call<uint32_t>(chipInterface, c86ctl::common::kRelease);
    chipInterface = nullptr;
    return kOk;
  }
  moduleInterface = static_cast<ComObject*>(moduleObject);
  attached = 1;
  lib.inUse[index] = true;
  return kOk;
}

int32_t Gmcc86::setByteSetting(uint8_t value) {
  if (moduleInterface == nullptr) return kNotAvailable;
  byteSetting = value;
  call<int32_t>(moduleInterface, module::kSetByteSetting, value);
  return kOk;
}

int32_t Gmcc86::getByteSetting(uint8_t* out) {
  if (moduleInterface == nullptr) return kNotAvailable;
  if (out == nullptr) return kMissingOutput;
  call<int32_t>(moduleInterface, module::kGetByteSetting, out);
  byteSetting = *out;
  return kOk;
}

int32_t Gmcc86::setClock(uint32_t hz) {
  if (moduleInterface == nullptr) return kNotAvailable;
  clock = hz;
  call<int32_t>(moduleInterface, module::kSetClock, hz);
  return kOk;
}

int32_t Gmcc86::getClock(uint32_t* out) {
  if (moduleInterface == nullptr) return kNotAvailable;
  if (out == nullptr) return kMissingOutput;
  call<int32_t>(moduleInterface, module::kGetClock, out);
  clock = *out;
  return kOk;
}

int32_t Gmcc86::getBoardInfo(uint8_t* out32) {
  if (moduleInterface == nullptr) return kNotAvailable;
  if (out32 == nullptr) return kMissingOutput;
  call<int32_t>(moduleInterface, module::kBoardInfo, static_cast<void*>(out32));
  return kOk;
}

int32_t Gmcc86::getDeviceInfo(uint8_t* out32) {
  if (moduleInterface == nullptr) return kNotAvailable;
  if (out32 == nullptr) return kMissingOutput;
  call<int32_t>(moduleInterface, module::kDeviceInfo, static_cast<void*>(out32));
  return kOk;
}

int32_t Gmcc86::getInfoWords(uint32_t* out1, uint32_t* out2, uint32_t* out3, uint32_t* out4) {
  if (moduleInterface == nullptr) return kNotAvailable;
  call<int32_t>(moduleInterface, module::kInfoWords, out1, out2, out3, out4);
  return kOk;
}

// The next write to every register goes out again after a reset.
int32_t Gmcc86::resetChip() {
  if (chipInterface == nullptr) return kNotAvailable;
  call<int32_t>(chipInterface, chip::kReset);
  lastSent->fill(-1);
  return kOk;
}

int32_t Gmcc86::getStatusByte(int32_t flag, uint8_t* out) {
  if (chipInterface == nullptr) return kNotAvailable;
  if (out == nullptr) return kMissingOutput;
  call<int32_t>(chipInterface, chip::kStatus, flag, out);
  return kOk;
}

// Writes reach the chip at once and in order; the delay is not used by this device. A value the
// register already holds is not sent again, except for the LFO reset, key on and timer control,
// which act on every write.
void Gmcc86::sendRegister(uint8_t reg, uint8_t data, uint32_t) {
  if (chipInterface == nullptr) return;
  if (!isChipRegister(reg)) return;
  if (!actsOnEveryWrite(reg) && (*lastSent)[reg] == data) return;
  (*lastSent)[reg] = data;
  call<void>(chipInterface, chip::kOut, static_cast<uint32_t>(reg), data);
}

}  // namespace koru
