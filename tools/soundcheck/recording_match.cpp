// The recording comparison; see recording_match.h.
#include "tools/soundcheck/recording_match.h"

#include <algorithm>
#include <cstdio>

namespace {

// Frames are interleaved stereo, and a frame is silent only when both channels are 0.
bool Silent(const int16_t* frames, size_t i) {
  return frames[2 * i] == 0 && frames[2 * i + 1] == 0;
}

std::string Seconds(size_t frames) {
  char text[32];
  // The rate is fixed at 48000 Hz; for example, 72000 frames print as 1.500 s.
  std::snprintf(text, sizeof text, "%.3f s", frames / 48000.0);
  return text;
}

}  // namespace

std::string MatchResult::Summary() const {
  char text[256];
  if (!ok) return why;
  std::snprintf(text, sizeof text,
                "the recording holds %s of the expected stream bit for bit, from its frame %zu on "
                "(recording frame "
                "%zu); %u dropouts of the sound server (%s of silence put in)",
                Seconds(matched).c_str(), expectedStart, recordedStart, dropouts,
                Seconds(droppedFrames).c_str());
  return text;
}

MatchResult MatchRecording(const int16_t* expected, size_t expectedFrames, const int16_t* recorded,
                           size_t recordedFrames, const MatchOptions& options) {
  MatchResult m;
  // Silence before the recording's first sound and after its last is not compared.
  size_t first = 0;
  while (first < recordedFrames && Silent(recorded, first)) ++first;
  size_t last = recordedFrames;  // one past the last sound
  while (last > first && Silent(recorded, last - 1)) --last;
  if (first == recordedFrames) {
    m.why = "the recording is silent";
    return m;
  }
  m.recordedStart = first;
  // The end of what must be heard, in expected frames, is known once the start is.
  auto fail = [&](const std::string& why) {
    m.why = why;
    return m;
  };
  // How many frames from recording frame r on equal the stream from frame o on.
  auto run = [&](size_t r, size_t o, size_t limit) {
    size_t n = 0;
    while (n < limit && r + n < recordedFrames && o + n < expectedFrames &&
           recorded[2 * (r + n)] == expected[2 * (o + n)] &&
           recorded[2 * (r + n) + 1] == expected[2 * (o + n) + 1])
      ++n;
    return n;
  };
  // The first stream frame in [from, to) from which the recording at r goes on for `want`.
  auto find = [&](size_t r, size_t from, size_t to, size_t want) -> size_t {
    for (size_t o = from; o < to && o < expectedFrames; ++o)
      if (run(r, o, want) >= want) return o;
    return SIZE_MAX;
  };

  size_t o;
  // Without a search window, the recording's first sound must equal the stream's first sound.
  if (options.startWithin == 0) {
    o = 0;
    while (o < expectedFrames && Silent(expected, o)) ++o;
    if (o == expectedFrames) return fail("the expected stream is silent");
    if (run(first, o, 1) == 0)
      return fail("the recording's first sound is not the expected stream's first sound");
  } else {
    // want is capped by the recording's length of sound, so a recording shorter than
    // MATCH_SURE_FRAMES can still be placed.
    o = find(first, 0, options.startWithin, std::min(MATCH_SURE_FRAMES, last - first));
    if (o == SIZE_MAX)
      return fail("the recording does not start like the expected stream within its first " +
                  Seconds(options.startWithin));
  }
  m.expectedStart = o;
  // A second of sound is required only when the comparison runs to the recording's last sound.
  if (options.frames == 0 && last - first < 48000)
    return fail("the recording holds " + Seconds(last - first) + " of sound, less than a second");
  // SIZE_MAX leaves the stream unbounded, so end - o never stops run early, and the loop stops at
  // the recording's last sound instead.
  size_t end = SIZE_MAX;
  if (options.frames == MATCH_STREAM_END) {
    end = expectedFrames;
  } else if (options.frames != 0) {
    if (o + options.frames > expectedFrames)
      return fail("the expected stream holds less than the frames to compare");
    end = o + options.frames;
  }

  size_t r = first;
  for (;;) {
    const size_t n = run(r, o, end - o);
    r += n;
    o += n;
    m.matched = o - m.expectedStart;
    if (o >= end || (options.frames == 0 && r >= last)) break;
    if (r >= recordedFrames)
      return fail("the recording ends " + Seconds(end - o) + " before the frames to compare do");
    if (!Silent(recorded, r)) {
      char text[200];
      std::snprintf(
          text, sizeof text,
          "recording frame %zu differs from stream frame %zu (recorded %d %d, expected %d %d)", r,
          o, recorded[2 * r], recorded[2 * r + 1], expected[2 * o], expected[2 * o + 1]);
      return fail(std::string(text) + " after " + Seconds(m.matched) + " that matched");
    }
    // A run of silence where the stream has sound: a dropout, if the stream goes on after it.
    size_t zeros = 0;
    while (r + zeros < recordedFrames && Silent(recorded, r + zeros)) ++zeros;
    // Silence that runs to the recording's end is not a dropout, because nothing resumes after it.
    if (r + zeros >= recordedFrames)
      return fail("the recording falls silent at " + Seconds(r - first) +
                  " after its first sound, " + Seconds(end == SIZE_MAX ? 0 : end - o) +
                  " before the frames to compare end");
    const size_t want =
        std::min(MATCH_SURE_FRAMES, (options.frames == 0 ? last : recordedFrames) - (r + zeros));
    // The stream may resume up to MATCH_RESUME_SLACK_FRAMES after the silence's length; for
    // example, 480 zero frames at o = 10000 search from 10000 to 10480 plus the slack.
    const size_t resume = find(r + zeros, o, o + zeros + MATCH_RESUME_SLACK_FRAMES, want);
    if (resume == SIZE_MAX)
      return fail("the recording breaks off at " + Seconds(r - first) + " after its first sound (" +
                  Seconds(zeros) + " of silence) and does not go on with the stream");
    // A dropout is counted only once the stream has been found to go on after it.
    if (++m.dropouts > MATCH_MAX_DROPOUTS)
      return fail("more than " + std::to_string(MATCH_MAX_DROPOUTS) +
                  " dropouts of the sound server");
    m.droppedFrames += zeros;
    r += zeros;
    o = resume;
  }
  if (options.silenceAfter)
    for (size_t i = r; i < recordedFrames; ++i)
      if (!Silent(recorded, i))
        return fail("sound " + Seconds(i - r) + " after the end of the expected stream");
  m.ok = true;
  return m;
}
