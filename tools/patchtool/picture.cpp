// The Patch picture: the waveform drawn column by column as the range of the samples it
// covers (samples limited at +-32767 in red), and a spectrogram of Hann-windowed 1024-sample
// frames, 0 to 22050 Hz from bottom to top, levels from -100 dB to 0 dB of the loudest.
#include "tools/patchtool/picture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "synth/patch.h"

namespace {

// Layout in pixels: the image is 1200 by 640 (40 + 220 + 20 + 320 + 40), and both plots span
// PLOT_WIDTH = 1200 - 70 - 20 = 1110 columns.
constexpr int WIDTH = 1200;
constexpr int MARGIN_LEFT = 70, MARGIN_RIGHT = 20;
constexpr int TITLE_HEIGHT = 40;
constexpr int WAVE_TOP = TITLE_HEIGHT, WAVE_HEIGHT = 220;
constexpr int SPECTRUM_TOP = WAVE_TOP + WAVE_HEIGHT + 20, SPECTRUM_HEIGHT = 320;
constexpr int AXIS_HEIGHT = 40;
constexpr int HEIGHT = SPECTRUM_TOP + SPECTRUM_HEIGHT + AXIS_HEIGHT;
constexpr int PLOT_WIDTH = WIDTH - MARGIN_LEFT - MARGIN_RIGHT;
constexpr int FRAME = 1024;  // spectrogram frame, a power of two
constexpr double FLOOR_DB = -100;

// Forward in-place radix-2 transform without scaling; the size must be a power of two. The first
// loop puts the elements in bit-reversed order (for 8: 1 with 4, 3 with 6), then each pass
// combines the halves of blocks of length 2, 4, ... n with twiddles e^(-2πik/len).
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Black through purple and orange to pale yellow for 0..1.
uint32_t Heat(double t) {
  static const double stops[][3] = {
      {0, 0, 0}, {0.33, 0.05, 0.45}, {0.85, 0.25, 0.2}, {1, 0.65, 0.1}, {1, 1, 0.75}};
  // t is spread over the four gaps between the five stops and i is capped at 3 so t = 1 lands at
  // the end of the last gap: t = 0.6 gives 2.4, i = 2, f = 0.4 of the way from the third stop to
  // the fourth.
  t = std::clamp(t, 0.0, 1.0) * 4;
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  // Opaque alpha; channel c goes to bits 16, 8 and 0, the native-endian 0xAARRGGBB word that
  // CAIRO_FORMAT_ARGB32 stores.
  uint32_t rgb = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const double v = stops[i][c] + (stops[i + 1][c] - stops[i][c]) * f;
    rgb |= static_cast<uint32_t>(v * 255 + 0.5) << (16 - 8 * c);
  }
  return rgb;
}

void Text(cairo_t* cr, double x, double y, const std::string& s, double size, bool right = false) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_move_to(cr, right ? x - e.x_advance : x, y);
  cairo_show_text(cr, s.c_str());
}

void DrawWaveform(cairo_t* cr, const std::vector<int16_t>& s) {
  const double mid = WAVE_TOP + WAVE_HEIGHT / 2.0, half = WAVE_HEIGHT / 2.0 - 2;
  cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
  cairo_rectangle(cr, MARGIN_LEFT, WAVE_TOP, PLOT_WIDTH, WAVE_HEIGHT);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, MARGIN_LEFT, mid + 0.5);
  cairo_line_to(cr, MARGIN_LEFT + PLOT_WIDTH, mid + 0.5);
  cairo_stroke(cr);
  const size_t n = s.size();
  for (int x = 0; x < PLOT_WIDTH && n > 0; ++x) {
    // Column x covers samples [a, b), at least one, so with fewer samples than columns a sample
    // repeats; with 2220 samples column x covers 2x and 2x + 1.
    const size_t a = n * x / PLOT_WIDTH, b = std::max(a + 1, n * (x + 1) / PLOT_WIDTH);
    int lo = 32767, hi = -32768;
    bool clipped = false;
    for (size_t i = a; i < b && i < n; ++i) {
      lo = std::min<int>(lo, s[i]);
      hi = std::max<int>(hi, s[i]);
      // Only ±32767 marks clipping, the limit the stored samples are held to; -32768 does not
      // count.
      clipped |= s[i] == 32767 || s[i] == -32767;
    }
    if (clipped) {
      cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
    } else {
      cairo_set_source_rgb(cr, 0.1, 0.25, 0.6);
    }
    const double px = MARGIN_LEFT + x + 0.5;
    cairo_move_to(cr, px, mid - hi / 32767.0 * half);
    // The extra pixel keeps a flat column, where lo equals hi, visible as a one-pixel line.
    cairo_line_to(cr, px, mid - lo / 32767.0 * half + 1);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, MARGIN_LEFT - 6, WAVE_TOP + 12, "+32767", 11, true);
  Text(cr, MARGIN_LEFT - 6, mid + 4, "0", 11, true);
  Text(cr, MARGIN_LEFT - 6, WAVE_TOP + WAVE_HEIGHT, "-32767", 11, true);
}

void DrawSpectrogram(cairo_surface_t* surface, cairo_t* cr, const std::vector<int16_t>& s) {
  // Levels per column and bin first, so the colours can be set against the loudest.
  const size_t n = s.size();
  const int bins = FRAME / 2;
  std::vector<double> level(static_cast<size_t>(PLOT_WIDTH) * bins, 0);
  std::vector<std::complex<double>> a(FRAME);
  double loudest = 1e-12;
  for (int x = 0; x < PLOT_WIDTH; ++x) {
    const double centre = (x + 0.5) * static_cast<double>(n) / PLOT_WIDTH;
    // Each column gets one 1024-sample frame centred on its share of the samples, with zeros
    // beyond either end, so short Patches still fill every column.
    const long start = static_cast<long>(centre) - FRAME / 2;
    for (int i = 0; i < FRAME; ++i) {
      const long k = start + i;
      const double v = k >= 0 && k < static_cast<long>(n) ? s[k] / 32768.0 : 0.0;
      a[i] = v * (0.5 - 0.5 * std::cos(2 * M_PI * i / FRAME));
    }
    Fft(a);
    // Only bins 0 to 511 are kept; bin b is about b * 43 Hz (44100 / 1024), so they reach up to
    // the 22050 Hz top.
    for (int b = 0; b < bins; ++b) {
      const double p = std::norm(a[b]);
      level[static_cast<size_t>(x) * bins + b] = p;
      loudest = std::max(loudest, p);
    }
  }
  // The pixels are written straight into the surface's memory, so cairo must flush pending drawing
  // first and be told afterwards that the data changed.
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < SPECTRUM_HEIGHT; ++y) {
    // Row y from the top shows the bins around its frequency.
    const int b0 = (SPECTRUM_HEIGHT - 1 - y) * bins / SPECTRUM_HEIGHT;
    const int b1 = std::max(b0 + 1, (SPECTRUM_HEIGHT - y) * bins / SPECTRUM_HEIGHT);
    uint32_t* row =
        reinterpret_cast<uint32_t*>(data + static_cast<size_t>(SPECTRUM_TOP + y) * stride);
    for (int x = 0; x < PLOT_WIDTH; ++x) {
      double p = 0;
      for (int b = b0; b < b1; ++b) p = std::max(p, level[static_cast<size_t>(x) * bins + b]);
      // The ratio is floored at 1e-30 to keep log10 off zero; 0 dB maps to 1 in Heat and -100 dB
      // or less to 0.
      const double db = 10 * std::log10(std::max(p / loudest, 1e-30));
      row[MARGIN_LEFT + x] = Heat((db - FLOOR_DB) / -FLOOR_DB);
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int khz = 0; khz <= 20; khz += 5) {
    // Each label sits at its frequency's share of 22050 Hz from the bottom, so 20 kHz is about
    // 0.91 of the way up.
    const double y =
        SPECTRUM_TOP + SPECTRUM_HEIGHT - khz * 1000.0 / (SYNTH_RATE / 2.0) * SPECTRUM_HEIGHT;
    Text(cr, MARGIN_LEFT - 6, y + 4, khz == 0 ? "0 Hz" : std::to_string(khz) + " kHz", 11, true);
  }
}

void DrawTimeAxis(cairo_t* cr, size_t n) {
  const double seconds = static_cast<double>(n) / SYNTH_RATE;
  // A step of 1, 2 or 5 times a power of ten giving about ten marks.
  double step = std::pow(10, std::floor(std::log10(std::max(seconds, 1e-3) / 10)));
  if (seconds / step > 50)
    step *= 5;
  else if (seconds / step > 20)
    step *= 2;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  const double y = SPECTRUM_TOP + SPECTRUM_HEIGHT;
  for (double t = 0; t <= seconds + 1e-9; t += step) {
    const double x = MARGIN_LEFT + t / seconds * PLOT_WIDTH;
    cairo_move_to(cr, std::floor(x) + 0.5, y);
    cairo_line_to(cr, std::floor(x) + 0.5, y + 5);
    cairo_stroke(cr);
    char label[32];
    std::snprintf(label, sizeof label, step < 0.1 ? "%.2f s" : "%.1f s", t);
    Text(cr, x - 12, y + 18, label, 11);
  }
}

}  // namespace

// Draws onto a white ARGB image in order: title, waveform, spectrogram pixels with their labels,
// then the time axis; the context is destroyed before the PNG is written, and surface and font
// data are released whether or not writing succeeded.
bool WritePatchPicture(const PatchPicture& picture, const std::string& path, std::string& error) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WIDTH, HEIGHT);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, MARGIN_LEFT, 26, picture.title, 16);
  DrawWaveform(cr, picture.samples);
  DrawSpectrogram(surface, cr, picture.samples);
  DrawTimeAxis(cr, picture.samples.size());
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  // The font caches are kept for the next picture otherwise; nothing is left at exit.
  cairo_debug_reset_static_data();
  FcFini();
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}
