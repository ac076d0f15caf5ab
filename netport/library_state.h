#pragma once
// What the library keeps for the whole process: the print channel's socket, the kind of the socket made
// last, and the sockets it made and still holds. Unguarded: the exports are called from one thread at a time.
#include <climits>

namespace netport {

// PrintSocket's value while it names no live socket: at load, and once the library has closed the channel's
// socket. Not -1, which would make NetWriteClose report a successful close.
inline constexpr int kNoLiveSocket = INT_MIN;

extern int PrintSocket;
extern int DatagramFlag;   // 1 while the socket made last by CreatSocket is a datagram socket
extern int BroadcastFlag;  // 1 after CreatSocket made a datagram socket with broadcast on

// A socket value is a descriptor here, and a number the library no longer holds may meanwhile name a file of
// the host process. Only sockets in this set are ever polled, written, read or closed.
bool OwnsSocket(int s);
// False when the set cannot take it (the caller then closes the socket itself).
bool AdoptSocket(int s);
// Closes a socket of ours and forgets it, and PrintSocket with it if that was the channel's socket.
// False when the value is not ours or the close failed.
bool CloseOwnedSocket(int s);

// Closes every socket still held and returns to the state at load. For tests of the core.
void ResetLibraryState();

}  // namespace netport
