// songhash: prints hashes of the embedded song as the program makes and plays it: the
// prepared module, each synthesized sample area, and the player's output second by second
// for the first 60 seconds (the memory source, full volume, looping). Two builds that print
// the same text compute the same bits.
//   songhash --match REC  instead checks that the raw 48000 Hz 16-bit stereo recording REC
//                         of the program holds exactly the player's output: from its first
//                         sound to its last, one unbroken stretch of the song that starts in
//                         its first 10 seconds (the program renders into a buffer that already
//                         plays, so it is heard from wherever the play cursor then stands).
//                         Up to 3 runs of silence that the sound server put in place of
//                         frames it dropped are let through, each followed by the song.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/sound_buffer.h"
#include "player/song_render.h"
#include "resources/song_resources.h"
#include "synth/patch.h"
#include "synth/prepare.h"

namespace {

constexpr uint32_t SECONDS = 60;
constexpr uint32_t SEARCHED_SECONDS = 10;
constexpr uint32_t MAX_BREAKS = 3;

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
  while ((got = std::fread(chunk, sizeof(int16_t), 4096, f)) > 0) rec.insert(rec.end(), chunk, chunk + got);
  std::fclose(f);
  const size_t frames = rec.size() / 2;
  size_t first = 0, last = frames;
  while (first < frames && Silent(&rec[first * 2])) ++first;
  while (last > first && Silent(&rec[(last - 1) * 2])) --last;
  if (last - first < SOUND_SAMPLE_RATE) {
    std::fprintf(stderr, "songhash: %s holds %zu frames of sound, less than a second\n", path, last - first);
    return 1;
  }
  const size_t heard = last - first;
  const size_t starts = size_t{SEARCHED_SECONDS} * SOUND_SAMPLE_RATE;
  std::vector<int16_t> ref = RenderOutput(module, static_cast<uint32_t>(heard + 2 * starts));
  const size_t refFrames = ref.size() / 2;
  // How many frames from recording frame r on equal the output from frame o on.
  auto run = [&](size_t r, size_t o) {
    size_t n = 0;
    while (r + n < last && o + n < refFrames && rec[(r + n) * 2] == ref[(o + n) * 2] &&
           rec[(r + n) * 2 + 1] == ref[(o + n) * 2 + 1]) {
      ++n;
    }
    return n;
  };
  // The output frame in [from, to) from which the recording goes on for `want` frames.
  auto find = [&](size_t r, size_t from, size_t to, size_t want) -> size_t {
    for (size_t o = from; o < to && o < refFrames; ++o) {
      if (run(r, o) >= want) return o;
    }
    return SIZE_MAX;
  };
  constexpr size_t SURE = SOUND_SAMPLE_RATE / 10;  // 100 ms in a row
  // The first sound may be any frame of the song's first seconds.
  size_t r = first;
  size_t o = find(r, 0, starts, std::min(SURE, heard));
  if (o == SIZE_MAX) {
    std::fprintf(stderr, "songhash: the recording does not start like the player's output\n");
    return 1;
  }
  const size_t start = o;
  // A sound server under load may drop frames, which it plays as silence: the recording
  // then goes on with the song after a run of zeros. Anything else is a difference.
  uint32_t breaks = 0;
  for (;;) {
    const size_t n = run(r, o);
    r += n;
    o += n;
    if (r >= last) break;
    if (!Silent(&rec[r * 2])) {
      std::fprintf(stderr, "songhash: the recording differs from the player's output at its %.3f s\n",
                   static_cast<double>(r - first) / SOUND_SAMPLE_RATE);
      return 1;
    }
    size_t zeros = 0;
    while (r + zeros < last && Silent(&rec[(r + zeros) * 2])) ++zeros;
    const size_t resume = find(r + zeros, o, o + zeros + SOUND_SAMPLE_RATE, std::min(SURE, last - r - zeros));
    if (++breaks > MAX_BREAKS || resume == SIZE_MAX) {
      std::fprintf(stderr, "songhash: the recording breaks off at its %.3f s and does not go on with the song\n",
                   static_cast<double>(r - first) / SOUND_SAMPLE_RATE);
      return 1;
    }
    r += zeros;
    o = resume;
  }
  std::printf("the recording holds %.2f s of the player's output from its frame %zu on, bit for bit",
              static_cast<double>(heard) / SOUND_SAMPLE_RATE, start);
  if (breaks > 0) std::printf(", with %u dropouts of the sound server", breaks);
  std::printf("\n");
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
  SongRender* render = OpenSongRender(module.data(), module.size(), SONG_FROM_MEMORY, error, sizeof error);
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
