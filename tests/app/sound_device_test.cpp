// The program's sound device set-up: its data, the order of its calls and its failures,
// on recording stand-ins and on a real pull-callback buffer.
#include "app/sound_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream_sound_buffer.h"

namespace {

// Parses "{87FC0268-9A55-4360-95AA-004A1D9DE26C}".
SoundGuid ParseGuid(const char* text) {
  unsigned a, b, c, d[8];
  EXPECT_EQ(std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &a, &b, &c, &d[0], &d[1],
                        &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]),
            11);
  SoundGuid g{a, static_cast<uint16_t>(b), static_cast<uint16_t>(c), {}};
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(d[i]);
  return g;
}

// The format is the player's stream (48000 Hz, 16-bit stereo) and self-consistent, the
// buffer is the player's ring, and the record sizes are those of the 32-bit layouts the
// descriptions are given in.
TEST(SoundDeviceData, FormatAndBufferFitThePlayer) {
  EXPECT_EQ(soundFormat.formatTag, SOUND_FORMAT_PCM);
  EXPECT_EQ(soundFormat.samplesPerSec, SOUND_SAMPLE_RATE);
  EXPECT_EQ(soundFormat.channels * soundFormat.bitsPerSample, 2 * 8 * sizeof(int16_t));
  EXPECT_EQ(soundFormat.blockAlign, soundFormat.channels * soundFormat.bitsPerSample / 8);
  EXPECT_EQ(soundFormat.avgBytesPerSec, soundFormat.samplesPerSec * soundFormat.blockAlign);
  EXPECT_EQ(soundFormat.extraBytes, 0);

  EXPECT_EQ(soundBufferDesc.bufferBytes, SOUND_BUFFER_BYTES);
  EXPECT_EQ(soundBufferDesc.bufferBytes % SOUND_SEGMENT_BYTES, 0u);
  EXPECT_EQ(soundBufferDesc.format, &soundFormat);
  EXPECT_EQ(soundBufferDesc.algorithm3d, SOUND_GUID_NULL);
  EXPECT_EQ(soundBufferDesc.reserved, 0u);
  // Effects need CTRLFX; the others keep it playing in the background with an exact cursor.
  for (uint32_t cap : {SOUND_CAPS_CTRLFX, SOUND_CAPS_STICKYFOCUS, SOUND_CAPS_GLOBALFOCUS,
                       SOUND_CAPS_GETCURRENTPOSITION2})
    EXPECT_EQ(soundBufferDesc.flags & cap, cap) << cap;
  // Four 32-bit fields, a 32-bit pointer and a GUID; five 32-bit fields besides a GUID.
  EXPECT_EQ(soundBufferDesc.size, 4 * 4 + 4 + sizeof(SoundGuid));
  for (const SoundEffectDesc* d : {&reverbEffectDesc, &compressorEffectDesc}) {
    EXPECT_EQ(d->size, 4 * 4 + sizeof(SoundGuid));
    EXPECT_EQ(d->flags, 0u);
    EXPECT_EQ(d->reserved1, 0u);
    EXPECT_EQ(d->reserved2, 0u);
  }
}

TEST(SoundDeviceData, EffectClassesAndInterfacesAreTheCanonicalGuids) {
  const SoundGuid reverb = ParseGuid("{87FC0268-9A55-4360-95AA-004A1D9DE26C}");
  const SoundGuid compressor = ParseGuid("{EF011F79-4000-406D-87AF-BFFB3FC39D57}");
  EXPECT_EQ(reverbEffectDesc.effectClass, reverb);
  EXPECT_EQ(compressorEffectDesc.effectClass, compressor);
  EXPECT_EQ(SOUND_FX_IID_REVERB, ParseGuid("{46858C3A-0DC6-45E3-B760-D4EEF16CB325}"));
  EXPECT_EQ(SOUND_FX_IID_COMPRESSOR, ParseGuid("{4BBD1154-62F6-4E2C-A15C-D3B6C417F7A0}"));
  EXPECT_FALSE(reverb == compressor);
}

// Every parameter lies in the range its effect accepts, so no platform drops one.
TEST(SoundDeviceData, TheEffectsAcceptTheParameters) {
  EXPECT_TRUE(Reverb::IsValid(reverbParams));
  EXPECT_TRUE(Compressor::IsValid(compressorParams));
  Reverb reverb;
  EXPECT_EQ(reverb.SetAllParameters(reverbParams), 0);
  Compressor compressor;
  EXPECT_EQ(compressor.SetAllParameters(compressorParams), 0);
}

bool SameReverb(const ReverbParams& a, const ReverbParams& b) {
  return a.fInGain == b.fInGain && a.fReverbMix == b.fReverbMix && a.fReverbTime == b.fReverbTime &&
         a.fHighFreqRTRatio == b.fHighFreqRTRatio;
}
bool SameCompressor(const CompressorParams& a, const CompressorParams& b) {
  return a.fGain == b.fGain && a.fAttack == b.fAttack && a.fRelease == b.fRelease &&
         a.fThreshold == b.fThreshold && a.fRatio == b.fRatio && a.fPredelay == b.fPredelay;
}

// A buffer that records the calls SetupEffects makes and fails the one it is told to.
struct RecordingBuffer final : FxSoundBuffer {
  std::vector<std::string> calls;
  std::string failing;  // the call that returns -1

  int32_t Result(const std::string& call) {
    calls.push_back(call);
    return call == failing ? -1 : 0;
  }
  static std::string ClassName(const SoundGuid& g) {
    return g == SOUND_FX_CLASS_REVERB       ? "reverb"
           : g == SOUND_FX_CLASS_COMPRESSOR ? "compressor"
                                            : "?";
  }

  struct Reverb final : SoundReverbFx {
    RecordingBuffer* owner;
    ReverbParams set{};
    int32_t SetAllParameters(const ReverbParams* p) override {
      set = *p;
      return owner->Result("reverb.SetAllParameters");
    }
    int32_t GetAllParameters(ReverbParams* p) override {
      *p = set;
      return 0;
    }
  } reverb;
  struct Compressor final : SoundCompressorFx {
    RecordingBuffer* owner;
    CompressorParams set{};
    int32_t SetAllParameters(const CompressorParams* p) override {
      set = *p;
      return owner->Result("compressor.SetAllParameters");
    }
    int32_t GetAllParameters(CompressorParams* p) override {
      *p = set;
      return 0;
    }
  } compressor;

  // The thread's preparation for effect objects is recorded among the buffer's calls.
  static inline RecordingBuffer* recording = nullptr;
  RecordingBuffer() {
    reverb.owner = this;
    compressor.owner = this;
    recording = this;
    effectObjectsInit = [] { recording->Result("InitializeEffectObjects"); };
  }
  ~RecordingBuffer() {
    effectObjectsInit = InitializeEffectObjects;
    recording = nullptr;
  }

  int32_t GetCurrentPosition(uint32_t*) override { return Result("GetCurrentPosition"); }
  int32_t Lock(uint32_t, uint32_t, void**, uint32_t*) override { return Result("Lock"); }
  int32_t Unlock(void*, uint32_t) override { return Result("Unlock"); }
  int32_t Play(uint32_t flags) override { return Result("Play(" + std::to_string(flags) + ")"); }
  int32_t Stop() override { return Result("Stop"); }
  int32_t SetCurrentPosition(uint32_t) override { return Result("SetCurrentPosition"); }
  int32_t Restore() override { return Result("Restore"); }
  int32_t SetFX(uint32_t count, const SoundEffectDesc* effects, uint32_t*) override {
    std::string call = "SetFX(";
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(effects[i].size, 32u);
      call += (i ? "," : "") + ClassName(effects[i].effectClass);
    }
    return Result(call + ")");
  }
  int32_t GetObjectInPath(const SoundGuid& effectClass, uint32_t index, const SoundGuid& iface,
                          void** object) override {
    std::string name = ClassName(effectClass);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(iface, name == "reverb" ? SOUND_FX_IID_REVERB : SOUND_FX_IID_COMPRESSOR);
    if (name == "reverb") *object = static_cast<SoundReverbFx*>(&reverb);
    if (name == "compressor") *object = static_cast<SoundCompressorFx*>(&compressor);
    return Result("GetObjectInPath(" + name + ")");
  }
};

const std::vector<std::string> SETUP_CALLS = {
    "Stop",
    "SetFX()",
    "InitializeEffectObjects",
    "SetFX(compressor)",
    "SetFX(reverb,compressor)",
    "GetObjectInPath(compressor)",
    "compressor.SetAllParameters",
    "GetObjectInPath(reverb)",
    "reverb.SetAllParameters",
    "Play(1)",
};

TEST(SetupEffects, CallsInOrderAndPlaysLooping) {
  RecordingBuffer buffer;
  EXPECT_EQ(SetupEffects(&buffer), 0);
  EXPECT_EQ(buffer.calls, SETUP_CALLS);
  EXPECT_TRUE(SameReverb(buffer.reverb.set, reverbParams));
  EXPECT_TRUE(SameCompressor(buffer.compressor.set, compressorParams));
}

// Which failures stop the set-up (no Play afterwards) and which it passes over.
TEST(SetupEffects, FailingSteps) {
  struct Case {
    const char* failing;
    int32_t result;
    size_t callsMade;  // of SETUP_CALLS
  };
  const Case cases[] = {
      {"Stop", -1, 1},
      {"SetFX()", 0, 10},  // clearing is not checked
      {"SetFX(compressor)", -1, 4},
      {"SetFX(reverb,compressor)", -1, 5},
      {"GetObjectInPath(compressor)", -1, 6},
      {"compressor.SetAllParameters", 0, 10},  // ignored
      {"GetObjectInPath(reverb)", -1, 8},
      {"reverb.SetAllParameters", 0, 10},  // ignored
      {"Play(1)", 0, 10},                  // not checked
  };
  for (const Case& c : cases) {
    RecordingBuffer buffer;
    buffer.failing = c.failing;
    EXPECT_EQ(SetupEffects(&buffer), c.result) << c.failing;
    EXPECT_EQ(buffer.calls,
              std::vector<std::string>(SETUP_CALLS.begin(), SETUP_CALLS.begin() + c.callsMade))
        << c.failing;
  }
}

// On the real pull-callback buffer the chain ends up as reverb then compressor with the
// program's parameters, and the buffer plays.
TEST(SetupEffects, OnAStreamBufferLeavesTheChainSetAndTheBufferPlaying) {
  auto buffer = std::make_unique<StreamSoundBuffer>();
  ASSERT_EQ(SetupEffects(buffer.get()), 0);
  EXPECT_TRUE(buffer->IsPlaying());
  EffectType types[EFFECTS_MAX];
  ASSERT_EQ(buffer->Chain().GetEffects(types), 2u);
  EXPECT_EQ(types[0], EFFECT_REVERB);
  EXPECT_EQ(types[1], EFFECT_COMPRESSOR);
  ReverbParams r;
  ASSERT_EQ(buffer->Chain().GetReverbParams(0, &r), 0);
  EXPECT_TRUE(SameReverb(r, reverbParams));
  CompressorParams c;
  ASSERT_EQ(buffer->Chain().GetCompressorParams(1, &c), 0);
  EXPECT_TRUE(SameCompressor(c, compressorParams));
  // Set up again while it plays: it stops first, so the chain can be replaced.
  ASSERT_EQ(SetupEffects(buffer.get()), 0);
  EXPECT_EQ(buffer->Chain().GetEffects(nullptr), 2u);
}

// The offline chain that renderers and checks build with SetProgramEffects sounds exactly
// like the chain SetupEffects puts on a buffer.
TEST(SetupEffects, TheOfflineChainSoundsLikeTheBuffersChain) {
  auto buffer = std::make_unique<StreamSoundBuffer>();
  constexpr uint32_t FRAMES = SOUND_BUFFER_BYTES / 4;
  std::vector<int16_t> in(2 * FRAMES), live(in.size()), offline(in.size());
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>((i * 7919 % 20011) - 10005);
  for (uint32_t offset = 0; offset < SOUND_BUFFER_BYTES; offset += SOUND_SEGMENT_BYTES) {
    void* region;
    uint32_t bytes;
    ASSERT_EQ(buffer->Lock(offset, SOUND_SEGMENT_BYTES, &region, &bytes), 0);
    std::memcpy(region, reinterpret_cast<const uint8_t*>(in.data()) + offset, bytes);
    ASSERT_EQ(buffer->Unlock(region, bytes), 0);
  }
  ASSERT_EQ(SetupEffects(buffer.get()), 0);
  for (uint32_t f = 0; f < FRAMES; f += EFFECTS_BLOCK_FRAMES)
    buffer->Render(&live[2 * f], EFFECTS_BLOCK_FRAMES);
  EffectsChain chain;
  ASSERT_EQ(SetProgramEffects(chain), 0);
  for (uint32_t f = 0; f < FRAMES; f += EFFECTS_BLOCK_FRAMES)
    chain.Process(&in[2 * f], &offline[2 * f], EFFECTS_BLOCK_FRAMES);
  EXPECT_EQ(live, offline);
  EXPECT_NE(live, in);  // the chain does change the sound
}

// A device stand-in: records what OpenSoundDevice asks of it and fails where told.
struct RecordingDevice final : SoundOutput {
  static inline std::vector<std::string> calls;
  static inline std::string failing;
  static inline void* window;
  static inline const SoundBufferDesc* desc;
  StreamSoundBuffer buffer;

  static int32_t Create(SoundOutput** device) {
    calls.push_back("Create");
    if (failing == "Create") return -1;
    static RecordingDevice instance;
    *device = &instance;
    return 0;
  }
  int32_t SetCooperativeLevel(void* w, uint32_t level) override {
    window = w;
    calls.push_back("SetCooperativeLevel(" + std::to_string(level) + ")");
    return failing == "SetCooperativeLevel" ? -1 : 0;
  }
  int32_t CreateSoundBuffer(const SoundBufferDesc* d, FxSoundBuffer** out) override {
    desc = d;
    calls.push_back("CreateSoundBuffer");
    if (failing == "CreateSoundBuffer") return -1;
    *out = &buffer;
    return 0;
  }
};

TEST(OpenSoundDevice, CallsAndFailures) {
  auto saved = soundOutputCreate;
  soundOutputCreate = RecordingDevice::Create;
  int window = 0;
  struct Case {
    const char* failing;
    int32_t result;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"", 0, {"Create", "SetCooperativeLevel(3)", "CreateSoundBuffer"}},
      {"Create", -1, {"Create"}},
      {"SetCooperativeLevel", -1, {"Create", "SetCooperativeLevel(3)"}},
      {"CreateSoundBuffer", -1, {"Create", "SetCooperativeLevel(3)", "CreateSoundBuffer"}},
  };
  for (const Case& c : cases) {
    RecordingDevice::calls.clear();
    RecordingDevice::failing = c.failing;
    soundBuffer = nullptr;
    EXPECT_EQ(OpenSoundDevice(&window), c.result) << c.failing;
    EXPECT_EQ(RecordingDevice::calls, c.calls) << c.failing;
    if (c.result == 0) {
      EXPECT_EQ(RecordingDevice::window, &window);
      EXPECT_EQ(RecordingDevice::desc, &soundBufferDesc);
      EXPECT_NE(soundDevice, nullptr);
      EXPECT_NE(soundBuffer, nullptr);
      EXPECT_STREQ(SoundDeviceError(), "");
    } else {
      EXPECT_STRNE(SoundDeviceError(), "") << c.failing;
    }
  }
  soundOutputCreate = saved;
}

}  // namespace
