// The panel's file commands with a stand-in for the desktop's file chooser: a "zenity" on PATH
// that records its arguments and answers with a path (or cancels). Each command shows its
// outcome on the status line.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "files/bank_chunk.h"
#include "files/tone_text.h"
#include "panel.h"
#include "platform/os/file_dialog.h"
#include "support/midi_events.h"

namespace koru {
namespace {

namespace fs = std::filesystem;
using test::Panel;

class EditorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("koru-dialog-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder / "bin");
    const fs::path program = folder / "bin" / "zenity";
    std::ofstream(program) << "#!/bin/sh\n"
                              "printf '%s\\n' \"$@\" > \"$KORU_TEST_DIALOG_ARGS\"\n"
                              "[ -n \"$KORU_TEST_DIALOG_ANSWER\" ] || exit 1\n"
                              "printf '%s\\n' \"$KORU_TEST_DIALOG_ANSWER\"\n";
    fs::permissions(program, fs::perms::owner_all);
    savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", ((folder / "bin").string() + ":" + savedPath).c_str(), 1);
    setenv("KORU_TEST_DIALOG_ARGS", (folder / "args").c_str(), 1);
    answer("");
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("KORU_TEST_DIALOG_ANSWER");
    fs::remove_all(folder);
  }

  void answer(const std::string& path) { setenv("KORU_TEST_DIALOG_ANSWER", path.c_str(), 1); }
  // The arguments the dialog program was started with, one per line; empty when it was not.
  std::string dialogArguments() {
    std::ifstream in(folder / "args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Idles the panel until its command has finished.
  void finish(Panel& p) {
    for (int i = 0; i < 1000 && p.form->isCommandRunning(); ++i) {
      p.form->idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(p.form->isCommandRunning());
    p.form->idle();
  }
  void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path folder;
  std::string savedPath;
};

constexpr int32_t kImportX = 25, kImportY = 16, kExportX = 25, kExportY = 32;

TEST_F(EditorCommands, ImportReadsTheChosenFileAndReloads) {
  Panel p;
  ToneBank bank;
  for (ToneData& tone : bank) tone.setInit();
  bank[0].setOp(ToneData::kC1, ToneData::kTL, 99);
  bank[0].set(ToneData::kCON, 6);
  ASSERT_EQ(exportToneText(bank, (folder / "bank.opm").string()), kToneTextOk);
  // The chooser's name without an extension gets ".opm".
  answer((folder / "bank").string());
  p.click(kImportX, kImportY);
  EXPECT_EQ(p.control(60)->getValue(), 1.0f) << "on while the command runs";
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Load Complite.");
  EXPECT_EQ(p.control(60)->getValue(), 0.0f);
  EXPECT_EQ(p.tone().op(ToneData::kC1, ToneData::kTL), 99);
  EXPECT_EQ(p.slider(22)->getValue(), 99.0f) << "reloaded";
  EXPECT_EQ(p.control(72)->getValue(), 1.0f);
  const std::string args = dialogArguments();
  EXPECT_NE(args.find("--file-selection\n"), std::string::npos);
  // The filter takes any case (*.OPM too); the name box starts with a real name, not a pattern
  // that OK would have taken as a file name.
  EXPECT_NE(args.find("--file-filter=OPM File {*.opm} | *.[oO][pP][mM]\n"), std::string::npos);
  EXPECT_NE(args.find("--filename=KORU.opm\n"), std::string::npos);
  EXPECT_EQ(args.find("--save"), std::string::npos);
}

// An import is one undo step over the whole bank: undone, the bank chunk is byte for byte what
// it was (names and the name bytes past their end included); redone, what the import made it.
TEST_F(EditorCommands, UndoOfAnImportRestoresTheBankChunk) {
  Panel p;
  for (int32_t program = 0; program < kBankPrograms; ++program) {
    ToneData& tone = p.driver().bank[program];
    tone.setOp(ToneData::kM2, ToneData::kDT1, program % 8);
    tone.set(ToneData::kFL, program % 7);
    tone.setName("Old " + std::to_string(program));
  }
  auto chunk = [&] {
    void* data = nullptr;
    const int32_t size = p.plugin.getChunk(&data, false);
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  const std::vector<uint8_t> before = chunk();
  ToneBank bank;
  for (ToneData& tone : bank) tone.setInit();
  bank[3].setName("Imported");
  bank[127].setOp(ToneData::kC1, ToneData::kTL, 99);
  ASSERT_EQ(exportToneText(bank, (folder / "bank.opm").string()), kToneTextOk);
  answer((folder / "bank.opm").string());
  p.click(kImportX, kImportY);
  finish(p);
  ASSERT_EQ(p.form->getStatusText(), "Load Complite.");
  const std::vector<uint8_t> imported = chunk();
  ASSERT_NE(imported, before);
  EXPECT_EQ(p.driver().bank[3].name(), "Imported");

  p.controlKey('z');
  EXPECT_EQ(chunk(), before);
  EXPECT_EQ(p.form->getStatusText(), "Undo IMPORT");
  p.controlKey('y');
  EXPECT_EQ(chunk(), imported);
}

TEST_F(EditorCommands, ImportShowsTheFaultyLineAndKeepsWhatCameBefore) {
  Panel p;
  writeFile(folder / "short.opm",
            "@:0 Short\n"
            "LFO: 0 0 0 0 0\n"
            "CH: 64 3 4 0 0 120 0\n"
            "M1: 31 12 0 7 4 42 1 14 3 0 0\n"
            "C1: 31 6 2 6 3 0 1 0 3 0 0\n"
            "M2: 31 8 2 7 3 32 1 0 7 0\n");
  answer((folder / "short.opm").string());
  p.click(kImportX, kImportY);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Load Err Less Parameter in 6");
  EXPECT_EQ(p.tone().get(ToneData::kCON), 4) << "the lines before the fault were taken";
  EXPECT_EQ(p.control(70)->getValue(), 1.0f);
}

TEST_F(EditorCommands, CancelledOrMissingDialogsChangeNothing) {
  Panel p;
  answer("");  // the user cancels
  p.click(kImportX, kImportY);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Load Err can't find File.");
  p.click(kExportX, kExportY);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Err can't find File.");
  EXPECT_EQ(p.control(61)->getValue(), 0.0f);
  // A file that is not there.
  answer((folder / "none.opm").string());
  p.click(kImportX, kImportY);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Load Err can't find File.");
  // A name with a wildcard (what OK in a name box still holding a pattern gives): nothing is
  // read or written, and the line says why.
  writeFile(folder / "*.opm", "@:0 Star\n");
  answer((folder / "*.opm").string());
  p.click(kImportX, kImportY);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Load Err * or ? in File name.");
  EXPECT_EQ(p.tone().name(), "init");
  answer((folder / "bank?.opm").string());
  p.click(kExportX, kExportY);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Err * or ? in File name.");
  EXPECT_FALSE(fs::exists(folder / "bank?.opm"));
  // Neither zenity nor kdialog: the line says which to install.
  setenv("PATH", (folder / "empty").c_str(), 1);
  p.click(kImportX, kImportY);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "No file chooser: install zenity or kdialog.");
}

// The panel's thread reads and writes only files on disk, and says what else it was given: a
// folder, a pipe (which would block it until a writer or reader came) or a device; a file too
// large for tone text; a file that could not be replaced. None of them changes the bank.
TEST_F(EditorCommands, FilesThatAreNotToneTextSayWhatTheyAre) {
  Panel p;
  const fs::path fifo = folder / "fifo.opm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = folder / "zeros.opm";
  std::ofstream(huge, std::ios::binary) << std::string(kToneTextMaxBytes + 1, '\0');
  const fs::path readOnly = folder / "read-only.opm";
  writeFile(readOnly, "// kept\n");
  fs::permissions(readOnly, fs::perms::owner_read);
  // Names with the extension, which the panel adds to a name without one.
  fs::create_directory(folder / "folder.opm");
  fs::create_symlink("/dev/zero", folder / "zero.opm");
  fs::create_symlink("/dev/full", folder / "full.opm");
  struct Case {
    bool import;
    fs::path path;
    const char* status;
  };
  const Case cases[] = {
      {true, folder / "folder.opm", "Load Err not a File."},
      {true, fifo, "Load Err not a File."},
      {true, folder / "zero.opm", "Load Err not a File."},
      {true, huge, "Load Err File too large."},
      {false, fifo, "Err not a File."},
      {false, folder / "full.opm", "Err not a File."},
      {false, folder / "folder.opm", "Err not a File."},
      {false, readOnly, "Err can't write File."},
  };
  for (const Case& c : cases) {
    answer(c.path.string());
    p.click(c.import ? kImportX : kExportX, c.import ? kImportY : kExportY);
    finish(p);
    EXPECT_EQ(p.form->getStatusText(), c.status) << c.path;
  }
  EXPECT_EQ(p.tone().name(), "init");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(fs::file_size(readOnly), 8u) << "the read-only file is kept";
  EXPECT_TRUE(fs::is_symlink(folder / "full.opm"));

  // A chosen name without an extension that leads to a device or a pipe is that device or pipe:
  // ".opm" is added only to a name that is not there or is a file, so none is made beside it.
  fs::create_symlink("/dev/zero", folder / "zero-device");
  fs::create_symlink("/dev/full", folder / "full-device");
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  const Case bare[] = {
      {true, folder / "zero-device", "Load Err not a File."},
      {true, folder / "pipe", "Load Err not a File."},
      {false, folder / "full-device", "Err not a File."},
      {false, folder / "pipe", "Err not a File."},
  };
  for (const Case& c : bare) {
    answer(c.path.string());
    p.click(c.import ? kImportX : kExportX, c.import ? kImportY : kExportY);
    finish(p);
    EXPECT_EQ(p.form->getStatusText(), c.status) << c.path;
    EXPECT_FALSE(fs::exists(c.path.string() + ".opm")) << c.path;
  }
}

// Closing the editor while its dialog is up never waits on the dialog program: one that ignores
// SIGTERM is ended with SIGKILL after a short grace and reaped (it held the host's close for as
// long as it liked). And a program that prints far more than a path is not taken as an answer,
// nor kept in memory.
TEST_F(EditorCommands, DialogProgramsCannotHoldTheEditor) {
  const fs::path pidFile = folder / "pid";
  std::ofstream(folder / "bin" / "zenity") << "#!/bin/sh\n"
                                              "trap '' TERM\n"
                                              "echo $$ > " +
                                                  pidFile.string() +
                                                  "\n"
                                                  "exec sleep 60\n";
  os::FileDialogRequest request;
  auto dialog = std::make_unique<os::FileDialog>();
  dialog->start(request);
  ASSERT_EQ(dialog->poll(), os::FileDialog::State::Running);
  pid_t pid = 0;
  for (int i = 0; i < 2000 && pid == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::ifstream(pidFile) >> pid;
  }
  ASSERT_GT(pid, 0);
  const auto before = std::chrono::steady_clock::now();
  dialog.reset();
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the sleeping program would have held it 60 s";
  EXPECT_EQ(kill(pid, 0), -1) << "the program is gone and reaped";
  EXPECT_EQ(errno, ESRCH);

  std::ofstream(folder / "bin" / "zenity") << "#!/bin/sh\n"
                                              "head -c 20000000 /dev/zero | tr '\\0' a\n";
  os::FileDialog chatty;
  chatty.start(request);
  os::FileDialog::State state = chatty.poll();
  for (int i = 0; i < 20000 && state == os::FileDialog::State::Running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state = chatty.poll();
  }
  EXPECT_EQ(state, os::FileDialog::State::Cancelled) << "20 MB of text is not a path";
  EXPECT_EQ(chatty.path(), "");

  // A program that writes without end: each poll reads a bounded share and returns, and closing
  // the dialog ends the program.
  std::ofstream(folder / "bin" / "zenity") << "#!/bin/sh\nexec yes\n";
  os::FileDialog flooding;
  flooding.start(request);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(flooding.poll(), os::FileDialog::State::Running) << "poll " << i;
  }
}

// A host that ignores SIGCHLD (the system then reaps every child) or reaps its children in its
// own handler takes the dialog program's exit status before the panel can: the answer still
// counts, and a cancel is still a cancel (every answer counted as cancelled).
TEST_F(EditorCommands, AnswersCountInAHostThatReapsItsChildren) {
  struct sigaction reaping {};
  reaping.sa_handler = [](int) {
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
  };
  reaping.sa_flags = SA_RESTART;
  struct sigaction ignoring {};
  ignoring.sa_handler = SIG_IGN;
  for (const auto& [how, action] : {std::pair{"ignored", ignoring}, {"reaped", reaping}}) {
    struct sigaction saved {};
    sigaction(SIGCHLD, &action, &saved);
    Panel p;
    answer((folder / "out").string());
    p.click(kExportX, kExportY);
    finish(p);
    EXPECT_EQ(p.form->getStatusText(), "Save Complite.") << "SIGCHLD " << how;
    EXPECT_TRUE(fs::exists(folder / "out.opm")) << "SIGCHLD " << how;
    fs::remove(folder / "out.opm");
    answer("");
    p.click(kExportX, kExportY);
    finish(p);
    EXPECT_EQ(p.form->getStatusText(), "Err can't find File.") << "SIGCHLD " << how;
    EXPECT_FALSE(fs::exists(folder / "out.opm")) << "SIGCHLD " << how << ": cancelled";
    sigaction(SIGCHLD, &saved, nullptr);
  }
}

// A host that resumed the instance but calls no process (a stopped transport): "Load Complite."
// shows once the tones are in the bank, where the host's chunk and parameters read them, and
// alt+EXPORT ends the recording and saves it. The import used to wait for a block that never
// came, so the host saved the old bank; the save gave up after 2 s without a word.
TEST_F(EditorCommands, CommandsFinishWithoutAudio) {
  Panel p;
  p.plugin.resume();
  test::sendMidi(p.plugin.getAeffect(), {{0xB0, 119, 127}, {0x90, 60, 100}});  // the last block
  writeFile(folder / "bank.opm", "@:0 Imported\nCH: 64 5 2 0 0 120 0\n");
  answer((folder / "bank.opm").string());
  p.click(kImportX, kImportY);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Load Complite.");
  void* data = nullptr;
  const intptr_t size =
      p.plugin.getAeffect()->dispatcher(p.plugin.getAeffect(), vst::effGetChunk, 1, 0, &data, 0);
  ASSERT_EQ(size, KORU::kRecordSize);
  EXPECT_EQ(std::string(static_cast<const char*>(data) + kToneParameterCount), "Imported")
      << "the program chunk holds the imported tone";
  EXPECT_EQ(p.plugin.getParameter(0), 2 / 7.0f) << "Con, parameter 0, as the host reads it";

  answer((folder / "song.S98").string());
  p.click(kExportX, kExportY, gui::kLButton | gui::kAlt);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Save Complite.");
  EXPECT_GT(fs::file_size(folder / "song.S98"), 48u + 46u);
}

TEST_F(EditorCommands, ExportWritesTheBank) {
  Panel p;
  p.tone().setOp(ToneData::kM2, ToneData::kMUL, 9);
  answer((folder / "out").string());
  p.click(kExportX, kExportY);
  EXPECT_EQ(p.control(61)->getValue(), 1.0f);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Save Complite.");
  ToneBank read;
  ASSERT_EQ(importToneText(read, (folder / "out.opm").string()), kToneTextOk);
  EXPECT_EQ(read[0].op(ToneData::kM2, ToneData::kMUL), 9);
  EXPECT_NE(dialogArguments().find("--save\n"), std::string::npos);
}

TEST_F(EditorCommands, AltExportSavesTheS98LogAfterEndingTheRecording) {
  Panel p;
  // Without a finished log alt+EXPORT does nothing: no dialog, no export.
  p.click(kExportX, kExportY, gui::kLButton | gui::kAlt);
  finish(p);
  EXPECT_EQ(dialogArguments(), "");
  EXPECT_EQ(p.form->getStatusText(), "");

  // Recording, with writes in the log: the save ends it first, then offers the S98 dialog.
  test::sendMidi(p.plugin.getAeffect(), {{0xB0, 119, 127}, {0x90, 60, 100}});
  ASSERT_TRUE(p.driver().recording);
  answer((folder / "song").string());
  p.click(kExportX, kExportY, gui::kLButton | gui::kAlt);
  finish(p);
  EXPECT_FALSE(p.driver().recording);
  EXPECT_EQ(p.form->getStatusText(), "Save Complite.");
  std::ifstream s98(folder / "song.S98", std::ios::binary);
  ASSERT_TRUE(s98.good());
  char magic[4] = {};
  s98.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "S983");
  const std::string args = dialogArguments();
  EXPECT_NE(args.find("--file-filter=S98 File {*.S98} | *.[sS]98\n"), std::string::npos);
  EXPECT_NE(args.find("--filename=KORU.S98\n"), std::string::npos);

  // A cancelled S98 dialog writes nothing.
  answer("");
  p.click(kExportX, kExportY, gui::kLButton | gui::kAlt);
  finish(p);
  EXPECT_EQ(p.form->getStatusText(), "Err can't find File.");
}

}  // namespace
}  // namespace koru
