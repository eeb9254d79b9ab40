// The request object over the session dispatcher.
#include "net/snmp/PmcGetData.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/log/PmcConfig.h"
#include "net/snmp/PmsObjects.h"
#include "net/snmp/PmsSession.h"
#include "net/sys/PmcNetworkAddress.h"
#include "net/sys/PmcTransport.h"

namespace pmc {

namespace {

// Builds SNMP requests from a PDU, a target and a network address and sends them through
// SessionDispatcher. init creates the three parts, add_oid and add_oid_value fill the PDU, and the
// get calls, set or walk send it; before init they answer -2. The answer lands in the same PDU,
// from which the results are read. CPmcFindDeviceSnmp wraps a CPmcGetData and sends the same parts
// as a broadcast. The functions at the end create these objects and read the SNMPv3 defaults and
// the agent port from the configuration.
constexpr size_t kCommunityField = 256;
// The text get_text can hand over, without its terminator; the caller's buffer therefore needs 256
// bytes.
constexpr size_t kTextLimit = 255;
constexpr int32_t kUdpMaxSize = 1400;
constexpr int32_t kOtherMaxSize = 546;
constexpr int32_t kStatusNoSuchName = 2;
constexpr int32_t kStatusNoAccess = 6;

// Takes void* to fit the pointer list. The cast is right only while the list holds pointers stored
// as IPmsPdu*, as walk appends them.
void release_pdu(void* p) { static_cast<IPmsPdu*>(p)->release(); }

// Whether identifier B comes after A in the agent's order: sub-identifier
// by sub-identifier as numbers (the text order puts 1.10 before 1.9).
bool comes_after(const char* a, const char* b) {
  while (true) {
    // When A ends first, any longer B comes after it, as 1.3.6 does after 1.3. Equal identifiers
    // give false, so the order is strict.
    if (*a == '\0') return *b != '\0';
    if (*b == '\0') return false;
    char* ea = nullptr;
    char* eb = nullptr;
    const unsigned long x = std::strtoul(a, &ea, 10);
    const unsigned long y = std::strtoul(b, &eb, 10);
    if (x != y) return y > x;
    // Steps over one dot or stays on the terminator, so both texts have to be plain dotted
    // numbers.
    a = *ea == '.' ? ea + 1 : ea;
    b = *eb == '.' ? eb + 1 : eb;
  }
}

class CPmcGetData final : public IPmcGetData {
 public:
  CPmcGetData() {
    const std::string c = pmc_config().get(kConfigCommunity, kDefaultCommunity);
    set_community(c.c_str());
  }
  void release() override { delete this; }
  void set_community(const char* community) override {
    // A null leaves the present community in place, at first the configured one.
    if (community == nullptr) return;
    // Kept whole up to the field's size; a longer text is cut rather than
    // overrunning it.
    std::strncpy(community_, community, kCommunityField - 1);
    community_[kCommunityField - 1] = '\0';
  }
  int32_t init(const char* address, int32_t protocol, uint16_t port, int32_t version, const char* user,
               int32_t level, int32_t auth, int32_t priv, const char* auth_pass, const char* priv_pass,
               const char* context, int32_t timeout_ms, int32_t retries, int32_t max_size) override {
    // Tested before anything is freed, so a null address leaves an earlier request as it was.
    if (address == nullptr) return -2;
    int32_t code = 0;
    // A second init starts afresh: the old PDU goes, together with the identifiers added to it.
    free_parts();
    address_ = pmc_create_network_address(&code);
    if (address_ == nullptr) return code;
    // Port 0 asks for the configured agent port.
    if (port == 0) port = pms_agent_port();
    if ((code = address_->set(address, protocol, port)) != 0) return code;
    const bool udp = protocol == IPmcNetworkAddress::kUdp || protocol == IPmcNetworkAddress::kUdp6;
    const int32_t limit = udp ? kUdpMaxSize : kOtherMaxSize;
    // A size that is missing or too large becomes the limit: over UDP, 0 and 1500 both turn into
    // 1400, while 500 is kept.
    if (max_size <= 0 || max_size > limit) max_size = limit;
    version_ = version;
    if (version == kSnmpV3) {
      IPmsV3Target* t = pms_create_v3_target(&code);
      if (t == nullptr) return code;
      // Stored before the setters run, so that a failure below leaves the target owned by this
      // object, and free_parts releases it.
      target_ = t;
      t->set_timeout_ms(timeout_ms);
      t->set_retries(retries);
      t->set_version(kSnmpV3);
      if ((code = t->set_address(address_)) != 0) return code;
      // A value the caller leaves out is the configured one.
      const PmsUsmDefaults d = pms_usm_defaults();
      t->set_user(user != nullptr ? user : d.user.c_str());
      t->set_security_level(level);
      t->set_auth_protocol(auth);
      t->set_priv_protocol(priv);
      t->set_auth_pass(auth_pass != nullptr ? auth_pass : d.auth_pass.c_str());
      t->set_priv_pass(priv_pass != nullptr ? priv_pass : d.priv_pass.c_str());
      t->set_context(context != nullptr ? context : d.context.c_str());
    } else {
      IPmsCommunityTarget* t = pms_create_community_target(&code);
      if (t == nullptr) return code;
      target_ = t;
      t->set_timeout_ms(timeout_ms);
      t->set_retries(retries);
      // Every community request of the library goes out as SNMPv1, whatever
      // community version the caller named.
      t->set_version(kSnmpV1);
      // Uses community_ as it stands now, so a caller's own community has to be set before init.
      if ((code = t->set_community(community_)) != 0) return code;
      if ((code = t->set_address(address_)) != 0) return code;
    }
    target_->set_max_size(max_size);
    // Made last, so after any earlier failure pdu_ is still null, and adding or sending answers -2
    // instead of working with half a request.
    pdu_ = pms_create_pdu(&code);
    return code;
  }
  int32_t add_oid(const char* oid, bool instance_zero) override {
    // SNMP names a scalar's single instance with a final 0, which instance_zero asks to have
    // appended.
    return add(oid, instance_zero ? "0" : nullptr, nullptr);
  }
  int32_t add_oid_value(const char* oid, const char* subid, int32_t value) override {
    int32_t code = 0;
    // A negative number travels as its 32-bit pattern under the INTEGER tag: -1 is passed as
    // 0xFFFFFFFF.
    IPmsValue* v = pms_create_value_from_number(static_cast<uint32_t>(value), kTagInteger, &code);
    if (v == nullptr) return code;
    // From here v belongs to add, which releases it if it cannot be placed in the PDU.
    return add(oid, subid, v);
  }
  int32_t set() override {
    // A failure to send or receive is returned as it is; only an answer that arrived goes on to
    // the status mapping.
    const int32_t r = request(kPduSet);
    if (r != 0) return r;
    const int32_t status = pdu_->error_status();
    if (status == 0) return 0;
    // Both "no such name" and "no access" become -7; any other refusal, such as genErr (5),
    // becomes -200.
    return status == kStatusNoSuchName || status == kStatusNoAccess ? -7 : -200;
  }
  int32_t walk(IPmcPtrList* result, const char* start) override;
  // Sends a GET and copies the first binding's text. An empty value, or one that has no text form,
  // still returns 0 and leaves the buffer untouched, so the caller should set it beforehand.
  int32_t get_text(char* text) override {
    int32_t r = request(kPduGet);
    if (r != 0) return r;
    IPmsValue* name = nullptr;
    IPmsValue* value = nullptr;
    if ((r = take_first(&name, &value)) != 0) return r;
    int32_t code = 0;
    IPmcOctetString* s = value == nullptr ? nullptr : value->as_text(&code);
    if (s != nullptr && code == 0 && s->length() != 0 && text != nullptr) {
      // Longer values are cut: 300 bytes give 255 and the terminator.
      const size_t n = s->length() < kTextLimit ? s->length() : kTextLimit;
      std::memcpy(text, s->data(), n);
      text[n] = '\0';
    }
    if (s != nullptr) s->release();
    name->release();
    if (value != nullptr) value->release();
    return 0;
  }
  int32_t get_integers(int32_t* values, int32_t count) override {
    if (values == nullptr && count > 0) return -2;
    int32_t r = request(kPduGet);
    if (r != 0) return r;
    for (int32_t i = 0; i < count; ++i) {
      IPmsValue* name = nullptr;
      IPmsValue* value = nullptr;
      // Each turn takes the next binding, so values follow the bindings' order. When the answer
      // holds fewer than count, the call ends with -7 and the entries before that point are
      // already written.
      if ((r = take_first(&name, &value)) != 0) return r;
      // A binding without a value reads as -1, which the caller cannot tell from a real -1.
      values[i] = value == nullptr ? -1 : value->as_int32(nullptr);
      name->release();
      if (value != nullptr) value->release();
    }
    return 0;
  }
  int32_t get_integer(int32_t* value) override {
    if (value == nullptr) return -2;
    return get_integers(value, 1);
  }
  int32_t protocol_of_address(const char* address, int32_t* protocol) override {
    return pmc_transport_protocol_of(address, protocol);
  }
  void destroy(int32_t flags) override {
    // Bit 0 chooses between ending the object and only emptying it; after destroy(0) the object
    // can be given a new init.
    if ((flags & 1) != 0) delete this; else free_parts();
  }
  // Not part of IPmcGetData; CPmcFindDeviceSnmp reaches it through a cast and has checked answers
  // for null by then.
  int32_t broadcast(IPmcPtrList** answers) {
    if (pdu_ == nullptr || target_ == nullptr) return -2;
    pdu_->set_type(kPduGet);
    int32_t code = 0;
    SessionDispatcher* d = SessionDispatcher::create(&code);
    if (d == nullptr) return code;
    code = d->send_broad_cast_sync(pdu_, target_, answers);
    d->release();
    return code;
  }

 private:
  // Private, so the object can live only on the heap and ends through release or destroy.
  ~CPmcGetData() { free_parts(); }
  void free_parts() {
    if (pdu_ != nullptr) pdu_->release();
    if (target_ != nullptr) target_->release();
    if (address_ != nullptr) address_->release();
    pdu_ = nullptr;
    target_ = nullptr;
    address_ = nullptr;
  }
  // Takes over value whatever happens: on success it stays with the PDU, on failure it is released
  // here. Callers must not touch it afterwards.
  int32_t add(const char* oid, const char* subid, IPmsValue* value) {
    int32_t code = 0;
    IPmsValue* name = oid == nullptr || pdu_ == nullptr ? nullptr : pms_create_oid(oid, &code);
    if (name == nullptr) {
      if (value != nullptr) value->release();
      // Separates a missing identifier or PDU, -2, from an identifier that could not be created,
      // which reports its own code.
      return pdu_ == nullptr || oid == nullptr ? -2 : code;
    }
    // subid is null when the identifier is to be used as it stands.
    name->as_oid()->append_text(subid);
    if ((code = pdu_->add(name, value)) != 0) {
      name->release();
      if (value != nullptr) value->release();
    }
    return code;
  }
  int32_t take_first(IPmsValue** name, IPmsValue** value) {
    // An answer without bindings is reported as -7, the same code as a binding without a name.
    if (pdu_->list() == nullptr || pdu_->list()->count() == 0) return -7;
    pdu_->take_first(name, value);
    return *name == nullptr ? -7 : 0;
  }
  int32_t request(int32_t type) {
    if (pdu_ == nullptr || target_ == nullptr) return -2;
    // The type is set only at sending, so the same way of adding identifiers serves both GET and
    // SET.
    pdu_->set_type(type);
    int32_t code = 0;
    SessionDispatcher* d = SessionDispatcher::create(&code);
    if (d == nullptr) return code;
    code = d->send_sync(pdu_, target_);
    d->release();
    return code;
  }

  // All three parts are owned here and are null until init has made them.
  IPmsPdu* pdu_ = nullptr;
  IPmsSnmpTarget* target_ = nullptr;
  IPmcNetworkAddress* address_ = nullptr;
  char community_[kCommunityField] = {};
  int32_t version_ = 0;
};

// Collects one PDU copy per row with repeated GETNEXTs. The identifiers must already have been
// added; start only marks the subtree and the first point of comparison. Each answer stays in
// pdu_, so its names are what the next turn asks for. Only the first binding decides where the
// walk ends. Rows gathered before an error remain in result.
int32_t CPmcGetData::walk(IPmcPtrList* result, const char* start) {
  if (result == nullptr || start == nullptr || pdu_ == nullptr || target_ == nullptr) return -2;
  int32_t code = 0;
  SessionDispatcher* d = SessionDispatcher::create(&code);
  if (d == nullptr) return code;
  IPmsValue* root = pms_create_oid(start, &code);
  IPmsValue* previous = root == nullptr ? nullptr : root->clone(&code);
  // If either identifier could not be made, the loop is skipped and code already holds the reason.
  for (uint32_t rows = 0; root != nullptr && previous != nullptr; ++rows) {
    // Bounds a walk through an agent whose table never ends; the rows so far stay in the list, but
    // the caller gets -1.
    if (rows == kMaxWalkRows) {
      code = -1;
      break;
    }
    pdu_->set_type(kPduGetNext);
    if ((code = d->send_sync(pdu_, target_)) != 0) break;
    // An SNMPv1 agent answers the end of its view with noSuchName.
    if (pdu_->error_status() == kStatusNoSuchName) break;
    IPmsVarBind* first = pdu_->list() == nullptr ? nullptr : pdu_->list()->at(0);
    if (first == nullptr || first->name() == nullptr) {
      code = -7;
      break;
    }
    IPmsValue* name = first->name();
    const int32_t relation = root->as_oid()->relation(name->as_oid(), &code);
    if (code != 0) break;
    // An answer outside the subtree of start is the usual end of the walk, again with code 0.
    if (relation != kOidOtherBelow && relation != kOidThisBelow) break;
    // An agent that answers a name not after the one asked would make the
    // walk go round for ever.
    if (!comes_after(previous->as_oid()->text(), name->as_oid()->text())) {
      code = -250;
      break;
    }
    if ((code = previous->assign(name)) != 0) break;
    // The next answer replaces the contents of pdu_, so each row needs a copy of its own. The copy
    // passes to result only when append succeeds; otherwise it is released here.
    IPmsPdu* row = pdu_->clone(&code);
    if (row == nullptr) break;
    if ((code = result->append(row)) != 0) {
      row->release();
      break;
    }
  }
  if (root != nullptr) root->release();
  if (previous != nullptr) previous->release();
  d->release();
  return code;
}

// The same request parts sent as one broadcast GET.
class CPmcFindDeviceSnmp final : public IPmcFindDeviceSnmp {
 public:
  // A constructor cannot return a failure, so core_ may be null here. The factory asks ok() before
  // handing the object out, and the other methods use core_ unchecked.
  CPmcFindDeviceSnmp() : core_(pmc_create_get_data(nullptr)) {}
  bool ok() const { return core_ != nullptr; }
  void release() override { delete this; }
  void set_community(const char* community) override { core_->set_community(community); }
  int32_t init(const char* address, int32_t protocol, uint16_t port, int32_t version, const char* user,
               int32_t level, int32_t auth, int32_t priv, const char* auth_pass, const char* priv_pass,
               const char* context, int32_t timeout_ms, int32_t retries, int32_t max_size) override {
    return core_->init(address, protocol, port, version, user, level, auth, priv, auth_pass, priv_pass, context,
                       timeout_ms, retries, max_size);
  }
  int32_t add_oid(const char* oid) override { return core_->add_oid(oid, true); }
  int32_t send_broadcast(IPmcPtrList** answers) override {
    if (answers == nullptr) return -2;
    // The cast holds because core_ comes from pmc_create_get_data, which creates nothing but
    // CPmcGetData.
    return static_cast<CPmcGetData*>(core_)->broadcast(answers);
  }
  int32_t protocol_of_address(const char* address, int32_t* protocol) override {
    return pmc_transport_protocol_of(address, protocol);
  }
  void destroy(int32_t flags) override {
    // Without bit 0 only the request parts inside core_ go; the wrapper and core_ stay ready for
    // another init.
    if ((flags & 1) != 0) delete this; else core_->destroy(0);
  }

 private:
  ~CPmcFindDeviceSnmp() {
    if (core_ != nullptr) core_->release();
  }
  IPmcGetData* core_;
};

}  // namespace

IPmcFindDeviceSnmp* pmc_create_find_device_snmp(int32_t* code) {
  auto* f = new (std::nothrow) CPmcFindDeviceSnmp;
  if (f != nullptr && !f->ok()) {
    // The object exists but its core does not; releasing it here turns both kinds of failed
    // allocation into the same null result and -3.
    f->release();
    f = nullptr;
  }
  if (code != nullptr) *code = f == nullptr ? -3 : 0;
  return f;
}

IPmcGetData* pmc_create_get_data(int32_t* code) {
  IPmcGetData* g = new (std::nothrow) CPmcGetData;
  if (code != nullptr) *code = g == nullptr ? -3 : 0;
  return g;
}

IPmcPtrList* pms_create_pdu_list(int32_t* code) { return pmc_create_ptr_list(release_pdu, code); }

PmsUsmDefaults pms_usm_defaults() { return pms_usm_defaults(pmc_config()); }

PmsUsmDefaults pms_usm_defaults(const PmcConfig& c) {
  // Accepts 0 to 2 and falls back otherwise, so a configured 3 or a text that is not a number
  // gives the default.
  auto number = [&c](const char* key, int32_t fallback) {
    uint32_t v = 0;
    return pmc_config_number(c.get(key), &v) && v <= 2 ? static_cast<int32_t>(v) : fallback;
  };
  return PmsUsmDefaults{c.get(kConfigV3User, kDefaultV3User),
                        number(kConfigV3SecurityLevel, kDefaultV3SecurityLevel),
                        number(kConfigV3AuthProtocol, kDefaultV3AuthProtocol),
                        number(kConfigV3PrivProtocol, kDefaultV3PrivProtocol),
                        c.get(kConfigV3AuthPass, kDefaultV3AuthPass),
                        c.get(kConfigV3PrivPass, kDefaultV3PrivPass),
                        c.get(kConfigV3Context, "")};
}

uint16_t pms_agent_port() { return pms_agent_port(pmc_config()); }

uint16_t pms_agent_port(const PmcConfig& config) {
  uint32_t p = 0;
  // The range is tested before the cast, since 70000 cut to 16 bits would pass as port 4464. 0 and
  // anything above 65535 give the default port.
  return pmc_config_number(config.get(kConfigAgentPort), &p) && p > 0 && p <= 65535 ? static_cast<uint16_t>(p)
                                                                                      : kDefaultAgentPort;
}

}  // namespace pmc
