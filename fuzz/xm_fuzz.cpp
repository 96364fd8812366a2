// Fuzz target: an XM image is loaded through the memory source onto a heap limited to 64 MB
// and, when it loads, rendered for up to 4 blocks twice: once with the scalar mixer kernel
// and once with a vector one (AVX2 or the widest the machine has). The two renders must
// give the same bits: AddressSanitizer sees the scalar kernel's reads but not the gathers
// of the vector ones, so the comparison is what checks those.
//
// Input: the image, then one byte of options: bit 0 plays without looping (the song's end
// is reached and signalled), bit 1 picks the widest kernel instead of AVX2.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/slow_inputs.h"
#include "platform/arena.h"
#include "platform/manual_sound_buffer.h"
#include "player/mixer.h"
#include "player/mixer_kernels.h"
#include "player/render.h"
#include "player/song_load.h"

namespace {

constexpr size_t HEAP_LIMIT = size_t{64} << 20;
constexpr uint32_t BLOCKS = 4;

struct Rendered {
  int32_t result = -1;
  LoadFailure failure = LOAD_FAILURE_NONE;
  std::vector<uint8_t> ring;
  std::vector<int32_t> mix;  // each block's 32-bit mix, before conversion can hide a difference
  uint8_t ended = 0;
  uint32_t blocks = 0;
};

Rendered LoadAndRender(const uint8_t* image, size_t size, bool noLoop, MixerKernel kernel) {
  Rendered r;
  auto player = std::make_unique<Player>();
  r.result = LoadSongFrom(*player, image, size, SONG_FROM_MEMORY, HEAP_LIMIT);
  r.failure = player->loadFailure;
  if (r.result == 0) {
    SetMixerKernel(kernel);
    auto buffer = std::make_unique<ManualSoundBuffer>();
    player->buffer = buffer.get();
    player->masterVolume = MASTER_VOLUME_UNITY;
    player->noLoop = noLoop ? 1 : 0;
    for (; r.blocks < BLOCKS && !player->songEnded.load(); ++r.blocks) {
      RenderBlock(*player);
      r.mix.insert(r.mix.end(), player->mixBuffer, player->mixBuffer + 2 * BLOCK_FRAMES);
    }
    r.ended = player->songEnded.load();
    r.ring.assign(buffer->Ring(), buffer->Ring() + SOUND_BUFFER_BYTES);
    player->buffer = nullptr;
    SetMixerKernel(MIXER_KERNEL_WIDEST);
  }
  ArenaDestroy(player->playerHeap);
  if (player->playerHeap.bytesHeld != 0) __builtin_trap();  // the heap let go of everything
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SlowInputGuard guard(data, size);
  if (size < 1) return 0;
  const uint8_t options = data[size - 1];
  // The image gets its own exact allocation, so a read past its end is caught.
  std::vector<uint8_t> image(data, data + size - 1);
  const bool noLoop = options & 1;
  const MixerKernel vector = options & 2 ? MIXER_KERNEL_WIDEST : MIXER_KERNEL_AVX2;
  Rendered scalar = LoadAndRender(image.data(), image.size(), noLoop, MIXER_KERNEL_SCALAR);
  if (scalar.result != 0) return 0;
  Rendered wide = LoadAndRender(image.data(), image.size(), noLoop, vector);
  if (wide.result != 0 || wide.blocks != scalar.blocks || wide.ended != scalar.ended ||
      wide.ring != scalar.ring || wide.mix != scalar.mix) {
    __builtin_trap();  // the kernels disagree
  }
  return 0;
}
