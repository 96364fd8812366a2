// songhash: prints hashes of the embedded song as the program makes and plays it: the
// prepared module, each synthesized sample area, and the player's output second by second
// for the first 60 seconds (the memory source, full volume, looping). Two builds that print
// the same text compute the same bits.
//   songhash --match REC  instead checks that the raw 48000 Hz 16-bit stereo recording REC
//                         of the program holds exactly the player's output: from its first
//                         sound to its last, one unbroken stretch of the song that starts in
//                         its first 10 seconds (a recording may begin after the program),
//                         by the end-to-end tests' one rule for dropouts of the sound server.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "execmusic/song_render.h"
#include "platform/sound_buffer.h"
#include "resources/song_resources.h"
#include "synth/patch.h"
#include "synth/prepare.h"
#include "tools/soundcheck/recording_match.h"

namespace {

constexpr uint32_t SECONDS = 60;
constexpr uint32_t SEARCHED_SECONDS = 10;

// 64-bit FNV-1a.
struct Hash {
  uint64_t value = 0xcbf29ce484222325ull;
  void Add(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      value ^= bytes[i];
      value *= 0x100000001b3ull;
    }
  }
};

uint64_t HashOf(const uint8_t* bytes, size_t count) {
  Hash h;
  h.Add(bytes, count);
  return h.value;
}

// The first `frames` frames of the player's output, interleaved.
std::vector<int16_t> RenderOutput(std::vector<uint8_t>& module, uint32_t frames) {
  std::vector<int16_t> out(size_t{frames} * 2);
  SongRender* render = OpenSongRender(module.data(), module.size(), SONG_FROM_MEMORY, nullptr, 0);
  if (render == nullptr) return {};
  RenderSongFrames(render, out.data(), frames);
  CloseSongRender(render);
  return out;
}

bool Silent(const int16_t* frame) { return frame[0] == 0 && frame[1] == 0; }

int Match(std::vector<uint8_t>& module, const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "songhash: cannot read %s\n", path);
    return 1;
  }
  std::vector<int16_t> rec;
  int16_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, sizeof(int16_t), 4096, f)) > 0)
    rec.insert(rec.end(), chunk, chunk + got);
  std::fclose(f);
  const size_t frames = rec.size() / 2;
  size_t first = 0, last = frames;
  while (first < frames && Silent(&rec[first * 2])) ++first;
  while (last > first && Silent(&rec[(last - 1) * 2])) --last;
  const size_t starts = size_t{SEARCHED_SECONDS} * SOUND_SAMPLE_RATE;
  std::vector<int16_t> ref = RenderOutput(module, static_cast<uint32_t>(last - first + 2 * starts));
  // The end-to-end tests' one rule: all that was heard, from a start in the song's first
  // seconds, with dropouts of the sound server let through (tools/soundcheck/recording_match.h).
  const MatchResult m = MatchRecording(ref.data(), ref.size() / 2, rec.data(), frames,
                                       MatchOptions{starts, 0, false});
  if (!m.ok) {
    std::fprintf(stderr, "songhash: the recording is not the player's output: %s\n", m.why.c_str());
    return 1;
  }
  std::printf("songhash: %s\n", m.Summary().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> module(songModule, songModule + songModuleSize);
  if (RenderPatchTable(module.data(), songModuleSize, songPatchTable) < 0) {
    std::fprintf(stderr, "songhash: module preparation refused an entry of the PatchTable\n");
    return 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--match") == 0) return Match(module, argv[2]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: songhash [--match RECORDING.raw]\n");
    return 2;
  }
  std::printf("module %u %016llx\n", songModuleSize,
              static_cast<unsigned long long>(HashOf(module.data(), module.size())));
  for (uint32_t i = 0; songPatchTable.moduleOffsets[i] != 0; ++i) {
    const uint32_t offset = songPatchTable.moduleOffsets[i];
    const PatchRef& patch = songPatchTable.patches[i];
    const uint32_t units = patch.bytes[0] | (patch.bytes[1] << 8);
    const uint32_t bytes = units * PATCH_LENGTH_UNIT * 2;
    std::printf("sample %u at %u: %016llx\n", i, offset,
                static_cast<unsigned long long>(HashOf(module.data() + offset, bytes)));
  }

  char error[256];
  SongRender* render =
      OpenSongRender(module.data(), module.size(), SONG_FROM_MEMORY, error, sizeof error);
  if (render == nullptr) {
    std::fprintf(stderr, "songhash: the loader rejected the prepared module: %s\n", error);
    return 1;
  }

  // Seconds of 48000 frames.
  Hash second, all;
  std::vector<int16_t> frames(size_t{SOUND_SAMPLE_RATE} * 2);
  for (uint32_t seconds = 0; seconds < SECONDS; ++seconds) {
    RenderSongFrames(render, frames.data(), SOUND_SAMPLE_RATE);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(frames.data());
    second.Add(bytes, frames.size() * 2);
    all.Add(bytes, frames.size() * 2);
    std::printf("second %u: %016llx\n", seconds, static_cast<unsigned long long>(second.value));
    second = Hash();
  }
  std::printf("output %u s: %016llx\n", SECONDS, static_cast<unsigned long long>(all.value));
  CloseSongRender(render);
  return 0;
}
