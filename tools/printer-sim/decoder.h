#pragma once
// The virtual printer's command decoder: bytes in, commands out, no I/O. It keeps its place between calls,
// so a command split across reads (a TCP segment boundary, a slow serial line) decodes exactly as if it had
// come in one piece.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace printersim {

// One motion unit of the black-mark adjustments is 22/125 mm, exactly 176 micrometres.
inline constexpr int64_t kMicrometresPerUnit = 176;

enum class Position { PrintStart, Cut };
enum class Direction { AfterMark, BeforeMark };

// GS ( F with a = 1 (print start) or 2 (cut) and m = 0/48 (after the mark) or 1/49 (before it).
struct PositionSet {
  Position which = Position::Cut;
  Direction direction = Direction::AfterMark;
  uint16_t units = 0;
  bool operator==(const PositionSet&) const = default;
};

// A line of text ended by LF (or printed because the paper moved on): its bytes as sent, which the printer
// reads as GBK. Empty for a bare LF. Very long lines keep their first kMaxLineBytes bytes.
struct TextLine {
  std::string text;
  size_t droppedBytes = 0;
  bool operator==(const TextLine&) const = default;
};

// GS V: m = 0/48 full cut, 1/49 partial cut, both where the paper stands; m = 65/66 first feed to the cut
// position plus n motion units.
struct Cut {
  bool partial = false;
  bool feedToCutPosition = false;
  uint8_t extraUnits = 0;
  bool operator==(const Cut&) const = default;
};

struct FeedToPrintStart {  // GS FF
  bool operator==(const FeedToPrintStart&) const = default;
};
struct Calibration {  // 1D 99 01 00 00 00 00
  bool operator==(const Calibration&) const = default;
};
struct Initialise {  // ESC @
  bool operator==(const Initialise&) const = default;
};
struct StatusRequest {  // ESC v
  bool operator==(const StatusRequest&) const = default;
};

// Bytes the printer does not act on. Known command shapes are kept together with their parameters, so
// that a parameter byte is never mistaken for text. Only the first kShownBytes bytes are kept.
struct UnknownBytes {
  std::vector<uint8_t> bytes;
  size_t total = 0;
  bool operator==(const UnknownBytes&) const = default;
};

// A command cut short by the end of its connection.
struct IncompleteCommand {
  std::vector<uint8_t> bytes;
  size_t total = 0;
  bool operator==(const IncompleteCommand&) const = default;
};

using Event = std::variant<PositionSet, TextLine, Cut, FeedToPrintStart, Calibration, Initialise, StatusRequest,
                           UnknownBytes, IncompleteCommand>;

// The calibration command of our printer: GS 0x99 and its fixed trailer.
inline constexpr uint8_t kCalibrationCommand[] = {0x1D, 0x99, 0x01, 0x00, 0x00, 0x00, 0x00};

class Decoder {
 public:
  static constexpr size_t kShownBytes = 64;
  static constexpr size_t kMaxLineBytes = 4096;

  // Decodes bytes, appending a command to events as soon as its last byte has arrived.
  void Feed(std::span<const uint8_t> bytes, std::vector<Event>& events);
  // The stream has ended (a print connection closed): a command in progress is reported as incomplete,
  // text not yet ended by LF is printed, and the decoder starts afresh.
  void Finish(std::vector<Event>& events);

 private:
  enum class State { Text, Header, Data, UntilNul };

  void BeginCommand(uint8_t first);
  void Keep(uint8_t byte);
  void EndCommand(std::vector<Event>& events);
  void EmitLine(std::vector<Event>& events);

  State state_ = State::Text;
  std::vector<uint8_t> command_;  // first kShownBytes bytes of the command in progress
  size_t commandBytes_ = 0;       // bytes of it so far
  uint64_t dataLeft_ = 0;
  std::string line_;
  size_t lineDropped_ = 0;
};

// One plain line for the technician, for example "cut position set: 113 units (19.9 mm after the mark)".
std::string Describe(const Event& event);

// Millimetres with one decimal, for example 113 units -> "19.9".
std::string UnitsAsMillimetres(uint32_t units);
std::string MicrometresAsMillimetres(int64_t micrometres);

}  // namespace printersim
