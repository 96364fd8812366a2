// Test harness for row processing and effects: a tiny song built in memory from text
// rows, run tick by tick through the block renderer's own tick step (StartTick), printing
// one line per tick and channel with the fields a test names.
//
// Cell text, channels separated by '|': "C-4 01 40 A05"
//   note  "C-4", "C#4" (C-0 is note 1), "===" key off (97), "..." none
//   instrument, volume column: two hex digits, ".." for 0
//   effect: one digit or letter (A = 10 .. X = 33), then the parameter in two hex digits;
//   "..." for none
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/mixer.h"
#include "player/player_state.h"
#include "player/render.h"
#include "player/song.h"

namespace trace {

inline int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  throw std::invalid_argument(std::string("not a hex digit: ") + ch);
}

inline uint8_t Hex2(const std::string& s) {
  if (s == "..") return 0;
  return static_cast<uint8_t>(HexDigit(s[0]) * 16 + HexDigit(s[1]));
}

inline PatternCell ParseCell(const std::string& text) {
  std::istringstream in(text);
  std::string note, instrument, volume, effect;
  in >> note >> instrument >> volume >> effect;
  if (effect.size() != 3) throw std::invalid_argument("bad cell: " + text);
  PatternCell cell{};
  if (note == "===") {
    cell.note = 97;
  } else if (note != "...") {
    static const std::string names = "C-C#D-D#E-F-F#G-G#A-A#B-";
    const size_t semitone = names.find(note.substr(0, 2));
    if (semitone == std::string::npos || semitone % 2) throw std::invalid_argument(note);
    cell.note = static_cast<uint8_t>(1 + semitone / 2 + 12 * (note[2] - '0'));
  }
  cell.instrument = Hex2(instrument);
  cell.volume = Hex2(volume);
  if (effect != "...") {
    const char e = effect[0];
    cell.effect = static_cast<uint8_t>(e >= '0' && e <= '9' ? e - '0' : e - 'A' + 10);
    cell.parameter = Hex2(effect.substr(1));
  }
  return cell;
}

// A song of a few channels, patterns and instruments, laid out as the loader lays it out:
// zero-filled channels and voices, each channel on the first voice of its pair. It stands
// in a player that loops and has no jump pending, the state the tick step works on.
class TestSong {
 public:
  explicit TestSong(uint32_t channels, bool linear = true)
      : voices_(2 * channels), channels_(channels) {
    player.jumpRequest = JUMP_NONE;
    song.channelCount = channels;
    song.voices = voices_.data();
    song.channels = channels_.data();
    emptySample_.data = emptyFrames_;
    song.emptySample = &emptySample_;
    for (uint32_t c = 0; c < channels; ++c) channels_[c].voice = &voices_[2 * c];
    song.flags = linear ? SONG_LINEAR_PERIODS : 0;
    song.globalVolume = 64;
    song.speed = 6;
    song.defaultTempo = 6;
    song.samplesPerTick = 960;
    song.nextOrder = 0;
    song.nextRow = 0;
    song.songLength = 1;
    instruments_.reserve(256);
  }

  // Adds a pattern of the given rows (one string per row); returns its number. An empty
  // list adds an empty stored pattern (no cells) of `emptyRows` rows.
  int AddPattern(const std::vector<std::string>& rows, uint16_t emptyRows = 64) {
    Pattern pattern{};
    if (rows.empty()) {
      pattern.rows = emptyRows;
    } else {
      std::vector<PatternCell>& cells = cells_.emplace_back();
      for (const std::string& row : rows) {
        std::istringstream in(row);
        std::string text;
        uint32_t count = 0;
        while (std::getline(in, text, '|')) {
          cells.push_back(ParseCell(text));
          ++count;
        }
        if (count != song.channelCount) throw std::invalid_argument("channels: " + row);
      }
      pattern.rows = static_cast<uint16_t>(rows.size());
      pattern.packedSize = 1;
      pattern.cells = cells.data();
    }
    patterns_.push_back(pattern);
    song.patternTable = patterns_.data();
    song.patternCount = static_cast<uint16_t>(patterns_.size());
    return static_cast<int>(patterns_.size()) - 1;
  }

  void SetOrders(const std::vector<uint8_t>& orders) {
    for (size_t i = 0; i < orders.size(); ++i) song.orderTable[i] = orders[i];
    song.songLength = static_cast<uint16_t>(orders.size());
  }

  // Adds an instrument with one sample of `length` frames (a rising ramp), mapped to every
  // note; returns it. The first instrument added is cell instrument 01.
  Instrument& AddInstrument(uint32_t length = 1000, uint8_t volume = 64, int8_t finetune = 0,
                            int8_t relativeNote = 0, uint8_t panning = 128) {
    if (instruments_.size() == instruments_.capacity()) throw std::length_error("instruments");
    Instrument& instrument = instruments_.emplace_back();
    Sample& sample = AddSample(instrument, 0, length);
    sample.volume = volume;
    sample.finetune = finetune;
    sample.relativeNote = relativeNote;
    sample.panning = panning;
    song.instruments = instruments_.data();
    song.instrumentCount = static_cast<uint16_t>(instruments_.size());
    return instrument;
  }

  // Puts a sample of `length` frames into slot `slot` of `instrument`.
  Sample& AddSample(Instrument& instrument, int slot, uint32_t length) {
    std::vector<int16_t>& data = data_.emplace_back(length + 3);
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<int16_t>(i);
    Sample& sample = samples_.emplace_back();
    sample.length = length;
    sample.loopLength = length;
    sample.data = data.data();
    instrument.samples[slot] = &sample;
    return sample;
  }

  TestSong(const TestSong&) = delete;
  TestSong& operator=(const TestSong&) = delete;

  Player player{};
  Song& song = player.song;

 private:
  std::vector<Voice> voices_;
  std::vector<Channel> channels_;
  std::deque<std::vector<PatternCell>> cells_;
  std::vector<Pattern> patterns_;
  std::vector<Instrument> instruments_;
  std::deque<Sample> samples_;
  std::deque<std::vector<int16_t>> data_;
  Sample emptySample_{};
  int16_t emptyFrames_[3]{};
};

// Gives `instrument` a volume envelope of these {x, y} points; the count is stored as given
// (it may exceed the 12 points that exist).
inline void SetVolumeEnvelope(Instrument& instrument,
                              const std::vector<std::pair<uint16_t, uint16_t>>& points,
                              uint8_t flags, uint8_t sustain = 0, uint8_t loopStart = 0,
                              uint8_t loopEnd = 0, int count = -1) {
  for (size_t i = 0; i < points.size() && i < ENVELOPE_POINTS; ++i)
    instrument.volumeEnvelope.points[i] = {points[i].first, points[i].second};
  instrument.volumeEnvelope.pointCount = static_cast<uint8_t>(count < 0 ? points.size() : count);
  instrument.volumeEnvelope.flags = flags;
  instrument.volumeEnvelope.sustain = sustain;
  instrument.volumeEnvelope.loopStart = loopStart;
  instrument.volumeEnvelope.loopEnd = loopEnd;
}

using Field = std::function<int64_t(const Song&, const Channel&)>;

inline const std::map<std::string, Field>& Fields() {
  static const std::map<std::string, Field> fields = {
      {"period", [](const Song&, const Channel& c) { return c.period; }},
      {"pdelta", [](const Song&, const Channel& c) { return c.periodDelta; }},
      {"volume", [](const Song&, const Channel& c) { return c.volume; }},
      {"vdelta", [](const Song&, const Channel& c) { return c.volumeDelta; }},
      {"pan", [](const Song&, const Channel& c) { return c.panning; }},
      {"flags", [](const Song&, const Channel& c) { return c.updateFlags; }},
      {"note", [](const Song&, const Channel& c) { return c.note; }},
      {"realnote", [](const Song&, const Channel& c) { return c.realNote; }},
      {"ins", [](const Song&, const Channel& c) { return c.instrument; }},
      {"keyoff", [](const Song&, const Channel& c) { return c.keyOff; }},
      {"env", [](const Song&, const Channel& c) { return c.volumeEnvelope.level; }},
      {"envtick", [](const Song&, const Channel& c) { return c.volumeEnvelope.tick; }},
      {"envdone", [](const Song&, const Channel& c) { return c.volumeEnvelope.done; }},
      {"penv", [](const Song&, const Channel& c) { return c.panningEnvelope.level; }},
      {"fade", [](const Song&, const Channel& c) { return c.fadeoutVolume; }},
      {"target", [](const Song&, const Channel& c) { return c.tonePorta.target; }},
      {"noteperiod", [](const Song&, const Channel& c) { return c.notePeriod; }},
      {"vibpos", [](const Song&, const Channel& c) { return c.vibrato.position; }},
      {"trempos", [](const Song&, const Channel& c) { return c.tremolo.position; }},
      {"tremor", [](const Song&, const Channel& c) { return c.tremor.count; }},
      {"tpspeed", [](const Song&, const Channel& c) { return c.tonePorta.speed; }},
      {"loopcount", [](const Song&, const Channel& c) { return c.patternLoop.count; }},
      {"gvol", [](const Song& s, const Channel&) { return static_cast<int32_t>(s.globalVolume); }},
      {"speed", [](const Song& s, const Channel&) { return s.speed; }},
      {"spt", [](const Song& s, const Channel&) { return s.samplesPerTick; }},
      {"voice", [](const Song& s, const Channel& c) { return c.voice - s.voices; }},
      {"vvol", [](const Song&, const Channel& c) { return c.voice->volume; }},
      {"vpos", [](const Song&, const Channel& c) { return c.voice->position; }},
      {"vstart", [](const Song&, const Channel& c) { return c.voice->startOffset; }},
      {"vlen",
       [](const Song&, const Channel& c) -> int64_t {
         return c.voice->sample ? c.voice->sample->length : -1;
       }},
  };
  return fields;
}

// Runs `ticks` ticks through the renderer's tick step, calling `each` after every tick with
// the number of the tick just run (song.tick has moved on to the next one by then), and
// then mixes up to `mixFrames` frames of the tick (never more than the tick holds; 0 mixes
// nothing), so that voices advance through their samples. Stops early when a song played
// without looping ends. The mode of the trace below for tests that check something other
// than a printed trace.
inline void RunTicks(Player& player, int ticks, const std::function<void(uint32_t tick)>& each = {},
                     uint32_t mixFrames = 0) {
  Song& song = player.song;
  for (int i = 0; i < ticks; ++i) {
    const uint32_t tick = song.tick;
    if (!StartTick(player, 0)) return;
    if (each) each(tick);
    for (uint32_t left = std::min(song.samplesPerTick, mixFrames); left > 0;) {
      const uint32_t n = left < BLOCK_FRAMES ? left : BLOCK_FRAMES;
      MixVoices(song, player.mixBuffer, n);
      left -= n;
    }
  }
}

// Runs `ticks` ticks and returns one line per tick and channel:
// "order row tick cN: field=value ...", with the fields named in `fields` (space
// separated), as they stand after the tick's processing. With `mix`, every tick is mixed
// after it is printed, so voices advance through their samples.
inline std::string Trace(Player& player, int ticks, const std::string& fields,
                         const std::vector<uint32_t>& channels = {0}, bool mix = false) {
  const Song& song = player.song;
  std::vector<std::pair<std::string, Field>> columns;
  std::istringstream in(fields);
  for (std::string name; in >> name;) columns.emplace_back(name, Fields().at(name));
  std::ostringstream out;
  RunTicks(
      player, ticks,
      [&](uint32_t tick) {
        for (uint32_t ch : channels) {
          out << song.order << ' ' << song.row << ' ' << tick << " c" << ch << ':';
          for (const auto& [name, field] : columns)
            out << ' ' << name << '=' << field(song, song.channels[ch]);
          out << '\n';
        }
      },
      mix ? UINT32_MAX : 0);
  return out.str();
}

}  // namespace trace
