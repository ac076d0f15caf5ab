/*
 * Checks TextToInt against a table of texts. Each case either gives the expected int32 or, when
 * value is empty, expects a ConversionError whose message quotes the text. The rows cover leading
 * spaces, signs, the $, x, X, 0x and 0X hex prefixes, trailing characters and the signed 32-bit
 * bounds.
 */
#include "app/text_to_int.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using markwise::ConversionError;
using markwise::TextToInt;

struct Case {
  const char* text;
  std::optional<int32_t> value;  // nothing: the conversion error
};

class TextToIntTable : public ::testing::TestWithParam<Case> {};

// A row with a value must convert to exactly that value. A row without one must throw, and the
// throw must come before ADD_FAILURE.
TEST_P(TextToIntTable, ConvertsOrRaises) {
  const Case& c = GetParam();
  if (c.value) {
    EXPECT_EQ(TextToInt(c.text), *c.value) << "text '" << c.text << "'";
  } else {
    try {
      TextToInt(c.text);
      ADD_FAILURE() << "'" << c.text << "' was accepted";
    } catch (const ConversionError& e) {
      // The message must match exactly: "1.5" has to give "'1.5' is not a valid integer value".
      EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value");
    }
  }
}

// The range is judged on the signed result. "-$80000000" gives INT32_MIN, while "$80000000" and
// "2147483648" are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToIntTable,
    ::testing::Values(
        // Decimal, blanks and signs.
        Case{"0", 0}, Case{"007", 7}, Case{"20", 20}, Case{" 20", 20}, Case{"   -5", -5}, Case{"+12", 12},
        Case{"-0", 0}, Case{"", std::nullopt}, Case{" ", std::nullopt}, Case{"+", std::nullopt},
        Case{"-", std::nullopt}, Case{"+-1", std::nullopt}, Case{"--1", std::nullopt}, Case{"- 1", std::nullopt},
        // Nothing may follow, and only spaces lead.
        Case{"20 ", std::nullopt}, Case{"12abc", std::nullopt}, Case{"1.5", std::nullopt},
        Case{"\t5", std::nullopt}, Case{"1 2", std::nullopt},
        // Every hexadecimal prefix, both letter cases, with a sign.
        Case{"$378", 0x378}, Case{"x378", 0x378}, Case{"X378", 0x378}, Case{"0x378", 0x378}, Case{"0X378", 0x378},
        Case{"0x0F", 15}, Case{"$ff", 255}, Case{"-$10", -16}, Case{" 0x278", 0x278}, Case{"888", 888},
        Case{"$", std::nullopt}, Case{"0x", std::nullopt}, Case{"x", std::nullopt}, Case{"0x378 ", std::nullopt},
        Case{"$G", std::nullopt}, Case{"0x-1", std::nullopt}, Case{"00x1", std::nullopt},
        // The signed 32-bit limits, decimal and hexadecimal.
        Case{"2147483647", 2147483647}, Case{"2147483648", std::nullopt},
        Case{"-2147483648", INT32_MIN}, Case{"-2147483649", std::nullopt},
        Case{"$7FFFFFFF", 2147483647}, Case{"$80000000", std::nullopt}, Case{"-$80000000", INT32_MIN},
        Case{"3000000000", std::nullopt}, Case{"99999999999999999999999", std::nullopt},
        Case{"00000000000000000000042", 42},
        // Full-width digits are not digits.
        Case{"１２", std::nullopt}));

}  // namespace
