#include "platform/os/module_path.h"

#include <dlfcn.h>

namespace koru::os {

std::string moduleFolder() {
  Dl_info info{};
  // Any address inside this module identifies it.
  if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

}  // namespace koru::os
