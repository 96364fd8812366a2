// Thread priority: a raised thread never gets real-time priority above the device callback's
// or among the kernel's interrupt threads, and a thread that gets nothing still runs.
#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <sched.h>

namespace {

TEST(ThreadPriority, TheRenderThreadRunsBelowTheDeviceCallbackAndTheInterruptThreads) {
  ThreadPriority granted = THREAD_PRIORITY_UNCHANGED;
  int policy = -1;
  sched_param param{};
  std::thread([&] {
    granted = RaiseThreadPriority();
    pthread_getschedparam(pthread_self(), &policy, &param);
  }).join();
  ASSERT_TRUE(granted == THREAD_PRIORITY_UNCHANGED || granted == THREAD_PRIORITY_NICE ||
              granted == THREAD_PRIORITY_REALTIME);
  EXPECT_LT(REALTIME_PRIORITY_DEVICE_CALLBACK, 50);
  if (granted != THREAD_PRIORITY_REALTIME) {
    GTEST_SKIP() << "this process may not use real-time scheduling; the fallback was taken";
  }
  EXPECT_TRUE(policy == SCHED_FIFO || policy == SCHED_RR);
  EXPECT_GT(param.sched_priority, 0);
  EXPECT_LT(param.sched_priority, REALTIME_PRIORITY_DEVICE_CALLBACK);
}

}  // namespace
#endif
