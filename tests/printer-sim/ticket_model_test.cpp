// The paper model: where tickets begin and end, and where their lines fall, from the adjustments.
#include "tools/printer-sim/ticket_model.h"

#include <gtest/gtest.h>

#include "tools/printer-sim/virtual_printer.h"

namespace printersim {
namespace {

// Paper positions are whole micrometres, so kMm turns millimetres into them and every expectation
// here compares exact integers.
constexpr int64_t kMm = 1000;

// Builds a position adjustment: which position, whether it lies after or before the mark, and its
// size in units.
PositionSet Set(Position which, Direction direction, uint16_t units) { return {which, direction, units}; }

// NextPosition gives the first position at or after from that equals a mark plus offset, with
// marks every pitch. From 19889 with offset 19888 the position 19888 is already passed, so the
// answer is 100000 + 19888 = 119888; from 250 mm with offset 120 mm the candidates 220 mm and 320
// mm give 320 mm.
TEST(PrinterSimPaper, NextPositionFromAnyMark) {
  struct Row {
    int64_t from, offset, expected;
  };
  const int64_t pitch = 100 * kMm;
  const Row rows[] = {
      {0, 0, 0},                            // already there: no feed
      {1, 0, 100 * kMm},                    // just past it: the next mark
      {3750, 19888, 19888},                 // after the mark
      {19888, 19888, 19888},                //
      {19889, 19888, 119888},               //
      {3750, -4928, 95072},                 // before the next mark
      {-50 * kMm, -4928, -4928},            // paper coordinates below zero work alike
      {250 * kMm, 120 * kMm, 320 * kMm},    // an offset longer than the pitch
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TicketPrinter::NextPosition(r.from, r.offset, pitch), r.expected) << r.from << " " << r.offset;
  }
}

TEST(PrinterSimPaper, CutSampleThenPrintSampleGiveTicketsAtTheAdjustedPositions) {
  TicketPrinter paper;
  // 113 units become 19888 µm, which is 176 µm a unit. The same rate gives the 4928 and 1760 used
  // below. Setting an adjustment makes no ticket.
  EXPECT_FALSE(paper.Apply(Set(Position::Cut, Direction::AfterMark, 113)));
  EXPECT_EQ(paper.CutAdjustment(), 19888);

  // Cut sample test: LF, GS V B 0.
  EXPECT_FALSE(paper.Apply(TextLine{}));
  // After one empty line the head is at 3750. Feeding to the cut position moves it to
  // NextPosition(3750, 19888) = 19888, so the ticket spans 0 to 19888 and holds no rows because
  // the line was empty.
  const auto first = paper.Apply(Cut{true, true, 0});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->number, 1);
  EXPECT_EQ(first->top, 0);
  EXPECT_EQ(first->bottom, 19888);
  EXPECT_TRUE(first->partialCut);
  EXPECT_TRUE(first->rows.empty());

  // Print-position sample test with the print start 4.9 mm before the mark.
  paper.Apply(Set(Position::PrintStart, Direction::BeforeMark, 28));
  // Three lines printed at 19888, 23638 and 27388 leave the head at 31138. Feeding to the print
  // start then gives NextPosition(31138, -4928) = 95072.
  for (int i = 0; i < 3; ++i) paper.Apply(TextLine{"HHHHHHHHHH", 0});
  paper.Apply(FeedToPrintStart{});
  EXPECT_EQ(paper.Head(), 100 * kMm - 28 * kMicrometresPerUnit);
  // This cut is made where the head stands, with no feed. The ticket therefore ends at 95072 and
  // begins where the previous one was cut.
  const auto second = paper.Apply(Cut{true, false, 0});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, 2);
  EXPECT_EQ(second->top, 19888);
  EXPECT_EQ(second->bottom, 95072);
  EXPECT_EQ(second->printStartAdjustment, -4928);
  EXPECT_EQ(second->cutAdjustment, 19888);
  ASSERT_EQ(second->rows.size(), 3u);
  EXPECT_EQ(second->rows[0], (PrintedRow{19888, "HHHHHHHHHH"}));
  EXPECT_EQ(second->rows[2].at, 19888 + 2 * 3750);

  // The next ticket's first line is at the print start position.
  paper.Apply(TextLine{"next", 0});
  paper.Apply(Cut{false, true, 5});
  // After "next" is printed at 95072 the head is at 98822. The previous cut fed to 119888 plus 5
  // units (880 µm) and cut there, so this feedless cut finds no new paper.
  const auto third = paper.Apply(Cut{false, false, 0});
  EXPECT_FALSE(third) << "a cut where the paper was just cut makes no ticket";
}

TEST(PrinterSimPaper, FeedToCutAddsTheExtraUnitsAndInitialiseKeepsTheAdjustments) {
  TicketPrinter paper;
  paper.Apply(Set(Position::Cut, Direction::BeforeMark, 10));
  paper.Apply(Initialise{});
  EXPECT_EQ(paper.CutAdjustment(), -1760);
  // From head 0 the cut position 1760 before the mark is NextPosition(0, -1760) = 98240, and the
  // 20 extra units add 3520.
  const auto ticket = paper.Apply(Cut{false, true, 20});
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->bottom, 100 * kMm - 1760 + 20 * kMicrometresPerUnit);
  EXPECT_FALSE(ticket->partialCut);
}

TEST(PrinterSimPaper, LongLinesWrapWithoutSplittingADoubleByteCharacter) {
  TicketPrinter paper;  // 80 mm paper: 48 characters a row
  ASSERT_EQ(paper.Layout().CharactersPerRow(), 48);
  paper.Apply(TextLine{std::string(60, 'A'), 0});
  // The 47 B leave one of the 48 columns free. The two-byte character would straddle the edge, so
  // it moves whole to the fourth row together with the C. The rows fall at 0, 3750, 7500 and
  // 11250, and the feedless cut ends the ticket at 15000.
  paper.Apply(TextLine{std::string(47, 'B') + "\xD6\xD0" + "C", 0});
  const auto ticket = paper.Apply(Cut{false, false, 0});
  ASSERT_TRUE(ticket);
  ASSERT_EQ(ticket->rows.size(), 4u);
  EXPECT_EQ(ticket->rows[0].text, std::string(48, 'A'));
  EXPECT_EQ(ticket->rows[1], (PrintedRow{3750, std::string(12, 'A')}));
  EXPECT_EQ(ticket->rows[2].text, std::string(47, 'B'));
  EXPECT_EQ(ticket->rows[3].text, "\xD6\xD0" "C");
  EXPECT_EQ(ticket->bottom, 4 * 3750);
}

TEST(PrinterSimPaper, RowsBeyondTheLongestTicketAreNotKept) {
  PaperLayout layout;
  layout.longestTicket = 10 * kMm;
  TicketPrinter paper(layout);
  for (int i = 0; i < 5; ++i) paper.Apply(TextLine{"x", 0});
  const auto ticket = paper.Apply(Cut{false, false, 0});
  ASSERT_TRUE(ticket);
  // Only the rows at 0, 3750 and 7500 fall inside 10 mm. The rows at 11250 and 15000 are dropped,
  // while Length still counts all five lines.
  EXPECT_EQ(ticket->rows.size(), 3u);  // rows at 0, 3.75 and 7.5 mm
  EXPECT_TRUE(ticket->rowsDropped);
  EXPECT_EQ(ticket->Length(), 5 * 3750);
  const PictureSize size = TicketPictureSize(*ticket, layout, 8);
  EXPECT_EQ(size.height, 10 * 8 + 2 * kPictureMarginMm * 8) << "the picture stops at the longest ticket";
}

TEST(PrinterSimPaper, MarksOverlappingATicket) {
  const PaperLayout layout;  // marks 4 mm long every 100 mm
  // This ticket lies between the mark at 0, which ends at 4 mm, and the mark at 100 mm, so no mark
  // overlaps it.
  EXPECT_EQ(TicketPrinter::MarksBetween(19888, 95072, layout), std::vector<int64_t>{});
  // From 2 mm the ticket still overlaps the mark at 0, and a ticket ending at 100 mm includes the
  // mark that starts there.
  EXPECT_EQ(TicketPrinter::MarksBetween(2 * kMm, 100 * kMm, layout), (std::vector<int64_t>{0, 100 * kMm}));
  // Below zero the mark at -100 mm covers up to -96 mm, so it overlaps; the mark at -200 mm ends
  // before the ticket starts.
  EXPECT_EQ(TicketPrinter::MarksBetween(-150 * kMm, -99 * kMm, layout), (std::vector<int64_t>{-100 * kMm}));
}

TEST(PrinterSimPaper, PictureIsThePaperToScaleWithMarginsAndANotesColumn) {
  Ticket ticket;
  ticket.top = 0;
  ticket.bottom = 19888;
  PaperLayout layout;
  EXPECT_EQ(TicketPictureSize(ticket, layout, 8).width, 80 * 8 + kPictureNotesMm * 8);
  // 19.888 mm at 8 per mm is 159.1, expected here as 159, with a margin added above and below.
  EXPECT_EQ(TicketPictureSize(ticket, layout, 8).height, 159 + 2 * kPictureMarginMm * 8);
  layout.paperWidth = 58 * kMm;
  EXPECT_EQ(TicketPictureSize(ticket, layout, 4).width, 58 * 4 + kPictureNotesMm * 4);
}

TEST(PrinterSimPaper, VirtualPrinterTellsEachCommandAndDrawsEachTicket) {
  std::vector<std::string> said;
  std::vector<int> drawn;
  VirtualPrinter printer(
      PaperLayout{}, false, [&](const std::string& line) { said.push_back(line); },
      [&](const Ticket& t, const PaperLayout&) {
        drawn.push_back(t.number);
        return "ticket written: " + std::to_string(t.number);
      });
  Decoder channel;
  // The stream is a line feed, a partial cut after feeding to the cut position, and two status
  // requests. The drawing callback's returned text is logged right after the cut's own line.
  const uint8_t stream[] = {0x0A, 0x1D, 0x56, 0x42, 0x00, 0x1B, 0x76, 0x1B, 0x76};
  const auto answer = printer.Receive(channel, stream);
  EXPECT_EQ(answer, (std::vector<uint8_t>{0x00, 0x00})) << "one status byte for each ESC v";
  EXPECT_EQ(said, (std::vector<std::string>{"line feed", "feed to cut position + 0 units (0.0 mm), then partial cut",
                                            "ticket written: 1", "status request", "status request"}));
  EXPECT_EQ(drawn, std::vector<int>{1});

  // With the flag set and no drawing callback, the status byte is 0x0C rather than the 0x00
  // answered above.
  VirtualPrinter empty(PaperLayout{}, true, [](const std::string&) {});
  EXPECT_EQ(empty.StatusByte(), 0x0C);
}

}  // namespace
}  // namespace printersim
