#include "platform/resmod/ResModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A module laid out by hand from the format's description: one string
// table with ids 5 ("Hi") and 9 ("").
std::vector<uint8_t> HandMade() {
  return {'K', 'R', 'S', '1', 1, 0, 1, 0, 60, 0, 0, 0, 0, 0, 0, 0,   // header, size 60
          1, 0, 0, 0, 28, 0, 0, 0, 32, 0, 0, 0,                       // strings at 28, 32 bytes
          2, 0, 0, 0,                                                 // two strings
          5, 0, 0, 0, 28, 0, 0, 0, 2, 0, 0, 0,                        // id 5 at 28, 2 units
          9, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0,                        // id 9, empty
          'H', 0, 'i', 0};
}

TEST(ResModule, ReadsAModuleLaidOutFromTheDescription) {
  const auto bytes = HandMade();
  RSM_Module* m = RSM_LoadBytes(bytes.data(), bytes.size());
  ASSERT_NE(m, nullptr);
  char16_t buf[8];
  EXPECT_EQ(LoadStringW(m, 5, buf, 8), 2);
  EXPECT_EQ(std::u16string(buf), u"Hi");
  EXPECT_EQ(LoadStringW(m, 5, buf, 2), 1);  // cut to the room, always terminated
  EXPECT_EQ(std::u16string(buf), u"H");
  EXPECT_TRUE(RSM_GetString(m, 9, nullptr));
  EXPECT_EQ(LoadStringW(m, 7, buf, 8), 0);
  RSM_Free(m);
  std::vector<uint8_t> built;
  ASSERT_TRUE(RSM_Build({{9, u""}, {5, u"Hi"}}, &built));
  EXPECT_EQ(built, bytes);
}

TEST(ResModule, MalformedModulesAreRefusedWhole) {
  const auto good = HandMade();
  for (size_t n = 0; n < good.size(); ++n) EXPECT_EQ(RSM_LoadBytes(good.data(), n), nullptr) << n;
  struct Patch {
    size_t at;
    uint8_t value;
  } patches[] = {{0, 'X'}, {4, 2}, {6, 9}, {20, 200}, {24, 33}, {28, 9}, {36, 60},
                 {40, 3},  {44, 5}, {16, 1}};
  for (const Patch& p : patches) {
    auto bad = good;
    bad[p.at] = p.value;
    if (p.at == 16) {  // a second string table
      bad[6] = 2;
      bad.insert(bad.begin() + 28, {1, 0, 0, 0, 28, 0, 0, 0, 32, 0, 0, 0});
      bad[8] = static_cast<uint8_t>(bad.size());
    }
    EXPECT_EQ(RSM_LoadBytes(bad.data(), bad.size()), nullptr) << p.at;
  }
  std::vector<uint8_t> twice;
  EXPECT_FALSE(RSM_Build({{1, u"a"}, {1, u"b"}}, &twice));
}

TEST(ResModule, UnknownSectionsAreSkipped) {
  auto bytes = HandMade();
  bytes[6] = 2;
  // A bitmap section of 4 bytes appended at the end.
  bytes.insert(bytes.begin() + 28, {2, 0, 0, 0, 72, 0, 0, 0, 4, 0, 0, 0});
  bytes[20] = 40;  // the string table moved by one entry
  bytes.insert(bytes.end(), {1, 2, 3, 4});
  bytes[8] = static_cast<uint8_t>(bytes.size());
  RSM_Module* m = RSM_LoadBytes(bytes.data(), bytes.size());
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(RSM_GetString(m, 5, nullptr));
  RSM_Free(m);
}

}  // namespace
