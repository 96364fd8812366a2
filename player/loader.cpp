// The XM loader: reads the header, patterns, instruments and samples field by field in
// little-endian order and builds the song on the player's heap.
#include "player/loader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/little_endian.h"

namespace {

constexpr uint32_t MAX_SONG_LENGTH = 256;
constexpr uint32_t MAX_CHANNELS = 64;
constexpr uint32_t MAX_PATTERN_ROWS = 256;
constexpr uint16_t CREATED_PATTERN_ROWS = 64;
constexpr size_t BLOCK_ALIGN = 16;
constexpr uint32_t SMALLEST_INSTRUMENT_HEADER = 29;  // size, name, type, sample count

size_t RoundUp(size_t n) { return (n + BLOCK_ALIGN - 1) & ~(BLOCK_ALIGN - 1); }

// What the source does not hold is not there: a header that would start at or past the end
// of the source ends its list (the patterns, instruments or samples after it stay empty), a
// header cut short reads its missing bytes as zero, and pattern cells and sample frames the
// source does not hold stay empty and silent. So a file's size, not the counts it declares,
// bounds what a load allocates and decodes; a complete file loads as it always did.
struct LoadState {
  Player& player;
  SongSourceState& source;
  SongSource routines;
  uint8_t patternHeader[XM_PATTERN_HEADER_BYTES];
  uint8_t instrumentHead[XM_INSTRUMENT_HEAD_BYTES];
  uint8_t sampleHeader[XM_SAMPLE_HEADER_BYTES];  // also receives a packed sample's table
  uint8_t cellByte;
  bool sampleData;  // decode the samples' data (else only their records)
  // Bytes of the data the song declares (headers, packed patterns, sample data) that lie
  // past the end of the source: 0 for a whole file.
  uint64_t missing;
};

void Read(LoadState& load, void* destination, uint32_t count) {
  load.routines.read(load.source, destination, count);
}

// Bytes the source holds from the read position on.
uint32_t Remaining(const LoadState& load) {
  const SongSourceState& source = load.source;
  return source.position < source.end ? source.end - source.position : 0;
}

// Reads a header; the bytes the source does not hold read as zero.
void ReadHeader(LoadState& load, uint8_t* destination, uint32_t count) {
  uint32_t remaining = Remaining(load);
  uint32_t delivered = count < remaining ? count : remaining;
  Read(load, destination, count);
  std::memset(destination + delivered, 0, count - delivered);
}

// Counts the part of a declared stretch of `bytes` from `from` that the source does not hold.
void DeclareAt(LoadState& load, uint64_t from, uint64_t bytes) {
  const uint64_t end = load.source.end;
  if (from + bytes > end) load.missing += from + bytes - (from > end ? from : end);
}
void Declare(LoadState& load, uint64_t bytes) { DeclareAt(load, load.source.position, bytes); }

int32_t Fail(LoadState& load, LoadFailure failure) {
  load.player.loadFailure = failure;
  return -1;
}

void* Allocate(LoadState& load, size_t bytes) { return PlayerAllocate(load.player, bytes); }

// Title: the printable bytes 0x20..0x7F of the module name in order, then four zeros.
void CopyTitle(char* title, const uint8_t* name) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < XM_NAME_BYTES; ++i) {
    if (name[i] >= 0x20 && name[i] <= 0x7F) title[kept++] = static_cast<char>(name[i]);
  }
  std::memset(title + kept, 0, 4);
}

int32_t UnpackPattern(LoadState& load, PatternCell* cells, uint32_t count,
                      uint8_t instrumentLimit) {
  for (uint32_t i = 0; i < count; ++i) {
    // The cells after the end of the source stay empty; a cell cut short keeps the fields
    // it got, the rest stay 0.
    if (Remaining(load) == 0) break;
    uint8_t* cell = reinterpret_cast<uint8_t*>(&cells[i]);
    Read(load, &load.cellByte, 1);
    uint8_t b = load.cellByte;
    if (b & XM_CELL_PACKED) {
      for (uint32_t field = 0; field < XM_CELL_FIELDS; ++field) {
        if (b & (1u << field)) Read(load, &cell[field], 1);
      }
    } else {
      cell[0] = b;
      Read(load, &cell[1], XM_CELL_FIELDS - 1);
    }
    if (cells[i].instrument > instrumentLimit) cells[i].instrument = 0;
  }
  return 0;
}

// The point indices the envelope code uses to index the 12 points are kept inside them
// (see Instrument in song.h): counts above 12 count as 12, and a loop start that lies past
// the last point where the point after it would fall outside the array goes to the last point.
// An envelope of fewer than 2 points is off in the exact player, so a released note
// without a real envelope falls silent at once. A tracker keeps a one-point envelope: its
// value holds, and a released note goes on to fade out.
void BoundEnvelope(Envelope& envelope, uint8_t trackerMode) {
  const uint8_t fewestPoints = trackerMode ? 1 : 2;
  if (envelope.pointCount < fewestPoints) envelope.flags = 0;
  if (envelope.pointCount > ENVELOPE_POINTS) envelope.pointCount = ENVELOPE_POINTS;
  const uint8_t count = envelope.pointCount;
  if (envelope.loopStart >= count && envelope.loopStart > ENVELOPE_POINTS - 2) {
    envelope.loopStart = count > 0 ? static_cast<uint8_t>(count - 1) : 0;
  }
}

void ReadEnvelope(EnvelopePoint* points, const uint8_t* bytes) {
  for (int i = 0; i < ENVELOPE_POINTS; ++i) {
    points[i].x = Le16(bytes + XM_ENVELOPE_POINT_BYTES * i);
    points[i].y = Le16(bytes + XM_ENVELOPE_POINT_BYTES * i + 2);
  }
}

// Header bytes 33..240, in file order, into the instrument after its sample pointers.
// The body starts at header offset XM_INSTRUMENT_HEAD_BYTES.
constexpr uint32_t BodyOffset(uint32_t headerOffset) {
  return headerOffset - XM_INSTRUMENT_HEAD_BYTES;
}

void ReadInstrumentBody(Instrument& instrument, const uint8_t* body) {
  std::memcpy(instrument.sampleMap, body + BodyOffset(XM_INSTRUMENT_MAP_OFFSET),
              XM_INSTRUMENT_MAP_BYTES);
  Envelope& volume = instrument.volumeEnvelope;
  Envelope& panning = instrument.panningEnvelope;
  ReadEnvelope(volume.points, body + BodyOffset(XM_INSTRUMENT_VOLUME_POINTS_OFFSET));
  ReadEnvelope(panning.points, body + BodyOffset(XM_INSTRUMENT_PANNING_POINTS_OFFSET));
  const uint8_t* b = body + BodyOffset(XM_INSTRUMENT_POINT_COUNTS_OFFSET);
  volume.pointCount = b[0];
  panning.pointCount = b[1];
  volume.sustain = b[2];
  volume.loopStart = b[3];
  volume.loopEnd = b[4];
  panning.sustain = b[5];
  panning.loopStart = b[6];
  panning.loopEnd = b[7];
  volume.flags = b[8];
  panning.flags = b[9];
  instrument.vibratoType = b[10];
  instrument.vibratoSweep = b[11];
  instrument.vibratoDepth = b[12];
  instrument.vibratoRate = b[13];
  instrument.fadeout = Le16(body + BodyOffset(XM_INSTRUMENT_FADEOUT_OFFSET));
}

// Converts the 40-byte header buffer into the sample's fields.
void ConvertSampleHeader(const uint8_t* h, Sample& sample, uint8_t trackerMode) {
  uint32_t length = Le32(h + XM_SAMPLE_LENGTH_OFFSET);
  uint32_t loopStart = Le32(h + XM_SAMPLE_LOOP_START_OFFSET);
  uint32_t loopLength = Le32(h + XM_SAMPLE_LOOP_LENGTH_OFFSET);
  uint8_t type = h[XM_SAMPLE_TYPE_OFFSET];
  uint8_t is16Bit = (type & XM_SAMPLE_16BIT) ? 1 : 0;
  if (is16Bit) {
    length >>= 1;
    loopStart >>= 1;
    loopLength >>= 1;
  }
  if (loopStart >= length) loopStart = length;
  if (static_cast<uint64_t>(loopStart) + loopLength >= length) loopLength = length - loopStart;
  uint8_t loopType = type & XM_SAMPLE_LOOP_MASK;
  // Both loop bits: the exact player keeps the type and plays the sample unlooped; a
  // tracker loops it forward.
  if (trackerMode && loopType == 3) loopType = 1;
  if (loopType == 0 || loopLength == 0) {
    loopType = 0;
    loopStart = 0;
    loopLength = length;
  }
  sample.length = length;
  sample.loopStart = loopStart;
  sample.loopLength = loopLength;
  sample.volume = h[XM_SAMPLE_VOLUME_OFFSET];
  sample.finetune = static_cast<int8_t>(h[XM_SAMPLE_FINETUNE_OFFSET]);
  sample.is16Bit = is16Bit;
  sample.panning = h[XM_SAMPLE_PANNING_OFFSET];
  sample.relativeNote = static_cast<int8_t>(h[XM_SAMPLE_RELATIVE_NOTE_OFFSET]);
  sample.packing = h[XM_SAMPLE_PACKING_OFFSET];
  sample.loopType = loopType;
}

void DeltaDecode(int16_t* frames, uint32_t count) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(frames[i]));
    frames[i] = static_cast<int16_t>(sum);
  }
}

// The bytes a sample's data takes in the file.
uint64_t StoredDataBytes(const Sample& sample) {
  if (sample.packing == XM_PACKING_4BIT) {
    return XM_PACKED_TABLE_BYTES + (static_cast<uint64_t>(sample.length) + 1) / 2;
  }
  return static_cast<uint64_t>(sample.length) * (sample.is16Bit ? 2 : 1);
}

// Reads and decodes one sample's data in place in its fresh, zero-filled block. Frames whose
// bytes the source does not hold (a file cut short in its last sample) are silence: they
// keep the block's zeros, so a long sample cut short costs no more than its bytes held.
void ReadSampleData(LoadState& load, Sample& sample) {
  int16_t* data = sample.data;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
  uint32_t length = sample.length;
  if (sample.packing == XM_PACKING_4BIT) {
    // 4-bit deltas through a table of 16 signed steps, two frames per byte, low nibble
    // first. The packed bytes sit 3n bytes into the data area, so the decoded frames (four
    // bytes per packed byte) never overtake them.
    uint8_t* table = load.sampleHeader;
    ReadHeader(load, table, XM_PACKED_TABLE_BYTES);
    uint32_t n = (length + 1) / 2;
    uint32_t remaining = Remaining(load);
    uint32_t held = n < remaining ? n : remaining;
    uint8_t* packed = bytes + 3 * n;
    Read(load, packed, n);
    uint8_t accumulator = 0;
    for (uint32_t i = 0; i < held; ++i) {
      uint8_t b = packed[i];
      accumulator = static_cast<uint8_t>(accumulator + table[b & 15]);
      data[2 * i] = static_cast<int16_t>(static_cast<int8_t>(accumulator) * 256);
      accumulator = static_cast<uint8_t>(accumulator + table[b >> 4]);
      data[2 * i + 1] = static_cast<int16_t>(static_cast<int8_t>(accumulator) * 256);
    }
    // Packed bytes left over where frames of missing bytes lie become zero.
    size_t leftFrom = std::max<size_t>(3 * size_t{n}, 4 * size_t{held});
    size_t leftTo = 3 * size_t{n} + held;
    if (leftTo > leftFrom) std::memset(bytes + leftFrom, 0, leftTo - leftFrom);
  } else if (sample.is16Bit) {
    uint32_t remaining = Remaining(load);
    uint32_t held = length < remaining / 2 ? length : remaining / 2;
    Read(load, bytes, 2 * length);
    if (held < length) data[held] = 0;  // it may hold the low byte of a frame cut in two
    for (uint32_t i = 0; i < held; ++i) data[i] = static_cast<int16_t>(Le16(bytes + 2 * i));
    DeltaDecode(data, held);
  } else {
    // The bytes land in the first half and are widened from the last one backwards: each
    // becomes the high byte of a 16-bit frame.
    uint32_t remaining = Remaining(load);
    uint32_t held = length < remaining ? length : remaining;
    Read(load, bytes, length);
    for (uint32_t i = held; i-- > 0;) {
      data[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[i]) << 8);
    }
    DeltaDecode(data, held);
  }
  uint32_t loopEnd = sample.loopStart + sample.loopLength;
  if (sample.loopType == 1) data[loopEnd] = data[sample.loopStart];
  if (sample.loopType == 2) data[loopEnd] = data[loopEnd - 1];
}

int32_t LoadInstrument(LoadState& load, Instrument& instrument) {
  const uint64_t start = load.source.position;
  ReadHeader(load, load.instrumentHead, XM_INSTRUMENT_HEAD_BYTES);
  uint32_t headerSize = Le32(load.instrumentHead + XM_INSTRUMENT_SIZE_OFFSET);
  uint8_t sampleCount = load.instrumentHead[XM_INSTRUMENT_SAMPLES_OFFSET];
  // An instrument without samples often declares only its first 29 bytes.
  DeclareAt(load, start,
            sampleCount == 0 || headerSize > XM_INSTRUMENT_HEAD_BYTES ? headerSize
                                                                      : XM_INSTRUMENT_HEAD_BYTES);
  uint32_t sampleHeaderSize = Le32(load.instrumentHead + XM_INSTRUMENT_SAMPLE_HEADER_SIZE_OFFSET);
  if (sampleCount == 0) {
    // Instruments without samples often carry short headers: this may seek backwards.
    SeekSongSource(load.source, static_cast<int32_t>(headerSize - XM_INSTRUMENT_HEAD_BYTES), true);
    return 0;
  }
  if (sampleCount > INSTRUMENT_SAMPLES) return Fail(load, LOAD_FAILURE_SAMPLE_COUNT);
  if (sampleHeaderSize > XM_SAMPLE_HEADER_BYTES) {
    return Fail(load, LOAD_FAILURE_SAMPLE_HEADER_SIZE);
  }
  // Bytes the source does not deliver read as zero, as they would in the fresh record.
  uint8_t body[XM_INSTRUMENT_BODY_BYTES] = {};
  Read(load, body, XM_INSTRUMENT_BODY_BYTES);
  ReadInstrumentBody(instrument, body);
  SeekSongSource(load.source, static_cast<int32_t>(headerSize - XM_INSTRUMENT_HEADER_BYTES), true);

  instrument.fadeout = static_cast<uint16_t>(instrument.fadeout * 2);
  BoundEnvelope(instrument.volumeEnvelope, load.player.song.trackerMode);
  BoundEnvelope(instrument.panningEnvelope, load.player.song.trackerMode);

  Sample converted[INSTRUMENT_SAMPLES] = {};
  uint32_t headers = 0;
  for (; headers < sampleCount; ++headers) {
    if (sampleHeaderSize > 0 && Remaining(load) == 0) {  // the source ends before it
      load.missing += uint64_t{sampleCount - headers} * sampleHeaderSize;
      break;
    }
    Declare(load, sampleHeaderSize);
    ReadHeader(load, load.sampleHeader, sampleHeaderSize);
    // A header shorter than 40 bytes: the missing fields read as zero.
    std::memset(load.sampleHeader + sampleHeaderSize, 0, XM_SAMPLE_HEADER_BYTES - sampleHeaderSize);
    ConvertSampleHeader(load.sampleHeader, converted[headers], load.player.song.trackerMode);
    // Too long a sample fails the load; checking before its block is allocated keeps a
    // hostile length from asking the heap for gigabytes first.
    if (converted[headers].length >= XM_MAX_SAMPLE_FRAMES) {
      return Fail(load, LOAD_FAILURE_SAMPLE_LENGTH);
    }
  }
  // A sample whose data would start at or past the end of the source is not there, nor are
  // the ones after it; one cut short keeps its length, its missing frames silent.
  const size_t recordBytes = RoundUp(sizeof(Sample));
  uint64_t dataAt = load.source.position;
  for (uint64_t h = 0, at = dataAt; h < headers; ++h) {
    const uint64_t bytes = StoredDataBytes(converted[h]);
    DeclareAt(load, at, bytes);
    at += bytes;
  }
  uint32_t present = 0;
  for (; present < headers; ++present) {
    uint64_t dataBytes = StoredDataBytes(converted[present]);
    if (dataBytes > 0 && dataAt >= load.source.end) break;
    dataAt += dataBytes;
    size_t frames = load.sampleData ? static_cast<size_t>(converted[present].length) + 3 : 0;
    uint8_t* block = static_cast<uint8_t*>(Allocate(load, recordBytes + frames * 2));
    if (block == nullptr) return Fail(load, LOAD_FAILURE_OUT_OF_MEMORY);
    Sample* sample = reinterpret_cast<Sample*>(block);
    *sample = converted[present];
    sample->data = load.sampleData ? reinterpret_cast<int16_t*>(block + recordBytes) : nullptr;
    instrument.samples[present] = sample;
  }
  for (uint32_t s = 0; s < present; ++s) {
    if (load.sampleData) {
      ReadSampleData(load, *instrument.samples[s]);
    } else {
      // As reading them would: the position moves on by the data's full size.
      load.source.position += static_cast<uint32_t>(StoredDataBytes(*instrument.samples[s]));
    }
  }
  return 0;
}

int32_t LoadParts(LoadState& load);

}  // namespace

const char* LoadFailureText(LoadFailure failure) {
  switch (failure) {
    case LOAD_FAILURE_NONE: return "no failure";
    case LOAD_FAILURE_NO_PATTERNS: return "the pattern count is 0";
    case LOAD_FAILURE_SONG_LENGTH: return "the song length is 0 or above 256";
    case LOAD_FAILURE_CHANNEL_COUNT: return "the channel count is 0 or above 64";
    case LOAD_FAILURE_PATTERN_ROWS: return "a pattern with data has 0 or more than 256 rows";
    case LOAD_FAILURE_SAMPLE_COUNT: return "an instrument has more than 16 samples";
    case LOAD_FAILURE_SAMPLE_HEADER_SIZE: return "an instrument's sample header size is above 40";
    case LOAD_FAILURE_SAMPLE_LENGTH: return "a sample has 4,194,304 frames or more";
    case LOAD_FAILURE_OUT_OF_MEMORY: return "out of memory";
    case LOAD_FAILURE_NO_HEAP: return "no song heap";
  }
  return "unknown failure";
}

int32_t LoadSong(Player& player, bool sampleData) {
  LoadState load{player, player.source, player.songSource, {}, {}, {}, 0, sampleData, 0};
  player.loadFailure = LOAD_FAILURE_NONE;
  player.missingBytes = 0;

  load.routines.open(load.source);
  if (!player.playerHeap.created) return Fail(load, LOAD_FAILURE_NO_HEAP);
  const int32_t loaded = LoadParts(load);
  player.missingBytes =
      load.missing < 0xFFFFFFFFu ? static_cast<uint32_t>(load.missing) : 0xFFFFFFFFu;
  return loaded;
}

namespace {

int32_t LoadParts(LoadState& load) {
  Player& player = load.player;
  Song& song = player.song;

  // Header: the fixed part up to the order table, then on to the first pattern. A header
  // size that points where the source cannot go is ignored and reading goes on at 336.
  uint8_t header[XM_HEADER_BYTES] = {};
  Declare(load, XM_HEADER_BYTES);
  Read(load, header, XM_HEADER_BYTES);
  uint32_t headerSize = Le32(header + XM_HEADER_SIZE_OFFSET);
  SeekSongSource(load.source, static_cast<int32_t>(XM_HEADER_SIZE_OFFSET + headerSize), false);

  CopyTitle(player.title, header + XM_NAME_OFFSET);

  uint16_t songLength = Le16(header + XM_SONG_LENGTH_OFFSET);
  uint16_t storedChannels = Le16(header + XM_CHANNELS_OFFSET);
  uint16_t storedPatterns = Le16(header + XM_PATTERNS_OFFSET);
  song.songLength = songLength;
  song.restartPosition = Le16(header + XM_RESTART_OFFSET);
  song.instrumentCount = Le16(header + XM_INSTRUMENTS_OFFSET);
  song.flags = Le16(header + XM_FLAGS_OFFSET);
  song.defaultTempo = Le16(header + XM_TEMPO_OFFSET);
  song.defaultBpm = Le16(header + XM_BPM_OFFSET);
  std::memcpy(song.orderTable, header + XM_ORDER_TABLE_OFFSET, sizeof song.orderTable);

  if (storedPatterns == 0) return Fail(load, LOAD_FAILURE_NO_PATTERNS);
  if (songLength == 0 || songLength > MAX_SONG_LENGTH) return Fail(load, LOAD_FAILURE_SONG_LENGTH);

  // Every pattern the played part of the order table names gets a slot.
  uint32_t highest = 0;
  for (uint32_t i = 0; i < songLength; ++i) {
    if (song.orderTable[i] > highest) highest = song.orderTable[i];
  }
  uint32_t patternCount = storedPatterns > highest + 1 ? storedPatterns : highest + 1;
  song.patternCount = static_cast<uint16_t>(patternCount);

  uint32_t channelCount = storedChannels & 0xFF;
  if (channelCount == 0 || channelCount > MAX_CHANNELS) {
    return Fail(load, LOAD_FAILURE_CHANNEL_COUNT);
  }
  song.channelCount = channelCount;
  song.globalVolumeSlide = static_cast<uint8_t>(storedChannels >> 8);

  // Main block: voices, channels, pattern table, instruments. A song without instruments
  // still gets one all-zero instrument record, so a channel that never received an
  // instrument looks up a record that maps every note to the empty sample.
  uint8_t instrumentCount = static_cast<uint8_t>(song.instrumentCount & 0xFF);
  uint32_t instrumentRecords = instrumentCount > 0 ? instrumentCount : 1;
  size_t voicesBytes = RoundUp(sizeof(Voice) * 2 * channelCount);
  size_t channelsBytes = RoundUp(sizeof(Channel) * channelCount);
  size_t patternsBytes = RoundUp(sizeof(Pattern) * patternCount);
  size_t instrumentsBytes = sizeof(Instrument) * instrumentRecords;
  uint8_t* main = static_cast<uint8_t*>(
      Allocate(load, voicesBytes + channelsBytes + patternsBytes + instrumentsBytes));
  if (main == nullptr) return Fail(load, LOAD_FAILURE_OUT_OF_MEMORY);
  song.voices = reinterpret_cast<Voice*>(main);
  song.channels = reinterpret_cast<Channel*>(main + voicesBytes);
  song.patternTable = reinterpret_cast<Pattern*>(main + voicesBytes + channelsBytes);
  song.instruments =
      reinterpret_cast<Instrument*>(main + voicesBytes + channelsBytes + patternsBytes);
  for (uint32_t c = 0; c < channelCount; ++c) song.channels[c].voice = &song.voices[2 * c];

  // The song's own empty sample, all zero with its three spare frames: a finetune effect
  // on a note that maps to no sample writes into it, and no other song sees that
  // (Loader.EachSongHasItsOwnEmptySample).
  const size_t emptyRecordBytes = RoundUp(sizeof(Sample));
  uint8_t* empty = static_cast<uint8_t*>(Allocate(load, emptyRecordBytes + 3 * sizeof(int16_t)));
  if (empty == nullptr) return Fail(load, LOAD_FAILURE_OUT_OF_MEMORY);
  song.emptySample = reinterpret_cast<Sample*>(empty);
  song.emptySample->data = reinterpret_cast<int16_t*>(empty + emptyRecordBytes);

  song.samplesLeftInTick = 0;
  song.globalVolume = 64;
  song.tick = 0;
  song.speed = song.defaultTempo;
  song.order = 0;
  song.row = 0;
  song.patternDelay = 0;
  song.nextOrder = 0;
  song.nextRow = 0;
  SetBpm(song, song.defaultBpm);

  // Stored patterns, in file order. The packed size only tells empty from not empty; it
  // does not bound the unpacking.
  for (uint32_t p = 0; p < storedPatterns; ++p) {
    Pattern& pattern = song.patternTable[p];
    // Stored patterns the source ends before play as 64 empty rows, as created ones do.
    if (Remaining(load) == 0) {
      load.missing += XM_PATTERN_HEADER_BYTES;
      pattern.rows = CREATED_PATTERN_ROWS;
      continue;
    }
    ReadHeader(load, load.patternHeader, XM_PATTERN_HEADER_BYTES);
    pattern.rows = Le16(load.patternHeader + XM_PATTERN_ROWS_OFFSET);
    pattern.packedSize = Le16(load.patternHeader + XM_PATTERN_PACKED_SIZE_OFFSET);
    DeclareAt(load, load.source.position - uint64_t{XM_PATTERN_HEADER_BYTES},
              XM_PATTERN_HEADER_BYTES + uint64_t{pattern.packedSize});
    if (pattern.packedSize == 0) continue;
    if (pattern.rows == 0 || pattern.rows > MAX_PATTERN_ROWS) {
      return Fail(load, LOAD_FAILURE_PATTERN_ROWS);
    }
    uint32_t cellCount = pattern.rows * channelCount;
    pattern.cells = static_cast<PatternCell*>(Allocate(load, sizeof(PatternCell) * cellCount));
    if (pattern.cells == nullptr) return Fail(load, LOAD_FAILURE_OUT_OF_MEMORY);
    UnpackPattern(load, pattern.cells, cellCount, instrumentCount);
  }

  // Patterns the order table names beyond the stored ones: 64 empty rows each.
  for (uint32_t p = highest + 1; p-- > storedPatterns;) {
    Pattern& pattern = song.patternTable[p];
    pattern.rows = CREATED_PATTERN_ROWS;
    pattern.cells = static_cast<PatternCell*>(
        Allocate(load, sizeof(PatternCell) * CREATED_PATTERN_ROWS * channelCount));
    if (pattern.cells == nullptr) return Fail(load, LOAD_FAILURE_OUT_OF_MEMORY);
  }

  // Instruments the source ends before stay empty; each would have had a header of its
  // size, name, type and sample count at least.
  for (uint32_t i = 0; i < instrumentCount; ++i) {
    if (Remaining(load) == 0) {
      load.missing += uint64_t{instrumentCount - i} * SMALLEST_INSTRUMENT_HEADER;
      break;
    }
    if (LoadInstrument(load, song.instruments[i]) < 0) return -1;
  }
  return 0;
}

}  // namespace
