/*
 * Builds the settings path from APPDATA and makes the folder on request.
 */
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/os/user_folder.h"
#include "platform/os/utf16.h"

namespace koru::os {

std::string userSettingsFolder(bool create) {
  wchar_t appData[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH + 1);
  // Success returns the length without the terminator, too small a buffer the size needed with it:
  // 260 characters fit and return 260, 261 return 262 and are refused.
  if (length == 0 || length > MAX_PATH) return {};
  const std::wstring folder = std::wstring(appData, length) + L"\\KORU";
  if (create) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (error || !std::filesystem::is_directory(std::filesystem::path(folder), error)) return {};
  }
  return toUtf8(folder) + "\\";
}

}  // namespace koru::os
