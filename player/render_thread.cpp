// The render thread: keeps the sound buffer's ring filled behind its play cursor.
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/thread_priority.h"
#include "player/player.h"
#include "player/render.h"
#include "player/song_load.h"

namespace {

constexpr auto POLL_PERIOD = std::chrono::milliseconds(5);

void RenderThreadMain() {
  renderThreadPriority.store(RaiseThreadPriority());
  RenderThreadProc();
}

// Bytes the play cursor still has to go from `cursor` until it has passed the last frame
// of a song that has ended: the frame before byte `end` of the ring.
uint32_t BytesToEnd(uint32_t end, uint32_t cursor) {
  return (end - cursor) & (SOUND_BUFFER_BYTES - 1);
}

// The end of a song played once that has no frame left to play from here: it ends where the
// next block begins, and that block is silence.
void EndSongHere(Player& player) {
  player.songEndSegment = player.renderBlock;
  player.songEndFrames = 0;
  player.songEnded.store(1, std::memory_order_relaxed);
  RenderBlock(player);
}

// A seek asked for by SeekSong, carried out in place of the next block, as an offline render
// seeks: unless the time lies ahead on the song's plain course, the song is loaded anew from
// its kept bytes; its blocks are then mixed up to the one that holds the time, unheard. That block
// is written with silence before the time, so that from the time on the ring holds the very frames
// a plain render gives: the song's blocks keep their places, where the mixer splits its runs. A
// song played once that ends before the time ends there. Returns whether a block was written.
bool TakeSeek(Player& player) {
  // While paused the seek waits: the block it writes is music.
  if (player.paused.load(std::memory_order_relaxed) != 0) return false;
  const uint32_t request = player.seekRequest.exchange(0);
  if (request == 0 || thePlayerImage.size == 0) return false;
  const uint32_t ms = request - 1;
  const uint64_t target = uint64_t{ms} * SOUND_SAMPLE_RATE / 1000;
  const uint32_t lead = static_cast<uint32_t>(target % BLOCK_FRAMES);
  const uint64_t blocks = target / BLOCK_FRAMES;
  player.jumpRequest.store(JUMP_NONE);  // a jump not taken yet would leave the course
  // Forward on the song's plain course it goes on from where it stands.
  const bool fromHere =
      !player.leftCourse && player.songEnded.load() == 0 && player.mixedBlocks <= blocks;
  if (!fromHere && ReloadSong(player, thePlayerImage) < 0) {
    // No memory to load the song again: it is gone, and ends here.
    EndSongHere(player);
    return true;
  }
  while (player.mixedBlocks < blocks) {
    MixBlock(player);
    if (player.songEnded.load(std::memory_order_relaxed) != 0) {
      EndSongHere(player);
      return true;
    }
    if (player.stopRequest.load() != 0) return true;
  }
  MixBlock(player);
  std::memset(player.mixBuffer, 0, size_t{lead} * 2 * sizeof player.mixBuffer[0]);
  WriteBlock(player);
  player.playTime.store(ms + (BLOCK_FRAMES - lead) * 1000 / SOUND_SAMPLE_RATE);
  return true;
}

}  // namespace

uint32_t RenderThreadProc() {
  Player& player = thePlayer;
  // Once a song played without looping has ended: the distance the cursor had left to go
  // at the last poll. The cursor has passed the last frame when the distance is 0 or has
  // grown (it went beyond the end), or at the latest when the segment that holds the end is
  // to be filled again (the cursor has left it).
  bool draining = false;
  uint32_t toEnd = 0;
  for (;;) {
    uint32_t playCursor = 0;
    player.buffer->GetCurrentPosition(&playCursor);
    uint32_t cursorSegment = (playCursor / SOUND_SEGMENT_BYTES) & (RING_BLOCKS - 1);
    // What plays is the block in the segment the cursor is in, paused or not.
    player.playingBlock.store(cursorSegment);
    bool heard = false;
    if (player.songEnded.load() != 0) {
      const uint32_t end = player.songEndSegment * SOUND_SEGMENT_BYTES + player.songEndFrames * 4;
      const uint32_t left = BytesToEnd(end, playCursor);
      heard = draining && (left == 0 || left > toEnd);
      draining = true;
      toEnd = left;
    }
    // Fill the segments behind the cursor one by one, a sleep apart, until caught up. After
    // the song's end they are filled with silence until its last frame has been heard.
    for (;;) {
      if (!heard) std::this_thread::sleep_for(POLL_PERIOD);
      if (player.stopRequest.load() != 0) return 0;
      if (!heard && player.renderBlock == cursorSegment) break;
      if (heard || (draining && player.renderBlock == player.songEndSegment)) {
        // The song has been heard to its last frame: this thread stops it (buffer, heap,
        // ring, time, title) and ends. The controlling side releases nothing until it has
        // waited for this thread.
        ReleaseSong(player);
        player.songState.store(SONG_STATE_ENDED);
        return 0;
      }
      if (TakeSeek(player)) {
        // The song goes on from the time asked, or ends anew there: an end it had reached
        // before is no longer drained.
        draining = false;
      } else {
        RenderBlock(player);
      }
    }
  }
}

int32_t CreateRenderThread(std::thread& thread) {
  renderThreadPriority.store(-1);
  try {
    thread = std::thread(RenderThreadMain);
  } catch (const std::system_error&) {
    return -1;
  }
  return 0;
}
