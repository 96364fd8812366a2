// Writes the seed corpora of the fuzz targets from what the project itself holds: modules
// built by the tests' XM builder, the synth fixtures and the song's Patch sources (as text
// and assembled), and the song's own Patches and module.
//   make_seeds SOURCE_DIR OUT_DIR   writes OUT_DIR/{xm,patch,patch_text,prepare,import,mixer}/
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/loader.h"
#include "synth/patch_text.h"
#include "synth/prepare.h"
#include "tests/player/xm_builder.h"
#if defined(HAVE_SONG_RESOURCES)
#include "resources/song_resources.h"
#endif

namespace fs = std::filesystem;
using namespace xmtest;

namespace {

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// An XM seed: the image and the options byte the target reads last.
void WriteXm(const fs::path& dir, const std::string& name, std::vector<uint8_t> image,
             uint8_t options) {
  image.push_back(options);
  Write(dir / (name + "-" + std::to_string(options)), image);
}

// A song that ends within two blocks: 4 rows at speed 1 and 255 BPM.
XmSong ShortSong() {
  XmSong song = SmallSong(2, 1, 4);
  song.tempo = 1;
  song.bpm = 255;
  return song;
}

// Voices that run off their sample's data: a sample offset past the end, an unlooped
// sample played at a high note, and a backward ping-pong pass onto a loop start of 0.
XmSong OutOfDataSong() {
  XmSong song = SmallSong(2, 1, 8);
  song.patterns[0] = MakePattern(8, 2,
                                 {{0, 0, PatternCell{96, 1, 0, 0x09, 0xFF}},
                                  {0, 1, PatternCell{90, 2, 0, 0, 0}},
                                  {4, 0, PatternCell{49, 2, 0, 0x09, 0x80}}});
  XmInstrument one;
  XmSample shortLoop = SquareSample(16, 2);
  shortLoop.loopStart = 0;
  shortLoop.loopLength = 16;
  one.samples.push_back(shortLoop);
  song.instruments.push_back(one);
  song.instruments[0].samples[0].type = 0;  // the first instrument's sample: no loop
  return song;
}

// A voice of a mixer seed, in the fields the mixer target reads.
struct SeedVoice {
  bool playing;
  int32_t position;  // -2 .. length + 20
  uint32_t fraction;
  bool backward;
  uint8_t stepByte;  // below 192: that many frames modulo 64
  uint32_t stepFraction;
  uint8_t volume;  // both sides' targets; the voice starts settled there
};

// A mixer seed: a sample of `length` frames holding a ramp, its loop, the run's frames and
// the voices, in the layout the mixer target reads.
std::vector<uint8_t> MixerSeed(uint16_t length, uint16_t loopStart, uint16_t loopLength,
                               uint8_t loopType, uint16_t frames,
                               const std::vector<SeedVoice>& voices) {
  std::vector<uint8_t> b;
  Put16(b, length);
  Put16(b, loopStart);
  Put16(b, loopLength);
  Put8(b, loopType);
  Put16(b, frames - 1u);
  Put8(b, static_cast<uint32_t>(voices.size() / 2 - 1));
  for (const SeedVoice& v : voices) {
    Put8(b, (v.playing ? 1 : 0) | (v.backward ? 2 : 0));
    Put32(b, static_cast<uint32_t>(v.position + 2));
    Put32(b, v.fraction);
    Put32(b, v.stepFraction);
    Put8(b, v.stepByte);
    Put8(b, v.volume);
    Put8(b, v.volume);
    Put16(b, v.volume * 128u);
    Put16(b, v.volume * 128u);
    Put32(b, (uint32_t{v.volume} << 16) | v.volume);
    Put8(b, 0);
  }
  for (uint32_t i = 0; i < length; ++i) Put16(b, static_cast<uint16_t>(1000 * i - 20000));
  return b;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An import seed: a manifest, one Patch (p) and the module (song.xm).
std::vector<uint8_t> ImportSeed(const std::string& manifest, const std::vector<uint8_t>& patch,
                                const std::vector<uint8_t>& module) {
  std::vector<uint8_t> out;
  Put16(out, static_cast<uint32_t>(manifest.size()));
  PutBytes(out, manifest.data(), manifest.size());
  Put16(out, static_cast<uint32_t>(patch.size()));
  PutBytes(out, patch.data(), patch.size());
  PutBytes(out, module.data(), module.size());
  return out;
}

const char IMPORT_MANIFEST[] =
    "# a song made in a tracker\n"
    "module     song.xm\n"
    "title      Seed\n"
    "composer   Fuzz\n"
    "event      Party 2026\n"
    "greetings  Greetings to all\n"
    "credits    Music and code by the project\n"
    "patch p    instrument 1 sample 0\n";

// A prepare seed: entries of (offset, Patch) and then the module bytes.
std::vector<uint8_t> PrepareSeed(
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& entries,
    const std::vector<uint8_t>& module) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(entries.size()));
  for (const auto& [offset, patch] : entries) {
    Put32(out, offset);
    Put16(out, static_cast<uint32_t>(patch.size()));
    PutBytes(out, patch.data(), patch.size());
  }
  PutBytes(out, module.data(), module.size());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: make_seeds SOURCE_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path source = argv[1], out = argv[2];
  for (const char* d : {"xm", "patch", "patch_text", "prepare", "import", "mixer"}) {
    fs::create_directories(out / d);
  }

  const fs::path xm = out / "xm";
  for (uint8_t options = 0; options < 4; ++options) {
    WriteXm(xm, "small", BuildXm(SmallSong()), options);
    WriteXm(xm, "rich", BuildXm(RichSong()), options);
    WriteXm(xm, "short", BuildXm(ShortSong()), options);
    WriteXm(xm, "out-of-data", BuildXm(OutOfDataSong()), options);
  }
  WriteXm(xm, "wide", BuildXm(SmallSong(16, 2, 16)), 0);

  // Patches: every fixture and every Patch source of the song, as text and as bytes.
  std::vector<std::vector<uint8_t>> assembled;
  for (const fs::path& dir : {source / "tests/data/synth", source / "resources/patches"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
      if (entry.path().extension() != ".patch") continue;
      std::string text = ReadText(entry.path());
      std::string name = dir.parent_path().filename().string() + "-" + entry.path().stem().string();
      Write(out / "patch_text" / name, std::vector<uint8_t>(text.begin(), text.end()));
      std::vector<uint8_t> bytes;
      std::string why;
      if (AssemblePatch(text, entry.path().string(), bytes, why)) {
        Write(out / "patch" / name, bytes);
        assembled.push_back(bytes);
      }
    }
  }

  // songbuild's import: the builder's modules with a fixture Patch, as text and as bytes.
  {
    std::string text = ReadText(source / "tests/data/synth/drum.patch");
    std::vector<uint8_t> textBytes(text.begin(), text.end());
    std::vector<uint8_t> code;
    std::string why;
    AssemblePatch(text, "drum.patch", code, why);
    Write(out / "import" / "small-text",
          ImportSeed(IMPORT_MANIFEST, textBytes, BuildXm(SmallSong())));
    Write(out / "import" / "rich-code", ImportSeed(IMPORT_MANIFEST, code, BuildXm(RichSong())));
    std::string two = std::string(IMPORT_MANIFEST) + "patch p    instrument 1 sample 1\n";
    Write(out / "import" / "rich-two", ImportSeed(two, textBytes, BuildXm(RichSong())));
  }

  // The mixer: voices on each kind of loop, before the data, past its end and running off
  // it, with steps inside the vector kernels' windows and beyond them.
  {
    const fs::path mixer = out / "mixer";
    Write(mixer / "unlooped", MixerSeed(100, 0, 0, 0, 512,
                                        {{true, 0, 0, false, 1, 0x40000000, 64},
                                         {true, 90, 0, false, 0, 0x80000000, 32}}));
    Write(mixer / "forward", MixerSeed(64, 16, 32, 1, 1024,
                                       {{true, 40, 0x1234, false, 3, 0x11111111, 64},
                                        {true, 2, 0, false, 0, 0x20000000, 100},
                                        {true, 70, 0, false, 1, 0, 64},
                                        {false, 0, 0, false, 0, 0, 0}}));
    Write(mixer / "ping-pong-at-0", MixerSeed(48, 0, 16, 2, 700,
                                              {{true, 5, 0, true, 1, 0, 127},
                                               {true, -1, 0xFFFFFFFFu, false, 2, 0x55555555, 80}}));
    Write(mixer / "before-and-past", MixerSeed(30, 10, 10, 2, 256,
                                               {{true, -2, 0x80000000u, false, 0, 0x30000000, 64},
                                                {true, 45, 0, true, 4, 0, 64},
                                                {true, 29, 0xF0000000u, false, 40, 0x9999999, 64},
                                                {true, 0, 0, false, 200, 0, 64}}));
    Write(mixer / "one-frame-loop", MixerSeed(8, 0, 1, 1, 64,
                                              {{true, 0, 0, false, 1, 0x44444444, 64},
                                               {true, 0, 0xFFFFFFE1u, false, 0, 0x22222222, 64}}));
  }

  // Module preparation: pairs of Patches into small images, one of them too small.
  for (size_t k = 0; k + 1 < assembled.size(); k += 2) {
    std::vector<uint8_t> module(k % 4 == 0 ? 20000 : 3000, 0x5A);
    Write(out / "prepare" / ("pair-" + std::to_string(k)),
          PrepareSeed({{16, assembled[k]}, {9000, assembled[k + 1]}}, module));
  }

#if defined(HAVE_SONG_RESOURCES)
  // The song: its Patches, and its module as embedded and as prepared.
  std::vector<uint8_t> module(songModule, songModule + songModuleSize);
  for (size_t k = 0; songPatchTable.moduleOffsets[k] != 0; ++k) {
    const PatchRef& p = songPatchTable.patches[k];
    Write(out / "patch" / ("song-" + std::to_string(k)),
          std::vector<uint8_t>(p.bytes, p.bytes + p.size));
  }
  WriteXm(xm, "song-embedded", module, 0);
  std::vector<uint8_t> prepared = module;
  RenderPatchTable(prepared.data(), static_cast<uint32_t>(prepared.size()), songPatchTable);
  WriteXm(xm, "song-prepared", prepared, 1);
  // The song's first two Patches with the head of its module.
  const PatchRef& a = songPatchTable.patches[0];
  const PatchRef& b = songPatchTable.patches[1];
  std::vector<uint8_t> head(module.begin(),
                            module.begin() + std::min<size_t>(module.size(), 30000));
  Write(out / "prepare" / "song-head",
        PrepareSeed({{songPatchTable.moduleOffsets[0] % 20000,
                      std::vector<uint8_t>(a.bytes, a.bytes + a.size)},
                     {songPatchTable.moduleOffsets[1] % 20000,
                      std::vector<uint8_t>(b.bytes, b.bytes + b.size)}},
                    head));
#endif
  std::printf("seeds written to %s\n", out.string().c_str());
  return 0;
}
