// koru-editor-snapshot: draws the editor's panel for one tone into a PNG, without any window, as
// the host's window would show it (692 x 493 at unit scale, 1384 x 986 at --scale 2).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "editor/cform.h"
#include "editor/koru_edit.h"
#include "platform/gui/backend.h"
#include "platform/gui/ccontrol.h"
#include "plugin/aeff_gui_editor.h"
#include "plugin/koru.h"
#include "tools/render_host.h"

#include "koru_version.h"

namespace {

// Returns 1, the exit status, so that main can report a fault and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "koru-editor-snapshot: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  std::string bank;
  int32_t program = 0;
  bool hex = false;
  double scale = 1.0;
  CLI::App app{"Draw KORU's editor panel for one tone into a PNG file."};
  app.add_option("output", output, "PNG file to write")->required();
  app.add_option("--bank", bank, "tone bank: a tone text file (*.opm) or a VST bank (*.fxb)");
  app.add_option("--program", program, "program shown (0..127)")->check(CLI::Range(0, 127));
  app.add_flag("--hex", hex, "show the values in hexadecimal");
  app.add_option("--scale", scale, "the panel's scale: 1, 1.5 or 2");
  app.set_version_flag("--version", "koru-editor-snapshot " KORU_VERSION);
  CLI11_PARSE(app, argc, argv);
  // The scale is compared as a whole percentage, so no floating-point equality is needed: 1.5
  // becomes 150 and matches, 1.25 becomes 125 and is refused unless kScales lists it. Rounding
  // also lets 1.004 pass as 100.
  const auto percent = static_cast<int32_t>(std::lround(scale * 100.0));
  if (std::find(koru::KORUEdit::kScales.begin(), koru::KORUEdit::kScales.end(), percent) ==
      koru::KORUEdit::kScales.end()) {
    return fail("--scale must be 1, 1.5 or 2");
  }

  std::string error;
  std::unique_ptr<koru::PluginHost> host =
      koru::PluginHost::createKoru(error, &koru::makeKoruEditor);
  if (host == nullptr) return fail(error);
  if (!bank.empty() && !koru::loadBank(*host, bank, error)) return fail(error);
  // Selected only after the bank has been loaded, so that the program shown is chosen from that
  // bank.
  host->call(vst::effSetProgram, 0, program);

  koru::KORUEdit* editor = host->koru()->koruEditor();
  if (editor == nullptr) return fail("the editor could not be made");
  // The scale goes in before the panel is opened and before windowWidth() and windowHeight() are
  // read for the size of the PNG.
  editor->setScale(percent, false);
  if (!editor->openHeadless()) return fail("the editor could not be made");
  koru::CForm* form = editor->getForm();
  // The display mode has to be set before idle() and the copy below, because the PNG is made from
  // the form's picture as it stands then.
  if (hex) form->setHexDisplay(true);
  form->idle();

  // What the host's window shows of the panel.
  const int32_t width = editor->windowWidth();
  const int32_t height = editor->windowHeight();
  std::unique_ptr<gui::backend::Surface> shown = gui::backend::createSurface(width, height);
  // Copies the window-sized rectangle at the picture's top left corner into a surface of exactly
  // that size, so the PNG has the window's dimensions whatever the size of the form's picture.
  shown->copySurface(form->getPicture(), {0, 0, width, height}, {0, 0});
  if (!shown->writePng(output)) return fail("cannot write " + output);
  editor->close();
  return 0;
}
