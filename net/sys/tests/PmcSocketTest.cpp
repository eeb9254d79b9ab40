// The socket-library binding, the byte buffer and datagram sockets on the
// loopback addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/log/PmcRegistry.h"
#include "net/sys/PmcByteBuffer.h"
#include "net/sys/PmcDatagramSocket.h"
#include "net/sys/PmcSocketApi.h"
#include "net/sys/PmcTransport.h"

namespace pmc {
namespace {

// Checks UDP traffic from the bottom up: the table of socket functions with its counted start-up,
// the byte buffer that owns or borrows its block, then sockets that exchange datagrams over
// loopback. Calls answer 0 for success and a negative code for a refusal or failure, and the tests
// pin the exact code. Sockets are mostly opened on port 0, so the system picks a free port, which
// is then read back from local_address() to address the peer. The function table, the transport
// object and the log registry are shared by the process, so a test that changes them has to put
// them back.
TEST(PmcSocketApi, BindsTheFirstLibraryWithNameFunctionsOnce) {
  ASSERT_EQ(pmc_bind_socket_library(), 0);
  EXPECT_TRUE(pmc_socket_library_bound());
  EXPECT_TRUE(pmc_dual_stack_available());
  const PmcSocketApi& api = pmc_socket_api();
  EXPECT_NE(api.getaddrinfo, nullptr);
  EXPECT_EQ(api.name_resolution, 1);
  EXPECT_EQ(pmc_bind_socket_library(), 0);
  // Starts at a value other than success, so the 0 checked below proves that the call wrote it.
  int32_t code = 1;
  CPmcTransport* t = pmc_transport(&code);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(t->dual_stack());
  EXPECT_EQ(pmc_transport(nullptr), t);
}

TEST(PmcSocketApi, LibraryCountsStartsAndRefusesUnstartedCalls) {
  ASSERT_EQ(pmc_bind_socket_library(), 0);
  const PmcSocketApi& api = pmc_socket_api();
  // Nothing has started the library: a socket call is refused with the
  // library's own code, and a clean-up has nothing to undo.
  EXPECT_EQ(api.socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(api.WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(api.WSACleanup(), SOCKET_ERROR);
  ASSERT_EQ(pmc_socket_startup_2_2(), 0);
  ASSERT_EQ(pmc_socket_startup_1_1(), 0);
  // Two starts were counted, so after this clean-up one is left and a socket can still be opened.
  // The second clean-up below brings the count to zero, and calls are refused again.
  pmc_socket_cleanup();
  SOCKET s = api.socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(api.closesocket(s), 0);
  // errno codes come back in the library's range.
  EXPECT_EQ(api.closesocket(s), SOCKET_ERROR);
  // The first close already gave the descriptor back, so the second one finds no socket under that
  // number.
  EXPECT_EQ(api.WSAGetLastError(), WSAENOTSOCK);
  pmc_socket_cleanup();
  EXPECT_EQ(api.socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
}

TEST(PmcByteBuffer, OwnershipModesAndStart) {
  int32_t code = 1;
  CPmcByteBuffer* b = CPmcByteBuffer::create(&code);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(b->allocate(1400));
  b->set_start(10);
  EXPECT_EQ(b->length_from_start(), 1390u);
  b->set_start(5000);  // past the end: clamped, never a wrapped length
  EXPECT_EQ(b->length_from_start(), 0u);
  // Mode 2 is freed with free (the sanitizer build checks the pairing),
  // mode 0 is left to its owner.
  b->attach(static_cast<uint8_t*>(std::malloc(64)), 64, CPmcByteBuffer::kOwnCrt);
  b->release();
  uint8_t mine[16];
  // This block is a stack array, so release() may only forget it; freeing it would be undefined
  // behaviour.
  b->attach(mine, sizeof mine, CPmcByteBuffer::kBorrowed);
  b->release();
  ASSERT_TRUE(b->allocate(32));
  size_t size = 0;
  // The block and its size pass to the caller, and the buffer keeps no pointer to it, so its own
  // release() cannot free it a second time.
  uint8_t* block = b->detach(&size);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(b->data(), nullptr);
  b->release();  // frees nothing: the block is ours now
  pmc_byte_free(block);
  b->destroy();
}

struct Loopback {
  int32_t protocol;
  const char* address;
};

class PmcDatagram : public testing::TestWithParam<Loopback> {};

TEST_P(PmcDatagram, RoundTripOnLoopbackWithSystemPorts) {
  const Loopback lp = GetParam();
  DataGramSocket* a = nullptr;
  DataGramSocket* b = nullptr;
  ASSERT_EQ(pmc_create_datagram_socket(lp.protocol, 0, &a), 0);
  // The port argument is wider than a port. Only its low 16 bits count, so 0x10000 asks for a
  // system-chosen port just as 0 does.
  ASSERT_EQ(pmc_create_datagram_socket(lp.protocol, 0x10000, &b), 0);  // low 16 bits 0
  EXPECT_NE(a->local_address()->port(), 0);
  EXPECT_NE(b->local_address()->port(), 0);
  EXPECT_NE(a->local_address()->port(), b->local_address()->port());

  int32_t code = 0;
  IPmcNetworkAddress* to_b = pmc_parse_network_address(lp.address, b->local_address()->port(), &code);
  ASSERT_NE(to_b, nullptr) << code;
  const std::string msg = "GetRequest public 1.3.6.1.2.1.1.2.0";
  ASSERT_EQ(a->send(reinterpret_cast<const uint8_t*>(msg.data()), msg.size(), to_b), 0);

  uint8_t buf[2048];
  size_t got = 0;
  IPmcNetworkAddress* from = nullptr;
  ASSERT_EQ(b->receive(buf, sizeof buf, 2000, &got, &from), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), msg);
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(from->port(), a->local_address()->port());
  EXPECT_EQ(from->protocol(), lp.protocol);
  // This address has port 0 while the sender's port is not 0, so equals() must leave the port out;
  // the port is checked on its own above.
  IPmcNetworkAddress* expected = pmc_parse_network_address(lp.address, 0, &code);
  EXPECT_TRUE(from->equals(expected)) << from->text();

  // Nothing queued: a zero time-out polls once.
  EXPECT_EQ(b->receive(buf, sizeof buf, 0, &got, &from), -203);
  EXPECT_EQ(b->receive(nullptr, sizeof buf, 0, &got, &from), -2);
  EXPECT_EQ(a->send(nullptr, 1, to_b), -2);

  expected->release();
  from->release();
  to_b->release();
  a->release();
  b->release();
}

INSTANTIATE_TEST_SUITE_P(Families, PmcDatagram,
                         testing::Values(Loopback{1, "127.0.0.1"}, Loopback{4, "::1"}),
                         [](const testing::TestParamInfo<Loopback>& info) {
                           return std::string(info.param.protocol == 1 ? "Ipv4" : "Ipv6");
                         });

TEST(PmcDatagramSocket, DestinationsOptionsAndFamilies) {
  DataGramSocket* s4 = nullptr;
  DataGramSocket* s6 = nullptr;
  ASSERT_EQ(pmc_create_datagram_socket(1, 0, &s4), 0);
  ASSERT_EQ(pmc_create_datagram_socket(4, 0, &s6), 0);
  int32_t code = 0;
  IPmcNetworkAddress* bad = pmc_create_network_address(&code);
  // set() takes the text unchecked; the octet 999 is refused only when send() has to use the
  // address.
  ASSERT_EQ(bad->set("999.1.1.1", 1, 161), 0);
  const uint8_t byte = 0;
  EXPECT_EQ(s4->send(&byte, 1, bad), -2);
  EXPECT_EQ(s4->set_broadcast(true), 0);
  EXPECT_EQ(s6->set_broadcast(true), 0);  // no such option for IPv6
  // Only refusals: a real membership would announce itself on the network.
  EXPECT_EQ(s4->join_multicast("not-a-group"), -1);
  EXPECT_EQ(s6->join_multicast("1::"), -2);
  bad->release();
  s4->release();
  s6->release();

  DataGramSocket* none = nullptr;
  // Protocol 3 and a missing result pointer are bad arguments, -2. Protocol 2 is a known one whose
  // socket cannot be opened, which gives -201 instead.
  EXPECT_EQ(pmc_create_datagram_socket(3, 0, &none), -2);
  EXPECT_EQ(pmc_create_datagram_socket(1, 0, nullptr), -2);
  // This kernel has no IPX sockets.
  EXPECT_EQ(pmc_create_datagram_socket(2, 0, &none), -201);
  EXPECT_EQ(none, nullptr);
}

// A destination written with leading zeros is the decimal address: the
// datagram to "127.0.0.010" reaches 127.0.0.10, not 127.0.0.8.
TEST(PmcDatagramSocket, DottedDestinationIsReadAsDecimal) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(0x7F00000A);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t n = sizeof at;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&at), &n), 0);
  DataGramSocket* s = nullptr;
  ASSERT_EQ(pmc_create_datagram_socket(1, 0, &s), 0);
  int32_t code = 0;
  IPmcNetworkAddress* to = pmc_create_network_address(&code);
  ASSERT_EQ(to->set("127.0.0.010", 1, ntohs(at.sin_port)), 0);
  const uint8_t byte = 7;
  ASSERT_EQ(s->send(&byte, 1, to), 0);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 2000), 1);
  to->release();
  s->release();
  close(fd);
}

TEST(PmcDatagramSocket, PortInUseGivesBindFailure) {
  DataGramSocket* a = nullptr;
  ASSERT_EQ(pmc_create_datagram_socket(1, 0, &a), 0);
  DataGramSocket* b = nullptr;
  // The first socket has to be open still, as it is what holds the port. No second socket comes
  // out of the failure, so only the first is released.
  EXPECT_EQ(pmc_create_datagram_socket(1, a->local_address()->port(), &b), -202);
  a->release();
}

TEST(PmcDatagramSocket, LogsWhatItDoesToTheSocketCategory) {
  // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
  // array and not a string literal.
  char tmpl[] = "/tmp/vornet_socklog_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/socket.log";
  CPmcComponentRegistry* reg = pmc_get_log_registry(nullptr);
  const PmcProperties props{{"ExtentionName", path}};
  reg->manager().set_prefix_flags(0);
  reg->manager().set_level_mask(kLevelAll);
  reg->manager().add_sink(reg->sink("file", "socket-test", &props));

  DataGramSocket* s = nullptr;
  ASSERT_EQ(pmc_create_datagram_socket(1, 0, &s), 0);
  const int port = s->local_address()->port();
  uint8_t buf[8];
  size_t got = 0;
  IPmcNetworkAddress* from = nullptr;
  EXPECT_EQ(s->receive(buf, sizeof buf, 0, &got, &from), -203);
  s->release();
  reg->reset();  // no later test logs into the file

  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  // With the prefix flags at 0 the leading columns keep their width but hold only spaces, so the
  // expected line is the same in each run.
  const std::string prefix = std::string(23, ' ') + ", " + std::string(8, ' ') + ", " +
                             std::string(8, ' ') + ", socket          , ";
  const std::string text = content.str();
  EXPECT_NE(text.find(prefix + "Debug, create socket. id:0x"), std::string::npos) << text;
  char port_text[64];
  // The port is logged in decimal and in hex; port 40000 would read " port:40000(0x9c40)".
  std::snprintf(port_text, sizeof port_text, " port:%d(0x%x)\n", port, port);
  EXPECT_NE(text.find(port_text), std::string::npos) << text;
  EXPECT_NE(text.find(prefix + "Trace, select API timeout.\n"), std::string::npos) << text;
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(PmcParseIpv6Text, GroupsFromTexts) {
  struct Case {
    const char* text;
    int32_t result;
    uint16_t groups[8];
  };
  // A "::" stands for as many zero groups as are needed to make eight: "2001:db8::5:6" writes four
  // groups, so four zeros go between db8 and 5.
  const Case cases[] = {
      {"fe80::1", 0, {0xfe80, 0, 0, 0, 0, 0, 0, 1}},
      {"::1", 0, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"ff02::1", 0, {0xff02, 0, 0, 0, 0, 0, 0, 1}},
      {"2001:db8::5:6", 0, {0x2001, 0xdb8, 0, 0, 0, 0, 5, 6}},
      {"::2:3:4:5:6:7:8", 0, {0, 2, 3, 4, 5, 6, 7, 8}},
      {"1:2:3:4:5:6:7:8", 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"1::", -2, {}},
      {"1:2:3", -2, {}},
      {"12345::1", -2, {}},
      {"", -2, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[16] = {};
    EXPECT_EQ(pmc_parse_ipv6_text(c.text, out), c.result) << c.text;
    if (c.result != 0) continue;
    // The bytes come in network order, high byte first, so 0xfe and 0x80 join to the group 0xfe80.
    // Refused texts never get here, as their output has no meaning.
    for (int i = 0; i < 8; ++i) EXPECT_EQ((out[2 * i] << 8) | out[2 * i + 1], c.groups[i]) << c.text;
  }
  uint8_t out[16];
  EXPECT_EQ(pmc_parse_ipv6_text(nullptr, out), -2);
}

}  // namespace
}  // namespace pmc
