// The message codec: value encodings, strict decoding, traps and the
// maximum message size.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "net/snmp/PmsBerCodec.h"

namespace pmc {
namespace {

using Bytes = std::vector<uint8_t>;

// A BER element written out by hand, for building received messages.
Bytes tlv(uint8_t tag, const Bytes& content) {
  // Builds tag, length and content. Content under 128 bytes gets a one-byte length; anything
  // longer gets 0x82 and two length bytes, so 200 bytes become 82 00 C8. Content must stay below
  // 65536 bytes, because only the low 16 bits of the size are written.
  Bytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(content.size() >> 8));
    out.push_back(static_cast<uint8_t>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
// Joins finished elements without a tag of its own, so a caller wraps the result in tlv() when it
// needs a SEQUENCE or a PDU.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A Response message around one binding's raw value element.
Bytes response(const Bytes& name, const Bytes& value, const Bytes& status = {0x02, 0x01, 0x00}) {
  // The name, value and status arrive as complete elements and go in verbatim. A test can
  // therefore damage one of them while the lengths around it still add up, and the decoder has to
  // find the fault in that element.
  const Bytes vb = tlv(0x30, cat({name, value}));
  // The request id is 0x2A, that is 42, followed by error-status and an error-index of 0.
  const Bytes pdu = tlv(0xA2, cat({{0x02, 0x01, 0x2A}, status, {0x02, 0x01, 0x00}, tlv(0x30, vb)}));
  return tlv(0x30, cat({{0x02, 0x01, 0x01}, tlv(0x04, str("public")), pdu}));
}
// The first content byte joins two numbers: 0x2B is 43, or 1 * 40 + 3, which gives 1.3. The rest
// follow one byte each, making 1.3.6.1.2.1.1.1.0.
const Bytes kSysDescr = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};

// Holds one packet for a test and releases it at scope end. It must not be copied, since both
// copies would release the same packet. Pointers from value() and name() are borrowed from the
// packet: tests read them and do not release them.
struct Packet {
  IPmsSnmpPacket* p = pms_create_packet(nullptr);
  ~Packet() { p->release(); }
  int32_t decode(const Bytes& b) {
    return CPmsCodecRegistry::instance().decode(b.data(), b.size(), p, kTargetKindCommunity);
  }
  IPmsValue* value(uint32_t i = 0) const { return p->pdu()->list()->at(i)->value(); }
  IPmsValue* name(uint32_t i = 0) const { return p->pdu()->list()->at(i)->name(); }
};

// Holds one output buffer for a test and destroys it at scope end, so like Packet it must not be
// copied.
struct Buffer {
  CPmcByteBuffer* b = CPmcByteBuffer::create(nullptr);
  ~Buffer() { b->destroy(); }
  // Copies the message out, so the result stays valid when the same buffer is encoded into again,
  // as the trap test does.
  Bytes bytes() const { return Bytes(b->start(), b->start() + b->length_from_start()); }
};

// A GET for 1.3.6.1.2.1.1.1.0 carrying VALUE, encoded for a v2c target.
int32_t encode_with(IPmsValue* value, Bytes* out, int32_t max_size = 1400, int32_t* count = nullptr) {
  // The value goes to the PDU and is given up with it at the release below. Callers do not release
  // it themselves, and they clone it first if they still need it.
  IPmsPdu* pdu = pms_create_pdu(nullptr);
  IPmsCommunityTarget* target = pms_create_community_target(nullptr);
  target->set_version(kSnmpV2c);
  target->set_community("public");
  target->set_max_size(max_size);
  pdu->set_type(kPduGet);
  pdu->set_request_id(42);
  pdu->add(pms_create_oid("1.3.6.1.2.1.1.1.0", nullptr), value);
  Buffer buf;
  int32_t n = 0;
  // A caller that passes no count still needs somewhere for the codec to write it, hence the
  // local.
  const int32_t code = CPmsCodecRegistry::instance().encode(pdu, target, buf.b, count != nullptr ? count : &n);
  // The output is touched only on success; after a failure it keeps what it held before.
  if (code == 0) *out = buf.bytes();
  pdu->release();
  target->release();
  return code;
}

bool ends_with(const Bytes& whole, const Bytes& tail) {
  // The size test must come first: with a tail longer than the message, the subtraction would step
  // before the beginning.
  return whole.size() >= tail.size() && std::equal(tail.begin(), tail.end(), whole.end() - tail.size());
}

TEST(PmsBerCodec, ValueEncodingsAreMinimalAndDecodeBack) {
  // Minimal means no spare leading bytes, yet the top bit must still give the sign. So 127 is 7F,
  // but 128 needs 00 80, because 80 alone would read as -128. Unsigned types follow the same rule,
  // which is why the largest Counter32 takes five bytes. In identifiers, numbers are split into
  // groups of seven bits: 200000 is 12 * 16384 + 26 * 128 + 64, giving 8C 9A 40.
  const struct {
    uint32_t tag;
    const char* text;
    Bytes wire;
  } cases[] = {
      {kTagInteger, "127", {0x02, 0x01, 0x7F}},
      {kTagInteger, "128", {0x02, 0x02, 0x00, 0x80}},
      {kTagInteger, "-1", {0x02, 0x01, 0xFF}},
      {kTagInteger, "-129", {0x02, 0x02, 0xFF, 0x7F}},
      {kTagInteger, "-2147483648", {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}},
      {kTagCounter32, "4294967295", {0x41, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {kTagGauge32, "255", {0x42, 0x02, 0x00, 0xFF}},
      {kTagTimeTicks, "32768", {0x43, 0x03, 0x00, 0x80, 0x00}},
      {kTagCounter64, "4294967296", {0x46, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {kTagCounter64, "18446744073709551615", {0x46, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {kTagOctetString, "ab", {0x04, 0x02, 'a', 'b'}},
      {kTagIpAddress, "10.0.0.1", {0x40, 0x04, 10, 0, 0, 1}},
      {kTagOid, "1.3.6.1", {0x06, 0x03, 0x2B, 0x06, 0x01}},
      {kTagOid, "1.3.6.1.4.1.200000", {0x06, 0x08, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x8C, 0x9A, 0x40}},
      {kTagOid, "", {0x06, 0x00}},
      {kTagNull, "", {0x05, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IPmsValue* v = pms_create_value(c.tag, nullptr);
    // A NULL has no text to set.
    if (c.tag != kTagNull) {
      ASSERT_EQ(v->set_text(c.text), 0);
    }
    // Encoding uses up v, so the clone is what the decoded value is compared with.
    IPmsValue* keep = v->clone(nullptr);
    Bytes msg;
    ASSERT_EQ(encode_with(v, &msg), 0);
    // The request has a single binding and its value is the last element, so the message must end
    // in exactly these bytes.
    EXPECT_TRUE(ends_with(msg, c.wire));
    // The hand-built answer with the same element reads as the same value.
    Packet p;
    ASSERT_EQ(p.decode(response(kSysDescr, c.wire)), 0);
    EXPECT_TRUE(p.value()->equals(keep));
    keep->release();
  }
  Bytes msg;
  // An identifier of one number cannot be written, because the first content byte needs two
  // numbers to combine. The empty identifier in the table above is accepted as 06 00.
  EXPECT_EQ(encode_with(pms_create_oid("1", nullptr), &msg), -2);
  IPmsValue* udp = pms_create_value_from_text("1.2.3.4/5", kTagUdpAddress, nullptr);
  // This value can be created from text, but the codec refuses its tag with a code different from
  // the one for the bad identifier.
  EXPECT_EQ(encode_with(udp, &msg), -5);
}

TEST(PmsBerCodec, MessageHeaderAndFieldsRoundTrip) {
  IPmsValue* v = pms_create_value_from_text("x", kTagOctetString, nullptr);
  Bytes msg;
  ASSERT_EQ(encode_with(v, &msg), 0);
  EXPECT_EQ(msg[0], 0x30);
  // Holds because the message is under 128 bytes, so its length fits in the one byte after the
  // tag.
  EXPECT_EQ(msg[1], msg.size() - 2);
  // The version takes 3 bytes and the community 2 + 6, so together they fill positions 2 to 12.
  // Version 1 on the wire stands for v2c.
  EXPECT_EQ(Bytes(msg.begin() + 2, msg.begin() + 13),
            cat({{0x02, 0x01, 0x01}, tlv(0x04, str("public"))}));
  Packet p;
  ASSERT_EQ(p.decode(msg), 0);
  EXPECT_EQ(p.p->pdu()->type(), kPduGet);
  EXPECT_EQ(p.p->pdu()->request_id(), 42);
  EXPECT_STREQ(pms_community_of(p.p->target())->community(), "public");
  EXPECT_EQ(p.p->target()->version(), kSnmpV2c);
  EXPECT_STREQ(p.name()->as_oid()->text(), "1.3.6.1.2.1.1.1.0");
  // Both start at values that differ from the expected ones, so the checks fail if peek leaves
  // them unwritten.
  int32_t status = -1, id = 0;
  // Reads the error-status and request id straight from the bytes, with no packet to decode into.
  EXPECT_EQ(CPmsCodecRegistry::instance().peek(msg.data(), msg.size(), &status, &id, kTargetKindCommunity), 0);
  EXPECT_EQ(id, 42);
  EXPECT_EQ(status, 0);
}

TEST(PmsBerCodec, StrictDecoderRefusesMalformedMessages) {
  const Bytes good = response(kSysDescr, {0x02, 0x01, 0x05});
  Bytes trailing = good;
  // These bytes lie after the outer SEQUENCE, where they are ignored. A spare byte inside a
  // binding is refused, as the table shows.
  trailing.push_back(0x00);
  trailing.push_back(0x99);
  // The outer length now promises one byte more than is present.
  Bytes short_msg(good.begin(), good.end() - 1);
  Bytes indefinite = good;
  // Byte 1 is the whole outer length, as the message is shorter than 128 bytes. BER allows 0x80
  // there for an indefinite length; this decoder does not.
  indefinite[1] = 0x80;
  // The less obvious limits: a five-byte integer passes only if its first byte is 0, so that the
  // rest fits 32 bits. The sub-identifier 90 80 80 80 00 is 16 * 2^28, or 2^32, one more than
  // fits. In the identifier that runs out, 0x86 has its continuation bit set but no byte follows.
  const struct {
    const char* what;
    Bytes msg;
    int32_t code;
  } cases[] = {
      {"good", good, 0},
      {"binding longer than its contents", response(kSysDescr, {0x02, 0x01, 0x05, 0x00}), -250},
      {"trailing bytes ignored", trailing, 0},
      {"short message", short_msg, -250},
      {"indefinite length", indefinite, -250},
      {"only a tag", {0x30}, -250},
      {"five-byte integer without leading zero", response(kSysDescr, {0x02, 0x05, 0x01, 0, 0, 0, 0}), -250},
      {"five-byte integer with leading zero", response(kSysDescr, {0x02, 0x05, 0x00, 0xFF, 0, 0, 0}), 0},
      {"unknown value tag", response(kSysDescr, {0x47, 0x00}), -250},
      {"NULL with content", response(kSysDescr, {0x05, 0x01, 0x00}), -250},
      {"IpAddress of three bytes", response(kSysDescr, {0x40, 0x03, 1, 2, 3}), -250},
      {"identifier running out", response({0x06, 0x02, 0x2B, 0x86}, {0x05, 0x00}), -250},
      {"sub-identifier over 32 bits", response({0x06, 0x06, 0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, {0x05, 0x00}),
       -250},
      {"error-status 19", response(kSysDescr, {0x05, 0x00}, {0x02, 0x01, 19}), -250},
      {"element longer than the message",
       tlv(0x30, cat({{0x02, 0x01, 0x00}, {0x04, 0x7F, 'a'}})), -250},
      {"version 3", tlv(0x30, cat({{0x02, 0x01, 0x03}, tlv(0x04, str("p")), tlv(0xA2, {})})), -250},
      {"unknown PDU tag", tlv(0x30, cat({{0x02, 0x01, 0x00}, tlv(0x04, str("p")), tlv(0xA9, {})})), -250},
  };
  for (const auto& c : cases) {
    // A new packet for each case, so that nothing left by a refused message can affect the next
    // one.
    Packet p;
    EXPECT_EQ(p.decode(c.msg), c.code) << c.what;
  }
  Packet p;
  // The table checks only the return code; this confirms that the accepted message also delivers
  // its value.
  ASSERT_EQ(p.decode(good), 0);
  EXPECT_EQ(p.value()->as_int32(nullptr), 5);
}

TEST(PmsBerCodec, FirstGroupAboveEightyBelongsToTheJointIsoBranch) {
  Packet p;
  // 0x58 is 88. Under a first number of 0 or 1 the second stays below 40, so everything from 80 up
  // belongs to 2: 88 - 80 gives 2.8, and the next byte adds 5.
  ASSERT_EQ(p.decode(response({0x06, 0x02, 0x58, 0x05}, {0x05, 0x00})), 0);
  EXPECT_STREQ(p.name()->as_oid()->text(), "2.8.5");
}

TEST(PmsBerCodec, ErrorStatusMarksTheList) {
  Packet p;
  ASSERT_EQ(p.decode(response(kSysDescr, {0x05, 0x00}, {0x02, 0x01, 0x02})), 0);
  EXPECT_EQ(p.p->pdu()->error_status(), 2);
  // The status is kept on the PDU and also on its list, so code that holds only the list can see
  // it.
  EXPECT_EQ(p.p->pdu()->list()->error_status(), 2);
  // A second answer into the same packet reuses and trims its bindings.
  const Bytes two = [] {
    // The same binding is used twice below, so the list has to grow from one entry to two.
    const Bytes vb = tlv(0x30, cat({kSysDescr, {0x02, 0x01, 0x01}}));
    const Bytes pdu = tlv(0xA2, cat({{0x02, 0x01, 0x01}, {0x02, 0x01, 0x00}, {0x02, 0x01, 0x00},
                                     tlv(0x30, cat({vb, vb}))}));
    return tlv(0x30, cat({{0x02, 0x01, 0x00}, tlv(0x04, str("c")), pdu}));
  }();
  ASSERT_EQ(p.decode(two), 0);
  EXPECT_EQ(p.p->pdu()->list()->count(), 2u);
  // The new answer has status 0, which must replace the 2 left by the first one.
  EXPECT_EQ(p.p->pdu()->list()->error_status(), 0);
  // Going from two bindings back to one shows the surplus is dropped, and the 7 shows that the
  // remaining entry was overwritten.
  ASSERT_EQ(p.decode(response(kSysDescr, {0x02, 0x01, 0x07})), 0);
  EXPECT_EQ(p.p->pdu()->list()->count(), 1u);
  EXPECT_EQ(p.value()->as_int32(nullptr), 7);
}

TEST(PmsBerCodec, V1TrapReadsAsTheStandardIdentifierAndWritesBack) {
  const Bytes trap_fields = cat({{0x06, 0x06, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x09}, {0x40, 0x04, 10, 0, 0, 9},
                                 {0x02, 0x01, 0x02}, {0x02, 0x01, 0x00}, {0x43, 0x02, 0x01, 0x00}});
  const Bytes msg =
      tlv(0x30, cat({{0x02, 0x01, 0x00}, tlv(0x04, str("public")), tlv(0xA4, cat({trap_fields, tlv(0x30, {})}))}));
  Packet p;
  ASSERT_EQ(p.decode(msg), 0);
  EXPECT_EQ(p.p->pdu()->type(), kPduTrap);
  // A generic trap becomes the standard prefix, a 0 and the generic number plus one, so 2 ends in
  // 0.3. The enterprise from the message plays no part in it.
  EXPECT_STREQ(p.p->pdu()->trap_oid()->as_oid()->text(), "1.3.6.1.6.3.1.1.5.0.3");
  EXPECT_EQ(p.p->pdu()->time_stamp()->as_uint32(nullptr), 256u);
  // The decoded target is used again for encoding, which takes its size limit from there.
  p.p->target()->set_max_size(484);
  Buffer out;
  int32_t count = -1;
  ASSERT_EQ(CPmsCodecRegistry::instance().encode(p.p, out.b, &count), 0);
  const Bytes back = out.bytes();
  // Enterprise is the standard prefix, agent 0.0.0.0, generic 2, specific 0.
  const Bytes expected_fields = cat({{0x06, 0x08, 0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x05},
                                     {0x40, 0x04, 0, 0, 0, 0}, {0x02, 0x01, 0x02}, {0x02, 0x01, 0x00},
                                     {0x43, 0x02, 0x01, 0x00}});
  // The fields are searched for because the version, community and PDU headers come before them.
  EXPECT_NE(std::search(back.begin(), back.end(), expected_fields.begin(), expected_fields.end()), back.end());
  // An enterprise-specific trap keeps its enterprise and number.
  p.p->pdu()->trap_oid()->set_text("1.3.6.1.4.1.9.0.17");
  // Here the number after the 0 is the specific trap: enterprise 1.3.6.1.4.1.9, specific 17.
  ASSERT_EQ(CPmsCodecRegistry::instance().encode(p.p, out.b, &count), 0);
  Packet again;
  const Bytes b2 = out.bytes();
  ASSERT_EQ(again.decode(b2), 0);
  EXPECT_STREQ(again.p->pdu()->trap_oid()->as_oid()->text(), "1.3.6.1.4.1.9.0.17");
  // v2c has no such trap form; a trap identifier without the 0 is refused.
  p.p->target()->set_version(kSnmpV2c);
  EXPECT_EQ(CPmsCodecRegistry::instance().encode(p.p, out.b, &count), -5);
  // Version 1 has to be restored first, otherwise the version would be refused again and the
  // malformed identifier never reached.
  p.p->target()->set_version(kSnmpV1);
  p.p->pdu()->trap_oid()->set_text("1.3.6.1.4.1.9.17");
  EXPECT_EQ(CPmsCodecRegistry::instance().encode(p.p, out.b, &count), -2);
}

TEST(PmsBerCodec, OversizedRequestsReportTheBindingsThatFitted) {
  IPmsPdu* pdu = pms_create_pdu(nullptr);
  IPmsCommunityTarget* target = pms_create_community_target(nullptr);
  target->set_version(kSnmpV1);
  target->set_community("public");
  pdu->set_type(kPduGet);
  for (int i = 0; i < 10; ++i) {
    IPmsValue* name = pms_create_oid("1.3.6.1.2.1.2.2.1.2", nullptr);
    // The last number runs from 0 to 9 and always takes one byte, which keeps all bindings the
    // same size.
    name->as_oid()->append_number(static_cast<uint32_t>(i));
    // Without a value the binding carries a NULL. Its size is 12 bytes of name, 2 of NULL and 2 of
    // SEQUENCE header, 16 in all.
    pdu->add(name, nullptr);
  }
  Buffer buf;
  int32_t count = -1;
  target->set_max_size(1400);
  ASSERT_EQ(CPmsCodecRegistry::instance().encode(pdu, target, buf.b, &count), 0);
  EXPECT_EQ(count, 10);
  // Bindings are written first, from the last, 16 bytes each: room for
  // four and a part of a fifth.
  target->set_max_size(4 * 16 + 5);
  // The limit is 69 bytes: four bindings use 64 and the fifth does not fit in the remaining 5.
  // Only complete bindings are counted.
  EXPECT_EQ(CPmsCodecRegistry::instance().encode(pdu, target, buf.b, &count), -211);
  EXPECT_EQ(count, 4);
  // Less than one binding, so the count must be set to 0 and not keep the 4 from the call before.
  target->set_max_size(10);
  EXPECT_EQ(CPmsCodecRegistry::instance().encode(pdu, target, buf.b, &count), -211);
  EXPECT_EQ(count, 0);
  pdu->release();
  target->release();
}

TEST(PmsBerCodec, RegistrySelectsByName) {
  CPmsCodecRegistry& r = CPmsCodecRegistry::instance();
  EXPECT_STREQ(r.current_name(), "TransStream");
  // An unknown name is refused with an error code, and selecting the known one afterwards still
  // works.
  EXPECT_EQ(r.select("Other"), -2);
  EXPECT_EQ(r.select("TransStream"), 0);
  Buffer buf;
  int32_t count = 0;
  // The cast gives the null the packet type, so that it is the packet form of encode that is
  // tested.
  EXPECT_EQ(r.encode(static_cast<IPmsSnmpPacket*>(nullptr), buf.b, &count), -2);
  Packet p;
  const Bytes msg = response(kSysDescr, {0x05, 0x00});
  // The message itself is well formed; only the target kind is unusable, and the code differs from
  // the -250 for malformed input.
  EXPECT_EQ(r.decode(msg.data(), msg.size(), p.p, kTargetKindNone), -2);
}

}  // namespace
}  // namespace pmc
