// The device back-end on RtAudio: see device_sound_buffer.h.
#include "platform/device_sound_buffer.h"
#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#ifdef HAVE_RTAUDIO
#include <RtAudio.h>
#endif
#ifdef HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

std::string lastError;

uint64_t NowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Whole frames at 48000 Hz in a number of nanoseconds.
uint64_t FramesIn(uint64_t ns) { return ns * 6 / 125000; }

void RaiseMax(std::atomic<uint64_t>& max, uint64_t value) {
  if (value > max.load(std::memory_order_relaxed)) max.store(value, std::memory_order_relaxed);
}

#ifdef HAVE_ALSA
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

// ALSA's library prints its own complaints (no card, no configuration) on stderr; the
// program says what went wrong in one message of its own instead.
struct QuietAlsa {
  QuietAlsa() {
#ifdef HAVE_ALSA
    snd_lib_error_set_handler(SilentAlsaError);
#endif
  }
  ~QuietAlsa() {
#ifdef HAVE_ALSA
    snd_lib_error_set_handler(nullptr);
#endif
  }
};

}  // namespace

const char* SoundDeviceFailure() { return lastError.c_str(); }

#ifdef HAVE_RTAUDIO

namespace {

const char* ApiLabel(RtAudio::Api api) {
  return api == RtAudio::LINUX_PULSE ? "PulseAudio" : "ALSA";
}

// Asks for real-time scheduling of the calling thread; where the system does not grant it
// the thread keeps its priority. A middling real-time priority: above the sound server's
// own threads and ordinary work, below the system's interrupt threads.
void RaiseCallbackPriority() {
  sched_param param{};
  param.sched_priority = REALTIME_PRIORITY_DEVICE_CALLBACK;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

struct DeviceSoundBuffer::Stream {
  explicit Stream(RtAudio::Api api) : audio(api) { audio.showWarnings(false); }
  RtAudio audio;
  RtAudio::Api api;
  unsigned int frames = DEVICE_CALLBACK_FRAMES;

  static int Callback(void* output, void*, unsigned int frames, double, RtAudioStreamStatus,
                      void* user) {
    auto* buffer = static_cast<DeviceSoundBuffer*>(user);
    uint64_t start = NowNs();
    if (!buffer->firstStartNs_) buffer->firstStartNs_ = start;
    buffer->framesAsked_ += frames;
    // Further ahead of real time than the device's queue and a second: the device is gone
    // and the library calls in a loop. Silence, and end the stream.
    if (buffer->framesAsked_ >
        FramesIn(start - buffer->firstStartNs_) + buffer->queueFrames_ + SOUND_SAMPLE_RATE) {
      std::memset(output, 0, frames * 4u);
      if (!buffer->Lost()) buffer->lostAtNs_.store(start, std::memory_order_release);
      return 2;
    }
    if (buffer->lastStartNs_) {
      uint64_t interval = start - buffer->lastStartNs_;
      if (interval > buffer->maxIntervalNs_.load(std::memory_order_relaxed)) {
        buffer->maxIntervalNs_.store(interval, std::memory_order_relaxed);
        buffer->maxIntervalAt_.store(buffer->callbacks_.load(std::memory_order_relaxed),
                                     std::memory_order_relaxed);
      }
    } else {
      RaiseCallbackPriority();  // once, on the first callback: the library's own request prints
    }
    buffer->lastStartNs_ = start;
    buffer->Render(static_cast<int16_t*>(output), frames);
    RaiseMax(buffer->maxRenderNs_, NowNs() - start);
    buffer->callbacks_.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }

  static void Error(RtAudioError::Type, const std::string&) {}
};

DeviceSoundBuffer::DeviceSoundBuffer() = default;

int32_t DeviceSoundBuffer::GetCurrentPosition(uint32_t* playCursor) {
  if (uint64_t lostAt = lostAtNs_.load(std::memory_order_acquire)) {
    uint64_t due = FramesIn(NowNs() - lostAt);
    uint64_t done = framesSinceLost_.load(std::memory_order_relaxed);
    if (due > done && framesSinceLost_.compare_exchange_strong(done, due))
      Skip(static_cast<uint32_t>((due - done) % (SOUND_BUFFER_BYTES / 4)));
  }
  return StreamSoundBuffer::GetCurrentPosition(playCursor);
}

DeviceSoundBuffer::~DeviceSoundBuffer() {
  if (!stream_) return;
  try {
    // Stopping (rather than closing a running stream) lets the device play out what it was
    // given: the last frames of a song that has just ended are heard.
    if (stream_->audio.isStreamRunning()) stream_->audio.stopStream();
    if (stream_->audio.isStreamOpen()) stream_->audio.closeStream();
  } catch (const std::exception&) {}
}

DeviceCallbackStats DeviceSoundBuffer::Stats() const {
  return {callbacks_.load(std::memory_order_relaxed), maxRenderNs_.load(std::memory_order_relaxed),
          maxIntervalNs_.load(std::memory_order_relaxed),
          maxIntervalAt_.load(std::memory_order_relaxed)};
}

const char* DeviceSoundBuffer::ApiName() const { return stream_ ? ApiLabel(stream_->api) : ""; }

uint32_t DeviceSoundBuffer::CallbackFrames() const { return stream_ ? stream_->frames : 0; }

class DeviceSoundOutput final : public SoundOutput {
 public:
  DeviceSoundOutput(RtAudio::Api api, unsigned int deviceId) : api_(api), deviceId_(deviceId) {}

  int32_t SetCooperativeLevel(void* window, uint32_t level) override {
    window_ = window;
    level_ = level;
    return SOUND_OK;
  }

  int32_t CreateSoundBuffer(const SoundBufferDesc* desc, FxSoundBuffer** result) override {
    if (!desc || !result) return SOUND_ERR_GENERIC;
    const SoundFormat* f = desc->format;
    if (!f || f->formatTag != SOUND_FORMAT_PCM || f->channels != 2 ||
        f->samplesPerSec != SOUND_SAMPLE_RATE || f->bitsPerSample != 16 || f->blockAlign != 4 ||
        desc->bufferBytes != SOUND_BUFFER_BYTES) {
      lastError = "the sound output offers only a 65536-byte buffer of 48000 Hz 16-bit stereo PCM";
      return SOUND_ERR_GENERIC;
    }
    std::unique_ptr<DeviceSoundBuffer> buffer(new DeviceSoundBuffer());
    QuietAlsa quiet;
    try {
      buffer->stream_ = std::make_unique<DeviceSoundBuffer::Stream>(api_);
      DeviceSoundBuffer::Stream& s = *buffer->stream_;
      s.api = api_;
      RtAudio::StreamParameters out;
      out.deviceId = deviceId_;
      out.nChannels = 2;
      RtAudio::StreamOptions options;
      options.numberOfBuffers = DEVICE_QUEUED_BLOCKS;
      options.streamName = "execmusic";
      // With an error callback the library reports a failing stream there instead of
      // throwing on its own thread.
      s.audio.openStream(&out, nullptr, RTAUDIO_SINT16, SOUND_SAMPLE_RATE, &s.frames,
                         &DeviceSoundBuffer::Stream::Callback, buffer.get(), &options,
                         &DeviceSoundBuffer::Stream::Error);
      uint32_t queued = options.numberOfBuffers > DEVICE_QUEUED_BLOCKS ? options.numberOfBuffers
                                                                       : DEVICE_QUEUED_BLOCKS;
      buffer->queueFrames_ = queued * s.frames;
      s.audio.startStream();
    } catch (const std::exception& e) {
      lastError = std::string("cannot open a sound stream on ") + ApiLabel(api_) + ": " + e.what();
      return SOUND_ERR_GENERIC;
    }
    *result = buffer.get();
    buffers_.push_back(std::move(buffer));
    return SOUND_OK;
  }

 private:
  RtAudio::Api api_;
  unsigned int deviceId_;
  void* window_ = nullptr;
  uint32_t level_ = 0;
  std::vector<std::unique_ptr<DeviceSoundBuffer>> buffers_;
};

int32_t CreateSoundOutput(SoundOutput** device) {
  return CreateSoundOutputOn(SOUND_API_PULSE | SOUND_API_ALSA, device);
}

int32_t CreateSoundOutputOn(uint32_t apis, SoundOutput** device) {
  if (!device) return SOUND_ERR_GENERIC;
  std::string reasons;
  for (RtAudio::Api api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA}) {
    if (!(apis & (api == RtAudio::LINUX_PULSE ? SOUND_API_PULSE : SOUND_API_ALSA))) continue;
    QuietAlsa quiet;
    try {
      RtAudio audio(api);
      audio.showWarnings(false);
      if (audio.getCurrentApi() != api) continue;  // not in this build of the library
      unsigned int count = audio.getDeviceCount();
      unsigned int id = count ? audio.getDefaultOutputDevice() : 0;
      if (count && audio.getDeviceInfo(id).outputChannels < 2) {
        for (id = 0; id < count && audio.getDeviceInfo(id).outputChannels < 2; ++id) {}
      }
      if (id < count) {
        *device = new DeviceSoundOutput(api, id);
        lastError.clear();
        return SOUND_OK;
      }
      if (!reasons.empty()) reasons += "; ";
      reasons += api == RtAudio::LINUX_PULSE ? "PulseAudio: no server running, or no output"
                                             : "ALSA: no output device";
    } catch (const std::exception& e) {
      if (!reasons.empty()) reasons += "; ";
      reasons += std::string(ApiLabel(api)) + ": " + e.what();
    }
  }
  lastError = "no sound output (" + reasons + ")";
  return SOUND_ERR_GENERIC;
}

#else  // no audio library in this build

struct DeviceSoundBuffer::Stream {};
DeviceSoundBuffer::DeviceSoundBuffer() = default;
DeviceSoundBuffer::~DeviceSoundBuffer() = default;
DeviceCallbackStats DeviceSoundBuffer::Stats() const { return {0, 0, 0, 0}; }
int32_t DeviceSoundBuffer::GetCurrentPosition(uint32_t* playCursor) {
  return StreamSoundBuffer::GetCurrentPosition(playCursor);
}
const char* DeviceSoundBuffer::ApiName() const { return ""; }
uint32_t DeviceSoundBuffer::CallbackFrames() const { return 0; }

int32_t CreateSoundOutput(SoundOutput** device) { return CreateSoundOutputOn(3, device); }

int32_t CreateSoundOutputOn(uint32_t, SoundOutput**) {
  lastError = "no sound output (this build has no audio library)";
  return SOUND_ERR_GENERIC;
}

#endif
