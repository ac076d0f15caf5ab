// The printer's answer to the identity query, whatever it holds: the reply area is filled with the input (the
// rest stays cleared, as before a receive), then read as the identity query reads the maker and serial number
// and as discovery reads the address, which goes into a 1024-byte address list area.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/check.h"
#include "netport/discovery.h"
#include "netport/replies.h"

namespace {

// The longest value the text form can yield: the earliest tag starts right after "ID:" and its ';' lies
// below the bound, itself at most 1023.
constexpr size_t kLongestTextValue = 1016;

bool InsideArea(const netport::ReplyArea& reply, std::string_view text) {
  const char* begin = reply.data();
  const char* end = reply.data() + reply.size();
  return text.data() >= begin && text.data() <= end && text.size() <= static_cast<size_t>(end - text.data());
}

void CheckRecordText(const netport::ReplyArea& reply, size_t offset) {
  const std::string_view text = netport::RecordText(reply, offset);
  FUZZ_CHECK(InsideArea(reply, text));
  FUZZ_CHECK(text.data() == reply.data() + offset);
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);
  const size_t after = offset + text.size();
  FUZZ_CHECK(after == reply.size() || reply[after] == '\0');
}

// The value as a caller's output area of exactly the promised size takes it, with its terminating zero.
void CheckTaggedValue(const netport::ReplyArea& reply, std::string_view tag) {
  const netport::TaggedValue found = netport::FindTaggedValue(reply, tag);
  const std::string_view text = netport::ReplyText(reply);
  if (text.find(tag) == std::string_view::npos) {
    FUZZ_CHECK(found.result == netport::TagResult::Missing);
    return;
  }
  FUZZ_CHECK(found.result != netport::TagResult::Missing);
  if (found.result != netport::TagResult::Found) return;
  FUZZ_CHECK(InsideArea(reply, found.value));
  FUZZ_CHECK(found.value.data() == text.data() + text.find(tag) + tag.size());
  FUZZ_CHECK(found.value.size() <= kLongestTextValue);
  FUZZ_CHECK(found.value.find('\0') == std::string_view::npos);
  const auto area = std::make_unique<char[]>(kLongestTextValue + 1);
  std::memcpy(area.get(), found.value.data(), found.value.size());
  area[found.value.size()] = '\0';
}

// Adds the address until the list is full: each entry and its '@' land behind the last, a zero ends the text,
// and nothing is written at or past the end of the area or after a refused entry.
void CheckAddressList(std::string_view address) {
  constexpr char kUnwritten = '\x5A';
  const size_t size = netport::kAddressListSize;
  const auto area = std::make_unique<char[]>(size);
  std::fill_n(area.get(), size, kUnwritten);
  netport::AddressList list(area.get(), size);
  size_t length = 0;
  for (;;) {
    const bool fits = length + address.size() + 2 <= size;
    const bool added = list.Add(address);
    FUZZ_CHECK(added == fits);
    if (!added) break;
    FUZZ_CHECK(std::memcmp(area.get() + length, address.data(), address.size()) == 0);
    length += address.size();
    FUZZ_CHECK(area[length] == '@');
    ++length;
    FUZZ_CHECK(area[length] == '\0');
  }
  FUZZ_CHECK(list.Count() * (address.size() + 1) == length);
  const size_t untouchedFrom = list.Count() == 0 ? 0 : length + 1;
  for (size_t i = untouchedFrom; i < size; ++i) FUZZ_CHECK(area[i] == kUnwritten);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  netport::ReplyArea reply{};
  std::memcpy(reply.data(), data, std::min(size, reply.size()));

  const size_t bound = netport::SearchBound(reply);
  FUZZ_CHECK(bound < 1024);
  FUZZ_CHECK(reply[bound] == '\0' || bound == 1023);
  FUZZ_CHECK(InsideArea(reply, netport::ReplyText(reply)));

  // The identity query.
  if (!netport::IsTextForm(reply)) {
    CheckRecordText(reply, netport::kRecordManufacturerOffset);
    CheckRecordText(reply, netport::kRecordSerialOffset);
  } else {
    CheckTaggedValue(reply, "MFC:");
    CheckTaggedValue(reply, "SN:");
  }

  // Discovery.
  if (!netport::IsTextForm(reply)) {
    CheckRecordText(reply, netport::kRecordAddressOffset);
    CheckAddressList(netport::RecordText(reply, netport::kRecordAddressOffset));
  } else {
    CheckTaggedValue(reply, "IP:");
    const netport::TaggedValue address = netport::FindTaggedValue(reply, "IP:");
    if (address.result == netport::TagResult::Found) CheckAddressList(address.value);
  }
  return 0;
}
