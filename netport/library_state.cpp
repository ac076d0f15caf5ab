/*
 * Keeps the process-wide set of sockets the library has made, so every primitive can check a value
 * with OwnsSocket before touching it. AdoptSocket adds a new socket to the set. CloseOwnedSocket
 * removes and closes one, clearing PrintSocket when it was the channel's. ResetLibraryState closes
 * them all.
 */
#include "netport/library_state.h"

#include <algorithm>
#include <new>
#include <vector>

#include "netport/sockets.h"

namespace netport {

int PrintSocket = kNoLiveSocket;
int DatagramFlag = 0;
int BroadcastFlag = 0;

namespace {

std::vector<int>& HeldSockets() {
  static std::vector<int> held;
  return held;
}

}  // namespace

bool OwnsSocket(int s) {
  const auto& held = HeldSockets();
  return s >= 0 && std::find(held.begin(), held.end(), s) != held.end();
}

bool AdoptSocket(int s) {
  try {
    HeldSockets().push_back(s);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CloseOwnedSocket(int s) {
  auto& held = HeldSockets();
  const auto it = std::find(held.begin(), held.end(), s);
  if (s < 0 || it == held.end()) return false;
  held.erase(it);
  // Cleared before the close is tried, so PrintSocket never names a descriptor that was given
  // back, even when close reports failure.
  if (PrintSocket == s) PrintSocket = kNoLiveSocket;
  return net::Close(s);
}

void ResetLibraryState() {
  auto& held = HeldSockets();
  for (int s : held) net::Close(s);
  held.clear();
  PrintSocket = kNoLiveSocket;
  DatagramFlag = 0;
  BroadcastFlag = 0;
}

}  // namespace netport
