/*
 * Saves a byte string that is already whole in memory, by one of two routes. Standard output and
 * existing targets that are not regular files are opened and written directly; other paths go
 * through a temporary file that is renamed over the target. Both routes share writeAll and put the
 * first errno into the message, and a folder is refused before anything is opened.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace koru {
namespace {

// Writes all of bytes to fd; 0 or the errno of the failure.
int writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    // A pipe may take fewer bytes than asked, say 4096 of 10000; the next pass then starts at byte
    // 4096.
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

}  // namespace

bool writeOutputFile(const std::string& path, const std::string& bytes, std::string& error) {
  const bool standardOutput = path == "-";
  const std::string target = standardOutput ? "standard output" : path;
  struct stat existing {};
  const bool exists = !standardOutput && stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    error = "cannot write " + target + ": it is a folder";
    return false;
  }
  if (standardOutput || (exists && !S_ISREG(existing.st_mode))) {
    // Closing a duplicate lets a late error be reported without closing the process's own standard
    // output.
    const int fd = standardOutput ? dup(STDOUT_FILENO) : ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    int failed = fd < 0 ? errno : writeAll(fd, bytes);
    if (fd >= 0 && close(fd) != 0 && failed == 0) failed = errno;
    if (failed != 0) error = "cannot write " + target + ": " + std::strerror(failed);
    return failed == 0;
  }
  // Through a symbolic link, the file it names is replaced, not the link.
  std::error_code failed;
  std::string renameTo = path;
  if (exists) {
    const std::string resolved = std::filesystem::canonical(path, failed).string();
    if (!failed) renameTo = resolved;
  }
  // In the target's own folder, so that the rename stays within one file system; the process id
  // keeps two running tools apart.
  const std::string partial = renameTo + ".partial-" + std::to_string(getpid());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int written = fd < 0 ? errno : writeAll(fd, bytes);
  if (fd >= 0 && close(fd) != 0 && written == 0) written = errno;
  if (written == 0) std::filesystem::rename(partial, renameTo, failed);
  if (written != 0 || failed) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    error = "cannot write " + target + ": " +
            (written != 0 ? std::string(std::strerror(written)) : failed.message());
    return false;
  }
  return true;
}

}  // namespace koru
