// A block of MIDI events as a host hands it to a plug-in with effProcessEvents: the interface's
// VstEvents record with room for up to kCapacity events, and the events it points at. Fixed
// capacity, so refilling it never allocates. The hosts of this project use it: koru-render, the
// tests and the benchmarks. One thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/vst/vst_abi.h"

namespace vst {

class MidiEventBlock {
 public:
  static constexpr int32_t kCapacity = 256;

  MidiEventBlock() = default;
  MidiEventBlock(const MidiEventBlock&) = delete;  // the record points into the block itself
  MidiEventBlock& operator=(const MidiEventBlock&) = delete;

  void clear() { record.numEvents = 0; }
  int32_t size() const { return record.numEvents; }
  bool full() const { return record.numEvents == kCapacity; }

  // Appends a channel message (status and two data bytes) at deltaFrames; false, adding
  // nothing, when the block is full.
  bool add(int32_t deltaFrames, int32_t status, int32_t data1, int32_t data2) {
    if (full()) return false;
    VstMidiEvent& event = events[record.numEvents];
    event = VstMidiEvent{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    record.events[record.numEvents] = reinterpret_cast<VstEvent*>(&event);
    ++record.numEvents;
    return true;
  }

  // Appends a system exclusive message; its bytes stay the caller's and must outlive the call
  // that hands the block over. False, adding nothing, when the block is full.
  bool addSysEx(int32_t deltaFrames, const uint8_t* bytes, int32_t size) {
    if (full()) return false;
    VstMidiSysexEvent& event = sysexEvents[record.numEvents];
    event = VstMidiSysexEvent{};
    event.type = kVstSysExType;
    event.byteSize = sizeof(VstMidiSysexEvent);
    event.deltaFrames = deltaFrames;
    event.dumpBytes = size;
    event.sysexDump = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    record.events[record.numEvents] = reinterpret_cast<VstEvent*>(&event);
    ++record.numEvents;
    return true;
  }

  // The record to hand over: the count, a reserved word, then one pointer per event.
  VstEvents* list() { return reinterpret_cast<VstEvents*>(&record); }

 private:
  // The interface declares the pointer array with two entries and lets numEvents say how many
  // follow; here it has its full length.
  struct Record {
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    VstEvent* events[kCapacity] = {};
  };
  static_assert(offsetof(Record, events) == offsetof(VstEvents, events));

  Record record;
  std::array<VstMidiEvent, kCapacity> events{};
  std::array<VstMidiSysexEvent, kCapacity> sysexEvents{};  // event i is in one of the two arrays
};

}  // namespace vst
