// What the status line says of the control under the pointer: its name as a musician reads it
// (the field's own name with what it does) and a short line on how it is used. Constant data;
// GUI thread.
#pragma once

#include <cstdint>
#include <string>

namespace koru {

// "M1 TL gain level", "LFO FRQ", "IMPORT"...; empty for a tag that is no control.
std::string controlName(int32_t tag);
// How the control is used; empty when there is nothing to say.
const char* controlHint(int32_t tag);

}  // namespace koru
