// Where the user's own settings for KORU live, the same for every host and project:
// $XDG_CONFIG_HOME/koru/ (or ~/.config/koru/) on Linux, %APPDATA%\KORU\ on Windows. Any thread.
#pragma once

#include <string>

namespace koru::os {

// The folder with a trailing separator, made first when create is set; empty when the system
// names no such place or it cannot be made.
std::string userSettingsFolder(bool create);

}  // namespace koru::os
