/*
 * Builds the identity reply datagram in either of two forms and does the IPv4 arithmetic used to
 * check addresses and masks. Addresses are plain 32-bit values in host order: ParseIpv4 and
 * FormatIpv4 convert to and from dotted text, and the mask helpers work by bitwise operations
 * alone.
 */
#include "tools/printer-sim/identity.h"

#include <algorithm>

namespace printersim {
namespace {

void PutText(std::vector<uint8_t>& record, size_t at, std::string_view text) {
  // Each field is followed by at least one zero byte inside the record.
  const size_t room = record.size() - at - 1;
  std::copy_n(text.begin(), std::min(text.size(), room), record.begin() + static_cast<ptrdiff_t>(at));
}

}  // namespace

std::vector<uint8_t> InfoReply(ReplyForm form, std::string_view maker, std::string_view serial,
                               std::string_view address) {
  if (form == ReplyForm::Text) {
    const std::string text = "ID:MFC:" + std::string(maker) + ";SN:" + std::string(serial) +
                             ";IP:" + std::string(address) + ";";
    return {text.begin(), text.end()};
  }
  std::vector<uint8_t> record(kRecordSize, 0);
  record[0] = 'B';
  record[1] = 'G';
  // Each field is trimmed to end one byte short of the next offset, so fields never overlap and
  // each keeps a zero after it: the address gets 214 - 64 - 1 = 149 bytes, the maker 31.
  PutText(record, kRecordAddressAt, address.substr(0, kRecordMakerAt - kRecordAddressAt - 1));
  PutText(record, kRecordMakerAt, maker.substr(0, kRecordSerialAt - kRecordMakerAt - 1));
  PutText(record, kRecordSerialAt, serial);
  return record;
}

bool IsIdentityText(std::string_view text) {
  return text.size() <= kMaxIdentityText &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != ';'; });
}

std::optional<uint32_t> ParseIpv4(std::string_view text) {
  uint32_t address = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    uint32_t value = 0;
    // At most three digits are read per field, so "1234.0.0.0" fails where a dot is expected after
    // the third; leading zeros pass, and "010" reads as 10.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
      value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    text.remove_prefix(digits);
    address = (address << 8) | value;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

std::string FormatIpv4(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

bool IsNetmask(uint32_t mask) {
  const uint32_t hostBits = ~mask;
  return (hostBits & (hostBits + 1)) == 0;
}

uint32_t DefaultMask(uint32_t address) { return (address >> 24) == 127 ? 0xFF000000u : 0xFFFFFF00u; }

uint32_t BroadcastOf(uint32_t address, uint32_t mask) { return address | ~mask; }

bool InSubnet(uint32_t peer, uint32_t own, uint32_t mask) { return (peer & mask) == (own & mask); }

}  // namespace printersim
