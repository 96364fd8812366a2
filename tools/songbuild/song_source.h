// The song as its readable sources describe it: header, instruments (each with the Patch
// that makes its sample), tracks and patterns in tracker notation, the order list and the
// window texts; and the readers that turn the files of resources/ into it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace songbuild {

constexpr int PATTERN_ROWS = 64;
constexpr int MAX_CHANNELS = 32;
constexpr int NOTE_OFF = 97;

struct Cell {
  uint8_t note = 0;  // 0 none, 1..96 C-0 upwards, 97 key off
  uint8_t instrument = 0;
  uint8_t volume = 0;  // volume column byte
  uint8_t effect = 0;
  uint8_t parameter = 0;
  bool Empty() const {
    return note == 0 && instrument == 0 && volume == 0 && effect == 0 && parameter == 0;
  }
};

struct EnvelopePoint {
  uint16_t x = 0;  // tick
  uint16_t y = 0;  // value
};

struct Envelope {
  std::vector<EnvelopePoint> points;  // at most 12; empty = off
  int sustain = -1;                   // point index, -1 = none
  int loopStart = -1, loopEnd = -1;   // point indices, -1 = no loop
};

enum LoopType : uint8_t { LOOP_NONE = 0, LOOP_FORWARD = 1, LOOP_PINGPONG = 2 };

struct InstrumentSource {
  int number = 0;  // 1-based, as the patterns name it
  std::string name;
  std::string patch;                 // Patch name: resources/patches/<patch>.patch
  bool pitched = false;              // melodic instrument (checked against ranges and scales)
  int rangeLow = 0, rangeHigh = 95;  // playable notes (0-based, C-0 = 0) of a pitched instrument
  double nativeNote = 48;            // fractional note that plays the sample at its rendered rate
  int volume = 64;
  int panning = 128;
  LoopType loopType = LOOP_NONE;
  uint32_t loopStart = 0, loopLength = 0;  // frames
  uint32_t extraFrames = 0;  // zero frames after the rendered data (a longer data area)
  Envelope volumeEnvelope, panningEnvelope;
  int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  int fadeout = 0;
  // Derived from nativeNote so that note names sound at their pitch.
  int8_t RelativeNote() const;
  int8_t Finetune() const;
};

struct PatchSource {
  std::string name;
  std::string text;
  std::vector<uint8_t> bytes;  // assembled
};

struct Track {
  std::string name;
  std::vector<Cell> rows;  // one channel's cells
  std::string file;
  int line = 0;
};

struct Scale {
  std::string name;           // as written, e.g. "A minor"
  uint16_t pitchClasses = 0;  // bit k set: pitch class k (C = 0) belongs to it
  bool Contains(int note) const { return (pitchClasses >> (note % 12)) & 1; }
};

struct PatternSource {
  std::string name;
  Scale scale;
  std::vector<Cell> cells;  // 64 rows x channels, row by row
};

struct SongSource {
  std::string title;
  std::string trackerName = "songbuild";
  int channels = 0;
  std::vector<std::string> channelNames;
  int speed = 6, bpm = 125, restart = 0;
  std::vector<int> orders;                    // pattern indices
  std::vector<PatternSource> patterns;        // in order of first use
  std::vector<InstrumentSource> instruments;  // by number, 1..
  std::vector<PatchSource> patches;           // distinct Patches, by first use
  std::vector<int> patchTable;                // per instrument: index into patches (table order)
  std::map<std::string, std::string> texts;   // composer, event, greetings, credits
  std::vector<std::string> unusedTracks;      // tracks that no played pattern names
};

// Appends to song.patchTable the index of the Patch `name`, adding it to song.patches the
// first time the name comes: `load` fills it from its file, dir/patches/<name>.patch.
using PatchLoader = bool (*)(const std::string& path, PatchSource& patch, std::string& error);
bool AddPatch(SongSource& song, const std::string& dir, const std::string& name, PatchLoader load,
              std::string& error);

// Reads resources/: song.txt, instruments.txt, patterns/*.txt, patches/*.patch, texts.txt.
// On failure returns false with a message naming the file and line.
bool ReadSongSources(const std::string& directory, SongSource& song, std::string& error);

// Parsers of the tracker notation, exposed for tests.
bool ParseNote(const std::string& text, uint8_t& note);  // "C-4", "C#4", "---", "==="
bool ParseVolumeColumn(const std::string& text,
                       uint8_t& volume);  // "...", "v64", "d04", "p08", ...
bool ParseEffect(const std::string& text, uint8_t& effect,
                 uint8_t& parameter);                    // "...", "A0F", "E93"
bool ParseScale(const std::string& text, Scale& scale);  // "A minor", "B harmonic", ...
std::string NoteName(int note);                          // 0-based: 0 -> "C-0"

}  // namespace songbuild
