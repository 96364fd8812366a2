// Fuzz target: module preparation. A module image and a PatchTable of up to 4 entries are
// taken from the input; RenderPatchTable must write only inside the image (which gets its
// own exact allocation) and only in the sample areas of its entries.
//
// Input: one byte of entry count (taken modulo 5), then per entry a 32-bit little-endian
// module offset, a 16-bit Patch size and that many Patch bytes; the rest is the module.
// Each Patch's length field is bounded to 1..8 units of 512 samples.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/slow_inputs.h"
#include "synth/patch.h"
#include "synth/prepare.h"

namespace {

constexpr uint32_t MAX_ENTRIES = 4;
constexpr uint32_t MAX_FUZZ_UNITS = 8;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Take(void* out, size_t n) {
    if (size - at < n) return false;
    if (n > 0) std::memcpy(out, data + at, n);
    at += n;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SlowInputGuard guard(data, size);
  Reader in{data, size};
  uint8_t count = 0;
  if (!in.Take(&count, 1)) return 0;
  count %= MAX_ENTRIES + 1;
  std::vector<uint32_t> offsets;
  std::vector<std::vector<uint8_t>> patches;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t head[6];
    if (!in.Take(head, 6)) return 0;
    uint32_t offset = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t{head[3]} << 24);
    uint16_t patchSize = static_cast<uint16_t>(head[4] | (head[5] << 8));
    if (offset == 0) offset = 1;  // 0 closes the table
    std::vector<uint8_t> patch(patchSize);
    if (!in.Take(patch.data(), patchSize)) return 0;
    if (patch.size() >= 2) {
      patch[0] = static_cast<uint8_t>(1 + (patch[0] | (patch[1] << 8)) % MAX_FUZZ_UNITS);
      patch[1] = 0;
    }
    offsets.push_back(offset);
    patches.push_back(std::move(patch));
  }
  offsets.push_back(0);
  std::vector<PatchRef> refs;
  for (auto& p : patches) refs.push_back({p.data(), static_cast<uint32_t>(p.size())});
  std::vector<uint8_t> module(data + in.at, data + size);
  const std::vector<uint8_t> before = module;
  PatchTable table{offsets.data(), refs.data()};
  RenderPatchTable(module.data(), static_cast<uint32_t>(module.size()), table);

  // Only the bytes of an entry's sample area may change: 2 bytes per sample from its offset.
  std::vector<uint8_t> mayChange(module.size(), 0);
  for (size_t k = 0; k < patches.size(); ++k) {
    if (patches[k].size() < 2) continue;
    uint64_t bytes = uint64_t{2} * patches[k][0] * PATCH_LENGTH_UNIT;
    for (uint64_t i = offsets[k]; i < offsets[k] + bytes && i < module.size(); ++i)
      mayChange[i] = 1;
  }
  for (size_t i = 0; i < module.size(); ++i) {
    if (!mayChange[i] && module[i] != before[i]) __builtin_trap();
  }
  return 0;
}
