#pragma once
// The five socket primitives, with the results, waits, flag rules and close-on-failure the exports promise.
// The exports of the shared library forward to these unchanged.
#include <cstdint>

#include "netport/sockets.h"

namespace netport {

inline constexpr int kStreamSocket = 1;
inline constexpr int kDatagramSocket = 2;

int CreatSocket(int type, int broadcast);
int ConnectTo(int socket, const char* address, unsigned int port, int seconds);
int SendComm(int socket, const char* address, unsigned int port, const char* data, unsigned int length,
             int microseconds);
int RecievComm(int socket, const char* address, unsigned int port, char* area, unsigned int size, int seconds);
int CloseSocket(int socket);

// Every socket of the library is bound to the wildcard address on the first of these that is free.
inline constexpr uint16_t kFirstLocalPort = 6000;
inline constexpr uint16_t kLocalPortStep = 200;
inline constexpr int kLocalPortCount = 10;
bool BindAlongLadder(net::Socket s);

}  // namespace netport
