// The v1/v2c session's answer handling against a loopback agent that
// answers as the input scripts it: for each request it receives, a count
// of replies, each a kind and an argument — the answer, a stale request
// id, the answer from another port, tooBig (the session splits the
// request), another error status, bytes from another port, the answer cut
// short, the answer twice — or silence (the session tries again).  The
// input starts with the number of bindings, the retries and whether the
// request is a broadcast.  Beyond the sanitizers: a request ends with a
// documented code; one that succeeds without an error status holds every
// binding it asked, in order, each with the agent's value for it, whatever
// else arrived; a broadcast keeps at most one answer per sender.  A walk
// (the request object's GETNEXT rows) meets an agent whose answer, by the
// reply's argument, moves on, stays, leaves the subtree or steps back: it
// ends with a documented code, its rows strictly rising and all under the
// start.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/snmp/PmcGetData.h"
#include "net/snmp/PmsSession.h"
#include "net/tests/doubles/PmsResponder.h"

namespace {

using pmc::test::Bytes;
using pmc::test::Responder;

struct Script {
  std::mutex lock;
  std::vector<uint8_t> bytes;
  size_t at = 0;
} script;

constexpr const char* kStart = "1.3.6.1.4.1.99";

// The name a GETNEXT for NAME is answered with: the next row, the same
// name, one past the subtree or one before the start.
pmc::IPmsValue* NextName(pmc::IPmsValue* name, uint8_t move) {
  const std::string asked = name->as_oid()->text();
  switch (move % 4) {
    case 0: {
      if (asked == kStart) return pmc::pms_create_oid((asked + ".1").c_str(), nullptr);
      const size_t dot = asked.rfind('.');
      const unsigned long last = std::stoul(asked.substr(dot + 1));
      return pmc::pms_create_oid((asked.substr(0, dot + 1) + std::to_string(last + 1)).c_str(), nullptr);
    }
    case 1: return name->clone(nullptr);
    case 2: return pmc::pms_create_oid("1.3.6.1.4.1.100", nullptr);
    default: return pmc::pms_create_oid("1.3.6.1.4.1", nullptr);
  }
}

// The agent's answer: each binding's value is its own last sub-identifier;
// a GETNEXT's names moved as MOVE says.
Bytes Answer(pmc::IPmsPdu* request, int32_t status, int32_t index, int32_t idDelta, uint8_t move = 2) {
  if (request->type() == pmc::kPduGetNext && request->list() != nullptr) {
    pmc::IPmsPdu* moved = request->clone(nullptr);
    for (uint32_t i = 0; i < moved->list()->count(); ++i)
      moved->list()->at(i)->set_name(NextName(request->list()->at(i)->name(), move));
    const Bytes b = Responder::answer(moved, status, index, idDelta);
    moved->release();
    return b;
  }
  const int32_t base =
      static_cast<int32_t>(request->list() != nullptr && request->list()->count() != 0
                               ? request->list()->at(0)->name()->index_subid(7, nullptr)
                               : 0);
  return Responder::answer(request, status, index, idDelta, base);
}

std::vector<Responder::Reply> Replies(pmc::IPmsPdu* request, int);

Responder& agent() {
  static Responder a(Replies);
  return a;
}

std::vector<Responder::Reply> Replies(pmc::IPmsPdu* request, int) {
  std::lock_guard<std::mutex> g(script.lock);
  std::vector<Responder::Reply> out;
  const std::vector<uint8_t>& s = script.bytes;
  // Past the script's end the agent answers, so that every request ends.
  if (script.at >= s.size()) return {{Answer(request, 0, 0, 0)}};
  const unsigned count = s[script.at++] % 4;
  for (unsigned i = 0; i < count && script.at + 2 <= s.size(); ++i, script.at += 2) {
    const uint8_t kind = s[script.at], arg = s[script.at + 1];
    switch (kind % 8) {
      case 0: out.push_back({Answer(request, 0, 0, 0, arg)}); break;
      case 1: out.push_back({Answer(request, 0, 0, -1 - arg)}); break;
      case 2: out.push_back({Answer(request, 0, 0, 0), true}); break;
      case 3: out.push_back({Answer(request, 1, 0, 0)}); break;
      case 4: out.push_back({Answer(request, 2 + arg % 17, arg / 17, 0)}); break;
      case 5: {
        const size_t n = std::min<size_t>(arg, s.size() - script.at);
        out.push_back({Bytes(s.begin() + static_cast<std::ptrdiff_t>(script.at),
                             s.begin() + static_cast<std::ptrdiff_t>(script.at + n)),
                       true});
        break;
      }
      case 6: {
        Bytes b = Answer(request, 0, 0, 0);
        if (!b.empty()) b.resize(arg % b.size());
        out.push_back({b});
        break;
      }
      default:
        out.push_back({Answer(request, 0, 0, 0)});
        out.push_back({Answer(request, 0, 0, 0)});
    }
  }
  return out;
}

void Walk(int32_t retries) {
  pmc::IPmcGetData* g = pmc::pmc_create_get_data(nullptr);
  if (g == nullptr) return;
  if (g->init("127.0.0.1", 1, agent().port(), 1, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 40, retries, 0) == 0 &&
      g->add_oid(kStart, false) == 0) {
    pmc::IPmcPtrList* rows = pmc::pms_create_pdu_list(nullptr);
    const int32_t code = g->walk(rows, kStart);
    if (code != 0 && code != -250 && code != -1 && code != -7 && code != -203 && code != -212) __builtin_trap();
    pmc::IPmsValue* previous = pmc::pms_create_oid(kStart, nullptr);
    for (uint32_t i = 0; i < rows->count(); ++i) {
      pmc::IPmsValue* name = static_cast<pmc::IPmsPdu*>(rows->at(i))->list()->at(0)->name();
      const int32_t rising = previous->as_oid()->relation(name->as_oid(), nullptr);
      if (rising != pmc::kOidOtherAfter && rising != pmc::kOidOtherBelow) __builtin_trap();
      if (name->as_oid()->relation(kStart, nullptr) != pmc::kOidThisBelow) __builtin_trap();
      previous->assign(name);
    }
    previous->release();
    rows->release();
  }
  g->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  {
    std::lock_guard<std::mutex> g(script.lock);
    script.bytes.assign(data + 3, data + size);
    script.at = 0;
  }
  if (data[2] & 2) {
    Walk(data[1] % 3);
    return 0;
  }
  const uint32_t bindings = 1 + data[0] % 12;
  pmc::IPmsPdu* pdu = pmc::pms_create_pdu(nullptr);
  pmc::IPmsCommunityTarget* target = pmc::pms_create_community_target(nullptr);
  pmc::SessionDispatcher* dispatcher = pmc::SessionDispatcher::create(nullptr);
  target->set_version(pmc::kSnmpV1);
  target->set_community("public");
  target->set_timeout_ms(40);
  target->set_retries(data[1] % 3);
  target->set_max_size(1400);
  pmc::IPmcNetworkAddress* a = pmc::pmc_parse_network_address("127.0.0.1", agent().port(), nullptr);
  target->set_address(a);
  a->release();
  pdu->set_type(pmc::kPduGet);
  for (uint32_t i = 0; i < bindings; ++i) {
    pmc::IPmsValue* name = pmc::pms_create_oid("1.3.6.1.4.1.99", nullptr);
    name->as_oid()->append_number(i);
    pdu->add(name, nullptr);
  }
  if (data[2] & 1) {
    pmc::IPmcPtrList* answers = nullptr;
    const int32_t code = dispatcher->send_broad_cast_sync(pdu, target, &answers);
    if (code != 0 && code != -203 && code != -212) __builtin_trap();
    if (answers != nullptr) {
      std::set<std::pair<std::string, uint16_t>> senders;
      for (uint32_t i = 0; i < answers->count(); ++i) {
        auto* p = static_cast<pmc::IPmsSnmpPacket*>(answers->at(i));
        const pmc::IPmcNetworkAddress* from = p->target()->address();
        if (!senders.insert({from->text(), from->port()}).second) __builtin_trap();
      }
      answers->release();
    }
  } else {
    const int32_t code = dispatcher->send_sync(pdu, target);
    if (code != 0 && code != -203 && code != -212) __builtin_trap();
    if (code == 0 && pdu->error_status() == 0) {
      if (pdu->list() == nullptr || pdu->list()->count() != bindings) __builtin_trap();
      for (uint32_t i = 0; i < bindings; ++i) {
        pmc::IPmsVarBind* b = pdu->list()->at(i);
        if (b->name()->index_subid(7, nullptr) != i || b->value()->as_int32(nullptr) != static_cast<int32_t>(i))
          __builtin_trap();
      }
    }
  }
  dispatcher->release();
  pdu->release();
  target->release();
  return 0;
}
