/*
 * Converts text to a 32-bit integer. It strips leading blanks, takes one sign, then picks a base
 * from an optional hexadecimal prefix. Digits of that base are added into a 64-bit magnitude,
 * which is checked against the sign's limit after each digit, so an oversized number is rejected
 * before it can grow past 64 bits.
 */
#include "app/text_to_int.h"

namespace markwise {
namespace {

std::string Message(std::string_view text) {
  std::string message = "'";
  message.append(text);
  message.append("' is not a valid integer value");
  return message;
}

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  // A digit that is not below the base, such as 'a' in decimal, is refused like any other
  // character.
  return v < base ? v : -1;
}

}  // namespace

ConversionError::ConversionError(std::string_view text) : std::runtime_error(Message(text)) {}

int32_t TextToInt(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // '$' and a lone 'x' are tried before "0x", so "0x1F" takes the second branch, while "0" alone
  // stays decimal.
  if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // A text holding only blanks, a sign or a prefix, such as "-" or "$", ends here with nothing to
  // convert.
  if (s.empty()) throw ConversionError(text);
  // One past the largest magnitude: 2^31 is allowed only for a negative value.
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t magnitude = 0;
  for (const char c : s) {
    const int d = DigitValue(c, base);
    // Trailing blanks and signs after the digits fail here too, because only digits pass.
    if (d < 0) throw ConversionError(text);
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (magnitude > limit) throw ConversionError(text);
  }
  // Example: "-$80000000" gives magnitude 2^31, which is allowed for a negative value, and
  // negating it in 64 bits gives -2^31, which fits int32.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

}  // namespace markwise
