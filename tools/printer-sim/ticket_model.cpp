/*
 * Models the paper moving through the virtual printer as a head position in paper coordinates,
 * where text prints as rows and cuts end tickets. Apply sends each decoded event to its step: text
 * goes to Print, which wraps it and records rows, and feeds and cuts move the head with
 * NextPosition. CutHere packs the rows gathered since the last cut into a Ticket and starts the
 * next ticket at the head. Free helpers size a ticket's picture in pixels.
 */
#include "tools/printer-sim/ticket_model.h"

#include <algorithm>
#include <type_traits>

namespace printersim {
namespace {

// Division rounding up and down for either sign of a, with b positive; CeilDiv(-5, 3) is -1 and
// FloorDiv(-5, 3) is -2, where plain / gives -1 for both.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int64_t Signed(const PositionSet& set) {
  const int64_t distance = int64_t{set.units} * kMicrometresPerUnit;
  return set.direction == Direction::AfterMark ? distance : -distance;
}

}  // namespace

int PaperLayout::CharactersPerRow() const {
  // A zero character width counts as 1 and the result is kept between 1 and 1000; the defaults
  // give (80000 - 8000) / 1500 = 48.
  const int64_t columns = (paperWidth - 2 * sideMargin) / std::max<int64_t>(characterWidth, 1);
  return static_cast<int>(std::clamp<int64_t>(columns, 1, 1000));
}

TicketPrinter::TicketPrinter(const PaperLayout& layout) : layout_(layout) {}

int64_t TicketPrinter::NextPosition(int64_t from, int64_t offsetFromMark, int64_t pitch) {
  // Example: head 0, offset -4900, pitch 100000 gives CeilDiv(4900, 100000) = 1, so 95100; from
  // 95100 the result is 95100 again, so a head already there stays put.
  return CeilDiv(from - offsetFromMark, pitch) * pitch + offsetFromMark;
}

std::vector<int64_t> TicketPrinter::MarksBetween(int64_t top, int64_t bottom, const PaperLayout& layout) {
  std::vector<int64_t> marks;
  // Mark k covers [k*pitch, k*pitch + markLength], so it counts when its end reaches top and its
  // start is not past bottom; with top 103000, mark 100000 still counts because it runs to 104000.
  // The vector is empty when first > last.
  const int64_t first = CeilDiv(top - layout.markLength, layout.markPitch);
  const int64_t last = FloorDiv(bottom, layout.markPitch);
  for (int64_t k = first; k <= last; ++k) marks.push_back(k * layout.markPitch);
  return marks;
}

void TicketPrinter::Print(const std::string& text) {
  // Rows wrap at the printable width; a double-byte character is never split over two rows.
  const size_t perRow = static_cast<size_t>(layout_.CharactersPerRow());
  size_t begin = 0;
  // A do-while, so an empty line still moves the head one lineHeight without storing a row.
  do {
    size_t end = std::min(text.size(), begin + perRow);
    if (end < text.size()) {
      // Walks by character: a lead byte of 0x81 or more with a byte after it takes two. Example:
      // 48 per row, 47 single bytes then a double-byte one: i goes from 47 to 49, past end 48, so
      // end becomes 47 and that character starts the next row.
      size_t i = begin;
      while (i < end) i += (static_cast<uint8_t>(text[i]) >= 0x81 && i + 1 < text.size()) ? 2 : 1;
      if (i > end) end = i - 2;
      if (end == begin) end = std::min(text.size(), begin + 2);  // a row narrower than one character
    }
    // Rows beyond longestTicket from the ticket top are not stored, but the head still moves, so
    // the ticket's length stays true.
    if (head_ - ticketTop_ < layout_.longestTicket) {
      if (end > begin) rows_.push_back({head_, text.substr(begin, end - begin)});
    } else {
      rowsDropped_ = true;
    }
    head_ += layout_.lineHeight;
    begin = end;
  } while (begin < text.size());
}

std::optional<Ticket> TicketPrinter::CutHere(bool partial) {
  // A second cut with no paper moved since the last one gives no ticket and uses no number.
  if (head_ == ticketTop_) return std::nullopt;
  Ticket ticket;
  ticket.number = ++ticketsDone_;
  ticket.top = ticketTop_;
  ticket.bottom = head_;
  ticket.partialCut = partial;
  ticket.rows = std::move(rows_);
  ticket.rowsDropped = rowsDropped_;
  ticket.printStartAdjustment = printStart_;
  ticket.cutAdjustment = cut_;
  // Empties rows_ whatever state the move left it in.
  rows_.clear();
  rowsDropped_ = false;
  ticketTop_ = head_;
  return ticket;
}

std::optional<Ticket> TicketPrinter::Apply(const Event& event) {
  return std::visit(
      [this](const auto& e) -> std::optional<Ticket> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, PositionSet>) {
          (e.which == Position::Cut ? cut_ : printStart_) = Signed(e);
        } else if constexpr (std::is_same_v<T, TextLine>) {
          Print(e.text);
        } else if constexpr (std::is_same_v<T, FeedToPrintStart>) {
          // Goes to the next print start that is not behind the head, so a head already at one
          // does not move.
          head_ = NextPosition(head_, printStart_, layout_.markPitch);
        } else if constexpr (std::is_same_v<T, Cut>) {
          if (e.feedToCutPosition) {
            // Feeds to the next cut position and then extraUnits further; without the feed the cut
            // falls where the head stands.
            head_ = NextPosition(head_, cut_, layout_.markPitch) + int64_t{e.extraUnits} * kMicrometresPerUnit;
          }
          return CutHere(e.partial);
        }
        return std::nullopt;
      },
      event);
}

int MicrometresToPixels(int64_t micrometres, int pixelsPerMm) {
  const int64_t scaled = micrometres * pixelsPerMm;
  // Rounds half away from zero: 1563 µm at 8 px/mm is 12504, which gives 13, and -1563 µm gives
  // -13.
  return static_cast<int>((scaled >= 0 ? scaled + 500 : scaled - 500) / 1000);
}

PictureSize TicketPictureSize(const Ticket& ticket, const PaperLayout& layout, int pixelsPerMm) {
  // With the defaults at 8 px/mm the width is 640 + 480 = 1120, and a 100000 µm ticket is 800 +
  // 160 = 960 high.
  const int64_t shown = std::min(ticket.Length(), layout.longestTicket);
  return {MicrometresToPixels(layout.paperWidth, pixelsPerMm) + kPictureNotesMm * pixelsPerMm,
          MicrometresToPixels(shown, pixelsPerMm) + 2 * kPictureMarginMm * pixelsPerMm};
}

}  // namespace printersim
