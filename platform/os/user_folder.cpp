/*
 * Picks the base folder from the environment, then appends the program's own folder and, on
 * request, makes it; with neither variable absolute the answer is empty.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/os/user_folder.h"

namespace koru::os {

std::string userSettingsFolder(bool create) {
  std::string base;
  // A relative $XDG_CONFIG_HOME counts as unset, as the desktops read it.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  const std::string folder = base + "/koru";
  if (create) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // An existing folder is no error for create_directories, so repeated calls with create set
    // succeed.
    if (error || !std::filesystem::is_directory(folder, error)) return {};
  }
  return folder + "/";
}

}  // namespace koru::os
