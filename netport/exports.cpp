// The library's C interface: each export forwards to the core unchanged.
#include "netport/KQNetPortAPI.h"

#include "netport/channel.h"
#include "netport/discovery.h"
#include "netport/primitives.h"

extern "C" {

// Returns -2 for a type other than 1 (stream) or 2 (datagram), or for a broadcast other than 0 or
// 1. Returns -1 when the socket cannot be made or set up, and otherwise the socket.
int CreatSocket(int type, int broadcast) { return netport::CreatSocket(type, broadcast); }

// Returns 1 once connected and 0 otherwise, closing an owned socket on failure; a socket of -1
// gives 0 with nothing closed.
int ConnectTo(int socket, const char* address, unsigned int port, int seconds) {
  return netport::ConnectTo(socket, address, port, seconds);
}

int SendComm(int socket, const char* address, unsigned int port, const char* data, unsigned int length,
             int microseconds) {
  return netport::SendComm(socket, address, port, data, length, microseconds);
}

// Address and port are not used to filter; -2 for a socket of -1 or negative seconds, -1 on
// time-out, with the socket then closed.
int RecievComm(int socket, const char* address, unsigned int port, char* area, unsigned int size, int seconds) {
  return netport::RecievComm(socket, address, port, area, size, seconds);
}

int CloseSocket(int socket) { return netport::CloseSocket(socket); }

int NetWriteOpen(const char* address, int seconds) { return netport::NetWriteOpen(address, seconds); }

int NetWrite(const char* data, unsigned int length, int microseconds) {
  return netport::NetWrite(data, length, microseconds);
}

int NetWriteClose(void) { return netport::NetWriteClose(); }

int NetGetStatus(const char* address, char* area, unsigned int size, int connectSeconds, int receiveSeconds) {
  return netport::NetGetStatus(address, area, size, connectSeconds, receiveSeconds);
}

int NetGetManufacturerInfo(const char* address, char* manufacturer, char* serial) {
  return netport::NetGetManufacturerInfo(address, manufacturer, serial);
}

// area is the caller's area of kAddressListSize bytes for the '@'-separated address list.
int NetGetPrinterIP(char* area) { return netport::NetGetPrinterIP(area); }

}  // extern "C"
