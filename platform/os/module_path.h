// Where the running plug-in module lives: the folder of the shared library (or DLL) this code was
// loaded from. Used on the host's thread when an instance looks for its bank file.
#pragma once

#include <string>

namespace koru::os {

// The module's folder with a trailing separator, or an empty text when it cannot be found.
std::string moduleFolder();

// A folder the host names (audioMasterGetDirectory) as a UTF-8 path. Windows hosts may give it
// in the system's code page rather than in UTF-8: a text that is not valid UTF-8 is read in the
// code page. Elsewhere the text is the path.
std::string folderFromHost(const char* text);

}  // namespace koru::os
