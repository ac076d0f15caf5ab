#include "transport/transports.h"

#include <fstream>
#include <limits>
#include <new>
#include <vector>

#include "platform/clock.h"
#include "platform/workdir.h"
#include "transport/lpt.h"
#include "transport/port_session.h"
#include "transport/progress.h"

namespace transport {
namespace {

bool IsPortKind(int32_t kind) {
  return kind == pkSerial || kind == pkParallel || kind == pkUsb || kind == pkEthernet;
}

// The whole file in one read, or nothing. The image has one zero byte more than the file.
bool ReadWholeFile(const std::string& path, std::vector<char>& image, uint32_t& size) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  file.seekg(0, std::ios::beg);
  // The size is the 32-bit one the file system reports; anything larger is not sent.
  if (!file || end < 0 || end >= std::streamoff{std::numeric_limits<uint32_t>::max()}) return false;
  size = static_cast<uint32_t>(end);
  try {
    image.assign(size_t{size} + 1, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  file.read(image.data(), size);
  if (static_cast<uint64_t>(file.gcount()) != size) return false;
  file.close();
  return !file.fail();
}

}  // namespace

Transports::Transports(PortSession& session, LptPort& lpt, Progress& progress, platform::Clock& clock)
    : session_(session), lpt_(lpt), progress_(progress), clock_(clock) {}

bool Transports::PortWrite(const void* data, int32_t length) {
  if (length < 0) return false;
  switch (session_.kind) {
    case pkSerial:
      // As the platform's write: a failed write counts as 0 bytes written.
      return WriteSerial(data, length, false);
    case pkParallel:
      // Checked before a command only: a file waits for the printer byte by byte instead.
      if (lpt_.ReadPaperEndPin() == 1) return false;
      if (lpt_.ReadErrorPin() == 0) return false;
      return lpt_.LptWrite(data, length) == length;
    case pkUsb:
      if (session_.uWrite == nullptr) return false;
      return session_.uWrite(session_.usbDevice, 0, static_cast<const char*>(data), length) == length;
    case pkEthernet:
      if (!ResolveNetWrite()) return false;
      return WriteNet(static_cast<const char*>(data), length, kCommandSendWaitMicroseconds);
    default:
      return false;
  }
}

bool Transports::SendFile(std::string_view windowsPath) {
  if (!IsPortKind(session_.kind)) return false;
  std::vector<char> image;
  uint32_t size = 0;
  if (!ReadWholeFile(platform::NativeRelativePath(windowsPath), image, size)) return false;
  if (session_.kind == pkEthernet && !ResolveNetWrite()) return false;
  if (session_.kind == pkUsb && session_.uWrite == nullptr) return false;

  const uint32_t fullBlocks = size / kFileBlockSize;
  const uint32_t remainder = size % kFileBlockSize;
  if (fullBlocks == 0) {
    // A short file goes in one write, even an empty one; the bar is not set up for it.
    if (!WriteFileBlock(image.data(), static_cast<int32_t>(size))) return false;
  } else {
    progress_.SetRange(0, static_cast<int>(fullBlocks + 1));
    for (uint32_t i = 0; i <= fullBlocks; ++i) {
      const int32_t length = i < fullBlocks ? kFileBlockSize : static_cast<int32_t>(remainder);
      if (length == 0) break;
      if (!WriteFileBlock(image.data() + size_t{i} * kFileBlockSize, length)) {
        progress_.SetPosition(0);
        return false;
      }
      progress_.Advance();
    }
    // The serial bar stays full through the pause.
    if (session_.kind != pkSerial) progress_.SetPosition(0);
  }
  clock_.Sleep(kAfterFilePauseMs);
  progress_.SetPosition(0);
  return true;
}

bool Transports::WriteFileBlock(const char* data, int32_t length) {
  switch (session_.kind) {
    case pkSerial:
      return WriteSerial(data, length, true);
    case pkParallel:
      return lpt_.LptWrite(data, length) == length;
    case pkUsb:
      return session_.uWrite(session_.usbDevice, 0, data, length) == length;
    case pkEthernet:
      return WriteNet(data, length, kFileSendWaitMicroseconds);
    default:
      return false;
  }
}

bool Transports::WriteSerial(const void* data, int32_t length, bool requireSuccess) {
  size_t written = 0;
  const bool ok = platform::SerialWrite(session_.serialHandle, data, static_cast<size_t>(length), written, clock_);
  return (ok || !requireSuccess) && written == static_cast<size_t>(length);
}

bool Transports::WriteNet(const char* data, int32_t length, int waitMicroseconds) {
  const int result = session_.NetWrite(data, static_cast<unsigned int>(length), waitMicroseconds);
  // A failed write makes the library close the print connection itself.
  if (result < 0) session_.netChannelLost = true;
  return result == length;
}

bool Transports::ResolveNetWrite() {
  // Looked up each time: the handle may have been replaced since the last write.
  session_.NetWrite = reinterpret_cast<NetWriteFn>(platform::FindSymbol(session_.netLibrary, "NetWrite"));
  return session_.NetWrite != nullptr;
}

}  // namespace transport
