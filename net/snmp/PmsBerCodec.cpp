// BER encoding and strict decoding of SNMPv1 and v2c messages.
#include "net/snmp/PmsBerCodec.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "net/log/PmcLog.h"

namespace pmc {

namespace {

// Turns SNMP packets into BER octets and back, with the set of codecs a caller can choose from.
// Encoding fills the buffer from its end towards its start, so each length is known before it is
// written; the parts of a message are therefore emitted in reverse of their order on the wire.
// Decoding reads forwards through a bounded reader and fills the packet's target, PDU and bindings
// in place, creating those that are absent. Each value calls back into the encoder or decoder
// through accept(), which picks the routine for its type. The registry sends each call to the
// selected codec and wraps separate PDUs and targets in a temporary packet.
constexpr int32_t kMalformed = -250;
constexpr int32_t kTooBig = -211;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagPduBase = 0xA0;
constexpr int32_t kMaxErrorStatus = 18;
constexpr const char* kSnmpTrapsPrefix = "1.3.6.1.6.3.1.1.5";

void set_code(int32_t* code, int32_t v) {
  if (code != nullptr) *code = v;
}

// The text goes through "%s", so a percent sign in it is never taken as a format.
void log_error(const char* text) { pmc_log_to(g_log_snmp, kLevelError, "%s", text); }

// The value encoders, called back by each value through accept().
class CPmsBerEncoder final : public IPmsValueVisitor {
 public:
  // The writer is borrowed and must outlive the encoder.
  explicit CPmsBerEncoder(CPmsBerWriter* w) : w_(w) {}
  // The size (content, length octets and tag) of the element written last.
  size_t last_size = 0;

  // An identifier with no sub-identifiers is written with length zero, which the decoder reads
  // back as a cleared one.
  int32_t visit_oid(IPmsValue* v) override {
    const size_t before = w_->written();
    IPmsOid* oid = v->as_oid();
    const uint32_t n = v->index_length();
    // The first two sub-identifiers share one encoded number, so a single one has no encoding.
    if (n == 1) {
      log_error("encode error:oid size is 1.");
      return -2;
    }
    size_t content = 0;
    if (n >= 2) {
      // From the last sub-identifier down, so they read first to last.
      for (uint32_t i = n; i-- > 2;) content += w_->put_subid(v->index_subid(i, nullptr));
      // The leading pair comes last because writing runs backwards. For 1.3 the number is 1 * 40 +
      // 3 = 43, the single octet 2B.
      const uint32_t first = v->index_subid(0, nullptr);
      const uint32_t second = v->index_subid(1, nullptr);
      content += w_->put_subid(first * 40u + second);
    }
    (void)oid;
    return close(content, kTagOid, before);
  }
  int32_t visit_octets(IPmsValue* v) override { return bytes(v); }
  int32_t visit_integer(IPmsValue* v) override {
    const size_t before = w_->written();
    return close(w_->put_signed(v->as_int32(nullptr)), kTagInteger, before);
  }
  int32_t visit_null(IPmsValue* v) override { return empty(v); }
  int32_t visit_counter32(IPmsValue* v) override { return unsigned32(v); }
  int32_t visit_gauge32(IPmsValue* v) override { return unsigned32(v); }
  int32_t visit_timeticks(IPmsValue* v) override { return unsigned32(v); }
  // The content is the shortest form that still reads as positive. With high 1 and low 2 the four
  // low octets go in first and then 01, giving 01 00 00 00 02 on the wire.
  int32_t visit_counter64(IPmsValue* v) override {
    const size_t before = w_->written();
    const uint32_t hi = v->high(nullptr);
    const uint32_t lo = v->low(nullptr);
    size_t content = 0;
    if (hi == 0) {
      content = w_->put_unsigned(lo);
    } else {
      // The low half needs all four octets here, zeros included, because the high half sits in
      // front of it.
      for (int i = 0; i < 4; ++i) w_->put_byte(static_cast<uint8_t>(lo >> (8 * i)));
      content = 4 + w_->put_unsigned(hi);
    }
    return close(content, kTagCounter64, before);
  }
  int32_t visit_ipaddress(IPmsValue* v) override { return bytes(v); }
  int32_t visit_ipv6(IPmsValue* v) override { return bytes(v); }
  // Address kinds without an encoding here are refused with -5, which ends the encoding of the
  // whole message.
  int32_t visit_udp_address(IPmsValue*) override { return -5; }
  int32_t visit_ipx_address(IPmsValue*) override { return -5; }
  int32_t visit_exception(IPmsValue* v) override { return empty(v); }

 private:
  // Completes an element whose content is already written. BEFORE must be the written() count
  // taken before that content, or last_size comes out wrong.
  int32_t close(size_t content, uint32_t tag, size_t before) {
    w_->put_length(content);
    w_->put_byte(static_cast<uint8_t>(tag));
    last_size = w_->written() - before;
    return 0;
  }
  int32_t bytes(IPmsValue* v) {
    const size_t before = w_->written();
    uint32_t n = 0;
    const uint8_t* b = v->bytes(&n, nullptr);
    w_->put_bytes(b, n);
    return close(n, v->tag(), before);
  }
  int32_t unsigned32(IPmsValue* v) {
    const size_t before = w_->written();
    return close(w_->put_unsigned(v->as_uint32(nullptr)), v->tag(), before);
  }
  // For types that carry no data: the result is two octets, the tag and a zero length.
  int32_t empty(IPmsValue* v) {
    const size_t before = w_->written();
    return close(0, v->tag(), before);
  }
  CPmsBerWriter* w_;
};

// Returns 0 even when the buffer is full. The writer remembers the overflow, and
// pms_encode_message tests it later.
int32_t put_int_element(CPmsBerWriter& w, int32_t v) {
  const size_t n = w.put_signed(v);
  w.put_length(n);
  w.put_byte(kTagInteger);
  return 0;
}

// SINCE is the written() count from before the content began. Passing 0 wraps everything written
// so far, which is how the list, the PDU and the whole message get their headers.
void put_header(CPmsBerWriter& w, uint8_t tag, size_t since) {
  w.put_length(w.written() - since);
  w.put_byte(tag);
}

// Writes the v1 Trap-PDU fields from the trap identifier and time-stamp.
int32_t encode_trap(CPmsBerWriter& w, CPmsBerEncoder& enc, IPmsPdu* pdu) {
  // Both values are required, and the identifier must have 0 as its next to last number. That
  // layout lets it be split: 1.3.6.1.4.1.99.0.7 becomes enterprise 1.3.6.1.4.1.99 with specific
  // number 7.
  IPmsValue* trap = pdu->trap_oid();
  IPmsValue* ts = pdu->time_stamp();
  if (trap == nullptr || ts == nullptr) return -2;
  const uint32_t n = trap->index_length();
  if (n < 2 || trap->index_subid(n - 2, nullptr) != 0) return -2;
  const uint32_t last = trap->index_subid(n - 1, nullptr);
  int32_t code = 0;
  // The split is done on a clone so that the caller's trap identifier stays intact. The clone must
  // be released on each path below.
  IPmsValue* enterprise = trap->clone(&code);
  if (enterprise == nullptr) return code;
  enterprise->as_oid()->remove(n - 2, 2);
  int32_t generic = 6;
  int32_t specific = static_cast<int32_t>(last);
  // Identifiers under this prefix become generic traps: a last number of 3 gives generic 2 and
  // specific 0. All others are generic 6 and keep the last number as specific. decode_trap does
  // the reverse.
  if (std::strcmp(enterprise->as_oid()->text(), kSnmpTrapsPrefix) == 0) {
    generic = static_cast<int32_t>(last) - 1;
    specific = 0;
  }
  // On the wire the fields read enterprise, agent address, generic, specific, time-stamp, so they
  // are written from the time-stamp back. Swapping any two calls changes the message layout.
  code = ts->accept(&enc);
  if (code == 0) code = put_int_element(w, specific);
  if (code == 0) code = put_int_element(w, generic);
  if (code == 0) {
    const uint8_t zero[4] = {0, 0, 0, 0};
    w.put_bytes(zero, 4);
    w.put_length(4);
    w.put_byte(kTagIpAddress);
    code = enterprise->accept(&enc);
  }
  enterprise->release();
  return code;
}

// ---- decoding ----

class CPmsBerDecoder final : public IPmsValueVisitor {
 public:
  // The reader is borrowed and shared with pms_decode_message, so each visit continues exactly
  // where the last read stopped.
  explicit CPmsBerDecoder(CPmsBerReader* r) : r_(r) {}

  int32_t visit_oid(IPmsValue* v) override {
    size_t len = 0;
    if (const int32_t c = r_->expect(kTagOid, &len); c != 0) return c;
    // Clearing matters because the decoder reuses existing values; without it new numbers would be
    // appended to the old identifier.
    v->clear();
    if (len == 0) return 0;
    IPmsOid* oid = v->as_oid();
    const size_t stop = r_->pos() + len;
    bool first = true;
    while (r_->pos() < stop) {
      uint64_t sub = 0;
      uint8_t b = 0;
      // Each octet gives seven bits, and a set top bit says another follows: 84 01 is 4 * 128 + 1
      // = 513. Running out of content while that bit is set is malformed.
      do {
        if (r_->pos() >= stop || r_->get_byte(&b) != 0) {
          log_error("decode error. oid format is wrong.");
          return kMalformed;
        }
        // The 64-bit accumulator leaves room for the shift, so the range check after each octet
        // catches an excess before any bit is lost.
        sub = sub << 7 | (b & 0x7F);
        // A sub-identifier is 32 bits; a longer one cannot be held.
        if (sub > 0xFFFFFFFFull) {
          log_error("decode error. oid format is wrong.");
          return kMalformed;
        }
      } while ((b & 0x80) != 0);
      const auto n = static_cast<uint32_t>(sub);
      if (first) {
        // Undoes the packing of the first two numbers. 43 gives 1 and 3; the first is capped at 2,
        // so 120 gives 2 and 40 rather than 3 and 0.
        const uint32_t a = n / 40 > 2 ? 2 : n / 40;
        if (oid->append_number(a) != 0 || oid->append_number(n - 40 * a) != 0) return -3;
        first = false;
      } else if (oid->append_number(n) != 0) {
        return -3;
      }
    }
    return r_->pos() == stop ? 0 : kMalformed;
  }
  int32_t visit_octets(IPmsValue* v) override { return bytes(v); }
  // The reader returns a sign-extended 32-bit pattern, so the octet FF arrives as FFFFFFFF and the
  // cast makes it -1.
  int32_t visit_integer(IPmsValue* v) override {
    uint32_t n = 0;
    if (const int32_t c = integer(kTagInteger, &n); c != 0) return c;
    return v->set_int32(static_cast<int32_t>(n));
  }
  int32_t visit_null(IPmsValue* v) override { return empty(v); }
  int32_t visit_counter32(IPmsValue* v) override { return unsigned32(v); }
  int32_t visit_gauge32(IPmsValue* v) override { return unsigned32(v); }
  int32_t visit_timeticks(IPmsValue* v) override { return unsigned32(v); }
  int32_t visit_counter64(IPmsValue* v) override {
    size_t len = 0;
    if (const int32_t c = r_->expect(kTagCounter64, &len); c != 0) return c;
    const uint8_t* at = nullptr;
    if (r_->take(len, &at) != 0) {
      log_error("decode error: counter64 format is wrong.");
      return kMalformed;
    }
    uint32_t hi = 0, lo = 0;
    // The last four octets form the low half and those before them the high half. Values with the
    // top bit set arrive as nine octets, and their leading zero is shifted out of the high half.
    // Empty content gives 0.
    for (size_t i = 0; i < len; ++i) {
      const uint8_t b = at[i];
      const size_t from_end = len - 1 - i;
      if (from_end < 4)
        lo |= uint32_t{b} << (8 * from_end);
      else
        hi = hi << 8 | b;
    }
    v->set_high(hi);
    v->set_low(lo);
    return 0;
  }
  int32_t visit_ipaddress(IPmsValue* v) override { return bytes(v); }
  int32_t visit_ipv6(IPmsValue* v) override { return bytes(v); }
  int32_t visit_udp_address(IPmsValue*) override { return -5; }
  int32_t visit_ipx_address(IPmsValue*) override { return -5; }
  int32_t visit_exception(IPmsValue* v) override { return empty(v); }

  // Also used directly for the message and PDU fields, which have no value object. The caller
  // decides whether the 32 bits are signed.
  int32_t integer(uint8_t tag, uint32_t* n) {
    size_t len = 0;
    if (const int32_t c = r_->expect(tag, &len); c != 0) return c;
    return r_->get_integer(len, n);
  }

 private:
  int32_t bytes(IPmsValue* v) {
    size_t len = 0;
    // The expected tag comes from the value itself, so the value must already have been created
    // for the type on the wire.
    if (const int32_t c = r_->expect(static_cast<uint8_t>(v->tag()), &len); c != 0) return c;
    const uint8_t* at = nullptr;
    if (r_->take(len, &at) != 0) return kMalformed;
    const int32_t c = v->set_bytes(at, static_cast<uint32_t>(len));
    // An address of the wrong size is a malformed message, not a bad call.
    return c == -2 ? kMalformed : c;
  }
  int32_t unsigned32(IPmsValue* v) {
    uint32_t n = 0;
    if (const int32_t c = integer(static_cast<uint8_t>(v->tag()), &n); c != 0) return c;
    return v->set_uint32(n);
  }
  // A value without data must have length zero; extra content is malformed, not skipped.
  int32_t empty(IPmsValue* v) {
    size_t len = 0;
    if (const int32_t c = r_->expect(static_cast<uint8_t>(v->tag()), &len); c != 0) return c;
    return len == 0 ? 0 : kMalformed;
  }
  CPmsBerReader* r_;
};

// Checked before a value is created, so that an unexpected tag is reported as a malformed message.
bool known_value_tag(uint8_t t) {
  switch (t) {
    case kTagInteger: case kTagOctetString: case kTagNull: case kTagOid: case kTagIpAddress:
    case kTagCounter32: case kTagGauge32: case kTagTimeTicks: case kTagOpaque: case kTagCounter64:
    case kTagNoSuchObject: case kTagNoSuchInstance: case kTagEndOfMibView:
      return true;
    default:
      return false;
  }
}

// The type is the tag's distance from A0, so A2 gives 2; A7 is named separately. The -1 for other
// tags makes the caller reject the message.
int32_t pdu_type_of_tag(uint8_t tag) {
  switch (tag) {
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4: case 0xA5: case 0xA6: case 0xA8:
      return tag - kTagPduBase;
    case 0xA7:
      return kPduTrap;
    default:
      return -1;
  }
}

int32_t decode_trap(CPmsBerReader& r, CPmsBerDecoder& dec, IPmsPdu* pdu) {
  int32_t code = 0;
  IPmsValue* enterprise = pms_create_value(kTagOid, &code);
  if (enterprise == nullptr) return code;
  // Releases the enterprise value on each early return below, until the PDU takes it over.
  struct Holder {
    IPmsValue* v;
    ~Holder() {
      if (v != nullptr) v->release();
    }
  } hold{enterprise};
  if ((code = dec.visit_oid(enterprise)) != 0) return code;
  size_t len = 0;
  const uint8_t* at = nullptr;
  if ((code = r.expect(kTagIpAddress, &len)) != 0) return code;
  // The address must be four octets. It is taken only to move the reader past it.
  if (len != 4 || r.take(len, &at) != 0) return kMalformed;
  uint32_t generic = 0, specific = 0;
  if ((code = dec.integer(kTagInteger, &generic)) != 0) return code;
  if ((code = dec.integer(kTagInteger, &specific)) != 0) return code;
  IPmsValue* ts = pdu->time_stamp();
  // A time-stamp already in the PDU is overwritten in place; a new one is attached before it is
  // decoded, so the PDU owns it even if decoding fails.
  if (ts == nullptr) {
    ts = pms_create_value(kTagTimeTicks, &code);
    if (ts == nullptr) return code;
    pdu->set_time_stamp(ts);
  }
  if ((code = dec.visit_timeticks(ts)) != 0) return code;
  IPmsOid* oid = enterprise->as_oid();
  // Rebuilds one trap identifier from the v1 fields. Generic 6 with specific 7 appends .0.7 to the
  // enterprise, while generic 2 replaces the enterprise by the prefix followed by .0.3.
  if (static_cast<int32_t>(generic) == 6) {
    if (oid->append_number(0) != 0 || oid->append_number(specific) != 0) return -3;
  } else if (static_cast<int32_t>(generic) >= 0 && generic < 6) {
    if (enterprise->set_text(kSnmpTrapsPrefix) != 0 || oid->append_number(0) != 0 ||
        oid->append_number(generic + 1) != 0)
      return -3;
  } else {
    log_error("decode error: generic trap No. > 6. ");
    return kMalformed;
  }
  // The guard must let go before the hand-over, otherwise the value would be released here while
  // the PDU still holds it.
  hold.v = nullptr;
  return pdu->set_trap_oid(enterprise);
}

int32_t decode_varbinds(CPmsBerReader& r, CPmsBerDecoder& dec, IPmsPdu* pdu) {
  size_t len = 0;
  // The list has to end exactly where the message ends, so octets after the bindings are refused
  // as well as missing ones.
  if (r.expect(kTagSequence, &len) != 0 || r.pos() + len != r.end()) {
    log_error("decode error: length of var bind list is wrong.");
    return kMalformed;
  }
  int32_t code = 0;
  if (pdu->list() == nullptr) {
    IPmsVarBindList* l = pms_create_varbind_list(&code);
    if (l == nullptr) return code;
    pdu->set_list(l);
  }
  IPmsVarBindList* list = pdu->list();
  uint32_t decoded = 0;
  while (r.pos() < r.end()) {
    size_t blen = 0;
    if (r.expect(kTagSequence, &blen) != 0) return kMalformed;
    const size_t start = r.pos();
    // Bindings left from an earlier decode are reused by position, and new ones are added only
    // when the list runs out.
    IPmsVarBind* b = list->at(decoded);
    if (b == nullptr) {
      b = pms_create_varbind(&code);
      if (b == nullptr) return code;
      if ((code = list->append(b)) != 0) {
        // A binding that could not be appended still belongs to this function.
        b->release();
        return code;
      }
    }
    // A name or value is kept if its type matches and replaced otherwise, because the visit
    // routines fill an object but cannot change its type.
    if (b->name() == nullptr || b->name()->tag() != kTagOid) {
      IPmsValue* name = pms_create_value(kTagOid, &code);
      if (name == nullptr) return code;
      b->set_name(name);
    }
    if ((code = dec.visit_oid(b->name())) != 0) return code;
    uint8_t tag = 0;
    // Only peeks, since the value's own visit reads the tag again through expect().
    if (r.peek_tag(&tag) != 0) return kMalformed;
    if (!known_value_tag(tag)) {
      log_error("decode error: unknown asn type.");
      return kMalformed;
    }
    if (b->value() == nullptr || b->value()->tag() != tag) {
      IPmsValue* v = pms_create_value(tag, &code);
      if (v == nullptr) return code;
      b->set_value(v);
    }
    if ((code = b->value()->accept(&dec)) != 0) return code;
    // The elements are bounded by the end of the message, not of their binding. This check catches
    // a name and value that are shorter or longer than the binding declared.
    if (r.pos() - start != blen) {
      log_error("decode error: length of var bind is wrong.");
      return kMalformed;
    }
    ++decoded;
  }
  while (list->count() > decoded) list->remove_at(list->count() - 1, nullptr);
  return 0;
}

}  // namespace

// ---- writer ----

void CPmsBerWriter::put_byte(uint8_t b) {
  // The cursor moves down from the end of the buffer. Once a write fails, later ones are dropped
  // too, so a smaller element cannot slip in behind a missing one.
  if (overflow_ || cursor_ == begin_) {
    overflow_ = true;
    return;
  }
  *--cursor_ = b;
}

void CPmsBerWriter::put_bytes(const uint8_t* data, size_t n) {
  // Blocks are written whole or not at all.
  if (overflow_ || static_cast<size_t>(cursor_ - begin_) < n) {
    overflow_ = true;
    return;
  }
  cursor_ -= n;
  // With a zero count the data may be null, as for a missing community, and memcpy must not be
  // given a null pointer.
  if (n != 0) std::memcpy(cursor_, data, n);
}

// Below 128 the length is a single octet. For 300 the octets 2C, 01 and 82 are put in that order,
// so they read 82 01 2C, and the result is 3.
size_t CPmsBerWriter::put_length(size_t n) {
  if (n < 0x80) {
    put_byte(static_cast<uint8_t>(n));
    return 1;
  }
  size_t count = 0;
  for (size_t v = n; v != 0; v >>= 8, ++count) put_byte(static_cast<uint8_t>(v));
  put_byte(static_cast<uint8_t>(0x80 + count));
  return count + 1;
}

// The final seven bits go in first, without the continuation bit; the groups in front of them
// carry it. 513 is stored as 01 and then 84, reads 84 01 and returns 2.
size_t CPmsBerWriter::put_subid(uint32_t v) {
  size_t n = 1;
  put_byte(static_cast<uint8_t>(v & 0x7F));
  for (v >>= 7; v != 0; v >>= 7, ++n) put_byte(static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return n;
}

size_t CPmsBerWriter::put_signed(int32_t v) {
  // The fewest bytes whose sign-extension gives V back.
  size_t n = 1;
  while (n < 4) {
    // Keeps the low N octets and sign-extends them. For 128 one octet gives -128, so two are used,
    // 00 80; -128 itself fits in one, 80.
    const int32_t shifted = static_cast<int32_t>(static_cast<uint32_t>(v) << (32 - 8 * n)) >> (32 - 8 * n);
    if (shifted == v) break;
    ++n;
  }
  for (size_t i = 0; i < n; ++i) put_byte(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  return n;
}

// Returns one to five octets: 127 is 7F, 128 is 00 80, and FFFFFFFF takes a zero octet before its
// four. The bound of four in the loop also keeps the shift below 32 bits.
size_t CPmsBerWriter::put_unsigned(uint32_t v) {
  size_t n = 1;
  while (n < 4 && (v >> (8 * n)) != 0) ++n;
  for (size_t i = 0; i < n; ++i) put_byte(static_cast<uint8_t>(v >> (8 * i)));
  // A top bit set would read back negative.
  if ((v >> (8 * n - 1) & 1) != 0) {
    put_byte(0);
    ++n;
  }
  return n;
}

// ---- reader ----

int32_t CPmsBerReader::get_byte(uint8_t* b) {
  if (pos_ >= end_) return kMalformed;
  *b = data_[pos_++];
  return 0;
}

// Accepts both length forms: 05 gives 5, and 82 01 2C gives 300. It does not compare the result
// with the data left; expect() does that.
int32_t CPmsBerReader::get_length(size_t* n) {
  uint8_t b = 0;
  if (get_byte(&b) != 0) return kMalformed;
  if (b < 0x80) {
    *n = b;
    return 0;
  }
  const unsigned count = b - 0x80u;
  // The indefinite form has no place in SNMP, and more than four length
  // bytes cannot describe a datagram.
  if (count == 0 || count > 4) return kMalformed;
  size_t v = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (get_byte(&b) != 0) return kMalformed;
    v = v << 8 | b;
  }
  *n = v;
  return 0;
}

// Leaves the position on the first content octet. On success LENGTH is known to fit in the
// remaining data, and comparing with the remainder avoids a sum that could wrap.
int32_t CPmsBerReader::expect(uint8_t tag, size_t* length) {
  uint8_t b = 0;
  if (get_byte(&b) != 0 || b != tag) return kMalformed;
  if (get_length(length) != 0) return kMalformed;
  return *length <= end_ - pos_ ? 0 : kMalformed;
}

// Empty content reads as 0. Unsigned values above 7FFFFFFF need five octets, and these are
// accepted only with a leading zero.
int32_t CPmsBerReader::get_integer(size_t n, uint32_t* v) {
  *v = 0;
  if (n == 0) return 0;
  if (n > end_ - pos_) return kMalformed;
  if (n == 5 && data_[pos_] != 0) return kMalformed;
  // Starting from all ones or all zeros extends the sign: FF gives FFFFFFFF, while 00 80 gives
  // 128.
  uint32_t acc = (data_[pos_] & 0x80) != 0 ? 0xFFFFFFFFu : 0;
  for (size_t i = 0; i < n; ++i) acc = acc << 8 | data_[pos_ + i];
  pos_ += n;
  *v = acc;
  return 0;
}

// Hands out a pointer into the input without copying, so it is valid only as long as the caller's
// raw buffer.
int32_t CPmsBerReader::take(size_t n, const uint8_t** at) {
  if (n > end_ - pos_) return kMalformed;
  *at = data_ + pos_;
  pos_ += n;
  return 0;
}

int32_t CPmsBerReader::peek_tag(uint8_t* tag) const {
  if (pos_ >= end_) return kMalformed;
  *tag = data_[pos_];
  return 0;
}

// ---- messages ----

int32_t pms_encode_message(IPmsSnmpPacket* packet, CPmcByteBuffer* buffer, int32_t* count) {
  // COUNT is zeroed first and set again only when the bindings are finished or one does not fit;
  // any other failure among them leaves it 0.
  set_code(count, 0);
  if (packet == nullptr || buffer == nullptr) return -2;
  IPmsSnmpTarget* target = packet->target();
  IPmsPdu* pdu = packet->pdu();
  if (target == nullptr || pdu == nullptr) return -2;
  const int32_t version = target->version();
  if (target->max_size() <= 0) return -2;
  // The target's maximum message size is the buffer size, so running out of buffer means exceeding
  // the size limit.
  if (!buffer->allocate(static_cast<size_t>(target->max_size()))) return -3;
  if (pdu->type() < 0 || pdu->type() > kPduReport) return -2;
  CPmsBerWriter w(buffer->data(), buffer->size());
  CPmsBerEncoder enc(&w);

  // The bindings, last first; the first one that does not fit ends the list.
  int32_t code = 0;
  int32_t fitted = 0;
  if (IPmsVarBindList* list = pdu->list(); list != nullptr) {
    for (uint32_t i = list->count(); i-- > 0;) {
      IPmsVarBind* b = list->at(i);
      const size_t since = w.written();
      if (b->name() == nullptr) return -2;
      IPmsValue* value = b->value();
      int32_t vcode = 0;
      IPmsValue* null_value = nullptr;
      // A binding without a value, as in a request, is sent with a temporary null value that is
      // released straight after encoding.
      if (value == nullptr) {
        null_value = pms_create_value(kTagNull, &vcode);
        if (null_value == nullptr) return vcode;
        value = null_value;
      }
      // The value precedes the name here so that the name comes first on the wire.
      code = value->accept(&enc);
      if (null_value != nullptr) null_value->release();
      if (code == 0) code = b->name()->accept(&enc);
      if (code != 0) return code;
      put_header(w, kTagSequence, since);
      if (w.overflow()) {
        // Since the list is walked from its end, FITTED counts bindings at its tail. With five
        // bindings of which the last three fit, the caller gets 3 and -211.
        set_code(count, fitted);
        return kTooBig;
      }
      ++fitted;
    }
  }
  set_code(count, fitted);
  put_header(w, kTagSequence, 0);
  if (pdu->type() == kPduTrap) {
    // Only the v1 trap layout is produced, so a trap for another version is refused.
    if (version != kSnmpV1) return -5;
    if ((code = encode_trap(w, enc, pdu)) != 0) return code;
  } else {
    // Reads on the wire as request id, error status, error index.
    put_int_element(w, pdu->error_index());
    put_int_element(w, pdu->error_status());
    put_int_element(w, pdu->request_id());
  }
  put_header(w, static_cast<uint8_t>(kTagPduBase + pdu->type()), 0);
  const IPmsCommunityTarget* ct = pms_community_of(target);
  if (ct == nullptr) return -2;
  const char* community = ct->community();
  const size_t clen = community == nullptr ? 0 : std::strlen(community);
  w.put_bytes(reinterpret_cast<const uint8_t*>(community), clen);
  w.put_length(clen);
  w.put_byte(kTagOctetString);
  put_int_element(w, version);
  put_header(w, kTagSequence, 0);
  // The PDU fields, community and headers written after the bindings can overflow too. COUNT then
  // equals the full number of bindings.
  if (w.overflow()) return kTooBig;
  // The message occupies the tail of the buffer, so its start is the final cursor position and not
  // the buffer's first octet.
  buffer->set_start(static_cast<size_t>(w.cursor() - buffer->data()));
  return 0;
}

// KIND matters only when the packet has no target yet. After a failure the packet's objects may
// hold the fields decoded up to that point.
int32_t pms_decode_message(const uint8_t* raw, size_t size, IPmsSnmpPacket* packet, int32_t kind,
                           bool header_only) {
  if (raw == nullptr || packet == nullptr) return -2;
  CPmsBerReader r(raw, size);
  uint8_t tag = 0;
  size_t len = 0;
  if (r.get_byte(&tag) != 0 || tag != kTagSequence || r.get_length(&len) != 0) return kMalformed;
  // Surplus octets after the message are cut off, not refused: with 60 received and 52 described,
  // the last 8 are ignored. Moving the end also makes the later exact-length checks work against
  // the real message end.
  if (r.pos() + len < size) {
    pmc_log_to(g_log_snmp, kLevelInfo, "%s", "received packet is redundancy. be cut down.");
    r.set_end(r.pos() + len);
  } else if (r.pos() + len > size) {
    log_error("decode error: lack of received packet. can't go on decoding any more.");
    return kMalformed;
  }
  int32_t code = 0;
  if (packet->target() == nullptr) {
    if (kind != kTargetKindCommunity) {
      log_error("decode error: unknown translate type.");
      return -2;
    }
    IPmsSnmpTarget* t = pms_create_community_target(&code);
    if (t == nullptr) return code;
    packet->set_target(t);
  }
  if (packet->pdu() == nullptr) {
    IPmsPdu* p = pms_create_pdu(&code);
    if (p == nullptr) return code;
    packet->set_pdu(p);
  }
  IPmsSnmpTarget* target = packet->target();
  IPmsPdu* pdu = packet->pdu();
  CPmsBerDecoder dec(&r);

  uint32_t version = 0;
  if ((code = dec.integer(kTagInteger, &version)) != 0) return code;
  if (version != kSnmpV1 && version != kSnmpV2c) {
    log_error("decode error: unsupported snmp version.");
    return kMalformed;
  }
  target->set_version(static_cast<int32_t>(version));
  const uint8_t* at = nullptr;
  if (r.expect(kTagOctetString, &len) != 0 || r.take(len, &at) != 0) return kMalformed;
  // Building the string may throw, and the exception is turned into -3 like other memory failures.
  try {
    const std::string community(reinterpret_cast<const char*>(at), len);
    IPmsCommunityTarget* ct = pms_community_of(target);
    if (ct == nullptr) return -2;
    if ((code = ct->set_community(community.c_str())) != 0) return code;
  } catch (const std::bad_alloc&) {
    return -3;
  }

  if (r.get_byte(&tag) != 0) return kMalformed;
  const int32_t type = pdu_type_of_tag(tag);
  if (type < 0) {
    log_error("decode error: unknown pdu type.");
    return kMalformed;
  }
  // The PDU must fill the rest of the message exactly.
  if (r.get_length(&len) != 0 || r.pos() + len != r.end()) {
    log_error("decode error: pdu length is wrong.");
    return kMalformed;
  }
  pdu->set_type(type);
  if (type == kPduTrap) {
    if (version != kSnmpV1) return -5;
    if ((code = decode_trap(r, dec, pdu)) != 0) return code;
  } else {
    uint32_t id = 0, status = 0, index = 0;
    if ((code = dec.integer(kTagInteger, &id)) != 0) return code;
    if ((code = dec.integer(kTagInteger, &status)) != 0) return code;
    // Checked as a signed number so that negative statuses are caught too; 0 to 18 pass.
    if (static_cast<int32_t>(status) < 0 || static_cast<int32_t>(status) > kMaxErrorStatus) {
      log_error("decode error: error_status's value is wrong.");
      return kMalformed;
    }
    if ((code = dec.integer(kTagInteger, &index)) != 0) return code;
    pdu->set_request_id(static_cast<int32_t>(id));
    pdu->set_error_status(static_cast<int32_t>(status));
    pdu->set_error_index(static_cast<int32_t>(index));
  }
  // peek() stops here: status and request id are known, and no bindings are created.
  if (header_only) return 0;
  if ((code = decode_varbinds(r, dec, pdu)) != 0) return code;
  // The list exists by now because decode_varbinds creates it. A mark from an earlier answer must
  // be cleared when this one has no error or is a trap, since the list may be reused.
  if (type != kPduTrap && pdu->error_status() != 0)
    pdu->list()->set_error_mark(pdu->error_status(), pdu->error_index());
  else
    pdu->list()->set_error_mark(0, 0);
  return 0;
}

// ---- registry ----

CPmsCodecRegistry::CPmsCodecRegistry() {
  add(PmsCodecDescriptor{kTransStreamCodec, pms_encode_message, pms_decode_message});
  current_ = 0;
}

// The registry is created on first use and shared by the whole process, so select() changes the
// codec for every caller.
CPmsCodecRegistry& CPmsCodecRegistry::instance() {
  static CPmsCodecRegistry registry;
  return registry;
}

// Adding a codec does not select it.
int32_t CPmsCodecRegistry::add(const PmsCodecDescriptor& codec) {
  try {
    codecs_.push_back(codec);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  return 0;
}

// The first codec with the name wins. An unknown name returns -2 and leaves the current selection
// in place.
int32_t CPmsCodecRegistry::select(const char* name) {
  if (name == nullptr) return -2;
  for (size_t i = 0; i < codecs_.size(); ++i)
    if (std::strcmp(codecs_[i].name, name) == 0) {
      current_ = static_cast<int>(i);
      return 0;
    }
  return -2;
}

const char* CPmsCodecRegistry::current_name() const {
  return current_ < 0 ? nullptr : codecs_[static_cast<size_t>(current_)].name;
}

int32_t CPmsCodecRegistry::encode(IPmsSnmpPacket* packet, CPmcByteBuffer* buffer, int32_t* count) {
  if (current_ < 0) return -8;
  if (packet == nullptr || buffer == nullptr) return -2;
  return codecs_[static_cast<size_t>(current_)].encode(packet, buffer, count);
}

int32_t CPmsCodecRegistry::encode(IPmsPdu* pdu, IPmsSnmpTarget* target, CPmcByteBuffer* buffer, int32_t* count) {
  int32_t code = 0;
  IPmsSnmpPacket* p = pms_create_packet(&code);
  if (p == nullptr) return code;
  p->set_pdu(pdu);
  p->set_target(target);
  code = encode(p, buffer, count);
  // The packet only borrows the caller's PDU and target. They must be taken out before the
  // release, on failure as well as on success.
  p->take_pdu();
  p->take_target();
  p->release();
  return code;
}

int32_t CPmsCodecRegistry::decode(const uint8_t* raw, size_t size, IPmsSnmpPacket* packet, int32_t kind) {
  if (current_ < 0) return -8;
  if (raw == nullptr || packet == nullptr) return -2;
  return codecs_[static_cast<size_t>(current_)].decode(raw, size, packet, kind, false);
}

// The caller's PDU and target are filled in place and stay the caller's.
int32_t CPmsCodecRegistry::decode(const uint8_t* raw, size_t size, IPmsPdu* pdu, IPmsSnmpTarget* target,
                                  int32_t kind) {
  int32_t code = 0;
  IPmsSnmpPacket* p = pms_create_packet(&code);
  if (p == nullptr) return code;
  p->set_pdu(pdu);
  p->set_target(target);
  code = decode(raw, size, p, kind);
  // Parts the decoder made for a missing PDU or target go with the packet.
  if (pdu != nullptr) p->take_pdu();
  if (target != nullptr) p->take_target();
  p->release();
  return code;
}

int32_t CPmsCodecRegistry::peek(const uint8_t* raw, size_t size, int32_t* error_status, int32_t* request_id,
                                int32_t kind) {
  if (current_ < 0) return -8;
  if (raw == nullptr) return -2;
  int32_t code = 0;
  IPmsSnmpPacket* p = pms_create_packet(&code);
  if (p == nullptr) return code;
  code = codecs_[static_cast<size_t>(current_)].decode(raw, size, p, kind, true);
  if (code == 0 && p->pdu() != nullptr) {
    // The results are written only after a successful decode, and either pointer may be null if
    // that value is not wanted.
    if (error_status != nullptr) *error_status = p->pdu()->error_status();
    if (request_id != nullptr) *request_id = p->pdu()->request_id();
  }
  p->release();
  return code;
}

}  // namespace pmc
