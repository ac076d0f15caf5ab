#pragma once
#include <string>

#include "platform/clock.h"

namespace markwise {

// The status bar clock: "2011-03-09 08:05:07".
std::string ClockText(const platform::LocalDateTime& t);

}  // namespace markwise
