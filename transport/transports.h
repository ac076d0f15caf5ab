#pragma once
// All printer output: one command block (PortWrite) or a whole file in 1000-byte blocks (SendFile), to
// the port the session holds open, whatever its kind. Both block until the transport is done, report by
// their result only, and never open, close or configure a port.
//
// The window keeps one Transports beside its PortSession and LptPort:
//
//   transport::Transports transports(session, lpt, progressBar, platform::SystemClock());
//   if (!transports.PortWrite(command.data(), command.size())) ...
//   if (!transports.SendFile("temp\\English.dat")) ...
#include <cstdint>
#include <string_view>

namespace platform {
class Clock;
}

namespace transport {

class LptPort;
class Progress;
struct PortSession;

inline constexpr int32_t kFileBlockSize = 1000;
// How long the network library may wait for room, per call: a command block, a file block.
inline constexpr int kCommandSendWaitMicroseconds = 5'000'000;
inline constexpr int kFileSendWaitMicroseconds = 10'000'000;
// The printer's time to work through a file before anything else is sent.
inline constexpr uint32_t kAfterFilePauseMs = 1000;

class Transports {
 public:
  // All four are kept by reference and must outlive this object. The clock times serial writes and
  // the pause after a file.
  Transports(PortSession& session, LptPort& lpt, Progress& progress, platform::Clock& clock);

  // True when the port took all length bytes. False with no port open (pkNone or any unknown kind),
  // for a negative length, and when the transport took fewer. Before a parallel write the paper-end
  // and error lines are checked; for the network the library's "NetWrite" is looked up again first.
  bool PortWrite(const void* data, int32_t length);

  // Reads the file (a relative path written with '\', taken against the working directory) into
  // memory with one read and sends it in blocks of kFileBlockSize, advancing the progress bar by one
  // per block. True when all was read and written; then the printer gets kAfterFilePauseMs before the
  // call returns. False, at once and without a pause, when no port is open, the file cannot be read
  // whole, or a block fails (later blocks are not sent).
  bool SendFile(std::string_view windowsPath);

 private:
  // One block of a file: no pin checks before a parallel block, the longer network wait.
  bool WriteFileBlock(const char* data, int32_t length);
  bool WriteSerial(const void* data, int32_t length, bool requireSuccess);
  bool ResolveNetWrite();
  bool WriteNet(const char* data, int32_t length, int waitMicroseconds);

  PortSession& session_;
  LptPort& lpt_;
  Progress& progress_;
  platform::Clock& clock_;
};

}  // namespace transport
