#pragma once
// The command line of printer-sim.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/printer-sim/identity.h"

namespace printersim {

struct Options {
  uint32_t address = 0x7F000001;  // 127.0.0.1
  uint32_t mask = 0xFF000000;
  std::string maker = "Markwise Sim";
  std::string serial = "SIM-0001";
  ReplyForm replyForm = ReplyForm::Text;

  bool serialPort = false;
  std::string serialLink;  // empty: no link

  std::string ticketFolder;  // empty: no pictures
  int paperWidthMm = 80;
  int markPitchMm = 100;
  int pixelsPerMm = 8;

  uint64_t readRate = 0;  // bytes a second on the print channel; 0: as fast as they come
  uint64_t dropAfter = 0;  // close each print connection after this many bytes; 0: never
  bool refusePrint = false;
  bool silentStatus = false;
  bool silentIdentity = false;
  bool paperEnd = false;
};

struct HelpRequested {};

// Options, a request for the help text, or the reason the command line was refused.
using ParseResult = std::variant<Options, HelpRequested, std::string>;
ParseResult ParseOptions(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace printersim
