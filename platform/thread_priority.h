// Raising the calling thread to the highest scheduling priority the system grants, for the
// threads that must keep a sound buffer fed.
#pragma once
#include <cstdint>

enum ThreadPriority : int32_t {
  THREAD_PRIORITY_UNCHANGED = 0,  // nothing better was granted; the thread keeps its priority
  THREAD_PRIORITY_NICE = 1,       // normal scheduling at the lowest nice value allowed
  THREAD_PRIORITY_REALTIME = 2,   // real-time scheduling (FIFO, else round robin) at its top
};

// Real-time priorities (1..99 for FIFO and round robin). The device callback has one
// callback of slack and the render thread sixteen blocks, so the callback runs above the
// render thread; both stay well below the kernel's interrupt threads (50), which must keep
// serving the sound card and everything else.
constexpr int REALTIME_PRIORITY_DEVICE_CALLBACK = 20;
constexpr int REALTIME_PRIORITY_RENDER = 10;

// Tries real-time FIFO then round-robin scheduling at the render thread's real-time
// priority, then the lowest nice value the process may take. Never fails: returns what was
// granted.
ThreadPriority RaiseThreadPriority();
