// The pages' value helpers: texts in a single- and a double-byte interface
// code page, number and range texts, paper sizes, layout areas and the fit
// scale over the sheet model, the summary label, the directory-service
// capabilities read back from the store, and the machine-store probe as
// its owner and as another user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/tests/AsUser.h"
#include "platform/window/Window.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/CTX_Sheet.h"
#include "ui/UTL_Display.h"

namespace {

std::u16string Take(char16_t* text) {
  std::u16string s = text != nullptr ? text : u"";
  GlobalFree(text);
  return s;
}

void LoadResources() {
  SYSI_SetModuleDirectory(VORRES_DIR);
  sys_ForgetModuleDirectory();
  ASSERT_NE(nullptr, sys_GetResourceModule());
}

// ---- texts in the interface code page -----------------------------------

class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadResources(); }
  void TearDown() override { CP_SetAnsiCodePage(0); }
  void Use(UINT page) { ASSERT_TRUE(CP_SetAnsiCodePage(page)); }
};

TEST_F(CodePageTest, DoubleByteCharactersCountTwoAndAreNeverSplit) {
  Use(932);
  const std::u16string text = u"a\u3042\u3044";  // a, then two double-byte kana
  EXPECT_EQ(5, UTL_ByteLength(text.c_str()));
  char* narrow = nullptr;
  DWORD length = 0;
  ASSERT_EQ(1, UTL_ToNarrowCp(text.c_str(), &narrow, &length));
  EXPECT_EQ(5u, length);
  EXPECT_EQ(0, narrow[5]);
  GlobalFree(narrow);
  struct Case {
    uint32_t limit;
    const char16_t* kept;
    int cut;
  };
  const Case cases[] = {{3, u"a\u3042", 1}, {2, u"a", 1}, {4, u"a\u3042", 1}, {5, u"a\u3042\u3044", 0},
                        {0, u"", 1},        {9, u"a\u3042\u3044", 0}};
  for (const Case& c : cases) {
    std::u16string s = text;
    int cut = -1;
    ASSERT_EQ(1, UTL_CutToBytes(c.limit, s.data(), &cut)) << c.limit;
    EXPECT_EQ(std::u16string(c.kept), std::u16string(s.c_str())) << c.limit;
    EXPECT_EQ(c.cut, cut) << c.limit;
  }
  // Only single-byte characters go: the trail byte of U+30FC (0x815B) is a
  // '[' that must stay.
  std::u16string marks = u"a[\u30FC-b";
  ASSERT_EQ(1, UTL_RemoveChars(marks.data(), u"[-"));
  EXPECT_EQ(std::u16string(u"a\u30FCb"), std::u16string(marks.c_str()));
}

TEST_F(CodePageTest, UnmappableCharactersFailInsteadOfBecomingQuestionMarks) {
  for (UINT page : {1252u, 932u}) {
    Use(page);
    // U+0100 has no place in either page; U+3042 none in 1252.
    const std::u16string text = page == 1252 ? u"a\u3042" : u"a\u0100";
    char* narrow = reinterpret_cast<char*>(1);
    DWORD length = 7;
    EXPECT_EQ(0, UTL_ToNarrowCp(text.c_str(), &narrow, &length)) << page;
    EXPECT_EQ(nullptr, narrow) << page;
    EXPECT_EQ(0, UTL_ByteLength(text.c_str())) << page;
    std::u16string s = text;
    EXPECT_EQ(0, UTL_CutToBytes(1, s.data(), nullptr)) << page;
    EXPECT_EQ(text, s) << page;
    EXPECT_EQ(0, UTL_RemoveChars(s.data(), u"a")) << page;
    EXPECT_EQ(0, UTL_ValidateText(text.c_str(), nullptr, nullptr, nullptr, nullptr, 0, 0)) << page;
  }
  Use(1252);
  EXPECT_EQ(3, UTL_ByteLength(u"\u00e9t\u00e9"));
}

TEST_F(CodePageTest, TextChecksByCharacterClassesSignsDecimalsAndSpaces) {
  const UINT digits[] = {9219, 0}, kanji[] = {9222, 0}, printable[] = {9233, 0};
  struct Case {
    UINT page;
    const char16_t* text;
    const UINT* single;
    const UINT* dbcs;
    uint32_t flags;
    uint32_t decimals;
    int valid;
  };
  const Case cases[] = {
      {1252, u"123", digits, nullptr, 0, 0, 1},
      {1252, u"12a", digits, nullptr, 0, 0, 0},
      {1252, u"-12", digits, nullptr, 0x01, 0, 0},       // a sign is no digit
      {1252, u"-12", digits, nullptr, 0x11, 0, 1},       // dropped
      {1252, u"+12", digits, nullptr, 0x31, 0, 0},       // refused
      {1252, u"1.5", digits, nullptr, 0x40, 1, 1},
      {1252, u"1.55", digits, nullptr, 0x40, 1, 0},      // one decimal too many
      {1252, u"1.55", digits, nullptr, 0x240, 1, 1},     // cut later, not refused
      {1252, u"1.5.5", digits, nullptr, 0x40, 1, 0},
      {1252, u"", digits, nullptr, 0, 0, 0},
      {1252, u"", digits, nullptr, 0x200, 0, 1},
      {1252, u"   ", nullptr, nullptr, 0x100, 0, 0},
      {1252, u" a ", nullptr, nullptr, 0x100, 0, 1},
      {932, u"a\u3042", printable, kanji, 0, 0, 1},
      {932, u"a\u3042", printable, nullptr, 0, 0, 1},    // no double-byte list: any
      {932, u"\u3042", nullptr, digits, 0, 0, 0},        // outside the double-byte ranges
      {932, u"\u3000\u3000", nullptr, nullptr, 0x100, 0, 0},  // double-byte spaces only
      {932, u" \u3000", nullptr, nullptr, 0x100, 0, 0},
      {932, u"\u3000", nullptr, nullptr, 0, 0, 1},
      {932, u"\u3000x", nullptr, nullptr, 0x100, 0, 1},
  };
  for (const Case& c : cases) {
    Use(c.page);
    EXPECT_EQ(c.valid, UTL_ValidateText(c.text, c.single, c.dbcs, nullptr, nullptr, c.flags, c.decimals))
        << c.page << " flags " << c.flags << " case " << (&c - cases);
  }
}

TEST_F(CodePageTest, LabelsTrimAndTextsJoin) {
  struct Trim {
    const char16_t* in;
    int mode;
    const char16_t* out;
  };
  const Trim trims[] = {{u"A4 (210 x 297 mm)", 0, u"A4 "},  {u"A4 (210 x 297 mm)", 1, u"A4"},
                        {u"Tray [2] (upper)", 0, u"Tray "}, {u"Plain", 1, u"Plain"},
                        {u"Size (a) b", 2, u"Size  b"},     {u"No close (", 2, u"No close ("}};
  for (const Trim& t : trims) {
    std::u16string s = t.in;
    UTL_TrimLabel(s.data(), t.mode);
    EXPECT_EQ(std::u16string(t.out), std::u16string(s.c_str())) << t.mode;
  }
  char16_t out[16];
  uint32_t length = 9;
  ASSERT_EQ(1, UTL_TextBetween(out, &length, u"a(b)", u'(', u')'));
  EXPECT_EQ(std::u16string(u"b"), std::u16string(out));
  EXPECT_EQ(1u, length);
  ASSERT_EQ(1, UTL_TextBetween(out, &length, u"a()", u'(', u')'));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(0, UTL_TextBetween(out, &length, u"(", u'(', u')'));
  EXPECT_EQ(0, UTL_TextBetween(out, &length, u"ab)", u'(', u')'));
  EXPECT_EQ(0, UTL_TextBetween(out, &length, u")a(", u'(', u')'));

  char16_t buffer[8] = u"abc";
  ASSERT_EQ(1, UTL_AppendLimited(buffer, u"de", 8));
  EXPECT_EQ(std::u16string(u"abcde"), std::u16string(buffer));
  ASSERT_EQ(1, UTL_AppendLimited(buffer, u"fghij", 8));
  EXPECT_EQ(std::u16string(u"abcdefg"), std::u16string(buffer)) << "as much as fits with the terminator";
  EXPECT_EQ(0, UTL_AppendLimited(nullptr, u"x", 8));
}

TEST_F(CodePageTest, NumbersRangesAndDecimals) {
  EXPECT_EQ(u"(-1.50 - 20.00 in)", Take([] {
              char16_t* t = nullptr;
              const CTLDECIMALS two{2, 0};
              UTL_RangeText(nullptr, -150, 2000, &two, 1, &t);
              return t;
            }()));
  char16_t* t = nullptr;
  ASSERT_EQ(1, UTL_RangeText(nullptr, 5, 300, nullptr, 0, &t));
  EXPECT_EQ(u"(5 - 300 mm)", Take(t));
  ASSERT_EQ(1, UTL_NumberText(&t, nullptr, 0, DMA_TYPE_LONG, -42));
  EXPECT_EQ(u"-42", Take(t));

  struct Decimals {
    DDMID id;
    int inches;
    int ok;
    uint32_t count;
  };
  const Decimals table[] = {{460, 0, 1, 1}, {460, 1, 1, 2}, {268, 0, 1, 0}, {268, 1, 1, 1}, {5928, 1, 1, 2},
                            {5929, 1, 0, 0}, {8, 0, 0, 0}};
  for (const Decimals& d : table) {
    uint32_t n = 99;
    EXPECT_EQ(d.ok, UTL_DecimalsOf(d.id, d.inches, &n)) << d.id;
    if (d.ok) {
      EXPECT_EQ(d.count, n) << d.id;
    }
  }
  QUADVALUES q{{1, 2, 3, 4}};
  UTL_QuadSet(&q, 2, 10, 20, 30, 40);
  EXPECT_EQ(1, q.value[0]);
  EXPECT_EQ(30, q.value[2]);
  UTL_QuadSet(&q, kQuadAll, 10, 20, 30, 40);
  int32_t a = 0, b = 0, c = 0, d = 0;
  UTL_QuadGet(&q, kQuadAll, &a, &b, &c, &d);
  EXPECT_EQ(10 + 20 + 30 + 40, a + b + c + d);
  EXPECT_EQ(254, UTL_InchToMm(100, 0));
}

// ---- paper, layout and scale over the sheet model -------------------------

// A4's margin blocks made unequal, so that the binding sides tell them
// apart: the first (30, 50), the second (70, 90).
const DmdReplacements kUnequalMargins{{"record 17 203 main 203 40 40 40 40", "record 17 203 main 203 30 50 70 90"}};
constexpr uint16_t kA4 = 9;

class PaperTest : public DmdModelFixture {
 protected:
  void SetUp() override {
    DmdModelFixture::SetUp();
    LoadResources();
    OpenModel(kSheetModel, kUnequalMargins);
    std::fill(dm_.begin(), dm_.end(), 0);
    std::fill(ps_.begin(), ps_.end(), 0);
  }
  int32_t w_ = 0, h_ = 0;
};

TEST_F(PaperTest, PaperAndPrintableSizes) {
  ASSERT_EQ(1, UTL_PaperSizeOf(model_, dm(), ps(), kA4, DMA_TYPE_SHORT, 1, &w_, &h_));
  EXPECT_EQ(2100, w_);
  EXPECT_EQ(2970, h_);
  ASSERT_EQ(1, UTL_PaperSizeOf(model_, dm(), ps(), kA4, DMA_TYPE_SHORT, 0, &w_, &h_));
  EXPECT_EQ(2020, w_);
  EXPECT_EQ(2890, h_);
  // The custom size less its margins (20 each side), held between the
  // record's third (860 x 1440) and fourth (3048 x 12000) extents.
  Set(dm(), 1863, 1000);
  Set(dm(), 1864, 1000);
  ASSERT_EQ(1, UTL_PaperSizeOf(model_, dm(), ps(), 256, DMA_TYPE_SHORT, 1, &w_, &h_));
  EXPECT_EQ(1000, w_);
  ASSERT_EQ(1, UTL_PaperSizeOf(model_, dm(), ps(), 256, DMA_TYPE_SHORT, 0, &w_, &h_));
  EXPECT_EQ(960, w_);
  EXPECT_EQ(1440, h_);
  EXPECT_EQ(0, UTL_PaperSizeOf(model_, dm(), ps(), 4711, DMA_TYPE_SHORT, 0, &w_, &h_));
}

TEST_F(PaperTest, LayoutAreaPerBindingSideAndPagesPerSheet) {
  Set(dm(), 1283, 1);
  struct Case {
    uint32_t side;
    uint32_t margin;
    int physical;
    int32_t width, height;
  };
  const Case cases[] = {
      {1, 100, 0, 2100 - 30 - 100, 2890}, {3, 100, 0, 1970, 2890},  {2, 100, 0, 2100 - 70 - 100, 2890},
      {7, 100, 0, 1930, 2890},            {4, 100, 0, 2020, 2970 - 100 - 50}, {8, 100, 0, 2020, 2820},
      {5, 100, 0, 2020, 2970 - 100 - 90}, {6, 100, 0, 2020, 2780},  {1, 60, 0, 2020, 2890},
      {2, 60, 0, 2100 - 70 - 60, 2890},   {0, 100, 0, 2020, 2890},
      {1, 100, 1, 2100 - 100, 2970},      {5, 100, 1, 2100, 2970 - 100},
  };
  for (const Case& c : cases) {
    Set(dm(), 267, c.side);
    Set(dm(), 268, c.margin);
    ASSERT_EQ(1, UTL_LayoutArea(model_, dm(), ps(), kA4, DMA_TYPE_SHORT, c.physical, &w_, &h_)) << c.side;
    EXPECT_EQ(c.width, w_) << "side " << c.side << " margin " << c.margin;
    EXPECT_EQ(c.height, h_) << "side " << c.side << " margin " << c.margin;
  }
  Set(dm(), 1283, 0);
  Set(dm(), 321, 1);
  Set(dm(), 296, 258);  // two up: the page turns
  ASSERT_EQ(1, UTL_LayoutArea(model_, dm(), ps(), kA4, DMA_TYPE_SHORT, 0, &w_, &h_));
  EXPECT_EQ(2890, w_);
  EXPECT_EQ(2 * 2020, h_);
  Set(dm(), 296, 0x0203);
  ASSERT_EQ(1, UTL_LayoutArea(model_, dm(), ps(), kA4, DMA_TYPE_SHORT, 0, &w_, &h_));
  EXPECT_EQ(2 * 2020, w_);
  EXPECT_EQ(3 * 2890, h_);
}

TEST_F(PaperTest, FitScaleRoundsAndRefusesAPaperWithoutSize) {
  Set(dm(), 383, 1);  // physical sizes
  const uint16_t form0 = dma_IndexToIndexedID(0);
  Set(dm(), 1863, 2000);
  Set(dm(), 1864, 2000);
  struct Case {
    uint32_t width;
    int32_t percent;
  };
  for (const Case& c : {Case{1999, 100}, Case{1990, 100}, Case{1989, 99}, Case{4000, 200}}) {
    Set(dm(), 5889, c.width);
    Set(dm(), 5909, 9000);
    int32_t percent = -1;
    ASSERT_EQ(1, UTL_ScalePercent(model_, 256, form0, DMA_TYPE_SHORT, &percent, dm(), ps())) << c.width;
    EXPECT_EQ(c.percent, percent) << c.width;
  }
  Set(dm(), 1863, 0);
  int32_t percent = -1;
  EXPECT_EQ(0, UTL_ScalePercent(model_, 256, form0, DMA_TYPE_SHORT, &percent, dm(), ps()));
  EXPECT_EQ(-1, percent);
}

TEST_F(PaperTest, SummaryNamesThePapersAndTheScale) {
  CTLCALLCTX context{};
  context.model = model_;
  context.devmode = dm();
  context.settings = ps();
  Set(dm(), 8, kA4);
  Set(dm(), 262, 267);
  char16_t* text = nullptr;
  ASSERT_EQ(1, UTL_SummaryText(&context, &text));
  EXPECT_EQ(u"A4 (actual size)", Take(text));
  // Output 1 is printed on Letter: its printable 2079 x 2714 over A4's
  // 2020 x 2890 gives 103 and 94 percent, the smaller one wins.
  Set(dm(), 262, 1);
  Set(dm(), 295, 1);
  Set(dm(), 1281, 0);
  int32_t scale = 0;
  ASSERT_EQ(1, UTL_GetScale(&context, &scale));
  EXPECT_EQ(94, scale);
  ASSERT_EQ(1, UTL_SummaryText(&context, &text));
  EXPECT_EQ(u"A4 / Output 1 (94%)", Take(text));
  Set(dm(), 1281, 1);
  Set(dm(), 263, 77);
  ASSERT_EQ(1, UTL_GetScale(&context, &scale));
  EXPECT_EQ(77, scale);
  Set(dm(), 321, 2);  // a booklet is not scaled to the paper
  ASSERT_EQ(1, UTL_SummaryText(&context, &text));
  EXPECT_EQ(u"A4 / Output 1 (actual size)", Take(text));
}

// ---- printer data and the machine store ---------------------------------

TEST_F(PaperTest, DirectoryServiceCapabilitiesAreReadBackFromPrinterData) {
  struct Case {
    uint32_t word;
    uint16_t stapleMode;
    uint32_t stapleUnit;
    uint8_t duplex, staple;
  };
  const Case cases[] = {{1u << 6, 0, 0, 1, 0},          {1u << 4, 1, 0, 0, 1}, {1u << 19, 1, 0, 0, 1},
                        {0, 1, 1, 0, 1},                {(1u << 4) | (1u << 6), 2, 0, 1, 0},
                        {0, 1, 0, 0, 0}};
  for (const Case& c : cases) {
    std::fill(ps_.begin(), ps_.end(), 0);
    std::memcpy(ps_.data() + 8, &c.word, 4);
    std::memcpy(ps_.data() + 1120, &c.stapleMode, 2);
    Set(dm(), 4359, c.stapleUnit);
    ASSERT_EQ(1, UTL_PublishDsCapabilities(printer_, ps()));
    for (const auto& [name, want] : {std::pair{u"printDuplexSupported", c.duplex}, std::pair{u"printStaplingSupported", c.staple}}) {
      DWORD type = 0, needed = 0;
      uint8_t value = 0xEE;
      ASSERT_EQ(ERROR_SUCCESS, GetPrinterDataExW(printer_, u"DsDriver", name, &type, &value, 1, &needed));
      EXPECT_EQ(REG_BINARY, type);
      EXPECT_EQ(1u, needed);
      EXPECT_EQ(want, value) << c.word;
    }
  }
  EXPECT_EQ(0, UTL_PublishDsCapabilities(0, ps()));
}

class MachineStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    char tmpl[] = "/tmp/vorhklm_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    if (const char* old = std::getenv("VOR_STORE_DB")) saved_ = old;
    unsetenv("VOR_STORE_DB");
    setenv("VOR_MACHINE_STORE", (dir_ + "/machine.db").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    unsetenv("VOR_SPOOLER_ACCOUNT");
    STO_Reset();
  }
  void TearDown() override {
    if (dir_.empty()) return;
    STO_Reset();
    unsetenv("VOR_MACHINE_STORE");
    unsetenv("XDG_DATA_HOME");
    if (!saved_.empty()) setenv("VOR_STORE_DB", saved_.c_str(), 1);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_, saved_;
};

TEST_F(MachineStoreTest, OnlyTheMachineStoresOwnerMayWriteAndTheProbeLeavesNothing) {
  EXPECT_EQ(1, UTL_CanWriteHklm());
  HKEY key = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key));
  DWORD type = 0, size = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, u"WriteCheck", nullptr, &type, nullptr, &size));
  RegCloseKey(key);
  STO_Reset();
  const int asUser = as_user::Run(as_user::kUserA, [] {
    STO_Reset();
    return UTL_CanWriteHklm();
  });
  EXPECT_EQ(0, asUser);
}

}  // namespace
