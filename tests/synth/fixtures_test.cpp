// Patch fixtures: every tests/data/synth/*.patch is rendered (noise source
// reset to 1 first) and its result compared with the line of the same name
// in tests/data/synth/expected.txt: n, the peak, the clipped count and a
// hash of the normalised floats' bits.
//
// Each fixture is one test case (PatchFixture.RendersAsExpected/<name>).
// SYNTH_FIXTURES_WRITE=1 writes the actual results into expected.txt and each
// result as a WAV file into <build>/synth_fixtures/ to listen to.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "synth/patch_text.h"
#include "synth/prepare.h"
#include "synth_test_util.h"

namespace {

namespace fs = std::filesystem;

// TEST_DATA_DIR comes from the build. The folder holds the .patch texts and expected.txt.
const fs::path FIXTURES = fs::path(TEST_DATA_DIR) / "synth";

struct Result {
  uint32_t n = 0;
  int32_t peak = 0;
  uint32_t clipped = 0;
  uint64_t hash = 0;

  // Lines are compared as whole strings, so this format must match what WriteExpected stored.
  std::string Line() const {
    // Room for 16 hex digits and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "n=" + std::to_string(n) + " peak=" + std::to_string(peak) +
           " clipped=" + std::to_string(clipped) + " hash=" + hex;
  }
};

// FNV-1a over each float's four bytes, least significant first whatever the host's byte order. The
// hash therefore follows the exact bits, including the sign of zero and NaN payloads.
uint64_t Fnv1a(const float* values, uint32_t n) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t bits = FloatBits(values[i]);
    for (int k = 0; k < 4; ++k) {
      h ^= (bits >> (8 * k)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

// Writes a 44-byte header: RIFF size 36 plus the data, PCM format 1, one channel, 44100 Hz, 88200
// bytes a second (44100 × 2), and 2-byte frames of 16 bits. Each sample goes through ConvertSample
// and is written low byte first.
void WriteWav(const fs::path& path, const float* output, uint32_t n) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) out.put(static_cast<char>(v >> (8 * k)));
  };
  auto u16 = [&](uint16_t v) {
    out.put(static_cast<char>(v & 0xFF)), out.put(static_cast<char>(v >> 8));
  };
  out << "RIFF";
  u32(36 + 2 * n);
  out << "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
  out << "data";
  u32(2 * n);
  for (uint32_t i = 0; i < n; ++i) u16(static_cast<uint16_t>(ConvertSample(output[i])));
}

// A missing file gives an empty map. Blank and '#' lines are skipped, the key is the text before
// the first space, and a later line for the same name replaces an earlier one.
std::map<std::string, std::string> ReadExpected() {
  std::map<std::string, std::string> expected;
  std::ifstream in(FIXTURES / "expected.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    expected[line.substr(0, space)] = line.substr(space + 1);
  }
  return expected;
}

// The fixtures' names, sorted: each is one test case.
std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FIXTURES))
    if (entry.path().extension() == ".patch") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the line of `name` in expected.txt, keeping the others.
void WriteExpected(const std::string& name, const std::string& line) {
  // Rereads the file for each fixture, so results written by earlier cases in the same run are
  // kept. The map writes the lines sorted by name, and every comment line except the header is
  // dropped.
  std::map<std::string, std::string> expected = ReadExpected();
  expected[name] = line;
  std::ofstream out(FIXTURES / "expected.txt");
  out << "# Written by SYNTH_FIXTURES_WRITE=1 synth_tests; see tests/synth/fixtures_test.cpp.\n";
  for (const auto& [fixture, result] : expected) out << fixture << " " << result << "\n";
}

class PatchFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(PatchFixture, RendersAsExpected) {
  const bool write = std::getenv("SYNTH_FIXTURES_WRITE") != nullptr;
  const std::string& name = GetParam();
  const fs::path path = FIXTURES / (name + ".patch");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(AssemblePatch(text, path.filename().string(), bytes, error)) << error;
  // Noise ops draw from the shared source, so seeding with 1 before the render makes their output
  // repeatable. Reseeding afterwards gives the next test the same start.
  SeedNoise(1);
  SynthBuffers buffers;
  ASSERT_EQ(RenderPatch(bytes.data(), static_cast<uint32_t>(bytes.size()), buffers), 0);
  Result r;
  r.n = buffers.n;
  r.peak = buffers.peak;
  r.clipped = CountClippedSamples(buffers.output, buffers.n);
  r.hash = Fnv1a(buffers.output, buffers.n);
  if (write) {
    const fs::path wavs = fs::path(BINARY_DIR) / "synth_fixtures";
    fs::create_directories(wavs);
    // Written before ReleaseSynthBuffers, because it reads buffers.output.
    WriteWav(wavs / (name + ".wav"), buffers.output, buffers.n);
  }
  ReleaseSynthBuffers(buffers);
  SeedNoise(1);
  // Write mode records the result and returns without comparing, so it passes whatever the render
  // gives.
  if (write) {
    WriteExpected(name, r.Line());
    std::printf("%s: %s written to expected.txt\n", name.c_str(), r.Line().c_str());
    return;
  }
  const std::map<std::string, std::string> expected = ReadExpected();
  const auto it = expected.find(name);
  ASSERT_NE(it, expected.end())
      << "no line in expected.txt; run with SYNTH_FIXTURES_WRITE=1 and check the result";
  EXPECT_EQ(r.Line(), it->second) << "rerun with SYNTH_FIXTURES_WRITE=1 to inspect";
}

// Each fixture's file stem becomes its test name, so stems must be names GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Synth, PatchFixture, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
