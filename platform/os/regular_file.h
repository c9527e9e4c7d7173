// Opening a file that the program only reads when it is a regular file: a FIFO, a device or a
// file on a stalled share named like the bank file must not hang the host that creates an
// instance. Any thread.
#pragma once

#include <cstdio>
#include <string>

namespace koru::os {

// The file opened for binary reading, or null when it cannot be opened without waiting or is
// not a regular file; notRegular, when given, tells the second case (a folder, a device, a pipe)
// from the first.
std::FILE* openRegularFile(const std::string& path, bool* notRegular = nullptr);

}  // namespace koru::os
