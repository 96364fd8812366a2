// Patch sources: the readable text form of the byte code, one op per line.
//
//   # a comment runs to the end of the line, also after an op
//   length 20        # lengthUnits, 1..1024; the first line
//   envelope target=1 start=0 attack=2 decay=30 peakLevel=100
//   sine frequency=440 amplitude=20000 ampMod=1
//   wave format=0 repeat=1 data=00400080ff7f   # hex bytes
//   end
//
// Op names are the op codes' names in lower case; operands are name=value
// in decimal, in any order, omitted ones are 0. `envelope target=1..8`
// picks the code 0x81..0x88. A wave's dataLength is the count of its data
// bytes (it may be given, and must then match; the disassembler gives it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Assembles Patch text. On failure returns false with `error` set to
// "file:line: what is wrong" and leaves `bytes` unspecified.
bool AssemblePatch(const std::string& text, const std::string& fileName,
                   std::vector<uint8_t>& bytes, std::string& error);

// The text of a Patch's byte code, every operand printed. Assembling it
// gives the same bytes for every Patch that RenderPatch accepts and whose op
// stream ends with OP_END as its last byte; otherwise comment lines say what
// the engine skips (a code that is not an op, a cut-off op, bytes after the
// end) and an `end` line stands where the op stream ends.
std::string DisassemblePatch(const uint8_t* bytes, size_t size);

// Why RenderPatch would refuse these bytes, or an empty string.
std::string PatchRefusalReason(const uint8_t* bytes, size_t size);

// True when the bytes look like Patch text: printable ASCII, tabs and line
// ends only (byte code starts with its binary length).
bool LooksLikePatchText(const uint8_t* bytes, size_t size);
