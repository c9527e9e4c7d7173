// The tone driver: turns MIDI notes, controllers and program changes into OPM register writes for
// the chip's eight channels (voices), using a bank of 128 tones and per-MIDI-channel state.
// The plug-in owns one per instance. Every MIDI entry point and the control tick run on the audio
// thread; other threads touch only single tone fields of the bank (see ToneData).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "chip/opm_chip.h"
#include "driver/channel_state.h"
#include "driver/voice_state.h"
#include "files/drum_kit.h"
#include "files/s98_logger.h"
#include "hardware/gmc_interface.h"
#include "tone/tone_bank.h"
#include "tone/tone_data.h"
#include "tone/tone_parameters.h"

namespace koru {

// An ordered list of voice numbers with room for all eight; the front is the oldest entry.
class VoiceList {
 public:
  int32_t size() const { return count; }
  bool empty() const { return count == 0; }
  int32_t operator[](int32_t i) const { return items[i]; }
  int32_t front() const { return items[0]; }
  void pushBack(int32_t voice) { items[count++] = voice; }
  int32_t popFront() {
    const int32_t voice = items[0];
    removeAt(0);
    return voice;
  }
  // Removes the voice wherever it is; false when it is not in the list.
  bool remove(int32_t voice) {
    for (int32_t i = 0; i < count; ++i) {
      if (items[i] == voice) {
        removeAt(i);
        return true;
      }
    }
    return false;
  }
  void removeAt(int32_t i) {
    for (int32_t j = i + 1; j < count; ++j) items[j - 1] = items[j];
    --count;
  }
  void clear() { count = 0; }

 private:
  std::array<int32_t, 8> items{};
  int32_t count = 0;
};

class ToneDriver {
 public:
  static constexpr int32_t kTones = kBankSize;
  static constexpr int32_t kChannels = 16;
  static constexpr int32_t kVoices = 8;
  static constexpr int32_t kDrumProgram = kTones;

  explicit ToneDriver(OpmChip* chip);
  ToneDriver(const ToneDriver&) = delete;
  ToneDriver& operator=(const ToneDriver&) = delete;

  // --- State (tone bank, channels, voices) ---
  void resetChannel(int32_t channel);
  void resetChannelOverrides(int32_t channel);
  // The bank tone with the channel's overrides: "init" defaults, then every overridable field from
  // the overlay unless it is -1, else from bank[program]. SLOT and the name stay "init".
  ToneData effectiveTone(int32_t channel, int32_t program) const;
  // One field of that tone, for callers that need only a few.
  // A voice playing drum note n has the program kDrumProgram + n: its tone is the kit's, and no
  // channel override reaches it.
  int32_t effectiveField(int32_t channel, int32_t program, int32_t index) const {
    if (program >= kDrumProgram) [[unlikely]]
      return drumTones[program & (kTones - 1)].get(index);
    if (!ToneData::isOverridable(index)) return initField(index);
    const int32_t override = channels[channel].overlay.get(index);
    return override != -1 ? override : bank[program & (kTones - 1)].get(index);
  }
  // A field of the "init" tone.
  static int32_t initField(int32_t index);

  // Compressor settings of a channel, handed to the chip's level detector of that channel.
  void setCompressorSource(int32_t channel, int32_t value);
  void setCompressorThreshold(int32_t channel, int32_t value);
  void setCompressorAttack(int32_t channel, int32_t value);
  void setCompressorRelease(int32_t channel, int32_t value);
  void setCompressorDepth(int32_t channel, int32_t value);

  // --- Register writer ---
  void writeRegister(int32_t reg, int32_t data) {
    // The S98 log and a real chip get the write first, then the emulator's queue; without
    // either, only their two flags are read.
    if (recording || hardware != nullptr) [[unlikely]] {
      writeToLogAndDevice(reg, data);
    }
    chip->enqueueWrite(static_cast<uint8_t>(reg), static_cast<uint8_t>(data), curOffset);
  }
  // A register the emulator keeps per voice (0x01-0x04, 0x0F, 0x18, 0x19, 0x1B): the voice is
  // selected with 0x00 first, then the register is written.
  void writeVoiceRegister(int32_t voice, int32_t reg, int32_t data) {
    writeRegister(0x00, voice);
    writeRegister(reg, data);
  }
  void writeOperators(int32_t voice);
  void writePan(int32_t pan, int32_t voice);
  // The same from the tone's feedback level and connection: the chip's own left/right enables
  // for a real chip (hard left below 32, hard right above 96), and the emulator's continuous pan.
  // A drum note's own pan is moved by the channel's: the channel's centre leaves it as it is.
  void writePan(int32_t pan, int32_t voice, int32_t fl, int32_t con) {
    if (isDrumVoice(voices[voice])) [[unlikely]] {
      pan =
          clampTo(int64_t{drumNotes[voices[voice].program & (kTones - 1)].pan} + pan - 64, 0, 127);
    }
    const int32_t sides = pan < 32 ? 0x40 : pan > 96 ? 0x80 : 0xC0;
    writeRegister(0x20 + voice, ((fl & 7) << 3) | (con & 7) | sides);
    writeVoiceRegister(voice, 0x03, pan & 0xFF);
  }
  void writePitch(int32_t voice);
  void writePitch(int32_t voice, int64_t envelopePitch);
  // The envelopes' share of the voice's pitch, evaluated now: depth * value * 32 summed over
  // those aimed at the pitch.
  int64_t envelopePitch(int32_t voice);
  // The pitch the voice plays in 1/65536 semitone, before the chip's range holds it: note, bend,
  // tuning, portamento, software LFOs, envelopes, clock correction; kNoPitch when there is no
  // note to follow.
  static constexpr int64_t kNoPitch = INT64_MIN;
  int64_t pitchOf(int32_t voice, int64_t envelopePitch) const;
  // Octaves a pitch above the chip's top key code is played lower, with every operator's
  // multiple raised as many octaves.
  static int32_t octaveShiftFor(int64_t pitch);
  void writeLfoWave(int32_t voice);
  // TL steps (0.75 dB) added to operator slot s of the voice: velocity, volume and expression
  // (when they cannot go to the emulator's registers), compressor, software LFOs, envelopes.
  int32_t extraAttenuation(int32_t voice, int32_t slot);
  void writeOperatorLevel(int32_t base, int32_t voice, int32_t slot);
  static float velocityCurve(int32_t velocity, int32_t sense);
  // The tone's TL of slot s moved by the channel's level controller, clamped to 0..127.
  int32_t baseLevel(const ToneData& eff, int32_t channel, int32_t slot) const;
  // The same from the slot's TL.
  int32_t baseLevel(int32_t tl, int32_t channel, int32_t slot) const {
    return clampTo(int64_t{tl} + coarseOffset(channels[channel].levelOffset[slot]), 0, 127);
  }

  // --- Notes and voices ---
  void noteOn(int32_t channel, int32_t note, int32_t velocity);
  void noteOff(int32_t channel, int32_t note);
  int32_t allocateVoice(int32_t forced, int32_t channel, int32_t note, int32_t velocity);
  int32_t takeVoice();
  int32_t findVoice(int32_t channel, int32_t note) const;
  void allNotesOff(int32_t channel);
  void allSoundOff(int32_t channel);
  void setVoiceMode(bool poly);
  void silenceAll();
  // Key off (0x08) or damp (0x09) of the voice; its key is up afterwards.
  void writeKeyOff(int32_t voice, int32_t reg = 0x08);

  // --- General MIDI mode ---
  // GM System On (true) and Off: every channel stops and starts over; in GM mode channel 10
  // plays the drum kit, controllers follow General MIDI, the sustain pedal holds notes.
  void setGeneralMidi(bool on);
  // The kit's tones as the drum notes play them, each note's level in its own copy.
  // Host thread, before the audio starts.
  void setDrumKit(const DrumKit& kit);
  static bool isDrumVoice(const VoiceState& voice) { return voice.program >= kDrumProgram; }

  // --- S98 log ---
  void startLog();
  void stopLog();
  void markLoop();
  bool isLogReady() const;
  // The chip clock in Hz of the current selection, as an S98 header and a real chip want it.
  uint32_t chipClockHz() const;

  // --- Tone text files (editor's thread; an import goes through the plug-in's hand-over) ---
  uint32_t exportToneText(const std::string& path) const;

  // --- Control tick and controllers ---
  // The periodic control routine, once per 10 ms of audio, writes stamped at offset 0.
  void tick();
  static void envelopeStep(EnvelopeState& state);
  // The targets or depths of the channel's envelopes changed (the tick caches them per voice).
  void envelopeSettingsChanged(int32_t channel);
  // Returns whether the driver took the controller; the shell handles the others.
  bool controlChange(int32_t channel, int32_t controller, int32_t value);
  void programChange(int32_t channel, int32_t program);
  void pitchBend(int32_t channel, int32_t value);

  int32_t curOffset = 0;
  bool polyMode = true;
  OpmChip* chip;
  int32_t clockIndex = 0;  // 0 = 3.58 MHz, 1 = 4 MHz, 2 = 3.579545 MHz
  VoiceList activeVoices;
  VoiceList freeVoices;
  std::array<VoiceState, kVoices> voices;
  std::array<ChannelState, kChannels> channels;
  ToneBank bank;
  // Not owned; set and cleared by the plug-in on a host thread (open and close), read on the
  // audio thread.
  std::atomic<GmcInterface*> hardware = nullptr;
  std::unique_ptr<S98Logger> logger;
  // Set and cleared on the audio thread (controller 119), cleared by a stop at suspend on a host
  // thread; read by both.
  std::atomic<bool> recording = false;
  // Samples rendered since the S98 start: 64 bits, so it never wraps in a session.
  uint64_t sampleCounter = 0;
  // How many times startLog ran (audio thread): a finished log taken over by the editor belongs
  // to the recording it counted.
  uint32_t logStarts = 0;
  double timeUnitsPerSecond = 1000.0;
  bool reuseOff = true;
  bool generalMidi = false;
  // Per drum note: its tone with the note's level; its key, pan and exclusive class.
  std::array<ToneData, kTones> drumTones;
  std::array<DrumNote, kTones> drumNotes;

 private:
  // Volume and expression go to the emulator's per-voice registers unless a real chip or the
  // S98 log must hear them, in which case they are folded into the carriers' TL.
  bool levelsInTl() const { return hardware != nullptr || recording; }
  void writeToLogAndDevice(int32_t reg, int32_t data);
  void writeOperators(int32_t voice, const ToneData& eff);
  void writePan(int32_t pan, int32_t voice, const ToneData& eff);
  int32_t extraAttenuation(int32_t voice, int32_t slot, const ToneData& eff);
  float attenuationBeforeEnvelopes(int32_t voice, int32_t slot, int32_t carrier);
  static float levelBeforeEnvelopes(VoiceState& v, const ChannelState& c, int32_t voice,
                                    int32_t slot, int32_t carrier, bool inTl);
  // The same for the four slots (carriers: bit s for slot s).
  void attenuationBeforeEnvelopes(int32_t voice, int32_t carrierSlots,
                                  std::array<float, 4>& attenuation);
  // Velocity (through the slot's sense) and volume times expression, in TL steps.
  static float velocityAndVolume(int32_t velocity, int32_t sense, int32_t vol, int32_t expr);
  static float log2Squared(float x);
  // A sum of TL steps rounded to whole steps. Levels clamp to 0..127, so the sum is held to 2^24
  // steps first: envelopes pushed far past their levels by a live edit, or a compressor at the
  // end of its range, cannot make the conversion overflow; a sum that is not a number is silence.
  static int32_t roundSteps(float sum) {
    constexpr float kLimit = 16777216.0f;
    const float rounded = sum + 0.5f;
    if (!(rounded < kLimit)) return static_cast<int32_t>(kLimit);
    if (rounded < -kLimit) return -static_cast<int32_t>(kLimit);
    return static_cast<int32_t>(rounded);
  }
  void writeLevelRegister(int32_t base, int32_t voice, int32_t slot, int32_t extra) {
    writeRegister(0x60 + 8 * slot + voice, std::clamp(base + extra, 0, 127));
  }
  void writeLevels(int32_t voice, const std::array<float, 4>& attenuation);
  void writeOperatorLevel(int32_t base, int32_t voice, int32_t slot, const ToneData& eff);
  void writeOperatorRegister(int32_t base, int32_t voice, int32_t slot, const ToneData& eff);
  void releaseEnvelopes(VoiceState& voice);
  // A real chip has one LFO: with a device attached only MIDI channel 1 sets it.
  bool setsChipLfo(int32_t channel) const;
  // The compressor's attenuation of the channel's carriers in TL steps: -8 * log2(g^2 * makeup)
  // from the chip's detector gain g, 0 while g is not above 0 (no sources: -1).
  float compressorAttenuation(int32_t channel) const;
  void writeVoiceLevels(int32_t voice);
  void writeChannelLevel(int32_t channel, int32_t reg, int32_t value);
  void writeChannelOperatorRegister(int32_t channel, int32_t base, int32_t slot);
  void setChannelPan(int32_t channel, int32_t pan);
  bool controlChangeCommon(int32_t channel, int32_t controller, int32_t value);
  bool controlChangeGeneralMidi(int32_t channel, int32_t controller, int32_t value);
  void dataEntryGeneralMidi(int32_t channel, int32_t value);
  void resetControllersGeneralMidi(int32_t channel);
  void setSustain(int32_t channel, bool down);
  // Writes the pitch of every voice of the channel again (bend or tuning changed).
  void writeChannelPitch(int32_t channel);
  void drumNoteOn(int32_t channel, int32_t note, int32_t velocity);
  // Damps the channel's drum voices of an exclusive class: a new note of the class cuts them.
  void cutExclusiveClass(int32_t channel, int32_t exclusiveClass);
  // The register writes and per-voice state of a note starting on voice v with tone eff: LFOs,
  // envelopes, levels, pan, pitch and, when keyOn, the key-on of the tone's SLOT operators.
  void startVoice(int32_t v, const ToneData& eff, bool keyOn, int32_t slots);
  // Moves voice v from the sounding list to the free one.
  void freeVoice(int32_t v);
  bool controlChangeNormal(int32_t channel, int32_t controller, int32_t value);
  bool controlChangeDirect(int32_t channel, int32_t controller, int32_t value);
  bool directToneEdit(int32_t channel, int32_t controller, int32_t value);
  bool softLfoControl(int32_t channel, int32_t controller, int32_t value);
  bool envelopeControl(int32_t channel, int32_t controller, int32_t value);
  bool compressorControl(int32_t channel, int32_t controller, int32_t value);
  // Calls write(voice) for every voice that belongs to the channel, sounding or not.
  template <typename Write>
  void forChannelVoices(int32_t channel, Write&& write) {
    for (int32_t voice = 0; voice < kVoices; ++voice) {
      if (voices[voice].channel == channel) write(voice);
    }
  }
  int32_t storeEdit(int32_t channel, int32_t field, int32_t value, int32_t maximum, bool inverted);
  void dataEntry(int32_t channel, int32_t value);
  void setChipClock(int32_t index);
  // Writes reg <- voice for every sounding voice of the channel and frees it.
  void stopVoices(int32_t channel, int32_t reg);
  void updateMakeupGain(int32_t channel);
  // Milliseconds since the S98 start of a write made now.
  int32_t logTime() const;
};

}  // namespace koru
