// Temporary output files of the command-line tools that SIGINT, SIGTERM and SIGHUP (unless the
// caller ignores them) remove before they end the process, so that a render stopped with Ctrl-C
// leaves nothing behind. Main thread of the tools.
#pragma once

#include <string>

#include "files/output_file.h"

namespace koru {

// One output's temporary file in the handler's list.
class RemovedOnStop {
 public:
  RemovedOnStop() = default;
  RemovedOnStop(const RemovedOnStop&) = delete;
  RemovedOnStop& operator=(const RemovedOnStop&) = delete;
  ~RemovedOnStop() { forget(); }

  // Opens the output with the stop signals held until its temporary file's name is in the
  // handler's list: no moment between the two leaves the file behind.
  bool open(OutputFile& out, const std::string& path, NonRegularTarget nonRegular);
  // Takes the name out of the list, once the file is renamed or removed.
  void forget();

 private:
  int slot = -1;
};

}  // namespace koru
