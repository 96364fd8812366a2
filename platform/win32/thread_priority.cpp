// Thread priority on Windows: the calling thread at time-critical priority.
#include <windows.h>

#include "platform/thread_priority.h"

ThreadPriority RaiseThreadPriority() {
  if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) {
    return THREAD_PRIORITY_REALTIME;
  }
  return THREAD_PRIORITY_UNCHANGED;
}
