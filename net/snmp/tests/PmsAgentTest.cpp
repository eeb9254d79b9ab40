// The codec against Net-SNMP on loopback: requests that snmpget sends
// decode, and snmpd answers what the codec encodes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "net/snmp/PmcGetData.h"
#include "net/snmp/PmsBerCodec.h"

namespace pmc {
namespace {

using Bytes = std::vector<uint8_t>;

// A UDP socket on 127.0.0.1 at a port the system chooses.
struct Udp {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  uint16_t port = 0;
  // The address keeps port 0, so bind lets the kernel choose a free port; getsockname then reads
  // the choice back, and ntohs turns it into host order for command lines and send_to.
  Udp() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads n as the room available before it writes the length used, so it must hold
    // the size of the address on entry.
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Udp() { close(fd); }
  void send_to(const Bytes& b, uint16_t to) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // One datagram within TIMEOUT_MS, or none.
  bool receive(Bytes* out, int timeout_ms) const {
    pollfd p{fd, POLLIN, 0};
    // poll gives 0 on timeout and -1 on error; both count as no datagram, so recv is not entered
    // without something to read and cannot block the test.
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    // recv writes into existing elements, so the vector is first grown to 4096 bytes and then cut
    // to the length received. The decoder is given size() as the message length and would
    // otherwise see trailing zeros.
    out->resize(4096);
    const ssize_t n = recv(fd, out->data(), out->size(), 0);
    if (n < 0) return false;
    out->resize(static_cast<size_t>(n));
    return true;
  }
};

// Binds a probe socket to learn a port number. The probe closes on return, which frees the port
// for snmpd to bind; the number is not reserved in between.
uint16_t free_port() {
  Udp probe;
  return probe.port;
}

// Starts args[0] with its output discarded and returns the child's pid to the caller, who must
// reap it with finish. execv does not search PATH, so args[0] has to be a full path. If fork fails
// the result is -1.
pid_t spawn(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit ends the child without running the exit handlers or
    // flushing the stdio buffers it copied from the test process, and keeps it from carrying on as
    // a second test run.
    _exit(127);
  }
  return pid;
}

// Waits at most TIMEOUT_MS for PID, then kills it.
void finish(pid_t pid, int timeout_ms) {
  // Polls every 20 ms, so 3000 allows about 150 looks before the kill. WNOHANG makes waitpid
  // return at once while the child still runs.
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this blocking wait ends soon; it collects the exit status so that
  // no zombie stays behind.
  waitpid(pid, nullptr, 0);
}

// Encodes one v1 message with a binding for each name, all given the same value. The bytes are
// copied out before the buffer is destroyed, and a failed encode returns an empty vector, which
// the callers notice only as a missing answer.
Bytes encode_get(const char* community, int32_t id, std::vector<const char*> names, int32_t type = kPduGet,
                 IPmsValue* value = nullptr) {
  IPmsPdu* pdu = pms_create_pdu(nullptr);
  IPmsCommunityTarget* target = pms_create_community_target(nullptr);
  target->set_version(kSnmpV1);
  target->set_community(community);
  target->set_max_size(1400);
  pdu->set_type(type);
  pdu->set_request_id(id);
  for (const char* n : names) pdu->add(pms_create_oid(n, nullptr), value);
  CPmcByteBuffer* buf = CPmcByteBuffer::create(nullptr);
  int32_t count = 0;
  Bytes out;
  if (CPmsCodecRegistry::instance().encode(pdu, target, buf, &count) == 0)
    out.assign(buf->start(), buf->start() + buf->length_from_start());
  buf->destroy();
  pdu->release();
  target->release();
  return out;
}

bool has_tool(const char* path) { return access(path, X_OK) == 0; }

// The test plays the agent: snmpget sends to the listener and gets no reply. With -r 0 and -t 1 it
// sends one datagram and gives up after a second, well inside the limit of finish. The second name
// holds 4294967295, the largest sub-identifier, which takes five base-128 bytes on the wire.
TEST(PmsAgent, RequestsFromSnmpgetDecode) {
  if (!has_tool("/usr/bin/snmpget")) GTEST_SKIP() << "snmpget is not installed";
  const struct {
    const char* version;
    int32_t wire;
  } versions[] = {{"1", kSnmpV1}, {"2c", kSnmpV2c}};
  for (const auto& v : versions) {
    // A new socket for each version keeps a datagram of the previous run from being read as this
    // one's.
    Udp listener;
    const pid_t pid = spawn({"/usr/bin/snmpget", "-v", v.version, "-c", "s3cret", "-r", "0", "-t", "1", "-On",
                             "127.0.0.1:" + std::to_string(listener.port), "1.3.6.1.2.1.1.1.0",
                             "1.3.6.1.4.1.2021.4294967295.0"});
    Bytes got;
    const bool received = listener.receive(&got, 3000);
    // The child is reaped before the assertion, because a failed ASSERT_TRUE leaves the function
    // at once.
    finish(pid, 3000);
    ASSERT_TRUE(received);
    IPmsSnmpPacket* p = pms_create_packet(nullptr);
    ASSERT_EQ(CPmsCodecRegistry::instance().decode(got.data(), got.size(), p, kTargetKindCommunity), 0);
    EXPECT_EQ(p->target()->version(), v.wire);
    EXPECT_STREQ(pms_community_of(p->target())->community(), "s3cret");
    EXPECT_EQ(p->pdu()->type(), kPduGet);
    ASSERT_EQ(p->pdu()->list()->count(), 2u);
    EXPECT_STREQ(p->pdu()->list()->at(0)->name()->as_oid()->text(), "1.3.6.1.2.1.1.1.0");
    EXPECT_STREQ(p->pdu()->list()->at(1)->name()->as_oid()->text(), "1.3.6.1.4.1.2021.4294967295.0");
    EXPECT_EQ(p->pdu()->list()->at(0)->value()->tag(), kTagNull);
    p->release();
  }
}

class SnmpdFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here still leads to TearDown, which is why that checks pid_ and
    // dir_ before using them.
    if (!has_tool("/usr/sbin/snmpd")) GTEST_SKIP() << "snmpd is not installed";
    char tmpl[] = "/tmp/pms_agent_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    port_ = free_port();
    std::ofstream conf(dir_ + "/snmpd.conf");
    // The listening address is given on the command line only: naming it
    // here as well makes snmpd bind it twice and exit.
    conf << "rocommunity public 127.0.0.1\n"
         << "rwcommunity private 127.0.0.1\n"
         << "sysDescr Test printer agent\n"
         << "sysLocation lab\n"
         << "sysServices 72\n";
    conf.close();
    // Every Net-SNMP tool started later reads the variable and remakes the
    // folder for its certificate indexes, so TearDown puts the old value back.
    if (const char* old = getenv("SNMP_PERSISTENT_DIR")) old_store_ = old;
    // Both variables must be set before spawn, since snmpd inherits the environment as it stands
    // at the fork.
    setenv("SNMP_PERSISTENT_DIR", dir_.c_str(), 1);
    setenv("MIBS", "", 1);
    pid_ = spawn({"/usr/sbin/snmpd", "-f", "-C", "-c", dir_ + "/snmpd.conf", "-Lf", dir_ + "/snmpd.log",
                  "-p", dir_ + "/snmpd.pid", "udp:127.0.0.1:" + std::to_string(port_)});
    // Ready when it answers; at most five seconds.
    for (int i = 0; i < 50 && !ready_; ++i) {
      Bytes answer;
      client_.send_to(encode_get("public", 1, {"1.3.6.1.2.1.1.1.0"}), port_);
      ready_ = client_.receive(&answer, 100);
    }
    ASSERT_TRUE(ready_) << "snmpd did not answer";
    Bytes drain;
    // Several probes may have been answered late, all with id 1. Reading until 50 ms pass in
    // silence empties the socket that the tests go on to use.
    while (client_.receive(&drain, 50)) {
    }
  }
  void TearDown() override {
    // The test for a positive pid matters: kill with -1 would signal every process this user may
    // signal, and -1 is both the initial value and the result of a failed fork.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      finish(pid_, 3000);
    }
    if (old_store_.empty())
      unsetenv("SNMP_PERSISTENT_DIR");
    else
      setenv("SNMP_PERSISTENT_DIR", old_store_.c_str(), 1);
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Sends REQUEST and decodes the answer carrying ID into PACKET.
  int32_t exchange(const Bytes& request, int32_t id, IPmsSnmpPacket* packet) {
    client_.send_to(request, port_);
    Bytes answer;
    // peek reads just the id, so an answer to another request is dropped without touching the
    // packet. The 2000 ms apply to each datagram, not to the whole exchange; silence for that long
    // gives -203.
    while (client_.receive(&answer, 2000)) {
      int32_t status = 0, got = 0;
      if (CPmsCodecRegistry::instance().peek(answer.data(), answer.size(), &status, &got, kTargetKindCommunity) ==
              0 &&
          got == id)
        return CPmsCodecRegistry::instance().decode(answer.data(), answer.size(), packet, kTargetKindCommunity);
    }
    return -203;
  }

  std::string dir_, old_store_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
  Udp client_;
};

// The id 0x7FFFFFF0 lies near the top of the signed 32-bit range, so all four bytes must survive
// encoding, the agent's echo and peek.
TEST_F(SnmpdFixture, AnswersTheCodecsGet) {
  IPmsSnmpPacket* p = pms_create_packet(nullptr);
  ASSERT_EQ(exchange(encode_get("public", 0x7FFFFFF0, {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.3.0"}), 0x7FFFFFF0, p),
            0);
  EXPECT_EQ(p->pdu()->type(), kPduResponse);
  EXPECT_EQ(p->pdu()->error_status(), 0);
  ASSERT_EQ(p->pdu()->list()->count(), 2u);
  IPmcOctetString* text = p->pdu()->list()->at(0)->value()->as_text(nullptr);
  EXPECT_STREQ(text->text(), "Test printer agent");
  text->release();
  EXPECT_EQ(p->pdu()->list()->at(1)->value()->tag(), kTagTimeTicks);
  p->release();
}

TEST_F(SnmpdFixture, NextAndRefusedSetComeBackDecoded) {
  IPmsSnmpPacket* p = pms_create_packet(nullptr);
  // The id -1 checks that a negative request id comes back with its sign. GETNEXT on the bare
  // group is answered with its first instance.
  ASSERT_EQ(exchange(encode_get("public", -1, {"1.3.6.1.2.1.1"}, kPduGetNext), -1, p), 0);
  EXPECT_STREQ(p->pdu()->list()->at(0)->name()->as_oid()->text(), "1.3.6.1.2.1.1.1.0");
  p->release();
  // sysDescr is read-only: a v1 agent answers noSuchName (2) or readOnly.
  p = pms_create_packet(nullptr);
  IPmsValue* v = pms_create_value_from_text("x", kTagOctetString, nullptr);
  // The private community may write, so the refusal comes from the object itself and not from the
  // community's access.
  ASSERT_EQ(exchange(encode_get("private", 77, {"1.3.6.1.2.1.1.1.0"}, kPduSet, v), 77, p), 0);
  EXPECT_NE(p->pdu()->error_status(), 0);
  EXPECT_EQ(p->pdu()->list()->error_status(), p->pdu()->error_status());
  // Error indexes count from 1, so 1 names the first binding.
  EXPECT_EQ(p->pdu()->error_index(), 1);
  p->release();
}

}  // namespace
}  // namespace pmc

namespace pmc {
namespace {

// Holds a request object for one community and releases it on scope exit, also when an assertion
// ends the test early. A failed init is only recorded, as gtest's fatal assertions are not usable
// in a constructor.
struct GetData {
  IPmcGetData* g = pmc_create_get_data(nullptr);
  GetData(uint16_t port, const char* community) {
    g->set_community(community);
    EXPECT_EQ(g->init("127.0.0.1", 1, port, 1, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 1000, 1, 0), 0);
  }
  ~GetData() { g->release(); }
};

// Returns the names snmpwalk prints, in its order, or nothing if the command fails. The output
// file lies in the fixture's folder, so TearDown removes it.
std::vector<std::string> snmpwalk_names(uint16_t port, const std::string& dir) {
  const std::string out = dir + "/walk.txt";
  const std::string cmd = "MIBS= /usr/bin/snmpwalk -v1 -c public -r1 -t2 -On -Oq 127.0.0.1:" + std::to_string(port) +
                          " 1.3.6.1.2.1.1 > '" + out + "' 2>/dev/null";
  std::vector<std::string> names;
  if (std::system(cmd.c_str()) != 0) return names;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // With -On and -Oq a row reads like ".1.3.6.1.2.1.1.7.0 72"; this keeps "1.3.6.1.2.1.1.7.0",
    // the form text() gives. A line without a leading dot, such as the rest of a multi-line
    // string, is skipped.
    const std::string first = line.substr(0, line.find(' '));
    if (!first.empty() && first[0] == '.') names.push_back(first.substr(1));
  }
  return names;
}

TEST_F(SnmpdFixture, GetDataReadsTextAndIntegers) {
  GetData d(port_, "public");
  ASSERT_EQ(d.g->add_oid("1.3.6.1.2.1.1.1", true), 0);
  char text[256] = "untouched";
  ASSERT_EQ(d.g->get_text(text), 0);
  EXPECT_STREQ(text, "Test printer agent");
  // The binding read is gone from the request: the next get asks for
  // nothing and has nothing to read.
  EXPECT_NE(d.g->get_text(text), 0);
  GetData n(port_, "public");
  ASSERT_EQ(n.g->add_oid("1.3.6.1.2.1.1.7", true), 0);  // sysServices, an INTEGER
  ASSERT_EQ(n.g->add_oid("1.3.6.1.2.1.1.1", true), 0);  // an OCTET STRING reads as -1
  // Three integers are asked for with two bindings present: the call reports -7 but still fills
  // the first two places, and 99 shows that the third was not written.
  int32_t values[3] = {0, 0, 99};
  EXPECT_EQ(n.g->get_integers(values, 3), -7);
  EXPECT_GT(values[0], 0);
  EXPECT_EQ(values[1], -1);
  EXPECT_EQ(values[2], 99);
  GetData bad(port_, "public");
  EXPECT_EQ(bad.g->add_oid("1.3.06", false), -2);
}

TEST_F(SnmpdFixture, GetDataWalkMatchesSnmpwalk) {
  if (!has_tool("/usr/bin/snmpwalk")) GTEST_SKIP() << "snmpwalk is not installed";
  const std::vector<std::string> expected = snmpwalk_names(port_, dir_);
  // An empty reference list would let a walk that finds nothing pass.
  ASSERT_FALSE(expected.empty());
  GetData d(port_, "public");
  ASSERT_EQ(d.g->add_oid("1.3.6.1.2.1.1", false), 0);
  IPmcPtrList* rows = pms_create_pdu_list(nullptr);
  ASSERT_EQ(d.g->walk(rows, "1.3.6.1.2.1.1"), 0);
  std::vector<std::string> got;
  for (uint32_t i = 0; i < rows->count(); ++i)
    got.push_back(static_cast<IPmsPdu*>(rows->at(i))->list()->at(0)->name()->as_oid()->text());
  rows->release();
  // Comparing the vectors checks names, order and count at once. Values are left out, since the
  // uptime changes between the two walks.
  EXPECT_EQ(got, expected);
}

TEST_F(SnmpdFixture, GetDataSetSucceedsOrFailsByTheAnswer) {
  const struct {
    const char* community;
    const char* oid;
    int32_t value;
    int32_t code;
  } cases[] = {
      {"private", "1.3.6.1.2.1.11.30", 2, 0},     // snmpEnableAuthenTraps: writable
      {"private", "1.3.6.1.2.1.11.30", 7, -200},  // a value out of range: badValue
      {"private", "1.3.6.1.2.1.1.1", 1, -7},      // sysDescr is set in the configuration
      {"public", "1.3.6.1.2.1.11.30", 1, -7},     // a read-only community
  };
  for (const auto& c : cases) {
    // Each case gets its own request object, so no binding or error carries over. The same object
    // and an in-range value succeed for private and fail for public, which isolates the
    // community's access.
    GetData d(port_, c.community);
    ASSERT_EQ(d.g->add_oid_value(c.oid, "0", c.value), 0);
    EXPECT_EQ(d.g->set(), c.code) << c.community << " " << c.oid << " " << c.value;
  }
}

}  // namespace
}  // namespace pmc
