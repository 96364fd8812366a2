// Builds small XM files in memory for tests: header, patterns, instruments and samples,
// every field settable, including the malformed values the loader must survive.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "player/song.h"
#include "player/xm_layout.h"
#include "player/xm_writer.h"

namespace xmtest {

// A sample's stored header fields (lengths in bytes as the file holds them) and its data.
struct XmSample : XmSampleFields {
  std::vector<uint8_t> data;  // stored data bytes, written as they are
};

// An instrument's stored header fields. headerSize says how many bytes of the header the
// file holds (fewer cut it, more pad it); the stored sample count is sampleCountField, or
// samples.size() when that is -1.
struct XmInstrument : XmInstrumentFields {
  int sampleCountField = -1;
  std::vector<XmSample> samples;
};

struct XmPattern {
  uint16_t rows = 64;
  int packedSizeField = -1;   // -1 = data.size()
  std::vector<uint8_t> data;  // packed cell bytes
};

struct XmSong {
  std::string name = "test song";
  uint32_t headerSize = 276;
  uint16_t songLength = 1;
  uint16_t restartPosition = 0;
  uint16_t channelCountField = 4;
  int patternCountField = -1;     // -1 = patterns.size()
  int instrumentCountField = -1;  // -1 = instruments.size()
  uint16_t flags = 1;
  uint16_t tempo = 6;
  uint16_t bpm = 125;
  std::vector<uint8_t> orders = {0};
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

inline void Put8(std::vector<uint8_t>& out, uint32_t v) { XmWriter(out).U8(v); }
inline void Put16(std::vector<uint8_t>& out, uint32_t v) { XmWriter(out).U16(v); }
inline void Put32(std::vector<uint8_t>& out, uint32_t v) { XmWriter(out).U32(v); }
inline void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
  XmWriter(out).Bytes(p, n);
}

// Packs cells the usual way (PackXmCell).
inline std::vector<uint8_t> PackCells(const std::vector<PatternCell>& cells) {
  std::vector<uint8_t> out;
  XmWriter w(out);
  for (const PatternCell& c : cells) PackXmCell(w, c);
  return out;
}

// A pattern of `rows` rows of `channels` channels with the given cells at (row, channel).
struct PlacedCell {
  uint32_t row, channel;
  PatternCell cell;
};
inline XmPattern MakePattern(uint16_t rows, uint32_t channels,
                             const std::vector<PlacedCell>& placed = {}) {
  std::vector<PatternCell> cells(static_cast<size_t>(rows) * channels, PatternCell{0, 0, 0, 0, 0});
  for (const PlacedCell& p : placed) cells[p.row * channels + p.channel] = p.cell;
  XmPattern pattern;
  pattern.rows = rows;
  pattern.data = PackCells(cells);
  return pattern;
}

inline std::vector<uint8_t> DeltaEncode8(const std::vector<int8_t>& values) {
  std::vector<uint8_t> out;
  int8_t previous = 0;
  for (int8_t v : values) {
    out.push_back(static_cast<uint8_t>(v - previous));
    previous = v;
  }
  return out;
}

inline std::vector<uint8_t> DeltaEncode16(const std::vector<int16_t>& values) {
  std::vector<uint8_t> out;
  XmWriter w(out);
  WriteXmDeltas16(w, values.data(), values.size());
  return out;
}

// A looped 8-bit sample of `frames` frames of a square wave, delta-coded.
inline XmSample SquareSample(uint32_t frames, uint8_t loopType = 1) {
  std::vector<int8_t> values(frames);
  for (uint32_t i = 0; i < frames; ++i) values[i] = (i / 8) % 2 ? 90 : -90;
  XmSample s;
  s.length = frames;
  s.loopStart = 0;
  s.loopLength = frames;
  s.type = loopType;
  s.data = DeltaEncode8(values);
  return s;
}

inline std::vector<uint8_t> BuildXm(const XmSong& song) {
  std::vector<uint8_t> out;
  XmWriter w(out);
  XmHeaderFields header;
  header.name = song.name;
  header.tracker = "test builder";
  header.headerSize = song.headerSize;
  header.songLength = song.songLength;
  header.restart = song.restartPosition;
  header.channels = song.channelCountField;
  header.patterns = static_cast<uint16_t>(song.patternCountField >= 0 ? song.patternCountField
                                                                      : song.patterns.size());
  header.instruments = static_cast<uint16_t>(
      song.instrumentCountField >= 0 ? song.instrumentCountField : song.instruments.size());
  header.flags = song.flags;
  header.tempo = song.tempo;
  header.bpm = song.bpm;
  header.orders = song.orders.data();
  header.orderCount = song.orders.size();
  WriteXmHeader(w, header);
  out.resize(XM_HEADER_SIZE_OFFSET + song.headerSize,
             0);  // a larger header size pads; a smaller one truncates

  for (const XmPattern& p : song.patterns) {
    WriteXmPatternHeader(
        w, p.rows,
        p.packedSizeField >= 0 ? static_cast<uint32_t>(p.packedSizeField) : p.data.size());
    w.Bytes(p.data.data(), p.data.size());
  }

  for (const XmInstrument& in : song.instruments) {
    std::vector<uint8_t> h;
    XmWriter hw(h);
    XmInstrumentFields fields = in;
    fields.sampleCount =
        static_cast<uint16_t>(in.sampleCountField >= 0 ? in.sampleCountField : in.samples.size());
    WriteXmInstrumentHeader(hw, fields);
    h.resize(in.headerSize, 0);  // the file holds exactly headerSize bytes
    w.Bytes(h.data(), h.size());

    for (const XmSample& s : in.samples) {
      std::vector<uint8_t> sh;
      XmWriter sw(sh);
      WriteXmSampleHeader(sw, s);
      sh.resize(in.sampleHeaderSize < XM_SAMPLE_HEADER_BYTES ? in.sampleHeaderSize
                                                             : XM_SAMPLE_HEADER_BYTES);
      w.Bytes(sh.data(), sh.size());
    }
    for (const XmSample& s : in.samples) w.Bytes(s.data.data(), s.data.size());
  }
  return out;
}

// A small playable song: `channels` channels, one instrument with a looped square sample,
// notes on every channel in the first row of each of its `patterns` patterns.
inline XmSong SmallSong(uint32_t channels = 2, uint32_t patterns = 2, uint16_t rows = 16) {
  XmSong song;
  song.channelCountField = static_cast<uint16_t>(channels);
  song.songLength = static_cast<uint16_t>(patterns);
  song.orders.clear();
  for (uint32_t p = 0; p < patterns; ++p) {
    song.orders.push_back(static_cast<uint8_t>(p));
    std::vector<PlacedCell> cells;
    for (uint32_t c = 0; c < channels; ++c) {
      cells.push_back({0, c, PatternCell{static_cast<uint8_t>(49 + 4 * c + p), 1, 0, 0, 0}});
    }
    cells.push_back({rows / 2u, 0, PatternCell{97, 0, 0, 0, 0}});
    song.patterns.push_back(MakePattern(rows, channels, cells));
  }
  XmInstrument in;
  in.samples.push_back(SquareSample(64));
  in.volumePointCount = 3;
  in.volumeEnvelope[0] = {0, 64};
  in.volumeEnvelope[1] = {8, 32};
  in.volumeEnvelope[2] = {32, 0};
  in.volumeFlags = 1;
  in.fadeout = 0x200;
  song.instruments.push_back(in);
  return song;
}

// A module that reaches most of the loader and the player: envelopes with sustain and
// loops, 16-bit ping-pong, 4-bit packed and 8-bit samples, an instrument without samples
// and with a short header, and a handful of effects.
inline XmSong RichSong() {
  XmSong song = SmallSong(3, 3, 8);
  song.orders = {0, 1, 2};
  song.restartPosition = 1;
  song.patterns[1] = MakePattern(8, 3,
                                 {{0, 0, PatternCell{49, 1, 0x40, 0x04, 0x48}},
                                  {1, 1, PatternCell{60, 2, 0xC4, 0x03, 0x10}},
                                  {2, 2, PatternCell{0, 1, 0x65, 0x0E, 0x62}},
                                  {3, 0, PatternCell{97, 0, 0, 0x14, 0x01}},
                                  {4, 1, PatternCell{50, 1, 0, 0x09, 0x01}},
                                  {5, 2, PatternCell{51, 1, 0, 0x15, 0x08}},
                                  {6, 0, PatternCell{0, 0, 0, 0x0E, 0xD2}},
                                  {7, 1, PatternCell{0, 0, 0, 0x0D, 0x03}}});
  XmInstrument& in = song.instruments[0];
  in.volumeEnvelope[3] = {40, 20};
  in.volumePointCount = 4;
  in.volumeFlags = 7;
  in.volumeSustain = 1;
  in.volumeLoopStart = 1;
  in.volumeLoopEnd = 2;
  in.panningPointCount = 2;
  in.panningEnvelope[1] = {20, 64};
  in.panningFlags = 1;
  in.vibratoDepth = 8;
  in.vibratoRate = 16;
  in.vibratoSweep = 4;
  for (int i = 0; i < 96; ++i) in.sampleMap[i] = static_cast<uint8_t>(i % 3);
  XmSample pingPong;
  std::vector<int16_t> wave(48);
  for (int i = 0; i < 48; ++i) wave[i] = static_cast<int16_t>((i - 24) * 1000);
  pingPong.data = DeltaEncode16(wave);
  pingPong.length = 96;
  pingPong.loopLength = 96;
  pingPong.type = 0x12;
  pingPong.relativeNote = 12;
  in.samples.push_back(pingPong);
  XmSample packed;
  packed.packing = XM_PACKING_4BIT;
  packed.length = 30;
  packed.loopStart = 4;
  packed.loopLength = 20;
  packed.type = 1;
  for (int i = 0; i < 16; ++i) packed.data.push_back(static_cast<uint8_t>(i * 3 - 20));
  for (int i = 0; i < 15; ++i) packed.data.push_back(static_cast<uint8_t>(i * 37));
  in.samples.push_back(packed);
  XmInstrument empty;
  empty.headerSize = 29;
  song.instruments.push_back(empty);
  return song;
}

}  // namespace xmtest
