// XM writer, sample-area finder and packer.
#include "tools/songbuild/xm_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/little_endian.h"
#include "player/xm_layout.h"
#include "player/xm_writer.h"

namespace songbuild {
namespace {

// An envelope as the instrument header stores it: its points, its point indices (none
// stored as 0) and its flags.
void SetEnvelope(const Envelope& e, ::EnvelopePoint (&points)[ENVELOPE_POINTS], uint8_t& count,
                 uint8_t& sustain, uint8_t& loopStart, uint8_t& loopEnd, uint8_t& flags) {
  // Only the first ENVELOPE_POINTS points fit in the header's array; any further points are not
  // copied.
  for (size_t i = 0; i < e.points.size() && i < ENVELOPE_POINTS; ++i)
    points[i] = ::EnvelopePoint{e.points[i].x, e.points[i].y};
  count = static_cast<uint8_t>(e.points.size());
  // An index below 0 means none and is stored as 0, so a stored 0 alone does not tell a point at
  // index 0 from none; the flags set below tell them apart.
  sustain = static_cast<uint8_t>(std::max(e.sustain, 0));
  loopStart = static_cast<uint8_t>(std::max(e.loopStart, 0));
  loopEnd = static_cast<uint8_t>(std::max(e.loopEnd, 0));
  flags = 0;
  // An envelope without points is written with flags 0, which marks it off.
  if (e.points.empty()) return;
  // Bit 0 turns the envelope on, bit 1 marks a sustain point and bit 2 a loop; for example,
  // sustain 2 with loopStart -1 gives flags 3. The loop bit follows loopStart alone.
  flags = 1;
  if (e.sustain >= 0) flags |= 2;
  if (e.loopStart >= 0) flags |= 4;
}

}  // namespace

bool WriteModule(const SongSource& song, const std::vector<RenderedSample>& samples,
                 WrittenModule& module, std::string& error) {
  // Samples pair with instruments by index, so the counts must agree. The comma expression sets
  // error and yields false in one return.
  if (samples.size() != song.instruments.size())
    return error = "one rendered sample per instrument needed", false;
  // Clears offsets and area sizes left by an earlier call. The writer appends to module.bytes,
  // which the sample loop below also extends directly, so both write to the same end.
  module = WrittenModule();
  XmWriter w(module.bytes);

  // Header.
  XmHeaderFields header;
  header.name = song.title;
  header.tracker = song.trackerName;
  header.songLength = static_cast<uint16_t>(song.orders.size());
  header.restart = static_cast<uint16_t>(song.restart);
  header.channels = static_cast<uint16_t>(song.channels);
  header.patterns = static_cast<uint16_t>(song.patterns.size());
  header.instruments = static_cast<uint16_t>(song.instruments.size());
  header.tempo = static_cast<uint16_t>(song.speed);
  header.bpm = static_cast<uint16_t>(song.bpm);
  // The orders are narrowed to bytes. This vector stays alive until WriteXmHeader runs, because
  // the header only holds a pointer to its data.
  const std::vector<uint8_t> orders(song.orders.begin(), song.orders.end());
  header.orders = orders.data();
  header.orderCount = orders.size();
  WriteXmHeader(w, header);

  // Patterns, packed.
  for (const PatternSource& p : song.patterns) {
    // The packed size is known only after the cells are written, so 0 goes in first and its
    // position is kept for the patch below.
    const size_t sizeAt = WriteXmPatternHeader(w, PATTERN_ROWS, 0);
    const size_t start = w.Size();
    for (const Cell& c : p.cells)
      PackXmCell(w, PatternCell{c.note, c.instrument, c.volume, c.effect, c.parameter});
    const size_t packed = w.Size() - start;
    // The header's packed-size field has 16 bits, so a larger pattern cannot be stored.
    if (packed > 0xFFFF)
      return error = "pattern " + p.name + " packs to more than 65535 bytes", false;
    w.PatchU16(sizeAt, static_cast<uint32_t>(packed));
  }

  // Instruments, each with its one 16-bit sample.
  for (size_t i = 0; i < song.instruments.size(); ++i) {
    const InstrumentSource& ins = song.instruments[i];
    const RenderedSample& s = samples[i];
    // deltas holds 2 bytes a frame; for example, 2000 bytes and 100 extra frames give 1100 frames.
    uint32_t frames = static_cast<uint32_t>(s.deltas.size() / 2) + ins.extraFrames;
    // A loop needs a nonzero length and must end within the frames, counting the extra zero
    // frames. For example, start 1000 with length 200 fails against 1100 frames.
    if (ins.loopType != LOOP_NONE &&
        (ins.loopLength == 0 || ins.loopStart + ins.loopLength > frames))
      return error = "instrument " + ins.name + ": its loop runs past the sample's " +
                     std::to_string(frames) + " frames",
             false;
    XmInstrumentFields header;  // every note plays sample 0
    header.name = ins.name;
    header.sampleCount = 1;
    SetEnvelope(ins.volumeEnvelope, header.volumeEnvelope, header.volumePointCount,
                header.volumeSustain, header.volumeLoopStart, header.volumeLoopEnd,
                header.volumeFlags);
    SetEnvelope(ins.panningEnvelope, header.panningEnvelope, header.panningPointCount,
                header.panningSustain, header.panningLoopStart, header.panningLoopEnd,
                header.panningFlags);
    header.vibratoType = static_cast<uint8_t>(ins.vibratoType);
    header.vibratoSweep = static_cast<uint8_t>(ins.vibratoSweep);
    header.vibratoDepth = static_cast<uint8_t>(ins.vibratoDepth);
    header.vibratoRate = static_cast<uint8_t>(ins.vibratoRate);
    header.fadeout = static_cast<uint16_t>(ins.fadeout);
    WriteXmInstrumentHeader(w, header);

    XmSampleFields sample;
    // XM stores the length and loop in bytes, which for 16-bit data is 2 a frame.
    sample.length = frames * 2;
    sample.loopStart = ins.loopType == LOOP_NONE ? 0 : ins.loopStart * 2;
    sample.loopLength = ins.loopType == LOOP_NONE ? 0 : ins.loopLength * 2;
    sample.volume = static_cast<uint8_t>(ins.volume);
    sample.finetune = static_cast<int8_t>(ins.Finetune());
    // The type byte carries both the 16-bit flag and the loop type.
    sample.type = XM_SAMPLE_16BIT | ins.loopType;
    sample.panning = static_cast<uint8_t>(ins.panning);
    sample.relativeNote = static_cast<int8_t>(ins.RelativeNote());
    sample.name = ins.patch;
    WriteXmSampleHeader(w, sample);

    // The data starts right after the sample header. The recorded area counts the extra zero
    // frames as well as the rendered ones.
    module.sampleOffsets.push_back(static_cast<uint32_t>(w.Size()));
    module.areaBytes.push_back(frames * 2);
    module.bytes.insert(module.bytes.end(), s.deltas.begin(), s.deltas.end());
    // The extra frames follow the deltas as zero bytes and fill out the area recorded above.
    w.Zeros(static_cast<size_t>(ins.extraFrames) * 2);
  }
  return true;
}

bool ReadXmLayout(const std::vector<uint8_t>& m, std::vector<XmInstrumentLayout>& instruments,
                  std::string& error) {
  instruments.clear();
  // Sizes are held in 32 bits. need compares 64-bit ends, so at plus a length cannot wrap past the
  // check.
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(m.size(), UINT32_MAX));
  auto need = [&](uint64_t end, const std::string& what) {
    if (end <= size) return true;
    error = "the module ends inside " + what + " (at byte " + std::to_string(size) + ")";
    return false;
  };
  // A seek the loader's sources ignore: a target below 0 or beyond the end.
  auto seek = [&](uint32_t& at, uint32_t target) {
    // The cast turns any target from 2^31 up negative, so such targets are ignored along with
    // those past the end.
    if (static_cast<int32_t>(target) >= 0 && target <= size) at = target;
  };
  if (!need(XM_HEADER_BYTES, "its header")) return false;
  uint32_t at = XM_HEADER_BYTES;
  seek(at, XM_HEADER_SIZE_OFFSET + Le32(m.data() + XM_HEADER_SIZE_OFFSET));
  const uint32_t patterns = Le16(m.data() + XM_PATTERNS_OFFSET);
  // Only the low byte of the instrument and channel counts is used.
  const uint32_t instrumentCount = Le16(m.data() + XM_INSTRUMENTS_OFFSET) & 0xFF;
  const uint32_t channels = Le16(m.data() + XM_CHANNELS_OFFSET) & 0xFF;
  for (uint32_t p = 0; p < patterns; ++p) {
    const std::string what = "pattern " + std::to_string(p);
    if (!need(static_cast<uint64_t>(at) + XM_PATTERN_HEADER_BYTES, what)) return false;
    const uint32_t rows = Le16(m.data() + at + XM_PATTERN_ROWS_OFFSET);
    // A packed size of 0 marks a pattern without cell data, so only its header is skipped.
    const bool empty = Le16(m.data() + at + XM_PATTERN_PACKED_SIZE_OFFSET) == 0;
    at += XM_PATTERN_HEADER_BYTES;
    if (empty) continue;
    // The cells as the loader unpacks them, whatever the packed size says.
    for (uint32_t c = 0; c < rows * channels; ++c) {
      if (!need(static_cast<uint64_t>(at) + 1, what)) return false;
      const uint8_t b = m[at++];
      // A packed cell's first byte has one bit for each field that follows; for example, low bits
      // 10011 are followed by 3 bytes. Any other first byte is the note itself, followed by the
      // remaining fields.
      at += (b & XM_CELL_PACKED) ? __builtin_popcount(b & 0x1F) : XM_CELL_FIELDS - 1;
    }
  }
  for (uint32_t i = 0; i < instrumentCount; ++i) {
    const std::string what = "instrument " + std::to_string(i + 1);
    if (!need(static_cast<uint64_t>(at) + XM_INSTRUMENT_HEAD_BYTES, what)) return false;
    XmInstrumentLayout ins;
    ins.offset = at;
    ins.name = std::string(reinterpret_cast<const char*>(&m[at + XM_INSTRUMENT_NAME_OFFSET]),
                           XM_INSTRUMENT_NAME_BYTES);
    // The name is cut at its first NUL or after its last non-space, whichever comes first. A name
    // of all spaces gives npos + 1 = 0, so it becomes empty.
    ins.name =
        ins.name.substr(0, std::min(ins.name.find('\0'), ins.name.find_last_not_of(' ') + 1));
    const uint32_t headerSize = Le32(m.data() + at + XM_INSTRUMENT_SIZE_OFFSET);
    const uint32_t count = m[at + XM_INSTRUMENT_SAMPLES_OFFSET];
    // An instrument without samples has only its header, which is skipped by its stored size.
    if (count == 0) {
      seek(at, at + headerSize);
      instruments.push_back(ins);
      continue;
    }
    ins.sampleHeaderSize = Le32(m.data() + at + XM_INSTRUMENT_SAMPLE_HEADER_SIZE_OFFSET);
    // These limits keep the copy into h below within XM_SAMPLE_HEADER_BYTES.
    if (count > 16 || ins.sampleHeaderSize > XM_SAMPLE_HEADER_BYTES)
      return error = what + " has more than 16 samples or too large a sample header", false;
    at += XM_INSTRUMENT_HEADER_BYTES;
    // The fixed part has been read, and the rest up to the stored header size is skipped by seek.
    seek(at, at + headerSize - XM_INSTRUMENT_HEADER_BYTES);
    for (uint32_t s = 0; s < count; ++s) {
      const std::string sample = what + " sample " + std::to_string(s);
      if (!need(static_cast<uint64_t>(at) + ins.sampleHeaderSize, sample + "'s header"))
        return false;
      // A header shorter than 40 bytes reads as zeros past its end.
      uint8_t h[XM_SAMPLE_HEADER_BYTES] = {};
      std::memcpy(h, &m[at], ins.sampleHeaderSize);
      XmSampleLayout sl;
      sl.headerOffset = at;
      // The stored length is the header's first 4 bytes, little-endian, counted in bytes.
      const uint32_t stored =
          h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<uint32_t>(h[3]) << 24);
      sl.type = h[XM_SAMPLE_TYPE_OFFSET];
      sl.packing = h[XM_SAMPLE_PACKING_OFFSET];
      sl.frames = (sl.type & XM_SAMPLE_16BIT) ? stored / 2 : stored;
      sl.name = std::string(reinterpret_cast<const char*>(h + XM_SAMPLE_NAME_OFFSET),
                            XM_SAMPLE_NAME_BYTES);
      sl.name = sl.name.substr(0, std::min(sl.name.find('\0'), sl.name.find_last_not_of(' ') + 1));
      // 4-bit data holds a table, then two frames a byte rounded up; for example, 5 frames take
      // the table plus 3 bytes.
      if (sl.packing == XM_PACKING_4BIT)
        sl.dataBytes = XM_PACKED_TABLE_BYTES + (sl.frames + 1) / 2;
      else
        sl.dataBytes = (sl.type & XM_SAMPLE_16BIT) ? 2 * sl.frames : sl.frames;
      ins.samples.push_back(sl);
      at += ins.sampleHeaderSize;
    }
    // All of an instrument's sample headers come first, then their data in the same order.
    for (XmSampleLayout& sl : ins.samples) {
      sl.dataOffset = at;
      if (!need(static_cast<uint64_t>(at) + sl.dataBytes, what + "'s sample data")) return false;
      at += sl.dataBytes;
    }
    instruments.push_back(ins);
  }
  return true;
}

void PackAreas(const std::vector<uint8_t>& complete, const std::vector<uint32_t>& offsets,
               const std::vector<uint32_t>& renderedBytes, PackedModule& packed) {
  packed.bytes = complete;
  packed.offsets = offsets;
  for (size_t i = 0; i < offsets.size(); ++i)
    std::memset(packed.bytes.data() + offsets[i], 0, renderedBytes[i]);
  // A 0 closes the list. PackModule rejects any area at offset 0, so the 0 cannot be taken for an
  // area.
  packed.offsets.push_back(0);
}

bool PackModule(const std::vector<uint8_t>& complete, const std::vector<uint32_t>& renderedBytes,
                PackedModule& packed, std::string& error) {
  std::vector<XmInstrumentLayout> instruments;
  if (!ReadXmLayout(complete, instruments, error)) return false;
  std::vector<const XmSampleLayout*> areas;
  for (const XmInstrumentLayout& ins : instruments)
    for (const XmSampleLayout& s : ins.samples) areas.push_back(&s);
  if (areas.size() < renderedBytes.size())
    return error = "the module has fewer samples than the PatchTable has entries", false;
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < renderedBytes.size(); ++i) {
    const XmSampleLayout& a = *areas[i];
    // Each area must hold plain 16-bit data, not 4-bit packed, and be at least as large as its
    // rendered bytes.
    if (!(a.type & XM_SAMPLE_16BIT) || a.packing == XM_PACKING_4BIT ||
        a.dataBytes < renderedBytes[i] || a.dataOffset == 0)
      return error = "sample " + std::to_string(i + 1) +
                     " is not a 16-bit sample large enough for its Patch",
             false;
    offsets.push_back(a.dataOffset);
  }
  PackAreas(complete, offsets, renderedBytes, packed);
  return true;
}

}  // namespace songbuild
