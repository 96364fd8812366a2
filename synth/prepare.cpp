// Conversion of rendered samples to XM delta words, and the render of a
// table of Patches into a module.
#include "synth/prepare.h"

#include "synth/patch.h"

// Clamping happens before the not-a-number test, because a NaN fails both comparisons, reaches
// this test unchanged and is stored as 0.
int16_t ConvertSample(float x) {
  if (x > 32767.0f) x = 32767.0f;
  if (x < -32767.0f) x = -32767.0f;
  if (x != x) return 0;  // not-a-number passes both limits
  return static_cast<int16_t>(x);
}

void ConvertToModuleSamples(const float* output, uint32_t n, uint8_t* destination) {
  int16_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int16_t s = ConvertSample(output[i]);
    // The difference is taken in int and wraps on the cast: with previous 32767 and s -32767 it is
    // -65534, which is stored as 2.
    const uint16_t delta = static_cast<uint16_t>(s - previous);
    destination[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(delta & 0xFF);
    destination[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(delta >> 8);
    // The clamped value becomes the base for the next delta, so a running sum of the words gives
    // back each stored sample exactly.
    previous = s;
  }
}

uint32_t CountClippedSamples(const float* output, uint32_t n) {
  uint32_t clipped = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Only values strictly beyond ±32767 count, and a NaN fails both tests, so NaN samples are not
    // counted.
    if (output[i] > 32767.0f || output[i] < -32767.0f) ++clipped;
  }
  return clipped;
}

int RenderPatchTable(uint8_t* module, uint32_t moduleSize, const PatchTable& table) {
  int result = 0;
  // The first zero offset closes the table, so a Patch can never be placed at module offset 0.
  for (size_t k = 0; table.moduleOffsets[k] != 0; ++k) {
    const PatchRef& patch = table.patches[k];
    SynthBuffers buffers;
    if (RenderPatch(patch.bytes, patch.size, buffers) < 0) {
      result = -1;
      // A refused entry writes nothing into the module, and the entries after it are still
      // rendered.
      continue;
    }
    // The sum is computed in 64 bits so it cannot wrap: offset 0xFFFFFFF0 with n = 16 gives
    // 0x100000010, which exceeds any moduleSize.
    const uint64_t end = static_cast<uint64_t>(table.moduleOffsets[k]) + 2ull * buffers.n;
    if (module && end <= moduleSize) {
      ConvertToModuleSamples(buffers.output, buffers.n, module + table.moduleOffsets[k]);
    } else {
      result = -1;
    }
    ReleaseSynthBuffers(buffers);
  }
  ReleaseSynthCache();
  return result;
}
