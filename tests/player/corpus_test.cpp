// Real modules: every module of the corpus (tests/corpus.h) loads through the file source
// and renders (up to one minute each) without a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/manual_sound_buffer.h"
#include "player/loader.h"
#include "player/render.h"
#include "tests/corpus.h"

namespace {

constexpr uint32_t CORPUS_SECONDS = 60;

// Every module of the corpus is there and is an XM file: a missing package or a moved file
// fails here, by name, instead of leaving the corpus test with fewer cases.
TEST(Corpus, ModulesArePresent) {
  for (const std::string& path : CorpusFiles()) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing: install the Debian packages heroes-sound-tracks and "
                       "vodovod (./run test installs them)";
    char id[17] = {};
    in.read(id, sizeof id);
    EXPECT_EQ(std::string(id, sizeof id), "Extended Module: ") << path;
  }
}

class CorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusTest, LoadsAndRendersAMinute) {
  const std::string& path = GetParam();
  auto player = std::make_unique<Player>();
  ArenaCreate(player->playerHeap);
  player->songSource = fileSongSource;
  SetSongSourceState(player->source, path.c_str(), 0, ReadWindow(*player));
  int32_t result = LoadSong(*player);
  player->songSource.close(player->source);
  ASSERT_EQ(0, result) << path << ": " << LoadFailureText(player->loadFailure);

  auto buffer = std::make_unique<ManualSoundBuffer>();
  player->buffer = buffer.get();
  player->masterVolume = MASTER_VOLUME_UNITY;
  player->noLoop = 1;
  uint32_t blocks = CORPUS_SECONDS * SOUND_SAMPLE_RATE / BLOCK_FRAMES;
  uint32_t loudest = 0;
  uint32_t rendered = 0;
  for (; rendered < blocks && !player->songEnded.load(); ++rendered) {
    uint32_t segment = player->renderBlock;
    RenderBlock(*player);
    if (!player->songEnded.load()) {
      loudest = std::max(loudest, player->blockRing[segment].levels.load() >> 16);
    }
  }
  EXPECT_GT(loudest, 0u) << path << " rendered only silence";
  EXPECT_GT(player->playTime.load(), 0u);
  std::printf("%s: \"%s\", %u blocks, loudest left level %u%s\n", path.c_str(), player->title,
              rendered, loudest, player->songEnded.load() ? ", song ended" : "");
  ArenaDestroy(player->playerHeap);
}

INSTANTIATE_TEST_SUITE_P(Real, CorpusTest, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) {
                           std::string name = std::filesystem::path(info.param).stem().string();
                           std::replace_if(name.begin(), name.end(),
                                           [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace
