// The saved-settings dialogs and the selector over the sheet model (its
// presets are entries 1, 3 and 4), on a test page of their own that holds
// page 1's selector and its two buttons, driven as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/comdlg/CommDlg.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/profile/Profile.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/Paint.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DMD_PaperResolve.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/USR_Stamp.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Util.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/DLG_SubDialog.h"
#include "ui/pages/FAV_Dialogs.h"
#include "ui/pages/FAV_File.h"
#include "ui/pages/FAV_Selector.h"
#include "ui/pages/SUM_Summary.h"
#include "ui/tests/UI_TestResources.h"
#include "ui/tests/UI_TestSession.h"

namespace {

// Works the save dialog 929, the manage dialog 930 and the selector by sending the messages a
// user's clicks cause, then checks the store, the shared state, the working settings and the
// message boxes shown. SavedSettings builds the session, sheet and page over the model, and
// subclasses change the model's text through Variant. A dialog is worked from inside: a test
// queues a step, and the click that opens the dialog makes Drive run it. The step must be queued
// before that click and must close the dialog, since the click returns only afterwards.
std::string g_resources;
constexpr int32_t kPageGroup = 30;

const DLGDEF kSaveDlg{929, DLG_Proc929, kFavSaveGroup, kUiNone, 0, nullptr, 0};
const DLGDEF kManageDlg{930, DLG_Proc930, kFavManageGroup, kUiNone, 0, nullptr, 0};
const SUBDLGDATA kSaveData{&kSaveDlg, 0, 0};
const SUBDLGDATA kManageData{&kManageDlg, 0, 0};
const SUBDLGREC kOpenSave{kSubModal, &kSaveData, 0};
const SUBDLGREC kOpenManage{kSubModal, &kManageData, 0};
// Only the selector has a list procedure; the two buttons carry the records that open the save and
// the manage dialog.
const CTLENTRY kPageEntries[] = {
    {kFavSelector, 0, nullptr, kCtlGroup, PG_G1List1013, nullptr, kUiNone, kUiNone, nullptr},
    {1355, 0, nullptr, kCtlButton, nullptr, &kOpenSave, kUiNone, kUiNone, nullptr},
    {1356, 0, nullptr, kCtlButton, nullptr, &kOpenManage, kUiNone, kUiNone, nullptr},
};
// The 3 is the number of entries in kPageEntries and has to follow it.
const CTLGROUP kPageGroupDef{kPageEntries, 3, 9999, nullptr, nullptr, 0};
INT_PTR PageProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kPageGroup, kUiDlgPage); }
const DLGDEF kPageDlg{9301, PageProc, kPageGroup, kUiNone, 0, nullptr, 0};
const PAGEDEF kPageDef{kPageGroup, &kPageGroupDef, &kPageDlg};
// These two register only the dialogs' control groups; the dialogs themselves are reached through
// the buttons' records.
const PAGEDEF kSaveDef{kFavSaveGroup, &kFavSaveGroupDef, nullptr};
const PAGEDEF kManageDef{kFavManageGroup, &kFavManageGroupDef, nullptr};
INT_PTR FrameProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// What the modal driver does in a dialog: a step runs with the dialog.
struct Driving {
  std::vector<std::function<void(HWND)>> steps;
  // The step for the next dialog. Steps are used once and more may be appended later, so one
  // Driving can serve several dialogs in turn.
  size_t next = 0;
  std::vector<UINT> templates;
};
void Drive(HWND dialog, UINT templateId, void* context) {
  auto* d = static_cast<Driving*>(context);
  // Noted even when no step is left, so a test can tell which dialog was opened last.
  d->templates.push_back(templateId);
  // The counter moves on before the step runs, so a dialog opened from within a step would take
  // the following step and not the same one again.
  if (d->next < d->steps.size()) d->steps[d->next++](dialog);
}

// Selects a line of dialog 930's list as a click does.
void PickLine(HWND dialog, int line) {
  const HWND list = GetDlgItem(dialog, kFavList);
  // Setting the selection by message sends no notification to the dialog, so the change a click
  // would report is sent by hand afterwards.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFavList, LBN_SELCHANGE), static_cast<LPARAM>(list));
}

class SavedSettings : public DmdModelFixture {
 public:
  // Pairs of a piece of the model's text and what replaces it. It is called from SetUp and not
  // from a constructor, so an override is reached and may already use dir_.
  virtual DmdReplacements Variant() const { return {}; }
 protected:
  static void SetUpTestSuite() {
    // The page texts and the driver's own are joined into one source and built once for the suite,
    // as the tests only read the result.
    g_resources = UI_BuildTestResources(UI_ReadText(VORRES_SOURCE) + UI_ReadText(PAGES_RES_SOURCE), KRSBUILD_PATH);
    ASSERT_FALSE(g_resources.empty());
  }
  static void TearDownTestSuite() { UI_RemoveTestResources(g_resources); }
  void SetUp() override {
    DmdModelFixture::SetUp();
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    // The loop above has let go of the resource module, and the call below makes the library
    // forget the old folder; both are needed for the next text to come from this folder.
    SYSI_SetModuleDirectory(g_resources);
    sys_ForgetModuleDirectory();
    OpenModel(kSheetModel, Variant());
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    session_.model = model_;
    session_.printer = printer_;
    session_.printerName = const_cast<char16_t*>(u"Printer");
    session_.permission = 1;
    session_.modeWord = kUiModeDocument;
    ASSERT_NE(0, CTX_LoadCapabilities(&session_));
    ASSERT_EQ(1, FAV_CreateState(&session_));
    display_.assign(kDevmodeFullSize, 0);
    // The state only points into display_, so the vector gets its full size first and must not be
    // resized while the state is in use.
    State()->displayDevmode = reinterpret_cast<DRV_DEVMODE*>(display_.data());
    SETSNAPSHOT start{dm(), ps(), 0, nullptr};
    sheet_ = CTX_SheetNew(0, &session_, &start, nullptr);
    ASSERT_NE(nullptr, sheet_);
    // The count must match the length of pages_.
    session_.registry = CTX_GroupRegistryNew(pages_, 3);
    frame_ = WND_CreateDialogWindow(WS_POPUP | WS_VISIBLE, u"Sheet", 0, 0, 700, 600, 0, FrameProc, 0);
    ShowWindow(frame_, SW_SHOW);
    // The shown messages and prepared file names outlive a test, so leftovers would be counted in
    // this one.
    MSGB_Clear();
    CDLG_Reset();
  }
  void TearDown() override {
    // The windows go first because they work on the sheet, then the queued messages, and only then
    // the state, the registry and the sheet are freed. The model is closed last, by the base
    // class.
    if (page_ != 0) DestroyWindow(page_);
    if (frame_ != 0) DestroyWindow(frame_);
    WND_ClearQueue();
    WND_SetModalDriver(nullptr, nullptr);
    FAV_FreeState(&session_);
    if (session_.registry != nullptr) CTX_GroupRegistryFree(session_.registry);
    UTL_PairFree(&session_.marginMessage);
    CTX_SheetFree(&sheet_);
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
    DmdModelFixture::TearDown();
  }
  // Looked up anew on each call, because FAV_StoreLastUsed ends the state and FAV_CreateState
  // makes another; a pointer kept across them would be stale.
  FAV_STATE* State() { return FAV_StateOf(&session_); }
  // Opening the page is what makes the selector read the store, so a test that prepares a store
  // writes it before this call. Save and Command need page_ and come after it.
  HWND Page() {
    page_ = UI_OpenTestPage(frame_, 9301, PageProc, sheet_);
    return page_;
  }
  DRV_DEVMODE* Working() { return sheet_->working.devmode; }
  std::vector<uint16_t> Index() {
    // Only the zeros at the end are dropped below, so a gap in the middle of the index would still
    // show in a comparison.
    std::vector<uint16_t> index(26, 0);  // the presets' 3 and 23
    usr_ReadFavoriteIndex(printer_, model_, index.data(), 26);
    while (!index.empty() && index.back() == 0) index.pop_back();
    return index;
  }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < FAV_EntryCount(State()); ++i) names.emplace_back(FAV_EntryAt(State(), i)->name);
    return names;
  }
  // Reads an entry's stored settings straight from the store, past the dialogs and the state. An
  // entry that cannot be read gives an empty vector.
  std::vector<BYTE> StoredMode(uint16_t number) {
    void* block = nullptr;
    DWORD bytes = 0, type = 0;
    char16_t key[32];
    std::vector<BYTE> out;
    // The key has two digits: entry 5 is "UserSel05", entry 12 "UserSel12".
    const std::string digits = (number < 10 ? "0" : "") + std::to_string(number);
    std::u16string sub = u"Favorite\\UserSel" + std::u16string(digits.begin(), digits.end());
    // The query takes a writable key, so the text is copied with its terminator: 18 characters and
    // one more, within the 32.
    std::memcpy(key, sub.c_str(), (sub.size() + 1) * 2);
    if (usr_QuerySettingValue(model_, printer_, &block, &bytes, &type, key, u"DEVMODE") == 0)
      out.assign(static_cast<BYTE*>(block), static_cast<BYTE*>(block) + bytes);
    // The block is the caller's to free, and this runs whether or not the query succeeded.
    GlobalFree(block);
    return out;
  }
  // Saves the working settings under a name through dialog 929.
  void Save(const char16_t* name, Driving* drive, bool* stayed = nullptr) {
    drive->steps.push_back([name, stayed](HWND dialog) {
      SetDlgItemTextW(dialog, kFavNameCombo, name);
      CTL_Click(GetDlgItem(dialog, kFavOk));
      // Passed only where the save is expected to be refused: the dialog then stays open, and
      // without the Cancel the click that opened it would not return.
      if (stayed != nullptr) {
        *stayed = IsWindow(dialog) != 0 && IsWindowVisible(dialog) != 0;
        CTL_Click(GetDlgItem(dialog, kFavCancel));
      }
    });
    ASSERT_TRUE(CTL_Click(GetDlgItem(page_, 1355)));
  }
  // Sends only the notification. What the combo shows has to be set before, as CB_SETCURSEL does
  // not notify the page.
  void Command(int code) {
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(kFavSelector, code),
                 static_cast<LPARAM>(GetDlgItem(page_, kFavSelector)));
  }

  UISESSION session_{};
  UISHEET* sheet_ = nullptr;
  const PAGEDEF* pages_[3] = {&kPageDef, &kSaveDef, &kManageDef};
  HWND frame_ = 0, page_ = 0;
  std::vector<BYTE> display_;
};

TEST_F(SavedSettings, TheStoreScenarioOfTheTwoDialogs) {
  Page();
  EXPECT_EQ((std::vector<uint16_t>{1, 3, 4}), Index()) << "an empty store gets the presets";
  EXPECT_EQ(26u, State()->entryLimit);
  EXPECT_EQ((std::vector<std::u16string>{u"Booklet", u"Draft", u"Held"}), Names());
  // Taken before any dialog runs, to prove at the end that saving, deleting and storing the
  // last-used settings left the presets alone.
  std::vector<std::vector<BYTE>> presets{StoredMode(1), StoredMode(3), StoredMode(4)};

  Driving drive;
  WND_SetModalDriver(Drive, &drive);
  // A gets number 5, since 2 is kept for the last-used settings and 1, 3 and 4 are presets. B gets
  // 6 and goes in front of it.
  Save(u"A", &drive);
  Save(u"B", &drive);
  EXPECT_EQ((std::vector<uint16_t>{6, 5, 1, 3, 4}), Index()) << "5 and 6, each at position 0";
  EXPECT_EQ((std::vector<std::u16string>{u"B", u"A", u"Booklet", u"Draft", u"Held"}), Names());
  EXPECT_EQ(0u, dma_GetValueAsInt(Working(), ps(), kFavSelectedPosition, DMA_TYPE_BYTE));
  // The entry keeps its number 5 and only moves to the front, so the index goes from 6, 5 to 5, 6.
  Save(u"A", &drive);
  EXPECT_EQ((std::vector<uint16_t>{5, 6, 1, 3, 4}), Index()) << "A again replaces its entry";
  EXPECT_EQ((std::vector<std::u16string>{u"A", u"B", u"Booklet", u"Draft", u"Held"}), Names());

  // The list full: the message, and the dialog stays.
  State()->entryLimit = 5;
  // The limit was just lowered to the five entries already there, two saved and three presets, so
  // a new name finds no room.
  bool stayed = false;
  MSGB_Clear();
  Save(u"C", &drive, &stayed);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(1u, MSGB_Shown().size());
  // The message has to give the limit, not just say that the list is full.
  EXPECT_NE(std::u16string::npos, MSGB_Shown()[0].text.find(u"5"));
  EXPECT_EQ((std::vector<uint16_t>{5, 6, 1, 3, 4}), Index()) << "nothing saved";
  // Back to 3 presets and 23 entries of the user, so that the later steps are not refused as well.
  State()->entryLimit = 26;

  // Delete the selected A in 930, then Cancel: the deletion stays and the
  // selection falls on entry 1.
  dma_SetValueEx(kFavSelectedPosition, Working(), ps(), DMA_TYPE_BYTE, 1, "\0");
  State()->selectedPosition = 0;
  drive.steps.push_back([](HWND dialog) {
    PickLine(dialog, 0);
    EXPECT_EQ(u"A", FAV_DlgText(dialog, kFavNameEdit, 32));
    CTL_Click(GetDlgItem(dialog, kFavDelete));
    CTL_Click(GetDlgItem(dialog, kFavCancel));
  });
  MSGB_Clear();
  ASSERT_TRUE(CTL_Click(GetDlgItem(page_, 1356)));
  EXPECT_EQ(930u, drive.templates.back());
  ASSERT_EQ(1u, MSGB_Shown().size()) << "the delete is confirmed";
  EXPECT_EQ((std::vector<uint16_t>{6, 1, 3, 4}), Index());
  EXPECT_EQ((std::vector<std::u16string>{u"B", u"Booklet", u"Draft", u"Held"}), Names());
  EXPECT_EQ(1, State()->selectedPosition);
  EXPECT_EQ(1u, dma_GetValueAsInt(Working(), ps(), kFavSelectedPosition, DMA_TYPE_BYTE)) << "the line of entry 1";

  // Apply and sheet end: the last-used settings are entry 2, the presets
  // untouched.
  Set(Working(), 12, 4);
  ASSERT_EQ(1, FAV_StoreLastUsed(&session_, Working(), ps(), 1));
  // Storing with these arguments also ends the state, which is why it is created again at the end
  // of the test.
  EXPECT_EQ(nullptr, State());
  const std::vector<BYTE> last = StoredMode(2);
  ASSERT_EQ(kDevmodeFullSize, last.size());
  EXPECT_EQ(4u, Get(reinterpret_cast<DRV_DEVMODE*>(const_cast<BYTE*>(last.data())), 12));
  EXPECT_EQ(presets[0], StoredMode(1));
  EXPECT_EQ(presets[1], StoredMode(3));
  EXPECT_EQ(presets[2], StoredMode(4));
  EXPECT_EQ((std::vector<uint16_t>{6, 1, 3, 4}), Index()) << "2 is never in the index";
  ASSERT_EQ(1, FAV_CreateState(&session_));
}

// The tree's lines, one a line, indented by their depth.
std::vector<std::u16string> TreeLines(HWND tree, HTREEITEM item = 0, int depth = 0) {
  std::vector<std::u16string> lines;
  // Item 0 starts at the tree's first top line; any other item starts at its first child.
  HTREEITEM at = item == 0 ? static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))
                           : static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, item));
  for (; at != 0; at = static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, at))) {
    char16_t text[256] = {};
    TVITEMW get{};
    get.mask = TVIF_TEXT;
    get.hItem = at;
    get.pszText = text;
    get.cchTextMax = 256;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get));
    lines.push_back(std::u16string(static_cast<size_t>(depth) * 2, u' ') + text);
    // The lines below an item follow it directly, two spaces further in, so a heading comes
    // without indent and its settings with two spaces.
    for (const std::u16string& below : TreeLines(tree, at, depth + 1)) lines.push_back(below);
  }
  return lines;
}

// Looks for a part of a line, indent included. That is enough to tell a marked line from a plain
// one: "  Orientation" is not found in "  *Orientation".
bool HasLine(const std::vector<std::u16string>& lines, const std::u16string& part) {
  for (const std::u16string& l : lines)
    if (l.find(part) != std::u16string::npos) return true;
  return false;
}

TEST_F(SavedSettings, TheTreeShowsTheShownEntrysSettings) {
  Page();
  Driving drive;
  WND_SetModalDriver(Drive, &drive);
  std::vector<std::u16string> booklet, draft;
  drive.steps.push_back([&](HWND dialog) {
    for (int line : {0, 1}) {
      PickLine(dialog, line);
      (line == 0 ? booklet : draft) = TreeLines(GetDlgItem(dialog, kFavTree));
    }
    CTL_Click(GetDlgItem(dialog, kFavCancel));
  });
  ASSERT_TRUE(CTL_Click(GetDlgItem(page_, 1356)));
  ASSERT_FALSE(booklet.empty());

  // Draft lays orientation 2 over the defaults: its line is marked, and
  // Booklet's (which leaves it) is not.
  EXPECT_TRUE(HasLine(booklet, u"  Orientation : Portrait"));
  EXPECT_FALSE(HasLine(booklet, u"*Orientation"));
  EXPECT_TRUE(HasLine(draft, u"  *Orientation : "));
  // Headings whose lines the model does not have are left out (the
  // colour adjustment's), so is the stamp's of an entry without a stamp,
  // and so is the main page's heading on a printer without device options.
  EXPECT_FALSE(HasLine(booklet, u"Colour adjustment"));
  // Compared as a whole line: a search for a part would also find settings that merely have the
  // word in their name.
  EXPECT_EQ(booklet.end(), std::find(booklet.begin(), booklet.end(), u"Stamp"));
  EXPECT_NE(booklet.end(), std::find(booklet.begin(), booklet.end(), u"Page information"));
  EXPECT_FALSE(HasLine(booklet, u"Main"));
  EXPECT_EQ(u"Colour", booklet.front());
  EXPECT_TRUE(HasLine(booklet, u"  Scaling mode : "));
  // The model has no group of the booklet's settings: they stand in the
  // layout's heading, not lost with the group.
  EXPECT_TRUE(HasLine(booklet, u"  Booklet mode : "));
  EXPECT_TRUE(HasLine(booklet, u"  Page order : "));
}

TEST_F(SavedSettings, AnEntryIsExportedAndImportedThroughTheManageDialog) {
  Page();
  Driving drive;
  WND_SetModalDriver(Drive, &drive);
  State()->comment[0] = 0;
  Save(u"Mine", &drive);
  const std::u16string path = std::u16string(dir_.begin(), dir_.end()) + u"/mine.ini";
  const std::u16string other = std::u16string(dir_.begin(), dir_.end()) + u"/other.ini";
  size_t linesAfterImport = 0, linesAfterRefusal = 0;
  std::u16string nameField;
  drive.steps.push_back([&](HWND dialog) {
    PickLine(dialog, 0);
    // The path answers the file dialog that the next click opens, so it has to be set before the
    // click, and again for each later export or import.
    CDLG_AnswerPath(path);
    CTL_Click(GetDlgItem(dialog, kFavExport));
    // The same file back: a second "Mine", named again by the user.
    MSGB_Clear();
    CDLG_AnswerPath(path);
    CTL_Click(GetDlgItem(dialog, kFavImport));
    // Three presets, the saved entry and the imported one make 5.
    linesAfterImport = static_cast<size_t>(SendDlgItemMessageW(dialog, kFavList, LB_GETCOUNT, 0, 0));
    nameField = FAV_DlgText(dialog, kFavNameEdit, 32);
    // The user renames it; the name is taken as the field loses the focus.
    SetDlgItemTextW(dialog, kFavNameEdit, u"Mine2");
    SetFocus(GetDlgItem(dialog, kFavCommentEdit));
    // A file of another model is refused, naming the file.
    std::string from, to;
    CP_Utf16ToUtf8(path, &from);
    CP_Utf16ToUtf8(other, &to);
    std::system(("cp '" + from + "' '" + to + "'").c_str());
    WritePrivateProfileStringW(u"Header", u"Model Name", u"Vor Colour 5200", other.c_str());
    CDLG_AnswerPath(other);
    CTL_Click(GetDlgItem(dialog, kFavImport));
    // So is an orientation the model has no option for, naming the setting.
    std::system(("cp '" + from + "' '" + to + "'").c_str());
    uint16_t code = 0;
    // The file names a section by the setting's code in decimal, not by its id, so id 7, the
    // orientation, is mapped first. The fresh copy above has removed the changed model name, which
    // leaves the orientation as the only thing to refuse.
    dma_MapIDToCode(7, &code);
    const std::string section = std::to_string(code);
    WritePrivateProfileStringW(std::u16string(section.begin(), section.end()).c_str(), u"Data", u"255", other.c_str());
    CDLG_AnswerPath(other);
    CTL_Click(GetDlgItem(dialog, kFavImport));
    // Still 5: neither refused file may leave a line behind.
    linesAfterRefusal = static_cast<size_t>(SendDlgItemMessageW(dialog, kFavList, LB_GETCOUNT, 0, 0));
    CTL_Click(GetDlgItem(dialog, kFavOk));
  });
  ASSERT_TRUE(CTL_Click(GetDlgItem(page_, 1356)));
  EXPECT_EQ(5u, linesAfterImport);
  EXPECT_EQ(u"Mine", nameField) << "the imported line is shown";
  EXPECT_EQ(5u, linesAfterRefusal);
  const auto shown = MSGB_Shown();
  // The imported entry's settings fit the model's margins (its user size
  // is not given): the name taken, then the refused file, and the
  // setting that refused it named.
  ASSERT_EQ(3u, shown.size());
  EXPECT_NE(std::u16string::npos, shown[0].text.find(u"Mine is already used")) << "the name is taken";
  EXPECT_NE(std::u16string::npos, shown[1].text.find(u"other.ini")) << "the refused file is named";
  EXPECT_NE(std::u16string::npos, shown[2].text.find(u"other.ini"));
  EXPECT_NE(std::u16string::npos, shown[2].text.find(u"Orientation")) << "the refused setting is named";
  // The imported line gets 6, the next free number, and stands last, whereas an entry saved
  // through dialog 929 goes to the front.
  EXPECT_EQ((std::vector<uint16_t>{5, 1, 3, 4, 6}), Index()) << "OK stores the imported line last";
  EXPECT_EQ(5u, static_cast<size_t>(FAV_EntryCount(State())));
  EXPECT_EQ(u"Mine2", std::u16string(FAV_EntryAt(State(), 4)->name));
}

TEST_F(SavedSettings, PageOneDescribesThePaperAndItsSource) {
  Page();
  CTLCALLCTX c{};
  CTX_InitCallCtx(&c, page_, nullptr, kPageGroup, kCtlRefresh, kUiDlgPage);
  auto text = [&] { return FAV_DlgText(page_, 3854, 255); };
  ASSERT_EQ(1, SUM_UpdatePageSummary(&c));
  const std::u16string described = text();
  std::string shown;
  CP_Utf16ToUtf8(described, &shown);
  EXPECT_EQ(std::u16string::npos, described.find(u"\r\n")) << shown << ": one line without tray lines";
  EXPECT_NE(std::u16string::npos, described.find(u", ")) << shown << ": the paper, then the source";
  // Output mode 5 leaves the paper's name alone.
  Set(Working(), 334, 5);
  ASSERT_EQ(1, SUM_UpdatePageSummary(&c));
  // Cutting "A4, Tray 1" at the comma leaves "A4", which must now be the whole text.
  EXPECT_EQ(described.substr(0, described.find(u", ")), text()) << shown;
  EXPECT_EQ(u"A4, Tray 1", described) << "the tray table's settings are not the model's";
}

TEST_F(SavedSettings, TheDetailTextFitsItsRoomOrFailsWhole) {
  Page();
  CTLCALLCTX c{};
  CTX_InitCallCtx(&c, page_, nullptr, kPageGroup, kCtlRefresh, kUiDlgPage);
  char16_t text[510] = {};
  // The room is given in bytes, 1020 for 510 characters, and the call lowers it by what it used.
  int32_t room = sizeof text;
  ASSERT_EQ(1, SUM_DetailText(&c, text, &room));
  char16_t title[128] = {};
  // Setting 18 decides which of two titles leads the text, so the expected one is chosen the same
  // way.
  sys_LoadString(Get(Working(), 18) != 0 ? 9433 : 9432, title, 128);
  const std::u16string built(text);
  EXPECT_EQ(0u, built.find(title));
  // The terminator is not counted: a text of 100 characters leaves 1020 - 200 = 820.
  EXPECT_EQ(static_cast<int32_t>(sizeof text - 2 * built.size()), room) << "two bytes a character";
  // A room the title alone fills fails the whole text.
  int32_t small = static_cast<int32_t>(2 * std::char_traits<char16_t>::length(title));
  // The "x" would be lost if a part of the text were written before the room ran out.
  char16_t none[8] = {u'x', 0};
  EXPECT_EQ(0, SUM_DetailText(&c, none, &small));
  EXPECT_EQ(u'x', none[0]) << "nothing written";
}

// A feature whose name starts with "!" is never shown.
class SavedSettingsHiddenName : public SavedSettings {
 public:
  DmdReplacements Variant() const override { return {{"\"Scaling mode\"", "\"!Scaling mode\""}}; }
};

TEST_F(SavedSettingsHiddenName, AFeatureNamedWithABangIsNeverShown) {
  Page();
  Driving drive;
  WND_SetModalDriver(Drive, &drive);
  std::vector<std::u16string> lines;
  drive.steps.push_back([&](HWND dialog) {
    PickLine(dialog, 0);
    lines = TreeLines(GetDlgItem(dialog, kFavTree));
    CTL_Click(GetDlgItem(dialog, kFavCancel));
  });
  ASSERT_TRUE(CTL_Click(GetDlgItem(page_, 1356)));
  ASSERT_FALSE(lines.empty());
  // With the model's text unchanged this line is in the tree, as the test of the shown entry's
  // settings checks, so only the "!" can have removed it.
  EXPECT_FALSE(HasLine(lines, u"Scaling mode"));
  EXPECT_TRUE(HasLine(lines, u"  Orientation : "));
}

TEST_F(SavedSettings, TheSelectorAppliesAPickOnceAndNothingAfterEscape) {
  Page();
  const HWND combo = GetDlgItem(page_, kFavSelector);
  EXPECT_EQ(3, SendMessageW(combo, CB_GETCOUNT, 0, 0));
  // The whole device mode is kept, so any setting that Escape should have left alone shows up in
  // the comparison.
  const std::vector<BYTE> before(reinterpret_cast<BYTE*>(Working()), reinterpret_cast<BYTE*>(Working()) + kDevmodeFullSize);
  // Escape: the drop-down shows line 2, then closes by cancelling.
  Command(CBN_DROPDOWN);
  SendMessageW(combo, CB_SETCURSEL, 2, 0);
  Command(CBN_SELENDCANCEL);
  Command(CBN_CLOSEUP);
  Command(CBN_SELCHANGE);
  EXPECT_EQ(0, std::memcmp(before.data(), Working(), kDevmodeFullSize)) << "nothing applied";
  EXPECT_EQ(1u, State()->modified) << "the defaults are not the selected Booklet";
  // A pick of the last preset applies it.
  MSGB_Clear();
  // Opening the list again ends the effect of the earlier cancel. The change arrives before the
  // list closes, and the two together may apply the entry only once.
  Command(CBN_DROPDOWN);
  SendMessageW(combo, CB_SETCURSEL, 2, 0);
  Command(CBN_SELCHANGE);
  Command(CBN_CLOSEUP);
  EXPECT_EQ(2u, Get(Working(), 453)) << "Held's setting";
  EXPECT_EQ(u"Printer", FAV_TextSetting(Working(), ps(), 1)) << "the device name stays";
  // Positions count from 0, so the third line, Held, is 2.
  EXPECT_EQ(2u, dma_GetValueAsInt(Working(), ps(), kFavSelectedPosition, DMA_TYPE_BYTE));
  // The sheet model's margins do not fit every paper: the preset's
  // warning is shown once, and the selector is marked.
  const auto shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size()) << "one apply";
  EXPECT_NE(std::u16string::npos, shown[0].text.find(u"Held"));
  EXPECT_EQ(1u, State()->modified);
  // Without an open list the change stands for a move by keyboard and is applied straight away,
  // which shows the warning a second time.
  Command(CBN_SELCHANGE);
  EXPECT_EQ(2u, MSGB_Shown().size()) << "a second change applies again";
}

// The selector's field names the selected entry, led by the changed mark
// while the settings are no longer the entry's: the mark's words are ink
// the field lacks without it.
TEST_F(SavedSettings, TheSelectorsFieldMarksAChangedEntry) {
  Page();
  const HWND combo = GetDlgItem(page_, kFavSelector);
  // Takes the focus from the combo, so that no focus highlight changes the count of dark pixels.
  SetFocus(0);
  const auto ink = [&](uint32_t modified) {
    State()->modified = modified;
    InvalidateRect(combo, nullptr, 1);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    EXPECT_TRUE(WND_Render(combo, &pixels, &width, &height));
    size_t dark = 0;
    // A pixel counts as ink when red, green and blue are all below 96, which leaves out light
    // backgrounds and greys.
    for (const uint32_t p : pixels) dark += (p & 0xFF) < 96 && ((p >> 8) & 0xFF) < 96 && ((p >> 16) & 0xFF) < 96 ? 1 : 0;
    return dark;
  };
  const size_t plain = ink(0), marked = ink(1);
  EXPECT_GT(plain, 20u) << "the entry's name";
  // The margin of 40 pixels asks for whole words of a mark and not for a slight difference in
  // drawing.
  EXPECT_GT(marked, plain + 40) << "the mark before it";
  // Drawn again with the flag cleared, to show that the difference came from the flag and nothing
  // was left in the field.
  EXPECT_EQ(plain, ink(0));
}

TEST_F(SavedSettings, ALowerDriverVersionPrunesAVanishedPreset) {
  // A store written by an older driver: a preset the model no longer has
  // is selected.
  std::vector<uint16_t> index(26, 0);
  ASSERT_EQ(1, usr_InstallPresetFavorites(printer_, model_, u"Printer", index.data(), 26));
  const DWORD preset = 0;
  // The flag of 0 writes entry 7 as a preset, and the model has no preset 7, so it has to go. An
  // entry of the user's own is written with 1, as in the test of the margins below.
  ASSERT_EQ(1, usr_WriteFavorite(printer_, model_, 7, dm(), u"Gone", u"", &preset));
  index = {7, 1, 3, 4};
  // The index is written with all 26 places, so the four numbers are filled up with zeros first.
  index.resize(26);
  ASSERT_EQ(1, usr_WriteFavoriteIndex(printer_, model_, index.data(), 26));
  // Two zero bytes stand for the lowest version there can be.
  const BYTE old[2] = {0, 0};
  ASSERT_EQ(1, usr_WriteSettingValue(printer_, model_, old, 2, REG_BINARY, u"Favorite", u"DriverVersion"));
  const BYTE zero = 0;
  // Position 0 is the line of entry 7, so the entry that vanishes is also the selected one.
  ASSERT_EQ(1, usr_WriteSettingValue(printer_, model_, &zero, 1, REG_BINARY, u"Favorite", u"SelPosition"));
  // Opened only now, because the store has to be complete before the selector reads it.
  Page();
  EXPECT_EQ((std::vector<std::u16string>{u"Booklet", u"Draft", u"Held"}), Names());
  EXPECT_EQ((std::vector<uint16_t>{1, 3, 4}), Index());
  EXPECT_EQ(0u, dma_GetValueAsInt(Working(), ps(), kFavSelectedPosition, DMA_TYPE_BYTE)) << "the line of entry 1";
  // Starts at 9 so that a read that fails cannot pass for a stored 0.
  uint8_t stored = 9;
  usr_ReadSettingValue(printer_, model_, &stored, 1, u"Favorite", u"SelPosition");
  EXPECT_EQ(0, stored);
}


TEST_F(SavedSettings, APickedEntryPutsItsMarginsBack) {
  std::vector<uint16_t> index(26, 0);
  ASSERT_EQ(1, usr_InstallPresetFavorites(printer_, model_, u"Printer", index.data(), 26));
  // Set before the entry is written, since the entry takes its settings from dm().
  Set(dm(), kFavMarginMode, 1);
  const DWORD mine = 1;
  ASSERT_EQ(1, usr_WriteFavorite(printer_, model_, 5, dm(), u"Mine", u"", &mine));
  const int layout = static_cast<int>(Get(dm(), 7));
  // Four different values, so that two sides put back in the wrong order would be noticed.
  const uint32_t margins[4] = {110, 120, 130, 140};
  // The margins are stored for one entry, layout and paper. The paper is given here as the text
  // "9" and asked for below as the number 9.
  ASSERT_EQ(1, usr_WriteFavoriteMargins(printer_, model_, 5, layout, u"9", margins));
  ASSERT_EQ(1, usr_WriteFavoriteMarginFlag(printer_, model_, 5, 1));
  index = {5, 1, 3, 4};
  index.resize(26);
  ASSERT_EQ(1, usr_WriteFavoriteIndex(printer_, model_, index.data(), 26));
  Page();
  Command(CBN_DROPDOWN);
  SendMessageW(GetDlgItem(page_, kFavSelector), CB_SETCURSEL, 0, 0);
  Command(CBN_SELCHANGE);
  Command(CBN_CLOSEUP);
  ASSERT_EQ(u"Mine", std::u16string(FAV_EntryAt(State(), 0)->name));
  EXPECT_EQ(1u, Get(Working(), kFavMarginMode)) << "applied";
  // Under this host the user's margins live in the user's key.
  ASSERT_EQ(1u, Get(Working(), kFavMarginSetting));
  uint32_t stored[4] = {};
  EXPECT_EQ(1, usr_GetRegistryMargin(printer_, model_, session_.section30Text, 9, stored, layout));
  EXPECT_EQ(std::vector<uint32_t>(margins, margins + 4), std::vector<uint32_t>(stored, stored + 4));
}

// Whole lines, without their indent.
std::vector<std::u16string> Exact(const std::vector<std::u16string>& lines) {
  std::vector<std::u16string> out;
  // A line needs at least one character that is not a space, as substr throws when the search
  // finds none.
  for (const std::u16string& l : lines) out.push_back(l.substr(l.find_first_not_of(u' ')));
  return out;
}
// Matches the whole line, unlike HasLine: "*Offset : 12" is not met by "*Offset : 120", and a
// missing mark makes a difference.
bool Has(const std::vector<std::u16string>& lines, const std::u16string& line) {
  const auto e = Exact(lines);
  return std::find(e.begin(), e.end(), line) != e.end();
}

// The tree's value texts on a model of device class 3 (so the device
// options show) that names the groups, a password and the stamp features.
class SavedSettingsTree : public SavedSettings {
 public:
  DmdReplacements Variant() const override {
    // The new records end with the marker line they replace, so they land just before the presets
    // and the marker stays in the text.
    return {{"section 23 0", "section 23 2"}, {"section 5 1", "section 5 2"},
            {"# ---- presets", "record 4 36881 main 36881 \"Image shift\" 0 1 36881 [ 10199 10200 ] [ ] [ ] 0 \"\"\n"
                               "record 4 36894 main 36894 \"Stamps\" 0 1 36894 [ 10199 10200 ] [ ] [ ] 0 \"\"\n"
                               "record 4 5130 main 5130 \"Account password\" 0 1 5130 [ 10199 10200 ] [ ] [ ] 0 \"\"\n"
                               "record 4 436 main 436 \"Box password\" 0 1 436 [ 10199 10200 ] [ ] [ ] 0 \"\"\n"
                               "record 4 36891 main 36891 \"Page layout\" 0 1 36891 [ 10199 10200 ] [ ] [ ] 0 \"\"\n"
                               "# ---- presets"}};
  }
 protected:
  // The tree of a device mode, as dialog 930 shows it.
  std::vector<std::u16string> TreeOf(DRV_DEVMODE* devmode) {
    // Stays empty if the settings could not be shown, which several callers check before they look
    // for a line that should be missing.
    std::vector<std::u16string> lines;
    Driving drive;
    WND_SetModalDriver(Drive, &drive);
    drive.steps.push_back([&](HWND dialog) {
      CTLCALLCTX c{};
      CTX_InitCallCtx(&c, dialog, nullptr, kFavManageGroup, kCtlRefresh, kUiDlgSubDialog);
      // Replaces the tree that the dialog filled for its own entry, so a test can show settings
      // that were never saved.
      if (SUM_ShowEntrySettings(&c, dialog, model_, devmode, 0, kFavTree) == 1)
        lines = TreeLines(GetDlgItem(dialog, kFavTree));
      CTL_Click(GetDlgItem(dialog, kFavCancel));
    });
    EXPECT_TRUE(CTL_Click(GetDlgItem(page_, 1356)));
    // The driver points at the local drive, so it is taken out before that goes out of scope.
    WND_SetModalDriver(nullptr, nullptr);
    return lines;
  }
  // A copy of the working settings to show.
  DRV_DEVMODE* CopyOfWorking() {
    // Tests change the copy and leave the sheet's working settings as they are. Another call
    // overwrites the same buffer.
    shown_.assign(reinterpret_cast<BYTE*>(Working()), reinterpret_cast<BYTE*>(Working()) + kDevmodeFullSize);
    return reinterpret_cast<DRV_DEVMODE*>(shown_.data());
  }
  void SetText(DRV_DEVMODE* devmode, DDMID id, const char16_t* text) {
    // A text is handed over as the address of its pointer, and its length in bytes includes the
    // terminator: "Quarterly" is (9 + 1) * 2 = 20.
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, devmode, sheet_->working.settings, DMA_TYPE_STRING,
                                     static_cast<uint32_t>((std::char_traits<char16_t>::length(text) + 1) * 2), &text))
        << id;
  }
  std::vector<BYTE> shown_;
};

TEST_F(SavedSettingsTree, EachLineShowsItsValueByTheKindOfItsList) {
  Page();
  DRV_DEVMODE* shown = CopyOfWorking();
  Set(shown, 460, 25);  // tenths of a millimetre
  Set(shown, 331, 9);   // no option has it
  SetText(shown, 5147, u"Quarterly");
  Set(shown, 359, 12);
  std::vector<std::u16string> lines = TreeOf(shown);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(HasLine(lines, u"  Paper handling")) << "a group is named by its feature";
  EXPECT_TRUE(Has(lines, u"*Horizontal shift : 2.5"));
  EXPECT_TRUE(HasLine(lines, u"Vertical shift : -50.0")) << "the model's lowest value, signed";
  EXPECT_TRUE(Has(lines, u"*Toner saving : ")) << "no option: an empty value";
  EXPECT_FALSE(HasLine(lines, u"Toner saving : 9"));
  EXPECT_TRUE(HasLine(lines, u"*Job name : Quarterly")) << "a text shows itself";
  EXPECT_TRUE(HasLine(lines, u"*Stamp font size : 12")) << "a number, not the option named Medium";
  EXPECT_TRUE(Has(lines, u"*Left margin : 4.6 mm")) << "the default margins, in tenths of a millimetre";
  // In inches a length is converted, with two decimals: 2.5 mm is 0.10 in,
  // 4.6 mm 0.18 in.
  session_.capabilities[1] |= 1u << (34 - 32);
  // Both measures are set to 1, inches; the same settings are then shown again, so only the unit
  // differs.
  session_.shownMeasure = session_.localeMeasure = 1;
  lines = TreeOf(shown);
  EXPECT_TRUE(Has(lines, u"*Horizontal shift : 0.10"));
  EXPECT_TRUE(Has(lines, u"*Left margin : 0.18 in"));
}

// The booklet gutter is stored in tenths of a millimetre and shown, as its
// edit shows it, in whole millimetres or in tenths of an inch.
TEST_F(SavedSettingsTree, TheBookletGutterShowsInTheUnitsItsEditShows) {
  Page();
  DRV_DEVMODE* shown = CopyOfWorking();
  Set(shown, 321, 2);
  // 120 tenths are 12.0 mm and show as 12. In inches that is 12 / 25.4 = 0.47, shown with one
  // decimal as 0.5.
  Set(shown, 324, 120);
  std::vector<std::u16string> lines = TreeOf(shown);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(Has(lines, u"*Offset : 12"));
  session_.capabilities[1] |= 1u << (34 - 32);
  session_.shownMeasure = session_.localeMeasure = 1;
  lines = TreeOf(shown);
  EXPECT_TRUE(Has(lines, u"*Offset : 0.5"));
}

TEST_F(SavedSettingsTree, TheSwitchTextsTellTheirSwitchesState) {
  Page();
  DRV_DEVMODE* shown = CopyOfWorking();
  // Both texts are filled for all three rows, so "(default)" and "(none)" can only come from the
  // switches.
  SetText(shown, 1832, u"Left text");
  SetText(shown, 1833, u"Right text");
  // 1832 follows 1303; 1833 is named by 1304 and marked by 1305.
  const struct {
    uint32_t s1303, s1304, s1305;
    const char16_t* left;
    const char16_t* right;
  } cases[] = {
      {0, 0, 0, u"Switch 1303 : (default)", u"Switch 1304 : (default)"},
      {1, 1, 0, u"*Switch 1303 : Left text", u"Switch 1304 : Right text"},
      {1, 1, 1, u"*Switch 1303 : Left text", u"*Switch 1304 : (none)"},
  };
  for (const auto& c : cases) {
    // All three switches are set in each pass because the same copy is shown again and would keep
    // the previous row's values.
    Set(shown, 1303, c.s1303);
    Set(shown, 1304, c.s1304);
    Set(shown, 1305, c.s1305);
    const std::vector<std::u16string> lines = TreeOf(shown);
    EXPECT_TRUE(Has(lines, c.left)) << c.s1303;
    EXPECT_TRUE(Has(lines, c.right)) << c.s1304 << c.s1305;
  }
}

TEST_F(SavedSettingsTree, AStampTextIsMarkedWhenItIsNotTheDefaultStamps) {
  Page();
  DRV_DEVMODE* shown = CopyOfWorking();
  // Setting 297 is the stamp's name, and without one the stamp has no heading at all, as the last
  // check shows.
  SetText(shown, 297, u"Mine");
  STAMP_RECORD stamp{};
  // The default text is taken from template 0 and not typed in, so the test keeps to whatever the
  // template holds.
  usr_BuildStampFromTemplate(&stamp, 0);
  STAMP_FIELDS fields{};
  usr_StampToFields(&stamp, &fields);
  // An empty default would make the unmarked line below prove nothing.
  ASSERT_NE(0, fields.text[0]);
  SetText(shown, 305, fields.text);
  EXPECT_TRUE(Has(TreeOf(shown), u"Stamp : " + std::u16string(fields.text)));
  // Only the text changes here, so the mark must come from its difference to the default stamp's.
  SetText(shown, 305, u"Confidential copy");
  EXPECT_TRUE(Has(TreeOf(shown), u"*Stamp : Confidential copy"));
  SetText(shown, 297, u"");
  EXPECT_FALSE(HasLine(TreeOf(shown), u"Confidential copy")) << "no stamp name, no stamp heading";
}

TEST_F(SavedSettingsTree, APasswordIsMaskedAndItsEncodedFormDecodedFirst) {
  Page();
  DRV_DEVMODE* shown = CopyOfWorking();
  Set(shown, 334, 1);
  SetText(shown, 5130, u"s3cr");
  std::vector<std::u16string> lines = TreeOf(shown);
  EXPECT_TRUE(Has(lines, u"*Account password : ****")) << "as long as the password";
  EXPECT_FALSE(HasLine(lines, u"s3cret"));
  // With the encoded form the length is the decoded text's: 5159 holds
  // "abc" encoded, longer than three characters.
  char16_t* encoded = nullptr;
  ASSERT_EQ(1, sys_EncodeText(1, u"abc", &encoded));
  // The encoded form has to be longer than "abc", or three stars would not show whether it was
  // decoded.
  ASSERT_GT(std::char_traits<char16_t>::length(encoded), 3u);
  SetText(shown, 5159, encoded);
  SetText(shown, 1858, encoded);
  // Freed only after both settings have been written from it.
  GlobalFree(encoded);
  // This bit turns on the encoded form. Setting 5130 still holds four characters, so the three
  // stars expected next must come from the decoded 5159.
  session_.capabilities[0] |= 0x40000000;
  EXPECT_TRUE(Has(TreeOf(shown), u"*Account password : ***"));
  Set(shown, 334, 3);
  // Four characters again, so three stars can only come from the encoded text in 1858.
  SetText(shown, 436, u"boxp");
  lines = TreeOf(shown);
  EXPECT_TRUE(Has(lines, u"*Box password : ***")) << "436 from 1858";
  EXPECT_FALSE(Has(lines, u"*Account password : ***")) << "5130 is output mode 1's";
}

TEST_F(SavedSettingsTree, TheDetailTextMarksThePaperOfTheNarrowerSide) {
  Page();
  CTLCALLCTX c{};
  CTX_InitCallCtx(&c, page_, nullptr, kPageGroup, kCtlRefresh, kUiDlgPage);
  char16_t marked[64] = {};
  sys_LoadString(9435, marked, 64);
  // An empty mark would be found at the start of any text, and the position checks below would
  // mean nothing.
  ASSERT_NE(0, marked[0]);
  // Gives the part from the first line break on, where the papers stand, or an empty text when
  // there is no second line.
  auto detail = [&] {
    char16_t text[510] = {};
    int32_t room = sizeof text;
    EXPECT_EQ(1, SUM_DetailText(&c, text, &room));
    const std::u16string all(text);
    const size_t papers = all.find(u"\r\n");
    return papers == std::u16string::npos ? std::u16string() : all.substr(papers);
  };
  // Answers 0 for no mark, 1 when it stands before the first comma and so belongs to the first
  // pair, and 2 when it stands after it.
  auto markedAt = [&](const std::u16string& papers) {
    const size_t mark = papers.find(marked), comma = papers.find(u", ");
    if (mark == std::u16string::npos) return 0;
    return mark < comma ? 1 : 2;
  };
  Set(Working(), 8, 9);  // A4, 210 mm wide
  // Turns the comparison of the two papers on; the last step sets it to 0 and expects no mark.
  Set(Working(), 1329, 1);
  char16_t papers[64] = {};
  sys_LoadString(9434, papers, 64);
  ASSERT_NE(0, papers[0]);
  Set(Working(), 320, 0);
  EXPECT_EQ(std::u16string::npos, detail().find(papers)) << "one paper only: no papers line, A4 or not";
  Set(Working(), 320, 9);  // a layout printed onto a second paper
  Set(Working(), 327, 8);  // A3, 297 mm
  EXPECT_EQ(2, markedAt(detail())) << "A4 the smaller: the second pair is marked";
  Set(Working(), 327, 256);  // the custom size, 90 mm
  EXPECT_EQ(1, markedAt(detail())) << "327 the smaller: the first pair is marked";
  Set(Working(), 327, 9);
  EXPECT_EQ(2, markedAt(detail())) << "equal: 327 is not the smaller";
  Set(Working(), 1329, 0);
  EXPECT_EQ(0, markedAt(detail())) << "no comparison";
}


TEST_F(SavedSettingsTree, AUserPaperShowsItsNameAndSize) {
  Page();
  DRV_DEVMODE* shown = CopyOfWorking();
  DDMID width = 0, length = 0, name = 0;
  // A user paper has settings of its own for width, length and name, which are looked up by its
  // paper code, 262.
  ASSERT_EQ(1, dmd_FindCustomPaperSlot(262, DMA_TYPE_USHORT, &width, &length, &name, nullptr, 0));
  SetText(shown, name, u"Poster");
  // Tenths of a millimetre, in the sheet's printer settings.
  for (const auto& [id, value] : {std::pair<DDMID, uint32_t>{width, 2000}, {length, 3000}})
    ASSERT_EQ(0, dma_SetValueChecked(shown, sheet_->working.settings, id, DMA_TYPE_USHORT, 2, value)) << id;
  // The first 262 is the setting for the output size and the second the paper code looked up
  // above; the two numbers only happen to be equal.
  Set(shown, 262, 262);
  std::u16string line;
  for (const std::u16string& l : Exact(TreeOf(shown)))
    if (l.find(u"Output size : ") != std::u16string::npos) line = l;
  std::string seen;
  CP_Utf16ToUtf8(line, &seen);
  // The line must begin with this text, so a missing line, which leaves the text empty, fails here
  // too.
  EXPECT_EQ(0u, line.find(u"*Output size : Poster ")) << seen;
  // The stored 2000 and 3000 tenths have to appear as 200 and 300 millimetres.
  EXPECT_NE(std::u16string::npos, line.find(u"200")) << seen;
  EXPECT_NE(std::u16string::npos, line.find(u"300")) << seen;
  EXPECT_NE(std::u16string::npos, line.find(u" mm)")) << seen;
}

// A model that names the default folder of exported files.
class SavedSettingsExportFolder : public SavedSettings {
 public:
  // The folder lies two levels below the test's own folder and has a space in its name. As before,
  // the records are put in front of the marker line, which is kept.
  DmdReplacements Variant() const override {
    return {{"# ---- presets", "record 4 36886 main 36886 \"Export folder\" 0 1 36886 [ 36884 ] [ ] [ ] 0 \"\"\n"
                               "record 14 36884 main 36884 \"Folder\" 0 0 0 [ ] [ ] (6 \"" + dir_ +
                                   "/exports/saved settings\") 0\n# ---- presets"}};
  }
};

TEST_F(SavedSettingsExportFolder, TheExportMakesTheFolderTheModelNames) {
  Page();
  Driving drive;
  WND_SetModalDriver(Drive, &drive);
  Save(u"Mine", &drive);
  const std::string folder = dir_ + "/exports/saved settings";
  struct stat st{};
  // Checked first, because a folder that already existed would make the later check worthless.
  ASSERT_NE(0, ::stat(folder.c_str(), &st)) << "not made before the export";
  std::u16string path;
  // The prepared answer only names a file in the folder, so the export itself has to make the
  // folder before it can write there.
  CP_Utf8ToUtf16(folder + "/Mine.ini", &path);
  drive.steps.push_back([&](HWND dialog) {
    PickLine(dialog, 0);
    CDLG_AnswerPath(path);
    CTL_Click(GetDlgItem(dialog, kFavExport));
    CTL_Click(GetDlgItem(dialog, kFavCancel));
  });
  ASSERT_TRUE(CTL_Click(GetDlgItem(page_, 1356)));
  ASSERT_EQ(0, ::stat(folder.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0, ::stat((folder + "/Mine.ini").c_str(), &st)) << "and the file is written into it";
}


// What a saved entry's name or comment may hold, as save, rename and import
// check it: the first character refused, or -1.
TEST(FavoriteTexts, ControlCharactersAndUnstorableOnesAreRefused) {
  // The fault is the position from 0 of the first refused character: the tab in "Tab\there" is at
  // 3. Commas, quotes, brackets and percent signs pass, while 0x7F is refused like the control
  // characters.
  const struct {
    const char16_t* text;
    int fault;
  } cases[] = {
      {u"", -1}, {u"Two words", -1}, {u"Folded, two up", -1}, {u"A-4 (draft); 50% \"x\"", -1},
      {u"Tab\there", 3}, {u"Line\nbreak", 4}, {u"Del\x7F", 3}, {u"Snow\x2603", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fault, FAV_TextFault(c.text)) << static_cast<int>(c.text[0]);
}

}  // namespace
