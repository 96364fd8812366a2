// Writing the song as an XM module (version 1.04, linear frequency table), finding the
// sample data areas again from the headers written, and packing: the module with the
// synthesized areas zeroed, plus the offsets that module preparation fills.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songbuild/song_source.h"

namespace songbuild {

// One instrument's sample as it goes into the module: its delta-coded 16-bit data
// (2 x rendered frames bytes), to which the instrument's extra zero frames are added.
struct RenderedSample {
  std::vector<uint8_t> deltas;
};

struct WrittenModule {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> sampleOffsets;  // per instrument: first byte of its sample data
  std::vector<uint32_t> areaBytes;      // per instrument: bytes of its data area
};

// The complete module. samples has one entry per instrument, in instrument order.
bool WriteModule(const SongSource& song, const std::vector<RenderedSample>& samples,
                 WrittenModule& module, std::string& error);

// Where a module's instruments and samples stand, found by reading the headers the way
// the player's loader does (a header size the bytes cannot reach is ignored, a pattern is
// as long as its cells unpack, instrument headers are skipped by their stored size).
struct XmSampleLayout {
  uint32_t headerOffset = 0;  // first byte of its header
  uint32_t dataOffset = 0;    // first byte of its data
  uint32_t dataBytes = 0;     // bytes of data the loader reads for it
  uint32_t frames = 0;        // frames as the loader counts them
  uint8_t type = 0;           // stored type byte
  uint8_t packing = 0;        // stored reserved byte
  std::string name;
};
struct XmInstrumentLayout {
  uint32_t offset = 0;
  uint32_t sampleHeaderSize = 0;
  std::string name;
  std::vector<XmSampleLayout> samples;
};
// False (with a message) when a header or a sample's data runs past the end of the bytes.
bool ReadXmLayout(const std::vector<uint8_t>& module, std::vector<XmInstrumentLayout>& instruments,
                  std::string& error);

struct PackedModule {
  std::vector<uint8_t> bytes;     // the module with each synthesized area zeroed
  std::vector<uint32_t> offsets;  // per PatchTable entry, closed by 0
};

// Zeroes the first renderedBytes[i] bytes of the i-th sample's data area in file order (the
// area the i-th PatchTable entry fills) and records the offsets that ReadXmLayout found.
bool PackModule(const std::vector<uint8_t>& complete, const std::vector<uint32_t>& renderedBytes,
                PackedModule& packed, std::string& error);

// The module with renderedBytes[i] bytes zeroed from offsets[i] on; the offsets, closed by 0,
// become the PatchTable's.
void PackAreas(const std::vector<uint8_t>& complete, const std::vector<uint32_t>& offsets,
               const std::vector<uint32_t>& renderedBytes, PackedModule& packed);

}  // namespace songbuild
