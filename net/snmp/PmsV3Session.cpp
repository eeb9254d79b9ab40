// SNMPv3 requests through Net-SNMP's single-session interface: the session
// opened from a target's user-based security values, the request PDU built
// by value kind, the answer converted back, and engine discovery that
// collects one engine per answering address.
//
// Debian's Net-SNMP keeps its configuration, user table, engine times and
// error numbers in process-wide variables, so every SNMPv3 request of the
// process runs under one lock: requests of different threads take turns.
// Net-SNMP is set up once; each request closes its session and drops the
// users, keys and engine times it made, so none outlives the request.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "net/log/PmcLog.h"
#include "net/snmp/PmsSession.h"
#include "net/sys/PmcNetworkAddress.h"

namespace pmc {

namespace {

// Counted in sub-identifiers, not bytes. It is the size of name_ and the capacity given to
// snmp_parse_oid before each name is read.
constexpr size_t kOidBuffer = 128;
// The code pms_map_snmp_error also gives for -24. discover_engines compares against it to turn
// silence into an empty list.
constexpr int32_t kTimeout = -203;

// The function-local static is built on first use, so there is no start-up order to care about.
// The mutex is not recursive: code that already holds it must call send_sync_internal or
// discover_engines, not the public methods, or the thread blocks on itself.
std::mutex& v3_lock() {
  static std::mutex m;
  return m;
}

// The volatile pointer keeps the compiler from dropping stores into memory that nothing reads
// afterwards, which is just the case for a local about to go out of scope.
void wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n-- != 0) *b++ = 0;
}

// Takes the opaque handle of an opened single session. Logging does not clear the error, so
// map_status can read the same numbers afterwards.
void log_snmp_error(void* session, const char* name) {
  int sys_errno = 0;
  int snmp_errno = 0;
  char* text = nullptr;
  snmp_sess_error(session, &sys_errno, &snmp_errno, &text);
  if (text != nullptr)
    pmc_log_to(g_log_snmp, kLevelError, "%s(): ErrNo = %d, SnmpErrNo = %d, %s", name, sys_errno, snmp_errno, text);
  else
    pmc_log_to(g_log_snmp, kLevelError, "%s(): unknown", name);
  // snmp_sess_error allocates the text and leaves it to its caller; freeing a null pointer does
  // nothing.
  std::free(text);
}

// The same for a session that did not open (the structure given to open).
void log_open_error(netsnmp_session* session, const char* name) {
  int sys_errno = 0;
  int snmp_errno = 0;
  char* text = nullptr;
  // Without an open session there is no handle for snmp_sess_error, so the error is read from the
  // structure itself.
  snmp_error(session, &sys_errno, &snmp_errno, &text);
  if (text != nullptr)
    pmc_log_to(g_log_snmp, kLevelError, "%s(): ErrNo = %d, SnmpErrNo = %d, %s", name, sys_errno, snmp_errno, text);
  else
    pmc_log_to(g_log_snmp, kLevelError, "%s(): unknown", name);
  std::free(text);
}

// Net-SNMP, set up once per process: no configuration file read (nothing
// outside the request changes what it sends), no persistent state loaded
// or saved (keys never reach a file), no MIB module parsed (identifiers
// travel as numbers).  Debian's Net-SNMP leaks part of its MIB tree on
// every initialisation, so it is not started afresh for each request;
// instead each request ends by dropping what it left (request_done).
void initialise_once() {
  // A plain flag is enough because the only caller, the NetSnmpUse constructor, already holds
  // v3_lock when it gets here.
  static bool done = false;
  if (done) return;
  done = true;
  // These switches have to be set before init_snmp, which consults them while it starts up.
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
  // A writable array, because netsnmp_config_remember takes a non-const pointer. The line is
  // queued before init_snmp so that it counts during start-up.
  static char no_mibs[] = "mibs :";
  netsnmp_config_remember(no_mibs);
  init_snmp("");
}

// What a request leaves in Net-SNMP: the users its session made (with
// their localised keys) and the engine times it learnt.  Sessions are
// closed by their owners.  The next request starts from the state right
// after initialisation.
void request_done() {
  // Takes the head of the list until none is left. usm_remove_user only unlinks the entry, so it
  // must come before usm_free_user; freed first, the entry would still be the head of the list.
  while (struct usmUser* u = usm_get_userList()) {
    usm_remove_user(u);
    usm_free_user(u);
  }
  // Drops the boots and time values learnt per engine, so the next request synchronises with its
  // agent afresh.
  free_etimelist();
}

// One SNMPv3 request's hold on Net-SNMP: every request of the process
// takes turns under one lock, because Net-SNMP's state is process-wide.
class NetSnmpUse {
 public:
  // guard_ is a member and so is locked before this body runs: the set-up happens under the lock.
  NetSnmpUse() : guard_(v3_lock()) { initialise_once(); }
  // The body runs before guard_ is destroyed, so the clean-up is still under the lock. Sessions
  // must be closed by then, which holds because they live inside functions called while this
  // object exists.
  ~NetSnmpUse() { request_done(); }
  NetSnmpUse(const NetSnmpUse&) = delete;
  NetSnmpUse& operator=(const NetSnmpUse&) = delete;
  // Set-up reports no failure, so the result is 0 in every case; callers test it before they touch
  // Net-SNMP.
  int32_t code() const { return 0; }

 private:
  std::lock_guard<std::mutex> guard_;
};

// The agent's address and port as a socket address, for checking senders.
bool destination_of(const IPmsSnmpTarget* target, sockaddr_storage* out) {
  // A false result means no usable destination: no address, text that does not parse, or a
  // protocol other than UDP over IPv4 or IPv6. Both exchange functions turn it into -2 before any
  // session is opened.
  const IPmcNetworkAddress* a = target->address();
  if (a == nullptr) return false;
  // The address's own port wins; the target's port fills in only when that is 0. With 0 in the
  // address and 161 in the target the result is 161. pms_v3_peer_name applies the same rule, so
  // the port sent to and the port checked agree.
  const uint16_t port = a->port() != 0 ? a->port() : target->port();
  std::memset(out, 0, sizeof *out);
  if (a->protocol() == IPmcNetworkAddress::kUdp) {
    auto* s = reinterpret_cast<sockaddr_in*>(out);
    s->sin_family = AF_INET;
    s->sin_port = htons(port);
    // inet_pton gives 1 only for a valid address; 0 (bad text) and -1 (bad family) both count as
    // failure.
    return inet_pton(AF_INET, a->text(), &s->sin_addr) == 1;
  }
  if (a->protocol() == IPmcNetworkAddress::kUdp6) {
    auto* s = reinterpret_cast<sockaddr_in6*>(out);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(port);
    // inet_pton refuses a zone suffix, so a text ending in "%eth0" is cut at the percent sign. The
    // zone takes no part in the later comparison of senders.
    std::string t = a->text();
    const size_t pct = t.find('%');
    if (pct != std::string::npos) t.resize(pct);
    return inet_pton(AF_INET6, t.c_str(), &s->sin6_addr) == 1;
  }
  return false;
}

// The sender of a received PDU, as Net-SNMP's UDP transports leave it at
// the start of the PDU's transport data.
const sockaddr* sender_of(const netsnmp_pdu* pdu) {
  // The length is a signed int, so the size is cast to int to keep the comparison signed. The
  // pointer handed out looks into the PDU and is valid only as long as the PDU is.
  if (pdu == nullptr || pdu->transport_data == nullptr ||
      pdu->transport_data_length < static_cast<int>(sizeof(sockaddr_in)))
    return nullptr;
  return static_cast<const sockaddr*>(pdu->transport_data);
}

// Whether FROM is DEST; with ANY_HOST only the port has to match (the
// answers of a broadcast come from the devices' own addresses).
bool same_peer(const sockaddr* from, const sockaddr_storage& dest, bool any_host) {
  // A missing sender or another address family is no match, so callers may pass the result of
  // sender_of unchecked.
  if (from == nullptr || from->sa_family != dest.ss_family) return false;
  if (from->sa_family == AF_INET) {
    const auto* f = reinterpret_cast<const sockaddr_in*>(from);
    const auto* d = reinterpret_cast<const sockaddr_in*>(&dest);
    // Both ports are in network byte order and need no conversion. For a broadcast sent to port
    // 161, an answer from port 161 of any host passes with any_host, and one from port 50000 does
    // not.
    return f->sin_port == d->sin_port && (any_host || f->sin_addr.s_addr == d->sin_addr.s_addr);
  }
  if (from->sa_family == AF_INET6) {
    const auto* f = reinterpret_cast<const sockaddr_in6*>(from);
    const auto* d = reinterpret_cast<const sockaddr_in6*>(&dest);
    return f->sin6_port == d->sin6_port &&
           (any_host || std::memcmp(&f->sin6_addr, &d->sin6_addr, sizeof f->sin6_addr) == 0);
  }
  return false;
}

// The sender's address text ("" when it has none).
std::string text_of(const sockaddr* from, uint16_t* port) {
  // INET6_ADDRSTRLEN has room for the longest IPv6 text and so for IPv4 too. The zeroed buffer
  // makes an unknown family come out as an empty text with port 0.
  char buf[INET6_ADDRSTRLEN] = {};
  *port = 0;
  if (from == nullptr) return std::string();
  if (from->sa_family == AF_INET) {
    const auto* f = reinterpret_cast<const sockaddr_in*>(from);
    inet_ntop(AF_INET, &f->sin_addr, buf, sizeof buf);
    *port = ntohs(f->sin_port);
  } else if (from->sa_family == AF_INET6) {
    const auto* f = reinterpret_cast<const sockaddr_in6*>(from);
    inet_ntop(AF_INET6, &f->sin6_addr, buf, sizeof buf);
    *port = ntohs(f->sin6_port);
  }
  return buf;
}

// What the wait loop of one exchange shares with its callback.
struct WaitState {
  // The wait loop runs as long as this is true; a callback, a failed send or a failed select
  // clears it.
  bool waiting = true;
  // Starts as an error, so success has to be stated explicitly by a callback.
  int status = STAT_ERROR;
  // Copied from the PDU just before it is sent; the callbacks match incoming messages against it.
  long reqid = 0;
  // A clone owned by this state until the exchange hands it to its caller or frees it.
  netsnmp_pdu* answer = nullptr;
  // Filled by destination_of. answer_callback compares host and port with it, broadcast_callback
  // only the port.
  sockaddr_storage dest{};
  bool check_sender = false;
  // Engine discovery: the list collecting one target per sender.
  IPmcPtrList* engines = nullptr;
  // Borrowed from the caller. Each collected target is first assigned from it, so it inherits the
  // user and the other settings, and then gets its own address and engine identifier.
  const IPmsSnmpTarget* request_target = nullptr;
  // A library code from building a discovered target. discover_engines returns it in preference to
  // the Net-SNMP status.
  int32_t code = 0;
};

// Net-SNMP forgets the pending request when this returns 1 and keeps it, with its timer and
// retries, when this returns 0. Ending the wait therefore takes both: waiting cleared and 1
// returned.
int answer_callback(int op, netsnmp_session* session, int reqid, netsnmp_pdu* pdu, void* magic) {
  auto* st = static_cast<WaitState*>(magic);
  // A report answers the message, whatever request-id its PDU carries (an
  // agent that cannot read the request cannot copy it).
  const bool report = pdu != nullptr && pdu->command == SNMP_MSG_REPORT;
  // Drops messages for other requests. A failed send passes whatever its request-id, because
  // nothing more will come for it.
  if (reqid != st->reqid && !report && op != NETSNMP_CALLBACK_OP_SEND_FAILED) return 0;
  switch (op) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE: {
      // An answer from anywhere but the asked agent is dropped and the wait
      // goes on, as for another request's answer.
      if (st->check_sender && !same_peer(sender_of(pdu), st->dest, false)) return 0;
      if (report) {
        // Turns the counter named in the report into a Net-SNMP error number. Any type but the
        // time-window one ends the wait, and the number stored in s_snmp_errno is what map_status
        // later translates.
        const int type = snmpv3_get_report_type(pdu);
        // Net-SNMP itself resends after a time-window report.
        if (type == SNMPERR_NOT_IN_TIME_WINDOW) return 1;
        st->status = STAT_ERROR;
        session->s_snmp_errno = type;
        // Clears detail text left by an earlier error, so the log does not pair it with this one.
        snmp_set_detail(nullptr);
        break;
      }
      // Net-SNMP frees the received PDU once the callback returns, so the answer must be copied to
      // outlive it.
      st->answer = snmp_clone_pdu(pdu);
      st->status = st->answer == nullptr ? STAT_ERROR : STAT_SUCCESS;
      if (st->answer == nullptr) session->s_snmp_errno = SNMPERR_MALLOC;
      break;
    }
    // Arrives only after Net-SNMP has used up the session's retries, not after each single
    // time-out.
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
      st->status = STAT_TIMEOUT;
      session->s_snmp_errno = SNMPERR_TIMEOUT;
      break;
    case NETSNMP_CALLBACK_OP_SEND_FAILED:
      st->status = STAT_ERROR;
      session->s_snmp_errno = SNMPERR_BAD_SENDTO;
      break;
    // Other operations say nothing about the answer, so the wait goes on.
    default:
      return 0;
  }
  st->waiting = false;
  return 1;
}

// Received messages return 0 even when they are used, which keeps the request pending. The normal
// end is therefore the time-out after the last retry, and discovery takes that whole time even if
// every agent answers at once.
int broadcast_callback(int op, netsnmp_session* session, int reqid, netsnmp_pdu* pdu, void* magic) {
  pmc_log_to(g_log_snmp, kLevelTrace, "[%s] enter.", "broadcast_callback");
  auto* st = static_cast<WaitState*>(magic);
  int handled = 0;
  if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE &&
      (reqid == st->reqid || pdu == nullptr || pdu->command == SNMP_MSG_REPORT)) {
    // Null for a null PDU; same_peer then fails, and the engine identifier below is not read.
    const sockaddr* from = sender_of(pdu);
    // Only answers from the agents' port count.
    if (same_peer(from, st->dest, true) && pdu->securityEngineIDLen != 0) {
      uint16_t port = 0;
      const std::string text = text_of(from, &port);
      bool known = false;
      // Retries make an agent report more than once, so senders already listed are skipped by
      // address text. Three agents that each answer the first probe and one retry send six reports
      // and give three targets.
      for (uint32_t i = 0; !known && i < st->engines->count(); ++i) {
        const auto* t = static_cast<const IPmsSnmpTarget*>(st->engines->at(i));
        known = std::strcmp(t->address()->text(), text.c_str()) == 0;
      }
      if (!known) {
        int32_t code = 0;
        IPmcNetworkAddress* a = pmc_parse_network_address(text.c_str(), port, &code);
        // From here the steps run as a chain that stops at the first failure, with its code kept.
        // The branch that sets -3 covers an object that could not be made although no code was
        // reported.
        IPmsV3Target* t = a == nullptr ? nullptr : pms_create_v3_target(&code);
        if (t != nullptr && (code = t->assign(st->request_target)) == 0 && (code = t->set_address(a)) == 0 &&
            (code = t->set_engine_id(pdu->securityEngineID, static_cast<uint32_t>(pdu->securityEngineIDLen))) == 0)
          code = st->engines->append(t);
        else if (code == 0)
          code = -3;
        // On success the list owns the target, so it is released here only after a failure. The
        // address reference made above is given up on both paths.
        if (code != 0 && t != nullptr) t->release();
        if (a != nullptr) a->release();
        // One target that cannot be built ends the whole discovery. Returning 1 also makes
        // Net-SNMP drop the request.
        if (code != 0) {
          st->code = code;
          st->waiting = false;
          st->status = STAT_ERROR;
          handled = 1;
        }
      }
    }
    // Waiting goes on so that every agent answering in time is collected.
  } else if (op == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    // The regular end of the collection: success if at least one engine is listed, a time-out
    // otherwise.
    st->waiting = false;
    if (st->engines->count() == 0) {
      st->status = STAT_TIMEOUT;
      session->s_snmp_errno = SNMPERR_TIMEOUT;
    } else {
      st->status = STAT_SUCCESS;
    }
    handled = 1;
  } else if (op == NETSNMP_CALLBACK_OP_SEND_FAILED) {
    st->waiting = false;
    st->status = STAT_ERROR;
    session->s_snmp_errno = SNMPERR_BAD_SENDTO;
    handled = 1;
  }
  pmc_log_to(g_log_snmp, kLevelTrace, "[%s] exit.", "broadcast_callback");
  return handled;
}

// Net-SNMP's synchronous exchange on one single session, with the callback
// given (answer_callback when none).  Status 0 success, 1 error, 2 time-out.
int snmp_sess_synch_response_cb(void* sessp, netsnmp_pdu* pdu, netsnmp_pdu** response, snmp_callback callback,
                                WaitState* state) {
  // The PDU is consumed on every path: Net-SNMP owns it after a successful send, and it is freed
  // here when the session is missing or the send fails. It must not be null, since its request-id
  // is read. A clone left in the state goes to the response pointer or is freed.
  netsnmp_session* ss = snmp_sess_session(sessp);
  if (response != nullptr) *response = nullptr;
  if (ss == nullptr) {
    snmp_free_pdu(pdu);
    return STAT_ERROR;
  }
  // The session is closed after this call, while the state is a local of the caller; putting the
  // old callback and pointer back keeps the session from holding on to it.
  const snmp_callback saved = ss->callback;
  void* const saved_magic = ss->callback_magic;
  ss->callback = callback != nullptr ? callback : answer_callback;
  ss->callback_magic = state;
  // Both fields are set before the send, so the callback finds valid values however early it is
  // called.
  state->waiting = true;
  state->reqid = pdu->reqid;
  // A return of 0 means the send failed and the PDU is still ours. The loop below is then skipped,
  // and the error is read from the session.
  if (snmp_sess_send(sessp, pdu) == 0) {
    snmp_free_pdu(pdu);
    state->status = STAT_ERROR;
    state->waiting = false;
  }
  while (state->waiting) {
    // Everything is rebuilt on each round, because select overwrites the set and the remaining
    // time shrinks with every pass.
    int numfds = 0;
    fd_set fds;
    FD_ZERO(&fds);
    timeval timeout{};
    timeval* tvp = &timeout;
    int block = 1;
    // Fills in the session's socket and the time left until its next retry or time-out. The flag
    // keeps Net-SNMP's unrelated alarms from shortening that time.
    snmp_sess_select_info_flags(sessp, &numfds, &fds, tvp, &block, NETSNMP_SELECT_NOALARMS);
    // With block still 1 there is no deadline pending; the null pointer then makes select wait for
    // data instead of returning at once with the zero time-out.
    if (block == 1) tvp = nullptr;
    const int count = select(numfds, &fds, nullptr, nullptr, tvp);
    if (count > 0) {
      // Reads and decodes the message and calls the callback from inside, which is where waiting
      // may be cleared.
      snmp_sess_read(sessp, &fds);
    } else if (count == 0) {
      // Net-SNMP resends if tries are left, and otherwise reports the time-out through the
      // callback.
      snmp_sess_timeout(sessp);
    } else if (errno != EINTR) {
      snmp_set_detail(std::strerror(errno));
      ss->s_snmp_errno = SNMPERR_GENERR;
      state->status = STAT_ERROR;
      state->waiting = false;
    }
  }
  // From here on the callback no longer refers to the caller's state.
  ss->callback = saved;
  ss->callback_magic = saved_magic;
  if (response != nullptr) *response = state->answer;
  else if (state->answer != nullptr) snmp_free_pdu(state->answer);
  // The clone has been handed over or freed, so the state must not keep a second pointer to it.
  state->answer = nullptr;
  return state->status;
}

// One request's Net-SNMP session and the PDU being built.
class CPmsSnmpSession {
 public:
  explicit CPmsSnmpSession(bool probe) : probe_(probe) {}
  ~CPmsSnmpSession() {
    // Still set only when the PDU was not handed over, for example after a binding that could not
    // be added.
    if (pdu_ != nullptr) snmp_free_pdu(pdu_);
    if (session_ != nullptr) snmp_sess_close(session_);
  }
  CPmsSnmpSession(const CPmsSnmpSession&) = delete;
  CPmsSnmpSession& operator=(const CPmsSnmpSession&) = delete;

  // Has to succeed before build_pdu and fields are used; on failure session_ stays null or the
  // session is closed by the destructor.
  int32_t open(const IPmsSnmpTarget* target);
  int32_t build_pdu(IPmsPdu* pdu);
  void* session() const { return session_; }
  netsnmp_session* fields() const { return snmp_sess_session(session_); }
  // Hands the built PDU over (the exchange frees it).
  netsnmp_pdu* take_pdu() {
    netsnmp_pdu* p = pdu_;
    pdu_ = nullptr;
    return p;
  }

 private:
  int32_t generate_keys(const IPmsV3Target* t, netsnmp_session* s);
  int32_t add_var(const IPmsValue* value);

  // Chosen once for the object: it makes open suppress Net-SNMP's own engine probe and build_pdu
  // make the probe message instead of converting the caller's PDU.
  bool probe_;
  void* session_ = nullptr;
  // Owned here until take_pdu.
  netsnmp_pdu* pdu_ = nullptr;
  // Scratch space for the name of the current binding: build_pdu parses into it and add_var reads
  // it, so the two must alternate.
  oid name_[kOidBuffer] = {};
  size_t name_length_ = 0;
};

// Puts the level, protocols and master keys into the session structure. These keys depend only on
// the passphrase and hash; Net-SNMP localises them to the agent's engine itself. Level 0 returns
// before any protocol is looked at, so an unset protocol does no harm there.
int32_t CPmsSnmpSession::generate_keys(const IPmsV3Target* t, netsnmp_session* s) {
  switch (t->security_level()) {
    case 0: s->securityLevel = SNMP_SEC_LEVEL_NOAUTH; return 0;
    case 1: s->securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV; break;
    case 2: s->securityLevel = SNMP_SEC_LEVEL_AUTHPRIV; break;
    default: return -2;
  }
  if (t->auth_protocol() == 1) {
    s->securityAuthProto = usmHMACMD5AuthProtocol;
    s->securityAuthProtoLen = USM_AUTH_PROTO_MD5_LEN;
  } else if (t->auth_protocol() == 2) {
    s->securityAuthProto = usmHMACSHA1AuthProtocol;
    s->securityAuthProtoLen = USM_AUTH_PROTO_SHA_LEN;
  } else {
    return -2;
  }
  // With an empty passphrase the length stays 0 and no key is made.
  s->securityAuthKeyLen = 0;
  if (*t->auth_pass() != '\0') {
    // The length goes in as the capacity of the buffer and comes back as the size of the key: 16
    // bytes for MD5, 20 for SHA-1. Net-SNMP refuses passphrases shorter than eight characters,
    // which ends in -200 here.
    s->securityAuthKeyLen = sizeof s->securityAuthKey;
    if (generate_Ku(s->securityAuthProto, static_cast<u_int>(s->securityAuthProtoLen),
                    reinterpret_cast<const u_char*>(t->auth_pass()), std::strlen(t->auth_pass()),
                    s->securityAuthKey, &s->securityAuthKeyLen) != SNMPERR_SUCCESS) {
      pmc_log_to(g_log_snmp, kLevelError, "%s(): unknown", "generate_Ku");
      return -200;
    }
  }
  // Privacy needs authentication in SNMPv3, so its settings come only after the authentication
  // part has succeeded.
  if (s->securityLevel != SNMP_SEC_LEVEL_AUTHPRIV) return 0;
  if (t->priv_protocol() == 1) {
    s->securityPrivProto = usmDESPrivProtocol;
    s->securityPrivProtoLen = USM_PRIV_PROTO_DES_LEN;
  } else if (t->priv_protocol() == 2) {
    s->securityPrivProto = usmAESPrivProtocol;
    s->securityPrivProtoLen = USM_PRIV_PROTO_AES_LEN;
  } else {
    return -2;
  }
  s->securityPrivKeyLen = 0;
  if (*t->priv_pass() != '\0') {
    // The privacy key is made with the authentication protocol's hash.
    s->securityPrivKeyLen = sizeof s->securityPrivKey;
    if (generate_Ku(s->securityAuthProto, static_cast<u_int>(s->securityAuthProtoLen),
                    reinterpret_cast<const u_char*>(t->priv_pass()), std::strlen(t->priv_pass()),
                    s->securityPrivKey, &s->securityPrivKeyLen) != SNMPERR_SUCCESS) {
      pmc_log_to(g_log_snmp, kLevelError, "%s(): unknown", "generate_Ku");
      return -200;
    }
  }
  return 0;
}

// Fills a local session structure and lets Net-SNMP copy it. The name, context, peer and engine
// strings are lent through pointers, so they have to live until snmp_sess_open returns and are not
// needed afterwards.
int32_t CPmsSnmpSession::open(const IPmsSnmpTarget* target) {
  const IPmsV3Target* t = pms_v3_of(target);
  if (t == nullptr || target->version() != kSnmpV3) return -2;
  std::string peer;
  if (const int32_t r = pms_v3_peer_name(target, &peer); r != 0) return r;
  netsnmp_session s;
  snmp_sess_init(&s);
  s.version = SNMP_VERSION_3;
  s.retries = target->retries();
  // Net-SNMP counts in microseconds: 1500 ms becomes 1500000. The cast comes first so that the
  // product is computed as a long.
  s.timeout = static_cast<long>(target->timeout_ms()) * 1000L;
  std::string name = t->user();
  std::string context = t->context();
  s.securityName = &name[0];
  s.securityNameLen = name.size();
  s.securityModel = USM_SEC_MODEL_NUMBER;
  int32_t r = generate_keys(t, &s);
  if (r == 0) {
    if (!context.empty()) {
      s.contextName = &context[0];
      s.contextNameLen = context.size();
    }
    s.peername = &peer[0];
    // With a known identifier Net-SNMP can address the engine directly; without one it has to ask
    // the agent for it first. read_into stores the identifier in the target, so a later request to
    // it can take the shorter way.
    const IPmcOctetString* engine = t->engine_id();
    std::string id;
    if (engine != nullptr && engine->length() != 0) {
      id.assign(reinterpret_cast<const char*>(engine->data()), engine->length());
      s.securityEngineID = reinterpret_cast<u_char*>(&id[0]);
      s.securityEngineIDLen = id.size();
    }
    if (probe_) s.flags |= SNMP_FLAGS_DONT_PROBE;
    session_ = snmp_sess_open(&s);
    if (session_ == nullptr) {
      log_open_error(&s, "snmp_open");
      // The general code -200 says little about a session that did not open, so it is reported as
      // an unusable target. More specific codes pass unchanged.
      r = pms_map_snmp_error(s.s_snmp_errno);
      if (r == -200) r = -2;
    }
  }
  // Reached after success and after failure alike. It must follow snmp_sess_open, which copies the
  // keys from this structure.
  wipe(s.securityAuthKey, sizeof s.securityAuthKey);
  wipe(s.securityPrivKey, sizeof s.securityPrivKey);
  return r;
}

// Appends one value to pdu_ under the name in name_. Most kinds go through snmp_add_var, which
// takes a type letter and the value as text; null values and byte strings have their own calls.
int32_t CPmsSnmpSession::add_var(const IPmsValue* value) {
  const uint32_t tag = value->tag();
  int rc = 0;
  auto add_text = [&](char type, const std::string& text) {
    return snmp_add_var(pdu_, name_, name_length_, type, text.c_str());
  };
  switch (tag) {
    case kTagNull:
      return snmp_add_null_var(pdu_, name_, name_length_) == nullptr ? -3 : 0;
    case kTagOid: {
      // as_oid is not a const method, hence the cast. The leading dot added below marks the
      // identifier as absolute, so Net-SNMP does not put a prefix before it.
      const char* text = const_cast<IPmsValue*>(value)->as_oid()->text();
      rc = add_text('o', std::string(".") + text);
      break;
    }
    case kTagOctetString:
    case kTagOpaque: {
      // The bytes go as they are: text forms would stop at a zero byte.
      uint32_t n = 0;
      const uint8_t* b = value->bytes(&n, nullptr);
      // Gives the call a valid address when bytes() hands back no pointer.
      static const uint8_t kEmpty = 0;
      return snmp_pdu_add_variable(pdu_, name_, name_length_, tag == kTagOpaque ? ASN_OPAQUE : ASN_OCTET_STR,
                                   b != nullptr ? b : &kEmpty, n) == nullptr
                 ? -3
                 : 0;
    }
    case kTagInteger: rc = add_text('i', std::to_string(value->as_int32(nullptr))); break;
    case kTagCounter32: rc = add_text('c', std::to_string(value->as_uint32(nullptr))); break;
    case kTagGauge32: rc = add_text('u', std::to_string(value->as_uint32(nullptr))); break;
    case kTagTimeTicks: rc = add_text('t', std::to_string(value->as_uint32(nullptr))); break;
    case kTagCounter64: {
      // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
      // undefined. High 1 and low 5 give 4294967301.
      const uint64_t v = (static_cast<uint64_t>(value->high(nullptr)) << 32) | value->low(nullptr);
      rc = add_text('C', std::to_string(v));
      break;
    }
    case kTagIpAddress: {
      // The text is a new reference: it has to outlive the call that reads it and is released
      // right after.
      IPmcOctetString* text = value->as_text(nullptr);
      rc = text == nullptr ? SNMPERR_MALLOC : add_text('a', text->text());
      if (text != nullptr) text->release();
      break;
    }
    // Kinds without a case, such as the noSuchObject markers of an answer, cannot be sent.
    default:
      return -5;
  }
  if (rc != 0) {
    pmc_log_to(g_log_snmp, kLevelError, "%s(): unknown", "snmp_add_var");
    return pms_map_snmp_error(rc);
  }
  return 0;
}

// Needs an open session. After a failure the partly built PDU stays in pdu_ and is freed by the
// destructor, so the error returns need no clean-up.
int32_t CPmsSnmpSession::build_pdu(IPmsPdu* pdu) {
  if (probe_) {
    // An empty GET without security: the agent answers with a report that
    // carries its engine identifier.
    pdu_ = snmp_pdu_create(SNMP_MSG_GET);
    if (pdu_ == nullptr) {
      log_snmp_error(session_, "snmpv3_build_probe_pdu");
      return -3;
    }
    pdu_->version = SNMP_VERSION_3;
    // On the heap because snmp_free_pdu frees the security name; a literal or a member would not
    // do.
    pdu_->securityName = static_cast<char*>(calloc(1, 1));
    pdu_->securityNameLen = 0;
    pdu_->securityModel = USM_SEC_MODEL_NUMBER;
    pdu_->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    // The wait compares this number with the one in the answer, so it has to be set before the PDU
    // is sent.
    pdu_->reqid = pdu->request_id();
    pdu_->msgid = pdu->request_id();
    return 0;
  }
  int command = 0;
  switch (pdu->type()) {
    case kPduGet: command = SNMP_MSG_GET; break;
    case kPduGetNext: command = SNMP_MSG_GETNEXT; break;
    case kPduSet: command = SNMP_MSG_SET; break;
    case kPduTrap: command = SNMP_MSG_TRAP2; break;
    // The other kinds are answers or need fields no caller fills.
    default: return -5;
  }
  pdu_ = snmp_pdu_create(command);
  if (pdu_ == nullptr) {
    log_snmp_error(session_, "snmp_pdu_create");
    return -3;
  }
  pdu_->reqid = pdu->request_id();
  const IPmsVarBindList* list = pdu->list();
  // A PDU without a list goes out with no bindings; a binding that lacks its name or value fails
  // the whole request.
  for (uint32_t i = 0; list != nullptr && i < list->count(); ++i) {
    const IPmsVarBind* b = list->at(i);
    if (b == nullptr || b->name() == nullptr || b->value() == nullptr) return -2;
    const std::string text = std::string(".") + b->name()->as_oid()->text();
    // snmp_parse_oid takes this as the capacity and returns the length used. Without the reset, a
    // name of nine parts would leave room for only nine in the next one.
    name_length_ = kOidBuffer;
    if (snmp_parse_oid(text.c_str(), name_, &name_length_) == nullptr) {
      pmc_log_to(g_log_snmp, kLevelError, "%s(): unknown", "snmp_parse_oid");
      return -2;
    }
    if (const int32_t r = add_var(b->value()); r != 0) return r;
  }
  return 0;
}

// Converts one Net-SNMP answer into the library's PDU and target.
class CPmsSnmpResponse {
 public:
  // Takes ownership of the answer; the destructor frees it.
  explicit CPmsSnmpResponse(netsnmp_pdu* answer) : answer_(answer) {}
  ~CPmsSnmpResponse() {
    if (answer_ != nullptr) snmp_free_pdu(answer_);
  }
  CPmsSnmpResponse(const CPmsSnmpResponse&) = delete;
  CPmsSnmpResponse& operator=(const CPmsSnmpResponse&) = delete;
  int32_t read_into(IPmsPdu* pdu, IPmsSnmpTarget* target) const;

 private:
  static int32_t value_of(const netsnmp_variable_list* v, IPmsValue** out);
  netsnmp_pdu* answer_;
};

// On success the caller owns the new value. A type the library has no kind for gives -10, which
// fails the whole answer.
int32_t CPmsSnmpResponse::value_of(const netsnmp_variable_list* v, IPmsValue** out) {
  uint32_t tag = 0;
  switch (v->type) {
    case ASN_INTEGER: tag = kTagInteger; break;
    case ASN_OCTET_STR:
    case ASN_PRIV_IMPLIED_OCTET_STR: tag = kTagOctetString; break;
    case ASN_NULL: tag = kTagNull; break;
    case ASN_OBJECT_ID: tag = kTagOid; break;
    case ASN_IPADDRESS: tag = kTagIpAddress; break;
    case ASN_COUNTER: tag = kTagCounter32; break;
    case ASN_GAUGE: tag = kTagGauge32; break;
    case ASN_TIMETICKS: tag = kTagTimeTicks; break;
    case ASN_OPAQUE: tag = kTagOpaque; break;
    case ASN_COUNTER64: tag = kTagCounter64; break;
    case SNMP_NOSUCHOBJECT: tag = kTagNoSuchObject; break;
    case SNMP_NOSUCHINSTANCE: tag = kTagNoSuchInstance; break;
    case SNMP_ENDOFMIBVIEW: tag = kTagEndOfMibView; break;
    default: return -10;
  }
  int32_t code = 0;
  if (tag == kTagOid) {
    std::string text;
    // val_len counts bytes. With 8-byte elements, 80 bytes are 10 sub-identifiers.
    const size_t n = v->val_len / sizeof(oid);
    for (size_t i = 0; i < n; ++i) {
      if (i != 0) text += '.';
      text += std::to_string(static_cast<uint32_t>(v->val.objid[i]));
    }
    *out = pms_create_oid(text.c_str(), &code);
    return *out == nullptr ? code : 0;
  }
  IPmsValue* value = pms_create_value(tag, &code);
  if (value == nullptr) return code;
  switch (tag) {
    case kTagInteger: code = value->set_int32(static_cast<int32_t>(*v->val.integer)); break;
    // Net-SNMP holds 32-bit readings in a long: the low 32 bits are the value.
    case kTagCounter32:
    case kTagGauge32:
    case kTagTimeTicks: code = value->set_uint32(static_cast<uint32_t>(*v->val.integer)); break;
    case kTagCounter64:
      // Net-SNMP keeps the two halves in separate fields, and each may be wider than 32 bits,
      // hence the casts.
      code = value->set_high(static_cast<uint32_t>(v->val.counter64->high));
      if (code == 0) code = value->set_low(static_cast<uint32_t>(v->val.counter64->low));
      break;
    case kTagOctetString:
    case kTagOpaque:
    case kTagIpAddress: code = value->set_bytes(v->val.string, static_cast<uint32_t>(v->val_len)); break;
    // Nulls and the three exception markers are complete with their tag alone.
    default: break;
  }
  if (code != 0) {
    // The value has not been handed out yet, so it must be released here.
    value->release();
    return code;
  }
  *out = value;
  return 0;
}

// Updates the target first and the PDU last. If a binding cannot be converted, the PDU still has
// its old list, type and status, but the target may already carry the new engine identifier and
// responder.
int32_t CPmsSnmpResponse::read_into(IPmsPdu* pdu, IPmsSnmpTarget* target) const {
  IPmsV3Target* t = pms_v3_of(target);
  if (answer_->version != SNMP_VERSION_3 || t == nullptr) return -2;
  int32_t level = 0;
  switch (answer_->securityLevel) {
    case SNMP_SEC_LEVEL_NOAUTH: level = 0; break;
    case SNMP_SEC_LEVEL_AUTHNOPRIV: level = 1; break;
    case SNMP_SEC_LEVEL_AUTHPRIV: level = 2; break;
    default: return -2;
  }
  (void)level;  // the request's own level stays: the answer only echoes it
  t->set_version(kSnmpV3);
  // An answer without an identifier leaves the stored one alone.
  if (answer_->securityEngineIDLen != 0)
    t->set_engine_id(answer_->securityEngineID, static_cast<uint32_t>(answer_->securityEngineIDLen));
  if (const sockaddr* from = sender_of(answer_); from != nullptr) {
    uint16_t port = 0;
    const std::string text = text_of(from, &port);
    // Text that does not parse gives no address, and the responder stays as it was; this does not
    // fail the answer.
    IPmcNetworkAddress* a = pmc_parse_network_address(text.c_str(), port, nullptr);
    if (a != nullptr) {
      t->set_responder(a);
      a->release();
    }
  }

  int32_t code = 0;
  IPmsVarBindList* list = pms_create_varbind_list(&code);
  if (list == nullptr) return code;
  for (const netsnmp_variable_list* v = answer_->variables; v != nullptr; v = v->next_variable) {
    std::string text;
    for (size_t i = 0; i < v->name_length; ++i) {
      if (i != 0) text += '.';
      text += std::to_string(static_cast<uint32_t>(v->name[i]));
    }
    IPmsValue* name = pms_create_oid(text.c_str(), &code);
    IPmsValue* value = nullptr;
    // A successful add hands both objects to the list. If add fails, both are released here; if
    // only the value could not be converted, just the name exists and the second branch releases
    // it.
    if (name != nullptr && (code = value_of(v, &value)) == 0 && (code = list->add(name, value)) != 0) {
      name->release();
      value->release();
    } else if (name != nullptr && code != 0) {
      name->release();
    }
    if (code != 0) {
      list->release();
      return code;
    }
  }
  // From here nothing can fail. The list now belongs to the PDU, and the pointer is used once more
  // below to mark the failing binding.
  pdu->set_list(list);
  // Stays -1 for a command the library has no kind for.
  int32_t type = -1;
  switch (answer_->command) {
    case SNMP_MSG_GET: type = kPduGet; break;
    case SNMP_MSG_GETNEXT: type = kPduGetNext; break;
    case SNMP_MSG_RESPONSE: type = kPduResponse; break;
    case SNMP_MSG_SET: type = kPduSet; break;
    case SNMP_MSG_GETBULK: type = kPduGetBulk; break;
    case SNMP_MSG_INFORM: type = kPduInform; break;
    case SNMP_MSG_TRAP2: type = kPduTrap; break;
    case SNMP_MSG_REPORT: type = kPduReport; break;
    default: break;
  }
  pdu->set_type(type);
  pdu->set_request_id(static_cast<int32_t>(answer_->reqid));
  // SNMP defines the error statuses 0 to 18. Others are folded into 100: 5 stays 5, while 19 and
  // -1 both become 100.
  const long status = answer_->errstat >= 0 && answer_->errstat <= 18 ? answer_->errstat : 100;
  pdu->set_error_status(static_cast<int32_t>(status));
  pdu->set_error_index(static_cast<int32_t>(answer_->errindex));
  // The index has a meaning only together with an error, so the mark gets 0 when the status is 0.
  list->set_error_mark(static_cast<int32_t>(status), status != 0 ? static_cast<int32_t>(answer_->errindex) : 0);
  // An error status sent by the agent is not a failure of the exchange: the result is 0, and
  // callers must look at the PDU's error status as well.
  return 0;
}

// Call it while the session is still open: for errors it fetches the number that a callback or
// Net-SNMP itself left there.
int32_t map_status(int status, void* session) {
  if (status == STAT_SUCCESS) return 0;
  if (status == STAT_TIMEOUT) return kTimeout;
  int sys_errno = 0;
  int snmp_errno = 0;
  char* text = nullptr;
  snmp_sess_error(session, &sys_errno, &snmp_errno, &text);
  std::free(text);
  return pms_map_snmp_error(snmp_errno);
}

// One exchange; Net-SNMP is running for the thread.
int32_t send_sync_internal(IPmsPdu* pdu, IPmsSnmpTarget* target) {
  // The caller must hold a NetSnmpUse. The lock is not taken here, so that broadcast can run many
  // exchanges under a single hold.
  if (pdu == nullptr || target == nullptr) return -2;
  // A fresh number for each exchange, so a late answer to an earlier one does not match.
  pdu->set_request_id(pms_next_request_id());
  CPmsSnmpSession session(false);
  WaitState state;
  state.check_sender = destination_of(target, &state.dest);
  if (!state.check_sender) return -2;
  int32_t r = session.open(target);
  if (r == 0) r = session.build_pdu(pdu);
  if (r != 0) return r;
  netsnmp_pdu* answer = nullptr;
  const int status = snmp_sess_synch_response_cb(session.session(), session.take_pdu(), &answer, nullptr, &state);
  if (status != STAT_SUCCESS) log_snmp_error(session.session(), "snmp_synch_response");
  r = map_status(status, session.session());
  // Success without an answer would leave the caller's PDU as it was sent, so it is reported as an
  // error.
  if (status == STAT_SUCCESS && answer == nullptr) r = -204;
  if (answer != nullptr) {
    const CPmsSnmpResponse response(answer);
    const int32_t c = response.read_into(pdu, target);
    // The first failure wins; a conversion error shows only if the exchange itself succeeded.
    if (r == 0) r = c;
  }
  return r;
}

// Given to the engine lists as their element release, so releasing a list also releases its
// targets.
void release_target(void* p) { static_cast<IPmsSnmpTarget*>(p)->release(); }

// The caller must hold a NetSnmpUse and keeps ownership of the list, which may be partly filled
// when an error is returned.
int32_t discover_engines(IPmsSnmpTarget* target, IPmcPtrList* engines) {
  if (target == nullptr || engines == nullptr) return -2;
  // Serves only to carry the request-id into build_pdu, so it can go as soon as the message is
  // built.
  IPmsPdu* probe = pms_create_pdu(nullptr);
  if (probe == nullptr) return -3;
  probe->set_request_id(pms_next_request_id());
  CPmsSnmpSession session(true);
  WaitState state;
  int32_t r = destination_of(target, &state.dest) ? 0 : -2;
  if (r == 0) r = session.open(target);
  if (r == 0) r = session.build_pdu(probe);
  probe->release();
  if (r != 0) return r;
  // Net-SNMP would otherwise find the engine itself before sending, and
  // only the first agent's report would reach the callback.
  session.fields()->flags |= SNMP_FLAGS_DONT_PROBE;
  state.engines = engines;
  state.request_target = target;
  const int status =
      snmp_sess_synch_response_cb(session.session(), session.take_pdu(), nullptr, broadcast_callback, &state);
  // Checked first, because a target that could not be built leaves no matching error number in the
  // session.
  if (state.code != 0) return state.code;
  if (status != STAT_SUCCESS) log_snmp_error(session.session(), "snmp_sess_synch_response_cb");
  r = map_status(status, session.session());
  // Nobody answering is an empty list, not a failure.
  return r == kTimeout ? 0 : r;
}

class v3RequestSession final : public IPmsRequestSession {
 public:
  // The object deletes itself, so it must come from new and must not be used after this call.
  void release() override { delete this; }
  int32_t send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) override {
    pmc_log_to(g_log_snmp, kLevelTrace, "[%s] enter.", "v3RequestSession::send_sync(IPmsSnmpPacket*)");
    int32_t r = -2;
    if (pdu != nullptr && target != nullptr) {
      // This scope ends the hold on Net-SNMP before the exit trace is written. Null arguments skip
      // it and do not wait for the lock.
      const NetSnmpUse use;
      r = use.code() != 0 ? use.code() : send_sync_internal(pdu, target);
    }
    pmc_log_to(g_log_snmp, kLevelTrace, "[%s] exit.", "v3RequestSession::send_sync(IPmsSnmpPacket*)");
    return r;
  }
  int32_t send_sync(IPmsSnmpPacket* packet) override {
    if (packet == nullptr) return -2;
    // The packet gets both parts back whatever the result, so it is complete again after a failure
    // too. A missing part makes the inner call return -2.
    IPmsPdu* pdu = packet->take_pdu();
    IPmsSnmpTarget* target = packet->take_target();
    const int32_t r = send_sync(pdu, target);
    packet->set_pdu(pdu);
    packet->set_target(target);
    return r;
  }
  int32_t send_broad_cast_sync(IPmsSnmpPacket* packet, IPmcPtrList** answers) override {
    const char* name = "v3RequestSession::send_broad_cast_sync(IPmsSnmpPacket*, IPmsSnmpPacketList**)";
    pmc_log_to(g_log_snmp, kLevelTrace, "[%s] enter.", name);
    int32_t r = -2;
    if (packet != nullptr) {
      IPmsPdu* pdu = packet->take_pdu();
      IPmsSnmpTarget* target = packet->take_target();
      r = broadcast(pdu, target, answers);
      packet->set_pdu(pdu);
      packet->set_target(target);
    }
    pmc_log_to(g_log_snmp, kLevelTrace, "[%s] exit.", name);
    return r;
  }
  int32_t send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmcPtrList** answers) override {
    const char* name = "v3RequestSession::send_broad_cast_sync(IPmsPdu*, IPmsSnmpTarget*, IPmsSnmpPacketList**)";
    pmc_log_to(g_log_snmp, kLevelTrace, "[%s] enter.", name);
    const int32_t r = broadcast(pdu, target, answers);
    pmc_log_to(g_log_snmp, kLevelTrace, "[%s] exit.", name);
    return r;
  }
  int32_t reserved() override { return -5; }

 private:
  // Works in two steps: a probe finds the engines, then the request goes to each of them in turn
  // as an ordinary exchange. The user's keys are localised per engine, so one secured message
  // could not serve them all. The lock is held throughout, so slow agents delay other SNMPv3
  // requests.
  static int32_t broadcast(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmcPtrList** answers) {
    if (pdu == nullptr || target == nullptr || answers == nullptr) return -2;
    const NetSnmpUse use;
    if (use.code() != 0) return use.code();
    int32_t r = 0;
    IPmcPtrList* engines = pmc_create_ptr_list(release_target, &r);
    if (engines == nullptr) return r;
    if ((r = discover_engines(target, engines)) != 0) {
      engines->release();
      return r;
    }
    IPmcPtrList* list = pms_create_packet_list(&r);
    if (list == nullptr) {
      engines->release();
      return r;
    }
    for (uint32_t i = 0; r == 0 && i < engines->count(); ++i) {
      // The cast fits because broadcast_callback adds only SNMPv3 targets to this list.
      auto* engine = static_cast<IPmsV3Target*>(engines->at(i));
      // Each exchange overwrites its PDU and target with the answer, so every engine gets its own
      // copies and the caller's originals stay as they were.
      IPmsSnmpTarget* t = target->clone(&r);
      IPmsPdu* p = t == nullptr ? nullptr : pdu->clone(&r);
      IPmsV3Target* v3 = pms_v3_of(t);
      if (p != nullptr && v3 != nullptr && (r = v3->set_address(engine->address())) == 0 &&
          (r = v3->set_engine_id(engine->engine_id()->data(), engine->engine_id()->length())) == 0)
        r = send_sync_internal(p, t);
      IPmsSnmpPacket* packet = r == 0 ? pms_create_packet(&r) : nullptr;
      if (packet != nullptr) {
        packet->set_pdu(p);
        packet->set_target(t);
        // The packet now owns both objects; the null pointers keep the releases below from
        // touching them.
        p = nullptr;
        t = nullptr;
        // A packet the list did not accept still belongs to this function, and its release also
        // covers the PDU and target.
        if ((r = list->append(packet)) != 0) packet->release();
      }
      if (p != nullptr) p->release();
      if (t != nullptr) t->release();
      // An engine that does not answer or refuses the user is skipped.
      if (r == -250 || r == -214 || r == -204 || r == -203) r = 0;
    }
    engines->release();
    // Any code not forgiven above ends the loop and discards the answers already collected; the
    // caller's pointer is then left unwritten. With no engines found, the result is an empty list
    // and 0.
    if (r != 0) {
      list->release();
      return r;
    }
    *answers = list;
    return 0;
  }
};

}  // namespace

int32_t pms_map_snmp_error(int32_t e) {
  switch (e) {
    case 0: return 0;
    case -66: return -10;
    case -64: case -50: case -49: case -48: case -47: case -41: case -38: case -31: case -29: case -13: case -11:
      return -250;
    case -62: return -3;
    case -61: case -60: case -59: case -58: case -57: case -56: case -45: case -28: case -27: case -23: case -19:
    case -17: case -14: case -5: case -4: case -3:
      return -2;
    case -46: case -44: case -43: case -42: case -37: case -36: case -35: case -34: case -33: case -30:
      return -214;
    case -32: case -25: return -204;
    case -24: return -203;
    case -12: return -205;
    // Numbers without a case, -1 for example, become the general code -200, which
    // CPmsSnmpSession::open turns into -2.
    default: return -200;
  }
}

int32_t pms_v3_peer_name(const IPmsSnmpTarget* target, std::string* peer) {
  if (target == nullptr || peer == nullptr || target->address() == nullptr) return -2;
  const IPmcNetworkAddress* a = target->address();
  const uint16_t port = a->port() != 0 ? a->port() : target->port();
  // Room for the separator, five digits and the end mark: ":65535" takes 7 bytes.
  char buf[16] = {};
  switch (a->protocol()) {
    case IPmcNetworkAddress::kUdp6:
      *peer = std::string("udp6:[") + a->text() + "]";
      std::snprintf(buf, sizeof buf, ":%u", port);
      break;
    case IPmcNetworkAddress::kUdp:
      *peer = a->text();
      std::snprintf(buf, sizeof buf, ":%u", port);
      break;
    case IPmcNetworkAddress::kIpx:
      *peer = std::string("ipx:") + a->text();
      std::snprintf(buf, sizeof buf, "/%u", port);
      break;
    default: return -2;
  }
  // Port 0 means that neither the address nor the target names one; the suffix is left off and the
  // choice falls to Net-SNMP's default.
  if (port != 0) *peer += buf;
  return 0;
}

// Takes the lock itself, so it must not be called while a NetSnmpUse exists in the same thread.
// The list is handed out only on success, and the caller releases it.
int32_t pms_v3_discover_engines(IPmsSnmpTarget* target, IPmcPtrList** engines) {
  if (target == nullptr || engines == nullptr) return -2;
  const NetSnmpUse use;
  if (use.code() != 0) return use.code();
  int32_t r = 0;
  IPmcPtrList* list = pmc_create_ptr_list(release_target, &r);
  if (list == nullptr) return r;
  if ((r = discover_engines(target, list)) != 0) {
    list->release();
    return r;
  }
  *engines = list;
  return 0;
}

IPmsRequestSession* pms_create_v3_request_session(int32_t* code) {
  // The non-throwing new turns lack of memory into a null result with code -3; the code pointer
  // may be null.
  IPmsRequestSession* s = new (std::nothrow) v3RequestSession;
  if (code != nullptr) *code = s == nullptr ? -3 : 0;
  return s;
}

}  // namespace pmc
