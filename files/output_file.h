// Output files written whole or not at all: the editor's tone text export and S98 save, and the
// command-line tools' banks, logs and WAV files. A new or regular file is written under a
// temporary name in its folder, created exclusively (never an existing file or a link of that
// name), and takes the target's name, mode and place only once complete; a failure removes it and
// leaves the target as it was. A device, a pipe or standard output ("-") is written into, never
// replaced, or refused where the caller must not block. Any thread; one object per file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace koru {

// What happens to a target that is not a regular file: a device, a pipe or standard output.
enum class NonRegularTarget {
  kWriteInto,  // written in place (the tools: -o -, /dev/null, a FIFO)
  kRefuse,     // refused with kNotAFile (the editor's thread, which a pipe would block)
};

// Why a file was not written, for callers that word each kind differently.
enum class OutputFailure {
  kNone,
  kCannotCreate,  // the folder is missing or not writable, or the name cannot be made
  kNotAFile,      // the target is a folder, or a device or pipe that was refused
  kReadOnly,      // the target is a regular file without write permission for its owner
  kWriteFailed,   // writing, closing or renaming failed (a full disk among others)
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // an uncommitted temporary file is removed

  // Prepares the target, following symbolic links to the file they name (a dangling link gets
  // its file): creates the temporary file, or opens the device, pipe or standard output. A
  // regular file whose owner may not write it is not replaced.
  bool open(const std::string& path, NonRegularTarget nonRegular);
  bool write(const void* bytes, size_t size);
  // Finishes writing: the temporary file, a device or a pipe is closed, standard output flushed.
  // False, with the temporary file removed, when any write failed; the target is not touched yet.
  bool complete();
  // Completes the file if that is not done, then the temporary one takes the target's name (and
  // an existing target's permissions). False, with the temporary file removed, on failure.
  bool commit();
  // Gives up: the temporary file is removed, the target stays as it was.
  void discard();

  // Where the bytes go, for writers that need the stream itself (libsndfile takes its
  // descriptor); null when not open.
  std::FILE* stream() const { return file; }
  // A device, a pipe or standard output, written in place.
  bool writesInPlace() const { return inPlace; }
  // The temporary file's name, empty when there is none.
  const std::string& temporaryPath() const { return temporary; }
  OutputFailure failure() const { return failed; }
  // "cannot write NAME: reason", NAME as the caller gave it ("standard output" for "-").
  const std::string& error() const { return message; }

 private:
  bool fail(OutputFailure kind, const std::string& reason);

  std::FILE* file = nullptr;
  bool inPlace = false;
  bool standardOutput = false;
  bool writeFailed = false;
  bool completed = false;
  bool keepPermissions = false;
  unsigned permissions = 0;  // an existing target's, as std::filesystem::perms bits
  int writeError = 0;
  std::string name;       // as the caller gave it, for messages
  std::string target;     // the file the temporary one replaces, after links
  std::string temporary;  // beside the target, until renamed
  OutputFailure failed = OutputFailure::kNone;
  std::string message;
};

// The whole file at once. failure and error (either may be null) say why it was not written.
bool writeOutputFile(const std::string& path, std::string_view bytes, NonRegularTarget nonRegular,
                     OutputFailure* failure = nullptr, std::string* error = nullptr);

}  // namespace koru
