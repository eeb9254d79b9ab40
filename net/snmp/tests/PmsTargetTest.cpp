// The two target classes: creation state, query kinds, copies and
// comparison across classes.
#include <gtest/gtest.h>

#include "net/snmp/PmsObjects.h"

namespace pmc {
namespace {

// Checks the community and SNMPv3 targets side by side, without any network traffic. The first
// test covers their common initial state and which query kinds each class answers; the second sets
// fields and follows them through assign(), clone(), equals() and reset(). Fields of the common
// base carry over between the classes, while equality needs the same class.
IPmcNetworkAddress* address(const char* text, uint16_t port) { return pmc_parse_network_address(text, port, nullptr); }

TEST(PmsTarget, NewTargetsAndQueryKinds) {
  int32_t code = 1;
  IPmsSnmpTarget* c = pms_new_community_target(nullptr, &code);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(code, 0);
  int outer = 0;
  // A non-null outer object is refused: no target is returned and the code is -2.
  EXPECT_EQ(pms_new_community_target(&outer, &code), nullptr);
  EXPECT_EQ(code, -2);
  IPmsV3Target* v = pms_create_v3_target(nullptr);
  for (IPmsSnmpTarget* t : {c, static_cast<IPmsSnmpTarget*>(v)}) {
    EXPECT_EQ(t->version(), -1);
    EXPECT_EQ(t->timeout_ms(), -1);
    EXPECT_EQ(t->retries(), 0);
    EXPECT_EQ(t->address(), nullptr);
  }
  const struct {
    int32_t kind;
    bool community;
    bool v3;
  } kinds[] = {{0, true, true}, {1, true, true}, {2, true, false}, {3, true, false},
               {4, false, true}, {5, false, true}, {6, false, false}};
  for (const auto& k : kinds) {
    // Starts non-null, so a refused kind passes only if query_interface() itself writes null.
    void* p = &outer;
    c->query_interface(k.kind, &p);
    EXPECT_EQ(p != nullptr, k.community) << k.kind;
    p = &outer;
    v->query_interface(k.kind, &p);
    EXPECT_EQ(p != nullptr, k.v3) << k.kind;
  }
  // Asking without a place for the result must simply return.
  c->query_interface(1, nullptr);
  EXPECT_EQ(pms_v3_of(c), nullptr);
  EXPECT_EQ(pms_community_of(v), nullptr);
  c->release();
  v->release();
}

TEST(PmsTarget, CopiesAndComparesByItsOwnClass) {
  IPmsCommunityTarget* a = pms_create_community_target(nullptr);
  IPmsCommunityTarget* b = pms_create_community_target(nullptr);
  IPmcNetworkAddress* one = address("127.0.0.1", 161);
  IPmcNetworkAddress* two = address("127.0.0.2", 162);
  a->set_address(one);
  b->set_address(two);
  EXPECT_TRUE(a->equals(b));  // both without a community
  a->set_community("public");
  EXPECT_FALSE(a->equals(b));
  b->set_community("public");
  EXPECT_TRUE(a->equals(b));  // addresses are not compared

  IPmsV3Target* v = pms_create_v3_target(nullptr);
  v->set_version(kSnmpV3);
  v->set_timeout_ms(700);
  v->set_address(two);
  // The name has 33 characters, one more than the 32 that SNMPv3 allows for a user name.
  EXPECT_EQ(v->set_user("a-user-name-of-thirty-three-chars"), -2);
  EXPECT_EQ(v->set_user("user"), 0);
  v->set_security_level(2);
  v->set_auth_protocol(2);
  v->set_priv_protocol(2);
  v->set_auth_pass("auth phrase");
  v->set_priv_pass("priv phrase");
  // The identifier contains a zero byte, so its length is passed and not taken from a terminator.
  v->set_engine_id(reinterpret_cast<const uint8_t*>("\x80\x00\x1f"), 3);
  // The common part is copied, then the other class is refused.
  EXPECT_EQ(a->assign(v), -2);
  EXPECT_EQ(a->timeout_ms(), 700);
  EXPECT_EQ(a->version(), kSnmpV3);
  EXPECT_STREQ(a->address()->text(), "127.0.0.2");
  EXPECT_FALSE(a->equals(v));

  IPmsSnmpTarget* copy = v->clone(nullptr);
  // w is another view of the clone, not a second object to release; releasing copy ends both.
  IPmsV3Target* w = pms_v3_of(copy);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->priv_pass(), "priv phrase");
  EXPECT_EQ(w->engine_id()->length(), 3u);
  EXPECT_TRUE(w->equals(v));
  w->set_engine_id(nullptr, 0);
  EXPECT_TRUE(w->equals(v));  // engine identifiers are not compared
  w->set_context("other");
  EXPECT_FALSE(w->equals(v));
  copy->release();
  // reset() also clears the common part: the address is gone and the version is back at -1.
  v->reset();
  EXPECT_EQ(v->address(), nullptr);
  EXPECT_EQ(v->version(), -1);
  one->release();
  two->release();
  a->release();
  b->release();
  v->release();
}

}  // namespace
}  // namespace pmc
