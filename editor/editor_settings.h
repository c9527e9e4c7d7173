// The editor's settings that follow the user from project to project and host to host (today
// the panel's scale), kept as "name=value" lines in editor.conf in the user's settings folder.
// A missing or unreadable file means no settings; a line that does not read is passed over. GUI
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace koru {

// The settings file's path, or empty when the user has no settings folder.
std::string editorSettingsPath(bool createFolder);

// The scale the user chose last, in percent, or 0 when none is kept.
int32_t readScaleSetting();
// Keeps the scale for every editor opened from now on; false when it cannot be written.
bool writeScaleSetting(int32_t percent);

}  // namespace koru
