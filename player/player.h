// The player's one instance behind the control interface, and what the control interface
// shares with the render thread and the loader.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "execmusic/song_constants.h"
#include "player/player_state.h"
#include "player/song_load.h"

// The one player that PlaySong, StopSong and the render thread work on.
extern Player thePlayer;
// The bytes of the song it plays, kept by PlaySong for the render thread's seeks (empty when
// they could not be kept: the seeks are then ignored), until the next StopSong or PlaySong.
extern SongImage thePlayerImage;

// The render thread's procedure: polls the play cursor every 5 ms and refills each segment
// the cursor has left, until stopRequest is set. Returns 0.
uint32_t RenderThreadProc();

// Starts the render thread: runs RenderThreadProc at the highest priority the system grants.
// Returns 0, or -1 when no thread could be created. Tests replace it to run the procedure
// on their own thread, or to make the creation fail.
extern int32_t (*renderThreadCreate)(std::thread& thread);
int32_t CreateRenderThread(std::thread& thread);

// The scheduling the last render thread obtained (a ThreadPriority of
// platform/thread_priority.h), or -1 before it has set it.
extern std::atomic<int32_t> renderThreadPriority;

// The end of the song's use of the buffer and the heap, shared by StopSong (after the render
// thread has ended) and by the render thread stopping a song at its end: renderBlock = 0,
// the held buffer forgotten, stopped and rewound, the heap destroyed and the levels, row and
// order, time and title cleared.
void ReleaseSong(Player& player);

// The buffer the controlling thread's last PlaySong was given, until the next StopSong (also
// when the song has since ended by itself); null when none. The controlling thread's alone.
SoundBuffer* SongBuffer();
