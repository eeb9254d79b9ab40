// 100,000 malformed or mutated answers from the loopback agent: every
// request still ends with a documented code within its time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <random>
#include <set>

#include "net/snmp/PmsSession.h"
#include "net/tests/doubles/PmsResponder.h"

namespace pmc {
namespace {

using test::Bytes;
using test::Responder;

// Sends a thousand GETs through one SessionDispatcher to a loopback Responder, whose handler
// answers each with 100 altered copies of a correct answer and then the correct one. The same pdu
// and target serve every round, so the loop restores the pdu before sending again. Each round
// checks the result code and the elapsed time, and the count for each code is printed at the end.
constexpr int kRequests = 1000;
constexpr int kMutantsPerRequest = 100;
constexpr int32_t kTimeoutMs = 500;

Bytes mutate(const Bytes& good, std::mt19937& rng) {
  Bytes b = good;
  switch (rng() % 5) {
    case 0:  // flip bytes
      // The XOR operand is 1 to 255, never 0, so each step changes its byte, though a second hit
      // on the same byte can undo the first.
      for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i) b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      break;
    case 1:  // cut short
      // The new size is 0 to size - 1, so an empty datagram can occur too.
      b.resize(rng() % b.size());
      break;
    case 2:  // grow a length
      // 0x80 to 0x85 read as BER long-form length octets, but the position is random and need not
      // hold a length.
      b[rng() % b.size()] = static_cast<uint8_t>(0x80 + rng() % 6);
      break;
    case 3:  // insert garbage
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng() % b.size()), static_cast<uint8_t>(rng()));
      break;
    default:  // random bytes of the same size
      for (auto& x : b) x = static_cast<uint8_t>(rng());
  }
  return b;
}

TEST(PmsSessionStress, MalformedAnswersNeverBreakARequest) {
  std::mt19937 rng(44);
  Responder r([&](IPmsPdu* req, int) {
    const Bytes good = Responder::answer(req);
    std::vector<Responder::Reply> out;
    for (int i = 0; i < kMutantsPerRequest; ++i) out.push_back({mutate(good, rng)});
    out.push_back({good});
    return out;
  });
  IPmsPdu* pdu = pms_create_pdu(nullptr);
  IPmsCommunityTarget* target = pms_create_community_target(nullptr);
  target->set_version(kSnmpV1);
  target->set_community("public");
  target->set_timeout_ms(kTimeoutMs);
  target->set_retries(0);
  target->set_max_size(1400);
  IPmcNetworkAddress* a = pmc_parse_network_address("127.0.0.1", r.port(), nullptr);
  target->set_address(a);
  a->release();
  SessionDispatcher* d = SessionDispatcher::create(nullptr);
  const std::set<int32_t> documented = {0, -203, -212};
  std::map<int32_t, int> results;
  int64_t slowest = 0;
  for (int i = 0; i < kRequests; ++i) {
    // A successful send leaves the answer in the pdu, and an accepted mutant may carry a different
    // number of bindings; the first round also gets its binding here.
    if (pdu->list() == nullptr || pdu->list()->count() != 1) {
      pdu->set_list(nullptr);
      pdu->add(pms_create_oid("1.3.6.1.2.1.1.1.0", nullptr), nullptr);
    }
    // An accepted answer also changes the type, so it has to be GET again before each send.
    pdu->set_type(kPduGet);
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t code = d->send_sync(pdu, target);
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    slowest = std::max(slowest, ms);
    ++results[code];
    EXPECT_TRUE(documented.count(code) != 0) << "request " << i << " ended with " << code;
    // Bounded by the time-out (one try), with room for a loaded machine.
    EXPECT_LE(ms, kTimeoutMs + 1000) << "request " << i;
  }
  for (const auto& [code, n] : results) std::printf("result %d: %d requests\n", code, n);
  std::printf("slowest request: %lld ms\n", static_cast<long long>(slowest));
  d->release();
  pdu->release();
  target->release();
}

}  // namespace
}  // namespace pmc
