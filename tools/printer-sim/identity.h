#pragma once
// What the virtual printer says about itself: the status byte of the TCP 4000 exchange and the answer to the
// identity query "BG" on UDP 3000, with the IPv4 arithmetic that decides who may be answered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace printersim {

// Answer to ESC v, laid out as the paper sensor status of the published command set: bits 2 and 3 set
// when the paper end sensor finds no paper, bits 0 and 1 (near end) and all others clear.
inline constexpr uint8_t kStatusPaperPresent = 0x00;
inline constexpr uint8_t kStatusPaperEnd = 0x0C;

enum class ReplyForm { Text, Record };

// Record form: fixed offsets of the zero-terminated fields, and the datagram's size.
inline constexpr size_t kRecordAddressAt = 64;
inline constexpr size_t kRecordMakerAt = 214;
inline constexpr size_t kRecordSerialAt = 246;
inline constexpr size_t kRecordSize = 280;
// Longest maker and serial number that fit both forms (the maker field of the record ends at 246).
inline constexpr size_t kMaxIdentityText = 31;

// The reply datagram: "ID:MFC:<maker>;SN:<serial>;IP:<address>;" in text form; in record form the
// bytes "BG" and a zero at 0 (anything but "ID:" marks the form), the fields at their offsets.
std::vector<uint8_t> InfoReply(ReplyForm form, std::string_view maker, std::string_view serial,
                               std::string_view address);

// Is text fit for a field of the reply: printable ASCII without ';' (which ends a text-form field), not
// longer than kMaxIdentityText.
bool IsIdentityText(std::string_view text);

// Dotted-decimal IPv4 in host order; strict: four decimal fields 0..255, nothing else.
std::optional<uint32_t> ParseIpv4(std::string_view text);
std::string FormatIpv4(uint32_t address);
// A mask is a run of ones followed by zeros.
bool IsNetmask(uint32_t mask);
// 255.0.0.0 for loopback addresses (the mask of lo), 255.255.255.0 otherwise.
uint32_t DefaultMask(uint32_t address);
uint32_t BroadcastOf(uint32_t address, uint32_t mask);
bool InSubnet(uint32_t peer, uint32_t own, uint32_t mask);

}  // namespace printersim
