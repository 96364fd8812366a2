// Writing XM modules by the layout of xm_layout.h: a little-endian byte writer and the
// module's parts in file order (header, pattern, instrument header, sample header), each
// written from the values its fields are to hold. The song builder, patchtool's audition
// module and the tests' module builder all write through these.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "player/song.h"
#include "player/xm_layout.h"

// Appends little-endian numbers, padded texts and raw bytes to a vector.
class XmWriter {
 public:
  explicit XmWriter(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  // `text` cut or padded with zeros to `width` bytes.
  void Text(std::string_view text, size_t width) {
    for (size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
  void Bytes(const void* bytes, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    out_.insert(out_.end(), b, b + n);
  }
  void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  size_t Size() const { return out_.size(); }
  // Overwrites a 16-bit field written earlier, at byte `at`.
  void PatchU16(size_t at, uint32_t v) {
    out_[at] = static_cast<uint8_t>(v);
    out_[at + 1] = static_cast<uint8_t>(v >> 8);
  }

 private:
  std::vector<uint8_t>& out_;
};

// The module header's fields as stored.
struct XmHeaderFields {
  std::string_view name;
  std::string_view tracker;
  uint32_t headerSize = XM_STANDARD_HEADER_SIZE;
  uint16_t songLength = 0, restart = 0, channels = 0, patterns = 0, instruments = 0;
  uint16_t flags = 1;  // bit 0: linear frequency table
  uint16_t tempo = 6, bpm = 125;
  const uint8_t* orders = nullptr;  // orderCount entries (at most 256 are written)
  size_t orderCount = 0;
};

// The fixed header up to and including the order table: XM_HEADER_BYTES bytes.
inline void WriteXmHeader(XmWriter& w, const XmHeaderFields& h) {
  w.Text(XM_ID, XM_ID_BYTES);
  w.Text(h.name, XM_NAME_BYTES);
  w.U8(XM_MARK);
  w.Text(h.tracker, XM_TRACKER_BYTES);
  w.U16(XM_VERSION);
  w.U32(h.headerSize);
  w.U16(h.songLength);
  w.U16(h.restart);
  w.U16(h.channels);
  w.U16(h.patterns);
  w.U16(h.instruments);
  w.U16(h.flags);
  w.U16(h.tempo);
  w.U16(h.bpm);
  for (size_t i = 0; i < XM_ORDER_TABLE_BYTES; ++i) w.U8(i < h.orderCount ? h.orders[i] : 0);
}

// One cell packed the usual way: a cell with all five fields set is written whole, any
// other (and one whose note would read as a flag byte) as a flag byte and its non-zero fields.
inline void PackXmCell(XmWriter& w, const PatternCell& c) {
  const uint8_t f[XM_CELL_FIELDS] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
  uint8_t mask = 0;
  for (uint32_t k = 0; k < XM_CELL_FIELDS; ++k)
    if (f[k] != 0) mask |= static_cast<uint8_t>(1 << k);
  if (mask == 0x1F && !(c.note & XM_CELL_PACKED)) {
    w.Bytes(f, XM_CELL_FIELDS);
    return;
  }
  w.U8(XM_CELL_PACKED | mask);
  for (uint32_t k = 0; k < XM_CELL_FIELDS; ++k)
    if (f[k] != 0) w.U8(f[k]);
}

// A pattern header; the packed cells follow it. Returns where its packed size stands, for
// a writer that learns the size only after packing the cells.
inline size_t WriteXmPatternHeader(XmWriter& w, uint32_t rows, uint32_t packedSize) {
  w.U32(XM_PATTERN_HEADER_BYTES);
  w.U8(0);  // packing type
  w.U16(rows);
  const size_t sizeAt = w.Size();
  w.U16(packedSize);
  return sizeAt;
}

// The instrument header's fields as stored.
struct XmInstrumentFields {
  uint32_t headerSize = XM_STANDARD_INSTRUMENT_HEADER_SIZE;
  std::string_view name;
  uint8_t type = 0;
  uint16_t sampleCount = 0;
  uint32_t sampleHeaderSize = XM_SAMPLE_HEADER_BYTES;
  uint8_t sampleMap[XM_INSTRUMENT_MAP_BYTES] = {};
  EnvelopePoint volumeEnvelope[ENVELOPE_POINTS] = {};
  EnvelopePoint panningEnvelope[ENVELOPE_POINTS] = {};
  uint8_t volumePointCount = 0, panningPointCount = 0;
  uint8_t volumeSustain = 0, volumeLoopStart = 0, volumeLoopEnd = 0;
  uint8_t panningSustain = 0, panningLoopStart = 0, panningLoopEnd = 0;
  uint8_t volumeFlags = 0, panningFlags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  uint16_t fadeout = 0;
};

// The whole instrument header as trackers write it: XM_STANDARD_INSTRUMENT_HEADER_SIZE
// bytes, the reserved bytes after the fadeout zero. The size field says headerSize.
inline void WriteXmInstrumentHeader(XmWriter& w, const XmInstrumentFields& in) {
  w.U32(in.headerSize);
  w.Text(in.name, XM_INSTRUMENT_NAME_BYTES);
  w.U8(in.type);
  w.U16(in.sampleCount);
  w.U32(in.sampleHeaderSize);
  w.Bytes(in.sampleMap, XM_INSTRUMENT_MAP_BYTES);
  for (const EnvelopePoint* envelope : {in.volumeEnvelope, in.panningEnvelope}) {
    for (int i = 0; i < ENVELOPE_POINTS; ++i) {
      w.U16(envelope[i].x);
      w.U16(envelope[i].y);
    }
  }
  const uint8_t bytes[XM_INSTRUMENT_FADEOUT_OFFSET - XM_INSTRUMENT_POINT_COUNTS_OFFSET] = {
      in.volumePointCount, in.panningPointCount, in.volumeSustain,    in.volumeLoopStart,
      in.volumeLoopEnd,    in.panningSustain,    in.panningLoopStart, in.panningLoopEnd,
      in.volumeFlags,      in.panningFlags,      in.vibratoType,      in.vibratoSweep,
      in.vibratoDepth,     in.vibratoRate};
  w.Bytes(bytes, sizeof bytes);
  w.U16(in.fadeout);
  w.Zeros(XM_STANDARD_INSTRUMENT_HEADER_SIZE - XM_INSTRUMENT_HEADER_BYTES);
}

// The sample header's fields as stored (lengths and loop points in bytes).
struct XmSampleFields {
  uint32_t length = 0, loopStart = 0, loopLength = 0;
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t type = 0;  // XM_SAMPLE_LOOP_MASK bits, XM_SAMPLE_16BIT
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  uint8_t packing = 0;
  std::string_view name;
};

// A whole sample header: XM_SAMPLE_HEADER_BYTES bytes.
inline void WriteXmSampleHeader(XmWriter& w, const XmSampleFields& s) {
  w.U32(s.length);
  w.U32(s.loopStart);
  w.U32(s.loopLength);
  w.U8(s.volume);
  w.U8(static_cast<uint8_t>(s.finetune));
  w.U8(s.type);
  w.U8(s.panning);
  w.U8(static_cast<uint8_t>(s.relativeNote));
  w.U8(s.packing);
  w.Text(s.name, XM_SAMPLE_NAME_BYTES);
}

// 16-bit sample data as XM stores it: each frame as its difference from the one before.
inline void WriteXmDeltas16(XmWriter& w, const int16_t* frames, size_t n) {
  int16_t previous = 0;
  for (size_t i = 0; i < n; ++i) {
    w.U16(static_cast<uint16_t>(frames[i] - previous));
    previous = frames[i];
  }
}
