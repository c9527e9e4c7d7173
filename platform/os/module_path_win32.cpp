// The DLL's own folder, from the handle of the module that holds this function; names are read in
// UTF-16, so a folder with any characters works.
#include <windows.h>

#include <cstring>

#include "platform/os/module_path.h"
#include "platform/os/utf16.h"

namespace koru::os {

std::string moduleFolder() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&moduleFolder), &module)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // a long path: try again with more room
  }
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return toUtf8(path.substr(0, slash + 1));
}

std::string folderFromHost(const char* text) {
  if (text == nullptr || *text == '\0') return {};
  const int length = static_cast<int>(std::strlen(text));
  // Valid UTF-8 (plain ASCII among it) is taken as it is; anything else is the code page's.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0) > 0) {
    return text;
  }
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (wideLength <= 0) return {};
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), wideLength);
  return toUtf8(wide);
}

}  // namespace koru::os
