// Local network tables from both sources, the route lookup on injected
// tables, and the host's own tables in a loopback-only namespace.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "net/sys/PmcLocalNetwork.h"

namespace pmc {
namespace {

// Tests the local route, interface and address tables and the choice of a source address built on
// them. A Fixture object points VOR_IPHLP_FIXTURE at a table file for as long as it lives, so it
// must exist before the tables are read. The first tests require the two table sources to agree
// and then check route matching and its failures on such files. The last test forks a child into
// its own network namespace, where the variable is unset and the host's tables hold only the
// loopback; the child reports the failed step through its exit code.
class Fixture {
 public:
  explicit Fixture(const char* path) { setenv("VOR_IPHLP_FIXTURE", path, 1); }
  ~Fixture() { unsetenv("VOR_IPHLP_FIXTURE"); }
};

constexpr const char* kTables = NET_TEST_FIXTURES "/tables.txt";

TEST(PmcLocalNetwork, BothSourcesGiveTheSameRecords) {
  Fixture f(kTables);
  CPmcLocalNetwork helper(CPmcLocalTables::kIpHelp), agent(CPmcLocalTables::kAgent);
  std::vector<PmcRoute> r1, r2;
  ASSERT_EQ(helper.routes(&r1), 0);
  ASSERT_EQ(agent.routes(&r2), 0);
  EXPECT_EQ(r1.size(), 6u);
  // Vector equality also compares order, so both sources must list the rows in the same sequence.
  EXPECT_EQ(r1, r2);
  std::vector<PmcInterface> i1, i2;
  ASSERT_EQ(helper.interfaces(&i1), 0);
  ASSERT_EQ(agent.interfaces(&i2), 0);
  // This must stop the test on failure, because i1[1] is read below.
  ASSERT_EQ(i1.size(), 4u);
  EXPECT_EQ(i1, i2);
  EXPECT_EQ(i1[1], (PmcInterface{"eth0", 2, 6}));
  std::vector<PmcLocalAddress> a1, a2;
  ASSERT_EQ(helper.addresses(&a1), 0);
  ASSERT_EQ(agent.addresses(&a2), 0);
  EXPECT_EQ(a1, a2);
  const PmcLocalAddress eth0{2, 0xFFFFFF00u, 1, 0xC0A80105u};
  EXPECT_NE(std::find(a1.begin(), a1.end(), eth0), a1.end());
  uint32_t n1 = 0, n2 = 0;
  ASSERT_EQ(helper.number_of_interfaces(&n1), 0);
  ASSERT_EQ(agent.number_of_interfaces(&n2), 0);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  // The route rows hold the next hop and type as well.
  const PmcRoute def{0, 0, 0xC0A80101u, 4, 2};
  EXPECT_EQ(r1[0], def);
}

TEST(PmcLocalNetwork, SourceAddressFollowsTheRoutes) {
  Fixture f(kTables);
  struct Case {
    const char* destination;
    int32_t protocol;
    int32_t result;
    const char* local;
  };
  // Two failures differ here: -2 when a route matches but its interface has no address to offer,
  // and -5 when the destination is not IPv4.
  const Case cases[] = {
      {"192.168.1.20", 1, 0, "192.168.1.5"},   // the /24 beats the /16 and the default
      {"10.9.1.1", 1, 0, "10.9.8.7"},          // longest match
      {"8.8.8.8", 1, 0, "192.168.1.5"},        // default route
      {"192.168.1.77", 1, 0, "10.9.8.7"},      // exact route beats the longer /24
      {"127.0.0.1", 1, 0, "127.0.0.1"},
      {"172.16.5.5", 1, -2, nullptr},           // interface 9 has no address
      {"0000000a:00000000001b", 2, -5, nullptr},
      {"::1", 4, -5, nullptr},
  };
  for (int kind : {CPmcLocalTables::kIpHelp, CPmcLocalTables::kAgent, CPmcLocalTables::kAny}) {
    CPmcLocalNetwork net(kind);
    for (const Case& c : cases) {
      int32_t code = 0;
      IPmcNetworkAddress* dest = pmc_create_network_address(&code);
      ASSERT_EQ(dest->set(c.destination, c.protocol, 161), 0);
      IPmcNetworkAddress* local = nullptr;
      EXPECT_EQ(net.source_for(dest, &local), c.result) << c.destination << " kind " << kind;
      // A failed EXPECT does not end the test, so the pointer is checked before use.
      if (c.result == 0 && local != nullptr) {
        EXPECT_STREQ(local->text(), c.local) << c.destination;
        EXPECT_EQ(local->port(), 161);
        EXPECT_EQ(local->protocol(), 1);
        local->release();
      }
      dest->release();
    }
    IPmcNetworkAddress* out = nullptr;
    EXPECT_EQ(net.source_for(nullptr, &out), -2);
    int32_t code = 0;
    IPmcNetworkAddress* bad = pmc_create_network_address(&code);
    // 300 exceeds an octet, so the set is refused and the new object is left without a usable
    // address; source_for must then give -2.
    bad->set("300.1.1.1", 1, 0);
    EXPECT_EQ(net.source_for(bad, &out), -2);
    bad->release();
  }
}

TEST(PmcLocalNetwork, NoRouteAndNoSource) {
  char tmpl[] = "/tmp/vornet_routes_XXXXXX";
  const int fd = mkstemp(tmpl);
  const std::string t = "interface 2 6 eth0\naddress4 2 192.168.1.5 255.255.255.0\n"
                        "route 192.168.1.0 255.255.255.0 0.0.0.0 3 2\n";
  ASSERT_EQ(write(fd, t.data(), t.size()), static_cast<ssize_t>(t.size()));
  close(fd);
  {
    // The inner block ends this fixture before the next one starts; otherwise its destructor would
    // run last and work on the other's variable.
    Fixture f(tmpl);
    CPmcLocalNetwork net;
    int32_t code = 0;
    IPmcNetworkAddress* dest = pmc_parse_network_address("10.1.1.1", 161, &code);
    IPmcNetworkAddress* local = nullptr;
    EXPECT_EQ(net.source_for(dest, &local), -1);
    dest->release();
  }
  unlink(tmpl);
  // A fixture that cannot be read makes every table read fail.
  Fixture f("/nonexistent/tables.txt");
  CPmcLocalNetwork net(CPmcLocalTables::kIpHelp);
  std::vector<PmcRoute> routes;
  EXPECT_EQ(net.routes(&routes), -10);
}

// Exit codes of the namespace child.
constexpr int kNoNamespace = 77;

bool WriteFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The flush forces the write to happen now. Without it a refusal by the kernel would only show
  // up in the destructor, where it is lost.
  return static_cast<bool>(out.flush());
}

// Returns 0 when all checks pass, kNoNamespace when the setup is not possible, and 1 to 4 for the
// check that failed: reading tables, interface, address, source address.
int InLoopbackNamespace() {
  // The ids are read before unshare, because in the new user namespace they have no mapping until
  // the map files are written.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return kNoNamespace;
  // An unprivileged process may write gid_map only after setgroups has been denied, so this comes
  // first.
  WriteFile("/proc/self/setgroups", "deny");
  // Each map gives id 0 inside to the caller's own id outside, for a range of one: user 1000
  // writes "0 1000 1".
  if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
    return kNoNamespace;
  // A new namespace's loopback is down and has no address until it is up.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  struct ifreq ifr {};
  std::strcpy(ifr.ifr_name, "lo");
  if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) != 0) return kNoNamespace;
  // The flags were read first so that adding IFF_UP keeps the others as they are.
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) return kNoNamespace;
  close(s);
  unsetenv("VOR_IPHLP_FIXTURE");
  for (int kind : {CPmcLocalTables::kIpHelp, CPmcLocalTables::kAgent}) {
    CPmcLocalNetwork net(kind);
    std::vector<PmcInterface> interfaces;
    std::vector<PmcLocalAddress> addresses;
    if (net.interfaces(&interfaces) != 0 || net.addresses(&addresses) != 0) return 1;
    if (interfaces.size() != 1 || interfaces[0].description != "lo" || interfaces[0].type != 24)
      return 2;
    if (addresses.size() != 1 || addresses[0].address != 0x7F000001u ||
        addresses[0].if_index != interfaces[0].if_index || addresses[0].mask != 0xFF000000u)
      return 3;
    int32_t code = 0;
    IPmcNetworkAddress* dest = pmc_parse_network_address("127.0.0.1", 161, &code);
    IPmcNetworkAddress* local = nullptr;
    if (dest == nullptr || net.source_for(dest, &local) != 0 ||
        std::strcmp(local->text(), "127.0.0.1") != 0)
      return 4;
    local->release();
    dest->release();
  }
  return 0;
}

TEST(PmcLocalNetwork, LoopbackOnlyNamespaceShowsLoWithItsAddress) {
  if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unshare -rn does not work here (no unprivileged user namespaces)";
  // unshare changes the calling process for good, so a child does it and the test process keeps
  // its own network.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // _exit leaves without running the exit handlers and stream flushes inherited from the test
  // process.
  if (pid == 0) _exit(InLoopbackNamespace());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code to read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "the namespace could not be set up";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed in the namespace";
}

}  // namespace
}  // namespace pmc
