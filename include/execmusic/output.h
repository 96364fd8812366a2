/* Sound outputs for the player: a looping buffer of 65536 bytes of 48000 Hz 16-bit stereo,
 * as PlaySong takes it, on the default sound device or on a clock.
 *
 * Threads. OpenSoundOutput and CloseSoundOutput may be called from any thread; an output
 * belongs to whoever opened it, and is closed on the thread that controls the player (the
 * one that calls PlaySong and StopSong). SoundOutputError reads the calling thread's own
 * reason. A device output's frames are taken by the device's audio thread, which shares
 * only the buffer's ring and cursor with the player. */
#ifndef PLAYER_OUTPUT_H
#define PLAYER_OUTPUT_H

#include "api.h"

EXECMUSIC_BEGIN_DECLS

struct SoundBuffer;

/* Flags of OpenSoundOutput; the other bits are ignored. */
enum {
  /* The default output, as the program opens it: PulseAudio, else ALSA. */
  SOUND_OUTPUT_DEVICE = 0,
  /* No device: the play cursor follows the clock at 48000 frames a second and the frames
   * are heard by nobody (tests, timing, running without sound). */
  SOUND_OUTPUT_CLOCK = 1,
  /* The program's reverb, then its compressor, with the program's parameters, on what the
   * device plays. A clock output has nobody to play to: there the flag changes nothing. */
  SOUND_OUTPUT_EFFECTS = 2
};

/* Opens an output, stopped, with its cursor at 0; PlaySong starts it. Returns the buffer, or
 * null with the reason in SoundOutputError. */
struct SoundBuffer* OpenSoundOutput(uint32_t flags);

/* Why the calling thread's last OpenSoundOutput failed; "" when it did not. */
const char* SoundOutputError(void);

/* Stops the player first when a song plays into this buffer, then closes the output and its
 * device. A null buffer, or one OpenSoundOutput did not return, is ignored. */
void CloseSoundOutput(struct SoundBuffer* buffer);

EXECMUSIC_END_DECLS

#endif
