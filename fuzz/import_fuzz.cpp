// Fuzz target: songbuild's import of a song made in a tracker. Each input becomes a song
// folder (manifest.txt, the module song.xm and one Patch, patches/p.patch) in a temporary
// folder of this process, and BuildModuleSong builds it in memory; it must succeed or say
// why, and a song it builds must load in the player.
//
// Input: a 16-bit little-endian manifest size and the manifest, a 16-bit Patch size and the
// Patch (text or byte code), then the module. A Patch's length is bounded to 16 units of 512
// samples (the number after `length` in text, the first two bytes of byte code), so that one
// input stays fast.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/slow_inputs.h"
#include "synth/patch_text.h"
#include "tools/songbuild/module_song.h"

namespace {

constexpr uint32_t MAX_FUZZ_UNITS = 16;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Part(std::string& out) {
    if (size - at < 2) return false;
    size_t n = data[at] | (data[at + 1] << 8);
    at += 2;
    if (size - at < n) return false;
    out.assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return true;
  }
};

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every `length N` of Patch text with N above the bound becomes the bound.
void BoundTextLength(std::string& text) {
  size_t at = 0;
  while ((at = text.find("length", at)) != std::string::npos) {
    at += 6;
    size_t digits = text.find_first_not_of(" \t", at);
    if (digits == std::string::npos) break;
    size_t end = text.find_first_not_of("0123456789", digits);
    if (end == std::string::npos) end = text.size();
    if (end == digits) continue;
    std::string number = text.substr(digits, end - digits);
    if (number.size() > 2 || std::stoul(number) > MAX_FUZZ_UNITS) {
      text.replace(digits, end - digits, std::to_string(MAX_FUZZ_UNITS));
    }
  }
}

// The song folder of this process, removed when the process ends.
struct SongFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("import_fuzz_" + std::to_string(getpid()));
  SongFolder() { std::filesystem::create_directories(path / "patches"); }
  ~SongFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& Folder() {
  static const SongFolder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SlowInputGuard guard(data, size);
  Reader in{data, size};
  std::string manifest, patch;
  if (!in.Part(manifest) || !in.Part(patch)) return 0;
  std::string module(reinterpret_cast<const char*>(data + in.at), size - in.at);
  if (LooksLikePatchText(reinterpret_cast<const uint8_t*>(patch.data()), patch.size())) {
    BoundTextLength(patch);
  } else if (patch.size() >= 2) {
    patch[0] =
        static_cast<char>((static_cast<uint8_t>(patch[0]) | (static_cast<uint8_t>(patch[1]) << 8)) %
                          (MAX_FUZZ_UNITS + 1));
    patch[1] = 0;
  }
  const std::filesystem::path& folder = Folder();
  Write(folder / songbuild::MANIFEST_FILE, manifest);
  Write(folder / "song.xm", module);
  Write(folder / "patches" / "p.patch", patch);

  songbuild::SongSource song;
  songbuild::BuiltSong built;
  std::vector<std::string> notes;
  std::string error;
  if (!songbuild::BuildModuleSong(folder.string(), song, built, notes, error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  // What it built loads in the player.
  if (!songbuild::LoaderRejection(built.complete.bytes).empty()) __builtin_trap();
  return 0;
}
