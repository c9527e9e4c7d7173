// The instrument as every shell sees it, made headless with a host that records what it is told:
// the panel's edits as the host hears them, the settings in the bank chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "tone/tone_parameters.h"

namespace koru {
namespace {

// What the instrument told its host, one line a call: "begin 11", "value 11 0.787", "end 11".
class RecordingHost : public InstrumentHost {
 public:
  void editStarts(int32_t parameter) override {
    calls.push_back("begin " + std::to_string(parameter));
  }
  void automate(int32_t parameter, float value) override {
    calls.push_back("value " + std::to_string(parameter) + " " + std::to_string(value));
  }
  void editEnds(int32_t parameter) override { calls.push_back("end " + std::to_string(parameter)); }
  std::vector<std::string> calls;
};

// A panel edit reaches the host as begin, value (the parameter's 0..1 value, as getParameter
// gives it: TL 100 of 127) and end, with the parameter's own index; the link's calls with an
// index that is no parameter (a button's tag, -1) reach no host, since a host takes every index
// it is given for a parameter of its own.
TEST(Instrument, PanelEditsReachTheHostAsParameterEdits) {
  RecordingHost host;
  Instrument instrument(&host);
  EditorLink& link = instrument;
  const int32_t tl = kToneParameters[11].field;  // M1 TL
  link.beginEdit(11);
  link.setToneField(tl, 100);
  link.parameterEdited(11);
  link.endEdit(11);
  EXPECT_EQ(host.calls, (std::vector<std::string>{
                            "begin 11", "value 11 " + std::to_string(100.0f / 127.0f), "end 11"}));
  EXPECT_EQ(instrument.getParameter(11), 100.0f / 127.0f);

  host.calls.clear();
  for (const int32_t notParameter : {-1, kToneParameterCount, 60, 1 << 20}) {
    link.beginEdit(notParameter);
    link.parameterEdited(notParameter);
    link.endEdit(notParameter);
  }
  EXPECT_TRUE(host.calls.empty());

  // Without a host the edits go nowhere, and the tone still changes.
  Instrument alone(nullptr);
  EditorLink& aloneLink = alone;
  aloneLink.beginEdit(11);
  aloneLink.setToneField(tl, 7);
  aloneLink.parameterEdited(11);
  aloneLink.endEdit(11);
  EXPECT_EQ(alone.parameterValue(11), 7);
}

// The bank chunk is the 9088 bytes of the bank while every setting has its default, and the bank
// with the settings block after it once one differs (GM mode here); a bank chunk without
// settings, set again, brings the defaults back, and one with them brings them.
TEST(Instrument, TheBankChunkCarriesSettingsOnlyWhenOneDiffers) {
  Instrument instrument(nullptr);
  void* data = nullptr;
  ASSERT_EQ(instrument.getChunk(&data, false), 9088);
  const std::vector<uint8_t> plain(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 9088);

  instrument.setGeneralMidi(true);
  const int32_t size = instrument.getChunk(&data, false);
  ASSERT_EQ(size, 9088 + 10);
  const auto* bytes = static_cast<const uint8_t*>(data);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 9088), plain) << "the bank is as before";
  EXPECT_EQ(std::memcmp(bytes + 9088, "KSet", 4), 0);
  const std::vector<uint8_t> withSettings(bytes, bytes + size);

  EXPECT_EQ(instrument.setChunk(plain.data(), 9088, false), 1);
  EXPECT_FALSE(instrument.generalMidi());
  EXPECT_EQ(instrument.setChunk(withSettings.data(), size, false), 1);
  EXPECT_TRUE(instrument.generalMidi());
}

}  // namespace
}  // namespace koru
