// Why a song is refused, in words: every kind of file and source, the same words from the
// offline render and from PlaySong (per thread), and the bytes missing from a file cut short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execmusic/control.h"
#include "execmusic/song_render.h"
#include "platform/manual_sound_buffer.h"
#include "player/song_load.h"
#include "tests/corpus.h"
#include "tests/player/control_helpers.h"
#include "tests/player/load_helpers.h"

namespace xmtest {
namespace {

// Files go in the test framework's temporary folder. An empty byte list leaves a zero-length file.
// A failed open is recorded as a test failure, but the path is still returned.
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = ::testing::TempDir() + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(nullptr, file);
  if (file != nullptr) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return path;
}

std::vector<uint8_t> Text(const char* text) {
  // No terminating zero is copied, so the size is exactly the text's length.
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

std::string RenderError(const void* song, uintptr_t size, uint32_t flags) {
  // The buffer starts as "untouched" so a failure that writes no reason still shows up in the
  // comparison.
  char error[512] = "untouched";
  SongRender* render = OpenSongRender(song, size, flags, error, sizeof error);
  CloseSongRender(render);
  return render != nullptr ? "(loaded)" : error;
}

std::string PlayError(const void* song, uintptr_t size, uint32_t flags) {
  ManualSoundBuffer buffer;
  const int32_t played = PlaySong(song, size, flags, &buffer);
  std::string error = PlaySongError();
  StopSong();
  // Any positive result from PlaySong counts as played. Otherwise the thread's error string, read
  // before the stop, is returned.
  return played > 0 ? "(played)" : error;
}

TEST(FailureReasons, EveryRefusedSourceSaysWhatIsWrongAndBothEntriesSayTheSame) {
  const std::string dir = ::testing::TempDir() + "reasons_folder";
  mkdir(dir.c_str(), 0755);
  const std::string fifo = ::testing::TempDir() + "reasons_fifo";
  unlink(fifo.c_str());
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));  // no writer: a blocking open would never return
  const std::vector<uint8_t> good = BuildXm(ToneSong(1, 16, "good"));
  std::vector<uint8_t> noPatterns = good;
  noPatterns[70] = noPatterns[71] = 0;  // a stored pattern count of 0 is rejected
  std::vector<uint8_t> unsigned_ = good;
  std::memset(unsigned_.data(), 0, 17);  // no signature, but it loads
  const std::string missing = ::testing::TempDir() + "reasons_missing.xm";
  const std::string empty = WriteFile("reasons_empty.xm", {});
  const std::string text = WriteFile("reasons_text.xm", Text("not a module\n"));
  const std::string refused = WriteFile("reasons_refused.xm", noPatterns);
  const std::string unsignedFile = WriteFile("reasons_unsigned.xm", unsigned_);
  const std::string link = ::testing::TempDir() + "reasons_link.xm";
  unlink(link.c_str());
  // The link points at the unsigned file, so opening through a symlink must load just as the file
  // does.
  ASSERT_EQ(0, symlink(unsignedFile.c_str(), link.c_str()));
  const std::vector<uint8_t> textBytes = Text("not a module\n");

  // Each case gives the source, its size and flags, and the exact reason both entries must report,
  // or "(loaded)".
  const SongAndReason cases[] = {
      {"a missing file", missing.c_str(), 0, SONG_FROM_FILE,
       "cannot open " + missing + ": No such file or directory"},
      {"a folder", dir.c_str(), 0, SONG_FROM_FILE, dir + " is a directory, not a song"},
      {"a FIFO", fifo.c_str(), 0, SONG_FROM_FILE, fifo + " is not a regular file (a FIFO)"},
      {"a device", "/dev/null", 0, SONG_FROM_FILE,
       "/dev/null is not a regular file (a character device)"},
      {"an empty file", empty.c_str(), 0, SONG_FROM_FILE, empty + " is empty"},
      {"a text file", text.c_str(), 0, SONG_FROM_FILE, text + " is not an XM module"},
      {"an XM file the loader refuses", refused.c_str(), 0, SONG_FROM_FILE,
       refused + ": the pattern count is 0"},
      {"a file without the signature that loads", unsignedFile.c_str(), 0, SONG_FROM_FILE,
       "(loaded)"},
      {"a symlink to it", link.c_str(), 0, SONG_FROM_FILE, "(loaded)"},
      {"an empty image", good.data(), 0, SONG_FROM_MEMORY, "the song is empty"},
      {"text in memory", textBytes.data(), textBytes.size(), SONG_FROM_MEMORY, "not an XM module"},
      {"an image the loader refuses", noPatterns.data(), noPatterns.size(), SONG_FROM_MEMORY,
       "the pattern count is 0"},
      {"an image without the signature that loads", unsigned_.data(), unsigned_.size(),
       SONG_FROM_MEMORY, "(loaded)"},
      {"a file name without SONG_FROM_FILE", text.c_str(), 0, SONG_FROM_RESOURCE,
       "the resource was not found (a file needs SONG_FROM_FILE, an image in memory "
       "SONG_FROM_MEMORY)"},
      {"no song", nullptr, 0, SONG_FROM_MEMORY, "no song given"},
  };
  for (const SongAndReason& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.reason, RenderError(c.song, c.size, c.flags));
    if (c.song != nullptr) {  // a null song asks PlaySong only to stop
      // PlaySong gets the same source and flags with SONG_SUSPENDED added.
      const std::string played = PlayError(c.song, c.size, c.flags | SONG_SUSPENDED);
      // A song that loads in the offline render must play through PlaySong.
      EXPECT_EQ(c.reason == "(loaded)" ? "(played)" : c.reason, played);
    }
  }
  // Only the FIFO, the link and the folder are removed; the written files stay in the temporary
  // folder.
  unlink(fifo.c_str());
  unlink(link.c_str());
  rmdir(dir.c_str());
}

TEST(FailureReasons, PlaySongErrorIsTheCallingThreadsAndClearedByTheNextStart) {
  ManualSoundBuffer buffer;
  const std::vector<uint8_t> text = Text("not a module\n");
  EXPECT_EQ(-1, PlaySong(text.data(), text.size(), SONG_FROM_MEMORY, &buffer));
  EXPECT_STREQ("not an XM module", PlaySongError());
  std::string other = "untouched";
  // A thread that never called PlaySong sees an empty error, so the reason belongs to the calling
  // thread.
  std::thread([&] { other = PlaySongError(); }).join();
  EXPECT_EQ("", other);
  // The text would fail to load, yet the missing buffer is what gets reported.
  EXPECT_EQ(-1, PlaySong(text.data(), text.size(), SONG_FROM_MEMORY, nullptr));
  EXPECT_STREQ("no sound buffer given", PlaySongError());
  PlaySong(nullptr, 0, 0, nullptr);  // only stops
  EXPECT_STREQ("", PlaySongError());
}

// What the song declares but its source does not hold: the rest of a header, of a pattern's
// packed cells or of a sample's data, and at least the fixed head of each pattern and
// instrument the source ends before.
TEST(FailureReasons, MissingBytesCountWhatAFileCutShortDeclaresButDoesNotHold) {
  const std::vector<uint8_t> whole = BuildXm(ToneSong(1, 16, "cut"));
  // The pattern starts at offset 336 in this build. Bytes 7 and 8 of its 9-byte head hold the
  // packed size, low byte first.
  const uint32_t patternEnd = 336 + 9 + (whole[336 + 7] | whole[336 + 8] << 8);
  const uint32_t size = static_cast<uint32_t>(whole.size());
  struct Case {
    const char* what;
    uint32_t kept;
    uint32_t missing;
  };
  const Case cases[] = {
      {"whole", size, 0},
      {"one byte of sample data", size - 1, 1},
      {"ten bytes of sample data", size - 10, 10},
      {"the pattern's last 3 bytes, and the instrument", patternEnd - 3, 3 + 29},
      {"part of the header, the pattern's head and the instrument's", 200, 136 + 9 + 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadedSong loaded(std::vector<uint8_t>(whole.begin(), whole.begin() + c.kept));
    // A cut-short source still loads. The shortfall is counted in missingBytes instead of being
    // refused.
    ASSERT_EQ(0, loaded.result) << loaded.player->loadReason;
    EXPECT_EQ(c.missing, loaded.player->missingBytes);
  }
  // Every real module is whole.
  for (const std::string& path : CorpusFiles()) {
    SCOPED_TRACE(path);
    // Corpus files that cannot be read are skipped here; the corpus test reports them by name.
    if (access(path.c_str(), R_OK) != 0) continue;
    auto player = std::make_unique<Player>();
    ASSERT_EQ(0, LoadSongFrom(*player, path.c_str(), 0, SONG_FROM_FILE)) << player->loadReason;
    EXPECT_EQ(0u, player->missingBytes);
    // LoadSongFrom is called on a bare Player with no render around it, so its heap is released
    // here.
    ArenaDestroy(player->playerHeap);
  }
}

}  // namespace
}  // namespace xmtest
