// The device back-end on RtAudio: see device_sound_buffer.h.
#include "platform/posix/device_sound_buffer.h"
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
#ifdef HAVE_PULSE
#include <pulse/pulseaudio.h>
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

// What a back-end's stream offers the buffer. Destroying it stops the stream, which plays
// out what it was given, and closes it.
struct DeviceSoundBuffer::Stream {
  virtual ~Stream() = default;
  virtual const char* Api() const = 0;
  virtual uint32_t Frames() const = 0;
  // The buffer has started playing; `restart`: from a cursor set while it was stopped.
  virtual void Started(bool /*restart*/) {}
};

void DeviceSoundBuffer::Feed(int16_t* out, uint32_t frames) {
  const uint64_t start = NowNs();
  if (lastStartNs_) {
    uint64_t interval = start - lastStartNs_;
    if (interval > maxIntervalNs_.load(std::memory_order_relaxed)) {
      maxIntervalNs_.store(interval, std::memory_order_relaxed);
      maxIntervalAt_.store(callbacks_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
  }
  lastStartNs_ = start;
  Render(out, frames);
  RaiseMax(maxRenderNs_, NowNs() - start);
  callbacks_.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// RtAudio's stream: the library's thread calls for DEVICE_CALLBACK_FRAMES frames at a time
// and writes them to the device, which queues DEVICE_QUEUED_BLOCKS of them.
struct RtAudioStream final : DeviceSoundBuffer::Stream {
  explicit RtAudioStream(RtAudio::Api api) : audio(api), api(api) { audio.showWarnings(false); }
  ~RtAudioStream() override {
    try {
      // Stopping (rather than closing a running stream) lets the device play out what it was
      // given: the last frames of a song that has just ended are heard.
      if (audio.isStreamRunning()) audio.stopStream();
      if (audio.isStreamOpen()) audio.closeStream();
    } catch (const std::exception&) {}
  }
  const char* Api() const override { return ApiLabel(api); }
  uint32_t Frames() const override { return frames; }

  RtAudio audio;
  RtAudio::Api api;
  unsigned int frames = DEVICE_CALLBACK_FRAMES;
  bool raised = false;

  static void Error(RtAudioError::Type, const std::string&) {}
};

}  // namespace

int DeviceSoundBuffer::RtAudioCallback(void* output, void*, unsigned int frames, double,
                                       unsigned int, void* user) {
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
  auto& stream = static_cast<RtAudioStream&>(*buffer->stream_);
  if (!stream.raised) {
    stream.raised = true;
    RaiseCallbackPriority();  // once, on the first callback: the library's own request prints
  }
  buffer->Feed(static_cast<int16_t*>(output), frames);
  return 0;
}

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

DeviceSoundBuffer::~DeviceSoundBuffer() { stream_.reset(); }

int32_t DeviceSoundBuffer::Play(uint32_t flags) {
  const bool wasPlaying = IsPlaying();
  const int32_t result = StreamSoundBuffer::Play(flags);
  const bool restart = restart_.exchange(false);
  if (result == SOUND_OK && !wasPlaying && stream_) stream_->Started(restart);
  return result;
}

int32_t DeviceSoundBuffer::SetCurrentPosition(uint32_t position) {
  const int32_t result = StreamSoundBuffer::SetCurrentPosition(position);
  if (result == SOUND_OK && !IsPlaying()) restart_.store(true);
  return result;
}

DeviceCallbackStats DeviceSoundBuffer::Stats() const {
  return {callbacks_.load(std::memory_order_relaxed), maxRenderNs_.load(std::memory_order_relaxed),
          maxIntervalNs_.load(std::memory_order_relaxed),
          maxIntervalAt_.load(std::memory_order_relaxed)};
}

const char* DeviceSoundBuffer::ApiName() const { return stream_ ? stream_->Api() : ""; }

uint32_t DeviceSoundBuffer::CallbackFrames() const { return stream_ ? stream_->Frames() : 0; }

#ifdef HAVE_PULSE

namespace {

// A connection to the PulseAudio server, with the client library's one thread (its threaded
// main loop), on which the server's requests for audio are answered.
struct PulseConnection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  ~PulseConnection() {
    if (context) {
      pa_threaded_mainloop_lock(loop);
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      pa_threaded_mainloop_unlock(loop);
    }
    if (loop) {
      pa_threaded_mainloop_stop(loop);
      pa_threaded_mainloop_free(loop);
    }
  }

  // Waits, with the loop locked, until an operation has finished (or the connection failed,
  // which cancels it).
  void Wait(pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
  }

  static void Signal(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
};

void SignalDone(pa_stream*, int, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Connects to the server, which must have a default output. Null, with the reason, when
// there is none.
std::shared_ptr<PulseConnection> ConnectPulse(std::string* reason) {
  auto pulse = std::make_shared<PulseConnection>();
  pulse->loop = pa_threaded_mainloop_new();
  if (!pulse->loop) {
    *reason = "PulseAudio: out of memory";
    return nullptr;
  }
  pulse->context = pa_context_new(pa_threaded_mainloop_get_api(pulse->loop), "execmusic");
  if (!pulse->context) {
    *reason = "PulseAudio: out of memory";
    return nullptr;
  }
  pa_context_set_state_callback(pulse->context, PulseConnection::Signal, pulse->loop);
  if (pa_context_connect(pulse->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
      pa_threaded_mainloop_start(pulse->loop) < 0) {
    *reason = "PulseAudio: no server running, or no output";
    return nullptr;
  }
  pa_threaded_mainloop_lock(pulse->loop);
  pa_context_state_t state;
  while ((state = pa_context_get_state(pulse->context)) != PA_CONTEXT_READY &&
         PA_CONTEXT_IS_GOOD(state))
    pa_threaded_mainloop_wait(pulse->loop);
  bool hasOutput = false;
  if (state == PA_CONTEXT_READY) {
    struct Query {
      pa_threaded_mainloop* loop;
      bool* hasOutput;
    } query{pulse->loop, &hasOutput};
    pulse->Wait(pa_context_get_server_info(
        pulse->context,
        [](pa_context*, const pa_server_info* info, void* user) {
          auto* q = static_cast<Query*>(user);
          *q->hasOutput = info && info->default_sink_name && *info->default_sink_name;
          pa_threaded_mainloop_signal(q->loop, 0);
        },
        &query));
  }
  pa_threaded_mainloop_unlock(pulse->loop);
  if (!hasOutput) {
    *reason = "PulseAudio: no server running, or no output";
    return nullptr;
  }
  return pulse;
}

}  // namespace

// The stream on PulseAudio: the server asks for audio (a queue of PULSE_QUEUED_BLOCKS
// blocks, asked for a block at a time) and the library's thread renders it in its write
// callback, a block of DEVICE_CALLBACK_FRAMES at a time, with no thread of our own. While
// the buffer is stopped nothing is written, so the server holds no silence ahead of the
// first block: Play writes what the server asked for meanwhile at once, and a Play from a
// cursor set while stopped first drops what the server still holds (the silence, or the end
// of what played before), so the first frame heard is the one at the cursor.
//
// Render runs on the library's thread or, in Play, on the controlling thread; always with
// the library's loop locked, so one at a time.
struct DeviceSoundBuffer::PulseStream final : DeviceSoundBuffer::Stream {
  static constexpr size_t BLOCK_BYTES = DEVICE_CALLBACK_FRAMES * 4;

  PulseStream(std::shared_ptr<PulseConnection> connection, DeviceSoundBuffer& owner)
      : pulse(std::move(connection)), buffer(owner) {}

  ~PulseStream() override {
    if (!stream) return;
    pa_threaded_mainloop_lock(pulse->loop);
    closing = true;
    // What was given plays out: the last frames of a song that has just ended are heard.
    if (pa_stream_get_state(stream) == PA_STREAM_READY)
      pulse->Wait(pa_stream_drain(stream, SignalDone, pulse->loop));
    // The library keeps the stream until the server confirms its end: no callback may
    // reach this object after it.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    pa_threaded_mainloop_unlock(pulse->loop);
  }

  const char* Api() const override { return "PulseAudio"; }
  uint32_t Frames() const override { return DEVICE_CALLBACK_FRAMES; }

  void Started(bool restart) override {
    pa_threaded_mainloop_lock(pulse->loop);
    if (restart && pa_stream_get_state(stream) == PA_STREAM_READY) {
      if (pa_operation* op = pa_stream_flush(stream, nullptr, nullptr)) pa_operation_unref(op);
    }
    Fill();
    pa_threaded_mainloop_unlock(pulse->loop);
  }

  // Opens the stream; false with the reason when the server refuses it.
  bool Open(std::string* reason) {
    pa_threaded_mainloop_lock(pulse->loop);
    const pa_sample_spec format{PA_SAMPLE_S16LE, SOUND_SAMPLE_RATE, 2};
    stream = pa_stream_new(pulse->context, "execmusic", &format, nullptr);
    bool ready = false;
    if (stream) {
      pa_stream_set_state_callback(stream, StateChanged, this);
      pa_stream_set_write_callback(stream, Requested, this);
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.tlength = PULSE_QUEUED_BLOCKS * BLOCK_BYTES;
      attr.prebuf = BLOCK_BYTES;
      attr.minreq = BLOCK_BYTES;
      attr.fragsize = static_cast<uint32_t>(-1);
      if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) ==
          0) {
        pa_stream_state_t state;
        while ((state = pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
          pa_threaded_mainloop_wait(pulse->loop);
        ready = state == PA_STREAM_READY;
      }
    }
    if (!ready) {
      *reason = pa_strerror(pa_context_errno(pulse->context));
      if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
      }
    }
    pa_threaded_mainloop_unlock(pulse->loop);
    return ready;
  }

  // Writes whole blocks while the server asks for them and the buffer plays.
  void Fill() {
    if (closing || pa_stream_get_state(stream) != PA_STREAM_READY) return;
    size_t wanted = pa_stream_writable_size(stream);
    while (wanted != static_cast<size_t>(-1) && wanted >= BLOCK_BYTES && buffer.IsPlaying()) {
      buffer.Feed(block, DEVICE_CALLBACK_FRAMES);
      if (pa_stream_write(stream, block, BLOCK_BYTES, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      wanted -= BLOCK_BYTES;
    }
  }

  static void Requested(pa_stream*, size_t, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    if (!s->raised) {
      s->raised = true;
      RaiseCallbackPriority();  // the library's thread, once
    }
    s->Fill();
  }

  static void StateChanged(pa_stream* stream, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // The server has gone (or dropped the stream): from now on the cursor follows the clock.
    if (!s->closing && !PA_STREAM_IS_GOOD(state) && !s->buffer.Lost())
      s->buffer.lostAtNs_.store(NowNs(), std::memory_order_release);
    pa_threaded_mainloop_signal(s->pulse->loop, 0);
  }

  std::shared_ptr<PulseConnection> pulse;
  DeviceSoundBuffer& buffer;
  pa_stream* stream = nullptr;
  bool closing = false;  // under the loop's lock
  bool raised = false;   // the library's thread's alone
  int16_t block[DEVICE_CALLBACK_FRAMES * 2] = {};
};

#endif  // HAVE_PULSE

namespace {

const char* const FORMAT_REFUSED =
    "the sound output offers only a 65536-byte buffer of 48000 Hz 16-bit stereo PCM";

bool FormatOffered(const SoundBufferDesc& desc) {
  const SoundFormat* f = desc.format;
  return f && f->formatTag == SOUND_FORMAT_PCM && f->channels == 2 &&
         f->samplesPerSec == SOUND_SAMPLE_RATE && f->bitsPerSample == 16 && f->blockAlign == 4 &&
         desc.bufferBytes == SOUND_BUFFER_BYTES;
}

}  // namespace

class DeviceSoundOutput final : public SoundOutput {
 public:
  DeviceSoundOutput(RtAudio::Api api, unsigned int deviceId) : api_(api), deviceId_(deviceId) {}
#ifdef HAVE_PULSE
  explicit DeviceSoundOutput(std::shared_ptr<PulseConnection> pulse)
      : api_(RtAudio::LINUX_PULSE), deviceId_(0), pulse_(std::move(pulse)) {}
#endif

  int32_t SetCooperativeLevel(void* window, uint32_t level) override {
    window_ = window;
    level_ = level;
    return SOUND_OK;
  }

  int32_t CreateSoundBuffer(const SoundBufferDesc* desc, FxSoundBuffer** result) override {
    if (!desc || !result) return SOUND_ERR_GENERIC;
    if (!FormatOffered(*desc)) {
      lastError = FORMAT_REFUSED;
      return SOUND_ERR_GENERIC;
    }
    std::unique_ptr<DeviceSoundBuffer> buffer(new DeviceSoundBuffer());
#ifdef HAVE_PULSE
    if (pulse_) {
      auto stream = std::make_unique<DeviceSoundBuffer::PulseStream>(pulse_, *buffer);
      std::string reason;
      if (!stream->Open(&reason)) {
        lastError = "cannot open a sound stream on PulseAudio: " + reason;
        return SOUND_ERR_GENERIC;
      }
      buffer->stream_ = std::move(stream);
      *result = buffer.get();
      buffers_.push_back(std::move(buffer));
      return SOUND_OK;
    }
#endif
    QuietAlsa quiet;
    try {
      auto stream = std::make_unique<RtAudioStream>(api_);
      RtAudioStream& s = *stream;
      buffer->stream_ = std::move(stream);
      RtAudio::StreamParameters out;
      out.deviceId = deviceId_;
      out.nChannels = 2;
      RtAudio::StreamOptions options;
      options.numberOfBuffers = DEVICE_QUEUED_BLOCKS;
      options.streamName = "execmusic";
      // With an error callback the library reports a failing stream there instead of
      // throwing on its own thread.
      s.audio.openStream(&out, nullptr, RTAUDIO_SINT16, SOUND_SAMPLE_RATE, &s.frames,
                         &DeviceSoundBuffer::RtAudioCallback, buffer.get(), &options,
                         &RtAudioStream::Error);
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
#ifdef HAVE_PULSE
  std::shared_ptr<PulseConnection> pulse_;  // outlives the buffers, destroyed after them
#endif
  std::vector<std::unique_ptr<DeviceSoundBuffer>> buffers_;
};

int32_t CreateSoundOutput(SoundOutput** device) {
  return CreateSoundOutputOn(SOUND_API_PULSE | SOUND_API_ALSA, device);
}

int32_t CreateSoundOutputOn(uint32_t apis, SoundOutput** device) {
  if (!device) return SOUND_ERR_GENERIC;
  std::string reasons;
#ifdef HAVE_PULSE
  // PulseAudio through its own client library; ALSA (through RtAudio) when no server runs.
  if (apis & SOUND_API_PULSE) {
    std::string reason;
    if (std::shared_ptr<PulseConnection> pulse = ConnectPulse(&reason)) {
      *device = new DeviceSoundOutput(std::move(pulse));
      lastError.clear();
      return SOUND_OK;
    }
    reasons = reason;
  }
  const RtAudio::Api apisToTry[] = {RtAudio::LINUX_ALSA};
#else
  const RtAudio::Api apisToTry[] = {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA};
#endif
  for (RtAudio::Api api : apisToTry) {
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
int32_t DeviceSoundBuffer::Play(uint32_t flags) { return StreamSoundBuffer::Play(flags); }
int32_t DeviceSoundBuffer::SetCurrentPosition(uint32_t position) {
  return StreamSoundBuffer::SetCurrentPosition(position);
}

int32_t CreateSoundOutput(SoundOutput** device) { return CreateSoundOutputOn(3, device); }

int32_t CreateSoundOutputOn(uint32_t, SoundOutput**) {
  lastError = "no sound output (this build has no audio library)";
  return SOUND_ERR_GENERIC;
}

#endif
