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

#include "control.h" /* SONG_FROM_MEMORY, SONG_FROM_FILE, SONG_NO_LOOP, SONG_RENDER_EFFECTS */

#ifdef __cplusplus
extern "C" {
#endif
/* Declared before the exported functions: the type's insides are the library's own. */
struct SongRender;

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default) /* the library exports these alone */
#endif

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

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif
#ifdef __cplusplus
}
#endif

#endif
