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
#include <optional>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/tests/AsUser.h"
#include "platform/comctl/PropSheet.h"
#include "platform/tests/EnvScope.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/Window.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/CTX_Sheet.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"

namespace {

// Copies an allocated text into a string and frees its global block, so that a result can be
// compared in a single expression. A null pointer reads as an empty text, so a test that has to
// tell the two apart must look at the pointer first.
std::u16string Take(char16_t* text) {
  std::u16string s = text != nullptr ? text : u"";
  GlobalFree(text);
  return s;
}

// Answers 0 to every message, so the windows made with it add nothing of their own to what the
// helpers do to them.
INT_PTR QuietDialog(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Points the module lookup at the package's resource folder. The remembered folder is dropped
// after the new one is set and before the module is fetched. The assertion ends just this
// function: called from a SetUp it keeps the test body from running, called from a test body it
// lets the body go on.
void LoadResources() {
  SYSI_SetModuleDirectory(VORRES_DIR);
  sys_ForgetModuleDirectory();
  ASSERT_NE(nullptr, sys_GetResourceModule());
}

// ---- texts in the interface code page -----------------------------------

class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadResources(); }
  // The code page outlives the fixture object, so it is put back to 0 after each test rather than
  // left at what the last Use chose.
  void TearDown() override { CP_SetAnsiCodePage(0); }
  // A refused page ends only this helper; the calling test reports the failure and carries on.
  void Use(UINT page) { ASSERT_TRUE(CP_SetAnsiCodePage(page)); }
};

TEST_F(CodePageTest, DoubleByteCharactersCountTwoAndAreNeverSplit) {
  Use(932);
  const std::u16string text = u"a\u3042\u3044";  // a, then two double-byte kana
  // One byte for the a and two for each kana: 1 + 2 + 2 = 5.
  EXPECT_EQ(5, UTL_ByteLength(text.c_str()));
  char* narrow = nullptr;
  DWORD length = 0;
  ASSERT_EQ(1, UTL_ToNarrowCp(text.c_str(), &narrow, &length));
  EXPECT_EQ(5u, length);
  // The reported length leaves out the terminator, which sits right behind it at index 5.
  EXPECT_EQ(0, narrow[5]);
  GlobalFree(narrow);
  struct Case {
    uint32_t limit;
    const char16_t* kept;
    int cut;
  };
  // Limit 3 holds the a and one kana (1 + 2). Limit 2 would end inside that kana, so only the a
  // stays, and limit 4 leaves its last byte unused for the same reason. The cut flag is 1 when
  // something was dropped and 0 when the 5 bytes fit, as with limits 5 and 9.
  const Case cases[] = {{3, u"a\u3042", 1}, {2, u"a", 1}, {4, u"a\u3042", 1}, {5, u"a\u3042\u3044", 0},
                        {0, u"", 1},        {9, u"a\u3042\u3044", 0}};
  for (const Case& c : cases) {
    std::u16string s = text;
    // Neither expected value is -1, so a call that never writes the flag fails the row.
    int cut = -1;
    ASSERT_EQ(1, UTL_CutToBytes(c.limit, s.data(), &cut)) << c.limit;
    // The cut only moves the terminator inside the buffer while s keeps its old size, so the text
    // is read through c_str(); comparing s itself would include what follows the terminator.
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
    // A pointer that is not null to begin with, so that finding null afterwards proves the failing
    // call cleared it.
    char* narrow = reinterpret_cast<char*>(1);
    DWORD length = 7;
    EXPECT_EQ(0, UTL_ToNarrowCp(text.c_str(), &narrow, &length)) << page;
    EXPECT_EQ(nullptr, narrow) << page;
    EXPECT_EQ(0, UTL_ByteLength(text.c_str())) << page;
    std::u16string s = text;
    // The limit of 1 would normally cut this two-character text. The failed conversion comes
    // first, so the text must stay whole, and the flag pointer may be null.
    EXPECT_EQ(0, UTL_CutToBytes(1, s.data(), nullptr)) << page;
    EXPECT_EQ(text, s) << page;
    // The a is present and exists in both pages, yet the call fails, because the text as a whole
    // does not convert.
    EXPECT_EQ(0, UTL_RemoveChars(s.data(), u"a")) << page;
    EXPECT_EQ(0, UTL_ValidateText(text.c_str(), nullptr, nullptr, nullptr, nullptr, 0, 0)) << page;
  }
  Use(1252);
  // The counterpart to the failures: characters outside ASCII that page 1252 does hold count one
  // byte each.
  EXPECT_EQ(3, UTL_ByteLength(u"\u00e9t\u00e9"));
}

TEST_F(CodePageTest, TextChecksByCharacterClassesSignsDecimalsAndSpaces) {
  // The lists are passed without a count, so the closing 0 is what ends them and must stay last.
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
  // Neighbouring rows mostly differ in one thing, which shows what each flag does. 0x40 admits a
  // decimal point, with the last number as the limit of decimals. 0x200 lets 1.55 pass a limit of
  // one, and also lets an empty text pass. 0x100 refuses a text made up of spaces alone, of either
  // width, while a space next to another character is accepted.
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
    // Several rows share both page and flags, so the row's index is printed as well.
    EXPECT_EQ(c.valid, UTL_ValidateText(c.text, c.single, c.dbcs, nullptr, nullptr, c.flags, c.decimals))
        << c.page << " flags " << c.flags << " case " << (&c - cases);
  }
}

TEST_F(CodePageTest, EditFieldsAreCutToTheirByteLimitOrRestored) {
  Use(932);
  const HWND dialog = WND_CreateDialogWindow(WS_POPUP, u"page", 0, 0, 200, 100, 0, QuietDialog, 0);
  ASSERT_NE(0u, dialog);
  ASSERT_NE(0u, CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 100, 20, dialog, 100, 0, nullptr));
  char16_t shown[32] = {};
  SetDlgItemTextW(dialog, 100, u"a\u3042\u3044");
  // The result tells what happened to the field: 2 for a text cut to the limit, 0 for one that
  // already fitted, 1 for one replaced by the fallback, -1 for a refused mode. Here 5 bytes are
  // cut to 3, the a and one kana.
  EXPECT_EQ(2, UTL_LimitEditText(dialog, 100, 3, nullptr, nullptr, kUtlLimitEdit));
  GetDlgItemTextW(dialog, 100, shown, 32);
  EXPECT_EQ(std::u16string(u"a\u3042"), std::u16string(shown));
  char16_t* out = nullptr;
  // The field now holds exactly 3 bytes, so nothing changes, but the text is still handed out and
  // belongs to the caller, who frees it through Take.
  EXPECT_EQ(0, UTL_LimitEditText(dialog, 100, 3, nullptr, &out, kUtlLimitEdit));
  EXPECT_EQ(u"a\u3042", Take(out));
  SetDlgItemTextW(dialog, 100, u"a\u0100");  // not in the page
  // A text that does not convert cannot be cut by bytes, so the fallback goes into the field
  // instead, even though both characters would be within 8.
  EXPECT_EQ(1, UTL_LimitEditText(dialog, 100, 8, u"ok", &out, kUtlLimitEdit));
  // Take freed the block that out pointed to, so the call has to overwrite the old pointer with
  // null; otherwise a caller could free it twice.
  EXPECT_EQ(nullptr, out);
  GetDlgItemTextW(dialog, 100, shown, 32);
  EXPECT_EQ(std::u16string(u"ok"), std::u16string(shown));
  EXPECT_EQ(-1, UTL_LimitEditText(dialog, 100, 8, nullptr, nullptr, 2));
  DestroyWindow(dialog);
}

TEST_F(CodePageTest, LabelsTrimAndTextsJoin) {
  struct Trim {
    const char16_t* in;
    int mode;
    const char16_t* out;
  };
  // Mode 0 ends the text at the first round or square bracket and keeps the space before it; mode
  // 1 drops that space too. Mode 2 takes out only the bracketed part, so the spaces on both sides
  // of it remain and "Size (a) b" keeps two. Without a closing bracket mode 2 leaves the text
  // whole.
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
  // Nothing between the marks is still a find: the result is 1 with length 0. A missing mark, or
  // the closing one standing before the opening one, gives 0.
  ASSERT_EQ(1, UTL_TextBetween(out, &length, u"a()", u'(', u')'));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(0, UTL_TextBetween(out, &length, u"(", u'(', u')'));
  EXPECT_EQ(0, UTL_TextBetween(out, &length, u"ab)", u'(', u')'));
  EXPECT_EQ(0, UTL_TextBetween(out, &length, u")a(", u'(', u')'));

  char16_t buffer[8] = u"abc";
  ASSERT_EQ(1, UTL_AppendLimited(buffer, u"de", 8));
  EXPECT_EQ(std::u16string(u"abcde"), std::u16string(buffer));
  // The limit counts the whole buffer: 5 characters present, 2 added and the terminator make 8. A
  // shortened text still returns 1, so the result does not tell the caller that something was left
  // out.
  ASSERT_EQ(1, UTL_AppendLimited(buffer, u"fghij", 8));
  EXPECT_EQ(std::u16string(u"abcdefg"), std::u16string(buffer)) << "as much as fits with the terminator";
  EXPECT_EQ(0, UTL_AppendLimited(nullptr, u"x", 8));
}

TEST_F(CodePageTest, NumbersRangesAndDecimals) {
  // Values are whole numbers scaled by their decimals: with two of them -150 reads -1.50 and 2000
  // reads 20.00. The 1 after the decimals selects inches; the 0 in the next call selects
  // millimetres.
  EXPECT_EQ(u" (-1.50 - 20.00 in)", Take([] {
              char16_t* t = nullptr;
              const CTLDECIMALS two{2, 0};
              UTL_RangeText(nullptr, -150, 2000, &two, 1, &t);
              return t;
            }()));
  char16_t* t = nullptr;
  ASSERT_EQ(1, UTL_RangeText(nullptr, 5, 300, nullptr, 0, &t));
  EXPECT_EQ(u" (5 - 300 mm)", Take(t));
  ASSERT_EQ(1, UTL_NumberText(&t, nullptr, 0, DMA_TYPE_LONG, -42));
  EXPECT_EQ(u"-42", Take(t));

  struct Decimals {
    DDMID id;
    int inches;
    int ok;
    uint32_t count;
  };
  // In inches an id shows one decimal more than in millimetres: 460 goes from 1 to 2, 268 from 0
  // to 1. Ids 5929 and 8 have no decimals to report and return 0.
  const Decimals table[] = {{460, 0, 1, 1}, {460, 1, 1, 2}, {268, 0, 1, 0}, {268, 1, 1, 1}, {5928, 1, 1, 2},
                            {5929, 1, 0, 0}, {8, 0, 0, 0}};
  for (const Decimals& d : table) {
    // No row expects 99, so a count the call never wrote cannot pass for an answer.
    uint32_t n = 99;
    EXPECT_EQ(d.ok, UTL_DecimalsOf(d.id, d.inches, &n)) << d.id;
    if (d.ok) {
      EXPECT_EQ(d.count, n) << d.id;
    }
  }
  QUADVALUES q{{1, 2, 3, 4}};
  // The second argument is an index, not a mask: 2 changes value[2] and leaves value[0] alone,
  // while kQuadAll addresses all four.
  UTL_QuadSet(&q, 2, 10, 20, 30, 40);
  EXPECT_EQ(1, q.value[0]);
  EXPECT_EQ(30, q.value[2]);
  UTL_QuadSet(&q, kQuadAll, 10, 20, 30, 40);
  int32_t a = 0, b = 0, c = 0, d = 0;
  UTL_QuadGet(&q, kQuadAll, &a, &b, &c, &d);
  EXPECT_EQ(10 + 20 + 30 + 40, a + b + c + d);
  // The factor is 2.54: 100 hundredths of an inch become 254 tenths of a millimetre.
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
    // Every setting starts at 0, so a test's result rests on the ids it sets itself.
    std::fill(dm_.begin(), dm_.end(), 0);
    std::fill(ps_.begin(), ps_.end(), 0);
  }
  int32_t w_ = 0, h_ = 0;
};

TEST_F(PaperTest, PaperAndPrintableSizes) {
  // The flag before the outputs picks the physical size (1) or the printable one (0). Sizes are in
  // tenths of a millimetre, so A4 is 2100 x 2970.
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
  // The width is 1000 - 2 * 20 = 960, inside 860 to 3048. The height also comes to 960, but that
  // is below the least extent of 1440 and is raised to it.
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
  // Sides 1, 3, 2 and 7 take the margin off the width, 4, 8, 5 and 6 off the height, and 0 off
  // neither. Side 1 with 100 leaves 2100 - 30 - 100 = 1970. With 60 it leaves the plain 2020,
  // while side 2 with 60 gives 2100 - 70 - 60 = 1970. In the physical rows only the binding margin
  // comes off the full paper: 2100 - 100 = 2000.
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
  // The last row's side 5 and margin 100 are still set; with 1283 at 0 they no longer count, so
  // the sizes below are free of any binding margin.
  Set(dm(), 1283, 0);
  Set(dm(), 321, 1);
  Set(dm(), 296, 258);  // two up: the page turns
  ASSERT_EQ(1, UTL_LayoutArea(model_, dm(), ps(), kA4, DMA_TYPE_SHORT, 0, &w_, &h_));
  EXPECT_EQ(2890, w_);
  EXPECT_EQ(2 * 2020, h_);
  // The high byte multiplies the width and the low byte the height: 0x0203 gives 2 * 2020 by 3 *
  // 2890. The 258 above is 0x0102, one across and two down, on a turned page of 2890 x 2020.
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
  // The paper is 2000 wide, so 1990 is 99.5 percent and rounds up to 100, while 1989 is 99.45 and
  // rounds down to 99.
  for (const Case& c : {Case{1999, 100}, Case{1990, 100}, Case{1989, 99}, Case{4000, 200}}) {
    Set(dm(), 5889, c.width);
    // 9000 over the paper's 2000 is 450 percent, so the height never gives the smaller scale and
    // the width decides in each row.
    Set(dm(), 5909, 9000);
    int32_t percent = -1;
    ASSERT_EQ(1, UTL_ScalePercent(model_, 256, form0, DMA_TYPE_SHORT, &percent, dm(), ps())) << c.width;
    EXPECT_EQ(c.percent, percent) << c.width;
  }
  // The paper's width is the divisor of the scale, so 0 has to be refused, and the caller's
  // percent stays as it was.
  Set(dm(), 1863, 0);
  int32_t percent = -1;
  EXPECT_EQ(0, UTL_ScalePercent(model_, 256, form0, DMA_TYPE_SHORT, &percent, dm(), ps()));
  EXPECT_EQ(-1, percent);
}

TEST_F(PaperTest, SummaryNamesThePapersAndTheScale) {
  // The context holds pointers to the settings, so each Set further down is seen by the next call
  // without filling it again.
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
  // With 1281 at 1 the scale is the number stored under 263, not the 94 worked out from the two
  // papers.
  Set(dm(), 1281, 1);
  Set(dm(), 263, 77);
  ASSERT_EQ(1, UTL_GetScale(&context, &scale));
  EXPECT_EQ(77, scale);
  Set(dm(), 321, 2);  // a booklet is not scaled to the paper
  ASSERT_EQ(1, UTL_SummaryText(&context, &text));
  // 263 still holds 77 here, but the booklet setting takes precedence and the text names no
  // percentage.
  EXPECT_EQ(u"A4 / Output 1 (actual size)", Take(text));
}

TEST_F(PaperTest, FontListAndFontNames) {
  FONTLIST* list = UTL_FontListBuild(model_);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0, list->modelFontCount) << "the sheet model has no font records";
  // A width of 0 leaves the font's own proportions in place when only a height is asked for.
  for (const FONTNODE* node = list->first; node != nullptr; node = node->next) EXPECT_EQ(0, node->font->lfWidth);
  UTL_FontListFree(list);
  EXPECT_EQ(nullptr, UTL_FontListBuild(nullptr));
  char16_t out[32] = {};
  // A given name wins over everything else. Without one the last argument decides: Default and
  // Custom each give a descriptive text, any other word a real face name.
  ASSERT_EQ(1, UTL_MapFontName(u"Given", nullptr, out, u"Default"));
  EXPECT_EQ(std::u16string(u"Given"), std::u16string(out));
  ASSERT_EQ(1, UTL_MapFontName(nullptr, nullptr, out, u"Default"));
  EXPECT_EQ(std::u16string(u"(default font)"), std::u16string(out));
  ASSERT_EQ(1, UTL_MapFontName(nullptr, nullptr, out, u"Custom"));
  EXPECT_EQ(std::u16string(u"(printer font)"), std::u16string(out));
  ASSERT_EQ(1, UTL_MapFontName(nullptr, nullptr, out, u"Other"));
  EXPECT_EQ(std::u16string(u"DejaVu Sans"), std::u16string(out));
}

TEST_F(PaperTest, SummaryLabelShowsTheSummaryOnActivation) {
  const HWND page = WND_CreateDialogWindow(WS_POPUP, u"page", 0, 0, 300, 200, 0, QuietDialog, 0);
  ASSERT_NE(0u, page);
  // The label starts out as "old", so one that was never filled fails the comparison.
  ASSERT_NE(0u, CreateWindowExW(0, u"Static", u"old", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, page, kUtlSummaryLabel, 0,
                                nullptr));
  CTLCALLCTX context{};
  context.model = model_;
  context.devmode = dm();
  context.settings = ps();
  context.dialog = page;
  context.dlgKind = kUiDlgPage;
  Set(dm(), 8, kA4);
  Set(dm(), 262, 267);
  EXPECT_EQ(0, UTL_G10Label3838(&context, WM_INITDIALOG, 0, 0));
  EXPECT_EQ(0, UTL_G10Label3838(&context, 2524, 0, 0));
  char16_t shown[64] = {};
  GetDlgItemTextW(page, kUtlSummaryLabel, shown, 64);
  EXPECT_EQ(std::u16string(u"A4 (actual size)"), std::u16string(shown));
  DestroyWindow(page);
}

// ---- windows and folders ---------------------------------------------------

WPARAM g_changed = 0;
// A dialog procedure gets no pointer to the fixture, so the messages are recorded in globals.
// SetUp clears only the counter; g_changed means something only once a change has been counted.
int g_changes = 0;
// Plays the property sheet: it counts PSM_CHANGED and keeps its wParam, which is the window of the
// changed page.
INT_PTR SheetProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == PSM_CHANGED) {
    g_changed = wParam;
    ++g_changes;
    return 1;
  }
  return 0;
}
LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadResources();
    // The sheet comes first because the page is made as its child. Destroying the sheet takes the
    // page and any other child with it, so TearDown names only the sheet.
    sheet_ = WND_CreateDialogWindow(WS_POPUP, u"sheet", 0, 0, 400, 300, 0, SheetProc, 0);
    ASSERT_NE(0u, sheet_);
    page_ = WND_CreateDialogWindow(WS_CHILD | WS_VISIBLE, u"page", 0, 0, 300, 200, sheet_, QuietDialog, 0);
    ASSERT_NE(0u, page_);
    g_changes = 0;
  }
  void TearDown() override { DestroyWindow(sheet_); }
  HWND sheet_ = 0, page_ = 0;
};

TEST_F(WindowTest, ApplyIsEnabledOnlyWhileItsButtonShows) {
  EXPECT_EQ(0, UTL_MarkSheetChanged(page_)) << "no Apply button";
  const HWND apply = CreateWindowExW(0, u"Button", u"Apply", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, sheet_,
                                     kUtlApplyButton, 0, nullptr);
  ASSERT_NE(0u, apply);
  // The sheet is created hidden, and a child of a hidden window does not show even with
  // WS_VISIBLE, so the sheet must be shown before Apply counts as showing.
  ShowWindow(sheet_, SW_SHOW);
  UTL_MarkSheetChanged(page_);
  EXPECT_EQ(1, g_changes);
  EXPECT_EQ(static_cast<WPARAM>(page_), g_changed);
  ShowWindow(apply, SW_HIDE);
  EXPECT_EQ(0, UTL_MarkSheetChanged(page_));
  EXPECT_EQ(1, g_changes) << "nothing is sent while Apply is hidden";
  EXPECT_EQ(0, UTL_MarkSheetChanged(0));
}

TEST_F(WindowTest, StaticsTakeTheirPlaceAndTheBitmapStyle) {
  ASSERT_EQ(1, UTL_CreateStatic(page_, 900, 0, POINT{5, 6}, SIZE{30, 40}, WS_EX_CLIENTEDGE));
  const HWND made = GetDlgItem(page_, 900);
  ASSERT_NE(0u, made);
  // The whole style word is compared, so an extra or a missing bit fails. The extended style is
  // masked down to the one bit that was asked for.
  EXPECT_EQ(0x50000A0Eu, static_cast<DWORD>(GetWindowLongW(made, GWL_STYLE)));
  EXPECT_EQ(static_cast<DWORD>(WS_EX_CLIENTEDGE), static_cast<DWORD>(GetWindowLongW(made, GWL_EXSTYLE)) & WS_EX_CLIENTEDGE);
  ASSERT_NE(0u, CreateWindowExW(0, u"Static", u"", WS_CHILD, 10, 20, 70, 50, page_, 901, 0, nullptr));
  // With a place-holder given, its rectangle replaces the position and size passed: the new static
  // covers 901's 70 x 50 area instead of 1 x 1 at the corner.
  ASSERT_EQ(1, UTL_CreateStatic(page_, 902, 901, POINT{0, 0}, SIZE{1, 1}, 0));
  RECT want{}, got{};
  GetWindowRect(GetDlgItem(page_, 901), &want);
  GetWindowRect(GetDlgItem(page_, 902), &got);
  EXPECT_EQ(want.left, got.left);
  EXPECT_EQ(want.bottom, got.bottom);
  EXPECT_EQ(want.right, got.right);
  EXPECT_EQ(0, UTL_CreateStatic(page_, 903, 4711, POINT{0, 0}, SIZE{1, 1}, 0)) << "no place-holder";
}

TEST_F(WindowTest, RightToLeftReachesTheSheetAndItsTabsOnly) {
  // The class must be registered before a window of that name can be created.
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"SysTab";
  ASSERT_NE(0, RegisterClassW(&wc));
  const HWND tabs = CreateWindowExW(0, u"SysTab", u"", WS_CHILD, 0, 0, 10, 10, sheet_, 1, 0, nullptr);
  const HWND button = CreateWindowExW(0, u"Button", u"", WS_CHILD, 0, 0, 10, 10, sheet_, 2, 0, nullptr);
  UTL_MirrorTabs(page_);
  // The second bit keeps children from inheriting the mirrored layout, which is why the two are
  // set and checked together.
  constexpr DWORD kRtl = WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT;
  EXPECT_EQ(kRtl, static_cast<DWORD>(GetWindowLongW(sheet_, GWL_EXSTYLE)) & kRtl);
  EXPECT_EQ(kRtl, static_cast<DWORD>(GetWindowLongW(tabs, GWL_EXSTYLE)) & kRtl);
  EXPECT_EQ(0u, static_cast<DWORD>(GetWindowLongW(button, GWL_EXSTYLE)) & kRtl);
  // The page is the argument, yet it stays unmirrored itself: the call goes from it to its parent
  // sheet and that sheet's tab window.
  EXPECT_EQ(0u, static_cast<DWORD>(GetWindowLongW(page_, GWL_EXSTYLE)) & kRtl);
}

UINT IconOf(const CTLCALLCTX*, const CTLENTRY*) { return 252; }

TEST_F(WindowTest, ActivationShowsTheIconOfTheCurrentItem) {
  ASSERT_NE(0u, CreateWindowExW(0, u"Static", u"", WS_CHILD | SS_ICON, 0, 0, 16, 16, page_, 100, 0, nullptr));
  CTLCALLCTX context{};
  context.dialog = page_;
  CTLENTRY entry{};
  entry.controlId = 100;
  // The icon must be set by the activation notice alone, so an ordinary command is sent first and
  // has to leave the static empty.
  EXPECT_EQ(0, UTL_OnActivateValue(&context, WM_COMMAND, 0, &entry, IconOf));
  EXPECT_EQ(0, SendDlgItemMessageW(page_, 100, STM_GETICON, 0, 0)) << "not an activation";
  // The notification code is passed directly as the third argument, not inside a header structure
  // as the window message would carry it.
  EXPECT_EQ(0, UTL_OnActivateValue(&context, WM_NOTIFY, static_cast<UINT>(PSN_SETACTIVE), &entry, IconOf));
  EXPECT_NE(0, SendDlgItemMessageW(page_, 100, STM_GETICON, 0, 0));
}

// The fax models (device class 3 or 4) have no summary label.
class LabelClassTest : public DmdModelFixture {};

TEST_F(LabelClassTest, DeviceClassThreeHidesTheSummaryLabel) {
  LoadResources();
  OpenModel(kSheetModel, kSheetDeviceClass3);
  const HWND page = WND_CreateDialogWindow(WS_POPUP, u"page", 0, 0, 300, 200, 0, QuietDialog, 0);
  const HWND label = CreateWindowExW(0, u"Static", u"old", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, page,
                                     kUtlSummaryLabel, 0, nullptr);
  ASSERT_NE(0u, label);
  CTLCALLCTX context{};
  context.model = model_;
  context.devmode = dm();
  context.settings = ps();
  context.dialog = page;
  UTL_G10Label3838(&context, WM_INITDIALOG, 0, 0);
  // The style bit is read directly because the page itself is never shown, so a question about
  // actual visibility would answer no in either case.
  EXPECT_EQ(0u, static_cast<DWORD>(GetWindowLongW(label, GWL_STYLE)) & WS_VISIBLE);
  // Activation must leave a hidden label alone as well, so its text is still "old" afterwards.
  UTL_G10Label3838(&context, 2524, 0, 0);
  char16_t shown[16] = {};
  GetDlgItemTextW(page, kUtlSummaryLabel, shown, 16);
  EXPECT_EQ(std::u16string(u"old"), std::u16string(shown));
  DestroyWindow(page);
}

TEST(FolderTest, EveryFolderOfThePathIsMade) {
  char tmpl[] = "/tmp/vordirs_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string top = tmpl;
  const std::u16string path = DDD_Wide(top + "/a/b/c");
  EXPECT_EQ(1, UTL_CreateDirPath(path.c_str()));
  struct stat st {};
  EXPECT_TRUE(stat((top + "/a/b/c").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_EQ(1, UTL_CreateDirPath(path.c_str())) << "already there";
  const std::u16string file = DDD_Wide(top + "/a/f");
  // The file goes into folder a, which the first call made. A path that runs through a plain file
  // cannot become a folder, so the next call returns 0.
  std::system(("touch '" + top + "/a/f'").c_str());
  EXPECT_EQ(0, UTL_CreateDirPath((file + u"/x").c_str()));
  std::system(("rm -rf '" + top + "'").c_str());
}

// ---- printer data and the machine store ---------------------------------

TEST_F(PaperTest, DirectoryServiceCapabilitiesAreReadBackFromPrinterData) {
  struct Case {
    uint32_t word;
    uint16_t stapleMode;
    uint32_t stapleUnit;
    uint8_t duplex, staple;
  };
  // Bit 6 of the word alone decides duplex. Stapling needs mode 1 together with bit 4, bit 19 or a
  // unit of 1: mode 1 by itself gives 0, and so does bit 4 with mode 2.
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
      // Neither expected value is 0xEE, so a read that stores nothing fails. The buffer is a
      // single byte, and needed coming back as 1 shows that the stored value is no longer than
      // that.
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
    // Skipping here leaves dir_ empty, and TearDown, which still runs, takes that as the sign that
    // there is nothing to undo.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    char tmpl[] = "/tmp/vorhklm_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // mkdtemp makes a folder that only its owner can enter. Opening it for reading lets the other
    // user reach the store, so that what is refused later is the writing.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // Made before the variables change, so that dropping it in TearDown can bring back their
    // earlier values.
    env_.emplace(std::initializer_list<const char*>{"VOR_STORE_DB", "VOR_MACHINE_STORE", "XDG_DATA_HOME",
                                                    "VOR_SPOOLER_ACCOUNT"});
    unsetenv("VOR_STORE_DB");
    setenv("VOR_MACHINE_STORE", (dir_ + "/machine.db").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    unsetenv("VOR_SPOOLER_ACCOUNT");
    STO_Reset();
  }
  void TearDown() override {
    if (dir_.empty()) return;
    // The store is reset while its folder and variables are still in place; the folder is removed
    // last.
    STO_Reset();
    env_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
  std::optional<EnvScope> env_;
};

TEST_F(MachineStoreTest, OnlyTheMachineStoresOwnerMayWriteAndTheProbeLeavesNothing) {
  EXPECT_EQ(1, UTL_CanWriteHklm());
  HKEY key = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key));
  DWORD type = 0, size = 0;
  // The probe has to write something to learn whether it may, so its value must be gone from the
  // key afterwards.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, u"WriteCheck", nullptr, &type, nullptr, &size));
  RegCloseKey(key);
  // The store is reset here and again inside the call, so that the other user's probe does not
  // work on a store already opened as root.
  STO_Reset();
  const int asUser = as_user::Run(as_user::kUserA, [] {
    STO_Reset();
    return UTL_CanWriteHklm();
  });
  EXPECT_EQ(0, asUser);
}

}  // namespace
