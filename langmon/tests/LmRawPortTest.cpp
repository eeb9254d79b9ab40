// The raw-port client against a test-owned printer port on loopback: the
// blocking exchange reads until the printer closes, the polling mode keeps
// the connection alive at the "ConnectTime" rhythm, and a port nobody
// listens on fails cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "langmon/LM_Tcp.h"
#include "langmon/tests/doubles/FreshStore.h"
#include "langmon/tests/doubles/RawPortPeer.h"
#include "platform/kernel/Kernel.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"

namespace {

// Each test starts with an empty store and the virtual clock on. TearDown switches the clock back
// off, because the setting is made through a global call and would otherwise carry over into tests
// that run later in the same process.
class RawPort : public ::testing::Test {
 protected:
  void SetUp() override {
    lmtest::UseFreshStore();
    KRN_UseVirtualClock(true);
  }
  void TearDown() override { KRN_UseVirtualClock(false); }
  // An ASSERT in a helper returns from the helper, not from the test that called it, so after a
  // failed create the test goes on with no value written.
  void SetConnectTime(DWORD value) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLmSuiteKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, u"ConnectTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
  }
};

// The length is given by hand and must follow the text: 9 bytes for the escape sequence, 6 for
// "@PJL" with its line end, and 9 again make 24.
const std::string kKeepAlive("\x1B%-12345X@PJL\r\n\x1B%-12345X", 24);

TEST_F(RawPort, BlockingExchangeGetsEveryByteUntilThePrinterCloses) {
  lmtest::RawPortPeer peer;
  // A repeating alphabet rather than one letter, so that a lost or shifted piece shows in the
  // comparison. The last byte, index 5999, is 'T' (5999 % 26 = 19).
  for (size_t i = 0; i < 6000; ++i) peer.reply += static_cast<char>('A' + i % 26);
  // 13 is the length of the request below, carriage return included; change the two together.
  peer.replyAfter = 13;
  ASSERT_TRUE(peer.Start(60));
  const std::string request = "@PJL INFO ID\r";
  // Larger than the 6000 bytes of the reply, so the buffer's size is not what ends this exchange.
  uint8_t reply[8192] = {};
  DWORD got = 0;
  EXPECT_EQ(LmTcpSendReceive(peer.host.c_str(), reinterpret_cast<const uint8_t*>(request.data()),
                             static_cast<DWORD>(request.size()), reply, sizeof reply, &got),
            1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), got), peer.reply);
  EXPECT_EQ(peer.Received(request.size()), request);
}

TEST_F(RawPort, BlockingExchangeStopsAtTheBuffer) {
  lmtest::RawPortPeer peer;
  peer.reply = std::string(3000, 'z');
  ASSERT_TRUE(peer.Start(60));
  // One byte more than the 1000 passed to the call. The extra byte holds 0x5A, which differs from
  // the 'z' (0x7A) of the reply, so a write one past the end would change it.
  uint8_t reply[1001];
  reply[1000] = 0x5A;
  DWORD got = 0;
  const uint8_t q[] = {'Q'};
  // A reply cut off by a full buffer still counts as success: 1000 of the 3000 bytes arrive and
  // the result is 1.
  EXPECT_EQ(LmTcpSendReceive(peer.host.c_str(), q, 1, reply, 1000, &got), 1);
  EXPECT_EQ(got, 1000u);
  EXPECT_EQ(reply[1000], 0x5A) << "nothing lands beyond the reply buffer";
}

TEST_F(RawPort, KeepAliveJobsFollowConnectTime) {
  struct Case {
    const char* what;
    // 0xFFFFFFFF is a marker as well: it makes the loop store a real zero, which 0 cannot ask for
    // because 0 already means that nothing is written.
    DWORD setting;   // 0: no value
    DWORD firstAt;   // poll count of the first keep-alive
  } cases[] = {{"missing", 0, 5}, {"zero", 0xFFFFFFFF, 5}, {"5000 caps at 1000", 5000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp ran once for the whole test, so the store is emptied again here; otherwise the value
    // of one case would still be there in the next.
    lmtest::UseFreshStore();
    if (c.setting == 0xFFFFFFFF) SetConnectTime(0);
    if (c.setting != 0 && c.setting != 0xFFFFFFFF) SetConnectTime(c.setting);
    lmtest::RawPortPeer peer;  // silent
    ASSERT_TRUE(peer.Start(60));
    LmTcpClient* client = nullptr;
    // The setting has to be in the store before this call, since connectTime is checked right
    // after it.
    ASSERT_EQ(LmTcpOpen(&client, peer.host.c_str(), 1), 1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->connectTime, c.firstAt);
    uint8_t buf[64];
    DWORD got = 0;
    // Passes of five polls: the keep-alive goes at poll firstAt, not before.
    while (client->pollCount < c.firstAt) ASSERT_EQ(client->ReceivePass(buf, sizeof buf, &got), 1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(peer.Received(1, 200), "") << "no keep-alive before poll " << c.firstAt;
    // The loop stops once pollCount has reached firstAt, and this one further pass must send. With
    // 5 that is one silent pass and then this one; with 1000 it is 200 silent passes first.
    ASSERT_EQ(client->ReceivePass(buf, sizeof buf, &got), 1);
    // The keep-alive may take a while to arrive on a loaded machine; a
    // second would come at once after it.
    EXPECT_EQ(peer.Received(kKeepAlive.size()), kKeepAlive) << "a keep-alive in this pass";
    // Asks for twice the length so that a second keep-alive would have time to show up. Getting
    // one length back proves there was one.
    EXPECT_EQ(peer.Received(2 * kKeepAlive.size(), 300), kKeepAlive) << "one keep-alive in this pass";
    LmTcpClose(client);
    EXPECT_TRUE(peer.ClientClosed());
  }
}

TEST_F(RawPort, PollWithoutWaitReadsOnceWithoutPause) {
  lmtest::RawPortPeer peer;
  ASSERT_TRUE(peer.Start(60));
  LmTcpClient* client = nullptr;
  ASSERT_EQ(LmTcpOpen(&client, peer.host.c_str(), 0), 1);
  uint8_t buf[16];
  DWORD got = 0;
  // An exact zero can be demanded because the clock is virtual; on a real clock a busy machine
  // could add ticks between the two readings.
  const DWORD before = GetTickCount();
  EXPECT_EQ(client->ReceivePass(buf, sizeof buf, &got), 1);
  EXPECT_EQ(GetTickCount() - before, 0u);
  // Opened with 0 as the last argument, the client does not count its polls, unlike the clients
  // above that were opened with 1.
  EXPECT_EQ(client->pollCount, 0u);
  EXPECT_EQ(client->lastError, 0) << "a would-block is no error";
  LmTcpClose(client);
}

TEST_F(RawPort, NonBlockingConversationSendsAndReceives) {
  lmtest::RawPortPeer peer;
  peer.reply = "@PJL INFO STATUS\r\nCODE=10001\r\n\f";
  peer.replyAfter = 4;
  // The peer keeps the connection open after replying, so the loop below has to end on the number
  // of bytes and cannot wait for a close.
  peer.closeAfterReply = false;
  ASSERT_TRUE(peer.Start(60));
  LmTcpClient* client = nullptr;
  ASSERT_EQ(LmTcpOpen(&client, peer.host.c_str(), 1), 1);
  const uint8_t ask[] = {'A', 'S', 'K', '\n'};
  ASSERT_EQ(LmTcpSend(client, ask, sizeof ask), 1);
  std::string all;
  uint8_t buf[8192];
  // Polls pass at once on the virtual clock; the peer answers in real time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (all.size() < peer.reply.size() && std::chrono::steady_clock::now() < end) {
    DWORD got = 0;
    // A call that finds nothing yet also returns 1, with got at 0, so the append adds nothing and
    // the loop tries again until the deadline.
    EXPECT_EQ(LmTcpReceive(client, buf, sizeof buf, &got), 1);
    all.append(reinterpret_cast<char*>(buf), got);
  }
  EXPECT_EQ(all, peer.reply);
  LmTcpClose(client);
}

TEST_F(RawPort, NobodyListeningFailsAndNothingIsLeftOpen) {
  LmTcpClient* client = nullptr;
  EXPECT_EQ(LmTcpOpen(&client, "127.0.0.254", 1), 0);
  // A failed open still hands back a client, which carries the error code and has to be closed by
  // the caller.
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->lastError, 10061);
  EXPECT_EQ(client->socket, kLmInvalidSocket);
  uint8_t buf[4];
  DWORD got = 0;
  // On a client without a connection both calls report failure through their result, 0.
  EXPECT_EQ(LmTcpReceive(client, buf, sizeof buf, &got), 0);
  EXPECT_EQ(LmTcpSend(client, buf, 1), 0);
  LmTcpClose(client);
  EXPECT_EQ(LmTcpSendReceive("127.0.0.254", buf, 1, buf, sizeof buf, &got), 0);
  // This overwrites the client pointer, so the earlier client had to be closed first.
  EXPECT_EQ(LmTcpOpen(&client, nullptr, 1), 0) << "no host: a client and no connection";
  LmTcpClose(client);
}

}  // namespace
