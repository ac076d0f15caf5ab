// The window over the real network library, inside the test's own network namespace: discovery of a
// printer on loopback, and the print channel to a printer peer on TCP 9100.
#include <fstream>
#include <sstream>

#include "form_fixture.h"
#include "port_fixture.h"
#include "printer_peers.h"

namespace {

using namespace testing_support;
using printer_peers::TcpPrinterPeer;
using printer_peers::UdpPrinterPeer;

class NetworkWindow : public FormTest {
 protected:
  void SetUp() override {
    folder_.Write("Config.ini", "[A10]\n打印起始位置=12\n切纸位置=20\n", true);
    MakeForm();
  }

  // Links the real network library rather than a double, so discovery and printing go through it.
  LibraryFolder libraries_{{{"KQNetPortAPI.dll", MARKWISE_NETPORT_LIBRARY}}};
};

TEST_F(NetworkWindow, DiscoveryListsThePrinterThatAnswers) {
  // The same discovery runs against two forms of reply, a text line and the record built by
  // RecordReply; each must list the one address.
  for (const std::string& answer :
       {std::string("ID:MFC:ACME;SN:0001;IP:127.0.0.1;"), printer_peers::RecordReply("127.0.0.1", "ACME", "0001")}) {
    // A fresh peer for each reply, bound to UDP port 3000 with that one reply.
    UdpPrinterPeer printer({"0.0.0.0", 3000, {answer}});
    ASSERT_TRUE(printer.Bound());
    boxes_.boxes.clear();
    Select("EtherNet");
    ASSERT_EQ(Parameter()->count(), 1);
    EXPECT_EQ(Utf8(Parameter()->currentText()), "127.0.0.1");
    EXPECT_EQ(Utf8(Panel(3)), "搜索设备完毕!");
    EXPECT_TRUE(boxes_.boxes.empty());
    ASSERT_FALSE(printer.Received().empty());
    // The window's discovery request carries just BG.
    EXPECT_EQ(printer.Received()[0].payload, "BG");
  }
}

TEST_F(NetworkWindow, OpenAdjustAndCloseOverTheRawChannel) {
  TcpPrinterPeer printer;
  ASSERT_TRUE(printer.Listening());
  UdpPrinterPeer identity({"0.0.0.0", 3000, {"ID:MFC:ACME;SN:0001;IP:127.0.0.1;"}});
  Select("EtherNet");
  Press();
  EXPECT_EQ(Caption(), "关闭端口");
  EXPECT_EQ(Utf8(Panel(3)), "以太网打开成功!");
  Control<QPushButton>("Button2")->click();
  ASSERT_TRUE(printer.WaitForReceived(9));
  // The same nine bytes as the serial cut adjustment of 0 on RadioButton1, here from the window's
  // settings as built.
  const std::string expected("\x1D\x28\x46\x04\x00\x02\x00\x71\x00", 9);
  EXPECT_EQ(printer.Received(), expected);
  Press();
  EXPECT_EQ(Caption(), "打开端口");
  EXPECT_EQ(Utf8(Panel(3)), "端口已关闭");
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(NetworkWindow, CharacterPageReachesThePrinterWhole) {
  std::ifstream in(MARKWISE_SAMPLE_DIR "/temp/English.dat", std::ios::binary);
  std::ostringstream page;
  page << in.rdbuf();
  folder_.Write("English.dat", page.str());
  TcpPrinterPeer printer;
  Select("EtherNet");  // nobody answers the broadcast: the address is typed
  // Drops the report of the unanswered discovery.
  boxes_.boxes.clear();
  Parameter()->setEditText("127.0.0.1");
  Press();
  ASSERT_EQ(Caption(), "关闭端口");
  Control<QPushButton>("Button7")->click();
  ASSERT_TRUE(printer.WaitForReceived(page.str().size()));
  EXPECT_EQ(printer.Received(), page.str());
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(clock_.slept, std::vector<uint32_t>{1000});
}

TEST_F(NetworkWindow, ConnectionRefused) {
  Select("EtherNet");
  boxes_.boxes.clear();
  Parameter()->setEditText("127.0.0.1");
  // No TCP peer listens, so the connection is refused and the port stays closed.
  Press();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "以太网打开错误，请重新打开!");
  EXPECT_EQ(Utf8(Panel(3)), "以太网打开错误!");
  EXPECT_EQ(Caption(), "打开端口");
}

}  // namespace
