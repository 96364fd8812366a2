// The XM file's layout: where each field of the module header, the pattern header, the
// instrument header and the sample header stands, and the fixed sizes of those parts. The
// loader reads by these offsets and the song builder writes and finds sample areas by them.
// All numbers in the file are little-endian.
#pragma once
#include <cstdint>

// Module header.
constexpr char XM_ID[] = "Extended Module: ";
constexpr uint32_t XM_ID_OFFSET = 0;
constexpr uint32_t XM_ID_BYTES = 17;
static_assert(sizeof XM_ID - 1 == XM_ID_BYTES, "the id fills its field");
constexpr uint8_t XM_MARK = 0x1A;
constexpr uint16_t XM_VERSION = 0x0104;  // what writers store; the loader reads any
constexpr uint32_t XM_NAME_OFFSET = 17;
constexpr uint32_t XM_NAME_BYTES = 20;
constexpr uint32_t XM_MARK_OFFSET = 37;
constexpr uint32_t XM_TRACKER_OFFSET = 38;
constexpr uint32_t XM_TRACKER_BYTES = 20;
constexpr uint32_t XM_VERSION_OFFSET = 58;
constexpr uint32_t XM_HEADER_SIZE_OFFSET = 60;  // the header size counts from here
constexpr uint32_t XM_SONG_LENGTH_OFFSET = 64;
constexpr uint32_t XM_RESTART_OFFSET = 66;
constexpr uint32_t XM_CHANNELS_OFFSET = 68;
constexpr uint32_t XM_PATTERNS_OFFSET = 70;
constexpr uint32_t XM_INSTRUMENTS_OFFSET = 72;
constexpr uint32_t XM_FLAGS_OFFSET = 74;
constexpr uint32_t XM_TEMPO_OFFSET = 76;
constexpr uint32_t XM_BPM_OFFSET = 78;
constexpr uint32_t XM_ORDER_TABLE_OFFSET = 80;
constexpr uint32_t XM_ORDER_TABLE_BYTES = 256;
constexpr uint32_t XM_HEADER_BYTES = 336;  // fixed header up to the order table
// The header size trackers write: the fixed header without the part before its size field.
constexpr uint32_t XM_STANDARD_HEADER_SIZE = XM_HEADER_BYTES - XM_HEADER_SIZE_OFFSET;

// Pattern header; its own length field is not trusted (it is always 9 bytes).
constexpr uint32_t XM_PATTERN_LENGTH_OFFSET = 0;
constexpr uint32_t XM_PATTERN_PACKING_OFFSET = 4;
constexpr uint32_t XM_PATTERN_ROWS_OFFSET = 5;
constexpr uint32_t XM_PATTERN_PACKED_SIZE_OFFSET = 7;
constexpr uint32_t XM_PATTERN_HEADER_BYTES = 9;
// A packed cell: a first byte with bit 7 set says which fields follow.
constexpr uint8_t XM_CELL_PACKED = 0x80;
constexpr uint32_t XM_CELL_FIELDS = 5;  // note, instrument, volume, effect, parameter

// Instrument header: the size (counted from the instrument's start), name, type, sample
// count and sample header size come first; the rest is there only with samples.
constexpr uint32_t XM_INSTRUMENT_SIZE_OFFSET = 0;
constexpr uint32_t XM_INSTRUMENT_NAME_OFFSET = 4;
constexpr uint32_t XM_INSTRUMENT_NAME_BYTES = 22;
constexpr uint32_t XM_INSTRUMENT_TYPE_OFFSET = 26;
constexpr uint32_t XM_INSTRUMENT_SAMPLES_OFFSET = 27;
constexpr uint32_t XM_INSTRUMENT_SAMPLE_HEADER_SIZE_OFFSET = 29;
constexpr uint32_t XM_INSTRUMENT_HEAD_BYTES = 33;  // up to the sample header size
constexpr uint32_t XM_INSTRUMENT_MAP_OFFSET = 33;  // 96 notes to sample numbers
constexpr uint32_t XM_INSTRUMENT_MAP_BYTES = 96;
constexpr uint32_t XM_INSTRUMENT_VOLUME_POINTS_OFFSET = 129;  // 12 points of x, y (u16 each)
constexpr uint32_t XM_INSTRUMENT_PANNING_POINTS_OFFSET = 177;
constexpr uint32_t XM_ENVELOPE_POINT_BYTES = 4;
// Point counts, volume sustain/loop start/loop end, panning sustain/loop start/loop end,
// volume type, panning type, vibrato type/sweep/depth/rate: one byte each, in this order.
constexpr uint32_t XM_INSTRUMENT_POINT_COUNTS_OFFSET = 225;
constexpr uint32_t XM_INSTRUMENT_FADEOUT_OFFSET = 239;
constexpr uint32_t XM_INSTRUMENT_HEADER_BYTES = 241;  // up to and including the fadeout
constexpr uint32_t XM_INSTRUMENT_BODY_BYTES = XM_INSTRUMENT_HEADER_BYTES - XM_INSTRUMENT_HEAD_BYTES;
// The instrument header size trackers write: 22 reserved bytes follow the fadeout.
constexpr uint32_t XM_STANDARD_INSTRUMENT_HEADER_SIZE = 263;

// Sample header; lengths and loop points count bytes.
constexpr uint32_t XM_SAMPLE_LENGTH_OFFSET = 0;
constexpr uint32_t XM_SAMPLE_LOOP_START_OFFSET = 4;
constexpr uint32_t XM_SAMPLE_LOOP_LENGTH_OFFSET = 8;
constexpr uint32_t XM_SAMPLE_VOLUME_OFFSET = 12;
constexpr uint32_t XM_SAMPLE_FINETUNE_OFFSET = 13;
constexpr uint32_t XM_SAMPLE_TYPE_OFFSET = 14;
constexpr uint32_t XM_SAMPLE_PANNING_OFFSET = 15;
constexpr uint32_t XM_SAMPLE_RELATIVE_NOTE_OFFSET = 16;
constexpr uint32_t XM_SAMPLE_PACKING_OFFSET = 17;  // the reserved byte
constexpr uint32_t XM_SAMPLE_NAME_OFFSET = 18;
constexpr uint32_t XM_SAMPLE_NAME_BYTES = 22;
constexpr uint32_t XM_SAMPLE_HEADER_BYTES = 40;
constexpr uint8_t XM_SAMPLE_LOOP_MASK = 0x03;  // type bits: 0 none, 1 forward, 2 ping-pong
constexpr uint8_t XM_SAMPLE_16BIT = 0x10;      // type bit: 16-bit data
constexpr uint32_t XM_PACKED_TABLE_BYTES = 16;
constexpr uint8_t XM_PACKING_4BIT = 0xAD;
constexpr uint32_t XM_MAX_SAMPLE_FRAMES = 4194304;  // a sample must be shorter

// Whether the first `size` bytes of a file start with the module id.
inline bool XmHasId(const uint8_t* bytes, uint32_t size) {
  if (size < XM_ID_OFFSET + XM_ID_BYTES) return false;
  for (uint32_t i = 0; i < XM_ID_BYTES; ++i)
    if (bytes[XM_ID_OFFSET + i] != static_cast<uint8_t>(XM_ID[i])) return false;
  return true;
}

// The song length field (order positions) from the first `size` bytes of a file: 0 when
// they do not start like a module, do not reach the field, or hold a length the loader
// refuses (above the order table's 256 entries).
constexpr uint32_t XM_SONG_LENGTH_END = XM_SONG_LENGTH_OFFSET + 2;
inline uint32_t XmSongLength(const uint8_t* bytes, uint32_t size) {
  if (size < XM_SONG_LENGTH_END || !XmHasId(bytes, size)) return 0;
  const uint32_t length = bytes[XM_SONG_LENGTH_OFFSET] | bytes[XM_SONG_LENGTH_OFFSET + 1] << 8;
  return length <= XM_ORDER_TABLE_BYTES ? length : 0;
}
