// What the status line says of a file command's outcome: an import (or a paste) and an export
// or an S98 save, from the tone text status word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace koru {

// The buffer holds the text when it names a line; the result is the text either way.
const char* importText(uint32_t status, char* buffer, size_t size);
const char* saveText(uint32_t status);

}  // namespace koru
