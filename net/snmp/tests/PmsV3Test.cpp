// SNMPv3 requests against a private snmpd on loopback, checked against what
// Net-SNMP's own tools read as the same users.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "net/log/PmcConfig.h"
#include "net/log/PmcRegistry.h"
#include "net/snmp/PmcGetData.h"
#include "net/snmp/PmsSession.h"
#include "net/tests/doubles/PmsSnmpdV3.h"

namespace pmc {
namespace {

using test::free_port;
using test::has_tool;
using test::kUsers;
using test::run;
using test::SnmpdV3;
using test::tool_args;
using test::User;

// Runs SNMPv3 requests against the snmpd of the SnmpdV3 fixture and compares the results with the
// output of the Net-SNMP command line tools or with expected codes. walk_names() collects the
// names of a walk for comparison with snmpwalk. Two tests put their own UDP relay between library
// and agent, built from bound_socket() and receive(), to control which address an answer comes
// from. The last two need no agent and check the peer names and the error mapping alone.
std::vector<std::string> walk_names(IPmcGetData* g, const char* root, int32_t* code) {
  std::vector<std::string> names;
  g->add_oid(root, false);
  IPmcPtrList* rows = pms_create_pdu_list(nullptr);
  *code = g->walk(rows, root);
  IPmcPtrListIterator* it = rows->create_iterator(nullptr);
  // The list ends where current() is null. Each text is copied into a std::string, so the names
  // outlive the rows released below.
  for (; it->current() != nullptr; it->advance())
    names.push_back(static_cast<IPmsPdu*>(it->current())->list()->at(0)->name()->as_oid()->text());
  it->release();
  rows->release();
  return names;
}

TEST_F(SnmpdV3, EveryUserReadsWhatSnmpgetAndSnmpwalkRead) {
  for (const User& u : kUsers) {
    SCOPED_TRACE(u.name);
    // The empty MIBS variable keeps the tool from loading MIB modules, so names and values do not
    // depend on those installed.
    std::string expected = run("MIBS= /usr/bin/snmpget " + tool_args(u) + " -r1 -t2 -Oqv " + peer() +
                               " 1.3.6.1.2.1.1.1.0 2>/dev/null");
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '"')) expected.pop_back();
    // snmpget prints a text in quotes: the loop above takes off the newline and the closing quote,
    // this line the opening one.
    if (!expected.empty() && expected.front() == '"') expected.erase(0, 1);
    ASSERT_EQ(expected, "Test printer agent v3");
    IPmcGetData* g = request(u);
    ASSERT_EQ(g->add_oid("1.3.6.1.2.1.1.1", true), 0);
    char text[256] = {};
    EXPECT_EQ(g->get_text(text), 0);
    EXPECT_EQ(expected, text);
    g->release();

    std::vector<std::string> want;
    std::istringstream lines(run("MIBS= /usr/bin/snmpwalk " + tool_args(u) + " -r1 -t2 -On -Oq " + peer() +
                                 " 1.3.6.1.2.1.1 2>/dev/null"));
    // With -On -Oq a line reads ".1.3.6.1.2.1.1.1.0 value": the space is at index 18, so 17
    // characters from index 1 give the name without its leading dot. Lines that do not start with
    // a dot, such as the rest of a value with line breaks, are skipped.
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] == '.') want.push_back(line.substr(1, line.find(' ') - 1));
    ASSERT_FALSE(want.empty());
    // A fresh object, because the one above already holds the name of the GET.
    g = request(u);
    int32_t code = 0;
    EXPECT_EQ(walk_names(g, "1.3.6.1.2.1.1", &code), want);
    EXPECT_EQ(code, 0);
    g->release();
  }
}

TEST_F(SnmpdV3, Counter64AnswersKeepBothHalves) {
  // ifHCInOctets of the first interface only grows: the library's reading
  // lies between two readings of snmpget around it.
  const char* oid = "1.3.6.1.2.1.31.1.1.1.6.1";
  // Gives -1 when the output does not start with a digit, as when the agent does not have the
  // counter; a real reading is never negative.
  auto tool = [&] {
    const std::string out = run("MIBS= /usr/bin/snmpget " + tool_args(kUsers[1]) + " -r1 -t2 -Oqv " + peer() + " " +
                                oid + " 2>/dev/null");
    return out.empty() || !std::isdigit(static_cast<unsigned char>(out[0])) ? -1.0 : std::stod(out);
  };
  const double before = tool();
  if (before < 0) GTEST_SKIP() << "the agent has no 64-bit interface counters";
  IPmcGetData* g = request(kUsers[1]);
  // A walk of the column: its first row is the first interface.
  ASSERT_EQ(g->add_oid("1.3.6.1.2.1.31.1.1.1.6", false), 0);
  IPmcPtrList* rows = pms_create_pdu_list(nullptr);
  ASSERT_EQ(g->walk(rows, "1.3.6.1.2.1.31.1.1.1.6"), 0);
  const double after = tool();
  ASSERT_GT(rows->count(), 0u);
  EXPECT_STREQ(static_cast<IPmsPdu*>(rows->at(0))->list()->at(0)->name()->as_oid()->text(), oid);
  const IPmsValue* v = static_cast<IPmsPdu*>(rows->at(0))->list()->at(0)->value();
  ASSERT_EQ(v->tag(), kTagCounter64);
  // The high half counts in units of 2^32: high 1 and low 5 make 4294967301. A double holds such
  // sums exactly up to 2^53.
  const double mine = static_cast<double>(v->high(nullptr)) * 4294967296.0 + v->low(nullptr);
  EXPECT_LE(before, mine);
  EXPECT_LE(mine, after);
  rows->release();
  g->release();
}

TEST_F(SnmpdV3, FailuresHaveTheirCodes) {
  // Each bad user differs from a working one in a single field, so the code can be traced to the
  // pass phrase or to the name.
  User wrong = kUsers[1];
  wrong.auth_pass = "not-the-phrase";
  User unknown = kUsers[0];
  unknown.name = "nobody";
  const struct {
    const char* what;
    User user;
    uint16_t port;
    int32_t code;
  } cases[] = {
      {"wrong pass phrase", wrong, 0, -214},
      {"unknown user", unknown, 0, -214},
      {"silent port", kUsers[0], free_port(), -203},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IPmcGetData* g = request(c.user, 200, 2, c.port);
    ASSERT_EQ(g->add_oid("1.3.6.1.2.1.1.1", true), 0);
    // Filled beforehand to show that a failed get_text() leaves the caller's buffer alone.
    char text[256] = "untouched";
    EXPECT_EQ(g->get_text(text), c.code);
    EXPECT_STREQ(text, "untouched");
    g->release();
  }
}

TEST_F(SnmpdV3, ChangedPassPhraseTakesEffectOnTheNextRequest) {
  User u = kUsers[0];
  const char* right = u.auth_pass;
  // The middle round fails only if no key derived from the first phrase is reused, and the last
  // shows that a failure does not stick. The list holds the pointer right itself, so comparing
  // pointers below is enough to tell the rounds apart.
  for (const char* phrase : {right, "changed-phrase", right}) {
    u.auth_pass = phrase;
    IPmcGetData* g = request(u);
    g->add_oid("1.3.6.1.2.1.1.1", true);
    char text[256] = {};
    EXPECT_EQ(g->get_text(text), phrase == right ? 0 : -214) << phrase;
    g->release();
    // Nothing of the request stays behind in Net-SNMP: no user, no key.
    EXPECT_EQ(usm_get_userList(), nullptr);
  }
}

TEST_F(SnmpdV3, ThreadsWithDifferentUsersBothReadRightAnswers) {
  // Each thread counts in its own element and the totals are read after both joins, so no lock is
  // needed.
  int failures[2] = {0, 0};
  auto reader = [this, &failures](int which) {
    for (int i = 0; i < 10; ++i) {
      IPmcGetData* g = request(kUsers[which]);
      g->add_oid("1.3.6.1.2.1.1.1", true);
      char text[256] = {};
      if (g->get_text(text) != 0 || std::string(text) != "Test printer agent v3") ++failures[which];
      g->release();
    }
  };
  std::thread a(reader, 0), b(reader, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
}

TEST_F(SnmpdV3, ALogOfEveryLevelHoldsNoPassPhrase) {
  PmcConfig all;
  all.values["LogMask"] = "31";
  all.values["LogPath"] = dir_ + "/vornet.log";
  pmc_apply_log_config(*pmc_default_logger(), all);
  User wrong = kUsers[0];
  // Adds a request that fails authentication, so the log also covers the error path with a phrase
  // of its own.
  wrong.auth_pass = "a-wrong-auth-phrase";
  std::vector<User> users(std::begin(kUsers), std::end(kUsers));
  users.push_back(wrong);
  for (const User& u : users) {
    IPmcGetData* g = request(u);
    g->add_oid("1.3.6.1.2.1.1.1", true);
    char text[256] = {};
    g->get_text(text);
    g->release();
  }
  PmcConfig none;
  // The default logger is shared by the whole process; mask 0 stops the logging before the file is
  // read and for the tests that follow.
  none.values["LogMask"] = "0";
  pmc_apply_log_config(*pmc_default_logger(), none);
  std::ifstream in(dir_ + "/vornet.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without this check an empty or unwritten log would pass the search for phrases below.
  EXPECT_NE(log.find("v3RequestSession::send_sync"), std::string::npos) << "nothing was logged";
  for (const User& u : users) {
    for (const char* phrase : {u.auth_pass, u.priv_pass}) {
      // Searching for an empty phrase would succeed at position 0 and fail the test for users who
      // have none.
      if (*phrase != '\0') {
        EXPECT_EQ(log.find(phrase), std::string::npos) << phrase;
      }
    }
  }
}

TEST_F(SnmpdV3, EngineDiscoveryFindsTheAgentsEngine) {
  // The agent's engine identifier as its own MIB tells it.
  std::string hex = run("MIBS= /usr/bin/snmpget -v1 -c public -r1 -t2 -Oqv -Ox " + peer() +
                        " 1.3.6.1.6.3.10.2.1.1.0 2>/dev/null");
  std::string want;
  // Keeps only the hex digits, in upper case: "80 00 1f" becomes 80001F, the form that %02X builds
  // from the discovered identifier.
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) want += static_cast<char>(std::toupper(c));
  ASSERT_FALSE(want.empty());

  // No user or pass phrase is set: discovery runs before there is any engine to authenticate
  // against.
  IPmsV3Target* t = pms_create_v3_target(nullptr);
  t->set_version(kSnmpV3);
  t->set_timeout_ms(300);
  t->set_retries(0);
  IPmcNetworkAddress* a = pmc_parse_network_address("127.0.0.1", port_, nullptr);
  t->set_address(a);
  a->release();
  IPmcPtrList* engines = nullptr;
  ASSERT_EQ(pms_v3_discover_engines(t, &engines), 0);
  ASSERT_EQ(engines->count(), 1u);
  const IPmcOctetString* id = static_cast<IPmsV3Target*>(engines->at(0))->engine_id();
  std::string got;
  char b[3];
  for (uint32_t i = 0; i < id->length(); ++i) {
    std::snprintf(b, sizeof b, "%02X", id->data()[i]);
    got += b;
  }
  EXPECT_EQ(got, want);
  engines->release();
  t->release();
}

// A UDP socket bound to ADDRESS:PORT (0: any port).
int bound_socket(const char* address, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  // A failed bind closes the socket and gives -1, which the callers use to skip when the system
  // has no 127.0.0.2.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waits up to timeout_ms for one datagram and returns its size, or -1 on time-out or error. The
// buffer is cut to the bytes received, so callers can forward it by its size; anything beyond 4096
// bytes is lost. An empty datagram gives 0, which the callers treat like a time-out.
ssize_t receive(int fd, std::vector<uint8_t>* buf, sockaddr_in* from, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return -1;
  buf->resize(4096);
  socklen_t n = sizeof *from;
  const ssize_t got = recvfrom(fd, buf->data(), buf->size(), 0, reinterpret_cast<sockaddr*>(from), &n);
  if (got >= 0) buf->resize(static_cast<size_t>(got));
  return got;
}

TEST_F(SnmpdV3, DiscoveryKeepsOneEnginePerSender) {
  // The responder hands the probe to snmpd and replays its report twice
  // from its own address and once from a second loopback address.
  const uint16_t port = free_port();
  // Both sockets use the same port number, so their datagrams differ only in the sender's address.
  const int first = bound_socket("127.0.0.1", port);
  const int second = bound_socket("127.0.0.2", port);
  // A third socket talks to snmpd, so the agent's reports cannot mix with the client's probes
  // arriving at first.
  const int relay = bound_socket("127.0.0.1", 0);
  ASSERT_GE(first, 0);
  if (second < 0) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  std::thread responder([&] {
    std::vector<uint8_t> probe, report;
    sockaddr_in client{}, agent{};
    // The waits are bounded, so the thread ends and join() returns even if no probe arrives.
    if (receive(first, &probe, &client, 3000) <= 0) return;
    agent.sin_family = AF_INET;
    agent.sin_port = htons(port_);
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(relay, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
    if (receive(relay, &report, &agent, 2000) <= 0) return;
    for (int fd : {first, first, second})
      sendto(fd, report.data(), report.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
  });
  IPmsV3Target* t = pms_create_v3_target(nullptr);
  t->set_version(kSnmpV3);
  t->set_timeout_ms(500);
  t->set_retries(0);
  IPmcNetworkAddress* a = pmc_parse_network_address("127.0.0.1", port, nullptr);
  t->set_address(a);
  a->release();
  IPmcPtrList* engines = nullptr;
  // EXPECT and not ASSERT: leaving the test here would destroy a thread that is not yet joined,
  // which terminates the process.
  EXPECT_EQ(pms_v3_discover_engines(t, &engines), 0);
  responder.join();
  std::vector<std::string> senders;
  for (uint32_t i = 0; engines != nullptr && i < engines->count(); ++i) {
    const auto* e = static_cast<const IPmsV3Target*>(engines->at(i));
    senders.push_back(e->address()->text());
    EXPECT_NE(e->engine_id()->length(), 0u);
  }
  // Three reports make two entries, in the order in which the senders first answered.
  EXPECT_EQ(senders, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  if (engines != nullptr) engines->release();
  t->release();
  for (int fd : {first, second, relay}) close(fd);
}

TEST_F(SnmpdV3, AnswersFromAnotherSenderAreIgnored) {
  // A relay in front of snmpd that answers from its own address, or from a
  // second loopback address at the same port.
  const uint16_t port = free_port();
  const int first = bound_socket("127.0.0.1", port);
  const int second = bound_socket("127.0.0.2", port);
  const int relay = bound_socket("127.0.0.1", 0);
  ASSERT_GE(first, 0);
  if (second < 0) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  // The second round sends everything from the right address and succeeds, which shows that the
  // -203 of the first comes from the sender and not from the relay.
  for (const bool wrong : {true, false}) {
    std::atomic<bool> stop{false};
    std::thread responder([&] {
      while (!stop) {
        std::vector<uint8_t> request, answer;
        sockaddr_in client{}, agent{};
        // The short wait lets the loop look at stop again at least every 50 ms while no request
        // arrives.
        if (receive(first, &request, &client, 50) <= 0) continue;
        agent.sin_family = AF_INET;
        agent.sin_port = htons(port_);
        agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(relay, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
        if (receive(relay, &answer, &agent, 1000) <= 0) continue;
        // Net-SNMP's own engine probe is not ours to check: only the
        // request's answers come from the wrong sender.
        const bool probe = request.size() < 70;
        sendto(wrong && !probe ? second : first, answer.data(), answer.size(), 0,
               reinterpret_cast<sockaddr*>(&client), sizeof client);
      }
    });
    IPmcGetData* g = request(kUsers[0], 300, 1, port);
    g->add_oid("1.3.6.1.2.1.1.1", true);
    char text[256] = {};
    EXPECT_EQ(g->get_text(text), wrong ? -203 : 0) << (wrong ? "wrong sender" : "right sender");
    g->release();
    // Set only once the request has ended, and joined before the next round, because the thread
    // uses this round's variables and the shared sockets.
    stop = true;
    responder.join();
  }
  for (int fd : {first, second, relay}) close(fd);
}

TEST_F(SnmpdV3, BroadcastGetAnswersThroughEachEngine) {
  IPmcFindDeviceSnmp* f = pmc_create_find_device_snmp(nullptr);
  const User& u = kUsers[1];
  ASSERT_EQ(f->init("127.0.0.1", 1, port_, 2, u.name, u.level, u.auth, u.priv, u.auth_pass, u.priv_pass, "", 300, 0,
                    0),
            0);
  ASSERT_EQ(f->add_oid("1.3.6.1.2.1.1.1"), 0);
  IPmcPtrList* answers = nullptr;
  ASSERT_EQ(f->send_broadcast(&answers), 0);
  ASSERT_EQ(answers->count(), 1u);
  // as_text() hands out an object of its own, which is released separately from the list.
  IPmcOctetString* s = static_cast<IPmsSnmpPacket*>(answers->at(0))->pdu()->list()->at(0)->value()->as_text(nullptr);
  EXPECT_STREQ(s->text(), "Test printer agent v3");
  s->release();
  answers->release();
  f->release();
}

TEST(PmsV3, PeerNamesByProtocol) {
  const struct {
    const char* text;
    int32_t protocol;
    uint16_t port;
    const char* peer;
  } cases[] = {
      {"fe80::1", IPmcNetworkAddress::kUdp6, 161, "udp6:[fe80::1]:161"},
      {"127.0.0.1", IPmcNetworkAddress::kUdp, 1161, "127.0.0.1:1161"},
      {"00000001:00a0b1c2d3e4", IPmcNetworkAddress::kIpx, 36879, "ipx:00000001:00a0b1c2d3e4/36879"},
  };
  // IPv4 has no prefix, IPv6 puts the address in brackets so that its colons stay apart from the
  // one before the port, and IPX sets the port off with a slash.
  for (const auto& c : cases) {
    IPmsV3Target* t = pms_create_v3_target(nullptr);
    IPmcNetworkAddress* a = pmc_create_network_address(nullptr);
    ASSERT_EQ(a->set(c.text, c.protocol, c.port), 0) << c.text;
    t->set_address(a);
    a->release();
    std::string peer;
    EXPECT_EQ(pms_v3_peer_name(t, &peer), 0);
    EXPECT_EQ(peer, c.peer);
    t->release();
  }
}

TEST(PmsV3, NetSnmpErrorsMapToLibraryCodes) {
  const struct {
    int32_t netsnmp;
    int32_t code;
  } cases[] = {{0, 0},      {-66, -10},   {-64, -250}, {-47, -250}, {-62, -3},   {-56, -2},   {-3, -2},
               {-46, -214}, {-35, -214},  {-30, -214}, {-32, -204}, {-25, -204}, {-24, -203}, {-12, -205},
               {-1, -200},  {-65, -200}};
  // Several Net-SNMP errors share one code: -46, -35 and -30 all become -214, the code a wrong
  // pass phrase or unknown user gives above, and -24 becomes -203 like a silent port.
  for (const auto& c : cases) EXPECT_EQ(pms_map_snmp_error(c.netsnmp), c.code) << c.netsnmp;
}

}  // namespace
}  // namespace pmc
