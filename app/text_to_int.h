#pragma once
// The one text-to-integer conversion of Markwise, used for settings values, the parallel port address and
// the offsets. Its rules are those the settings files were always written for: leading blanks, at most one
// sign, decimal digits or a hexadecimal number after "$", "x", "X", "0x" or "0X", nothing after, and the
// value within the signed 32-bit range.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace markwise {

// Raised for a text TextToInt cannot take. It is the one error that leaves a handler; the message is the
// user-visible "'<text>' is not a valid integer value".
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(std::string_view text);
};

int32_t TextToInt(std::string_view text);

}  // namespace markwise
