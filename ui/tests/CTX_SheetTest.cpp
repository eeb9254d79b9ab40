// The sheet context over the sheet model: snapshots compared byte for
// byte, the option-list cache's sharing, control and setting states, value
// ranges and the registry's bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Dialog.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/CTL_Engine.h"
#include "ui/CTX_Sheet.h"
#include "ui/TAB_Pages.h"
#include "ui/UTL_Text.h"

namespace {

// Gives the two blocks different patterns, so 0x11 fills the devmode with 0x11 and the settings
// with 0x12. A copy that mixes up the blocks or misses one then fails in Same. Both blocks must
// already be allocated, and the extra data is left alone.
void Fill(SETSNAPSHOT* s, uint8_t byte) {
  std::memset(s->devmode, byte, kDevmodeFullSize);
  std::memset(s->settings, byte + 1, kPrinterSettingsSize);
}

// Compares contents, not addresses. The sizes are compared before the extra bytes, so memcmp reads
// the same length on both sides, and a size of 0 stops short of memcmp, which lets extra be null.
bool Same(const SETSNAPSHOT& a, const SETSNAPSHOT& b) {
  return std::memcmp(a.devmode, b.devmode, kDevmodeFullSize) == 0 &&
         std::memcmp(a.settings, b.settings, kPrinterSettingsSize) == 0 && a.extraSize == b.extraSize &&
         (a.extraSize == 0 || std::memcmp(a.extra, b.extra, a.extraSize) == 0);
}

// Holds a sheet on a zeroed session, with no model or window, since snapshots need neither.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(1, CTX_SnapshotNew(&start_));
    Fill(&start_, 0x11);
    // Six bytes take the five characters of "mark!" and the terminating zero. extraSize must give
    // the same number, because Same compares exactly that many bytes.
    start_.extra = GlobalAlloc(GPTR, 6);
    std::memcpy(start_.extra, "mark!", 6);
    start_.extraSize = 6;
    // The sheet takes copies, so start_ stays the fixture's own and can serve as the reference
    // after the sheet's snapshots change.
    sheet_ = CTX_SheetNew(0, &session_, &start_, nullptr);
    ASSERT_NE(nullptr, sheet_);
  }
  // Sheet and start snapshot are released separately because neither owns the other's blocks.
  void TearDown() override {
    CTX_SheetFree(&sheet_);
    CTX_SnapshotFree(&start_);
  }
  UISESSION session_{};
  SETSNAPSHOT start_{};
  UISHEET* sheet_ = nullptr;
};

TEST_F(SnapshotTest, WorkingRestoresFromAppliedOrInitial) {
  EXPECT_TRUE(Same(sheet_->working, start_));
  EXPECT_TRUE(Same(sheet_->initial, start_));
  EXPECT_NE(start_.extra, sheet_->working.extra) << "the extra data is a copy of its own";
  EXPECT_FALSE(CTX_SnapshotValid(&sheet_->applied));

  // No applied snapshot: back to the initial one.
  Fill(&sheet_->working, 0x22);
  // The 0 asks for the applied snapshot where there is one. None is valid yet, so the 0x22 pattern
  // gives way to the initial 0x11.
  ASSERT_EQ(1, CTX_RestoreWorking(sheet_, 0));
  EXPECT_TRUE(Same(sheet_->working, start_));

  // Applied: back to what was applied, unless the initial one is asked for.
  Fill(&sheet_->working, 0x33);
  // Committing copies working into applied, which now holds 0x33 and becomes valid for the first
  // time.
  ASSERT_EQ(1, CTX_CommitWorking(sheet_));
  ASSERT_TRUE(CTX_SnapshotValid(&sheet_->applied));
  EXPECT_TRUE(Same(sheet_->applied, sheet_->working));
  // A separate copy of the applied state, so the comparison below does not depend on the sheet
  // leaving its own snapshot alone.
  SETSNAPSHOT applied{};
  ASSERT_EQ(1, CTX_SnapshotNew(&applied));
  ASSERT_EQ(1, CTX_SnapshotCopy(&applied, &sheet_->applied));
  // 0x44 matches neither source, so the result shows where each restore read from: 0x33 from
  // applied, then 0x11 from initial when the flag is 1.
  Fill(&sheet_->working, 0x44);
  ASSERT_EQ(1, CTX_RestoreWorking(sheet_, 0));
  EXPECT_TRUE(Same(sheet_->working, applied));
  ASSERT_EQ(1, CTX_RestoreWorking(sheet_, 1));
  EXPECT_TRUE(Same(sheet_->working, start_));
  // A second commit writes into the same applied snapshot.
  DRV_DEVMODE* kept = sheet_->applied.devmode;
  // Working holds the initial state again, so this commit turns applied from 0x33 back to 0x11.
  // The devmode block keeps its address, so a pointer to it survives a commit.
  ASSERT_EQ(1, CTX_CommitWorking(sheet_));
  EXPECT_EQ(kept, sheet_->applied.devmode);
  EXPECT_TRUE(Same(sheet_->applied, start_));
  CTX_SnapshotFree(&applied);

  // Without a working snapshot both commit and restore return 0, even though initial and applied
  // are still there.
  CTX_SnapshotFree(&sheet_->working);
  EXPECT_EQ(0, CTX_CommitWorking(sheet_));
  EXPECT_EQ(0, CTX_RestoreWorking(sheet_, 0));
  EXPECT_EQ(0, CTX_RestoreWorking(nullptr, 0));
}

TEST_F(SnapshotTest, SheetNeedsASessionAndAValidStart) {
  EXPECT_EQ(nullptr, CTX_SheetNew(0, nullptr, &start_, nullptr));
  // Only the devmode is set, and it is borrowed from start_, so half must not be freed.
  SETSNAPSHOT half{};
  half.devmode = start_.devmode;
  EXPECT_EQ(nullptr, CTX_SheetNew(0, &session_, &half, nullptr));
  // A given applied snapshot is copied too.
  UISHEET* other = CTX_SheetNew(0, &session_, &start_, &start_);
  ASSERT_NE(nullptr, other);
  EXPECT_TRUE(Same(other->applied, start_));
  // Freeing takes the address of the pointer and clears it, so a later free through the same
  // variable meets null.
  EXPECT_EQ(1, CTX_SheetFree(&other));
  EXPECT_EQ(nullptr, other);
}

// Returning 0 from a dialog procedure leaves each message to the default handling, so the window
// adds no behaviour of its own.
INT_PTR QuietPage(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A sheet of the sheet model on a page window, as the pages meet it.
class SheetContextTest : public DmdModelFixture {
 protected:
  void SetUp() override {
    DmdModelFixture::SetUp();
    SYSI_SetModuleDirectory(VORRES_DIR);
    sys_ForgetModuleDirectory();
    OpenModel(kSheetModel);
    // The defaults have to be in dm() and ps() before the start snapshot below wraps them, because
    // the sheet copies what it finds at that moment.
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    session_.model = model_;
    session_.printer = printer_;
    session_.permission = 1;
    ASSERT_NE(0, CTX_LoadCapabilities(&session_));
    // Borrows the fixture's blocks and carries no extra data. It may go out of scope after SetUp
    // because the sheet has its own copies.
    SETSNAPSHOT start{dm(), ps(), 0, nullptr};
    sheet_ = CTX_SheetNew(0, &session_, &start, nullptr);
    ASSERT_NE(nullptr, sheet_);
    uint32_t count = 0;
    // The count returned here sizes the registry below, so list and count must come from the same
    // call.
    pages_ = TAB_BuildPageList(dm(), ps(), kTabDocumentSheet, &session_, &count, 0, 1);
    ASSERT_NE(nullptr, pages_);
    ASSERT_EQ(1, TAB_CreatePages(dm(), ps(), kTabDocumentSheet, &session_, pages_, 0, 1));
    session_.registry = CTX_GroupRegistryNew(pages_, count);
    ASSERT_NE(nullptr, session_.registry);
    page_ = WND_CreateDialogWindow(WS_POPUP, u"page", 0, 0, 100, 100, 0, QuietPage, 0);
    ASSERT_NE(0u, page_);
    // Functions that get only a window reach the sheet through this slot, so it must be set before
    // page_ is passed to them.
    SetWindowLongPtrW(page_, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet_));
    CTX_InitCallCtx(&context_, page_, nullptr, 1, 0, kUiDlgPage);
  }
  // Runs even when an ASSERT ends SetUp early, hence the test for page_. The window goes before
  // the sheet its user data points to, and the registry before the page list it was built from.
  // sheet_ may already be null here, as one test frees it itself.
  void TearDown() override {
    if (page_ != 0) DestroyWindow(page_);
    CTX_GroupRegistryFree(session_.registry);
    GlobalFree(pages_);
    CTX_SheetFree(&sheet_);
    DmdModelFixture::TearDown();
  }
  UISESSION session_{};
  UISHEET* sheet_ = nullptr;
  const PAGEDEF** pages_ = nullptr;
  HWND page_ = 0;
  CTLCALLCTX context_{};
};

TEST_F(SheetContextTest, OptionListsAreSharedUntilTheLastRelease) {
  const char16_t* const fonts[] = {u"Alpha Sans", u"Beta Serif"};
  const DMD_NAME_TABLE names{2, fonts};
  DDD_OPTION_LIST* first = nullptr;
  ASSERT_EQ(0, CTX_AcquireOptionList(page_, sys_GetResourceModule(), model_, 305, &names, &first));
  ASSERT_NE(nullptr, first);
  DDD_OPTION_LIST* second = nullptr;
  // Passing no names still yields the list built with them: a name table matters only when the
  // list is first built.
  ASSERT_EQ(0, CTX_AcquireOptionList(page_, sys_GetResourceModule(), model_, 305, nullptr, &second));
  EXPECT_EQ(first, second) << "the cached list, names and all";
  EXPECT_EQ(first, CTX_OptionListOfItem(&context_, 305));
  ASSERT_NE(nullptr, CTX_FindCachedOptionList(page_, 305));
  // Two acquires make two references. The lookups through CTX_OptionListOfItem and
  // CTX_FindCachedOptionList add none, so they need no release.
  EXPECT_EQ(2, CTX_FindCachedOptionList(page_, 305)->references);
  EXPECT_EQ(1, CTX_ReleaseOptionList(page_, 305));
  EXPECT_EQ(first, CTX_OptionListOfItem(&context_, 305)) << "the first release keeps it";
  // Takes the count from 1 to 0 and drops the list from the cache, so first and second must not be
  // used from here on. A third release finds nothing and returns 0.
  EXPECT_EQ(1, CTX_ReleaseOptionList(page_, 305));
  EXPECT_EQ(nullptr, CTX_FindCachedOptionList(page_, 305));
  EXPECT_EQ(0, CTX_ReleaseOptionList(page_, 305));
  DDD_OPTION_LIST* none = nullptr;
  // Failures have separate codes: -2 for an id that yields no list, -1 for a missing window.
  EXPECT_EQ(-2, CTX_AcquireOptionList(page_, sys_GetResourceModule(), model_, 60000, nullptr, &none));
  EXPECT_EQ(-1, CTX_AcquireOptionList(0, sys_GetResourceModule(), model_, 7, nullptr, &none));
}

TEST_F(SheetContextTest, CurrentOptionsAndMissingOnes) {
  DDD_OPTION_ENTRY* option = nullptr;
  ASSERT_EQ(1, CTX_CurOptionOfItem(&context_, 7, &option)) << "the list is acquired when not cached";
  DDD_OPTION_LIST* list = CTX_OptionListOfItem(&context_, 7);
  ASSERT_NE(nullptr, list);
  const uint32_t orientation = Get(dm(), 7);
  // In a list of numbers the value field holds the number itself in a pointer's width, not an
  // address, so it is cast back instead of dereferenced.
  EXPECT_EQ(orientation, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(option->value)));
  const char16_t* name = nullptr;
  ASSERT_EQ(1, CTX_OptionNameOfItem(&context_, 7, &name));
  EXPECT_EQ(option->name, name);
  // Easily confused with the call above: this one gives the title of the whole list, the other the
  // name of the current row.
  ASSERT_EQ(1, CTX_OptionName(&context_, 7, &name));
  EXPECT_EQ(ddd_ListGetTitle(list), name);
  const uint32_t absent = 0x7777;
  // A number is passed by address, while a text is passed as the pointer to its characters. The
  // result is a row index, or kUiNoItem when no row matches.
  EXPECT_EQ(kUiNoItem, CTX_FindOption(list, &absent, list->valueType));
  EXPECT_EQ(0, CTX_FindOption(list, &list->entries[0].value, list->valueType));
  // The lookup holds no reference of its own: one control's acquire and
  // release empties the cache again, so the next acquire builds afresh.
  for (int n = 0; n < 3; ++n) ASSERT_EQ(1, CTX_CurOptionOfItem(&context_, 7, &option));
  DDD_OPTION_LIST* held = nullptr;
  ASSERT_EQ(0, CTX_AcquireOptionList(page_, sys_GetResourceModule(), model_, 7, nullptr, &held));
  EXPECT_EQ(list, held);
  EXPECT_EQ(1, CTX_ReleaseOptionList(page_, 7));
  EXPECT_EQ(nullptr, CTX_FindCachedOptionList(page_, 7));
  // A release with no control holding the list (as a page rebuilding it does)
  // frees the borrowed one as well.
  ASSERT_EQ(1, CTX_CurOptionOfItem(&context_, 7, &option));
  EXPECT_EQ(1, CTX_ReleaseOptionList(page_, 7));
  EXPECT_EQ(nullptr, CTX_FindCachedOptionList(page_, 7));
}

// The stamps' list (298) holds the names the setting holds: a text is
// found by its name and the empty name is the first row's, "(None)"; a
// text sought in a list of numbers finds nothing (its values are no
// addresses to read).
TEST_F(SheetContextTest, ATextIsFoundInANameListByItsName) {
  DDD_OPTION_LIST* list = nullptr;
  ASSERT_EQ(0, CTX_AcquireOptionList(page_, sys_GetResourceModule(), model_, 298, nullptr, &list));
  ASSERT_NE(nullptr, list);
  // At least two rows are needed, or the last row would be "(None)" itself.
  ASSERT_GT(list->count, 1u);
  // A copy has a different address from the entry's name, so a match proves that characters are
  // compared and not pointers.
  const std::u16string last = list->entries[list->count - 1].name;
  EXPECT_EQ(static_cast<int32_t>(list->count - 1), CTX_FindOption(list, last.c_str(), DMA_TYPE_STRING));
  EXPECT_EQ(kUiNoItem, CTX_FindOption(list, u"No such stamp", DMA_TYPE_STRING));
  EXPECT_EQ(0, CTX_FindOption(list, u"", DMA_TYPE_STRING)) << "the first row, \"(None)\", is no stamp";
  EXPECT_EQ(1, CTX_ReleaseOptionList(page_, 298));
  DDD_OPTION_LIST* numbers = nullptr;
  ASSERT_EQ(0, CTX_AcquireOptionList(page_, sys_GetResourceModule(), model_, 7, nullptr, &numbers));
  ASSERT_NE(DMA_TYPE_STRING, numbers->valueType);
  EXPECT_EQ(kUiNoItem, CTX_FindOption(numbers, u"", DMA_TYPE_STRING));
  EXPECT_EQ(1, CTX_ReleaseOptionList(page_, 7));
}

TEST_F(SheetContextTest, RangesByEntryKindAndListType) {
  struct Case {
    DDMID id;
    int32_t low, high;
  };
  // Entries of kind 1 get their range from the item's id, with no list cached: 359 gives 5 to 24.
  // Id 7 has no such range, so the call still returns 1 and the preset -1 and -2 come back
  // unchanged.
  const Case fixed[] = {{359, 5, 24}, {306, 7, 600}, {385, 50, 240}, {7, -1, -2}};
  for (const Case& c : fixed) {
    const CTLITEM item{c.id, 3};
    const CTLENTRY entry{1000, 1, &item, 1, nullptr, nullptr, kUiNone, kUiNone, nullptr};
    int32_t low = -1, high = -2;
    EXPECT_EQ(1, CTX_GetRange(&context_, &entry, &low, &high)) << c.id;
    EXPECT_EQ(c.low, low) << c.id;
    EXPECT_EQ(c.high, high) << c.id;
  }
  // Other kinds read the current item's cached list by its type.
  const CTLITEM item{7, 3};
  const CTLENTRY entry{1001, 1, &item, 2, nullptr, nullptr, kUiNone, kUiNone, nullptr};
  int32_t low = -1, high = -1;
  // The range is read from the cache alone. Unlike CTX_CurOptionOfItem, this call does not acquire
  // a missing list.
  EXPECT_EQ(0, CTX_GetRange(&context_, &entry, &low, &high)) << "no list cached";
  DDD_OPTION_LIST* list = nullptr;
  ASSERT_EQ(0, CTX_AcquireOptionList(page_, sys_GetResourceModule(), model_, 7, nullptr, &list));
  // The list belongs to the cache, so its real kind is kept here and put back before the release.
  const uint16_t kind = ddd_ListGetKind(list);
  list->kind = 2;
  EXPECT_EQ(1, CTX_GetRange(&context_, &entry, &low, &high));
  // A list of kind 2 counts its rows from 1, so three rows would give 1 to 3. Kind 3 offers no
  // range and returns 0.
  EXPECT_EQ(1, low);
  EXPECT_EQ(static_cast<int32_t>(ddd_ListGetCount(list)), high);
  list->kind = 3;
  EXPECT_EQ(0, CTX_GetRange(&context_, &entry, &low, &high));
  list->kind = kind;
  CTX_ReleaseOptionList(page_, 7);
}

TEST_F(SheetContextTest, RegistryBoundsAndControlStates) {
  // Numbers outside the registry at either end give -1, and so does a page that this sheet lacks,
  // so -1 alone does not tell the cases apart.
  EXPECT_EQ(-1, CTX_GroupCtlCount(page_, 59));
  EXPECT_EQ(-1, CTX_GroupCtlCount(page_, -1));
  EXPECT_EQ(32, CTX_GroupCtlCount(page_, 1)) << "the main page's table";
  EXPECT_EQ(-1, CTX_GroupCtlCount(page_, 5)) << "the device page is not on a document sheet";
  ASSERT_NE(nullptr, CTX_GroupOfDlg(page_, 18));
  EXPECT_EQ(nullptr, CTX_GroupOfDlg(page_, 59));
  EXPECT_EQ(kUiPageHelp, CTX_GroupOfDlg(page_, 1)->helpId);

  const CTLITEM items[] = {{7, 3}, {8, 3}};
  const CTLENTRY entry{1010, 2, items, 1, nullptr, nullptr, kUiNone, kUiNone, nullptr};
  LIST* states = sheet_->states->controls;
  // With no record for the control the index is -1. Once a record is added it is kUiNoItem until
  // an item is chosen.
  EXPECT_EQ(-1, CTX_CurIndex(page_, &entry));
  ASSERT_EQ(0, CTX_AddCtlState(page_, &entry, states));
  // Adding the same control again returns 2 and leaves the existing record as the only one.
  EXPECT_EQ(2, CTX_AddCtlState(page_, &entry, states));
  EXPECT_EQ(1, UTL_ListCount(states));
  EXPECT_EQ(kUiNoItem, CTX_CurIndex(page_, &entry));
  EXPECT_EQ(nullptr, CTX_CurItemOfCtl(page_, &entry));
  EXPECT_EQ(-1, CTX_CurItemState(page_, &entry));
  // Two items allow the indexes 0 and 1. The refused 2 leaves the current choice as it was.
  EXPECT_EQ(0, CTX_SetCurItem(page_, &entry, 2)) << "n equal to the count";
  EXPECT_EQ(kUiNoItem, CTX_CurIndex(page_, &entry));
  ASSERT_EQ(1, CTX_SetCurItem(page_, &entry, 1));
  EXPECT_EQ(8, CTX_CurItemValue(page_, &entry));
  EXPECT_EQ(8, CTX_ItemAtIndex(&context_, &entry, 1)->id);
  // Here 0 means success and -1 an index past the end, the reverse of the 1 and 0 that
  // CTX_SetCurItem returns.
  EXPECT_EQ(0, CTX_ItemAt(page_, &entry, 1));
  EXPECT_EQ(-1, CTX_ItemAt(page_, &entry, 2));
  uint32_t index = 9;
  EXPECT_EQ(1, CTX_FindItemIndex(&entry, 8, &index));
  EXPECT_EQ(1u, index);
  // A failed search also writes the index, here from 1 to 0. Since 0 is a valid index, callers
  // must go by the return value.
  EXPECT_EQ(0, CTX_FindItemIndex(&entry, 9, &index));
  EXPECT_EQ(0u, index);
  EXPECT_EQ(1, CTX_FreeCtlState(page_, 1010, states));
  EXPECT_EQ(0, UTL_ListCount(states));

  // Setting states: made once, their code read back unless the model fixes it.
  ASSERT_EQ(0, CTX_AddSettingState(page_, 7, 2));
  EXPECT_EQ(2, CTX_AddSettingState(page_, 7, 2));
  ASSERT_EQ(1, CTX_SetGroupValue(page_, 7, 5));
  uint16_t state = 0, value = 0;
  ASSERT_EQ(1, CTX_GetState(page_, 7, &state, &value));
  EXPECT_EQ(5, state);
  // The state was made for two items, so index 1 is accepted and 2 refused. An item's value is
  // kept apart from the group's: the group reads back 5, this item 3.
  EXPECT_EQ(1, CTX_SetGroupItemValue(page_, 7, 1, 3));
  EXPECT_EQ(0, CTX_SetGroupItemValue(page_, 7, 2, 3));
  EXPECT_EQ(1, CTX_GroupItemState(page_, 7, 1, &state, &value));
  EXPECT_EQ(3, state);
  EXPECT_EQ(0, CTX_GetState(page_, 8, &state, &value));
  EXPECT_EQ(1, CTX_GroupStateFree(7, sheet_->states->settings));
  EXPECT_EQ(nullptr, CTX_SettingStateOf(page_, 7));
}

// Records a control left behind: those of a dialog that ended go with it,
// the rest with the sheet, each with what it holds (the edit record's two
// texts; under the leak checker nothing is left).
static int g_released = 0;
// Two windows share one sheet and use the same control ids, so only the dialog tells their records
// apart.
TEST_F(SheetContextTest, LeftRecordsGoWithTheirDialogAndTheSheet) {
  const HWND other = WND_CreateDialogWindow(WS_POPUP, u"sub", 0, 0, 100, 100, 0, QuietPage, 0);
  SetWindowLongPtrW(other, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet_));
  // Builds a record with three separate allocations. It is added without a release function, so
  // freeing both texts is left to the handling of kAuxEdit.
  const auto edit = [] {
    auto* record = static_cast<EDITRECORD*>(GlobalAlloc(GPTR, sizeof(EDITRECORD)));
    record->stored = static_cast<char16_t*>(GlobalAlloc(GPTR, 8));
    record->shown = static_cast<char16_t*>(GlobalAlloc(GPTR, 8));
    return record;
  };
  // A release function takes over the whole job, so it must free the record as well as count it.
  const auto counted = [](void* record) {
    ++g_released;
    GlobalFree(record);
  };
  // The counter is static and would carry over when the test is repeated in one process.
  g_released = 0;
  for (const HWND dialog : {page_, other}) {
    ASSERT_EQ(0, CTX_AddAux(kAuxEdit, dialog, 1010, dialog, edit()));
    ASSERT_EQ(0, CTX_AddAux(kAuxIcons, dialog, 1011, dialog, GlobalAlloc(GPTR, 16), counted));
  }
  // Releases both records of the second window, one of them counted. The page's two stay until the
  // sheet is freed, which brings the count to 2.
  CTX_FreeAuxOf(other);
  EXPECT_EQ(1, g_released);
  EXPECT_EQ(nullptr, CTX_FindAux(kAuxEdit, other, 1010, other));
  EXPECT_NE(nullptr, CTX_FindAux(kAuxEdit, page_, 1010, page_));
  EXPECT_NE(nullptr, CTX_FindAux(kAuxIcons, page_, 1011, page_));
  // Destroyed while the sheet still exists, because the window's user data points to it.
  DestroyWindow(other);
  CTX_SheetFree(&sheet_);
  EXPECT_EQ(2, g_released);
}

TEST_F(SheetContextTest, AuxiliaryRecordsAndCallContext) {
  // Lives on the stack, so it must be taken out of the sheet's list before TearDown frees the
  // sheet and the records left in it.
  int record = 0;
  EXPECT_EQ(0, CTX_AddAux(1, page_, 1010, page_, &record));
  EXPECT_EQ(2, CTX_AddAux(1, page_, 1010, page_, &record));
  EXPECT_EQ(&record, CTX_FindAux(1, page_, 1010, page_));
  // The kind is part of the key: the same window and control under kind 2 find nothing.
  EXPECT_EQ(nullptr, CTX_FindAux(2, page_, 1010, page_));
  EXPECT_EQ(nullptr, CTX_AuxListOf(3, page_));
  EXPECT_EQ(1, CTX_RemoveAux(1, page_, 1010, page_));
  EXPECT_EQ(nullptr, CTX_FindAux(1, page_, 1010, page_));

  EXPECT_EQ(sheet_->working.devmode, CTX_GetDevmode(&context_));
  EXPECT_EQ(model_, CTX_GetModel(&context_));
  EXPECT_EQ(1u, CTX_GetPermission(&context_));
  EXPECT_EQ(kUiDlgPage, CTX_GetDlgKind(&context_));
  EXPECT_EQ(-1, CTX_GetSubIndex(nullptr));
  // Three zeroed slots for two keys leave a zero after the last one. The context takes over the
  // block, so it must come from GlobalAlloc and is not freed here.
  auto* keys = static_cast<uint16_t*>(GlobalAlloc(GPTR, 3 * sizeof(uint16_t)));
  keys[0] = 7;
  keys[1] = 8;
  ASSERT_EQ(1, CTX_SetResult(&context_, 2, keys, nullptr));
  EXPECT_EQ(1, CTX_HasKey(&context_, 8));
  EXPECT_EQ(0, CTX_HasKey(&context_, 9));
  auto* more = static_cast<uint16_t*>(GlobalAlloc(GPTR, 2 * sizeof(uint16_t)));
  ASSERT_EQ(1, CTX_SetResult(&context_, 3, more, nullptr));  // frees the first list
  EXPECT_EQ(0, CTX_HasKey(&context_, 7));
  // Setting a null list releases the second one, which TearDown would not do.
  CTX_SetResult(&context_, 0, nullptr, nullptr);

  // Fetched before the path is loaded, yet read after it: the pointer leads to the session's own
  // buffer, which the load then fills.
  const char16_t* help = CTX_HelpPathOfDlg(page_);
  ASSERT_EQ(1, CTX_LoadHelpPath(&session_));
  EXPECT_EQ(u"VorSheet.chm", std::u16string(UTL_FileNamePart(help)));
  // The first call makes the copy and returns 0. The second finds it in place and returns 1, so
  // one CTX_FreePortName is enough.
  EXPECT_EQ(0, CTX_CopyPortName(&session_));
  EXPECT_EQ(u"LPT1:", std::u16string(session_.portName));
  EXPECT_EQ(1, CTX_CopyPortName(&session_));
  CTX_FreePortName(&session_);

  // The saved-settings state is reached from the page window.
  EXPECT_EQ(nullptr, CTX_FavFileName(page_));
  int favourites = 0;
  CTX_SetFavState(&session_, &favourites);
  EXPECT_EQ(&favourites, CTX_FavFileName(page_));
  EXPECT_EQ(nullptr, CTX_FavFileName(0));
  // favourites is a local variable, so the session must let go of its address before the test
  // returns.
  CTX_SetFavState(&session_, nullptr);
}

}  // namespace
