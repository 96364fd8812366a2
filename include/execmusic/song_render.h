/* Offline rendering: a song loaded from memory or from a file and rendered block by block
 * into frames the caller takes, with no sound buffer, device or thread. The frames are those
 * the live player writes, bit for bit: the same block renderer runs, 1024 frames at a time.
 *
 * Threads. A SongRender belongs to one thread at a time; several may be open at once and
 * render on different threads, since they share nothing with each other nor with the
 * control interface's player. Every call returns once its work is done; nothing blocks on
 * another thread. */
#ifndef PLAYER_SONG_RENDER_H
#define PLAYER_SONG_RENDER_H

#include "song_constants.h" /* SONG_FROM_MEMORY, SONG_FROM_FILE, SONG_NO_LOOP, SONG_RENDER_EFFECTS */

#include "api.h"

/* Declared before the exported functions: the type's insides are the library's own. */
struct SongRender;

EXECMUSIC_BEGIN_DECLS

/* Loads a song for rendering.
 *   SONG_FROM_MEMORY: song = the XM image, size = its size in bytes (the image is read only
 *                     here; it may be released once this returns);
 *   SONG_FROM_FILE:   song = the zero-terminated file name, size ignored;
 *   neither:          song = a resource id cast to a pointer, size = the ResourceModule*.
 * SONG_NO_LOOP plays the song once and ends the rendering after its last row, where PlaySong
 * (control.h) ends it; without it the song goes on at its restart position and never ends. Returns
 * the render, or null with the reason written into `error` (at most errorSize bytes,
 * zero-terminated; error may be null). */
struct SongRender* OpenSongRender(const void* song, uintptr_t size, uint32_t flags, char* error,
                                  uint32_t errorSize);

/* Writes the next `count` frames (interleaved left, right) into `frames`. Returns the frames
 * written: `count`, or fewer only when a song rendered with SONG_NO_LOOP has ended (0 from
 * then on). */
uint32_t RenderSongFrames(struct SongRender* render, int16_t* frames, uint32_t count);

/* Order position (high 16 bits) and row (low 16 bits) of the song after the last frame
 * rendered so far (frames are rendered 1024 at a time, ahead of what was handed out). */
uint32_t SongRenderRowOrder(const struct SongRender* render);

/* Releases the render and everything it holds; a null render is ignored. */
void CloseSongRender(struct SongRender* render);

/* Steering a render while it plays, as the control interface steers the live player. Each
 * takes effect from the next block rendered (frames are rendered 1024 at a time, so up to
 * 1023 frames already rendered are handed out first); a null render is ignored. */

/* Master volume from the table of SetVolume: 25 (or above) is full volume, 0 silence. */
void SetSongRenderVolume(struct SongRender* render, uint32_t index);
/* Goes on at row 0 of this order position at the next row start; a position at or beyond the
 * song's length means position 0. */
void JumpSongRenderToOrder(struct SongRender* render, uint32_t order);
/* Moves to `ms` milliseconds into the song: the frames that follow are those a fresh render
 * with the same flags, volume and loops gives from there, bit for bit. Returns 0, or -1
 * when the song ends before `ms` (the render then stands at its end) or for a null render. */
int32_t SeekSongRender(struct SongRender* render, uint32_t ms);
/* Milliseconds into the song of the next frame handed out: counted from the start or from
 * the last seek (a jump does not change the count, it goes on from where it was). */
uint32_t SongRenderPositionMs(const struct SongRender* render);
/* Mean absolute left level (high 16 bits) and right level (low 16 bits) of the last block
 * rendered, 0 to 32767, after the volume and before the effects. */
uint32_t SongRenderLevels(const struct SongRender* render);

/* How often the song goes round before it ends: 0 plays it once (as SONG_NO_LOOP does), n
 * plays it n extra times, SONG_RENDER_LOOP_FOREVER never ends it (as without SONG_NO_LOOP).
 * A pass ends where a song played once ends. Only before the first frame is rendered; a seek
 * afterwards keeps the count. Returns 0, or -1 after the first frame or for a null render. */
#define SONG_RENDER_LOOP_FOREVER 0xFFFFFFFFu
int32_t SetSongRenderLoops(struct SongRender* render, uint32_t loops);

/* The output rate, 8000 to 192000 frames a second (48000 unless set): other rates than the
 * player's own 48000 go through a high-quality resampler. Only before the first frame is
 * rendered. Returns 0, or -1 for a rate out of range, after the first frame, for a null
 * render, or where the library was built without the resampler (only 48000 then). */
int32_t SetSongRenderRate(struct SongRender* render, uint32_t rate);
/* As RenderSongFrames, as 32-bit floats from -1 to 1; at 48000 Hz each is the 16-bit value
 * divided by 32768, exactly. The two may be mixed on one render. */
uint32_t RenderSongFramesFloat(struct SongRender* render, float* frames, uint32_t count);

/* What a song holds and how long it plays. */
struct SongInfo {
  char title[24]; /* the module's name, printable characters, up to 20 */
  uint32_t channels;
  uint32_t instruments;
  uint32_t samples; /* of all instruments together */
  uint32_t patterns;
  uint32_t songLength;      /* order positions */
  uint32_t restartPosition; /* where a looping song goes on after its last order position */
  uint32_t durationMs;      /* played once, from its start to its end */
  /* Bytes of the data the module declares that its source did not hold: 0 for a whole
   * file; a file cut short plays with the missing parts silent. */
  uint32_t missingBytes;
};
/* Fills `info` for the song of `render`. Returns 0, or -1 (and changes nothing) when either
 * is null. */
int32_t GetSongRenderInfo(const struct SongRender* render, struct SongInfo* info);

EXECMUSIC_END_DECLS

#endif
