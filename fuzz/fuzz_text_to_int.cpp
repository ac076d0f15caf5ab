// TextToInt on any text: it returns or throws ConversionError, nothing else, and what it accepts agrees with
// an independent reading through strtoll.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/text_to_int.h"
#include "fuzz/check.h"

namespace {

bool IsDigitOf(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// The value the text stands for, or nothing when it is not an integer text of the settings files.
std::optional<int64_t> Reference(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view s = text.substr(first);
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.starts_with('$') || s.starts_with('x') || s.starts_with('X')) {
    base = 16;
    s.remove_prefix(1);
  }
  // strtoll would take blanks, a second sign or a second "0x" itself; only bare digits go to it.
  if (s.empty()) return std::nullopt;
  for (const char c : s)
    if (!IsDigitOf(c, base)) return std::nullopt;
  const std::string digits(s);
  errno = 0;
  char* end = nullptr;
  const long long magnitude = std::strtoll(digits.c_str(), &end, base);
  if (errno == ERANGE || end != digits.c_str() + digits.size()) return std::nullopt;
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<int64_t> expected = Reference(text);
  try {
    const int32_t value = markwise::TextToInt(text);
    FUZZ_CHECK(expected.has_value());
    FUZZ_CHECK(*expected == value);
  } catch (const markwise::ConversionError& e) {
    FUZZ_CHECK(!expected.has_value());
    // what() is a C string: a text with a zero byte shows up to it.
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    FUZZ_CHECK(std::string_view(e.what()) == std::string_view(message.c_str()));
  }
  return 0;
}
