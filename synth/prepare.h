// Turning rendered Patches into XM sample data inside a module: conversion to
// 16-bit delta words and the render of a whole table of Patches.
#pragma once

#include <cstdint>

// One rendered sample as stored: limited to +-32767, truncated toward zero;
// not-a-number is stored as 0.
int16_t ConvertSample(float x);

// Converts output[0..n-1] and writes the XM delta encoding: word 0 is s[0],
// word i is s[i] - s[i-1] modulo 65536, little-endian at destination + 2i,
// byte by byte (the destination may have any alignment).
void ConvertToModuleSamples(const float* output, uint32_t n, uint8_t* destination);

// How many of output[0..n-1] the conversion limits (beyond +-32767).
uint32_t CountClippedSamples(const float* output, uint32_t n);

struct PatchRef {
  uint8_t* bytes;
  uint32_t size;
};

// Where each Patch's sample goes: moduleOffsets is closed by a 0; patches
// has one entry per offset before it.
struct PatchTable {
  const uint32_t* moduleOffsets;
  const PatchRef* patches;
};

// Renders every entry in table order, with the noise source running on from
// one entry to the next, and writes each into the module at its offset. The
// buffers of an entry are released before the next, and all of their
// memory is given back at the end. Returns 0, or -1 when
// an entry was refused by RenderPatch or its 2n bytes do not fit inside
// moduleSize; the other entries are still done.
int RenderPatchTable(uint8_t* module, uint32_t moduleSize, const PatchTable& table);
