// A test's wall clock for the paced parts of the player (anim playback and
// frame changes of moves): microseconds since 1970 that move on only by the
// player's own sleeps, by the test, or by a fixed tick at every reading.
#pragma once

#include <cstdint>

#include "platform/vkos_timers.h"

namespace layertest {

// Puts the fake clock in place for the life of the object.
class FakeClock {
 public:
  explicit FakeClock(int64_t microsPerReading = 0) {
    Wall() = int64_t{1700000000} * 1000000;
    Tick() = microsPerReading;
    vkPlatformClock clock;
    clock.wallNow = [] { return Wall() += Tick(); };
    clock.sleep = [](int64_t micros) { Wall() += micros; };
    vkosSetClock(clock);
  }
  ~FakeClock() { vkosSetClock(vkPlatformClock{}); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  int64_t Millis() const { return Wall() / 1000; }
  void Advance(int64_t millis) { Wall() += millis * 1000; }

 private:
  static int64_t& Wall() {
    static int64_t wall = 0;
    return wall;
  }
  static int64_t& Tick() {
    static int64_t tick = 0;
    return tick;
  }
};

}  // namespace layertest
