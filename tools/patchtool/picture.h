// A picture of a rendered Patch: its waveform over the whole length above its spectrogram,
// with a title, written as a PNG file through cairo.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PatchPicture {
  std::string title;
  std::vector<int16_t> samples;  // as stored in the module, at 44100 Hz
};

// Returns false with a message when the file cannot be written.
bool WritePatchPicture(const PatchPicture& picture, const std::string& path, std::string& error);
