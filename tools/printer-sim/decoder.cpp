/*
 * Turns a printer byte stream into events: text bytes collect into a line until LF, and a command
 * prefix byte (ESC, GS, FS or DLE) starts a command whose bytes are kept until its shape is known
 * and all its bytes have come. The shape functions look only at the bytes held so far. They answer
 * need-more, complete, a count of trailing data bytes, or read-to-NUL, and Feed moves between its
 * Header, Data and UntilNul states on that answer. Interpret then maps a finished command to an
 * event, and Describe turns any event into a line for the technician.
 */
#include "tools/printer-sim/decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <type_traits>

#include "platform/encoding.h"

namespace printersim {
namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kFs = 0x1C;
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kHt = 0x09;

// A runaway NUL-terminated parameter (a lost NUL) must not swallow the rest of the stream.
constexpr size_t kMaxUntilNul = 1024;

// How much of a command is known once its first bytes are in.
struct Shape {
  // NeedMore means the header is not yet long enough to judge; Data means dataBytes more bytes
  // follow the header; UntilNul means bytes follow up to and including a zero byte.
  enum Kind { NeedMore, Complete, Data, UntilNul } kind = NeedMore;
  uint64_t dataBytes = 0;
};

constexpr Shape kNeedMore{Shape::NeedMore, 0};
constexpr Shape kComplete{Shape::Complete, 0};

// have is the bytes held so far and length the whole command, so ESC with one byte held and length
// 3 answers NeedMore.
Shape Fixed(size_t have, size_t length) { return have < length ? kNeedMore : kComplete; }

// Whole lengths of the fixed-size commands of the published set that the printer takes but ignores.
// 0: not a command we know, taken as the prefix and one byte.
using LengthTable = std::array<uint8_t, 256>;

// Each entry is the whole command length including the prefix, so ESC ! n is 3; any byte left at
// zero is read as a two-byte command.
constexpr LengthTable EscLengths() {
  LengthTable t{};
  for (uint8_t c : {'2', '@', 'L', 'S', 'i', 'm', 'v'}) t[c] = 2;
  t[0x0C] = 2;
  for (uint8_t c : {' ', '!', '%', '-', '3', '=', '?', 'E', 'G', 'J', 'K', 'M', 'R', 'T', 'U', 'V', 'a', 'd', 'e',
                    'r', 't', 'u', '{'}) {
    t[c] = 3;
  }
  for (uint8_t c : {'$', '\\', 'c'}) t[c] = 4;
  t['p'] = 5;
  t['W'] = 10;
  return t;
}

constexpr LengthTable GsLengths() {
  LengthTable t{};
  t[0x0C] = 2;
  t[':'] = 2;
  for (uint8_t c : {'!', '/', 'B', 'H', 'I', 'T', 'a', 'b', 'f', 'h', 'r', 'w'}) t[c] = 3;
  for (uint8_t c : {'$', 'L', 'P', 'W', '\\'}) t[c] = 4;
  t['^'] = 5;
  // The full length of the calibration command (seven bytes), so the whole trailer is held before
  // Interpret compares it byte for byte.
  t[0x99] = sizeof kCalibrationCommand;
  return t;
}

constexpr LengthTable FsLengths() {
  LengthTable t{};
  for (uint8_t c : {'&', '.'}) t[c] = 2;
  for (uint8_t c : {'!', '-', 'C', 'W'}) t[c] = 3;
  for (uint8_t c : {'S', 'p'}) t[c] = 4;
  return t;
}

constexpr LengthTable kEscLengths = EscLengths();
constexpr LengthTable kGsLengths = GsLengths();
constexpr LengthTable kFsLengths = FsLengths();

// Little-endian: low 0x71 and high 0x00 give 113, and low 0x00 with high 0x01 gives 256.
uint32_t Le16(uint8_t low, uint8_t high) { return low | (uint32_t{high} << 8); }

// The "( x pL pH data" family: ESC (, GS ( and FS ( all give their parameter length in two bytes.
Shape LengthPrefixed(const std::vector<uint8_t>& h) {
  // Prefix, '(', function byte, pL, pH: five header bytes before the data length is known; GS ( F
  // with pL 4, pH 0 is then nine bytes in all.
  if (h.size() < 5) return kNeedMore;
  return {Shape::Data, Le16(h[3], h[4])};
}

Shape ShapeOfEsc(const std::vector<uint8_t>& h) {
  const uint8_t c = h[1];
  if (c == '(') return LengthPrefixed(h);
  if (c == 'D') return {Shape::UntilNul, 0};
  if (c == '*') {  // ESC * m nL nH: one byte a column for 8-dot modes, three for 24-dot ones
    if (h.size() < 5) return kNeedMore;
    const uint64_t perColumn = (h[2] == 32 || h[2] == 33) ? 3 : 1;
    // For example m 33, nL 0x10, nH 0x01 gives 272 columns times 3, so 816 data bytes.
    return {Shape::Data, Le16(h[3], h[4]) * perColumn};
  }
  return Fixed(h.size(), kEscLengths[c] ? kEscLengths[c] : 2);
}

Shape ShapeOfGs(const std::vector<uint8_t>& h) {
  const uint8_t c = h[1];
  switch (c) {
    case '(':
      return LengthPrefixed(h);
    case 'V': {
      if (h.size() < 3) return kNeedMore;
      const uint8_t m = h[2];
      const bool takesN = m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104;
      // m 65, 66, 97, 98, 103 and 104 carry an extra n byte, so those forms are four bytes and the
      // rest three.
      return Fixed(h.size(), takesN ? 4 : 3);
    }
    case '*':  // GS * x y: x*8 by y*8 dots
      if (h.size() < 4) return kNeedMore;
      return {Shape::Data, uint64_t{h[2]} * h[3] * 8};
    case 'k':  // GS k m: NUL-terminated data for m 0..6, a count byte for m 65 and up
      if (h.size() < 3) return kNeedMore;
      // Any m up to 6 reads to NUL; any m of 7 or above takes h[3] as the data count, and a count
      // of 0 ends the command at its header.
      if (h[2] <= 6) return {Shape::UntilNul, 0};
      if (h.size() < 4) return kNeedMore;
      return {Shape::Data, h[3]};
    case 'v':  // GS v 0 m xL xH yL yH: raster image of x bytes by y rows
      if (h.size() < 8) return kNeedMore;
      // Both sizes are widened to 64 bits before multiplying, so 0xFFFF by 0xFFFF cannot wrap.
      return {Shape::Data, uint64_t{Le16(h[4], h[5])} * Le16(h[6], h[7])};
    default:
      return Fixed(h.size(), kGsLengths[c] ? kGsLengths[c] : 2);
  }
}

Shape ShapeOfFs(const std::vector<uint8_t>& h) {
  if (h[1] == '(') return LengthPrefixed(h);
  return Fixed(h.size(), kFsLengths[h[1]] ? kFsLengths[h[1]] : 2);
}

Shape ShapeOfDle(const std::vector<uint8_t>& h) {
  switch (h[1]) {
    case 0x04:  // DLE EOT n
    case 0x05:  // DLE ENQ n
      return Fixed(h.size(), 3);
    case 0x14:  // DLE DC4 fn m t
      return Fixed(h.size(), 5);
    default:
      // Any other DLE command ends at its second byte.
      return kComplete;
  }
}

Shape ShapeOf(const std::vector<uint8_t>& h) {
  // Every command needs its second byte before it can be told apart.
  if (h.size() < 2) return kNeedMore;
  switch (h[0]) {
    case kEsc:
      return ShapeOfEsc(h);
    case kGs:
      return ShapeOfGs(h);
    case kFs:
      return ShapeOfFs(h);
    default:
      // Only the four prefixes start a command, so the default case here is DLE.
      return ShapeOfDle(h);
  }
}

// Bytes 0x80 and above count as text, so GBK lead and trail bytes stay in the line.
bool IsText(uint8_t b) { return b == kHt || (b >= 0x20 && b != 0x7F); }

// What a finished command means to the printer.
Event Interpret(const std::vector<uint8_t>& c, size_t total) {
  const UnknownBytes unknown{c, total};
  // A command longer than kShownBytes has lost bytes, so it is never acted on.
  if (total != c.size() || c.size() < 2) return unknown;
  if (c[0] == kEsc && c.size() == 2) {
    if (c[1] == '@') return Initialise{};
    if (c[1] == 'v') return StatusRequest{};
    return unknown;
  }
  if (c[0] != kGs) return unknown;
  if (c.size() == 2 && c[1] == 0x0C) return FeedToPrintStart{};
  if (c[1] == 0x99) {
    // The four-iterator std::equal also compares lengths, so a GS 0x99 command that differs
    // anywhere is reported as unknown.
    return std::equal(c.begin(), c.end(), std::begin(kCalibrationCommand), std::end(kCalibrationCommand))
               ? Event{Calibration{}}
               : Event{unknown};
  }
  // The shape rules guarantee c[2] here, and c[3] for m 65 and 66.
  if (c[1] == 'V') {
    const uint8_t m = c[2];
    if (m == 0 || m == 48) return Cut{false, false, 0};
    if (m == 1 || m == 49) return Cut{true, false, 0};
    if (m == 65 || m == 66) return Cut{m == 66, true, c[3]};
    return unknown;
  }
  // Size 9 with pL 4, pH 0 pins the form to a, m, nL, nH after GS ( F.
  if (c[1] == '(' && c[2] == 'F' && c.size() == 9 && c[3] == 4 && c[4] == 0) {
    const uint8_t a = c[5];
    const uint8_t m = c[6];
    const bool knownA = a == 1 || a == 2;
    const bool knownM = m == 0 || m == 48 || m == 1 || m == 49;
    if (!knownA || !knownM) return unknown;
    return PositionSet{a == 1 ? Position::PrintStart : Position::Cut,
                       (m == 0 || m == 48) ? Direction::AfterMark : Direction::BeforeMark,
                       static_cast<uint16_t>(Le16(c[7], c[8]))};
  }
  return unknown;
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t total) {
  constexpr size_t kShownInLine = 16;
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size() && i < kShownInLine; ++i) {
    // Two hex digits plus the terminator fit the four-byte buffer.
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  // The total is added when more than 16 bytes exist or when bytes beyond the kept ones were cut.
  if (total > kShownInLine || total > bytes.size()) out += " ... (" + std::to_string(total) + " bytes in all)";
  return out;
}

// Printer text is GBK; a tab shows as a blank so that the line stays one line.
std::string ReadableText(const std::string& bytes) {
  std::string text = platform::GbkToUtf8(bytes);
  for (char& ch : text) {
    if (ch == '\t') ch = ' ';
  }
  return text;
}

}  // namespace

void Decoder::BeginCommand(uint8_t first) {
  command_.clear();
  // Resets the previous command's counters, so a new command never inherits its data count or byte
  // total.
  commandBytes_ = 0;
  dataLeft_ = 0;
  Keep(first);
  state_ = State::Header;
}

void Decoder::Keep(uint8_t byte) {
  // Bytes past kShownBytes are counted but not stored, which makes Interpret treat the command as
  // unknown.
  if (command_.size() < kShownBytes) command_.push_back(byte);
  ++commandBytes_;
}

void Decoder::EmitLine(std::vector<Event>& events) {
  events.push_back(TextLine{line_, lineDropped_});
  line_.clear();
  lineDropped_ = 0;
}

void Decoder::EndCommand(std::vector<Event>& events) {
  Event event = Interpret(command_, commandBytes_);
  // Paper motion prints what is waiting in the line buffer first; initialising throws it away.
  if (std::holds_alternative<Cut>(event) || std::holds_alternative<FeedToPrintStart>(event)) {
    if (!line_.empty()) EmitLine(events);
  } else if (std::holds_alternative<Initialise>(event)) {
    line_.clear();
    lineDropped_ = 0;
  }
  events.push_back(std::move(event));
  command_.clear();
  commandBytes_ = 0;
  // Returns to Text even after a failed interpretation, so the next byte is read afresh.
  state_ = State::Text;
}

void Decoder::Feed(std::span<const uint8_t> bytes, std::vector<Event>& events) {
  for (const uint8_t b : bytes) {
    switch (state_) {
      case State::Text:
        if (b == kLf) {
          EmitLine(events);
        } else if (b == kCr) {
          // Line feed is LF's job; CR alone is ignored as by printers without auto line feed.
        } else if (b == kEsc || b == kGs || b == kFs || b == kDle) {
          BeginCommand(b);
        } else if (IsText(b)) {
          // Bytes past kMaxLineBytes are only counted, and the count travels with the line as
          // droppedBytes.
          if (line_.size() < kMaxLineBytes) {
            line_ += static_cast<char>(b);
          } else {
            ++lineDropped_;
          }
        } else {
          // A control byte that is neither text nor a prefix is reported on its own as a one-byte
          // unknown event.
          events.push_back(UnknownBytes{{b}, 1});
        }
        break;
      case State::Header: {
        Keep(b);
        // The shape is recomputed from the whole held header on each byte until it stops answering
        // NeedMore.
        const Shape shape = ShapeOf(command_);
        // A data count of zero has nothing to wait for, and waiting would make the decrement below
        // wrap.
        if (shape.kind == Shape::Complete || (shape.kind == Shape::Data && shape.dataBytes == 0)) {
          EndCommand(events);
        } else if (shape.kind == Shape::Data) {
          dataLeft_ = shape.dataBytes;
          state_ = State::Data;
        } else if (shape.kind == Shape::UntilNul) {
          state_ = State::UntilNul;
        }
        break;
      }
      case State::Data:
        Keep(b);
        if (--dataLeft_ == 0) EndCommand(events);
        break;
      case State::UntilNul:
        Keep(b);
        // commandBytes_ includes the header bytes, so the cap counts the whole command and not
        // just its parameter.
        if (b == 0 || commandBytes_ >= kMaxUntilNul) EndCommand(events);
        break;
    }
  }
}

void Decoder::Finish(std::vector<Event>& events) {
  // The incomplete command is reported before any unended text line.
  if (state_ != State::Text) events.push_back(IncompleteCommand{command_, commandBytes_});
  if (!line_.empty()) EmitLine(events);
  command_.clear();
  commandBytes_ = 0;
  dataLeft_ = 0;
  state_ = State::Text;
}

std::string MicrometresAsMillimetres(int64_t micrometres) {
  // Rounded half away from zero, so that 113 units (19.888 mm) read as 19.9 either side of the mark.
  const int64_t tenths = (micrometres >= 0 ? micrometres + 50 : micrometres - 50) / 100;
  const int64_t whole = tenths / 10;
  const int64_t tenth = tenths % 10;
  // The sign comes from the rounded tenths, so -40 µm rounds to 0 tenths and prints as 0.0 with no
  // sign.
  std::string sign = (tenths < 0) ? "-" : "";
  return sign + std::to_string(whole < 0 ? -whole : whole) + "." + std::to_string(tenth < 0 ? -tenth : tenth);
}

// Widened to 64 bits first, so the largest 32-bit unit count times 176 does not overflow.
std::string UnitsAsMillimetres(uint32_t units) { return MicrometresAsMillimetres(int64_t{units} * kMicrometresPerUnit); }

std::string Describe(const Event& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, PositionSet>) {
          const char* what = e.which == Position::Cut ? "cut position set: " : "print start position set: ";
          const char* side = e.direction == Direction::AfterMark ? " mm after the mark)" : " mm before the mark)";
          return what + std::to_string(e.units) + " units (" + UnitsAsMillimetres(e.units) + side;
        } else if constexpr (std::is_same_v<T, TextLine>) {
          if (e.text.empty()) return "line feed";
          std::string line = "text: " + ReadableText(e.text);
          if (e.droppedBytes) line += " ... (" + std::to_string(e.droppedBytes) + " more bytes not kept)";
          return line;
        } else if constexpr (std::is_same_v<T, Cut>) {
          const std::string cut = e.partial ? "partial cut" : "full cut";
          if (!e.feedToCutPosition) return cut;
          return "feed to cut position + " + std::to_string(e.extraUnits) + " units (" +
                 UnitsAsMillimetres(e.extraUnits) + " mm), then " + cut;
        } else if constexpr (std::is_same_v<T, FeedToPrintStart>) {
          return "feed to print start position";
        } else if constexpr (std::is_same_v<T, Calibration>) {
          return "calibration";
        } else if constexpr (std::is_same_v<T, Initialise>) {
          return "initialise";
        } else if constexpr (std::is_same_v<T, StatusRequest>) {
          return "status request";
        } else if constexpr (std::is_same_v<T, UnknownBytes>) {
          return "unknown bytes: " + Hex(e.bytes, e.total);
        } else {
          return "incomplete command dropped: " + Hex(e.bytes, e.total);
        }
      },
      event);
}

}  // namespace printersim
