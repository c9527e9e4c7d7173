// The bank as the host stores it (chunks of 71-byte program records) and the bank file
// "KORU.fxb" read when an instance is created. Host threads.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "files/bank_chunk.h"
#include "files/fxb_file.h"
#include "instrument/instrument.h"
#include "platform/os/module_path.h"
#include "platform/os/regular_file.h"

namespace koru {

static_assert(Instrument::kRecordSize == kProgramRecordSize &&
              Instrument::kBankSize == kBankChunkSize &&
              Instrument::kBankSize + kSettingsBlockSize <= ChunkBuffers::kBufferSize);

// A program chunk is the edited program's record; a bank chunk holds every program's, each
// addressed by its number, not through the shared edited program, so that a host thread's
// setProgram during a bank chunk is neither undone nor mixed into it.
int32_t Instrument::getChunk(void** data, bool program, bool withSettings) {
  uint8_t* buffer = chunkBuffers.forThisThread();
  *data = buffer;
  if (program) {
    writeProgramRecord(toneDriver->bank[this->program()], buffer);
    return kRecordSize;
  }
  writeBankChunk(toneDriver->bank, buffer);
  const InstanceSettings now = settings();
  if (!withSettings || now.isDefault()) return kBankSize;
  return kBankSize + static_cast<int32_t>(writeInstanceSettings(now, buffer + kBankSize));
}

// Reads only whole records that lie inside the byteSize bytes the host gave: a short program
// chunk changes nothing, a short bank chunk the programs it holds completely.
int32_t Instrument::setChunk(const void* data, int32_t byteSize, bool program, bool withSettings) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto size = static_cast<size_t>(std::max(byteSize, 0));
  if (program) {
    if (size >= kRecordSize) readProgramRecord(bytes, toneDriver->bank[this->program()]);
  } else {
    readBankChunk(bytes, size, toneDriver->bank);
    if (withSettings) {
      // The bank chunk is the instance's whole saved state: without a settings block (a project
      // of an instance that changed none, or of an older version) the settings are the
      // defaults; a broken block gives the defaults too.
      InstanceSettings saved;
      if (size > kBankSize) readInstanceSettings(bytes + kBankSize, size - kBankSize, saved);
      applySettings(saved);
    }
  }
  refreshPanel();
  return 1;
}

InstanceSettings Instrument::settings() const { return {.generalMidi = generalMidi()}; }

void Instrument::applySettings(const InstanceSettings& wanted) {
  if (wanted.generalMidi != generalMidi()) setGeneralMidi(wanted.generalMidi);
}

void Instrument::setGeneralMidi(bool on) {
  // Asked for first, shown second: a block that takes the request in between shows it too.
  requests.requestGeneralMidi(on);
  generalMidiShown.store(on, std::memory_order_release);
  settleRequests();
}

void Instrument::setBank(const ToneBank& tones) {
  for (int32_t p = 0; p < kPrograms; ++p) toneDriver->bank[p] = tones[p];
  refreshPanel();
}

// The bank file sits in the folder the host names for the plug-in; when the host names none, or
// no bank file is there, the folder of the module itself, and then the current directory.
void Instrument::loadBankFile(const char* hostFolder) {
  if (hostFolder != nullptr) {
    // A bank file that is there but unusable is not passed over for another.
    bool present = false;
    if (readBankFile(os::folderFromHost(hostFolder) + "KORU.fxb", &present) || present) return;
  }
  const std::string folder = os::moduleFolder();
  if (!folder.empty() && readBankFile(folder + "KORU.fxb")) return;
  readBankFile("./KORU.fxb");
}

// The bank file: a VST bank with an opaque chunk and this plug-in's identifier. Only the bytes
// really there are read, and no more than a bank chunk needs whatever the size field says. Only
// a regular file is read: a FIFO or device of that name would block the host.
bool Instrument::readBankFile(const std::string& path, bool* present) {
  bool notRegular = false;
  std::FILE* file = os::openRegularFile(path, &notRegular);
  if (present != nullptr) *present = file != nullptr || notRegular;
  if (file == nullptr) return false;
  std::vector<uint8_t> bytes(kFxbHeaderSize + kBankSize);
  const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  const FxbChunk chunk = findFxbChunk(bytes.data(), read, kKoruUniqueId);
  if (chunk.status != FxbStatus::kOk) return false;
  setChunk(bytes.data() + chunk.offset, static_cast<int32_t>(chunk.available), false);
  bankFile = path;
  return true;
}

}  // namespace koru
