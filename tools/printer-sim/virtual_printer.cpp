/*
 * Links a decoder's events to the paper model. Each event is first told through say_, answered
 * with a status byte if it is a status request, and then applied to the TicketPrinter. A ticket it
 * finishes goes to draw_, and the line draw_ returns is told after the command's own line.
 */
#include "tools/printer-sim/virtual_printer.h"

#include <utility>

#include "tools/printer-sim/identity.h"

namespace printersim {

VirtualPrinter::VirtualPrinter(const PaperLayout& layout, bool paperEnd, Say say, DrawTicket draw)
    : paper_(layout), paperEnd_(paperEnd), say_(std::move(say)), draw_(std::move(draw)) {}

uint8_t VirtualPrinter::StatusByte() const { return paperEnd_ ? kStatusPaperEnd : kStatusPaperPresent; }

std::vector<uint8_t> VirtualPrinter::Act(const std::vector<Event>& events) {
  std::vector<uint8_t> answer;
  for (const Event& event : events) {
    say_(Describe(event));
    if (std::holds_alternative<StatusRequest>(event)) answer.push_back(StatusByte());
    // When no DrawTicket was given, finished tickets are not drawn.
    if (auto ticket = paper_.Apply(event); ticket && draw_) say_(draw_(*ticket, paper_.Layout()));
  }
  return answer;
}

std::vector<uint8_t> VirtualPrinter::Receive(Decoder& channel, std::span<const uint8_t> bytes) {
  std::vector<Event> events;
  channel.Feed(bytes, events);
  return Act(events);
}

void VirtualPrinter::EndOfStream(Decoder& channel) {
  std::vector<Event> events;
  // Any status answers from this final flush are dropped, as the stream has ended.
  channel.Finish(events);
  Act(events);
}

}  // namespace printersim
