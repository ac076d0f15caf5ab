#pragma once
// The printer as a whole: what arrives on any channel is decoded, told in one line a command, applied to
// the paper, and each finished ticket handed to whoever draws it. No I/O of its own.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/printer-sim/decoder.h"
#include "tools/printer-sim/ticket_model.h"

namespace printersim {

class VirtualPrinter {
 public:
  using Say = std::function<void(const std::string& line)>;
  // Draws a finished ticket; returns the line to tell, such as "ticket written: PATH".
  using DrawTicket = std::function<std::string(const Ticket& ticket, const PaperLayout& layout)>;

  VirtualPrinter(const PaperLayout& layout, bool paperEnd, Say say, DrawTicket draw = nullptr);

  // Bytes that arrived on a channel, decoded with that channel's own decoder (each channel is its own
  // stream). Returns what the printer answers on the same channel: a status byte for each ESC v.
  std::vector<uint8_t> Receive(Decoder& channel, std::span<const uint8_t> bytes);
  // The channel's stream has ended (a print connection closed).
  void EndOfStream(Decoder& channel);

  uint8_t StatusByte() const;
  const TicketPrinter& Paper() const { return paper_; }

 private:
  std::vector<uint8_t> Act(const std::vector<Event>& events);

  TicketPrinter paper_;
  bool paperEnd_;
  Say say_;
  DrawTicket draw_;
};

}  // namespace printersim
