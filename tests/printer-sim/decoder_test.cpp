// The printer's decoder against byte streams: every command alone and a whole round of Markwise's commands,
// each fed whole, byte by byte and split at every offset, must decode to the same lines.
#include "tools/printer-sim/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace printersim {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so byte tables can be written as plain hex literals, 0x80 and above included; each
// value is truncated to its low eight bits.
Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}
// Copies the characters only, with no terminating zero, so T("X\n") is exactly two bytes.
Bytes T(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Takes the left side by value and appends to that copy, so chains such as B(...) + T(...) +
// B(...) leave every operand unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Compares decoded events through their Describe text, so a failing expectation prints readable
// lines instead of raw events.
std::vector<std::string> Lines(const std::vector<Event>& events) {
  std::vector<std::string> lines;
  for (const auto& e : events) lines.push_back(Describe(e));
  return lines;
}

// Decodes the stream cut into pieces at the given offsets, then ends it.
std::vector<Event> DecodeSplit(const Bytes& stream, const std::vector<size_t>& cuts) {
  // A fresh decoder for every split, so no state carries over from an earlier decode.
  Decoder decoder;
  std::vector<Event> events;
  size_t from = 0;
  for (size_t cut : cuts) {
    // Cuts must be non-decreasing and at most the stream size; a cut equal to the previous one, or
    // to 0, feeds an empty span, and that must be harmless too.
    decoder.Feed(std::span(stream).subspan(from, cut - from), events);
    from = cut;
  }
  // The last piece runs from the final cut to the end; with no cuts it is the whole stream.
  decoder.Feed(std::span(stream).subspan(from), events);
  // Finish comes after the last Feed, so a command or a line still waiting for its end is reported
  // here, for every split alike.
  decoder.Finish(events);
  return events;
}

// Whole, one byte at a time and in two pieces at every offset: always the same commands.
void ExpectSplitInvariant(const Bytes& stream, const std::vector<std::string>& expected) {
  // The unsplit decode is checked against the expected text once, then used as the reference for
  // every split.
  const std::vector<Event> whole = DecodeSplit(stream, {});
  EXPECT_EQ(Lines(whole), expected);
  std::vector<size_t> everyByte;
  // Cuts at 1 to size-1 make every piece one byte long; a stream of 0 or 1 bytes gets no cuts and
  // is decoded whole.
  for (size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(DecodeSplit(stream, everyByte), whole) << "fed byte by byte";
  // i runs from 0 to size inclusive, so an empty first piece and an empty last piece are both
  // covered; ASSERT stops this helper at the first failing offset without stopping the caller's
  // loop.
  for (size_t i = 0; i <= stream.size(); ++i) {
    ASSERT_EQ(DecodeSplit(stream, {i}), whole) << "split at " << i;
  }
}

// One table row: a name for the failure trace, the bytes to feed and the Describe lines they must
// give.
struct Case {
  const char* name;
  Bytes stream;
  std::vector<std::string> lines;
};

TEST(PrinterSimDecoder, EachCommandDecodesTheSameHoweverSplit) {
  // Each stream is checked three ways by ExpectSplitInvariant; the millimetres in the expected
  // lines follow UnitsAsMillimetres, e.g. 2954 units × 22 / 125 = 519.904, shown as 519.9.
  const std::vector<Case> cases = {
      {"cut position after the mark", B({0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x00, 0x71, 0x00}),
       {"cut position set: 113 units (19.9 mm after the mark)"}},
      {"print start before the mark (m = 1)", B({0x1D, 0x28, 0x46, 0x04, 0x00, 0x01, 0x01, 0x1C, 0x00}),
       {"print start position set: 28 units (4.9 mm before the mark)"}},
      {"ASCII forms of m, two-byte units", B({0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x31, 0x8A, 0x0B,  //
                                              0x1D, 0x28, 0x46, 0x04, 0x00, 0x01, 0x30, 0x00, 0x00}),
       {"cut position set: 2954 units (519.9 mm before the mark)",
        "print start position set: 0 units (0.0 mm after the mark)"}},
      {"GS ( F for another position is not an adjustment",
       B({0x1D, 0x28, 0x46, 0x04, 0x00, 0x03, 0x00, 0x10, 0x00}),
       {"unknown bytes: 1D 28 46 04 00 03 00 10 00"}},
      {"GS ( F of another length takes its own parameters",
       B({0x1D, 0x28, 0x46, 0x02, 0x00, 0x0A, 0x0A}) + T("X\n"),
       {"unknown bytes: 1D 28 46 02 00 0A 0A", "text: X"}},
      {"a line of text", T("HHHHHHHHHH\n"), {"text: HHHHHHHHHH"}},
      {"bare line feed, CR ignored", T("\r\nAB\r\n"), {"line feed", "text: AB"}},
      {"GBK text", B({0xD6, 0xD0, 0xCE, 0xC4, 0x0A}), {"text: 中文"}},
      {"full cuts", B({0x1D, 0x56, 0x00, 0x1D, 0x56, 0x30}), {"full cut", "full cut"}},
      {"partial cuts", B({0x1D, 0x56, 0x01, 0x1D, 0x56, 0x31}), {"partial cut", "partial cut"}},
      {"feed then cut", B({0x1D, 0x56, 0x42, 0x00, 0x1D, 0x56, 0x41, 0x0A}),
       {"feed to cut position + 0 units (0.0 mm), then partial cut",
        "feed to cut position + 10 units (1.8 mm), then full cut"}},
      {"other GS V functions are shown, their n included", B({0x1D, 0x56, 0x61, 0x0A, 0x1D, 0x56, 0x02}),
       {"unknown bytes: 1D 56 61 0A", "unknown bytes: 1D 56 02"}},
      {"feed to print start", B({0x1D, 0x0C}), {"feed to print start position"}},
      {"calibration", B({0x1D, 0x99, 0x01, 0x00, 0x00, 0x00, 0x00}), {"calibration"}},
      {"calibration with another trailer", B({0x1D, 0x99, 0x01, 0x00, 0x00, 0x00, 0x01}),
       {"unknown bytes: 1D 99 01 00 00 00 01"}},
      {"initialise and status request", B({0x1B, 0x40, 0x1B, 0x76}), {"initialise", "status request"}},
      {"a parameter is not text", B({0x1B, 0x4A, 0x20, 0x1B, 0x21, 0x0A}),
       {"unknown bytes: 1B 4A 20", "unknown bytes: 1B 21 0A"}},
      {"unknown escape and lone control byte", B({0x1B, 0x7F, 0x07}), {"unknown bytes: 1B 7F", "unknown bytes: 07"}},
      {"bit image data holding LF and GS", B({0x1B, 0x2A, 0x21, 0x02, 0x00, 0x0A, 0x1D, 0x56, 0x00, 0x0A, 0x0A}),
       {"unknown bytes: 1B 2A 21 02 00 0A 1D 56 00 0A 0A"}},
      {"raster image", B({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x01, 0x00, 0x1D, 0x0C}) + T("A\n"),
       {"unknown bytes: 1D 76 30 00 02 00 01 00 1D 0C", "text: A"}},
      {"barcode ended by NUL", B({0x1D, 0x6B, 0x04}) + T("12\n") + B({0x00}) + T("Z\n"),
       {"unknown bytes: 1D 6B 04 31 32 0A 00", "text: Z"}},
      {"real-time status request", B({0x10, 0x04, 0x01}), {"unknown bytes: 10 04 01"}},
  };
  for (const Case& c : cases) {
    // Tags every failure with the case name, so a failure in one row is told apart from the others
    // while all rows still run.
    SCOPED_TRACE(c.name);
    ExpectSplitInvariant(c.stream, c.lines);
  }
}

// One technician's session with Markwise: both adjustments, both sample tests, calibration, a character
// page with a few formatting commands, then bytes the printer does not know.
TEST(PrinterSimDecoder, WholeRoundOfMarkwiseCommandsSplitAnywhereIntoThreePieces) {
  const Bytes hs = T("HHHHHHHHHH");
  // The stream ends with a command lacking its parameter byte, which only Finish can report; the
  // CR before the LF in "Character test" must not appear in the text line.
  const Bytes round = B({0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x00, 0x71, 0x00}) +  // cut 20 mm
                      B({0x0A}) + B({0x1D, 0x56, 0x42, 0x00}) +                    // cut sample test
                      B({0x1D, 0x28, 0x46, 0x04, 0x00, 0x01, 0x00, 0x38, 0x02}) +  // print start 100 mm
                      hs + B({0x0A}) + hs + B({0x0A}) + hs + B({0x0A}) +           // print-position test
                      B({0x1D, 0x0C, 0x1D, 0x56, 0x01}) +                          //
                      B({0x1D, 0x99, 0x01, 0x00, 0x00, 0x00, 0x00}) +              // calibration
                      B({0x1B, 0x40, 0x1B, 0x61, 0x01}) + T("Character test\r\n") +  // character page
                      B({0x1B, 0x45, 0x01}) + T(" !\"#$%&'()*+,-./0123456789\n") + B({0x1D, 0x56, 0x00}) +
                      B({0x1B, 0x4A});  // unknown, ended by nothing
  const std::vector<std::string> expected = {
      "cut position set: 113 units (19.9 mm after the mark)",
      "line feed",
      "feed to cut position + 0 units (0.0 mm), then partial cut",
      "print start position set: 568 units (100.0 mm after the mark)",
      "text: HHHHHHHHHH",
      "text: HHHHHHHHHH",
      "text: HHHHHHHHHH",
      "feed to print start position",
      "partial cut",
      "calibration",
      "initialise",
      "unknown bytes: 1B 61 01",
      "text: Character test",
      "unknown bytes: 1B 45 01",
      "text:  !\"#$%&'()*+,-./0123456789",
      "full cut",
      "incomplete command dropped: 1B 4A",
  };
  // Every split pair is compared against this unsplit decode, not against the expected text
  // directly.
  const std::vector<Event> whole = DecodeSplit(round, {});
  ASSERT_EQ(Lines(whole), expected);
  // j starts at i, so both cuts may fall on the same offset and leave an empty middle piece; this
  // makes about (n+1)²/2 decodes of the round.
  for (size_t i = 0; i <= round.size(); ++i) {
    for (size_t j = i; j <= round.size(); ++j) {
      ASSERT_EQ(DecodeSplit(round, {i, j}), whole) << "split at " << i << " and " << j;
    }
  }
}

TEST(PrinterSimDecoder, TextWaitingForLfIsPrintedBeforePaperMovesAndDroppedByInitialise) {
  // "EF" has no LF before ESC @, and no "text: EF" line is expected: pending text is printed when
  // paper moves, but initialising discards it.
  ExpectSplitInvariant(T("AB") + B({0x1D, 0x56, 0x01}) + T("CD") + B({0x1D, 0x0C}) + T("EF") + B({0x1B, 0x40}),
                       {"text: AB", "partial cut", "text: CD", "feed to print start position", "initialise"});
}

TEST(PrinterSimDecoder, EndOfStreamReportsTheCutShortCommandAndStartsAfresh) {
  Decoder decoder;
  std::vector<Event> events;
  const Bytes cutShort = B({0x1D, 0x28, 0x46, 0x04, 0x00, 0x02});
  // A command cut short yields nothing until more bytes or Finish arrive.
  decoder.Feed(cutShort, events);
  EXPECT_TRUE(events.empty());
  // Finish reports the partial command and resets, so the complete command fed next into the same
  // decoder decodes normally.
  decoder.Finish(events);
  const Bytes whole = B({0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x00, 0x05, 0x00});
  decoder.Feed(whole, events);
  // "tail" has no LF; it appears only because the second Finish flushes it.
  decoder.Feed(T("tail"), events);
  decoder.Finish(events);
  EXPECT_EQ(Lines(events), (std::vector<std::string>{"incomplete command dropped: 1D 28 46 04 00 02",
                                                     "cut position set: 5 units (0.9 mm after the mark)",
                                                     "text: tail"}));
}

TEST(PrinterSimDecoder, LongDataIsSkippedWithBoundedMemory) {
  // GS ( k with 65535 parameter bytes: one command, of which only the first bytes are kept.
  Bytes stream = B({0x1D, 0x28, 0x6B, 0xFF, 0xFF});
  // The filler bytes are LF, so a decoder that treated the parameters as text would give thousands
  // of line feed events instead of one.
  stream.resize(stream.size() + 65535, 0x0A);
  stream = stream + T("after\n");
  Decoder decoder;
  std::vector<Event> events;
  // No Finish: "after\n" ends with LF, so both events are complete after Feed alone.
  decoder.Feed(stream, events);
  ASSERT_EQ(events.size(), 2u);
  const auto& skipped = std::get<UnknownBytes>(events[0]);
  // 5 header bytes plus 65535 parameter bytes gives 65540.
  EXPECT_EQ(skipped.total, 65540u);
  EXPECT_EQ(skipped.bytes.size(), Decoder::kShownBytes);
  // The expected text lists five header bytes and eleven data bytes before the ellipsis, so it
  // agrees with kShownBytes only while that constant is sixteen.
  EXPECT_EQ(Describe(events[0]), "unknown bytes: 1D 28 6B FF FF 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A ... (65540 bytes in all)");
  EXPECT_EQ(Describe(events[1]), "text: after");

  // A line without LF keeps its first kMaxLineBytes bytes and counts the rest.
  events.clear();
  // The same decoder is reused; the long line is ended by LF, so it arrives without Finish.
  decoder.Feed(Bytes(Decoder::kMaxLineBytes + 10, 'A') + B({0x0A}), events);
  const auto& line = std::get<TextLine>(events.at(0));
  EXPECT_EQ(line.text.size(), Decoder::kMaxLineBytes);
  EXPECT_EQ(line.droppedBytes, 10u);
}

// Millimetres are units × 22 / 125 rounded to one decimal: 5 → 0.88 → "0.9", 568 → 99.968 →
// "100.0", 65535 → 11534.16 → "11534.2".
TEST(PrinterSimDecoder, UnitsReadAsMillimetresAtTwentyTwoOver125) {
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0, "0.0"}, {5, "0.9"}, {113, "19.9"}, {125, "22.0"}, {568, "100.0"}, {1000, "176.0"}, {65535, "11534.2"}};
  for (const auto& [units, mm] : cases) EXPECT_EQ(UnitsAsMillimetres(units), mm) << units;
  // 28 units is 4928 µm, the "4.9 mm before the mark" of the print start case, given here as a
  // negative micrometre count.
  EXPECT_EQ(MicrometresAsMillimetres(-4928), "-4.9");
  // -40 µm is -0.04 mm, which rounds to zero and is written without a minus sign.
  EXPECT_EQ(MicrometresAsMillimetres(-40), "0.0");
}

}  // namespace
}  // namespace printersim
