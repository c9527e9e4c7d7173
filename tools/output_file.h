// Whole output files of the command-line tools that are made in memory first (koru-bank's
// banks), on their main thread. A new or regular file is written under a temporary name beside
// it and takes its name only once complete; a device, a pipe or standard output ("-") is written
// into, never replaced.
#pragma once

#include <string>

namespace koru {

// Writes bytes to path. error: one line naming the path.
bool writeOutputFile(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace koru
