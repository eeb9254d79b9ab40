// The value kinds: one record whose kind (its tag) chooses the behaviour of
// every operation, so that conversions between kinds read side by side.
#include "net/snmp/PmsValue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "net/sys/PmcString.h"

namespace pmc {

namespace {

// These ids are compared in query(). An ordinary kind answers to kQueryBase plus its own tag, so a
// new kind gets its id without a new constant here.
constexpr uint32_t kQueryBase = 0xF0000000u;
constexpr uint32_t kQueryException = 0xF000FF01u;
constexpr uint32_t kQueryCommon = 0x0000FF00u;
constexpr uint32_t kQueryCommon2 = 0xF000FF00u;
// Byte contents grow in whole steps so that repeated appends stay cheap.
constexpr size_t kByteStep = 128;

bool is_exception(uint32_t t) { return t == kTagNoSuchObject || t == kTagNoSuchInstance || t == kTagEndOfMibView; }
// The gate for pms_create_value. A tag accepted here needs a branch in accept, write_text,
// set_text and the index methods, since those switch on the tag and send what they don't list to
// their default.
bool is_known(uint32_t t) {
  switch (t) {
    case kTagInteger: case kTagOctetString: case kTagNull: case kTagOid: case kTagIpAddress:
    case kTagCounter32: case kTagGauge32: case kTagTimeTicks: case kTagOpaque: case kTagCounter64:
    case kTagIpv6: case kTagUdpAddress: case kTagIpxAddress:
      return true;
    default:
      return is_exception(t);
  }
}
bool is_unsigned32(uint32_t t) { return t == kTagCounter32 || t == kTagGauge32 || t == kTagTimeTicks; }
bool is_octets(uint32_t t) { return t == kTagOctetString || t == kTagOpaque; }
// The kinds whose content is a fixed number of address bytes (0: none).
size_t fixed_size(uint32_t t) {
  switch (t) {
    case kTagIpAddress: return 4;
    case kTagIpv6: return 16;
    case kTagUdpAddress: return 6;
    case kTagIpxAddress: return 12;
    default: return 0;
  }
}
// Covers the kinds whose content lives in bytes_, whether of free or fixed length. Identifiers are
// not among them, because their content is the dotted text.
bool is_bytes(uint32_t t) { return is_octets(t) || fixed_size(t) != 0; }

void set_code(int32_t* code, int32_t v) {
  if (code != nullptr) *code = v;
}

// Leading white space, an optional sign, decimal digits modulo 2^32; no
// digits give 0.  END (when given) receives the first unread character.
uint32_t read_decimal(const char* s, const char** end = nullptr) {
  while (*s != '\0' && std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  // Unsigned arithmetic makes overflow wrap rather than be undefined: "4294967297" gives 1.
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10u + static_cast<uint32_t>(*s++ - '0');
  if (end != nullptr) *end = s;
  // Negation also wraps, so "-1" gives 4294967295, which set_text turns back into -1 when it casts
  // the result for an integer value.
  return negative ? 0u - v : v;
}

// Accepts the empty identifier, or decimal numbers joined by single dots. The size of a number is
// not checked, only its form.
bool well_formed_oid(std::string_view t) {
  if (t.empty()) return true;
  size_t i = 0;
  while (true) {
    // Reached at the start and again after each dot, so a digit must follow both. This is what
    // turns away ".1", "1..3" and "1.".
    if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    const size_t start = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    // A zero may stand alone but not lead: "1.0.3" passes and "1.03" fails.
    if (t[start] == '0' && i - start > 1) return false;
    if (i == t.size()) return true;
    if (t[i] != '.') return false;
    ++i;
  }
}

// Yields one number per dot-separated piece, even for text that is not well formed: "1..3" gives
// 1, 0, 3. The result therefore has one entry more than there are dots, which is also how
// subid_count counts, and remove relies on the two agreeing. Empty text gives no entries.
std::vector<uint32_t> split_oid(const CPmcString& t) {
  std::vector<uint32_t> out;
  if (t.empty()) return out;
  const char* p = t.c_str();
  while (true) {
    const char* end = nullptr;
    out.push_back(read_decimal(p, &end));
    // Searches from the first unread character, so stray characters after the digits of a piece
    // are skipped up to the next dot.
    p = std::strchr(end, '.');
    if (p == nullptr) break;
    ++p;
  }
  return out;
}

// The text up to (not including) the COUNT-th "." and the rest after it.
size_t prefix_end(std::string_view t, uint32_t count) {
  if (count == 0) return 0;
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    pos = t.find('.', pos);
    // Fewer numbers than asked for is no error; the whole text is then the prefix.
    if (pos == std::string_view::npos) return t.size();
    // Steps over the dot only between rounds, so the result rests on the last dot found. For
    // "1.3.6" and a count of 2, the dots are found at 1 and 3, and 3 is returned, the length of
    // "1.3".
    if (i + 1 < count) ++pos;
  }
  return pos;
}

// One object serves every kind and carries both interfaces, whatever its tag. Numbers live in i_
// or in hi_ and lo_, octets and addresses in bytes_, and an identifier in text_ with its cached
// count. The tag is set at construction and no method changes it, so a method that does not suit
// the kind returns -5, or -2 where an argument is at fault.
class CPmsValue final : public IPmsValue, public IPmsOid {
 public:
  explicit CPmsValue(uint32_t tag) : tag_(tag) {}
  // Kept apart from the constructor so that a failed allocation comes back as a result instead of
  // an exception. It gives address kinds their full length in zero bytes; the fixed indexes used
  // later, such as bytes_[0] to bytes_[3], depend on that length.
  bool init() {
    try {
      bytes_.assign(fixed_size(tag_), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // ---- IPmsValue ----
  int32_t accept(IPmsValueVisitor* v) override {
    if (v == nullptr) return -2;
    switch (tag_) {
      case kTagOid: return v->visit_oid(this);
      case kTagOctetString: case kTagOpaque: return v->visit_octets(this);
      case kTagInteger: return v->visit_integer(this);
      case kTagNull: return v->visit_null(this);
      case kTagCounter32: return v->visit_counter32(this);
      case kTagGauge32: return v->visit_gauge32(this);
      case kTagTimeTicks: return v->visit_timeticks(this);
      case kTagCounter64: return v->visit_counter64(this);
      case kTagIpAddress: return v->visit_ipaddress(this);
      case kTagIpv6: return v->visit_ipv6(this);
      case kTagUdpAddress: return v->visit_udp_address(this);
      case kTagIpxAddress: return v->visit_ipx_address(this);
      // Only the three exception tags can arrive here, because is_known admits no other tag
      // without a case above.
      default: return v->visit_exception(this);
    }
  }
  void release() override { delete this; }
  IPmsValue* clone(int32_t* code) const override {
    // init() is not called, since assign copies the bytes of this value together with their
    // length.
    auto* c = new (std::nothrow) CPmsValue(tag_);
    if (c == nullptr || c->assign(this) != 0) {
      delete c;
      set_code(code, -3);
      return nullptr;
    }
    set_code(code, 0);
    return c;
  }
  int32_t assign(const IPmsValue* other) override {
    // Equal tags are required, so an address kind can only receive bytes of its own length.
    if (other == nullptr || other->tag() != tag_) return -2;
    // This cast, like those in equals, read_from_index and append_oid, holds only while CPmsValue
    // is the sole class behind these interfaces. A second implementation would need another way to
    // reach the content.
    const auto* o = static_cast<const CPmsValue*>(other);
    try {
      bytes_ = o->bytes_;
      text_ = o->text_;
    } catch (const std::bad_alloc&) {
      return -3;
    }
    // The plain numbers are copied after the steps that can throw, so a failed allocation returns
    // before they change.
    i_ = o->i_;
    hi_ = o->hi_;
    lo_ = o->lo_;
    count_ = o->count_;
    return 0;
  }
  void clear() override {
    i_ = 0;
    hi_ = lo_ = 0;
    text_.clear();
    count_ = 0;
    // Address kinds are zeroed in place and keep their length; octets shrink to nothing.
    if (fixed_size(tag_) != 0)
      std::fill(bytes_.begin(), bytes_.end(), 0);
    else
      bytes_.clear();
  }
  uint32_t tag() const override { return tag_; }
  bool equals(const IPmsValue* other) const override {
    if (other == nullptr || other->tag() != tag_) return false;
    const auto* o = static_cast<const CPmsValue*>(other);
    if (tag_ == kTagNull || is_exception(tag_)) return true;
    if (tag_ == kTagOid) return text_ == o->text_;
    if (is_bytes(tag_)) return bytes_ == o->bytes_;
    if (tag_ == kTagInteger) return i_ == o->i_;
    // The remaining kinds are the unsigned ones. For the 32-bit kinds hi_ stays 0, since set_high
    // refuses them, so comparing both halves is right for them too.
    return hi_ == o->hi_ && lo_ == o->lo_;
  }
  // The object always has the identifier interface, so this check is what keeps other kinds from
  // being used as identifiers.
  IPmsOid* as_oid() override { return tag_ == kTagOid ? this : nullptr; }
  void* query(uint32_t id) override {
    // The result is a bare void*, and the two interfaces sit at different places in the object.
    // Each cast therefore names the interface handed out, and the caller must convert back to that
    // same one.
    if (id == kQueryCommon || id == kQueryCommon2) return static_cast<IPmsValue*>(this);
    // Exception kinds share a single id and do not answer to kQueryBase plus their tag.
    if (is_exception(tag_)) return id == kQueryException ? static_cast<IPmsValue*>(this) : nullptr;
    if (id == kQueryBase + tag_) return static_cast<IPmsValue*>(this);
    if (tag_ == kTagOid && id == kTagOid) return static_cast<IPmsOid*>(this);
    return nullptr;
  }
  bool is_well_formed() const override { return tag_ != kTagOid || well_formed_oid(text_); }
  int32_t as_int32(int32_t* code) const override {
    if (tag_ != kTagInteger) {
      set_code(code, -5);
      return -1;
    }
    set_code(code, 0);
    return i_;
  }
  uint32_t as_uint32(int32_t* code) const override {
    set_code(code, 0);
    if (is_unsigned32(tag_) || tag_ == kTagCounter64) return lo_;
    if (tag_ == kTagIpAddress || tag_ == kTagUdpAddress)
      return uint32_t{bytes_[0]} << 24 | uint32_t{bytes_[1]} << 16 | uint32_t{bytes_[2]} << 8 | bytes_[3];
    if (tag_ == kTagOid) return read_decimal(text_.c_str());
    set_code(code, -5);
    return 0xFFFFFFFFu;
  }
  IPmcOctetString* as_text(int32_t* code) const override {
    IPmcOctetString* s = pmc_create_octet_string(nullptr);
    if (s == nullptr) {
      set_code(code, -3);
      return nullptr;
    }
    // The string is returned even when writing fails, for example with -5 for a null value, so the
    // caller has to look at the code and still owns the string.
    set_code(code, write_text(s));
    return s;
  }
  int32_t write_text(IPmcOctetString* out) const override {
    if (out == nullptr) return -2;
    // Holds the short forms only. The longest is the IPv6 one, with eight groups of four digits
    // and seven colons, 39 characters. Octets and identifiers can be of any length and go straight
    // to the output instead.
    char buf[96];
    const uint8_t* b = bytes_.data();
    switch (tag_) {
      case kTagInteger:
        std::snprintf(buf, sizeof buf, "%d", i_);
        break;
      case kTagCounter32: case kTagGauge32: case kTagTimeTicks:
        std::snprintf(buf, sizeof buf, "%u", lo_);
        break;
      // The halves are joined before printing: high 1 and low 5 give 4294967301.
      case kTagCounter64:
        std::snprintf(buf, sizeof buf, "%llu",
                      static_cast<unsigned long long>(uint64_t{hi_} << 32 | lo_));
        break;
      case kTagOctetString: case kTagOpaque:
        return out->assign(b, static_cast<uint32_t>(bytes_.size()));
      case kTagOid:
        return out->assign_text(text_.c_str());
      case kTagIpAddress:
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        break;
      case kTagIpv6:
        std::snprintf(buf, sizeof buf, "%x:%x:%x:%x:%x:%x:%x:%x", b[0] << 8 | b[1], b[2] << 8 | b[3],
                      b[4] << 8 | b[5], b[6] << 8 | b[7], b[8] << 8 | b[9], b[10] << 8 | b[11],
                      b[12] << 8 | b[13], b[14] << 8 | b[15]);
        break;
      case kTagUdpAddress:
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d/%d", b[0], b[1], b[2], b[3], b[4] << 8 | b[5]);
        break;
      case kTagIpxAddress:
        std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x/%x", b[0], b[1], b[2],
                      b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10] << 8 | b[11]);
        break;
      default:
        return -5;
    }
    return out->assign_text(buf);
  }
  // Returns a pointer into the value itself, so it must not be used after the value is changed or
  // released. An identifier gives the characters of its dotted text, not its numbers.
  const uint8_t* bytes(uint32_t* length, int32_t* code) const override {
    if (length == nullptr) {
      set_code(code, -2);
      return nullptr;
    }
    if (tag_ == kTagOid) {
      *length = static_cast<uint32_t>(text_.size());
      set_code(code, 0);
      return reinterpret_cast<const uint8_t*>(text_.c_str());
    }
    if (!is_bytes(tag_)) {
      *length = 0;
      set_code(code, -5);
      return nullptr;
    }
    *length = static_cast<uint32_t>(bytes_.size());
    set_code(code, 0);
    return bytes_.data();
  }
  IPmcOctetString* as_bytes(int32_t* code) const override {
    IPmcOctetString* s = pmc_create_octet_string(nullptr);
    if (s == nullptr) {
      set_code(code, -3);
      return nullptr;
    }
    set_code(code, write_bytes(s));
    return s;
  }
  int32_t write_bytes(IPmcOctetString* out) const override {
    if (out == nullptr) return -2;
    uint32_t n = 0;
    int32_t code = 0;
    const uint8_t* b = bytes(&n, &code);
    if (code != 0) return code;
    return out->assign(b, n);
  }
  uint16_t port(int32_t* code) const override {
    if (tag_ == kTagUdpAddress || tag_ == kTagIpxAddress) {
      set_code(code, 0);
      // The port takes the last two bytes, high byte first: offset 4 of 6 for UDP and 10 of 12 for
      // IPX.
      const size_t at = bytes_.size() - 2;
      return static_cast<uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
    }
    set_code(code, -5);
    return 0xFFFF;
  }
  uint32_t high(int32_t* code) const override {
    set_code(code, tag_ == kTagCounter64 ? 0 : -5);
    return tag_ == kTagCounter64 ? hi_ : 0xFFFFFFFFu;
  }
  uint32_t low(int32_t* code) const override {
    set_code(code, tag_ == kTagCounter64 ? 0 : -5);
    return tag_ == kTagCounter64 ? lo_ : 0xFFFFFFFFu;
  }
  int32_t set_int32(int32_t n) override {
    if (tag_ != kTagInteger) return -5;
    i_ = n;
    return 0;
  }
  int32_t set_uint32(uint32_t n) override {
    if (is_unsigned32(tag_) || tag_ == kTagCounter64) {
      lo_ = n;
      // The high half is reset so that the counter equals the number given. To set a full 64-bit
      // value, call set_high after this, or use set_high and set_low, which leave each other's
      // half alone.
      hi_ = 0;
      return 0;
    }
    if (tag_ == kTagIpAddress || tag_ == kTagUdpAddress) {
      // Writes the highest byte first, the reverse of as_uint32. The port of a UDP address is not
      // touched.
      for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
      return 0;
    }
    if (tag_ == kTagOid) {
      try {
        text_ = std::to_string(n);
      } catch (const std::bad_alloc&) {
        return -3;
      }
      count_ = 1;
      return 0;
    }
    return -5;
  }
  // Two switches, because null text means empty content for octets and identifiers but is refused
  // with -2 by the parsing kinds. Identifier text is stored unchecked; is_well_formed is the
  // separate test for it.
  int32_t set_text(const char* text) override {
    switch (tag_) {
      case kTagOctetString: case kTagOpaque:
        return set_bytes(reinterpret_cast<const uint8_t*>(text), text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text)));
      case kTagOid:
        try {
          text_ = text == nullptr ? "" : text;
        } catch (const std::bad_alloc&) {
          return -3;
        }
        // The new text has not been counted; subid_count does that when the number is first
        // needed.
        count_ = -1;
        return 0;
      default:
        break;
    }
    if (text == nullptr) return -2;
    switch (tag_) {
      case kTagInteger:
        i_ = static_cast<int32_t>(read_decimal(text));
        return 0;
      case kTagCounter32: case kTagGauge32: case kTagTimeTicks:
        lo_ = read_decimal(text);
        return 0;
      case kTagCounter64: {
        uint64_t v = 0;
        for (const char* p = text; *p != '\0'; ++p) {
          // Stricter than the 32-bit kinds: white space, signs and trailing characters are
          // refused, so "12x" fails here but gives 12 for a gauge. The halves are stored after the
          // loop, so refused text leaves the counter unchanged.
          if (*p < '0' || *p > '9') return -2;
          v = v * 10u + static_cast<uint64_t>(*p - '0');
        }
        hi_ = static_cast<uint32_t>(v >> 32);
        lo_ = static_cast<uint32_t>(v);
        return 0;
      }
      case kTagIpAddress: case kTagUdpAddress: {
        // Clearing comes before parsing, so refused text leaves an all-zero address, not the
        // earlier one. The same holds for the other address kinds below.
        clear();
        unsigned f[5] = {};
        char extra = 0;
        const bool udp = tag_ == kTagUdpAddress;
        const int want = udp ? 5 : 4;
        const int got = udp ? std::sscanf(text, "%u.%u.%u.%u/%u%c", &f[0], &f[1], &f[2], &f[3], &f[4], &extra)
                            : std::sscanf(text, "%u.%u.%u.%u%c", &f[0], &f[1], &f[2], &f[3], &extra);
        if (got != want) return -2;
        for (int i = 0; i < 4; ++i)
          if (f[i] > 255) return -2;
        if (udp && f[4] > 65535) return -2;
        for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<uint8_t>(f[i]);
        if (udp) {
          // The high byte of the port goes first: 8080 is stored as 31, 144.
          bytes_[4] = static_cast<uint8_t>(f[4] >> 8);
          bytes_[5] = static_cast<uint8_t>(f[4]);
        }
        return 0;
      }
      case kTagIpv6: {
        clear();
        unsigned g[8] = {};
        char extra = 0;
        // All eight groups have to be written out; the shortened form with "::" does not match.
        if (std::sscanf(text, "%x:%x:%x:%x:%x:%x:%x:%x%c", &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6],
                        &g[7], &extra) != 8)
          return -2;
        for (int i = 0; i < 8; ++i) {
          bytes_[2 * i] = static_cast<uint8_t>(g[i] >> 8);
          bytes_[2 * i + 1] = static_cast<uint8_t>(g[i]);
        }
        return 0;
      }
      case kTagIpxAddress: {
        clear();
        unsigned f[11] = {};
        char extra = 0;
        // The width of 2 cuts the unbroken digit runs into single bytes. The part after the slash
        // has no width, which is why it needs the range check below.
        if (std::sscanf(text, "%2x%2x%2x%2x:%2x%2x%2x%2x%2x%2x/%x%c", &f[0], &f[1], &f[2], &f[3], &f[4],
                        &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &extra) != 11)
          return -2;
        if (f[10] > 65535) return -2;
        for (int i = 0; i < 10; ++i) bytes_[i] = static_cast<uint8_t>(f[i]);
        bytes_[10] = static_cast<uint8_t>(f[10] >> 8);
        bytes_[11] = static_cast<uint8_t>(f[10]);
        return 0;
      }
      default:
        return -5;
    }
  }
  int32_t set_text_string(const IPmcOctetString* text) override {
    if (text == nullptr) return -2;
    return set_text(text->text());
  }
  int32_t set_bytes(const uint8_t* data, uint32_t length) override {
    if (is_octets(tag_)) {
      try {
        // Null data means empty octets. The length has to become 0 as well, or the range handed to
        // assign would start at null and not be empty.
        if (data == nullptr) length = 0;
        // Rounds up to the next whole step: 200 bytes reserve 256. An exact multiple gains one
        // step more, so 128 also reserves 256.
        if (length > bytes_.capacity()) bytes_.reserve((length / kByteStep + 1) * kByteStep);
        bytes_.assign(data, data + length);
      } catch (const std::bad_alloc&) {
        return -3;
      }
      return 0;
    }
    if (const size_t n = fixed_size(tag_); n != 0) {
      // Only the exact length is taken, which keeps the byte count of an address kind constant.
      if (data == nullptr || length != n) return -2;
      std::memcpy(bytes_.data(), data, n);
      return 0;
    }
    if (tag_ == kTagOid) {
      if (data == nullptr) return -2;
      try {
        text_.assign(reinterpret_cast<const char*>(data), length);
      } catch (const std::bad_alloc&) {
        return -3;
      }
      count_ = -1;
      return 0;
    }
    return -5;
  }
  int32_t set_bytes_string(const IPmcOctetString* b) override {
    if (b == nullptr) return -2;
    return set_bytes(b->data(), b->length());
  }
  int32_t set_port(uint16_t port) override {
    if (tag_ != kTagUdpAddress && tag_ != kTagIpxAddress) return -5;
    const size_t at = bytes_.size() - 2;
    bytes_[at] = static_cast<uint8_t>(port >> 8);
    bytes_[at + 1] = static_cast<uint8_t>(port);
    return 0;
  }
  int32_t set_high(uint32_t n) override {
    if (tag_ != kTagCounter64) return -5;
    hi_ = n;
    return 0;
  }
  int32_t set_low(uint32_t n) override {
    if (tag_ != kTagCounter64) return -5;
    lo_ = n;
    return 0;
  }
  // The number of sub-identifiers the content alone takes up: one for a number, one per byte, or
  // one per number of an identifier. Null and exception kinds have none.
  uint32_t index_length() const override {
    if (tag_ == kTagInteger || is_unsigned32(tag_) || tag_ == kTagCounter64) return 1;
    if (is_bytes(tag_)) return static_cast<uint32_t>(bytes_.size());
    if (tag_ == kTagOid) return subid_count();
    return 0;
  }
  // Adds what append_as_index writes before the content: a length unless implied, and for UDP and
  // IPX a leading number in either case. The two methods must stay in step, because
  // take_leading_value_into uses this result to decide how much to remove.
  uint32_t index_length(bool implied) const override {
    const uint32_t n = index_length();
    if (tag_ == kTagUdpAddress || tag_ == kTagIpxAddress) return n + (implied ? 1 : 2);
    if (is_bytes(tag_) || tag_ == kTagOid) return n + (implied ? 0 : 1);
    return n;
  }
  uint32_t index_subid(uint32_t position, int32_t* code) const override {
    if (is_bytes(tag_)) {
      if (position >= bytes_.size()) {
        set_code(code, -2);
        return 0xFFFFFFFFu;
      }
      set_code(code, 0);
      return bytes_[position];
    }
    if (tag_ == kTagOid) {
      // An empty identifier reports -8, while a position past the end of a non-empty one reports
      // -7.
      if (text_.empty()) {
        set_code(code, -8);
        return 0xFFFFFFFFu;
      }
      const std::vector<uint32_t> s = split_oid(text_);
      if (position >= s.size()) {
        set_code(code, -7);
        return 0xFFFFFFFFu;
      }
      set_code(code, 0);
      return s[position];
    }
    set_code(code, -5);
    return 0xFFFFFFFFu;
  }
  int32_t append_as_index(IPmsOid* target, bool implied) const override {
    if (target == nullptr) return -2;
    // A negative integer is written as its unsigned image, so -1 becomes 4294967295;
    // read_from_index casts it back.
    if (tag_ == kTagInteger) return target->append_number(static_cast<uint32_t>(i_));
    if (is_unsigned32(tag_) || tag_ == kTagCounter64) return target->append_number(lo_);
    if (tag_ == kTagOid) {
      if (!implied)
        if (const int32_t r = target->append_number(subid_count()); r != 0) return r;
      return target->append_oid(this);
    }
    if (!is_bytes(tag_)) return -5;
    if (tag_ == kTagUdpAddress || tag_ == kTagIpxAddress)
      if (const int32_t r = target->append_number(tag_ == kTagUdpAddress ? 1 : 5); r != 0) return r;
    if (!implied)
      if (const int32_t r = target->append_number(static_cast<uint32_t>(bytes_.size())); r != 0) return r;
    for (uint8_t b : bytes_)
      if (const int32_t r = target->append_number(b); r != 0) return r;
    return 0;
  }
  int32_t write_as_index(IPmsValue* target, bool implied) const override {
    IPmsOid* oid = target == nullptr ? nullptr : target->as_oid();
    if (oid == nullptr) return -2;
    // The earlier content of the target is gone from here on, even if appending then fails.
    target->clear();
    return append_as_index(oid, implied);
  }
  // Reads from the start of the source and leaves it unchanged; surplus numbers are ignored. An
  // index that is too short or does not fit the kind gives -401. COUNT matters only for implied
  // octets and identifiers.
  int32_t read_from_index(const IPmsValue* source, bool implied, int32_t count) override {
    if (source == nullptr || source->tag() != kTagOid) return -2;
    std::vector<uint32_t> s;
    try {
      s = split_oid(static_cast<const CPmsValue*>(source)->text_);
    } catch (const std::bad_alloc&) {
      return -3;
    }
    if (tag_ == kTagInteger || is_unsigned32(tag_) || tag_ == kTagCounter64) {
      if (s.empty()) return -401;
      return tag_ == kTagInteger ? set_int32(static_cast<int32_t>(s[0])) : set_uint32(s[0]);
    }
    size_t at = 0;
    size_t n = 0;
    if (is_octets(tag_) || tag_ == kTagOid) {
      if (!implied) {
        if (s.empty()) return -401;
        n = s[0];
        at = 1;
        // The list is known not to be empty, so the subtraction can't wrap. For "3.1.3.6.9" read
        // as an identifier, n is 3 and four numbers follow, so the value becomes "1.3.6" and the 9
        // is left over.
        if (s.size() - 1 < n) return -401;
      } else {
        // Without a length in the index nothing marks the end, so a negative or too large count
        // takes all that remains.
        n = (count < 0 || static_cast<size_t>(count) >= s.size()) ? s.size() : static_cast<size_t>(count);
      }
    } else if (const size_t f = fixed_size(tag_); f != 0) {
      if (tag_ == kTagUdpAddress || tag_ == kTagIpxAddress) {
        if (s.empty() || s[0] != (tag_ == kTagUdpAddress ? 1u : 5u)) return -401;
        at = 1;
      }
      if (!implied) {
        if (s.size() <= at || s[at] != f) return -401;
        ++at;
      }
      n = f;
      // The checks above move AT only past numbers that exist, so it never exceeds the size and
      // the subtraction can't wrap.
      if (s.size() - at < n) return -401;
    } else {
      return -5;
    }
    try {
      if (tag_ == kTagOid) {
        std::string t;
        for (size_t i = 0; i < n; ++i) {
          if (i != 0) t += '.';
          t += std::to_string(s[at + i]);
        }
        text_ = t;
        count_ = static_cast<int32_t>(n);
        return 0;
      }
      std::vector<uint8_t> b;
      for (size_t i = 0; i < n; ++i) {
        // Each number has to fit in a byte. The bytes are gathered in a local list first, so a
        // refusal here leaves the value as it was.
        if (s[at + i] > 255) return -401;
        b.push_back(static_cast<uint8_t>(s[at + i]));
      }
      if (is_octets(tag_)) clear();
      bytes_ = b;
    } catch (const std::bad_alloc&) {
      return -3;
    }
    return 0;
  }

  // ---- IPmsOid ----
  IPmsOid* clone_oid(int32_t* code) const override {
    IPmsValue* v = clone(code);
    // The copy has the same tag, so as_oid gives null if this value is not an identifier.
    return v == nullptr ? nullptr : v->as_oid();
  }
  // Says where the other identifier stands relative to this one. The code pointer may be null, as
  // remove_prefix uses it.
  int32_t relation(const char* other, int32_t* code) const override {
    if (other == nullptr) {
      set_code(code, -2);
      return -1;
    }
    set_code(code, 0);
    const std::string o(other);
    if (text_ == o) return kOidEqual;
    // The empty identifier counts as an ancestor of every other one.
    if (text_.empty()) return kOidOtherBelow;
    if (o.empty()) return kOidThisBelow;
    // The dot after the shared part is required, so "1.30" is not taken to lie below "1.3".
    if (o.size() > text_.size() && o.compare(0, text_.size(), text_) == 0 && o[text_.size()] == '.')
      return kOidOtherBelow;
    if (text_.size() > o.size() && std::string_view(text_).compare(0, o.size(), o) == 0 && text_[o.size()] == '.')
      return kOidThisBelow;
    return o.compare(text_) > 0 ? kOidOtherAfter : kOidOtherBefore;
  }
  int32_t relation(const IPmsOid* other, int32_t* code) const override {
    return relation(other == nullptr ? nullptr : other->text(), code);
  }
  int32_t remove_prefix(const char* prefix) override {
    if (prefix == nullptr) return -2;
    const int32_t r = relation(prefix, nullptr);
    if (r != kOidEqual && r != kOidThisBelow) return -2;
    const size_t n = std::strlen(prefix);
    if (n != 0) text_.erase(0, n + 1);
    count_ = -1;
    return 0;
  }
  int32_t remove_prefix(const IPmsOid* prefix) override {
    return remove_prefix(prefix == nullptr ? nullptr : prefix->text());
  }
  int32_t append_text(const char* subids) override {
    if (subids == nullptr || *subids == '\0') return 0;
    try {
      if (!text_.empty()) text_ += '.';
      text_ += subids;
    } catch (const std::bad_alloc&) {
      return -3;
    }
    // The added text may hold several numbers, so the count is left to be worked out later.
    count_ = -1;
    return 0;
  }
  int32_t append_number(uint32_t n) override {
    // Taken before the text grows. If the count were still open, working it out afterwards would
    // include the new number, and the 1 added below would count it twice.
    const uint32_t before = subid_count();
    try {
      if (!text_.empty()) text_ += '.';
      text_ += std::to_string(n);
    } catch (const std::bad_alloc&) {
      return -3;
    }
    count_ = static_cast<int32_t>(before + 1);
    return 0;
  }
  int32_t append_oid(const IPmsOid* other) override {
    if (other == nullptr) return -2;
    const auto* o = static_cast<const CPmsValue*>(other);
    if (o->text_.empty()) return 0;
    // Both counts are read before the text changes, because the other identifier may be this one
    // and would then be counted at its new length.
    const uint32_t before = subid_count();
    const uint32_t add = o->subid_count();
    try {
      const std::string t(o->text_.c_str(), o->text_.size());  // OTHER may be this identifier
      if (!text_.empty()) text_ += '.';
      text_ += t;
    } catch (const std::bad_alloc&) {
      return -3;
    }
    count_ = static_cast<int32_t>(before + add);
    return 0;
  }
  int32_t append_text_as_index(const char* text, uint32_t tag, bool implied) override {
    int32_t code = 0;
    IPmsValue* v = pms_create_value(tag, &code);
    if (v == nullptr) return code;
    code = v->set_text(text);
    if (code == 0) code = append_value_as_index(v, implied);
    // The temporary value is released whether or not setting and appending worked.
    v->release();
    return code;
  }
  int32_t append_value_as_index(const IPmsValue* value, bool implied) override {
    if (value == nullptr) return -2;
    // The value appends through the identifier interface, which keeps the
    // count exact step by step.
    return value->append_as_index(this, implied);
  }
  IPmsOid* take_leading_oid(uint32_t count, int32_t* code) override {
    auto* c = new (std::nothrow) CPmsValue(kTagOid);
    if (c == nullptr) {
      set_code(code, -3);
      return nullptr;
    }
    const int32_t r = take_leading_into(c, count);
    if (r != 0) {
      delete c;
      set_code(code, r);
      return nullptr;
    }
    set_code(code, 0);
    return c;
  }
  int32_t take_leading_into(IPmsValue* value, uint32_t count) override {
    if (value == nullptr) return -2;
    try {
      const size_t end = prefix_end(text_, count);
      const std::string head(text_.data(), end);
      const int32_t r = value->set_text(head.c_str());
      if (r != 0) return r;
      drop_front(end);
    } catch (const std::bad_alloc&) {
      return -3;
    }
    return 0;
  }
  uint32_t take_first_number(int32_t* code) override {
    int32_t c = 0;
    const uint32_t n = index_subid(0, &c);
    set_code(code, c);
    // On failure, such as -8 for an empty identifier, nothing is removed.
    if (c != 0) return 0xFFFFFFFFu;
    drop_front(prefix_end(text_, 1));
    return n;
  }
  IPmcOctetString* take_leading_text(uint32_t count, int32_t* code) override {
    IPmcOctetString* s = pmc_create_octet_string(nullptr);
    if (s == nullptr) {
      set_code(code, -3);
      return nullptr;
    }
    set_code(code, take_leading_text_into(s, count));
    return s;
  }
  int32_t take_leading_text_into(IPmcOctetString* out, uint32_t count) override {
    if (out == nullptr) return -2;
    const size_t end = prefix_end(text_, count);
    const int32_t r = out->assign(reinterpret_cast<const uint8_t*>(text_.data()), static_cast<uint32_t>(end));
    if (r != 0) return r;
    drop_front(end);
    return 0;
  }
  IPmsValue* take_leading_value(uint32_t tag, bool implied, int32_t count, int32_t* code) override {
    int32_t c = 0;
    IPmsValue* v = pms_create_value(tag, &c);
    // If creation failed, the code is already in c and the read is skipped. If the read fails, the
    // new value is released, so the caller gets either a value with code 0 or null with the
    // reason.
    if (v != nullptr && (c = take_leading_value_into(v, implied, count)) != 0) {
      v->release();
      v = nullptr;
    }
    set_code(code, c);
    return v;
  }
  int32_t take_leading_value_into(IPmsValue* value, bool implied, int32_t count) override {
    if (value == nullptr) return -2;
    const int32_t r = value->read_from_index(this, implied, count);
    if (r != 0) return r;
    // What is removed must match what was read. Continuing the example "3.1.3.6.9", the value read
    // has three numbers and its length makes four, so "9" remains.
    const uint32_t used = implied && count != -1 ? static_cast<uint32_t>(count) : value->index_length(implied);
    return remove(0, used);
  }
  int32_t remove(uint32_t start, uint32_t count) override {
    const uint32_t total = subid_count();
    if (start > total) return -2;
    if (count == 0) return 0;
    // The count is compared with what is left instead of adding first, so a large count can't
    // overflow; it is cut to the end. With 5 numbers, start 2 and count 10, stop is 5.
    const uint32_t stop = count == kOidNpos || count > total - start ? total : start + count;
    try {
      std::vector<uint32_t> s = split_oid(text_);
      std::string t;
      // Rebuilds the text from the parsed numbers, which also normalises those kept: a piece "03"
      // comes back as "3".
      for (uint32_t i = 0; i < total; ++i) {
        if (i >= start && i < stop) continue;
        if (!t.empty()) t += '.';
        t += std::to_string(s[i]);
      }
      text_ = t;
    } catch (const std::bad_alloc&) {
      return -3;
    }
    count_ = static_cast<int32_t>(total - (stop - start));
    return 0;
  }
  IPmsValue* read_value(uint32_t tag, bool implied, int32_t* code) const override {
    int32_t c = 0;
    IPmsValue* v = pms_create_value(tag, &c);
    // The count of -1 makes an implied value take the whole identifier.
    if (v != nullptr && (c = v->read_from_index(this, implied, -1)) != 0) {
      v->release();
      v = nullptr;
    }
    set_code(code, c);
    return v;
  }
  int32_t read_value_into(IPmsValue* value, bool implied) const override {
    if (value == nullptr) return -2;
    return value->read_from_index(this, implied, -1);
  }
  int32_t write_value(const IPmsValue* value, bool implied) override {
    if (value == nullptr) return -2;
    return value->write_as_index(this, implied);
  }
  IPmsValue* as_value() override { return this; }
  const char* text() const override { return text_.c_str(); }

 private:
  uint32_t subid_count() const {
    // A negative count means the text changed without being counted. The result is cached, which
    // is why the field is mutable: const methods get here too.
    if (count_ < 0) {
      count_ = text_.empty() ? 0 : static_cast<int32_t>(std::count(text_.begin(), text_.end(), '.') + 1);
    }
    return static_cast<uint32_t>(count_);
  }
  // Removes the text up to END and the "." after it.
  void drop_front(size_t end) {
    // Also handles a prefix that reaches the end of the text, where no dot follows and everything
    // goes.
    text_.erase(0, end < text_.size() ? end + 1 : text_.size());
    count_ = -1;
  }

  // Private, so code outside the class can't delete a value or place one on the stack; it has to
  // call release().
  ~CPmsValue() = default;

  uint32_t tag_;
  int32_t i_ = 0;
  // The high half of a 64-bit counter; lo_ also holds the whole content of the 32-bit unsigned
  // kinds.
  uint32_t hi_ = 0;
  uint32_t lo_ = 0;
  std::vector<uint8_t> bytes_;
  // An identifier's dotted text.
  CPmcString text_;
  // How many numbers text_ holds, or -1 if not known. Each change to the text must either set it
  // exactly or reset it to -1.
  mutable int32_t count_ = 0;
};

}  // namespace

// Creates an empty or zero value of the given kind, which the caller ends with release(). An
// unknown tag gives -2, so the methods of CPmsValue can rely on a known one.
IPmsValue* pms_create_value(uint32_t tag, int32_t* code) {
  if (!is_known(tag)) {
    set_code(code, -2);
    return nullptr;
  }
  auto* v = new (std::nothrow) CPmsValue(tag);
  if (v == nullptr || !v->init()) {
    if (v != nullptr) v->release();
    set_code(code, -3);
    return nullptr;
  }
  set_code(code, 0);
  return v;
}

IPmsValue* pms_create_value_from_number(uint32_t number, uint32_t tag, int32_t* code) {
  IPmsValue* v = pms_create_value(tag, code);
  if (v == nullptr) return nullptr;
  // Integers need the signed setter, as set_uint32 refuses them. Kinds that take no number, such
  // as octets, come back as -5 and the value is released.
  const int32_t r = tag == kTagInteger ? v->set_int32(static_cast<int32_t>(number)) : v->set_uint32(number);
  if (r != 0) {
    v->release();
    set_code(code, r);
    return nullptr;
  }
  return v;
}

IPmsValue* pms_create_value_from_text(const char* text, uint32_t tag, int32_t* code) {
  if (text == nullptr) {
    set_code(code, -2);
    return nullptr;
  }
  IPmsValue* v = pms_create_value(tag, code);
  if (v == nullptr) return nullptr;
  int32_t r = v->set_text(text);
  // Here an identifier's form is checked, which set_text alone does not do: "1..3" is refused with
  // -2.
  if (r == 0 && !v->is_well_formed()) r = -2;
  if (r != 0) {
    v->release();
    set_code(code, r);
    return nullptr;
  }
  return v;
}

IPmsValue* pms_create_oid(const char* text, int32_t* code) {
  // Null becomes the empty identifier, because pms_create_value_from_text would refuse it.
  return pms_create_value_from_text(text == nullptr ? "" : text, kTagOid, code);
}

}  // namespace pmc
