#include "files/file_open.h"

#ifdef _WIN32
// The C library's own declarations (_wfopen, _wsopen_s, _fdopen); no system header is needed.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <wchar.h>
#endif

namespace koru {

std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t code = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else if (lead >= 0xE0) {
      extra = lead <= 0xEF ? 2 : -1;
      code = lead & 0x0F;
    } else if (lead >= 0xC2) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0x80) {
      extra = -1;  // a continuation byte or an overlong lead where a character should start
    }
    bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (valid && ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                  (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  const std::u16string wideName = utf8ToUtf16(path);
  const std::u16string wideMode = utf8ToUtf16(mode);
  return _wfopen(reinterpret_cast<const wchar_t*>(wideName.c_str()),
                 reinterpret_cast<const wchar_t*>(wideMode.c_str()));
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::FILE* createNewFile(const std::string& path) {
#ifdef _WIN32
  // The system C library of Windows predates fopen's "x"; its open with _O_EXCL does the same.
  const std::u16string wideName = utf8ToUtf16(path);
  int fd = -1;
  if (_wsopen_s(&fd, reinterpret_cast<const wchar_t*>(wideName.c_str()),
                _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0) {
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
#else
  // "x": created exclusively (O_CREAT | O_EXCL), which also refuses a symbolic link of the name.
  return std::fopen(path.c_str(), "wbx");
#endif
}

}  // namespace koru
