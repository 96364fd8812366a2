// xmrender: loads an XM file and renders it once through the library's offline render into
// a WAV file (48000 Hz or another rate, 16-bit or 32-bit float, stereo). It uses the installed
// C interface alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "execmusic/execmusic.h"
#include "tools/xmrender/program_course.h"

namespace {

// Used when --max-seconds is not given: 1200 s at 48000 Hz is 57,600,000 frames, after which the
// render stops and reports the cut.
constexpr double DEFAULT_MAX_SECONDS = 1200;
// Six hours, the ceiling for --max-seconds and, times 1000, for --start in milliseconds;
// ParseOptions may still refuse a duration this long when the WAV's 32-bit size cannot hold it.
constexpr double LIMIT_MAX_SECONDS = 6 * 3600;
// The player's native rate; any other --rate goes through SetSongRenderRate, which can refuse it.
constexpr uint32_t OWN_RATE = 48000;
// Volume indices run 0..VOLUME_STEPS-1, so the default of 25 is the top one.
constexpr uint32_t VOLUME_STEPS = 26;
// --program renders the player's block at a time: its volume steps land on the blocks' edges.
constexpr uint32_t PROGRAM_PIECE_FRAMES = 1024;
// Otherwise pieces of 1.4 s, written straight from where they were rendered: copying them
// through a stream buffer first would cost a good part of the rendering.
constexpr uint32_t SONG_PIECE_FRAMES = 65536;
// A WAV's sizes are 32-bit: the header and the data together stay below 4 GB.
constexpr uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFu - 64;
// The data size of a WAV whose length is not known when its header is written.
constexpr uint32_t WAV_UNKNOWN_LENGTH = 0xFFFFFFFFu - 64;

// Printed to standard output for --help, and to standard error after a missing song or output
// name.
const char USAGE[] =
    "Usage: xmrender SONG.xm -o OUT.wav [options]\n"
    "       xmrender SONG.xm --info\n"
    "Renders an XM module once into a 48000 Hz 16-bit stereo WAV file, or tells what it holds.\n"
    "\n"
    "The song ends after its last row: where it would leave the last order position, or\n"
    "go back to an order position already played.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE      the WAV file to write (required); - writes to standard output\n"
    "  -v, --volume INDEX     master volume index 0..25, 2 dB apart (default 25, full)\n"
    "  -t, --max-seconds S    stop after S seconds of audio (default 1200, at most 21600)\n"
    "  -l, --loops N          play N extra loops of the song (default 0)\n"
    "  -r, --rate HZ          output rate 8000..192000 (default 48000, the player's own;\n"
    "                         other rates go through a high-quality resampler)\n"
    "  -f, --float            32-bit float samples instead of 16-bit ones\n"
    "  -s, --start MS         begin MS milliseconds into the song\n"
    "  -i, --info             print the song's title, counts, length and duration; render nothing\n"
    "  -e, --effects          pass the output through the program's reverb and compressor\n"
    "  -p, --program          render what the program plays: the reverb and compressor, the\n"
    "                         song looping, the fade from order position 24 and the end at 28,\n"
    "                         block by block where the program sets its volume steps\n"
    "      --tracker          play the module as trackers play it (Kxx on tick xx, one-point\n"
    "                         envelopes, loop type 3, slides kept in 0..64 and the volume\n"
    "                         column's from tick 1, 128 volume steps)\n"
    "                         instead of by the player's exact rules\n"
    "  -q, --quiet            no progress bar and no summary\n"
    "  -h, --help             show this help\n"
    "      --version          show the version\n";

// The WAV being written, under a temporary name until it is complete.
char tempPath[4096];
// Read by the signal handler, hence sig_atomic_t; it is 1 only between a successful mkstemp and
// the rename or a Fail that unlinks the file.
volatile sig_atomic_t tempExists = 0;

// Removes the partial file, then restores the default action and re-raises, so the process still
// ends with the signal's usual status.
void RemoveTempOnSignal(int signal) {
  if (tempExists) unlink(tempPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The defaults match those USAGE states; the same option given twice keeps its last value.
struct Options {
  const char* input = nullptr;
  const char* output = nullptr;
  uint32_t volumeIndex = VOLUME_STEPS - 1;
  double maxSeconds = DEFAULT_MAX_SECONDS;
  uint32_t extraLoops = 0;
  uint32_t rate = OWN_RATE;
  bool floats = false;
  uint32_t startMs = 0;
  bool info = false;
  bool effects = false;
  bool program = false;
  bool tracker = false;
  bool quiet = false;
};

// The whole text must parse: an empty string, trailing characters or ERANGE fail, and NaN fails
// because both comparisons are false. On failure `value` is left as it was. Callers wanting whole
// numbers also compare with the truncated value, so "2.5" passes here but not there.
bool ParseNumber(const char* text, double low, double high, double& value) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(v >= low && v <= high)) return false;
  value = v;
  return true;
}

// Returns -1 after printing a message, 1 after --help, 0 when the options are complete.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the option's argument by advancing i, so the loop does not see it again; when the
    // option is the last word it prints what is needed and yields nullptr.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "xmrender: %s needs %s\n", arg.c_str(), what);
        return nullptr;
      }
      return argv[++i];
    };
    // Returning 1 stops parsing at once; main turns it into exit status 0.
    if (arg == "-h" || arg == "--help") {
      std::fputs(USAGE, stdout);
      return 1;
    } else if (arg == "--version") {
      std::printf("xmrender %s\n", ExecMusicVersion());
      return 1;
    } else if (arg == "-o" || arg == "--output") {
      if ((options.output = value("a file name")) == nullptr) return -1;
    } else if (arg == "-v" || arg == "--volume") {
      const char* text = value("an index from 0 to 25");
      double v;
      if (text == nullptr) return -1;
      // The cast truncates, so "25.0" is taken as 25 while "3.5" becomes 3, differs from 3.5 and
      // is refused.
      if (!ParseNumber(text, 0, VOLUME_STEPS - 1, v) || v != static_cast<uint32_t>(v)) {
        std::fprintf(stderr, "xmrender: the volume index must be a whole number from 0 to 25\n");
        return -1;
      }
      options.volumeIndex = static_cast<uint32_t>(v);
    } else if (arg == "-t" || arg == "--max-seconds") {
      const char* text = value("a number of seconds");
      if (text == nullptr) return -1;
      // Parses straight into options.maxSeconds; a failed parse leaves the default there, but -1
      // ends the run anyway.
      if (!ParseNumber(text, 0.001, LIMIT_MAX_SECONDS, options.maxSeconds)) {
        std::fprintf(stderr, "xmrender: the maximum duration must lie between 0.001 and %.0f s\n",
                     LIMIT_MAX_SECONDS);
        return -1;
      }
    } else if (arg == "-l" || arg == "--loops") {
      const char* text = value("a number of loops");
      double v;
      if (text == nullptr) return -1;
      if (!ParseNumber(text, 0, 1000, v) || v != static_cast<uint32_t>(v)) {
        std::fprintf(stderr,
                     "xmrender: the number of extra loops must be a whole number from 0 to 1000\n");
        return -1;
      }
      options.extraLoops = static_cast<uint32_t>(v);
    } else if (arg == "-r" || arg == "--rate") {
      const char* text = value("a rate in Hz");
      double v;
      if (text == nullptr) return -1;
      if (!ParseNumber(text, 8000, 192000, v) || v != static_cast<uint32_t>(v)) {
        std::fprintf(stderr,
                     "xmrender: the rate must be a whole number of Hz from 8000 to 192000\n");
        return -1;
      }
      options.rate = static_cast<uint32_t>(v);
    } else if (arg == "-f" || arg == "--float") {
      options.floats = true;
    } else if (arg == "-s" || arg == "--start") {
      const char* text = value("a time in milliseconds");
      double v;
      if (text == nullptr) return -1;
      if (!ParseNumber(text, 0, LIMIT_MAX_SECONDS * 1000, v) || v != static_cast<uint32_t>(v)) {
        std::fprintf(stderr,
                     "xmrender: the start must be a whole number of milliseconds from 0 to %.0f\n",
                     LIMIT_MAX_SECONDS * 1000);
        return -1;
      }
      options.startMs = static_cast<uint32_t>(v);
    } else if (arg == "-i" || arg == "--info") {
      options.info = true;
    } else if (arg == "-e" || arg == "--effects") {
      options.effects = true;
    } else if (arg == "-p" || arg == "--program") {
      options.program = true;
    } else if (arg == "--tracker") {
      options.tracker = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "xmrender: unknown option %s (see xmrender --help)\n", arg.c_str());
      return -1;
    } else if (options.input == nullptr) {
      options.input = argv[i];
    } else {
      std::fprintf(stderr, "xmrender: more than one song given (%s); render one at a time\n",
                   argv[i]);
      return -1;
    }
  }
  // These checks run after the loop, so the order of the options on the command line does not
  // matter.
  if (options.program && options.extraLoops != 0) {
    std::fprintf(stderr,
                 "xmrender: --program plays the song as the program does, until order 28; "
                 "--loops does not apply\n");
    return -1;
  }
  if (options.program && (options.rate != OWN_RATE || options.floats || options.startMs != 0)) {
    std::fprintf(
        stderr,
        "xmrender: --program renders the program's own 48000 Hz 16-bit frames from the start; "
        "--rate, --float and --start do not apply\n");
    return -1;
  }
  // Bytes per stereo frame: two channels of 2-byte integers or 4-byte floats.
  const uint32_t frameBytes = options.floats ? 8 : 4;
  // Computed in double so the product cannot overflow. At 192000 Hz in 16-bit, 4294967231 / 192000
  // / 4 gives 5592 s, so -t 6000 is refused with that figure; this bound also keeps the final data
  // size in 32 bits.
  if (options.maxSeconds * options.rate * frameBytes > static_cast<double>(WAV_MAX_DATA_BYTES)) {
    std::fprintf(stderr, "xmrender: a WAV holds at most 4 GB: %.0f s at %u Hz in %s samples\n",
                 std::floor(static_cast<double>(WAV_MAX_DATA_BYTES) / options.rate / frameBytes),
                 options.rate, options.floats ? "float" : "16-bit");
    return -1;
  }
  // --info needs no output file.
  if (options.input == nullptr || (options.output == nullptr && !options.info)) {
    std::fprintf(stderr, "xmrender: %s\n%s",
                 options.input == nullptr ? "no song given" : "no output file given (-o OUT.wav)",
                 USAGE);
    return -1;
  }
  return 0;
}

// Writes the low `bytes` bytes of value, least significant first: 48000 (0xBB80) as four bytes is
// 80 BB 00 00.
void PutLe(uint8_t* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The WAV header, 44 bytes for 16-bit PCM; float samples (format 3) take an extended format
// chunk and a fact chunk with the frame count, 58 bytes. Returns its size.
uint32_t WavHeader(uint8_t* h, uint32_t rate, bool floats, uint32_t dataBytes) {
  // Sizes of the two layouts: 36 bytes up to the end of the format chunk, then for floats 2 bytes
  // of extension size and a 12-byte fact chunk, then the 8-byte data chunk header: 36+8 = 44, or
  // 36+2+12+8 = 58.
  const uint32_t frameBytes = floats ? 8 : 4;
  const uint32_t formatBytes = floats ? 18 : 16;
  const uint32_t headerBytes = floats ? 58 : 44;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes.
  PutLe(h + 4, headerBytes - 8 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, formatBytes, 4);
  PutLe(h + 20, floats ? 3 : 1, 2);  // IEEE float or PCM
  PutLe(h + 22, 2, 2);
  PutLe(h + 24, rate, 4);
  // Bytes per second: 48000 Hz × 4 = 192000 for 16-bit stereo.
  PutLe(h + 28, rate * frameBytes, 4);
  PutLe(h + 32, frameBytes, 2);
  PutLe(h + 34, floats ? 32 : 16, 2);
  uint8_t* data = h + 36;
  if (floats) {
    PutLe(h + 36, 0, 2);  // no extension
    std::memcpy(h + 38, "fact", 4);
    PutLe(h + 42, 4, 4);
    // With WAV_UNKNOWN_LENGTH the frame count here is that size divided by 8 and truncated, as
    // large as the data size allows.
    PutLe(h + 46, dataBytes / frameBytes, 4);
    data = h + 50;
  }
  std::memcpy(data, "data", 4);
  PutLe(data + 4, dataBytes, 4);
  return headerBytes;
}

// Minutes, seconds and truncated tenths: 83.47 s gives 83 / 60 = 1, 83 % 60 = 23 and 4.7 → 4, so
// "1:23.4".
std::string Clock(double seconds) {
  char text[32];
  int whole = static_cast<int>(seconds);
  std::snprintf(text, sizeof text, "%d:%02d.%d", whole / 60, whole % 60,
                static_cast<int>((seconds - whole) * 10));
  return text;
}

void ShowProgress(const SongRender* render, uint32_t length, double seconds) {
  const int width = 30;
  // The row-order word holds the order position in its high 16 bits.
  const uint32_t position = SongRenderRowOrder(render) >> 16;
  // Clamped so a position past the song's length still draws a full bar. With length 40 and order
  // 10, 30 × 10 / 40 = 7.5 truncates to 7 filled cells.
  uint32_t order = position < length ? position : length;
  int filled = static_cast<int>(width * static_cast<double>(order) / length);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = '\0';
  std::fprintf(stderr, "\r[%s] order %3u/%-3u %s ", bar, order, length, Clock(seconds).c_str());
}

// Every error path after loading goes through here: it prints, removes an unfinished temporary
// file so the target is left as it was, and gives main its exit status of 1.
int Fail(const char* format, const char* a, const char* b = "") {
  std::fprintf(stderr, format, a, b);
  if (tempExists) {
    unlink(tempPath);
    tempExists = 0;
  }
  return 1;
}

// Removes trailing spaces only.
std::string Trimmed(const char* text) {
  std::string title = text;
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title;
}

void PrintInfo(const SongInfo& info) {
  std::printf(
      "title: %s\nchannels: %u\ninstruments: %u\nsamples: %u\npatterns: %u\n"
      "song length: %u\nrestart position: %u\nduration ms: %u\nmissing bytes: %u\n",
      Trimmed(info.title).c_str(), info.channels, info.instruments, info.samples, info.patterns,
      info.songLength, info.restartPosition, info.durationMs, info.missingBytes);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int parsed = ParseOptions(argc, argv, options);
  // 1 (help or version) exits with 0, -1 (bad arguments) with 2.
  if (parsed != 0) return parsed > 0 ? 0 : 2;

  // Played once, and with extra loops it goes round that many times first. The program
  // plays the song looping, through its chain, until its main loop ends it.
  uint32_t flags = SONG_FROM_FILE | (!options.program ? SONG_NO_LOOP : 0) |
                   (options.effects || options.program ? SONG_RENDER_EFFECTS : 0) |
                   (options.tracker ? SONG_TRACKER_MODE : 0);
  char loadError[256];
  // The deleter closes the render on every return below.
  std::unique_ptr<SongRender, void (*)(SongRender*)> render(
      OpenSongRender(options.input, 0, flags, loadError, sizeof loadError), CloseSongRender);
  if (render == nullptr) {
    // No temporary file exists yet, so Fail only prints.
    return Fail("xmrender: %s\n", loadError);
  }
  SongInfo info;
  GetSongRenderInfo(render.get(), &info);
  // Info is printed before any volume, rate, seek or output file is touched, so --info creates
  // nothing.
  if (options.info) {
    PrintInfo(info);
    return 0;
  }
  // A truncated module is still rendered; the warning is all.
  if (info.missingBytes > 0) {
    std::fprintf(
        stderr,
        "xmrender: warning: %s is cut short: %u bytes of the data it declares are missing\n",
        options.input, info.missingBytes);
  }
  // In --program mode this is only the starting volume: RenderProgramBlock overrides it once the
  // fade positions come.
  SetSongRenderVolume(render.get(), options.volumeIndex);
  // --program plays looping without SONG_NO_LOOP, and ParseOptions has already refused --loops
  // with it.
  if (!options.program) SetSongRenderLoops(render.get(), options.extraLoops);
  if (options.rate != OWN_RATE && SetSongRenderRate(render.get(), options.rate) < 0) {
    return Fail("xmrender: %s Hz: %s\n", std::to_string(options.rate).c_str(),
                "this library renders 48000 Hz only (it was built without the resampler)");
  }
  // A negative result is reported as the start lying past the song's end.
  if (options.startMs != 0 && SeekSongRender(render.get(), options.startMs) < 0) {
    return Fail("xmrender: %s ends before %s ms\n", options.input,
                std::to_string(options.startMs).c_str());
  }

  std::string output = options.output;
  // A regular file (or a new one) is written under a temporary name beside it and renamed
  // over it when complete, through any symlinks to it; anything else that exists (standard
  // output as "-", a device, a pipe) is written straight through and never replaced.
  int fd = -1;
  // Standard output is always written straight through.
  if (output == "-") {
    fd = STDOUT_FILENO;
  } else if (struct stat target; stat(options.output, &target) == 0 && !S_ISREG(target.st_mode)) {
    // An existing target that is not a regular file: a directory is refused, anything else is
    // opened without O_CREAT or O_TRUNC and written in place.
    if (S_ISDIR(target.st_mode))
      return Fail("xmrender: cannot write %s: %s\n", options.output, "it is a directory");
    fd = open(options.output, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      return Fail("xmrender: cannot write %s: %s\n", options.output, std::strerror(errno));
  } else {
    // The file a symlink names is the one replaced; the link stays.
    char resolved[PATH_MAX];
    // realpath fails for a file that does not exist yet; then the name is used as given.
    if (realpath(options.output, resolved) != nullptr) output = resolved;
    // The 8 bytes are ".XXXXXX" (7) and the terminating NUL.
    if (output.size() + 8 >= sizeof tempPath)
      return Fail("xmrender: output name too long: %s\n", options.output);
    std::snprintf(tempPath, sizeof tempPath, "%s.XXXXXX", output.c_str());
    // The handlers are installed before the file is created; they unlink only once tempExists is
    // set.
    std::signal(SIGINT, RemoveTempOnSignal);
    std::signal(SIGTERM, RemoveTempOnSignal);
    fd = mkstemp(tempPath);
    if (fd < 0) {
      return Fail("xmrender: cannot write %s: %s\n", options.output, std::strerror(errno));
    }
    tempExists = 1;
    // umask can only be read by setting it, so the old mask is put straight back; with 022 the
    // file gets 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // mkstemp makes it private; give it the usual permissions
  }
  // True for standard output and existing non-regular targets, false when a temporary file will be
  // renamed over the target.
  const bool through = tempExists == 0;
  FILE* wav = fdopen(fd, "wb");
  if (wav == nullptr)
    return Fail("xmrender: cannot write %s: %s\n", options.output, std::strerror(errno));
  // Large writes: a system call per block would cost more than rendering it. The song's
  // pieces are that large already and go out unbuffered; the program's blocks are gathered.
  static char wavBuffer[1 << 20];
  // A --program block is 1024 × 4 = 4096 bytes, so the 1 MiB buffer gathers 256 of them per write;
  // a song piece is 65536 frames, 256 KiB or 512 KiB, and goes out as it is.
  if (options.program) {
    std::setvbuf(wav, wavBuffer, _IOFBF, sizeof wavBuffer);
  } else {
    std::setvbuf(wav, nullptr, _IONBF, 0);
  }
  // 64 bytes holds the larger, 58-byte float header.
  uint8_t header[64];
  // Written straight through, the header may never be rewritten (a pipe): it says "as long
  // as the stream goes" until the end, where a seekable target gets the real length.
  const uint32_t headerBytes =
      WavHeader(header, options.rate, options.floats, through ? WAV_UNKNOWN_LENGTH : 0);
  // A failed write here is not checked on its own: it sets the stream's error flag, which ferror
  // catches after the loop.
  std::fwrite(header, 1, headerBytes, wav);

  // Used only in --program mode; --program refuses --float, so its blocks always go into
  // pieceInts.
  ProgramCourse course;
  const uint32_t frameBytes = options.floats ? 8 : 4;
  const uint32_t pieceFrames = options.program ? PROGRAM_PIECE_FRAMES : SONG_PIECE_FRAMES;
  // Left as they come: every frame written was rendered first.
  const auto pieceInts =
      std::make_unique_for_overwrite<int16_t[]>(options.floats ? 0 : pieceFrames * 2);
  // Only the buffer for the chosen sample format has any length; the other is allocated empty.
  const auto pieceFloats =
      std::make_unique_for_overwrite<float[]>(options.floats ? pieceFrames * 2 : 0);
  const void* piece =
      options.floats ? static_cast<const void*>(pieceFloats.get()) : pieceInts.get();

  // Truncated to whole frames: 1200 s × 48000 = 57,600,000.
  const uint64_t maxFrames = static_cast<uint64_t>(options.maxSeconds * options.rate);
  // The progress bar is drawn only when standard error is a terminal.
  const bool progress = !options.quiet && isatty(STDERR_FILENO);
  uint64_t frames = 0;
  bool cut = false;
  // Starts one second in the past so the first piece is drawn at once.
  auto shown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  for (uint32_t pieces = 0;; ++pieces) {
    uint32_t keep = 0;
    bool last = false;
    if (options.program) {
      keep = RenderProgramBlock(render.get(), course, pieceInts.get());
      // Once the course has ended RenderProgramBlock returns 0, so the last pass writes nothing.
      last = course.ended;
    } else {
      keep = options.floats ? RenderSongFramesFloat(render.get(), pieceFloats.get(), pieceFrames)
                            : RenderSongFrames(render.get(), pieceInts.get(), pieceFrames);
      last = keep < pieceFrames;  // fewer only at the song's end
    }
    // The cut is reported when frames would pass the limit, or reach it exactly with song left.
    // With 57,540,608 frames written and a 65536-frame piece, the sum 57,606,144 passes
    // 57,600,000, so only 59,392 frames are kept and cut is set.
    if (frames + keep >= maxFrames) {
      cut = frames + keep > maxFrames || !last;
      keep = static_cast<uint32_t>(maxFrames - frames);
      last = true;
    }
    // A short write leaves the loop; the stream's error flag then fails the checks after it.
    if (keep > 0 && std::fwrite(piece, frameBytes, keep, wav) != keep) break;
    frames += keep;
    // The clock is read only every 16th piece or on the last, and the bar is redrawn only if 100
    // ms have passed or it is the last.
    if (progress && (pieces % 16 == 0 || last)) {
      // Redraw at most ten times a second: rendering runs far faster than real time.
      auto now = std::chrono::steady_clock::now();
      if (last || now - shown >= std::chrono::milliseconds(100)) {
        shown = now;
        // The time shown counts from the song's start, so --start is added in.
        ShowProgress(render.get(), info.songLength,
                     options.startMs / 1000.0 + static_cast<double>(frames) / options.rate);
      }
    }
    if (last) break;
  }
  if (progress) std::fputc('\n', stderr);

  // The real header; frames × frameBytes fits in 32 bits because ParseOptions bounded maxSeconds ×
  // rate × frameBytes.
  WavHeader(header, options.rate, options.floats, static_cast<uint32_t>(frames * frameBytes));
  // errno is kept at once, before later calls can change it.
  bool ok = std::fflush(wav) == 0 && !std::ferror(wav);
  int error = errno;
  // A target that cannot seek keeps the header it got first.
  if (ok && (!through || lseek(fd, 0, SEEK_CUR) >= 0)) {
    // A temporary file always gets the header rewritten; a target written straight through only if
    // it can seek.
    ok = std::fseek(wav, 0, SEEK_SET) == 0 &&
         std::fwrite(header, 1, headerBytes, wav) == headerBytes && std::fflush(wav) == 0;
    error = errno;
  }
  // fclose also closes fd, standard output included; an earlier error is kept rather than
  // replaced.
  if (std::fclose(wav) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // For a temporary file Fail removes it, so the target is left untouched; written straight
  // through, what went out stays.
  if (!ok) {
    return Fail(through ? "xmrender: could not write %s: %s\n"
                        : "xmrender: could not write %s: %s; nothing was written\n",
                options.output, std::strerror(error));
  }
  // The temporary file lies in the target's own directory, so the rename replaces the target in
  // one step.
  if (!through && std::rename(tempPath, output.c_str()) != 0) {
    error = errno;
    return Fail("xmrender: could not write %s: %s; nothing was written\n", options.output,
                std::strerror(error));
  }
  // Cleared so a later signal does not try to remove the renamed file.
  tempExists = 0;
  double seconds = static_cast<double>(frames) / options.rate;
  if (cut) {
    std::fprintf(stderr,
                 "xmrender: the song was cut at the maximum duration of %s (use --max-seconds "
                 "for more)\n",
                 Clock(seconds).c_str());
  }
  if (!options.quiet) {
    const std::string title = Trimmed(info.title);
    std::fprintf(stderr, "xmrender: wrote %s: %s of audio%s%s%s\n", options.output,
                 Clock(seconds).c_str(), title.empty() ? "" : " from \"", title.c_str(),
                 title.empty() ? "" : "\"");
    // --program always renders at 48000 Hz, so OWN_RATE turns the frame into a time.
    if (options.program && course.stepped) {
      const double step = static_cast<double>(course.firstStepFrame) / OWN_RATE;
      std::fprintf(stderr,
                   "xmrender: as the program plays it: first volume step at frame %llu (%s), ",
                   static_cast<unsigned long long>(course.firstStepFrame), Clock(step).c_str());
      // The course has not ended when the maximum duration stopped the render first.
      if (course.ended) {
        std::fprintf(stderr, "end at frame %llu (%s)\n",
                     static_cast<unsigned long long>(course.frames), Clock(seconds).c_str());
      } else {
        std::fprintf(stderr, "no end within the maximum duration\n");
      }
    } else if (options.program) {
      std::fprintf(stderr,
                   "xmrender: the song did not reach order position 24, where the program's fade "
                   "begins\n");
    }
  }
  return 0;
}
