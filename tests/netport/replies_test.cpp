// Reading identity answers and making discovery's texts: pure functions over the 2048-byte reply area.
#include "netport/replies.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace netport {
namespace {

// A reply as the library sees it: the datagram's bytes at the start of a cleared area.
ReplyArea Area(std::string_view datagram) {
  // Value-initialized, so every byte past the datagram is zero; a datagram longer than the area is
  // cut at its size.
  ReplyArea area{};
  for (size_t i = 0; i < datagram.size() && i < area.size(); ++i) area[i] = datagram[i];
  return area;
}

// Checks that a view points into the area's own storage, so results are views rather than copies;
// an empty view passes wherever it points.
bool Inside(const ReplyArea& area, std::string_view view) {
  return view.empty() ||
         (view.data() >= area.data() && view.data() + view.size() <= area.data() + area.size());
}

// Only the exact bytes I, D and colon at the very start count: lower case, a missing colon, a
// fourth letter before the colon or a leading zero each fail.
TEST(ReplyForm, TextFormIsExactlyUpperCaseIdColon) {
  EXPECT_TRUE(IsTextForm(Area("ID:")));
  EXPECT_TRUE(IsTextForm(Area("ID:MFC:A;")));
  EXPECT_FALSE(IsTextForm(Area("id:MFC:A;")));
  EXPECT_FALSE(IsTextForm(Area("ID")));
  EXPECT_FALSE(IsTextForm(Area("IDX:")));
  EXPECT_FALSE(IsTextForm(Area(std::string("\0ID:", 4))));
}

TEST(ReplyForm, SearchBoundIsTheLastZeroAmongTheFirst1024Bytes) {
  // The zeros after this short reply make byte 1023 the last zero among the first 1024.
  EXPECT_EQ(SearchBound(Area("ID:MFC:A;")), 1023u);

  // Zeros at 600 and 900 with x everywhere else up to 1499: the later zero, 900, is the bound.
  std::string longReply(1500, 'x');
  longReply[600] = '\0';
  longReply[900] = '\0';
  EXPECT_EQ(SearchBound(Area(longReply)), 900u);

  // A zero at 1023 itself is the bound, the same value a reply with no zero gets.
  longReply[900] = 'x';
  longReply[1023] = '\0';
  EXPECT_EQ(SearchBound(Area(longReply)), 1023u);

  // No zero at all among the first 1024 bytes: the bound every shorter reply has.
  EXPECT_EQ(SearchBound(Area(std::string(1500, 'x'))), 1023u);
  EXPECT_EQ(SearchBound(Area(std::string(2048, 'x'))), 1023u);
}

// One table row; name becomes the test's name and value is the text the returned view must hold.
struct TagCase {
  const char* name;
  std::string reply;
  const char* tag;
  TagResult result;
  std::string value;
};

// The value starts at 6, so length 1016 puts the semicolon at 1022, below the bound of 1023, while
// 1017 puts it at 1023, which the OneTooLong row expects not to end the value.
std::string LongSerial(size_t length) { return "ID:SN:" + std::string(length, 's') + ";"; }

// No zero falls in the first 1024 bytes, so the bound is 1023 and the MFC: tag written at 1100
// lies past it.
std::string TagBeyondBound() {
  std::string reply = "ID:" + std::string(1200, 'x');
  reply.replace(1100, 8, "MFC:ABC;");
  return reply;
}

// MFC: sits at 3 with v values, and zeros at 600 and 900 make the bound 900. With the semicolon at
// 800 the value is expected to stop at the zero at 600, giving 593 v's; at 950 it is expected to
// be Unterminated.
std::string SemicolonBeyondText(size_t semicolonAt) {
  std::string reply = "ID:MFC:" + std::string(1100 - 7, 'v');
  reply[600] = '\0';
  reply[900] = '\0';
  reply[semicolonAt] = ';';
  return reply;
}

class TaggedValues : public ::testing::TestWithParam<TagCase> {};

TEST_P(TaggedValues, ValueOfTheFirstOccurrence) {
  const TagCase& c = GetParam();
  const ReplyArea area = Area(c.reply);
  const TaggedValue found = FindTaggedValue(area, c.tag);
  EXPECT_EQ(found.result, c.result);
  EXPECT_EQ(std::string(found.value), c.value);
  EXPECT_TRUE(Inside(area, found.value));
}

// The rows show that a value runs from the tag to the next semicolon with no further splitting, so
// a tag inside another value matches and a space does not end a value. TagAtEndOfFullArea fills
// all 2048 bytes: 3 + 2041 + 4.
INSTANTIATE_TEST_SUITE_P(
    TextForm, TaggedValues,
    ::testing::Values(
        TagCase{"MakerFirst", "ID:MFC:ABC;SN:123;", "MFC:", TagResult::Found, "ABC"},
        TagCase{"SerialAfterMaker", "ID:MFC:ABC;SN:123;", "SN:", TagResult::Found, "123"},
        TagCase{"SerialFirst", "ID:SN:123;MFC:ABC;", "MFC:", TagResult::Found, "ABC"},
        TagCase{"SerialWithoutSemicolon", "ID:MFC:ABC;SN:123", "SN:", TagResult::Unterminated, ""},
        TagCase{"NoSerialTag", "ID:MFC:ABC", "SN:", TagResult::Missing, ""},
        TagCase{"MakerWithoutSemicolon", "ID:MFC:ABC", "MFC:", TagResult::Unterminated, ""},
        TagCase{"Address", "ID:X;IP:192.168.1.7;", "IP:", TagResult::Found, "192.168.1.7"},
        TagCase{"EmptyValue", "ID:MFC:;", "MFC:", TagResult::Found, ""},
        TagCase{"FirstOccurrenceWins", "ID:MFC:A;MFC:B;", "MFC:", TagResult::Found, "A"},
        TagCase{"TagInsideAnotherValue", "ID:NAME:xIP:1;IP:2;", "IP:", TagResult::Found, "1"},
        TagCase{"ValueRunsToTheNextSemicolon", "ID:IP:1.2.3.4 MFC:Q;", "IP:", TagResult::Found, "1.2.3.4 MFC:Q"},
        TagCase{"TagAfterTheTextEnds", std::string("ID:X\0MFC:A;", 11), "MFC:", TagResult::Missing, ""},
        TagCase{"SemicolonAfterTheTextEnds", std::string("ID:MFC:AB\0C;", 12), "MFC:", TagResult::Found,
                "AB"},
        TagCase{"SemicolonBelowBoundBeyondText", SemicolonBeyondText(800), "MFC:", TagResult::Found,
                std::string(600 - 7, 'v')},
        TagCase{"SemicolonAtOrPastBound", SemicolonBeyondText(950), "MFC:", TagResult::Unterminated, ""},
        TagCase{"LongestValue", LongSerial(1016), "SN:", TagResult::Found, std::string(1016, 's')},
        TagCase{"OneTooLong", LongSerial(1017), "SN:", TagResult::Unterminated, ""},
        TagCase{"TagBeyondBoundInLongReply", TagBeyondBound(), "MFC:", TagResult::Unterminated, ""},
        TagCase{"TagAtEndOfFullArea", "ID:" + std::string(2041, 'x') + "MFC:", "MFC:", TagResult::Unterminated,
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds the record by hand with the same field offsets RecordReply uses, so the reader is checked
// apart from that helper.
TEST(RecordForm, FieldsAtFixedOffsets) {
  std::string record(300, '\0');
  record.replace(0, 3, "KQ\x01");
  record.replace(64, 13, "192.168.1.100");
  record.replace(214, 3, "ABC");
  record.replace(246, 3, "123");
  const ReplyArea area = Area(record);
  EXPECT_FALSE(IsTextForm(area));
  EXPECT_EQ(RecordText(area, kRecordAddressOffset), "192.168.1.100");
  EXPECT_EQ(RecordText(area, kRecordManufacturerOffset), "ABC");
  EXPECT_EQ(RecordText(area, kRecordSerialOffset), "123");
}

// A 100-byte reply leaves the area zero from 100 on, so fields at 214 and 246 read empty.
TEST(RecordForm, ShortRecordReadsEmptyFields) {
  const ReplyArea area = Area(std::string(100, 'r'));
  EXPECT_EQ(RecordText(area, kRecordManufacturerOffset), "");
  EXPECT_EQ(RecordText(area, kRecordSerialOffset), "");
}

// With no zero anywhere, the serial runs to the area's end, 2048 − 246 = 1802 bytes; an offset
// equal to the area size reads empty.
TEST(RecordForm, FieldWithoutZeroIsCutAtTheEndOfTheArea) {
  const ReplyArea area = Area(std::string(2048, 'r'));
  const std::string_view serial = RecordText(area, kRecordSerialOffset);
  EXPECT_EQ(serial.size(), 2048u - 246u);
  EXPECT_TRUE(Inside(area, serial));
  EXPECT_EQ(RecordText(area, 2048), "");
}

struct BroadcastCase {
  const char* address;
  const char* mask;
  const char* broadcast;
};

class Broadcasts : public ::testing::TestWithParam<BroadcastCase> {};

TEST_P(Broadcasts, OfAddressAndMask) {
  EXPECT_EQ(DirectedBroadcast(GetParam().address, GetParam().mask), GetParam().broadcast)
      << GetParam().address << " / " << GetParam().mask;
}

// The later rows fix how malformed text is read: missing parts count as zero, leading zeros are
// decimal, parsing of a part stops at its first non-digit, a part of 300 comes out as 44, and
// parts past the fourth are ignored.
INSTANTIATE_TEST_SUITE_P(
    DirectedBroadcast, Broadcasts,
    ::testing::Values(BroadcastCase{"192.168.1.20", "255.255.255.0", "192.168.1.255"},
                      BroadcastCase{"10.1.2.3", "255.0.0.0", "10.255.255.255"},
                      BroadcastCase{"10.0.0.1", "255.255.240.0", "10.0.15.255"},
                      BroadcastCase{"127.0.0.5", "255.255.255.255", "127.0.0.5"},
                      BroadcastCase{"10.0.0.1", "0.0.0.0", "255.255.255.255"},
                      BroadcastCase{"0.0.0.0", "0.0.0.0", "255.255.255.255"},
                      BroadcastCase{"", "", "255.255.255.255"},
                      BroadcastCase{"192.168.1", "255.255.255.0", "192.168.1.255"},
                      BroadcastCase{"192.168.1.20", "255.255", "192.168.255.255"},
                      BroadcastCase{"192.168.001.020", "255.255.255.255", "192.168.1.20"},
                      BroadcastCase{"300.1.2.3", "255.255.255.0", "44.1.2.255"},
                      BroadcastCase{"99999999999.0.0.1", "255.255.255.255", "255.0.0.1"},
                      BroadcastCase{"12a.1x.2.3", "255.255.255.0", "12.1.2.255"},
                      BroadcastCase{" 10.0.0.1", "255.255.255.255", "0.0.0.1"},
                      BroadcastCase{"-1.2.3.4", "255.255.255.255", "0.2.3.4"},
                      BroadcastCase{"a.b.c.d", "255.255.255.255", "0.0.0.0"},
                      BroadcastCase{"1.2.3.4.5", "255.255.255.255", "1.2.3.4"},
                      BroadcastCase{"1..3.4", "255.255.255.255", "1.0.3.4"}));

// The list gets the first 1024 bytes of a 1088-byte buffer filled with #, so any write past 1024,
// or before the first Add, shows up.
class AddressListArea : public ::testing::Test {
 protected:
  static constexpr char kCanary = '#';
  // The list's area with room behind it to see that nothing lands there.
  std::vector<char> buffer = std::vector<char>(1024 + 64, kCanary);
  AddressList list{buffer.data(), 1024};

  std::string Text() const { return std::string(buffer.data()); }
  bool BehindUntouched() const {
    return std::all_of(buffer.begin() + 1024, buffer.end(), [](char c) { return c == kCanary; });
  }
};

TEST_F(AddressListArea, UntouchedUntilTheFirstAddress) {
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == kCanary; }));
  EXPECT_EQ(list.Count(), 0u);
}

// Each Add appends the text and an @; an empty address still adds a separator and counts.
TEST_F(AddressListArea, AddressesFollowedBySeparators) {
  EXPECT_TRUE(list.Add("192.168.1.100"));
  EXPECT_EQ(Text(), "192.168.1.100@");
  EXPECT_TRUE(list.Add("192.168.1.101"));
  EXPECT_EQ(Text(), "192.168.1.100@192.168.1.101@");
  EXPECT_TRUE(list.Add(""));
  EXPECT_EQ(Text(), "192.168.1.100@192.168.1.101@@");
  EXPECT_EQ(list.Count(), 3u);
}

TEST_F(AddressListArea, EntryThatWouldNotFitIsLeftOut) {
  const std::string longest = "255.255.255.255";
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(list.Add(longest)) << i;
  EXPECT_EQ(Text().size(), 63u * 16u);
  EXPECT_FALSE(list.Add(longest));
  EXPECT_EQ(Text().size(), 63u * 16u);
  // A shorter one that still fits is taken.
  EXPECT_TRUE(list.Add("1.2.3.4"));
  EXPECT_EQ(Text().size(), 63u * 16u + 8u);
  EXPECT_TRUE(BehindUntouched());
}

// 1022 characters, the @ and the zero fill all 1024 bytes; 1023 characters would need 1025, and
// afterwards even an empty address, needing two more bytes, is refused.
TEST_F(AddressListArea, EntryFillingTheAreaExactly) {
  EXPECT_FALSE(list.Add(std::string(1023, 'a')));
  EXPECT_TRUE(list.Add(std::string(1022, 'a')));
  EXPECT_EQ(Text().size(), 1023u);
  EXPECT_EQ(buffer[1023], '\0');
  EXPECT_FALSE(list.Add(""));
  EXPECT_TRUE(BehindUntouched());
}

// A record field with no zero runs 2048 − 64 = 1984 bytes, more than the list holds, so nothing is
// written, not even buffer[0].
TEST_F(AddressListArea, RecordTextLongerThanTheAreaIsLeftOut) {
  const ReplyArea reply = Area(std::string(2048, '7'));
  EXPECT_FALSE(list.Add(RecordText(reply, kRecordAddressOffset)));
  EXPECT_EQ(buffer[0], kCanary);
  EXPECT_TRUE(BehindUntouched());
}

// Whatever a printer sends, every value read stays inside the reply area and stops at a zero byte.
TEST(ReplyFuzz, ReadsStayInsideTheArea) {
  // A fixed seed makes every run see the same 3000 datagrams.
  std::mt19937 random(20240611);
  // Mostly tag letters, separators and zeros, so random replies often hold tags, semicolons and
  // cut-off text.
  const char alphabet[] = {'\0', ';', ':', 'M', 'F', 'C', 'S', 'N', 'I', 'P', 'D', '.', '1', 'x'};
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<size_t> length(0, 2048);
  for (int round = 0; round < 3000; ++round) {
    std::string datagram(length(random), 'x');
    for (char& c : datagram) c = alphabet[pick(random)];
    // Half the rounds start with ID: so the text-form paths run; a datagram under 3 bytes becomes
    // just ID:.
    if (round % 2 == 0) datagram.replace(0, std::min<size_t>(3, datagram.size()), "ID:");
    const ReplyArea area = Area(datagram);
    ASSERT_LT(SearchBound(area), 1024u);
    for (const char* tag : {"MFC:", "SN:", "IP:"}) {
      const TaggedValue found = FindTaggedValue(area, tag);
      ASSERT_TRUE(Inside(area, found.value));
      ASSERT_EQ(found.value.find('\0'), std::string_view::npos);
      if (IsTextForm(area)) {
        // 1016 is the longest value that can end before the bound, as the LongestValue row shows.
        ASSERT_LE(found.value.size(), 1016u);
      }
    }
    for (size_t offset : {kRecordAddressOffset, kRecordManufacturerOffset, kRecordSerialOffset}) {
      const std::string_view text = RecordText(area, offset);
      ASSERT_TRUE(Inside(area, text));
      ASSERT_EQ(text.find('\0'), std::string_view::npos);
    }
  }
}

}  // namespace
}  // namespace netport
