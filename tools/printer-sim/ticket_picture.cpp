/*
 * Draws one finished ticket into a QImage and saves it as a PNG. A Painter made for one ticket,
 * layout and scale draws in a fixed order: the table and paper, then the marks, the print start
 * and cut guides, the printed rows and the ticket's edges. Each of these steps also queues a Note
 * at its pixel row. DrawNotes runs last, sorting and stacking the notes in the right-hand column.
 * Y turns paper coordinates into image rows, with the ticket's top one margin below the image top.
 */
#include "tools/printer-sim/ticket_picture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/encoding.h"

namespace printersim {
namespace {

const QColor kTable(214, 214, 214);
const QColor kPaper(255, 255, 252);
const QColor kNeighbourPaper(236, 236, 228);
const QColor kInk(20, 20, 20);
const QColor kMark(0, 0, 0);
const QColor kPrintStartColour(30, 90, 200);
const QColor kCutColour(200, 30, 30);
const QColor kNoteColour(60, 60, 60);

// "19.9 mm after the mark", "4.9 mm before the mark", "at the mark".
QString FromMark(int64_t offset) {
  if (offset == 0) return QStringLiteral("at the mark");
  // The magnitude becomes the number and the sign picks the wording.
  const std::string mm = MicrometresAsMillimetres(std::llabs(offset));
  return QString::fromStdString(mm) + (offset > 0 ? " mm after the mark" : " mm before the mark");
}

// A caption for the notes column; y is a pixel row of the image.
struct Note {
  int y = 0;  // where the thing it describes is
  QString text;
  QColor colour;
};

class Painter {
 public:
  // Holds references to ticket and layout, so both must outlive the Painter; WriteTicketPicture
  // uses it only as a temporary.
  Painter(const Ticket& ticket, const PaperLayout& layout, int pxPerMm)
      : ticket_(ticket),
        layout_(layout),
        px_(pxPerMm),
        size_(TicketPictureSize(ticket, layout, pxPerMm)),
        shownBottom_(ticket.top + std::min(ticket.Length(), layout.longestTicket)),
        paperWidth_(MicrometresToPixels(layout.paperWidth, pxPerMm)),
        image_(size_.width, size_.height, QImage::Format_RGB32) {}

  // Meant to run once per Painter: the drawing steps append to notes_ and nothing empties it.
  QImage Draw() {
    image_.fill(kTable);
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The paper beyond both cuts shows faintly in the margins, so that a mark just past a cut is seen too.
    p.fillRect(0, 0, paperWidth_, size_.height, kNeighbourPaper);
    // Drawn after the faint strip, so only the ticket's own span, from its top to shownBottom_,
    // gets the brighter paper.
    p.fillRect(0, Y(ticket_.top), paperWidth_, Y(shownBottom_) - Y(ticket_.top), kPaper);
    DrawMarks(p);
    DrawGuides(p);
    DrawRows(p);
    DrawEdges(p);
    DrawNotes(p);
    return image_;
  }

 private:
  // Example at 8 px/mm: the ticket top maps to row 80 and a point 100000 µm below it to row 880.
  int Y(int64_t paper) const { return kPictureMarginMm * px_ + MicrometresToPixels(paper - ticket_.top, px_); }
  // Inclusive at both ends, so a guide or row exactly on the top or the shown bottom is drawn.
  bool Shown(int64_t paper) const { return paper >= ticket_.top && paper <= shownBottom_; }
  QString FromTop(int64_t paper) const {
    return QString::fromStdString(MicrometresAsMillimetres(paper - ticket_.top)) + " mm from the top";
  }

  void DrawMarks(QPainter& p) {
    // The mark is on the back of the paper: solid under the sensor at the left edge, showing through faintly
    // across the rest of the width.
    const int64_t margin = int64_t{kPictureMarginMm} * 1000;
    // Marks that reach into the 10 mm margins above and below are drawn as well, on the
    // neighbouring paper.
    for (const int64_t mark : TicketPrinter::MarksBetween(ticket_.top - margin, shownBottom_ + margin, layout_)) {
      // Kept within the image, so a mark cut off by an image edge fills only its visible part.
      const int y0 = std::max(Y(mark), 0);
      const int y1 = std::min(Y(mark + layout_.markLength), size_.height);
      // The same overlap test as MarksBetween, but against the ticket alone; only these marks get
      // the solid strip and a note.
      const bool onTicket = mark + layout_.markLength >= ticket_.top && mark <= shownBottom_;
      p.fillRect(0, y0, paperWidth_, y1 - y0, QColor(0, 0, 0, 28));
      p.fillRect(0, y0, 8 * px_, y1 - y0, onTicket ? kMark : QColor(0, 0, 0, 90));
      if (onTicket) notes_.push_back({Y(mark), "black mark, " + FromTop(mark), kInk});
    }
  }

  void DrawGuides(QPainter& p) {
    // Guides of marks above the ticket may still fall inside it, so look one mark further each way.
    const int64_t reach = std::max(std::llabs(ticket_.printStartAdjustment), std::llabs(ticket_.cutAdjustment));
    // Example: with a cut adjustment of -4900, the guide of the first mark below the shown bottom
    // lies 4900 µm above that mark, inside the ticket. Widening by reach and one pitch keeps such
    // marks in the loop, and Guide drops the positions that fall outside.
    const int64_t from = ticket_.top - reach - layout_.markPitch;
    const int64_t to = shownBottom_ + reach + layout_.markPitch;
    for (const int64_t mark : TicketPrinter::MarksBetween(from, to, layout_)) {
      Guide(p, mark + ticket_.printStartAdjustment, kPrintStartColour,
            "print start: " + FromMark(ticket_.printStartAdjustment));
      Guide(p, mark + ticket_.cutAdjustment, kCutColour, "cut position: " + FromMark(ticket_.cutAdjustment));
    }
  }

  void Guide(QPainter& p, int64_t at, const QColor& colour, const QString& text) {
    if (!Shown(at)) return;
    // A quarter of a millimetre in pixels, at least 1.
    QPen pen(colour, std::max(1, px_ / 4), Qt::DashLine);
    p.setPen(pen);
    p.drawLine(0, Y(at), paperWidth_, Y(at));
    notes_.push_back({Y(at), text, colour});
  }

  void DrawRows(QPainter& p) {
    // Monospaced at the printer's own character pitch.
    QFont font;
    font.setFamilies({"DejaVu Sans Mono", "WenQuanYi Micro Hei Mono", "WenQuanYi Micro Hei"});
    font.setStyleHint(QFont::Monospace);
    // The printer's character pitch in pixels: 1500 µm at 8 px/mm is 12.0.
    const double cell = layout_.characterWidth * px_ / 1000.0;
    font.setPixelSize(100);
    const double advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('H'));
    // Scales the font so that one 'H' spans one cell. If 'H' measures 60 px at size 100, a 12 px
    // cell gives size 20. The floor of 1.0 avoids dividing by zero.
    font.setPixelSize(std::max(1, static_cast<int>(100 * cell / std::max(advance, 1.0))));
    p.setFont(font);
    p.setPen(kInk);
    const int x = MicrometresToPixels(layout_.sideMargin, px_);
    // Rows store their top but drawText takes a baseline, so the ascent is added.
    const int ascent = static_cast<int>(QFontMetricsF(font).ascent());
    for (const PrintedRow& row : ticket_.rows) {
      // Leaves out rows below the shown bottom.
      if (!Shown(row.at)) continue;
      // Row bytes are GBK and are converted to UTF-8 for QString.
      p.drawText(x, Y(row.at) + ascent, QString::fromStdString(platform::GbkToUtf8(row.text)));
    }
  }

  void DrawEdges(QPainter& p) {
    // Only the first ticket starting at 0 began at the start of the paper.
    const QString topText = ticket_.number == 1 && ticket_.top == 0 ? "top: start of the paper" : "top: previous cut";
    notes_.push_back({Y(ticket_.top), topText, kNoteColour});
    // When the ticket is longer than the picture, its cut lies off the image, so only the undrawn
    // length is noted and no cut line is drawn.
    if (shownBottom_ < ticket_.bottom) {
      const QString more = QString::fromStdString(MicrometresAsMillimetres(ticket_.bottom - shownBottom_));
      notes_.push_back({Y(shownBottom_), "... " + more + " mm more paper not drawn", kNoteColour});
      return;
    }
    // Where the cut fell, measured from the nearest mark.
    int64_t nearest = ticket_.bottom;
    // nearest starts as the offset from the mark at 0 and keeps the smallest distance; the test is
    // strict, so on a tie the earlier mark wins. Example: bottom 195100, pitch 100000: marks
    // 100000 and 200000 give offsets 95100 and -4900, so the note says 4900 µm before the mark.
    for (const int64_t mark : TicketPrinter::MarksBetween(ticket_.bottom - layout_.markPitch,
                                                          ticket_.bottom + layout_.markPitch, layout_)) {
      if (std::llabs(ticket_.bottom - mark) < std::llabs(nearest)) nearest = ticket_.bottom - mark;
    }
    // Heavier than the guides, at least 2 px; a partial cut is drawn dash-dotted to tell it from a
    // full one.
    QPen pen(kCutColour, std::max(2, px_ / 2));
    if (ticket_.partialCut) pen.setStyle(Qt::DashDotLine);
    p.setPen(pen);
    p.drawLine(0, Y(ticket_.bottom), paperWidth_, Y(ticket_.bottom));
    notes_.push_back({Y(ticket_.bottom),
                      QString(ticket_.partialCut ? "partial cut: " : "full cut: ") + FromMark(nearest), kCutColour});
  }

  void DrawNotes(QPainter& p) {
    QFont font("DejaVu Sans");
    // 2.5 mm of text in pixels, at least 8; 20 at 8 px/mm.
    font.setPixelSize(std::max(8, 5 * px_ / 2));
    p.setFont(font);
    const QFontMetricsF metrics(font);
    // The + 1 leaves a pixel between stacked notes.
    const int lineHeight = static_cast<int>(metrics.height()) + 1;

    // Header: what ticket this is and on what paper.
    p.setPen(kNoteColour);
    // The paper width and mark pitch are divided as integers, so they show in whole millimetres,
    // truncated.
    const QString header = QString("ticket %1, %2 mm long, %3 mm paper, marks every %4 mm")
                               .arg(ticket_.number)
                               .arg(QString::fromStdString(MicrometresAsMillimetres(ticket_.Length())))
                               .arg(layout_.paperWidth / 1000)
                               .arg(layout_.markPitch / 1000);
    p.drawText(px_, static_cast<int>(metrics.ascent()) + px_ / 2, header);

    // Notes stacked so they never overlap, each with a leader to the line it belongs to.
    std::stable_sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) { return a.y < b.y; });
    // The text column starts 2 mm to the right of the paper.
    const int x = paperWidth_ + 2 * px_;
    int nextFree = 0;
    for (const Note& note : notes_) {
      // notes_ was sorted stably, so notes at the same y keep the order they were added. Each note
      // is centred on its y unless it would overlap the note above, and is then pushed down.
      // Example: lineHeight 24, notes at 80 and 90: the first spans 68 to 92, and the second wants
      // 78 but moves to 92.
      const int top = std::max(note.y - lineHeight / 2, nextFree);
      nextFree = top + lineHeight;
      const int textY = top + static_cast<int>(metrics.ascent());
      p.setPen(QPen(note.colour, 1));
      // Leader from the paper's right edge at the described row to the middle of the note's text
      // line.
      p.drawLine(paperWidth_, note.y, x - px_ / 2, top + lineHeight / 2);
      p.drawText(x, textY, note.text);
    }
  }

  const Ticket& ticket_;
  const PaperLayout& layout_;
  const int px_;
  const PictureSize size_;
  const int64_t shownBottom_;
  const int paperWidth_;
  QImage image_;
  std::vector<Note> notes_;
};

}  // namespace

bool WriteTicketPicture(const Ticket& ticket, const PaperLayout& layout, int pixelsPerMm, const std::string& path,
                        std::string& error) {
  const QImage image = Painter(ticket, layout, pixelsPerMm).Draw();
  // QImage gives a null image when it cannot allocate the requested size.
  if (image.isNull()) {
    error = "could not make a picture of that size";
    return false;
  }
  // Saved as PNG whatever extension path has.
  if (!image.save(QString::fromStdString(path), "PNG")) {
    error = "could not write " + path;
    return false;
  }
  return true;
}

}  // namespace printersim
