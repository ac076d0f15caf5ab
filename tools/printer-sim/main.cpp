// printer-sim: a virtual black-mark ticket printer, the peer of the end-to-end tests and a way to try
// Markwise without hardware. See --help.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/printer-sim/options.h"
#include "tools/printer-sim/sim_server.h"
#include "tools/printer-sim/ticket_picture.h"
#include "tools/printer-sim/virtual_printer.h"

namespace {

// Every line is flushed at once: a test (or a technician) reads them as they come.
void Say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string TicketFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "ticket-%04d.png", number);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace printersim;
  const ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<HelpRequested>(parsed)) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "printer-sim: %s\n%s", problem->c_str(), "Try printer-sim --help.\n");
    return 2;
  }
  const Options options = std::get<Options>(parsed);

  PaperLayout layout;
  layout.paperWidth = int64_t{options.paperWidthMm} * 1000;
  layout.markPitch = int64_t{options.markPitchMm} * 1000;

  // Fonts need a QGuiApplication; the offscreen platform lets it run without a display.
  std::unique_ptr<QGuiApplication> gui;
  VirtualPrinter::DrawTicket draw;
  if (!options.ticketFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.ticketFolder, ec);
    if (ec) {
      std::fprintf(stderr, "printer-sim: cannot make %s: %s\n", options.ticketFolder.c_str(), ec.message().c_str());
      return 1;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    gui = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
    draw = [&options](const Ticket& ticket, const PaperLayout& paper) {
      const std::string path = (std::filesystem::path(options.ticketFolder) / TicketFileName(ticket.number)).string();
      std::string error;
      if (!WriteTicketPicture(ticket, paper, options.pixelsPerMm, path, error)) {
        return "ticket " + std::to_string(ticket.number) + " not written: " + error;
      }
      return "ticket written: " + path;
    };
  }

  VirtualPrinter printer(layout, options.paperEnd, Say, draw);
  InstallStopSignals();
  SimServer server(options, printer, Say);
  std::string error;
  if (!server.Open(error)) {
    std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
    return 1;
  }
  Say("ready");
  server.Run();
  return 0;
}
