// Auditioning a Patch: its rendered sample played once through the sound output by the
// player, as a module note would play it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// "C-4", "C#4" .. "B-7" as a module note, 1 (C-0) to 96 (B-7); 0 when the text is no note.
uint8_t ParseModuleNote(const std::string& text);

// A one-channel module that plays the samples (stored values, 44100 Hz) once at `note`, its
// tuning set so that C-4 plays them at 44100 Hz. seconds receives how long the note sounds.
std::vector<uint8_t> AuditionModule(const std::vector<int16_t>& samples, uint8_t note,
                                    double& seconds);

// Plays the module through the default sound output until the note has sounded. Returns
// false with a message when there is no sound output.
bool PlayAudition(const std::vector<uint8_t>& module, double seconds, std::string& error);
