// The end-to-end tests' one rule for comparing a recording of the sink with the expected
// stream: what a sound server's dropout looks like passes, every kind of fault does not.
#include "tools/soundcheck/recording_match.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Frames = std::vector<int16_t>;

// 3 s of a signal that never repeats, after 0.1 s of silence.
Frames Stream() {
  // 150000 stereo frames are held as 300000 interleaved samples; at 48000 Hz the loop's start of 2
  // * 4800 leaves the first 0.1 s (4800 frames) at zero.
  Frames s(2 * 150000, 0);
  uint32_t h = 1;
  for (size_t i = 2 * 4800; i < s.size(); ++i) {
    // A linear congruential step that wraps modulo 2^32 through uint32_t overflow; from h = 1 the
    // first step gives 1015568748, whose bits 16 and up are 15496, so the first sample is 15496 %
    // 20001 - 10000 = 5496, and every sample lies in -10000..10000.
    h = h * 1664525u + 1013904223u;
    s[i] = static_cast<int16_t>((h >> 16) % 20001) - 10000;
  }
  return s;
}

Frames Silence(size_t frames) { return Frames(2 * frames, 0); }
// Takes frame indices and doubles them into sample indices, so Part(s, 0, 60000) is the first
// 60000 frames, both channels.
Frames Part(const Frames& s, size_t from, size_t to) {
  return Frames(s.begin() + 2 * from, s.begin() + 2 * to);
}
Frames Join(std::initializer_list<Frames> parts) {
  Frames out;
  for (const Frames& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MatchRecording, DropoutsPassFaultsDoNot) {
  const Frames s = Stream();
  const size_t n = s.size() / 2;
  struct Case {
    const char* name;
    std::function<Frames()> record;
    MatchOptions options;
    bool ok;
    uint32_t dropouts;
  };
  // Most cases use these options; the cases with other options show a recording that starts inside
  // the stream, stops early or matches only its first second passing only when the options allow
  // it.
  const MatchOptions all{0, MATCH_STREAM_END, true};
  const Case cases[] = {
      {"a clean copy, later in the recording",
       [&] {
         return Join({Silence(9000), s, Silence(5000)});
       },
       all, true, 0},
      {"silence put in, the stream going on where it stopped",
       [&] {
         // 700 silent frames are inserted at frame 60000 and the stream resumes exactly where it
         // stopped, which counts as one dropout.
         return Join({Silence(100), Part(s, 0, 60000), Silence(700), Part(s, 60000, n)});
       },
       all, true, 1},
      {"frames replaced by silence",
       [&] {
         Frames r = s;
         // Frames 50000 to 51000 are zeroed in place, so the length is unchanged but one stretch
         // is gone.
         std::fill(r.begin() + 2 * 50000, r.begin() + 2 * 51000, 0);
         return r;
       },
       all, true, 1},
      {"three dropouts",
       [&] {
         return Join({Part(s, 0, 20000), Silence(50), Part(s, 20000, 40000), Silence(50),
                      Part(s, 40000, 60000), Silence(50), Part(s, 60000, n)});
       },
       all, true, 3},
      {"four dropouts",
       [&] {
         // One gap more than the passing three-dropout case, so together the two cases place the
         // limit between three and four dropouts.
         return Join({Part(s, 0, 20000), Silence(50), Part(s, 20000, 40000), Silence(50),
                      Part(s, 40000, 60000), Silence(50), Part(s, 60000, 80000), Silence(50),
                      Part(s, 80000, n)});
       },
       all, false, 0},
      {"one sample off by one",
       [&] {
         Frames r = s;
         // Only the right channel of frame 70000 changes, by one step, and that alone must fail.
         r[2 * 70000 + 1] += 1;
         return r;
       },
       all, false, 0},
      {"quieter",
       [&] {
         Frames r = s;
         for (int16_t& v : r) v = static_cast<int16_t>(v / 2);
         return r;
       },
       all, false, 0},
      {"frames skipped without silence",
       [&] {
         return Join({Part(s, 0, 60000), Part(s, 60500, n)});
       },
       all, false, 0},
      {"frames repeated",
       [&] {
         return Join({Part(s, 0, 60000), Part(s, 59000, n)});
       },
       all, false, 0},
      {"silence, then the stream from much later",
       [&] {
         // The 100 silent frames hide a jump from frame 30000 to frame 100000, which must not be
         // taken for a dropout.
         return Join({Part(s, 0, 30000), Silence(100), Part(s, 100000, n)});
       },
       all, false, 0},
      {"the stream cut short", [&] { return Part(s, 0, n - 1000); }, all, false, 0},
      {"sound after the stream",
       [&] {
         return Join({s, Silence(100), Part(s, 10000, 10010)});
       },
       all, false, 0},
      {"starting inside the stream, where it may",
       [&] {
         return Join({Silence(300), Part(s, 30000, n)});
       },
       MatchOptions{48000, 0, false}, true, 0},
      {"all that was heard, cut short", [&] { return Part(s, 0, n - 1000); },
       MatchOptions{0, 0, false}, true, 0},
      {"starting inside the stream, where it must start with it",
       [&] {
         // The same recording as the case that starts inside the stream, but under the default
         // options it fails.
         return Join({Silence(300), Part(s, 30000, n)});
       },
       all, false, 0},
      {"the first second only, the rest of the recording unlike it",
       [&] {
         // 60000 frames of the stream, then 20000 frames of the constant sample 7.
         Frames r = Part(s, 0, 60000);
         for (size_t i = 0; i < 2 * 20000; ++i) r.push_back(7);
         return r;
       },
       MatchOptions{0, 48000, false}, true, 0},
      {"a silent recording", [&] { return Silence(n); }, all, false, 0},
  };
  for (const Case& c : cases) {
    const Frames r = c.record();
    const MatchResult m = MatchRecording(s.data(), n, r.data(), r.size() / 2, c.options);
    EXPECT_EQ(m.ok, c.ok) << c.name << ": " << m.Summary();
    // A dropout count is expected only from a passing match; a failing one must give a reason
    // instead.
    if (c.ok) {
      EXPECT_EQ(m.dropouts, c.dropouts) << c.name;
    } else {
      EXPECT_FALSE(m.why.empty()) << c.name;
    }
  }
}

}  // namespace
