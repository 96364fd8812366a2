// The main loop with the fade-out and the end; see main_loop.h.
#include "app/main_loop.h"

#ifndef _WIN32
#include <csignal>
#include <cstring>
#endif

int32_t runFlag = 1;
std::atomic<int32_t> stopSignal{0};

FadeStep FadeForPosition(uint32_t rowOrder) {
  const uint32_t order = rowOrder >> 16;
  const uint32_t row = rowOrder & 0xFFFF;
  if (order < FADE_FIRST_ORDER) return {false, 0, false};
  if (order == END_ORDER) return {true, 0, true};
  // 25 steps over four order positions of 64 rows: 25/256 of a step per row. Positions
  // past 28 give negative values, which SetVolume takes as full volume.
  const int32_t rowsLeft = (static_cast<int32_t>(END_ORDER) - static_cast<int32_t>(order)) * 64 -
                           static_cast<int32_t>(row);
  const double v = rowsLeft * 0.09765625;
  return {true, static_cast<uint32_t>(static_cast<int32_t>(v)), false};
}

namespace {

// Reads the position once and applies the fade; returns it, with *end set at order 28.
uint32_t ApplyFade(const LoopPlayer& player, bool* end) {
  const uint32_t rowOrder = player.getRowOrder();
  const FadeStep step = FadeForPosition(rowOrder);
  if (step.setVolume) player.setVolume(step.volumeIndex);
  *end = step.end;
  return rowOrder;
}

}  // namespace

bool FollowPosition(const LoopPlayer& player) {
  bool end = false;
  ApplyFade(player, &end);
  return end;
}

void FollowPositionOnTimer(const LoopPlayer& player) {
  if (runFlag != 1 || !FollowPosition(player)) return;
  runFlag = 0;
  player.playSong(nullptr, 0, 0, nullptr);
}

int32_t RunMainLoop(const MainLoop& loop) {
  while (runFlag == 1) {
    bool end = false;
    const uint32_t rowOrder = ApplyFade(loop.player, &end);
    if (end) {
      runFlag = 0;
      break;
    }
    if (loop.showPosition != nullptr) loop.showPosition(loop.context, rowOrder);
    const bool idle = loop.idleWaitSeconds > 0 && (rowOrder >> 16) < MAIN_LOOP_IDLE_BEFORE_ORDER;
    loop.wait(loop.context, idle ? loop.idleWaitSeconds : MAIN_LOOP_WAIT_SECONDS);
    if (stopSignal.load(std::memory_order_relaxed) != 0) runFlag = 0;
  }
  loop.player.playSong(nullptr, 0, 0, nullptr);
  return 0;
}

#ifndef _WIN32
namespace {

void OnStopSignal(int) { stopSignal.store(1, std::memory_order_relaxed); }

}  // namespace

void InstallStopSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  // Calls interrupted on other threads go on; the loop sees the word within one wait.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
#endif
