// Network address objects and both transport implementations.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/sys/PmcNetworkAddress.h"
#include "net/sys/PmcSocketApi.h"
#include "net/sys/PmcTransport.h"

namespace pmc {
namespace {

// Checks address texts, address objects and adapter queries against known answers. Table cases run
// through ExpectText, which asks a transport for the protocol and, through Canonical, for the
// canonical form, so the IPv4-only and dual-stack objects answer to the same checks. The address
// tests then cover what an address object keeps, refuses and compares. The last tests use the
// process-wide transport, whose adapter answers come from the table file named in
// VOR_IPHLP_FIXTURE; since that variable is process state, each test that sets it unsets it at its
// end.
std::string Canonical(CPmcTransport& t, const char* text, int32_t* result) {
  IPmcOctetString* s = nullptr;
  *result = t.canonical(text, &s);
  if (*result != 0) return "";
  // The text is copied first because it belongs to the string object, which the release may
  // destroy.
  std::string out = s->text();
  s->release();
  return out;
}

struct TextCase {
  const char* text;
  int32_t protocol;  // 0: no address (-7)
  // Null means that canonical() must fail, and ExpectText then checks the result code instead of a
  // text.
  const char* canonical;
};

// The protocol and canonical form T gives C's text; a text without a
// canonical form fails with REFUSAL (0: any failure).
void ExpectText(CPmcTransport& t, const TextCase& c, int32_t refusal) {
  SCOPED_TRACE(c.text);
  // Starts at a value that no case expects, so a refused text passes only if protocol_of itself
  // writes 0.
  int32_t p = -1;
  EXPECT_EQ(t.protocol_of(c.text, &p), c.protocol == 0 ? -7 : 0);
  EXPECT_EQ(p, c.protocol);
  int32_t r;
  const std::string canon = Canonical(t, c.text, &r);
  // The result code needs no check of its own here: a failed call makes Canonical return an empty
  // string, which differs from every expected text in the tables.
  if (c.canonical != nullptr) EXPECT_EQ(canon, c.canonical);
  else if (refusal != 0) EXPECT_EQ(r, refusal);
  else EXPECT_NE(r, 0);
}

TEST(PmcTransport, Ipv4OnlyRecognisesAndCanonicalises) {
  std::unique_ptr<CPmcTransport> t(pmc_make_transport(false));
  // The refusals sit just outside the accepted forms: 256 is one above the largest octet, and the
  // IPX texts have 11 or 13 digits where 12 are needed after the colon, or a G that is no
  // hexadecimal digit. The accepted IPX text keeps its capitals.
  const TextCase cases[] = {
      {"192.168.001.010", 1, "192.168.1.10"},
      {"10.0.0.1", 1, "10.0.0.1"},
      {"255.255.255.255", 1, "255.255.255.255"},
      {"256.1.1.1", 0, nullptr},
      {"1.2.3.4x", 0, nullptr},
      {"1.2.3", 0, nullptr},
      {"1.2.3.-4", 0, nullptr},
      {"fe80::1", 0, nullptr},
      {"0000000A:00000000001B", 2, "0000000A:00000000001B"},
      {"0000000A:00000000001", 0, nullptr},
      {"0000000A:00000000001BC", 0, nullptr},
      {"0000000G:00000000001B", 0, nullptr},
  };
  for (const TextCase& c : cases) ExpectText(*t, c, -7);
  IPmcNetworkAddress* local = nullptr;
  // Recognising IPX texts does not mean that the host has an IPX address to give.
  EXPECT_EQ(t->local_host_address(2, &local), -5);
}

TEST(PmcTransport, DualStackCanonicalFormsAndEquality) {
  ASSERT_TRUE(pmc_dual_stack_available());
  std::unique_ptr<CPmcTransport> t(pmc_make_transport(true));
  // Different spellings of one IPv6 address must end in the same lower-case, shortened text. A
  // host name is no address, even though this implementation can look names up.
  const TextCase cases[] = {
      {"FE80::1", 4, "fe80::1"},
      {"fe80:0:0:0:0:0:0:1", 4, "fe80::1"},
      {"::1", 4, "::1"},
      {"10.0.0.1", 1, "10.0.0.1"},
      {"0000000a:00000000001b", 2, "0000000a:00000000001b"},
      {"printer.invalid", 0, nullptr},
      {"256.1.1.1", 0, nullptr},
  };
  for (const TextCase& c : cases) ExpectText(*t, c, 0);
  uint8_t same = 0;
  ASSERT_EQ(t->same("FE80::1", "fe80:0:0:0:0:0:0:1", &same), 0);
  EXPECT_EQ(same, 1);
  ASSERT_EQ(t->same("::1", "::2", &same), 0);
  EXPECT_EQ(same, 0);
  // A text without a canonical form makes the comparison fail; it is not reported as merely
  // different.
  EXPECT_NE(t->same("::1", "no address", &same), 0);

  IPmcPtrList* list = nullptr;
  ASSERT_EQ(t->lookup("127.0.0.1", &list), 0);
  ASSERT_GE(list->count(), 1u);
  // The entry is only borrowed: it is read through the list, and releasing the list is the only
  // release made.
  EXPECT_STREQ(static_cast<IPmcNetworkAddress*>(list->at(0))->text(), "127.0.0.1");
  list->release();
  IPmcNetworkAddress* local = nullptr;
  EXPECT_EQ(t->local_host_address(2, &local), -5);
}

// Dotted decimal is decimal in both implementations: a leading zero is no
// octal mark, and the short, hexadecimal and bare-number forms that the
// C library's converter also takes are no address in either.
TEST(PmcTransport, DottedTextsFollowOneRuleInBothImplementations) {
  ASSERT_TRUE(pmc_dual_stack_available());
  const TextCase cases[] = {
      {"192.168.001.010", 1, "192.168.1.10"},
      {"127.000.000.001", 1, "127.0.0.1"},
      {"010.8.0.077", 1, "10.8.0.77"},
      {"0.0.0.0", 1, "0.0.0.0"},
      {"255.255.255.255", 1, "255.255.255.255"},
      {"0x7f.0.0.1", 0, nullptr},
      {"127.1", 0, nullptr},
      {"2130706433", 0, nullptr},
      {"1.2.3.4.", 0, nullptr},
      {"1..2.3", 0, nullptr},
      {"+1.2.3.4", 0, nullptr},
      {" 1.2.3.4", 0, nullptr},
      {"4294967297.1.1.1", 0, nullptr},
      {"1.2.3.256", 0, nullptr},
  };
  for (const bool dual : {false, true}) {
    std::unique_ptr<CPmcTransport> t(pmc_make_transport(dual));
    SCOPED_TRACE(dual ? "dual stack" : "IPv4 only");
    for (const TextCase& c : cases) {
      ExpectText(*t, c, 0);
      if (c.canonical != nullptr) {
        SCOPED_TRACE(c.text);
        uint8_t same = 0;
        EXPECT_EQ(t->same(c.text, c.canonical, &same), 0);
        EXPECT_EQ(same, 1);
        IPmcPtrList* list = nullptr;
        ASSERT_EQ(t->lookup(c.text, &list), 0);
        ASSERT_GE(list->count(), 1u);
        EXPECT_STREQ(static_cast<IPmcNetworkAddress*>(list->at(0))->text(), c.canonical);
        list->release();
      }
    }
  }
}

TEST(PmcNetworkAddress, SetKeepsAndRefuses) {
  // Set to 1 so that the later check proves that a successful creation writes 0.
  int32_t code = 1;
  IPmcNetworkAddress* a = pmc_create_network_address(&code);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(code, 0);
  // A new object has a null text, not an empty one, so callers must check before using it as a
  // string.
  EXPECT_EQ(a->text(), nullptr);
  EXPECT_EQ(a->set_address(nullptr), -2);

  ASSERT_EQ(a->set("FE80::1", 4, 161), 0);
  EXPECT_STREQ(a->text(), "fe80::1");
  ASSERT_EQ(a->set("2001:DB8::1", 0, 0), 0);  // protocol and port stay
  EXPECT_EQ(a->protocol(), 4);
  EXPECT_EQ(a->port(), 161);
  // An IPv4 text on an IPv6 address is refused and the old text stays.
  EXPECT_EQ(a->set_address("10.0.0.1"), -2);
  EXPECT_STREQ(a->text(), "2001:db8::1");
  // A text that is no address at all gives -7, while a valid text of the wrong protocol gave -2
  // above. Both leave the held text alone.
  EXPECT_EQ(a->set_address("not an address"), -7);
  EXPECT_STREQ(a->text(), "2001:db8::1");
  // The call reports success, yet the protocol stays 4 while an IPv6 text is held, so 0 does not
  // prove that the protocol changed.
  EXPECT_EQ(a->set_protocol(1), 0);
  EXPECT_EQ(a->protocol(), 4);

  IPmcNetworkAddress* ipx = pmc_parse_network_address("0000000A:00000000001B", 36879, &code);
  ASSERT_NE(ipx, nullptr);
  // The address object lowers the case of IPX texts, unlike the transport's canonical form, which
  // leaves them unchanged.
  EXPECT_STREQ(ipx->text(), "0000000a:00000000001b");
  EXPECT_EQ(ipx->protocol(), 2);
  EXPECT_TRUE(ipx->is_valid());

  IPmcNetworkAddress* b = nullptr;
  ASSERT_EQ(a->clone(&b), 0);
  EXPECT_TRUE(b->equals(a));
  IPmcOctetString* text = nullptr;
  int32_t protocol = 0;
  uint16_t port = 0;
  ASSERT_EQ(b->get(&text, &protocol, &port), 0);
  EXPECT_STREQ(text->text(), "2001:db8::1");
  EXPECT_EQ(protocol, 4);
  EXPECT_EQ(port, 161);
  // get() hands out a string object that the caller must release, apart from the address itself.
  text->release();
  EXPECT_EQ(b->get(nullptr, nullptr, nullptr), -2);

  EXPECT_EQ(pmc_parse_network_address("256.1.1.1", 0, &code), nullptr);
  EXPECT_EQ(code, -7);
  ipx->release();
  b->release();
  a->release();
}

TEST(PmcNetworkAddress, EqualsComparesCanonicalTextsAndPorts) {
  int32_t code = 0;
  IPmcNetworkAddress* a = pmc_parse_network_address("FE80::1", 161, &code);
  IPmcNetworkAddress* b = pmc_parse_network_address("fe80:0:0:0:0:0:0:1", 0, &code);
  IPmcNetworkAddress* c = pmc_parse_network_address("fe80::1", 162, &code);
  IPmcNetworkAddress* d = pmc_parse_network_address("10.0.0.1", 161, &code);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_TRUE(a->equals(b));   // the other's port 0 matches any
  // Port 0 is a wildcard only in the argument. Here the object itself has port 0 and the argument
  // has 161, so they differ.
  EXPECT_FALSE(b->equals(a));  // but not the other way round
  EXPECT_FALSE(a->equals(c));
  EXPECT_FALSE(a->equals(d));
  EXPECT_FALSE(a->equals(nullptr));
  ASSERT_EQ(b->canonicalise(), 0);
  EXPECT_STREQ(b->text(), "fe80::1");
  for (IPmcNetworkAddress* x : {a, b, c, d}) x->release();
}

TEST(PmcTransport, AvailabilityFollowsTheAdapters) {
  // Decided by the adapter tables of a fixture: Ethernet adapters with
  // IPv4 and IPv6 addresses besides the loopback and a tunnel.
  setenv("VOR_IPHLP_FIXTURE", NET_TEST_FIXTURES "/tables.txt", 1);
  // Neither 0 nor 1, so the check shows that the call wrote the flag.
  uint8_t flag = 9;
  ASSERT_EQ(pmc_transport_available(1, &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(pmc_transport_available(4, &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(pmc_transport_available(2, &flag), 0);
  EXPECT_EQ(flag, 0);  // no IPX sockets here
  EXPECT_EQ(pmc_transport_available(1, nullptr), -2);
  // This object is shared by the whole process and must not be deleted, unlike those from
  // pmc_make_transport. The code pointer may be null.
  CPmcTransport* t = pmc_transport(nullptr);
  uint32_t n = 0;
  ASSERT_EQ(t->number_of_adapters(1, &n), 0);
  EXPECT_EQ(n, 3u);  // eth0, eth1 and the tunnel, not the loopback
  ASSERT_EQ(t->number_of_adapters(4, &n), 0);
  EXPECT_EQ(n, 1u);  // eth0 only: lo is loopback, tun0 a tunnel, eth1 has no IPv6
  IPmcOctetString* mac = nullptr;
  ASSERT_EQ(t->physical_address(1, "10.9.8.7", &mac), 0);
  EXPECT_STREQ(mac->text(), "02-00-00-00-00-03");
  mac->release();
  // The lookup takes capitals and a zone suffix: %2 names the interface with index 2.
  ASSERT_EQ(t->physical_address(4, "FE80::2%2", &mac), 0);
  EXPECT_STREQ(mac->text(), "02-00-00-00-00-02");
  mac->release();
  EXPECT_EQ(t->physical_address(1, "10.1.1.1", &mac), -7);
  ASSERT_EQ(t->adapter_with_physical_address("02-00-00-00-00-03", &flag), 0);
  EXPECT_EQ(flag, 1);

  // The only IPv6 adapters left are the loopback and the tunnel.
  char tmpl[] = "/tmp/vornet_fixture_XXXXXX";
  // mkstemp replaces the X characters in place, so the name must be a writable array, and it is
  // the real file name from here on.
  const int fd = mkstemp(tmpl);
  const std::string only = "interface 1 24 lo\ninterface 4 131 tun0\naddress6 1 ::1\n"
                           "address6 4 2001:db8::9\n";
  ASSERT_EQ(write(fd, only.data(), only.size()), static_cast<ssize_t>(only.size()));
  close(fd);
  // The same transport object must now answer from the new file, so table results may not be kept
  // from the calls above.
  setenv("VOR_IPHLP_FIXTURE", tmpl, 1);
  ASSERT_EQ(pmc_transport_available(4, &flag), 0);
  EXPECT_EQ(flag, 0);
  // The file has no address4 line, so IPv4 is unavailable too.
  ASSERT_EQ(pmc_transport_available(1, &flag), 0);
  EXPECT_EQ(flag, 0);
  unlink(tmpl);
  unsetenv("VOR_IPHLP_FIXTURE");
}

TEST(PmcTransport, LocalAddressTowardIpv6Destination) {
  setenv("VOR_IPHLP_FIXTURE", NET_TEST_FIXTURES "/tables.txt", 1);
  CPmcTransport* t = pmc_transport(nullptr);
  int32_t code = 0;
  IPmcNetworkAddress* dest = pmc_parse_network_address("2001:db8::77", 161, &code);
  IPmcNetworkAddress* local = nullptr;
  ASSERT_EQ(t->local_address_toward(dest, &local), 0);
  // eth0's first unicast address of the family.
  EXPECT_STREQ(local->text(), "2001:db8::5");
  // The local address takes over the destination's port.
  EXPECT_EQ(local->port(), 161);
  local->release();
  dest->release();
  IPmcNetworkAddress* ipx = pmc_parse_network_address("0000000a:00000000001b", 0, &code);
  EXPECT_EQ(t->local_address_toward(ipx, &local), -5);
  ipx->release();
  unsetenv("VOR_IPHLP_FIXTURE");
}

}  // namespace
}  // namespace pmc
