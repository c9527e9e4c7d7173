// The host a program of ours is to a plug-in it makes in its own process (a renderer, a
// benchmark, a test): VST 2.4, MIDI wanted, and the folder it names as the plug-in's own, where
// KORU looks for its bank file (none unless set). Everything else it answers with 0, as a host
// that does not know the request.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vst/vst_abi.h"

namespace vst {

// The folder plainHost names; empty: none. Set it before the plug-in is made (it asks while it
// is created), from the thread that makes it.
inline std::string& plainHostFolder() {
  static std::string folder;
  return folder;
}

inline intptr_t plainHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterWantMidi:
      return 1;
    case audioMasterGetDirectory:
      return plainHostFolder().empty() ? 0 : reinterpret_cast<intptr_t>(plainHostFolder().c_str());
    default:
      return 0;
  }
}

}  // namespace vst
