// The one rule by which every end-to-end test compares a recording of the sound server's
// sink with the stream the program should have played.
//
// From its first sound the recording must be the expected stream, frame for frame. The one
// thing let through is a dropout of the sound server: when it cannot keep a stream fed it
// plays digital silence in its place. The program's own output never does that (a device
// callback that finds no new data plays what the ring holds, which is not silence), so a
// dropout looks like this and nothing else does: a run of frames that are exactly zero
// where the stream has sound, after which the recording goes on with the stream, bit for
// bit, no earlier than where it broke off and no later than the run's length plus
// MATCH_RESUME_SLACK_FRAMES, for MATCH_SURE_FRAMES frames (or to its end). Up to
// MATCH_MAX_DROPOUTS of them pass; anything else fails: a frame that is neither the stream
// nor such a run, the stream going on shifted or repeated, too many dropouts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t MATCH_MAX_DROPOUTS = 3;
constexpr size_t MATCH_SURE_FRAMES = 4800;           // 100 ms in a row re-lock on the stream
constexpr size_t MATCH_RESUME_SLACK_FRAMES = 48000;  // 1 s of the server's buffering

constexpr size_t MATCH_STREAM_END = SIZE_MAX;

struct MatchOptions {
  // Where the recording's first sound may lie in the expected stream: any frame before
  // startWithin, or (0) the expected stream's own first sound.
  size_t startWithin = 0;
  // How many expected frames from there must be heard; MATCH_STREAM_END: all the rest of the
  // stream; 0: all that was heard, from the first sound to the last, at least a second.
  size_t frames = 0;
  // Whether the recording must be silent after those frames.
  bool silenceAfter = false;
};

struct MatchResult {
  bool ok = false;
  size_t recordedStart = 0;  // the recording's first sound
  size_t expectedStart = 0;  // the expected frame it is
  size_t matched = 0;        // expected frames heard bit for bit
  uint32_t dropouts = 0;
  size_t droppedFrames = 0;     // frames of silence the dropouts put in
  std::string why;              // when not ok
  std::string Summary() const;  // one line on what was found
};

// Interleaved 16-bit stereo, both at 48000 Hz.
MatchResult MatchRecording(const int16_t* expected, size_t expectedFrames, const int16_t* recorded,
                           size_t recordedFrames, const MatchOptions& options);
