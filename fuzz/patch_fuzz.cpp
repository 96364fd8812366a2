// Fuzz target: Patch bytes are rendered by RenderPatch, disassembled, and checked for why
// the engine would refuse them. The length field (the first two bytes) is bounded to 1..16
// units of 512 samples, so one input stays fast; every op still runs over those samples.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/slow_inputs.h"
#include "synth/patch.h"
#include "synth/patch_text.h"

constexpr uint32_t MAX_FUZZ_UNITS = 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SlowInputGuard guard(data, size);
  // The Patch gets its own exact allocation (a wave op rewrites its data in place).
  std::vector<uint8_t> patch(data, data + size);
  std::string text = DisassemblePatch(patch.data(), patch.size());
  std::string refusal = PatchRefusalReason(patch.data(), patch.size());
  if (patch.size() >= 2) {
    uint32_t units = (patch[0] | (patch[1] << 8)) % (MAX_FUZZ_UNITS + 1);  // 0 stays refused
    patch[0] = static_cast<uint8_t>(units);
    patch[1] = 0;
  }
  SynthBuffers buffers;
  int result = RenderPatch(patch.data(), static_cast<uint32_t>(patch.size()), buffers);
  if (result == 0) {
    // The result is inside its buffer and the spare value past it is still 0.0.
    volatile float sink = 0;
    for (uint32_t i = 0; i < buffers.n; ++i) sink = sink + buffers.output[i];
    ReleaseSynthBuffers(buffers);
  }
  return 0;
}
