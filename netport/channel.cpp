#include "netport/channel.h"

#include <cstring>
#include <string_view>

#include "netport/library_state.h"
#include "netport/primitives.h"
#include "netport/replies.h"
#include "netport/sockets.h"

namespace netport {
namespace {

constexpr int kStatusSendWait = 500;  // microseconds
constexpr int kInfoSendWait = 3;      // microseconds

// The queries make, use and close a socket of their own and return with both flags cleared on every path,
// so that a failed query cannot turn the print channel's next write into a datagram.
struct FlagsClearedOnReturn {
  ~FlagsClearedOnReturn() { DatagramFlag = BroadcastFlag = 0; }
};

void CopyText(char* destination, std::string_view text) {
  std::memcpy(destination, text.data(), text.size());
  destination[text.size()] = '\0';
}

// Receives into the cleared reply area the first datagram that comes from the printer itself; anything else
// that reaches the socket's port is dropped and the wait goes on for the time that is left. The socket is
// closed on failure, as RecievComm would.
long ReceiveFromPrinter(int socket, net::IPv4 printer, ReplyArea& reply, std::chrono::milliseconds wait) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Steady::now());
    if (net::WaitReadable(socket, left) <= 0) {
      CloseOwnedSocket(socket);
      return -1;
    }
    reply.fill('\0');
    net::IPv4 source = 0;
    const long received = net::ReceiveFrom(socket, reply.data(), reply.size(), &source);
    if (received < 0) {
      CloseOwnedSocket(socket);
      return -1;
    }
    if (source == printer) return received;
  }
}

}  // namespace

int NetWriteOpen(const char* address, int seconds) {
  if (seconds < 0) return 0;
  PrintSocket = CreatSocket(kStreamSocket, 0);
  if (ConnectTo(PrintSocket, address, kPrintPort, seconds) == 1) return 1;
  DatagramFlag = BroadcastFlag = 0;
  return 0;
}

int NetWrite(const char* data, unsigned int length, int microseconds) {
  return SendComm(PrintSocket, "0", kPrintPort, data, length, microseconds);
}

int NetWriteClose() { return CloseSocket(PrintSocket); }

int NetGetStatus(const char* address, char* area, unsigned int size, int connectSeconds, int receiveSeconds) {
  if (connectSeconds < 0) return -2;
  if (receiveSeconds < 0) return -2;
  const FlagsClearedOnReturn flagsCleared;
  const int socket = CreatSocket(kStreamSocket, 0);
  if (ConnectTo(socket, address, kStatusPort, connectSeconds) == 0) return -1;
  if (SendComm(socket, address, kStatusPort, kStatusQuery, sizeof kStatusQuery, kStatusSendWait) < 0) return -1;
  const int received = RecievComm(socket, address, kStatusPort, area, size, receiveSeconds);
  if (received < 0) return -1;
  if (CloseSocket(socket) == 0) return -1;
  return received;
}

int GetManufacturerInfo(const char* address, char* manufacturer, char* serial, std::chrono::milliseconds wait) {
  const FlagsClearedOnReturn flagsCleared;
  const int socket = CreatSocket(kDatagramSocket, 0);
  if (SendComm(socket, address, kInfoPort, kInfoQuery, sizeof kInfoQuery, kInfoSendWait) < 0) return 0;
  ReplyArea reply{};
  if (ReceiveFromPrinter(socket, net::ParseIPv4(address), reply, wait) < 0) return 0;
  if (CloseSocket(socket) == 0) return 0;

  if (!IsTextForm(reply)) {
    CopyText(manufacturer, RecordText(reply, kRecordManufacturerOffset));
    CopyText(serial, RecordText(reply, kRecordSerialOffset));
    return 1;
  }
  const TaggedValue maker = FindTaggedValue(reply, "MFC:");
  if (maker.result == TagResult::Missing) return -1;
  if (maker.result == TagResult::Found) CopyText(manufacturer, maker.value);
  const TaggedValue number = FindTaggedValue(reply, "SN:");
  if (number.result == TagResult::Missing) return -1;
  if (number.result == TagResult::Found) CopyText(serial, number.value);
  return 1;
}

int NetGetManufacturerInfo(const char* address, char* manufacturer, char* serial) {
  return GetManufacturerInfo(address, manufacturer, serial, kInfoReplyWait);
}

}  // namespace netport
