// Two threads of 500 SNMPv3 GETs each (MD5/DES and SHA/AES users) against
// the private snmpd: every answer right, and the process's memory flat
// from the first hundred requests to the last.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "net/tests/doubles/PmsSnmpdV3.h"

namespace pmc {
namespace {

using test::kUsers;
using test::SnmpdV3;

long resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  return -1;
}

constexpr int kPerThread = 500;

// Under AddressSanitizer freed blocks wait in its quarantine, so the
// resident size grows without a leak; there the leak checker at exit
// answers instead.
#if defined(__SANITIZE_ADDRESS__) || defined(VOR_SANITIZER_RUNTIME)
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

TEST_F(SnmpdV3, TwoThreadsOfFiveHundredGets) {
  int wrong[2] = {0, 0};
  long early = 0;
  auto reader = [this, &wrong, &early](int which) {
    for (int i = 0; i < kPerThread; ++i) {
      IPmcGetData* g = request(kUsers[which]);
      g->add_oid("1.3.6.1.2.1.1.1", true);
      char text[256] = {};
      if (g->get_text(text) != 0 || std::string(text) != "Test printer agent v3") ++wrong[which];
      g->release();
      if (which == 0 && i == 100) early = resident_kib();
    }
  };
  std::thread a(reader, 0), b(reader, 1);
  a.join();
  b.join();
  const long late = resident_kib();
  std::printf("v3 stress: %d requests, wrong %d + %d, resident %ld KiB after 200, %ld KiB at the end\n",
              2 * kPerThread, wrong[0], wrong[1], early, late);
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
  // Flat: what a leak of even a few hundred bytes per request would show.
  if (kResidentSizeMeaningful) {
    EXPECT_LT(late - early, 1024);
  }
}

}  // namespace
}  // namespace pmc
