/* The words the player's C interface shares with its callers and its insides: the flags
 * that start a song (PlaySong in control.h, OpenSongRender in song_render.h, and the song
 * sources that the flags choose) and the states GetSongState tells. */
#ifndef PLAYER_SONG_CONSTANTS_H
#define PLAYER_SONG_CONSTANTS_H

/* What GetSongState tells. */
enum {
  SONG_STATE_STOPPED = 0, /* no song loaded: never played, stopped, or failed to start */
  SONG_STATE_PLAYING = 1,
  SONG_STATE_PAUSED = 2, /* loaded and paused (PauseSong, SONG_SUSPENDED) */
  SONG_STATE_ENDED = 3   /* played without looping, heard to its last frame and released;
                            so until the next PlaySong or StopSong */
};

/* Flags of PlaySong and OpenSongRender; the other bits are ignored. */
enum {
  SONG_FROM_RESOURCE = 0, /* a data resource: neither source bit set */
  SONG_FROM_MEMORY = 1,   /* an XM image in memory; wins over SONG_FROM_FILE */
  SONG_FROM_FILE = 2,     /* a file, by name */
  SONG_NO_LOOP = 8,       /* play once: end where the song would go round (see PlaySong) */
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

#endif
