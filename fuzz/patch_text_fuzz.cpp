// Fuzz target: Patch text through the assembler. For text it accepts whose bytes the engine
// would render and whose op stream ends with `end` as the last byte, the disassembly must
// assemble to the same bytes again.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/slow_inputs.h"
#include "synth/patch.h"
#include "synth/patch_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SlowInputGuard guard(data, size);
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!AssemblePatch(text, "fuzz.patch", bytes, error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  std::string disassembly = DisassemblePatch(bytes.data(), bytes.size());
  if (!PatchRefusalReason(bytes.data(), bytes.size()).empty()) return 0;
  if (bytes.empty() || bytes.back() != OP_END) return 0;
  std::vector<uint8_t> again;
  std::string againError;
  if (!AssemblePatch(disassembly, "disassembly.patch", again, againError)) __builtin_trap();
  if (again != bytes) __builtin_trap();  // the round trip changed the bytes
  return 0;
}
