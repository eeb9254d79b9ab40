// The control engine and the dialog framework over the sheet model: a test
// page with one control of each kind, a second page and a sub-dialog from
// templates of the test's own resource module, driven as a user and the
// property sheet would drive them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/compstui/CompStui.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Help.h"
#include "platform/window/Paint.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/DLG_Frame.h"
#include "ui/UTL_Text.h"
#include "ui/tests/UI_TestResources.h"

namespace {

// Drives the control engine with window messages and direct calls, then checks the working
// snapshot, the controls' texts, the message boxes and the calls to the host. Constant tables
// describe a page, a second page and a sub-dialog, and the PAGEDEFs tie each table to its group.
// The fixture builds a fresh model, session and sheet from them for each test, and tests reach the
// engine's state through sheet_ and session_. Boxes, help requests, host calls and the refresh
// count are kept outside the fixture object, so a test clears them before the step it measures.
std::string g_resources;  // the folder of the test's resource module

// The group number links three things that must agree: the dialog procedure that passes it on, the
// DLGDEF, and the PAGEDEF under which the entries are found.
constexpr int32_t kPageGroup = 30, kSecondGroup = 31, kSubGroup = 32;
// These ids must match the controls in the test's dialog templates, as GetDlgItem and the entry
// tables both find a control by them.
enum : int32_t {
  kCombo = 1001, kRows = 1002, kNumber = 1003, kSpin = 1004, kText = 1005, kRadio0 = 1006, kRadio1 = 1007,
  kCheck = 1008, kScroll = 1009, kLabel = 1010, kNote = 1011, kSlider = 1012, kStateText = 1014,
  kComboLabel = 1015, kNumberLabel = 1016, kShiftEdit = 1017, kVerticalEdit = 1018, kTonerCombo = 1019, kOtherCheck = 1101, kSubEdit = 1201
};

constexpr CTLITEM k453[] = {{453, 3}};
// Each setting is one row of the list box, in this order, so row 1 is setting 331. The first test
// relies on that when it reads "Toner saving" there.
constexpr CTLITEM kRowItems[] = {{16, 3}, {331, 3}, {262, 3}};
constexpr CTLITEM k1825[] = {{1825, 3}};
constexpr CTLITEM k5147[] = {{5147, 3}};
constexpr CTLITEM k7[] = {{7, 3}};
constexpr CTLITEM k1281[] = {{1281, 3}};
constexpr CTLITEM k460[] = {{460, 3}};
constexpr CTLITEM k461[] = {{461, 3}};
constexpr CTLITEM k1285[] = {{1285, 3}};
constexpr CTLITEM k1326[] = {{1326, 3}};
constexpr CTLITEM k1826[] = {{1826, 3}};
constexpr CTLITEM k331[] = {{331, 3}};

const LISTDESC kComboDesc{kListOptionRows, kListShowValue, 0, kListStateIcons, nullptr, nullptr, nullptr};
const LISTDESC kPlainComboDesc{kListOptionRows, kListShowValue, 0, 0, nullptr, nullptr, nullptr};
// Title and value together make a row of the form "Toner saving", a tab, "Toner 1". The tests
// compare the whole string, tab included.
const LISTDESC kRowsDesc{kListItemRows, kListShowTitle | kListShowValue, 60, kListStepOnDoubleClick,
                         nullptr, nullptr, nullptr};
const EDITDESC kNumberDesc{kEditNumeric, 8, {{nullptr, nullptr, nullptr, nullptr}, 445}, {0, 0}, 0xFFFF, nullptr};
const EDITDATA kNumberData{&kNumberDesc, nullptr};
// The shifts: signed numbers, read without the character check.
const EDITDESC kShiftDesc{kEditNumeric, 8, {{nullptr, nullptr, nullptr, nullptr}, 445}, {0, 0}, 0, nullptr};
const EDITDATA kShiftData{&kShiftDesc, nullptr};
const EDITDESC kTextDesc{kEditCutOrEmpty, 31, {{nullptr, nullptr, nullptr, nullptr}, 447}, {0, 0}, 0xFFFF, nullptr};
const EDITDATA kTextData{&kTextDesc, nullptr};
const SPINDESC kSpinDesc{0};
constexpr int32_t kRadioIds[] = {kRadio0, kRadio1};
const RADIOSET kRadioSet{2, kRadioIds};
// Not const, unlike its neighbours: the scroll bar test switches the direction between messages,
// and the entry below holds this object's address. The 5 is the page step: SB_PAGEDOWN takes the
// shift from -4 to -9.
SCROLLDESC g_scrollDesc{0, 5};
const SLIDERDESC kSliderDesc{50, 0, 0};
const LABELDESC kLabelDesc{kLabelOptionName, 0};
const NOTEDESC kNoteDesc{kUiNone};

// Counts the refreshes the group's entries receive.
int g_refreshes = 0;
// Answers 0 so that counting leaves the result of a dispatch alone. It sits in the last entry of
// the page's table, which has no control of its own.
int CountRefreshes(CTLCALLCTX*, UINT event, WPARAM, LPARAM) {
  if (event == kCtlRefresh) ++g_refreshes;
  return 0;
}

// Several controls share a setting on purpose: 453 has the combo, the label and the note, 1825 the
// number field and its spin, 460 the scroll bar and an edit, 461 the slider and an edit, 331 a row
// of the list box and the second combo. A write through one must therefore show in the others,
// which is what many tests look at.
const CTLENTRY kPageEntries[] = {
    {kCombo, 1, k453, kCtlList, nullptr, &kComboDesc, kComboLabel, 9901, nullptr},
    {kRows, 3, kRowItems, kCtlItemList, nullptr, &kRowsDesc, kUiNone, kUiNone, nullptr},
    {kNumber, 1, k1825, kCtlEdit, nullptr, &kNumberData, kNumberLabel, 9902, nullptr},
    {kSpin, 1, k1825, kCtlCombo, nullptr, &kSpinDesc, kUiNone, kUiNone, nullptr},
    {kText, 1, k5147, kCtlEdit, nullptr, &kTextData, kUiNone, kUiNone, nullptr},
    {kRadio0, 1, k7, kCtlRadio, nullptr, &kRadioSet, kUiNone, kUiNone, nullptr},
    {kRadio1, 1, k7, kCtlRadio, nullptr, &kRadioSet, kUiNone, kUiNone, nullptr},
    {kCheck, 1, k1281, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {kScroll, 1, k460, kCtlScroll, nullptr, &g_scrollDesc, kUiNone, kUiNone, nullptr},
    {kLabel, 1, k453, kCtlLabel, nullptr, &kLabelDesc, kUiNone, kUiNone, nullptr},
    {kNote, 1, k453, kCtlDispList, nullptr, &kNoteDesc, kUiNone, kUiNone, nullptr},
    {kSlider, 1, k461, kCtlSlider, nullptr, &kSliderDesc, kUiNone, kUiNone, nullptr},
    {kStateText, 1, k1285, kCtlStateText, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    // The shifts are typed as well as moved, as on a layout page.
    {kShiftEdit, 1, k460, kCtlEdit, nullptr, &kShiftData, kUiNone, kUiNone, nullptr},
    {kVerticalEdit, 1, k461, kCtlEdit, nullptr, &kShiftData, kUiNone, kUiNone, nullptr},
    // A second list, which another list's rule changes.
    {kTonerCombo, 1, k331, kCtlList, nullptr, &kPlainComboDesc, kUiNone, kUiNone, nullptr},
    {kUiNone, 0, nullptr, kCtlGroup, CountRefreshes, nullptr, kUiNone, kUiNone, nullptr},
};
// Pairs of control id and help id, closed by a pair of zeros. The group's 9999 is the help id for
// the page as a whole, which PSN_HELP asks for.
constexpr uint32_t kPageHelp[] = {kCombo, 5001, kCheck, 5008, 0, 0};
const CTLGROUP kPageGroupDef{kPageEntries, sizeof kPageEntries / sizeof kPageEntries[0], 9999, kPageHelp, nullptr, 0};

const CTLENTRY kSecondEntries[] = {{kOtherCheck, 1, k1326, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr}};
const CTLGROUP kSecondGroupDef{kSecondEntries, 1, 9999, nullptr, nullptr, 0};
const CTLENTRY kSubEntries[] = {{kSubEdit, 1, k1826, kCtlEdit, nullptr, &kNumberData, kUiNone, kUiNone, nullptr}};
const CTLGROUP kSubGroupDef{kSubEntries, 1, 9999, nullptr, nullptr, 0};

// The procedures differ only in the group and the kind they pass on. The kind picks the handler
// map: a page and a sub-dialog get different handlers for WM_DESTROY, for example.
INT_PTR PageProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kPageGroup, kUiDlgPage); }
INT_PTR SecondProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  return DLG_DialogProc(d, m, w, l, kSecondGroup, kUiDlgPage);
}
INT_PTR SubProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kSubGroup, kUiDlgSubDialog); }

const DLGDEF kPageDlg{9001, PageProc, kPageGroup, kUiNone, 0, nullptr, 0};
const DLGDEF kSecondDlg{9002, SecondProc, kSecondGroup, kUiNone, 0, nullptr, 0};
const PAGEDEF kPageDef{kPageGroup, &kPageGroupDef, &kPageDlg};
const PAGEDEF kSecondDef{kSecondGroup, &kSecondGroupDef, &kSecondDlg};
// No DLGDEF here, as the tests create the sub-dialog directly from template 9003 with SubProc.
const PAGEDEF kSubDef{kSubGroup, &kSubGroupDef, nullptr};

// What the host was told.
std::vector<std::tuple<HANDLE, UINT, LPARAM, LPARAM>> g_host;
// Installed as the session's host callback in SetUp. It keeps the arguments in the order received,
// so element 2 of a record is the page handle and element 3 the result when a result is set.
LONG_PTR HostRecord(HANDLE host, UINT function, LPARAM a, LPARAM b) {
  g_host.emplace_back(host, function, a, b);
  return 1;
}
// Counts results of CPSUI_OK alone; any other call to the host stays out of the count but remains
// in g_host, which is why the Apply test also checks the size of g_host.
size_t SetResults() {
  size_t n = 0;
  for (const auto& call : g_host)
    if (std::get<1>(call) == CPSFUNC_SET_RESULT && std::get<3>(call) == CPSUI_OK) ++n;
  return n;
}

INT_PTR FrameProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

std::u16string Text(HWND window) {
  char16_t buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

// The sheet model with a few ranges moved where the checks need them:
// the horizontal shift over -10..10, the left margin up to 100000 and the
// top margin up to the largest number.
const DmdReplacements kRanges{
    {"record 14 10134 main 10134 \"Lowest\" 0 0 0 [ ] [ ] (4 4294966796) 0",
     "record 14 10134 main 10134 \"Lowest\" 0 0 0 [ ] [ ] (4 4294967286) 0"},
    {"record 14 10135 main 10135 \"Highest\" 0 0 0 [ ] [ ] (4 500) 0",
     "record 14 10135 main 10135 \"Highest\" 0 0 0 [ ] [ ] (4 10) 0"},
    {"record 14 10189 main 10189 \"Highest\" 0 0 0 [ ] [ ] (4 300) 0",
     "record 14 10189 main 10189 \"Highest\" 0 0 0 [ ] [ ] (4 100000) 0"},
    {"record 14 10191 main 10191 \"Highest\" 0 0 0 [ ] [ ] (4 300) 0",
     "record 14 10191 main 10191 \"Highest\" 0 0 0 [ ] [ ] (4 2147483647) 0"},
    {"\"Store and print\" [ {4098 1 0 (1 1) 3} ] [ ]", "\"Store and print\" [ {4098 1 0 (1 1) 3} ] [ {331 2 0 (3 3)} ]"},
};

// Holds what one test needs: a model with the ranges of kRanges, a session with permission, a
// sheet whose working snapshot the controls write to, and a visible frame to put pages in. The
// resource module is shared by the suite because its texts do not change between tests.
class EngineTest : public DmdModelFixture {
 protected:
  // One resource module for the suite: the package's texts with a comma as
  // the decimal separator, and the test's own templates and strings.
  static void SetUpTestSuite() {
    std::string text = UI_ReadText(VORRES_SOURCE);
    // The pattern holds both line ends, 8 characters in all, so it matches only an entry whose id
    // is exactly 9241 and whose text is a lone point. The replacement has the same length. The
    // comma is what lets the fixed-point test read "12,5" and refuse "1.5".
    const size_t at = text.find("\n9241\t.\n");
    ASSERT_NE(std::string::npos, at);
    text.replace(at, 8, "\n9241\t,\n");
    g_resources = UI_BuildTestResources(text + UI_ReadText(ENGINE_RES_SOURCE), KRSBUILD_PATH);
    ASSERT_FALSE(g_resources.empty());
  }
  static void TearDownTestSuite() { UI_RemoveTestResources(g_resources); }

  // The order matters: the resource folder is set before any text or template is loaded, the
  // defaults are built before the sheet copies its start from them, and the registry exists before
  // a page is made. A failed ASSERT ends SetUp early, so TearDown checks that the frame exists
  // before it destroys it.
  void SetUp() override {
    DmdModelFixture::SetUp();
    SYSI_SetModuleDirectory(g_resources);
    sys_ForgetModuleDirectory();
    OpenModel(kSheetModel, kRanges);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    session_.model = model_;
    session_.printer = printer_;
    session_.permission = 1;
    session_.hostCallback = HostRecord;
    session_.hostHandle = 0x77;
    session_.pageHandles = handles_;
    session_.modeWord = kUiModeDocument;
    ASSERT_NE(0, CTX_LoadCapabilities(&session_));
    // The sheet starts without an extra record. The copy guard test depends on this: an extraSize
    // of 0 after an Apply means the saved record was put back.
    SETSNAPSHOT start{dm(), ps(), 0, nullptr};
    sheet_ = CTX_SheetNew(0, &session_, &start, nullptr);
    ASSERT_NE(nullptr, sheet_);
    session_.registry = CTX_GroupRegistryNew(pages_, 3);
    ASSERT_NE(nullptr, session_.registry);
    frame_ = WND_CreateDialogWindow(WS_POPUP | WS_VISIBLE, u"Sheet", 0, 0, 700, 600, 0, FrameProc, 0);
    ASSERT_NE(0u, frame_);
    // A child window counts as visible only while its parents are shown, so the IsWindowVisible
    // checks need a visible frame.
    ShowWindow(frame_, SW_SHOW);
    MSGB_Clear();
    WND_ClearHelp();
    g_host.clear();
    g_refreshes = 0;
    g_scrollDesc.direction = 0;
  }
  // Dialogs go first, while the sheet, session and registry they work with still exist; PSN_RESET
  // makes them use all of that. The frame and the waiting messages follow, then the session's
  // memory, and the resource references are given back before the module folder is reset.
  void TearDown() override {
    for (HWND dialog : made_) Close(dialog);
    if (frame_ != 0) DestroyWindow(frame_);
    WND_ClearQueue();
    CTX_GroupRegistryFree(session_.registry);
    UTL_PairFree(&session_.marginMessage);
    CTX_SheetFree(&sheet_);
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
    DmdModelFixture::TearDown();
  }

  // The sheet travels in the lParam of a PROPSHEETPAGEW, as a property sheet would hand it over,
  // whereas a sub-dialog gets the sheet pointer itself. The structure is a local, so its address
  // holds only during the creation call. The dialog is added to made_ for TearDown to close.
  HWND MakePage(UINT templateId, DLGPROC proc) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(sheet_);
    const HWND made = CreateDialogParamW(sys_GetResourceModule(), MAKEINTRESOURCEW(templateId), frame_, proc,
                                         reinterpret_cast<LPARAM>(&page));
    if (made != 0) ShowWindow(made, SW_SHOW);  // as the sheet shows its current page
    if (made != 0) made_.push_back(made);
    return made;
  }
  // A dialog goes as the sheet lets it go: told PSN_RESET first, so its
  // controls give back what they keep.
  void Close(HWND dialog) {
    // A dialog that a test closed itself is still in made_, so TearDown comes here a second time
    // with a window that is gone.
    if (IsWindow(dialog) == 0) return;
    Notify(dialog, PSN_RESET);
    DestroyWindow(dialog);
  }
  // A page notification as the sheet sends it; the dialog manager's answer.
  LRESULT Notify(HWND page, UINT code, LPARAM extra = 0) {
    // The structure lives on the stack, which is enough because SendMessageW returns only after
    // the page has handled it. For PSN_APPLY, extra tells the buttons apart: 0 is Apply, 1 is OK.
    PSHNOTIFY n{{page, 0, code}, extra};
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }
  // Activates the page, lets the waiting margin message appear and then clears the boxes, so a
  // test starts with none recorded. A test about the margin warning itself has to use MakePage
  // instead.
  HWND ShownPage() {
    HWND page = MakePage(9001, PageProc);
    EXPECT_NE(0u, page);
    Notify(page, PSN_SETACTIVE);
    // What the margin check found shows once the page is on the screen.
    WND_PumpMessages();
    MSGB_Clear();
    return page;
  }
  uint32_t Working(DDMID id) { return Get(sheet_->working.devmode, id); }
  // The start index of -1 searches from the top. A text that is not in the list gives CB_ERR,
  // which is -1, and no row.
  int RowOf(HWND combo, const char16_t* text) {
    return static_cast<int>(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text)));
  }
  std::u16string ListRow(HWND list, int row) {
    char16_t buffer[256] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer));
    return buffer;
  }
  // The copy has memory of its own, so later writes to the sheet do not reach it; the caller ends
  // it with CTX_SnapshotFree.
  SETSNAPSHOT Copy(const SETSNAPSHOT& from) {
    SETSNAPSHOT s{};
    CTX_SnapshotNew(&s);
    CTX_SnapshotCopy(&s, &from);
    return s;
  }
  // Compares the two structures byte for byte at their full sizes, so a change to any setting
  // shows, not just to the one a test names. The extra record is left out.
  static bool Same(const SETSNAPSHOT& a, const SETSNAPSHOT& b) {
    return std::memcmp(a.devmode, b.devmode, kDevmodeFullSize) == 0 &&
           std::memcmp(a.settings, b.settings, kPrinterSettingsSize) == 0;
  }

  UISESSION session_{};
  UISHEET* sheet_ = nullptr;
  // The Apply test expects the first handle, 0x1234, back in the host call that sets the result.
  HANDLE handles_[2] = {0x1234, 0};
  const PAGEDEF* pages_[3] = {&kPageDef, &kSecondDef, &kSubDef};
  HWND frame_ = 0;
  std::vector<HWND> made_;  // the dialogs made, closed at the end
};

// ---- a change through the conflict check -----------------------------------------

TEST_F(EngineTest, AListChangeGoesThroughTheConflictBox) {
  const HWND page = ShownPage();
  const HWND combo = GetDlgItem(page, kCombo), rows = GetDlgItem(page, kRows);
  ASSERT_EQ(u"Normal", Text(GetDlgItem(page, kLabel)));
  ASSERT_EQ(u"Toner saving\tToner 1", ListRow(rows, 1));

  // "Store and print" asks; OK: the change stands, the setting its rule
  // changes follows and shows.
  MSGB_Clear();
  // The last pair in kRanges gives the option "Store and print" a rule on setting 331. One OK
  // therefore writes two settings: 453 becomes 8, and 331 goes from 1 to 3, which the second row
  // of the list box and the label must follow.
  MSGB_Script({IDOK});
  ASSERT_TRUE(CTL_ComboPick(combo, RowOf(combo, u"Store and print")));
  EXPECT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(8u, Working(453));
  EXPECT_EQ(3u, Working(331));
  EXPECT_EQ(u"Toner saving\tToner 3", ListRow(rows, 1));
  EXPECT_EQ(u"Store and print", Text(GetDlgItem(page, kLabel)));
  EXPECT_GT(g_refreshes, 0);

  // Cancel: the working snapshot is what it was, the combo shows it.
  SETSNAPSHOT before = Copy(sheet_->working);
  MSGB_Clear();
  MSGB_Script({IDCANCEL});
  ASSERT_TRUE(CTL_ComboPick(combo, RowOf(combo, u"Proof")));
  EXPECT_EQ(1u, MSGB_Shown().size());
  EXPECT_TRUE(Same(before, sheet_->working));
  EXPECT_EQ(RowOf(combo, u"Store and print"), SendMessageW(combo, CB_GETCURSEL, 0, 0));
  CTX_SnapshotFree(&before);

  // The same value again: nothing asked, nothing refreshed.
  MSGB_Clear();
  g_refreshes = 0;
  // Picking the row that is already set ends before the conflict check, so no box is scripted and
  // g_refreshes has to stay 0.
  ASSERT_TRUE(CTL_ComboPick(combo, RowOf(combo, u"Store and print")));
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(0, g_refreshes);
}

// A list that another control's change moved shows the setting's new
// value; the list that was changed keeps the row the user picked.
TEST_F(EngineTest, AListShowsWhatAnotherControlsChangeWrote) {
  const HWND page = ShownPage();
  const HWND combo = GetDlgItem(page, kCombo), toner = GetDlgItem(page, kTonerCombo);
  // Reads the text of the selected row, so it tells what the user sees; Working tells what is
  // stored. The test needs both, since a list can lag behind its setting.
  const auto shown = [&](HWND list) {
    char16_t row[64] = {};
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(SendMessageW(list, CB_GETCURSEL, 0, 0)),
                 reinterpret_cast<LPARAM>(row));
    return std::u16string(row);
  };
  ASSERT_EQ(u"Toner 1", shown(toner));
  MSGB_Script({IDOK});
  ASSERT_TRUE(CTL_ComboPick(combo, RowOf(combo, u"Store and print")));
  ASSERT_EQ(3u, Working(331));
  EXPECT_EQ(u"Toner 3", shown(toner)) << "the rule's change shows";
  EXPECT_EQ(u"Store and print", shown(combo));
  // The user's own pick in the second list stays, and the first list
  // shows its setting unchanged.
  ASSERT_TRUE(CTL_ComboPick(toner, RowOf(toner, u"Toner 2")));
  EXPECT_EQ(2u, Working(331));
  EXPECT_EQ(u"Toner 2", shown(toner));
  EXPECT_EQ(u"Store and print", shown(combo));
}

// Walks through the answers of CTL_WriteCtlValue: -1 without an item or for an option that does
// not exist, 3 for a value already set, 2 when another write is under way or the conflict check
// refuses, and 1 when the value is written.
TEST_F(EngineTest, WritesAnswerByWhatStopsThem) {
  const HWND page = ShownPage();
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, page, nullptr, kPageGroup, WM_COMMAND, kUiDlgPage);
  const CTLITEMREC item{1281, DMA_TYPE_FLAG, 0, 0};
  const uint32_t on = 1, off = 0, absent = 7;
  // Starts as a pointer that is not null, so the check after the first call can tell that the
  // function cleared it even though the call failed.
  uint16_t* keys = reinterpret_cast<uint16_t*>(1);
  EXPECT_EQ(-1, CTL_WriteCtlValue(&context, nullptr, nullptr, DMA_TYPE_FLAG, &on, &keys));
  EXPECT_EQ(nullptr, keys) << "the key list is cleared first";
  EXPECT_EQ(3, CTL_WriteCtlValue(&context, nullptr, &item, DMA_TYPE_FLAG, &off, &keys));
  EXPECT_EQ(-1, CTL_WriteCtlValue(&context, nullptr, &item, DMA_TYPE_FLAG, &absent, &keys)) << "no such option";
  // Set by hand to look like a write in progress. The write is turned away with 2 and must be
  // possible again once the mark is cleared.
  session_.writeBackBusy = 1;
  EXPECT_EQ(2, CTL_WriteCtlValue(&context, nullptr, &item, DMA_TYPE_FLAG, &on, &keys));
  session_.writeBackBusy = 0;
  // "Hold" is only told about: the conflict check undoes it.
  const CTLITEMREC job{453, DMA_TYPE_USHORT, 0, 0};
  const uint32_t hold = 2, quiet = 4;
  MSGB_Clear();
  // The refusal shows one box and leaves 453 at 0. The write after it must succeed, which also
  // shows that the refused one did not leave the session marked busy.
  EXPECT_EQ(2, CTL_WriteCtlValue(&context, nullptr, &job, DMA_TYPE_USHORT, &hold, &keys)) << "refused";
  EXPECT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(0u, Working(453));
  EXPECT_EQ(1, CTL_WriteCtlValue(&context, nullptr, &item, DMA_TYPE_FLAG, &on, &keys));
  ASSERT_NE(nullptr, keys);
  EXPECT_EQ(1281, keys[0]);
  // After an answer of 1 the key list belongs to the caller, who frees it before the pointer is
  // used for the next write.
  CTX_FreeMem(keys);
  EXPECT_EQ(1, CTL_WriteCtlValue(&context, nullptr, &job, DMA_TYPE_USHORT, &quiet, &keys));
  EXPECT_EQ(4u, Working(453));
  CTX_FreeMem(keys);
  EXPECT_EQ(0u, session_.writeBackBusy) << "cleared on every way out";
}

// ---- Apply, OK, Cancel, leave -------------------------------------------------------

TEST_F(EngineTest, ApplyCommitsOnceAndReportsOnce) {
  const HWND first = ShownPage();
  const HWND second = MakePage(9002, SecondProc);
  Notify(second, PSN_SETACTIVE);
  // The box starts checked, so one click clears it and writes option 1 to setting 1281. That gives
  // the Apply below a difference to commit.
  ASSERT_TRUE(CTL_Click(GetDlgItem(first, kCheck)));
  ASSERT_EQ(1u, Working(1281)) << "unchecked writes option 1";

  // Apply: both pages hear it, one commits and one result goes out.
  EXPECT_EQ(0, Notify(first, PSN_APPLY, 0));
  SETSNAPSHOT committed = Copy(sheet_->applied);
  EXPECT_TRUE(Same(sheet_->applied, sheet_->working));
  // Changes one byte of the working devmode behind the engine's back. If the second page committed
  // again, the byte would reach the applied snapshot and the comparison with the copy would fail.
  // The same XOR further down puts the byte back.
  sheet_->working.devmode->bytes[kDevmodeFullSize - 1] ^= 0x5A;  // after the first commit
  EXPECT_EQ(0, Notify(second, PSN_APPLY, 0));
  EXPECT_TRUE(Same(sheet_->applied, committed)) << "the second page commits nothing";
  EXPECT_EQ(1u, SetResults());
  ASSERT_EQ(1u, g_host.size());
  EXPECT_EQ(0x77u, std::get<0>(g_host[0]));
  EXPECT_EQ(static_cast<LPARAM>(0x1234), std::get<2>(g_host[0]));
  sheet_->working.devmode->bytes[kDevmodeFullSize - 1] ^= 0x5A;

  // OK: reported, not committed.
  Notify(first, PSN_SETACTIVE);
  // A second change, so that after OK the working and applied snapshots must differ: the result
  // goes to the host, but the applied snapshot still equals the first commit.
  ASSERT_TRUE(CTL_Click(GetDlgItem(first, kCheck)));
  Notify(first, PSN_APPLY, 1);
  EXPECT_EQ(2u, SetResults());
  EXPECT_TRUE(Same(sheet_->applied, committed));
  EXPECT_FALSE(Same(sheet_->applied, sheet_->working));

  // Cancel after an Apply: back to what was applied, and the result again.
  Notify(first, PSN_SETACTIVE);
  // Throws away the click made before OK, because the working snapshot returns to the one applied.
  // The third result tells the host that the earlier Apply still stands.
  Notify(first, PSN_RESET);
  EXPECT_TRUE(Same(sheet_->working, sheet_->applied));
  EXPECT_EQ(3u, SetResults());
  CTX_SnapshotFree(&committed);
}

TEST_F(EngineTest, ARefusedLeaveKeepsThePageAndShowsTheSettings) {
  const HWND page = ShownPage();
  // The job name holds at most as many characters as the model's longest
  // name ("Sheet job name", 14).
  const HWND edit = GetDlgItem(page, kText);
  // 19 characters against a limit of 14, so the check made on leaving refuses it. The answer 1 to
  // PSN_KILLACTIVE is how a property page keeps itself in front.
  SetWindowTextW(edit, u"A name far too long");
  MSGB_Clear();
  EXPECT_EQ(1, Notify(page, PSN_KILLACTIVE)) << "the page stays";
  EXPECT_EQ(GetFocus(), edit) << "the field has the focus again";
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_NE(std::u16string::npos, MSGB_Shown()[0].text.find(u"14")) << "the range is told";
  // Valid input leaves.
  SetWindowTextW(edit, u"Report");
  SetWindowTextW(GetDlgItem(page, kNumber), u"120");
  // 0 lets the sheet move on, and by then the typed 120 has to be in the working snapshot.
  EXPECT_EQ(0, Notify(page, PSN_KILLACTIVE));
  EXPECT_EQ(120u, Working(1825));
}

TEST_F(EngineTest, ASubDialogShowsItsSettingsAtOnce) {
  // Written before the dialog exists and followed by no PSN_SETACTIVE, so the field can show 42
  // only if the sub-dialog fills its controls while it is created.
  Set(sheet_->working.devmode, 1826, 42);
  const HWND sub = CreateDialogParamW(sys_GetResourceModule(), MAKEINTRESOURCEW(9003), frame_, SubProc,
                                      reinterpret_cast<LPARAM>(sheet_));
  ASSERT_NE(0u, sub);
  made_.push_back(sub);
  EXPECT_EQ(u"42", Text(GetDlgItem(sub, kSubEdit)));
  Close(sub);
}

// ---- the copy guard ---------------------------------------------------------------------

class CopyGuardTest : public EngineTest {
 protected:
  // Writes the registry entries that name the guard library and the printer it applies to. A later
  // call overwrites the library's path, so each case of the test can install another one.
  void Install(const std::string& library) {
    // An ASSERT inside a lambda leaves only the lambda, so a failed write is reported but the
    // remaining entries are still tried. The size passed for REG_SZ counts the closing zero.
    auto set = [](const std::string& key, const char* name, const std::string& value) {
      HKEY k = 0;
      ASSERT_EQ(0, RegCreateKeyA(HKEY_LOCAL_MACHINE, key.c_str(), &k));
      ASSERT_EQ(0, RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>(value.size() + 1)));
      RegCloseKey(k);
    };
    const std::string key = "SOFTWARE\\Mira Palem\\GuardStamper Basic";
    set(key, "DRVIFInstallPath", std::string(FAKES_DIR) + "/" + library);
    set(key + "\\PRINTERS", "TYPE_1", "\"Printer\"");
  }
};

TEST_F(CopyGuardTest, TheGuardsAnswerDecidesTheApply) {
  struct Case {
    const char* library;
    LRESULT kept;       // the page stays
    size_t results;     // host results
    uint32_t guard;     // setting 1339 afterwards
    bool extraRestored;
  };
  // The agreeing library lets the Apply through and keeps setting 1339. The conflicting one keeps
  // the page and sends no result, with the settings untouched. The failing one lets the Apply
  // through but switches 1339 off and puts the saved extra record back.
  const Case cases[] = {
      {"libfake_qlw_agreeing.so", 0, 1, 1, false},
      {"libfake_qlw_conflict.so", 1, 0, 1, false},
      {"libfake_qlw_failing.so", 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    Install(c.library);
    g_host.clear();
    const HWND page = ShownPage();
    Set(sheet_->working.devmode, 1339, 1);
    // The working watermark record differs from the sheet's saved one.
    CTX_FreeMem(sheet_->working.extra);
    // The snapshot owns its extra record, so the old one is freed above and the new one is an
    // allocation of its own. Four bytes against a saved size of 0 are enough to make the two
    // differ.
    sheet_->working.extra = GlobalAlloc(GPTR, 4);
    std::memcpy(sheet_->working.extra, "mark", 4);
    sheet_->working.extraSize = 4;
    EXPECT_EQ(c.kept, Notify(page, PSN_APPLY, 0));
    EXPECT_EQ(c.results, SetResults());
    EXPECT_EQ(c.guard, Working(1339));
    EXPECT_EQ(c.extraRestored, sheet_->working.extraSize == 0);
    Close(page);
  }
}

// ---- tables ---------------------------------------------------------------------------

TEST_F(EngineTest, FixedPointTextsWithACommaSeparator) {
  // The value is the number times ten to the power of decimals: "12,5" with 1 gives 125 and "7"
  // with 2 gives 700. Too many decimals are an error unless kEditCutOrEmpty cuts them, so "1,234"
  // with 2 gives 123. kEditHalfStep lowers the decimal to 0 or 5: "1,3" gives 10 and "1,7" gives
  // 15. The last case does not fit 32 bits.
  struct Case {
    const char16_t* text;
    uint32_t decimals;
    uint16_t flags;
    int ok;
    int32_t value;
  };
  const Case cases[] = {
      {u"12,5", 1, 0, 1, 125},
      {u"1,2,3", 1, 0, 0, 0},
      {u"1,234", 2, 0, 0, 0},
      {u"1,234", 2, kEditCutOrEmpty, 1, 123},
      {u"1,3", 1, kEditHalfStep, 1, 10},
      {u"1,7", 1, kEditHalfStep, 1, 15},
      {u"1,5", 1, kEditHalfStep, 1, 15},
      {u"-2,5", 1, 0, 1, -25},
      {u"7", 2, 0, 1, 700},
      {u"1.5", 1, 0, 0, 0},
      {u"", 1, 0, 0, 0},
      {u"99999999999", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(c.ok, CTL_ParseFixedPoint(c.text, c.decimals, c.flags, &value)) << std::string(c.text, c.text + 0);
    if (c.ok != 0) {
      EXPECT_EQ(c.value, value);
    }
  }
  // Each row is value, decimals, expected. The first decimal digit falls to 0 or 5 and the digits
  // after it stay: 87 with two decimals has 8 become 5 and keeps the 7, giving 57, while 42 gives
  // 2.
  const int32_t snapped[][3] = {{3, 1, 0}, {7, 1, 5}, {0, 1, 0}, {5, 1, 5}, {42, 2, 2}, {87, 2, 57}};
  for (const auto& s : snapped) EXPECT_EQ(s[2], CTL_SnapHalfStep(s[0], static_cast<uint32_t>(s[1]))) << s[0];
}

TEST_F(EngineTest, ScrollBarOverANegativeRange) {
  const HWND page = ShownPage();
  const HWND bar = GetDlgItem(page, kScroll);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  // The bar counts from 0, so the range -10..10 appears as 0..20 and a shift of 0 stands at 10.
  // Setting 460 holds 16 bits, hence the cast that brings back its sign before 10 is added.
  ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &info));
  EXPECT_EQ(0, info.nMin);
  EXPECT_EQ(20, info.nMax);
  EXPECT_EQ(static_cast<int>(static_cast<int16_t>(Working(460))) + 10, info.nPos);
  struct Step {
    uint32_t direction;
    WORD code;
    WORD position;
    int32_t expected;
  };
  // Each step starts from the result of the one before. In direction 0 position 5 means 5 - 10 =
  // -5, line up adds 1 for -4, page down takes 5 for -9, and the bottom is -10. Direction 1 turns
  // the signs around: from 10, line up gives 9 and page up 4. The last step asks for -15 and stays
  // at -10.
  const Step steps[] = {
      {0, SB_THUMBPOSITION, 5, -5}, {0, SB_LINEUP, 0, -4},  {0, SB_PAGEDOWN, 0, -9}, {0, SB_BOTTOM, 0, -10},
      {0, SB_TOP, 0, 10},           {1, SB_LINEUP, 0, 9},   {1, SB_PAGEUP, 0, 4},    {1, SB_TOP, 0, -10},
      {0, SB_PAGEDOWN, 0, -10},
  };
  for (const Step& s : steps) {
    g_scrollDesc.direction = s.direction;
    SendMessageW(page, WM_HSCROLL, MAKEWPARAM(s.code, s.position), static_cast<LPARAM>(bar));
    EXPECT_EQ(s.expected, static_cast<int16_t>(Working(460))) << s.code << " " << s.direction;
  }
  // SB_ENDSCROLL carries no movement. The comparison accepts any answer except 1.
  EXPECT_EQ(0, SendMessageW(page, WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), static_cast<LPARAM>(bar)) == 1 ? 1 : 0);
}

TEST_F(EngineTest, UpDownStepsInThirtyTwoBits) {
  const HWND page = ShownPage();
  const HWND spin = GetDlgItem(page, kSpin), edit = GetDlgItem(page, kNumber);
  // The message has room for 16 bits, so 70001 travels as 4465; the full position is set in the
  // control first, where the engine can read it with 32 bits. Setting it after the message would
  // test the cut value.
  auto step = [&](int position) {
    SendMessageW(spin, UDM_SETPOS32, 0, position);
    SendMessageW(page, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position & 0xFFFF), static_cast<LPARAM>(spin));
  };
  // A position beyond 16 bits steps right.
  Set(sheet_->working.devmode, 1825, 70000);
  // Set writes past the controls, so the page is activated again to make it show the new value
  // before the step.
  Notify(page, PSN_SETACTIVE);
  EXPECT_EQ(u"70000", Text(edit));
  step(70001);
  EXPECT_EQ(70001u, Working(1825));
  EXPECT_EQ(u"70001", Text(edit));
  // At the upper bound the position stays; what the user typed moves.
  Set(sheet_->working.devmode, 1825, 100000);
  Notify(page, PSN_SETACTIVE);
  // The control is already at its upper bound of 100000, so its position cannot tell that the
  // arrow was pressed. The typed text differs from the setting, and the step counts from there:
  // 99990 + 1 = 99991.
  SetWindowTextW(edit, u"99990");
  step(100000);
  EXPECT_EQ(99991u, Working(1825));
  // Nothing typed and no move: nothing written.
  Notify(page, PSN_SETACTIVE);
  g_refreshes = 0;
  step(static_cast<int>(Working(1825)));
  EXPECT_EQ(0, g_refreshes);
  // A step past the range is kept within it.
  SetWindowTextW(edit, u"100000");
  // The field says 100000 while the setting is 99999, so one step up would give 100001; the range
  // set in kRanges holds it at 100000.
  Set(sheet_->working.devmode, 1825, 99999);
  step(100000);
  EXPECT_EQ(100000u, Working(1825));
}

TEST_F(EngineTest, AnInvalidNumberAtTheLargestBoundGivesTheRangeMessage) {
  const HWND sub = CreateDialogParamW(sys_GetResourceModule(), MAKEINTRESOURCEW(9003), frame_, SubProc,
                                      reinterpret_cast<LPARAM>(sheet_));
  ASSERT_NE(0u, sub);
  made_.push_back(sub);
  SetWindowTextW(GetDlgItem(sub, kSubEdit), u"12x");
  WND_PumpMessages();  // the margin check's message
  MSGB_Clear();
  const uint32_t before = Working(1826);
  // The sub-dialog's OK commits its group.
  CTLCALLCTX context{};
  // Built by hand with the commit event, because the test dispatches to the sub-dialog's group
  // itself instead of pressing OK.
  CTX_InitCallCtx(&context, sub, nullptr, kSubGroup, kCtlCommit, kUiDlgSubDialog);
  const CTLENTRY* entries = nullptr;
  uint32_t count = 0;
  ASSERT_NE(0, CTX_GroupEntries(sub, kSubGroup, &entries, &count));
  EXPECT_EQ(1, CTL_DispatchGroup(&context, kCtlCommit, 0, 0, entries, count, 0)) << "the sub-dialog stays";
  // No number lies past 2147483647: the box says so, nothing is written.
  const auto boxes = MSGB_Shown();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::u16string::npos, boxes[0].text.find(u"2147483647"));
  // 0xF0 keeps the part of the box type that holds the icon; the buttons are in the bits below it.
  EXPECT_EQ(MB_ICONWARNING, boxes[0].type & 0xF0);
  EXPECT_EQ(before, Working(1826));
  Close(sub);
}

TEST_F(EngineTest, TheRangeMessageShowsOnceAtATime) {
  const HWND page = ShownPage();
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, page, nullptr, kPageGroup, WM_COMMAND, kUiDlgPage);
  const CTLENTRY* entry = CTX_FindCtl(page, kPageGroup, kText);
  ASSERT_NE(nullptr, entry);
  // Passed in place of the field's own description, so the message is built from string 425 while
  // the title "Job name" still comes from the entry.
  const EDITDESC wide{0, 31, {{nullptr, nullptr, nullptr, nullptr}, 425}, {0, 0}, 0xFFFF, nullptr};
  MSGB_Clear();
  CTL_EditRangeMessage(&context, entry, &wide);
  ASSERT_EQ(1u, MSGB_Shown().size());
  const std::u16string text = MSGB_Shown()[0].text;
  EXPECT_EQ(0u, text.find(u"Job name must be ")) << std::string(text.begin(), text.end());
  auto* record = static_cast<EDITRECORD*>(CTX_FindAux(kAuxEdit, page, kText, page));
  ASSERT_NE(nullptr, record);
  // Marks a message as already open for this field. A second call must then show nothing, which
  // keeps one bad input from stacking boxes. The mark is taken off again before the page closes.
  record->messageBusy = 1;
  CTL_EditRangeMessage(&context, entry, &wide);
  EXPECT_EQ(1u, MSGB_Shown().size()) << "not while one shows";
  record->messageBusy = 0;
}

TEST_F(EngineTest, ListBoxKeys) {
  const HWND page = ShownPage();
  const HWND rows = GetDlgItem(page, kRows);
  SendMessageW(rows, LB_SETCURSEL, 1, 0);
  // Tries every key code below 128. For WM_VKEYTOITEM, -2 says the page has dealt with the key and
  // -1 leaves it to the list box; the handled ones run from VK_SPACE (0x20) to VK_DOWN (0x28), so
  // paging, Home, End and the arrows are among them.
  for (UINT key = 0; key < 128; ++key) {
    const LRESULT answer = SendMessageW(page, WM_VKEYTOITEM, MAKEWPARAM(key, 1), static_cast<LPARAM>(rows));
    const bool handled = key >= VK_SPACE && key <= VK_DOWN;
    EXPECT_EQ(handled ? -2 : -1, answer) << key;
  }
  // Combo boxes leave keys to themselves.
  EXPECT_EQ(-2, SendMessageW(page, WM_VKEYTOITEM, VK_HOME, static_cast<LPARAM>(GetDlgItem(page, kCombo))));
}

TEST_F(EngineTest, StatesShapeTheLists) {
  const HWND page = ShownPage();
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, page, nullptr, kPageGroup, kCtlRefresh, kUiDlgPage);
  const CTLENTRY* rows = CTX_FindCtl(page, kPageGroup, kRows);
  const CTLENTRY* combo = CTX_FindCtl(page, kPageGroup, kCombo);
  // Every item hidden: the single row of string 391.
  for (const CTLITEM& item : kRowItems) CTX_SetGroupValue(page, item.id, 6);
  // With its three settings in state 6, the list box has nothing to show and falls back to one
  // row, "(none)", instead of standing empty.
  CTL_RefillList(&context, rows, &kRowsDesc, 0, 1, 1);
  const HWND list = GetDlgItem(page, kRows);
  ASSERT_EQ(1, SendMessageW(list, LB_GETCOUNT, 0, 0));
  EXPECT_EQ(u"(none)", ListRow(list, 0));
  // A list box in state 6: hidden, nothing selected, no row data.
  static const LISTDESC boxOfOptions{kListOptionRows, kListShowValue, 0, kListCheckMarks, nullptr, nullptr, nullptr};
  // Uses the window of the list box for another entry, so that it shows the options of setting 453
  // rather than one row per setting.
  const CTLENTRY optionBox{kRows, 1, k453, kCtlItemList, nullptr, &boxOfOptions, kUiNone, kUiNone, nullptr};
  (void)combo;
  CTX_SetGroupValue(page, 453, 6);
  CTX_SetCurItem(page, &optionBox, 0);
  CTL_RefillList(&context, &optionBox, &boxOfOptions, 0, 1, 1);
  EXPECT_FALSE(IsWindowVisible(list));
  EXPECT_EQ(LB_ERR, SendMessageW(list, LB_GETCURSEL, 0, 0));
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  EXPECT_GT(count, 0);
  // The rows stay although the list is hidden, and each must carry 0, so no icon from an earlier
  // fill is left behind in the row data.
  for (LRESULT r = 0; r < count; ++r) EXPECT_EQ(0, SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(r), 0));
}

// ---- painting -----------------------------------------------------------------------------

uint32_t Rgb(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

// A 32-bit top-down picture selected into a memory context, for painting.
struct Picture {
  Picture(int width, int height) : dc(CreateCompatibleDC(0)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height stores the top row first, so pixel (x, y) is at y * width + x. With a
    // positive height the rows would be upside down and the checks would look at the wrong ones.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, 0, 0);
    bits = static_cast<const uint32_t*>(pixels);
    old = SelectObject(dc, bitmap);
  }
  ~Picture() {
    // The bitmap must leave the device context before it can be deleted, so the object found there
    // at the start is selected back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap = 0;
  HGDIOBJ old = 0;
  // Points into the bitmap's own memory: never freed separately, and no longer valid once the
  // Picture is gone.
  const uint32_t* bits = nullptr;
};

TEST_F(EngineTest, APaintedListShowsRowColoursIconsAndSwatches) {
  const HWND page = ShownPage();
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, page, nullptr, kPageGroup, WM_DRAWITEM, kUiDlgPage);
  const HWND list = GetDlgItem(page, kRows);
  // Rows painted by the engine into a 200 x 45 picture: a selected, a
  // disabled and a normal row, with an icon and a swatch.
  const HICON icon = UTL_LoadIcon(kIconCheckOn);
  ASSERT_NE(0u, icon);
  const Picture picture(200, 45);
  ASSERT_NE(0u, picture.bitmap);
  const HDC dc = picture.dc;
  static const LISTDESC marks{kListOptionRows, kListShowValue, 0, kListCheckMarks, nullptr, nullptr, nullptr};
  static const LISTDESC swatches{kListOptionRows, kListShowValue, 0, kListSwatch, nullptr, nullptr, nullptr};
  // Each rectangle is 15 pixels high, so the rows' middle lines are 7, 22 and 37, the y values
  // checked below.
  const DRAWITEMSTRUCT selected{ODT_LISTBOX, kRows, 0, ODA_DRAWENTIRE, ODS_SELECTED, list, dc, {0, 0, 200, 15}, icon};
  const DRAWITEMSTRUCT disabled{ODT_LISTBOX, kRows, 1, ODA_DRAWENTIRE, ODS_DISABLED, list, dc, {0, 15, 200, 30}, 0};
  const DRAWITEMSTRUCT normal{ODT_LISTBOX, kRows, 2, ODA_DRAWENTIRE, 0, list, dc, {0, 30, 200, 45}, RGB(255, 0, 0)};
  const CTLENTRY* entry = CTX_FindCtl(page, kPageGroup, kRows);
  EXPECT_EQ(1, CTL_DrawListItem(&context, entry, &marks, &selected, 0, nullptr, u"Sel", icon));
  EXPECT_EQ(1, CTL_DrawListItem(&context, entry, &marks, &disabled, 0, nullptr, u"Off", 0));
  EXPECT_EQ(1, CTL_DrawListItem(&context, entry, &swatches, &normal, 0, nullptr, u"Red", RGB(255, 0, 0)));
  // A request for the focus alone answers 0 and must not paint. It uses the rectangle of the third
  // row, so a wrong "x" drawn there would spoil the checks that follow.
  const DRAWITEMSTRUCT focusOnly{ODT_LISTBOX, kRows, 2, ODA_FOCUS, 0, list, dc, {0, 30, 200, 45}, 0};
  EXPECT_EQ(0, CTL_DrawListItem(&context, entry, &marks, &focusOnly, 0, nullptr, u"x", 0));
  const uint32_t* px = picture.bits;
  // Drops the top byte, which holds no colour. Pixels are 0xRRGGBB while a COLORREF is 0xBBGGRR,
  // so Rgb swaps red and blue: RGB(255, 0, 0) is 0x0000FF and appears as 0xFF0000.
  auto at = [&](int x, int y) { return px[y * 200 + x] & 0xFFFFFFu; };
  // Backgrounds at the right end of each row.
  EXPECT_EQ(Rgb(GetSysColor(COLOR_HIGHLIGHT)), at(190, 7));
  EXPECT_EQ(Rgb(GetSysColor(COLOR_WINDOW)), at(190, 22));
  EXPECT_EQ(Rgb(GetSysColor(COLOR_WINDOW)), at(190, 37));
  // The check-mark icon sits at the row's left edge: not the background.
  EXPECT_NE(Rgb(GetSysColor(COLOR_HIGHLIGHT)), at(8, 7));
  // The swatch: a black frame around the colour.
  EXPECT_EQ(0x000000u, at(2, 37));
  EXPECT_EQ(0xFF0000u, at(6, 37));
  // Text starts 20 pixels in after an icon or swatch: nothing before it.
  bool ink = false;
  // Columns 17 and 18 lie between the swatch and the text at 20 and must have the window's
  // background colour.
  for (int x = 17; x < 19; ++x) ink = ink || at(x, 37) != Rgb(GetSysColor(COLOR_WINDOW));
  EXPECT_FALSE(ink);
  DestroyIcon(icon);
}

TEST_F(EngineTest, AnOptionRowIsPaintedAsTheStandardRowOfItsName) {
  const HWND page = ShownPage();
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, page, nullptr, kPageGroup, WM_DRAWITEM, kUiDlgPage);
  const CTLENTRY* combo = CTX_FindCtl(page, kPageGroup, kCombo);
  const DDD_OPTION_LIST* options = CTX_CurOptionList(page, combo);
  ASSERT_NE(nullptr, options);
  ASSERT_GT(options->count, 1u);
  const HWND window = GetDlgItem(page, kCombo);
  // Two pictures of one row: the option drawn by number, and the same row
  // drawn by the standard painter with the option's name.
  auto paint = [&](bool byOption, std::vector<uint32_t>* out) {
    const Picture picture(200, 15);
    const DRAWITEMSTRUCT row{ODT_COMBOBOX, kCombo, 0, ODA_DRAWENTIRE, ODS_SELECTED, window, picture.dc, {0, 0, 200, 15},
                             0};
    const auto data = static_cast<uintptr_t>(SendMessageW(window, CB_GETITEMDATA, 0, 0));
    const int drawn = byOption ? CTL_DrawOption(&context, combo, &row, 1, 0)
                               : CTL_DrawListItem(&context, combo, &kComboDesc, &row, 1, nullptr,
                                                  options->entries[1].name, data);
    out->assign(picture.bits, picture.bits + 200 * 15);
    return drawn;
  };
  std::vector<uint32_t> byOption, byName;
  ASSERT_EQ(1, paint(true, &byOption));
  ASSERT_EQ(1, paint(false, &byName));
  EXPECT_EQ(byName, byOption);
  const DRAWITEMSTRUCT none{};
  // Option numbers start at 0, so count is the first one that does not exist.
  EXPECT_EQ(0, CTL_DrawOption(&context, combo, &none, options->count, 0)) << "past the options";
  EXPECT_EQ(0, CTL_DrawOption(&context, combo, nullptr, 0, 0));
}

// An icon of 32 by 32 at a depth, opaque over columns 0..reach-1, each
// column its own colour; its picture is read back at 32 bits.
HICON MakeIcon(int bits, int reach) {
  // Builds the bytes of an icon resource in their fixed order: header, colour table, picture,
  // mask. Rows of the picture are filled up to whole 4 bytes, so a row takes 16 bytes at 4 bits
  // and 96 at 24 bits.
  std::vector<uint8_t> packed;
  const int stride = ((32 * bits + 31) / 32) * 4;
  // The height is 64 for a 32 by 32 icon because an icon's header counts the picture and the mask
  // together.
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), 32, 64, 1, static_cast<uint16_t>(bits), BI_RGB, 0, 0, 0, 0, 0};
  const int colours = bits <= 8 ? 1 << bits : 0;
  h.biClrUsed = static_cast<DWORD>(colours);
  packed.resize(sizeof h);
  std::memcpy(packed.data(), &h, sizeof h);
  for (int i = 0; i < colours; ++i) {
    const uint8_t quad[4] = {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                             0};
    packed.insert(packed.end(), quad, quad + 4);
  }
  for (int y = 0; y < 32; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int x = 0; x < 32; ++x) {
      const int index = (x + y) % (colours != 0 ? colours : 256);
      switch (bits) {
        // Two pixels share a byte at this depth, and the left one is in the upper half: pixel 0 is
        // shifted by 4, pixel 1 is not.
        case 4: row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(index << (x % 2 == 0 ? 4 : 0)); break;
        case 8: row[static_cast<size_t>(x)] = static_cast<uint8_t>(index); break;
        case 24:
          row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(x * 8);
          row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(y * 8);
          row[static_cast<size_t>(x) * 3 + 2] = 0x40;
          break;
        default:
          row[static_cast<size_t>(x) * 4] = static_cast<uint8_t>(x * 8);
          row[static_cast<size_t>(x) * 4 + 1] = static_cast<uint8_t>(y * 8);
          row[static_cast<size_t>(x) * 4 + 2] = 0x80;
          break;
      }
    }
    packed.insert(packed.end(), row.begin(), row.end());
  }
  // The mask, bottom row first: opaque to the reach in the top 16 rows,
  // where the scan for the shift looks at bytes 2 and 3.
  for (int y = 0; y < 32; ++y) {
    // A set bit is transparent and column 0 is the highest bit. A reach of 12 clears the top 12
    // bits and leaves 0x000FFFFF. The bytes go out highest first, as a mask row is read from left
    // to right.
    uint32_t mask = 0xFFFFFFFFu;
    for (int x = 0; x < reach && y >= 16; ++x) mask &= ~(1u << (31 - x));
    const uint8_t bytes[4] = {static_cast<uint8_t>(mask >> 24), static_cast<uint8_t>(mask >> 16),
                              static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask)};
    packed.insert(packed.end(), bytes, bytes + 4);
  }
  HICON icon = 0;
  dmd_CreateIconFromBytes(packed.data(), packed.size(), &icon, nullptr);
  return icon;
}

// The icon's picture at 32 bits and its mask as bits, top row first.
void ReadIcon(HICON icon, std::vector<uint32_t>* colour, std::vector<uint32_t>* mask) {
  // GetIconInfo hands out two bitmaps that belong to the caller, so both are deleted at the end.
  ICONINFO info{};
  ASSERT_NE(0, GetIconInfo(icon, &info));
  // Has room for two colours because reading a 1-bit bitmap also writes its two-entry colour
  // table, and a plain BITMAPINFO ends after the first.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } layout{};
  const HDC dc = CreateCompatibleDC(0);
  colour->assign(32 * 32, 0);
  layout.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  EXPECT_EQ(32, GetDIBits(dc, info.hbmColor, 0, 32, colour->data(), reinterpret_cast<BITMAPINFO*>(&layout), 0));
  std::vector<uint8_t> bits(32 * 4);
  layout = {};
  layout.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 32, -32, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
  EXPECT_EQ(32, GetDIBits(dc, info.hbmMask, 0, 32, bits.data(), reinterpret_cast<BITMAPINFO*>(&layout), 0));
  mask->assign(32, 0);
  // Joins the four bytes with the first one highest, so column x is bit 31 - x, as the mirror test
  // expects.
  for (int y = 0; y < 32; ++y)
    (*mask)[static_cast<size_t>(y)] = static_cast<uint32_t>(bits[y * 4]) << 24 | bits[y * 4 + 1] << 16 |
                                      bits[y * 4 + 2] << 8 | bits[y * 4 + 3];
  DeleteDC(dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

TEST_F(EngineTest, MirroredIconsKeepTheirPicturesAtEveryDepth) {
  // The shift is the number of empty columns on the right in whole bytes: a reach of 12 leaves 20
  // columns, so 16; a reach of 20 leaves 12, so 8; a full icon has none.
  struct Case {
    int reach, shift;
  };
  for (int bits : {4, 8, 24, 32}) {
    for (const Case c : {Case{32, 0}, Case{12, 16}, Case{20, 8}}) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, opaque to " << c.reach);
      const HICON source = MakeIcon(bits, c.reach);
      ASSERT_NE(0u, source);
      const HICON mirrored = CTL_MirrorIcon(source);
      ASSERT_NE(0u, mirrored);
      std::vector<uint32_t> from, fromMask, to, toMask;
      ReadIcon(source, &from, &fromMask);
      ReadIcon(mirrored, &to, &toMask);
      const int width = 32 - c.shift;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          const bool opaque = (toMask[static_cast<size_t>(y)] >> (31 - x) & 1) == 0;
          if (x >= width) {
            EXPECT_FALSE(opaque) << x << "," << y;
            continue;
          }
          // The picture turns around within the remaining width, not within 32. With a shift of
          // 16, column 0 takes column 15 and column 15 takes column 0, and the columns from 16 on
          // must be transparent.
          const int mirror = width - 1 - x;
          EXPECT_EQ((fromMask[static_cast<size_t>(y)] >> (31 - mirror) & 1) == 0, opaque) << x << "," << y;
          EXPECT_EQ(from[static_cast<size_t>(y) * 32 + mirror] & 0xFFFFFF, to[static_cast<size_t>(y) * 32 + x] & 0xFFFFFF)
              << x << "," << y;
        }
      }
      DestroyIcon(source);
      DestroyIcon(mirrored);
    }
  }
  EXPECT_EQ(0u, CTL_MirrorIcon(0));
}

// ---- help ---------------------------------------------------------------------------------

TEST_F(EngineTest, HelpGoesWhereTheFileTypeSays) {
  const HWND page = ShownPage();
  const HWND combo = GetDlgItem(page, kCombo), check = GetDlgItem(page, kCheck);
  EnableWindow(check, 0);
  // WM_CONTEXTMENU carries a point on the screen, and GetWindowRect answers in screen coordinates,
  // so no conversion is needed.
  auto centre = [&](HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  struct Request {
    const char* name;
    UINT message;
    HWND control;
    uint32_t helpId;
  };
  const Request requests[] = {
      {"PSN_HELP", WM_NOTIFY, 0, 9999},
      {"WM_HELP", WM_HELP, combo, 5001},
      {"WM_CONTEXTMENU enabled", WM_CONTEXTMENU, combo, 5001},
      {"WM_CONTEXTMENU disabled", WM_CONTEXTMENU, check, 5008},
  };
  for (const char16_t* file : {u"/help/Vor.hlp", u"/help/Vor.chm", u"/help/Vor.txt", u""}) {
    std::u16string path = file;
    // The whole path is cleared first, so the copied characters, which bring no closing zero, are
    // followed by one and nothing is left of a longer path.
    std::memset(session_.helpPath, 0, sizeof session_.helpPath);
    std::memcpy(session_.helpPath, path.data(), path.size() * sizeof(char16_t));
    const bool hlp = path.find(u".hlp") != std::u16string::npos, chm = path.find(u".chm") != std::u16string::npos;
    for (const Request& r : requests) {
      SCOPED_TRACE(::testing::Message() << std::string(path.begin(), path.end()) << " " << r.name);
      WND_ClearHelp();
      if (r.message == WM_NOTIFY) {
        Notify(page, PSN_HELP);
      } else if (r.message == WM_HELP) {
        HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(r.control), r.control, 0, {0, 0}};
        SendMessageW(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      } else {
        SendMessageW(page, WM_CONTEXTMENU, static_cast<WPARAM>(r.control), centre(r.control));
      }
      const auto shown = WND_HelpRequests();
      // For a file that is neither .hlp nor .chm, or no file, the request must end without opening
      // a viewer.
      if (!hlp && !chm) {
        EXPECT_TRUE(shown.empty());
        continue;
      }
      ASSERT_EQ(1u, shown.size());
      EXPECT_EQ(path, shown[0].file);
      if (chm) {
        EXPECT_EQ("htmlhelp", shown[0].viewer);
        EXPECT_EQ(HH_HELP_CONTEXT, shown[0].command);
        EXPECT_EQ(r.helpId, shown[0].data);
        continue;
      }
      EXPECT_EQ("winhelp", shown[0].viewer);
      // With a .hlp file each way of asking has its own command: the page's Help button asks for
      // one topic by number, the other two hand over a table of controls.
      const UINT command = r.message == WM_NOTIFY ? HELP_CONTEXT : r.message == WM_HELP ? HELP_WM_HELP : HELP_CONTEXTMENU;
      EXPECT_EQ(command, shown[0].command);
      if (r.message == WM_NOTIFY) {
        EXPECT_EQ(9999u, shown[0].data);
      } else {
        // The whole table of the page goes along, two pairs without the closing zeros. Its first
        // pair is the combo's, whichever control was asked about.
        ASSERT_EQ(2u, shown[0].ids.size());
        EXPECT_EQ(5001u, shown[0].ids[0].second);
      }
    }
    WND_ClearHelp();
    // Destroying a page must close the viewer of a .hlp file with HELP_QUIT, while the other file
    // types send nothing. DestroyWindow is called directly, so no notification comes before it.
    const HWND other = MakePage(9002, SecondProc);
    DestroyWindow(other);
    const auto closing = WND_HelpRequests();
    EXPECT_EQ(hlp ? 1u : 0u, closing.size());
    if (hlp) {
      EXPECT_EQ(HELP_QUIT, closing[0].command);
    }
  }
}

// ---- labels, permission, the margin warning ------------------------------------------------

TEST_F(EngineTest, LabelTextsTakeTheirMnemonics) {
  struct Case {
    const char16_t* title;
    int32_t stringId, suffixId;
    const char16_t* extra;
    size_t chars;
    const char16_t* expected;
  };
  // The string given by stringId supplies the letter to mark: h is found in "Job handling" and, as
  // a capital, in "HOLD", but not in "Copies", which stays unmarked. With 9902 the addition
  // "(set)" follows the title, then the extra text, then the colon. A buffer of 5 characters holds
  // four and the closing zero, so "Copi".
  const Case cases[] = {
      {u"Job handling", 9901, 466, nullptr, 64, u"Job &handling:"},
      {u"HOLD", 9901, kUiNone, nullptr, 64, u"&HOLD"},
      {u"Copies", 9901, 466, nullptr, 64, u"Copies:"},
      {u"Copies", 9902, 466, u"!", 64, u"Copies (set)!:"},
      {u"Copies", 9902, 466, nullptr, 5, u"Copi"},
      {u"Copies", kUiNone, kUiNone, nullptr, 64, u"Copies"},
  };
  for (const Case& c : cases) {
    char16_t text[64];
    // Fills the buffer with a pattern, so a write beyond the given size shows: the character at
    // index c.chars must still be 0x5555.
    std::memset(text, 0x55, sizeof text);
    ASSERT_EQ(1, DLG_BuildLabelText(nullptr, text, c.chars, c.title, c.stringId, c.suffixId, c.extra));
    EXPECT_EQ(std::u16string(c.expected), text);
    if (c.chars < 64) {
      EXPECT_EQ(0x5555, text[c.chars]) << "nothing past the buffer";
    }
  }
}

TEST_F(EngineTest, WithoutPermissionControlsAreLocked) {
  // Taken away before the page is made, so its controls are set up and activated without
  // permission.
  session_.permission = 0;
  const HWND page = ShownPage();
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kCombo)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kCheck)));
  // The label of a control without option flags is shown disabled.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kComboLabel)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, kComboLabel)));
}

TEST_F(EngineTest, TheMarginWarningComesOnceAfterThePageShows) {
  // The sheet model's defaults leave the margin check something to tell.
  MSGB_Clear();
  // MakePage and not ShownPage, which would pump the message and clear the box this test waits
  // for. Until the messages are pumped, the text waits in session_.marginMessage.
  const HWND page = MakePage(9001, PageProc);
  ASSERT_NE(0u, page);
  Notify(page, PSN_SETACTIVE);
  EXPECT_TRUE(MSGB_Shown().empty()) << "not before the page shows";
  ASSERT_NE(nullptr, session_.marginMessage);
  WND_PumpMessages();
  ASSERT_FALSE(MSGB_Shown().empty());
  EXPECT_FALSE(MSGB_Shown()[0].text.empty());
  EXPECT_EQ(u"Settings Conflict", MSGB_Shown()[0].caption);
  EXPECT_EQ(MB_ICONWARNING, MSGB_Shown()[0].type & 0xF0);
  const size_t shown = MSGB_Shown().size();
  const HWND second = MakePage(9002, SecondProc);
  ASSERT_NE(0u, second);
  // The second page gets the same chance to show a box, so an unchanged count means the session
  // tells its warning a single time.
  WND_PumpMessages();
  EXPECT_EQ(shown, MSGB_Shown().size()) << "once per session";
}

// ---- the map ------------------------------------------------------------------------------

TEST(DialogMapTest, MessagesFindTheirSlots) {
  struct Case {
    UINT message;
    UINT code;
    int slot;  // -1: not in the map
  };
  const Case cases[] = {
      {WM_COMMAND, 0, 0},       {WM_INITDIALOG, 0, 1},    {WM_NOTIFY, PSN_SETACTIVE, 2}, {WM_NOTIFY, PSN_APPLY, 5},
      {WM_NOTIFY, TCN_SELCHANGE, 7}, {WM_NOTIFY, static_cast<UINT>(-520), -1}, {WM_DESTROY, 0, 21},
      {kCtlStepOption, 0, 26},  {WM_CTLCOLORLISTBOX, 0, 30}, {WM_TIMER, 0, -1},
  };
  for (const Case& c : cases) {
    // Every case passes a notification header, but its code decides only for WM_NOTIFY; for the
    // other messages the slot follows from the message number.
    NMHDR header{0, 0, c.code};
    uint16_t slot = 0xFFFF;
    EXPECT_EQ(c.slot >= 0 ? 1 : 0, DLG_MessageSlot(&slot, c.message, reinterpret_cast<LPARAM>(&header))) << c.message;
    if (c.slot >= 0) {
      EXPECT_EQ(c.slot, slot) << c.message;
    }
  }
  // A slot without a handler, a kind outside 1, 3 and 4: no answer.
  DLGSLOTPROC handler = nullptr;
  uint16_t slot = 0;
  NMHDR tab{0, 0, TCN_SELCHANGE};
  // The answer 1 with a null handler means the message is in the map but has nothing to call, so a
  // caller must check the handler as well as the answer.
  ASSERT_EQ(1, DLG_LookupHandler(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tab), kUiDlgPage, &handler, &slot));
  EXPECT_EQ(nullptr, handler);
  EXPECT_EQ(0, DLG_LookupHandler(WM_COMMAND, 0, 0, 2, &handler, &slot));
  ASSERT_EQ(1, DLG_LookupHandler(WM_DESTROY, 0, 0, kUiDlgSubDialog, &handler, &slot));
  EXPECT_EQ(DLG_OnDestroySubDialog, handler) << "sub-dialogs close no help, but free their records";
  // A procedure's own handler replaces one slot only.
  ASSERT_EQ(1, DLG_LookupHandler(WM_COMMAND, 0, 0, kUiDlgPage, &handler, &slot));
  // A replacement takes effect when its slot is the one just found. WM_COMMAND is slot 0, so one
  // meant for slot 7 changes nothing, the same one for slot 0 does, and 31 is refused with 0.
  EXPECT_EQ(1, DLG_PickSlotProc(DLG_OnCtlColor, 7, &handler, &slot));
  EXPECT_EQ(DLG_OnPageCommand, handler);
  EXPECT_EQ(1, DLG_PickSlotProc(DLG_OnCtlColor, 0, &handler, &slot));
  EXPECT_EQ(DLG_OnCtlColor, handler);
  EXPECT_EQ(0, DLG_PickSlotProc(DLG_OnCtlColor, 31, &handler, &slot));
  // Kinds 0 and 3 have no handler of their own.
  EXPECT_EQ(nullptr, CTL_DefaultHandler(kCtlGroup));
  EXPECT_EQ(nullptr, CTL_DefaultHandler(kCtlOwnerDraw));
  EXPECT_EQ(CTL_ListProc, CTL_DefaultHandler(kCtlList));
  EXPECT_EQ(CTL_StateTextProc, CTL_DefaultHandler(kCtlStateText));
}

// 2526 stops at the first answer that differs; other events reach every
// entry and the last differing answer wins.
int g_calls = 0;
// Counts the call and gives an answer of its own, so the test can tell both how far a dispatch
// went and whose answer came back.
int AnswerTwo(CTLCALLCTX*, UINT, WPARAM, LPARAM) { return ++g_calls, 2; }
int AnswerThree(CTLCALLCTX*, UINT, WPARAM, LPARAM) { return ++g_calls, 3; }

TEST(DialogMapTest, DispatchStopsOnlyForACommit) {
  const CTLENTRY entries[] = {
      {1, 0, nullptr, kCtlGroup, AnswerTwo, nullptr, kUiNone, kUiNone, nullptr},
      {2, 0, nullptr, kCtlOwnerDraw, nullptr, nullptr, kUiNone, kUiNone, nullptr},
      {3, 0, nullptr, kCtlGroup, AnswerThree, nullptr, kUiNone, kUiNone, nullptr},
  };
  CTLCALLCTX context{};
  g_calls = 0;
  // The refresh reaches both handlers, 2 and then 3, and the later answer wins. The commit further
  // down ends at the first 2, so a refused field keeps the ones after it from being committed.
  EXPECT_EQ(3, CTL_DispatchGroup(&context, kCtlRefresh, 0, 0, entries, 3, 0));
  EXPECT_EQ(2, g_calls) << "the entry without a handler is skipped";
  g_calls = 0;
  EXPECT_EQ(2, CTL_DispatchGroup(&context, kCtlCommit, 0, 0, entries, 3, 0));
  EXPECT_EQ(1, g_calls);
  EXPECT_EQ(kCtlCommit, context.event);
}

}  // namespace
