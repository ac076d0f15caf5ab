#pragma once
// The paper inside the virtual printer. Positions are paper coordinates in micrometres, growing in the
// direction the paper moves past the print head, so a ticket reads top to bottom with growing values.
// Black marks start every markPitch, the first at 0; the two adjustments are measured from a mark's
// leading edge (the edge the sensor meets first), positive after the mark, negative before it.
//
// The printer starts with its head at the print start position of the first mark, as after loading
// paper. Lines print where the head stands; GS FF moves on to the next print start position; GS V A cuts
// where the paper stands, GS V B feeds to the next cut position first. Each cut ends a ticket, from the
// previous cut (or the start of the paper) to this one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/printer-sim/decoder.h"

namespace printersim {

struct PaperLayout {
  int64_t paperWidth = 80000;
  int64_t markPitch = 100000;
  int64_t markLength = 4000;
  int64_t lineHeight = 3750;  // a 24-dot font with 6 dots of line spacing, at 8 dots a millimetre
  int64_t characterWidth = 1500;
  int64_t sideMargin = 4000;
  // Paper that is only fed, never cut, must not grow a ticket without bound: rows further than this from
  // the ticket's top are not kept and the picture stops there.
  int64_t longestTicket = 1000000;

  int CharactersPerRow() const;
};

struct PrintedRow {
  int64_t at = 0;  // paper coordinate of the row's top
  std::string text;  // bytes as sent (GBK)
  bool operator==(const PrintedRow&) const = default;
};

struct Ticket {
  int number = 0;  // 1 for the first ticket of the run
  int64_t top = 0;  // where the previous cut was
  int64_t bottom = 0;  // where this cut is
  bool partialCut = false;
  std::vector<PrintedRow> rows;
  bool rowsDropped = false;  // some rows lay beyond longestTicket
  int64_t printStartAdjustment = 0;  // in force at the cut
  int64_t cutAdjustment = 0;

  int64_t Length() const { return bottom - top; }
};

class TicketPrinter {
 public:
  explicit TicketPrinter(const PaperLayout& layout = {});

  // Acts on one decoded command; returns the ticket that a cut has finished. A cut where the paper was
  // cut already finishes nothing.
  std::optional<Ticket> Apply(const Event& event);

  // Adjustments as set by GS ( F, signed: positive after the mark.
  int64_t PrintStartAdjustment() const { return printStart_; }
  int64_t CutAdjustment() const { return cut_; }
  int64_t Head() const { return head_; }
  const PaperLayout& Layout() const { return layout_; }

  // The first position at offsetFromMark from some mark that is not behind from.
  static int64_t NextPosition(int64_t from, int64_t offsetFromMark, int64_t pitch);
  // Mark starts that overlap [top, bottom].
  static std::vector<int64_t> MarksBetween(int64_t top, int64_t bottom, const PaperLayout& layout);

 private:
  void Print(const std::string& text);
  std::optional<Ticket> CutHere(bool partial);

  PaperLayout layout_;
  int64_t printStart_ = 0;
  int64_t cut_ = 0;
  int64_t head_ = 0;
  int64_t ticketTop_ = 0;
  int ticketsDone_ = 0;
  std::vector<PrintedRow> rows_;
  bool rowsDropped_ = false;
};

// A ticket's picture: the paper strip to scale (at most longestTicket of it), a margin above and below for
// the cut edges, and a column at the right for the notes.
inline constexpr int kPictureMarginMm = 10;
inline constexpr int kPictureNotesMm = 60;
struct PictureSize {
  int width = 0;
  int height = 0;
};
int MicrometresToPixels(int64_t micrometres, int pixelsPerMm);
PictureSize TicketPictureSize(const Ticket& ticket, const PaperLayout& layout, int pixelsPerMm);

}  // namespace printersim
