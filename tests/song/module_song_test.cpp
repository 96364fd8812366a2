// A song from a tracker's module: a small module built here, a manifest mapping two of its
// samples to Patches, and what songbuild makes of it; and the manifest's and the module's
// mistakes, each refused with the file and the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "synth/patch.h"
#include "synth/patch_text.h"
#include "synth/prepare.h"
#include "tests/player/xm_builder.h"
#include "tools/songbuild/build.h"
#include "tools/songbuild/module_song.h"

namespace {

using namespace songbuild;
using xmtest::XmSample;
using xmtest::XmSong;

// These are the Patch texts the fixture writes to patches/tone.patch and patches/hiss.patch; the
// first test expects them to render 512 and 1024 frames.
const char TONE[] = "length 1\nsine frequency=880 amplitude=8000\nend\n";
const char HISS[] = "length 2\nnoise amplitude=9000\nend\n";
const char MANIFEST[] =
    "# two Patches fill two samples\n"
    "module    tune.xm\n"
    "title     Small Tune\n"
    "composer  Nobody\n"
    "event     Party 2026\n"
    "greetings Hi to A, B\n"
    "credits   Music A, code B\n"
    "patch hiss  instrument 2 sample 0\n"
    "patch tone  instrument 1 sample 1\n";

// Builds a 16-bit ramp. The sample header holds lengths and loop points in bytes, so each frame
// count is doubled. Bit 0x10 of type marks 16-bit data, and the loop type sits in the low bits.
XmSample Sample16(uint32_t frames, uint8_t loopType, uint32_t loopStart, uint32_t loopLength) {
  std::vector<int16_t> v(frames);
  for (uint32_t i = 0; i < frames; ++i) v[i] = static_cast<int16_t>(i * 37);
  XmSample s;
  s.length = 2 * frames;
  s.loopStart = 2 * loopStart;
  s.loopLength = 2 * loopLength;
  s.type = static_cast<uint8_t>(0x10 | loopType);
  s.data = xmtest::DeltaEncode16(v);
  return s;
}

// Three instruments: the first with an 8-bit and a 16-bit sample, the second with an 8-bit
// sample whose loop reaches beyond what its Patch renders, the third left alone.
XmSong TrackerSong() {
  // Instrument 0 gains a 16-bit sample at index 1, and note 60 of its map points to that sample.
  // The second instrument's loop (frames 100 to 1300) fits its 1400 frames but not the 1024 frames
  // the hiss Patch renders.
  XmSong song = xmtest::SmallSong(2, 2, 16);
  song.instruments[0].samples.push_back(Sample16(300, 1, 10, 20));
  song.instruments[0].sampleMap[60] = 1;
  xmtest::XmInstrument second;
  second.samples.push_back(xmtest::SquareSample(1400, 2));
  second.samples[0].loopStart = 100;
  second.samples[0].loopLength = 1200;
  song.instruments.push_back(second);
  xmtest::XmInstrument third;
  third.samples.push_back(xmtest::SquareSample(50));
  song.instruments.push_back(third);
  return song;
}

// The sample as the module holds it after module preparation: 16-bit, n frames.
std::vector<int16_t> Render(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(AssemblePatch(text, "test", bytes, error)) << error;
  SynthBuffers buffers;
  EXPECT_EQ(0, RenderPatch(bytes.data(), static_cast<uint32_t>(bytes.size()), buffers));
  std::vector<int16_t> s(buffers.n);
  for (uint32_t i = 0; i < buffers.n; ++i) s[i] = ConvertSample(buffers.output[i]);
  ReleaseSynthBuffers(buffers);
  return s;
}

// Replaces a sample's stored data with rendered frames. The loop is given in frames and stored in
// bytes, and packing is reset to 0 so that no earlier 4-bit packing carries over.
void PutRendered(XmSample& s, const std::vector<int16_t>& frames, uint8_t loopType,
                 uint32_t loopStart, uint32_t loopLength) {
  s.length = static_cast<uint32_t>(2 * frames.size());
  s.loopStart = 2 * loopStart;
  s.loopLength = 2 * loopLength;
  s.type = static_cast<uint8_t>(0x10 | loopType);
  s.packing = 0;
  s.data = xmtest::DeltaEncode16(frames);
}

// Each test gets its own folder, named by process id and test name, so concurrent runs do not
// collide. SetUp fills the folder with a valid song, and tests overwrite single files before
// calling Build.
class ModuleSong : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("songbuild_module_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "patches");
    Write("manifest.txt", MANIFEST);
    Write("patches/tone.patch", TONE);
    Write("patches/hiss.patch", HISS);
    WriteModule(xmtest::BuildXm(TrackerSong()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }
  void WriteModule(const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / "tune.xm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  bool Build(std::string& error) {
    // Clearing notes_ first makes each check see only this build's notes.
    notes_.clear();
    return BuildSongFolder(dir_.string(), song_, built_, notes_, error);
  }
  std::filesystem::path dir_;
  SongSource song_;
  BuiltSong built_;
  std::vector<std::string> notes_;
};

TEST_F(ModuleSong, PreparedModuleIsTheModuleWithTheRenderedSamplesInPlace) {
  std::string error;
  ASSERT_TRUE(Build(error)) << error;

  // What the module should become, built independently: the manifest's order is the
  // render order, from a fresh noise state.
  SeedNoise(1);
  const std::vector<int16_t> hiss = Render(HISS), tone = Render(TONE);
  ASSERT_EQ(1024u, hiss.size());
  ASSERT_EQ(512u, tone.size());
  XmSong expected = TrackerSong();
  // The tone renders 512 frames, and the loop at frames 10 to 30 lies inside them, so it is kept
  // as it was.
  PutRendered(expected.instruments[0].samples[1], tone, 1, 10, 20);  // the loop fits
  // The original loop would end at frame 1300, past the 1024 rendered frames. The start stays at
  // 100 and the length shrinks to 924, which is the change the note reports.
  PutRendered(expected.instruments[1].samples[0], hiss, 2, 100,
              1024 - 100);  // it ends at the end now
  const std::vector<uint8_t> wanted = xmtest::BuildXm(expected);

  std::vector<uint8_t> prepared;
  // Preparing the packed module must rebuild both the module built independently above and
  // built_.complete.
  ASSERT_TRUE(PrepareCopy(song_, built_.packed, prepared, error)) << error;
  EXPECT_TRUE(prepared == wanted) << "prepared " << prepared.size() << " bytes, expected "
                                  << wanted.size();
  EXPECT_TRUE(built_.complete.bytes == wanted);

  // The packed module holds zeros where the Patches write, and the PatchTable says where.
  ASSERT_EQ(3u, built_.packed.offsets.size());
  EXPECT_EQ(0u, built_.packed.offsets[2]);
  for (int i = 0; i < 2; ++i) {
    // Patch i's data begins at offsets[i] and takes 2 bytes per rendered frame; all of those bytes
    // must be zero in the packed module.
    const uint32_t at = built_.packed.offsets[i], bytes = 2 * built_.stats[i].frames;
    EXPECT_EQ(std::vector<uint8_t>(bytes, 0),
              std::vector<uint8_t>(built_.packed.bytes.begin() + at,
                                   built_.packed.bytes.begin() + at + bytes));
  }
  EXPECT_EQ((std::vector<int>{0, 1}), song_.patchTable);
  EXPECT_EQ("Small Tune", song_.title);
  EXPECT_NE(std::string::npos, built_.source.find("\"Hi to A, B\""));
  ASSERT_EQ(1u, notes_.size());
  // The one note concerns the hiss sample, the only one whose loop had to change.
  EXPECT_NE(std::string::npos, notes_[0].find("instrument 2")) << notes_[0];
  EXPECT_NE(std::string::npos, notes_[0].find("now ends at the sample's end")) << notes_[0];
}

TEST_F(ModuleSong, LoopStartingPastTheRenderedSampleIsDropped) {
  XmSong song = TrackerSong();
  // The loop now starts at frame 1100, past the 1024 rendered frames. No shortening can keep it,
  // so the sample is expected with loop type 0 and zero loop points.
  song.instruments[1].samples[0].loopStart = 1100;
  song.instruments[1].samples[0].loopLength = 200;
  WriteModule(xmtest::BuildXm(song));
  std::string error;
  ASSERT_TRUE(Build(error)) << error;
  SeedNoise(1);
  const std::vector<int16_t> hiss = Render(HISS), tone = Render(TONE);
  PutRendered(song.instruments[0].samples[1], tone, 1, 10, 20);
  PutRendered(song.instruments[1].samples[0], hiss, 0, 0, 0);
  EXPECT_TRUE(built_.complete.bytes == xmtest::BuildXm(song));
  ASSERT_EQ(1u, notes_.size());
  EXPECT_NE(std::string::npos, notes_[0].find("the loop is dropped")) << notes_[0];
}

TEST_F(ModuleSong, MistakesAreRefusedNamingTheFileAndWhatIsWrong) {
  XmSong noChannels = TrackerSong();
  // A channel count of 0 makes the module one the loader refuses while the manifest stays valid.
  noChannels.channelCountField = 0;
  const std::vector<uint8_t> good = xmtest::BuildXm(TrackerSong()),
                             rejected = xmtest::BuildXm(noChannels);
  const std::string lines = std::string(MANIFEST);
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = lines;
    // Only the first occurrence is replaced. `from` must occur in the text, because a position of
    // npos would make replace throw.
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string manifest;
    const std::vector<uint8_t>* module;
    const char* hiss;  // the Patch's text, or null for byte code that the engine refuses
    std::string file, message;
  } cases[] = {
      {"rejected module", lines, &rejected, HISS, "tune.xm",
       "loader rejects the module: the channel count is 0 or above 64"},
      {"unknown instrument", replace("instrument 2", "instrument 4"), &good, HISS, "manifest.txt:8",
       "has no instrument 4 (it has 3)"},
      {"unknown sample", replace("instrument 1 sample 1", "instrument 1 sample 2"), &good, HISS,
       "manifest.txt:9", "has no sample 2 (it has 2)"},
      {"sample mapped twice", replace("instrument 2 sample 0", "instrument 1 sample 1"), &good,
       HISS, "manifest.txt:9", "sample 1 is already filled by line 8"},
      {"refused Patch", lines, &good, nullptr, "patches/hiss.patch",
       "RenderPatch refuses this Patch"},
      {"missing text", replace("event     Party 2026\n", ""), &good, HISS, "manifest.txt",
       "missing text 'event'"},
      {"bad Patch line", replace("sample 0", "smp 0"), &good, HISS, "manifest.txt:8",
       "patch NAME instrument N sample S"},
      {"missing Patch", replace("patch tone", "patch tune"), &good, HISS, "patches/tune.patch",
       "cannot read"},
      // A folder where a file should be once ended the build with an uncaught exception.
      {"module is a folder", replace("module    tune.xm", "module    patches"), &good, HISS,
       "patches", "cannot read"},
      {"Patch is a folder", replace("patch tone", "patch folder"), &good, HISS,
       "patches/folder.patch", "cannot read"},
  };
  // A folder takes the place of a Patch file for the "Patch is a folder" case. It is created once
  // because every case shares the same directory.
  std::filesystem::create_directories(dir_ / "patches/folder.patch");
  for (const Case& c : cases) {
    Write("manifest.txt", c.manifest);
    WriteModule(*c.module);
    // Every case rewrites hiss.patch, so a case after the refused-Patch one does not inherit its
    // bytes.
    if (c.hiss != nullptr) {
      Write("patches/hiss.patch", c.hiss);
    } else {
      std::ofstream(dir_ / "patches/hiss.patch", std::ios::binary)
          .write("\0\0\xFF", 3);  // length 0
    }
    std::string error;
    // Each case must fail, and its error must name both the file and the reason.
    EXPECT_FALSE(Build(error)) << c.name;
    EXPECT_NE(std::string::npos, error.find(c.file)) << c.name << ": " << error;
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.name << ": " << error;
  }
  // A module larger than any real XM (a sparse file here) is refused before it is read.
  Write("manifest.txt", lines);
  WriteModule(good);
  // Growing the file to 256 MiB plus one byte (268435457 bytes) makes it a sparse file, so the
  // test writes almost nothing. The expected message shows the size check happens before the
  // module is read.
  std::filesystem::resize_file(dir_ / "tune.xm", (uintmax_t{256} << 20) + 1);
  std::string error;
  EXPECT_FALSE(Build(error));
  EXPECT_NE(
      std::string::npos,
      error.find("tune.xm: the module is 268435457 bytes; a module larger than 256 MiB is refused"))
      << error;
}

}  // namespace
