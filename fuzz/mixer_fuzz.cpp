// Fuzz target: the voice mixer on voice states taken straight from the input, as the
// player's steps can leave them: positions before the data and past its end, steps of up to
// the highest note's, either direction on a ping-pong loop, volumes and ramps. This reaches
// the bounded path for reads outside a sample's data, which whole modules hardly reach, and
// it compares the scalar, AVX2 and widest kernels: same mix, same voice states afterwards.
//
// Input: a sample header (length up to 4096 frames, loop start and length, loop type), the
// frame count of the run (1..1024), then up to 8 voices of 25 bytes each; the remaining bytes
// are the sample's frames (missing ones are 0).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/slow_inputs.h"
#include "player/mixer.h"
#include "player/mixer_kernels.h"
#include "player/song.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Take(size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= (at < size ? uint32_t{data[at++]} : 0u) << (8 * i);
    return v;
  }
};

struct Mixed {
  std::vector<int32_t> mix;
  std::vector<Voice> voices;
};

Mixed Mix(Sample& sample, const std::vector<Voice>& voices, uint32_t frames, MixerKernel kernel) {
  Mixed m{std::vector<int32_t>(2 * size_t{frames}), voices};
  Song song{};
  song.channelCount = static_cast<uint32_t>(voices.size() / 2);
  song.voices = m.voices.data();
  for (Voice& v : m.voices) {
    if (v.sample) v.sample = &sample;
  }
  SetMixerKernel(kernel);
  MixVoices(song, m.mix.data(), frames);
  SetMixerKernel(MIXER_KERNEL_WIDEST);
  return m;
}

bool Same(const Mixed& a, const Mixed& b) {
  if (a.mix != b.mix) return false;
  for (size_t i = 0; i < a.voices.size(); ++i) {
    const Voice &x = a.voices[i], &y = b.voices[i];
    if ((x.sample == nullptr) != (y.sample == nullptr) || x.position != y.position ||
        x.positionFraction != y.positionFraction || x.currentLeft != y.currentLeft ||
        x.currentRight != y.currentRight || x.rampFrames != y.rampFrames ||
        x.backward != y.backward) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SlowInputGuard guard(data, size);
  Reader in{data, size};
  Sample sample{};
  sample.length = in.Take(2) % 4097;
  uint32_t loopStart = in.Take(2) % (sample.length + 1);
  uint32_t loopLength = in.Take(2) % (sample.length - loopStart + 1);
  uint8_t loopType = static_cast<uint8_t>(in.Take(1) % 4);
  if (loopType == 0 || loopLength == 0) {  // as the loader leaves a sample without a loop
    loopType = 0;
    loopStart = 0;
    loopLength = sample.length;
  }
  sample.loopStart = loopStart;
  sample.loopLength = loopLength;
  sample.loopType = loopType;
  uint32_t frames = 1 + in.Take(2) % 1024;
  uint32_t voiceCount = 2 * (1 + in.Take(1) % 4);
  std::vector<Voice> voices(voiceCount);
  for (Voice& v : voices) {
    uint8_t flags = static_cast<uint8_t>(in.Take(1));
    v.sample = flags & 1 ? &sample : nullptr;
    // Positions as the player can leave them: from 2 frames before the data to 20 past its
    // end, backward only on a ping-pong loop and then not before its start.
    v.position = static_cast<int32_t>(in.Take(4) % (sample.length + 23)) - 2;
    v.backward = loopType == 2 && ((flags >> 1) & 1);
    if (v.backward && v.position < static_cast<int32_t>(loopStart))
      v.position = static_cast<int32_t>(loopStart);
    v.positionFraction = in.Take(4);
    v.stepFraction = in.Take(4);
    // Mostly steps of up to 64 frames, where the kernels differ most; a quarter of the bytes
    // give the far larger steps of high notes, up to that of the highest frequency the
    // player computes (2^32 - 1 Hz: 89,478 frames per frame).
    const uint32_t stepByte = in.Take(1);
    v.stepInteger =
        stepByte < 192 ? stepByte % 64 : std::min<uint32_t>((stepByte - 191) * 1400, 89478);
    v.targetLeft = static_cast<int32_t>(in.Take(1) % 128);
    v.targetRight = static_cast<int32_t>(in.Take(1) % 128);
    v.currentLeft = static_cast<int32_t>(in.Take(2) % 16384);
    v.currentRight = static_cast<int32_t>(in.Take(2) % 16384);
    v.rampKey = in.Take(4);
    v.rampFrames = static_cast<uint16_t>(in.Take(1) % 129);
    v.rampLeft = v.rampFrames ? (v.targetLeft * 128 - v.currentLeft) / 128 : 0;
    v.rampRight = v.rampFrames ? (v.targetRight * 128 - v.currentRight) / 128 : 0;
  }
  // The data in its own exact allocation: length frames and the three spare frames, with the
  // loop fix-up a loader applies.
  std::vector<int16_t> frameData(sample.length + 3, 0);
  for (uint32_t i = 0; i < sample.length; ++i) frameData[i] = static_cast<int16_t>(in.Take(2));
  const uint32_t end = loopStart + loopLength;
  if (loopType == 1) frameData[end] = frameData[loopStart];
  if (loopType == 2 && end > 0) frameData[end] = frameData[end - 1];
  sample.data = frameData.data();

  Mixed scalar = Mix(sample, voices, frames, MIXER_KERNEL_SCALAR);
  if (!Same(scalar, Mix(sample, voices, frames, MIXER_KERNEL_AVX2))) __builtin_trap();
  if (!Same(scalar, Mix(sample, voices, frames, MIXER_KERNEL_WIDEST))) __builtin_trap();
  return 0;
}
