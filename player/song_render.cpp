// Offline rendering: a song loaded by the player's own load sequence and rendered by
// RenderBlock into a ring that nothing plays, handed out frame by frame.
#include "execmusic/song_render.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#ifdef HAVE_SOXR
#include <soxr.h>
#endif

#include "platform/sound_output_data.h"
#include "player/loader.h"
#include "player/render.h"
#include "player/song_load.h"
#include "player/song_render.h"

#ifdef HAVE_SOXR
// The resampler from the player's 48000 Hz to the render's rate, in floats, with what it gave
// that is not handed out yet.
struct SongRender::Resampler {
  soxr_t soxr = nullptr;
  float input[BLOCK_FRAMES * 2];
  std::vector<float> output;
  uint32_t held = 0;  // frames in output
  uint32_t read = 0;  // of them handed out
  bool drained = false;
};

namespace {

void DeleteResampler(SongRender::Resampler* r) {
  if (r != nullptr && r->soxr != nullptr) soxr_delete(r->soxr);
  delete r;
}

void ClearResampler(SongRender::Resampler& r) {
  soxr_clear(r.soxr);
  r.held = r.read = 0;
  r.drained = false;
}

}  // namespace
#else
struct SongRender::Resampler {};
namespace {
void ClearResampler(SongRender::Resampler&) {}
}  // namespace
#endif

SongRender::~SongRender() {
  if (player.playerHeap.created) ArenaDestroy(player.playerHeap);
}

namespace {

void WriteError(char* error, uint32_t errorSize, const char* text) {
  if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", text);
}

// The longest song the duration is looked for in; a song that has not ended by then is
// given this length.
constexpr uint64_t LONGEST_SONG_FRAMES = uint64_t{24} * 3600 * SOUND_SAMPLE_RATE;

// The song's length played once: its sequencer run on a player of its own without mixing,
// tick by tick, until the song ends. The effects that steer the order and the rows never
// look at the mixer, so the ticks are those of a real render; the samples' data is not even
// loaded.
uint32_t DurationMs(const SongImage& image) {
  std::unique_ptr<Player> player(new (std::nothrow) Player());
  if (player == nullptr) return 0;
  uint64_t frames = 0;
  if (ReloadSong(*player, image, 0, false) == 0) {
    player->noLoop = 1;
    player->song.sequenceOnly = 1;
    while (frames < LONGEST_SONG_FRAMES && StartTick(*player, 0))
      frames += player->song.samplesPerTick;
  }
  ArenaDestroy(player->playerHeap);
  if (frames > LONGEST_SONG_FRAMES) frames = LONGEST_SONG_FRAMES;
  return static_cast<uint32_t>(frames * 1000 / SOUND_SAMPLE_RATE);
}

void FillInfo(SongRender& render) {
  const Player& player = render.player;
  const Song& song = player.song;
  SongInfo& info = render.info;
  std::snprintf(info.title, sizeof info.title, "%s", player.title);
  info.channels = song.channelCount;
  info.instruments = song.instrumentCount & 0xFF;
  info.samples = 0;
  for (uint32_t i = 0; i < info.instruments; ++i) {
    for (const Sample* sample : song.instruments[i].samples)
      info.samples += sample != nullptr ? 1 : 0;
  }
  info.patterns = song.patternCount;
  info.songLength = song.songLength;
  info.restartPosition = song.restartPosition;
  info.missingBytes = player.missingBytes;
}

// Played once with n extra passes counted by the player's end rule, or for ever.
void ApplyLoops(SongRender& render) {
  const bool forever = render.loops == SONG_RENDER_LOOP_FOREVER;
  render.player.noLoop = forever ? 0 : 1;
  render.player.extraPasses = forever ? 0 : render.loops;
}

// Sets up a freshly loaded player for rendering as the open asked.
int32_t PrepareRender(SongRender& render, uint32_t masterVolume) {
  Player& player = render.player;
  if ((render.flags & SONG_RENDER_EFFECTS) != 0) {
    render.chain.reset(new (std::nothrow) EffectsChain);
    if (render.chain == nullptr || SetProgramEffects(*render.chain) < 0) return -1;
  }
  player.buffer = &render.ring;
  player.masterVolume.store(masterVolume, std::memory_order_relaxed);
  ApplyLoops(render);
  render.blockFrames = 0;
  render.blockRead = 0;
  render.ended = false;
  render.levels = 0;
  render.position = 0;
  render.jumped = false;
  return 0;
}

// Loads the song anew from its kept bytes, as it was right after the open, keeping the
// volume and the loops.
int32_t Restart(SongRender& render) {
  Player& player = render.player;
  const uint32_t masterVolume = player.masterVolume.load(std::memory_order_relaxed);
  if (player.playerHeap.created) ArenaDestroy(player.playerHeap);
  player.~Player();
  new (&player) Player();
  if (ReloadSong(player, render.image) < 0 || PrepareRender(render, masterVolume) < 0) {
    render.ended = true;
    return -1;
  }
  if (render.resampler) ClearResampler(*render.resampler);
  return 0;
}

// Frames as 16-bit values or as floats (value / 32768), whichever `out16` or `outFloat` is.
void Store(int16_t* out16, float* outFloat, uint32_t at, const int16_t* from, uint32_t values) {
  if (out16 != nullptr) {
    std::memcpy(out16 + at, from, values * sizeof(int16_t));
  } else {
    for (uint32_t i = 0; i < values; ++i) outFloat[at + i] = from[i] * (1.0f / 32768.0f);
  }
}

// The frames at the player's own rate: its blocks, handed out in pieces of any size.
uint32_t PullOwnRate(SongRender& render, int16_t* out16, float* outFloat, uint32_t count) {
  uint32_t written = 0;
  while (written < count) {
    if (render.blockRead == render.blockFrames && RenderSongBlock(render) == 0) break;
    uint32_t n = render.blockFrames - render.blockRead;
    if (n > count - written) n = count - written;
    Store(out16, outFloat, 2 * written, render.block + 2 * render.blockRead, 2 * n);
    render.blockRead += n;
    written += n;
  }
  return written;
}

#ifdef HAVE_SOXR
int16_t ToSample(float v) {
  const float scaled = std::nearbyint(v * 32768.0f);
  return static_cast<int16_t>(scaled > 32767.0f    ? 32767.0f
                              : scaled < -32768.0f ? -32768.0f
                                                   : scaled);
}

// Frames at another rate: the player's blocks through the resampler.
uint32_t PullResampled(SongRender& render, int16_t* out16, float* outFloat, uint32_t count) {
  SongRender::Resampler& r = *render.resampler;
  uint32_t written = 0;
  while (written < count) {
    if (r.read == r.held) {
      if (r.drained) break;
      r.read = r.held = 0;
      size_t done = 0;
      if (RenderSongBlock(render) > 0) {
        for (uint32_t i = 0; i < 2 * render.blockFrames; ++i)
          r.input[i] = render.block[i] * (1.0f / 32768.0f);
        render.blockRead = render.blockFrames;
        soxr_process(r.soxr, r.input, render.blockFrames, nullptr, r.output.data(),
                     r.output.size() / 2, &done);
      } else {
        // The song has ended: what the resampler still holds comes out.
        soxr_process(r.soxr, nullptr, 0, nullptr, r.output.data(), r.output.size() / 2, &done);
        r.drained = done == 0;
      }
      r.held = static_cast<uint32_t>(done);
      continue;
    }
    uint32_t n = r.held - r.read;
    if (n > count - written) n = count - written;
    const float* from = r.output.data() + 2 * r.read;
    if (outFloat != nullptr) {
      std::memcpy(outFloat + 2 * written, from, 2 * n * sizeof(float));
    } else {
      for (uint32_t i = 0; i < 2 * n; ++i) out16[2 * written + i] = ToSample(from[i]);
    }
    r.read += n;
    written += n;
  }
  return written;
}
#endif

uint32_t Pull(SongRender& render, int16_t* out16, float* outFloat, uint32_t count) {
  uint32_t written = 0;
#ifdef HAVE_SOXR
  if (render.resampler) {
    written = PullResampled(render, out16, outFloat, count);
  } else
#endif
  {
    written = PullOwnRate(render, out16, outFloat, count);
  }
  render.position += written;
  return written;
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
  render->flags = flags;
  render->loops = (flags & SONG_NO_LOOP) != 0 ? 0 : SONG_RENDER_LOOP_FOREVER;
  if (!KeepSongImage(render->image, player, song, size, flags)) {
    WriteError(error, errorSize,
               "the song's bytes could not be kept for seeking (no memory, or the file could "
               "not be read again whole)");
    delete render;
    return nullptr;
  }
  if (PrepareRender(*render, MASTER_VOLUME_UNITY) < 0) {
    WriteError(error, errorSize, "the effects chain could not be set up");
    delete render;
    return nullptr;
  }
  FillInfo(*render);
  return render;
}

namespace {

// The song's length played once, in ms, found on the first call and kept in the render.
void FindDurationOnce(const SongRender& render) {
  if (render.durationKnown) return;
  render.info.durationMs = DurationMs(render.image);
  render.durationKnown = true;
}

}  // namespace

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
  render.block =
      reinterpret_cast<const int16_t*>(render.ring.Ring() + segment * SOUND_SEGMENT_BYTES);
  render.levels = player.blockRing[segment].levels.load(std::memory_order_relaxed);
  if (render.chain && frames > 0) {
    render.chain->Process(render.block, render.chained, frames);
    render.block = render.chained;
  }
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
  if (render == nullptr || frames == nullptr) return 0;
  return Pull(*render, frames, nullptr, count);
}

uint32_t RenderSongFramesFloat(SongRender* render, float* frames, uint32_t count) {
  if (render == nullptr || frames == nullptr) return 0;
  return Pull(*render, nullptr, frames, count);
}

int32_t SetSongRenderLoops(SongRender* render, uint32_t loops) {
  if (render == nullptr || render->position != 0 || render->blockFrames != 0) return -1;
  render->loops = loops;
  ApplyLoops(*render);
  return 0;
}

int32_t SetSongRenderRate(SongRender* render, uint32_t rate) {
  if (render == nullptr || rate < 8000 || rate > 192000) return -1;
  if (render->position != 0 || render->blockFrames != 0) return -1;  // frames were rendered
  if (rate == SOUND_SAMPLE_RATE) {
    render->resampler.reset();
    render->rate = rate;
    return 0;
  }
#ifdef HAVE_SOXR
  std::unique_ptr<SongRender::Resampler, void (*)(SongRender::Resampler*)> r(
      new (std::nothrow) SongRender::Resampler, DeleteResampler);
  if (r == nullptr) return -1;
  soxr_error_t error = nullptr;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  r->soxr = soxr_create(SOUND_SAMPLE_RATE, rate, 2, &error, nullptr, &quality, nullptr);
  if (error != nullptr || r->soxr == nullptr) return -1;
  try {
    // A block's frames at the highest rate, and the resampler's own hold-back.
    r->output.resize(2 * (size_t{BLOCK_FRAMES} * rate / SOUND_SAMPLE_RATE + 1024));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  render->resampler = std::move(r);
  render->rate = rate;
  return 0;
#else
  return -1;
#endif
}

uint32_t SongRenderRowOrder(const SongRender* render) {
  if (render == nullptr) return 0;
  const Song& song = render->player.song;
  return song.order * 65536u + song.row;
}

void CloseSongRender(SongRender* render) { delete render; }

void SetSongRenderVolume(SongRender* render, uint32_t index) {
  if (render == nullptr) return;
  if (index >= VOLUME_STEPS) index = VOLUME_STEPS - 1;
  render->player.masterVolume.store(volumeTable[index], std::memory_order_relaxed);
}

void JumpSongRenderToOrder(SongRender* render, uint32_t order) {
  if (render == nullptr) return;
  render->player.jumpRequest.store((order & 0xFFFF) << 16, std::memory_order_relaxed);
  render->jumped = true;
}

int32_t SeekSongRender(SongRender* render, uint32_t ms) {
  if (render == nullptr) return -1;
  const uint64_t target = uint64_t{ms} * render->rate / 1000;
  // Only the song's plain course from its start reaches the frames a fresh render gives.
  if ((render->jumped || target < render->position) && Restart(*render) < 0) return -1;
  static thread_local int16_t discarded[BLOCK_FRAMES * 2];
  while (render->position < target) {
    const uint64_t left = target - render->position;
    const uint32_t n = left < BLOCK_FRAMES ? static_cast<uint32_t>(left) : BLOCK_FRAMES;
    if (Pull(*render, discarded, nullptr, n) < n) return -1;
  }
  return 0;
}

uint32_t SongRenderPositionMs(const SongRender* render) {
  if (render == nullptr) return 0;
  const uint64_t ms = render->position * 1000 / render->rate;
  return ms < 0xFFFFFFFFu ? static_cast<uint32_t>(ms) : 0xFFFFFFFFu;
}

uint32_t SongRenderLevels(const SongRender* render) {
  return render != nullptr ? render->levels : 0;
}

int32_t GetSongRenderInfo(const SongRender* render, SongInfo* info) {
  if (render == nullptr || info == nullptr) return -1;
  FindDurationOnce(*render);
  *info = render->info;
  return 0;
}

}  // extern "C"
