// SNMP values: every kind a variable binding carries, and object identifiers.
//
// A value is one object of a kind chosen by its ASN.1 tag.  All kinds share
// IPmsValue; identifiers also answer IPmsOid.  The slot order of both
// interfaces is shared with the monitor's SNMP library, so slots are only
// ever appended, and neither has a virtual destructor: owners call release.
#pragma once

#include <cstdint>

#include "net/sys/PmcOctetString.h"

namespace pmc {

// Value kinds (their tags).
constexpr uint32_t kTagInteger = 0x02;
constexpr uint32_t kTagOctetString = 0x04;
constexpr uint32_t kTagNull = 0x05;
constexpr uint32_t kTagOid = 0x06;
constexpr uint32_t kTagIpAddress = 0x40;
constexpr uint32_t kTagCounter32 = 0x41;
constexpr uint32_t kTagGauge32 = 0x42;
constexpr uint32_t kTagTimeTicks = 0x43;
constexpr uint32_t kTagOpaque = 0x44;
constexpr uint32_t kTagCounter64 = 0x46;
constexpr uint32_t kTagIpv6 = 0x48;
constexpr uint32_t kTagNoSuchObject = 0x80;
constexpr uint32_t kTagNoSuchInstance = 0x81;
constexpr uint32_t kTagEndOfMibView = 0x82;
constexpr uint32_t kTagUdpAddress = 0xFF02;
constexpr uint32_t kTagIpxAddress = 0xFF03;

// The "to the end" count of remove().
constexpr uint32_t kOidNpos = 0xFFFFFFFFu;

class IPmsValue;
class IPmsOid;

// One operation per kind, called back by IPmsValue::accept.
class IPmsValueVisitor {
 public:
  virtual int32_t visit_oid(IPmsValue* v) = 0;
  virtual int32_t visit_octets(IPmsValue* v) = 0;  // OCTET STRING and Opaque
  virtual int32_t visit_integer(IPmsValue* v) = 0;
  virtual int32_t visit_null(IPmsValue* v) = 0;
  virtual int32_t visit_counter32(IPmsValue* v) = 0;
  virtual int32_t visit_gauge32(IPmsValue* v) = 0;
  virtual int32_t visit_timeticks(IPmsValue* v) = 0;
  virtual int32_t visit_counter64(IPmsValue* v) = 0;
  virtual int32_t visit_ipaddress(IPmsValue* v) = 0;
  virtual int32_t visit_ipv6(IPmsValue* v) = 0;
  virtual int32_t visit_udp_address(IPmsValue* v) = 0;
  virtual int32_t visit_ipx_address(IPmsValue* v) = 0;
  virtual int32_t visit_exception(IPmsValue* v) = 0;

 protected:
  ~IPmsValueVisitor() = default;
};

// Codes: -2 bad argument, other kind, malformed text or length; -3 no
// memory; -5 not supported by the kind; -7 position beyond the identifier;
// -8 empty identifier; -401 an index too short or a byte above 255.
class IPmsValue {
 public:
  virtual int32_t accept(IPmsValueVisitor* visitor) = 0;
  virtual void release() = 0;
  virtual IPmsValue* clone(int32_t* code) const = 0;
  virtual int32_t assign(const IPmsValue* other) = 0;
  virtual void clear() = 0;
  virtual uint32_t tag() const = 0;
  virtual bool equals(const IPmsValue* other) const = 0;
  virtual IPmsOid* as_oid() = 0;
  virtual void* query(uint32_t id) = 0;
  virtual bool is_well_formed() const = 0;
  virtual int32_t as_int32(int32_t* code) const = 0;
  virtual uint32_t as_uint32(int32_t* code) const = 0;
  virtual IPmcOctetString* as_text(int32_t* code) const = 0;
  virtual int32_t write_text(IPmcOctetString* out) const = 0;
  virtual const uint8_t* bytes(uint32_t* length, int32_t* code) const = 0;
  virtual IPmcOctetString* as_bytes(int32_t* code) const = 0;
  virtual int32_t write_bytes(IPmcOctetString* out) const = 0;
  virtual uint16_t port(int32_t* code) const = 0;
  virtual uint32_t high(int32_t* code) const = 0;
  virtual uint32_t low(int32_t* code) const = 0;
  virtual int32_t set_int32(int32_t n) = 0;
  virtual int32_t set_uint32(uint32_t n) = 0;
  virtual int32_t set_text(const char* text) = 0;
  virtual int32_t set_text_string(const IPmcOctetString* text) = 0;
  virtual int32_t set_bytes(const uint8_t* data, uint32_t length) = 0;
  virtual int32_t set_bytes_string(const IPmcOctetString* bytes) = 0;
  virtual int32_t set_port(uint16_t port) = 0;
  virtual int32_t set_high(uint32_t n) = 0;
  virtual int32_t set_low(uint32_t n) = 0;
  virtual uint32_t index_length() const = 0;
  virtual uint32_t index_length(bool implied) const = 0;
  virtual uint32_t index_subid(uint32_t position, int32_t* code) const = 0;
  virtual int32_t append_as_index(IPmsOid* target, bool implied) const = 0;
  virtual int32_t write_as_index(IPmsValue* target, bool implied) const = 0;
  virtual int32_t read_from_index(const IPmsValue* source, bool implied, int32_t count) = 0;

 protected:
  ~IPmsValue() = default;
};

// Relation codes of relation(): how the other identifier lies to this one.
constexpr int32_t kOidEqual = 0;
constexpr int32_t kOidOtherBelow = 1;   // the other continues this one
constexpr int32_t kOidThisBelow = 2;    // this one continues the other
constexpr int32_t kOidOtherAfter = 3;
constexpr int32_t kOidOtherBefore = 4;

class IPmsOid {
 public:
  virtual IPmsOid* clone_oid(int32_t* code) const = 0;
  virtual int32_t relation(const char* text, int32_t* code) const = 0;
  virtual int32_t relation(const IPmsOid* other, int32_t* code) const = 0;
  virtual int32_t remove_prefix(const char* text) = 0;
  virtual int32_t remove_prefix(const IPmsOid* prefix) = 0;
  virtual int32_t append_text(const char* subids) = 0;
  virtual int32_t append_number(uint32_t n) = 0;
  virtual int32_t append_oid(const IPmsOid* other) = 0;
  virtual int32_t append_text_as_index(const char* text, uint32_t tag, bool implied) = 0;
  virtual int32_t append_value_as_index(const IPmsValue* value, bool implied) = 0;
  virtual IPmsOid* take_leading_oid(uint32_t count, int32_t* code) = 0;
  virtual int32_t take_leading_into(IPmsValue* value, uint32_t count) = 0;
  virtual uint32_t take_first_number(int32_t* code) = 0;
  virtual IPmcOctetString* take_leading_text(uint32_t count, int32_t* code) = 0;
  virtual int32_t take_leading_text_into(IPmcOctetString* out, uint32_t count) = 0;
  virtual IPmsValue* take_leading_value(uint32_t tag, bool implied, int32_t count, int32_t* code) = 0;
  virtual int32_t take_leading_value_into(IPmsValue* value, bool implied, int32_t count) = 0;
  virtual int32_t remove(uint32_t start, uint32_t count) = 0;
  virtual IPmsValue* read_value(uint32_t tag, bool implied, int32_t* code) const = 0;
  virtual int32_t read_value_into(IPmsValue* value, bool implied) const = 0;
  virtual int32_t write_value(const IPmsValue* value, bool implied) = 0;
  // The identifier's value interface.
  virtual IPmsValue* as_value() = 0;
  // The dotted text ("" when empty).
  virtual const char* text() const = 0;

 protected:
  ~IPmsOid() = default;
};

IPmsValue* pms_create_value(uint32_t tag, int32_t* code);
IPmsValue* pms_create_value_from_number(uint32_t number, uint32_t tag, int32_t* code);
IPmsValue* pms_create_value_from_text(const char* text, uint32_t tag, int32_t* code);
// An identifier value; a malformed text gives -2 and NULL.
IPmsValue* pms_create_oid(const char* text, int32_t* code);

}  // namespace pmc
