// The audition module and its playback through the player and the sound output.
#include "tools/patchtool/play.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/sound_output.h"
#include "platform/sound_output_data.h"
#include "player/control.h"
#include "player/xm_layout.h"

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

void U8(std::vector<uint8_t>& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void U16(std::vector<uint8_t>& b, uint32_t v) { U8(b, v), U8(b, v >> 8); }
void U32(std::vector<uint8_t>& b, uint32_t v) { U16(b, v), U16(b, v >> 16); }
void Text(std::vector<uint8_t>& b, const char* s, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) U8(b, *s ? *s++ : 0);
}

}  // namespace

uint8_t ParseModuleNote(const std::string& t) {
  static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (t.size() != 3 || t[0] < 'A' || t[0] > 'G' || (t[1] != '-' && t[1] != '#') || t[2] < '0' || t[2] > '7')
    return 0;
  const int pitch = semitones[t[0] - 'A'] + (t[1] == '#' ? 1 : 0);
  if (t[1] == '#' && (t[0] == 'E' || t[0] == 'B')) return 0;
  return static_cast<uint8_t>(1 + 12 * (t[2] - '0') + pitch);
}

std::vector<uint8_t> AuditionModule(const std::vector<int16_t>& samples, uint8_t note, double& seconds) {
  const double rate = 44100.0 * std::pow(2.0, (note - NOTE_C4) / 12.0);
  seconds = samples.size() / rate;
  // Rows enough for the note and what the output holds back, in patterns of up to 256 rows.
  uint32_t rows = static_cast<uint32_t>(std::ceil((seconds + OUTPUT_DELAY_SECONDS) / ROW_SECONDS)) + 2;
  const uint32_t patterns = (rows + MAX_ROWS - 1) / MAX_ROWS;

  std::vector<uint8_t> m;
  Text(m, "Extended Module: ", XM_ID_BYTES);
  Text(m, "patchtool play", XM_NAME_BYTES);
  U8(m, 0x1A);
  Text(m, "patchtool", XM_TRACKER_BYTES);
  U16(m, 0x0104);
  U32(m, XM_STANDARD_HEADER_SIZE);
  U16(m, patterns);  // song length
  U16(m, 0);         // restart
  U16(m, 1);         // channels
  U16(m, patterns);
  U16(m, 1);  // instruments
  U16(m, 1);  // linear frequencies
  U16(m, SPEED);
  U16(m, BPM);
  for (uint32_t i = 0; i < XM_ORDER_TABLE_BYTES; ++i) U8(m, i < patterns ? i : 0);

  for (uint32_t p = 0; p < patterns; ++p) {
    const uint32_t n = std::min(rows, MAX_ROWS);
    rows -= n;
    U32(m, XM_PATTERN_HEADER_BYTES);
    U8(m, 0);
    U16(m, n);
    U16(m, p == 0 ? n + 2 : n);  // packed bytes
    if (p == 0) U8(m, XM_CELL_PACKED | 3), U8(m, note), U8(m, 1);  // note and instrument
    for (uint32_t r = p == 0 ? 1 : 0; r < n; ++r) U8(m, XM_CELL_PACKED);
  }

  const size_t instrument = m.size();
  U32(m, XM_STANDARD_INSTRUMENT_HEADER_SIZE);
  Text(m, "audition", XM_INSTRUMENT_NAME_BYTES);
  U8(m, 0);
  U16(m, 1);
  U32(m, XM_SAMPLE_HEADER_BYTES);
  m.resize(instrument + XM_STANDARD_INSTRUMENT_HEADER_SIZE, 0);  // every note plays sample 0, no envelopes
  U32(m, static_cast<uint32_t>(2 * samples.size()));
  U32(m, 0);
  U32(m, 0);
  U8(m, 64);  // volume
  U8(m, static_cast<uint8_t>(static_cast<int8_t>(FINETUNE)));
  U8(m, XM_SAMPLE_16BIT);
  U8(m, 128);  // panning
  U8(m, static_cast<uint8_t>(static_cast<int8_t>(RELATIVE_NOTE)));
  U8(m, 0);
  Text(m, "", XM_SAMPLE_NAME_BYTES);
  int16_t previous = 0;
  for (int16_t s : samples) {
    U16(m, static_cast<uint16_t>(s - previous));
    previous = s;
  }
  return m;
}

bool PlayAudition(const std::vector<uint8_t>& module, double seconds, std::string& error) {
  SoundOutput* device = nullptr;
  if (CreateSoundOutput(&device) < 0) return error = std::string("no sound output: ") + SoundDeviceFailure(), false;
  FxSoundBuffer* buffer = nullptr;
  if (device->CreateSoundBuffer(&soundBufferDesc, &buffer) < 0) {
    error = std::string("no sound buffer: ") + SoundDeviceFailure();
    delete device;
    return false;
  }
  if (PlaySong(module.data(), module.size(), SONG_FROM_MEMORY, buffer) < 0) {
    delete device;
    return error = "the player refused the audition module", false;
  }
  // The song holds spare rows after the note, so it is stopped before its order list ends.
  const uint32_t until = static_cast<uint32_t>((seconds + OUTPUT_DELAY_SECONDS) * 1000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 10);
  while (GetPlayTime() < until && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  StopSong();
  delete device;
  return true;
}
