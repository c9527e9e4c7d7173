// Run-time loading of a shared library by its name, the safe way for each system: from the
// plug-in's own folder first, then only from the system's own library locations. Host threads.
#pragma once

#include <string>

namespace koru::os {

// The library's handle, or null when it is nowhere to be found. `fileName` is the platform's own
// file name (libc86ctl.so, c86ctl.dll); libraries are never unloaded.
void* loadLibrary(const std::string& fileName);
void* librarySymbol(void* library, const char* name);

}  // namespace koru::os
