/*
 * Builds the test network. PrivateNetns unshares a new network namespace on a short-lived thread,
 * keeps it alive through a descriptor and brings its loopback up. Run enters that namespace on
 * another short-lived thread to run a shell command, and MakeLink creates a veth pair here, moves
 * one end in by its /proc path and addresses and raises both ends. Each shell step counts only on
 * a normal exit with status 0.
 */
#include "netns_links.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace printer_peers {
namespace {

bool Succeeded(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

// A network namespace is per thread: a short-lived thread makes it, and the descriptor keeps it alive.
PrivateNetns::PrivateNetns() {
  std::thread maker([this] {
    if (unshare(CLONE_NEWNET) != 0) return;
    fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  });
  maker.join();
  if (Valid()) Run("ip link set lo up");
}

PrivateNetns::~PrivateNetns() {
  if (fd_ >= 0) close(fd_);
}

std::string PrivateNetns::Path() const {
  return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

bool PrivateNetns::Run(const std::string& command) const {
  bool ok = false;
  std::thread runner([&] { ok = setns(fd_, CLONE_NEWNET) == 0 && Succeeded(std::system(command.c_str())); });
  runner.join();
  return ok;
}

bool RunHere(const std::string& command) { return Succeeded(std::system(command.c_str())); }

bool MakeLink(const PrivateNetns& ns, const std::string& hostEnd, const std::string& hostCidr,
              const std::string& peerEnd, const std::string& peerCidr) {
  return RunHere("ip link add " + hostEnd + " type veth peer name " + peerEnd) &&
         RunHere("ip link set " + peerEnd + " netns " + ns.Path()) &&
         RunHere("ip addr add " + hostCidr + " dev " + hostEnd + " && ip link set " + hostEnd + " up") &&
         ns.Run("ip addr add " + peerCidr + " dev " + peerEnd + " && ip link set " + peerEnd + " up");
}

}  // namespace printer_peers
