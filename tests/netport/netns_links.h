#pragma once
// Network links for discovery tests, made inside the test's own network namespace (tests run through
// tests/in-netns): a private namespace stands for a printer's machine, joined to ours by a veth pair.
#include <string>

namespace printer_peers {

class PrivateNetns {
 public:
  PrivateNetns();
  ~PrivateNetns();
  PrivateNetns(const PrivateNetns&) = delete;
  PrivateNetns& operator=(const PrivateNetns&) = delete;

  bool Valid() const { return fd_ >= 0; }
  // A descriptor of the namespace, for UdpPrinterPeer::Options::netns.
  int fd() const { return fd_; }
  // A path naming the namespace, for `ip link set DEV netns PATH`.
  std::string Path() const;
  // Runs a shell command inside the namespace; true when it exits with 0.
  bool Run(const std::string& command) const;

 private:
  int fd_ = -1;
};

// Runs a shell command here; true when it exits with 0.
bool RunHere(const std::string& command);

// A veth pair: hostEnd stays here with hostCidr, peerEnd goes into ns with peerCidr; both ends up.
bool MakeLink(const PrivateNetns& ns, const std::string& hostEnd, const std::string& hostCidr,
              const std::string& peerEnd, const std::string& peerCidr);

}  // namespace printer_peers
