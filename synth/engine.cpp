// The synth engine: buffers, the op stream walk and dispatch, normalisation,
// and the noise source shared by every Patch of a run.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "synth/op_table.h"
#include "synth/ops.h"
#include "synth/patch.h"

// Buffers come from the heap in sanitizer builds (so that every access is
// checked against their bounds) and where there is no mmap; otherwise they
// are mapped directly. WebAssembly has no mmap worth the name (emscripten defines __unix__).
#if defined(__SANITIZE_ADDRESS__) || defined(__EMSCRIPTEN__) || \
    !(defined(__unix__) || defined(__APPLE__))
#define SYNTH_HEAP_BUFFERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SYNTH_HEAP_BUFFERS 1
#endif
#endif
#if defined(_WIN32) && !defined(SYNTH_HEAP_BUFFERS)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif !defined(SYNTH_HEAP_BUFFERS)
#include <sys/mman.h>
#endif

namespace {

// What the engine needs of an op to walk and run it, by code byte, from the op table.
struct OpInfo {
  uint8_t size;              // fixed size, code byte included; 0: not an op (OP_END included)
  uint8_t modOffsets[4];     // offsets of modulation-index operands, 0 = none
  uint8_t dataLengthOffset;  // offset of the count of data bytes after the fixed size, 0 = none
  OpHandler handler;
};

constexpr std::array<OpInfo, 256> DecodeTable() {
  std::array<OpInfo, 256> table{};
  for (const OpDescription& desc : OP_TABLE) {
    if (desc.code == OP_END) continue;  // not an op: the stream ends there
    OpInfo info{};
    info.size = static_cast<uint8_t>(desc.Size());
    info.dataLengthOffset = desc.DataLengthOffset();
    info.handler = desc.handler;
    int mods = 0;
    for (const Operand& operand : desc.Operands())
      if (operand.type == OPERAND_MOD) info.modOffsets[mods++] = operand.offset;
    const int last = desc.code == OP_ENVELOPE ? int{OP_ENVELOPE_LAST} : int{desc.code};
    for (int code = desc.code; code <= last; ++code) table[code] = info;
  }
  return table;
}

constexpr std::array<OpInfo, 256> DECODE_TABLE = DecodeTable();

const OpInfo& OpInfoFor(uint8_t code) { return DECODE_TABLE[code]; }

// Size of the op at ops[pos], or 0 when the stream ends there: OP_END, a code
// that is not an op, or operands that would run past the end of the bytes.
uint32_t OpSizeAt(const uint8_t* ops, uint32_t pos, uint32_t size) {
  if (pos >= size || ops[pos] == OP_END) return 0;
  const OpInfo& info = OpInfoFor(ops[pos]);
  if (info.size == 0) return 0;
  uint64_t total = info.size;
  if (static_cast<uint64_t>(pos) + total > size) return 0;
  if (info.dataLengthOffset != 0) total += Le32(ops + pos + info.dataLengthOffset);
  if (static_cast<uint64_t>(pos) + total > size) return 0;
  return static_cast<uint32_t>(total);
}

uint32_t noiseState = 1;

constexpr size_t BUFFER_FLOATS = SYNTH_MAX_SAMPLES + 1;
constexpr size_t MOD_BLOCK_FLOATS = static_cast<size_t>(MOD_BUFFER_COUNT) * SYNTH_MAX_SAMPLES + 1;

// A released buffer is kept for the next Patch instead of going back to the
// system, so that a table of Patches pays for fresh pages only once; a kept
// buffer is filled again before it is handed out. ReleaseSynthCache gives
// the kept ones back. The sanitizer build keeps nothing, so that a use after
// release is caught; a fuzzing build keeps them all the same, as calloc and
// the sanitizer's poisoning of 22 MB would otherwise take most of its time.
#if !defined(SYNTH_HEAP_BUFFERS) || defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
#define SYNTH_KEEP_BUFFERS 1
#endif
struct Kept {
  float* buffer = nullptr;
  size_t floats = 0;
};
Kept kept[4];

#if !defined(SYNTH_HEAP_BUFFERS) && !defined(_WIN32)
// Buffers are mapped in whole, aligned 2 MB units and offered to the kernel
// as huge pages: a fresh buffer then costs one page fault per 2 MB instead
// of one per 4 KB.
constexpr size_t HUGE_PAGE = size_t{2} << 20;

size_t MappedLength(size_t floats) {
  return (floats * sizeof(float) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
}

float* MapZeroed(size_t floats) {
  const size_t length = MappedLength(floats);
  void* p =
      mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t end = start + length + HUGE_PAGE;
  if (end > aligned + length)
    munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<float*>(aligned);
}
#endif

struct Block {
  float* buffer;
  bool fresh;  // new pages from the system, all zero
};

Block Obtain(size_t floats) {
  for (Kept& k : kept) {
    if (k.buffer && k.floats == floats) {
      Block b{k.buffer, false};
      k.buffer = nullptr;
      return b;
    }
  }
#if defined(SYNTH_HEAP_BUFFERS)
  return {static_cast<float*>(std::calloc(floats, sizeof(float))), true};
#elif defined(_WIN32)
  void* p = VirtualAlloc(nullptr, floats * sizeof(float), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  return {static_cast<float*>(p), true};
#else
  return {MapZeroed(floats), true};
#endif
}

void GiveBack(float* buffer, size_t floats) {
#if defined(SYNTH_HEAP_BUFFERS)
  (void)floats;
  std::free(buffer);
#elif defined(_WIN32)
  (void)floats;
  VirtualFree(buffer, 0, MEM_RELEASE);
#else
  munmap(buffer, MappedLength(floats));
#endif
}

void Release(float*& buffer, size_t floats) {
  if (!buffer) return;
#if defined(SYNTH_KEEP_BUFFERS)
  for (Kept& k : kept) {
    if (!k.buffer) {
      k = {buffer, floats};
      buffer = nullptr;
      return;
    }
  }
#endif
  GiveBack(buffer, floats);
  buffer = nullptr;
}

}  // namespace

uint32_t OpFixedSize(uint8_t code) { return OpInfoFor(code).size; }

void SeedNoise(uint32_t state) { noiseState = state; }
uint32_t NoiseState() { return noiseState; }
int NextNoise() {
  noiseState = noiseState * 214013u + 2531011u;
  return static_cast<int>((noiseState >> 16) & 0x7FFF);
}

int AllocateSynthBuffers(SynthBuffers& buffers, uint32_t n) {
  if (n == 0 || n > SYNTH_MAX_SAMPLES) return -1;
  const Block output = Obtain(BUFFER_FLOATS), scratch = Obtain(BUFFER_FLOATS);
  const Block modulation = Obtain(MOD_BLOCK_FLOATS);
  SynthBuffers b;
  b.output = output.buffer;
  b.scratch = scratch.buffer;
  b.modulation = modulation.buffer;
  if (!b.output || !b.scratch || !b.modulation) {
    ReleaseSynthBuffers(b);
    return -1;
  }
  // Output and scratch are 0.0 throughout, spare included.
  if (!output.fresh) std::memset(b.output, 0, BUFFER_FLOATS * sizeof(float));
  if (!scratch.fresh) std::memset(b.scratch, 0, BUFFER_FLOATS * sizeof(float));
  // No op reads or writes a modulation buffer at n or beyond: buffer 0 is
  // 1.0 and buffers 1..8 are 0.0 at positions 0..n-1.
  std::fill(b.modulation, b.modulation + n, 1.0f);
  if (!modulation.fresh) {
    for (int k = 1; k < MOD_BUFFER_COUNT; ++k) std::memset(ModBuffer(b, k), 0, n * sizeof(float));
  }
  b.n = n;
  buffers = b;
  return 0;
}

void ReleaseSynthCache() {
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
  return;  // a fuzzing build renders table after table: it keeps the buffers for the next
#endif
  for (Kept& k : kept) {
    if (k.buffer) GiveBack(k.buffer, k.floats);
    k = Kept{};
  }
}

// Op memory comes in one size, whatever the count asked for.
constexpr size_t OP_MEMORY_FLOATS = 2 * BUFFER_FLOATS;

double* ObtainOpMemory(size_t doubles) {
  if (doubles > SYNTH_MAX_SAMPLES + 1) return nullptr;
  return reinterpret_cast<double*>(Obtain(OP_MEMORY_FLOATS).buffer);
}

void ReleaseOpMemory(double* memory, size_t) {
  float* buffer = reinterpret_cast<float*>(memory);
  Release(buffer, OP_MEMORY_FLOATS);
}

void ReleaseModulation(SynthBuffers& buffers) { Release(buffers.modulation, MOD_BLOCK_FLOATS); }

void ReleaseSynthBuffers(SynthBuffers& buffers) {
  Release(buffers.output, BUFFER_FLOATS);
  Release(buffers.scratch, BUFFER_FLOATS);
  Release(buffers.modulation, MOD_BLOCK_FLOATS);
}

void AddScratchToOutput(SynthBuffers& buffers) {
  AddScratchToOutputUpTo(buffers, SYNTH_MAX_SAMPLES);
}

void AddScratchToOutputUpTo(SynthBuffers& buffers, uint32_t n) {
  float* out = buffers.output;
  const float* scratch = buffers.scratch;
  for (uint32_t i = 0; i < n; ++i) out[i] = out[i] + scratch[i];
}

int64_t CheckOpStream(const uint8_t* ops, uint32_t size) {
  uint32_t pos = 0;
  while (uint32_t opSize = OpSizeAt(ops, pos, size)) {
    const OpInfo& info = OpInfoFor(ops[pos]);
    for (uint8_t offset : info.modOffsets) {
      if (offset == 0) break;
      const int k = ReadS8(ops + pos + offset);
      if (k < 0 || k >= MOD_BUFFER_COUNT) return -1;
    }
    pos += opSize;
  }
  return pos;
}

void RunOpStream(uint8_t* ops, uint32_t size, SynthBuffers& buffers) {
  uint32_t pos = 0;
  while (uint32_t opSize = OpSizeAt(ops, pos, size)) {
    OpInfoFor(ops[pos]).handler(ops + pos, buffers);
    pos += opSize;
  }
}

int32_t NormaliseOutput(SynthBuffers& buffers) {
  float* out = buffers.output;
  const uint32_t n = buffers.n;
  // The magnitude counts only in its low 16 bits, read as signed: 32768 to
  // 65535 never become the peak, larger values count modulo 65536.
  int32_t peak = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t a = TruncToInt(std::fabs(static_cast<double>(out[i])));
    const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(a));
    if (v > peak) peak = v;
  }
  const double scale = 32767.0 / peak;  // +inf for a peak of 0
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(scale * out[i]);
  buffers.peak = peak;
  return peak;
}

int RenderPatch(uint8_t* patch, uint32_t patchSize, SynthBuffers& buffers) {
  if (!patch || patchSize < 2) return -1;
  const uint32_t units = Le16(patch);
  if (units == 0 || units > PATCH_MAX_LENGTH_UNITS) return -1;
  if (CheckOpStream(patch + 2, patchSize - 2) < 0) return -1;
  if (AllocateSynthBuffers(buffers, units * PATCH_LENGTH_UNIT) < 0) return -1;
  RunOpStream(patch + 2, patchSize - 2, buffers);
  NormaliseOutput(buffers);
  ReleaseModulation(buffers);
  return 0;
}
