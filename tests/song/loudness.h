// Integrated loudness (EBU R128 / ITU-R BS.1770) of 48 kHz 16-bit stereo, for checking the
// level the song is mixed to.
#pragma once
#include <cstdint>
#include <vector>

// LUFS of interleaved stereo samples at 48000 Hz: K-weighting, 400 ms blocks every 100 ms,
// the absolute gate at -70 LUFS and the relative gate 10 LU below.
double IntegratedLoudness(const std::vector<int16_t>& stereo);
