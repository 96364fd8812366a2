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
bool WriteModule(const SongSource& song, const std::vector<RenderedSample>& samples, WrittenModule& module,
                 std::string& error);

struct SampleArea {
  uint32_t offset = 0;  // first data byte, counted from the module's start
  uint32_t bytes = 0;   // stored data length
  bool is16Bit = false;
};

// Walks the headers of an XM module the way its loader reads them and lists every
// sample's data area, in file order. False (with a message) when the headers run past
// the end of the bytes.
bool FindSampleAreas(const std::vector<uint8_t>& module, std::vector<SampleArea>& areas, std::string& error);

struct PackedModule {
  std::vector<uint8_t> bytes;     // the module with each synthesized area zeroed
  std::vector<uint32_t> offsets;  // per PatchTable entry, closed by 0
};

// Zeroes the first renderedBytes[i] bytes of the i-th sample area (the area the i-th
// PatchTable entry fills) and records the offsets found by FindSampleAreas.
bool PackModule(const std::vector<uint8_t>& complete, const std::vector<uint32_t>& renderedBytes,
                PackedModule& packed, std::string& error);

}  // namespace songbuild
