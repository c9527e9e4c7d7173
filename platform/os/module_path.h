// Where the running plug-in module lives: the folder of the shared library (or DLL) this code was
// loaded from. Used on the host's thread when an instance looks for its bank file.
#pragma once

#include <string>

namespace koru::os {

// The module's folder with a trailing separator, or an empty text when it cannot be found.
std::string moduleFolder();

}  // namespace koru::os
