#pragma once
// The printer command bytes Markwise sends. Building them only produces bytes; sending is the transports'.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace markwise {

// Which position a GS ( F adjustment sets.
enum class MarkPosition : uint8_t { PrintStart = 1, Cut = 2 };

// One motion unit is 22/125 mm; the conversion truncates toward zero.
inline constexpr int kUnitsPerMmNumerator = 125;
inline constexpr int kUnitsPerMmDenominator = 22;

// The motion units for base - offset (before the mark) or base + offset (after it), in millimetres.
// Nothing when the position falls below 0 mm or needs more than the command's 16 bits: the printer
// would otherwise be sent a wrapped, wrong position.
std::optional<uint16_t> PositionUnits(int32_t base, int32_t offset, bool afterMark);

// GS ( F: 1D 28 46 04 00 a 00 nL nH. The direction byte is always 0: before or after the mark is
// carried by the position itself.
std::array<uint8_t, 9> PositionAdjustCommand(MarkPosition which, uint16_t units);

// Cut sample ticket: a line feed, then GS V B 0 (feed to the cut position and cut).
inline constexpr std::array<uint8_t, 1> kCutSampleFeed = {0x0A};
inline constexpr std::array<uint8_t, 4> kCutSampleCut = {0x1D, 0x56, 0x42, 0x00};

// Print-position sample ticket: three lines of ten "H", then GS FF (feed to the print start position)
// and GS V 1 (partial cut).
inline constexpr std::string_view kPrintSampleLine = "HHHHHHHHHH";
inline constexpr std::array<uint8_t, 1> kLineFeed = {0x0A};
inline constexpr int kPrintSampleLines = 3;
inline constexpr std::array<uint8_t, 5> kPrintSampleCut = {0x1D, 0x0C, 0x1D, 0x56, 0x01};

// The printer's print-quality calibration: GS 0x99 and its fixed trailer (calibrate with the factory
// parameters).
inline constexpr std::array<uint8_t, 7> kCalibrationCommand = {0x1D, 0x99, 0x01, 0x00, 0x00, 0x00, 0x00};

}  // namespace markwise
