#include "settings/scramble/SCR_Scramble.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// coreutils base64 as the independent encoder.
std::string CoreutilsBase64(const std::vector<uint8_t>& data) {
  char path[] = "/tmp/vorb64_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "wb");
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  std::string out;
  FILE* p = popen((std::string("base64 -w0 ") + path).c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  std::remove(path);
  return out;
}

TEST(Scrambler, ItsOwnInverseAndKeyedByTheSetting) {
  const uint8_t in[5] = {'a', 'b', 'c', 'd', 'e'};
  uint8_t once[5], twice[5];
  int n = 0;
  ASSERT_EQ(SCR_Scramble(in, 5, once, &n, 5), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(once[0], 'a' ^ kDefaultScrambleKey[0]);
  EXPECT_EQ(once[4], 'e' ^ kDefaultScrambleKey[0]);
  ASSERT_EQ(SCR_Scramble(once, 5, twice, &n, 5), 0);
  EXPECT_EQ(std::vector<uint8_t>(twice, twice + 5), std::vector<uint8_t>(in, in + 5));
  // The tail group that does not fit is not written.
  uint8_t small[4] = {0, 0, 0, 0};
  EXPECT_EQ(SCR_Scramble(in, 5, small, &n, 4), -3);
  EXPECT_EQ(n, 4);
  SCR_SetKey({1, 2, 3, 4});
  ASSERT_EQ(SCR_Scramble(in, 5, once, &n, 5), 0);
  EXPECT_EQ(once[1], 'b' ^ 2);
  SCR_ResetKey();
  EXPECT_EQ(SCR_GetKey(), kDefaultScrambleKey);
}

TEST(Base64, AgreesWithCoreutilsAndDecodesItsOwnOutput) {
  std::mt19937 rng(7);
  for (int len : {1, 2, 3, 4, 5, 31, 32, 33, 255, 1000}) {
    std::vector<uint8_t> data(static_cast<size_t>(len));
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::string text(static_cast<size_t>(len) * 2 + 8, '\0');
    int n = 0;
    ASSERT_EQ(SCR_Base64Encode(data.data(), len, text.data(), &n, static_cast<int>(text.size())), 0);
    text.resize(static_cast<size_t>(n));
    EXPECT_EQ(text, CoreutilsBase64(data)) << len;
    std::vector<uint8_t> back(static_cast<size_t>(n) + 3);
    int m = 0;
    ASSERT_EQ(SCR_Base64Decode(text.data(), n, back.data(), &m, static_cast<int>(back.size())), 0);
    back.resize(static_cast<size_t>(m));
    EXPECT_EQ(back, data) << len;
  }
}

TEST(Base64, CapacityAndArgumentChecks) {
  const uint8_t three[3] = {1, 2, 3};
  char out[8];
  int n = -1;
  struct Case {
    int length, capacity, result;
  } cases[] = {
      {3, 4, -3},  // n x 4 / 3 + 1 = 5
      {3, 5, 0},
      {1, 2, -3},  // four characters never go into two
      {1, 3, -3},
      {1, 4, 0},
      {2, 4, 0},
      {0, 8, -2},
      {3, 0, -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SCR_Base64Encode(three, c.length, out, &n, c.capacity), c.result)
        << c.length << " into " << c.capacity;
  EXPECT_EQ(SCR_Base64Encode(nullptr, 3, out, &n, 8), -1);
  uint8_t bytes[8];
  EXPECT_EQ(SCR_Base64Decode("AQID", 4, bytes, &n, 2), -3);
  EXPECT_EQ(SCR_Base64Decode("AQID", 0, bytes, &n, 8), -2);
  EXPECT_EQ(SCR_Scramble(three, 0, bytes, &n, 8), -2);
}

TEST(Base64, WhiteSpaceAndPaddingEndings) {
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"AQID", {1, 2, 3}},        {" A Q\nI\tD ", {1, 2, 3}}, {"AQ==", {1}},
      {"AQI=", {1, 2}},           {"AQ==AQID", {1}},          {std::string("AQ\0ID", 5), {1}},
  };
  for (const Case& c : cases) {
    uint8_t out[16];
    int n = 0;
    ASSERT_EQ(SCR_Base64Decode(c.text.data(), static_cast<int>(c.text.size()), out, &n, 16), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes);
  }
}

}  // namespace
