// Readers of the song's text sources.
#include "tools/songbuild/song_source.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "synth/patch_text.h"

namespace songbuild {
namespace {

// 12 x log2(44100 / 8363): a sample played at C-4 with relative note 0 runs at 8363 Hz.
const double RATE_SEMITONES = 12.0 * std::log2(44100.0 / 8363.0);

// Strips blanks, tabs and carriage returns from both ends, so lines saved with CRLF endings
// compare like plain ones; a line holding only those characters gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// A comment starts at a '#' that begins the line or follows a blank, so the sharp of a
// note such as C#5 is not one.
std::string StripComment(const std::string& s) {
  // Cuts at the first qualifying '#'. In "C#5 # lead" the first '#' follows 'C' and is kept, so
  // the result is "C#5 ".
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
  return s;
}

// Stream extraction splits on any whitespace. A blank or empty string gives an empty vector, which
// SourceLines uses to skip the line.
std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  std::string t;
  while (in >> t) w.push_back(t);
  return w;
}

// Only a regular file is read: a folder or a device is not a source file.
bool ReadFile(const std::string& path, std::string& text) {
  // The error_code overload turns a missing or unreadable path into a false result instead of an
  // exception.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // The file is read in binary mode, so carriage returns survive; Trim and Words are what remove
  // them later.
  s << in.rdbuf();
  text = s.str();
  return true;
}

// A source file's lines with words on them, one at a time: the words of each (comments
// stripped), the line's number, and the line without its comment.
class SourceLines {
 public:
  // False, with the message in `error`, when the file cannot be read.
  bool Open(const std::string& path, std::string& error) {
    std::string text;
    // The comma expression stores the message and returns false, the reporting idiom used
    // throughout these readers.
    if (!ReadFile(path, text)) return error = "cannot read " + path, false;
    in_.str(text);
    return true;
  }
  // Moves to the next line that holds words; false after the last.
  bool Next() {
    std::string raw;
    while (std::getline(in_, raw)) {
      // Blank and comment-only lines are counted too, so reported numbers match the file as a text
      // editor shows it.
      ++number;
      content = StripComment(raw);
      words = Words(content);
      // Lines with no words are passed over, so callers can always read words[0].
      if (!words.empty()) return true;
    }
    return false;
  }
  int number = 0;
  std::vector<std::string> words;
  std::string content;

 private:
  std::istringstream in_;
};

bool ParseInt(const std::string& s, int& v, int base = 10) {
  // Without this check strtol on "" would leave end at the terminator, and the empty string would
  // parse as 0.
  if (s.empty()) return false;
  char* end = nullptr;
  long x = std::strtol(s.c_str(), &end, base);
  // The whole string must be consumed, so "12x" fails; strtol still accepts a leading sign, and
  // with base 16 "0A" gives 10.
  if (*end != 0) return false;
  v = static_cast<int>(x);
  return true;
}

bool ParseDouble(const std::string& s, double& v) {
  // The same empty-string guard as ParseInt: strtod would otherwise accept "" as 0.
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return *end == 0;
}

int NoteLetter(char c) {
  // Indexed by letter minus 'A', so 'C' gives 0 and 'A' gives 9: A and B lie above C in the same
  // octave.
  static const int semis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (c < 'A' || c > 'G') return -1;
  return semis[c - 'A'];
}

// "C-4" / "C#4" as a 0-based note (C-0 = 0), or -1.
int NoteIndex(const std::string& t) {
  if (t.size() != 3) return -1;
  int pc = NoteLetter(t[0]);
  // Only octaves 0..7 are accepted. A sharp can carry into the next octave: "B#3" gives 3*12+11+1
  // = 48, the same as C-4.
  if (pc < 0 || (t[1] != '-' && t[1] != '#') || t[2] < '0' || t[2] > '7') return -1;
  if (t[1] == '#') pc += 1;
  // Example: "A-4" is 4*12+9 = 57 and "C#4" is 48+1 = 49. "B#7" would be 96, which the next line
  // rejects.
  int note = (t[2] - '0') * 12 + pc;
  return note <= 95 ? note : -1;
}

// Holds a reference to the caller's error string. Calling it writes "file:line: what" there and
// returns false, so `return fail(...)` both reports and stops.
struct LineError {
  std::string& error;
  std::string file;
  bool operator()(int line, const std::string& what) const {
    error = file + ":" + std::to_string(line) + ": " + what;
    return false;
  }
};

// w[0] is the keyword (volenv or panenv), so parsing starts at index 1. Points and sustain/loop
// clauses may be mixed in any order; for example "volenv 0:64 10:32 sustain 1" gives two points
// with sustain on point 1.
bool ParseEnvelope(const std::vector<std::string>& w, Envelope& env, std::string& why) {
  // Resets the envelope, so a repeated volenv or panenv line replaces the earlier one instead of
  // adding to it.
  env = Envelope();
  for (size_t i = 1; i < w.size(); ++i) {
    if (w[i] == "sustain" || w[i] == "loop") {
      int a = 0, b = 0;
      if (w[i] == "sustain") {
        if (i + 1 >= w.size() || !ParseInt(w[i + 1], a))
          return why = "sustain needs a point index", false;
        env.sustain = a;
        i += 1;
      } else {
        if (i + 2 >= w.size() || !ParseInt(w[i + 1], a) || !ParseInt(w[i + 2], b))
          return why = "loop needs two point indices", false;
        env.loopStart = a;
        env.loopEnd = b;
        i += 2;
      }
      continue;
    }
    size_t c = w[i].find(':');
    int x = 0, y = 0;
    if (c == std::string::npos || !ParseInt(w[i].substr(0, c), x) ||
        !ParseInt(w[i].substr(c + 1), y))
      return why = "envelope point '" + w[i] + "' is not tick:value", false;
    // Values are 0..64, and ticks must fit the uint16_t fields of EnvelopePoint.
    if (y < 0 || y > 64 || x < 0 || x > 65535) return why = "envelope point out of range", false;
    if (!env.points.empty() && x <= env.points.back().x)
      return why = "envelope ticks must rise", false;
    env.points.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
  }
  int n = static_cast<int>(env.points.size());
  // With at least two points required, an envelope written in the source is never the empty "off"
  // envelope.
  if (n < 2 || n > 12) return why = "an envelope has 2 to 12 points", false;
  // These are only upper bounds plus start <= end, so the default -1 for "none" passes.
  if (env.sustain >= n || env.loopStart >= n || env.loopEnd >= n || env.loopStart > env.loopEnd)
    return why = "envelope sustain or loop index outside its points", false;
  return true;
}

bool ReadSongFile(const std::string& path, SongSource& song, std::vector<std::string>& orderNames,
                  std::string& error) {
  SourceLines lines;
  if (!lines.Open(path, error)) return false;
  LineError fail{error, path};
  while (lines.Next()) {
    const int ln = lines.number;
    const std::vector<std::string>& w = lines.words;
    const std::string& key = w[0];
    // The rest of the comment-stripped line after the key, trimmed. A title may therefore contain
    // spaces: "title  My Song " gives "My Song".
    std::string rest = Trim(lines.content.substr(lines.content.find(key) + key.size()));
    int v = 0;
    if (key == "title") {
      song.title = rest;
    } else if (key == "tracker") {
      song.trackerName = rest;
    } else if (key == "channels" || key == "speed" || key == "bpm" || key == "restart") {
      // speed, bpm and restart take any integer here; restart is checked against the order list
      // only after the orders are built.
      if (w.size() != 2 || !ParseInt(w[1], v)) return fail(ln, key + " needs one number");
      if (key == "channels") {
        if (v < 1 || v > MAX_CHANNELS)
          return fail(ln, "channels must be 1.." + std::to_string(MAX_CHANNELS));
        song.channels = v;
        // A later 'channels' line clears every channel name set before it.
        song.channelNames.assign(v, "");
      }
      if (key == "speed") song.speed = v;
      if (key == "bpm") song.bpm = v;
      if (key == "restart") song.restart = v;
    } else if (key == "channel") {
      // A 'channel' line needs an earlier 'channels' line, since channels is 0 until then and no
      // number can pass; each name is a single word.
      if (w.size() != 3 || !ParseInt(w[1], v) || v < 1 || v > song.channels)
        return fail(ln, "channel needs a number 1..channels (after 'channels') and a name");
      song.channelNames[v - 1] = w[2];
    } else if (key == "order") {
      // Order lines add to the list, so it may span several lines.
      for (size_t i = 1; i < w.size(); ++i) orderNames.push_back(w[i]);
    } else {
      return fail(ln, "unknown key '" + key + "'");
    }
  }
  if (song.title.empty() || song.title.size() > 20)
    return error = path + ": the title needs 1 to 20 characters", false;
  for (char c : song.title)
    if (c < 0x20 || c > 0x7E) return error = path + ": the title must be printable ASCII", false;
  if (song.channels == 0) return error = path + ": no 'channels' line", false;
  if (orderNames.empty() || orderNames.size() > 256)
    return error = path + ": 1 to 256 orders needed", false;
  return true;
}

bool ReadTexts(const std::string& path, SongSource& song, std::string& error) {
  std::string text;
  if (!ReadFile(path, text)) return error = "cannot read " + path, false;
  // Not read through SourceLines: only a line starting with '#' is a comment here, so a '#' inside
  // a text is kept.
  std::istringstream in(text);
  std::string raw;
  int ln = 0;
  while (std::getline(in, raw)) {
    ++ln;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    size_t sp = line.find_first_of(" \t");
    if (sp == std::string::npos) return LineError{error, path}(ln, "a text line is: key text");
    std::string key = line.substr(0, sp);
    if (key != "composer" && key != "event" && key != "greetings" && key != "credits")
      return LineError{error, path}(ln, "unknown text '" + key + "'");
    // A key given twice keeps its last text.
    song.texts[key] = Trim(line.substr(sp));
  }
  // Each of the four texts must be present and non-empty. The lookup inserts an empty entry for a
  // missing key, which then fails the check.
  for (const char* k : {"composer", "event", "greetings", "credits"})
    if (song.texts[k].empty()) return error = path + ": missing text '" + k + "'", false;
  return true;
}

bool ReadInstruments(const std::string& path, SongSource& song, std::string& error) {
  SourceLines lines;
  if (!lines.Open(path, error)) return false;
  LineError fail{error, path};
  InstrumentSource* ins = nullptr;
  while (lines.Next()) {
    const int ln = lines.number;
    const std::vector<std::string>& w = lines.words;
    const std::string& key = w[0];
    int v = 0;
    std::string why;
    if (key == "instrument") {
      // Numbers are hex and consecutive from 1 ("01", .."09", "0A"), so instruments[i].number is
      // i+1 and a cell's instrument byte can index the list directly.
      if (w.size() != 3 || !ParseInt(w[1], v, 16) ||
          v != static_cast<int>(song.instruments.size()) + 1)
        return fail(ln, "instruments are numbered 01, 02, .. in order (hex), each with a name");
      song.instruments.emplace_back();
      // The pointer is taken again after every emplace_back, so reallocation never leaves it
      // dangling for the lines that follow.
      ins = &song.instruments.back();
      ins->number = v;
      ins->name = w[2];
      continue;
    }
    if (ins == nullptr) return fail(ln, "'" + key + "' before the first 'instrument'");
    if (key == "patch") {
      if (w.size() != 2) return fail(ln, "patch needs a Patch name");
      ins->patch = w[1];
    } else if (key == "drum") {
      // 'drum' clears pitched and 'range' sets it; whichever line comes later wins.
      ins->pitched = false;
      if (w.size() != 1) return fail(ln, "drum takes no values");
    } else if (key == "range") {
      int lo = w.size() == 3 ? NoteIndex(w[1]) : -1, hi = w.size() == 3 ? NoteIndex(w[2]) : -1;
      if (lo < 0 || hi < lo) return fail(ln, "range needs two notes, low then high");
      ins->pitched = true;
      ins->rangeLow = lo;
      ins->rangeHigh = hi;
    } else if (key == "native") {
      int note = w.size() == 2 ? NoteIndex(w[1]) : -1;
      if (note < 0) return fail(ln, "native needs a note");
      ins->nativeNote = note;
    } else if (key == "tune") {
      double hz = 0;
      if (w.size() != 2 || !ParseDouble(w[1], hz) || hz <= 0)
        return fail(ln, "tune needs a frequency in Hz");
      // Converts Hz to a fractional note with A-4 (note 57) at 440 Hz: 220 Hz gives 45, and 261.63
      // Hz gives about 48. The fraction is kept and later becomes Finetune.
      ins->nativeNote = 57 + 12 * std::log2(hz / 440.0);
    } else if (key == "volume" || key == "panning" || key == "fadeout" || key == "extra") {
      if (w.size() != 2 || !ParseInt(w[1], v) || v < 0) return fail(ln, key + " needs one number");
      if (key == "volume") {
        if (v > 64) return fail(ln, "volume is 0..64");
        ins->volume = v;
      } else if (key == "panning") {
        if (v > 255) return fail(ln, "panning is 0..255");
        ins->panning = v;
      } else if (key == "fadeout") {
        if (v > 4095) return fail(ln, "fadeout is 0..4095");
        ins->fadeout = v;
      } else {
        // extra has no upper bound here beyond int's range.
        ins->extraFrames = static_cast<uint32_t>(v);
      }
    } else if (key == "loop") {
      int a = 0, b = 0;
      if (w.size() == 2 && w[1] == "none") {
        ins->loopType = LOOP_NONE;
      } else if (w.size() == 4 && (w[1] == "forward" || w[1] == "pingpong") && ParseInt(w[2], a) &&
                 ParseInt(w[3], b) && a >= 0 && b > 0) {
        ins->loopType = w[1] == "forward" ? LOOP_FORWARD : LOOP_PINGPONG;
        ins->loopStart = static_cast<uint32_t>(a);
        ins->loopLength = static_cast<uint32_t>(b);
      } else {
        return fail(ln, "loop is 'none', or 'forward'/'pingpong' START LENGTH in frames");
      }
    } else if (key == "volenv" || key == "panenv") {
      if (!ParseEnvelope(w, key == "volenv" ? ins->volumeEnvelope : ins->panningEnvelope, why))
        return fail(ln, why);
    } else if (key == "vibrato") {
      // vibrato TYPE sweep S depth D rate R
      static const std::vector<std::string> types = {"sine", "square", "rampdown", "rampup"};
      // Unless there are exactly eight words, t is end; the check below then fails on its first
      // test, so w[2]..w[7] are never read out of range.
      auto t = w.size() == 8 ? std::find(types.begin(), types.end(), w[1]) : types.end();
      int s = 0, d = 0, r = 0;
      if (t == types.end() || w[2] != "sweep" || w[4] != "depth" || w[6] != "rate" ||
          !ParseInt(w[3], s) || !ParseInt(w[5], d) || !ParseInt(w[7], r) || s < 0 || s > 255 ||
          d < 0 || d > 15 || r < 0 || r > 63)
        return fail(
            ln,
            "vibrato is: TYPE(sine|square|rampdown|rampup) sweep 0..255 depth 0..15 rate 0..63");
      // The type is its position in the list: sine 0, square 1, rampdown 2, rampup 3.
      ins->vibratoType = static_cast<int>(t - types.begin());
      ins->vibratoSweep = s;
      ins->vibratoDepth = d;
      ins->vibratoRate = r;
    } else {
      return fail(ln, "unknown instrument key '" + key + "'");
    }
  }
  if (song.instruments.empty()) return error = path + ": no instruments", false;
  for (const InstrumentSource& i : song.instruments)
    if (i.patch.empty()) return error = path + ": instrument " + i.name + " names no patch", false;
  return true;
}

// One cell in tracker notation: NOTE INSTRUMENT VOLUME EFFECT, e.g. "C-4 01 v64 A0F".
bool ParseCell(const std::vector<std::string>& w, size_t first, Cell& cell, std::string& why) {
  // `first` lets track lines skip their leading row number, which ReadPatternFile passes as index
  // 1.
  if (w.size() != first + 4) return why = "a cell is: note instrument volume effect", false;
  if (!ParseNote(w[first], cell.note)) return why = "bad note '" + w[first] + "'", false;
  const std::string& ins = w[first + 1];
  int v = 0;
  // ".." means no instrument (0). Otherwise two hex digits 01..FF are needed; "00" is refused by v
  // > 0.
  if (ins == "..") {
    cell.instrument = 0;
  } else if (ins.size() == 2 && ParseInt(ins, v, 16) && v > 0) {
    cell.instrument = static_cast<uint8_t>(v);
  } else {
    return why = "bad instrument '" + ins + "'", false;
  }
  if (!ParseVolumeColumn(w[first + 2], cell.volume))
    return why = "bad volume column '" + w[first + 2] + "'", false;
  if (!ParseEffect(w[first + 3], cell.effect, cell.parameter))
    return why = "bad effect '" + w[first + 3] + "'", false;
  return true;
}

// A pattern as read, before its track references are resolved. File and line are kept because
// resolution happens only after every pattern file is read.
struct PatternDraft {
  std::string name, file;
  int line = 0;
  Scale scale;
  std::vector<std::pair<std::string, std::vector<std::string>>> channels;  // channel, track refs
};

// tracks and drafts are shared across calls, so a pattern may use a track defined in another file.
bool ReadPatternFile(const std::string& path, std::map<std::string, Track>& tracks,
                     std::vector<PatternDraft>& drafts, std::string& error) {
  SourceLines lines;
  if (!lines.Open(path, error)) return false;
  LineError fail{error, path};
  Track* track = nullptr;
  PatternDraft* pat = nullptr;
  while (lines.Next()) {
    const int ln = lines.number;
    const std::vector<std::string>& w = lines.words;
    int v = 0;
    std::string why;
    if (w[0] == "track") {
      if (w.size() != 3 || !ParseInt(w[2], v) || v < 1 || v > PATTERN_ROWS)
        return fail(ln, "track needs a name and a length of 1..64 rows");
      if (tracks.count(w[1])) return fail(ln, "track '" + w[1] + "' defined twice");
      // A pointer into a std::map stays valid while later tracks are inserted.
      track = &tracks[w[1]];
      track->name = w[1];
      track->rows.assign(v, Cell());
      track->file = path;
      track->line = ln;
      // Clearing pat makes the following lines rows of this track; a 'pattern' line clears track
      // in the same way.
      pat = nullptr;
    } else if (w[0] == "pattern") {
      if (w.size() < 2) return fail(ln, "pattern needs a name");
      drafts.emplace_back();
      pat = &drafts.back();
      pat->name = w[1];
      pat->file = path;
      pat->line = ln;
      track = nullptr;
      if (w.size() > 2) {
        if (w[2] != "scale" || w.size() != 5 || !ParseScale(w[3] + " " + w[4], pat->scale))
          return fail(ln, "pattern NAME [scale ROOT minor|harmonic|major|dorian]");
      }
    } else if (track != nullptr) {
      // Row numbers are decimal, 00..length-1. A row listed twice keeps its last cell.
      if (!ParseInt(w[0], v) || v < 0 || v >= static_cast<int>(track->rows.size()))
        return fail(
            ln, "a track line starts with its row, 00.." + std::to_string(track->rows.size() - 1));
      if (!ParseCell(w, 1, track->rows[v], why)) return fail(ln, why);
    } else if (pat != nullptr) {
      // Each pattern line is a channel (name or number) followed by the track references placed
      // from the top down.
      pat->channels.push_back({w[0], std::vector<std::string>(w.begin() + 1, w.end())});
    } else {
      return fail(ln, "expected 'track' or 'pattern'");
    }
  }
  return true;
}

// Track reference: NAME followed by modifiers, each after a colon:
//   tN   transpose notes by N semitones (t-3, t+12)
//   dN   delay by N rows within the track's length (its last N rows are dropped)
//   vN   volume 0..64 for notes without a volume, and scale set volumes by N/64
//   iHH  play on instrument HH (hex) instead
//   pHH  set panning HH (hex, effect 8) on notes with an instrument and no effect
// or _N for N empty rows.
bool PlaceTrack(const std::string& ref, const std::map<std::string, Track>& tracks,
                std::vector<Cell>& column, std::set<std::string>& used, std::string& why) {
  // "_N" appends N empty rows; a bare "_" falls through to the track lookup instead.
  if (ref.size() > 1 && ref[0] == '_') {
    int n = 0;
    if (!ParseInt(ref.substr(1), n) || n < 1) return why = "bad rest '" + ref + "'", false;
    column.insert(column.end(), n, Cell());
    return true;
  }
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(ref);
  while (std::getline(in, part, ':')) parts.push_back(part);
  auto t = tracks.find(parts[0]);
  if (t == tracks.end()) return why = "no track named '" + parts[0] + "'", false;
  used.insert(parts[0]);
  int transpose = 0, delay = 0, volume = -1, instrument = -1, panning = -1;
  for (size_t k = 1; k < parts.size(); ++k) {
    const std::string& m = parts[k];
    const std::string value = m.empty() ? "" : m.substr(1);
    int v = 0;
    bool ok = false;
    // Any other letter, or an empty modifier, leaves ok false and reports the modifier.
    switch (m.empty() ? 0 : m[0]) {
      case 't': ok = ParseInt(value, transpose); break;
      case 'd': ok = ParseInt(value, delay) && delay >= 0 && delay < PATTERN_ROWS; break;
      case 'v': ok = ParseInt(value, volume) && volume >= 0 && volume <= 64; break;
      case 'i':
        ok = ParseInt(value, v, 16) && v > 0 && v < 256;
        instrument = v;
        break;
      case 'p':
        ok = ParseInt(value, v, 16) && v >= 0 && v < 256;
        panning = v;
        break;
    }
    if (!ok) return why = "bad modifier '" + m + "' in '" + ref + "'", false;
  }
  size_t start = column.size();
  for (Cell c : t->second.rows) {
    // Only real notes 1..96 are changed; empty (0) and key-off (97) rows pass through as they are.
    bool isNote = c.note >= 1 && c.note <= 96;
    if (isNote && transpose != 0) {
      // Example: C-4 is byte 49, and t-12 turns it into 37, which is C-3.
      int n = c.note + transpose;
      if (n < 1 || n > 96) return why = "transposing '" + ref + "' leaves the note range", false;
      c.note = static_cast<uint8_t>(n);
    }
    if (isNote && volume >= 0) {
      // An empty volume column gets vN. Set volumes 0x10..0x50 are scaled: v40 under :v32 becomes
      // 0x10 + 40*32/64, which is v20. Other volume-column commands are left untouched.
      if (c.volume == 0)
        c.volume = static_cast<uint8_t>(0x10 + volume);
      else if (c.volume >= 0x10 && c.volume <= 0x50)
        c.volume = static_cast<uint8_t>(0x10 + (c.volume - 0x10) * volume / 64);
    }
    // Only cells that already name an instrument are switched, so rows without one still play the
    // current instrument.
    if (instrument >= 0 && c.instrument != 0) c.instrument = static_cast<uint8_t>(instrument);
    if (panning >= 0 && isNote && c.instrument != 0 && c.effect == 0 && c.parameter == 0) {
      c.effect = 8;
      c.parameter = static_cast<uint8_t>(panning);
    }
    column.push_back(c);
  }
  // Example: a 16-row track with d4 gets 4 empty rows in front, then its rows 0..11, still 16 rows
  // in total.
  if (delay > 0) {
    // The track keeps its length: its content moves down and its last rows fall away.
    column.insert(column.begin() + static_cast<long>(start), static_cast<size_t>(delay), Cell());
    column.resize(start + t->second.rows.size());
  }
  return true;
}

// A Patch in the text form, assembled.
bool AssemblePatchFile(const std::string& path, PatchSource& patch, std::string& error) {
  // The text is kept alongside the assembled bytes.
  if (!ReadFile(path, patch.text)) return error = "cannot read " + path, false;
  return AssemblePatch(patch.text, path, patch.bytes, error);
}

}  // namespace

// Played at C-4 with relative note 0, a sample runs at 8363 Hz; the 44100 Hz rendering needs
// RATE_SEMITONES (about 28.78) more. Example: nativeNote 48 gives x = 28.78, which rounds to 29.
int8_t InstrumentSource::RelativeNote() const {
  double x = 48.0 - nativeNote + RATE_SEMITONES;
  // Rounds half up to whole semitones; Finetune carries the remainder.
  return static_cast<int8_t>(std::floor(x + 0.5));
}

int8_t InstrumentSource::Finetune() const {
  double x = 48.0 - nativeNote + RATE_SEMITONES;
  // The remainder in 1/128 semitone steps. For nativeNote 48: (28.78 - 29) * 128 is about -27.6,
  // which becomes -28.
  double f = std::floor((x - RelativeNote()) * 128.0 + 0.5);
  return static_cast<int8_t>(std::clamp(f, -128.0, 127.0));
}

bool ParseNote(const std::string& t, uint8_t& note) {
  // The note byte is 1-based: "---" is 0, C-0 is 1, and "===" is 97, key off.
  if (t == "---") return note = 0, true;
  if (t == "===") return note = NOTE_OFF, true;
  int n = NoteIndex(t);
  if (n < 0) return false;
  note = static_cast<uint8_t>(n + 1);
  return true;
}

std::string NoteName(int note) {
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                  "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note < 0 || note > 95) return "???";
  return std::string(names[note % 12]) + static_cast<char>('0' + note / 12);
}

bool ParseVolumeColumn(const std::string& t, uint8_t& volume) {
  if (t == "...") return volume = 0, true;
  int v = 0;
  // The value after the letter is decimal: "v64", "p08".
  if (t.size() != 3 || !ParseInt(t.substr(1), v)) return false;
  if (t[0] == 'v') {
    if (v > 64) return false;
    // Set volume vN is stored as 0x10+N, so v0..v64 span 0x10..0x50.
    volume = static_cast<uint8_t>(0x10 + v);
    return true;
  }
  static const std::string codes =
      "dcbauhplrg";  // 6..F: slide down/up, fine down/up, vib speed/depth,
                     // set panning, pan left/right, tone portamento
  size_t k = codes.find(t[0]);
  if (k == std::string::npos || v > 15) return false;
  // The letter's position plus 6 becomes the high nibble: "p08" gives 'p' at 6, so (12<<4)|8 =
  // 0xC8.
  volume = static_cast<uint8_t>(((6 + k) << 4) | v);
  return true;
}

bool ParseEffect(const std::string& t, uint8_t& effect, uint8_t& parameter) {
  if (t == "...") return effect = 0, parameter = 0, true;
  if (t.size() != 3) return false;
  char c = t[0];
  int e = -1;
  // Digits give effects 0..9 and letters give 10..35, so "A0F" is effect 10 with parameter 0x0F.
  if (c >= '0' && c <= '9') e = c - '0';
  if (c >= 'A' && c <= 'Z') e = 10 + (c - 'A');
  int p = 0;
  if (e < 0 || !ParseInt(t.substr(1), p, 16) || p < 0) return false;
  // strtol would accept a sign, as in "A+F", so each parameter character must also be a hex digit.
  for (char h : t.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
  effect = static_cast<uint8_t>(e);
  parameter = static_cast<uint8_t>(p);
  return true;
}

bool ParseScale(const std::string& text, Scale& scale) {
  std::vector<std::string> w = Words(text);
  if (w.size() != 2) return false;
  int root = -1;
  if (w[0].size() == 1) root = NoteLetter(w[0][0]);
  // A sharp adds a semitone and wraps, so "B#" gives root 0, that is C.
  if (w[0].size() == 2 && w[0][1] == '#' && NoteLetter(w[0][0]) >= 0)
    root = (NoteLetter(w[0][0]) + 1) % 12;
  if (root < 0) return false;
  static const std::map<std::string, std::vector<int>> modes = {
      {"minor", {0, 2, 3, 5, 7, 8, 10}},
      {"harmonic", {0, 2, 3, 5, 7, 8, 11}},
      {"major", {0, 2, 4, 5, 7, 9, 11}},
      {"dorian", {0, 2, 3, 5, 7, 9, 10}},
  };
  auto m = modes.find(w[1]);
  if (m == modes.end()) return false;
  scale.name = text;
  scale.pitchClasses = 0;
  // Example: "A minor" has root 9, which sets pitch classes 9, 11, 0, 2, 4, 5 and 7, that is A B C
  // D E F G.
  for (int s : m->second) scale.pitchClasses |= static_cast<uint16_t>(1u << ((root + s) % 12));
  return true;
}

bool AddPatch(SongSource& song, const std::string& dir, const std::string& name, PatchLoader load,
              std::string& error) {
  int index = -1;
  // Searched by name, so instruments that name the same Patch share one loaded copy.
  for (size_t p = 0; p < song.patches.size(); ++p)
    if (song.patches[p].name == name) index = static_cast<int>(p);
  if (index < 0) {
    PatchSource patch;
    patch.name = name;
    // If loading fails, neither the patch list nor the table grows.
    if (!load(dir + "/patches/" + name + ".patch", patch, error)) return false;
    index = static_cast<int>(song.patches.size());
    song.patches.push_back(std::move(patch));
  }
  // One table entry per call, so patchTable runs parallel to the instruments even when Patches
  // repeat.
  song.patchTable.push_back(index);
  return true;
}

bool ReadSongSources(const std::string& dir, SongSource& song, std::string& error) {
  namespace fs = std::filesystem;
  // Clears anything the caller's song held before the files are read.
  song = SongSource();
  std::vector<std::string> orderNames;
  if (!ReadSongFile(dir + "/song.txt", song, orderNames, error)) return false;
  if (!ReadTexts(dir + "/texts.txt", song, error)) return false;
  // song.txt comes first because patterns need the channel count; instruments come before patterns
  // because cells are checked against the instrument count.
  if (!ReadInstruments(dir + "/instruments.txt", song, error)) return false;

  // Patches, in table order (the instruments' order); a name used twice is one Patch.
  for (const InstrumentSource& ins : song.instruments)
    if (!AddPatch(song, dir, ins.patch, AssemblePatchFile, error)) return false;

  // Tracks and patterns.
  std::vector<std::string> files;
  // The patterns folder may be missing; the first order name then fails as an unknown pattern.
  if (fs::is_directory(dir + "/patterns"))
    for (const auto& e : fs::directory_iterator(dir + "/patterns"))
      if (e.path().extension() == ".txt") files.push_back(e.path().string());
  // Sorting fixes the reading order of the files, so which definition counts as the duplicate does
  // not depend on directory iteration order.
  std::sort(files.begin(), files.end());
  std::map<std::string, Track> tracks;
  std::vector<PatternDraft> drafts;
  for (const std::string& f : files)
    if (!ReadPatternFile(f, tracks, drafts, error)) return false;

  std::map<std::string, size_t> draftIndex;
  for (size_t i = 0; i < drafts.size(); ++i) {
    // Pattern names are unique across all files; the error names the later definition.
    if (draftIndex.count(drafts[i].name))
      return LineError{error, drafts[i].file}(drafts[i].line,
                                              "pattern '" + drafts[i].name + "' defined twice");
    draftIndex[drafts[i].name] = i;
  }
  std::map<std::string, int> patternIndex;
  std::set<std::string> usedTracks;
  // Patterns are built on first use in the order list; a draft no order names is never built or
  // checked.
  for (const std::string& name : orderNames) {
    auto d = draftIndex.find(name);
    if (d == draftIndex.end())
      return error = dir + "/song.txt: order names unknown pattern '" + name + "'", false;
    auto known = patternIndex.find(name);
    if (known != patternIndex.end()) {
      song.orders.push_back(known->second);
      continue;
    }
    const PatternDraft& draft = drafts[d->second];
    LineError fail{error, draft.file};
    PatternSource p;
    p.name = draft.name;
    p.scale = draft.scale;
    // Cells are stored row by row: row r of channel c sits at r*channels + c.
    p.cells.assign(static_cast<size_t>(PATTERN_ROWS) * song.channels, Cell());
    std::vector<bool> used(song.channels, false);
    for (const auto& [chan, refs] : draft.channels) {
      int c = -1;
      // A name match comes first, and the last channel with that name wins; otherwise a number
      // 1..channels is tried.
      for (int k = 0; k < song.channels; ++k)
        if (song.channelNames[k] == chan) c = k;
      int v = 0;
      if (c < 0 && ParseInt(chan, v) && v >= 1 && v <= song.channels) c = v - 1;
      if (c < 0)
        return fail(draft.line, "pattern '" + draft.name + "': unknown channel '" + chan + "'");
      if (used[c])
        return fail(draft.line, "pattern '" + draft.name + "': channel '" + chan + "' given twice");
      used[c] = true;
      std::vector<Cell> column;
      std::string why;
      for (const std::string& r : refs)
        if (!PlaceTrack(r, tracks, column, usedTracks, why))
          return fail(draft.line, "pattern '" + draft.name + "': " + why);
      // More than 64 rows is refused; a shorter column leaves its remaining rows empty.
      if (column.size() > static_cast<size_t>(PATTERN_ROWS))
        return fail(draft.line, "pattern '" + draft.name + "': channel '" + chan + "' has " +
                                    std::to_string(column.size()) + " rows, more than 64");
      for (size_t r = 0; r < column.size(); ++r) p.cells[r * song.channels + c] = column[r];
    }
    // Checked after placement, so instruments set by :iHH modifiers are covered too; 0 means no
    // instrument and always passes.
    for (const Cell& cell : p.cells)
      if (cell.instrument > song.instruments.size())
        return fail(draft.line, "pattern '" + draft.name + "' uses instrument " +
                                    std::to_string(cell.instrument) + ", which is not defined");
    int index = static_cast<int>(song.patterns.size());
    patternIndex[name] = index;
    song.patterns.push_back(std::move(p));
    song.orders.push_back(index);
  }
  // Tracks that no built pattern placed are listed for the caller, not treated as an error.
  for (const auto& [name, track] : tracks)
    if (!usedTracks.count(name)) song.unusedTracks.push_back(name);
  // Checked here because the order count is known only once all orders are resolved.
  if (song.restart < 0 || song.restart >= static_cast<int>(song.orders.size()))
    return error = dir + "/song.txt: restart lies outside the order list", false;
  return true;
}

}  // namespace songbuild
