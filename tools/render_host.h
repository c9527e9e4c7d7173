// The host side of koru-render: one VST 2.4 instrument instance (KORU linked in, or any module
// loaded from a file), driven through the binary interface as a host does, rendering a MIDI song
// block by block. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst/vst_abi.h"
#include "tools/input_file.h"
#include "tools/midi_file.h"

namespace koru {

class KORU;
using EditorMaker = void (*)(KORU& instance);

class PluginHost {
 public:
  // KORU itself, linked into the program; with an editor maker it has its editor.
  static std::unique_ptr<PluginHost> createKoru(std::string& error,
                                                EditorMaker makeEditor = nullptr);
  // Any VST 2.4 instrument module; an empty result and the reason when it is not one.
  static std::unique_ptr<PluginHost> loadModule(const std::string& path, std::string& error);
  ~PluginHost();

  vst::AEffect* effect() { return aeffect; }
  KORU* koru() { return koruInstance; }  // null for other plug-ins
  intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                float opt = 0.0f);

 private:
  PluginHost() = default;
  vst::AEffect* aeffect = nullptr;
  KORU* koruInstance = nullptr;
  void* module = nullptr;
};

struct RenderSettings {
  int32_t sampleRate = 44100;
  int32_t blockSize = 512;
  double maxTail = 10.0;      // seconds rendered after the song's end at most
  double maxLength = 3600.0;  // seconds rendered at most, song and tail; a longer song is cut
  double silenceEnd = 0.5;    // seconds of silence after the song's end that stop the render
  bool recordS98 = false;     // controller 119 around the song (KORU)
};

struct RenderStats {
  int64_t frames = 0;
  float peak = 0.0f;
  int64_t clipped = 0;
};

// Called with each rendered block (left, right, frame count); returns false to abort.
using BlockSink = std::function<bool(const float*, const float*, int32_t)>;
// Called now and then with the seconds rendered so far.
using ProgressSink = std::function<void(double)>;

// Plays the song: open, rate, block size, resume, events and blocks, suspend. Each event reaches
// the plug-in in the block that holds its sample, with its offset there as deltaFrames.
RenderStats renderSong(PluginHost& host, const MidiSong& song, const RenderSettings& settings,
                       const BlockSink& sink, const ProgressSink& progress = {});

// A VST bank file with an opaque chunk ("CcnK" ... "FBCh"), handed to the plug-in's setChunk.
bool loadFxb(PluginHost& host, const std::string& path, std::string& error);

// A bank by its file name: tone text (*.opm, KORU only) straight into the tone bank, anything else
// as a VST bank file.
bool loadBank(PluginHost& host, const std::string& path, std::string& error);

}  // namespace koru
