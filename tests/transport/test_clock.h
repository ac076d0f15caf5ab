#pragma once
// A clock for tests: time moves only when asked (a fixed step on every tick read, and on every sleep),
// so a 15-second busy wait or a 1-second pause takes no real time. Optionally writes its sleeps into a
// shared event log, so that their order against other events can be checked.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace testing_support {

class TestClock final : public platform::Clock {
 public:
  explicit TestClock(uint32_t start = 0, uint32_t stepPerTick = 0, std::vector<std::string>* events = nullptr)
      : now_(start), step_(stepPerTick), events_(events) {}

  uint32_t TickCount() override {
    const uint32_t now = now_;
    now_ += step_;  // wraps like the platform's count
    ticks.push_back(now);
    return now;
  }
  void Sleep(uint32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    now_ += milliseconds;
    if (events_ != nullptr) events_->push_back("Sleep(" + std::to_string(milliseconds) + ")");
  }
  platform::LocalDateTime Now() override { return {}; }

  void SetStep(uint32_t stepPerTick) { step_ = stepPerTick; }

  uint64_t SleptMs() const {
    uint64_t total = 0;
    for (uint32_t ms : sleeps) total += ms;
    return total;
  }

  std::vector<uint32_t> ticks;   // every value TickCount returned
  std::vector<uint32_t> sleeps;  // every Sleep asked for

 private:
  uint32_t now_;
  uint32_t step_;
  std::vector<std::string>* events_;
};

}  // namespace testing_support
