// The identity reply in both forms, the subnet arithmetic that decides whom the printer answers, and the
// command line that sets them.
#include "tools/printer-sim/identity.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/printer-sim/options.h"

namespace printersim {
namespace {

// Reads up to the first zero byte from the offset on, so the field must be zero-terminated inside
// the datagram.
std::string TextAt(const std::vector<uint8_t>& datagram, size_t at) {
  return std::string(reinterpret_cast<const char*>(datagram.data() + at));
}

TEST(PrinterSimIdentity, TextFormCarriesMakerSerialAndAddress) {
  const auto reply = InfoReply(ReplyForm::Text, "ACME", "42", "127.0.0.1");
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "ID:MFC:ACME;SN:42;IP:127.0.0.1;");
}

TEST(PrinterSimIdentity, RecordFormHasZeroTerminatedFieldsAtFixedOffsets) {
  // Thirty-one characters each, the longest fields this test uses, to show that neither field runs
  // into the next.
  const auto reply = InfoReply(ReplyForm::Record, std::string(31, 'M'), std::string(31, 'S'), "192.168.100.200");
  ASSERT_EQ(reply.size(), kRecordSize);
  // The record form must not be mistaken for the text form, which starts with "ID:".
  EXPECT_NE(std::memcmp(reply.data(), "ID:", 3), 0);
  EXPECT_EQ(TextAt(reply, kRecordAddressAt), "192.168.100.200");
  EXPECT_EQ(TextAt(reply, kRecordMakerAt), std::string(31, 'M')) << "the longest maker ends before the serial";
  EXPECT_EQ(TextAt(reply, kRecordSerialAt), std::string(31, 'S'));
  // The final byte of the record is zero.
  EXPECT_EQ(reply.back(), 0);
}

TEST(PrinterSimIdentity, IdentityTextsThatWouldBreakTheReplyAreRefused) {
  EXPECT_TRUE(IsIdentityText("Markwise Sim"));
  // kMaxIdentityText characters are accepted and one more is refused, so the limit is inclusive.
  EXPECT_TRUE(IsIdentityText(std::string(kMaxIdentityText, 'x')));
  EXPECT_FALSE(IsIdentityText(std::string(kMaxIdentityText + 1, 'x')));
  // A semicolon would end the field early in the text form and let the value forge another field.
  EXPECT_FALSE(IsIdentityText("A;SN:1"));
  // An embedded zero would cut a record field short.
  EXPECT_FALSE(IsIdentityText(std::string("A\0B", 3)));
  // Bytes above 0x7F are refused, even when they form valid GBK text.
  EXPECT_FALSE(IsIdentityText("\xD6\xD0"));
}

TEST(PrinterSimIdentity, Ipv4TextIsReadStrictly) {
  // The first octet lands in the top byte of the returned integer.
  EXPECT_EQ(ParseIpv4("127.0.0.1"), 0x7F000001u);
  EXPECT_EQ(ParseIpv4("255.255.255.0"), 0xFFFFFF00u);
  // Covers an empty string, a missing octet, a trailing dot, an octet above 255, trailing junk, an
  // empty octet, letters, four digits with leading zeros and a leading space.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "1.2.3.4x", "1..3.4", "a.b.c.d", "1.2.3.0004", " 1.2.3.4"}) {
    EXPECT_FALSE(ParseIpv4(bad)) << bad;
  }
  EXPECT_EQ(FormatIpv4(0xC0A80114), "192.168.1.20");
}

TEST(PrinterSimIdentity, SubnetArithmetic) {
  EXPECT_EQ(BroadcastOf(*ParseIpv4("192.168.1.20"), *ParseIpv4("255.255.255.0")), *ParseIpv4("192.168.1.255"));
  EXPECT_EQ(BroadcastOf(*ParseIpv4("127.0.0.1"), DefaultMask(*ParseIpv4("127.0.0.1"))), *ParseIpv4("127.255.255.255"));
  EXPECT_EQ(DefaultMask(*ParseIpv4("10.1.2.3")), *ParseIpv4("255.255.255.0"));
  EXPECT_TRUE(IsNetmask(0xFFFFFFFF));
  EXPECT_TRUE(IsNetmask(0));
  EXPECT_FALSE(IsNetmask(*ParseIpv4("255.0.255.0")));
  const uint32_t own = *ParseIpv4("127.0.0.1");
  EXPECT_TRUE(InSubnet(*ParseIpv4("127.8.9.10"), own, 0xFF000000));
  EXPECT_FALSE(InSubnet(*ParseIpv4("10.0.0.1"), own, 0xFF000000));
  EXPECT_FALSE(InSubnet(*ParseIpv4("127.0.1.1"), own, 0xFFFFFF00));
}

TEST(PrinterSimOptions, DefaultsAndChoices) {
  // std::get throws if ParseOptions returned a refusal or a help request instead of Options.
  const auto defaults = std::get<Options>(ParseOptions({}));
  EXPECT_EQ(defaults.address, 0x7F000001u);
  EXPECT_EQ(defaults.mask, 0xFF000000u);
  EXPECT_EQ(defaults.replyForm, ReplyForm::Text);
  EXPECT_FALSE(defaults.serialPort);

  // Mixes "--reply-form=record" with the separate-value form, so both spellings are parsed.
  const auto chosen = std::get<Options>(ParseOptions({"--address", "10.9.9.1", "--reply-form=record", "--serial-link",
                                                      "/tmp/x", "--drop-after", "12", "--refuse", "--paper-end"}));
  EXPECT_EQ(chosen.mask, 0xFFFFFF00u) << "not loopback: a /24";
  EXPECT_EQ(chosen.replyForm, ReplyForm::Record);
  EXPECT_TRUE(chosen.serialPort) << "a link needs the pseudo-terminal";
  EXPECT_EQ(chosen.dropAfter, 12u);
  EXPECT_TRUE(chosen.refusePrint && chosen.paperEnd);
  // --help is honoured even after other valid options.
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(ParseOptions({"--refuse", "--help"})));
}

TEST(PrinterSimOptions, RefusedCommandLines) {
  const std::vector<std::vector<std::string>> refused = {
      {"--address", "0.0.0.0"},                   // the wildcard
      {"--address", "127.255.255.255"},           // the subnet's broadcast address
      {"--address", "10.0.0.9", "--mask", "255.0.255.0"},
      {"--maker", "A;B"},
      {"--reply-form", "xml"},
      {"--read-rate", "0"},
      {"--read-rate", "-5"},
      {"--px-per-mm", "100"},
      {"--drop-after"},
      {"--refuse=yes"},
      {"--bogus"},
  };
  for (const auto& args : refused) {
    const auto result = ParseOptions(args);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << args[0];
    // Every refusal carries a non-empty message.
    EXPECT_FALSE(std::get<std::string>(result).empty());
  }
}

}  // namespace
}  // namespace printersim
