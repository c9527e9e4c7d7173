// The value a panel control shows and sets, read from and stored into the current program's tone
// through the editor's link: a slider or switch its parameter's byte (a switch 0 or 1); an
// operator enable button its bit of the operator mask; a waveform or algorithm button 1 when
// the tone's WF or Con is its own, and setting it to 1 chooses it. Other tags show 0 and set
// nothing.
#pragma once

#include <cstdint>

#include "instrument/editor_link.h"

namespace koru {

int32_t panelValue(const EditorLink& link, int32_t tag);
// Stores the low 8 bits of value.
void setPanelValue(EditorLink& link, int32_t tag, int32_t value);

}  // namespace koru
