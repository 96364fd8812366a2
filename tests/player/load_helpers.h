// Loading a song built in a test through the memory source onto a fresh heap.
#pragma once
#include <memory>
#include <vector>

#include "player/loader.h"
#include "player/player_state.h"
#include "tests/player/xm_builder.h"

namespace xmtest {

struct LoadedSong {
  std::vector<uint8_t> bytes;
  std::unique_ptr<Player> player = std::make_unique<Player>();
  int32_t result = -1;

  explicit LoadedSong(std::vector<uint8_t> image, size_t heapLimit = 0) : bytes(std::move(image)) {
    ArenaCreate(player->playerHeap, heapLimit);
    player->songSource = memorySongSource;
    SetSongSourceState(player->source, bytes.data(), bytes.size(), ReadWindow(*player));
    result = LoadSong(*player);
    player->songSource.close(player->source);
  }
  explicit LoadedSong(const XmSong& song, size_t heapLimit = 0) : LoadedSong(BuildXm(song), heapLimit) {}
  ~LoadedSong() { ArenaDestroy(player->playerHeap); }
  Song& song() { return player->song; }
};

}  // namespace xmtest
