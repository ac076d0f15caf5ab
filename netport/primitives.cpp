#include "netport/primitives.h"

#include <chrono>

#include "netport/library_state.h"

namespace netport {
namespace {

uint16_t PortOf(unsigned int port) { return static_cast<uint16_t>(port & 0xFFFFu); }

// A failed connect closes the socket, if it is one of ours.
int FailConnect(int socket) {
  CloseOwnedSocket(socket);
  return 0;
}

// Failure of a send or receive call on the datagram path also forgets the kind of the socket made last.
int FailTransfer(int socket, bool datagram) {
  CloseOwnedSocket(socket);
  if (datagram) DatagramFlag = BroadcastFlag = 0;
  return -1;
}

// A value that is no socket of ours fails every wait, as a dead socket would.
int WaitWritableIfOurs(int socket, std::chrono::microseconds wait) {
  return OwnsSocket(socket) ? net::WaitWritable(socket, wait) : -1;
}
int WaitReadableIfOurs(int socket, std::chrono::microseconds wait) {
  return OwnsSocket(socket) ? net::WaitReadable(socket, wait) : -1;
}

}  // namespace

bool BindAlongLadder(net::Socket s) {
  for (int k = 0; k < kLocalPortCount; ++k) {
    if (net::BindWildcard(s, static_cast<uint16_t>(kFirstLocalPort + kLocalPortStep * k))) return true;
  }
  return false;
}

int CreatSocket(int type, int broadcast) {
  if (type != kDatagramSocket && type != kStreamSocket) return -2;
  if (broadcast != 0 && broadcast != 1) return -2;
  if (!net::StartSocketLayer()) {
    net::StopSocketLayer();
    return -1;
  }
  const bool datagram = type == kDatagramSocket;
  const net::Socket s = net::OpenSocket(datagram ? net::SocketType::Datagram : net::SocketType::Stream);
  if (s == net::kNoSocket) return -1;
  if (!AdoptSocket(s)) {
    net::Close(s);
    return -1;
  }
  if (datagram) {
    if (broadcast == 1) {
      if (!net::EnableBroadcast(s)) {
        CloseOwnedSocket(s);
        return -1;
      }
      BroadcastFlag = 1;
    }
    DatagramFlag = 1;
  }
  // With every port of the ladder taken the socket is still usable: the system picks a port on first use.
  BindAlongLadder(s);
  if (!datagram) DatagramFlag = BroadcastFlag = 0;
  return s;
}

int ConnectTo(int socket, const char* address, unsigned int port, int seconds) {
  if (socket == -1) return 0;
  if (DatagramFlag == 1) return FailConnect(socket);
  if (seconds < 0) return FailConnect(socket);
  if (!OwnsSocket(socket) || !net::SetNonBlocking(socket, true)) return FailConnect(socket);
  switch (net::StartConnect(socket, net::ParseIPv4(address), PortOf(port))) {
    case net::ConnectStart::Connected:
      break;
    case net::ConnectStart::InProgress:
      if (net::WaitWritable(socket, std::chrono::seconds(seconds)) <= 0) return FailConnect(socket);
      if (net::PendingError(socket) != 0) return FailConnect(socket);
      break;
    case net::ConnectStart::Failed:
      return FailConnect(socket);
  }
  if (!net::SetNonBlocking(socket, false)) return FailConnect(socket);
  return 1;
}

int SendComm(int socket, const char* address, unsigned int port, const char* data, unsigned int length,
             int microseconds) {
  if (socket == -1) return -2;
  if (microseconds < 0) {
    CloseOwnedSocket(socket);
    return -2;
  }
  if (WaitWritableIfOurs(socket, std::chrono::microseconds(microseconds)) <= 0) {
    CloseOwnedSocket(socket);
    return -1;
  }
  if (DatagramFlag == 1) {
    const net::IPv4 destination = BroadcastFlag == 1 ? net::kAllOnes : net::ParseIPv4(address);
    const long sent = net::SendTo(socket, destination, PortOf(port), data, length);
    return sent < 0 ? FailTransfer(socket, true) : static_cast<int>(sent);
  }
  const long sent = net::Send(socket, data, length);
  return sent < 0 ? FailTransfer(socket, false) : static_cast<int>(sent);
}

// The address and port filter nothing: a datagram is taken from whatever sender it comes from.
int RecievComm(int socket, const char*, unsigned int, char* area, unsigned int size, int seconds) {
  if (socket == -1) return -2;
  if (seconds < 0) {
    CloseOwnedSocket(socket);
    return -2;
  }
  if (WaitReadableIfOurs(socket, std::chrono::seconds(seconds)) <= 0) {
    CloseOwnedSocket(socket);
    return -1;
  }
  if (DatagramFlag == 1) {
    const long received = net::ReceiveFrom(socket, area, size, nullptr);
    return received < 0 ? FailTransfer(socket, true) : static_cast<int>(received);
  }
  const long received = net::Receive(socket, area, size);
  return received < 0 ? FailTransfer(socket, false) : static_cast<int>(received);
}

int CloseSocket(int socket) {
  DatagramFlag = BroadcastFlag = 0;
  if (socket == -1) return 1;
  return CloseOwnedSocket(socket) ? 1 : 0;
}

}  // namespace netport
