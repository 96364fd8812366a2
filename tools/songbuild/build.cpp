// Rendering, packing, the round-trip proof and the generated embedding source.
#include "tools/songbuild/build.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "synth/patch.h"
#include "synth/prepare.h"
#include "tools/songbuild/module_song.h"
#include "tools/songbuild/tracker_differences.h"

namespace songbuild {
namespace {

// The noise state of a fresh process, where module preparation starts.
constexpr uint32_t FRESH_NOISE_STATE = 1;

// Writes each byte as a decimal number followed by a comma, starting a new line after every 32nd
// byte and ending with a newline. For example, 33 bytes give 32 numbers on one line and the last
// on the next; the trailing comma is valid in the C++ initializer this goes into.
void EmitBytes(std::ostringstream& out, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    out << static_cast<unsigned>(data[i]) << ',';
    if (i % 32 == 31) out << '\n';
  }
  out << '\n';
}

// Wraps the text in double quotes and puts a backslash before each quote and backslash only, so
// a"b becomes "a\"b"; every other character is copied as it is.
std::string CString(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

}  // namespace

// The noise is seeded once before the loop, not once per entry, so each Patch's render continues
// the noise sequence left by the entries before it. The table order here must therefore match the
// order of PrepareCopy, which seeds the same state.
bool RenderSamples(const SongSource& song, std::vector<RenderedSample>& samples,
                   std::vector<PatchStats>& stats, std::string& error) {
  // One working copy per distinct Patch, as the program holds them: a Patch named twice
  // is the same bytes both times.
  std::vector<std::vector<uint8_t>> copies;
  for (const PatchSource& p : song.patches) copies.push_back(p.bytes);
  samples.assign(song.patchTable.size(), RenderedSample());
  stats.assign(song.patchTable.size(), PatchStats());
  SeedNoise(FRESH_NOISE_STATE);
  for (size_t i = 0; i < song.patchTable.size(); ++i) {
    std::vector<uint8_t>& bytes = copies[song.patchTable[i]];
    SynthBuffers buffers;
    // On failure the buffers are released first. The comma expression stores the message and
    // yields false.
    if (RenderPatch(bytes.data(), static_cast<uint32_t>(bytes.size()), buffers) < 0) {
      ReleaseSynthBuffers(buffers);
      return error = "Patch " + song.patches[song.patchTable[i]].name + " does not render", false;
    }
    stats[i].frames = buffers.n;
    stats[i].peak = buffers.peak;
    // A value of exactly -32768.0 also counts as clipped, because only the magnitude is compared.
    for (uint32_t k = 0; k < buffers.n; ++k)
      if (std::fabs(buffers.output[k]) >= 32768.0f) ++stats[i].clipped;
    // Two bytes are allocated per frame, one 16-bit value each. For example, n = 1000 frames gives
    // a 2000-byte area.
    samples[i].deltas.assign(static_cast<size_t>(buffers.n) * 2, 0);
    ConvertToModuleSamples(buffers.output, buffers.n, samples[i].deltas.data());
    ReleaseSynthBuffers(buffers);
  }
  return true;
}

// Builds the same run-time view the program uses: one PatchRef per table entry, pointing into
// fresh copies, so that entries naming the same Patch share a copy. It then runs RenderPatchTable
// in place over a copy of the packed bytes.
bool PrepareCopy(const SongSource& song, const PackedModule& packed, std::vector<uint8_t>& prepared,
                 std::string& error) {
  std::vector<std::vector<uint8_t>> copies;
  for (const PatchSource& p : song.patches) copies.push_back(p.bytes);
  std::vector<PatchRef> refs;
  for (int index : song.patchTable)
    refs.push_back({copies[index].data(), static_cast<uint32_t>(copies[index].size())});
  // There must be exactly one more offset than table entries. For example, 3 entries need 4
  // offsets.
  if (packed.offsets.size() != refs.size() + 1)
    return error = "PatchTable and offsets differ in length", false;
  PatchTable table{packed.offsets.data(), refs.data()};
  prepared = packed.bytes;
  // The same fresh noise state as RenderSamples, so that both produce the same noise.
  SeedNoise(FRESH_NOISE_STATE);
  if (RenderPatchTable(prepared.data(), static_cast<uint32_t>(prepared.size()), table) < 0)
    return error = "module preparation failed", false;
  return true;
}

// The order of the steps matters: render, write the complete module, pack it using the rendered
// area sizes, check that the offsets agree, and prove the round trip before any source is
// generated. On failure, built may be partly filled.
bool BuildSong(const SongSource& song, BuiltSong& built, std::string& error) {
  std::vector<RenderedSample> samples;
  if (!RenderSamples(song, samples, built.stats, error)) return false;
  if (!WriteModule(song, samples, built.complete, error)) return false;
  // The byte size of each rendered area, in PatchTable order.
  std::vector<uint32_t> rendered;
  for (const RenderedSample& s : samples)
    rendered.push_back(static_cast<uint32_t>(s.deltas.size()));
  if (!PackModule(built.complete.bytes, rendered, built.packed, error)) return false;
  for (size_t i = 0; i < rendered.size(); ++i)
    if (built.packed.offsets[i] != built.complete.sampleOffsets[i])
      return error = "the offsets found in the headers differ from those written", false;
  std::vector<uint8_t> prepared;
  if (!PrepareCopy(song, built.packed, prepared, error)) return false;
  if (prepared != built.complete.bytes) {
    // Finds the first differing byte. When one buffer is a prefix of the other, this is the
    // shorter length. For example, a 100-byte buffer that matches the first 100 bytes of a
    // 120-byte one gives byte 100.
    size_t at = 0;
    while (at < prepared.size() && at < built.complete.bytes.size() &&
           prepared[at] == built.complete.bytes[at])
      ++at;
    return error =
               "module preparation over the packed module differs from the complete module at "
               "byte " +
               std::to_string(at),
           false;
  }
  built.source = GenerateSource(song, built.packed);
  return true;
}

bool BuildSongFolder(const std::string& dir, SongSource& song, BuiltSong& built,
                     std::vector<std::string>& notes, std::string& error) {
  // The presence of the manifest alone chooses the form. The manifest path fills song and built
  // and adds its own notes.
  if (std::filesystem::exists(dir + "/" + MANIFEST_FILE)) {
    if (!BuildModuleSong(dir, song, built, notes, error)) return false;
  } else {
    if (!ReadSongSources(dir, song, error)) return false;
    for (const std::string& name : song.unusedTracks)
      notes.push_back("track " + name + " is not played");
    if (!BuildSong(song, built, error)) return false;
  }
  // What the program plays differently from a tracker, so that the musician listens for it
  // (xmrender --tracker renders the tracker's way).
  for (const std::string& line : TrackerDifferences(built.complete.bytes))
    notes.push_back("plays unlike a tracker: " + line);
  return true;
}

// A file that fails to write stops the loop. Its temporary file is removed, but files renamed
// before it stay in place.
bool WriteSongFiles(const std::string& dir, const BuiltSong& built, std::string& error) {
  struct File {
    std::string name;
    const void* data;
    size_t size;
  };
  const File files[] = {{"song.xm", built.complete.bytes.data(), built.complete.bytes.size()},
                        {"song_packed.xm", built.packed.bytes.data(), built.packed.bytes.size()},
                        {"song_data.cpp", built.source.data(), built.source.size()}};
  std::error_code ec;
  // Makes any missing parent folders too. An existing folder is not an error.
  std::filesystem::create_directories(dir, ec);
  if (ec) return error = "cannot make the folder " + dir + ": " + ec.message(), false;
  // Each file is written under a temporary name and renamed when complete.
  for (const File& f : files) {
    const std::string path = dir + "/" + f.name, temp = path + ".tmp";
    std::ofstream out(temp, std::ios::binary);
    out.write(static_cast<const char*>(f.data), static_cast<std::streamsize>(f.size));
    out.close();
    // The stream check after close also covers a file that could not be opened, since the failed
    // open leaves the stream failed and write does nothing.
    if (!out || std::rename(temp.c_str(), path.c_str()) != 0) {
      std::remove(temp.c_str());
      return error = "cannot write " + path, false;
    }
  }
  return true;
}

// Emits, in order: the packed module with its size, the offsets, one array per distinct Patch
// (songPatch followed by its index in song.patches), the PatchRefs in table order pointing to
// those arrays, the PatchTable, the texts, and the resource table.
std::string GenerateSource(const SongSource& song, const PackedModule& packed) {
  std::ostringstream out;
  out << "// Generated by songbuild from resources/; edit the sources there, not this file.\n"
         "// The packed song module (its synthesized sample areas zeroed), its PatchTable and\n"
         "// the window texts, as the program's resource table.\n"
         "#include \"resources/song_resources.h\"\n\n";
  out << "alignas(8) uint8_t songModule[" << packed.bytes.size() << "] = {\n";
  EmitBytes(out, packed.bytes.data(), packed.bytes.size());
  out << "};\nconst uint32_t songModuleSize = " << packed.bytes.size() << ";\n\n";

  out << "static const uint32_t songPatchOffsets[" << packed.offsets.size() << "] = {";
  for (uint32_t o : packed.offsets) out << o << ", ";
  out << "};\n\n";
  for (size_t p = 0; p < song.patches.size(); ++p) {
    out << "// " << song.patches[p].name << "\nstatic uint8_t songPatch" << p << "["
        << song.patches[p].bytes.size() << "] = {\n";
    EmitBytes(out, song.patches[p].bytes.data(), song.patches[p].bytes.size());
    out << "};\n";
  }
  out << "\nstatic const PatchRef songPatchRefs[" << song.patchTable.size() << "] = {\n";
  // An entry naming the same Patch twice points to the same array, as the working copies do at
  // build time.
  for (int index : song.patchTable)
    out << "    {songPatch" << index << ", " << song.patches[index].bytes.size() << "},  // "
        << song.patches[index].name << "\n";
  out << "};\nconst PatchTable songPatchTable = {songPatchOffsets, songPatchRefs};\n\n";

  struct Text {
    const char* id;
    std::string value;
  };
  // at() throws std::out_of_range if a text key is missing. The title comes from song.title, not
  // from texts.
  const Text texts[] = {{"IDS_TITLE", song.title},
                        {"IDS_COMPOSER", song.texts.at("composer")},
                        {"IDS_EVENT", song.texts.at("event")},
                        {"IDS_GREETINGS", song.texts.at("greetings")},
                        {"IDS_CREDITS", song.texts.at("credits")}};
  for (const Text& t : texts)
    out << "static char text_" << t.id << "[] = " << CString(t.value) << ";\n";
  out << "\nstatic const ResourceEntry songResourceEntries[] = {\n"
         "    {IDR_SONG, RESOURCE_TYPE_RCDATA, songModule, "
      << packed.bytes.size() << "},\n";
  // The size given is the text's length without the terminating zero that the char array holds.
  for (const Text& t : texts)
    out << "    {" << t.id << ", RESOURCE_TYPE_STRING, reinterpret_cast<uint8_t*>(text_" << t.id
        << "), " << t.value.size() << "},\n";
  // The count is one module entry plus one entry per text, that is 1 + 5 = 6.
  out << "};\nconst ResourceModule songResources = {songResourceEntries, " << (1 + std::size(texts))
      << "};\n";
  return out.str();
}

}  // namespace songbuild
