// The control interface: starting and stopping songs on the one player, and the setters and
// getters that steer and observe it while its render thread runs.
#include "execmusic/control.h"

#include <cstring>
#include <vector>

#include "player/player.h"
#include "player/render.h"
#include "player/song_load.h"

Player thePlayer;
SongImage thePlayerImage;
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

// What GetSongTitle hands out: a copy of the player's title while a loaded song is held, an
// empty one otherwise. The next PlaySong rewrites the copy's bytes, so the pointer is the
// controlling thread's to read. (The player's own title is rewritten by the render thread
// when a seek loads the song anew.)
const char emptyTitle[1] = "";
char playingTitle[SONG_TITLE_BYTES];
// The buffer the last PlaySong was given, until StopSong: the controlling thread's alone.
SoundBuffer* songBuffer = nullptr;
std::atomic<const char*> shownTitle{emptyTitle};

// Why the calling thread's last PlaySong failed.
thread_local char playSongError[LOAD_REASON_BYTES] = "";

// The title GetSongTitleCopy reads, in atomic words. Its one writer at a time (PlaySong,
// StopSong, or the render thread releasing an ended song) makes the sequence odd while it
// writes; a reader copies until it saw the same even sequence before and after its copy.
constexpr uint32_t TITLE_WORDS = SONG_TITLE_BYTES / 4;
std::atomic<uint32_t> titleSequence{0};
std::atomic<uint32_t> titleWords[TITLE_WORDS];

void PublishTitle(const char* title) {
  titleSequence.fetch_add(1);
  for (uint32_t w = 0; w < TITLE_WORDS; ++w) {
    uint32_t word = 0;
    std::memcpy(&word, title + 4 * w, 4);
    titleWords[w].store(word);
  }
  titleSequence.fetch_add(1);
}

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
    static const char noTitle[SONG_TITLE_BYTES] = {};
    PublishTitle(noTitle);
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

  player.seekRequest.store(0);  // a seek asked for before this song is not its own
  if (LoadSongFrom(player, song, moduleOrSize, flags) < 0) return FailToPlay(player.loadReason);
  // Without the copy the song still plays; only its seeks are ignored.
  KeepSongImage(thePlayerImage, player, song, moduleOrSize, flags);
  std::memcpy(playingTitle, player.title, sizeof playingTitle);
  PublishTitle(playingTitle);
  shownTitle.store(playingTitle);

  // Fill the whole ring before playback starts. A song played without looping may end
  // within these blocks: they then hold it whole, and the render thread drains it.
  do {
    RenderBlock(player);
  } while (player.renderBlock != 0);

  player.stopRequest.store(0);
  if (buffer->Play(SOUND_PLAY_LOOPING) < 0)
    return FailToPlay("the sound buffer did not start playing");
  player.songState.store(SONG_STATE_PLAYING);
  if (renderThreadCreate(renderThread.thread) < 0)
    return FailToPlay("no render thread could be started");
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
  thePlayerImage.size = 0;
  thePlayerImage.copy.reset();
  songBuffer = nullptr;
  player.songState.store(SONG_STATE_STOPPED);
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

int32_t SeekSong(uint32_t ms) {
  if (thePlayer.songState.load() != SONG_STATE_PLAYING) return -1;
  // The time plus 1 in one word, 0 standing for none; the render thread takes it whole.
  thePlayer.seekRequest.store(ms < 0xFFFFFFFFu ? ms + 1 : ms);
  return 0;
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

uint32_t GetSongTitleCopy(char* to, uint32_t size) {
  char title[SONG_TITLE_BYTES];
  for (;;) {
    const uint32_t before = titleSequence.load();
    for (uint32_t w = 0; w < TITLE_WORDS; ++w) {
      const uint32_t word = titleWords[w].load();
      std::memcpy(title + 4 * w, &word, 4);
    }
    if ((before & 1) == 0 && titleSequence.load() == before) break;
    std::this_thread::yield();
  }
  title[SONG_TITLE_BYTES - 1] = '\0';
  const uint32_t length = static_cast<uint32_t>(std::strlen(title));
  if (to != nullptr && size > 0) {
    const uint32_t n = length < size - 1 ? length : size - 1;
    std::memcpy(to, title, n);
    to[n] = '\0';
  }
  return length;
}

uint32_t GetSongState() {
  const uint32_t state = thePlayer.songState.load();
  if (state == SONG_STATE_PLAYING && thePlayer.paused.load() != 0) return SONG_STATE_PAUSED;
  return state;
}
