/*
 * Keeps the panel's scale in a small text file. Reading loads the file's start, finds the value by
 * name and checks it; a failure on the way ends as "no setting". Writing builds the text from the
 * one setting there is, so a further one has to be added there as well.
 */
#include "editor/editor_settings.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "files/output_file.h"
#include "platform/os/regular_file.h"
#include "platform/os/user_folder.h"

namespace koru {

namespace {

constexpr const char kScaleName[] = "scale";
// A settings file is a few lines; anything longer is not ours.
constexpr size_t kLargestFile = 4096;

std::string readSettings() {
  const std::string path = editorSettingsPath(false);
  if (path.empty()) return {};
  std::FILE* file = os::openRegularFile(path);
  if (file == nullptr) return {};
  std::string text(kLargestFile, '\0');
  // Cut to the bytes really read, or the unread rest would stay in the text as zero characters.
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// The value of "name=value" in the text, or empty.
std::string settingValue(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The length test is strict and comes first, so that the character after the name exists when
    // it is compared with '='.
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        line[name.size()] == '=') {
      return std::string(line.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

std::string editorSettingsPath(bool createFolder) {
  const std::string folder = os::userSettingsFolder(createFolder);
  // The file name is appended as it is, so the folder has to come with its closing separator.
  return folder.empty() ? std::string{} : folder + "editor.conf";
}

int32_t readScaleSetting() {
  const std::string value = settingValue(readSettings(), kScaleName);
  if (value.empty()) return 0;
  char* end = nullptr;
  const long percent = std::strtol(value.c_str(), &end, 10);
  // The whole value has to be a number from 25 to 800: "150" is taken, but "150%" stops at the
  // percent sign and "900" is out of range, so both count as no setting.
  if (end == value.c_str() || *end != '\0' || percent < 25 || percent > 800) return 0;
  return static_cast<int32_t>(percent);
}

bool writeScaleSetting(int32_t percent) {
  const std::string path = editorSettingsPath(true);
  if (path.empty()) return false;
  const std::string text =
      "# KORU editor settings\n" + std::string(kScaleName) + "=" + std::to_string(percent) + "\n";
  return writeOutputFile(path, text, NonRegularTarget::kRefuse);
}

}  // namespace koru
