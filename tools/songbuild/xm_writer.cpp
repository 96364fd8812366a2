// XM writer, sample-area finder and packer.
#include "tools/songbuild/xm_writer.h"

#include <algorithm>
#include <cstring>

namespace songbuild {
namespace {

constexpr uint32_t HEADER_SIZE = 276;          // counted from offset 60
constexpr uint32_t INSTRUMENT_HEADER_SIZE = 263;
constexpr uint32_t SAMPLE_HEADER_SIZE = 40;
constexpr uint32_t PATTERN_HEADER_SIZE = 9;

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { U8(v); U8(v >> 8); }
  void U32(uint32_t v) { U16(v); U16(v >> 16); }
  void Text(const std::string& s, size_t width, char pad = 0) {
    for (size_t i = 0; i < width; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : static_cast<uint8_t>(pad));
  }
  void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  size_t Size() const { return out_.size(); }
  void PatchU16(size_t at, uint32_t v) {
    out_[at] = static_cast<uint8_t>(v);
    out_[at + 1] = static_cast<uint8_t>(v >> 8);
  }

 private:
  std::vector<uint8_t>& out_;
};

void WriteEnvelopePoints(Writer& w, const Envelope& e) {
  for (int i = 0; i < 12; ++i) {
    bool have = i < static_cast<int>(e.points.size());
    w.U16(have ? e.points[i].x : 0);
    w.U16(have ? e.points[i].y : 0);
  }
}

uint8_t EnvelopeFlags(const Envelope& e) {
  if (e.points.empty()) return 0;
  uint8_t f = 1;
  if (e.sustain >= 0) f |= 2;
  if (e.loopStart >= 0) f |= 4;
  return f;
}

uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t Read16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

}  // namespace

bool WriteModule(const SongSource& song, const std::vector<RenderedSample>& samples, WrittenModule& module,
                 std::string& error) {
  if (samples.size() != song.instruments.size()) return error = "one rendered sample per instrument needed", false;
  module = WrittenModule();
  Writer w(module.bytes);

  // Header.
  w.Text("Extended Module: ", 17);
  w.Text(song.title, 20);
  w.U8(0x1A);
  w.Text(song.trackerName, 20);
  w.U16(0x0104);
  w.U32(HEADER_SIZE);
  w.U16(static_cast<uint32_t>(song.orders.size()));
  w.U16(static_cast<uint32_t>(song.restart));
  w.U16(static_cast<uint32_t>(song.channels));
  w.U16(static_cast<uint32_t>(song.patterns.size()));
  w.U16(static_cast<uint32_t>(song.instruments.size()));
  w.U16(1);  // linear frequency table
  w.U16(static_cast<uint32_t>(song.speed));
  w.U16(static_cast<uint32_t>(song.bpm));
  for (size_t i = 0; i < 256; ++i) w.U8(i < song.orders.size() ? song.orders[i] : 0);

  // Patterns, packed: a cell with all five fields is stored plainly, any other as a
  // mask byte (bit 7 set) followed by the fields it marks.
  for (const PatternSource& p : song.patterns) {
    w.U32(PATTERN_HEADER_SIZE);
    w.U8(0);
    w.U16(PATTERN_ROWS);
    size_t sizeAt = w.Size();
    w.U16(0);
    size_t start = w.Size();
    for (const Cell& c : p.cells) {
      const uint8_t f[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
      uint8_t mask = 0;
      for (int k = 0; k < 5; ++k)
        if (f[k] != 0) mask |= static_cast<uint8_t>(1 << k);
      if (mask == 0x1F) {
        for (uint8_t b : f) w.U8(b);
      } else {
        w.U8(0x80 | mask);
        for (int k = 0; k < 5; ++k)
          if (f[k] != 0) w.U8(f[k]);
      }
    }
    size_t packed = w.Size() - start;
    if (packed > 0xFFFF) return error = "pattern " + p.name + " packs to more than 65535 bytes", false;
    w.PatchU16(sizeAt, static_cast<uint32_t>(packed));
  }

  // Instruments, each with its one 16-bit sample.
  for (size_t i = 0; i < song.instruments.size(); ++i) {
    const InstrumentSource& ins = song.instruments[i];
    const RenderedSample& s = samples[i];
    uint32_t frames = static_cast<uint32_t>(s.deltas.size() / 2) + ins.extraFrames;
    if (ins.loopType != LOOP_NONE && (ins.loopLength == 0 || ins.loopStart + ins.loopLength > frames))
      return error = "instrument " + ins.name + ": its loop runs past the sample's " + std::to_string(frames) +
                     " frames",
             false;
    w.U32(INSTRUMENT_HEADER_SIZE);
    w.Text(ins.name, 22);
    w.U8(0);
    w.U16(1);
    w.U32(SAMPLE_HEADER_SIZE);
    w.Zeros(96);  // every note plays sample 0
    WriteEnvelopePoints(w, ins.volumeEnvelope);
    WriteEnvelopePoints(w, ins.panningEnvelope);
    w.U8(static_cast<uint32_t>(ins.volumeEnvelope.points.size()));
    w.U8(static_cast<uint32_t>(ins.panningEnvelope.points.size()));
    w.U8(std::max(ins.volumeEnvelope.sustain, 0));
    w.U8(std::max(ins.volumeEnvelope.loopStart, 0));
    w.U8(std::max(ins.volumeEnvelope.loopEnd, 0));
    w.U8(std::max(ins.panningEnvelope.sustain, 0));
    w.U8(std::max(ins.panningEnvelope.loopStart, 0));
    w.U8(std::max(ins.panningEnvelope.loopEnd, 0));
    w.U8(EnvelopeFlags(ins.volumeEnvelope));
    w.U8(EnvelopeFlags(ins.panningEnvelope));
    w.U8(static_cast<uint32_t>(ins.vibratoType));
    w.U8(static_cast<uint32_t>(ins.vibratoSweep));
    w.U8(static_cast<uint32_t>(ins.vibratoDepth));
    w.U8(static_cast<uint32_t>(ins.vibratoRate));
    w.U16(static_cast<uint32_t>(ins.fadeout));
    w.Zeros(INSTRUMENT_HEADER_SIZE - 241);

    uint32_t loopStart = ins.loopType == LOOP_NONE ? 0 : ins.loopStart;
    uint32_t loopLength = ins.loopType == LOOP_NONE ? 0 : ins.loopLength;
    w.U32(frames * 2);
    w.U32(loopStart * 2);
    w.U32(loopLength * 2);
    w.U8(static_cast<uint32_t>(ins.volume));
    w.U8(static_cast<uint8_t>(ins.Finetune()));
    w.U8(0x10 | ins.loopType);
    w.U8(static_cast<uint32_t>(ins.panning));
    w.U8(static_cast<uint8_t>(ins.RelativeNote()));
    w.U8(0);
    w.Text(ins.patch, 22);

    module.sampleOffsets.push_back(static_cast<uint32_t>(w.Size()));
    module.areaBytes.push_back(frames * 2);
    module.bytes.insert(module.bytes.end(), s.deltas.begin(), s.deltas.end());
    w.Zeros(static_cast<size_t>(ins.extraFrames) * 2);
  }
  return true;
}

bool FindSampleAreas(const std::vector<uint8_t>& m, std::vector<SampleArea>& areas, std::string& error) {
  areas.clear();
  auto need = [&](size_t end) {
    if (end <= m.size()) return true;
    error = "the module ends inside its headers (at byte " + std::to_string(m.size()) + ")";
    return false;
  };
  if (!need(336)) return false;
  size_t at = 60 + Read32(m, 60);
  uint32_t patterns = Read16(m, 70), instruments = Read16(m, 72) & 0xFF;
  for (uint32_t p = 0; p < patterns; ++p) {
    if (!need(at + PATTERN_HEADER_SIZE)) return false;
    at += Read32(m, at) + Read16(m, at + 7);
  }
  for (uint32_t i = 0; i < instruments; ++i) {
    if (!need(at + 33)) return false;
    uint32_t headerSize = Read32(m, at), count = Read16(m, at + 27) & 0xFF;
    uint32_t sampleHeaderSize = count ? Read32(m, at + 29) : 0;
    at += headerSize;
    std::vector<SampleArea> own;
    for (uint32_t s = 0; s < count; ++s) {
      if (!need(at + 18)) return false;
      SampleArea a;
      a.bytes = Read32(m, at);
      a.is16Bit = (m[at + 14] & 0x10) != 0;
      own.push_back(a);
      at += sampleHeaderSize;
    }
    for (SampleArea& a : own) {
      a.offset = static_cast<uint32_t>(at);
      at += a.bytes;
      if (!need(at)) return false;
      areas.push_back(a);
    }
  }
  return true;
}

bool PackModule(const std::vector<uint8_t>& complete, const std::vector<uint32_t>& renderedBytes,
                PackedModule& packed, std::string& error) {
  std::vector<SampleArea> areas;
  if (!FindSampleAreas(complete, areas, error)) return false;
  if (areas.size() < renderedBytes.size())
    return error = "the module has fewer samples than the PatchTable has entries", false;
  packed.bytes = complete;
  packed.offsets.clear();
  for (size_t i = 0; i < renderedBytes.size(); ++i) {
    const SampleArea& a = areas[i];
    if (!a.is16Bit || a.bytes < renderedBytes[i] || a.offset == 0)
      return error = "sample " + std::to_string(i + 1) + " is not a 16-bit sample large enough for its Patch", false;
    std::memset(packed.bytes.data() + a.offset, 0, renderedBytes[i]);
    packed.offsets.push_back(a.offset);
  }
  packed.offsets.push_back(0);
  return true;
}

}  // namespace songbuild
