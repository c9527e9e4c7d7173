// koru-lv2-ttl: writes the LV2 bundle's description into a folder: manifest.ttl (what the bundle
// holds), KORU.ttl (the plug-in: its ports and the properties of the 55 tone parameters and the
// current program, named as the plug-in's code names them; its editor) and presets.ttl (a preset
// for each program of the bank file, by its name; with "-" for the bank, no presets). The build
// runs it:
//   koru-lv2-ttl FOLDER BANK.fxb|- DSP_BINARY UI_BINARY
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/bank_chunk.h"
#include "files/fxb_file.h"
#include "files/tone_text.h"
#include "instrument/instrument.h"
#include "koru_version.h"
#include "lv2/koru_uris.h"
#include "tone/tone_parameters.h"

namespace {

using koru::Instrument;

const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix koru: <urn:koru:KORU#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n"
    "\n";

// A Turtle string literal of the text: quotes and backslashes escaped, control characters blank.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return out + "\"";
}

std::string presetName(int32_t program) {
  char name[32];
  std::snprintf(name, sizeof name, "koru:preset%03d", static_cast<int>(program));
  return name;
}

std::string pluginDescription() {
  std::ostringstream out;
  out << kPrefixes;
  out << "koru:program\n    a lv2:Parameter ;\n    rdfs:label \"Program\" ;\n"
      << "    rdfs:range atom:Float ;\n    lv2:minimum 0.0 ;\n    lv2:maximum 127.0 .\n\n";
  out << "koru:bank\n    a rdf:Property ;\n    rdfs:label \"Bank\" ;\n"
      << "    rdfs:comment \"The 128 programs, as the VST form's bank chunk.\" ;\n"
      << "    rdfs:range atom:Chunk .\n\n";
  out << "koru:settings\n    a rdf:Property ;\n    rdfs:label \"Settings\" ;\n"
      << "    rdfs:comment \"The instance settings, as the VST form saves them after its bank.\" "
         ";\n"
      << "    rdfs:range atom:Chunk .\n\n";
  out << "<" << koru::lv2::kPluginUri << ">\n"
      << "    a lv2:Plugin, lv2:InstrumentPlugin, doap:Project ;\n"
      << "    doap:name \"KORU\" ;\n"
      // The maker the VST form names as its vendor, which hosts show beside the name.
      << "    doap:maintainer [\n        a foaf:Person ;\n        foaf:name "
      << literal(Instrument::kVendor)
      << "\n    ] ;\n"
      // LV2 versions a plug-in by minor and micro number; the major is its URI's.
      << "    lv2:minorVersion " << KORU_VERSION_MINOR << " ;\n"
      << "    lv2:microVersion " << KORU_VERSION_PATCH << " ;\n"
      << "    rdfs:comment \"A YM2151 (OPM) FM synthesizer.\" ;\n"
      << "    lv2:requiredFeature urid:map ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable, work:schedule ;\n"
      << "    lv2:extensionData state:interface, work:interface ;\n"
      << "    ui:ui <" << koru::lv2::kUiUri << "> ;\n"
      << "    patch:writable koru:program ;\n"
      << "    lv2:port [\n"
      << "        a lv2:InputPort, atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports midi:MidiEvent, patch:Message ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:index " << koru::lv2::kControlPort << " ;\n"
      << "        lv2:symbol \"control\" ;\n"
      << "        lv2:name \"Control\" ;\n"
      << "        rsz:minimumSize " << koru::lv2::kAtomBufferBytes << "\n"
      << "    ], [\n"
      << "        a lv2:OutputPort, atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports patch:Message ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:index " << koru::lv2::kNotifyPort << " ;\n"
      << "        lv2:symbol \"notify\" ;\n"
      << "        lv2:name \"Notify\" ;\n"
      << "        rsz:minimumSize " << koru::lv2::kAtomBufferBytes << "\n"
      << "    ], [\n"
      << "        a lv2:OutputPort, lv2:AudioPort ;\n"
      << "        lv2:index " << koru::lv2::kLeftPort << " ;\n"
      << "        lv2:symbol \"out_left\" ;\n"
      << "        lv2:name \"KORU 1\"\n"
      << "    ], [\n"
      << "        a lv2:OutputPort, lv2:AudioPort ;\n"
      << "        lv2:index " << koru::lv2::kRightPort << " ;\n"
      << "        lv2:symbol \"out_right\" ;\n"
      << "        lv2:name \"KORU 2\"\n"
      << "    ]";
  // The tone parameters as control inputs, which every host automates and records: the editor
  // writes a panel edit to its port, and the sound takes a port's value when it changes.
  koru::ToneData init;
  init.setInit();
  for (int32_t i = 0; i < Instrument::kParameters; ++i) {
    const koru::ToneParameter& parameter = koru::kToneParameters[i];
    const bool isSwitch = parameter.kind == koru::ParameterKind::kSwitch;
    out << ", [\n"
        << "        a lv2:InputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << koru::lv2::kFirstParameterPort + i << " ;\n"
        << "        lv2:symbol " << literal(koru::lv2::parameterPortSymbol(i)) << " ;\n"
        << "        lv2:name " << literal(Instrument::parameterName(i)) << " ;\n"
        << "        lv2:default " << koru::parameterStepsOfField(i, init.get(parameter.field))
        << " ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum " << parameter.maximum << " ;\n"
        << "        lv2:portProperty " << (isSwitch ? "lv2:toggled" : "lv2:integer") << "\n"
        << "    ]";
  }
  out << " .\n\n";
  // The editor: embedded in the host's window, run by its idle calls, hearing what the sound
  // reports on the notify port.
  out << "<" << koru::lv2::kUiUri << ">\n"
      << "    a ui:X11UI ;\n"
      << "    lv2:requiredFeature ui:idleInterface, ui:parent, urid:map ;\n"
      << "    lv2:optionalFeature ui:resize ;\n"
      << "    lv2:extensionData ui:idleInterface ;\n"
      << "    ui:portNotification [\n"
      << "        ui:plugin <" << koru::lv2::kPluginUri << "> ;\n"
      << "        lv2:symbol \"notify\" ;\n"
      << "        ui:notifyType atom:Object\n"
      << "    ] .\n";
  return out.str();
}

std::string manifest(const std::string& dspBinary, const std::string& uiBinary, bool withPresets) {
  std::ostringstream out;
  out << kPrefixes;
  out << "<" << koru::lv2::kPluginUri << ">\n"
      << "    a lv2:Plugin ;\n"
      << "    lv2:binary <" << dspBinary << "> ;\n"
      << "    rdfs:seeAlso <KORU.ttl> .\n\n"
      << "<" << koru::lv2::kUiUri << ">\n"
      << "    a ui:X11UI ;\n"
      << "    ui:binary <" << uiBinary << "> ;\n"
      << "    rdfs:seeAlso <KORU.ttl> .\n";
  for (int32_t p = 0; withPresets && p < Instrument::kPrograms; ++p) {
    out << "\n"
        << presetName(p) << "\n    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << koru::lv2::kPluginUri << "> ;\n"
        << "    rdfs:seeAlso <presets.ttl> .\n";
  }
  return out.str();
}

std::string presets(const koru::ToneBank& bank) {
  std::ostringstream out;
  out << kPrefixes;
  for (int32_t p = 0; p < Instrument::kPrograms; ++p) {
    // Labels begin with the program's number, so that hosts that sort presets by label keep
    // the bank's order (General MIDI's, in the shipped bank): "001 Grand Piano".
    char number[16];
    std::snprintf(number, sizeof number, "%03d ", static_cast<int>(p + 1));
    std::string name = bank[p].name();
    if (name.empty()) name = "Program " + std::to_string(p + 1);
    out << presetName(p) << "\n    rdfs:label " << literal(number + name) << " ;\n"
        << "    state:state [\n        koru:program \"" << p << "\"^^xsd:float\n    ] .\n\n";
  }
  return out.str();
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) std::fprintf(stderr, "koru-lv2-ttl: cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

// The bank file's tones, when it is one.
bool readBank(const char* path, koru::ToneBank& bank) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  const koru::FxbChunk chunk = koru::findFxbChunk(bytes.data(), bytes.size(), koru::kKoruUniqueId);
  if (chunk.status != koru::FxbStatus::kOk) return false;
  for (koru::ToneData& tone : bank) tone.setInit();
  koru::readBankChunk(bytes.data() + chunk.offset, chunk.available, bank);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FOLDER BANK.fxb|- DSP_BINARY UI_BINARY\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const bool withPresets = std::string(argv[2]) != "-";
  koru::ToneBank bank;
  if (withPresets && !readBank(argv[2], bank)) {
    std::fprintf(stderr, "koru-lv2-ttl: %s is not a KORU bank file\n", argv[2]);
    return 1;
  }
  bool written = writeText(folder + "/manifest.ttl", manifest(argv[3], argv[4], withPresets)) &&
                 writeText(folder + "/KORU.ttl", pluginDescription());
  if (withPresets) written = written && writeText(folder + "/presets.ttl", presets(bank));
  return written ? 0 : 1;
}
