// Loading a song built in a test through the memory source onto a fresh heap, by the
// player's own load sequence.
#pragma once
#include <memory>
#include <vector>

#include "player/loader.h"
#include "player/player_state.h"
#include "player/song_load.h"
#include "player/song_render.h"
#include "tests/player/xm_builder.h"

namespace xmtest {

struct LoadedSong {
  std::vector<uint8_t> bytes;
  std::unique_ptr<Player> player = std::make_unique<Player>();
  int32_t result = -1;

  explicit LoadedSong(std::vector<uint8_t> image, size_t heapLimit = 0) : bytes(std::move(image)) {
    result = LoadSongFrom(*player, bytes.data(), bytes.size(), SONG_FROM_MEMORY, heapLimit);
  }
  explicit LoadedSong(const XmSong& song, size_t heapLimit = 0)
      : LoadedSong(BuildXm(song), heapLimit) {}
  ~LoadedSong() {
    if (player->playerHeap.created) ArenaDestroy(player->playerHeap);
  }
  Song& song() { return player->song; }
};

}  // namespace xmtest
