// Discovery of 50 simulated printers on loopback, 20 times: each is found
// exactly once within the time-out every time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "net/psw/PSWApi.h"
#include "net/psw/tests/PswDiscoverySim.h"
#include "net/psw/tests/PswFixtureAgent.h"

namespace {

// Starts 50 simulated agents once and repeats the same broadcast search 20 times on one handle.
// After each run the results are drained and checked three ways: the reported count, the set of
// addresses and the number of records. Failed expectations do not end the loop, so the closing
// line can still tell how many runs were complete.
TEST(DiscoveryStress, FiftyAgentsEachFoundOnceInTwentyRuns) {
  const uint16_t port = psw_test::process_port();
  std::vector<std::string> specs;
  std::set<std::string> want;
  for (int n = 2; n < 52; ++n) {
    specs.push_back(std::to_string(n) + "=" + psw_test::kModelN + "." + std::to_string(n));
    want.insert("127.0.0." + std::to_string(n));
  }
  psw_test::DiscoverySim sim;
  ASSERT_TRUE(sim.start(port, specs));
  void* h = nullptr;
  ASSERT_EQ(PSWInit(&h), 0);
  int complete = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (int run = 0; run < 20; ++run) {
    int32_t count = -1;
    ASSERT_EQ(PSWFindDeviceSNMP(h, "127.255.255.255", 1, 1000, 0, &count), 0);
    // A multiset keeps repeats: an agent reported twice makes the size 51, while the set
    // comparison alone would still pass.
    std::multiset<std::string> got;
    char a[64], m[64], u[64], o[64];
    while (PSWGetDeviceNext(h, a, m, u, o) == 1 && got.size() < 100) got.insert(a);
    EXPECT_EQ(count, 50) << "run " << run;
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want) << "run " << run;
    EXPECT_EQ(got.size(), 50u) << "run " << run;
    complete += count == 50 && got.size() == 50 ? 1 : 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("discovery stress: %d of 20 runs found all 50 agents exactly once (%.1f s)\n", complete, seconds);
  PSWUnInit(h);
}

}  // namespace
