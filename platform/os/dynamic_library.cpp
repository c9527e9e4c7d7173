#include "platform/os/dynamic_library.h"

#include "platform/os/module_path.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/os/utf16.h"
#else
#include <dlfcn.h>
#endif

namespace koru::os {

#ifdef _WIN32

// A bare name would also search the current directory and PATH, folders others may control.
// The plug-in's folder and System32 only, with the loader's restricted search.
void* loadLibrary(const std::string& fileName) {
  const std::string folder = moduleFolder();
  if (!folder.empty()) {
    const std::wstring path = toUtf16(folder + fileName);
    if (HMODULE module =
            LoadLibraryExW(path.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      return module;
    }
  }
  return LoadLibraryExW(toUtf16(fileName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* librarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

#else

// The plug-in's folder first, then the dynamic loader's own search (which on Linux never looks in
// the current directory).
void* loadLibrary(const std::string& fileName) {
  const std::string folder = moduleFolder();
  if (!folder.empty()) {
    if (void* library = dlopen((folder + fileName).c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
  }
  return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* librarySymbol(void* library, const char* name) { return dlsym(library, name); }

#endif

}  // namespace koru::os
