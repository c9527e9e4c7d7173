// Runs the command-line tools (koru-render, opm-play) from the tests on the test's thread: a
// scratch folder for their files, and a run that gives the exit code and what the tool printed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace koru::test {

namespace fs = std::filesystem;

struct Workspace {
  fs::path dir = fs::temp_directory_path() / ("koru-tools-test-" + std::to_string(getpid()));
  Workspace() { fs::create_directories(dir); }
  ~Workspace() { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
};

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a shell command line; returns its exit code (-1 when a signal ended it) and its stdout.
inline std::pair<int, std::string> runShell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  std::array<char, 4096> buffer;
  for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    output.append(buffer.data(), got);
  }
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Runs a tool with the arguments; returns its exit code and what it printed on stderr.
inline std::pair<int, std::string> runTool(const std::string& tool, const std::string& arguments) {
  return runShell(tool + " " + arguments + " 2>&1 >/dev/null");
}

}  // namespace koru::test
