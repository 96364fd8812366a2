// The Patch ops in one table: each op's name, code, handler and operands (name, offset from
// the code byte, type). The engine's decoder (op sizes, the modulation-buffer check and the
// dispatch, synth/engine.cpp) and the assembler and disassembler (synth/patch_text.cpp)
// both work from it.
#pragma once

#include <cstdint>
#include <span>

#include "synth/ops.h"

enum OperandType : uint8_t {
  OPERAND_U8,
  OPERAND_S8,
  OPERAND_U16,
  OPERAND_U32,
  OPERAND_MOD,     // a modulation buffer read, 0..8
  OPERAND_TARGET,  // the envelope's modulation buffer 1..8, in its code byte (0x80 + target)
  OPERAND_DATA,    // a wave's data: dataLength bytes after the fixed part
};

struct Operand {
  const char* name;
  uint8_t offset;  // from the code byte
  OperandType type;
};

constexpr int MAX_OPERANDS = 10;

struct OpDescription {
  const char* name;
  uint8_t code;       // OP_ENVELOPE stands for every code 0x81..0x88
  OpHandler handler;  // null for OP_END, which ends the op stream
  Operand list[MAX_OPERANDS];

  // The operands, in the order the disassembler prints them.
  constexpr std::span<const Operand> Operands() const {
    size_t count = 0;
    while (count < MAX_OPERANDS && list[count].name != nullptr) ++count;
    return {list, count};
  }
  // Offset of the operand that counts the data bytes after the fixed part; 0 for an op
  // without data.
  constexpr uint8_t DataLengthOffset() const {
    for (const Operand& operand : Operands())
      if (operand.type == OPERAND_U32) return operand.offset;
    return 0;
  }
  // Size in bytes of the fixed part, code byte included: up to the end of the last
  // operand; a wave's data follows it.
  constexpr uint32_t Size() const {
    uint32_t size = 1;
    for (const Operand& operand : Operands()) {
      const uint32_t width = operand.type == OPERAND_U16    ? 2
                             : operand.type == OPERAND_U32  ? 4
                             : operand.type == OPERAND_DATA ? 0
                                                            : 1;
      if (operand.offset + width > size) size = operand.offset + width;
    }
    return size;
  }
};

inline constexpr Operand OSCILLATOR_OPERANDS[] = {{"frequency", 1, OPERAND_U16},
                                                  {"amplitude", 3, OPERAND_U16},
                                                  {"freqMod", 5, OPERAND_MOD},
                                                  {"ampMod", 6, OPERAND_MOD},
                                                  {"invert", 7, OPERAND_U8}};

constexpr OpDescription Oscillator(const char* name, uint8_t code, OpHandler handler) {
  OpDescription desc{name, code, handler, {}};
  for (int i = 0; i < 5; ++i) desc.list[i] = OSCILLATOR_OPERANDS[i];
  return desc;
}

inline constexpr OpDescription OP_TABLE[] = {
    {"noise", OP_NOISE, OpNoise, {{"amplitude", 1, OPERAND_U16}, {"ampMod", 3, OPERAND_MOD}}},
    Oscillator("saw", OP_SAW, OpSaw),
    Oscillator("sine", OP_SINE, OpSine),
    Oscillator("square", OP_SQUARE, OpSquare),
    Oscillator("triangle", OP_TRIANGLE, OpTriangle),
    {"gain", OP_GAIN, OpGain, {{"percent", 1, OPERAND_S8}, {"mod", 2, OPERAND_MOD}}},
    {"lowpass",
     OP_LOWPASS,
     OpLowpass,
     {{"cutoff", 1, OPERAND_U16},
      {"resonance", 3, OPERAND_U8},
      {"cutoffMod", 4, OPERAND_MOD},
      {"resonanceMod", 5, OPERAND_MOD}}},
    {"echo", OP_ECHO, OpEcho, {{"feedback", 1, OPERAND_S8}, {"delay", 2, OPERAND_S8}}},
    {"flange", OP_FLANGE, OpFlange, {{"offset", 1, OPERAND_S8}, {"sweep", 2, OPERAND_S8}}},
    {"fold", OP_FOLD, OpFold, {{"inputGain", 1, OPERAND_S8}, {"drive", 2, OPERAND_S8}}},
    {"highpass",
     OP_HIGHPASS,
     OpHighpass,
     {{"cutoff1", 1, OPERAND_U16},
      {"resonance1", 3, OPERAND_U8},
      {"cutoff2", 4, OPERAND_U16},
      {"resonance2", 6, OPERAND_U8},
      {"cutoff1Mod", 7, OPERAND_MOD},
      {"resonance1Mod", 8, OPERAND_MOD},
      {"cutoff2Mod", 9, OPERAND_MOD},
      {"resonance2Mod", 10, OPERAND_MOD}}},
    {"wave",
     OP_WAVE,
     OpWave,
     {{"format", 1, OPERAND_U8},
      {"repeat", 2, OPERAND_U8},
      {"dataLength", 3, OPERAND_U32},
      {"data", 7, OPERAND_DATA}}},
    {"comb", OP_COMB, OpComb, {{"gain", 1, OPERAND_S8}, {"spacing", 2, OPERAND_S8}}},
    {"envelope",
     OP_ENVELOPE,
     OpEnvelope,
     {{"target", 0, OPERAND_TARGET},
      {"start", 1, OPERAND_U8},
      {"attack", 2, OPERAND_U8},
      {"hold", 3, OPERAND_S8},
      {"decay", 4, OPERAND_S8},
      {"sustain", 5, OPERAND_S8},
      {"sustainLevel", 6, OPERAND_S8},
      {"release", 7, OPERAND_S8},
      {"peakLevel", 8, OPERAND_S8},
      {"baseLevel", 9, OPERAND_S8}}},
    {"end", OP_END, nullptr, {}},
};

// The op a code stands for (every envelope code gives the envelope), or null.
constexpr const OpDescription* FindOpSpec(uint8_t code) {
  if (code >= OP_ENVELOPE && code <= OP_ENVELOPE_LAST) code = OP_ENVELOPE;
  for (const OpDescription& op : OP_TABLE)
    if (op.code == code) return &op;
  return nullptr;
}
