#pragma once
// Reading the printer's answer to the identity query ("BG" on UDP 3000), and the texts discovery makes from
// it. Pure functions over the 2048-byte reply area: no read leaves the area, whatever the printer sent.
//
// Two forms, told apart by the first three bytes:
// - text form, "ID:" then fields "TAG:value;" in any order (MFC:, SN:, IP:);
// - record form, anything else: zero-terminated texts at fixed offsets.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace netport {

inline constexpr size_t kReplyAreaSize = 2048;
using ReplyArea = std::array<char, kReplyAreaSize>;

inline constexpr size_t kRecordAddressOffset = 64;
inline constexpr size_t kRecordManufacturerOffset = 214;
inline constexpr size_t kRecordSerialOffset = 246;

bool IsTextForm(const ReplyArea& reply);

// The text form is read up to its first zero byte, or to the end of the area when there is none.
std::string_view ReplyText(const ReplyArea& reply);

// The bound B of the text form: a value's closing ';' is looked for only below it. B is the index of the last
// zero byte among the first 1024 bytes (1023 for any reply shorter than 1024 bytes, the area being cleared).
// A reply with no zero byte there gets 1023 all the same, so a value never exceeds the length it has for any
// shorter reply.
size_t SearchBound(const ReplyArea& reply);

enum class TagResult {
  Missing,       // the tag is nowhere in the text
  Unterminated,  // no ';' below the bound after the tag: the value is left alone
  Found,
};
struct TaggedValue {
  TagResult result = TagResult::Missing;
  std::string_view value;  // into the reply area; cut at the end of the text
};

// The value of the first occurrence of tag (for example "MFC:") in the text form.
TaggedValue FindTaggedValue(const ReplyArea& reply, std::string_view tag);

// The zero-terminated text at offset in the record form, cut at the end of the area.
std::string_view RecordText(const ReplyArea& reply, size_t offset);

// The broadcast address of a subnet: each octet is the address octet OR the complement of the mask octet.
// Each text is split at '.'; a field is read from its leading decimal digits (an empty or missing field is
// 0), kept to its low 8 bits; anything after a fourth '.' is ignored.
std::string DirectedBroadcast(std::string_view address, std::string_view mask);

// Writes discovery's address list, "a.b.c.d@a.b.c.d@" with a terminating zero, into a caller's area of a
// fixed size. The first entry is written at the start of the area; the area is not touched before it.
class AddressList {
 public:
  AddressList(char* area, size_t size) : area_(area), size_(size) {}
  // Adds address and '@' when they fit with the terminating zero; false (nothing written) when not.
  bool Add(std::string_view address);
  size_t Count() const { return count_; }

 private:
  char* area_;
  size_t size_;
  size_t length_ = 0;
  size_t count_ = 0;
};

}  // namespace netport
