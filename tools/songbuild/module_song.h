// A song made in a tracker: the module file the tracker saved, the Patches that make some of
// its samples, and a manifest that says which instrument's sample each Patch fills and holds
// the window's texts.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tools/songbuild/build.h"

namespace songbuild {

constexpr const char* MANIFEST_FILE = "manifest.txt";

struct ManifestEntry {
  std::string patch;   // patches/<patch>.patch
  int instrument = 0;  // 1-based, as the patterns name it
  int sample = 0;      // 0-based within the instrument
  int line = 0;
};

struct Manifest {
  std::string module;                        // the module file, relative to the song folder
  std::map<std::string, std::string> texts;  // title, composer, event, greetings, credits
  std::vector<ManifestEntry> entries;        // PatchTable order
};

// On failure returns false with a message naming the file and line.
bool ReadManifest(const std::string& path, Manifest& manifest, std::string& error);

// The player's loader's verdict on a module: empty when it loads, its reason otherwise.
std::string LoaderRejection(const std::vector<uint8_t>& module);

// Builds the song of a folder that holds a manifest: renders the mapped Patches in the
// manifest's order from a fresh noise state, makes each mapped sample a 16-bit sample of
// the rendered length (its loop kept where it fits), packs the module and proves the round
// trip. song receives the Patches, the PatchTable order and the texts; notes receives
// what the musician should know (loops moved or dropped).
bool BuildModuleSong(const std::string& directory, SongSource& song, BuiltSong& built,
                     std::vector<std::string>& notes, std::string& error);

}  // namespace songbuild
