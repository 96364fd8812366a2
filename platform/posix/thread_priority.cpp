// Thread priority on Linux: real-time scheduling where permitted, otherwise a lower nice
// value for this thread alone.
#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool TryRealtime(int policy) {
  int top = sched_get_priority_max(policy);
  int bottom = sched_get_priority_min(policy);
  if (top < 0 || bottom < 0) return false;
  sched_param param{};
  param.sched_priority = REALTIME_PRIORITY_RENDER < bottom ? bottom
                         : REALTIME_PRIORITY_RENDER > top  ? top
                                                           : REALTIME_PRIORITY_RENDER;
  return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

// The lowest nice value this thread may take: tried from -20 up to its current one, since
// RLIMIT_NICE or the lack of privilege may forbid the lower ones.
bool TryNice() {
  pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  int current = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (current == -1 && errno != 0) return false;
  for (int nice = -20; nice < current; ++nice) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0) return true;
  }
  return false;
}

}  // namespace

ThreadPriority RaiseThreadPriority() {
  if (TryRealtime(SCHED_FIFO) || TryRealtime(SCHED_RR)) return THREAD_PRIORITY_REALTIME;
  if (TryNice()) return THREAD_PRIORITY_NICE;
  return THREAD_PRIORITY_UNCHANGED;
}
