// Conflict checks of single changes over the sheet model's rules of every
// conflict type, with scripted boxes: the message each box shows, its icon
// and buttons, the answer's result and what the working settings hold.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/cst/CST_Rules.h"
#include "ui/CNF_Conflict.h"
#include "ui/tests/CNF_Fixture.h"

namespace {

using DmaGetValueFn = uint16_t (*)(DDMID, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint16_t*, uint32_t*, void*,
                                   uint16_t*);

// Adds to the sheet fixture the two helpers these tests share: Change runs the resolve and the
// check over one CST_STATE, and Bytes takes a snapshot that shows whether anything in the working
// settings moved.
class ConflictFixture : public CnfSheetFixture {
 protected:
  // Resolves 453 = value as the control engine does, then checks it.
  uint16_t Change(uint16_t value, uint16_t** list, CST_STATE* state) {
    const uint16_t type = TypeOf(453);
    uint16_t* resolved = nullptr;
    // The resolve comes first because the check is handed the same state. Its resolved list is
    // freed unread, so state and the working settings are what carry over to CNF_CheckChange.
    EXPECT_EQ(0, cst_Resolve(2, printer_, model_, wdm(), wps(), nullptr, 453, type, &value, state, &resolved, 0));
    GlobalFree(resolved);
    return CNF_CheckChange(page_, nullptr, nullptr, model_, wdm(), wps(), 453, type, &value, list, state);
  }
  // Copies both blocks at their full sizes, the devmode first and the printer settings after it,
  // so comparing two snapshots catches a stray write in fields no test reads by id.
  std::vector<BYTE> Bytes() {
    std::vector<BYTE> out(reinterpret_cast<BYTE*>(wdm()), reinterpret_cast<BYTE*>(wdm()) + kDevmodeFullSize);
    out.insert(out.end(), reinterpret_cast<BYTE*>(wps()), reinterpret_cast<BYTE*>(wps()) + kPrinterSettingsSize);
    return out;
  }
};

TEST_F(ConflictFixture, TheLibraryInstallsItsBoxes) {
  // Without a session the installed box shows nothing and says so.
  EXPECT_EQ(1, TXT_ConflictNoticeFixed(0, model_, nullptr, nullptr));
  CST_STATE* state = cst_AllocState();
  uint16_t* list = nullptr;
  MSGB_Script({IDOK});
  // Option 10 is one of the warning rules in the table below: a single notice, result 3 and no
  // list, so there is only the state to free.
  EXPECT_EQ(3, Change(10, &list, state));
  ASSERT_EQ(1u, MSGB_Shown().size()) << "the settings model reached the interface's box, not the default";
  cst_FreeState(state);
}

struct RuleRow {
  uint16_t value;  // the option of 453 whose rule has this conflict type
  UINT message;    // 0: no box
  // Compared with the low byte of the box's type, which holds the buttons and the icon: a plain
  // warning is 0x30, an information box with OK and Cancel 0x41. Higher flags are ignored.
  UINT style;
  // 4 means the change stands and a list comes back. With 3 or 10 the list stays null and the
  // settings keep every byte.
  uint16_t onOk, onCancel;
};

TEST_F(ConflictFixture, EveryRuleTypeShowsItsBox) {
  const UINT warn = MB_ICONWARNING, ask = MB_ICONINFORMATION | MB_OKCANCEL;
  // In the warn rows both results are equal, since a box with OK alone offers no choice and the
  // scripted Cancel must make no difference. The ask rows differ: type 8 gives 4 on OK and 10 on
  // Cancel. Type 9 has its own test below.
  const RuleRow rows[] = {
      {2, 701, warn, 3, 3},  {3, 705, ask, 4, 3},    {5, 709, ask, 4, 3},    {7, 710, warn, 10, 10},
      {8, 705, ask, 4, 10},  {10, 708, warn, 3, 3},  {11, 708, warn, 3, 3},  {12, 4733, warn, 3, 3},
      {13, 4733, warn, 3, 3}, {0, 0, 0, 4, 4},       {4, 0, 0, 4, 4},
  };
  // The read-back goes through the function exported by the library file, loaded here by path, and
  // not through the fixture's WGet. The get pointer is valid until dlclose, so the library stays
  // loaded for the whole loop.
  void* vordm = dlopen(VORDM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, vordm) << dlerror();
  auto get = reinterpret_cast<DmaGetValueFn>(dlsym(vordm, "dma_GetValue"));
  ASSERT_NE(nullptr, get);
  // Taken once, before any change. Each run restores the working settings first, so this one
  // snapshot serves all rows.
  const std::vector<BYTE> start = Bytes();
  for (const RuleRow& r : rows) {
    for (int answer : {IDOK, IDCANCEL}) {
      // An accepted change writes into the working settings. Without this restore the next run
      // would start from the previous row's values and the comparison with start would fail.
      ASSERT_EQ(1, CTX_RestoreWorking(sheet_, 1));
      // Drops the boxes recorded by the run before, so that the count of one below belongs to this
      // change alone.
      MSGB_Clear();
      MSGB_Script({answer});
      CST_STATE* state = cst_AllocState();
      uint16_t* list = nullptr;
      const uint16_t rc = Change(r.value, &list, state);
      const auto shown = MSGB_Shown();
      SCOPED_TRACE(testing::Message() << "type " << r.value << " answer " << answer);
      EXPECT_EQ(answer == IDOK ? r.onOk : r.onCancel, rc);
      if (r.message == 0) {
        EXPECT_TRUE(shown.empty());
      } else {
        ASSERT_EQ(1u, shown.size());
        EXPECT_TRUE(CnfIsMessage(r.message, shown[0].text)) << CnfUtf8(shown[0].text);
        EXPECT_EQ(CnfString(265), shown[0].caption);
        EXPECT_EQ(r.style, shown[0].type & 0xFF);
        EXPECT_EQ(page_, shown[0].owner);
      }
      if (rc == 4) {
        ASSERT_NE(nullptr, list);
        // The changed setting itself leads the list; settings the rule moved are looked for
        // anywhere in it, up to the closing 0.
        EXPECT_EQ(453, list[0]);
        // What the working settings hold, read back by the value-access library.
        uint16_t type = 0, location = 0;
        uint32_t size = 0, value = 0;
        ASSERT_EQ(0, get(453, wdm(), wps(), &type, &size, &value, &location));
        EXPECT_EQ(r.value, value & 0xFFFF);
        // Accepting option 8 writes a second setting: the rule's target 331 must read 2 and also
        // appear in the list, so a caller working from the list learns of it.
        if (r.value == 8) {
          ASSERT_EQ(0, get(331, wdm(), wps(), &type, &size, &value, &location));
          EXPECT_EQ(2u, value & 0xFFFF) << "the rule's target was applied";
          bool listed = false;
          for (uint16_t* p = list; *p != 0; ++p) listed = listed || *p == 331;
          EXPECT_TRUE(listed);
        }
      } else {
        EXPECT_EQ(nullptr, list);
        EXPECT_EQ(start, Bytes()) << "a refused change leaves every byte";
      }
      // The list belongs to the caller, who frees it with GlobalFree; the state goes back through
      // cst_FreeState. Both are made anew for each run.
      GlobalFree(list);
      cst_FreeState(state);
    }
  }
  dlclose(vordm);
}

TEST_F(ConflictFixture, TheGroupRuleShowsItsValues) {
  CST_STATE* state = cst_AllocState();
  uint16_t* list = nullptr;
  EXPECT_EQ(4, Change(9, &list, state));
  const auto shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_TRUE(CnfIsMessage(711, shown[0].text)) << CnfUtf8(shown[0].text);
  // A target is listed as its setting's name, a colon and the name of the value the rule gives it.
  EXPECT_NE(std::u16string::npos, shown[0].text.find(u"Toner saving: Toner 3"));
  GlobalFree(list);
  cst_FreeState(state);
}

TEST_F(ConflictFixture, ARuleOfManyTargetsListsTwenty) {
  CST_STATE* state = cst_AllocState();
  uint16_t* list = nullptr;
  MSGB_Script({IDCANCEL});
  // Cancelling refuses the change, so no list is returned and the test has none to free.
  EXPECT_EQ(3, Change(3, &list, state));
  const auto shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  // List 2 holds the values the rule sets: 21 switches, one of them named
  // "!" (an empty line), so 19 lines "Switch ...: On" and the cut name.
  size_t lines = 0;
  for (size_t at = shown[0].text.find(u": On"); at != std::u16string::npos; at = shown[0].text.find(u": On", at + 1))
    ++lines;
  // Of the 21 targets the last, 1349, falls beyond the limit of twenty, and 1285, whose name
  // begins with \"!\", gives a line without \": On\". 21 - 1 - 1 = 19.
  EXPECT_EQ(19u, lines) << CnfUtf8(shown[0].text);
  EXPECT_EQ(std::u16string::npos, shown[0].text.find(u"1349")) << "the 21st target is left out";
  cst_FreeState(state);
}

TEST_F(ConflictFixture, CapabilityBit48SilencesTheNotice) {
  // SetUp has already opened the unchanged model. The section has to be altered before the model
  // is opened and its capabilities loaded, so the sheet is taken down and built again; the
  // framework's own TearDown later frees this second one.
  TearDown();
  Open({{"section 39 [ 0x00000000", "section 39 [ 0x00010000"}});
  CST_STATE* state = cst_AllocState();
  uint16_t* list = nullptr;
  // Option 2 normally shows message 701. Here just the box is gone: the change is still refused
  // with 3.
  EXPECT_EQ(3, Change(2, &list, state));
  EXPECT_TRUE(MSGB_Shown().empty());
  cst_FreeState(state);
}

TEST_F(ConflictFixture, RangesWithoutAnEditControl) {
  CST_STATE* state = cst_AllocState();
  uint16_t* list = nullptr;
  struct Row {
    DDMID id;
    int32_t value;
    UINT name;
    // Bounds as the box prints them, not raw values: raw 300 is refused and raw 120 accepted
    // further down, although the text for 385 reads 5 to 24.
    std::u16string low, high;
  } rows[] = {{385, 300, 301, u"5", u"24"}, {1856, 12000, 300, u"0", u"1000"}};
  for (const Row& r : rows) {
    MSGB_Clear();
    const uint16_t type = TypeOf(r.id);
    EXPECT_EQ(3, CNF_CheckChange(page_, nullptr, nullptr, model_, wdm(), wps(), r.id, type, &r.value, &list, state));
    const auto shown = MSGB_Shown();
    ASSERT_EQ(1u, shown.size()) << r.id;
    char16_t want[512] = {};
    char16_t format[256] = {};
    // The expected text is built from the same resource string and formatter, so rewording string
    // 700 does not break the test while a wrong name or bound does.
    sys_LoadString(700, format, 256);
    sys_FormatTextArgs(want, 512, format, CnfString(r.name).c_str(), r.low.c_str(), r.high.c_str());
    EXPECT_EQ(std::u16string(want), shown[0].text) << r.id;
    EXPECT_EQ(MB_ICONWARNING, shown[0].type & 0xFF);
    EXPECT_EQ(nullptr, list);
  }
  // Inside the range the change stands.
  const int32_t inside = 120;
  EXPECT_EQ(4, CNF_CheckChange(page_, nullptr, nullptr, model_, wdm(), wps(), 385, TypeOf(385), &inside, &list, state));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(385, list[0]);
  EXPECT_EQ(0, list[1]);
  // No resolve ran and the test wrote nothing, so the value was stored by CNF_CheckChange itself.
  EXPECT_EQ(120u, WGet(385));
  GlobalFree(list);
  cst_FreeState(state);
}

TEST_F(ConflictFixture, RangesOfAnEditControl) {
  const CNFCONTEXT c = Working();
  // A control showing tenths: the model's bounds of 11 (25 to 400) with
  // one decimal.
  CNFRANGE range{};
  range.state = kCnfStateScaled;
  range.decimals = 1;
  const int32_t outside = 500, inside = 100;
  const CNFVALUE high{11, DMA_TYPE_LONG, const_cast<int32_t*>(&outside)};
  // 500 lies above 400 and gives 11; 100 lies inside and gives 9. The bounds come back in range as
  // raw values, while one decimal yields the divisor 10.
  EXPECT_EQ(11, TXT_CheckValueRange(&c, &high, &range));
  EXPECT_EQ(25, range.low);
  EXPECT_EQ(400, range.high);
  EXPECT_EQ(10u, range.divisor);
  EXPECT_EQ(0, range.wholeOnly);
  EXPECT_EQ(u"", std::u16string(range.message)) << "the setting's own name is shown";
  const CNFVALUE fine{11, DMA_TYPE_LONG, const_cast<int32_t*>(&inside)};
  EXPECT_EQ(9, TXT_CheckValueRange(&c, &fine, &range));
  // The scale passes while the fit switch is off.
  WSet(1281, 0);
  // Starts from an empty range, so the scaled state and bounds of setting 11 cannot influence the
  // check of 263. The same 500 that failed above now gives 9.
  range = CNFRANGE{};
  const CNFVALUE scale{263, DMA_TYPE_LONG, const_cast<int32_t*>(&outside)};
  EXPECT_EQ(9, TXT_CheckValueRange(&c, &scale, &range));
  const CNFVALUE none{11, DMA_TYPE_LONG, nullptr};
  // A missing value has its own result, 3, apart from 9 for a passing value and 11 for one too
  // high.
  EXPECT_EQ(3, TXT_CheckValueRange(&c, &none, &range));
  UNITSMODE units{0, 0};
  range.low = 25;
  range.high = 400;
  EXPECT_EQ(0, TXT_RangeNotice(page_, &c, 10, 0, 11, &range, DMA_TYPE_LONG, 25, 400, &units));
  const auto shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  // Raw 25 and 400 are shown in tenths: 2, separator, 5 and 40, separator, 0. The separator is
  // read from string 9241 because it is a resource, not a fixed character.
  EXPECT_EQ(u"Scale factor: the value must lie between 2" + CnfString(9241) + u"5 and 40" + CnfString(9241) + u"0.",
            shown[0].text);
}

TEST_F(ConflictFixture, ModesOfTheTable) {
  // The row count is a separate constant, so adding a table row without raising it fails here.
  EXPECT_EQ(kCnfModeRows, sizeof kCnfModeTable / sizeof kCnfModeTable[0]);
  EXPECT_EQ(1, CNF_CheckMode(7, false));
  EXPECT_EQ(132, CNF_CheckMode(7, true));
  EXPECT_EQ(36, CNF_CheckMode(296, false));
  EXPECT_EQ(68, CNF_CheckMode(296, true));
  EXPECT_EQ(100, CNF_CheckMode(8, true));
  EXPECT_EQ(8, CNF_CheckMode(1856, true));
  EXPECT_EQ(4, CNF_CheckMode(453, true));
  CST_STATE* state = cst_AllocState();
  uint16_t* list = nullptr;
  // 7 and 295 as a whole: nothing to check.
  for (DDMID id : {DDMID{7}, DDMID{295}})
    EXPECT_EQ(3, CNF_CheckChange(page_, nullptr, nullptr, model_, wdm(), wps(), id, TypeOf(id), nullptr, &list, state));
  EXPECT_TRUE(MSGB_Shown().empty());
  // A new orientation stands and moves the layout items.
  const uint16_t landscape = 2;
  EXPECT_EQ(4, CNF_CheckChange(page_, nullptr, nullptr, model_, wdm(), wps(), 7, TypeOf(7), &landscape, &list, state));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(2u, WGet(7));
  GlobalFree(list);
  // The layout it moved is named.
  ASSERT_EQ(1u, MSGB_Shown().size());
  // The box names the moved settings one to a line, without the orientation the user changed.
  EXPECT_EQ(u"These settings were changed: Pages per sheet: Pages 3\nPoster: Poster 2", MSGB_Shown()[0].text);
  MSGB_Clear();
  // The watermark's neighbour with a value: its rule result is applied
  // (nothing to fit with booklets off), and the change stands.
  const uint16_t order = static_cast<uint16_t>(WGet(296) == 1 ? 2 : 1);
  // order is 2 when 296 holds 1, otherwise 1, so it always differs from the current value and WGet
  // below proves a real write.
  EXPECT_EQ(4, CNF_CheckChange(page_, nullptr, nullptr, model_, wdm(), wps(), 296, TypeOf(296), &order, &list, state));
  EXPECT_EQ(order, WGet(296));
  GlobalFree(list);
  EXPECT_TRUE(MSGB_Shown().empty());
  // Without a dialog or an out list nothing happens.
  EXPECT_EQ(1, CNF_CheckChange(0, nullptr, nullptr, model_, wdm(), wps(), 7, TypeOf(7), &landscape, &list, state));
  EXPECT_EQ(1, CNF_CheckChange(page_, nullptr, nullptr, model_, wdm(), wps(), 7, TypeOf(7), &landscape, nullptr, state));
  cst_FreeState(state);
}

TEST_F(ConflictFixture, TheRangeRuleStopsAnUnchangedValue) {
  CST_STATE* state = cst_AllocState();
  uint16_t* list = nullptr;
  const uint16_t same = static_cast<uint16_t>(WGet(16));
  // Handing in the value already held gives 3 and no list; a different one gives 4 and a list to
  // free.
  EXPECT_EQ(3, CNF_OnValueChange(page_, nullptr, nullptr, model_, wdm(), wps(), 16, TypeOf(16), &same, &list, state));
  EXPECT_EQ(nullptr, list);
  const uint16_t other = same == 1 ? 2 : 1;
  EXPECT_EQ(4, CNF_OnValueChange(page_, nullptr, nullptr, model_, wdm(), wps(), 16, TypeOf(16), &other, &list, state));
  GlobalFree(list);
  cst_FreeState(state);
}

TEST_F(ConflictFixture, TheChangedListIsConfirmed) {
  const CNFCONTEXT c = Working();
  const uint16_t ids[] = {7, 16, 342, 0};
  MSGB_Script({IDCANCEL});
  // Results of the confirmation: 8 for Cancel, 0 for OK or nothing to ask, 1 without a window.
  EXPECT_EQ(8, TXT_ConfirmChangedList(page_, &c, ids, 3));
  auto shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_TRUE(CnfIsMessage(712, shown[0].text));
  EXPECT_EQ(std::u16string::npos, shown[0].text.find(u"Paper weight")) << "342 is never listed";
  EXPECT_EQ(MB_ICONINFORMATION | MB_OKCANCEL, shown[0].type & 0xFF);
  const CNFCHANGEDLIST args{page_, &c, ids, 3};
  MSGB_Script({IDOK});
  EXPECT_EQ(0, TXT_ConfirmChangedListFor(&args));
  // ids + 3 points at the closing 0, so although the count is 1 the list ends before its first
  // entry.
  EXPECT_EQ(0, TXT_ConfirmChangedList(page_, &c, ids + 3, 1)) << "an empty list asks nothing";
  EXPECT_EQ(1, TXT_ConfirmChangedList(0, &c, ids, 3)) << "no session";
}

TEST_F(ConflictFixture, ThePromptNamesTheDependency) {
  // The value pointer is null: the prompt is given just the id and type of 262, and the settings
  // it depends on come from the zero-ended list.
  CNFBOXDATA data{page_, Working(), CNFVALUE{262, TypeOf(262), nullptr}};
  const uint16_t list[] = {8, 263, 0};
  MSGB_Script({IDOK});
  EXPECT_EQ(0, CNF_BoxPrompt(0x11, &data, nullptr, nullptr, 0, 0, 0, list));
  auto shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_TRUE(CnfIsMessage(715, shown[0].text)) << CnfUtf8(shown[0].text);
  // 0x11 asks: its Cancel keeps the conflict.
  EXPECT_EQ(MB_ICONINFORMATION | MB_OKCANCEL, shown[0].type & 0xFF);
  MSGB_Clear();
  // 0x10 alone tells.
  MSGB_Script({IDOK});
  EXPECT_EQ(0, CNF_BoxPrompt(0x10, &data, nullptr, nullptr, 0, 0, 0, list));
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(MB_ICONWARNING, MSGB_Shown()[0].type & 0xFF);
  MSGB_Clear();
  MSGB_Script({IDCANCEL});
  // Without 0x10 the text is 716 instead of 715, and the box asks. Cancel returns 1, the same
  // result as the call without data at the end.
  EXPECT_EQ(1, CNF_BoxPrompt(0x00, &data, nullptr, nullptr, 0, 0, 0, list));
  shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_TRUE(CnfIsMessage(716, shown[0].text));
  EXPECT_EQ(MB_ICONINFORMATION | MB_OKCANCEL, shown[0].type & 0xFF);
  EXPECT_EQ(1, CNF_BoxPrompt(0x10, nullptr, nullptr, nullptr, 0, 0, 0, list));
}

}  // namespace
