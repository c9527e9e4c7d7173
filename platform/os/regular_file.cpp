#include "platform/os/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koru::os {

// O_NONBLOCK makes the open of a FIFO return at once; the type is then checked on the open
// descriptor (no window for the name to change). It stays on for the reads: a file on disk reads
// the same, and a file that calls itself regular but waits for data (/proc/kmsg) fails the read
// at once instead of holding the reader for good.
std::FILE* openRegularFile(const std::string& path, bool* notRegular) {
  if (notRegular != nullptr) *notRegular = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (notRegular != nullptr) *notRegular = true;
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace koru::os
