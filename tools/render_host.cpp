/*
 * Creates a plug-in instance, gives it a bank and renders a song through it. Both factories end in
 * a PluginHost around one AEffect, and later requests go through its dispatcher, except the audio
 * calls, which use the effect's own function pointers. renderSong turns event times into sample
 * numbers, then repeats one cycle for each block: send the events, process, measure, pass the
 * audio to the sink. loadBank either sets KORU's tone bank directly or leaves the file to loadFxb,
 * which hands its chunk to the plug-in.
 */
#include "tools/render_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "files/fxb_file.h"
#include "files/tone_text.h"
#include "platform/vst/midi_event_block.h"
#include "platform/vst/plain_host.h"
#include "plugin/koru.h"
#include "tools/input_file.h"

namespace koru {
namespace {

// The bank file beside the program, as the build leaves it (build/koru-render, build/KORU.fxb),
// or where an installation puts it (bin/koru-render, lib/vst/KORU.fxb).
std::string bankFolderOfProgram() {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return {};
  const std::filesystem::path folder = program.parent_path();
  // For /usr/bin/koru-render this tries /usr/bin, then /usr/lib/vst. With no bank in either, the
  // result is empty.
  for (const std::filesystem::path& candidate : {folder, folder.parent_path() / "lib" / "vst"}) {
    if (std::filesystem::is_regular_file(candidate / "KORU.fxb", failed)) {
      return candidate.string() + "/";
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<PluginHost> PluginHost::createKoru(std::string&, EditorMaker makeEditor) {
  std::unique_ptr<PluginHost> host(new PluginHost());
  // The folder KORU linked into this program is told is its own, where it looks for KORU.fxb.
  vst::plainHostFolder() = bankFolderOfProgram();
  // No delete matches this new here: the instance goes away through effClose in the destructor.
  host->koruInstance = new KORU(vst::plainHost, makeEditor);
  host->aeffect = host->koruInstance->getAeffect();
  return host;
}

std::unique_ptr<PluginHost> PluginHost::loadModule(const std::string& path, std::string& error) {
  // RTLD_NOW makes a module with unresolved functions fail here, with a reason, rather than in the
  // middle of a render.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
    return nullptr;
  }
  using Entry = vst::AEffect* (*)(vst::HostCallback);
  auto entry = reinterpret_cast<Entry>(dlsym(module, "VSTPluginMain"));
  // Older VST modules export their entry point as main.
  if (entry == nullptr) entry = reinterpret_cast<Entry>(dlsym(module, "main"));
  if (entry == nullptr) {
    dlclose(module);
    error = path + " is not a VST 2.4 plug-in (no VSTPluginMain)";
    return nullptr;
  }
  vst::plainHostFolder().clear();  // no folder of ours for another plug-in
  vst::AEffect* effect = entry(vst::plainHost);
  // Until a PluginHost exists nothing else unloads the module, so each failure closes it by hand.
  // An effect with the wrong magic gets no effClose, as its dispatcher may not be one.
  if (effect == nullptr || effect->magic != vst::kEffectMagic) {
    dlclose(module);
    error = path + " did not create a VST 2.4 effect";
    return nullptr;
  }
  std::unique_ptr<PluginHost> host(new PluginHost());
  host->module = module;
  host->aeffect = effect;
  return host;
}

PluginHost::~PluginHost() {
  // Must come before dlclose: the dispatcher's code lives in the module. For the linked-in KORU,
  // module is null and this call is the whole cleanup.
  if (aeffect != nullptr) call(vst::effClose);  // the plug-in deletes itself
  if (module != nullptr) dlclose(module);
}

intptr_t PluginHost::call(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt);
}

RenderStats renderSong(PluginHost& host, const MidiSong& song, const RenderSettings& settings,
                       const BlockSink& sink, const ProgressSink& progress) {
  vst::AEffect* effect = host.effect();
  const int32_t block = settings.blockSize;
  const double rate = settings.sampleRate;
  // The rate and block size are set while the plug-in is still suspended; effMainsChanged with 1
  // then resumes it.
  host.call(vst::effOpen);
  host.call(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
  host.call(vst::effSetBlockSize, 0, block);
  host.call(vst::effMainsChanged, 0, 1);
  host.call(vst::effStartProcess);

  // Buffers for every pin the plug-in has; the first two outputs are the song.
  const int32_t inputs = std::max(effect->numInputs, 0);
  // At least two, so that left and right below exist even for a plug-in with a single output; the
  // second buffer then stays at zero.
  const int32_t outputs = std::max(effect->numOutputs, 2);
  std::vector<std::vector<float>> inputBuffers(inputs, std::vector<float>(block, 0.0f));
  std::vector<std::vector<float>> outputBuffers(outputs, std::vector<float>(block, 0.0f));
  std::vector<float*> inputPointers(inputs);
  std::vector<float*> outputPointers(outputs);
  for (int32_t i = 0; i < inputs; ++i) inputPointers[i] = inputBuffers[i].data();
  for (int32_t i = 0; i < outputs; ++i) outputPointers[i] = outputBuffers[i].data();
  const bool replacing = (effect->flags & vst::effFlagsCanReplacing) != 0;

  // Every event's sample, from its time in the tempo map; times past the longest render are held
  // at its end, which keeps them within int64_t.
  auto sampleAt = [&](double seconds) {
    return static_cast<int64_t>(std::llround(std::min(seconds, settings.maxLength) * rate));
  };
  std::vector<int64_t> samples(song.events.size());
  // The loop below walks these with one forward index, so it relies on the song's events being in
  // time order.
  for (size_t i = 0; i < song.events.size(); ++i) samples[i] = sampleAt(song.events[i].seconds);
  const int64_t songEnd = sampleAt(song.lengthSeconds);
  const int64_t lengthLimit = sampleAt(settings.maxLength);
  // At 44100 Hz with the default tail, a song of 10 s has songEnd 441000 and maxEnd 882000.
  const int64_t maxEnd = songEnd + static_cast<int64_t>(settings.maxTail * rate);
  const int64_t silenceToStop = static_cast<int64_t>(settings.silenceEnd * rate);

  // A block's events go to the plug-in in one call, or in several of a full event block each
  // when a dense song has more.
  auto events = std::make_unique<vst::MidiEventBlock>();
  auto send = [&]() {
    if (events->size() == 0) return;
    host.call(vst::effProcessEvents, 0, 0, events->list());
    // The list is emptied after each call, so no event reaches the plug-in twice.
    events->clear();
  };
  auto addEvent = [&](int32_t offset, uint8_t status, uint8_t d1, uint8_t d2) {
    if (events->full()) send();
    events->add(offset, status, d1, d2);
  };

  RenderStats stats;
  // Queued before the loop, so it precedes the song's own events at sample 0 in the first block.
  if (settings.recordS98) addEvent(0, 0xB0, 119, 127);
  size_t next = 0;
  int64_t silentRun = 0;
  double lastProgress = 0.0;
  int32_t frames = block;
  for (int64_t position = 0; position < lengthLimit; position += frames) {
    // Checked only between blocks: with 512 frames and maxEnd 882000, a tail that never falls
    // silent stops at 882176. silentRun also counts silence before the song's end, so a song that
    // closes with enough of it stops without a further wait.
    const bool songDone = next >= song.events.size() && position >= songEnd;
    if (songDone && (position >= maxEnd || silentRun >= silenceToStop)) break;
    // A render cut at the longest length ends on it exactly; later events are not played.
    frames = static_cast<int32_t>(std::min<int64_t>(block, lengthLimit - position));
    while (next < song.events.size() && samples[next] < position + frames) {
      const MidiEvent& e = song.events[next];
      // With blocks of 512, an event at sample 1000 falls in the block at 512 and gets offset 488.
      // An event whose sample is already past is played at offset 0.
      const auto offset = static_cast<int32_t>(std::max<int64_t>(samples[next] - position, 0));
      // System exclusive messages vary in length, so the event holds only an offset and a size
      // into the song's shared byte buffer.
      if (e.status == 0xF0) {
        if (events->full()) send();
        events->addSysEx(offset, song.systemExclusive.data() + e.sysexOffset,
                         static_cast<int32_t>(e.sysexSize));
      } else {
        addEvent(offset, e.status, e.data1, e.data2);
      }
      ++next;
    }
    send();
    // The older process call adds to its outputs instead of overwriting them, so the last block's
    // sound must be cleared first.
    for (auto& buffer : outputBuffers) std::fill(buffer.begin(), buffer.end(), 0.0f);
    if (replacing) {
      effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), frames);
    } else {
      effect->process(effect, inputPointers.data(), outputPointers.data(), frames);
    }
    const float* left = outputPointers[0];
    const float* right = outputPointers[1];
    for (int32_t i = 0; i < frames; ++i) {
      const float m = std::max(std::fabs(left[i]), std::fabs(right[i]));
      stats.peak = std::max(stats.peak, m);
      // Counts samples, not frames: a frame with both channels at full scale adds two.
      if (std::fabs(left[i]) >= 1.0f) ++stats.clipped;
      if (std::fabs(right[i]) >= 1.0f) ++stats.clipped;
      // Below -100 dBFS counts as silence.
      silentRun = m < 1e-5f ? silentRun + 1 : 0;
    }
    // Counted before the sink is asked, so a block that the sink refuses is still in the total.
    stats.frames += frames;
    if (!sink(left, right, frames)) break;
    const double seconds = static_cast<double>(stats.frames) / rate;
    if (progress && seconds - lastProgress >= 1.0) {
      progress(seconds);
      lastProgress = seconds;
    }
  }
  if (settings.recordS98) {
    // Sent after the last block but before processing stops; offset 0 is enough, as no audio
    // follows.
    addEvent(0, 0xB0, 119, 0);
    send();
  }
  // Undoes the start in reverse order. The effect stays open until the PluginHost is destroyed.
  host.call(vst::effStopProcess);
  host.call(vst::effMainsChanged, 0, 0);
  return stats;
}

bool loadFxb(PluginHost& host, const std::string& path, std::string& error) {
  std::string bytes;
  if (!readInputFile(path, kMaxBankBytes, bytes, error)) return false;
  // The plug-in's own ID goes in, so that a bank saved by another plug-in is told apart from a
  // damaged file.
  const FxbChunk chunk = findFxbChunk(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                      host.effect()->uniqueID);
  switch (chunk.status) {
    case FxbStatus::kNotABank:
      error = path + " is not a VST bank file";
      return false;
    case FxbStatus::kNotAChunkBank:
      error = path + " is not a bank with an opaque chunk (FBCh)";
      return false;
    case FxbStatus::kOtherPlugin:
      error = path + " belongs to another plug-in";
      return false;
    case FxbStatus::kOk:
      break;
  }
  // A file cut short is refused here, before the plug-in sees part of a chunk.
  if (chunk.available < chunk.declaredSize) {
    error = path + " says its chunk has " + std::to_string(chunk.declaredSize) +
            " bytes but holds " + std::to_string(chunk.available);
    return false;
  }
  std::vector<char> data(
      bytes.begin() + static_cast<std::ptrdiff_t>(chunk.offset),
      bytes.begin() + static_cast<std::ptrdiff_t>(chunk.offset + chunk.available));
  // Index 0 marks the chunk as a whole bank rather than a single program. The buffer lives only
  // until this function returns.
  host.call(vst::effSetChunk, 0, static_cast<intptr_t>(chunk.available), data.data());
  return true;
}

}  // namespace koru

namespace koru {

bool loadBank(PluginHost& host, const std::string& path, std::string& error) {
  if (!endsWithNoCase(path, ".opm")) return loadFxb(host, path, error);
  // Tone text bypasses the binary interface and needs the KORU object itself, which a host from
  // loadModule does not have.
  if (host.koru() == nullptr) {
    error = "a tone text bank (*.opm) needs KORU, not --plugin";
    return false;
  }
  std::string text;
  if (!readInputFile(path, kMaxBankBytes, text, error)) return false;
  // The text replaces the bank file's tones: what it leaves out plays the init tone, as in an
  // instance without a bank file.
  auto bank = std::make_unique<ToneBank>();
  for (ToneData& tone : *bank) tone.setInit();
  const uint32_t status = parseToneText(text, *bank);
  // The instrument gets the bank only after the whole text has parsed, so a faulty file leaves its
  // tones as they were.
  if (status == kToneTextOk) {
    host.koru()->instrument().setBank(*bank);
    return true;
  }
  // One status value carries both the line number, in the masked bits, and the kind of problem.
  error = path + ":" + std::to_string(status & kToneTextLineMask) + ": " + toneTextProblem(status);
  return false;
}

}  // namespace koru
