// The program's sound set-up on DirectSound: OpenSoundDevice and SetupEffects through the
// DirectSound back-end of the sound-output seam, against a recording stand-in for the
// DirectSound objects. The records DirectSound receives are checked against the SDK's own
// constants and GUIDs (the flags, the effect classes and interfaces), and the values
// against the program's shared data, in the order the calls are made.
#include <windows.h>  // first: the headers below build on its types

#include <dsound.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/sound_device.h"
#include "platform/win32/direct_sound_output.h"

namespace {

// Every fake records into this one list, so a single sequence shows the order of calls across the
// device, the buffer and the effect objects; the fixture clears it before each test.
std::vector<std::string> calls;
std::string failing;  // the call that fails

// The recorded name includes the call's arguments, so the failing string must match it whole, such
// as "Lock(0,4096,0)".
HRESULT Result(const std::string& call) {
  calls.push_back(call);
  return call == failing ? DSERR_GENERIC : DS_OK;
}

// Maps the effect classes and interfaces the set-up uses to short names; any other GUID shows up
// as "?" in the recorded calls.
std::string Name(REFGUID g) {
  if (IsEqualGUID(g, GUID_DSFX_WAVES_REVERB)) return "reverb";
  if (IsEqualGUID(g, GUID_DSFX_STANDARD_COMPRESSOR)) return "compressor";
  if (IsEqualGUID(g, IID_IDirectSoundFXWavesReverb8)) return "IWavesReverb8";
  if (IsEqualGUID(g, IID_IDirectSoundFXCompressor8)) return "ICompressor8";
  if (IsEqualGUID(g, IID_IDirectSoundBuffer8)) return "IDirectSoundBuffer8";
  return "?";
}

// The reference counts are fixed at 1 because the effect objects are members of FakeBuffer;
// GetAllParameters returns whatever SetAllParameters stored, which lets the seam's read-back be
// checked.
struct FakeReverb final : IDirectSoundFXWavesReverb {
  DSFXWavesReverb set{};
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(SetAllParameters)(const DSFXWavesReverb* p) override {
    set = *p;
    return Result("reverb.SetAllParameters");
  }
  STDMETHOD(GetAllParameters)(DSFXWavesReverb* p) override {
    *p = set;
    return DS_OK;
  }
};

struct FakeCompressor final : IDirectSoundFXCompressor {
  DSFXCompressor set{};
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(SetAllParameters)(const DSFXCompressor* p) override {
    set = *p;
    return Result("compressor.SetAllParameters");
  }
  STDMETHOD(GetAllParameters)(DSFXCompressor* p) override {
    *p = set;
    return DS_OK;
  }
};

// ring has the 65536 bytes the buffer description asks for; Lock hands out the requested span in
// one piece at ring + offset, with no second region, and Unlock expects that second region to stay
// empty.
struct FakeBuffer final : IDirectSoundBuffer8 {
  FakeReverb reverb;
  FakeCompressor compressor;
  uint8_t ring[65536] = {};
  // Returns this for any interface and records the requested interface's name, so the open
  // sequence shows which interface was asked for.
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    *out = this;
    return Result("QueryInterface(" + Name(iid) + ")");
  }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override {
    calls.push_back("Release");
    return 1;
  }
  STDMETHOD(GetCaps)(LPDSBCAPS) override { return Result("GetCaps"); }
  // Reports the play cursor as 12296 (three 4096-byte segments and 8 bytes), a value the
  // pass-through test expects to read back unchanged.
  STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD) override {
    *play = 4096 * 3 + 8;
    return Result("GetCurrentPosition");
  }
  STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return Result("GetFormat"); }
  STDMETHOD(GetVolume)(LPLONG) override { return Result("GetVolume"); }
  STDMETHOD(GetPan)(LPLONG) override { return Result("GetPan"); }
  STDMETHOD(GetFrequency)(LPDWORD) override { return Result("GetFrequency"); }
  STDMETHOD(GetStatus)(LPDWORD) override { return Result("GetStatus"); }
  STDMETHOD(Initialize)(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return Result("Initialize"); }
  STDMETHOD(Lock)
  (DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
   LPDWORD secondBytes, DWORD flags) override {
    *first = ring + offset;
    *firstBytes = bytes;
    *second = nullptr;
    *secondBytes = 0;
    return Result("Lock(" + std::to_string(offset) + "," + std::to_string(bytes) + "," +
                  std::to_string(flags) + ")");
  }
  STDMETHOD(Play)(DWORD r1, DWORD r2, DWORD flags) override {
    return Result("Play(" + std::to_string(r1) + "," + std::to_string(r2) + "," +
                  std::to_string(flags) + ")");
  }
  STDMETHOD(SetCurrentPosition)(DWORD p) override {
    return Result("SetCurrentPosition(" + std::to_string(p) + ")");
  }
  STDMETHOD(SetFormat)(LPCWAVEFORMATEX) override { return Result("SetFormat"); }
  STDMETHOD(SetVolume)(LONG) override { return Result("SetVolume"); }
  STDMETHOD(SetPan)(LONG) override { return Result("SetPan"); }
  STDMETHOD(SetFrequency)(DWORD) override { return Result("SetFrequency"); }
  STDMETHOD(Stop)() override { return Result("Stop"); }
  STDMETHOD(Unlock)(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) override {
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondBytes, 0u);
    return Result("Unlock(" + std::to_string(static_cast<uint8_t*>(first) - ring) + "," +
                  std::to_string(firstBytes) + ")");
  }
  STDMETHOD(Restore)() override { return Result("Restore"); }
  // Each descriptor is checked and given a result; clearing the chain with count 0 must pass a
  // null effects array.
  STDMETHOD(SetFX)(DWORD count, LPDSEFFECTDESC effects, LPDWORD results) override {
    std::string call = "SetFX(";
    for (DWORD i = 0; i < count; ++i) {
      EXPECT_EQ(effects[i].dwSize, sizeof(DSEFFECTDESC));
      EXPECT_EQ(effects[i].dwFlags, 0u);
      EXPECT_EQ(effects[i].dwReserved1, 0u);
      EXPECT_EQ(effects[i].dwReserved2, 0u);
      results[i] = DSFXR_LOCSOFTWARE;
      call += (i ? "," : "") + Name(effects[i].guidDSFXClass);
    }
    if (count == 0) {
      EXPECT_EQ(effects, nullptr);
    }
    return Result(call + ")");
  }
  STDMETHOD(AcquireResources)(DWORD, DWORD, LPDWORD) override { return Result("AcquireResources"); }
  // Hands out the stored effect object by class; the recorded name includes the index and the
  // requested interface, so the expected list pins both.
  STDMETHOD(GetObjectInPath)(REFGUID object, DWORD index, REFGUID iface, LPVOID* out) override {
    if (Name(object) == "reverb") *out = static_cast<IDirectSoundFXWavesReverb*>(&reverb);
    if (Name(object) == "compressor") *out = static_cast<IDirectSoundFXCompressor*>(&compressor);
    return Result("GetObjectInPath(" + Name(object) + "," + std::to_string(index) + "," +
                  Name(iface) + ")");
  }
};

// CreateSoundBuffer copies the description and its format, so the test can inspect them after
// OpenSoundDevice has returned.
struct FakeDevice final : IDirectSound8 {
  FakeBuffer buffer;
  HWND window = nullptr;
  DSBUFFERDESC desc{};
  WAVEFORMATEX format{};
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(CreateSoundBuffer)
  (LPCDSBUFFERDESC d, LPLPDIRECTSOUNDBUFFER out, IUnknown* outer) override {
    desc = *d;
    format = *d->lpwfxFormat;
    EXPECT_EQ(outer, nullptr);
    // Only the IUnknown methods are called on the buffer before it is asked for its 8
    // interface; their slots are the same in both.
    *out = reinterpret_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(&buffer));
    return Result("CreateSoundBuffer");
  }
  STDMETHOD(GetCaps)(LPDSCAPS) override { return Result("GetCaps"); }
  STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override {
    return Result("Duplicate");
  }
  STDMETHOD(SetCooperativeLevel)(HWND w, DWORD level) override {
    window = w;
    return Result("SetCooperativeLevel(" + std::to_string(level) + ")");
  }
  STDMETHOD(Compact)() override { return Result("Compact"); }
  STDMETHOD(GetSpeakerConfig)(LPDWORD) override { return Result("GetSpeakerConfig"); }
  STDMETHOD(SetSpeakerConfig)(DWORD) override { return Result("SetSpeakerConfig"); }
  STDMETHOD(Initialize)(LPCGUID) override { return Result("Initialize"); }
  STDMETHOD(VerifyCertification)(LPDWORD) override { return Result("VerifyCertification"); }
};

// soundOutputCreate is a plain function pointer, so the fixture's device is reached through this
// global, and CreateFakeOutput wraps it in the DirectSound back-end instead of creating a real
// device.
FakeDevice* device = nullptr;
int32_t CreateFakeOutput(SoundOutput** out) {
  *out = WrapDirectSound(device);
  return 0;
}

// Swaps the device factory in and restores it in TearDown, and resets soundBuffer to null so that
// only a successful open can set it again.
class DirectSoundSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    failing.clear();
    device = &fake;
    saved = soundOutputCreate;
    soundOutputCreate = CreateFakeOutput;
    soundBuffer = nullptr;
  }
  void TearDown() override { soundOutputCreate = saved; }
  FakeDevice fake;
  int32_t (*saved)(SoundOutput**) = nullptr;
  // The handle is never used as a window; the fake only stores it, so that it can be compared with
  // what was passed.
  HWND window = reinterpret_cast<HWND>(0x1234);
};

// No Create entry appears because CreateFakeOutput records nothing; after CreateSoundBuffer the
// buffer is asked for its 8 interface and the first reference is released.
const std::vector<std::string> OPEN_CALLS = {
    "SetCooperativeLevel(" + std::to_string(DSSCL_EXCLUSIVE) + ")",
    "CreateSoundBuffer",
    "QueryInterface(IDirectSoundBuffer8)",
    "Release",
};
// Compressor before reverb when the objects are fetched, and Play with reserved zeros and the
// looping flag.
const std::vector<std::string> SETUP_CALLS = {
    "Stop",
    "SetFX()",
    "SetFX(compressor)",
    "SetFX(reverb,compressor)",
    "GetObjectInPath(compressor,0,ICompressor8)",
    "compressor.SetAllParameters",
    "GetObjectInPath(reverb,0,IWavesReverb8)",
    "reverb.SetAllParameters",
    "Play(0,0," + std::to_string(DSBPLAY_LOOPING) + ")",
};

TEST_F(DirectSoundSetUp, DirectSoundReceivesTheBufferAndTheChainInOrder) {
  ASSERT_EQ(OpenSoundDevice(window), 0);
  EXPECT_EQ(calls, OPEN_CALLS);
  EXPECT_EQ(fake.window, window);
  EXPECT_EQ(fake.desc.dwSize, sizeof(DSBUFFERDESC));
  EXPECT_EQ(fake.desc.dwFlags,
            static_cast<DWORD>(DSBCAPS_CTRLFX | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS |
                               DSBCAPS_GETCURRENTPOSITION2));
  // The same size as the fake's ring, so every Lock offset the player uses stays inside it.
  EXPECT_EQ(fake.desc.dwBufferBytes, 65536u);
  EXPECT_EQ(fake.desc.dwReserved, 0u);
  EXPECT_TRUE(IsEqualGUID(fake.desc.guid3DAlgorithm, GUID_NULL));
  EXPECT_EQ(fake.format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(fake.format.nChannels, soundFormat.channels);
  EXPECT_EQ(fake.format.nSamplesPerSec, soundFormat.samplesPerSec);
  EXPECT_EQ(fake.format.nAvgBytesPerSec, soundFormat.avgBytesPerSec);
  EXPECT_EQ(fake.format.nBlockAlign, soundFormat.blockAlign);
  EXPECT_EQ(fake.format.wBitsPerSample, soundFormat.bitsPerSample);
  EXPECT_EQ(fake.format.cbSize, 0);

  // Only the calls SetupEffects makes are compared, not those of the open.
  calls.clear();
  ASSERT_EQ(SetupEffects(soundBuffer), 0);
  EXPECT_EQ(calls, SETUP_CALLS);
  const DSFXCompressor& c = fake.buffer.compressor.set;
  EXPECT_EQ(c.fGain, compressorParams.fGain);
  EXPECT_EQ(c.fAttack, compressorParams.fAttack);
  EXPECT_EQ(c.fRelease, compressorParams.fRelease);
  EXPECT_EQ(c.fThreshold, compressorParams.fThreshold);
  EXPECT_EQ(c.fRatio, compressorParams.fRatio);
  EXPECT_EQ(c.fPredelay, compressorParams.fPredelay);
  const DSFXWavesReverb& r = fake.buffer.reverb.set;
  EXPECT_EQ(r.fInGain, reverbParams.fInGain);
  EXPECT_EQ(r.fReverbMix, reverbParams.fReverbMix);
  EXPECT_EQ(r.fReverbTime, reverbParams.fReverbTime);
  EXPECT_EQ(r.fHighFreqRTRatio, reverbParams.fHighFreqRTRatio);
  // The seam's effect objects read back what DirectSound's hold.
  ReverbParams back{};
  // reverbEffect reads back through the DirectSound object, so this returns what the fake reverb
  // stored.
  ASSERT_EQ(reverbEffect->GetAllParameters(&back), 0);
  EXPECT_EQ(back.fReverbTime, reverbParams.fReverbTime);
}

// A DirectSound failure comes back as DirectSound's own result and stops the set-up where
// the program says it stops.
TEST_F(DirectSoundSetUp, FailuresComeBackAndStopTheSetUp) {
  // DSERR_GENERIC is E_FAIL, 0x80004005; OpenSoundDevice returns -1 but the error text must still
  // carry the DirectSound code in hex.
  failing = "CreateSoundBuffer";
  EXPECT_EQ(OpenSoundDevice(window), -1);
  EXPECT_NE(std::string(SoundDeviceError()).find("0x80004005"), std::string::npos)
      << SoundDeviceError();
  // Once the device is open again, a failing two-effect SetFX stops the set-up right after that
  // call, with no objects fetched and no Play.
  failing = "";
  ASSERT_EQ(OpenSoundDevice(window), 0);
  failing = "SetFX(reverb,compressor)";
  calls.clear();
  EXPECT_EQ(SetupEffects(soundBuffer), -1);
  EXPECT_EQ(calls, std::vector<std::string>(SETUP_CALLS.begin(), SETUP_CALLS.begin() + 4));
}

// What the player does with the buffer reaches DirectSound unchanged.
TEST_F(DirectSoundSetUp, ThePlayersCallsPassThrough) {
  ASSERT_EQ(OpenSoundDevice(window), 0);
  calls.clear();
  uint32_t cursor = 0;
  EXPECT_EQ(soundBuffer->GetCurrentPosition(&cursor), 0);
  EXPECT_EQ(cursor, 4096u * 3 + 8);
  void* region = nullptr;
  uint32_t bytes = 0;
  // 4096 * 5 = 20480; the flags reach DirectSound as 0.
  EXPECT_EQ(soundBuffer->Lock(4096 * 5, 4096, &region, &bytes), 0);
  EXPECT_EQ(region, fake.buffer.ring + 4096 * 5);
  EXPECT_EQ(bytes, 4096u);
  EXPECT_EQ(soundBuffer->Unlock(region, bytes), 0);
  // SOUND_PLAY_LOOPING arrives as DirectSound flags 1, with both reserved arguments 0.
  EXPECT_EQ(soundBuffer->Play(SOUND_PLAY_LOOPING), 0);
  EXPECT_EQ(soundBuffer->Stop(), 0);
  EXPECT_EQ(soundBuffer->SetCurrentPosition(0), 0);
  EXPECT_EQ(soundBuffer->Restore(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"GetCurrentPosition", "Lock(20480,4096,0)",
                                             "Unlock(20480,4096)", "Play(0,0,1)", "Stop",
                                             "SetCurrentPosition(0)", "Restore"}));
  // Unlike OpenSoundDevice's -1, a buffer call passes DirectSound's own failure code through, cast
  // to int32_t.
  failing = "Lock(0,4096,0)";
  EXPECT_EQ(soundBuffer->Lock(0, 4096, &region, &bytes), static_cast<int32_t>(DSERR_GENERIC));
}

}  // namespace
