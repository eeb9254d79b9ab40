// The SNMP object model: variable bindings, binding lists, PDUs, targets
// and packets.
//
// No object is reference-counted: each has one owner that releases it, and
// an operation that takes an object in takes over its ownership.  The slot
// order is shared with the monitor's SNMP library; new slots go at the end.
#pragma once

#include <cstdint>

#include "net/snmp/PmsValue.h"
#include "net/sys/PmcByteBuffer.h"
#include "net/sys/PmcNetworkAddress.h"
#include "net/sys/PmcOctetString.h"

namespace pmc {

class IPmsVarBind {
 public:
  virtual void release() = 0;
  virtual IPmsVarBind* clone(int32_t* code) const = 0;
  virtual bool equals(const IPmsVarBind* other) const = 0;
  // Takes NAME and VALUE; no value becomes a NULL value.
  virtual int32_t set(IPmsValue* name, IPmsValue* value) = 0;
  virtual int32_t set2(IPmsValue* name, IPmsValue* value) = 0;
  // Hands out name and value (an absent place releases that part).
  virtual void take(IPmsValue** name, IPmsValue** value) = 0;
  virtual void set_name(IPmsValue* name) = 0;
  virtual void set_value(IPmsValue* value) = 0;
  virtual IPmsValue* name() const = 0;
  virtual IPmsValue* value() const = 0;
  virtual int32_t number() const = 0;
  virtual void set_number(int32_t n) = 0;
  virtual void destroy(int32_t flags) = 0;

 protected:
  ~IPmsVarBind() = default;
};

class IPmsVarBindList {
 public:
  virtual void release() = 0;
  virtual IPmsVarBindList* clone(int32_t* code) const = 0;
  virtual bool equals(const IPmsVarBindList* other) const = 0;
  virtual uint32_t count() const = 0;
  virtual int32_t add(IPmsValue* name, IPmsValue* value) = 0;
  virtual int32_t append(IPmsVarBind* binding) = 0;
  virtual int32_t add_front(IPmsValue* name, IPmsValue* value) = 0;
  virtual int32_t insert_front(IPmsVarBind* binding) = 0;
  virtual int32_t remove_at(uint32_t index, IPmsVarBind** out) = 0;
  virtual void take_first(IPmsValue** name, IPmsValue** value) = 0;
  virtual IPmsVarBind* pop_first() = 0;
  virtual IPmsVarBind* at(uint32_t index) const = 0;
  virtual IPmsVarBindList* copy_range(uint32_t start, uint32_t count, int32_t* code) const = 0;
  virtual IPmsVarBindList* move_first(uint32_t n, int32_t* code) = 0;
  virtual void number_bindings(int32_t value) = 0;
  virtual void number_all(int32_t value) = 0;
  virtual void destroy(int32_t flags) = 0;
  // The error mark a decoded answer leaves: its error-status and index.
  virtual void set_error_mark(int32_t status, int32_t index) = 0;
  virtual int32_t error_status() const = 0;
  virtual int32_t error_index() const = 0;

 protected:
  ~IPmsVarBindList() = default;
};

// PDU types.
constexpr int32_t kPduGet = 0;
constexpr int32_t kPduGetNext = 1;
constexpr int32_t kPduResponse = 2;
constexpr int32_t kPduSet = 3;
constexpr int32_t kPduTrap = 4;
constexpr int32_t kPduGetBulk = 5;
constexpr int32_t kPduInform = 6;
constexpr int32_t kPduReport = 8;

class IPmsPdu {
 public:
  virtual void release() = 0;
  virtual void clear() = 0;
  virtual IPmsPdu* clone(int32_t* code) const = 0;
  virtual int32_t assign(const IPmsPdu* other) = 0;
  virtual int32_t assign_fields(const IPmsPdu* other) = 0;
  virtual bool equals(const IPmsPdu* other) const = 0;
  virtual int32_t type() const = 0;
  virtual void set_type(int32_t type) = 0;
  virtual IPmsVarBindList* list() const = 0;
  virtual void set_list(IPmsVarBindList* list) = 0;
  virtual IPmsVarBindList* take_list() = 0;
  virtual int32_t add(IPmsValue* name, IPmsValue* value) = 0;
  virtual int32_t append(IPmsVarBind* binding) = 0;
  virtual int32_t add_front(IPmsValue* name, IPmsValue* value) = 0;
  virtual int32_t insert_front(IPmsVarBind* binding) = 0;
  virtual void take_first(IPmsValue** name, IPmsValue** value) = 0;
  virtual IPmsVarBind* pop_first() = 0;
  virtual int32_t request_id() const = 0;
  virtual int32_t error_status() const = 0;
  virtual int32_t error_index() const = 0;
  virtual void set_request_id(int32_t id) = 0;
  virtual void set_error_status(int32_t status) = 0;
  virtual void set_error_index(int32_t index) = 0;
  virtual IPmsValue* time_stamp() const = 0;
  virtual IPmsValue* trap_oid() const = 0;
  virtual IPmsValue* take_time_stamp() = 0;
  virtual IPmsValue* take_trap_oid() = 0;
  // A TimeTicks value, else -2.
  virtual int32_t set_time_stamp(IPmsValue* value) = 0;
  // An identifier value, else -2.
  virtual int32_t set_trap_oid(IPmsValue* value) = 0;
  virtual void destroy(int32_t flags) = 0;

 protected:
  ~IPmsPdu() = default;
};

// Versions of a target: the first two as the wire carries them, and the
// SNMPv3 marker of the request objects.
constexpr int32_t kSnmpV1 = 0;
constexpr int32_t kSnmpV2c = 1;
constexpr int32_t kSnmpV3 = 2;

// Interface kinds a target answers through query_interface.
constexpr int32_t kTargetQueryBase = 0;
constexpr int32_t kTargetQueryCommon = 1;
constexpr int32_t kTargetQueryCommunity = 3;
constexpr int32_t kTargetQueryV3 = 5;
// What target_kind() says: the dispatcher routes by it and the version.
constexpr int32_t kTargetClassCommunity = 0;
constexpr int32_t kTargetClassV3 = 1;

// Where and how one request goes.  The common part of both target
// classes; targets compare only by the values of their own class.
class IPmsSnmpTarget {
 public:
  virtual void release() = 0;
  virtual IPmsSnmpTarget* clone(int32_t* code) const = 0;
  // The common part, then the class's own values: -2 for a source of the
  // other class (the common part is copied all the same).
  virtual int32_t assign(const IPmsSnmpTarget* other) = 0;
  virtual bool equals(const IPmsSnmpTarget* other) const = 0;
  virtual void reset() = 0;
  virtual int32_t version() const = 0;
  virtual void set_version(int32_t v) = 0;
  virtual int32_t timeout_ms() const = 0;
  virtual void set_timeout_ms(int32_t ms) = 0;
  virtual int32_t retries() const = 0;
  virtual void set_retries(int32_t n) = 0;
  virtual int32_t max_size() const = 0;
  virtual void set_max_size(int32_t n) = 0;
  virtual uint16_t port() const = 0;
  virtual void set_port(uint16_t port) = 0;
  // Keeps a clone of ADDRESS (none for NULL): the clone's code.
  virtual int32_t set_address(IPmcNetworkAddress* address) = 0;
  virtual IPmcNetworkAddress* address() const = 0;
  // The interface of KIND (kTargetQuery*), or NULL when the class lacks
  // it; a NULL place does nothing.
  virtual void query_interface(int32_t kind, void** out) = 0;
  // Copies only the common part: -2 without a source.
  virtual int32_t assign_common(const IPmsSnmpTarget* other) = 0;
  virtual int32_t target_kind() const = 0;
  // The address the last answer came from (kept as a clone).
  virtual int32_t set_responder(IPmcNetworkAddress* address) = 0;
  virtual IPmcNetworkAddress* responder() const = 0;

 protected:
  ~IPmsSnmpTarget() = default;
};

class IPmsCommunityTarget : public IPmsSnmpTarget {
 public:
  // No text: none; -3 without memory.
  virtual int32_t set_community(const char* text) = 0;
  // NULL when none is set.
  virtual const char* community() const = 0;

 protected:
  ~IPmsCommunityTarget() = default;
};

// The user-based security values of one SNMPv3 request.
constexpr uint32_t kMaxUserName = 32;
class IPmsV3Target : public IPmsSnmpTarget {
 public:
  // At most kMaxUserName characters, else -2; NULL is an empty name.
  virtual int32_t set_user(const char* name) = 0;
  // 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv.
  virtual int32_t set_security_level(int32_t level) = 0;
  // 1 MD5, 2 SHA.
  virtual int32_t set_auth_protocol(int32_t protocol) = 0;
  // 1 DES, 2 AES.
  virtual int32_t set_priv_protocol(int32_t protocol) = 0;
  virtual int32_t set_auth_pass(const char* phrase) = 0;
  virtual int32_t set_priv_pass(const char* phrase) = 0;
  virtual int32_t set_context(const char* name) = 0;
  // None or length 0 leaves it empty (the engine is discovered).
  virtual int32_t set_engine_id(const uint8_t* bytes, uint32_t length) = 0;
  // The texts as zero-terminated data ("" when empty).
  virtual const char* user() const = 0;
  virtual const char* auth_pass() const = 0;
  virtual const char* priv_pass() const = 0;
  virtual const char* context() const = 0;
  virtual int32_t security_level() const = 0;
  virtual int32_t auth_protocol() const = 0;
  virtual int32_t priv_protocol() const = 0;
  virtual const IPmcOctetString* engine_id() const = 0;

 protected:
  ~IPmsV3Target() = default;
};

// The class interfaces of TARGET, NULL when it is of the other class.
IPmsCommunityTarget* pms_community_of(const IPmsSnmpTarget* target);
IPmsV3Target* pms_v3_of(const IPmsSnmpTarget* target);

class IPmsSnmpPacket {
 public:
  virtual void release() = 0;
  virtual IPmsSnmpPacket* clone(int32_t* code) const = 0;
  virtual bool equals(const IPmsSnmpPacket* other) const = 0;
  virtual void set_target(IPmsSnmpTarget* target) = 0;
  virtual void set_pdu(IPmsPdu* pdu) = 0;
  virtual IPmsSnmpTarget* take_target() = 0;
  virtual IPmsPdu* take_pdu() = 0;
  virtual IPmsSnmpTarget* target() const = 0;
  virtual IPmsPdu* pdu() const = 0;
  virtual void destroy(int32_t flags) = 0;
  // The bytes the codec wrote or the datagram it reads.
  virtual CPmcByteBuffer* buffer() = 0;

 protected:
  ~IPmsSnmpPacket() = default;
};

IPmsVarBind* pms_create_varbind(int32_t* code);
IPmsVarBindList* pms_create_varbind_list(int32_t* code);
IPmsPdu* pms_create_pdu(int32_t* code);
IPmsCommunityTarget* pms_create_community_target(int32_t* code);
// The same, seen through its common part; OUTER must be NULL (else -2).
IPmsSnmpTarget* pms_new_community_target(void* outer, int32_t* code);
IPmsV3Target* pms_create_v3_target(int32_t* code);
IPmsSnmpPacket* pms_create_packet(int32_t* code);

}  // namespace pmc
