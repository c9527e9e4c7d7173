#include "editor/command_texts.h"

#include <cstdio>

#include "files/tone_text.h"

namespace koru {

// The outcome of an import (or a paste, which reads as one), with the line of a fault.
const char* importText(uint32_t status, char* buffer, size_t size) {
  const uint32_t line = status & kToneTextLineMask;
  switch (status & kToneTextKindMask) {
    case kToneTextOk:
      return "Load Complite.";
    case kToneTextNoFile:
      return "Load Err can't find File.";
    case kToneTextSyntax:
      std::snprintf(buffer, size, "Load Err Syntax in %d", static_cast<int>(line));
      return buffer;
    case kToneTextLessParameter:
      std::snprintf(buffer, size, "Load Err Less Parameter in %d", static_cast<int>(line));
      return buffer;
    case kToneTextNotAFile:
      return "Load Err not a File.";
    case kToneTextTooLarge:
      return "Load Err File too large.";
    case kToneTextReadFailed:
      return "Load Err can't read File.";
    default:
      return "Load ???";
  }
}

// The outcome of an export or an S98 save.
const char* saveText(uint32_t status) {
  switch (status & kToneTextKindMask) {
    case kToneTextOk:
      return "Save Complite.";
    case kToneTextNotAFile:
      return "Err not a File.";
    case kToneTextWriteFailed:
      return "Err can't write File.";
    default:
      return "Err can't find File.";
  }
}

}  // namespace koru
