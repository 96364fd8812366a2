// The one sequence that loads a song into a player: source, heap, loader, close. PlaySong,
// the offline render and the tests all load through it.
#include "player/loader.h"
#include "player/song_render_state.h"

int32_t LoadSongFrom(Player& player, const void* song, uintptr_t size, uint32_t flags,
                     size_t heapLimit) {
  player.loadFailure = LOAD_FAILURE_NONE;
  player.jumpRequest.store(JUMP_NONE);  // a jump asked for before this song is not its own
  SetSongSourceState(player.source, song, size, ReadWindow(player));
  player.songSource = ChooseSongSource(flags);
  player.song.trackerMode = (flags & SONG_TRACKER_MODE) != 0 ? 1 : 0;
  if (ArenaCreate(player.playerHeap, heapLimit) < 0) {
    player.loadFailure = LOAD_FAILURE_NO_HEAP;
    return -1;
  }
  int32_t loaded = LoadSong(player);
  player.songSource.close(player.source);
  return loaded;
}
