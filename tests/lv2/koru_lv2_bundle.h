// KORU's LV2 names as the tests use them, and a copy of the built bundle without its bank file,
// whose instances play the init tone in every program: each test process makes its own (tests
// run side by side), and removes it at its end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace koru::test {

// The bundle the build made, or the one KORU_LV2_BUNDLE names (an installed one, say).
inline std::string koruBundleFolder() {
  const char* named = std::getenv("KORU_LV2_BUNDLE");
  return named != nullptr ? named : KORU_LV2_BUNDLE;
}

inline constexpr const char* kKoruUri = "urn:koru:KORU";
inline constexpr const char* kKoruUiUri = "urn:koru:KORU#ui";
inline constexpr const char* kKoruPrefix = "urn:koru:KORU#";

// A property of the plug-in by its name ("M1-TL", "program").
inline std::string property(const char* name) { return std::string(kKoruPrefix) + name; }

class BundleCopy {
 public:
  BundleCopy() {
    namespace fs = std::filesystem;
    folder = fs::temp_directory_path() / ("koru-lv2-" + std::to_string(getpid()));
    const fs::path copy = folder / "KORU.lv2";
    fs::create_directories(copy);
    for (const fs::directory_entry& entry : fs::directory_iterator(koruBundleFolder())) {
      if (entry.path().filename() == "KORU.fxb") continue;
      fs::copy_file(entry.path(), copy / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
    path = copy.string() + "/";
  }
  ~BundleCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  BundleCopy(const BundleCopy&) = delete;
  BundleCopy& operator=(const BundleCopy&) = delete;

  std::filesystem::path folder;
  std::string path;
};

inline std::string bundleWithoutBank() {
  static BundleCopy copy;
  return copy.path;
}

}  // namespace koru::test
