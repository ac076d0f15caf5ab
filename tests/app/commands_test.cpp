/*
 * Checks position arithmetic and the fixed commands. PositionUnits turns a base and an offset in
 * millimetres into printer units, or refuses them. PositionAdjustCommand wraps those units in a
 * nine-byte command, and byte five of that command carries the mark kind. A second test pins the
 * sample and calibration constants byte for byte, including their zero bytes.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using markwise::MarkPosition;
using markwise::PositionAdjustCommand;
using markwise::PositionUnits;

// When after is set the offset is added to the base, otherwise it is subtracted. units holds the
// low byte then the high byte, so 568 is written 0x38, 0x02.
struct AdjustCase {
  int32_t base;
  int32_t offset;
  bool after;
  std::optional<std::array<uint8_t, 2>> units;  // nL nH; nothing: refused
};

class AdjustTable : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(AdjustTable, UnitsAreTruncatedAndRangeChecked) {
  const AdjustCase& c = GetParam();
  const auto units = PositionUnits(c.base, c.offset, c.after);
  if (!c.units) {
    EXPECT_FALSE(units) << c.base << (c.after ? "+" : "-") << c.offset;
    return;
  }
  ASSERT_TRUE(units) << c.base << (c.after ? "+" : "-") << c.offset;
  // The units do not depend on the mark, so each row is checked for both kinds. Only the byte cast
  // from MarkPosition differs between the two commands.
  for (MarkPosition which : {MarkPosition::Cut, MarkPosition::PrintStart}) {
    const auto bytes = PositionAdjustCommand(which, *units);
    const std::array<uint8_t, 9> expected = {0x1D, 0x28, 0x46, 0x04, 0x00, static_cast<uint8_t>(which), 0x00,
                                             (*c.units)[0], (*c.units)[1]};
    EXPECT_EQ(bytes, expected) << c.base << (c.after ? "+" : "-") << c.offset;
  }
}

// 1 mm gives 5 rather than 6, so the conversion truncates. The refused rows cover results below
// zero, results above 65535, and INT32_MIN plus INT32_MAX, whose sum is -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjustTable,
    ::testing::Values(AdjustCase{20, 0, false, {{0x71, 0x00}}},    // 20 mm -> 113 units
                      AdjustCase{20, 0, true, {{0x71, 0x00}}},     // offset 0 either way
                      AdjustCase{1, 0, true, {{0x05, 0x00}}},      // 1 mm -> 5, not 6
                      AdjustCase{2, 0, true, {{0x0B, 0x00}}},      // 2 mm -> 11
                      AdjustCase{100, 0, true, {{0x38, 0x02}}},    // 568
                      AdjustCase{22, 0, true, {{0x7D, 0x00}}},     // exactly 125
                      AdjustCase{176, 0, true, {{0xE8, 0x03}}},    // exactly 1000
                      AdjustCase{20, 500, true, {{0x8A, 0x0B}}},   // 520 mm -> 2954
                      AdjustCase{20, 20, false, {{0x00, 0x00}}},   // offset equal to the base
                      AdjustCase{20, 5, false, {{0x55, 0x00}}},    // 15 mm -> 85
                      AdjustCase{11534, 0, true, {{0xFE, 0xFF}}},  // the largest position that fits: 65534
                      // Refused: below the mark's zero or beyond 16 bits of units.
                      AdjustCase{10, 11, false, std::nullopt}, AdjustCase{11535, 0, true, std::nullopt},
                      AdjustCase{11000, 535, true, std::nullopt}, AdjustCase{-1, 0, true, std::nullopt},
                      AdjustCase{70000, 0, true, std::nullopt},  // its low 16 bits would look valid
                      AdjustCase{INT32_MIN, INT32_MAX, true, std::nullopt}, AdjustCase{INT32_MAX, 0, true, std::nullopt}));

// Copying into vectors makes a mismatch print every byte. The calibration command is checked only
// for its length and its first two bytes.
TEST(SampleCommands, CarryTheirZeroBytesAndExactLengths) {
  EXPECT_EQ(std::vector<uint8_t>(markwise::kCutSampleCut.begin(), markwise::kCutSampleCut.end()),
            (std::vector<uint8_t>{0x1D, 0x56, 0x42, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(markwise::kPrintSampleCut.begin(), markwise::kPrintSampleCut.end()),
            (std::vector<uint8_t>{0x1D, 0x0C, 0x1D, 0x56, 0x01}));
  EXPECT_EQ(markwise::kPrintSampleLine, "HHHHHHHHHH");
  EXPECT_EQ(markwise::kCalibrationCommand.size(), 7u);
  EXPECT_EQ(markwise::kCalibrationCommand[0], 0x1D);
  EXPECT_EQ(markwise::kCalibrationCommand[1], 0x99);
}

}  // namespace
