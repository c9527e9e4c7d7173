// The editor's pictures, compiled into the module from the PNG files in editor/bitmaps/: the
// bytes of one by its resource number (100 to 106), empty for any other number.
#pragma once

#include <cstdint>
#include <span>

namespace koru {

std::span<const uint8_t> editorPicture(int32_t id);

}  // namespace koru
