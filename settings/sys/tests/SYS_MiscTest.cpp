// Multi-string lists, bounded texts, grey rows and file age.
#include "settings/sys/SYS_Misc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "settings/store/USR_Store.h"

namespace {

// Makes a double-terminated list comparable: each single zero becomes '|', so "A", "B" reads
// "A|B". The loop ends only at two zeros in a row, so a list without that ending would be read
// past its end.
std::u16string ListOf(const char16_t* list) {
  std::u16string s;
  if (list == nullptr) return s;
  for (size_t i = 0; list[i] != 0 || list[i + 1] != 0; ++i) s += list[i] == 0 ? u'|' : list[i];
  return s;
}

TEST(SysMisc, MultiStringsSetReplaceAndRemoveKeys) {
  // Keys and values alternate. The written zero after "Mono" and the literal's own terminator
  // together form the double zero that ends the list.
  const char16_t list[] = u"Arial\0Helvetica\0Times\0Roman\0Courier\0Mono\0";
  struct Case {
    const char16_t* key;
    const char16_t* value;
    const char16_t* result;  // null: refused
  } cases[] = {
      {u"Times", nullptr, u"Arial|Helvetica|Courier|Mono"},
      {u"Times", u"Serif", u"Arial|Helvetica|Times|Serif|Courier|Mono"},
      {u"Symbol", u"Greek", u"Arial|Helvetica|Times|Roman|Courier|Mono|Symbol|Greek"},
      {u"Symbol", nullptr, u"Arial|Helvetica|Times|Roman|Courier|Mono"},
      {u"K", u"0123456789012345678901234567890123456789012345678901234567890123", u"Arial|Helvetica|Times|Roman|Courier|Mono|K|0123456789012345678901234567890123456789012345678901234567890123"},
      {u"K", u"012345678901234567890123456789012345678901234567890123456789012345", nullptr},  // 138 bytes
      {u"", u"x", nullptr},
  };
  // The two long values bracket the size limit: K with 64 digits and both terminators takes 67
  // characters, 134 bytes, and is accepted, while 66 digits make 138 bytes and are refused.
  for (const Case& c : cases) {
    char16_t* out = sys_BuildMultiSz(list, c.key, c.value);
    if (c.result == nullptr) {
      EXPECT_EQ(nullptr, out);
      continue;
    }
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(std::u16string(c.result), ListOf(out));
    GlobalFree(out);
  }
  char16_t* fresh = sys_BuildMultiSz(nullptr, u"A", u"B");
  EXPECT_EQ(u"A|B", ListOf(fresh));
  GlobalFree(fresh);
  EXPECT_EQ(std::u16string(u"Roman"), sys_MultiSzLookup(list, u"Times"));
  EXPECT_EQ(nullptr, sys_MultiSzLookup(list, u"Roman")) << "values are no keys";
  // A key must match as a whole; the prefix of "Times" finds nothing.
  EXPECT_EQ(nullptr, sys_MultiSzLookup(list, u"Time"));
}

TEST(SysMisc, GreyRows) {
  const uint8_t rgb[] = {255, 0, 0, 10, 10, 10, 0, 255, 0, 0, 0, 255, 255, 255, 255, 1, 2, 3};
  uint8_t grey[6] = {};
  clr_RgbToGray(rgb, grey, 3, 2);
  // Pure red and blue give 84 and green 85, where a plain mean would give 85 for all three, so
  // these numbers pin the weighting. White must still reach 255.
  const uint8_t expected[6] = {84, 10, 85, 84, 255, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], grey[i]) << i;
}

TEST(SysMisc, BoundedTexts) {
  char16_t buffer[8] = u"abc";
  // Room for 8 includes the terminator, so only "defg" of the added text is kept.
  sys_WcsAppendMax(buffer, 8, u"defghij");
  EXPECT_EQ(std::u16string(u"abcdefg"), buffer);
  char16_t full[4] = {u'a', u'b', u'c', u'd'};
  // The buffer starts without a terminator; the call must put one in the last place, at the cost
  // of the 'd'.
  sys_WcsAppendMax(full, 4, u"x");
  EXPECT_EQ(0, full[3]);
  EXPECT_EQ(3u, sys_WcsLenMax(u"abc", 10));
  EXPECT_EQ(2u, sys_WcsLenMax(u"abc", 2));
  EXPECT_EQ(2u, sys_StrLenMax("abc", 2));
  struct Case {
    const char16_t* text;
    int value;
  } cases[] = {{u"42", 42}, {u"  -17x", -17}, {u"+5", 5}, {u"x1", 0}, {u"99999999999", 2147483647},
               {u"-99999999999", -2147483647 - 1}};
  // Leading blanks and a sign are accepted, parsing stops at the first other character, and values
  // beyond int are clamped to its limits.
  for (const Case& c : cases) EXPECT_EQ(c.value, sys_WToI(c.text));
  EXPECT_EQ(1, sys_IsAtLeast(5, 5));
  EXPECT_EQ(0, sys_IsAtLeast(4, 5));
  char* ansi = nullptr;
  DWORD length = 0;
  ASSERT_EQ(1, sys_ToAnsiAlloc(u"caf\u00e9", &ansi, &length, 1252));
  // The two lengths count differently: 4 leaves the terminator out here, while the 5 wide
  // characters below include it.
  EXPECT_EQ(4u, length);
  EXPECT_EQ(static_cast<char>(0xE9), ansi[3]);
  char16_t* wide = nullptr;
  DWORD chars = 0;
  ASSERT_EQ(1, sys_ToWideAlloc(ansi, &wide, &chars, 1252));
  EXPECT_EQ(5u, chars);
  EXPECT_EQ(std::u16string(u"caf\u00e9"), wide);
  EXPECT_EQ(sys_GetBlockSize(wide), GlobalSize(wide));
  EXPECT_EQ(0u, sys_GetBlockSize(nullptr));
  sys_FreeIfSet(ansi);
  sys_FreeIfSet(wide);
  EXPECT_EQ(1, sys_FreeIfSet(nullptr));
}

TEST(SysMisc, FileAgeOnTheSettableClock) {
  char tmpl[] = "/tmp/sysmisc_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/f";
  std::ofstream(path) << "x";
  // A fixed file time makes the ages exact: at clock 1000100 the file is 100 seconds old, which
  // already counts as older than 100. At 999999 the age is -1, which fails even a limit of 0.
  struct utimbuf times{1000000, 1000000};
  ASSERT_EQ(0, utime(path.c_str(), &times));
  std::u16string wide(path.begin(), path.end());
  struct Case {
    int64_t now, seconds;
    int older;
  } cases[] = {{1000100, 100, 1}, {1000099, 100, 0}, {999999, 0, 0}, {1000000, 0, 1}};
  for (const Case& c : cases) {
    sys_SetNowForTests(c.now);
    EXPECT_EQ(c.older, sys_IsFileOlderThan(wide.c_str(), c.seconds)) << c.now;
  }
  EXPECT_EQ(0, sys_IsFileOlderThan(u"/nonexistent/file", 0));
  // The clock setting outlives the test, so it goes back to 0 before other tests run.
  sys_SetNowForTests(0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
