#pragma once
// The check every offset edit runs on each change of its text: not empty, decimal digits only, and not
// above its bound. The verdict is turned into the box and log texts the user sees.
#include <cstdint>
#include <string>
#include <string_view>

namespace markwise {

enum class OffsetVerdict { Accepted, Empty, NotDigits, AboveBound };

// Checks in that order and stops at the first failure. A digit string beyond the signed 32-bit range
// raises ConversionError from the range step, as the conversion does everywhere.
OffsetVerdict CheckOffset(std::string_view text, int32_t upperBound);

// The bound of the after-mark edits, in millimetres.
inline constexpr int32_t kAfterMarkLimit = 500;

struct OffsetReport {
  std::string box;  // shown in the warning box titled "警告!"
  std::string log;  // appended to the log after the box
};

// The texts for a failed check. profileText is the model's value text of the bounding key for the
// before-mark edits; nullptr for the after-mark edits, whose bound is fixed.
OffsetReport ReportFor(OffsetVerdict verdict, const std::string* profileText);

}  // namespace markwise
