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

// File names on Linux are bytes; the host's text is the path as it stands.
std::string folderFromHost(const char* text) { return text != nullptr ? text : ""; }

}  // namespace koru::os
