// Real modules: every module of the corpus (tests/corpus.h) loads from its file
// and renders (up to one minute each) without a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "execmusic/song_render.h"
#include "player/song_render.h"
#include "tests/corpus.h"

namespace {

constexpr uint32_t CORPUS_SECONDS = 60;

// Every module of the corpus is there and is an XM file: a missing package or a moved file
// fails here, by name, instead of leaving the corpus test with fewer cases.
TEST(Corpus, ModulesArePresent) {
  for (const std::string& path : CorpusFiles()) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path
                    << " is missing: install the Debian packages heroes-sound-tracks and "
                       "vodovod (./run test installs them)";
    char id[17] = {};
    in.read(id, sizeof id);
    EXPECT_EQ(std::string(id, sizeof id), "Extended Module: ") << path;
  }
}

class CorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusTest, LoadsAndRendersAMinute) {
  const std::string& path = GetParam();
  char error[256];
  std::unique_ptr<SongRender, void (*)(SongRender*)> render(
      OpenSongRender(path.c_str(), 0, SONG_FROM_FILE | SONG_NO_LOOP, error, sizeof error),
      CloseSongRender);
  ASSERT_NE(nullptr, render) << path << ": " << error;
  const Player& player = render->player;

  uint32_t blocks = CORPUS_SECONDS * SOUND_SAMPLE_RATE / BLOCK_FRAMES;
  uint32_t loudest = 0;
  uint32_t rendered = 0;
  for (; rendered < blocks; ++rendered) {
    uint32_t segment = player.renderBlock;
    if (RenderSongBlock(*render) < BLOCK_FRAMES) break;
    loudest = std::max(loudest, player.blockRing[segment].levels.load() >> 16);
  }
  EXPECT_GT(loudest, 0u) << path << " rendered only silence";
  EXPECT_GT(player.playTime.load(), 0u);
  std::printf("%s: \"%s\", %u blocks, loudest left level %u%s\n", path.c_str(), player.title,
              rendered, loudest, render->ended ? ", song ended" : "");
}

INSTANTIATE_TEST_SUITE_P(Real, CorpusTest, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) {
                           std::string name = std::filesystem::path(info.param).stem().string();
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace
