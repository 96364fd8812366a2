// soundcheck: plays a known signal through the program's sound output, the way the program
// streams its music, and checks a recording of the output against what should come out.
//
//   soundcheck play [--dry] [--alsa] [--seconds S] [--expect FILE]
//       Opens the sound device, fills the ring with the signal, sets up the effects chain
//       (which starts the buffer; --dry plays without effects) and keeps the ring full for
//       S seconds (default 2), then stops. --alsa opens the device through ALSA only. With
//       --expect, writes what the output should be (the signal through a chain of its own) as raw
//       16-bit stereo. When the device goes away meanwhile, it plays on silently and says so at the
//       end.
//   soundcheck compare EXPECTED RECORDED
//       Both raw 48000 Hz 16-bit stereo. Checks by the end-to-end tests' one rule
//       (recording_match.h) that the recording holds the expected frames from their first
//       sound on, with silence after them.
//
// Exit code 0 when all went well, 1 otherwise, with the reason on stderr.
#include <sys/resource.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/sound_device.h"
#include "platform/effects/effects_chain.h"
#include "platform/posix/device_sound_buffer.h"
#include "tools/soundcheck/recording_match.h"

namespace {

// Frame n of the test signal: two tones with noise, loud enough to drive the compressor,
// never silent at frame 0.
void SignalFrame(uint32_t n, int16_t* lr) {
  uint32_t h = (n + 1) * 2654435761u;
  h ^= h >> 15;
  double t = n / 48000.0;
  lr[0] = static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 440 * t)) +
                               static_cast<int>(h % 2001) - 1000);
  lr[1] = static_cast<int16_t>(std::lround(7000 * std::cos(2 * M_PI * 661 * t)) +
                               static_cast<int>((h >> 11) % 2001) - 1000);
}

void WriteSegment(SoundBuffer* buffer, uint32_t segment, uint32_t block) {
  void* region;
  uint32_t bytes;
  if (buffer->Lock(segment * SOUND_SEGMENT_BYTES, SOUND_SEGMENT_BYTES, &region, &bytes) < 0) return;
  int16_t* out = static_cast<int16_t*>(region);
  for (uint32_t i = 0; i < bytes / 4; ++i) SignalFrame(block * 1024 + i, out + 2 * i);
  buffer->Unlock(region, bytes);
}

double RealtimeSeconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int32_t CreateAlsaOutput(SoundOutput** device) {
  return CreateSoundOutputOn(SOUND_API_ALSA, device);
}

int Play(bool dry, double seconds, const char* expectPath) {
  auto t0 = std::chrono::steady_clock::now();
  if (OpenSoundDevice(nullptr) < 0) {
    std::fprintf(stderr, "soundcheck: %s\n", SoundDeviceError());
    return 1;
  }
  auto* device = dynamic_cast<DeviceSoundBuffer*>(soundBuffer);
  std::printf(
      "opened %s in %.1f ms, %u frames per callback\n", device ? device->ApiName() : "?",
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
      device ? device->CallbackFrames() : 0);

  uint64_t callbacksAtPlay = device ? device->Stats().callbacks : 0;
  // The ring starts full, as the player leaves it before playback starts.
  uint32_t block = 0;
  for (; block < 16; ++block) WriteSegment(soundBuffer, block, block);
  if (dry) {
    soundBuffer->Play(SOUND_PLAY_LOOPING);
  } else if (SetupEffects(soundBuffer) < 0) {
    std::fprintf(stderr, "soundcheck: the effects chain could not be set\n");
    return 1;
  }
  std::printf("play at %.6f\n", RealtimeSeconds());
  std::printf("callbacks before play %llu\n", static_cast<unsigned long long>(callbacksAtPlay));
  std::fflush(stdout);  // a test waits for these lines to know that the buffer plays

  // Keep the ring full, polling the cursor every 5 ms.
  auto* stream = dynamic_cast<StreamSoundBuffer*>(soundBuffer);
  auto playAt = std::chrono::steady_clock::now();
  double firstRead = -1;
  uint32_t renderBlock = 0;
  auto end = playAt + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (firstRead < 0 && stream && stream->FramesPlayed() > 0)
      firstRead =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - playAt)
              .count();
    uint32_t cursor = 0;
    soundBuffer->GetCurrentPosition(&cursor);
    uint32_t c = (cursor / SOUND_SEGMENT_BYTES) & 15;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (renderBlock != c) {
      WriteSegment(soundBuffer, renderBlock, block++);
      renderBlock = (renderBlock + 1) & 15;
    }
  }
  soundBuffer->Stop();
  // A callback in flight at the Stop still delivers its block, and the blocks queued in the
  // audio server still play: wait for them before the program ends and drops the stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  uint64_t frames = stream ? stream->FramesPlayed() : 0;
  std::printf("played %llu frames; the first block was read %.0f ms after Play\n",
              static_cast<unsigned long long>(frames), firstRead);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("refilled %u blocks; %.2f s of processor time\n", block - 16,
              usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
  if (device) {
    DeviceCallbackStats s = device->Stats();
    std::printf("callbacks %llu, longest %.3f ms, longest gap %.1f ms before callback %llu\n",
                static_cast<unsigned long long>(s.callbacks), s.maxRenderNs / 1e6,
                s.maxIntervalNs / 1e6, static_cast<unsigned long long>(s.maxIntervalAt));
  }

  if (device && device->Lost()) {
    std::fprintf(stderr, "soundcheck: the sound device went away while playing\n");
    return 1;
  }
  if (expectPath) {
    EffectsChain chain;
    if (!dry) {
      SetProgramEffects(chain);
    }
    uint32_t callbackFrames = device ? device->CallbackFrames() : 1024;
    std::vector<int16_t> expected(frames * 2);
    for (uint64_t n = 0; n < frames; ++n) SignalFrame(static_cast<uint32_t>(n), &expected[2 * n]);
    for (uint64_t n = 0; n < frames; n += callbackFrames)
      chain.Process(&expected[2 * n], &expected[2 * n],
                    static_cast<uint32_t>(std::min<uint64_t>(callbackFrames, frames - n)));
    FILE* f = std::fopen(expectPath, "wb");
    if (!f || std::fwrite(expected.data(), 2, expected.size(), f) != expected.size() ||
        std::fclose(f) != 0) {
      std::fprintf(stderr, "soundcheck: cannot write %s\n", expectPath);
      return 1;
    }
  }
  return 0;
}

bool ReadRaw(const char* path, std::vector<int16_t>* samples) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  int16_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 2, 4096, f)) > 0) samples->insert(samples->end(), buf, buf + n);
  std::fclose(f);
  samples->resize(samples->size() & ~size_t{1});
  return true;
}

int Compare(const char* expectedPath, const char* recordedPath) {
  std::vector<int16_t> expected, recorded;
  if (!ReadRaw(expectedPath, &expected) || !ReadRaw(recordedPath, &recorded)) {
    std::fprintf(stderr, "soundcheck: cannot read %s or %s\n", expectedPath, recordedPath);
    return 1;
  }
  // The whole signal from its first sound, with silence after it.
  const MatchResult m =
      MatchRecording(expected.data(), expected.size() / 2, recorded.data(), recorded.size() / 2,
                     MatchOptions{0, MATCH_STREAM_END, true});
  if (!m.ok) {
    std::fprintf(stderr, "soundcheck: %s\n", m.why.c_str());
    return 1;
  }
  std::printf("%s\n", m.Summary().c_str());
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: soundcheck play [--dry] [--alsa] [--seconds S] [--expect FILE]\n"
               "       soundcheck compare EXPECTED.raw RECORDED.raw\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (!std::strcmp(argv[1], "compare")) return argc == 4 ? Compare(argv[2], argv[3]) : Usage();
  if (std::strcmp(argv[1], "play")) return Usage();
  bool dry = false;
  double seconds = 2;
  const char* expect = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--dry")) {
      dry = true;
    } else if (!std::strcmp(argv[i], "--alsa")) {
      soundOutputCreate = CreateAlsaOutput;
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--expect") && i + 1 < argc) {
      expect = argv[++i];
    } else {
      return Usage();
    }
  }
  return Play(dry, seconds, expect);
}
