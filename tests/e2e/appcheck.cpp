// appcheck: the end-to-end tests' measuring tool for the program.
//
//   appcheck layout SHOT.ppm
//       Checks a screenshot of the program's window (binary PPM) against the dialog
//       template: the window's size, the button's and the group box's frames, and the ink
//       of the three texts, each within 2 pixels of the template's conversion.
//   appcheck close WINDOW_ID
//       Asks the window to close (a WM_DELETE_WINDOW client message), as a window manager's
//       close box does.
//   appcheck click WINDOW_ID X Y PID
//       Clicks at X, Y inside the window (button 1 pressed and released) and waits up to 5 s
//       for process PID to end; prints the milliseconds from the click to its end.
//   appcheck compare DRY.wav RECORDED.raw SECONDS
//       DRY: the song rendered offline (48000 Hz 16-bit stereo WAV); RECORDED: raw 16-bit
//       stereo from the sink. The program's buffer plays silence until the player's first
//       blocks reach it at some frame t0, then the song from that frame on, all through the
//       effects chain. Finds t0 and checks that SECONDS of the recording from its first
//       sound are that, the dry song from t0 through a fresh chain, by the end-to-end
//       tests' one rule (tools/soundcheck/recording_match.h).
//   appcheck onset RECORDED.raw
//       Prints the first and the last non-silent frame.
//   appcheck fade RECORDED.raw ROW_FRAMES WINDOW_FRAMES RENDERS
//       Checks the fade-out of the test song (a steady looped sound whose loop lasts
//       WINDOW_FRAMES, rows of ROW_FRAMES frames): after the steady start, the level steps
//       down the volume table over orders 24 to 27, each step as loud as the song rendered
//       offline at that volume index (RENDERS/v0.wav ... v25.wav) and as long as its rows,
//       and the sound stops at order 28.
//
// Exit code 0 when the check passed, 1 otherwise, with the reason on stderr.
#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/dialog_template.h"
#include "app/main_loop.h"
#include "app/sound_device.h"
#include "platform/effects/effects_chain.h"
#include "player/player_state.h"
#include "tools/soundcheck/recording_match.h"

namespace {

constexpr uint32_t RATE = 48000;
constexpr int TOLERANCE_PX = 2;

int Fail(const std::string& why) {
  std::fprintf(stderr, "appcheck: %s\n", why.c_str());
  return 1;
}

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// ---------------------------------------------------------------------------------------
// Screenshots

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    return p[0] << 16 | p[1] << 8 | p[2];
  }
};

bool ReadPpm(const char* path, Image& image) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes) || bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6')
    return false;
  size_t at = 2;
  int fields[3];
  for (int& f : fields) {
    while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
    f = 0;
    while (at < bytes.size() && std::isdigit(bytes[at])) f = f * 10 + (bytes[at++] - '0');
  }
  ++at;
  image.w = fields[0];
  image.h = fields[1];
  if (fields[2] != 255 || bytes.size() < at + static_cast<size_t>(image.w) * image.h * 3)
    return false;
  image.rgb.assign(bytes.begin() + at,
                   bytes.begin() + at + static_cast<size_t>(image.w) * image.h * 3);
  return true;
}

// Pixels in column x, rows y0..y1-1 (or in row y, columns x0..x1-1) unlike the background.
int InkInColumn(const Image& im, uint32_t bg, int x, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) n += im.At(x, y) != bg;
  return n;
}
int InkInRow(const Image& im, uint32_t bg, int y, int x0, int x1) {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += im.At(x, y) != bg;
  return n;
}

// The column near `expected` (within the tolerance) that is a frame line over the span:
// at least 90% of its pixels drawn. Returns the one closest to `expected`, or -1000.
int FindColumnLine(const Image& im, uint32_t bg, int expected, int y0, int y1) {
  for (int d = 0; d <= TOLERANCE_PX; ++d)
    for (int x : {expected - d, expected + d})
      if (x >= 0 && x < im.w && InkInColumn(im, bg, x, y0, y1) * 10 >= (y1 - y0) * 9) return x;
  return -1000;
}
int FindRowLine(const Image& im, uint32_t bg, int expected, int x0, int x1) {
  for (int d = 0; d <= TOLERANCE_PX; ++d)
    for (int y : {expected - d, expected + d})
      if (y >= 0 && y < im.h && InkInRow(im, bg, y, x0, x1) * 10 >= (x1 - x0) * 9) return y;
  return -1000;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive bounds of the ink
  bool Empty() const { return x1 < 0; }
};

Box InkBox(const Image& im, uint32_t bg, int x0, int y0, int x1, int y1) {
  Box b;
  for (int y = std::max(y0, 0); y < std::min(y1, im.h); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, im.w); ++x)
      if (im.At(x, y) != bg) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

// Rows of text lines inside a box: runs of rows with ink.
int TextLines(const Image& im, uint32_t bg, const Box& b) {
  int lines = 0;
  bool inLine = false;
  for (int y = b.y0; y <= b.y1; ++y) {
    const bool ink = InkInRow(im, bg, y, b.x0, b.x1 + 1) > 0;
    if (ink && !inLine) ++lines;
    inLine = ink;
  }
  return lines;
}

int Layout(const char* path) {
  Image im;
  if (!ReadPpm(path, im)) return Fail(std::string("cannot read the screenshot ") + path);
  const PixelRect window = DialogPixelSize(mainDialog);
  std::printf("window %dx%d (template %dx%d)\n", im.w, im.h, window.w, window.h);
  if (im.w != window.w || im.h != window.h)
    return Fail("the window's size differs from the template");
  const uint32_t bg = im.At(3, 3);
  int failures = 0;
  auto report = [&](const char* what, int measured, int expected) {
    const bool ok = std::abs(measured - expected) <= TOLERANCE_PX;
    std::printf("  %-28s %5d, template %4d%s\n", what, measured, expected, ok ? "" : "  <-- off");
    failures += !ok;
  };
  for (uint32_t i = 0; i < mainDialog.controlCount; ++i) {
    const DialogControl& c = mainDialog.controls[i];
    const PixelRect r = ControlPixelRect(c);
    const int right = r.x + r.w - 1, bottom = r.y + r.h - 1;
    const std::string name = c.text != nullptr ? c.text : "text " + std::to_string(c.textId);
    std::printf("%s: %d,%d %dx%d\n", name.c_str(), r.x, r.y, r.w, r.h);
    if (c.controlClass == CONTROL_BUTTON && (c.style & 0xF) == BS_PUSHBUTTON) {
      // The button's raised frame: all four edges.
      const int inset = 6;
      report("left edge", FindColumnLine(im, bg, r.x, r.y + inset, bottom - inset), r.x);
      report("right edge", FindColumnLine(im, bg, right, r.y + inset, bottom - inset), right);
      report("top edge", FindRowLine(im, bg, r.y, r.x + inset, right - inset), r.y);
      report("bottom edge", FindRowLine(im, bg, bottom, r.x + inset, right - inset), bottom);
      const Box label = InkBox(im, bg, r.x + inset, r.y + inset, right - inset, bottom - inset);
      if (label.Empty()) {
        std::printf("  no label\n");
        ++failures;
      } else {
        report("label centre x", (label.x0 + label.x1) / 2, r.x + r.w / 2);
        report("label centre y", (label.y0 + label.y1 + 1) / 2, r.y + r.h / 2);
      }
    } else if (c.controlClass == CONTROL_BUTTON) {
      // The group box: a frame whose top line runs through its label, so the label's top
      // stands for the rectangle's top.
      const int below = r.y + 20;
      report("left edge", FindColumnLine(im, bg, r.x, below, bottom - 4), r.x);
      report("right edge", FindColumnLine(im, bg, right, below, bottom - 4), right);
      report("bottom edge", FindRowLine(im, bg, bottom, r.x + 4, right - 4), bottom);
      const Box label = InkBox(im, bg, r.x + 4, r.y - TOLERANCE_PX, right - 4, r.y + 14);
      // The label is the ink in the top band that is not the frame's top line.
      Box text;
      for (int y = label.y0; y <= label.y1; ++y)
        for (int x = r.x + 4; x < right - 4; ++x)
          if (im.At(x, y) != bg && InkInRow(im, bg, y, r.x + 4, right - 4) < (r.w - 8) * 9 / 10) {
            text.x0 = std::min(text.x0, x);
            text.x1 = std::max(text.x1, x);
            text.y0 = std::min(text.y0, y);
            text.y1 = std::max(text.y1, y);
          }
      if (text.Empty()) {
        std::printf("  no label\n");
        ++failures;
        continue;
      }
      // The glyphs start a few pixels below the top of their line (the font's leading).
      const int leading = text.y0 - r.y;
      const bool leadingOk = leading >= -TOLERANCE_PX && leading <= 4;
      std::printf("  %-28s %5d, template %4d%s\n", "label top (the box's top)", text.y0, r.y,
                  leadingOk ? "" : "  <-- off");
      failures += !leadingOk;
      report("label centre x", (text.x0 + text.x1) / 2, r.x + r.w / 2);
      int line = -1;
      for (int y = r.y; y < r.y + 16 && line < 0; ++y)
        if (InkInRow(im, bg, y, r.x + 4, right - 4) * 2 >= r.w - 8) line = y;
      const bool lineOk = line >= text.y0 && line <= text.y1;
      std::printf("  %-28s %5d, label rows %d-%d%s\n", "top line through the label", line, text.y0,
                  text.y1, lineOk ? "" : "  <-- off");
      failures += !lineOk;
    } else {
      // A text: its ink lies inside the rectangle, centred across it; a one-line text with
      // SS_CENTERIMAGE is centred vertically too, the greetings take two lines.
      const Box ink = InkBox(im, bg, r.x - TOLERANCE_PX, r.y, right + 1 + TOLERANCE_PX, bottom + 1);
      if (ink.Empty()) {
        std::printf("  no text\n");
        ++failures;
        continue;
      }
      report("ink left (inside)", std::min(ink.x0, r.x), r.x);
      report("ink right (inside)", std::max(ink.x1, right), right);
      report("ink centre x", (ink.x0 + ink.x1) / 2, r.x + r.w / 2);
      if (c.style & SS_CENTERIMAGE)
        report("ink centre y", (ink.y0 + ink.y1 + 1) / 2, r.y + r.h / 2);
      const int lines = TextLines(im, bg, ink);
      const int expectedLines = (c.style & SS_CENTERIMAGE) ? 1 : 2;
      std::printf("  %-28s %5d, expected %4d%s\n", "lines", lines, expectedLines,
                  lines == expectedLines ? "" : "  <-- off");
      failures += lines != expectedLines;
    }
  }
  if (failures) return Fail(std::to_string(failures) + " measurements off the template");
  std::printf("layout matches the template within %d px\n", TOLERANCE_PX);
  return 0;
}

// ---------------------------------------------------------------------------------------
// A close request

int Close(const char* id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return Fail("no display");
  const Window window = std::strtoul(id, nullptr, 0);
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent ? 0 : Fail("XSendEvent failed");
}

// Whether process `pid` has ended: gone, or a zombie waiting for its parent.
bool Ended(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int Click(const char* id, int x, int y, long pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return Fail("no display");
  const Window window = std::strtoul(id, nullptr, 0);
  Window child;
  int rootX = 0, rootY = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
  XEvent event;
  std::memset(&event, 0, sizeof event);
  XButtonEvent& b = event.xbutton;
  b.window = window;
  b.root = DefaultRootWindow(display);
  b.x = x;
  b.y = y;
  b.x_root = rootX;
  b.y_root = rootY;
  b.button = Button1;
  b.same_screen = True;
  b.time = CurrentTime;
  b.type = ButtonPress;
  XSendEvent(display, window, True, ButtonPressMask, &event);
  b.type = ButtonRelease;
  b.state = Button1Mask;
  XSendEvent(display, window, True, ButtonReleaseMask, &event);
  XSync(display, False);
  const double clicked = NowMs();
  while (!Ended(pid) && NowMs() - clicked < 5000) usleep(500);
  const double ended = NowMs();
  XCloseDisplay(display);
  if (!Ended(pid)) return Fail("the process did not end within 5 s of the click");
  std::printf("%.1f\n", ended - clicked);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Recordings

using Frames = std::vector<int16_t>;  // interleaved left, right

bool ReadRaw(const char* path, Frames& frames) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes)) return false;
  frames.resize(bytes.size() / 4 * 2);
  std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
  return true;
}

bool ReadWav(const char* path, Frames& frames) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes) || bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
    return false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size =
        bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | bytes[at + 7] << 24;
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 4 * 2;
      frames.resize(n);
      std::memcpy(frames.data(), &bytes[at + 8], n * 2);
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

size_t FrameCount(const Frames& f) { return f.size() / 2; }
bool Silent(const Frames& f, size_t frame) { return f[2 * frame] == 0 && f[2 * frame + 1] == 0; }

long FirstSound(const Frames& f, size_t from = 0) {
  for (size_t i = from; i < FrameCount(f); ++i)
    if (!Silent(f, i)) return static_cast<long>(i);
  return -1;
}

// What the program's output is when the player's blocks start to be heard at frame t0:
// a fresh chain as the device sets it up, run on silence up to t0 and on the song after.
Frames ThroughChain(const Frames& dry, size_t t0, size_t frames) {
  EffectsChain chain;
  SetProgramEffects(chain);
  Frames in(frames * 2, 0);
  for (size_t i = t0; i < frames && i < FrameCount(dry); ++i) {
    in[2 * i] = dry[2 * i];
    in[2 * i + 1] = dry[2 * i + 1];
  }
  Frames out(frames * 2);
  for (size_t i = 0; i < frames; i += EFFECTS_BLOCK_FRAMES) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(EFFECTS_BLOCK_FRAMES, frames - i));
    chain.Process(&in[2 * i], &out[2 * i], n);
  }
  return out;
}

int Compare(const char* dryPath, const char* recPath, double seconds) {
  Frames dry, rec;
  if (!ReadWav(dryPath, dry)) return Fail(std::string("cannot read ") + dryPath);
  if (!ReadRaw(recPath, rec)) return Fail(std::string("cannot read ") + recPath);
  const long r0 = FirstSound(rec);
  if (r0 < 0) return Fail("the recording is silent");
  const size_t n = static_cast<size_t>(seconds * RATE);
  if (FrameCount(rec) < r0 + n)
    return Fail("the recording holds less than the seconds to compare after its first sound");

  // Where the song stands at the recording's first sound: the lag that best lines up a
  // stretch of the recording (past the onset) with the dry song, by correlation of the
  // left channel. The chain adds little reverb, so the direct sound dominates.
  const size_t probe = 4096, skip = 4800, search = RATE;
  double bestScore = -1;
  long bestLag = -1;  // song frame of recording frame r0
  for (size_t lag = 0; lag < search && lag + skip + probe < FrameCount(dry); ++lag) {
    double dot = 0, energy = 0;
    for (size_t k = 0; k < probe; k += 2) {
      const double a = rec[2 * (r0 + skip + k)], b = dry[2 * (lag + skip + k)];
      dot += a * b;
      energy += b * b;
    }
    const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
    if (score > bestScore) bestScore = score, bestLag = static_cast<long>(lag);
  }
  // The first sound comes a couple of frames after t0 (the compressor's look-ahead), or
  // later when the song is silent at t0; try the cut points just before it. Each is
  // compared by the end-to-end tests' one rule (a dropout of the sound server passes).
  MatchResult best;
  long bestT0 = -1;
  for (long t0 = std::max(0L, bestLag - 64); t0 <= bestLag + 2; ++t0) {
    const Frames out =
        ThroughChain(dry, static_cast<size_t>(t0), static_cast<size_t>(bestLag) + n + 64);
    const MatchResult m = MatchRecording(out.data(), FrameCount(out), &rec[2 * r0],
                                         FrameCount(rec) - r0, MatchOptions{0, n, false});
    if (bestT0 < 0 || m.ok || m.matched > best.matched) best = m, bestT0 = t0;
    if (m.ok) break;
  }
  std::printf(
      "first sound at recording frame %ld, song frame %zu; player's first blocks heard from frame "
      "%ld\n",
      r0, best.expectedStart, bestT0);
  if (!best.ok)
    return Fail("the recording differs from the offline render through the chain: " + best.why);
  std::printf("the recording equals the offline render through the effects chain for %.2f s: %s\n",
              seconds, best.Summary().c_str());
  return 0;
}

int Onset(const char* recPath) {
  Frames rec;
  if (!ReadRaw(recPath, rec)) return Fail(std::string("cannot read ") + recPath);
  long first = FirstSound(rec), last = -1;
  for (size_t i = FrameCount(rec); i-- > 0;)
    if (!Silent(rec, i)) {
      last = static_cast<long>(i);
      break;
    }
  std::printf("%ld %ld %zu\n", first, last, FrameCount(rec));
  return 0;
}

// Level in dB (full scale 0) of the left channel over frames [from, from + count).
double LevelDb(const Frames& f, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count; ++i) sum += static_cast<double>(f[2 * i]) * f[2 * i];
  const double rms = std::sqrt(sum / count);
  return rms > 0 ? 20 * std::log10(rms / 32768) : -200;
}

struct Plateau {
  size_t from, to;  // frames: the windows lying wholly inside it start in [from, to)
  double level;     // dB
};

// Stretches of steady level: the windows over which the level stays within 0.25 dB for
// 80 ms or longer. A short dip (a dropout in the sound server) splits a stretch in two of
// the same level, which are joined again.
std::vector<Plateau> Plateaus(const Frames& rec, size_t from, size_t to, uint32_t window) {
  const size_t hop = 240;
  std::vector<Plateau> found;
  size_t start = from;
  double startLevel = LevelDb(rec, from, window), sum = 0;
  size_t count = 0;
  for (size_t at = from; at + window <= to; at += hop) {
    const double level = LevelDb(rec, at, window);
    if (std::fabs(level - startLevel) > 0.25) {
      if (at - start >= RATE * 80 / 1000) found.push_back({start, at, sum / count});
      start = at, startLevel = level, sum = 0, count = 0;
    }
    sum += level;
    ++count;
  }
  if (to - window - start >= RATE * 80 / 1000) found.push_back({start, to - window, sum / count});
  std::vector<Plateau> joined;
  for (const Plateau& p : found)
    if (p.level < -150)
      continue;  // silence inside the sound: a dropout, reported by the caller
    else if (!joined.empty() && std::fabs(joined.back().level - p.level) < 0.5)
      joined.back().to = p.to;
    else
      joined.push_back(p);
  return joined;
}

int Fade(const char* recPath, uint32_t rowFrames, uint32_t window, const std::string& renders) {
  Frames rec;
  if (!ReadRaw(recPath, rec)) return Fail(std::string("cannot read ") + recPath);
  // The level each volume index gives the song offline, relative to index 25: the player's
  // conversion to 16 bits truncates toward zero, which lowers the quietest steps a little
  // below the table's ratios.
  double offline[26];
  for (uint32_t index = 0; index < 26; ++index) {
    Frames dry;
    const std::string path = renders + "/v" + std::to_string(index) + ".wav";
    if (!ReadWav(path.c_str(), dry) || FrameCount(dry) < 4800 + 4 * window)
      return Fail("cannot read " + path);
    offline[index] = LevelDb(dry, 4800, 4 * window);
  }
  const long first = FirstSound(rec);
  if (first < 0) return Fail("the recording is silent");
  long end = static_cast<long>(FrameCount(rec));
  while (end > first && Silent(rec, static_cast<size_t>(end - 1))) --end;
  // A dropout (a millisecond or more of silence inside the sound) is time the server
  // inserted, not the song's: the song's own frames, from the first sound to the last, are
  // measured with every dropout cut out, so that a dropout neither splits a step nor reads
  // as a late fade.
  Frames song;
  size_t dropouts = 0;
  for (long i = first, run = 0; i <= end; ++i) {
    if (i < end && Silent(rec, static_cast<size_t>(i))) {
      ++run;
      continue;
    }
    if (run >= 48)
      ++dropouts;
    else
      song.insert(song.end(), rec.begin() + 2 * (i - run), rec.begin() + 2 * i);
    run = 0;
    if (i < end) song.insert(song.end(), rec.begin() + 2 * i, rec.begin() + 2 * i + 2);
  }
  if (dropouts) std::printf("(%zu dropouts in the sound server)\n", dropouts);
  const long r0 = 0, last = static_cast<long>(FrameCount(song)) - 1;
  // The windows span one period of the looped sound, so a steady sound measures the same
  // in every window.
  const std::vector<Plateau> plateaus = Plateaus(song, 0, static_cast<size_t>(last) + 1, window);
  if (plateaus.size() < 2) return Fail("the level never steps down");
  const double full = plateaus[0].level;
  std::printf("steady level %.2f dBFS for %.2f s from the first sound\n", full,
              (plateaus[0].to + window - r0) / static_cast<double>(RATE));
  // Row r of the fade, counted from order 24 row 0, has the volume index of FadeForPosition.
  auto firstRow = [](uint32_t index) {
    uint32_t r = 0;
    while (r < 256 && FadeForPosition((24 + r / 64) << 16 | (r % 64)).volumeIndex > index) ++r;
    return r;
  };
  // Where fade row 1 (the first step) lies in the recording, by the step that came
  // earliest for its row: the loop sets each volume once it sees the row, and a pass may
  // come late (a busy machine) but never early.
  double anchor = 1e300;
  for (size_t i = 1; i < plateaus.size() && i <= 25; ++i)
    anchor = std::min(
        anchor, plateaus[i].from - (firstRow(25 - static_cast<uint32_t>(i)) - 1.0) * rowFrames);
  int failures = 0;
  uint32_t lowest = 25;
  for (size_t i = 1; i < plateaus.size(); ++i) {
    const uint32_t index = 25 - static_cast<uint32_t>(i);
    if (i > 25) {
      std::printf("  more steps than the table has\n");
      ++failures;
      break;
    }
    const Plateau& p = plateaus[i];
    const double measured = p.level - full;
    const double table = index == 0 ? -200 : 20 * std::log10(volumeTable[index] / 32768.0);
    const double expected = offline[index] - offline[25];
    const bool levelOk = std::fabs(measured - expected) <= 0.3;
    // The row it starts at: the stretches of windows inside each step start alike after
    // it. The loop sets the volume up to a pass (20 ms) and a block (21 ms) late, more on a
    // busy machine: up to 200 ms (8 rows) pass.
    const double startRow = 1 + (p.from - anchor) / rowFrames;
    const double late = startRow - firstRow(index);
    const bool timeOk = late < 8;
    std::printf(
        "  index %2u: %7.2f dB, offline %7.2f dB (table %7.2f); from fade row %5.1f, expected "
        "%3u%s\n",
        index, measured, expected, table, startRow, firstRow(index),
        levelOk && timeOk ? "" : "  <-- off");
    failures += !(levelOk && timeOk);
    lowest = index;
  }
  // Where the sound stopped, as a row of the fade: what is heard was rendered a ring of 16
  // blocks after the row the player stood at when the loop set its volume, and the first
  // step (25 to 24) is set at row 1.
  const double ringRows = 16.0 * 1024 / rowFrames;
  const double stopRow = 1 + (last - anchor) / rowFrames + ringRows;
  std::printf("  the sound stops at fade row %.1f (order %u, row %.1f)\n", stopRow,
              24 + static_cast<uint32_t>(stopRow) / 64, std::fmod(stopRow, 64.0));
  if (lowest > 3) return Fail("the sound stopped before the fade reached index 3");
  if (stopRow < 252 || stopRow > 264) return Fail("the sound did not stop at order 28");
  if (failures) return Fail(std::to_string(failures) + " steps off the table");
  std::printf(
      "the fade follows the volume table over orders 24 to 27 down to index %u, and the sound "
      "stops at order 28\n",
      lowest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "layout" && argc == 3) return Layout(argv[2]);
  if (cmd == "close" && argc == 3) return Close(argv[2]);
  if (cmd == "click" && argc == 6)
    return Click(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]));
  if (cmd == "compare" && argc == 5) return Compare(argv[2], argv[3], std::atof(argv[4]));
  if (cmd == "onset" && argc == 3) return Onset(argv[2]);
  if (cmd == "fade" && argc == 6)
    return Fade(argv[2], static_cast<uint32_t>(std::atoi(argv[3])),
                static_cast<uint32_t>(std::atoi(argv[4])), argv[5]);
  std::fprintf(stderr,
               "usage: appcheck layout SHOT.ppm | close WINDOW_ID | click WINDOW_ID X Y PID | "
               "compare DRY.wav RECORDED.raw SECONDS |\n"
               "       onset RECORDED.raw | fade RECORDED.raw ROW_FRAMES WINDOW_FRAMES RENDERS\n");
  return 2;
}
