// The SNMPv1 and v2c message codec: BER encoding of a packet (target and
// PDU) into one message, and a strict decoder of received messages.
//
// Codes: 0; -2 missing argument, identifier of one sub-identifier, bad
// trap identifier, no target kind; -3 no memory; -5 a trap for v2c or a
// transport-address value; -8 no codec current; -211 the message does not
// fit the target's maximum size (the count says how many bindings, counted
// from the end of the list, fitted); -250 a malformed received message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/snmp/PmsObjects.h"

namespace pmc {

// Target kinds a decoder makes for a packet that has none.
constexpr int32_t kTargetKindNone = -1;
constexpr int32_t kTargetKindCommunity = 2;

// The name the BER codec registers under.
constexpr const char* kTransStreamCodec = "TransStream";

// A BER writer that fills its block from the end, so that every element's
// length is known when its header is written.
class CPmsBerWriter {
 public:
  CPmsBerWriter(uint8_t* block, size_t size) : begin_(block), cursor_(block + size), end_(block + size) {}
  void put_byte(uint8_t b);
  void put_bytes(const uint8_t* data, size_t n);
  size_t put_length(size_t n);
  size_t put_subid(uint32_t v);
  // Writes the minimal two's complement content of V; its byte count.
  size_t put_signed(int32_t v);
  size_t put_unsigned(uint32_t v);
  bool overflow() const { return overflow_; }
  size_t written() const { return static_cast<size_t>(end_ - cursor_); }
  const uint8_t* cursor() const { return cursor_; }

 private:
  uint8_t* begin_;
  uint8_t* cursor_;
  uint8_t* end_;
  bool overflow_ = false;
};

// A BER reader over one received message; every read is bounded by END.
class CPmsBerReader {
 public:
  CPmsBerReader(const uint8_t* data, size_t size) : data_(data), pos_(0), end_(size) {}
  int32_t get_byte(uint8_t* b);
  int32_t get_length(size_t* n);
  // Reads TAG (else -250) and a length that fits in what remains.
  int32_t expect(uint8_t tag, size_t* length);
  int32_t get_integer(size_t n, uint32_t* v);
  int32_t take(size_t n, const uint8_t** at);
  int32_t peek_tag(uint8_t* tag) const;
  size_t pos() const { return pos_; }
  size_t end() const { return end_; }
  void set_end(size_t e) { end_ = e; }

 private:
  const uint8_t* data_;
  size_t pos_;
  size_t end_;
};

// The encoder and decoder of one codec.
struct PmsCodecDescriptor {
  const char* name;
  int32_t (*encode)(IPmsSnmpPacket* packet, CPmcByteBuffer* buffer, int32_t* count);
  int32_t (*decode)(const uint8_t* raw, size_t size, IPmsSnmpPacket* packet, int32_t kind, bool header_only);
};

class CPmsCodecRegistry {
 public:
  // The process's registry, with the BER codec registered and current.
  static CPmsCodecRegistry& instance();

  int32_t select(const char* name);
  const char* current_name() const;
  // PDU and target stay the caller's.
  int32_t encode(IPmsPdu* pdu, IPmsSnmpTarget* target, CPmcByteBuffer* buffer, int32_t* count);
  int32_t encode(IPmsSnmpPacket* packet, CPmcByteBuffer* buffer, int32_t* count);
  int32_t decode(const uint8_t* raw, size_t size, IPmsPdu* pdu, IPmsSnmpTarget* target, int32_t kind);
  int32_t decode(const uint8_t* raw, size_t size, IPmsSnmpPacket* packet, int32_t kind);
  // The request-id and error-status of a message, without its bindings.
  int32_t peek(const uint8_t* raw, size_t size, int32_t* error_status, int32_t* request_id, int32_t kind);

  int32_t add(const PmsCodecDescriptor& codec);

 private:
  CPmsCodecRegistry();
  std::vector<PmsCodecDescriptor> codecs_;
  int current_ = -1;
};

// The BER codec's two halves.
int32_t pms_encode_message(IPmsSnmpPacket* packet, CPmcByteBuffer* buffer, int32_t* count);
int32_t pms_decode_message(const uint8_t* raw, size_t size, IPmsSnmpPacket* packet, int32_t kind,
                           bool header_only);

}  // namespace pmc
