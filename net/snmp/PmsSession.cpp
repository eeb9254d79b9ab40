// The SNMPv1/v2c request session and the dispatcher.
#include "net/snmp/PmsSession.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "net/log/PmcLog.h"
#include "net/snmp/PmsBerCodec.h"
#include "net/sys/PmcDatagramSocket.h"

namespace pmc {

namespace {

// A datagram rated kMalformed or kNotOurs is dropped and the wait goes on, while kRequestTooBig
// and kAgentTooBig make exchange() split the bindings over several requests. kCannotSplit ends
// that splitting.
constexpr int32_t kTimedOut = -203;
constexpr int32_t kAgentTooBig = -210;
constexpr int32_t kRequestTooBig = -211;
constexpr int32_t kCannotSplit = -212;
constexpr int32_t kMalformed = -250;
constexpr int32_t kNotOurs = -251;
// The error-status tooBig of an SNMP answer, not a result code like those above.
constexpr int32_t kErrorTooBig = 1;

// The last id handed out. Starting at -1 makes the first request id 0.
std::atomic<int32_t> g_request_id{-1};

void set_code(int32_t* code, int32_t v) {
  if (code != nullptr) *code = v;
}

// The steady clock keeps a change of the system time from stretching or cutting a running timeout.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The element release of a packet list. The list holds plain void pointers, so a packet must go in
// as an IPmsSnmpPacket* for this cast back to be valid.
void release_packet(void* p) { static_cast<IPmsSnmpPacket*>(p)->release(); }

// Owns one encoding buffer for the length of a request, so each early return destroys it. The
// pointer is NULL when creation failed, and users check it before encoding.
struct BufferHolder {
  CPmcByteBuffer* b = CPmcByteBuffer::create(nullptr);
  ~BufferHolder() {
    if (b != nullptr) b->destroy();
  }
};

// Whether SENDER is exactly the destination: the same address and port.
// An answer from anywhere else is dropped like another request's answer,
// so a third host on the network cannot inject one.  The sender's text is
// the socket's canonical form and the caller's any spelling it chose
// ("0:0:0:0:0:0:0:1", "127.000.000.001"), so the two are compared as
// addresses, not as texts.
bool from_destination(IPmcNetworkAddress* sender, IPmcNetworkAddress* destination, bool port_only) {
  if (sender == nullptr || destination == nullptr) return false;
  // PORT_ONLY serves the broadcast, where answers come from the hosts' own addresses and not from
  // the one sent to. The port must match in both modes.
  if (sender->port() != destination->port()) return false;
  return port_only || sender->equals(destination);
}

// Sends a request and waits for its answer in the calling thread. send_sync opens a socket and
// calls exchange(), which tries the PDU whole through send_and_receive() and, when that reports a
// fragment count, hands it to fragment_process(). That one runs exchange() again for each part, so
// a part can be split further. On success the answer replaces the contents of the caller's PDU.
class RequestSession final : public IPmsRequestSession {
 public:
  void release() override { delete this; }

  // PDU and TARGET stay the caller's. The target's address is checked first because open_socket
  // reads its protocol.
  int32_t send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) override {
    if (pdu == nullptr || target == nullptr || target->address() == nullptr) return -2;
    if (const int32_t r = open_socket(target); r != 0) return r;
    return exchange(pdu, target);
  }
  int32_t send_sync(IPmsSnmpPacket* packet) override {
    if (packet == nullptr) return -2;
    // The packet gives up both objects for the call and gets the same ones back whatever the
    // result, so a failed request leaves it owning them as before. A missing part comes out as
    // NULL and ends in -2.
    IPmsPdu* pdu = packet->take_pdu();
    IPmsSnmpTarget* target = packet->take_target();
    const int32_t r = send_sync(pdu, target);
    packet->set_pdu(pdu);
    packet->set_target(target);
    return r;
  }
  int32_t send_broad_cast_sync(IPmsSnmpPacket* packet, IPmcPtrList** answers) override {
    if (packet == nullptr) return -2;
    IPmsPdu* pdu = packet->take_pdu();
    IPmsSnmpTarget* target = packet->take_target();
    const int32_t r = send_broad_cast_sync(pdu, target, answers);
    packet->set_pdu(pdu);
    packet->set_target(target);
    return r;
  }
  int32_t send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmcPtrList** answers) override;
  int32_t reserved() override { return -5; }

 private:
  // Private, so a session can only end through release().
  ~RequestSession() { close_socket(); }
  void close_socket() {
    if (socket_ != nullptr) socket_->release();
    // Cleared so that neither the next open_socket nor the destructor releases the same socket
    // twice.
    socket_ = nullptr;
  }
  int32_t open_socket(IPmsSnmpTarget* target) {
    // Each request starts on a new socket, so datagrams still queued for the previous one are not
    // read as answers. The socket then stays open until the next request or the end of the
    // session.
    close_socket();
    return pmc_create_datagram_socket(target->address()->protocol(), target->port(), &socket_);
  }
  int32_t exchange(IPmsPdu* pdu, IPmsSnmpTarget* target) {
    uint32_t fragments = 0;
    const int32_t r = send_and_receive(pdu, target, &fragments);
    // A count other than 0 means the PDU was too big somewhere, and the outcome of the split
    // replaces the too-big code. With 0, the first result stands.
    return fragments != 0 ? fragment_process(pdu, target, fragments) : r;
  }
  // Looks only at the id and error-status of the datagram and leaves PDU untouched. This matters
  // for tooBig: the request's bindings must still be there to be split, and a full decode would
  // write the answer over them.
  int32_t check_received(IPmsPdu* pdu, const uint8_t* raw, size_t n) {
    int32_t status = 0, id = 0;
    if (CPmsCodecRegistry::instance().peek(raw, n, &status, &id, kTargetKindCommunity) != 0) return kNotOurs;
    // The id is compared before the status counts, so a tooBig meant for another request cannot
    // split this one.
    if (id == pdu->request_id()) return status == kErrorTooBig ? kAgentTooBig : 0;
    pmc_log_to(g_log_snmp, kLevelDebug,
               "[RequestSession::check_received_raw_packet] request id not match. sended packet[%ud]:received "
               "packet[%ud].",
               static_cast<uint32_t>(pdu->request_id()), static_cast<uint32_t>(id));
    return kNotOurs;
  }
  int32_t send_and_receive(IPmsPdu* pdu, IPmsSnmpTarget* target, uint32_t* fragments);
  int32_t fragment_process(IPmsPdu* pdu, IPmsSnmpTarget* target, uint32_t n);

  DataGramSocket* socket_ = nullptr;
};

// One request with its retries. FRAGMENTS is 0 unless the PDU has to be split, and then says into
// how many parts; it is at least 2, so each part is smaller than the whole and the repeated
// splitting comes to an end.
int32_t RequestSession::send_and_receive(IPmsPdu* pdu, IPmsSnmpTarget* target, uint32_t* fragments) {
  *fragments = 0;
  // Set before encoding, since the id goes into the bytes. Parts of a split PDU pass here too and
  // so get ids of their own.
  pdu->set_request_id(pms_next_request_id());
  BufferHolder buf;
  if (buf.b == nullptr) return -3;
  int32_t fitted = 0;
  int32_t r = CPmsCodecRegistry::instance().encode(pdu, target, buf.b, &fitted);
  const uint32_t count = pdu->list() == nullptr ? 0 : pdu->list()->count();
  // FITTED is the number of bindings the codec got in. With 10 bindings and 4 fitted, (10 + 4 - 1)
  // / 4 gives 3 parts.
  if (r == kRequestTooBig) {
    // With none fitting, one binding per request is the last resort; a
    // single binding that does not fit cannot be split (-212 below).
    if (fitted <= 0)
      *fragments = count < 2 ? 2 : count;
    else if (static_cast<uint32_t>(fitted) >= count)
      *fragments = 2;
    else
      *fragments = (count + static_cast<uint32_t>(fitted) - 1) / static_cast<uint32_t>(fitted);
    return r;
  }
  if (r != 0) return r;
  const size_t size = buf.b->length_from_start();
  // A max_size of 0 or less sets no limit here. Otherwise the count is the size divided by the
  // limit, rounded up: 3000 bytes with a limit of 1400 give 4399 / 1400 = 3 parts.
  if (target->max_size() > 0 && size > static_cast<size_t>(target->max_size())) {
    *fragments = static_cast<uint32_t>((size + target->max_size() - 1) / target->max_size());
    return kRequestTooBig;
  }
  IPmcNetworkAddress* destination = target->address();
  pmc_log_to(g_log_snmp, kLevelInfo, "_send_and_receive(): timeout= %d, retries=%d", target->timeout_ms(),
             target->retries());
  // One byte more than the largest accepted datagram, so that an oversized one shows as n >
  // kMaxDatagram and is not taken for one that just fits.
  std::vector<uint8_t> raw(kMaxDatagram + 1);
  // The first try is not a retry: retries = 2 sends up to three times. The same bytes go out each
  // time, so a late answer to an earlier try still carries the right id and is accepted.
  for (int32_t attempt = 0; attempt <= target->retries(); ++attempt) {
    pmc_log_to(g_log_snmp, kLevelDebug, "_send_and_receive(): try %d, destination=%s", attempt, destination->text());
    if ((r = socket_->send(buf.b->start(), size, destination)) != 0) return r;
    int64_t remaining = target->timeout_ms();
    int64_t start = now_ms();
    // REMAINING shrinks by the time spent on each dropped datagram, so foreign traffic cannot
    // prolong a try beyond its timeout. With 1000 ms and a stray datagram after 300 ms, the next
    // receive waits at most 700 ms.
    while (remaining > 0) {
      size_t n = 0;
      IPmcNetworkAddress* sender = nullptr;
      r = socket_->receive(raw.data(), raw.size(), static_cast<int32_t>(remaining), &n, &sender);
      if (r == kTimedOut) {
        pmc_log_to(g_log_snmp, kLevelError, "%s", "_send_and_receive(): receive timeout.");
        break;
      }
      if (r != 0) {
        pmc_log_to(g_log_snmp, kLevelError, "_send_and_receive(): error=%d.", r);
        return r;
      }
      pmc_log_to(g_log_snmp, kLevelDebug, "_send_and_receive(): receive from %s", sender->text());
      int32_t check = n > kMaxDatagram ? kMalformed : 0;
      if (check == 0 && !from_destination(sender, destination, false)) check = kNotOurs;
      if (check == 0) check = check_received(pdu, raw.data(), n);
      if (check == kAgentTooBig) {
        sender->release();
        pmc_log_to(g_log_snmp, kLevelDebug, "%s", "_send_and_receive(): receive packet is too big.");
        *fragments = 2;
        return kAgentTooBig;
      }
      if (check == 0) {
        // The answer's own header (version, community) does not replace
        // the request target's.
        check = CPmsCodecRegistry::instance().decode(raw.data(), n, pdu, nullptr, kTargetKindCommunity);
        // An answer that turns out malformed is dropped like a foreign one and the wait continues.
        // Any other decode result ends the request.
        if (check != kMalformed) {
          // The target keeps its own clone, so the sender can be released right after.
          if (check == 0) target->set_responder(sender);
          sender->release();
          return check;
        }
      }
      sender->release();
      const int64_t t = now_ms();
      remaining -= t - start;
      start = t;
    }
  }
  return kTimedOut;
}

// Moves the bindings of PDU into N new PDUs, exchanges them one after another, and gathers the
// answers back into PDU in the original order.
int32_t RequestSession::fragment_process(IPmsPdu* pdu, IPmsSnmpTarget* target, uint32_t n) {
  const uint32_t count = pdu->list() == nullptr ? 0 : pdu->list()->count();
  // Each part needs at least one binding. One binding in two parts gives 1 / 2 = 0 and stops here,
  // which is how a single binding that does not fit ends. Past this test the list exists and is
  // not empty.
  if (n == 0 || count / n == 0) {
    pmc_log_to(g_log_snmp, kLevelError, "[RequestSession::fragment_pdu] can't fragment the packet[%d] any more.",
               pdu->request_id());
    return kCannotSplit;
  }
  std::vector<IPmsPdu*> parts;
  // Releases the parts on every return. A part enters the vector as soon as it is created, so a
  // failure while filling it is covered too.
  struct Release {
    std::vector<IPmsPdu*>& v;
    ~Release() {
      for (IPmsPdu* p : v) p->release();
    }
  } hold{parts};
  int32_t r = 0;
  for (uint32_t i = 0; i < n; ++i) {
    IPmsPdu* part = pms_create_pdu(&r);
    if (part == nullptr) return r;
    parts.push_back(part);
    // The parts take over the request's fields but not its bindings, which move_first hands over
    // below.
    if ((r = part->assign_fields(pdu)) != 0) return r;
    // The remainder goes to the first parts, one binding each: 10 bindings in 3 parts become 4, 3
    // and 3.
    const uint32_t share = count / n + (i < count % n ? 1 : 0);
    IPmsVarBindList* l = pdu->list()->move_first(share, &r);
    if (l == nullptr) return r;
    part->set_list(l);
  }
  if (pdu->list()->count() != 0) {
    pmc_log_to(g_log_snmp, kLevelError, "%s", "[RequestSession::fragment_pdu] vb size of a fragmented packet is zero.");
    return -1;
  }
  pmc_log_to(g_log_snmp, kLevelInfo, "[RequestSession::fragment_process] packet[%d] is fragmented to %d.",
             pdu->request_id(), static_cast<int32_t>(n));
  // The first failing part ends the whole request, and the parts after it are not sent.
  for (IPmsPdu* part : parts)
    if ((r = exchange(part, target)) != 0) return r;
  // PDU still has the type of the request; the first part was overwritten by its answer and
  // supplies the answer's type.
  pdu->set_type(parts.front()->type());
  pdu->set_error_status(0);
  pdu->set_error_index(0);
  int32_t sum = 0;
  for (IPmsPdu* part : parts) {
    // The first error in part order is kept. Its index counts within the part, so the bindings of
    // the earlier parts are added: with 4 in the first part, index 2 of the second becomes 6. SUM
    // must therefore grow only after this step.
    if (pdu->error_status() == 0 && part->error_status() != 0) {
      pdu->set_error_status(part->error_status());
      pdu->set_error_index(sum + part->error_index());
    }
    IPmsVarBindList* l = part->list();
    const uint32_t k = l == nullptr ? 0 : l->count();
    sum += static_cast<int32_t>(k);
    while (l != nullptr && l->count() != 0)
      if ((r = pdu->append(l->pop_first())) != 0) return r;
  }
  // The merged list gets the same mark a single decoded answer would leave, now with the
  // recalculated index.
  pdu->list()->set_error_mark(pdu->error_status(), pdu->error_index());
  return 0;
}

// Sends one request and collects the answers of many hosts, each as a packet with a target that
// holds the sender's address. ANSWERS is set only on success, and the list is then the caller's to
// release. The request is never split: an encode that reports it too big is returned as an error.
int32_t RequestSession::send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmcPtrList** answers) {
  pmc_log_to(g_log_snmp, kLevelTrace, "[%s] enter.", "RequestSession::send_broad_cast_sync");
  if (pdu == nullptr || target == nullptr || answers == nullptr || target->address() == nullptr) return -2;
  int32_t r = open_socket(target);
  if (r == 0) r = socket_->set_broadcast(true);
  if (r != 0) return r;
  pdu->set_request_id(pms_next_request_id());
  BufferHolder buf;
  if (buf.b == nullptr) return -3;
  int32_t fitted = 0;
  if ((r = CPmsCodecRegistry::instance().encode(pdu, target, buf.b, &fitted)) != 0) return r;
  IPmcPtrList* list = pms_create_packet_list(&r);
  if (list == nullptr) return r;
  IPmcNetworkAddress* destination = target->address();
  pmc_log_to(g_log_snmp, kLevelInfo, "broad cast: timeout= %d, retries=%d, destination=%s", target->timeout_ms(),
             target->retries(), destination->text());
  std::vector<uint8_t> raw(kMaxDatagram + 1);
  int32_t result = 0;
  // Needed because a break in the receive loop leaves only that loop; without it a receive error
  // would be followed by the next retry.
  bool stop = false;
  for (int32_t attempt = 0; attempt <= target->retries() && !stop; ++attempt) {
    pmc_log_to(g_log_snmp, kLevelDebug, "broad cast: try %d.", attempt);
    if ((result = socket_->send(buf.b->start(), buf.b->length_from_start(), destination)) != 0) break;
    int64_t remaining = target->timeout_ms();
    int64_t start = now_ms();
    // The full timeout is used in each try, since the number of answers is not known beforehand.
    while (remaining > 0) {
      size_t n = 0;
      IPmcNetworkAddress* sender = nullptr;
      r = socket_->receive(raw.data(), raw.size(), static_cast<int32_t>(remaining), &n, &sender);
      if (r == kTimedOut) break;
      if (r != 0) {
        result = r;
        stop = true;
        break;
      }
      bool take = n <= kMaxDatagram && from_destination(sender, destination, true);
      // For IPX the first eight characters of both address texts must also agree, unless the
      // destination has eight zeros there, which accepts any sender.
      if (take && destination->protocol() == IPmcNetworkAddress::kIpx) {
        const std::string net(destination->text(), 8);
        take = net == "00000000" || std::strncmp(sender->text(), destination->text(), 8) == 0;
      }
      // Only answers to this request: another request's answers and
      // forged datagrams are dropped.
      if (take) {
        int32_t status = 0, id = 0;
        take = CPmsCodecRegistry::instance().peek(raw.data(), n, &status, &id, kTargetKindCommunity) == 0 &&
               id == pdu->request_id();
      }
      // Hosts answer each retry again, so a sender already in the list is skipped. Both texts come
      // from the socket's form of the address, so comparing them as text is enough.
      bool known = false;
      for (uint32_t i = 0; take && i < list->count(); ++i) {
        auto* p = static_cast<IPmsSnmpPacket*>(list->at(i));
        known = known || std::strcmp(p->target()->address()->text(), sender->text()) == 0;
      }
      if (take && !known) {
        pmc_log_to(g_log_snmp, kLevelDebug, "broad cast: receive from new address:%s", sender->text());
        IPmsSnmpPacket* answer = pms_create_packet(&r);
        IPmsSnmpTarget* t = answer == nullptr ? nullptr : pms_create_community_target(&r);
        if (t != nullptr) {
          // The packet owns the target from here on, so releasing the packet after a later failure
          // releases both.
          answer->set_target(t);
          r = t->set_address(sender);
        }
        if (r == 0) r = CPmsCodecRegistry::instance().decode(raw.data(), n, answer, kTargetKindCommunity);
        // Once appended, the packet belongs to the list and is released with it. Before that, a
        // failure must release it here.
        if (r == 0) r = list->append(answer);
        if (r != 0 && answer != nullptr) answer->release();
        result = r;
      }
      sender->release();
      const int64_t t = now_ms();
      remaining -= t - start;
      start = t;
    }
  }
  // Silence is no error: a receive timeout stays in r and does not reach RESULT, so without any
  // answer the caller gets 0 and an empty list.
  if (result != 0 && result != kTimedOut) {
    pmc_log_to(g_log_snmp, kLevelError, "broad cast: error=%d.", result);
    list->release();
    return result;
  }
  *answers = list;
  return 0;
}

}  // namespace

// fetch_add returns the value before the addition, hence the + 1. Being atomic, it gives
// concurrent callers different ids.
int32_t pms_next_request_id() { return g_request_id.fetch_add(1) + 1; }

IPmsRequestSession* pms_create_request_session(int32_t* code) {
  IPmsRequestSession* s = new (std::nothrow) RequestSession;
  set_code(code, s == nullptr ? -3 : 0);
  return s;
}

// The list releases its packets through release_packet, so releasing the list is enough.
IPmcPtrList* pms_create_packet_list(int32_t* code) { return pmc_create_ptr_list(release_packet, code); }

SessionDispatcher* SessionDispatcher::create(int32_t* code) {
  auto* d = new (std::nothrow) SessionDispatcher;
  set_code(code, d == nullptr ? -3 : 0);
  return d;
}

void SessionDispatcher::release() { delete this; }

// Either session may be missing, as each is created only when a request first needs it.
SessionDispatcher::~SessionDispatcher() {
  if (v1_ != nullptr) v1_->release();
  if (v3_ != nullptr) v3_->release();
}

// Picks the session by target class and version together; a mismatch, such as a community target
// with version kSnmpV3, gives -2. The session handed out remains the dispatcher's and must not be
// released by the caller.
int32_t SessionDispatcher::session_for(const IPmsSnmpTarget* target, IPmsRequestSession** out) {
  if (target == nullptr || out == nullptr) return -2;
  const int32_t v = target->version();
  const bool community = target->target_kind() == kTargetClassCommunity && (v == kSnmpV1 || v == kSnmpV2c);
  if (!community && !(target->target_kind() == kTargetClassV3 && v == kSnmpV3)) return -2;
  // Keeps two callers from both finding the slot empty and creating a session each.
  std::lock_guard<std::mutex> guard(lock_);
  // A reference, so the new session is stored in the member itself. When creation fails the slot
  // stays NULL and the next call tries again.
  IPmsRequestSession*& slot = community ? v1_ : v3_;
  if (slot == nullptr) {
    int32_t code = 0;
    slot = community ? pms_create_request_session(&code) : pms_create_v3_request_session(&code);
    if (slot == nullptr) return code;
  }
  *out = slot;
  return 0;
}

int32_t SessionDispatcher::send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) {
  if (pdu == nullptr || target == nullptr) return -2;
  IPmsRequestSession* s = nullptr;
  const int32_t r = session_for(target, &s);
  return r != 0 ? r : s->send_sync(pdu, target);
}

int32_t SessionDispatcher::send_sync(IPmsSnmpPacket* packet) {
  if (packet == nullptr) return -2;
  IPmsRequestSession* s = nullptr;
  // The target is only looked at here and stays in the packet. A packet without one gets -2 from
  // session_for.
  const int32_t r = session_for(packet->target(), &s);
  return r != 0 ? r : s->send_sync(packet);
}

int32_t SessionDispatcher::send_broad_cast_sync(IPmsSnmpPacket* packet, IPmcPtrList** answers) {
  pmc_log_to(g_log_snmp, kLevelTrace, "[%s] enter.", "SessionDispatcher::send_broad_cast_sync");
  // Stays -2 when an argument is missing; otherwise session_for or the session sets it. The single
  // return lets the exit trace follow every outcome.
  int32_t r = -2;
  IPmsRequestSession* s = nullptr;
  if (packet != nullptr && answers != nullptr && (r = session_for(packet->target(), &s)) == 0)
    r = s->send_broad_cast_sync(packet, answers);
  pmc_log_to(g_log_snmp, kLevelTrace, "[%s] exit.", "SessionDispatcher::send_broad_cast_sync");
  return r;
}

int32_t SessionDispatcher::send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmcPtrList** answers) {
  pmc_log_to(g_log_snmp, kLevelTrace, "[%s] enter.", "SessionDispatcher::send_broad_cast_sync");
  int32_t r = -2;
  IPmsRequestSession* s = nullptr;
  if (pdu != nullptr && target != nullptr && answers != nullptr && (r = session_for(target, &s)) == 0)
    r = s->send_broad_cast_sync(pdu, target, answers);
  pmc_log_to(g_log_snmp, kLevelTrace, "[%s] exit.", "SessionDispatcher::send_broad_cast_sync");
  return r;
}

}  // namespace pmc
