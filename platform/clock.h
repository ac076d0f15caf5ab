#pragma once
// Time as Markwise needs it: a millisecond tick count that wraps at 2^32 like the platform's, a sleep, and
// the local date and time for the status bar clock. Behind an interface so that tests can run a 15-second
// busy wait or a 1-second pause in no time.
#include <cstdint>

namespace platform {

struct LocalDateTime {
  int year = 0;
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, modulo 2^32.
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  virtual LocalDateTime Now() = 0;
};

// The real clock of the machine.
Clock& SystemClock();

}  // namespace platform
