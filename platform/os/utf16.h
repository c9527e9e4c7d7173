// Windows takes file names and texts in UTF-16; the program keeps them in UTF-8. Conversions both
// ways, with the system's own converter. Windows only; any thread.
#pragma once

#include <string>

namespace koru::os {

std::wstring toUtf16(const std::string& text);
std::string toUtf8(const std::wstring& text);

}  // namespace koru::os
