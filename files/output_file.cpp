#include "files/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "files/file_open.h"

namespace koru {
namespace {

namespace fs = std::filesystem;

// File names are UTF-8 throughout the program; std::filesystem takes them as such from char8_t.
fs::path toPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string toUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string reasonOf(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Follows symbolic links to the name that is written in the end, also when the last link
// dangles (its file is then made). Linux gives up after 40 links; so does this.
bool followLinks(fs::path& path, std::error_code& failed) {
  for (int32_t hops = 0; hops < 40; ++hops) {
    const fs::file_status status = fs::symlink_status(path, failed);
    if (status.type() == fs::file_type::not_found) {
      failed.clear();
      return true;
    }
    if (failed) return false;
    if (status.type() != fs::file_type::symlink) return true;
    const fs::path next = fs::read_symlink(path, failed);
    if (failed) return false;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  failed = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return false;
}

// A short name for the temporary file, so that a target name near the system's limit still
// leaves room for it: ".koru-" and eight hexadecimal digits that differ from call to call.
std::string temporaryName() {
  static std::atomic<uint32_t> counter{0};
  uint64_t mix =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (uint64_t{counter.fetch_add(1)} * 0x9E3779B97F4A7C15u);
  mix ^= mix >> 29;
  mix *= 0xBF58476D1CE4E5B9u;
  mix ^= mix >> 32;
  char text[16];
  std::snprintf(text, sizeof text, ".koru-%08x", static_cast<uint32_t>(mix));
  return text;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(OutputFailure kind, const std::string& reason) {
  discard();
  failed = kind;
  message = "cannot write " + name + ": " + reason;
  return false;
}

bool OutputFile::open(const std::string& path, NonRegularTarget nonRegular) {
  discard();
  failed = OutputFailure::kNone;
  message.clear();
  writeFailed = false;
  writeError = 0;
  keepPermissions = false;
  standardOutput = path == "-" && nonRegular == NonRegularTarget::kWriteInto;
  name = standardOutput ? "standard output" : path;
  if (standardOutput) {
    file = stdout;
    inPlace = true;
    return true;
  }
  if (path.empty()) return fail(OutputFailure::kCannotCreate, "no file name");

  // What the name leads to, as the system opens it: /dev/stdout, /dev/fd/N and a shell's
  // >(command) are links to a pipe that has no name to follow, and are opened as they are named.
  std::error_code failure;
  const fs::file_type reached = fs::status(toPath(path), failure).type();
  if (reached != fs::file_type::not_found && reached != fs::file_type::regular &&
      reached != fs::file_type::directory && reached != fs::file_type::none) {
    if (nonRegular == NonRegularTarget::kRefuse) {
      return fail(OutputFailure::kNotAFile, "it is not a regular file");
    }
    file = openFile(path, "wb");
    if (file == nullptr) return fail(OutputFailure::kCannotCreate, reasonOf(errno));
    inPlace = true;
    return true;
  }

  fs::path resolved = toPath(path);
  failure.clear();
  if (!followLinks(resolved, failure)) return fail(OutputFailure::kCannotCreate, failure.message());
  const fs::file_status status = fs::status(resolved, failure);
  const fs::file_type type = status.type();
  if (type == fs::file_type::directory) return fail(OutputFailure::kNotAFile, "it is a folder");
  if (type != fs::file_type::not_found && type != fs::file_type::regular) {
    return fail(OutputFailure::kCannotCreate, failure ? failure.message() : "it cannot be reached");
  }
  if (type == fs::file_type::regular) {
    // A file its owner may not write is kept, as a copy or an editor would keep it; the user
    // makes it writable to replace it.
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
      return fail(OutputFailure::kReadOnly, "it is read-only");
    }
    keepPermissions = true;
    permissions = static_cast<unsigned>(status.permissions());
  }

  target = toUtf8(resolved);
  const fs::path folder = resolved.parent_path();
  for (int32_t attempt = 0; attempt < 100 && file == nullptr; ++attempt) {
    const std::string candidate = toUtf8(folder / temporaryName());
    file = createNewFile(candidate);
    if (file != nullptr) {
      temporary = candidate;
    } else if (errno != EEXIST) {
      return fail(OutputFailure::kCannotCreate, reasonOf(errno));
    }
  }
  if (file == nullptr) return fail(OutputFailure::kCannotCreate, reasonOf(EEXIST));
  inPlace = false;
  return true;
}

bool OutputFile::write(const void* bytes, size_t size) {
  if (file == nullptr || writeFailed) return false;
  if (size == 0 || std::fwrite(bytes, 1, size, file) == size) return true;
  writeFailed = true;
  writeError = errno;
  return false;
}

bool OutputFile::complete() {
  if (completed) return true;
  if (file == nullptr) return false;
  std::FILE* closing = file;
  file = nullptr;
  int error = writeFailed ? writeError : 0;
  if (standardOutput) {
    if (std::fflush(closing) != 0 && error == 0) error = errno;
  } else if (std::fclose(closing) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && writeFailed) error = EIO;
  if (error != 0) return fail(OutputFailure::kWriteFailed, reasonOf(error));
  completed = true;
  return true;
}

bool OutputFile::commit() {
  if (!complete()) return false;
  completed = false;
  if (inPlace) return true;
  std::error_code failure;
  const fs::path from = toPath(temporary);
  if (keepPermissions) {
    // The mode the replaced file had; a failure here leaves the new file's own mode.
    std::error_code ignored;
    fs::permissions(from, static_cast<fs::perms>(permissions), fs::perm_options::replace, ignored);
  }
  fs::rename(from, toPath(target), failure);
  if (failure) return fail(OutputFailure::kWriteFailed, failure.message());
  temporary.clear();
  return true;
}

void OutputFile::discard() {
  if (file != nullptr && !standardOutput) std::fclose(file);
  file = nullptr;
  completed = false;
  if (!temporary.empty()) {
    std::error_code ignored;
    fs::remove(toPath(temporary), ignored);
    temporary.clear();
  }
  inPlace = false;
}

bool writeOutputFile(const std::string& path, std::string_view bytes, NonRegularTarget nonRegular,
                     OutputFailure* failure, std::string* error) {
  OutputFile out;
  if (out.open(path, nonRegular)) {
    out.write(bytes.data(), bytes.size());
    out.commit();  // reports a failed write, and then removes the temporary file
  }
  if (failure != nullptr) *failure = out.failure();
  if (error != nullptr) *error = out.error();
  return out.failure() == OutputFailure::kNone;
}

}  // namespace koru
