// BS.1770 integrated loudness with the standard K-weighting coefficients for 48 kHz.
#include "tests/song/loudness.h"

#include <cmath>

namespace {

// A direct-form-I second-order section: Step combines the new input with the two previous inputs
// and outputs it holds, so one Biquad carries the history of exactly one channel.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double Step(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

double IntegratedLoudness(const std::vector<int16_t>& stereo) {
  const size_t frames = stereo.size() / 2, step = 4800, block = 19200;  // 100 ms, 400 ms
  std::vector<double> power(frames / step + 1, 0.0);  // K-weighted energy per 100 ms
  for (int c = 0; c < 2; ++c) {
    // New filters are built for each channel, so the left channel's history never feeds the right;
    // the shelf runs first and the high-pass second, and together they give the K-weighting.
    Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                 0.73248077421585};
    Biquad highpass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    for (size_t i = 0; i < frames; ++i) {
      double y = highpass.Step(shelf.Step(stereo[2 * i + c] / 32768.0));
      power[i / step] += y * y;
    }
  }
  std::vector<double> blocks;  // mean square of each 400 ms block, both channels summed
  // Blocks overlap by three quarters. Under 19200 frames no block exists, and the function returns
  // -70.
  for (size_t start = 0; start + block <= frames; start += step) {
    double sum = 0;
    for (size_t k = 0; k < block / step; ++k) sum += power[start / step + k];
    // Dividing by the frame count rather than by the number of channels sums the two channels'
    // mean squares with equal weight.
    blocks.push_back(sum / block);
  }
  auto lufs = [](double ms) { return -0.691 + 10.0 * std::log10(ms); };
  double sum = 0;
  size_t count = 0;
  for (double b : blocks)
    if (lufs(b) > -70.0) sum += b, ++count;
  if (count == 0) return -70.0;
  double relative = lufs(sum / count) - 10.0;
  sum = 0;
  count = 0;
  for (double b : blocks)
    if (lufs(b) > -70.0 && lufs(b) > relative) sum += b, ++count;
  return count ? lufs(sum / count) : -70.0;
}
