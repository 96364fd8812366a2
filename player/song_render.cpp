// Offline rendering: a song loaded by the player's own load sequence and rendered by
// RenderBlock into a ring that nothing plays, handed out frame by frame.
#include "player/song_render.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/sound_output_data.h"
#include "player/loader.h"
#include "player/render.h"
#include "player/song_render_state.h"

SongRender::~SongRender() {
  if (player.playerHeap.created) ArenaDestroy(player.playerHeap);
}

namespace {

void WriteError(char* error, uint32_t errorSize, const char* text) {
  if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", text);
}

}  // namespace

SongRender* OpenSongRenderLimited(const void* song, uintptr_t size, uint32_t flags,
                                  size_t heapLimit, char* error, uint32_t errorSize) {
  WriteError(error, errorSize, "");
  SongRender* render = new (std::nothrow) SongRender();
  if (render == nullptr) {
    WriteError(error, errorSize, LoadFailureText(LOAD_FAILURE_OUT_OF_MEMORY));
    return nullptr;
  }
  Player& player = render->player;
  if (LoadSongFrom(player, song, size, flags, heapLimit) < 0) {
    WriteError(error, errorSize, player.loadReason);
    delete render;
    return nullptr;
  }
  if ((flags & SONG_RENDER_EFFECTS) != 0) {
    render->chain.reset(new (std::nothrow) EffectsChain);
    if (render->chain == nullptr || SetProgramEffects(*render->chain) < 0) {
      WriteError(error, errorSize, "the effects chain could not be set up");
      delete render;
      return nullptr;
    }
  }
  player.buffer = &render->ring;
  player.masterVolume.store(MASTER_VOLUME_UNITY, std::memory_order_relaxed);
  player.noLoop = (flags & SONG_NO_LOOP) != 0 ? 1 : 0;
  return render;
}

uint32_t RenderSongBlock(SongRender& render) {
  if (render.ended) return 0;
  Player& player = render.player;
  const uint32_t segment = player.renderBlock;
  RenderBlock(player);
  uint32_t frames = BLOCK_FRAMES;
  if (player.songEnded.load(std::memory_order_relaxed) != 0) {
    // The song ended inside this block: only its frames up to the last are handed out.
    frames = player.songEndFrames;
    render.ended = true;
  }
  std::memcpy(render.block, render.ring.Ring() + segment * SOUND_SEGMENT_BYTES,
              sizeof render.block);
  if (render.chain && frames > 0) render.chain->Process(render.block, render.block, frames);
  render.blockFrames = frames;
  render.blockRead = 0;
  return frames;
}

extern "C" {

SongRender* OpenSongRender(const void* song, uintptr_t size, uint32_t flags, char* error,
                           uint32_t errorSize) {
  return OpenSongRenderLimited(song, size, flags, 0, error, errorSize);
}

uint32_t RenderSongFrames(SongRender* render, int16_t* frames, uint32_t count) {
  if (render == nullptr) return 0;
  uint32_t written = 0;
  while (written < count) {
    if (render->blockRead == render->blockFrames && RenderSongBlock(*render) == 0) break;
    uint32_t n = render->blockFrames - render->blockRead;
    if (n > count - written) n = count - written;
    std::memcpy(frames + 2 * written, render->block + 2 * render->blockRead, n * 4);
    render->blockRead += n;
    written += n;
  }
  return written;
}

uint32_t SongRenderRowOrder(const SongRender* render) {
  if (render == nullptr) return 0;
  const Song& song = render->player.song;
  return song.order * 65536u + song.row;
}

void CloseSongRender(SongRender* render) { delete render; }

}  // extern "C"
