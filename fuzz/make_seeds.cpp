// Writes the seed corpora of the fuzz targets from what the project itself holds: modules
// built by the tests' XM builder, the synth fixtures and the song's Patch sources (as text
// and assembled), and the song's own Patches and module.
//   make_seeds SOURCE_DIR OUT_DIR   writes OUT_DIR/{xm,patch,patch_text,prepare,import}/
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
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
  song.patterns[0] = MakePattern(
      8, 2,
      {{0, 0, PatternCell{96, 1, 0, 0x09, 0xFF}}, {0, 1, PatternCell{90, 2, 0, 0, 0}},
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
std::vector<uint8_t> PrepareSeed(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& entries,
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
  for (const char* d : {"xm", "patch", "patch_text", "prepare", "import"}) fs::create_directories(out / d);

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
  for (const fs::path dir : {source / "tests/data/synth", source / "resources/patches"}) {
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
    Write(out / "import" / "small-text", ImportSeed(IMPORT_MANIFEST, textBytes, BuildXm(SmallSong())));
    Write(out / "import" / "rich-code", ImportSeed(IMPORT_MANIFEST, code, BuildXm(RichSong())));
    std::string two = std::string(IMPORT_MANIFEST) + "patch p    instrument 1 sample 1\n";
    Write(out / "import" / "rich-two", ImportSeed(two, textBytes, BuildXm(RichSong())));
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
    Write(out / "patch" / ("song-" + std::to_string(k)), std::vector<uint8_t>(p.bytes, p.bytes + p.size));
  }
  WriteXm(xm, "song-embedded", module, 0);
  std::vector<uint8_t> prepared = module;
  RenderPatchTable(prepared.data(), static_cast<uint32_t>(prepared.size()), songPatchTable);
  WriteXm(xm, "song-prepared", prepared, 1);
  // The song's first two Patches with the head of its module.
  const PatchRef& a = songPatchTable.patches[0];
  const PatchRef& b = songPatchTable.patches[1];
  std::vector<uint8_t> head(module.begin(), module.begin() + std::min<size_t>(module.size(), 30000));
  Write(out / "prepare" / "song-head",
        PrepareSeed({{songPatchTable.moduleOffsets[0] % 20000, std::vector<uint8_t>(a.bytes, a.bytes + a.size)},
                     {songPatchTable.moduleOffsets[1] % 20000, std::vector<uint8_t>(b.bytes, b.bytes + b.size)}},
                    head));
#endif
  std::printf("seeds written to %s\n", out.string().c_str());
  return 0;
}
