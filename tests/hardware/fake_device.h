// Reaches the stand-in device library that the plug-in under test loads: the same file, beside
// the test program, so the same loaded copy.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "platform/os/module_path.h"

namespace koru::test {

class FakeDevice {
 public:
  FakeDevice() {
    handle = dlopen((os::moduleFolder() + "libc86ctl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(dlerror());
    configure = reinterpret_cast<void (*)(int, int)>(dlsym(handle, "fakeC86ctlConfigure"));
    setType = reinterpret_cast<void (*)(int, const char*)>(dlsym(handle, "fakeC86ctlSetType"));
    logText = reinterpret_cast<const char* (*)()>(dlsym(handle, "fakeC86ctlLog"));
    clearLog = reinterpret_cast<void (*)()>(dlsym(handle, "fakeC86ctlClearLog"));
    refuse = reinterpret_cast<void (*)(int, int, int)>(dlsym(handle, "fakeC86ctlRefuse"));
  }
  std::string log() const { return logText(); }
  bool logged(const std::string& line) const {
    return log().find(line + "\n") != std::string::npos;
  }

  void* handle;
  void (*configure)(int, int);
  void (*setType)(int, const char*);
  const char* (*logText)();
  void (*clearLog)();
  // The next `chip` requests for device index's chip interface, and `module` for its module
  // interface, are refused.
  void (*refuse)(int index, int chip, int module);
};

}  // namespace koru::test
