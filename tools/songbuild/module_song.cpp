// The manifest reader and the build of a song from a tracker's module.
#include "tools/songbuild/module_song.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/little_endian.h"
#include "player/player_state.h"
#include "player/song_load.h"
#include "player/xm_layout.h"
#include "synth/patch_text.h"
#include "synth/prepare.h"

namespace songbuild {
namespace {

// No real XM comes near this: a tracker's module holds at most a few tens of megabytes. A
// larger file is refused before it is read, so that a huge or sparse file costs nothing.
constexpr uintmax_t MAX_MODULE_BYTES = uintmax_t{256} << 20;

// Each of these keys must appear in the manifest with non-empty text. The title is also checked
// against the XM name length.
const char* const TEXT_KEYS[] = {"title", "composer", "event", "greetings", "credits"};

// Only a regular file is read: reading a folder makes the stream throw, and a device may
// never end (pinned by ModuleSong.MistakesAreRefusedNamingTheFileAndWhatIsWrong).
bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  std::error_code error;
  // The error_code overload reports a missing path as false instead of throwing.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Strips spaces, tabs and carriage returns from both ends, so CRLF lines read the same as LF
// lines. For example, " \tabc \r" becomes "abc", and a line of only blanks becomes "".
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

bool ParseNumber(const std::string& s, int low, int high, int& v) {
  // The length limit keeps strtol well inside long. The end check rejects trailing text, so "3x"
  // fails while "007" reads as 7. A leading sign is accepted, and the range check then decides.
  if (s.empty() || s.size() > 6) return false;
  char* end = nullptr;
  long x = std::strtol(s.c_str(), &end, 10);
  if (*end != 0 || x < low || x > high) return false;
  v = static_cast<int>(x);
  return true;
}

// A Patch file as byte code: text is assembled, anything else is taken as byte code.
bool LoadPatch(const std::string& path, PatchSource& patch, std::string& error) {
  // An alias, so the assembled or copied bytes land directly in patch.
  std::vector<uint8_t>& bytes = patch.bytes;
  std::vector<uint8_t> content;
  if (!ReadBytes(path, content)) return error = "cannot read " + path, false;
  if (LooksLikePatchText(content.data(), content.size())) {
    if (!AssemblePatch(std::string(content.begin(), content.end()), path, bytes, error))
      return false;
  } else {
    bytes = content;
  }
  // Both assembled text and raw byte code go through the same refusal check; an empty reason means
  // the Patch is accepted.
  const std::string why = PatchRefusalReason(bytes.data(), bytes.size());
  if (!why.empty()) return error = path + ": RenderPatch refuses this Patch: " + why, false;
  return true;
}

// Little-endian, lowest byte first. For example, 0x01020304 is stored as 04 03 02 01.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The part of a module replaced: `bytes` bytes from `offset` become `replacement`.
struct Edit {
  // Offset into the original module, not into the rebuilt one.
  uint32_t offset;
  // The length of the original span. The replacement may be longer or shorter, so later data
  // moves.
  uint32_t bytes;
  std::vector<uint8_t> replacement;
  int entry;  // the PatchTable entry whose data this is, or -1 for a header
};

// A mapped sample's new header: 16-bit, n frames, unpacked, its loop kept where it fits.
std::vector<uint8_t> NewSampleHeader(const std::vector<uint8_t>& module, const XmSampleLayout& sl,
                                     uint32_t headerBytes, uint32_t n, std::string& note) {
  // The header is copied into a zeroed buffer of the full size, which requires headerBytes to be
  // at most XM_SAMPLE_HEADER_BYTES.
  uint8_t h[XM_SAMPLE_HEADER_BYTES] = {};
  std::copy_n(module.begin() + sl.headerOffset, headerBytes, h);
  // The old loop as the loader takes it, in frames.
  const bool was16 = (sl.type & XM_SAMPLE_16BIT) != 0;
  uint32_t length = sl.frames;
  // A 16-bit sample's loop is stored in bytes, so halving gives frames. For example, a stored
  // start of 200 is frame 100.
  uint32_t start = Le32(h + XM_SAMPLE_LOOP_START_OFFSET) >> (was16 ? 1 : 0);
  uint32_t loopLength = Le32(h + XM_SAMPLE_LOOP_LENGTH_OFFSET) >> (was16 ? 1 : 0);
  // Clamps the loop to the old sample. For example, with length 1000, start 900 and loop length
  // 300, the loop length becomes 100.
  if (start >= length) start = length;
  if (static_cast<uint64_t>(start) + loopLength >= length) loopLength = length - start;
  uint8_t loopType = sl.type & XM_SAMPLE_LOOP_MASK;
  // A loop with no type or no length is cleared entirely, so no loop fields are carried over.
  if (loopType == 0 || loopLength == 0) loopType = 0, start = 0, loopLength = 0;
  // Fits the loop to the new length n. For example, with n = 500, start 400 and length 200, the
  // loop length becomes 100 with a note. With start 600 the loop is dropped.
  if (loopType != 0 && start + loopLength > n) {
    if (start < n) {
      note = "its loop (frames " + std::to_string(start) + " to " +
             std::to_string(start + loopLength) + ") ends past the " + std::to_string(n) +
             " rendered frames: the loop now ends at the sample's end";
      loopLength = n - start;
    } else {
      note = "its loop starts at frame " + std::to_string(start) + ", past the " +
             std::to_string(n) + " rendered frames: the loop is dropped";
      loopType = 0, start = 0, loopLength = 0;
    }
  }
  // Lengths are written in bytes for 16-bit data. For example, n = 500 frames is stored as 1000.
  PutLe32(h + XM_SAMPLE_LENGTH_OFFSET, 2 * n);
  PutLe32(h + XM_SAMPLE_LOOP_START_OFFSET, 2 * start);
  PutLe32(h + XM_SAMPLE_LOOP_LENGTH_OFFSET, 2 * loopLength);
  // Clears the old loop and 16-bit bits, keeps every other type bit, then sets 16-bit and the
  // fitted loop type.
  h[XM_SAMPLE_TYPE_OFFSET] = static_cast<uint8_t>(
      (sl.type & ~(XM_SAMPLE_LOOP_MASK | XM_SAMPLE_16BIT)) | XM_SAMPLE_16BIT | loopType);
  h[XM_SAMPLE_PACKING_OFFSET] = 0;
  // Only headerBytes bytes are returned, so the header keeps its size in the module.
  return std::vector<uint8_t>(h, h + headerBytes);
}

}  // namespace

bool ReadManifest(const std::string& path, Manifest& manifest, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(path, bytes)) return error = "cannot read " + path, false;
  // Every error after reading names the file and the line number.
  auto fail = [&](int line, const std::string& what) {
    error = path + ":" + std::to_string(line) + ": " + what;
    return false;
  };
  // Reset first, so no earlier contents remain. A repeated module or text line simply overwrites
  // the earlier value.
  manifest = Manifest();
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string raw;
  for (int ln = 1; std::getline(in, raw); ++ln) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const size_t sp = line.find_first_of(" \t");
    const std::string key = line.substr(0, sp);
    // A key with nothing after it gives an empty rest, which the module line and the final text
    // checks refuse.
    const std::string rest = sp == std::string::npos ? "" : Trim(line.substr(sp));
    if (key == "module") {
      if (rest.empty()) return fail(ln, "'module' needs the module's file name");
      manifest.module = rest;
    } else if (std::find(std::begin(TEXT_KEYS), std::end(TEXT_KEYS), key) != std::end(TEXT_KEYS)) {
      // Where char is signed, bytes of 0x80 and above are negative and are caught by the first
      // comparison.
      for (char c : rest)
        if (c < 0x20 || c > 0x7E) return fail(ln, "the " + key + " must be printable ASCII");
      manifest.texts[key] = rest;
    } else if (key == "patch") {
      std::istringstream words(rest);
      // Splits on whitespace. For example, "patch bass instrument 2 sample 0" leaves rest as "bass
      // instrument 2 sample 0", which gives the five words bass, instrument, 2, sample, 0.
      std::vector<std::string> w{std::istream_iterator<std::string>(words),
                                 std::istream_iterator<std::string>()};
      ManifestEntry e;
      e.line = ln;
      if (w.size() != 5 || w[1] != "instrument" || w[3] != "sample")
        return fail(ln, "a Patch line is: patch NAME instrument N sample S");
      if (!ParseNumber(w[2], 1, 255, e.instrument))
        return fail(ln, "the instrument is a number from 1 to 255");
      if (!ParseNumber(w[4], 0, 15, e.sample))
        return fail(ln, "the sample is a number from 0 to 15");
      e.patch = w[0];
      manifest.entries.push_back(e);
    } else {
      return fail(ln, "unknown line '" + key +
                          "' (module, title, composer, event, greetings, credits or patch)");
    }
  }
  // These checks run only after every line has been read. For the text check, operator[] inserts
  // an empty value for a missing key, which then fails as missing.
  if (manifest.module.empty()) return error = path + ": no 'module' line", false;
  for (const char* k : TEXT_KEYS)
    if (manifest.texts[k].empty()) return error = path + ": missing text '" + k + "'", false;
  if (manifest.texts["title"].size() > XM_NAME_BYTES)
    return error = path + ": the title has more than 20 characters", false;
  if (manifest.entries.empty())
    return error = path + ": no 'patch' line: the song has no Patches", false;
  return true;
}

// Loads the bytes from memory into a fresh Player exactly as the program would. It returns the
// loader's reason on a negative result and an empty string on success, destroying the player's
// arena in both cases.
std::string LoaderRejection(const std::vector<uint8_t>& module) {
  auto player = std::make_unique<Player>();
  const int32_t result = LoadSongFrom(*player, module.data(), module.size(), SONG_FROM_MEMORY);
  std::string why = result < 0 ? player->loadReason : "";
  ArenaDestroy(player->playerHeap);
  return why;
}

bool BuildModuleSong(const std::string& dir, SongSource& song, BuiltSong& built,
                     std::vector<std::string>& notes, std::string& error) {
  const std::string manifestPath = dir + "/" + MANIFEST_FILE;
  Manifest manifest;
  if (!ReadManifest(manifestPath, manifest, error)) return false;

  const std::string modulePath = dir + "/" + manifest.module;
  std::vector<uint8_t> module;
  std::error_code sizeError;
  // If the size cannot be read, this check is skipped and ReadBytes decides.
  const uintmax_t moduleBytes = std::filesystem::file_size(modulePath, sizeError);
  if (!sizeError && moduleBytes > MAX_MODULE_BYTES) {
    return error = modulePath + ": the module is " + std::to_string(moduleBytes) +
                   " bytes; a module larger than 256 MiB is refused, no real XM is that large",
           false;
  }
  if (!ReadBytes(modulePath, module))
    return error = "cannot read " + modulePath + " (named in " + manifestPath + ")", false;
  const std::string rejected = LoaderRejection(module);
  if (!rejected.empty())
    return error = modulePath + ": the player's loader rejects the module: " + rejected, false;
  std::vector<XmInstrumentLayout> layout;
  if (!ReadXmLayout(module, layout, error)) return error = modulePath + ": " + error, false;

  // Which sample each entry fills; a sample is filled once.
  std::map<std::pair<int, int>, int> filled;
  std::vector<const XmSampleLayout*> targets;
  for (const ManifestEntry& e : manifest.entries) {
    const std::string at = manifestPath + ":" + std::to_string(e.line) + ": ";
    // The manifest already limits the instrument to 1 to 255. This check bounds it by the module's
    // count before indexing with instrument - 1.
    if (e.instrument > static_cast<int>(layout.size()))
      return error = at + modulePath + " has no instrument " + std::to_string(e.instrument) +
                     " (it has " + std::to_string(layout.size()) + ")",
             false;
    const XmInstrumentLayout& ins = layout[e.instrument - 1];
    const std::string insName =
        "instrument " + std::to_string(e.instrument) + " (" + ins.name + ")";
    if (e.sample >= static_cast<int>(ins.samples.size()))
      return error = at + modulePath + ": " + insName + " has no sample " +
                     std::to_string(e.sample) + " (it has " + std::to_string(ins.samples.size()) +
                     ")",
             false;
    // Maps each (instrument, sample) pair to the line that first claimed it, so a duplicate's
    // error names both lines.
    auto [it, fresh] = filled.insert({{e.instrument, e.sample}, e.line});
    if (!fresh)
      return error = at + insName + " sample " + std::to_string(e.sample) +
                     " is already filled by line " + std::to_string(it->second),
             false;
    // NewSampleHeader writes the packing byte, so each header must reach past it.
    if (ins.sampleHeaderSize <= XM_SAMPLE_PACKING_OFFSET)
      return error = at + modulePath + ": " + insName + " has sample headers of only " +
                     std::to_string(ins.sampleHeaderSize) +
                     " bytes, too short to mark a sample 16-bit",
             false;
    // The pointers point into layout, which is not changed afterwards, so they stay valid through
    // the edits.
    targets.push_back(&ins.samples[e.sample]);
  }

  // The Patches, one working copy per distinct name, as the program holds them.
  song = SongSource();
  song.title = manifest.texts["title"];
  song.texts = manifest.texts;
  for (const ManifestEntry& e : manifest.entries)
    if (!AddPatch(song, dir, e.patch, LoadPatch, error)) return false;

  std::vector<RenderedSample> samples;
  // The loop below pairs stats and samples entry i with manifest entry i and target i.
  if (!RenderSamples(song, samples, built.stats, error)) return false;

  // The new module: each mapped sample's header rewritten in place, its data replaced.
  std::vector<Edit> edits;
  for (size_t i = 0; i < targets.size(); ++i) {
    const ManifestEntry& e = manifest.entries[i];
    const XmSampleLayout& sl = *targets[i];
    const uint32_t n = built.stats[i].frames;
    std::string note;
    // Two edits per entry: the header in place (entry -1) and the data area (entry i).
    edits.push_back(
        {sl.headerOffset, layout[e.instrument - 1].sampleHeaderSize,
         NewSampleHeader(module, sl, layout[e.instrument - 1].sampleHeaderSize, n, note), -1});
    if (!note.empty())
      notes.push_back("instrument " + std::to_string(e.instrument) + " (" +
                      layout[e.instrument - 1].name + ") sample " + std::to_string(e.sample) +
                      " (" + sl.name + "): " + note);
    edits.push_back({sl.dataOffset, sl.dataBytes, samples[i].deltas, static_cast<int>(i)});
  }
  // Sorted by original offset so the splice walks forward once. This requires that the edits do
  // not overlap.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
  WrittenModule& complete = built.complete;
  complete = WrittenModule();
  complete.sampleOffsets.assign(targets.size(), 0);
  complete.areaBytes.assign(targets.size(), 0);
  uint32_t copied = 0;
  // Copies the untouched bytes up to the edit, then the replacement. For example, an edit at 100
  // replacing 40 bytes with 60 copies bytes 0 to 99, inserts the 60, and resumes at 140.
  for (const Edit& edit : edits) {
    complete.bytes.insert(complete.bytes.end(), module.begin() + copied,
                          module.begin() + edit.offset);
    if (edit.entry >= 0) {
      // The offset in the rebuilt module, where the rendered area now starts.
      complete.sampleOffsets[edit.entry] = static_cast<uint32_t>(complete.bytes.size());
      complete.areaBytes[edit.entry] = static_cast<uint32_t>(edit.replacement.size());
    }
    complete.bytes.insert(complete.bytes.end(), edit.replacement.begin(), edit.replacement.end());
    copied = edit.offset + edit.bytes;
  }
  // The remainder after the last edit.
  complete.bytes.insert(complete.bytes.end(), module.begin() + copied, module.end());

  PackAreas(complete.bytes, complete.sampleOffsets, complete.areaBytes, built.packed);
  std::vector<uint8_t> prepared;
  // The same round-trip proof as BuildSong: preparing the packed module must give these exact
  // bytes back.
  if (!PrepareCopy(song, built.packed, prepared, error)) return false;
  if (prepared != complete.bytes)
    return error = "module preparation over the packed module differs from the complete module",
           false;

  // The player's loader finds each rendered sample where it was written.
  const std::string reloaded = LoaderRejection(complete.bytes);
  if (!reloaded.empty())
    return error = "the rebuilt module is rejected by the loader: " + reloaded, false;
  std::vector<XmInstrumentLayout> after;
  if (!ReadXmLayout(complete.bytes, after, error))
    return error = "the rebuilt module: " + error, false;
  for (size_t i = 0; i < targets.size(); ++i) {
    const ManifestEntry& e = manifest.entries[i];
    // A module whose headers read differently once rewritten may no longer have the sample.
    if (e.instrument > static_cast<int>(after.size()) ||
        e.sample >= static_cast<int>(after[e.instrument - 1].samples.size()))
      return error = "the rebuilt module does not hold entry " + std::to_string(i + 1) +
                     " where it was written",
             false;
    const XmSampleLayout& sl = after[e.instrument - 1].samples[e.sample];
    // The sample must start where the area was written, have the rendered frame count, and be
    // marked 16-bit.
    if (sl.dataOffset != complete.sampleOffsets[i] || sl.frames != built.stats[i].frames ||
        !(sl.type & XM_SAMPLE_16BIT))
      return error = "the rebuilt module does not hold entry " + std::to_string(i + 1) +
                     " where it was written",
             false;
  }
  built.source = GenerateSource(song, built.packed);
  return true;
}

}  // namespace songbuild
