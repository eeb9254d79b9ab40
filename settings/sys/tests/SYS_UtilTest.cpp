/*
 * Checks the shared helpers with tables of inputs and expected results, from number parsing and
 * units to stamp rotation and the user name. Several tests steer simulated system answers, such as
 * the country code, the ANSI code page, the user name and the store path. Those settings are
 * shared by the whole process, so the tests put them back at their end. Locale answers are also
 * cached, which is why a new country code counts only after sys_ResetLocaleCache. The scrambled
 * text is checked both by round trips in three code pages and against one fixed result.
 */
#include "settings/sys/SYS_Util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "settings/lib/SYS_Lib.h"

namespace {

TEST(SysUtil, NumberParsing) {
  struct Case {
    const char16_t* text;
    int result;
    uint32_t value;
  } cases[] = {{u"0x1F", 1, 31}, {u"0X1f", 1, 31}, {u"0x", 0, 0},       {u"12a", 0, 0},
               {u"007", 1, 7},   {u"", 0, 0},      {u"4294967295", 1, 0xFFFFFFFF},
               {u"4294967296", 0, 0}, {u"-1", 0, 0}, {u"0xG", 0, 0}};
  // 4294967295 is the largest value that fits and the next number is refused, not wrapped. Leading
  // zeros do not mean octal: "007" is 7.
  for (const Case& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(sys_ParseNumber(c.text, &v), c.result);
    if (c.result) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(SysUtil, UnitsSizesAndBase64Sizes) {
  int32_t tenth = -1;
  // 210 mm is 8.267 inches. The expected pair fits adding 5 to 8267 and splitting 8272 into 827
  // and 2, so the digit is the one left after rounding, not the 7 before it.
  EXPECT_EQ(sys_MmToInchValue(2100, &tenth), 827);
  EXPECT_EQ(tenth, 2);
  EXPECT_EQ(sys_MmToInchValue(-254, nullptr), -100);
  EXPECT_EQ(sys_InchToMmValue(850), 2159);
  // Negative values round symmetrically: 850 x 2.54 is 2159, and the sign only carries over.
  EXPECT_EQ(sys_InchToMmValue(-850), -2159);
  uint16_t whole = 0, fraction = 0;
  EXPECT_EQ(sys_SplitHundredths(0, 827, &whole, &fraction), 1);
  EXPECT_EQ(whole, 8);
  EXPECT_EQ(fraction, 27);
  EXPECT_EQ(sys_SplitHundredths(1, 827, &whole, &fraction), 1);
  EXPECT_EQ(fraction, 2);
  EXPECT_EQ(ddd_SizesMatch(2100, 2970, 2970, 2100), 1);
  // Sizes are in tenths of a millimetre: 2111 is 1.1 mm off and fails, while the next line is
  // exactly 1 mm off on both sides and still matches.
  EXPECT_EQ(ddd_SizesMatch(2100, 2970, 2111, 2970), 0);
  EXPECT_EQ(ddd_SizesMatch(2100, 2970, 2110, 2960), 1);
  const int sizes[][2] = {{0, 1}, {1, 5}, {3, 5}, {4, 9}};
  for (const auto& s : sizes) EXPECT_EQ(sys_Base64Size(s[0]), s[1]);
  EXPECT_EQ(sys_Base64Size(-1), -10);
  EXPECT_EQ(sys_Base64DecodedSize(8), 7);
}

TEST(SysUtil, CodeMap) {
  struct Case {
    uint16_t code;
    int result;
    DDMID id;
  } cases[] = {{4097, 1, 448}, {565, 0, 0},    {289, 1, 1832}, {415, 1, 1834}, {463, 1, 4129},
               {984, 1, 1371}, {1028, 1, 1332}, {1311, 1, 5889}, {1673, 1, 8214}, {448, 0, 0},
               {26, 0, 0},     {1300, 0, 0}};
  for (const Case& c : cases) {
    DDMID id = 0;
    EXPECT_EQ(dma_MapCodeToID(c.code, &id, 0), c.result) << c.code;
    if (c.result) {
      EXPECT_EQ(id, c.id) << c.code;
    }
  }
  DDMID id = 0;
  EXPECT_EQ(dma_MapCodeToID(449, &id, kMapSelfSelector), 1);
  EXPECT_EQ(id, 449);
  // The selector decides for the same code: 449 stands for itself with kMapSelfSelector but goes
  // through the table with 0.
  EXPECT_EQ(dma_MapCodeToID(449, &id, 0), 1);
  EXPECT_EQ(id, 1281);
  uint16_t code = 0;
  // Codes and identifiers are separate number spaces: as a code 4097 means identifier 448, yet as
  // an identifier it belongs to code 769.
  EXPECT_EQ(dma_MapIDToCode(4097, &code), 1);
  EXPECT_EQ(code, 769);
  // Every listed code maps back to itself through its identifier.
  for (uint32_t c = 1; c < 2000; ++c) {
    // Unlisted codes are skipped. Were two codes in this range to share an identifier, one of them
    // would come back as the other and fail here, so a new table row needs an identifier of its
    // own.
    if (dma_MapCodeToID(static_cast<uint16_t>(c), &id, 0) != 1) continue;
    ASSERT_EQ(dma_MapIDToCode(id, &code), 1);
    EXPECT_EQ(code, c);
  }
}

TEST(SysUtil, CountryAnswers) {
  // The letter field holds the raw flag, which is 0 for letter-paper countries: 1 and 52 have 0
  // and therefore measure system 1.
  struct Case {
    int country, region, collapsed, sub, letter;
  } cases[] = {{81, 1, 1, 0, 1}, {52, 3, 0, 0, 0},  {49, 0, 0, 0, 1}, {1, 4, 4, 0, 0},
               {86, 2, 1, 1, 1}, {852, 2, 1, 1, 1}, {999, 0, 0, 0, 1}, {593, 3, 0, 0, 0}};
  for (const Case& c : cases) {
    SYSI_SetCountryCode(c.country);
    sys_ResetLocaleCache();
    EXPECT_EQ(sys_GetCountryRegion(0), c.region) << c.country;
    // Asked without a reset in between, so an answer kept for one collapse mode must not leak into
    // the other: country 52 gives 3 above and 0 here.
    EXPECT_EQ(sys_GetCountryRegion(1), c.collapsed) << c.country;
    EXPECT_EQ(sys_GetCountrySubRegion(), c.sub) << c.country;
    int flag = -1;
    EXPECT_EQ(sys_IsLetterCountry(&flag), 1);
    EXPECT_EQ(flag, c.letter) << c.country;
    EXPECT_EQ(sys_GetMeasureSystem(1), c.letter == 0 ? 1 : 2);
  }
  SYSI_SetCountryCode(81);  // the first answer is kept
  // The kept answer is from 593, the last country of the table; the lookup below computes afresh
  // and sees 81.
  EXPECT_EQ(sys_GetCountryRegion(0), 3);
  EXPECT_EQ(sys_LookupCountryRegion(0), 1);
  SYSI_SetCountryCode(-1);
  sys_ResetLocaleCache();
  EXPECT_EQ(sys_GetCountryRegion(0), 254);
  EXPECT_EQ(sys_GetMeasureSystem(0), 2);
  SYSI_SetCountryCode(0);
  sys_ResetLocaleCache();
}

// Runs the formatter on a buffer filled with '#', so a result without its terminator cannot pass
// for a correct one, and checks that the returned length leaves the terminator out. Arguments must
// be const char16_t* or int to match the placeholders, and with size 0 the result must fit 256
// characters, since nothing limits it.
std::u16string Format(const char16_t* format, int size, ...) {
  std::vector<char16_t> buf(256, u'#');
  va_list args;
  va_start(args, size);
  const int n = sys_FormatText(buf.data(), size, format, args);
  va_end(args);
  EXPECT_EQ(static_cast<size_t>(n), std::u16string(buf.data()).size());
  return std::u16string(buf.data());
}

TEST(SysUtil, FormatTextPlaceholders) {
  EXPECT_EQ(Format(u"%2s then %1s", 0, u"A", u"B"), u"B then A");
  // The suppressed placeholder still uses up its argument; otherwise "hidden" would appear in
  // place of "shown".
  EXPECT_EQ(Format(u"[%S]%s", 0, u"hidden", u"shown"), u"[]shown");
  EXPECT_EQ(Format(u"100%% of %d", 0, 42), u"100% of 42");
  EXPECT_EQ(Format(u"%3s", 0, u"x"), u"%3s");  // names no argument that exists
  EXPECT_EQ(Format(u"%1d and %1d", 0, 1, 2), u"2 and 2");  // the last one taken wins
  EXPECT_EQ(Format(u"%s-%d", 0, u"Job", -5), u"Job--5");
  EXPECT_EQ(Format(u"abc%sdef", 6, u"XY"), u"abcXY");  // "def" would reach the size
  // Pieces are dropped whole, never cut: "XY" would bring the length to 5, which leaves no room
  // for the terminator.
  EXPECT_EQ(Format(u"abc%sdef", 5, u"XY"), u"abc");
  // Only nineteen items can be placeholders; the rest is literal.
  std::u16string many;
  for (int i = 0; i < 21; ++i) many += u"%d";
  const std::u16string out = Format(many.c_str(), 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                    15, 16, 17, 18, 19, 20);
  EXPECT_EQ(out, u"0123456789101112131415161718%d%d");
}

TEST(SysUtil, ResolutionLimitByPaper) {
  struct Case {
    int16_t width, length, quality;
    int result;
    int16_t after;
  } cases[] = {{1219, 6000, 1200, 1, 600}, {2100, 2970, 1200, 1, 1200}, {1219, 30000, 600, 1, 200},
               {0, 0, 600, 0, 600},        {1219, 32000, 600, 1, 200},  {100, 30000, 1200, 1, 200}};
  // Width and length are tenths of a millimetre. A length of 30000 is 3 m or 118.1 inches, about
  // 35433 dots at 300 and 23622 at 200, and is expected to end at 200. A size of 0 fails and
  // leaves the resolution alone.
  for (const Case& c : cases) {
    std::vector<BYTE> dm(kDevmodeFullSize, 0);
    auto* d = reinterpret_cast<DRV_DEVMODE*>(dm.data());
    dma_SetValue(10, d, nullptr, DMA_TYPE_SHORT, 2, &c.width);
    dma_SetValue(9, d, nullptr, DMA_TYPE_SHORT, 2, &c.length);
    dma_SetValue(20, d, nullptr, DMA_TYPE_SHORT, 2, &c.quality);
    dma_SetValue(21, d, nullptr, DMA_TYPE_SHORT, 2, &c.quality);
    EXPECT_EQ(dmd_CheckResolutionForPaper(d), c.result) << c.width << "x" << c.length;
    // Bytes 90 and 96 are the print quality and the vertical resolution in the standard wide
    // device mode. Both must be lowered together, or the page would print with unequal
    // resolutions.
    EXPECT_EQ(static_cast<int16_t>(dm[90] | (dm[91] << 8)), c.after);
    EXPECT_EQ(static_cast<int16_t>(dm[96] | (dm[97] << 8)), c.after);
  }
}

TEST(SysUtil, RotationAndTiles) {
  const float page[2] = {100, 100}, item[2] = {30, 10};
  SYS_TRANSFORM t{};
  // Tiles cut off at the edge count too: 100 / 30 rounds up to 4 across and 100 / 10 gives 10
  // down.
  EXPECT_EQ(sys_MakeRotation(page, item, 0, 0, 0, &t), 40);
  EXPECT_EQ(t.tilesAcross, 4);
  EXPECT_EQ(t.tilesDown, 10);
  const float p[2] = {1, 2};
  float out[2];
  // Tiles are numbered from 0 along the rows: 5 = 1 x 4 + 1, so the point (1, 2) moves by one item
  // size, 30 and 10. The last valid tile is 39.
  ASSERT_EQ(sys_TransformPoint(&t, p, 5, out), 0);  // second row, second column
  EXPECT_FLOAT_EQ(out[0], 31);
  EXPECT_FLOAT_EQ(out[1], 12);
  EXPECT_EQ(sys_TransformPoint(&t, p, 40, out), -1);
  // Centred both ways, turned a quarter about the item's centre.
  ASSERT_EQ(sys_MakeRotation(page, item, 90, 2, 0x0202, &t), 1);
  EXPECT_NEAR(t.m12, 1, 1e-6);
  // The quarter turn maps x to y and y to -x, which takes the item's centre (15, 5) to (5, -15). A
  // shift of 10 and 20 brings it back, and centring on the page adds (100 - 30) / 2 = 35 and (100
  // - 10) / 2 = 45.
  EXPECT_NEAR(t.dx, 15 - 5 + 35, 1e-4);
  EXPECT_NEAR(t.dy, 5 + 15 + 45, 1e-4);
  ASSERT_EQ(sys_MakeRotation(page, item, 90, 0, 0x0303, &t), 1);
  EXPECT_NEAR(t.dx, 100 - 10, 1e-4);  // extent 10 x 30 placed right and bottom
  // The turn puts the item between -30 and 0 vertically, so 30 lifts it to the page edge before
  // the 70 that moves it to the bottom.
  EXPECT_NEAR(t.dy, 30 + 100 - 30, 1e-4);
  const float none[2] = {0, 0};
  // An item without size is refused, since the tile count divides by it.
  EXPECT_EQ(sys_MakeRotation(page, none, 0, 0, 0, &t), -1);
  EXPECT_EQ(sys_MakeRotation(nullptr, item, 0, 0, 0, &t), -1);
}

// The ANSI code page is shared by the whole process. Setting it back in TearDown works even when
// an ASSERT leaves the test early.
class ScrambledText : public ::testing::TestWithParam<UINT> {
 protected:
  void TearDown() override { CP_SetAnsiCodePage(0); }
};

TEST_P(ScrambledText, RoundTripsInTheAnsiPage) {
  ASSERT_TRUE(CP_SetAnsiCodePage(GetParam()));
  // Each text uses characters its own page can hold; the one for 932 mixes double-byte characters
  // with a single-byte katakana.
  const std::u16string text = GetParam() == 1252 ? u"Pass w\u00f6rd \u20ac"
                              : GetParam() == 932 ? u"\u65e5\u672c\u8a9e\uff71pw"
                                                  : u"\u4e2d\u6587\u5bc6\u7801";
  char16_t* encoded = nullptr;
  ASSERT_EQ(sys_EncodeText(1, text.c_str(), &encoded), 1);
  for (const char16_t* p = encoded; *p != 0; ++p)
    EXPECT_TRUE((*p >= u'A' && *p <= u'Z') || (*p >= u'a' && *p <= u'z') ||
                (*p >= u'0' && *p <= u'9') || *p == u'+' || *p == u'/' || *p == u'=');
  char16_t* decoded = nullptr;
  ASSERT_EQ(sys_EncodeText(2, encoded, &decoded), 1);
  EXPECT_EQ(std::u16string(decoded), text);
  GlobalFree(encoded);
  GlobalFree(decoded);
  // A character the page cannot hold is refused, never replaced.
  char16_t* none = nullptr;
  EXPECT_EQ(sys_EncodeText(1, u"\U0001F600", &none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(sys_EncodeText(1, u"", &none), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, ScrambledText, ::testing::Values(1252u, 932u, 936u));

TEST(SysUtil, ScrambledFormIsXorThenBase64) {
  // "ab" XOR 5A C3 is 3B A1, which is "O6E=" in Base64.
  char16_t* encoded = nullptr;
  // A round trip would still pass if both directions changed together. This fixed result would
  // not, so it guards texts already stored in this form.
  ASSERT_EQ(sys_EncodeText(1, u"ab", &encoded), 1);
  EXPECT_EQ(std::u16string(encoded), u"O6E=");
  GlobalFree(encoded);
}

TEST(SysUtil, UserNameFallsBackFromSystem) {
  char dir[] = "/tmp/voruser_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("VOR_STORE_DB", (std::string(dir) + "/store.db").c_str(), 1);
  STO_Reset();
  char16_t name[32];
  DWORD n = 32;
  SYSI_SetUserName(u"alice");
  EXPECT_EQ(sys_GetCurrentUserName(name, &n), 5);
  EXPECT_EQ(std::u16string(name), u"alice");
  SYSI_SetUserName(u"SYSTEM");  // no logon default stored: the fixed name
  n = 32;
  EXPECT_EQ(sys_GetCurrentUserName(name, &n), 11);
  EXPECT_EQ(std::u16string(name), u"UnknownUser");
  // A name made only of blanks, here an ideographic space and a plain one, counts as no name.
  SYSI_SetUserName(u"\u3000 ");
  EXPECT_EQ(sys_GetCurrentUserName(name, &n), 11);
  // With a logon default stored, a "System" answer takes that name.
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE,
                          u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", &key), 0);
  const char16_t logon[] = u"operator";
  // The size is in bytes and includes the terminator: 9 characters make the 18 bytes mentioned
  // below.
  ASSERT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(logon),
                           sizeof logon), 0);
  RegCloseKey(key);
  // "System" is recognised in any case: upper case above, lower case here.
  SYSI_SetUserName(u"system");
  n = 32;
  EXPECT_EQ(sys_GetCurrentUserName(name, &n), 8);
  EXPECT_EQ(std::u16string(name), u"operator");
  n = 8;  // the stored 18 bytes exceed the caller's size number
  // "UnknownUser" needs 12 characters with its terminator, so the fixed name does not fit 8
  // either.
  EXPECT_EQ(sys_GetCurrentUserName(name, &n), 0);
  SYSI_SetUserName(nullptr);
  STO_Reset();
  unsetenv("VOR_STORE_DB");
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
