/*
 * Implements the system clock on POSIX. The tick count is CLOCK_MONOTONIC in milliseconds cut to
 * 32 bits, so it wraps every 2^32 ms, about 49.7 days. SystemClock hands out one shared instance.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {
namespace {

class PosixClock final : public Clock {
 public:
  uint32_t TickCount() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
  }

  void Sleep(uint32_t milliseconds) override {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // When a signal interrupts nanosleep, it writes the time remaining into ts, so each turn of
    // the loop sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
  }

  LocalDateTime Now() override {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  }
};

}  // namespace

Clock& SystemClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace platform
