/*
 * Checks conversions between wide, ANSI and UTF-8 text, the code page fallback, the version tests,
 * and the form, directory and file queries that need a printer. Conversions are first measured
 * with a null buffer, then run with one place too few and with exact room, to show that a refused
 * call writes nothing. The version tests set a simulated system version, and cached answers follow
 * it only after a reset. The printer tests share a fixture that builds a temporary store with one
 * driver and one printer.
 */
#include "settings/sys/SYS_Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/osver/OsVersion.h"
#include "platform/store/StoreAdmin.h"

namespace {

TEST(SysText, WideFromDoubleByteTextNeverWritesPastItsCapacity) {
  // The literal is split because a hexadecimal escape would otherwise take the A as another digit.
  // Its 5 bytes make 3 characters, a count without the terminator.
  const char* text = "\x93\xfa\x96\x7b" "A";  // two double-byte characters and A
  EXPECT_EQ(sys_ToWideDBCS(932, nullptr, text, 0), 3);
  char16_t out[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(sys_ToWideDBCS(932, out, text, 3), 0);  // no room for the terminator
  EXPECT_EQ(out[0], u'#');
  EXPECT_EQ(sys_ToWideDBCS(932, out, text, 4), 3);
  EXPECT_EQ(std::u16string(out), u"\u65e5\u672cA");
  // The same three bytes are two characters in page 936, where C8 D5 is a pair, but three in 1252,
  // which has only single bytes.
  EXPECT_EQ(sys_ToWideDBCS(936, nullptr, "\xc8\xd5x", 0), 2);
  EXPECT_EQ(sys_ToWideDBCS(1252, nullptr, "\xc8\xd5x", 0), 3);
}

TEST(SysText, AnsiConversionChecksRoomBeforeWriting) {
  char out[4] = {'#', '#', '#', '#'};
  // Unlike the wide direction, this count includes the terminator: 2 bytes for the first
  // character, 1 for 'a' and 1 for the zero.
  EXPECT_EQ(sys_ToAnsiChecked(932, u"\u65e5a", nullptr, 0), 4);
  EXPECT_EQ(sys_ToAnsiChecked(932, u"\u65e5a", out, 3), 0);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(sys_ToAnsiChecked(932, u"\u65e5a", out, 4), 4);
  EXPECT_STREQ(out, "\x93\xfa" "a");
  EXPECT_EQ(sys_ToAnsiChecked(1252, u"\u65e5", out, 4), 0);  // unmappable
  char* copy = sys_ToAnsiAllocChecked(936, u"\u4e2d");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GlobalSize(copy), 4u);  // one byte more than the text and terminator
  EXPECT_STREQ(copy, "\xd6\xd0");
  GlobalFree(copy);
  DWORD bytes = 0;
  char* utf8 = sys_AnsiToUtf8Alloc("caf\xe9", &bytes);
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(utf8, "caf\xc3\xa9");
  // Five bytes of text, as the accented letter takes two in UTF-8, plus the terminator.
  EXPECT_EQ(bytes, 6u);
  GlobalFree(utf8);
  EXPECT_EQ(sys_ToUtf8(u"\u00e9", nullptr, 0), 3);
  // A high surrogate without its partner has no UTF-8 form, so the whole conversion fails.
  EXPECT_EQ(sys_ToUtf8(u"a\xd800", nullptr, 0), 0);
}

TEST(SysText, CodePageCheck) {
  struct Case {
    UINT in, out;
  } cases[] = {{CP_UTF8, CP_UTF8}, {932, 932}, {1250, 1250}, {0, 1252}, {12345, 1252}};
  for (const Case& c : cases) EXPECT_EQ(sys_CheckCodePage(c.in), c.out) << c.in;
}

TEST(SysText, VersionClassesAndCachedTests) {
  struct Case {
    DWORD major, minor;
    uint16_t cls;
    int level;
  } cases[] = {{3, 51, 512, 0}, {4, 0, 513, 0}, {5, 1, 514, 1}, {6, 1, 514, 1}, {10, 0, 514, 1}};
  for (const Case& c : cases) {
    // No cache reset is needed in this loop: the class and level must follow each new version at
    // once, unlike the two tests below.
    OSV_SetVersion(c.major, c.minor, 100, 0);
    uint16_t cls = 0, level = 0;
    EXPECT_EQ(sys_GetOSVersionClass(&cls), 1);
    EXPECT_EQ(cls, c.cls);
    EXPECT_EQ(sys_CheckOSLevel(&level), c.level);
  }
  OSV_SetVersion(5, 1, 2600, 3);
  // An answer kept from an earlier call in the same process would otherwise hide the version just
  // set.
  sys_ResetVersionCache();
  EXPECT_TRUE(sys_IsWinXPOrLater());
  EXPECT_FALSE(sys_IsVistaOrLater());
  OSV_SetVersion(6, 1, 7601, 1);
  EXPECT_FALSE(sys_IsVistaOrLater());  // the first answer is kept
  sys_ResetVersionCache();
  EXPECT_TRUE(sys_IsVistaOrLater());
}

class SysTextStore : public ::testing::Test {
 protected:
  // The path variable is set before STO_Reset here and removed after it in TearDown, so both
  // resets run while it names the temporary database. The driver is added before the printer that
  // refers to it by name.
  void SetUp() override {
    char tmpl[] = "/tmp/vorsys_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    STO_Reset();
    STO_DriverSpec d{u"Vor", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", u"/usr/share/vor/m.ddd",
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(STO_AddDriver(d), 0u);
    STO_PrinterSpec p{u"P1", u"Vor", u"LPT1", nullptr, nullptr, 0};
    ASSERT_EQ(STO_AddPrinter(p), 0u);
    ASSERT_TRUE(OpenPrinterW(u"P1", &printer_, nullptr));
  }
  void TearDown() override {
    ClosePrinter(printer_);
    STO_Reset();
    unsetenv("VOR_STORE_DB");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
  HANDLE printer_ = 0;
};

TEST_F(SysTextStore, FormsByOneBasedIndex) {
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, count = 0;
  ASSERT_EQ(dmd_EnumForms(printer_, &forms, &needed, &count), 1);
  ASSERT_GT(count, 0u);
  EXPECT_EQ(GlobalSize(forms), needed);
  // The names lie in the same block as the form records, so the text is copied before the block is
  // freed.
  const std::u16string first(forms[0].pName);
  GlobalFree(forms);
  char16_t* name = nullptr;
  EXPECT_EQ(dmd_CopyFormName(printer_, 1, &name), 1);
  EXPECT_EQ(std::u16string(name), first);
  GlobalFree(name);
  // The failures stay distinct: 2 for an index past the last form, 10 for index 0 and 3 for an
  // invalid handle.
  EXPECT_EQ(dmd_CopyFormName(printer_, count + 1, &name), 2);
  EXPECT_EQ(dmd_CopyFormName(printer_, 0, &name), 10);
  EXPECT_EQ(dmd_CopyFormName(0x1234, 1, &name), 3);
  EXPECT_EQ(dmd_IsBuiltinForm(printer_, 1), 1);
  EXPECT_EQ(dmd_IsBuiltinForm(printer_, count + 1), 0);
}

TEST_F(SysTextStore, DriverDirectoryAndFileViews) {
  char16_t* dir = sys_GetDriverDirectory(printer_);
  ASSERT_NE(dir, nullptr);
  // This is the driver's file path cut after its last slash, with the slash kept.
  EXPECT_EQ(std::u16string(dir), u"/usr/lib/vor/");
  GlobalFree(dir);
  const std::string path = dir_ + "/data.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("DDD-data", f);
  std::fclose(f);
  const std::u16string wide(path.begin(), path.end());
  const void* view = nullptr;
  const void* again = nullptr;
  DWORD size = 0;
  ASSERT_EQ(sys_MapFileReadOnly(wide.c_str(), &view, &again, &size), 1);
  EXPECT_EQ(view, again);
  // fputs writes no terminator, so the view is exactly 8 bytes and must be compared by length, not
  // as a string.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::memcmp(view, "DDD-data", 8), 0);
  EXPECT_EQ(sys_UnmapFile(view), 1);
  EXPECT_EQ(sys_MapFileReadOnly(u"/nonexistent", &view, &again, &size), 0);
}

}  // namespace
