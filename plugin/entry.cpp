// The module's entry point: a host loads the shared library and calls VSTPluginMain (older hosts
// call it "main") with its callback to create one instance.
#include "plugin/aeff_gui_editor.h"
#include "plugin/koru.h"

namespace {

vst::AEffect* createInstance(vst::HostCallback host) {
  if (host == nullptr) return nullptr;
  // A host that reports no VST version is not one we can work with.
  if (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  auto* instance = new koru::KORU(host, &koru::makeKoruEditor);
  return instance->getAeffect();
}

}  // namespace

extern "C" {

#ifdef _WIN32
// The DLL's exports are named by plugin/KORU.def: VSTPluginMain, and "main" for older hosts.
vst::AEffect* VSTPluginMain(vst::HostCallback host) { return createInstance(host); }
vst::AEffect* vstMainEntry(vst::HostCallback host) { return createInstance(host); }
#else
__attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
  return createInstance(host);
}

// The same entry under the name older hosts look for; a C++ function cannot be called main, so
// the symbol is given its name directly.
__attribute__((visibility("default"))) vst::AEffect* vstMainEntry(vst::HostCallback host) asm(
    "main");
vst::AEffect* vstMainEntry(vst::HostCallback host) { return createInstance(host); }
#endif
}
