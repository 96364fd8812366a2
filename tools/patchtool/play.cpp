// The audition module and its playback through the player and the sound output.
#include "tools/patchtool/play.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "execmusic/control.h"
#include "execmusic/output.h"
#include "player/xm_layout.h"
#include "player/xm_writer.h"

namespace {

// A sample played at C-4 with relative note 0 and finetune 0 runs at 8363 Hz; the tuning
// that brings it to 44100 Hz, 28.77 semitones up, is stored as a whole note and 1/128ths.
const double RATE_SEMITONES = 12.0 * std::log2(44100.0 / 8363.0);
const int RELATIVE_NOTE = static_cast<int>(std::floor(RATE_SEMITONES + 0.5));
const int FINETUNE = static_cast<int>(std::floor((RATE_SEMITONES - RELATIVE_NOTE) * 128 + 0.5));
constexpr uint8_t NOTE_C4 = 49;
constexpr uint32_t SPEED = 31, BPM = 125;  // rows of 31 ticks of 960 frames: 0.62 s
constexpr double ROW_SECONDS = SPEED * 120000.0 / BPM / 48000.0;
constexpr uint32_t MAX_ROWS = 256;
// Rendered ahead of what is heard: the ring of 16 blocks and the device's queue.
constexpr double OUTPUT_DELAY_SECONDS = 0.6;

}  // namespace

uint8_t ParseModuleNote(const std::string& t) {
  static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (t.size() != 3 || t[0] < 'A' || t[0] > 'G' || (t[1] != '-' && t[1] != '#') || t[2] < '0' ||
      t[2] > '7')
    return 0;
  const int pitch = semitones[t[0] - 'A'] + (t[1] == '#' ? 1 : 0);
  if (t[1] == '#' && (t[0] == 'E' || t[0] == 'B')) return 0;
  return static_cast<uint8_t>(1 + 12 * (t[2] - '0') + pitch);
}

std::vector<uint8_t> AuditionModule(const std::vector<int16_t>& samples, uint8_t note,
                                    double& seconds) {
  const double rate = 44100.0 * std::pow(2.0, (note - NOTE_C4) / 12.0);
  seconds = samples.size() / rate;
  // Rows enough for the note and what the output holds back, in patterns of up to 256 rows.
  uint32_t rows =
      static_cast<uint32_t>(std::ceil((seconds + OUTPUT_DELAY_SECONDS) / ROW_SECONDS)) + 2;
  const uint32_t patterns = (rows + MAX_ROWS - 1) / MAX_ROWS;

  std::vector<uint8_t> m;
  XmWriter w(m);
  uint8_t orders[XM_ORDER_TABLE_BYTES] = {};
  for (uint32_t i = 0; i < patterns && i < XM_ORDER_TABLE_BYTES; ++i)
    orders[i] = static_cast<uint8_t>(i);
  XmHeaderFields header;
  header.name = "patchtool play";
  header.tracker = "patchtool";
  header.songLength = header.patterns = static_cast<uint16_t>(patterns);
  header.channels = 1;
  header.instruments = 1;
  header.tempo = SPEED;
  header.bpm = BPM;
  header.orders = orders;
  header.orderCount = XM_ORDER_TABLE_BYTES;
  WriteXmHeader(w, header);

  for (uint32_t p = 0; p < patterns; ++p) {
    const uint32_t n = std::min(rows, MAX_ROWS);
    rows -= n;
    WriteXmPatternHeader(w, n, p == 0 ? n + 2 : n);  // one byte an empty row, the note's three
    for (uint32_t r = 0; r < n; ++r) {
      const bool first = p == 0 && r == 0;  // the note with its instrument, then empty rows
      PackXmCell(w, PatternCell{first ? note : uint8_t{0}, uint8_t{first}, 0, 0, 0});
    }
  }

  XmInstrumentFields instrument;  // every note plays sample 0, no envelopes
  instrument.name = "audition";
  instrument.sampleCount = 1;
  WriteXmInstrumentHeader(w, instrument);
  XmSampleFields sample;
  sample.length = static_cast<uint32_t>(2 * samples.size());
  sample.finetune = static_cast<int8_t>(FINETUNE);
  sample.type = XM_SAMPLE_16BIT;
  sample.relativeNote = static_cast<int8_t>(RELATIVE_NOTE);
  WriteXmSampleHeader(w, sample);
  WriteXmDeltas16(w, samples.data(), samples.size());
  return m;
}

bool PlayAudition(const std::vector<uint8_t>& module, double seconds, std::string& error) {
  SoundBuffer* output = OpenSoundOutput(SOUND_OUTPUT_DEVICE);
  if (output == nullptr) return error = SoundOutputError(), false;
  if (PlaySong(module.data(), module.size(), SONG_FROM_MEMORY, output) < 0) {
    CloseSoundOutput(output);
    return error = "the player refused the audition module", false;
  }
  // The song holds spare rows after the note, so it is stopped before its order list ends.
  const uint32_t until = static_cast<uint32_t>((seconds + OUTPUT_DELAY_SECONDS) * 1000);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 10);
  while (GetPlayTime() < until && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CloseSoundOutput(output);  // stops the song first
  return true;
}
