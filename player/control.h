/* The module player's control interface: start a song from a resource, from memory or from
 * a file into a looping sound buffer, stop it, and steer and observe it while it plays.
 *
 * Threads. PlaySong and StopSong belong to one controlling thread at a time; they block
 * while a song loads and while the render thread ends (at most one 5 ms sleep and one
 * block). The other calls may come from any thread at any time, also while a song starts,
 * stops or stops itself: each reads or writes one atomic word and never blocks.
 * The render thread, started by PlaySong at the highest priority the system grants, is the
 * only other thread: it writes the levels, row and order of the blocks, the playing block
 * and the playing time; it reads the pause flag and the master volume; it shares the next
 * order and row with JumpToOrder. A song played without looping stops itself on that
 * thread at the end of its order list; the next StopSong or PlaySong reaps the ended thread.
 * The sound buffer is lent: keep it alive until StopSong (or PlaySong) has returned.
 * A title returned by GetSongTitle stays readable until the next PlaySong. */
#ifndef PLAYER_CONTROL_H
#define PLAYER_CONTROL_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#endif
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default) /* the library exports these alone */
#endif

struct SoundBuffer;

/* Flags of PlaySong and OpenSongRender; the other bits are ignored. */
enum {
  SONG_FROM_RESOURCE = 0, /* a data resource: neither source bit set */
  SONG_FROM_MEMORY = 1,   /* an XM image in memory; wins over SONG_FROM_FILE */
  SONG_FROM_FILE = 2,     /* a file, by name */
  SONG_NO_LOOP = 8,       /* stop at the end of the order list instead of restarting */
  SONG_SUSPENDED = 16,    /* start paused: silence until ResumeSong */
  /* OpenSongRender only (song_render.h): pass the output through the program's reverb and
   * compressor, with the program's parameters. */
  SONG_RENDER_EFFECTS = 32,
  /* Play the module as trackers play it instead of by the player's exact rules: Kxx
   * releases on tick xx, a one-point volume envelope holds its value, loop type 3 loops
   * forward, volume slides stop at 0 and 64 and those of the volume column wait for tick
   * 1, and the final volume has 128 steps split evenly over the sides. Without it every
   * output sample is the exact player's. */
  SONG_TRACKER_MODE = 128
};

/* Stops whatever plays, then loads `song` and starts it into `buffer` (a looping buffer of
 * 65536 bytes of 48000 Hz 16-bit stereo, lent, never released here). The buffer is stopped
 * and rewound first, whatever it was doing, so that the song is heard from its first frame.
 *   resource: song = the integer id cast to a pointer, moduleOrSize = the ResourceModule*;
 *   memory:   song = the XM image, moduleOrSize = its size in bytes;
 *   file:     song = the zero-terminated file name, moduleOrSize ignored.
 * Returns a positive value once the song plays, or -1 with nothing held (no song, thread or
 * buffer; the buffer stopped at position 0). A null song only stops. A song played without
 * looping that ends before playback could start fails. */
int32_t PlaySong(const void* song, uintptr_t moduleOrSize, uint32_t flags,
                 struct SoundBuffer* buffer);

/* Ends the render thread, stops the buffer at position 0, releases the song and clears the
 * levels, row and order, time and title. Always returns -1. */
int32_t StopSong(void);

/* Silence from the next rendered block on; the song stands still until ResumeSong. */
void PauseSong(void);
void ResumeSong(void);

/* Master volume from a table of 26 steps 2 dB apart: 25 (or anything above, including
 * every negative value) is full volume, 0 is silence. Kept across songs. */
void SetVolume(uint32_t index);

/* Goes on at row 0 of this order position (low 16 bits) at the next row start; a position
 * at or beyond the song's length means position 0. */
void JumpToOrder(uint32_t order);

/* Of the block now playing: mean absolute left level (high 16 bits) and right level. */
uint32_t GetLevels(void);
/* Of the block now playing: order position (high 16 bits) and row (low 16 bits). */
uint32_t GetRowOrder(void);
/* Milliseconds of music rendered since the song started. */
uint32_t GetPlayTime(void);
/* The song's title, up to 20 characters; empty when no song is loaded. */
const char* GetSongTitle(void);

/* Why the calling thread's last PlaySong failed, in words: a file that cannot be opened (with
 * the system's reason), is empty, a directory, not a regular file or not an XM module, the
 * loader's reason, or what kept the song from starting. "" after a PlaySong that succeeded
 * or only stopped. */
const char* PlaySongError(void);

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif
#ifdef __cplusplus
}
#endif

#endif
