// The voice mixer: adds every playing voice, resampled by linear interpolation and moved
// between volumes over 128-frame ramps, into the 32-bit stereo mix buffer.
//
// Positions and steps are 32.32 fixed point in 64-bit words. A voice is mixed in segments
// that end at the next loop boundary, at the end of the run or at the end of a ramp, so the
// per-frame loop only counts frames.
#include "player/mixer.h"

#include <cstddef>

#include "player/mixer_kernels.h"

namespace {

constexpr uint16_t RAMP_FRAMES = 128;
// A step whose divisor (step / 32) is 0 is replaced by that of a 40 Hz note, rounded down to
// a multiple of 32: the voice crawls on instead of standing still.
constexpr uint32_t ZERO_STEP_DIVISOR = 111848;
constexpr uint32_t ZERO_STEP_FRACTION = 3579136;

// What one frame of interpolated value v adds at volume c (v has 6 fraction bits).
inline int32_t Scaled(int64_t v, int32_t c) {
  int64_t q = v * c;
  return static_cast<int32_t>(((q >> 6) - (q >> 63)) >> 1);
}

// The mix buffer holds 32-bit sums; many loud voices may wrap them, as 32-bit adds do.
inline void Add(int32_t& sum, int32_t value) {
  sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(value));
}

// The interpolated value, with 6 fraction bits, between s0 and s1 at fraction `fraction`.
inline int64_t Interpolate(int32_t s0, int32_t s1, uint32_t fraction) {
  return 64 * int64_t{s0} + ((int64_t{s1 - s0} * int64_t{fraction >> 1}) >> 25);
}

// Mixes `count` frames reading frames through a bound: indices outside the sample's data
// and its spare frames read as 0 (the frame before the data is one of them, reached by a
// backward ping-pong pass that ends exactly on a loop start of 0).
void MixFramesBounded(const Sample& sample, Segment& g, int32_t* out, uint32_t count) {
  const int64_t last = int64_t{sample.length} + 2;
  auto frame = [&](int64_t i) -> int32_t { return (i >= 0 && i <= last) ? sample.data[i] : 0; };
  for (uint32_t i = 0; i < count; i++) {
    int64_t index = static_cast<int32_t>(static_cast<uint32_t>(g.position >> 32));
    int64_t v = Interpolate(frame(index), frame(index + 1), static_cast<uint32_t>(g.position));
    Add(out[2 * i], Scaled(v, g.currentLeft));
    Add(out[2 * i + 1], Scaled(v, g.currentRight));
    g.currentRight += g.rampRight;
    g.currentLeft += g.rampLeft;
    g.position += g.step;
  }
}

// Mixes `count` frames whose reads all lie inside data[0 .. length + 2].
void MixFramesInside(const int16_t* data, Segment& g, int32_t* out, uint32_t count) {
  uint64_t p = g.position;
  const uint64_t step = g.step;
  int32_t cl = g.currentLeft, cr = g.currentRight;
  const int32_t rl = g.rampLeft, rr = g.rampRight;
  for (uint32_t i = 0; i < count; i++) {
    const int16_t* at = data + static_cast<uint32_t>(p >> 32);
    int64_t v = Interpolate(at[0], at[1], static_cast<uint32_t>(p));
    Add(out[2 * i], Scaled(v, cl));
    Add(out[2 * i + 1], Scaled(v, cr));
    cr += rr;
    cl += rl;
    p += step;
  }
  g.position = p;
  g.currentLeft = cl;
  g.currentRight = cr;
}

// Mixes one segment, choosing the loop by what the frames read and what they add.
void MixSegment(const Sample& sample, Segment& g, int32_t* out, uint32_t count) {
  if (g.currentLeft == 0 && g.currentRight == 0 && g.rampLeft == 0 && g.rampRight == 0) {
    // Silent: every frame adds 0, so only the position moves.
    AdvanceSegment(g, count);
    return;
  }
  // The frames read lie between the first and the last position of the segment (the step
  // does not change sign within it); all must read inside data[0 .. length + 2].
  __int128 first = static_cast<int64_t>(g.position);
  __int128 lastPosition = first + __int128{static_cast<int64_t>(g.step)} * (count - 1);
  __int128 low = first < lastPosition ? first : lastPosition;
  __int128 high = first < lastPosition ? lastPosition : first;
  __int128 end = (__int128{sample.length} + 2) << 32;  // index + 1 <= length + 2
  if (low < 0 || high >= end) {
    MixFramesBounded(sample, g, out, count);
    return;
  }
  const uint32_t done = MixFramesVector(sample, g, out, count);
  if (done < count) MixFramesInside(sample.data, g, out + 2 * size_t{done}, count - done);
}

// Reflects the position of a voice that reached an end of its ping-pong loop, alternating
// between the ends until the position lies inside the loop. Two reflections in a row (one at
// each end) move the position by exactly 2L, which lets a far overshoot fold at once.
void Reflect(Voice& voice, int64_t loopStart, int64_t loopLength) {
  int64_t p = voice.position;
  const int64_t end = loopStart + loopLength;
  const int64_t twice = 2 * loopLength;
  bool reflect;
  if (!voice.backward) {
    reflect = true;
    if (p >= end + loopLength) {
      p -= twice * ((p - end - loopLength) / twice + 1);
      reflect = p >= end;
    }
    if (reflect) {
      p = 2 * end - 1 - p;
      voice.positionFraction = ~voice.positionFraction;
      voice.backward = 1;
    }
  } else {
    reflect = true;
    if (p < loopStart - loopLength) {
      p += twice * ((loopStart - loopLength - 1 - p) / twice + 1);
      reflect = p < loopStart;
    }
    if (reflect) {
      p = 2 * loopStart - 1 - p;
      voice.positionFraction = ~voice.positionFraction;
      voice.backward = 0;
    }
  }
  voice.position = static_cast<int32_t>(p);
}

void StopVoice(Voice& voice) {
  voice.sample = nullptr;
  voice.position = 0;
  voice.positionFraction = 0;
}

void MixVoice(Voice& voice, int32_t* out, uint32_t frames) {
  uint32_t left = frames;
  for (;;) {
    const Sample& sample = *voice.sample;
    const uint32_t loopEnd = sample.loopStart + sample.loopLength;
    uint64_t position =
        (uint64_t{static_cast<uint32_t>(voice.position)} << 32) | voice.positionFraction;

    // Distance to the boundary the voice moves towards.
    uint64_t distance;
    if (!voice.backward) {
      uint32_t boundary = loopEnd > static_cast<uint32_t>(voice.position) ? loopEnd : sample.length;
      distance = (uint64_t{boundary} << 32) - position;
    } else {
      distance = position - (uint64_t{sample.loopStart} << 32);
    }
    if (static_cast<int64_t>(distance) < 0) return;

    // Frames to the boundary.
    uint32_t divisor =
        static_cast<uint32_t>(((uint64_t{voice.stepInteger} << 32) | voice.stepFraction) >> 5);
    if (divisor == 0) {
      divisor = ZERO_STEP_DIVISOR;
      voice.stepFraction = ZERO_STEP_FRACTION;
    }
    const uint64_t step = (uint64_t{voice.stepInteger} << 32) | voice.stepFraction;
    const uint64_t units = distance >> 5;
    // Only whether the boundary lies beyond the run matters there, which takes no division:
    // ceil(units / divisor) > left exactly when units > divisor x left.
    const uint64_t toBoundary = units > uint64_t{divisor} * left
                                    ? uint64_t{left} + 1
                                    : units / divisor + (units % divisor != 0 ? 1 : 0);

    // A voice settled at volume 0 (half of them, in many songs) whose boundary lies beyond
    // the run only moves on: what the ramp and the silent segment below come to.
    if (toBoundary > left && voice.rampFrames == 0 &&
        (voice.currentLeft | voice.currentRight | voice.targetLeft | voice.targetRight) == 0) {
      voice.rampKey = 0;
      voice.rampRight = 0;
      voice.rampLeft = 0;
      position += (voice.backward ? 0 - step : step) * left;
      voice.position = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
      voice.positionFraction = static_cast<uint32_t>(position);
      return;
    }

    bool beyondRun = false;
    if (toBoundary != 0) {
      const uint32_t chosen = toBoundary < left ? static_cast<uint32_t>(toBoundary) : left;
      beyondRun = toBoundary > left;

      // Volume ramp: any change of the targets starts a fresh one from the volumes reached.
      const uint32_t key = (static_cast<uint32_t>(voice.targetLeft) << 16) |
                           static_cast<uint32_t>(voice.targetRight);
      if (voice.rampFrames == 0 || key != voice.rampKey) {
        voice.rampKey = key;
        voice.rampRight =
            static_cast<int32_t>(((int64_t{voice.targetRight} << 7) - voice.currentRight) >> 7);
        voice.rampLeft =
            static_cast<int32_t>(((int64_t{voice.targetLeft} << 7) - voice.currentLeft) >> 7);
        voice.rampFrames = (voice.rampRight != 0 || voice.rampLeft != 0) ? RAMP_FRAMES : 0;
      }
      uint32_t count = chosen;
      if (voice.rampFrames != 0 && count > voice.rampFrames) count = voice.rampFrames;

      Segment g{position,          voice.backward ? 0 - step : step,
                voice.currentLeft, voice.currentRight,
                voice.rampLeft,    voice.rampRight};
      MixSegment(sample, g, out, count);
      voice.position = static_cast<int32_t>(static_cast<uint32_t>(g.position >> 32));
      voice.positionFraction = static_cast<uint32_t>(g.position);
      voice.currentLeft = g.currentLeft;
      voice.currentRight = g.currentRight;
      out += 2 * size_t{count};
      left -= count;

      if (voice.rampFrames != 0) {
        voice.rampFrames = static_cast<uint16_t>(voice.rampFrames - count);
        if (voice.rampFrames == 0) {
          voice.rampRight = 0;
          voice.rampLeft = 0;
        }
        if (count < chosen) continue;  // the ramp ended first: measure again
      }
    }
    if (beyondRun) return;

    // The voice stands on its boundary.
    switch (sample.loopType) {
      case 1: {
        if (sample.loopLength == 0) {  // no loop to wrap into
          StopVoice(voice);
          return;
        }
        int64_t p = voice.position;
        if (p > int64_t{loopEnd}) {
          p = sample.loopStart + (p - loopEnd) % sample.loopLength;
        } else {
          p -= sample.loopLength;
          if (p < 0) p = 0;
          // The frames to a boundary count whole 32-unit steps, so a voice can stop 1 to 31
          // units short of it and wrap from there. On a one-frame loop at frame 0 that wrap
          // leaves it where it stood, with no frame to mix: it would wrap for ever. It lands
          // on the loop start instead (MixVoices.OneFrameLoopAtZeroReachedJustShortOfItsEnd).
          if (toBoundary == 0 && p == voice.position) voice.positionFraction = 0;
        }
        voice.position = static_cast<int32_t>(p);
        break;
      }
      case 2:
        if (sample.loopLength == 0) {
          StopVoice(voice);
          return;
        }
        Reflect(voice, sample.loopStart, sample.loopLength);
        break;
      default: StopVoice(voice); return;
    }
    if (left == 0) return;
  }
}

}  // namespace

void MixVoices(Song& song, int32_t* destination, uint32_t frames) {
  const uint32_t voiceCount = 2 * song.channelCount;
  for (uint32_t i = 0; i < voiceCount; i++) {
    Voice& voice = song.voices[i];
    if (voice.sample != nullptr) MixVoice(voice, destination, frames);
  }
}
