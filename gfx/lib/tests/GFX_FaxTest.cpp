// One fax destination as the driver prints it, and its two texts made from
// the driver's own string entries.
#include "gfx/lib/GFX_Fax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/jcl/JCL_DocMon.h"
#include "settings/store/PDB_Blob.h"

namespace {

void FaxPutText(uint8_t* p, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    p[2 * i] = static_cast<uint8_t>(text[i]);
    p[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

std::vector<uint8_t> FaxEntry(uint16_t kind, const std::u16string& number, const std::u16string& name) {
  std::vector<uint8_t> e(kFaxEntrySize, 0);
  e[0] = static_cast<uint8_t>(kind);
  FaxPutText(&e[2], number);
  FaxPutText(&e[262], name);
  return e;
}

// The two interfaces' strings differ, so a text shows whose entries it used.
struct FaxStrings {
  RSM_Module* module = nullptr;
  FaxStrings() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(RSM_Build({{7, u"<L%d>"},
                           {8, u"<S%d>"},
                           {9, u"<TL>"},
                           {10, u"<TS>"},
                           {11, u"P:"},
                           {5139, u"[L%d]"},
                           {5140, u"[S%d]"},
                           {5141, u"[TL]"},
                           {5142, u"[TS]"},
                           {5143, u"Q:"}},
                          &bytes));
    module = RSM_LoadBytes(bytes.data(), bytes.size());
    EXPECT_NE(nullptr, module);
  }
  ~FaxStrings() { RSM_Free(module); }
};

TEST(GfxFax, DestinationTextsUseTheDriversOwnEntries) {
  FaxStrings s;
  struct Case {
    uint16_t kind;
    std::u16string number, name;
    uint32_t count;
    const char* wantName;
    const char* wantText;
  } cases[] = {
      {1, u"0123", u"Office", 3, "Office<S2>", "P:0123<TS>"},
      {0, u"0123", u"Office", 1, "Office", "0123"},
      // 25 bytes or more: the long-name suffix, at byte 20 when the whole
      // would not fit.
      {0, u"0123", std::u16string(28, u'n'), 2, "nnnnnnnnnnnnnnnnnnnn<L1>", "0123<TS>"},
      // A number text of 29 bytes is cut to 25 for the long-text suffix.
      {0, std::u16string(29, u'5'), u"Office", 2, "Office<S1>", "5555555555555555555555555<TL>"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> e = FaxEntry(c.kind, c.number, c.name);
    char name[32], text[32];
    ASSERT_EQ(1, jcl_FormatFaxDestName(s.module, e.data(), c.count, name, text)) << c.wantName;
    EXPECT_STREQ(c.wantName, name);
    EXPECT_STREQ(c.wantText, text);
  }
  // The interface's build of the same code keeps its entries.
  const std::vector<uint8_t> e = FaxEntry(1, u"0123", u"Office");
  std::string name, text;
  ASSERT_TRUE(jcl_FormatFaxTexts(e.data(), 3, s.module, kJclFaxTextIdsUi, &name, &text));
  EXPECT_EQ("Office[S2]", name);
  EXPECT_EQ("Q:0123[TS]", text);

  char n[32], t[32];
  std::memset(n, 'x', sizeof n);
  EXPECT_EQ(0, jcl_FormatFaxDestName(nullptr, e.data(), 3, n, t));
  EXPECT_EQ(0, n[0]);
  EXPECT_EQ(0, jcl_FormatFaxDestName(s.module, nullptr, 3, n, t));
  EXPECT_EQ(0, jcl_FormatFaxDestName(s.module, e.data(), 3, nullptr, t));
}

TEST(GfxFax, DestinationRecordHoldsTheEntryAndTheListTexts) {
  const size_t size = kFaxListHeaderSize + 2 * size_t{kFaxEntrySize};
  auto* list = static_cast<uint8_t*>(GlobalAlloc(GPTR, size));
  ASSERT_NE(nullptr, list);
  FaxPutText(list, u"DFAX001");
  list[16] = 2;
  FaxPutText(list + 18, u"Subject");
  // A comment that fills its field to the end: the copy still ends.
  std::memset(list + 100, 'c', kGfxFaxCommentBytes);
  const std::vector<uint8_t> second = FaxEntry(2, u"555", u"Bob");
  std::memcpy(list + kFaxListHeaderSize + kFaxEntrySize, second.data(), second.size());
  list[kFaxListHeaderSize + kFaxEntrySize + 740] = 0xEE;  // beyond the body

  std::vector<uint8_t> record(kGfxFaxDestinationSize, 0xAA);
  ASSERT_EQ(1, pdb_GetFaxDestination(list, 1, record.data()));
  EXPECT_EQ(0, std::memcmp(record.data(), second.data(), kGfxFaxEntryBody));
  EXPECT_EQ(0, record[740]);
  EXPECT_EQ(0, std::memcmp(record.data() + kGfxFaxSubjectAt, u"Subject", 16));
  EXPECT_EQ('c', record[kGfxFaxCommentAt]);
  EXPECT_EQ(0, record[kGfxFaxDestinationSize - 1]);
  EXPECT_EQ(0, record[kGfxFaxDestinationSize - 2]);

  EXPECT_EQ(0, pdb_GetFaxDestination(list, 2, record.data())) << "past the count";
  EXPECT_EQ(0, record[0]);
  EXPECT_EQ(0, pdb_GetFaxDestination(nullptr, 0, record.data()));
  EXPECT_EQ(0, pdb_GetFaxDestination(list, 0, nullptr));
  // A count the block cannot hold.
  list[16] = 3;
  EXPECT_EQ(0, pdb_GetFaxDestination(list, 2, record.data()));
  GlobalFree(list);
}

}  // namespace
