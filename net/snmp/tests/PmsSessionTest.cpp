// Request sessions against a scripted responder on 127.0.0.1: silence,
// stale ids, tooBig answers, oversized requests, wrong senders, garbage
// and broadcasts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/snmp/PmsBerCodec.h"
#include "net/snmp/PmsSession.h"

namespace pmc {
namespace {

using Bytes = std::vector<uint8_t>;

int loopback_socket(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return fd;
}

// A request as the responder saw it.
struct Seen {
  int32_t id = 0;
  uint32_t bindings = 0;
};

// Answers requests on 127.0.0.1 as its script says.  The script gets the
// decoded request PDU and returns the datagrams to send back, each from
// the responder's socket or (when `stranger` is set) from another port.
class Responder {
 public:
  struct Reply {
    Bytes bytes;
    bool stranger = false;
  };
  using Script = std::function<std::vector<Reply>(IPmsPdu* request, int call)>;

  explicit Responder(Script script) : script_(std::move(script)) {
    fd_ = loopback_socket(&port_);
    uint16_t other = 0;
    stranger_ = loopback_socket(&other);
    thread_ = std::thread([this] { run(); });
  }
  ~Responder() {
    stop_ = true;
    thread_.join();
    close(fd_);
    close(stranger_);
  }
  uint16_t port() const { return port_; }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
  }

  // The request answered: type Response, each NULL value replaced by an
  // INTEGER holding its position, with STATUS and INDEX.
  static Bytes answer(IPmsPdu* request, int32_t status = 0, int32_t index = 0, int32_t id_delta = 0,
                      int32_t base = 0) {
    IPmsPdu* pdu = request->clone(nullptr);
    pdu->set_type(kPduResponse);
    pdu->set_request_id(request->request_id() + id_delta);
    pdu->set_error_status(status);
    pdu->set_error_index(index);
    for (uint32_t i = 0; pdu->list() != nullptr && i < pdu->list()->count(); ++i) {
      IPmsVarBind* b = pdu->list()->at(i);
      if (b->value()->tag() == kTagNull)
        b->set_value(pms_create_value_from_number(static_cast<uint32_t>(base + static_cast<int32_t>(i)),
                                                  kTagInteger, nullptr));
    }
    IPmsSnmpTarget* t = pms_create_community_target(nullptr);
    t->set_version(kSnmpV1);
    t->set_community("public");
    t->set_max_size(8192);
    CPmcByteBuffer* buf = CPmcByteBuffer::create(nullptr);
    int32_t count = 0;
    Bytes out;
    if (CPmsCodecRegistry::instance().encode(pdu, t, buf, &count) == 0)
      out.assign(buf->start(), buf->start() + buf->length_from_start());
    buf->destroy();
    t->release();
    pdu->release();
    return out;
  }

 private:
  void run() {
    int call = 0;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t raw[4096];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, raw, sizeof raw, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      IPmsSnmpPacket* packet = pms_create_packet(nullptr);
      if (CPmsCodecRegistry::instance().decode(raw, static_cast<size_t>(n), packet, kTargetKindCommunity) == 0) {
        {
          std::lock_guard<std::mutex> g(lock_);
          IPmsPdu* pdu = packet->pdu();
          seen_.push_back({pdu->request_id(), pdu->list() == nullptr ? 0 : pdu->list()->count()});
        }
        for (const Reply& r : script_(packet->pdu(), call))
          sendto(r.stranger ? stranger_ : fd_, r.bytes.data(), r.bytes.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), len);
        ++call;
      }
      packet->release();
    }
  }

  Script script_;
  int fd_ = -1;
  int stranger_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<Seen> seen_;
};

struct Request {
  IPmsPdu* pdu = pms_create_pdu(nullptr);
  IPmsSnmpTarget* target = pms_create_community_target(nullptr);
  SessionDispatcher* dispatcher = SessionDispatcher::create(nullptr);
  Request(uint16_t port, int32_t timeout_ms, int32_t retries, int32_t max_size = 1400) {
    target->set_version(kSnmpV1);
    target->set_community("public");
    target->set_timeout_ms(timeout_ms);
    target->set_retries(retries);
    target->set_max_size(max_size);
    IPmcNetworkAddress* a = pmc_parse_network_address("127.0.0.1", port, nullptr);
    target->set_address(a);
    a->release();
    pdu->set_type(kPduGet);
  }
  ~Request() {
    dispatcher->release();
    pdu->release();
    target->release();
  }
  void add(uint32_t n, IPmsValue* value = nullptr) {
    IPmsValue* name = pms_create_oid("1.3.6.1.4.1.99", nullptr);
    name->as_oid()->append_number(n);
    pdu->add(name, value);
  }
  int32_t value(uint32_t i) const { return pdu->list()->at(i)->value()->as_int32(nullptr); }
  int32_t send() { return dispatcher->send_sync(pdu, target); }
};

TEST(PmsSession, SilentAgentIsAskedRetriesPlusOneTimes) {
  Responder r([](IPmsPdu*, int) { return std::vector<Responder::Reply>{}; });
  Request q(r.port(), 200, 3);
  q.add(1);
  EXPECT_EQ(q.send(), -203);
  const std::vector<Seen> seen = r.seen();
  ASSERT_EQ(seen.size(), 4u);
  for (const Seen& s : seen) EXPECT_EQ(s.id, seen[0].id);
}

TEST(PmsSession, OnlyTheAnswerToThisRequestFromTheAgentIsTaken) {
  Responder r([](IPmsPdu* req, int) {
    return std::vector<Responder::Reply>{
        {Responder::answer(req, 0, 0, -1, 500)},                 // a stale id
        {Responder::answer(req, 0, 0, 0, 600), true},            // the right id from another port
        {Bytes{0x30, 0x03, 0x02, 0x01}},                         // garbage
        {Bytes(3000, 0x30)},                                     // longer than any answer may be
        {Responder::answer(req, 0, 0, 0, 7)}};
  });
  Request q(r.port(), 2000, 0);
  q.add(1);
  ASSERT_EQ(q.send(), 0);
  EXPECT_EQ(q.value(0), 7);
  EXPECT_EQ(q.pdu->type(), kPduResponse);
  ASSERT_NE(q.target->responder(), nullptr);
  EXPECT_EQ(q.target->responder()->port(), r.port());
  // Request-ids rise by one per request.
  const int32_t first = q.pdu->request_id();
  ASSERT_EQ(q.send(), 0);
  EXPECT_EQ(q.pdu->request_id(), first + 1);
}

TEST(PmsSession, TooBigAnswersSplitTheRequestAndMergeInOrder) {
  // More than five bindings are answered tooBig; the second half's second
  // binding is refused.
  Responder r([](IPmsPdu* req, int) {
    const uint32_t n = req->list()->count();
    if (n > 5) return std::vector<Responder::Reply>{{Responder::answer(req, 1, 0)}};
    const int32_t base = static_cast<int32_t>(req->list()->at(0)->name()->index_subid(7, nullptr));
    return std::vector<Responder::Reply>{{Responder::answer(req, base == 5 ? 5 : 0, base == 5 ? 2 : 0, 0, base)}};
  });
  Request q(r.port(), 1000, 0);
  for (uint32_t i = 0; i < 10; ++i) q.add(i);
  ASSERT_EQ(q.send(), 0);
  const std::vector<Seen> seen = r.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].bindings, 10u);
  EXPECT_EQ(seen[1].bindings, 5u);
  EXPECT_EQ(seen[2].bindings, 5u);
  ASSERT_EQ(q.pdu->list()->count(), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(q.value(i), static_cast<int32_t>(i));
  EXPECT_EQ(q.pdu->error_status(), 5);
  EXPECT_EQ(q.pdu->error_index(), 7);
}

TEST(PmsSession, OversizedRequestsAreSplitBeforeSending) {
  Responder r([](IPmsPdu* req, int) { return std::vector<Responder::Reply>{{Responder::answer(req)}}; });
  // Bindings of 100 bytes and room for three of them: 7 go out as 3, 2, 2.
  Request q(r.port(), 1000, 0, 360);
  const std::string filler(86, 'x');
  for (uint32_t i = 0; i < 7; ++i) q.add(i, pms_create_value_from_text(filler.c_str(), kTagOctetString, nullptr));
  ASSERT_EQ(q.send(), 0);
  const std::vector<Seen> seen = r.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].bindings, 3u);
  EXPECT_EQ(seen[1].bindings, 2u);
  EXPECT_EQ(seen[2].bindings, 2u);
  ASSERT_EQ(q.pdu->list()->count(), 7u);
  for (uint32_t i = 0; i < 7; ++i)
    EXPECT_EQ(q.pdu->list()->at(i)->name()->index_subid(7, nullptr), i);

  // One binding larger than a whole message cannot be split.
  Request big(r.port(), 1000, 0, 80);
  big.add(1, pms_create_value_from_text(filler.c_str(), kTagOctetString, nullptr));
  EXPECT_EQ(big.send(), -212);
}

TEST(PmsSession, BroadcastKeepsOneAnswerPerSender) {
  Responder r([](IPmsPdu* req, int) {
    return std::vector<Responder::Reply>{{Responder::answer(req)}, {Responder::answer(req)},
                                         {Responder::answer(req, 0, 0, 1)}};
  });
  Request q(r.port(), 300, 1);
  q.add(1);
  IPmcPtrList* answers = nullptr;
  ASSERT_EQ(q.dispatcher->send_broad_cast_sync(q.pdu, q.target, &answers), 0);
  ASSERT_NE(answers, nullptr);
  ASSERT_EQ(answers->count(), 1u);
  auto* p = static_cast<IPmsSnmpPacket*>(answers->at(0));
  EXPECT_STREQ(p->target()->address()->text(), "127.0.0.1");
  EXPECT_EQ(p->pdu()->list()->at(0)->value()->as_int32(nullptr), 0);
  answers->release();
  EXPECT_EQ(r.seen().size(), 2u);

  Responder silent([](IPmsPdu*, int) { return std::vector<Responder::Reply>{}; });
  Request s(silent.port(), 100, 0);
  s.add(1);
  answers = nullptr;
  ASSERT_EQ(s.dispatcher->send_broad_cast_sync(s.pdu, s.target, &answers), 0);
  EXPECT_EQ(answers->count(), 0u);
  answers->release();
}

TEST(PmsSession, DispatcherRoutesByVersion) {
  Request q(9, 100, 0);
  q.add(1);
  q.target->set_version(kSnmpV3);
  EXPECT_EQ(q.send(), -5);
  q.target->set_version(7);
  EXPECT_EQ(q.send(), -2);
  EXPECT_EQ(q.dispatcher->send_sync(nullptr, q.target), -2);
  q.target->set_version(kSnmpV1);
  q.target->set_address(nullptr);
  EXPECT_EQ(q.send(), -2);
}

}  // namespace
}  // namespace pmc

#include "net/snmp/PmcGetData.h"

namespace pmc {
namespace {

IPmcGetData* get_data_for(uint16_t port) {
  IPmcGetData* g = pmc_create_get_data(nullptr);
  EXPECT_EQ(g->init("127.0.0.1", 1, port, 1, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 500, 0, 0), 0);
  return g;
}

TEST(PmcGetData, WalkEndsWhenTheAgentStopsAdvancing) {
  // The agent answers every GETNEXT with the name it was asked for.
  Responder r([](IPmsPdu* req, int) { return std::vector<Responder::Reply>{{Responder::answer(req)}}; });
  IPmcGetData* g = get_data_for(r.port());
  ASSERT_EQ(g->add_oid("1.3.6.1.4.1.99.1", false), 0);
  IPmcPtrList* rows = pms_create_pdu_list(nullptr);
  EXPECT_EQ(g->walk(rows, "1.3.6.1.4.1.99"), -250);
  EXPECT_EQ(rows->count(), 1u);
  EXPECT_EQ(r.seen().size(), 2u);
  rows->release();
  g->release();
}

TEST(PmcGetData, TextIsCutAtTheCallersBuffer) {
  const std::string long_text(300, 'a');
  Responder r([&](IPmsPdu* req, int) {
    IPmsPdu* copy = req->clone(nullptr);
    copy->list()->at(0)->set_value(pms_create_value_from_text(long_text.c_str(), kTagOctetString, nullptr));
    Bytes b = Responder::answer(copy);
    copy->release();
    return std::vector<Responder::Reply>{{b}};
  });
  IPmcGetData* g = get_data_for(r.port());
  ASSERT_EQ(g->add_oid("1.3.6.1.2.1.1.1", true), 0);
  char text[257];
  std::memset(text, 'z', sizeof text);
  ASSERT_EQ(g->get_text(text), 0);
  EXPECT_EQ(std::strlen(text), 255u);
  EXPECT_EQ(text[256], 'z');
  g->release();
}

}  // namespace
}  // namespace pmc
