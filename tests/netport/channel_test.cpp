// The print channel and the status and identity queries against printer peers on loopback, inside the
// test's own network namespace.
#include "netport/channel.h"

#include <future>
#include <string>
#include <thread>

#include "core_support.h"
#include "netport/primitives.h"
#include "printer_peers.h"

namespace netport {
namespace {

using namespace std::chrono_literals;
using printer_peers::RecordReply;
using printer_peers::StatusPort;
using printer_peers::TcpPrinterPeer;
using printer_peers::UdpPrinterPeer;

// Joins the two library flags into one string such as "10", so a single check covers both. The
// tests set the flags only to 0 or 1.
std::string Flags() { return std::to_string(DatagramFlag) + std::to_string(BroadcastFlag); }

UdpPrinterPeer::Options InfoPrinter(std::vector<std::string> answers) {
  UdpPrinterPeer::Options options;
  options.address = "127.0.0.1";
  options.answers = std::move(answers);
  return options;
}

// ---- the print channel ----

using PrintChannelTest = NetportCoreTest;

TEST_F(PrintChannelTest, CloseBeforeAnyOpenAndCloseTwice) {
  // Close answers 0 when no channel is open and 1 when it closed one.
  EXPECT_EQ(NetWriteClose(), 0);
  TcpPrinterPeer printer;
  ASSERT_EQ(NetWriteOpen("127.0.0.1", 3), 1);
  EXPECT_EQ(NetWriteClose(), 1);
  EXPECT_EQ(NetWriteClose(), 0);
}

// Both writes must reach the printer byte for byte and in order, and the zero-length write must
// answer 0 and send nothing. The wait for 1009 bytes is 9 + 1000.
TEST_F(PrintChannelTest, BytesArriveUnchanged) {
  TcpPrinterPeer printer;
  ASSERT_EQ(NetWriteOpen("127.0.0.1", 3), 1);
  const std::string adjustment("\x1d\x28\x46\x04\x00\x02\x00\x2c\x01", 9);
  EXPECT_EQ(NetWrite(adjustment.data(), 9, 5), 9);
  EXPECT_EQ(NetWrite("", 0, 5), 0);
  const std::string block(1000, '\xA5');
  EXPECT_EQ(NetWrite(block.data(), 1000, 10), 1000);
  ASSERT_TRUE(printer.WaitForReceived(1009));
  EXPECT_EQ(printer.Received(), adjustment + block);
  EXPECT_EQ(NetWriteClose(), 1);
}

// The negative time-out is refused before any socket work. The flags, both set to 1 beforehand,
// still read "11", and the printer accepted no connection.
TEST_F(PrintChannelTest, NegativeTimeOutMakesNoSocket) {
  TcpPrinterPeer printer;
  DatagramFlag = BroadcastFlag = 1;
  EXPECT_EQ(NetWriteOpen("127.0.0.1", -1), 0);
  EXPECT_EQ(Flags(), "11");
  EXPECT_EQ(printer.Accepted(), 0);
  EXPECT_EQ(NetWriteClose(), 0);
}

TEST_F(PrintChannelTest, FailedOpenLeavesTheChannelClosed) {
  // This leaves a socket behind, after which the failed open must still leave both flags at 0.
  CreatSocket(2, 1);
  EXPECT_EQ(NetWriteOpen("127.0.0.1", 1), 0);  // nothing listens on 9100
  EXPECT_EQ(Flags(), "00");
  // With no channel, a write answers -1 for a wait of 0 or more and -2 for a negative wait.
  EXPECT_EQ(NetWrite("x", 1, 5), -1);
  EXPECT_EQ(NetWrite("x", 1, -1), -2);
  EXPECT_EQ(NetWriteClose(), 0);
}

// Running out of descriptors fails differently from a refused connection. The channel stays marked
// open without a socket: a write with a positive wait answers -2 rather than -1, and close still
// answers 1.
TEST_F(PrintChannelTest, OpenThatMadeNoSocket) {
  {
    const NoFreeDescriptors exhausted;
    EXPECT_EQ(NetWriteOpen("127.0.0.1", 1), 0);
  }
  EXPECT_EQ(NetWrite("x", 1, 5), -2);
  EXPECT_EQ(NetWriteClose(), 1);
}

TEST_F(PrintChannelTest, WriteAfterThePrinterDroppedFailsAndClosesTheChannel) {
  TcpPrinterPeer printer;
  ASSERT_EQ(NetWriteOpen("127.0.0.1", 3), 1);
  ASSERT_TRUE(printer.WaitForAccepted(1));
  printer.DropConnection(false);
  int result = 0;
  // The first writes after the drop may still be taken locally, so the test retries up to 100
  // times, 10 ms apart, until a write answers negative.
  for (int i = 0; i < 100 && result >= 0; ++i) {
    result = NetWrite("ticket", 6, 10);
    if (result >= 0) std::this_thread::sleep_for(10ms);
  }
  // After this failure the channel counts as closed: writes answer -1, or -2 with a negative wait,
  // and close answers 0.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(NetWrite("ticket", 6, 10), -1);
  EXPECT_EQ(NetWrite("ticket", 6, -1), -2);
  EXPECT_EQ(NetWriteClose(), 0);

  // Until it is opened again.
  ASSERT_EQ(NetWriteOpen("127.0.0.1", 3), 1);
  EXPECT_EQ(NetWrite("again", 5, 10), 5);
  EXPECT_EQ(NetWriteClose(), 1);
}

// A negative wait answers -2 and also closes the channel, so the next write answers -1 and close
// answers 0.
TEST_F(PrintChannelTest, NegativeWaitClosesTheChannel) {
  TcpPrinterPeer printer;
  ASSERT_EQ(NetWriteOpen("127.0.0.1", 3), 1);
  EXPECT_EQ(NetWrite("x", 1, -5), -2);
  EXPECT_EQ(NetWrite("x", 1, 5), -1);
  EXPECT_EQ(NetWriteClose(), 0);
}

// Once the channel's socket is closed, its number may go to a socket made later; the channel must not
// write into that one.
TEST_F(PrintChannelTest, ClosedChannelNeverWritesToAReusedNumber) {
  TcpPrinterPeer printer;
  TcpPrinterPeer::Options otherPort;
  otherPort.port = 9200;
  TcpPrinterPeer other(otherPort);
  ASSERT_EQ(NetWriteOpen("127.0.0.1", 3), 1);
  ASSERT_TRUE(printer.WaitForAccepted(1));  // so that the printer's side takes no number from here on
  // Remembers the channel's socket number before the negative-wait write below closes the channel
  // and frees that number.
  const int channel = PrintSocket;
  EXPECT_EQ(NetWrite("x", 1, -1), -2);

  // A new socket takes the lowest free number, and the assertion checks that this is the channel's
  // old one.
  const int later = CreatSocket(1, 0);
  ASSERT_EQ(later, channel);
  ASSERT_EQ(ConnectTo(later, "127.0.0.1", 9200, 1), 1);
  // The closed channel must answer -1 rather than write into the reused socket connected to port
  // 9200.
  EXPECT_EQ(NetWrite("stray", 5, 10), -1);
  EXPECT_EQ(NetWriteClose(), 0);
  EXPECT_TRUE(OwnsSocket(later));
  // The pause gives any stray write time to reach the other peer before its received data is
  // checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(other.Received(), "");
}

TEST_F(PrintChannelTest, QueriesLeaveAnOpenChannelAlone) {
  TcpPrinterPeer printer;
  UdpPrinterPeer info(InfoPrinter({"ID:MFC:ABC;SN:123;"}));
  ASSERT_EQ(NetWriteOpen("127.0.0.1", 3), 1);
  char maker[64] = {};
  char serial[64] = {};
  // The identity query answers 1 and the status query fails with -1, and neither may disturb the
  // open print channel, which still takes the write below.
  EXPECT_EQ(GetManufacturerInfo("127.0.0.1", maker, serial, 300ms), 1);
  char status[8];
  EXPECT_EQ(NetGetStatus("127.0.0.1", status, sizeof status, 1, 0), -1);  // nothing on 4000
  EXPECT_EQ(NetWrite("still", 5, 10), 5);
  ASSERT_TRUE(printer.WaitForReceived(5));
  EXPECT_EQ(printer.Received(), "still");
  EXPECT_EQ(NetWriteClose(), 1);
}

// ---- the status query ----

using StatusTest = NetportCoreTest;

// Every pair that holds a negative time-out answers -2. The flags stay "11" and the printer
// accepts no connection, so the refusal comes before any socket is made.
TEST_F(StatusTest, NegativeTimeOutsAreRefusedBeforeConnecting) {
  TcpPrinterPeer printer(StatusPort("\x12"));
  DatagramFlag = BroadcastFlag = 1;
  char area[8];
  for (const auto& [connectSeconds, receiveSeconds] : {std::pair{-1, 1}, {1, -1}, {-1, -1}}) {
    EXPECT_EQ(NetGetStatus("127.0.0.1", area, sizeof area, connectSeconds, receiveSeconds), -2);
  }
  EXPECT_EQ(Flags(), "11");
  EXPECT_EQ(printer.Accepted(), 0);
}

TEST_F(StatusTest, SendsEscVAndReturnsTheFirstPieceOfTheAnswer) {
  TcpPrinterPeer printer(StatusPort(std::string("\x12\x00\x40", 3)));
  char area[8];
  // The '#' bytes show that exactly the three answer bytes are written and no terminator is added
  // after them: the fourth byte is still '#'.
  std::fill(std::begin(area), std::end(area), '#');
  CreatSocket(2, 1);
  // The answer holds a zero byte, so the result is a byte count and not a string length.
  EXPECT_EQ(NetGetStatus("127.0.0.1", area, sizeof area, 1, 1), 3);
  EXPECT_EQ(std::string(area, 4), std::string("\x12\x00\x40#", 4));
  EXPECT_EQ(printer.Received(), "\x1bv");
  EXPECT_EQ(Flags(), "00");
}

TEST_F(StatusTest, Results) {
  struct Case {
    const char* name;
    TcpPrinterPeer::Options printer;
    unsigned int size;
    int receiveSeconds;
    int result;
  };
  const TcpPrinterPeer::Options hangsUp = StatusPort("", true);
  TcpPrinterPeer::Options silent = StatusPort("");
  silent.answerAfter = 0;
  TcpPrinterPeer::Options elsewhere = StatusPort("\x12");
  elsewhere.port = 4001;
  // A size of 0 answers 0 even though the printer answered, and an area of 2 takes the first two
  // of three bytes. A hang-up without an answer gives 0, silence with a 0-second receive gives -1,
  // and a peer on 4001 leaves 4000 refusing, so -1. Each case ends with both flags at 0.
  const Case cases[] = {
      {"size 0 after an answer", StatusPort("\x12\x34"), 0, 1, 0},
      {"area smaller than the answer", StatusPort("\x12\x34\x56"), 2, 1, 2},
      {"printer hangs up without answering", hangsUp, 8, 1, 0},
      {"no answer within 0 seconds", silent, 8, 0, -1},
      {"nothing listens on 4000", elsewhere, 8, 1, -1},
  };
  for (const Case& c : cases) {
    TcpPrinterPeer printer(c.printer);
    char area[8];
    EXPECT_EQ(NetGetStatus("127.0.0.1", area, c.size, 1, c.receiveSeconds), c.result) << c.name;
    EXPECT_EQ(Flags(), "00") << c.name;
  }
}

TEST_F(StatusTest, NoSocketToBeMade) {
  CreatSocket(2, 1);
  // With a socket already made and no descriptor free, the status query answers -1 and still
  // clears both flags.
  const NoFreeDescriptors exhausted;
  char area[8];
  EXPECT_EQ(NetGetStatus("127.0.0.1", area, sizeof area, 1, 1), -1);
  EXPECT_EQ(Flags(), "00");
}

// ---- the identity query ----

constexpr auto kShortWait = 300ms;

// maker and serial hold the strings expected in the two areas after the call, read up to their
// first zero byte.
struct IdentityCase {
  const char* name;
  std::string answer;
  int result;
  std::string maker;   // "untouched": the area keeps what it held
  std::string serial;
};

class IdentityAnswers : public NetportCoreTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityAnswers, WriteWhatTheAnswerHolds) {
  const IdentityCase& c = GetParam();
  UdpPrinterPeer printer(InfoPrinter({c.answer}));
  ASSERT_TRUE(printer.Bound());
  // Room for the longest value a record can hold, with what the caller left there.
  std::string maker = std::string("untouched", 10) + std::string(2100, '\x7f');
  // Each area starts as "untouched", its terminator, then 2100 bytes of 0x7f. A value that is
  // written must therefore bring its own terminator to read back correctly.
  std::string serial = maker;

  EXPECT_EQ(GetManufacturerInfo("127.0.0.1", maker.data(), serial.data(), kShortWait), c.result);
  EXPECT_EQ(std::string(maker.c_str()), c.maker);
  EXPECT_EQ(std::string(serial.c_str()), c.serial);
  EXPECT_EQ(Flags(), "00");
  ASSERT_EQ(printer.Received().size(), 1u);
  // The query is the two-byte payload "BG", sent from port 6000.
  EXPECT_EQ(printer.Received().front().payload, "BG");
  EXPECT_EQ(printer.Received().front().sourcePort, 6000);
}

// In text answers a value is written only when its closing ';' is present, and a missing SN tag
// makes the result -1 even when the maker was written. Answers without the "ID:" prefix read as
// records. Record values run to the end of the datagram when no zero byte ends them: 2048 - 214 =
// 1834 and 2048 - 246 = 1802 bytes. A 100-byte record is too short for either, so both come back
// empty.
INSTANTIATE_TEST_SUITE_P(
    BothForms, IdentityAnswers,
    ::testing::Values(
        IdentityCase{"MakerThenSerial", "ID:MFC:ABC;SN:123;", 1, "ABC", "123"},
        IdentityCase{"SerialThenMaker", "ID:SN:123;MFC:ABC;", 1, "ABC", "123"},
        IdentityCase{"SerialUnterminated", "ID:MFC:ABC;SN:123", 1, "ABC", "untouched"},
        IdentityCase{"MakerUnterminated", "ID:SN:12;MFC:AB", 1, "untouched", "12"},
        IdentityCase{"NoSerialTag", "ID:MFC:ABC", -1, "untouched", "untouched"},
        IdentityCase{"NoSerialTagAfterMaker", "ID:MFC:ABC;", -1, "ABC", "untouched"},
        IdentityCase{"NoMakerTag", "ID:SN:123;", -1, "untouched", "untouched"},
        IdentityCase{"EmptyValues", "ID:IP:10.0.0.9;MFC:;SN:;", 1, "", ""},
        IdentityCase{"ShortRecord", std::string(100, 'r'), 1, "", ""},
        IdentityCase{"Record", RecordReply("10.0.0.9", "ABC", "123"), 1, "ABC", "123"},
        IdentityCase{"RecordWithoutZeros", std::string(2048, 'r'), 1, std::string(2048 - 214, 'r'),
                     std::string(2048 - 246, 'r')}),
    [](const auto& info) { return std::string(info.param.name); });

using IdentityTest = NetportCoreTest;

TEST_F(IdentityTest, NoAnswerGivesZeroWithTheFlagsCleared) {
  char maker[16] = "untouched";
  char serial[16] = "untouched";
  // With no peer listening, the wait runs out, the result is 0 and both areas keep their contents.
  EXPECT_EQ(GetManufacturerInfo("127.0.0.1", maker, serial, kShortWait), 0);
  EXPECT_EQ(Flags(), "00");
  EXPECT_EQ(std::string(maker), "untouched");
  EXPECT_EQ(std::string(serial), "untouched");
}

TEST_F(IdentityTest, FailuresBeforeTheAnswer) {
  char maker[16] = "untouched";
  char serial[16] = "untouched";
  // An address that does not parse is the broadcast address, which this socket may not send to.
  EXPECT_EQ(GetManufacturerInfo("printer", maker, serial, kShortWait), 0);
  EXPECT_EQ(Flags(), "00");
  {
    // Even with the flags set to 1 and no socket to be made, the query answers 0 and leaves both
    // flags at 0.
    const NoFreeDescriptors exhausted;
    DatagramFlag = BroadcastFlag = 1;
    EXPECT_EQ(GetManufacturerInfo("127.0.0.1", maker, serial, kShortWait), 0);
  }
  EXPECT_EQ(Flags(), "00");
  EXPECT_EQ(std::string(maker), "untouched");
}

// Anyone may send to the query's port while it waits; only the printer's own answer counts.
TEST_F(IdentityTest, DatagramsFromOtherAddressesAreIgnored) {
  UdpPrinterPeer printer(InfoPrinter({}));  // records the query, answers nothing by itself
  char maker[32] = {};
  char serial[32] = {};
  // The query runs on another thread, so this thread can send datagrams to the port it waits on.
  auto query = std::async(std::launch::async, [&] {
    return GetManufacturerInfo("127.0.0.1", maker, serial, std::chrono::milliseconds(2000));
  });
  ASSERT_TRUE(printer.WaitForDatagrams(1));
  // The port the query was sent from is the port it listens on for the answer.
  const uint16_t queryPort = printer.Received().front().sourcePort;
  ASSERT_TRUE(printer_peers::SendDatagram("127.0.0.2", "127.0.0.1", queryPort, "ID:MFC:EVIL;SN:666;"));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(printer_peers::SendDatagram("127.0.0.1", "127.0.0.1", queryPort, "ID:MFC:ABC;SN:123;"));
  // Only the second datagram, from the printer's own address, may fill the areas.
  EXPECT_EQ(query.get(), 1);
  EXPECT_EQ(std::string(maker), "ABC");
  EXPECT_EQ(std::string(serial), "123");
}

TEST_F(IdentityTest, IgnoredDatagramsDoNotExtendTheWait) {
  UdpPrinterPeer printer(InfoPrinter({}));
  char maker[32] = "untouched";
  char serial[32] = "untouched";
  const auto start = std::chrono::steady_clock::now();
  auto query = std::async(std::launch::async, [&] {
    return GetManufacturerInfo("127.0.0.1", maker, serial, std::chrono::milliseconds(600));
  });
  ASSERT_TRUE(printer.WaitForDatagrams(1));
  const uint16_t queryPort = printer.Received().front().sourcePort;
  // The five foreign datagrams, 100 ms apart, all arrive inside the 600 ms wait. If each one
  // restarted the wait, the query could end no sooner than about 1.1 s, which the check below
  // rules out.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(100ms);
    printer_peers::SendDatagram("127.0.0.2", "127.0.0.1", queryPort, "ID:MFC:EVIL;SN:666;");
  }
  EXPECT_EQ(query.get(), 0);
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(std::string(maker), "untouched");
  EXPECT_EQ(Flags(), "00");
}

}  // namespace
}  // namespace netport
