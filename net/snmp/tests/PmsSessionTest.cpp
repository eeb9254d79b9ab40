// Request sessions against a scripted responder on 127.0.0.1 (and ::1): silence,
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
#include "net/tests/doubles/PmsResponder.h"

namespace pmc {
namespace {

using test::Bytes;
using test::Responder;
using test::Seen;

// Runs the request classes against a Responder whose handler receives each decoded request and
// returns the datagrams to send back, so every test scripts its agent in a lambda. Request bundles
// the pdu, target and dispatcher for the session tests: bindings are added first, then send()
// replaces the pdu's content with the answer, which value() reads. The PmcGetData and
// PmcFindDeviceSnmp tests go through their own init() and add_oid() instead. Many checks rest on
// r.seen(), which tells how many requests really went out.
struct Request {
  IPmsPdu* pdu = pms_create_pdu(nullptr);
  IPmsCommunityTarget* target = pms_create_community_target(nullptr);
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
  // The number n becomes the eighth part of the name, so index_subid(7) reads it back:
  // 1.3.6.1.4.1.99 fills the indexes 0 to 6.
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
  const std::vector<Seen> seen = r.seen_once_idle();
  ASSERT_EQ(seen.size(), 4u);
  // A retry repeats the request-id of the first try, so an answer to an earlier try still matches.
  for (const Seen& s : seen) EXPECT_EQ(s.id, seen[0].id);
}

TEST(PmsSession, OnlyTheAnswerToThisRequestFromTheAgentIsTaken) {
  Responder r([](IPmsPdu* req, int) {
    // Each decodable reply carries its own value (500, 600, 7), so the value read at the end tells
    // which datagram was accepted.
    return std::vector<Responder::Reply>{
        {Responder::answer(req, 0, 0, -1, 500)},                 // a stale id
        {Responder::answer(req, 0, 0, 0, 600), true},            // the right id from another port
        {Bytes{0x30, 0x03, 0x02, 0x01}},                         // garbage
        {Bytes(3000, 0x30)},                                     // longer than any answer may be
        {Responder::answer(req, 0, 0, 0, 7)}};
  });
  // With no retries there is only one try: the four unusable datagrams must be passed over while
  // the session goes on waiting, not end the request.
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
    // Ten bindings are over five, so the whole request gets error 1 (tooBig) and comes back as two
    // halves. The first starts at 0 and succeeds; the second starts at 5 and reports error 5 at
    // its binding 2. Each half's values count up from base, which makes 0 to 9 after a correct
    // merge.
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
  // Error indexes count from one: binding 2 of the second half, after the five of the first, is
  // binding 7 of the caller's request.
  EXPECT_EQ(q.pdu->error_index(), 7);
}

TEST(PmsSession, OversizedRequestsAreSplitBeforeSending) {
  Responder r([](IPmsPdu* req, int) { return std::vector<Responder::Reply>{{Responder::answer(req)}}; });
  // Bindings of 100 bytes and room for three of them: 7 go out as 3, 2, 2.
  Request q(r.port(), 1000, 0, 360);
  // In BER the text takes 2 + 86 bytes, the name 2 + 7 and the enclosing sequence 2 more, 99 in
  // all. Three bindings need 297 bytes and fit into 360 with the message header; four need 396 and
  // do not.
  const std::string filler(86, 'x');
  for (uint32_t i = 0; i < 7; ++i) q.add(i, pms_create_value_from_text(filler.c_str(), kTagOctetString, nullptr));
  ASSERT_EQ(q.send(), 0);
  const std::vector<Seen> seen = r.seen();
  // The seven are spread evenly over the three messages, not packed as 3, 3 and 1.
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
  // One retry means two sends, and an early answer does not stop the second. Each send draws three
  // replies, two of them usable and one with a request-id that is off by one, yet the list ends up
  // with a single entry for 127.0.0.1.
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
  // Silence is no error for a broadcast: the result is 0 with an empty list, where send_sync()
  // gives -203. The caller still has to release that list.
  ASSERT_EQ(s.dispatcher->send_broad_cast_sync(s.pdu, s.target, &answers), 0);
  EXPECT_EQ(answers->count(), 0u);
  answers->release();
}

TEST(PmsSession, DispatcherRoutesByVersion) {
  // No responder runs here; the port only completes the address, since every call is expected to
  // be refused with -2.
  Request q(9, 100, 0);
  q.add(1);
  // A community target never reaches the SNMPv3 session.
  q.target->set_version(kSnmpV3);
  EXPECT_EQ(q.send(), -2);
  q.target->set_version(7);
  EXPECT_EQ(q.send(), -2);
  EXPECT_EQ(q.dispatcher->send_sync(nullptr, q.target), -2);
  // The version is valid again, so the absent address alone accounts for the last refusal.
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
  // EXPECT, because ASSERT cannot be used in a function that returns a value; after a failed
  // init() the object is still returned, and the caller releases it.
  EXPECT_EQ(g->init("127.0.0.1", 1, port, 1, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 500, 0, 0), 0);
  return g;
}

// The agent's answer comes from the address the caller named, whichever of
// its spellings the caller wrote: every accepted text of 127.0.0.1 and ::1.
TEST(PmcGetData, AnswerIsTakenWhateverSpellingOfTheAgentsAddress) {
  const struct {
    int family;
    int32_t protocol;
    const char* text;
  } cases[] = {
      {AF_INET, 1, "127.0.0.1"},
      {AF_INET, 1, "127.000.000.001"},
      {AF_INET, 1, "127.0.0.01"},
      {AF_INET6, 4, "::1"},
      {AF_INET6, 4, "0:0:0:0:0:0:0:1"},
      {AF_INET6, 4, "0000:0000:0000:0000:0000:0000:0000:0001"},
      {AF_INET6, 4, "::0001"},
      {AF_INET6, 4, "0::0:1"},
  };
  // Every row gets its own responder in the address family of its text. A comparison of the
  // address texts would reject all but one spelling of each address.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Responder r([](IPmsPdu* req, int) { return std::vector<Responder::Reply>{{Responder::answer(req, 0, 0, 0, 42)}}; },
                c.family);
    IPmcGetData* g = pmc_create_get_data(nullptr);
    ASSERT_EQ(g->init(c.text, c.protocol, r.port(), 1, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 1000, 1, 0), 0);
    ASSERT_EQ(g->add_oid("1.3.6.1.2.1.1.7", true), 0);
    int32_t value = 0;
    EXPECT_EQ(g->get_integer(&value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(r.seen().size(), 1u);  // answered at the first try
    g->release();
  }
}

TEST(PmcGetData, WalkEndsWhenTheAgentStopsAdvancing) {
  // The agent answers every GETNEXT with the name it was asked for.
  Responder r([](IPmsPdu* req, int) { return std::vector<Responder::Reply>{{Responder::answer(req)}}; });
  IPmcGetData* g = get_data_for(r.port());
  ASSERT_EQ(g->add_oid("1.3.6.1.4.1.99.1", false), 0);
  IPmcPtrList* rows = pms_create_pdu_list(nullptr);
  // The first answer becomes a row. The second brings the same name again, so the walk stops with
  // -250 after two requests and keeps the one row it has.
  EXPECT_EQ(g->walk(rows, "1.3.6.1.4.1.99"), -250);
  EXPECT_EQ(rows->count(), 1u);
  EXPECT_EQ(r.seen().size(), 2u);
  rows->release();
  g->release();
}

TEST(PmcGetData, TextIsCutAtTheCallersBuffer) {
  const std::string long_text(300, 'a');
  Responder r([&](IPmsPdu* req, int) {
    // The long text goes into a clone, so the request that the responder handed over stays as it
    // was.
    IPmsPdu* copy = req->clone(nullptr);
    copy->list()->at(0)->set_value(pms_create_value_from_text(long_text.c_str(), kTagOctetString, nullptr));
    Bytes b = Responder::answer(copy);
    copy->release();
    return std::vector<Responder::Reply>{{b}};
  });
  IPmcGetData* g = get_data_for(r.port());
  ASSERT_EQ(g->add_oid("1.3.6.1.2.1.1.1", true), 0);
  char text[257];
  // The buffer is one byte longer than the 256 that get_text() may fill. Of the 300 characters 255
  // are kept, the terminator lands at index 255, and the 'z' at index 256 shows that nothing was
  // written beyond it.
  std::memset(text, 'z', sizeof text);
  ASSERT_EQ(g->get_text(text), 0);
  EXPECT_EQ(std::strlen(text), 255u);
  EXPECT_EQ(text[256], 'z');
  g->release();
}

}  // namespace
}  // namespace pmc

namespace pmc {
namespace {

TEST(PmcFindDeviceSnmp, BroadcastGetCollectsTheAnswers) {
  Responder r([](IPmsPdu* req, int) {
    // Both answers come from one sender; the 9 checked below shows that the first is kept and the
    // later one dropped.
    return std::vector<Responder::Reply>{{Responder::answer(req, 0, 0, 0, 9)}, {Responder::answer(req)}};
  });
  IPmcFindDeviceSnmp* f = pmc_create_find_device_snmp(nullptr);
  ASSERT_NE(f, nullptr);
  IPmcPtrList* answers = nullptr;
  EXPECT_EQ(f->send_broadcast(&answers), -2);  // before init
  ASSERT_EQ(f->init("127.0.0.1", 1, r.port(), 1, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 200, 0, 0), 0);
  ASSERT_EQ(f->add_oid("1.3.6.1.2.1.1.1"), 0);
  ASSERT_EQ(f->send_broadcast(&answers), 0);
  ASSERT_EQ(answers->count(), 1u);
  auto* p = static_cast<IPmsSnmpPacket*>(answers->at(0));
  // add_oid() was given the name without an instance, and the request went out with .0 appended.
  EXPECT_STREQ(p->pdu()->list()->at(0)->name()->as_oid()->text(), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(p->pdu()->list()->at(0)->value()->as_int32(nullptr), 9);
  answers->release();
  f->release();
}

}  // namespace
}  // namespace pmc
