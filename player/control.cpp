// The control interface: starting and stopping songs on the one player, and the setters and
// getters that steer and observe it while its render thread runs.
#include "player/control.h"

#include <cstring>

#include "player/loader.h"
#include "player/player.h"
#include "player/render.h"
#include "player/song_render_state.h"

Player thePlayer;
std::atomic<int32_t> renderThreadPriority{-1};
int32_t (*renderThreadCreate)(std::thread& thread) = CreateRenderThread;

namespace {

constexpr uint32_t HIGHEST_VOLUME_INDEX = VOLUME_STEPS - 1;

// The render thread. It stays joinable from its start until the StopSong or PlaySong after
// it, also when it has ended by itself at the end of a song. Should the process end with a
// song playing, the thread is still asked to end and waited for.
struct RenderThreadHolder {
  std::thread thread;
  ~RenderThreadHolder() {
    if (thread.joinable()) {
      thePlayer.stopRequest.store(1);
      thread.join();
    }
  }
};
RenderThreadHolder renderThread;

// What GetSongTitle hands out: the player's title while a loaded song is held, an empty one
// otherwise. The title's bytes are only rewritten (by the next load) while not shown, so a
// getter on another thread never reads them as they change, even while a song stops itself.
const char emptyTitle[1] = "";
// The buffer the last PlaySong was given, until StopSong: the controlling thread's alone.
SoundBuffer* songBuffer = nullptr;
std::atomic<const char*> shownTitle{emptyTitle};

// Why the calling thread's last PlaySong failed.
thread_local char playSongError[LOAD_REASON_BYTES] = "";

int32_t FailToPlay(const char* reason) {
  size_t length = std::strlen(reason);
  if (length >= sizeof playSongError) length = sizeof playSongError - 1;
  std::memcpy(playSongError, reason, length);
  playSongError[length] = '\0';
  StopSong();
  return -1;
}

}  // namespace

void* PlayerAllocate(Player& player, size_t bytes) {
  return ArenaAllocate(player.playerHeap, bytes);
}

void ReleaseSong(Player& player) {
  player.renderBlock = 0;
  if (SoundBuffer* held = player.buffer) {
    player.buffer = nullptr;
    held->Stop();
    held->SetCurrentPosition(0);
  }
  if (player.playerHeap.created) {
    ArenaDestroy(player.playerHeap);
    player.playingBlock.store(0);
    player.playTime.store(0);
    for (BlockRecord& record : player.blockRing) {
      record.levels.store(0);
      record.rowOrder.store(0);
    }
    // Last: whoever sees the title gone sees everything above cleared.
    shownTitle.store(emptyTitle);
  }
}

int32_t PlaySong(const void* song, uintptr_t moduleOrSize, uint32_t flags, SoundBuffer* buffer) {
  Player& player = thePlayer;
  playSongError[0] = '\0';
  StopSong();
  if (song == nullptr) return 0;
  // Without a buffer there is nothing to play into: fail before anything is loaded.
  if (buffer == nullptr) return FailToPlay("no sound buffer given");
  songBuffer = buffer;

  // Whatever the buffer was doing (a start sequence may have left it playing), it is
  // stopped at position 0 before the first block is written, so the first frame heard is
  // the song's first frame.
  player.buffer = buffer;
  buffer->Stop();
  buffer->SetCurrentPosition(0);
  player.noLoop = (flags & SONG_NO_LOOP) != 0 ? 1 : 0;
  player.paused.store(static_cast<uint8_t>(flags & SONG_SUSPENDED));
  if (player.masterVolume.load() == 0) player.masterVolume.store(MASTER_VOLUME_UNITY);

  if (LoadSongFrom(player, song, moduleOrSize, flags) < 0) return FailToPlay(player.loadReason);
  shownTitle.store(player.title);

  // Fill the whole ring before playback starts. A song played without looping that ends
  // within these blocks has stopped before it could be heard: that start fails.
  player.songEnded.store(0);
  do {
    RenderBlock(player);
    if (player.songEnded.load() != 0) {
      return FailToPlay("the song ends within its first 0.34 s, before playback could start");
    }
  } while (player.renderBlock != 0);

  player.stopRequest.store(0);
  if (buffer->Play(SOUND_PLAY_LOOPING) < 0) return FailToPlay("the sound buffer did not start playing");
  if (renderThreadCreate(renderThread.thread) < 0) return FailToPlay("no render thread could be started");
  return 1;
}

int32_t StopSong() {
  Player& player = thePlayer;
  if (renderThread.thread.joinable()) {
    player.stopRequest.store(1);
    renderThread.thread.join();
  }
  // Once the thread has ended, whatever it has not released (it releases everything when a
  // song ends by itself) is released here: the two never overlap.
  ReleaseSong(player);
  songBuffer = nullptr;
  return -1;
}

SoundBuffer* SongBuffer() { return songBuffer; }

void PauseSong() { thePlayer.paused.store(1); }

void ResumeSong() { thePlayer.paused.store(0); }

void SetVolume(uint32_t index) {
  if (index > HIGHEST_VOLUME_INDEX) index = HIGHEST_VOLUME_INDEX;
  thePlayer.masterVolume.store(volumeTable[index]);
}

void JumpToOrder(uint32_t order) {
  // Order and row 0 in one word; the render thread bounds the order by its song.
  thePlayer.jumpRequest.store((order & 0xFFFF) << 16);
}

uint32_t GetLevels() {
  return thePlayer.blockRing[thePlayer.playingBlock.load() % RING_BLOCKS].levels.load();
}

uint32_t GetRowOrder() {
  return thePlayer.blockRing[thePlayer.playingBlock.load() % RING_BLOCKS].rowOrder.load();
}

uint32_t GetPlayTime() { return thePlayer.playTime.load(); }

const char* GetSongTitle() { return shownTitle.load(); }

const char* PlaySongError() { return playSongError; }
