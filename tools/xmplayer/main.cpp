// xmplayer: plays XM files one after another in the terminal through the player's control
// interface, with a status line redrawn in place and keys that steer the song.
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "execmusic/execmusic.h"
#include "tools/xmplayer/keys.h"

namespace {

const char USAGE[] =
    "Usage: xmplayer [options] FILE.xm...\n"
    "Plays XM modules one after the other on the sound device, dry as xmrender renders them,\n"
    "with a status line: title, order position and row out of the song's length, the time\n"
    "in the song and its total time played once, master volume and the left and right levels.\n"
    "\n"
    "Options:\n"
    "  -v, --volume INDEX  start volume index 0..25, 2 dB apart: 25 is 0 dB (the default),\n"
    "                      0 is silence\n"
    "  -e, --effects       play through the program's reverb and compressor\n"
    "      --dry           play without them (the default)\n"
    "      --loop          play each song on from its restart position at its end, until\n"
    "                      'n' or 'q' (without it a song ends at the end of its order list)\n"
    "      --tracker       play as trackers play a module instead of by the player's exact\n"
    "                      rules (see xmrender --help)\n"
    "  -h, --help          show this help\n"
    "      --version       show the version\n"
    "\n"
    "Keys (when standard input is a terminal):\n"
    "  space               pause and resume\n"
    "  left, right         previous and next order position (past the last: the first)\n"
    "  up, down            10 s forward and back, exactly (without --loop, forward past the\n"
    "                      song's end goes to the next file, as at its end)\n"
    "  + and -             master volume up and down by 2 dB\n"
    "  n, p                next and previous file\n"
    "  q, Esc, Ctrl+C      quit\n"
    "\n"
    "A file that cannot be played gets one line saying why, and the next one plays.\n"
    "Exit status: 0 when every file played, 1 when a file could not be played or there is no\n"
    "sound output, 2 for a wrong command line.\n";

constexpr uint32_t FULL_VOLUME = 25;  // the highest index of the volume table
constexpr int POLL_MS = 50;           // redraws and key reads, 20 a second
constexpr uint32_t METER_WIDTH = 6;   // characters of each level meter

int UsageError(const std::string& what) {
  std::fprintf(stderr, "xmplayer: %s\nRun 'xmplayer --help' for usage.\n", what.c_str());
  return 2;
}

struct Options {
  std::vector<const char*> files;
  uint32_t volume = FULL_VOLUME;
  bool effects = false;
  bool loop = false;
  bool tracker = false;
};

// Returns -1 after a message, 1 after --help, 0 when the command line is complete.
int ParseOptions(int argc, char** argv, Options& options, int& status) {
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      options.files.push_back(argv[i]);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(USAGE, stdout);
      return 1;
    } else if (arg == "--version") {
      std::printf("xmplayer %s\n", ExecMusicVersion());
      return 1;
    } else if (arg == "--dry") {
      options.effects = false;
    } else if (arg == "-e" || arg == "--effects") {
      options.effects = true;
    } else if (arg == "--loop") {
      options.loop = true;
    } else if (arg == "--tracker") {
      options.tracker = true;
    } else if (arg == "-v" || arg == "--volume") {
      if (i + 1 >= argc) return status = UsageError(arg + " needs an index from 0 to 25"), -1;
      const char* text = argv[++i];
      char* end = nullptr;
      errno = 0;
      const long v = std::strtol(text, &end, 10);
      if (errno != 0 || end == text || *end != '\0' || v < 0 || v > static_cast<long>(FULL_VOLUME))
        return status = UsageError(
                   std::string("the volume index must be a whole number from 0 to 25, not '") +
                   text + "'"),
               -1;
      options.volume = static_cast<uint32_t>(v);
    } else {
      return status = UsageError("unknown option " + arg), -1;
    }
  }
  if (options.files.empty()) return status = UsageError("no file given"), -1;
  return 0;
}

// The terminal's settings as they were, put back on every way out: the normal end, q and
// Esc, the quitting signals (through the main loop), suspension (Ctrl+Z, from its handler).
struct termios savedTerminal;
volatile sig_atomic_t terminalRaw = 0;
volatile sig_atomic_t quitSignal = 0;

void RestoreTerminal() {
  if (terminalRaw) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  terminalRaw = 0;
}

// Keys one at a time, without echo; Ctrl+C, Ctrl+\ and Ctrl+Z still raise their signals.
void MakeTerminalRaw() {
  struct termios raw = savedTerminal;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminalRaw = 1;
}

void OnQuitSignal(int signal) { quitSignal = signal; }

// Ctrl+Z: the shell gets its terminal back as it was, and the keys work again on fg.
void OnSuspend(int) {
  const int saved = errno;
  const bool wasRaw = terminalRaw != 0;
  RestoreTerminal();
  std::signal(SIGTSTP, SIG_DFL);
  // Stop now: the signal is blocked while its handler runs.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  struct sigaction action = {};
  action.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &action, nullptr);
  if (wasRaw) MakeTerminalRaw();
  errno = saved;
}

const int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void InstallSignals(bool keys) {
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;  // no SA_RESTART: a wait ends at once
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
  if (keys) {
    action.sa_handler = OnSuspend;
    sigaction(SIGTSTP, &action, nullptr);
  }
}

// Held back while the player and the sound output start their threads, which keep the
// mask they start with: so the handlers only ever run on this thread, never on the render
// thread or the audio threads. What comes meanwhile is handled when this ends.
struct SignalsHeld {
  sigset_t before;
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : HANDLED_SIGNALS) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &before);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
};

// What the song information tells of a file (its length in time comes from running its
// sequencer when the render opens, a small fraction of a second).
struct SongFacts {
  SongInfo info{};
  bool known = false;
};

SongFacts ReadFacts(const char* path, uint32_t flags) {
  SongFacts facts;
  SongRender* render = OpenSongRender(
      path, 0, (flags & SONG_TRACKER_MODE) | SONG_FROM_FILE | SONG_NO_LOOP, nullptr, 0);
  if (render == nullptr) return facts;
  facts.known = GetSongRenderInfo(render, &facts.info) == 0;
  CloseSongRender(render);
  return facts;
}

std::string Trimmed(const char* text) {
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string VolumeText(uint32_t index) {
  // Index 0 scales every sample to 0: silence rather than -50 dB.
  if (index == 0) return "mute";
  return std::to_string(-2 * static_cast<int>(FULL_VOLUME - index)) + " dB";
}

std::string Meter(uint32_t level) {
  const uint32_t lit = LevelMeterCells(level, METER_WIDTH);
  return std::string(lit, '#') + std::string(METER_WIDTH - lit, '-');
}

int TerminalWidth() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string Clock(uint32_t ms) {
  char text[16];
  std::snprintf(text, sizeof text, "%u:%02u", ms / 60000, ms / 1000 % 60);
  return text;
}

// The status line, redrawn in place and cut to the terminal's width so it never wraps.
void DrawStatus(const std::string& title, const SongFacts& facts, uint32_t ms, uint32_t volume,
                bool paused) {
  const uint32_t rowOrder = GetRowOrder();
  const uint32_t levels = GetLevels();
  char lengthText[12] = "?";
  if (facts.known) std::snprintf(lengthText, sizeof lengthText, "%u", facts.info.songLength);
  const std::string time = Clock(ms) + "/" + (facts.known ? Clock(facts.info.durationMs) : "?");
  char line[256];
  // What matters most comes first, the meters last.
  std::snprintf(line, sizeof line, "%-20s order %3u/%-3s row %2u %11s %6s %-6s L %s R %s",
                title.empty() ? "(no title)" : title.c_str(), rowOrder >> 16, lengthText,
                rowOrder & 0xFFFF, time.c_str(), VolumeText(volume).c_str(), paused ? "paused" : "",
                Meter(levels >> 16).c_str(), Meter(levels & 0xFFFF).c_str());
  std::string shown = line;
  const size_t width = static_cast<size_t>(TerminalWidth() - 1);
  if (shown.size() > width) shown.resize(width);
  std::printf("\r%s\x1b[K", shown.c_str());
  std::fflush(stdout);
}

bool SongEnded() { return GetSongState() == SONG_STATE_ENDED; }

enum Outcome { PLAYED, PREVIOUS, NEXT, QUIT };

struct Session {
  bool keys;    // standard input is our terminal
  bool status;  // standard output is a terminal
  bool loop;    // the songs play on at their end
  uint32_t volume;
  std::string pendingKeys;
  // Keys read but not yet acted on: those after a key that ends a song go to the next one.
  std::vector<Key> queued;
};

constexpr int64_t SEEK_MS = 10000;

Outcome PlayOne(Session& s, const SongFacts& facts) {
  char titleCopy[32];
  GetSongTitleCopy(titleCopy, sizeof titleCopy);
  const std::string title = Trimmed(titleCopy);
  const uint32_t length = facts.known ? facts.info.songLength : 0;
  bool paused = false;
  // A jump shows only once its blocks are heard, and a seek once the render thread has
  // carried it out: keys in between go on from where they went.
  int32_t jumpTarget = -1;
  uint32_t jumpWaits = 0;
  int64_t seekTarget = -1;
  uint32_t seekWaits = 0;
  for (;;) {
    if (quitSignal) return QUIT;
    if (SongEnded()) return PLAYED;
    const uint32_t shownOrder = GetRowOrder() >> 16;
    if (jumpTarget >= 0 && (static_cast<uint32_t>(jumpTarget) == shownOrder || ++jumpWaits > 20))
      jumpTarget = -1;
    const int64_t played = GetPlayTime();
    if (seekTarget >= 0 &&
        ((played >= seekTarget && played < seekTarget + 1000) || ++seekWaits > 20))
      seekTarget = -1;
    if (s.status)
      DrawStatus(title, facts, static_cast<uint32_t>(seekTarget >= 0 ? seekTarget : played),
                 s.volume, paused);

    bool readable = false;
    if (s.keys) {
      struct pollfd in = {STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&in, 1, POLL_MS);
      if (ready > 0 && (in.revents & POLLIN) != 0) {
        // Nothing read (0, or an error) is no key: input flushed by a Ctrl+Z in between.
        char bytes[64];
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0) {
          s.pendingKeys.append(bytes, static_cast<size_t>(n));
          readable = true;
        }
      }
      // The terminal hung up: play on without keys.
      if (ready > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) s.keys = false;
    } else {
      poll(nullptr, 0, POLL_MS);
    }
    TakeKeys(s.pendingKeys, !readable, s.queued);
    while (!s.queued.empty()) {
      const Key key = s.queued.front();
      s.queued.erase(s.queued.begin());
      const uint32_t from = jumpTarget >= 0 ? static_cast<uint32_t>(jumpTarget) : shownOrder;
      switch (key) {
        case KEY_PAUSE:
          paused = !paused;
          paused ? PauseSong() : ResumeSong();
          break;
        case KEY_PREVIOUS_ORDER:
        case KEY_NEXT_ORDER: {
          uint32_t to = key == KEY_NEXT_ORDER ? from + 1 : from > 0 ? from - 1 : 0;
          if (length != 0 && to >= length) to = 0;  // as the player takes it
          JumpToOrder(to);
          jumpTarget = static_cast<int32_t>(to);
          jumpWaits = 0;
          break;
        }
        case KEY_SEEK_BACK:
        case KEY_SEEK_FORWARD: {
          int64_t to = (seekTarget >= 0 ? seekTarget : static_cast<int64_t>(GetPlayTime())) +
                       (key == KEY_SEEK_FORWARD ? SEEK_MS : -SEEK_MS);
          if (to < 0) to = 0;
          // Played once, the song ends at its end: a seek there ends it, and the next file
          // plays. Looping, the time goes on into the song's next pass.
          if (!s.loop && facts.known && to > facts.info.durationMs) to = facts.info.durationMs;
          if (to > 0xFFFFFFFEll) to = 0xFFFFFFFEll;
          if (SeekSong(static_cast<uint32_t>(to)) == 0) {
            seekTarget = to;
            seekWaits = 0;
            jumpTarget = -1;
          }
          break;
        }
        case KEY_LOUDER:
        case KEY_SOFTER:
          if (key == KEY_LOUDER && s.volume < FULL_VOLUME) ++s.volume;
          if (key == KEY_SOFTER && s.volume > 0) --s.volume;
          SetVolume(s.volume);
          break;
        case KEY_PREVIOUS_FILE: return PREVIOUS;
        case KEY_NEXT_FILE: return NEXT;
        case KEY_QUIT: return QUIT;
      }
    }
  }
}

int Run(const Options& options) {
  Session s{false, isatty(STDOUT_FILENO) != 0, options.loop, options.volume, {}, {}};
  // Keys only from our own terminal, and only in the foreground (in the background its
  // settings cannot be changed without stopping).
  s.keys = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp() &&
           tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
  InstallSignals(s.keys);

  SoundBuffer* output = nullptr;
  {
    SignalsHeld held;
    output = OpenSoundOutput(SOUND_OUTPUT_DEVICE | (options.effects ? SOUND_OUTPUT_EFFECTS : 0));
  }
  if (output == nullptr) {
    std::fprintf(stderr, "xmplayer: %s\n", SoundOutputError());
    return 1;
  }
  if (s.keys) MakeTerminalRaw();
  SetVolume(s.volume);

  const uint32_t flags = SONG_FROM_FILE | (options.loop ? 0 : SONG_NO_LOOP) |
                         (options.tracker ? SONG_TRACKER_MODE : 0);
  const size_t count = options.files.size();
  bool failed = false;
  for (size_t i = 0; i < count && !quitSignal;) {
    const char* path = options.files[i];
    if (count > 1) std::printf("[%zu/%zu] %s\n", i + 1, count, path);
    std::fflush(stdout);
    // Read first, so that the short offline render does not compete with the song's start.
    const SongFacts facts = ReadFacts(path, flags);
    int32_t played;
    {
      SignalsHeld held;
      played = PlaySong(path, 0, flags, output);
    }
    if (played < 0) {
      std::fprintf(stderr, "xmplayer: %s\n", PlaySongError());
      failed = true;
      ++i;
      continue;
    }
    if (facts.known && facts.info.missingBytes > 0) {
      std::fprintf(
          stderr,
          "xmplayer: warning: %s is cut short: %u bytes of the data it declares are missing\n",
          path, facts.info.missingBytes);
    }
    const Outcome outcome = PlayOne(s, facts);
    if (s.status) {
      std::printf("\n");  // the song's last status line stays
      std::fflush(stdout);
    }
    StopSong();
    if (outcome == QUIT) break;
    i = outcome == PREVIOUS ? (i > 0 ? i - 1 : 0) : i + 1;
  }
  StopSong();
  CloseSoundOutput(output);
  RestoreTerminal();
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int status = 0;
  const int parsed = ParseOptions(argc, argv, options, status);
  if (parsed != 0) return parsed > 0 ? 0 : status;
  const int result = Run(options);
  RestoreTerminal();
  if (quitSignal) {
    // Ended by a signal: end as that signal would have, now that everything is put back.
    std::signal(quitSignal, SIG_DFL);
    raise(quitSignal);
  }
  return result;
}
