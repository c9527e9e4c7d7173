// koru-editor-snapshot: draws the editor's panel for one tone into a PNG, without any window, as
// the host's window would show it (692 x 493).
#include <CLI/CLI.hpp>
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

namespace {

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
  CLI::App app{"Draw KORU's editor panel for one tone into a PNG file."};
  app.add_option("output", output, "PNG file to write")->required();
  app.add_option("--bank", bank, "tone bank: a tone text file (*.opm) or a VST bank (*.fxb)");
  app.add_option("--program", program, "program shown (0..127)")->check(CLI::Range(0, 127));
  app.add_flag("--hex", hex, "show the values in hexadecimal");
  CLI11_PARSE(app, argc, argv);

  std::string error;
  std::unique_ptr<koru::PluginHost> host =
      koru::PluginHost::createKoru(error, &koru::makeKoruEditor);
  if (host == nullptr) return fail(error);
  if (!bank.empty() && !koru::loadBank(*host, bank, error)) return fail(error);
  host->call(vst::effSetProgram, 0, program);

  koru::KORUEdit* editor = host->koru()->koruEditor();
  if (editor == nullptr || !editor->openHeadless()) return fail("the editor could not be made");
  koru::CForm* form = editor->getForm();
  if (hex) {
    // The DEC/HEX switch, as a click would set it.
    for (gui::CView* view : form->getViews()) {
      if (view->isTypeOf("CControl") && static_cast<gui::CControl*>(view)->getTag() == 74) {
        auto* control = static_cast<gui::CControl*>(view);
        control->setValue(1.0f);
        form->valueChanged(control);
      }
    }
  }
  form->idle();

  // What the host's window shows of the panel.
  std::unique_ptr<gui::backend::Surface> shown =
      gui::backend::createSurface(koru::KORUEdit::kWindowWidth, koru::KORUEdit::kWindowHeight);
  shown->copySurface(form->getPicture(),
                     {0, 0, koru::KORUEdit::kWindowWidth, koru::KORUEdit::kWindowHeight}, {0, 0});
  if (!shown->writePng(output)) return fail("cannot write " + output);
  editor->close();
  return 0;
}
