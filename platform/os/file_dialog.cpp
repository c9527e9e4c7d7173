#include "platform/os/file_dialog.h"

namespace koru::os {

std::string withDefaultExtension(const std::string& path, const std::string& extension) {
  if (path.empty() || extension.empty()) return path;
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
