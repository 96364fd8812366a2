// Song sources: memory and resource reads, seeking, and the file source's read window.
#include "player/sources.h"

#include <gtest/gtest.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each byte depends on its index, so a read from the wrong offset shows up in a memcmp. The i /
// 251 term keeps bytes 256 or 8192 apart from matching: at those distances i * 7 repeats modulo
// 256, but i / 251 grows by at least 1.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Holds 100 counting bytes and a memory source opened on them. bytes is declared before state, so
// the buffer exists when the constructor passes its pointer and lives as long as the state.
struct MemorySource {
  std::vector<uint8_t> bytes = Counting(100);
  SongSourceState state{};
  MemorySource() {
    SetSongSourceState(state, bytes.data(), bytes.size(), nullptr);
    memorySongSource.open(state);
  }
};

// From 80, a 30-byte read of a 100-byte song copies the 20 bytes left and leaves the other 10
// untouched. The position still moves to 110, past the size, and a further 5-byte read from there
// copies nothing and reaches 115.
TEST(MemorySource, ShortReadCopiesWhatIsLeftAndAdvancesByTheFullCount) {
  MemorySource m;
  SeekSongSource(m.state, 80, false);
  uint8_t out[30];
  std::memset(out, 0xEE, sizeof out);
  memorySongSource.read(m.state, out, 30);
  EXPECT_EQ(0, std::memcmp(out, m.bytes.data() + 80, 20));
  for (int i = 20; i < 30; ++i) EXPECT_EQ(0xEE, out[i]) << i;
  EXPECT_EQ(110u, m.state.position);

  std::memset(out, 0x11, sizeof out);
  memorySongSource.read(m.state, out, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0x11, out[i]);
  EXPECT_EQ(115u, m.state.position);
}

// Two reads in a row continue where the first stopped, so together they equal the first 64 bytes
// and the position is their sum, 36 + 28.
TEST(MemorySource, ReadsInsideTheSongCopyEveryByte) {
  MemorySource m;
  uint8_t out[64];
  memorySongSource.read(m.state, out, 36);
  memorySongSource.read(m.state, out + 36, 28);
  EXPECT_EQ(0, std::memcmp(out, m.bytes.data(), 64));
  EXPECT_EQ(64u, m.state.position);
}

// Started at 0x7FFFFFF0, a 0x20-byte read writes nothing into out and leaves the position at
// 0x80000010.
TEST(MemorySource, APositionFarPastTheEndNeverReadsOutsideTheSong) {
  MemorySource m;
  m.state.position = 0x7FFFFFF0u;  // where many large reads of a short song end up
  uint8_t out[0x20];
  std::memset(out, 0x5A, sizeof out);
  memorySongSource.read(m.state, out, sizeof out);
  for (uint8_t b : out) EXPECT_EQ(0x5A, b);
  EXPECT_EQ(0x80000010u, m.state.position);
}

// The position before the seek, the seek argument, whether it is relative, and the position
// expected after it.
struct SeekCase {
  uint32_t from;
  int32_t offset;
  bool relative;
  uint32_t expected;
};

// Lets gtest print a failing case as a sentence instead of raw bytes.
void PrintTo(const SeekCase& c, std::ostream* os) {
  *os << "from " << c.from << (c.relative ? " by " : " to ") << c.offset << " gives " << c.expected;
}

class SeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekTest, MovesOnlyToTargetsInsideTheSource) {
  const SeekCase& c = GetParam();
  MemorySource m;
  m.state.position = c.from;
  SeekSongSource(m.state, c.offset, c.relative);
  EXPECT_EQ(c.expected, m.state.position);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SeekTest,
    ::testing::Values(SeekCase{0, 100, false, 100},  // to the size: taken
                      SeekCase{0, 101, false, 0},    // beyond the size: ignored
                      SeekCase{50, -1, false, 50},   // negative absolute target: ignored
                      SeekCase{33, -4, true, 29},    // backwards
                      SeekCase{33, -40, true, 33},   // below 0: ignored
                      SeekCase{33, 67, true, 100},   // up to the size
                      SeekCase{33, 68, true, 33},    // beyond the size
                      SeekCase{110, -5, true, 110},  // from past the end, still past it: ignored
                      SeekCase{110, -10, true, 100}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

#if defined(_WIN32)
// The Windows build finds resources in the executable's own resource section
// (sources_test.rc holds the song as data resource 158, beside a string 158).
TEST(ResourceSource, FindsTheRcdataResourceOfTheExecutableAndReadsIt) {
  std::vector<uint8_t> song = Counting(40);
  SongSourceState state{};
  // The song is named by the number 158 cast to a pointer, and the second argument carries the
  // executable's module handle.
  SetSongSourceState(state, reinterpret_cast<const void*>(uintptr_t{158}),
                     reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)), nullptr);
  resourceSongSource.open(state);
  EXPECT_EQ(40u, state.size);
  uint8_t out[40];
  resourceSongSource.read(state, out, 40);
  EXPECT_EQ(0, std::memcmp(out, song.data(), 40));

  // Id 159 has no data resource in the executable, so opening it gives size 0.
  SetSongSourceState(state, reinterpret_cast<const void*>(uintptr_t{159}),
                     reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)), nullptr);
  resourceSongSource.open(state);
  EXPECT_EQ(0u, state.size);
}
#else
TEST(ResourceSource, FindsTheRcdataEntryByIdAndReadsIt) {
  std::vector<uint8_t> song = Counting(40);
  uint8_t other[4] = {1, 2, 3, 4};
  // Both entries have id 158, and the string entry comes first. Open must match on the type as
  // well, or the 4 other bytes would be read.
  const ResourceEntry entries[] = {{158, RESOURCE_TYPE_STRING, other, 4},
                                   {158, RESOURCE_TYPE_RCDATA, song.data(), 40}};
  const ResourceModule module{entries, 2};
  SongSourceState state{};
  SetSongSourceState(state, reinterpret_cast<const void*>(uintptr_t{158}),
                     reinterpret_cast<uintptr_t>(&module), nullptr);
  resourceSongSource.open(state);
  EXPECT_EQ(40u, state.size);
  uint8_t out[40];
  resourceSongSource.read(state, out, 40);
  EXPECT_EQ(0, std::memcmp(out, song.data(), 40));
}
#endif

// With no entries, open finds nothing and reports size 0. A read then leaves the buffer as it was
// but still advances the position by its count.
TEST(ResourceSource, AMissingResourceHasSizeZeroAndReadsNothing) {
  const ResourceModule module{nullptr, 0};
  SongSourceState state{};
  SetSongSourceState(state, reinterpret_cast<const void*>(uintptr_t{158}),
                     reinterpret_cast<uintptr_t>(&module), nullptr);
  resourceSongSource.open(state);
  EXPECT_EQ(0u, state.size);
  uint8_t out[8];
  std::memset(out, 0x33, sizeof out);
  resourceSongSource.read(state, out, 8);
  for (uint8_t b : out) EXPECT_EQ(0x33, b);
  EXPECT_EQ(8u, state.position);
}

// The memory flag decides even when the file flag is also set. Flags naming neither, such as 8 |
// 16, pick the resource source.
TEST(SourceChoice, MemoryWinsOverFileAndResourceIsTheDefault) {
  EXPECT_EQ(&memorySongSource, &ChooseSongSource(SONG_FROM_MEMORY));
  EXPECT_EQ(&memorySongSource, &ChooseSongSource(SONG_FROM_MEMORY | SONG_FROM_FILE));
  EXPECT_EQ(&fileSongSource, &ChooseSongSource(SONG_FROM_FILE));
  EXPECT_EQ(&resourceSongSource, &ChooseSongSource(SONG_FROM_RESOURCE));
  EXPECT_EQ(&resourceSongSource, &ChooseSongSource(8 | 16));
}

// A temporary file holding `bytes`, removed at the end of the test.
struct TempFile {
  std::string path;
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    // mkstemp replaces the XXXXXX in name, so the path is copied only after the call. The
    // destructor removes that file.
    char name[] = "/tmp/sources_test_XXXXXX";
    int fd = mkstemp(name);
    path = name;
    // A constructor cannot return a failure, so these checks are EXPECTs and the test goes on.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
  }
  ~TempFile() { std::remove(path.c_str()); }
};

// Members are built in order. bytes comes before file, which is made from it, and window gives the
// source its buffer of SOURCE_WINDOW_BYTES. The destructor body closes the source before the
// members go, so the temporary file is removed only after it is closed.
struct FileSource {
  std::vector<uint8_t> bytes;
  TempFile file;
  std::vector<uint8_t> window = std::vector<uint8_t>(SOURCE_WINDOW_BYTES, 0);
  SongSourceState state{};
  explicit FileSource(size_t n) : bytes(Counting(n)), file(bytes) {
    SetSongSourceState(state, file.path.c_str(), 12345, window.data());
    fileSongSource.open(state);
  }
  ~FileSource() { fileSongSource.close(state); }
  std::vector<uint8_t> Read(uint32_t n) {
    std::vector<uint8_t> out(n, 0);
    fileSongSource.read(state, out.data(), n);
    return out;
  }
};

// The size stays unbounded for a file. A windowBase of 1 marks the window as empty, since the
// loaded bases in these cases are 0 or multiples of 8192.
TEST(FileSource, OpensUnboundedWithAnEmptyWindow) {
  FileSource f(1000);
  EXPECT_EQ(SOURCE_UNBOUNDED, f.state.size);
  EXPECT_EQ(1u, f.state.windowBase);
  EXPECT_EQ(0u, f.state.position);
}

// windowAfter is the windowBase expected once the read is done.
struct WindowCase {
  uint32_t windowAt;  // file offset the window holds first (1 = empty)
  uint32_t position;
  uint32_t count;
  uint32_t windowAfter;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << "window at " << c.windowAt << ", " << c.count << " bytes at " << c.position
      << ", then window at " << c.windowAfter;
}

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, DeliversTheFileBytesAndLeavesTheNextWindowLoaded) {
  const WindowCase& c = GetParam();
  FileSource f(40000);
  // A 1-byte read at windowAt loads the window there, and the assert checks it was loaded before
  // the read under test.
  if (c.windowAt != 1) {
    SeekSongSource(f.state, static_cast<int32_t>(c.windowAt), false);
    f.Read(1);
    ASSERT_EQ(c.windowAt, f.state.windowBase);
  }
  SeekSongSource(f.state, static_cast<int32_t>(c.position), false);
  std::vector<uint8_t> out = f.Read(c.count);
  EXPECT_EQ(0, std::memcmp(out.data(), f.bytes.data() + c.position, c.count));
  EXPECT_EQ(c.position + c.count, f.state.position);
  EXPECT_EQ(c.windowAfter, f.state.windowBase);
}

// Case 1 traced: bytes 100 to 8191 come from the window at 0, the next 8192 are read directly, and
// the remainder comes from a refill at 16384. That leaves the position at 20100, inside that
// window.
INSTANTIATE_TEST_SUITE_P(
    Sources, WindowTest,
    ::testing::Values(WindowCase{1, 0, 336, 0},              // first header read
                      WindowCase{0, 100, 20000, 16384},      // window, direct 8192, refill
                      WindowCase{24576, 8192, 8192, 16384},  // direct read, then refill
                      WindowCase{0, 8000, 300, 8192},        // crosses into the next window
                      WindowCase{0, 5, 10, 0}),              // inside the window
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The refill at 8192 gets only 1808 bytes; the rest of the window still holds bytes of
// the first window, which must not reach the reader as if they were the file's.
TEST(FileSource, PastTheEndOfTheFileNothingIsDelivered) {
  // Open records the file's real end even though the size reads as unbounded.
  FileSource f(10000);
  EXPECT_EQ(10000u, f.state.end);
  f.Read(336);  // the window holds bytes 0..8191
  // A 20-byte read at 9990 gets the last 10 bytes, leaves the other 10 at 0xEE, and moves the
  // position to 10010.
  SeekSongSource(f.state, 9990, false);
  std::vector<uint8_t> out(20, 0xEE);
  fileSongSource.read(f.state, out.data(), 20);
  EXPECT_EQ(0, std::memcmp(out.data(), f.bytes.data() + 9990, 10));
  for (int i = 10; i < 20; ++i) EXPECT_EQ(0xEE, out[i]) << i;
  EXPECT_EQ(10010u, f.state.position);
  // A read wholly past the end delivers nothing and still advances by its count.
  std::fill(out.begin(), out.end(), 0xEE);
  fileSongSource.read(f.state, out.data(), 5);
  EXPECT_EQ(0xEE, out[0]);
  EXPECT_EQ(10015u, f.state.position);
  // A long read across the end: the direct part stops at the end too.
  SeekSongSource(f.state, 100, false);
  std::vector<uint8_t> longRead(20000, 0xEE);
  fileSongSource.read(f.state, longRead.data(), 20000);
  EXPECT_EQ(0, std::memcmp(longRead.data(), f.bytes.data() + 100, 9900));
  for (size_t i = 9900; i < longRead.size(); ++i) ASSERT_EQ(0xEE, longRead[i]) << i;
  EXPECT_EQ(20100u, f.state.position);
}

// A failed open leaves a negative handle and an end of 0. A read then delivers no bytes, so out
// stays zeroed, yet the position still moves by 10.
TEST(FileSource, AFileThatCannotBeOpenedDeliversNothing) {
  std::vector<uint8_t> window(SOURCE_WINDOW_BYTES, 0xAB);
  SongSourceState state{};
  SetSongSourceState(state, "/nonexistent/dir/song.xm", 0, window.data());
  fileSongSource.open(state);
  EXPECT_LT(state.fileHandle, 0);
  EXPECT_EQ(0u, state.end);
  uint8_t out[10] = {};
  fileSongSource.read(state, out, 10);
  for (uint8_t b : out) EXPECT_EQ(0, b);
  EXPECT_EQ(10u, state.position);
  fileSongSource.close(state);
}

}  // namespace
