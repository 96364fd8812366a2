// The sound output on this machine's audio stack (PulseAudio through its own client library
// first, ALSA through RtAudio when no PulseAudio server runs): CreateSoundOutput of
// sound_output.h, and the device's buffer, a StreamSoundBuffer whose Render is the device's
// callback, 1024 frames at a time, from the moment the buffer is made until it is destroyed.
// On ALSA the callback also renders silence while the buffer is stopped; on PulseAudio
// nothing is written then, and Play writes at once what the server has asked for.
//
// A device that goes away while the program runs (the sound server ends) shows as a failed
// stream on PulseAudio, and on ALSA as a callback asking for audio faster than real time, by
// more than its queue and a second. The buffer then ends the stream and from there on its cursor
// follows the clock, silently, so the music's timing and whatever waits on it go on.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/stream_sound_buffer.h"

constexpr uint32_t DEVICE_CALLBACK_FRAMES = 1024;
// Blocks queued in the audio server or driver: the output latency is about this many
// callbacks (8 × 21.3 ms).
constexpr uint32_t DEVICE_QUEUED_BLOCKS = 8;
// The blocks PulseAudio's server holds (6 x 21.3 ms), about the latency the stream had
// through RtAudio. What it holds when the process ends is not heard, and the program ends
// when its cursor reaches the song's last order, so a longer queue would cut the song's end
// short.
constexpr uint32_t PULSE_QUEUED_BLOCKS = 6;

// Which audio APIs CreateSoundOutputOn may use; CreateSoundOutput tries both, PulseAudio
// first.
constexpr uint32_t SOUND_API_PULSE = 1;
constexpr uint32_t SOUND_API_ALSA = 2;
int32_t CreateSoundOutputOn(uint32_t apis, SoundOutput** device);

// What the callback has seen, for diagnostics.
struct DeviceCallbackStats {
  uint64_t callbacks;
  uint64_t maxRenderNs;    // longest time spent in one callback
  uint64_t maxIntervalNs;  // longest time between the starts of two callbacks
  uint64_t maxIntervalAt;  // the number of the callback that ended it
};

class DeviceSoundBuffer final : public StreamSoundBuffer {
 public:
  ~DeviceSoundBuffer()
      override;  // stops the stream, which plays out what it was given, and closes it

  DeviceCallbackStats Stats() const;
  // "PulseAudio" or "ALSA".
  const char* ApiName() const;
  // Frames per callback the device agreed to.
  uint32_t CallbackFrames() const;
  // Whether the device has gone away.
  bool Lost() const { return lostAtNs_.load(std::memory_order_acquire) != 0; }

  // While the device is lost, the cursor follows the clock.
  int32_t GetCurrentPosition(uint32_t* playCursor) override;
  // Starts the stream's writes where the back-end holds them while stopped.
  int32_t Play(uint32_t flags) override;
  // A cursor set while stopped makes the next Play start afresh from it.
  int32_t SetCurrentPosition(uint32_t position) override;

  struct Stream;
  struct PulseStream;

 private:
  friend class DeviceSoundOutput;
  DeviceSoundBuffer();

  // Renders one block for the device, keeping the statistics.
  void Feed(int16_t* out, uint32_t frames);
  static int RtAudioCallback(void* output, void* input, unsigned int frames, double time,
                             unsigned int status, void* user);

  std::unique_ptr<Stream> stream_;
  std::atomic<uint64_t> callbacks_{0};
  std::atomic<uint64_t> maxRenderNs_{0};
  std::atomic<uint64_t> maxIntervalNs_{0};
  std::atomic<uint64_t> maxIntervalAt_{0};
  uint64_t lastStartNs_ = 0;   // the callback's alone
  uint64_t firstStartNs_ = 0;  // the callback's alone
  uint64_t framesAsked_ = 0;   // the callback's alone
  uint64_t queueFrames_ = 0;   // set before the stream starts
  std::atomic<uint64_t> lostAtNs_{0};
  std::atomic<uint64_t> framesSinceLost_{0};  // how far the clock has moved the cursor
  std::atomic<bool> restart_{false};
};
