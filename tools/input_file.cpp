/*
 * Reads a whole file through one descriptor, so that the checks and the reads concern the same
 * open file even if the path changes meanwhile. A failed read leaves the byte string empty and a
 * message in error; success leaves error untouched. Beside it stand two path tests, one on what
 * the names lead to, the other on their spelling alone.
 */
#include "tools/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace koru {

bool readInputFile(const std::string& path, size_t maxBytes, std::string& bytes,
                   std::string& error) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? path + " is a folder, not a file"
                                  : "cannot read " + path + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  const std::string tooLarge =
      path + " is too large: more than " + std::to_string(maxBytes) + " bytes";
  // Only an early refusal: the loop below counts again, since a file can grow after fstat.
  if (S_ISREG(info.st_mode) && static_cast<uintmax_t>(info.st_size) > maxBytes) {
    error = tooLarge;
    close(fd);
    return false;
  }
  // A pipe or a device has no size to check first: it is refused once it has given more.
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
    }
    if (got <= 0) break;
    // bytes never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100 and 90
    // held, 10 more are kept and 11 refused.
    if (static_cast<size_t>(got) > maxBytes - bytes.size()) {
      error = tooLarge;
      ok = false;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (!ok) bytes.clear();
  return ok;
}

bool isSameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat first {
  }, second{};
  const bool firstExists = stat(a.c_str(), &first) == 0;
  const bool secondExists = stat(b.c_str(), &second) == 0;
  if (firstExists && secondExists) {
    // Two names for one device, such as /dev/null, do not count: writing there replaces no stored
    // file.
    return S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  // Two outputs yet to be made are one file when their folders, links resolved, and names agree.
  if (firstExists || secondExists) return false;
  std::error_code firstFailed, secondFailed;
  // weakly_canonical accepts a path whose last parts do not exist yet, where canonical would fail.
  const std::filesystem::path firstPath = std::filesystem::weakly_canonical(a, firstFailed);
  const std::filesystem::path secondPath = std::filesystem::weakly_canonical(b, secondFailed);
  return !firstFailed && !secondFailed && firstPath == secondPath;
}

bool endsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  std::string end = text.substr(text.size() - tail.size());
  // tolower is undefined for negative values, hence the unsigned cast. tail is compared as given,
  // so a capital in it never matches.
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == tail;
}

}  // namespace koru
