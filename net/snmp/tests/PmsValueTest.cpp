// The value kinds: text forms, conversions, index forms and identifiers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/snmp/PmsValue.h"

namespace pmc {
namespace {

// Values are freed through their own release() and not by delete. unique_ptr skips the deleter for
// a null pointer, so a failed creation can be held as well.
struct ValueDeleter {
  void operator()(IPmsValue* v) const { v->release(); }
};
using Value = std::unique_ptr<IPmsValue, ValueDeleter>;

Value make(uint32_t tag) {
  // Starts at 1 so that a factory that does not write the code fails the check below.
  int32_t code = 1;
  Value v(pms_create_value(tag, &code));
  EXPECT_EQ(code, 0);
  return v;
}

// The text is copied by its length, so zero bytes inside it survive, and the copy is made before
// the string object is released. A null result reads as "", the same as an empty text; a caller
// that must tell them apart passes CODE.
std::string text_of(const IPmsValue* v, int32_t* code = nullptr) {
  int32_t c = 0;
  IPmcOctetString* s = v->as_text(&c);
  if (code != nullptr) *code = c;
  std::string out = s == nullptr ? "" : std::string(s->text(), s->length());
  if (s != nullptr) s->release();
  return out;
}

// Text in, code, and the text read back (when the set succeeded).
struct TextCase {
  uint32_t tag;
  const char* in;
  int32_t code;
  const char* out;
};

TEST(PmsValue, TextFormsOfEveryKind) {
  // "-1" as TimeTicks wraps to 2^32 - 1 = 4294967295, and 4294967296 is 0 as Gauge32 but stays
  // whole as Counter64. Integer takes blanks and a sign first and stops at the first character
  // that is no digit, so "  +42xyz" is 42 and "abc" is 0, whereas Counter64 answers -2 to "12a".
  // Code -2 marks a text the kind cannot read, -5 a kind that takes no text.
  const TextCase cases[] = {
      {kTagInteger, "-5", 0, "-5"},
      {kTagInteger, "  +42xyz", 0, "42"},
      {kTagInteger, "abc", 0, "0"},
      {kTagCounter32, "4294967295", 0, "4294967295"},
      {kTagGauge32, "4294967296", 0, "0"},  // digits accumulate modulo 2^32
      {kTagTimeTicks, "-1", 0, "4294967295"},
      {kTagCounter64, "18446744073709551615", 0, "18446744073709551615"},
      {kTagCounter64, "4294967296", 0, "4294967296"},
      {kTagCounter64, "12a", -2, nullptr},
      {kTagOctetString, "abc", 0, "abc"},
      {kTagOpaque, "", 0, ""},
      {kTagIpAddress, "10.0.0.1", 0, "10.0.0.1"},
      {kTagIpAddress, "10.0.0.256", -2, nullptr},
      {kTagIpAddress, "10.0.0", -2, nullptr},
      {kTagIpv6, "0:0:0:0:0:0:0:1", 0, "0:0:0:0:0:0:0:1"},
      {kTagIpv6, "fe80:0:0:0:1:2:3:abcd", 0, "fe80:0:0:0:1:2:3:abcd"},
      {kTagIpv6, "0:0:0:0:0:0:0", -2, nullptr},
      {kTagUdpAddress, "10.0.0.1/161", 0, "10.0.0.1/161"},
      {kTagUdpAddress, "10.0.0.1/70000", -2, nullptr},
      {kTagIpxAddress, "0000abcd:0002a5123456/900f", 0, "0000abcd:0002a5123456/900f"},
      {kTagIpxAddress, "0000abcd:0002a5123456/10000", -2, nullptr},
      {kTagOid, "1.3.6.1.2.1", 0, "1.3.6.1.2.1"},
      {kTagNull, "x", -5, nullptr},
      {kTagEndOfMibView, "x", -5, nullptr},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + " " + c.in);
    Value v = make(c.tag);
    EXPECT_EQ(v->set_text(c.in), c.code);
    if (c.out != nullptr) {
      EXPECT_EQ(text_of(v.get()), c.out);
    }
  }
}

TEST(PmsValue, Counter64HalvesAndFailedSetsClear) {
  Value c = make(kTagCounter64);
  c->set_high(1);
  c->set_low(0);
  EXPECT_EQ(text_of(c.get()), "4294967296");
  ASSERT_EQ(c->set_text("18446744073709551615"), 0);
  EXPECT_EQ(c->high(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(c->low(nullptr), 0xFFFFFFFFu);
  int32_t code = 0;
  // A count too large for 32 bits still converts with code 0 instead of being refused.
  EXPECT_EQ(c->as_uint32(&code), 0xFFFFFFFFu);
  EXPECT_EQ(code, 0);

  // A malformed address text clears the address; a wrong byte count keeps it.
  Value ip = make(kTagIpAddress);
  ASSERT_EQ(ip->set_text("1.2.3.4"), 0);
  const uint8_t five[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(ip->set_bytes(five, 5), -2);
  EXPECT_EQ(text_of(ip.get()), "1.2.3.4");
  EXPECT_EQ(ip->as_uint32(nullptr), 0x01020304u);
  EXPECT_EQ(ip->set_text("1.2.3"), -2);
  EXPECT_EQ(text_of(ip.get()), "0.0.0.0");
}

TEST(PmsValue, ConversionsThatDoNotApplyGiveMinusFive) {
  Value counter = make(kTagCounter32);
  int32_t code = 0;
  // An Integer could hold -1 as well, so it is the code that tells a refusal from a result; the
  // 0xFFFF from port() below works the same way.
  EXPECT_EQ(counter->as_int32(&code), -1);
  EXPECT_EQ(code, -5);
  Value integer = make(kTagInteger);
  integer->as_uint32(&code);
  EXPECT_EQ(code, -5);
  EXPECT_EQ(integer->port(&code), 0xFFFF);
  EXPECT_EQ(code, -5);
  Value null = make(kTagNull);
  text_of(null.get(), &code);
  EXPECT_EQ(code, -5);
  uint32_t n = 0;
  null->bytes(&n, &code);
  EXPECT_EQ(code, -5);
  EXPECT_EQ(pms_create_value(0x99, &code), nullptr);
  EXPECT_EQ(code, -2);
}

TEST(PmsValue, CloneEqualsAndAssignStayWithinTheKind) {
  Value a = make(kTagOctetString);
  a->set_text("hello");
  int32_t code = 0;
  Value b(a->clone(&code));
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(a->equals(b.get()));
  // The new text has the same length and differs in its last byte, so equality has to compare
  // contents. It also shows that changing the clone leaves the original alone.
  b->set_text("hellp");
  EXPECT_FALSE(a->equals(b.get()));
  Value opaque = make(kTagOpaque);
  opaque->set_text("hello");
  EXPECT_FALSE(a->equals(opaque.get()));
  EXPECT_EQ(a->assign(opaque.get()), -2);
  EXPECT_EQ(a->assign(b.get()), 0);
  EXPECT_EQ(text_of(a.get()), "hellp");
  // These kinds carry no content, so the tag alone decides equality.
  Value e1 = make(kTagNoSuchInstance), e2 = make(kTagNoSuchInstance), e3 = make(kTagNoSuchObject);
  EXPECT_TRUE(e1->equals(e2.get()));
  EXPECT_FALSE(e1->equals(e3.get()));
}

TEST(PmsOid, WellFormednessAndRelations) {
  // The empty text is an OID of no numbers. A lone 0 is accepted, but a leading zero as in 06, an
  // empty part before, between or after dots, and a letter are refused.
  const struct {
    const char* text;
    bool ok;
  } forms[] = {{"", true}, {"0.0", true}, {"1.3.6.1", true}, {"1.3.06.1", false}, {"1..3", false},
               {".1.3", false}, {"1.3.", false}, {"1.3a", false}, {"4294967295", true}};
  for (const auto& f : forms) {
    int32_t code = 0;
    IPmsValue* v = pms_create_oid(f.text, &code);
    EXPECT_EQ(v != nullptr, f.ok) << f.text;
    EXPECT_EQ(code, f.ok ? 0 : -2) << f.text;
    if (v != nullptr) v->release();
  }
  const struct {
    const char* self;
    const char* other;
    int32_t relation;
  } rel[] = {{"1.3.6.1", "1.3.6.1", kOidEqual},       {"1.3.6.1", "1.3.6.1.2", kOidOtherBelow},
             {"1.3.6.1.2", "1.3.6.1", kOidThisBelow}, {"1.3.6.2", "1.3.6.10", kOidOtherBefore},
             {"1.3.6.1", "1.3.6.2", kOidOtherAfter},  {"1.3.6.1", "1.3.6.10", kOidOtherAfter}};
  for (const auto& r : rel) {
    Value v(pms_create_oid(r.self, nullptr));
    int32_t code = 1;
    EXPECT_EQ(v->as_oid()->relation(r.other, &code), r.relation) << r.self << " " << r.other;
    EXPECT_EQ(code, 0);
  }
  Value v(pms_create_oid("1.3", nullptr));
  int32_t code = 0;
  EXPECT_EQ(v->as_oid()->relation(static_cast<const char*>(nullptr), &code), -1);
  EXPECT_EQ(code, -2);
}

TEST(PmsOid, EditingKeepsTextAndCountInStep) {
  Value v(pms_create_oid("1.3.6.1.2.1", nullptr));
  IPmsOid* o = v->as_oid();
  EXPECT_EQ(v->index_length(), 6u);
  o->append_number(4294967295u);
  EXPECT_STREQ(o->text(), "1.3.6.1.2.1.4294967295");
  EXPECT_EQ(v->index_subid(6, nullptr), 4294967295u);
  int32_t code = 0;
  v->index_subid(7, &code);
  EXPECT_EQ(code, -7);
  EXPECT_EQ(o->remove_prefix("1.3.6"), 0);
  EXPECT_STREQ(o->text(), "1.2.1.4294967295");
  EXPECT_EQ(o->remove_prefix("1.3"), -2);
  EXPECT_EQ(o->take_first_number(&code), 1u);
  EXPECT_STREQ(o->text(), "2.1.4294967295");
  EXPECT_EQ(o->remove(1, 1), 0);
  EXPECT_STREQ(o->text(), "2.4294967295");
  EXPECT_EQ(v->index_length(), 2u);
  EXPECT_EQ(o->remove(3, 1), -2);
  EXPECT_EQ(o->remove(0, kOidNpos), 0);
  EXPECT_STREQ(o->text(), "");
  o->take_first_number(&code);
  EXPECT_EQ(code, -8);
  // Source and target are the same object, so the append must not go on reading text that it is
  // extending. It is tried with nothing first, then with 1.3, which doubles to 1.3.1.3.
  o->append_oid(o);
  EXPECT_STREQ(o->text(), "");
  o->append_text("1.3");
  o->append_oid(o);
  EXPECT_STREQ(o->text(), "1.3.1.3");
  EXPECT_EQ(v->index_length(), 4u);
  IPmsOid* head = o->take_leading_oid(3, &code);
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->text(), "1.3.1");
  EXPECT_STREQ(o->text(), "3");
  head->as_value()->release();
}

// Every kind written as a table index and read back, both with its length
// and implied, gives the same value and uses the sub-identifiers it counts.
TEST(PmsValue, EveryKindRoundTripsThroughItsIndexForm) {
  const struct {
    uint32_t tag;
    const char* text;
  } cases[] = {{kTagInteger, "77"},          {kTagCounter32, "4294967295"}, {kTagGauge32, "3"},
               {kTagTimeTicks, "12345"},     {kTagCounter64, "4294967295"}, {kTagOctetString, "pr\x01nt"},
               {kTagOpaque, "xy"},           {kTagOid, "1.3.6.1.4"},        {kTagIpAddress, "192.168.1.20"},
               {kTagIpv6, "fe80:0:0:0:0:0:0:1"}, {kTagUdpAddress, "10.1.2.3/9100"},
               {kTagIpxAddress, "0000abcd:0002a5123456/900f"}};
  for (const auto& c : cases) {
    for (const bool implied : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (implied ? " implied" : ""));
      int32_t code = 0;
      Value v(pms_create_value_from_text(c.text, c.tag, &code));
      ASSERT_EQ(code, 0);
      Value index(pms_create_oid("1.3.6.1.99", nullptr));
      IPmsOid* o = index->as_oid();
      ASSERT_EQ(o->append_value_as_index(v.get(), implied), 0);
      // The cached count matches a fresh count of the text.
      Value recount(pms_create_oid(o->text(), nullptr));
      EXPECT_EQ(index->index_length(), recount->index_length());
      // The prefix has 5 numbers. With its length, "xy" adds 2.120.121, so the total is 5 + 3 = 8;
      // implied, the leading 2 is left out and the total is 7.
      EXPECT_EQ(index->index_length(), 5 + v->index_length(implied));
      ASSERT_EQ(o->remove_prefix("1.3.6.1.99"), 0);
      o->append_number(7);  // a following column stays after the value
      // Only kinds of variable length need the count of an implied index.
      const bool variable = c.tag == kTagOctetString || c.tag == kTagOpaque || c.tag == kTagOid;
      // An implied index has no length in it, so nothing shows where the value ends and the 7
      // begins; the count has to come from outside. -1 passes no count.
      const int32_t count = implied && variable ? static_cast<int32_t>(v->index_length()) : -1;
      Value back(o->take_leading_value(c.tag, implied, count, &code));
      ASSERT_EQ(code, 0);
      ASSERT_NE(back, nullptr);
      EXPECT_TRUE(v->equals(back.get())) << text_of(back.get());
      EXPECT_STREQ(o->text(), "7");
    }
  }
}

TEST(PmsValue, ShortOrOversizedIndexesAreRefused) {
  // Among the cases, 3.1.2 announces three bytes and holds two, 256 in 2.1.256 does not fit a
  // byte, three implied numbers are too few for an IPv4 address, the OID 4.1.3 announces four
  // numbers and holds two, and the empty index has nothing for an integer.
  const struct {
    uint32_t tag;
    const char* index;
    bool implied;
  } cases[] = {{kTagOctetString, "3.1.2", false}, {kTagOctetString, "2.1.256", false},
               {kTagIpAddress, "5.1.2.3.4", false}, {kTagIpAddress, "1.2.3", true},
               {kTagUdpAddress, "2.6.1.2.3.4.0.161", false}, {kTagIpxAddress, "5.12.1", false},
               {kTagOid, "4.1.3", false}, {kTagInteger, "", false}};
  for (const auto& c : cases) {
    Value idx = make(kTagOid);
    idx->set_text(c.index);
    Value v = make(c.tag);
    EXPECT_EQ(v->read_from_index(idx.get(), c.implied, -1), -401) << c.index;
  }
}

}  // namespace
}  // namespace pmc
