// The main loop: once per pass it reads the position of the block now playing, fades the
// music out over order positions 24 to 27, and ends at order position 28; between passes
// it waits for window or terminal events for at most MAIN_LOOP_WAIT_SECONDS, so the fade
// advances and the end is seen even when nothing happens on the screen.
//
// Threads: everything here runs on the main thread. The stop signal is the one word a
// signal handler writes (SIGINT, SIGTERM); the loop reads it after every wait.
#pragma once
#include <atomic>
#include <cstdint>

struct SoundBuffer;

constexpr uint32_t FADE_FIRST_ORDER = 24;
constexpr uint32_t END_ORDER = 28;
constexpr double MAIN_LOOP_WAIT_SECONDS = 0.02;
// Before order position 23 the fade is at least a whole order position away (64 rows, over
// five seconds in the song), so a loop with nothing to show may wait this long instead:
// a fifth of the wakes while nothing can change, and a stop signal that lands on another
// thread is still seen within a tenth of a second.
constexpr double MAIN_LOOP_IDLE_WAIT_SECONDS = 0.1;
constexpr uint32_t MAIN_LOOP_IDLE_BEFORE_ORDER = FADE_FIRST_ORDER - 1;

// What one pass does at a position: set the volume to volumeIndex (when setVolume), and
// end the loop (when end).
struct FadeStep {
  bool setVolume;
  uint32_t volumeIndex;
  bool end;
};

// rowOrder: order position in the high 16 bits, row in the low 16 bits.
FadeStep FadeForPosition(uint32_t rowOrder);

// The player calls the loop makes.
struct LoopPlayer {
  uint32_t (*getRowOrder)();
  void (*setVolume)(uint32_t index);
  int32_t (*playSong)(const void* song, uintptr_t moduleOrSize, uint32_t flags,
                      SoundBuffer* buffer);
};

struct MainLoop {
  LoopPlayer player;
  // Waits for events for at most `seconds` and handles them; the button's handler clears
  // *runFlag. `context` is passed through.
  void (*wait)(void* context, double seconds);
  void* context;
  // Called once per pass after the position was read (a status display), or null.
  void (*showPosition)(void* context, uint32_t rowOrder);
  // The longest wait before order position MAIN_LOOP_IDLE_BEFORE_ORDER; 0 keeps
  // MAIN_LOOP_WAIT_SECONDS throughout.
  double idleWaitSeconds = 0;
};

// The words the loop runs on: runFlag (1 while it runs, main thread only) and the stop
// signal (nonzero once SIGINT or SIGTERM arrived).
extern int32_t runFlag;
extern std::atomic<int32_t> stopSignal;
static_assert(std::atomic<int32_t>::is_always_lock_free,
              "the stop signal is set in a signal handler");

// One pass's position check: reads the position once, sets the fade's volume, and says
// whether the song has reached its end (order 28).
bool FollowPosition(const LoopPlayer& player);

// Runs passes while runFlag is 1, then stops playback (PlaySong with no song). Returns 0.
int32_t RunMainLoop(const MainLoop& loop);

// The same check from a timer that fires every MAIN_LOOP_WAIT_SECONDS, also while the
// window system runs a modal loop of its own (a title bar held, a window menu open) and no
// pass of the loop runs: the fade goes on, and at the end playback stops at once and
// runFlag is cleared, so the loop ends as soon as it runs again. Does nothing once runFlag
// is 0.
void FollowPositionOnTimer(const LoopPlayer& player);

#ifndef _WIN32
// SIGINT and SIGTERM set stopSignal; nothing else happens in the handler.
void InstallStopSignals();
#endif
