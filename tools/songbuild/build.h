// The whole build of the song: render the PatchTable's Patches in table order with the
// shared noise state, write the complete module, pack it, prove that module preparation
// over the packed bytes gives the complete module back, and generate the C++ source
// that embeds the packed module, the PatchTable and the window texts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songbuild/song_source.h"
#include "tools/songbuild/xm_writer.h"

namespace songbuild {

struct PatchStats {
  uint32_t frames = 0;   // n
  int32_t peak = 0;      // the normalisation's peak (its 16-bit search)
  uint32_t clipped = 0;  // samples at or beyond 32768 in magnitude, which the conversion limits
};

struct BuiltSong {
  WrittenModule complete;
  PackedModule packed;
  std::vector<PatchStats> stats;  // per PatchTable entry
  std::string source;             // generated C++
};

// Renders every PatchTable entry in table order, starting from a fresh noise state.
bool RenderSamples(const SongSource& song, std::vector<RenderedSample>& samples,
                   std::vector<PatchStats>& stats, std::string& error);

// Runs module preparation over a copy of the packed bytes with the song's Patches.
bool PrepareCopy(const SongSource& song, const PackedModule& packed, std::vector<uint8_t>& prepared,
                 std::string& error);

bool BuildSong(const SongSource& song, BuiltSong& built, std::string& error);

// A song folder in either form: with a manifest (manifest.txt) it is a tracker's module and
// Patches, otherwise the text sources. notes receives what the musician should know, among
// it each place where the program plays the module unlike a tracker.
bool BuildSongFolder(const std::string& directory, SongSource& song, BuiltSong& built,
                     std::vector<std::string>& notes, std::string& error);

// Writes song.xm, song_packed.xm and song_data.cpp into the folder (made when missing), each
// complete or not at all.
bool WriteSongFiles(const std::string& directory, const BuiltSong& built, std::string& error);

// The generated source; its declarations are in resources/song_resources.h.
std::string GenerateSource(const SongSource& song, const PackedModule& packed);

}  // namespace songbuild
