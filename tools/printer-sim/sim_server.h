#pragma once
// The virtual printer's endpoints: TCP 9100 (print channel), TCP 4000 (status), UDP 3000 on the printer's
// address and on its subnet's broadcast address (identity), and an optional pseudo-terminal. One thread,
// one poll loop; a stop signal ends it.
#include <functional>
#include <memory>
#include <string>

#include "tools/printer-sim/options.h"
#include "tools/printer-sim/virtual_printer.h"

namespace printersim {

class SimServer {
 public:
  using Say = std::function<void(const std::string& line)>;

  SimServer(const Options& options, VirtualPrinter& printer, Say say);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Opens every endpoint and tells where they are; false with the reason when one cannot be opened.
  bool Open(std::string& error);
  // Serves until SIGINT or SIGTERM.
  void Run();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Routes SIGINT and SIGTERM to Run's loop and ignores SIGPIPE. Call once, before Open.
void InstallStopSignals();

}  // namespace printersim
