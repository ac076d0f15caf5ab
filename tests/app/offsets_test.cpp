/*
 * Checks the offset rule apart from the window: CheckOffset takes a text and a bound and tests
 * first for emptiness, then for plain ASCII digits, then for the bound, throwing ConversionError
 * for digits beyond 32 bits. ReportFor turns a verdict and an optional bound text into the box and
 * log texts.
 */
#include "app/offsets.h"

#include <gtest/gtest.h>

#include "app/text_to_int.h"

namespace {

using markwise::CheckOffset;
using markwise::OffsetVerdict;

struct OffsetCase {
  const char* text;
  int32_t bound;
  OffsetVerdict verdict;
};

class OffsetTable : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(OffsetTable, ChecksEmptyThenDigitsThenRange) {
  const OffsetCase& c = GetParam();
  EXPECT_EQ(CheckOffset(c.text, c.bound), c.verdict) << "'" << c.text << "' bound " << c.bound;
}

// 2147483647 still converts and is refused only by the bound, while one more (2147483648) throws,
// as the next test shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, OffsetTable,
    ::testing::Values(OffsetCase{"", 500, OffsetVerdict::Empty}, OffsetCase{"12a", 500, OffsetVerdict::NotDigits},
                      OffsetCase{"-5", 500, OffsetVerdict::NotDigits}, OffsetCase{"1.5", 500, OffsetVerdict::NotDigits},
                      OffsetCase{" 5", 500, OffsetVerdict::NotDigits}, OffsetCase{"５", 500, OffsetVerdict::NotDigits},
                      OffsetCase{"+5", 500, OffsetVerdict::NotDigits}, OffsetCase{"0x10", 500, OffsetVerdict::NotDigits},
                      OffsetCase{"007", 500, OffsetVerdict::Accepted}, OffsetCase{"500", 500, OffsetVerdict::Accepted},
                      OffsetCase{"501", 500, OffsetVerdict::AboveBound}, OffsetCase{"20", 20, OffsetVerdict::Accepted},
                      OffsetCase{"21", 20, OffsetVerdict::AboveBound}, OffsetCase{"0", 0, OffsetVerdict::Accepted},
                      OffsetCase{"0", -1, OffsetVerdict::AboveBound},  // a negative base refuses everything
                      OffsetCase{"2147483647", 500, OffsetVerdict::AboveBound}));

TEST(Offset, DigitsBeyondThirtyTwoBitsRaiseTheConversionError) {
  EXPECT_THROW(CheckOffset("12345678901", 500), markwise::ConversionError);
  EXPECT_THROW(CheckOffset("2147483648", 500), markwise::ConversionError);
}

TEST(Offset, ReportTexts) {
  using markwise::ReportFor;
  const std::string twenty = "20";
  const std::string empty;
  EXPECT_EQ(ReportFor(OffsetVerdict::Empty, nullptr).box, "输入数据不能为空，请重新输入!");
  EXPECT_EQ(ReportFor(OffsetVerdict::Empty, nullptr).log, "输入数据有误，请重新输入!");
  EXPECT_EQ(ReportFor(OffsetVerdict::NotDigits, &twenty).box, "输入数据有误，请重新输入!");
  EXPECT_EQ(ReportFor(OffsetVerdict::NotDigits, &twenty).log, "输入数据有误，请重新输入!");
  EXPECT_EQ(ReportFor(OffsetVerdict::AboveBound, &twenty).box, "请输入0-20范围内的值!");
  EXPECT_EQ(ReportFor(OffsetVerdict::AboveBound, &twenty).log, "请输入0-20范围内的值!");
  // An empty bound text leaves the range without an upper number.
  EXPECT_EQ(ReportFor(OffsetVerdict::AboveBound, &empty).box, "请输入0-范围内的值!");
  // A null bound text is allowed: Empty needs none, and for AboveBound it yields the 500 message
  // without its final '!'.
  EXPECT_EQ(ReportFor(OffsetVerdict::AboveBound, nullptr).box, "请输入0-500范围内的值");
}

}  // namespace
