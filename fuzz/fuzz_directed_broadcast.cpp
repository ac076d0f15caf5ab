// DirectedBroadcast on any pair of texts (the input split at its first newline: address, then mask). The
// result is always four plain octets, and it is its own broadcast address under the same mask.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "netport/replies.h"

namespace {

// Four decimal numbers 0..255 without leading zeros, joined by '.'.
bool IsPlainDottedQuad(std::string_view text) {
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text.front() == '0')) return false;
    text.remove_prefix(digits);
  }
  return text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view address = input.substr(0, newline);
  const std::string_view mask = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

  const std::string broadcast = netport::DirectedBroadcast(address, mask);
  FUZZ_CHECK(IsPlainDottedQuad(broadcast));
  // The host bits are set already, and a plain address reads back as itself under an all-ones mask.
  FUZZ_CHECK(netport::DirectedBroadcast(broadcast, mask) == broadcast);
  FUZZ_CHECK(netport::DirectedBroadcast(broadcast, "255.255.255.255") == broadcast);
  // Under an empty mask every bit is a host bit.
  FUZZ_CHECK(netport::DirectedBroadcast(address, "") == "255.255.255.255");
  return 0;
}
