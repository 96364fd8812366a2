// The loaded song and the playback state that the loader, the sequencer, the effects and
// the mixer share: Song, Pattern, PatternCell, Instrument, Sample, Channel and Voice.
// Plain records laid out field by field; every function works on the Song it is given.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------------------------------
// Samples and instruments

struct Sample {
  uint32_t length;      // frames, below 4,194,304
  uint32_t loopStart;   // frames, at most length
  uint32_t loopLength;  // frames; equals length when the sample has no loop
  uint8_t volume;       // 0..64 as stored
  int8_t finetune;
  uint8_t is16Bit;  // how the data was stored; data is always 16-bit
  uint8_t panning;  // 0..255
  int8_t relativeNote;
  uint8_t packing;   // 0xAD marks 4-bit delta-packed data
  uint8_t loopType;  // 0 none, 1 forward, 2 ping-pong, 3 kept as stored
  int16_t* data;     // length + 3 frames (three spare frames for interpolation), same heap block
};

struct EnvelopePoint {
  uint16_t x;  // tick
  uint16_t y;  // value
};

constexpr int ENVELOPE_POINTS = 12;
constexpr int INSTRUMENT_SAMPLES = 16;

// One of an instrument's two envelopes (volume and panning), as stored.
// What the loader guarantees about it, so that the envelope code may index points by its
// fields without further checks:
// - pointCount is at most 12 (larger stored counts count as 12); an envelope whose flags
//   have bit 0 set has at least 2 points (1 in tracker mode);
// - a loop start lies inside the points (below the count) or at most at index 10, so the
//   loop start and the point after it are inside the 12 points; a stored loop start that is
//   neither becomes the last point (count - 1, or 0 for an empty envelope);
// - sustain and loop end indices are kept as stored: they are only compared, never indexed.
// Together: a point index reached by stepping (0, loop start, or the previous point + 1
// while below count - 1) and the point after it, where it is read, stay below 12.
struct Envelope {
  EnvelopePoint points[ENVELOPE_POINTS];
  uint8_t pointCount;  // at most 12, see above
  uint8_t sustain, loopStart, loopEnd;
  uint8_t flags;  // ENVELOPE_*
};

struct Instrument {
  Sample* samples[INSTRUMENT_SAMPLES];  // null past the instrument's sample count
  uint8_t sampleMap[96];                // note 0..95 -> sample index
  Envelope volumeEnvelope;
  Envelope panningEnvelope;
  uint8_t vibratoType, vibratoSweep, vibratoDepth, vibratoRate;
  uint16_t fadeout;  // twice the stored fadeout, kept to 16 bits
};

constexpr uint8_t ENVELOPE_ON = 1;  // Envelope.flags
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
  int32_t volume;        // 0..127; up to 128 in tracker mode
  int32_t panning;       // 0..255
  uint32_t startOffset;  // frame where the next note starts
  int32_t targetRight;
  int32_t targetLeft;
  int32_t position;  // integer frame; may be -1 after a backward run below a loop start of 0
  uint32_t stepFraction;
  uint32_t stepInteger;
  uint32_t rampKey;  // (targetLeft << 16) | targetRight as last taken up by a ramp
  int32_t rampRight;
  int32_t rampLeft;
  Sample* sample;  // null = idle
  uint32_t positionFraction;
  int32_t currentRight;  // target units x 128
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

// Where one of a channel's envelopes stands: the instrument's Envelope of the same kind
// gives its points.
struct EnvelopeState {
  int32_t tick;
  int32_t point;  // the next point to reach
  int32_t slope;  // change per tick, 16.16
  int32_t value;  // 16.16
  int32_t level;  // what the voice hears: the value's integer part, or a point's value
  uint8_t done;   // the last point was reached
};

// Vibrato or tremolo: the position in the waveform (0..63) and the speed and depth that
// their effects remember. The waveform's shape is in the channel's waveControl.
struct Modulator {
  uint8_t position;
  uint8_t speed;
  int8_t depth;
};

// The instrument's auto-vibrato: how far it has swept in, and its position (0..255).
struct AutoVibratoState {
  int32_t sweep;
  int32_t position;
};

// Tone portamento (3, 5 and volume column F): the period it slides to and its speed.
struct TonePortaState {
  int32_t target;
  uint8_t speed;
};

// Memories of the portamentos: 1 and 2 share one; E1, E2, X1 and X2 have one each.
struct PortaMemory {
  uint8_t speed;
  uint8_t fineUp, fineDown;
  uint8_t extraFineUp, extraFineDown;
};

// Memories of the volume slides: 5, 6 and A share one; EA and EB share a signed one
// (EA stores -y, EB +y).
struct VolumeSlideMemory {
  uint8_t speed;
  int8_t fine;
};

// Tremor (T): its tick counter and the on and off times it remembers.
struct TremorState {
  uint8_t count;
  uint8_t on, off;
};

// Multi retrig (R): the volume change code and the interval it remembers.
struct RetrigMemory {
  uint8_t volume;
  uint8_t interval;
};

// Pattern loop (E6): the row it returns to and the loops left.
struct PatternLoopState {
  int32_t row;
  uint8_t count;
};

struct Channel {
  // The note and what the voice hears of it.
  uint8_t note;         // 0..95
  uint8_t realNote;     // note + the sample's relative note
  uint8_t instrument;   // cell instrument - 1
  uint8_t updateFlags;  // UPDATE_*
  Voice* voice;         // the voice of the pair the channel plays on now
  int32_t period;
  int32_t notePeriod;   // the period of the last note cell
  int32_t periodDelta;  // vibrato, arpeggio and auto-vibrato, for this tick only
  int32_t volume;
  int32_t volumeDelta;  // tremolo and tremor, for this tick only
  int32_t panning;
  uint8_t lastEffect;

  // The instrument's part: key-off, fade-out, envelopes, auto-vibrato.
  uint8_t keyOff;
  int32_t fadeoutVolume;
  EnvelopeState volumeEnvelope;
  EnvelopeState panningEnvelope;
  AutoVibratoState autoVibrato;

  // The effects' state and memories.
  Modulator vibrato;
  Modulator tremolo;
  uint8_t waveControl;  // low nibble the vibrato's (E4), high nibble the tremolo's (E7)
  TonePortaState tonePorta;
  PortaMemory porta;
  VolumeSlideMemory volumeSlide;
  uint8_t panningSlide;
  TremorState tremor;
  RetrigMemory retrig;
  PatternLoopState patternLoop;
  uint32_t sampleOffset;
};

// ---------------------------------------------------------------------------------------
// The song

constexpr uint16_t SONG_LINEAR_PERIODS = 1;  // flags bit 0

struct Song {
  Pattern* patternTable;  // patternCount entries
  // Low byte of instrumentCount entries, and at least one: a song without instruments has
  // one all-zero record, so instruments[channel.instrument] is always a valid record (cell
  // instruments above the count were cleared to 0 by the loader).
  Instrument* instruments;
  // Stands in for every note that maps to no sample: length 0, no loop, volume 0, three
  // silent frames. Each song has its own, on the song heap: effect E5 may set its finetune.
  Sample* emptySample;

  // Sequencer fields, the render thread's alone. A jump asked for on the controlling thread
  // arrives through the player's jumpRequest and is stored into nextOrder and nextRow at a
  // row start.
  uint32_t samplesLeftInTick;
  uint32_t globalVolume;  // may be slid below 0: read it as int32_t where it is used
  uint32_t tick;
  uint32_t speed;
  uint32_t order;
  uint32_t row;
  uint32_t patternDelay;
  int32_t nextOrder;  // -1 = none
  int32_t nextRow;    // -1 = none

  uint32_t channelCount;  // 1..64
  uint8_t globalVolumeSlide;
  Voice* voices;      // 2 x channelCount
  Channel* channels;  // channelCount
  uint32_t samplesPerTick;

  uint16_t songLength;  // 1..256
  uint16_t restartPosition;
  uint16_t patternCount;
  uint16_t instrumentCount;  // only the low byte counts
  uint16_t flags;            // bit 0 linear frequency table
  uint16_t defaultTempo;
  uint16_t defaultBpm;
  uint8_t orderTable[256];
  // 0 plays by the player's exact rules; 1 (SONG_TRACKER_MODE) as trackers play a module.
  // Set before loading: the loader reads it too.
  uint8_t trackerMode;
  // 1: only the course of orders, rows and ticks is wanted (the song's duration), so the
  // channels' values are not carried over to the voices, which nothing mixes.
  uint8_t sequenceOnly;
};

// Output frames per tick: 120000 / BPM at 48000 Hz; a BPM of 0 gives 120000.
inline void SetBpm(Song& song, uint32_t bpm) {
  song.samplesPerTick = bpm == 0 ? 120000u : 120000u / bpm;
}
