// The resolver on the colour fixture model with its rules: the built-in
// dependencies, the rule chains and severities, the fit checks, and the
// sheet checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/cst/CST_Rules.h"
#include "settings/cst/tests/CST_TestModel.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/USR_Stamp.h"

namespace {

class CstResolveTest : public CstModelTest {
 protected:
  void SetUp() override {
    CstModelTest::SetUp();
    state_ = cst_AllocState();
    ASSERT_NE(nullptr, state_);
  }
  void TearDown() override {
    cst_FreeState(state_);
    CstModelTest::TearDown();
  }
  // Resolves a change and answers the out list (without its terminator);
  // the list is checked to end with 0.
  std::vector<uint16_t> Resolve(DDMID id, uint32_t type, const void* value, int mode = 0, uint16_t* rc = nullptr) {
    uint16_t* out = nullptr;
    const uint16_t r = cst_Resolve(mode, printer_, model_, dm(), ps(), nullptr, id, type, value, state_, &out, 0);
    if (rc != nullptr) *rc = r;
    else EXPECT_EQ(0, r);
    std::vector<uint16_t> list;
    for (const uint16_t* p = out; p != nullptr && *p != 0; ++p) list.push_back(*p);
    GlobalFree(out);
    return list;
  }
  uint16_t ResolveBin(uint16_t bin, int mode = 0) {
    cst_ResetState(state_);
    Resolve(13, DMA_TYPE_USHORT, &bin, mode);
    return state_->outcome;
  }
  CST_STATE* state_ = nullptr;
};

TEST_F(CstResolveTest, APaperCollidingWithTheWatermarkNameListsTheName) {
  const uint16_t paper = 308;
  SetText(297, u"Confidential");
  EXPECT_EQ((std::vector<uint16_t>{297, 8}), Resolve(8, DMA_TYPE_USHORT, &paper));
  EXPECT_EQ(3, state_->outcome);

  SetText(297, u"");
  EXPECT_TRUE(Resolve(8, DMA_TYPE_USHORT, &paper).empty());
  EXPECT_EQ(0, state_->outcome);
}

TEST_F(CstResolveTest, AMissingArgumentOrPrinterFails) {
  uint16_t* out = reinterpret_cast<uint16_t*>(1);
  EXPECT_EQ(1, cst_Resolve(0, printer_, nullptr, dm(), ps(), nullptr, 8, 3, nullptr, state_, &out, 0));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(1, cst_Resolve(0, printer_, model_, dm(), ps(), nullptr, 8, 3, nullptr, nullptr, &out, 0));
  state_->outcome = 3;
  EXPECT_EQ(1, cst_Resolve(0, 0, model_, dm(), ps(), nullptr, 8, 3, nullptr, state_, &out, 0));
  EXPECT_EQ(0, state_->outcome);  // reset before the printer is looked at
}

TEST_F(CstResolveTest, AnUnknownSettingKeepsThePreviousOutcome) {
  state_->outcome = 3;
  const uint16_t v = 1;
  EXPECT_TRUE(Resolve(5555, DMA_TYPE_USHORT, &v).empty());
  EXPECT_EQ(3, state_->outcome);
}

TEST_F(CstResolveTest, AChainTriggersOnAGroupThatCloses) {
  // Conditions A (alternative), B (and), C (closes the group).
  struct Case {
    uint32_t a, b, c;
    uint16_t outcome;
  };
  const Case cases[] = {{1, 0, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 1}, {0, 0, 1, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
  for (const Case& c : cases) {
    Set(4101, c.a);
    Set(4102, c.b);
    Set(4103, c.c);
    EXPECT_EQ(c.outcome, ResolveBin(2)) << c.a << c.b << c.c;
  }
  // The triggered rule is recorded, and every condition's setting is
  // affected by the change.
  Set(4101, 1);
  Set(4103, 1);
  ResolveBin(2);
  ASSERT_EQ(1, state_->ruleCountA);
  EXPECT_EQ(910, state_->ruleListA[0]);
  EXPECT_EQ((std::vector<uint16_t>{4101, 4102, 4103}),
            std::vector<uint16_t>(state_->affectedList, state_->affectedList + state_->affectedCount));
}

TEST_F(CstResolveTest, ALowerSeverityDoesNotLowerTheOutcome) {
  Set(4104, 1);
  EXPECT_EQ(3, ResolveBin(3));
  EXPECT_EQ(2, state_->ruleCountA);
  Set(4104, 0);
  EXPECT_EQ(0, ResolveBin(3));
}

TEST_F(CstResolveTest, AnOutListPastTenEntriesIsHandedOutWhole) {
  const uint16_t bin = 4;
  const std::vector<uint16_t> list = Resolve(13, DMA_TYPE_USHORT, &bin);
  std::vector<uint16_t> expected;
  for (uint16_t id = 4101; id <= 4111; ++id) expected.push_back(id);
  expected.push_back(13);
  EXPECT_EQ(expected, list);
}

TEST_F(CstResolveTest, TheTrialPassSettlesChangesThatCannotStand) {
  // Clearing the watermark flag while a booklet is laid out must change
  // the layout and the name.
  Set(321, 1);
  EXPECT_EQ((std::vector<uint16_t>{296, 297, 1286}), Resolve(1286, DMA_TYPE_FLAG, nullptr));
  EXPECT_EQ(1, state_->outcome);
  // Mode 1 with a value first resolves without it; that final outcome ends
  // the call with outcome 0 and no list.
  cst_ResetState(state_);
  uint16_t rc = 9;
  EXPECT_TRUE(Resolve(1286, DMA_TYPE_FLAG, reinterpret_cast<const void*>(1), 1, &rc).empty());
  EXPECT_EQ(0, rc);
  EXPECT_EQ(0, state_->outcome);
  // Without the trial the set flag is simply accepted.
  cst_ResetState(state_);
  EXPECT_TRUE(Resolve(1286, DMA_TYPE_FLAG, reinterpret_cast<const void*>(1)).empty());
  EXPECT_EQ(0, state_->outcome);
}

class CstStampTest : public CstResolveTest {
 protected:
  void SetUp() override {
    SYSI_SetModuleDirectory(VORRES_DIR);
    sys_ForgetModuleDirectory();
    CstResolveTest::SetUp();
  }
  void TearDown() override {
    CstResolveTest::TearDown();
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
  }
  void AddStamps(int mine) {
    for (int i = 0; i < mine; ++i) {
      STAMP_RECORD r;
      usr_BuildStampFromTemplate(&r, 1);
      STAMP_FIELDS f;
      usr_StampToFields(&r, &f);
      std::memset(f.name, 0, sizeof f.name);
      f.name[0] = u'M';
      f.name[1] = static_cast<char16_t>(u'A' + i);
      f.text[0] = u'x';
      usr_FieldsToStamp(&f, &r);
      ASSERT_EQ(kStampOk, usr_UpdateStampList(printer_, &r, model_)) << i;
    }
  }
};

TEST_F(CstStampTest, AddingAWatermarkToAFullStoreIsRefused) {
  AddStamps(25);
  int count = 0;
  ASSERT_EQ(kStampOk, usr_CountStamps(printer_, &count, model_));
  ASSERT_EQ(31, count);
  EXPECT_TRUE(Resolve(kCstStampAdd, DMA_TYPE_FLAG, reinterpret_cast<const void*>(1)).empty());
  EXPECT_EQ(0, state_->outcome);
  uint16_t out = 0;
  const uint16_t record[] = {kCstStampAdd, 0};
  EXPECT_EQ(kCstNoChange, cst_CheckStampRule(printer_, &model_, record, nullptr, &out));

  AddStamps(26);  // the 26th name is new: 32 in all
  ASSERT_EQ(kStampOk, usr_CountStamps(printer_, &count, model_));
  ASSERT_EQ(32, count);
  EXPECT_EQ((std::vector<uint16_t>{297, kCstStampAdd}),
            Resolve(kCstStampAdd, DMA_TYPE_FLAG, reinterpret_cast<const void*>(1)));
  EXPECT_EQ(8, state_->outcome);
  // The watermark settings are read again after the change.
  EXPECT_EQ((std::vector<uint16_t>{296, 297}),
            std::vector<uint16_t>(state_->affectedList, state_->affectedList + state_->affectedCount));
  EXPECT_EQ(11, cst_CheckStampRule(printer_, &model_, record, nullptr, &out));
  EXPECT_EQ(kCstNoChange, out);
  const uint16_t other[] = {272, 0};
  EXPECT_EQ(kCstAccept, cst_CheckStampRule(printer_, &model_, other, nullptr, &out));
}

TEST_F(CstStampTest, AWatermarkNameCollisionBuildsItsTextsAndClearsTheName) {
  const CST_CONTEXT c{model_, dm(), ps()};
  SetText(297, u"Confidential");
  const uint16_t envelope = 308;
  const CST_CHANGE change = cst_MakeChange(8, DMA_TYPE_USHORT, &envelope);
  CST_VALUE_TEXTS texts{};
  ASSERT_EQ(0, cst_EvalValueRule(&c, &change, &texts));
  ASSERT_NE(nullptr, texts.text1);
  EXPECT_EQ(u"Watermark: Confidential", std::u16string(texts.text1));
  EXPECT_EQ(u"Watermark: (None)", std::u16string(texts.text2));
  const CNFCONTEXT host{model_, dm(), ps()};
  for (const CNFVALUE& v : texts.clear) EXPECT_EQ(0, TXT_StoreValueRecord(&host, &v)) << v.id;
  EXPECT_EQ(u"", std::u16string(static_cast<const char16_t*>(dma_GetValuePointer(dm(), ps(), 297))));
  cst_FreeValueTexts(&texts);
  // Without a name nothing collides; other settings are not its business.
  EXPECT_EQ(0, cst_EvalValueRule(&c, &change, &texts));
  EXPECT_EQ(nullptr, texts.text1);
  const CST_CHANGE other = cst_MakeChange(262, DMA_TYPE_USHORT, &envelope);
  EXPECT_EQ(1, cst_EvalValueRule(&c, &other, &texts));
}

// Option k of setting 296 carries a rule whose only check is the page fit
// of kind k.  The ranges take an A4 sheet (code 9) and not an A3 (8).
TEST_F(CstResolveTest, EveryPageFitKindTestsItsPaperAgainstItsRange) {
  Set(265, 2);
  Set(389, 3);
  Set(1313, 1);
  Set(333, 6);
  Set(332, 1);
  Set(266, 5);
  struct Case {
    uint16_t kind;
    DDMID paperItem;
  };
  const Case cases[] = {{1, 262}, {2, 262}, {3, 262}, {5, 410}, {6, 411}, {7, 411}, {8, 410}, {9, 262}};
  for (const Case& c : cases) {
    for (uint32_t paper : {9u, 8u}) {
      Set(262, 9);
      Set(410, 9);
      Set(411, 9);
      Set(c.paperItem, paper);
      cst_ResetState(state_);
      Resolve(296, DMA_TYPE_USHORT, &c.kind);
      EXPECT_EQ(paper == 8 ? 1 : 0, state_->outcome) << "kind " << c.kind << " paper " << paper;
    }
  }
  // Kinds 2 and 9 apply only while their switch is on.
  Set(262, 8);
  Set(1313, 0);
  Set(332, 0);
  for (uint16_t kind : {2, 9}) {
    cst_ResetState(state_);
    Resolve(296, DMA_TYPE_USHORT, &kind);
    EXPECT_EQ(0, state_->outcome) << kind;
  }
  // A range record without the user-defined entry never fits.
  Set(262, 9);
  Set(265, 7);
  const uint16_t one = 1;
  cst_ResetState(state_);
  Resolve(296, DMA_TYPE_USHORT, &one);
  EXPECT_EQ(1, state_->outcome);
  // A not fitting page names the items read in the conflict mask.
  EXPECT_EQ(0x0A, state_->conflictMask);
}

TEST_F(CstResolveTest, ThePaperRecordFitTestsTheCustomSize) {
  Set(262, 256);
  const uint16_t four = 4;
  for (auto [w, h, outcome] : {std::tuple<uint32_t, uint32_t, uint16_t>{2100, 2970, 0}, {500, 500, 1}}) {
    Set(1863, w);
    Set(1864, h);
    cst_ResetState(state_);
    Resolve(296, DMA_TYPE_USHORT, &four);
    EXPECT_EQ(outcome, state_->outcome) << w << "x" << h;
  }
}

TEST_F(CstResolveTest, TheLayoutFitsOrOverflowsThePaper) {
  Set(296, 258);
  Set(321, 1);
  Set(1281, 1);
  Set(8, 9);
  Set(262, 9);
  const CST_CONTEXT c{model_, dm(), ps()};
  const CST_CHANGE none = cst_MakeChange(263, DMA_TYPE_USHORT, nullptr);
  uint16_t* out = nullptr;
  Set(263, 100);
  EXPECT_EQ(0, cst_EvalItemRules(&c, &none, &out));
  EXPECT_EQ(nullptr, out);
  Set(263, 300);
  EXPECT_EQ(13, cst_EvalItemRules(&c, &none, &out));
  ASSERT_NE(nullptr, out);
  EXPECT_EQ((std::vector<uint16_t>{8, 262, 296, 1281, 0}), std::vector<uint16_t>(out, out + 5));
  GlobalFree(out);
  // The changed value counts in place of the stored one.
  const uint16_t scale = 100;
  const CST_CHANGE back = cst_MakeChange(263, DMA_TYPE_USHORT, &scale);
  EXPECT_EQ(0, cst_EvalItemRules(&c, &back, &out));
  Set(321, 0);
  EXPECT_EQ(0, cst_EvalItemRules(&c, &none, &out));
}

TEST_F(CstResolveTest, TheFinishingCodeFollowsTheFinishingSettings) {
  struct Case {
    uint32_t A, B, F1, C, D, E, J, K;
    uint16_t code;
  };
  const Case cases[] = {
      {0, 7, 0, 0, 0, 0, 0, 0, 6},   {0, 1, 0, 0, 0, 0, 0, 0, 12},  {0, 2, 0, 0, 0, 0, 0, 0, 15},
      {0, 13, 0, 0, 0, 0, 0, 1, 25}, {1, 13, 0, 0, 0, 0, 0, 1, 1},  {0, 14, 0, 0, 0, 0, 0, 0, 23},
      {0, 0, 0, 0, 0, 0, 0, 1, 26},  {0, 0, 0, 0, 0, 0, 0, 0, 1},   {1, 0, 0, 0, 5, 0, 0, 0, 12},
      {1, 0, 0, 1, 0, 0, 0, 0, 12},  {1, 0, 1, 1, 0, 0, 0, 0, 1},   {1, 0, 0, 0, 11, 0, 0, 0, 1},
      {2, 0, 0, 0, 0, 0, 0, 0, 24},  {2, 0, 0, 0, 3, 0, 0, 0, 12},  {3, 0, 0, 0, 0, 0, 0, 0, 23},
      {3, 0, 0, 0, 11, 0, 0, 0, 21}, {3, 0, 0, 0, 0, 0, 4, 0, 21},  {3, 0, 0, 0, 2, 0, 0, 0, 12},
      {4, 0, 0, 0, 0, 0, 2, 0, 20},  {4, 0, 0, 0, 0, 0, 0, 0, 1},   {4, 0, 0, 0, 11, 0, 0, 0, 21},
  };
  const CST_CONTEXT c{model_, dm(), ps()};
  for (const Case& k : cases) {
    Set(4359, k.A);
    Set(444, k.B);
    Set(4098, k.F1);
    Set(331, k.C);
    Set(320, k.D);
    Set(321, k.E);
    Set(448, k.J);
    Set(4126, k.K);
    CNFVALUE record{};
    uint16_t code = 0;
    EXPECT_EQ(1, cst_FixItemValue(&c, &record, &code));
    EXPECT_EQ(k.code, code) << "A" << k.A << " B" << k.B << " D" << k.D << " J" << k.J;
    EXPECT_EQ(266, record.id);
    EXPECT_EQ(k.code, dma_GetValueAsInt(dm(), ps(), 266, DMA_TYPE_USHORT));
  }
}

// The defaults builder resolves every item it defaults; with the rules in
// place the run must still end, as the sheets repeat it, and leave a device
// mode that can print.
TEST_F(CstResolveTest, DefaultsOverTheRealRulesTerminate) {
  DRV_DEVMODE* devmode = dmd_AllocDevmode(2);
  ASSERT_NE(nullptr, devmode);
  ASSERT_EQ(1, dmd_BuildDefaults(model_, devmode, ps(), u"Colour"));
  uint16_t loop[kDmdLoopEntries] = {};
  DDMID last = 0;
  int result = 0, calls = 0;
  do {
    uint16_t* changed = nullptr;
    result = dmd_SetDefaults(nullptr, u"Colour", model_, devmode, ps(), &changed, loop, &last);
    GlobalFree(changed);
  } while (result == 2 && ++calls < 1000);
  EXPECT_EQ(1, result) << "after " << calls << " calls";
  EXPECT_EQ(1, dmd_CheckPrintable(devmode));
  EXPECT_NE(0u, dma_GetValueAsInt(devmode, ps(), 8, DMA_TYPE_USHORT));
  GlobalFree(devmode);
}

}  // namespace
