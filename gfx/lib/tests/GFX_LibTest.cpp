// The driver's own library members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/lib/GFX_Lib.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

// Checks the helpers on small inputs whose result bytes can be worked out by hand, and the form
// helpers on a printer in a test store. The text conversions depend on the process-wide ANSI code
// page, so this guard sets one for a scope and its destructor puts the previous one back, even
// when an ASSERT leaves the test early. The form tests add a driver and a printer before each run
// and close the printer before the store is torn down.
struct AnsiPage {
  explicit AnsiPage(UINT cp) : old(GetACP()) { CP_SetAnsiCodePage(cp); }
  ~AnsiPage() { CP_SetAnsiCodePage(old); }
  UINT old;
};

TEST(GfxLib, WideToAnsiCutNeverSplitsADoubleByteCharacterAndStaysTerminated) {
  {
    // The inner scope restores the old page before the 1252 part below sets its own.
    AnsiPage page(932);
    // "aあい": 1 + 2 + 2 bytes.
    const char16_t text[] = u"a\u3042\u3044";
    struct Case {
      size_t size;
      int bytes;
    };
    // One byte of each size goes to the terminator. Size 4 leaves 3, enough for 1 + 2; size 3
    // leaves 2, so only the single-byte letter fits.
    for (const Case& c : {Case{6, 5}, Case{5, 3}, Case{4, 3}, Case{3, 1}, Case{2, 1}, Case{1, 0}}) {
      // Larger than the largest size tried, so buf[c.size] is a guard byte that must keep its 'Z'.
      char buf[8];
      std::memset(buf, 'Z', sizeof buf);
      EXPECT_EQ(sys_WideToAnsiCut(text, buf, c.size), c.bytes) << c.size;
      EXPECT_EQ(buf[c.bytes], 0) << c.size;
      EXPECT_EQ(buf[c.size], 'Z') << "wrote past the buffer at size " << c.size;
      std::u16string back;
      // Converting back succeeds only if the cut left no half character.
      EXPECT_TRUE(CP_ToWide(932, std::string(buf, static_cast<size_t>(c.bytes)), &back));
    }
  }
  AnsiPage page(1252);
  char buf[4];
  EXPECT_EQ(sys_WideToAnsiCut(u"\u3042", buf, sizeof buf), -1);  // not in the code page
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(sys_WideToAnsiCut(u"abcdef", buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "abc");
}

TEST(GfxLib, ThresholdAndInvertRows) {
  // Each row is two 3-byte pixels and two bytes of padding, which must survive. The pixel 255,
  // 254, 255 is just short of white and turns black.
  uint8_t rows[2][8] = {{255, 255, 255, 255, 254, 255, 0, 0}, {1, 2, 3, 255, 255, 255, 9, 9}};
  sys_ThresholdWhiteRows(&rows[0][0], 2, 2, 8);
  const uint8_t want[2][8] = {{255, 255, 255, 0, 0, 0, 0, 0}, {0, 0, 0, 255, 255, 255, 9, 9}};
  EXPECT_EQ(std::memcmp(rows, want, sizeof rows), 0);
  // Three bytes cover only the first pixel of each row.
  sys_InvertBytes(&rows[0][0], 3, 2, 8);
  EXPECT_EQ(rows[0][0], 0);
  EXPECT_EQ(rows[1][0], 255);
  EXPECT_EQ(rows[0][3], 0);  // beyond the count
}

TEST(GfxLib, PrivatePartBAndBlocks) {
  auto* a = new DRV_DEVMODE{};
  auto* b = new DRV_DEVMODE{};
  // The pattern gives byte 1575 the value 17, so a zero there in the copy shows that copying did
  // not start too early.
  for (uint32_t i = 0; i < kDevmodeFullSize; ++i) a->bytes[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(dmd_CopyPrivatePartB(b, a), 0);
  EXPECT_EQ(b->bytes[1575], 0);
  // 1576 + 3976 is 5552, the end of the device mode.
  EXPECT_EQ(std::memcmp(a->bytes + 1576, b->bytes + 1576, 3976), 0);
  EXPECT_EQ(dmd_CopyPrivatePartB(nullptr, a), -1);
  delete a;
  delete b;

  auto* block = static_cast<uint8_t*>(GlobalAlloc(GPTR, 4));
  std::memcpy(block, "abcd", 4);
  auto* grown = static_cast<uint8_t*>(sys_GrowBlock(block, 4, 16));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "abcd", 4), 0);
  EXPECT_EQ(grown[15], 0);
  // A refused shrink keeps the old block, so grown is still valid and is freed below.
  EXPECT_EQ(sys_GrowBlock(grown, 16, 8), nullptr);
  sys_GlobalFreeSafe(grown);
  sys_GlobalFreeSafe(nullptr);

  char16_t pad[6];
  std::fill(pad, pad + 6, u'x');
  sys_WcsCopyPad(pad, 6, u"abcdefgh");
  EXPECT_EQ(std::u16string(pad), u"abcde");
  // The buffer still holds "abcde" from the first copy; the zeros at 2 and 5 show that the whole
  // rest is cleared.
  sys_WcsCopyPad(pad, 6, u"ab");
  EXPECT_EQ(pad[2], 0);
  EXPECT_EQ(pad[5], 0);
  char16_t wide[4];
  // The count includes the terminator: three letters and a zero.
  EXPECT_EQ(sys_AnsiToWide("hello", wide, 4), 4);
  EXPECT_EQ(std::u16string(wide), u"hel");
  // Two letters and the terminator make 3 characters, 6 bytes.
  EXPECT_EQ(sys_AnsiToWideBytes("hi", wide, 8), 6);
  void* object = &wide;
  int model = 0;
  EXPECT_EQ(sys_ProbeComServerNone(&model, &object), 1);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(sys_ProbeComServerNone(nullptr, &object), 0);
}

TEST(GfxLib, JobInfoRecordLayout) {
  uint8_t rec[kQlwJobInfoSize];
  const std::u16string longText(300, u'q');
  // The first text has 19 characters for a 16-byte field and the third 300 for 260, so they are
  // cut to 15 and 259. The null one must leave its field at 540 empty.
  const char16_t* texts[4] = {u"0123456789abcdefXYZ", u"doc", longText.c_str(), nullptr};
  ASSERT_TRUE(qlw_BuildJobInfoRecord(rec, 0x11223344, texts));
  uint32_t size, stamp;
  std::memcpy(&size, rec, 4);
  std::memcpy(&stamp, rec + 4, 4);
  EXPECT_EQ(size, 800u);
  EXPECT_EQ(stamp, 0x11223344u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 8)), "0123456789abcde");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 24)), "doc");
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(rec + 280)), 259u);
  EXPECT_EQ(rec[540], 0);
}

}  // namespace

// The form helpers over a printer of a test store.
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"

namespace {

class GfxForms : public StoreTest {
 protected:
  HANDLE printer_ = 0;
  void SetUp() override {
    StoreTest::SetUp();
    // The driver goes in first because the printer refers to it by name.
    STO_DriverSpec d{u"Vor Test", nullptr, 3, u"/x/libvorgfx.so", u"/x/T.DDD", u"/x/libvorui.so",
                     nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(STO_AddDriver(d), 0u);
    STO_PrinterSpec p{u"Forms", u"Vor Test", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(STO_AddPrinter(p), 0u);
    ASSERT_TRUE(OpenPrinterW(u"Forms", &printer_, nullptr));
  }
  void TearDown() override {
    ClosePrinter(printer_);
    StoreTest::TearDown();
  }
};

TEST_F(GfxForms, ByNameByIndexAndExtentsInTenths) {
  FORM_INFO_1W* form = nullptr;
  ASSERT_EQ(dmd_GetFormByName(printer_, u"A4", &form), 1);
  EXPECT_EQ(form->Size.cx, 210000);
  GlobalFree(form);
  EXPECT_EQ(dmd_GetFormByName(printer_, u"No such form", &form), 2);
  EXPECT_EQ(dmd_GetFormByName(printer_, nullptr, &form), 10);
  // The index is asked for rather than fixed, so the test does not depend on where A4 stands in
  // the list.
  const int index = dmd_GetBuiltinFormIndex(printer_, u"A4");
  ASSERT_GT(index, 0);
  ASSERT_EQ(dmd_GetFormByIndex(printer_, static_cast<uint32_t>(index), &form), 1);
  EXPECT_EQ(std::u16string(form->pName), u"A4");
  GlobalFree(form);
  EXPECT_EQ(dmd_GetFormByIndex(printer_, 100000, &form), 2);
  int32_t ext[6];
  // The null name makes the call use the index; 210000 thousandths become 2100 tenths.
  ASSERT_EQ(dmd_GetFormExtents(printer_, nullptr, static_cast<uint32_t>(index), ext), 1);
  EXPECT_EQ(ext[0], 2100);
  EXPECT_EQ(ext[1], 2970);
  // Element 4 is the right edge of the imageable area, which here equals the full width.
  EXPECT_EQ(ext[4], 2100);
  EXPECT_EQ(dmd_GetBuiltinFormIndex(printer_, u"Nothing"), 0);
}

}  // namespace
