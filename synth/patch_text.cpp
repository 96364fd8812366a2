// Assembler and disassembler of Patch text.
#include "synth/patch_text.h"

#include <cstdio>
#include <sstream>

#include "synth/op_table.h"
#include "synth/ops.h"
#include "synth/patch.h"

namespace {

// Searches OP_TABLE by name, so "end" is found too and gives the OP_END entry; a name not in the
// table gives null, and "length" is handled before this lookup.
const OpDescription* FindOp(const std::string& name) {
  for (const OpDescription& op : OP_TABLE)
    if (name == op.name) return &op;
  return nullptr;
}

// Fills the inclusive bounds a decimal operand must lie in. OPERAND_DATA gets 0..0, but OpLine
// parses data as hex and never range-checks it.
void Range(OperandType type, int64_t& low, int64_t& high) {
  switch (type) {
    case OPERAND_U8: low = 0, high = 255; break;
    case OPERAND_S8: low = -128, high = 127; break;
    case OPERAND_U16: low = 0, high = 65535; break;
    case OPERAND_U32: low = 0, high = 0xFFFFFFFFll; break;
    case OPERAND_MOD: low = 0, high = MOD_BUFFER_COUNT - 1; break;
    case OPERAND_TARGET: low = 1, high = 8; break;
    case OPERAND_DATA: low = high = 0; break;
  }
}

// Text for the out-of-range error message; the trailing empty string is reached only for a value
// outside the enum.
const char* TypeName(OperandType type) {
  switch (type) {
    case OPERAND_U8: return "an unsigned 8-bit value, 0..255";
    case OPERAND_S8: return "a signed 8-bit value, -128..127";
    case OPERAND_U16: return "an unsigned 16-bit value, 0..65535";
    case OPERAND_U32: return "an unsigned 32-bit value";
    case OPERAND_MOD: return "a modulation buffer, 0..8";
    case OPERAND_TARGET: return "a modulation buffer, 1..8";
    case OPERAND_DATA: return "hex bytes";
  }
  return "";
}

// A decimal integer: optional minus sign, then digits only.
bool ParseDecimal(const std::string& s, int64_t& value) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) i = 1;
  // Rejects an empty string and a lone "-". The cap of 12 digits keeps value below 10^12, far from
  // int64 overflow. No plus sign or spaces are accepted: "-05" gives -5, "+5" fails.
  if (i == s.size() || s.size() - i > 12) return false;
  value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  if (negative) value = -value;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two lowercase digits per byte with no separators. This is the form OpLine's data parsing reads
// back; HexDigit accepts either case.
std::string Hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < size; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// Writes straight into the caller's byte vector, so after a failed Run it holds the bytes encoded
// up to the failing line. line_ counts every text line, blank and comment lines included, so
// errors name the real line.
class Assembler {
 public:
  Assembler(const std::string& fileName, std::vector<uint8_t>& bytes, std::string& error)
      : fileName_(fileName), bytes_(bytes), error_(error) {}

  // Clears bytes_ first, drops everything from '#' on each line and splits the rest on whitespace.
  // Lines with no tokens are counted but not passed to Line.
  bool Run(const std::string& text) {
    bytes_.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ++line_;
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      std::istringstream words(line);
      std::vector<std::string> tokens;
      for (std::string w; words >> w;) tokens.push_back(w);
      if (tokens.empty()) continue;
      if (!Line(tokens)) return false;
    }
    // Reached without a length only when no line had any tokens: an op line before 'length' has
    // already failed inside Line.
    if (!haveLength) return Fail("empty Patch: it must start with 'length N' and close with 'end'");
    if (!ended) return Fail("missing 'end' after the last op");
    return true;
  }

 private:
  // Message form is "file:line: what". It always returns false, so callers can write return
  // Fail(...).
  bool Fail(const std::string& what) {
    error_ = fileName_ + ":" + std::to_string(line_) + ": " + what;
    return false;
  }

  // Enforces the order: exactly one 'length' first, then ops, then 'end', then nothing but
  // comments.
  bool Line(const std::vector<std::string>& tokens) {
    const std::string& name = tokens[0];
    if (ended) return Fail("'" + name + "' after 'end': nothing but comments may follow the end");
    if (name == "length") {
      if (haveLength) return Fail("'length' given twice; it is the first line only");
      int64_t units;
      if (tokens.size() != 2 || !ParseDecimal(tokens[1], units))
        return Fail("'length' takes one decimal number of 512-sample units, 1..1024");
      if (units < 1 || units > PATCH_MAX_LENGTH_UNITS)
        return Fail("length " + tokens[1] + " is out of range: 1..1024 units of 512 samples");
      haveLength = true;
      // The unit count goes in as two little-endian bytes: 300 gives 0x2C, 0x01.
      bytes_.push_back(static_cast<uint8_t>(units & 0xFF));
      bytes_.push_back(static_cast<uint8_t>(units >> 8));
      return true;
    }
    const OpDescription* op = FindOp(name);
    if (!op)
      return Fail("unknown op '" + name + "'" +
                  (haveLength ? "" : " (the first line must be 'length N')"));
    if (!haveLength) return Fail("the first line must be 'length N', before '" + name + "'");
    // 'end' encodes as its single code byte and sets ended, so any later op line fails.
    if (op->code == OP_END) {
      if (tokens.size() > 1) return Fail("'end' takes no operands");
      ended = true;
      bytes_.push_back(OP_END);
      return true;
    }
    return OpLine(*op, tokens);
  }

  // Starts from a zero-filled buffer of the op's fixed size, so an operand left out encodes as 0.
  // Operands are name=value pairs in any order, each at most once, and each value lands at its
  // table offset.
  bool OpLine(const OpDescription& op, const std::vector<std::string>& tokens) {
    const bool wave = op.code == OP_WAVE;
    const std::span<const Operand> operands = op.Operands();
    std::vector<uint8_t> encoded(op.Size(), 0);
    encoded[0] = op.code;
    std::vector<bool> given(operands.size(), false);
    std::vector<uint8_t> data;
    int64_t dataLength = -1;
    int64_t target = 0;
    for (size_t t = 1; t < tokens.size(); ++t) {
      const std::string& token = tokens[t];
      const size_t eq = token.find('=');
      // eq == 0 rejects "=5". An empty value fails in ParseDecimal, but an empty data= is accepted
      // and gives zero bytes.
      if (eq == std::string::npos || eq == 0)
        return Fail("'" + token + "' is not name=value (op '" + op.name + "')");
      const std::string name = token.substr(0, eq), value = token.substr(eq + 1);
      size_t k = 0;
      while (k < operands.size() && name != operands[k].name) ++k;
      if (k == operands.size()) {
        std::string known;
        for (const Operand& o : operands) known += std::string(known.empty() ? "" : ", ") + o.name;
        return Fail("unknown operand '" + name + "' for op '" + op.name + "' (it takes " + known +
                    ")");
      }
      if (given[k]) return Fail("operand '" + name + "' given twice");
      given[k] = true;
      const Operand& operand = operands[k];
      // Data bytes are collected apart from the fixed part and appended after it below.
      if (operand.type == OPERAND_DATA) {
        if (value.size() % 2)
          return Fail("data needs two hex digits per byte; '" + value + "' has an odd count");
        for (size_t i = 0; i < value.size(); i += 2) {
          const int hi = HexDigit(value[i]), lo = HexDigit(value[i + 1]);
          if (hi < 0 || lo < 0)
            return Fail("data '" + value + "' holds a character that is not a hex digit");
          data.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        continue;
      }
      int64_t v = 0, low = 0, high = 0;
      Range(operand.type, low, high);
      if (!ParseDecimal(value, v))
        return Fail(name + "=" + value + ": the value must be a decimal integer");
      if (v < low || v > high)
        return Fail(name + "=" + value + " is out of range: " + name + " is " +
                    TypeName(operand.type));
      // target and dataLength are not stored at their offsets: target goes into the code byte, and
      // the length is written from the data actually given.
      switch (operand.type) {
        case OPERAND_TARGET: target = v; break;
        case OPERAND_U32: dataLength = v; break;
        case OPERAND_U16:
          encoded[operand.offset] = static_cast<uint8_t>(v & 0xFF);
          encoded[operand.offset + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
          break;
        default: encoded[operand.offset] = static_cast<uint8_t>(v & 0xFF); break;
      }
    }
    if (op.code == OP_ENVELOPE) {
      // target 0 is outside 1..8, so 0 here can only mean the operand was not given. target=3
      // makes the code byte 0x83.
      if (target == 0) return Fail("envelope needs target=1..8, the modulation buffer it writes");
      encoded[0] = static_cast<uint8_t>(0x80 + target);
    }
    if (wave) {
      // dataLength is optional; when given it must equal the byte count. The stored length always
      // comes from data.size(): data=0102 writes 02 00 00 00 at offset 3.
      if (dataLength >= 0 && dataLength != static_cast<int64_t>(data.size()))
        return Fail("dataLength=" + std::to_string(dataLength) + " does not match the " +
                    std::to_string(data.size()) + " data bytes");
      const uint32_t length = static_cast<uint32_t>(data.size());
      for (int i = 0; i < 4; ++i)
        encoded[op.DataLengthOffset() + i] = static_cast<uint8_t>(length >> (8 * i));
      encoded.insert(encoded.end(), data.begin(), data.end());
    }
    bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
    return true;
  }

  const std::string& fileName_;
  std::vector<uint8_t>& bytes_;
  std::string& error_;
  int line_ = 0;
  bool haveLength = false;
  bool ended = false;
};

// The caller must make sure op[0] is a code FindOpSpec knows and that the fixed part and data lie
// inside the bytes. Operands print in table order. A MOD byte is read signed, so 0xFF prints as
// -1.
std::string OpText(const uint8_t* op) {
  const OpDescription& desc = *FindOpSpec(op[0]);
  std::string line = desc.name;
  uint32_t dataLength = 0;
  for (const Operand& operand : desc.Operands()) {
    int64_t value = 0;
    switch (operand.type) {
      case OPERAND_U8: value = op[operand.offset]; break;
      case OPERAND_S8:
      case OPERAND_MOD: value = ReadS8(op + operand.offset); break;
      case OPERAND_U16: value = Le16(op + operand.offset); break;
      case OPERAND_TARGET: value = op[0] - 0x80; break;
      case OPERAND_U32: value = dataLength = Le32(op + operand.offset); break;
      // Depends on the U32 dataLength operand coming before data in the list, so dataLength is
      // already set here.
      case OPERAND_DATA:
        line += std::string(" data=") + Hex(op + operand.offset, dataLength);
        continue;
    }
    line += std::string(" ") + operand.name + "=" + std::to_string(value);
  }
  return line;
}

}  // namespace

bool AssemblePatch(const std::string& text, const std::string& fileName,
                   std::vector<uint8_t>& bytes, std::string& error) {
  // Builds a one-use Assembler; on false, error holds the "file:line: message" text.
  return Assembler(fileName, bytes, error).Run(text);
}

// Runs the Patch checks that patch.h lists for RenderPatch returning -1, in the same order. The
// size guard is added because CheckOpStream takes a 32-bit size. An empty string means none of
// them failed.
std::string PatchRefusalReason(const uint8_t* bytes, size_t size) {
  if (size < 2) return "shorter than its 2 length bytes";
  if (size > UINT32_MAX) return "larger than 4 GB";
  const uint32_t units = Le16(bytes);
  if (units < 1 || units > PATCH_MAX_LENGTH_UNITS)
    return "length " + std::to_string(units) + " is out of range: 1..1024 units of 512 samples";
  if (CheckOpStream(bytes + 2, static_cast<uint32_t>(size - 2)) < 0)
    return "an op names a modulation buffer outside 0..8";
  return "";
}

// Never fails: problems become '#' notes in the text. The stream ends where patch.h says it does:
// at OP_END, at a code that is not an op, or at an op that does not fit.
std::string DisassemblePatch(const uint8_t* bytes, size_t size) {
  std::string text;
  if (size < 2)
    return "# not a Patch: " + std::to_string(size) + " bytes, shorter than its 2 length bytes\n";
  const uint32_t units = Le16(bytes);
  text += "length " + std::to_string(units);
  if (units < 1 || units > PATCH_MAX_LENGTH_UNITS) text += "  # out of range: 1..1024";
  text += "\n";
  size_t pos = 2;
  while (true) {
    if (pos >= size) {
      // An 'end' line is still written because the assembler requires one.
      text += "end  # not in the byte code: its op stream ends with its bytes\n";
      return text;
    }
    const uint8_t code = bytes[pos];
    if (code == OP_END) {
      text += "end\n";
      ++pos;
      break;
    }
    const uint32_t fixed = OpFixedSize(code);
    if (fixed == 0) {
      char note[80];
      std::snprintf(note, sizeof note,
                    "# byte %zu: 0x%02X is not an op code; the op stream ends there\n", pos, code);
      text += note;
      text += "end\n";
      break;
    }
    // 64-bit so pos + fixed + a 32-bit dataLength cannot wrap. dataLength is read only once the
    // fixed part fits. A wave with dataLength 0xFFFFFFFF needs 7 + 4294967295 bytes and ends the
    // stream in the check below.
    uint64_t opSize = fixed;
    const uint8_t dataLengthOffset = FindOpSpec(code)->DataLengthOffset();
    if (pos + fixed <= size && dataLengthOffset != 0)
      opSize += Le32(bytes + pos + dataLengthOffset);
    if (pos + opSize > size) {
      text += "# byte " + std::to_string(pos) + ": " + FindOpSpec(code)->name + " needs " +
              std::to_string(opSize) + " bytes, " + std::to_string(size - pos) +
              " remain; the op stream ends there\n";
      text += "end\n";
      break;
    }
    text += OpText(bytes + pos) + "\n";
    pos += opSize;
  }
  // Bytes after the end of the stream are shown as hex only and are never decoded as ops.
  if (pos < size)
    text += "# " + std::to_string(size - pos) +
            " more bytes, not run: " + Hex(bytes + pos, size - pos) + "\n";
  return text;
}

// Returns false for any byte outside printable ASCII except newline, carriage return and tab; an
// empty input counts as text.
bool LooksLikePatchText(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = bytes[i];
    if (c == '\n' || c == '\r' || c == '\t') continue;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}
