#include "netport/replies.h"

#include <algorithm>
#include <cstring>

namespace netport {
namespace {

constexpr size_t kBoundWindow = 1024;
constexpr size_t kDefaultBound = kBoundWindow - 1;

std::string_view TextFrom(const ReplyArea& reply, size_t offset) {
  if (offset >= reply.size()) return {};
  const char* begin = reply.data() + offset;
  const char* end = std::find(begin, reply.data() + reply.size(), '\0');
  return {begin, static_cast<size_t>(end - begin)};
}

// A field of a dotted text: its leading digits, in 8 bits.
unsigned Octet(std::string_view field) {
  unsigned value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') break;
    value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFu;
  }
  return value;
}

std::array<unsigned, 4> Octets(std::string_view text) {
  std::array<unsigned, 4> octets{};
  for (unsigned& octet : octets) {
    const size_t dot = text.find('.');
    octet = Octet(text.substr(0, dot));
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return octets;
}

}  // namespace

bool IsTextForm(const ReplyArea& reply) { return std::memcmp(reply.data(), "ID:", 3) == 0; }

std::string_view ReplyText(const ReplyArea& reply) { return TextFrom(reply, 0); }

size_t SearchBound(const ReplyArea& reply) {
  for (size_t i = kBoundWindow; i-- > 0;) {
    if (reply[i] == '\0') return i;
  }
  return kDefaultBound;
}

TaggedValue FindTaggedValue(const ReplyArea& reply, std::string_view tag) {
  const size_t at = ReplyText(reply).find(tag);
  if (at == std::string_view::npos) return {};
  // The ';' is looked for in the area below the bound, past the end of the text if need be; the value itself
  // stops at the end of the text.
  const size_t start = at + tag.size();
  const size_t bound = SearchBound(reply);
  for (size_t p = start; p < bound; ++p) {
    if (reply[p] == ';') {
      const std::string_view value = TextFrom(reply, start);
      return {TagResult::Found, value.substr(0, p - start)};
    }
  }
  return {TagResult::Unterminated, {}};
}

std::string_view RecordText(const ReplyArea& reply, size_t offset) { return TextFrom(reply, offset); }

std::string DirectedBroadcast(std::string_view address, std::string_view mask) {
  const auto a = Octets(address);
  const auto m = Octets(mask);
  std::string result;
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) result += '.';
    result += std::to_string((a[i] | ~m[i]) & 0xFFu);
  }
  return result;
}

bool AddressList::Add(std::string_view address) {
  // The entry, its '@' and the terminating zero must all fit.
  if (length_ + address.size() + 2 > size_) return false;
  std::memcpy(area_ + length_, address.data(), address.size());
  length_ += address.size();
  area_[length_++] = '@';
  area_[length_] = '\0';
  ++count_;
  return true;
}

}  // namespace netport
