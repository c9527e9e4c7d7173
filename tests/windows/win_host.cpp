// A Windows host of our own for KORU.dll, run under Wine: loads the DLL beside it, drives it
// through the VST 2.4 binary interface as the Linux tests do, and prints one line per check.
// Exits with the number of failed checks. Usage: koru-win-host REFERENCE.png [CAPTURE.png]
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/fxb_file.h"
#include "platform/gui/backend.h"
#include "platform/gui/cframe.h"
#include "platform/vst/midi_event_block.h"
#include "platform/vst/vst_abi.h"
#include "support/frequency.h"
#include "support/parameter_names.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

std::wstring folderOfThisProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// The folder the host names for the plug-in (audioMasterGetDirectory), as bytes; none when empty.
std::string hostDirectory;

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterGetDirectory && !hostDirectory.empty()) {
    return reinterpret_cast<intptr_t>(hostDirectory.c_str());
  }
  return 0;
}

using Entry = vst::AEffect* (*)(vst::HostCallback);

// An exported function of a loaded DLL by its name and type; null when it has none.
template <typename Function>
Function symbol(HMODULE module, const char* name) {
  return module != nullptr
             ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
             : nullptr;
}

struct Instance {
  explicit Instance(Entry entry) : effect(entry(hostCallback)) {}
  ~Instance() {
    if (effect != nullptr) call(vst::effClose);
  }
  intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  std::string text(int32_t opcode, int32_t index) {
    char buffer[256] = {};
    call(opcode, index, 0, buffer);
    return buffer;
  }
  void midi(int status, int d1, int d2) {
    auto block = std::make_unique<vst::MidiEventBlock>();
    block->add(0, status, d1, d2);
    call(vst::effProcessEvents, 0, 0, block->list());
  }
  std::vector<float> render(int32_t frames) {
    std::vector<float> left(frames), right(frames);
    float* out[2] = {left.data(), right.data()};
    effect->processReplacing(effect, nullptr, out, frames);
    return left;
  }
  vst::AEffect* effect;
};

void pumpMessages(Instance& instance, int times) {
  for (int i = 0; i < times; ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    instance.call(vst::effEditIdle);
    Sleep(10);
  }
}

void identityAndParameters(Entry entry) {
  Instance instance(entry);
  check(instance.effect != nullptr && instance.effect->magic == vst::kEffectMagic, "VstP magic");
  check(instance.effect->uniqueID == vst::fourCharacters('K', 'O', 'R', 'U'), "unique id KORU");
  check(instance.effect->numPrograms == 128 && instance.effect->numParams == 55 &&
            instance.effect->numInputs == 0 && instance.effect->numOutputs == 2,
        "128 programs, 55 parameters, 0 in, 2 out");
  check((instance.effect->flags & 0x131) == 0x131, "editor, synth, replacing, chunks");
  bool names = true;
  for (int i = 0; i < 55; ++i)
    names = names && instance.text(vst::effGetParamName, i) == koru::test::kParameterNames[i];
  check(names, "the 55 parameter names");
}

void noteSoundsAtItsPitch(Entry entry) {
  Instance instance(entry);
  instance.call(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  instance.call(vst::effMainsChanged, 0, 1);
  instance.midi(0x90, 69, 127);
  std::vector<float> samples;
  for (int b = 0; b < 87; ++b) {
    const std::vector<float> block = instance.render(512);
    if (b > 0) samples.insert(samples.end(), block.begin(), block.end());
  }
  const double hz = koru::test::frequencyOf(samples, 44100);
  char line[80];
  std::snprintf(line, sizeof line, "note 69 with the init tone at %.2f Hz (879.96)", hz);
  check(std::fabs(hz - 879.96) < 0.1, line);
}

void chunksRoundTrip(Entry entry) {
  Instance a(entry);
  a.effect->setParameter(a.effect, 11, 0.5f);
  void* data = nullptr;
  const intptr_t size = a.call(vst::effGetChunk, 0, 0, &data);
  check(size == 128 * 71, "bank chunk of 128 records");
  std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  const intptr_t programSize = a.call(vst::effGetChunk, 1, 0, &data);
  std::vector<uint8_t> program(static_cast<uint8_t*>(data),
                               static_cast<uint8_t*>(data) + programSize);
  Instance b(entry);
  b.call(vst::effSetChunk, 0, static_cast<intptr_t>(bank.size()), bank.data());
  check(b.effect->getParameter(b.effect, 11) == a.effect->getParameter(a.effect, 11),
        "bank chunk round trip");
  Instance c(entry);
  c.call(vst::effSetProgram, 0, 7);
  c.call(vst::effSetChunk, 1, static_cast<intptr_t>(program.size()), program.data());
  check(c.effect->getParameter(c.effect, 11) == a.effect->getParameter(a.effect, 11),
        "program chunk round trip");
}

// A bank file whose program 0 has C2 TL (parameter 44) at `value`; returns what getParameter
// then reads.
float writeBankFile(Entry entry, const std::filesystem::path& path, float value) {
  std::vector<uint8_t> chunk;
  float stored = 0.0f;
  {
    Instance a(entry);
    a.effect->setParameter(a.effect, 44, value);
    stored = a.effect->getParameter(a.effect, 44);
    void* data = nullptr;
    const intptr_t size = a.call(vst::effGetChunk, 0, 0, &data);
    chunk.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  const std::vector<uint8_t> file =
      koru::makeFxbFile(chunk.data(), static_cast<uint32_t>(chunk.size()),
                        vst::fourCharacters('K', 'O', 'R', 'U'), 1, 128);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return stored;
}

float c2Level(Entry entry) {
  Instance b(entry);
  return b.effect->getParameter(b.effect, 44);
}

// The bank beside the DLL; a folder the host names in its code page (with non-ASCII letters),
// which used to lose the bank; a folder the host names that holds no bank, which goes on to the
// one beside the DLL.
void bankFiles(Entry entry, const std::filesystem::path& folder) {
  const std::filesystem::path besideDll = folder / "KORU.fxb";
  const float beside = writeBankFile(entry, besideDll, 0.75f);
  check(beside != 0.0f && c2Level(entry) == beside, "KORU.fxb beside the DLL loaded at start");

  const std::filesystem::path hostFolder = folder / L"bank-\u00E9\u00DF";
  std::filesystem::create_directories(hostFolder);
  const float named = writeBankFile(entry, hostFolder / "KORU.fxb", 0.5f);
  const std::wstring wide = hostFolder.wstring() + L"\\";
  char codePage[MAX_PATH * 2] = {};
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, codePage, sizeof codePage, nullptr, nullptr);
  hostDirectory = codePage;
  check(named != beside && c2Level(entry) == named,
        "KORU.fxb in a folder the host names in its code page");
  std::filesystem::remove(hostFolder / "KORU.fxb");
  check(c2Level(entry) == beside, "a folder the host names without a bank: the DLL's bank");
  hostDirectory.clear();
  std::filesystem::remove_all(hostFolder);
  std::filesystem::remove(besideDll);
}

void deviceLibrary(Entry entry, HMODULE device) {
  auto configure = symbol<void (*)(int, int)>(device, "fakeC86ctlConfigure");
  auto log = symbol<const char* (*)()>(device, "fakeC86ctlLog");
  auto clear = symbol<void (*)()>(device, "fakeC86ctlClearLog");
  if (configure == nullptr || log == nullptr || clear == nullptr) {
    check(false, "stand-in c86ctl.dll controls");
    return;
  }
  configure(1, 0);
  clear();
  {
    Instance instance(entry);
    instance.call(vst::effOpen);
    instance.call(vst::effMainsChanged, 0, 1);
    instance.midi(0x90, 69, 100);
    instance.render(512);
    const std::string text = log();
    check(text.find("create\n") != std::string::npos &&
              text.find("factory initialize\n") != std::string::npos,
          "the device library attached at open");
    // Key on of voice 0 with C2 (the init tone's operator mask 0x40): register 0x08, data 0x40.
    check(text.find("out 0 08 40\n") != std::string::npos,
          "the register stream reached the device");
  }
  configure(0, 0);
}

// The editor: opened into a window of ours, drawn, captured and compared with the panel drawn
// on Linux for the same tone; a click on a slider moves its parameter.
// The keys the host's window got (WM_KEYDOWN's virtual keys).
std::vector<WPARAM> hostKeys;

LRESULT CALLBACK hostWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) hostKeys.push_back(wParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A top-level window of the host, as big as the editor asks for.
HWND makeHostWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = hostWindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"KoruTestHost";
  RegisterClassW(&windowClass);  // once; later calls find it registered
  return CreateWindowExW(0, L"KoruTestHost", L"KORU test host", WS_POPUP | WS_VISIBLE, 0, 0, 692,
                         493, nullptr, nullptr, windowClass.hInstance, nullptr);
}

void editor(Entry entry, const std::string& referencePng, const std::string& capturePng) {
  Instance instance(entry);
  vst::ERect* rect = nullptr;
  instance.call(vst::effEditGetRect, 0, 0, &rect);
  check(rect != nullptr && rect->right - rect->left == 692 && rect->bottom - rect->top == 493,
        "editor rectangle 692 x 493");
  HWND host = makeHostWindow();
  check(instance.call(vst::effEditOpen, 0, 0, host) == 1, "effEditOpen into the host's window");
  pumpMessages(instance, 30);
  HWND child = GetWindow(host, GW_CHILD);
  check(child != nullptr, "the editor's window is a child of the host's");
  if (child == nullptr) return;

  // Capture the editor's window.
  HDC windowDc = GetDC(child);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 692;
  info.bmiHeader.biHeight = -493;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP capture = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memoryDc, capture);
  BitBlt(memoryDc, 0, 0, 692, 493, windowDc, 0, 0, SRCCOPY);
  GdiFlush();

  if (!capturePng.empty()) {
    // What the window showed, for a person to look at.
    gui::backend::Image shown;
    shown.width = 692;
    shown.height = 493;
    shown.pixels.assign(static_cast<const uint32_t*>(bits),
                        static_cast<const uint32_t*>(bits) + 692 * 493);
    for (uint32_t& p : shown.pixels) p |= 0xFF000000u;
    auto picture = gui::backend::createSurface(692, 493);
    picture->drawImage(shown, {0, 0, 692, 493}, {0, 0});
    picture->writePng(capturePng);
  }
  std::ifstream in(referencePng, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  gui::backend::Image reference;
  if (!gui::backend::decodePng(png, reference) || reference.width < 692 || reference.height < 493) {
    check(false, "the Linux reference picture " + referencePng);
  } else {
    const auto* pixels = static_cast<const uint32_t*>(bits);
    int different = 0;
    int touched = 0;  // differ at all
    for (int y = 0; y < 493; ++y) {
      for (int x = 0; x < 692; ++x) {
        const uint32_t a = pixels[y * 692 + x];
        const uint32_t b = reference.pixels[static_cast<size_t>(y) * reference.width + x];
        int distance = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          distance += std::abs(static_cast<int>((a >> shift) & 0xFF) -
                               static_cast<int>((b >> shift) & 0xFF));
        }
        if (distance > 0) ++touched;
        if (distance > 48) ++different;
      }
    }
    char line[160];
    std::snprintf(
        line, sizeof line,
        "the window matches the Linux drawing (%d of %d pixels differ clearly, %d at all)",
        different, 692 * 493, touched);
    // The value texts (47 sliders, the program number) are drawn by each system's own font
    // renderer, with each system's Arial: they may differ, everything else may not.
    check(different < 692 * 493 * 4 / 100, line);
  }
  SelectObject(memoryDc, old);
  DeleteObject(capture);
  DeleteDC(memoryDc);
  ReleaseDC(child, windowDc);

  // A click at the top of the M1 TL slider's track (panel 252, 207) gives TL 127.
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(252, 207));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(252, 207));
  pumpMessages(instance, 10);
  check(instance.effect->getParameter(instance.effect, 11) == 1.0f, "a click moves M1 TL to 127");
  // Keys go to the slider under the pointer: FEED BACK (0..7) clicked to 7, keypad minus (one
  // key, though Windows sends it as a key and a character) gives 6, then 3 gives 63, whose last
  // digit is kept: 3.
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(32, 220));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(32, 220));
  PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(32, 250));
  // The host's loop translates each key into its character, as for typing.
  PostMessageW(child, WM_KEYDOWN, VK_SUBTRACT, 0);
  PostMessageW(child, WM_KEYUP, VK_SUBTRACT, 0);
  pumpMessages(instance, 10);
  check(instance.effect->getParameter(instance.effect, 1) == 6.0f / 7.0f,
        "keypad minus over FEED BACK steps once");
  PostMessageW(child, WM_KEYDOWN, '3', 0);
  PostMessageW(child, WM_KEYUP, '3', 0);
  pumpMessages(instance, 10);
  check(instance.effect->getParameter(instance.effect, 1) == 3.0f / 7.0f, "a digit typed over it");
  // The keyboard is the host's: keys the panel does not use (F5, a letter that is no shortcut)
  // go on to the host's window, and the panel gives the keyboard back when the pointer leaves.
  hostKeys.clear();
  PostMessageW(child, WM_KEYDOWN, VK_F5, 0);
  PostMessageW(child, WM_KEYUP, VK_F5, 0);
  PostMessageW(child, WM_KEYDOWN, 'Q', 0);
  PostMessageW(child, WM_KEYUP, 'Q', 0);
  pumpMessages(instance, 5);
  check(hostKeys == std::vector<WPARAM>{VK_F5, 'Q'}, "keys the panel does not use reach the host");
  check(instance.effect->getParameter(instance.effect, 1) == 3.0f / 7.0f, "and change nothing");
  SetFocus(host);
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(32, 220));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(32, 220));
  pumpMessages(instance, 2);
  check(GetFocus() == child, "a click over the panel borrows the keyboard");
  PostMessageW(child, WM_MOUSELEAVE, 0, 0);
  pumpMessages(instance, 2);
  check(GetFocus() == host, "the pointer gone, the keyboard is back where it was");
  instance.call(vst::effEditClose);
  pumpMessages(instance, 2);
  check(GetWindow(host, GW_CHILD) == nullptr, "effEditClose removes the editor's window");
  DestroyWindow(host);
}

// The clipboard through the kit's own window: what a frame copies is on the system's clipboard as
// UTF-16 with CR LF line ends, and stays there when the frame closes; what another program put
// there comes back as UTF-8 with LF; an empty clipboard gives nothing.
class ClipboardFrame : public gui::CFrame {
 public:
  explicit ClipboardFrame(HWND parent) : CFrame({0, 0, 40, 30}, parent, nullptr) {}
  void onClipboardText(const std::string& text, bool ok) override {
    answers.push_back(ok ? text : "(nothing)");
  }
  std::vector<std::string> answers;
};

std::wstring systemClipboard(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return L"(not opened)";
  if (HANDLE memory = GetClipboardData(CF_UNICODETEXT); memory != nullptr) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(memory)); wide != nullptr) {
      text = wide;
      GlobalUnlock(memory);
    }
  }
  CloseClipboard();
  return text;
}

// Another program's copy (the host window stands in for it); empty text empties the clipboard.
void putOnSystemClipboard(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  if (!text.empty()) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  }
  CloseClipboard();
}

// The answer to one paste, with the messages pumped until it is there (or half a second).
std::string paste(ClipboardFrame& frame) {
  const size_t before = frame.answers.size();
  frame.requestPaste();
  for (int i = 0; i < 50 && frame.answers.size() == before; ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    frame.idle();
    Sleep(10);
  }
  return frame.answers.size() == before + 1 ? frame.answers.back() : "(no single answer)";
}

void clipboard() {
  HWND host = makeHostWindow();
  auto* copying = new ClipboardFrame(host);
  check(copying->isOpen(), "a frame in the host's window");
  // "Café" (é is C3 A9 in UTF-8, U+00E9 in UTF-16), lines ending in LF.
  check(copying->copyText("NAME Caf\xC3\xA9\nOP0 AR 31\n"), "the frame copies");
  check(systemClipboard(host) == L"NAME Caf\u00E9\r\nOP0 AR 31\r\n",
        "on the clipboard as UTF-16 with CR LF line ends");
  copying->forget();
  auto* frame = new ClipboardFrame(host);
  check(paste(*frame) == "NAME Caf\xC3\xA9\nOP0 AR 31\n",
        "pasted in the next frame after the copying one closed");
  putOnSystemClipboard(host, L"theirs \u00E9\r\nline 2\r\n");
  check(paste(*frame) == "theirs \xC3\xA9\nline 2\n", "another program's text as UTF-8 with LF");
  putOnSystemClipboard(host, L"");
  check(paste(*frame) == "(nothing)", "an empty clipboard: nothing to paste");
  frame->forget();
  DestroyWindow(host);
}

// The dialog the editor opens: found among this process's windows, given the file's name and
// confirmed, as a user would. Runs beside the host's thread, which the modal dialog holds.
void answerFileDialog(const std::wstring& name, std::atomic<bool>& answered) {
  for (int i = 0; i < 500 && !answered; ++i) {
    Sleep(20);
    HWND dialog = FindWindowW(L"#32770", nullptr);
    if (dialog == nullptr) continue;
    DWORD process = 0;
    GetWindowThreadProcessId(dialog, &process);
    if (process != GetCurrentProcessId()) continue;
    Sleep(200);  // let the dialog finish building itself
    // The name box is a combo box (cmb13) in the newer layout, an edit (edt1) in the older.
    SetDlgItemTextW(dialog, 0x47C, name.c_str());
    SetDlgItemTextW(dialog, 0x480, name.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    answered = true;
  }
}

// alt+EXPORT ends an S98 recording and saves it through the save dialog, to a folder whose name
// is not ASCII, over a file that is there already (replaced once the new one is whole).
void s98ToAWideName(Entry entry, const std::filesystem::path& folder) {
  const std::filesystem::path target = folder / L"s98-\u00DF\u00E9-\u65E5\u672C";
  std::filesystem::create_directories(target);
  const std::filesystem::path file = target / L"song.S98";
  std::ofstream(file, std::ios::binary) << "old";
  auto saved = [&file] {
    std::error_code failed;
    return std::filesystem::file_size(file, failed) > 3 && !failed;
  };

  Instance instance(entry);
  instance.call(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  instance.call(vst::effMainsChanged, 0, 1);
  instance.midi(0xB0, 119, 127);
  instance.midi(0x90, 69, 100);
  for (int b = 0; b < 20; ++b) instance.render(512);

  HWND host = makeHostWindow();
  instance.call(vst::effEditOpen, 0, 0, host);
  pumpMessages(instance, 10);
  HWND child = GetWindow(host, GW_CHILD);
  std::atomic<bool> answered = false;
  std::thread answer(answerFileDialog, (target / L"song").wstring(), std::ref(answered));
  // alt held (the editor reads the key state of this thread) while EXPORT is clicked.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_MENU] = 0x80;
  SetKeyboardState(keys);
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 32));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(25, 32));
  for (int i = 0; i < 300 && !saved(); ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (i == 2) {
      keys[VK_MENU] = 0;
      SetKeyboardState(keys);
    }
    instance.render(512);  // the recording ends at a block start
    instance.call(vst::effEditIdle);
    Sleep(10);
  }
  answered = true;
  answer.join();
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  check(in.good() && std::memcmp(magic, "S983", 4) == 0,
        "alt+EXPORT saved the S98 log in a folder named with non-ASCII characters");
  int32_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(target)) {
    (void)entry;
    ++files;
  }
  check(files == 1, "the old file replaced, no temporary file left beside it");
  instance.call(vst::effEditClose);
  DestroyWindow(host);
  in.close();
  std::filesystem::remove_all(target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: koru-win-host REFERENCE.png\n");
    return 2;
  }
  const std::filesystem::path folder = folderOfThisProgram();
  HMODULE device = LoadLibraryW((folder / "c86ctl.dll").c_str());
  auto configure = symbol<void (*)(int, int)>(device, "fakeC86ctlConfigure");
  if (configure != nullptr) configure(0, 0);  // no device until the device check
  HMODULE module = LoadLibraryW((folder / "KORU.dll").c_str());
  check(module != nullptr, "KORU.dll loads");
  if (module == nullptr) return failures;
  auto entry = symbol<Entry>(module, "VSTPluginMain");
  check(entry != nullptr && GetProcAddress(module, "main") != nullptr,
        "VSTPluginMain and main exported");
  if (entry == nullptr) return failures;

  identityAndParameters(entry);
  noteSoundsAtItsPitch(entry);
  chunksRoundTrip(entry);
  bankFiles(entry, folder);
  if (device != nullptr) {
    deviceLibrary(entry, device);
  } else {
    check(false, "stand-in c86ctl.dll beside the host");
  }
  editor(entry, argv[1], argc > 2 ? argv[2] : "");
  clipboard();
  s98ToAWideName(entry, folder);
  std::printf("%d failed\n", failures);
  return failures;
}
