// The checks before a document sheet shows its pages: margins of custom
// papers against their limits, the paper, the required text, the layout
// grid, and the texts that tell the user, within their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/store/USR_Margin.h"
#include "ui/TXT_Items.h"
#include "ui/UTL_Margins.h"
#include "ui/tests/CNF_Fixture.h"

namespace {

class MarginFixture : public CnfSheetFixture {
 protected:
  UTLMARGINCTX Margins(uint8_t store, const USR_MARGIN_TABLE* table) {
    return UTLMARGINCTX{printer_, Working(), store, table};
  }
  void StoreTableMargins(uint16_t paper, uint32_t each) {
    USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
    ASSERT_NE(nullptr, table);
    const uint32_t record[4] = {each, each, each, each};
    ASSERT_EQ(kMarginOk, usr_SetMarginEntry(printer_, paper, record, table, 1));
    ASSERT_EQ(kMarginOk, usr_WriteIndexedData(printer_, table));
    usr_FreePaperMarginTable(table);
  }
  UNITSMODE units_{0, 0};
};

TEST_F(MarginFixture, SumsAgainstTheLimitOnBothAxes) {
  const UTLMARGINCTX m = Margins(kUtlMarginUser, nullptr);
  const uint32_t quad[4] = {10, 20, 30, 40};
  struct Row {
    int orientation, axis;
    uint16_t limit;
    int want;
  } rows[] = {
      // Portrait: axis 0 adds the second and fourth margins (60), axis 1 the
      // first and third (40); landscape swaps them.  Equal is a misfit.
      {1, 0, 61, 1}, {1, 0, 60, -1}, {1, 0, 59, -1}, {1, 1, 41, 1}, {1, 1, 40, -1}, {1, 1, 39, -1},
      {2, 0, 41, 1}, {2, 0, 40, -1}, {2, 0, 39, -1}, {2, 1, 61, 1}, {2, 1, 60, -1}, {2, 1, 59, -1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.want, UTL_CheckMargins(&m, quad, 256, r.axis, r.limit, r.orientation))
        << r.orientation << "/" << r.axis << "/" << r.limit;
  EXPECT_EQ(0, UTL_CheckMargins(&m, quad, 256, 2, 61, 1)) << "no third axis";
  EXPECT_EQ(0, UTL_CheckMargins(nullptr, quad, 256, 0, 61, 1));
}

TEST_F(MarginFixture, StoredMarginsOfTheStoreInForce) {
  // The custom paper's limits are its size: 1000 x 1000 tenths of a mm.
  WSet(1863, 1000);
  WSet(1864, 1000);
  StoreTableMargins(256, 500);
  const uint32_t user[4] = {10, 10, 10, 10};
  ASSERT_EQ(kMarginOk, usr_WriteMarginRecord(printer_, model_, nullptr, 256, user, 1));
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
  ASSERT_NE(nullptr, table);
  for (int axis : {0, 1}) {
    const UTLMARGINCTX fromTable = Margins(kUtlMarginTable, table), fromUser = Margins(kUtlMarginUser, table);
    EXPECT_EQ(-1, UTL_CheckMargins(&fromTable, nullptr, 256, axis, 0, 0)) << "500 + 500 is the limit";
    EXPECT_EQ(1, UTL_CheckMargins(&fromUser, nullptr, 256, axis, 0, 0));
  }
  usr_FreePaperMarginTable(table);

  uint16_t misfits[kUtlMisfitSlots] = {};
  EXPECT_EQ(1, UTL_FindMisfitPapers(printer_, wdm(), wps(), model_, kUtlMarginUser, misfits));
  EXPECT_EQ(-1, UTL_FindMisfitPapers(printer_, wdm(), wps(), model_, kUtlMarginTable, misfits));
  int listed = 0;
  for (uint16_t p : misfits) listed += p == 256 ? 1 : p != 0 ? 100 : 0;
  EXPECT_EQ(1, listed);
}

TEST_F(MarginFixture, AMisfitPaperIsResetAndTold) {
  WSet(1863, 1000);
  WSet(1864, 1000);
  StoreTableMargins(256, 500);
  WSet(463, kUtlMarginTable);
  TEXTPAIR* pair = nullptr;
  // A page of a sheet the shell does not host: the user's store takes the
  // defaults.
  ASSERT_EQ(1, UTL_MarginCheckMessage(nullptr, printer_, model_, wdm(), nullptr, wps(), 1, 0, 1, kTxtLinesOnly,
                                      &units_, page_, &pair));
  ASSERT_NE(nullptr, pair);
  ASSERT_NE(nullptr, pair->text[0]);
  EXPECT_EQ(u"Custom size: 4" + CnfString(9241) + u"6 mm", std::u16string(pair->text[0]));
  EXPECT_EQ(nullptr, pair->text[1]);
  UTL_PairFree(&pair);
  EXPECT_EQ(uint32_t{kUtlMarginUser}, WGet(463));
  uint32_t record[4] = {};
  ASSERT_EQ(kMarginOk, usr_ReadMarginRecord(printer_, model_, nullptr, 256, record));
  for (uint32_t v : record) EXPECT_EQ(kDefaultMargin, v);
  // Now everything fits: nothing to tell.
  ASSERT_EQ(1, UTL_MarginCheckMessage(nullptr, printer_, model_, wdm(), nullptr, wps(), 1, 0, 1, kTxtLinesOnly,
                                      &units_, page_, &pair));
  EXPECT_EQ(nullptr, pair);

  // The printer-wide table takes them when selected.
  uint16_t misfits[kUtlMisfitSlots] = {256};
  const CNFCONTEXT c = Working();
  ASSERT_EQ(1, UTL_ResetPaperMargins(printer_, &c, kUtlMarginTable, misfits));
  EXPECT_EQ(uint32_t{kUtlMarginTable}, WGet(463));
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
  ASSERT_EQ(kMarginOk, usr_FindMarginEntry(nullptr, table, 256, record));
  for (uint32_t v : record) EXPECT_EQ(kDefaultMargin, v);
  usr_FreePaperMarginTable(table);
}

TEST_F(MarginFixture, PaperAndLayoutChecks) {
  char16_t* text = nullptr;
  // The defaults leave the layout grid to be set once; then the mode is
  // consistent and there is nothing to tell.
  UTL_CheckPaperLayout(1, nullptr, printer_, model_, wdm(), nullptr, wps(), kTxtLinesOnly, &units_, &text);
  GlobalFree(text);
  text = nullptr;
  EXPECT_EQ(3, UTL_CheckPaperLayout(1, nullptr, printer_, model_, wdm(), nullptr, wps(), kTxtLinesOnly, &units_,
                                    &text));
  EXPECT_EQ(nullptr, text);
  // A paper the model lacks and no form names: the model's default.
  const uint32_t paper = WGet(8);
  WSet(8, 999);
  EXPECT_EQ(4, UTL_CheckPaperLayout(1, nullptr, printer_, model_, wdm(), nullptr, wps(), kTxtLinesOnly, &units_,
                                    &text));
  EXPECT_EQ(paper, WGet(8));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(0u, std::u16string(text).find(u"Paper: "));
  GlobalFree(text);
  // A layout grid that names another edge than its binding edge (325,
  // which writing 267 sets to the edge it names) is rewritten and listed:
  // 267 says left, 325 right, the grid's right edge wins.
  WSet(267, 1);
  WSet(325, 4);
  EXPECT_EQ(4, UTL_CheckPaperLayout(1, nullptr, printer_, model_, wdm(), nullptr, wps(), 712, &units_, &text));
  EXPECT_EQ(2u, WGet(267));
  ASSERT_NE(nullptr, text);
  EXPECT_TRUE(CnfIsMessage(712, text));
  EXPECT_NE(std::u16string::npos, std::u16string(text).find(u"Layout grid: "));
  GlobalFree(text);
  EXPECT_EQ(3, UTL_CheckPaperLayout(1, nullptr, printer_, model_, wdm(), nullptr, wps(), 712, &units_, &text));
  // The grid's other variant of the same edge is kept: it prints alike,
  // and a list offering one variant of each edge still shows it.
  WSet(267, 7);
  EXPECT_EQ(3, UTL_CheckPaperLayout(1, nullptr, printer_, model_, wdm(), nullptr, wps(), 712, &units_, &text));
  EXPECT_EQ(7u, WGet(267));
  // An output mode that needs a text without one.
  WSetText(5129, u"");
  WSet(334, 1);
  EXPECT_EQ(4, UTL_CheckPaperLayout(1, nullptr, printer_, model_, wdm(), nullptr, wps(), kTxtLinesOnly, &units_,
                                    &text));
  EXPECT_EQ(0u, WGet(334));
  GlobalFree(text);
}

TEST_F(MarginFixture, CapabilityBit46KeepsTheOutputMode) {
  TearDown();
  Open({{"section 39 [ 0x00000000", "section 39 [ 0x00004000"}});
  WSetText(5129, u"");
  WSet(334, 1);
  char16_t* text = nullptr;
  EXPECT_EQ(3, UTL_CheckPaperLayout(1, nullptr, printer_, model_, wdm(), nullptr, wps(), kTxtLinesOnly, &units_,
                                    &text));
  EXPECT_EQ(1u, WGet(334));
}

TEST_F(MarginFixture, OrientationComesBackAfterAFailure) {
  const CNFCONTEXT c = Working();
  uint16_t local[kCstInlineOut] = {};
  uint16_t* list = local;
  uint16_t count = 0;
  static const uint16_t kOrientation[] = {7, 7, 0, 0};
  WSet(7, 2);
  GMEM_FailNextOfSize(sizeof(CST_STATE));
  EXPECT_EQ(1, UTL_CheckItemRules(printer_, &c, &list, &count, kOrientation));
  GMEM_FailNextOfSize(0);
  EXPECT_EQ(2u, WGet(7));
  EXPECT_EQ(0, UTL_CheckItemRules(printer_, &c, &list, &count, kOrientation));
  EXPECT_EQ(2u, WGet(7));
  // Once the layout agrees, weighing the other orientation leaves every
  // byte of the mode and its settings as it was.
  const std::vector<uint8_t> mode(reinterpret_cast<uint8_t*>(wdm()), reinterpret_cast<uint8_t*>(wdm()) + kDevmodeFullSize),
      settings(reinterpret_cast<uint8_t*>(wps()), reinterpret_cast<uint8_t*>(wps()) + kPrinterSettingsSize);
  EXPECT_EQ(0, UTL_CheckItemRules(printer_, &c, &list, &count, kOrientation));
  EXPECT_EQ(0, std::memcmp(mode.data(), wdm(), mode.size()));
  EXPECT_EQ(0, std::memcmp(settings.data(), wps(), settings.size()));
  if (list != local) GlobalFree(list);
}

TEST_F(MarginFixture, LongNamesStayInsideTheBuffers) {
  const CNFCONTEXT c = Working();
  uint16_t misfits[kUtlMisfitSlots] = {};
  static const uint16_t kUserPapers[20] = {262, 263, 264, 265, 266, 287, 288, 289, 290, 291,
                                           292, 293, 294, 295, 296, 297, 298, 299, 300, 301};
  const std::u16string name(31, u'N');
  for (int n = 0; n < 20; ++n) {
    misfits[n] = kUserPapers[n];
    WSetText(static_cast<DDMID>(5929 + n), name.c_str());
    WSet(static_cast<DDMID>(5889 + n), 2100);
    WSet(static_cast<DDMID>(5909 + n), 2970);
  }
  char16_t* text = nullptr;
  ASSERT_EQ(1, UTL_MisfitPaperMessage(nullptr, &c, kTxtLinesOnly, misfits, &text, 0));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(kTxtListChars * sizeof(char16_t), GlobalSize(text));
  std::u16string whole(text);
  EXPECT_EQ(0u, whole.find(name + u" (210 x 297mm): 4"));
  // Appended to a long text, the lines that do not fit are left out whole.
  auto* head = static_cast<char16_t*>(GlobalAlloc(GPTR, 1801 * sizeof(char16_t)));
  for (int i = 0; i < 1800; ++i) head[i] = u'h';
  ASSERT_EQ(1, UTL_MisfitPaperMessage(nullptr, &c, kTxtLinesOnly, misfits, &head, 1));
  const std::u16string appended(head);
  EXPECT_LT(appended.size(), size_t{kTxtListChars});
  const size_t line = whole.find(u'\n') + 1;
  EXPECT_EQ(0u, (appended.size() - 1800) % line) << "only whole lines";
  EXPECT_LT(appended.size(), 1800 + 20 * line) << "the lines past the end are left out";
  GlobalFree(head);
  GlobalFree(text);
}

}  // namespace

class LongNameFixture : public CnfSheetFixture {
 protected:
  void SetUp() override {
    const std::string longName(128, 'L');
    Open({{"\"Paper\" 0 1 8", "\"" + longName + "8\" 0 1 8"},
          {"\"Output size\"", "\"" + longName + "262\""},
          {"\"Pages per sheet order\"", "\"" + longName + "296\""},
          {"\"Switch 1281\"", "\"" + longName + "1281\""},
          {"\"Scale\" 0 1 263", "\"" + longName + "263\" 0 1 263"}});
  }
};

TEST_F(LongNameFixture, TheDependencyMessageStaysInItsBuffer) {
  WSet(321, 1);
  WSet(1281, 1);
  WSet(262, 267);
  WSet(296, 0x0101);
  WSet(263, 300);
  UNITSMODE units{0, 0};
  char16_t* text = nullptr;
  const int rc = UTL_ConflictMessage(nullptr, printer_, model_, wdm(), wps(), &units, &text);
  ASSERT_EQ(11, rc) << "the layout does not fit: 300 per cent of the paper";
  {
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(kTxtTextChars * sizeof(char16_t), GlobalSize(text));
    EXPECT_LT(std::char_traits<char16_t>::length(text), size_t{kTxtTextChars});
    EXPECT_TRUE(CnfIsMessage(713, text));
    EXPECT_NE(std::u16string::npos, std::u16string(text).find(u"LLLL263: 300"));
  }
  GlobalFree(text);
}
