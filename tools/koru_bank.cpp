// koru-bank: converts a KORU tone bank between its two forms, the tone text file (*.opm, the form
// the editor imports and exports) and the VST bank file (*.fxb, the form the plug-in loads beside
// its module), checks that a bank is whole and fits the bank file, and lists its tone names. It
// does the same for a drum kit (tone text with NOTE lines), whose only form is its text.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "files/bank_chunk.h"
#include "files/drum_kit.h"
#include "files/fxb_file.h"
#include "files/output_file.h"
#include "files/tone_text.h"
#include "tools/input_file.h"

#include "koru_version.h"

namespace koru {
namespace {

enum class BankForm { kToneText, kBankFile, kKitText };

// One problem with a bank: where (a line of tone text, 0 when it has none) and what.
struct Problem {
  uint32_t line = 0;
  std::string text;
};

struct LoadedBank {
  ToneBank bank;
  DrumKit kit;  // a kit's notes; its tones are in bank
  BankForm form = BankForm::kToneText;
  std::vector<Problem> problems;  // empty: the bank is whole and every value fits the bank file
};

// Names go to hosts' program lists and back into tone text, where a control character or a byte
// of some other encoding would not survive.
bool isPrintableName(const std::string& name) {
  for (const char c : name) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// A value the bank file cannot hold as it is, or none. The record keeps each parameter in one
// byte (switches as on or off, SLOT as its operator bits) and does not keep PAN, which comes back
// as the init tone's 64.
std::string valueProblem(const ToneData& tone, const ToneParameter& parameter) {
  const int32_t value = tone.get(parameter.field);
  const std::string name = toneTextFieldName(parameter.field);
  switch (parameter.kind) {
    case ParameterKind::kSwitch:
      if (value == 0 || value == 128) return {};
      return name + " " + std::to_string(value) + " is neither 0 (off) nor 128 (on)";
    case ParameterKind::kOperatorMask:
      if ((value & ~0x78) == 0) return {};
      return name + " " + std::to_string(value) +
             " has bits besides the operators' 8, 16, 32 and 64";
    case ParameterKind::kValue:
      break;
  }
  if (value >= 0 && value <= parameter.maximum) return {};
  return name + " " + std::to_string(value) + " is outside 0.." + std::to_string(parameter.maximum);
}

// Every tone of tone text must be named by exactly one header and have all six of its lines,
// with values that the bank file holds, so that a conversion to .fxb and back gives it again.
// A kit's tones are numbered from 0 up to the last one it has: `count` of them.
void checkToneText(const ToneBank& bank, const ToneTextOrigin& origin, int32_t count,
                   std::vector<Problem>& problems) {
  struct LineGroup {
    const char* label;
    int32_t field;  // one field the line stores
  };
  const LineGroup groups[] = {{"LFO", ToneData::kLFRQ},
                              {"CH", ToneData::kCON},
                              {"M1", ToneData::opField(ToneData::kM1, ToneData::kAR)},
                              {"C1", ToneData::opField(ToneData::kC1, ToneData::kAR)},
                              {"M2", ToneData::opField(ToneData::kM2, ToneData::kAR)},
                              {"C2", ToneData::opField(ToneData::kC2, ToneData::kAR)}};
  for (int32_t t = 0; t < count; ++t) {
    const std::string tone = "tone " + std::to_string(t);
    const uint32_t header = origin.line[t][ToneData::kName];
    if (origin.headers[t] == 0) {
      // A run of missing tones is one problem.
      int32_t last = t;
      while (last + 1 < count && origin.headers[last + 1] == 0) ++last;
      problems.push_back({0, last == t ? tone + " is missing (no @:" + std::to_string(t) + " line)"
                                       : "tones " + std::to_string(t) + " to " +
                                             std::to_string(last) + " are missing"});
      t = last;
      continue;
    }
    if (origin.headers[t] > 1) problems.push_back({header, tone + " is named a second time"});
    for (const LineGroup& group : groups) {
      if (origin.line[t][group.field] == 0) {
        problems.push_back({header, tone + " has no " + group.label + ": line"});
      }
    }
    const std::string name = bank[t].name();
    if (origin.nameLength[t] > 15) {
      problems.push_back({header, tone + "'s name has " + std::to_string(origin.nameLength[t]) +
                                      " characters; at most 15 are kept"});
    } else if (!isPrintableName(name)) {
      problems.push_back({header, tone + "'s name holds a character that is not printable ASCII"});
    }
    if (bank[t].get(ToneData::kPAN) != 64) {
      problems.push_back({origin.line[t][ToneData::kPAN],
                          tone + ": PAN " + std::to_string(bank[t].get(ToneData::kPAN)) +
                              " is not kept in a bank file (only 64 comes back)"});
    }
    for (const ToneParameter& parameter : kToneParameters) {
      const std::string what = valueProblem(bank[t], parameter);
      if (!what.empty()) problems.push_back({origin.line[t][parameter.field], tone + ": " + what});
    }
  }
}

void loadToneText(const std::string& bytes, LoadedBank& loaded) {
  loaded.form = BankForm::kToneText;
  ToneTextOrigin origin;
  const uint32_t status = parseToneText(bytes, loaded.bank, nullptr, &origin);
  if (status != kToneTextOk) {
    loaded.problems.push_back({status & kToneTextLineMask, toneTextProblem(status)});
    return;
  }
  checkToneText(loaded.bank, origin, 128, loaded.problems);
}

void loadKitText(const std::string& bytes, LoadedBank& loaded) {
  loaded.form = BankForm::kKitText;
  ToneTextOrigin origin;
  const uint32_t status = parseDrumKit(bytes, loaded.kit, &origin);
  if (status != kToneTextOk) {
    loaded.problems.push_back({status & kToneTextLineMask, drumKitProblem(status)});
    return;
  }
  loaded.bank = loaded.kit.tones;
  checkToneText(loaded.bank, origin, loaded.kit.toneCount, loaded.problems);
}

// A bank file must be KORU's, with a whole bank chunk whose every byte is a value the plug-in
// reads back as it was written.
void loadBankFile(const std::string& bytes, LoadedBank& loaded) {
  loaded.form = BankForm::kBankFile;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const FxbChunk chunk = findFxbChunk(data, bytes.size(), kKoruUniqueId);
  switch (chunk.status) {
    case FxbStatus::kNotABank:
      loaded.problems.push_back({0, "not a VST bank file"});
      return;
    case FxbStatus::kNotAChunkBank:
      loaded.problems.push_back({0, "a VST bank of parameter values, not of one chunk (FBCh)"});
      return;
    case FxbStatus::kOtherPlugin:
      loaded.problems.push_back({0, "a bank of another plug-in, not of KORU"});
      return;
    case FxbStatus::kOk:
      break;
  }
  if (chunk.declaredSize != kBankChunkSize) {
    loaded.problems.push_back({0, "its chunk has " + std::to_string(chunk.declaredSize) +
                                      " bytes; a KORU bank has " + std::to_string(kBankChunkSize)});
    return;
  }
  if (chunk.available < chunk.declaredSize) {
    loaded.problems.push_back({0, "cut short: its chunk holds " + std::to_string(chunk.available) +
                                      " of " + std::to_string(kBankChunkSize) + " bytes"});
    return;
  }
  const uint8_t* records = data + chunk.offset;
  for (ToneData& tone : loaded.bank) tone.setInit();
  readBankChunk(records, chunk.available, loaded.bank);
  for (int32_t p = 0; p < kBankPrograms; ++p) {
    const uint8_t* record = records + p * kProgramRecordSize;
    const std::string program = "program " + std::to_string(p);
    for (int32_t i = 0; i < kToneParameterCount; ++i) {
      const ToneParameter& parameter = kToneParameters[i];
      if (parameter.kind == ParameterKind::kSwitch && record[i] > 1) {
        loaded.problems.push_back({0, program + ": " + toneTextFieldName(parameter.field) + " " +
                                          std::to_string(record[i]) + " is neither 0 nor 1"});
        continue;
      }
      const std::string what = valueProblem(loaded.bank[p], parameter);
      if (!what.empty()) loaded.problems.push_back({0, program + ": " + what});
    }
    if (record[kProgramRecordSize - 1] != 0) {
      loaded.problems.push_back({0, program + "'s name does not end in a zero byte"});
    }
    if (!isPrintableName(loaded.bank[p].name())) {
      loaded.problems.push_back(
          {0, program + "'s name holds a character that is not printable ASCII"});
    }
  }
}

// Reads a bank in either form; a bank file is known by its first bytes, anything else is tone
// text. False, with error set, when the file cannot be read at all.
bool loadBank(const std::string& path, LoadedBank& loaded, std::string& error) {
  std::string bytes;
  if (!readInputFile(path, kMaxBankBytes, bytes, error)) return false;
  for (ToneData& tone : loaded.bank) tone.setInit();
  if (bytes.compare(0, 4, "CcnK") == 0) {
    loadBankFile(bytes, loaded);
  } else if (looksLikeDrumKit(bytes)) {
    loadKitText(bytes, loaded);
  } else {
    loadToneText(bytes, loaded);
  }
  return true;
}

std::string located(const std::string& path, const Problem& problem) {
  if (problem.line == 0) return path + ": " + problem.text;
  return path + ":" + std::to_string(problem.line) + ": " + problem.text;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "koru-bank: %s\n", message.c_str());
  return 1;
}

// The bank in the form the output's name asks for; "-" takes the form the input is not in.
int convert(const std::string& input, const std::string& output) {
  BankForm to = BankForm::kBankFile;
  if (endsWithNoCase(output, ".opm")) {
    to = BankForm::kToneText;
  } else if (!endsWithNoCase(output, ".fxb") && output != "-") {
    return fail(output + ": name the output *.opm (tone text) or *.fxb (bank file)");
  }
  if (isSameFile(input, output)) return fail(output + " is the input; not writing over it");
  LoadedBank loaded;
  std::string error;
  if (!loadBank(input, loaded, error)) return fail(error);
  if (!loaded.problems.empty()) return fail(located(input, loaded.problems.front()));
  if (output == "-") {
    to = loaded.form == BankForm::kToneText ? BankForm::kBankFile : BankForm::kToneText;
  }
  if (loaded.form == BankForm::kKitText && to == BankForm::kBankFile) {
    return fail(input + " is a drum kit: it converts to tone text (*.opm) only");
  }
  std::string bytes;
  if (loaded.form == BankForm::kKitText) {
    bytes = formatDrumKit(loaded.kit);
  } else if (to == BankForm::kToneText) {
    bytes = formatToneText(loaded.bank);
  } else {
    std::vector<uint8_t> chunk(kBankChunkSize);
    writeBankChunk(loaded.bank, chunk.data());
    const std::vector<uint8_t> file =
        makeFxbFile(chunk.data(), kBankChunkSize, kKoruUniqueId, 1, kBankPrograms);
    bytes.assign(file.begin(), file.end());
  }
  if (!writeOutputFile(output, bytes, NonRegularTarget::kWriteInto, nullptr, &error)) {
    return fail(error);
  }
  return 0;
}

int check(const std::vector<std::string>& paths) {
  int result = 0;
  for (const std::string& path : paths) {
    LoadedBank loaded;
    std::string error;
    if (!loadBank(path, loaded, error)) {
      result = fail(error);
      continue;
    }
    for (const Problem& problem : loaded.problems) result = fail(located(path, problem));
    if (!loaded.problems.empty()) continue;
    if (loaded.form == BankForm::kKitText) {
      int32_t notes = 0;
      for (const DrumNote& note : loaded.kit.notes) notes += note.tone >= 0 ? 1 : 0;
      std::printf("%s: a drum kit of %d tones for %d notes, all fit the bank file\n", path.c_str(),
                  loaded.kit.toneCount, notes);
    } else {
      std::printf("%s: 128 tones, all fit the bank file\n", path.c_str());
    }
  }
  return result;
}

int list(const std::string& path) {
  LoadedBank loaded;
  std::string error;
  if (!loadBank(path, loaded, error)) return fail(error);
  if (!loaded.problems.empty()) return fail(located(path, loaded.problems.front()));
  if (loaded.form == BankForm::kKitText) {
    // A kit lists its notes: the note, what it plays, and the tone and key that play it.
    for (int32_t n = 0; n < 128; ++n) {
      const DrumNote& note = loaded.kit.notes[n];
      if (note.tone < 0) continue;
      std::printf("%3d %-20s tone %d %s, key %d\n", n, note.name.c_str(), note.tone,
                  loaded.bank[note.tone].name().c_str(), note.key);
    }
    return 0;
  }
  for (int32_t t = 0; t < kBankSize; ++t) std::printf("%3d %s\n", t, loaded.bank[t].name().c_str());
  return 0;
}

}  // namespace
}  // namespace koru

int main(int argc, char** argv) {
  CLI::App app{
      "Convert, check and list KORU tone banks (*.opm tone text, *.fxb bank files) and drum kits "
      "(*.opm tone text with NOTE lines)."};
  app.require_subcommand(1);
  std::string input, output, listed;
  std::vector<std::string> checked;
  CLI::App* convert = app.add_subcommand(
      "convert", "convert a bank: the output's name (*.opm or *.fxb) chooses its form");
  convert->add_option("input", input, "bank to read (*.opm or *.fxb)")->required();
  convert->add_option("output", output, "bank to write; - writes the other form to stdout")
      ->required();
  CLI::App* check = app.add_subcommand(
      "check", "check that banks hold 128 whole tones whose values fit the bank file");
  check->add_option("banks", checked, "banks to check")->required();
  CLI::App* list = app.add_subcommand("list", "list a bank's tone numbers and names");
  list->add_option("bank", listed, "bank to list")->required();
  app.set_version_flag("--version", "koru-bank " KORU_VERSION);
  CLI11_PARSE(app, argc, argv);
  if (convert->parsed()) return koru::convert(input, output);
  if (check->parsed()) return koru::check(checked);
  return koru::list(listed);
}
