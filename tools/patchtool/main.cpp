// patchtool: assembles Patch text into byte code, disassembles byte code
// into text, and renders Patches to WAV files as module preparation would.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "execmusic/execmusic.h"
#include "synth/patch.h"
#include "synth/patch_text.h"
#include "synth/prepare.h"
#include "tools/patchtool/picture.h"
#include "tools/patchtool/play.h"

namespace {

// Printed to standard output by main when --help, -h or help appears anywhere on the command line;
// the statuses it lists come from UsageError (2) and the per-command functions (0 or 1).
const char* const USAGE = R"(Usage:
  patchtool asm PATCH [-o OUT]       assemble Patch text into byte code
  patchtool disasm PATCH [-o OUT]    disassemble byte code into Patch text
  patchtool render PATCH... -o OUT [--png]
                                     render Patches to WAV files (and pictures)
  patchtool play PATCH [--note NOTE] render a Patch and play it once
  patchtool --help                   show this help
  patchtool --version                show the version

A Patch is read as text when the file holds only printable ASCII, tabs and
line ends, and as byte code otherwise.

asm writes the byte code to OUT, or to standard output when that is not a
terminal. disasm writes the text to OUT or to standard output; every operand
is printed, and assembling the text gives the same bytes. Comment lines note
what the engine would skip (a code that is not an op, an op cut short by the
end of the bytes, bytes after the end).

render renders the Patches in the order given, in one process: the noise
source runs on from one Patch to the next, as when the song's samples are
made at start-up, so a Patch named twice gets different noise the second
time. Each result is written as a WAV file (44100 Hz, mono, 16-bit) of the
samples as they are stored in the module: the normalised output limited to
+-32767 and truncated. With one Patch OUT is the WAV file; with several OUT
is a folder (created when missing) and each WAV is named after its Patch
file. For each Patch it prints n (the sample count), the peak that the
normalisation found (scale = 32767 / peak) and how many samples the
conversion clipped at +-32767. With --png a picture is written beside each
WAV (the same name ending in .png): the waveform over the whole length
(columns holding samples clipped at +-32767 in red) above the spectrogram
(0 to 22050 Hz, -100 to 0 dB of the loudest), titled with the Patch's name,
n, the peak and the clipped count.

play renders the Patch and plays it once through the sound output at the
pitch of a module note: C-4 (the default) plays it as rendered, at 44100 Hz,
C-5 an octave higher. NOTE is written as in a tracker: C-4, C#4, A-3, B-7.

Patch text, one op per line (see synth/patch_text.h):
  length 20        # 1..1024 units of 512 samples; the first line
  envelope target=1 attack=2 decay=30 peakLevel=100
  sine frequency=440 amplitude=20000 ampMod=1
  end              # the last line; comments may follow

Exit status: 0 when everything succeeded, 1 when any Patch failed (the
others are still done), 2 for a wrong command line.
)";

// Prints the problem with a pointer to the help and returns 2, the status for a wrong command
// line, so callers can return its result straight from main.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "patchtool: %s\nRun 'patchtool --help' for usage.\n", what.c_str());
  return 2;
}

// Reads the whole file in binary mode, so bytes come through untranslated; an empty file gives an
// empty vector and true, while one that cannot be opened prints the system error and leaves bytes
// untouched.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "patchtool: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// An empty path means standard output, which is what asm and disasm get without -o; the flush
// makes a failing write show here rather than at exit.
bool WriteFile(const std::string& path, const void* data, size_t size) {
  if (path.empty()) {
    if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "patchtool: cannot write to standard output\n");
      return false;
    }
    return true;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // The stream is closed before it is checked so that a failure while flushing the buffered data
  // also counts as a failed write.
  out.close();
  if (!out) {
    std::fprintf(stderr, "patchtool: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// A Patch from a file, as byte code; text is assembled. Says which form it
// took when the content is bad.
bool LoadPatch(const std::string& path, std::vector<uint8_t>& patch) {
  std::vector<uint8_t> content;
  if (!ReadFile(path, content)) return false;
  // The form is chosen by the content, not the file name; the path is passed to AssemblePatch for
  // its error messages.
  if (LooksLikePatchText(content.data(), content.size())) {
    std::string error;
    if (!AssemblePatch(std::string(content.begin(), content.end()), path, patch, error)) {
      std::fprintf(stderr, "%s\n  (read as Patch text, since the file is printable ASCII)\n",
                   error.c_str());
      return false;
    }
    return true;
  }
  // Byte code is accepted only when PatchRefusalReason returns no reason, and is then moved into
  // patch unchanged.
  const std::string reason = PatchRefusalReason(content.data(), content.size());
  if (!reason.empty()) {
    std::fprintf(stderr,
                 "%s: not a Patch the engine renders: %s\n  (read as byte code, since the file is "
                 "not printable ASCII)\n",
                 path.c_str(), reason.c_str());
    return false;
  }
  patch = std::move(content);
  return true;
}

// Appends v little-endian, low byte first, as RIFF fields are stored: 16 becomes 10 00 00 00.
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Builds a 44-byte canonical WAV header followed by the samples. The RIFF size counts everything
// after its own 8 bytes: for 1000 samples dataBytes is 2000, the RIFF size 2036 and the file 2044
// bytes. The byte rate is SYNTH_RATE * 2 because each mono frame is one 16-bit sample.
std::vector<uint8_t> Wav(const std::vector<int16_t>& samples) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> b;
  for (char c : std::string("RIFF")) b.push_back(static_cast<uint8_t>(c));
  PutU32(b, 36 + dataBytes);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  PutU32(b, 16);
  b.insert(b.end(), {1, 0, 1, 0});  // PCM, mono
  PutU32(b, SYNTH_RATE);
  PutU32(b, SYNTH_RATE * 2);
  b.insert(b.end(), {2, 0, 16, 0});  // block align, bits per sample
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  PutU32(b, dataBytes);
  for (int16_t s : samples) {
    b.push_back(static_cast<uint8_t>(s & 0xFF));
    b.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return b;
}

int Assemble(const std::string& input, const std::string& output) {
  std::vector<uint8_t> content, bytes;
  if (!ReadFile(input, content)) return 1;
  // Content that is not text is refused here rather than guessed at, with a pointer to disasm.
  if (!LooksLikePatchText(content.data(), content.size())) {
    std::fprintf(stderr,
                 "%s: not Patch text (it holds bytes that are not printable ASCII); to read byte "
                 "code use 'patchtool disasm'\n",
                 input.c_str());
    return 1;
  }
  std::string error;
  if (!AssemblePatch(std::string(content.begin(), content.end()), input, bytes, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Checked after assembling, so mistakes in the text are reported even when the output would go
  // to a terminal; this refusal exits with 2 like a command-line error.
  if (output.empty() && isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "patchtool: byte code is binary; give -o OUT or redirect standard output\n");
    return 2;
  }
  return WriteFile(output, bytes.data(), bytes.size()) ? 0 : 1;
}

int Disassemble(const std::string& input, const std::string& output) {
  std::vector<uint8_t> content;
  if (!ReadFile(input, content)) return 1;
  // The empty check keeps an empty file out of the text test, so it always reaches
  // DisassemblePatch whatever LooksLikePatchText says about zero bytes.
  if (!content.empty() && LooksLikePatchText(content.data(), content.size())) {
    std::fprintf(stderr,
                 "%s: this is Patch text already (printable ASCII), not byte code; 'patchtool asm' "
                 "assembles it\n",
                 input.c_str());
    return 1;
  }
  // DisassemblePatch gives text with no failure result here; only the write can fail.
  const std::string text = DisassemblePatch(content.data(), content.size());
  return WriteFile(output, text.data(), text.size()) ? 0 : 1;
}

// A Patch rendered as module preparation would: the stored samples and the figures.
struct Rendered {
  std::vector<int16_t> samples;
  // The peak the normalisation found, as RenderPatch left it in buffers.peak.
  int32_t peak = 0;
  uint32_t clipped = 0;
};

// A negative RenderPatch result means the engine refused the Patch; otherwise each output sample
// is converted to its stored 16-bit form, the clip count is taken from the same outputs, and the
// buffers are released.
bool RenderToSamples(const std::string& input, std::vector<uint8_t>& patch, Rendered& r) {
  SynthBuffers buffers;
  if (RenderPatch(patch.data(), static_cast<uint32_t>(patch.size()), buffers) < 0) {
    std::fprintf(stderr, "%s: the engine refused the Patch\n", input.c_str());
    return false;
  }
  r.samples.resize(buffers.n);
  for (uint32_t i = 0; i < buffers.n; ++i) r.samples[i] = ConvertSample(buffers.output[i]);
  r.clipped = CountClippedSamples(buffers.output, buffers.n);
  r.peak = buffers.peak;
  ReleaseSynthBuffers(buffers);
  return true;
}

int Render(const std::vector<std::string>& inputs, const std::string& output, bool png) {
  namespace fs = std::filesystem;
  // With several Patches OUT is a folder, made up front so that every WAV can go into it; with
  // one, OUT is the WAV file itself.
  const bool folder = inputs.size() > 1;
  if (folder) {
    std::error_code ec;
    fs::create_directories(output, ec);
    if (ec || !fs::is_directory(output)) {
      std::fprintf(stderr, "patchtool: cannot make the folder %s: %s\n", output.c_str(),
                   ec.message().c_str());
      return 1;
    }
  }
  int status = 0;
  // File names already handed out in this run, so two Patches with the same stem never share a
  // file.
  std::set<std::string> used;
  for (const std::string& input : inputs) {
    std::vector<uint8_t> patch;
    // A failing Patch sets status 1 and the loop moves on, so the rest are still rendered.
    if (!LoadPatch(input, patch)) {
      status = 1;
      continue;
    }
    std::string path = output;
    if (folder) {
      // A Patch named twice gets a second file rather than overwriting the first.
      const std::string stem = fs::path(input).stem().string();
      std::string name = stem + ".wav";
      // For a.patch named three times this gives a.wav, a-2.wav and a-3.wav; Patches from
      // different folders with the same stem are numbered the same way. The name is taken before
      // rendering, so it stays taken even when that render fails.
      for (int k = 2; used.count(name); ++k) name = stem + "-" + std::to_string(k) + ".wav";
      used.insert(name);
      path = (fs::path(output) / name).string();
    }
    Rendered r;
    if (!RenderToSamples(input, patch, r)) {
      status = 1;
      continue;
    }
    std::printf("%s: n=%zu peak=%d clipped=%u -> %s\n", input.c_str(), r.samples.size(), r.peak,
                r.clipped, path.c_str());
    // Flushed so the report line appears before any message the writes below print to standard
    // error.
    std::fflush(stdout);
    const std::vector<uint8_t> wav = Wav(r.samples);
    if (!WriteFile(path, wav.data(), wav.size())) status = 1;
    if (png) {
      PatchPicture picture;
      picture.title = fs::path(input).stem().string() + "   n=" + std::to_string(r.samples.size()) +
                      "   peak=" + std::to_string(r.peak) +
                      "   clipped=" + std::to_string(r.clipped);
      // The samples are moved, not copied, since the WAV has already been built from them and r is
      // not used again.
      picture.samples = std::move(r.samples);
      std::string error;
      // The picture goes beside the WAV under the same name: out/a-2.wav gives out/a-2.png.
      if (!WritePatchPicture(picture, fs::path(path).replace_extension(".png").string(), error)) {
        std::fprintf(stderr, "patchtool: %s\n", error.c_str());
        status = 1;
      }
    }
  }
  return status;
}

int Play(const std::string& input, const std::string& noteText) {
  // The note is checked before the file is read, so a bad --note exits with 2 without touching the
  // Patch; ParseModuleNote returns 0 for anything it does not accept.
  const uint8_t note = ParseModuleNote(noteText);
  if (note == 0)
    return UsageError("--note takes a note such as C-4, C#4 or A-3 (C-0 to B-7), not '" + noteText +
                      "'");
  std::vector<uint8_t> patch;
  if (!LoadPatch(input, patch)) return 1;
  Rendered r;
  if (!RenderToSamples(input, patch, r)) return 1;
  double seconds = 0;
  // AuditionModule also sets seconds, the time the sample takes at the chosen note, which is
  // printed and then bounds the wait in PlayAudition.
  const std::vector<uint8_t> module = AuditionModule(r.samples, note, seconds);
  std::printf("%s: n=%zu peak=%d clipped=%u, playing at %s for %.2f s\n", input.c_str(),
              r.samples.size(), r.peak, r.clipped, noteText.c_str(), seconds);
  std::fflush(stdout);
  std::string error;
  if (!PlayAudition(module, seconds, error)) {
    std::fprintf(stderr, "patchtool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --help and --version are looked for among all arguments before anything else, so they win over
  // any error in the rest of the command line.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h" || a == "help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("patchtool %s\n", ExecMusicVersion());
      return 0;
    }
  }
  if (args.empty()) return UsageError("no command given");
  const std::string command = args[0];
  std::vector<std::string> inputs;
  std::string output;
  bool haveOutput = false, png = false;
  std::string note;
  // Every argument after the command is an option or an input; --png counts only for render and
  // --note only for play, so elsewhere they fall through to the unknown-option error.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--png" && command == "render") {
      png = true;
    } else if (args[i] == "--note" && command == "play") {
      if (i + 1 == args.size()) return UsageError("--note needs a note such as C-4");
      note = args[++i];
    } else if (args[i] == "-o") {
      if (i + 1 == args.size()) return UsageError("-o needs a file or folder name");
      if (haveOutput) return UsageError("-o given twice");
      output = args[++i];
      haveOutput = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return UsageError("unknown option " + args[i]);
    } else {
      inputs.push_back(args[i]);
    }
  }
  if (command == "asm" || command == "disasm") {
    if (inputs.size() != 1) return UsageError(command + " takes exactly one Patch file");
    return command == "asm" ? Assemble(inputs[0], output) : Disassemble(inputs[0], output);
  }
  if (command == "render") {
    if (inputs.empty()) return UsageError("render needs at least one Patch file");
    if (!haveOutput)
      return UsageError("render needs -o OUT (a WAV file, or a folder for several Patches)");
    return Render(inputs, output, png);
  }
  if (command == "play") {
    if (inputs.size() != 1) return UsageError("play takes exactly one Patch file");
    if (haveOutput) return UsageError("play writes no file; use render -o for that");
    return Play(inputs[0], note.empty() ? "C-4" : note);
  }
  return UsageError("unknown command '" + command + "'");
}
