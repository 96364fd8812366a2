// The render thread: keeps the sound buffer's ring filled behind its play cursor.
#include <chrono>
#include <system_error>

#include "platform/thread_priority.h"
#include "player/player.h"
#include "player/render.h"

namespace {

constexpr auto POLL_PERIOD = std::chrono::milliseconds(5);

void RenderThreadMain() {
  renderThreadPriority.store(RaiseThreadPriority());
  RenderThreadProc();
}

}  // namespace

uint32_t RenderThreadProc() {
  Player& player = thePlayer;
  for (;;) {
    uint32_t playCursor = 0;
    player.buffer->GetCurrentPosition(&playCursor);
    uint32_t cursorSegment = (playCursor / SOUND_SEGMENT_BYTES) & (RING_BLOCKS - 1);
    // What plays is the block in the segment the cursor is in, paused or not.
    player.playingBlock.store(cursorSegment);
    // Fill the segments behind the cursor one by one, a sleep apart, until caught up.
    for (;;) {
      std::this_thread::sleep_for(POLL_PERIOD);
      if (player.stopRequest.load() != 0) return 0;
      if (player.renderBlock == cursorSegment) break;
      RenderBlock(player);
      // A song played without looping has reached the end of its order list: this thread
      // stops it (buffer, heap, ring, time, title) and ends at its next look at stopRequest.
      // The controlling side releases nothing until it has waited for this thread.
      if (player.songEnded.load() != 0) ReleaseSong(player);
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
