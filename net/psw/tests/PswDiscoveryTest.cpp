// Discovery against simulated printers on loopback: every broadcast goes
// to 127.255.255.255, never to the defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/psw/PSWApi.h"
#include "net/psw/tests/PswDiscoverySim.h"
#include "net/psw/tests/PswFixtureAgent.h"

namespace {

using psw_test::kModelN;
using psw_test::kModelW;

// Each test starts the simulated agents it needs, searches through the fixture's handle and reads
// the results back as Found records, which can be compared and printed whole. The simulator and
// the library meet on the one port of the test process, so SetUp obtains it before PSWInit.
// Searches, filters and the reading position all belong to the handle, and a fresh handle for
// every test keeps them apart.
struct Found {
  std::string address, model, unused, oid;
  bool operator==(const Found& o) const {
    return address == o.address && model == o.model && unused == o.unused && oid == o.oid;
  }
};

// Lets a failed comparison print the record; the quotes make an empty text visible.
std::ostream& operator<<(std::ostream& s, const Found& f) {
  return s << f.address << " " << f.model << " '" << f.unused << "' " << f.oid;
}

class Discovery : public testing::Test {
 protected:
  void SetUp() override {
    port = psw_test::process_port();
    ASSERT_EQ(PSWInit(&h), 0);
  }
  void TearDown() override {
    PSWUnInit(h);
    sim.stop();
  }
  void agents(const std::vector<std::string>& specs) { ASSERT_TRUE(sim.start(port, specs)); }
  // The default of 600 ms leaves room for the 150 ms delay that one test gives an agent.
  int32_t find(int32_t* count, int32_t timeout_ms = 600) {
    return PSWFindDeviceSNMP(h, "127.255.255.255", 1, timeout_ms, 0, count);
  }
  std::vector<Found> all() {
    std::vector<Found> out;
    char a[64], m[64], u[64], o[64];
    // Filled with x so that an empty text read back proves the library wrote the field.
    std::memset(u, 'x', sizeof u);
    while (PSWGetDeviceNext(h, a, m, u, o) == 1 && out.size() < 100) out.push_back({a, m, u, o});
    return out;
  }

  uint16_t port = 0;
  void* h = nullptr;
  psw_test::DiscoverySim sim;
};

TEST_F(Discovery, NewestFirstAndAgainAfterReset) {
  // The second agent answers 150 ms late, so it is the newest and must come first in the list.
  agents({std::string("2=") + kModelN, std::string("3=") + kModelW + "@150"});
  int32_t count = -1;
  ASSERT_EQ(find(&count), 0);
  EXPECT_EQ(count, 2);
  const Found a{"127.0.0.2", "Lumitone K2260N", "", kModelN};
  const Found b{"127.0.0.3", "Lumitone K2260W", "", kModelW};
  EXPECT_EQ(all(), (std::vector<Found>{b, a}));
  PSWFindResetPosition(h);
  char x[64], m[64], u[64], o[64];
  ASSERT_EQ(PSWGetDeviceNext(h, x, m, u, o), 1);
  EXPECT_STREQ(x, "127.0.0.3");
}

TEST_F(Discovery, FiltersKeepOnlyTheirPrefixes) {
  // The filter on the second model must keep agents 3 and 4, the latter with .7 appended, and drop
  // agent 2.
  agents({std::string("2=") + kModelN, std::string("3=") + kModelW, std::string("4=") + kModelW + ".7"});
  ASSERT_EQ(PSWFindAddFilter(h, kModelW), 0);
  int32_t count = -1;
  ASSERT_EQ(find(&count), 0);
  EXPECT_EQ(count, 2);
  for (const Found& f : all()) EXPECT_EQ(f.model, "Lumitone K2260W") << f;
  PSWFindClearFilter(h);
  ASSERT_EQ(find(&count), 0);
  // The new search gives 3, not 2 + 3: its count does not add to that of the search before.
  EXPECT_EQ(count, 3);
}

TEST_F(Discovery, ModelIdentifierEndsAtADot) {
  const std::string n = kModelN;
  // Appending 5 without a dot turns the last number 78 into 785. The text still begins with the
  // model's identifier, but it is another identifier and must not match.
  agents({"2=" + n + ".5", "3=" + n + "5", "4=1.3.6.1.4.1.9.1.42"});
  int32_t count = -1;
  ASSERT_EQ(find(&count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(all(), (std::vector<Found>{{"127.0.0.2", "Lumitone K2260N", "", n + ".5"}}));
}

TEST_F(Discovery, AFiftyFirstFilterIsIgnored) {
  agents({std::string("2=") + kModelN});
  // These 50 filters match no agent and fill the list. The next one would match agent 2 and still
  // returns 0, so only the empty result shows that it was not taken.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(PSWFindAddFilter(h, ("1.3.6.1.4.1.1." + std::to_string(i)).c_str()), 0);
  ASSERT_EQ(PSWFindAddFilter(h, kModelN), 0);
  int32_t count = -1;
  ASSERT_EQ(find(&count), 0);
  EXPECT_EQ(count, 0);
  char a[64], m[64], u[64], o[64];
  EXPECT_EQ(PSWGetDeviceNext(h, a, m, u, o), 0);
}

TEST_F(Discovery, LongTextsAreCutInsideTheirFields) {
  // 76 characters of identifier, and a filter as long.
  const std::string id = std::string(kModelN) + ".1.2.3.4.5.6.7.8.9.10.11";
  agents({"2=" + id});
  ASSERT_EQ(PSWFindAddFilter(h, id.c_str()), 0);
  int32_t count = -1;
  ASSERT_EQ(find(&count), 0);
  ASSERT_EQ(count, 1);
  char a[64], m[64], u[64], o[64];
  // With no zero bytes left in the field, reading back exactly 63 characters shows that the
  // library wrote the terminator as the 64th.
  std::memset(o, 'x', sizeof o);
  ASSERT_EQ(PSWGetDeviceNext(h, a, m, u, o), 1);
  EXPECT_EQ(std::string(o), id.substr(0, 63));
}

// No simulator is started, and a search that runs out of time unanswered is a success with count
// 0, not an error.
TEST_F(Discovery, NoAnswersFindsNothing) {
  int32_t count = -1;
  ASSERT_EQ(find(&count, 300), 0);
  EXPECT_EQ(count, 0);
  char a[64], m[64], u[64], o[64];
  EXPECT_EQ(PSWGetDeviceNext(h, a, m, u, o), 0);
}

}  // namespace
