// A small VST 2.4 host for tests: loads a plug-in module with dlopen, creates an instance through
// its entry point with a host callback of its own, and drives the dispatcher as hosts do.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst/midi_event_block.h"
#include "platform/vst/vst_abi.h"

namespace koru::test {

// What the host callback answers and what it saw; one per instance, reached through `user`.
struct HostState {
  intptr_t version = 2400;
  std::string directory;  // empty: no directory
  int wantMidiCalls = 0;
  // The editor window sizes asked for (audioMasterSizeWindow: width, height), all granted.
  std::vector<std::pair<int32_t, int32_t>> windowSizes{};
};

// The module KORU_MODULE names (an installed KORU.so, say), else the one the build made.
inline std::string koruModulePath(const char* built) {
  const char* named = std::getenv("KORU_MODULE");
  return named != nullptr ? named : built;
}

inline HostState* currentHost = nullptr;  // for the version request, made before `user` is set

inline intptr_t hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void*, float) {
  HostState* state = effect != nullptr && effect->user != nullptr
                         ? static_cast<HostState*>(effect->user)
                         : currentHost;
  switch (opcode) {
    case vst::audioMasterVersion:
      return state->version;
    case vst::audioMasterWantMidi:
      ++state->wantMidiCalls;
      return 1;
    case vst::audioMasterGetDirectory:
      return state->directory.empty() ? 0 : reinterpret_cast<intptr_t>(state->directory.c_str());
    case vst::audioMasterSizeWindow:
      state->windowSizes.emplace_back(index, static_cast<int32_t>(value));
      return 1;
    default:
      return 0;
  }
}

class Module {
 public:
  explicit Module(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(dlerror());
    entry = reinterpret_cast<vst::AEffect* (*)(vst::HostCallback)>(dlsym(handle, "VSTPluginMain"));
  }
  ~Module() { dlclose(handle); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  void* handle = nullptr;
  vst::AEffect* (*entry)(vst::HostCallback) = nullptr;
};

class Instance {
 public:
  Instance(Module& module, HostState& state) : host(state) {
    currentHost = &state;
    effect = module.entry(hostCallback);
    currentHost = nullptr;
    if (effect != nullptr) effect->user = &host;
  }
  ~Instance() {
    if (effect != nullptr) call(vst::effClose);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  std::string text(int32_t opcode, int32_t index = 0) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    buffer[255] = 0;
    call(opcode, index, 0, buffer);
    return buffer;
  }
  // Sends MIDI messages (status, d1, d2, deltaFrames) as one event block.
  void midi(const std::vector<std::array<int, 4>>& messages) {
    auto block = std::make_unique<vst::MidiEventBlock>();
    for (const auto& m : messages) block->add(m[3], m[0], m[1], m[2]);
    call(vst::effProcessEvents, 0, 0, block->list());
  }
  // A system exclusive message for the coming block.
  void sysex(int frame, const uint8_t* bytes, int size) {
    auto block = std::make_unique<vst::MidiEventBlock>();
    block->addSysEx(frame, bytes, size);
    call(vst::effProcessEvents, 0, 0, block->list());
  }
  // One block through processReplacing.
  std::vector<float> block(int32_t frames, std::vector<float>* right = nullptr) {
    std::vector<float> left(frames, 7.0f);
    std::vector<float> r(frames, 7.0f);
    float* outputs[2] = {left.data(), r.data()};
    effect->processReplacing(effect, nullptr, outputs, frames);
    if (right != nullptr) *right = r;
    return left;
  }

  HostState& host;
  vst::AEffect* effect = nullptr;
};

}  // namespace koru::test
