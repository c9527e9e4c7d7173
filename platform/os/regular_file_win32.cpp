// Only a file on disk is read: a pipe or a device named like the bank file would block the host.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/os/regular_file.h"
#include "platform/os/utf16.h"

namespace koru::os {

std::FILE* openRegularFile(const std::string& path, bool* notRegular) {
  if (notRegular != nullptr) *notRegular = false;
  const std::wstring wide = toUtf16(path);
  // toUtf16 gives an empty text for an empty path and for one it cannot convert; both end here
  // with notRegular still false.
  if (wide.empty()) return nullptr;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // CreateFileW refuses a folder when opened without backup semantics, which would look like a
  // file that cannot be opened, so the attributes are asked first.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (notRegular != nullptr) *notRegular = true;
    return nullptr;
  }
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    if (notRegular != nullptr) *notRegular = true;
    CloseHandle(handle);
    return nullptr;
  }
  // On success the descriptor owns the handle: from here _close, or fclose on the returned file,
  // closes both, and CloseHandle belongs to the failure branch alone.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace koru::os
