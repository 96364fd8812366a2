// playcheck: plays a module through the program's sound output the way the program does
// (the device, the reverb and compressor chain, PlaySong and its render thread), and writes
// what should come out: the same module rendered block by block with no device and passed
// through a chain of its own. A recording of the output compares with it by
// `soundcheck compare`.
//
//   playcheck FILE.xm SECONDS EXPECTED.raw
//
// Exit code 0 when all went well, 1 otherwise, with the reason on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "app/sound_device.h"
#include "execmusic/control.h"
#include "execmusic/song_render.h"
#include "platform/posix/device_sound_buffer.h"
#include "platform/stream_sound_buffer.h"

namespace {

// The module's first `frames` frames as the offline render gives them through the program's
// reverb and compressor.
bool RenderExpected(const char* path, uint64_t frames, std::vector<int16_t>* out) {
  char error[256];
  SongRender* render =
      OpenSongRender(path, 0, SONG_FROM_FILE | SONG_RENDER_EFFECTS, error, sizeof error);
  if (render == nullptr) {
    std::fprintf(stderr, "playcheck: cannot load %s: %s\n", path, error);
    return false;
  }
  out->assign(frames * 2, 0);
  for (uint64_t n = 0; n < frames;) {
    uint32_t count = static_cast<uint32_t>(frames - n < 65536 ? frames - n : 65536);
    RenderSongFrames(render, &(*out)[2 * n], count);
    n += count;
  }
  CloseSongRender(render);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: playcheck FILE.xm SECONDS EXPECTED.raw\n");
    return 1;
  }
  const char* path = argv[1];
  double seconds = std::atof(argv[2]);
  const char* expectedPath = argv[3];

  if (OpenSoundDevice(nullptr) < 0) {
    std::fprintf(stderr, "playcheck: %s\n", SoundDeviceError());
    return 1;
  }
  if (SetupEffects(soundBuffer) < 0) {
    std::fprintf(stderr, "playcheck: the effects chain could not be set\n");
    return 1;
  }
  auto* stream = dynamic_cast<StreamSoundBuffer*>(soundBuffer);
  auto* device = dynamic_cast<DeviceSoundBuffer*>(soundBuffer);
  if (stream == nullptr || device == nullptr) {
    std::fprintf(stderr, "playcheck: the sound output is not the device back-end\n");
    return 1;
  }
  // The set-up leaves the buffer playing silence: rewind it, so that the song is heard from
  // its first block on, as the offline rendering has it.
  soundBuffer->Stop();
  soundBuffer->SetCurrentPosition(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  uint64_t before = stream->FramesPlayed();
  if (PlaySong(path, 0, SONG_FROM_FILE, soundBuffer) < 0) {
    std::fprintf(stderr, "playcheck: cannot play %s\n", path);
    return 1;
  }
  std::printf("playing \"%s\"\n", GetSongTitle());
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::printf("at the stop: order %u row %u, %u ms\n", GetRowOrder() >> 16, GetRowOrder() & 0xFFFF,
              GetPlayTime());
  StopSong();
  // A callback in flight at the stop still delivers its block, and the server still plays
  // what it holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  uint64_t frames = stream->FramesPlayed() - before;
  std::printf("played %llu frames\n", static_cast<unsigned long long>(frames));
  if (device->Lost()) {
    std::fprintf(stderr, "playcheck: the sound device went away while playing\n");
    return 1;
  }

  std::vector<int16_t> expected;
  if (!RenderExpected(path, frames, &expected)) return 1;
  FILE* file = std::fopen(expectedPath, "wb");
  if (file == nullptr ||
      std::fwrite(expected.data(), 2, expected.size(), file) != expected.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "playcheck: cannot write %s\n", expectedPath);
    return 1;
  }
  return 0;
}
