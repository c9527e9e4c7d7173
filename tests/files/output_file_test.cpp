// Output files written whole or not at all: what becomes of the target (new, replaced, read-only,
// a link, a folder, a device, a pipe), that a full disk leaves the old file as it was and no
// temporary file behind, and that the temporary name is taken only when nobody has it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "files/file_open.h"
#include "files/output_file.h"

namespace koru {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path dir;
  explicit Folder(const std::string& name)
      : dir(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void write(const std::string& name, const std::string& bytes, fs::perms mode) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    fs::permissions(path(name), mode);
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
};

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::perms modeOf(const std::string& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

constexpr fs::perms kReadWrite = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

// What becomes of each kind of target, and what is left in its folder.
TEST(OutputFile, TargetsOfEveryKind) {
  const mode_t mask = umask(022);
  umask(mask);
  const fs::perms newMode = static_cast<fs::perms>(0666 & ~mask);
  struct Case {
    const char* name;
    std::function<void(const Folder&)> setUp;
    const char* target;
    OutputFailure failure;  // kNone: written
    std::string content;    // of the target afterwards (through a link: of its file)
    fs::perms mode;
    std::set<std::string> names;  // in the folder afterwards
  };
  const std::string bytes = "new bytes";
  auto none = [](const Folder&) {};
  const Case cases[] = {
      {"a new file", none, "out", OutputFailure::kNone, bytes, newMode, {"out"}},
      {"a file of the owner's only keeps its mode",
       [](const Folder& f) { f.write("out", "old", kReadWrite); },
       "out",
       OutputFailure::kNone,
       bytes,
       kReadWrite,
       {"out"}},
      {"a read-only file is kept",
       [](const Folder& f) { f.write("out", "old", kReadOnly); },
       "out",
       OutputFailure::kReadOnly,
       "old",
       kReadOnly,
       {"out"}},
      {"a link to a file: the file is replaced, the link stays",
       [](const Folder& f) {
         f.write("real", "old", kReadWrite);
         fs::create_symlink("real", f.path("out"));
       },
       "out",
       OutputFailure::kNone,
       bytes,
       kReadWrite,
       {"out", "real"}},
      {"a dangling link: its file is made",
       [](const Folder& f) { fs::create_symlink("made", f.path("out")); },
       "out",
       OutputFailure::kNone,
       bytes,
       newMode,
       {"out", "made"}},
      {"a folder",
       [](const Folder& f) { fs::create_directory(f.path("out")); },
       "out",
       OutputFailure::kNotAFile,
       "",
       fs::perms::unknown,
       {"out"}},
      {"a missing folder on the way",
       none,
       "missing/out",
       OutputFailure::kCannotCreate,
       "",
       fs::perms::unknown,
       {}},
  };
  for (const Case& c : cases) {
    Folder folder("koru-output-kinds");
    c.setUp(folder);
    const bool link = fs::is_symlink(fs::symlink_status(folder.path(c.target)));
    const std::string target = folder.path(c.target);
    OutputFailure failure = OutputFailure::kNone;
    std::string error;
    const bool written =
        writeOutputFile(target, bytes, NonRegularTarget::kRefuse, &failure, &error);
    EXPECT_EQ(failure, c.failure) << c.name << ": " << error;
    EXPECT_EQ(written, c.failure == OutputFailure::kNone) << c.name;
    EXPECT_EQ(written, error.empty()) << c.name << ": a reason exactly when it failed";
    if (!c.content.empty()) {
      EXPECT_EQ(readBytes(target), c.content) << c.name;
      EXPECT_EQ(modeOf(target), c.mode) << c.name;
    }
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), link) << c.name << ": a link stays one";
    EXPECT_EQ(folder.names(), c.names) << c.name << ": no temporary file is left";
  }
}

// A name near the system's limit of 255 bytes: the temporary name beside it does not grow with it.
TEST(OutputFile, LongNameIsWritten) {
  Folder folder("koru-output-long");
  const std::string target = folder.path(std::string(250, 'n') + ".opm");
  std::string error;
  EXPECT_TRUE(writeOutputFile(target, "bytes", NonRegularTarget::kRefuse, nullptr, &error))
      << error;
  EXPECT_EQ(readBytes(target), "bytes");
}

// The temporary file is created only where nothing of its name exists: a file or a link planted
// there (here protected_symlinks may be 0) is neither truncated nor written through.
TEST(OutputFile, NewFileNeverTakesAnExistingName) {
  Folder folder("koru-output-exclusive");
  folder.write("victim", "keep", kReadWrite);
  fs::create_symlink(folder.path("victim"), folder.path("link"));
  for (const char* name : {"victim", "link"}) {
    errno = 0;
    std::FILE* file = createNewFile(folder.path(name));
    EXPECT_EQ(file, nullptr) << name;
    EXPECT_EQ(errno, EEXIST) << name;
    if (file != nullptr) std::fclose(file);
  }
  EXPECT_EQ(readBytes(folder.path("victim")), "keep");
}

// Devices and pipes: refused where the caller must not block, written into where it may.
TEST(OutputFile, DevicesAndPipes) {
  Folder folder("koru-output-streams");
  for (const char* device : {"/dev/null", "/dev/full"}) {
    OutputFailure failure = OutputFailure::kNone;
    EXPECT_FALSE(writeOutputFile(device, "bytes", NonRegularTarget::kRefuse, &failure));
    EXPECT_EQ(failure, OutputFailure::kNotAFile) << device;
  }
  EXPECT_TRUE(writeOutputFile("/dev/null", "bytes", NonRegularTarget::kWriteInto));
  OutputFailure failure = OutputFailure::kNone;
  EXPECT_FALSE(writeOutputFile("/dev/full", "bytes", NonRegularTarget::kWriteInto, &failure));
  EXPECT_EQ(failure, OutputFailure::kWriteFailed) << "every write to /dev/full fails";

  const std::string fifo = folder.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Refused without opening it: with no reader, an open for writing would wait forever.
  EXPECT_FALSE(writeOutputFile(fifo, "bytes", NonRegularTarget::kRefuse, &failure));
  EXPECT_EQ(failure, OutputFailure::kNotAFile);
  std::string received;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char buffer[64];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, got);
    close(fd);
  });
  EXPECT_TRUE(writeOutputFile(fifo, "piped bytes", NonRegularTarget::kWriteInto));
  reader.join();
  EXPECT_EQ(received, "piped bytes");
  EXPECT_TRUE(fs::is_fifo(fifo)) << "still a pipe";
  EXPECT_EQ(folder.names(), std::set<std::string>{"fifo"});

  // A pipe named by a link that leads to no name (/dev/fd/N, /dev/stdout or a shell's
  // >(command) all lead to "pipe:[inode]"): written into, as the system opens it.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string named = "/dev/fd/" + std::to_string(ends[1]);
  EXPECT_TRUE(writeOutputFile(named, "through the link", NonRegularTarget::kWriteInto, &failure))
      << static_cast<int>(failure);
  close(ends[1]);
  char buffer[64] = {};
  EXPECT_EQ(read(ends[0], buffer, sizeof buffer - 1), 16);
  close(ends[0]);
  EXPECT_STREQ(buffer, "through the link");
}

// A disk too small for the new file: the write fails, the old file keeps every byte, and no
// temporary file is left. On a tmpfs of 64 KiB where the test may mount one, else with the
// process's file size limit (the same failed write, as EFBIG instead of ENOSPC).
TEST(OutputFile, FullDiskKeepsTheOldFile) {
  Folder folder("koru-output-full");
  const std::string disk = folder.path("disk");
  fs::create_directory(disk);
  const bool mounted = mount("koru-test", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
  const std::string target = disk + "/bank.opm";
  const std::string old(20000, 'o');
  std::ofstream(target, std::ios::binary) << old;
  const std::string large(100000, 'n');

  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  if (!mounted) {
    rlimit small = before;
    small.rlim_cur = 30000;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  OutputFailure failure = OutputFailure::kNone;
  std::string error;
  const bool written = writeOutputFile(target, large, NonRegularTarget::kRefuse, &failure, &error);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(written) << (mounted ? "tmpfs" : "file size limit");
  EXPECT_EQ(failure, OutputFailure::kWriteFailed);
  EXPECT_NE(error.find("cannot write " + target + ": "), std::string::npos) << error;
  EXPECT_TRUE(readBytes(target) == old) << "the old file is whole";
  std::set<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(disk)) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::set<std::string>{"bank.opm"});
  if (mounted) umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace koru
