/*
 * Converts a millimetre position to printer motion units and packs it into a GS ( F adjustment
 * command.
 */
#include "app/commands.h"

namespace markwise {

std::optional<uint16_t> PositionUnits(int32_t base, int32_t offset, bool afterMark) {
  // The sum is formed in 64 bits, so extreme int32 inputs cannot overflow before the range checks.
  const int64_t position = afterMark ? int64_t{base} + offset : int64_t{base} - offset;
  if (position < 0) return std::nullopt;
  const int64_t units = position * kUnitsPerMmNumerator / kUnitsPerMmDenominator;
  if (units > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(units);
}

std::array<uint8_t, 9> PositionAdjustCommand(MarkPosition which, uint16_t units) {
  // The units go out low byte first: 142 units gives nL 0x8E and nH 0x00.
  return {0x1D, 0x28, 0x46, 0x04, 0x00, static_cast<uint8_t>(which), 0x00, static_cast<uint8_t>(units & 0xFF),
          static_cast<uint8_t>(units >> 8)};
}

}  // namespace markwise
