// Only the older socket library can be found: it is bound, the name
// functions are missing, and the transport service is the IPv4-only one.
#include <gtest/gtest.h>

#include "net/sys/PmcDatagramSocket.h"
#include "net/sys/PmcSocketApi.h"
#include "net/sys/PmcTransport.h"

namespace pmc {
namespace {

TEST(PmcSocketFallback, OlderLibraryBindsWithoutNameFunctions) {
  ASSERT_EQ(pmc_bind_socket_library(), 0);
  EXPECT_TRUE(pmc_socket_library_bound());
  EXPECT_EQ(pmc_socket_api().name_resolution, 0);
  EXPECT_EQ(pmc_socket_api().getaddrinfo, nullptr);
  EXPECT_FALSE(pmc_dual_stack_available());
  int32_t code = 1;
  CPmcTransport* t = pmc_transport(&code);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->dual_stack());
  int32_t protocol = 0;
  EXPECT_EQ(pmc_transport_protocol_of("192.168.001.010", &protocol), 0);
  EXPECT_EQ(protocol, 1);
  EXPECT_EQ(pmc_transport_protocol_of("fe80::1", &protocol), -7);

  // IPv4 datagrams still work through the older library.
  DataGramSocket* a = nullptr;
  ASSERT_EQ(pmc_create_datagram_socket(1, 0, &a), 0);
  IPmcNetworkAddress* self = pmc_parse_network_address("127.0.0.1", a->local_address()->port(), &code);
  const uint8_t ping[] = {0x30, 0x00};
  ASSERT_EQ(a->send(ping, sizeof ping, self), 0);
  uint8_t buf[16];
  size_t got = 0;
  IPmcNetworkAddress* from = nullptr;
  ASSERT_EQ(a->receive(buf, sizeof buf, 2000, &got, &from), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_STREQ(from->text(), "127.0.0.1");
  from->release();
  self->release();
  a->release();
}

}  // namespace
}  // namespace pmc
