/* The module player's control interface: start a song from a resource, from memory or from
 * a file into a looping sound buffer, stop it, and steer and observe it while it plays.
 *
 * Threads. PlaySong and StopSong belong to one controlling thread at a time; they block
 * while a song loads and while the render thread ends (at most one 5 ms sleep and one
 * block). The other calls may come from any thread at any time, also while a song starts,
 * stops or stops itself: each reads or writes one atomic word and never blocks.
 * The render thread, started by PlaySong at the highest priority the system grants, is the
 * only other thread: it writes the levels, row and order of the blocks, the playing block
 * and the playing time; it reads the pause flag and the master volume; it takes the jumps
 * of JumpToOrder and the seeks of SeekSong. A song played without looping ends on that thread:
 * after its last frame the thread fills silence until the play cursor has passed that frame, then
 * stops the buffer, releases the song and ends; the next StopSong or PlaySong reaps it.
 * The sound buffer is lent: keep it alive until StopSong (or PlaySong) has returned.
 * GetSongTitle returns a pointer into the player: its bytes are rewritten by the next
 * PlaySong, so read it only on the controlling thread, or copy it from any thread with
 * GetSongTitleCopy. GetSongState may be asked from any thread. */
#ifndef PLAYER_CONTROL_H
#define PLAYER_CONTROL_H

#include "song_constants.h" /* the flags of PlaySong, the states GetSongState tells */

#include "api.h"

EXECMUSIC_BEGIN_DECLS

struct SoundBuffer;

/* Stops whatever plays, then loads `song` and starts it into `buffer` (a looping buffer of
 * 65536 bytes of 48000 Hz 16-bit stereo, lent, never released here). The buffer is stopped
 * and rewound first, whatever it was doing, so that the song is heard from its first frame.
 *   resource: song = the integer id cast to a pointer, moduleOrSize = the ResourceModule*;
 *   memory:   song = the XM image, moduleOrSize = its size in bytes;
 *   file:     song = the zero-terminated file name, moduleOrSize ignored.
 * Returns a positive value once the song plays, or -1 with nothing held (no song, thread or
 * buffer; the buffer stopped at position 0). A null song only stops.
 * With SONG_NO_LOOP the song is played once. It ends, after its last row has played to
 * its last tick, where it would leave its last order position (by the default advance, a
 * pattern break or a position jump), or where it would go on to an order position it has
 * already played. A pattern loop repeats rows within an order position and ends nothing;
 * after JumpToOrder the song counts its order positions afresh from the one it names. */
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

/* Goes on from `ms` milliseconds into the song's plain course from its start (as heard
 * without jumps, with its repeats when it loops), exactly: from that time on the frames are
 * those a render of the song gives (see SeekSongRender), once what was rendered ahead has
 * played. The render thread carries it out in place of its next block: unless the time lies
 * ahead on that course, it loads the song anew; then it mixes the song up to the time,
 * unheard (thousands of times faster than real time). Up to 21 ms of silence come before
 * the time, so that the song's blocks keep their places. A song played once that ends before the
 * time ends there, as at its end. While the song is paused the seek waits for ResumeSong. The
 * latest seek asked for wins; a JumpToOrder not yet taken when it is carried out is dropped.
 * Returns 0, or -1 when no song is playing or paused. */
int32_t SeekSong(uint32_t ms);

/* Of the block now playing: mean absolute left level (high 16 bits) and right level. */
uint32_t GetLevels(void);
/* How many of the `width` cells of a level meter light for one of those levels, on a scale
 * of decibels from -60 dB (none; also for a level of 0) to 0 dB (a level of 32768: all). */
uint32_t LevelMeterCells(uint32_t level, uint32_t width);
/* Of the block now playing: order position (high 16 bits) and row (low 16 bits). */
uint32_t GetRowOrder(void);
/* Milliseconds of music rendered since the song started; after a seek, from the song's
 * start to the end of what was rendered since. */
uint32_t GetPlayTime(void);
/* The song's title, up to 20 characters; empty when no song is loaded. Only for the
 * controlling thread: the next PlaySong rewrites the bytes (see the top of this header). */
const char* GetSongTitle(void);
/* Copies the title, cut to size - 1 characters, with a terminating zero into `to` (nothing
 * when size is 0), safely from any thread. Returns the title's whole length. */
uint32_t GetSongTitleCopy(char* to, uint32_t size);
/* SONG_STATE_STOPPED, _PLAYING, _PAUSED or _ENDED. */
uint32_t GetSongState(void);

/* Why the calling thread's last PlaySong failed, in words: a file that cannot be opened (with
 * the system's reason), is empty, a directory, not a regular file or not an XM module, the
 * loader's reason, or what kept the song from starting. "" after a PlaySong that succeeded
 * or only stopped. */
const char* PlaySongError(void);

EXECMUSIC_END_DECLS

#endif
