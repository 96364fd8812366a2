// The loaded song and the playback state that the loader, the sequencer, the effects and
// the mixer share: Song, Pattern, PatternCell, Instrument, Sample, Channel and Voice.
// Plain records laid out field by field; every function works on the Song it is given.
#pragma once
#include <atomic>
#include <cstdint>

// ---------------------------------------------------------------------------------------
// Samples and instruments

struct Sample {
  uint32_t length;      // frames, below 4,194,304
  uint32_t loopStart;   // frames, at most length
  uint32_t loopLength;  // frames; equals length when the sample has no loop
  uint8_t volume;       // 0..64 as stored
  int8_t finetune;
  uint8_t is16Bit;      // how the data was stored; data is always 16-bit
  uint8_t panning;      // 0..255
  int8_t relativeNote;
  uint8_t packing;      // 0xAD marks 4-bit delta-packed data
  uint8_t loopType;     // 0 none, 1 forward, 2 ping-pong, 3 kept as stored
  int16_t* data;        // length + 3 frames (three spare frames for interpolation), same heap block
};

// Stands in for every note that maps to no sample: length 0, no loop, volume 0.
extern Sample emptySample;

struct EnvelopePoint {
  uint16_t x;  // tick
  uint16_t y;  // value
};

constexpr int ENVELOPE_POINTS = 12;
constexpr int INSTRUMENT_SAMPLES = 16;

// What the loader guarantees about the envelope fields, so that the envelope code may
// index points by them without further checks:
// - volumePointCount and panningPointCount are at most 12 (larger stored counts count as 12);
//   an envelope whose flags have bit 0 set has at least 2 points;
// - a loop start lies inside the points (below the count) or at most at index 10, so the
//   loop start and the point after it are inside the 12 points; a stored loop start that is
//   neither becomes the last point (count - 1, or 0 for an empty envelope);
// - sustain and loop end indices are kept as stored: they are only compared, never indexed.
// Together: a point index reached by stepping (0, loop start, or the previous point + 1
// while below count - 1) and the point after it, where it is read, stay below 12.
struct Instrument {
  Sample* samples[INSTRUMENT_SAMPLES];  // null past the instrument's sample count
  uint8_t sampleMap[96];                // note 0..95 -> sample index
  EnvelopePoint volumeEnvelope[ENVELOPE_POINTS];
  EnvelopePoint panningEnvelope[ENVELOPE_POINTS];
  uint8_t volumePointCount, panningPointCount;  // at most 12, see above
  uint8_t volumeSustain, volumeLoopStart, volumeLoopEnd;
  uint8_t panningSustain, panningLoopStart, panningLoopEnd;
  uint8_t volumeFlags, panningFlags;  // bit 0 on, bit 1 sustain, bit 2 loop
  uint8_t vibratoType, vibratoSweep, vibratoDepth, vibratoRate;
  uint16_t fadeout;  // twice the stored fadeout, kept to 16 bits
};

constexpr uint8_t ENVELOPE_ON = 1;
constexpr uint8_t ENVELOPE_SUSTAIN = 2;
constexpr uint8_t ENVELOPE_LOOP = 4;

// ---------------------------------------------------------------------------------------
// Patterns

struct PatternCell {
  uint8_t note;        // 0 none, 1..96 C-0 upwards, 97 and above key off
  uint8_t instrument;  // 0 none, else 1..instrumentCount
  uint8_t volume;      // volume column byte as stored
  uint8_t effect;
  uint8_t parameter;
};
static_assert(sizeof(PatternCell) == 5, "a pattern cell is 5 bytes");

struct Pattern {
  // 1..256 when cells is not null; as stored (any value, 0 included) for an empty stored
  // pattern, whose cells are null. A row reached by a jump may lie at or beyond rows.
  uint16_t rows;
  uint16_t packedSize;  // 0 marks an empty stored pattern
  PatternCell* cells;   // rows x channelCount, row by row; null for an empty stored pattern
};

// ---------------------------------------------------------------------------------------
// Mixer voices: two per channel, the pair of channel c at 2c and 2c + 1.

struct Voice {
  int32_t volume;         // 0..127
  int32_t panning;        // 0..255
  uint32_t startOffset;   // frame where the next note starts
  int32_t targetRight;
  int32_t targetLeft;
  int32_t position;       // integer frame; may be -1 after a backward run below a loop start of 0
  uint32_t stepFraction;
  uint32_t stepInteger;
  uint32_t rampKey;       // (targetLeft << 16) | targetRight as last taken up by a ramp
  int32_t rampRight;
  int32_t rampLeft;
  Sample* sample;         // null = idle
  uint32_t positionFraction;
  int32_t currentRight;   // target units x 128
  int32_t currentLeft;
  uint16_t rampFrames;
  uint8_t backward;
};

// ---------------------------------------------------------------------------------------
// Channels

constexpr uint8_t UPDATE_FREQUENCY = 1;
constexpr uint8_t UPDATE_VOLUME = 2;
constexpr uint8_t UPDATE_PANNING = 4;
constexpr uint8_t UPDATE_TRIGGER = 8;

struct Channel {
  uint8_t note;         // 0..95
  uint8_t updateFlags;  // UPDATE_*
  uint8_t instrument;   // cell instrument - 1
  Voice* voice;         // the voice of the pair the channel plays on now
  int32_t period;
  int32_t volume;
  int32_t volumeDelta;
  int32_t periodDelta;
  int32_t panning;
  int32_t volumeEnvTick;
  int32_t volumeEnvPoint;
  int32_t volumeEnvSlope;
  int32_t panningEnvTick;
  int32_t panningEnvPoint;
  int32_t panningEnvSlope;
  int32_t autoVibratoSweep;
  int32_t autoVibratoPos;
  uint8_t keyOff;
  uint8_t volumeEnvDone;
  uint8_t panningEnvDone;
  int32_t volumeEnvValue;
  int32_t volumeEnvLevel;
  int32_t fadeoutVolume;
  int32_t panningEnvValue;
  int32_t panningEnvLevel;
  int32_t notePeriod;
  uint32_t sampleOffset;
  int32_t portaTarget;
  uint8_t loopCount;
  int32_t loopRow;
  uint8_t realNote;
  uint8_t lastEffect;
  uint8_t portaSpeed;
  uint8_t xfinePortaDown;
  uint8_t xfinePortaUp;
  uint8_t volumeSlide;
  uint8_t panningSlide;
  uint8_t retrigVolume;
  uint8_t retrigInterval;
  uint8_t tonePortaSpeed;
  uint8_t vibPos;
  uint8_t vibSpeed;
  int8_t vibDepth;
  uint8_t tremPos;
  uint8_t tremSpeed;
  int8_t tremDepth;
  uint8_t tremorCount;
  uint8_t tremorOn;
  uint8_t tremorOff;
  uint8_t waveControl;
  int8_t fineVolumeSlide;
  uint8_t finePortaUp;
  uint8_t finePortaDown;
};

// ---------------------------------------------------------------------------------------
// The song

constexpr uint16_t SONG_LINEAR_PERIODS = 1;  // flags bit 0

struct Song {
  Pattern* patternTable;     // patternCount entries
  // Low byte of instrumentCount entries, and at least one: a song without instruments has
  // one all-zero record, so instruments[channel.instrument] is always a valid record (cell
  // instruments above the count were cleared to 0 by the loader).
  Instrument* instruments;

  // Sequencer fields. nextOrder and nextRow are also written by JumpToOrder from the
  // controlling thread, so they are atomic; everything else belongs to the render thread.
  uint32_t samplesLeftInTick;
  uint32_t globalVolume;     // may be slid below 0: read it as int32_t where it is used
  uint32_t tick;
  uint32_t speed;
  uint32_t order;
  uint32_t row;
  uint32_t patternDelay;
  std::atomic<int32_t> nextOrder;  // -1 = none
  std::atomic<int32_t> nextRow;    // -1 = none

  uint32_t channelCount;     // 1..64
  uint8_t globalVolumeSlide;
  Voice* voices;             // 2 x channelCount
  Channel* channels;         // channelCount
  uint32_t samplesPerTick;

  uint16_t songLength;       // 1..256
  uint16_t restartPosition;
  uint16_t patternCount;
  uint16_t instrumentCount;  // only the low byte counts
  uint16_t flags;            // bit 0 linear frequency table
  uint16_t defaultTempo;
  uint16_t defaultBpm;
  uint8_t orderTable[256];
};

// Output frames per tick: 120000 / BPM at 48000 Hz; a BPM of 0 gives 120000.
inline void SetBpm(Song& song, uint32_t bpm) {
  song.samplesPerTick = bpm == 0 ? 120000u : 120000u / bpm;
}
