#include "platform/os/file_dialog.h"

#include <filesystem>
#include <system_error>

namespace koru::os {

std::string withDefaultExtension(const std::string& path, const std::string& extension) {
  if (path.empty() || extension.empty()) return path;
  // A name that leads to a device, a pipe or a folder is that thing: the caller refuses it, and
  // a file of another name must not appear beside it.
  std::error_code failed;
  const std::filesystem::file_type type =
      std::filesystem::status(std::filesystem::path(std::u8string(path.begin(), path.end())),
                              failed)
          .type();
  if (type != std::filesystem::file_type::not_found &&
      type != std::filesystem::file_type::regular && type != std::filesystem::file_type::none) {
    return path;
  }
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.find('.') != std::string::npos) return path;
  return path + "." + extension;
}

std::string caselessPattern(const std::string& pattern) {
  std::string out;
  for (const char c : pattern) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      out += c;
      continue;
    }
    out += '[';
    out += static_cast<char>(lower ? c : c - 'A' + 'a');
    out += static_cast<char>(lower ? c - 'a' + 'A' : c);
    out += ']';
  }
  return out;
}

bool hasWildcard(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.find_first_of("*?") != std::string::npos;
}

}  // namespace koru::os
