// Raising the calling thread to the highest scheduling priority the system grants, for the
// threads that must keep a sound buffer fed.
#pragma once
#include <cstdint>

enum ThreadPriority : int32_t {
  THREAD_PRIORITY_UNCHANGED = 0,  // nothing better was granted; the thread keeps its priority
  THREAD_PRIORITY_NICE = 1,       // normal scheduling at the lowest nice value allowed
  THREAD_PRIORITY_REALTIME = 2,   // real-time scheduling (FIFO, else round robin) at its top
};

// Tries real-time FIFO then round-robin scheduling at their highest priority, then the
// lowest nice value the process may take. Never fails: returns what was granted.
ThreadPriority RaiseThreadPriority();
