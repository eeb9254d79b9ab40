// Sub-dialog buttons, child sheets, defaults, file dialogs, the unit
// tooltips and the wizard's captions over the sheet model, with pages and
// sub-dialogs from templates of the test's own resource module, a modal
// driver standing in for the user and the common dialogs' queued answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/comdlg/CommDlg.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/launch/Launch.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Paint.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/sys/SYS_Misc.h"
#include "ui/CTL_Shared.h"
#include "ui/DLG_SubDialog.h"
#include "ui/LNK_Wizard.h"
#include "ui/TAB_Pages.h"
#include "ui/tests/UI_Png.h"
#include "ui/TIP_Tools.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/tests/PIC_TestImages.h"
#include "ui/tests/UI_Png.h"
#include "ui/tests/UI_SharedResourcesTest.h"
#include "ui/tests/UI_TestSession.h"
#include "ui/tests/UI_Png.h"

namespace {

// These numbers tie the tables below together: a group's number appears in its dialog procedure,
// in its DLGDEF and in its PAGEDEF, and the three must agree or the page and its controls no
// longer belong to one group.
constexpr int32_t kPageGroup = 30, kSubGroup = 32, kTabGroup = 33;
constexpr int kButton = 1100, kSwitch = 1201;

// Setting 1281 is the only one the sub-dialog can change, so the child-sheet test reads it on both
// sides of OK to see whether the click on kSwitch reached the parent.
constexpr CTLITEM k1281[] = {{1281, 3}};
const CTLENTRY kSubEntries[] = {{kSwitch, 1, k1281, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr}};
const CTLGROUP kSubGroupDef{kSubEntries, 1, 9999, nullptr, nullptr, 0};
// A dialog procedure has no parameter for its group or dialog kind, so each template gets a small
// procedure of its own that fixes both and leaves the work to DLG_DialogProc.
INT_PTR SubProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kSubGroup, kUiDlgSubDialog); }
const DLGDEF kSubDlg{9103, SubProc, kSubGroup, kUiNone, 0, nullptr, 0};
const SUBDLGDATA kSubData{&kSubDlg, 0, 0};
const SUBDLGREC kModal{kSubModal, &kSubData, 0};

constexpr CTLITEM k16[] = {{16, 3}};
// A picture bound to every setting a bitmap provider shows.
constexpr int kProviderControl = 7000;
// The order counts: a provider's place here is the item index that ProviderIndex hands to
// CTX_SetCurItem. The length 12 is repeated in ProviderIndex and in the entry for
// kProviderControl, so a new setting has to be added in all three places.
constexpr CTLITEM kProviderItems[] = {{438, 3}, {270, 3}, {271, 3}, {293, 3}, {390, 3}, {291, 3},
                                      {448, 3}, {334, 3}, {16, 3},  {320, 3}, {341, 3}, {1882, 3}};
// Turns a setting into its item index, for example 438 into 0 and 16 into 8. A setting outside the
// list gives -1, which is no valid index for CTX_SetCurItem.
int32_t ProviderIndex(DDMID id) {
  for (int32_t n = 0; n < 12; ++n)
    if (kProviderItems[n].id == id) return n;
  return -1;
}
// The first entry must stay the button, because the tests pass &kPageEntries[0] as the control
// that started a sub-dialog. Control 3838 is bound to setting 16 alone, which lets the provider
// test ask it for other settings' bitmaps and be refused.
const CTLENTRY kPageEntries[] = {
    {kButton, 0, nullptr, kCtlButton, nullptr, &kModal, kUiNone, kUiNone, nullptr},
    {3838, 1, k16, kCtlBitmap, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {kProviderControl, 12, kProviderItems, kCtlBitmap, nullptr, nullptr, kUiNone, kUiNone, nullptr}};
const CTLGROUP kPageGroupDef{kPageEntries, 3, 9999, nullptr, nullptr, 0};
INT_PTR PageProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kPageGroup, kUiDlgPage); }
const CTLGROUP kEmptyGroup{nullptr, 0, 9999, nullptr, nullptr, 0};
// A child group with a dialog of its own, anchored at the picture 4913.
constexpr int32_t kChildGroup = 35;
constexpr int kAnchor = 4913;
const CTLENTRY kChildEntries[] = {{kAnchor, 0, nullptr, kCtlGroup, nullptr, nullptr, kUiNone, kUiNone, nullptr}};
const CTLGROUP kChildGroupDef{kChildEntries, 1, 9999, nullptr, nullptr, 0};
INT_PTR ChildProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kChildGroup, kUiDlgPage); }
const DLGDEF kChildDlg{9107, ChildProc, kChildGroup, kUiNone, 0, nullptr, 0};
// Only group 35 brings a dialog. Group 36 has an empty control table and a null dialog, so
// TAB_PlaceChildGroups must also cope with a child group that has nothing to create. The count 2
// in kPageDlg has to follow the length of this array.
const PAGEDEF kPageChildren[] = {{kChildGroup, &kChildGroupDef, &kChildDlg}, {36, &kEmptyGroup, nullptr}};
const DLGDEF kPageDlg{9101, PageProc, kPageGroup, kUiNone, 0, kPageChildren, 2};
const PAGEDEF kPageDef{kPageGroup, &kPageGroupDef, &kPageDlg};
const PAGEDEF kSubDef{kSubGroup, &kSubGroupDef, nullptr};
const PAGEDEF kTabDef{kTabGroup, &kEmptyGroup, nullptr};
const PAGEDEF kGroup39Def{39, &kEmptyGroup, nullptr};

// The colour-level sub-dialog of the test: the meter and a channel edit.
constexpr CTLITEM kChannels[] = {{401, DMA_TYPE_ULONG}, {392, DMA_TYPE_ULONG}, {395, DMA_TYPE_ULONG}, {398, DMA_TYPE_ULONG}};
// The item order of control 2600 is the channel number kept in kMeterChannel: 0 is 401, 1 is 392,
// 2 is 395 and 3 is 398. The meter tests rely on it when they select channel 1 and set 392, or
// select channel 2 and set 395.
const CTLENTRY kMeterEntries[] = {
    {kMeterControl, 0, nullptr, kCtlOwnerDraw, CTL_G26OwnerDraw2607, nullptr, kUiNone, kUiNone, nullptr},
    {2600, 4, kChannels, kCtlEdit, CTL_G26Edit2600, nullptr, kUiNone, kUiNone, nullptr}};
const CTLGROUP kMeterGroupDef{kMeterEntries, 2, 9999, nullptr, nullptr, 0};
const PAGEDEF kMeterDef{26, &kMeterGroupDef, nullptr};
const PAGEDEF kWizardDefs[] = {{56, &kEmptyGroup, nullptr}, {57, &kEmptyGroup, nullptr}, {58, &kEmptyGroup, nullptr}};
// Groups 56 to 58 are what turns this set into a wizard; kTabPages has the same kind of record
// with other groups and opens as a plain tab set.
const TABPAGEDEF kWizardPages[] = {
    {3942, DLG_Proc3942, 56, kUiNone, 0}, {3943, DLG_Proc3943, 57, kUiNone, 0}, {3970, DLG_Proc3970, 58, kUiNone, 0}};
const TABSETDATA kWizard{kWizardPages, 3, kUiNone, {0, 0}, 9960, 0};
const SUBDLGREC kWizardRec{kSubTabbed, &kWizard, 0};

INT_PTR TabProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kTabGroup, kUiDlgChildPage); }
// The second page belongs to group 39, the one that is left out when capability 57 is set, so the
// count of tabs tells whether the rule was applied.
const TABPAGEDEF kTabPages[] = {{9104, TabProc, kTabGroup, kUiNone, 0}, {9105, DLG_Proc3430, 39, kUiNone, 0}};
const TABSETDATA kTabs{kTabPages, 2, kUiNone, {0, 0}, 9960, 0};
const SUBDLGREC kTabbed{kSubTabbed, &kTabs, 0};

// Answering 0 to every message marks it as not handled, so the frame has only the default dialog
// behaviour and serves merely as the parent of the pages.
INT_PTR FrameProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// What the modal driver does: press the switch, then OK or Cancel.
struct Driving {
  bool pressSwitch = true;
  // Cancel is the default, so a test that only wants to look at a sheet can run it without
  // changing the settings.
  int button = IDCANCEL;
  std::vector<UINT> templates;
  std::vector<UINT> pages;  // the tab set's pages, by the sheet's count
  uint32_t wizards = 0;     // sheets that ran as wizards
};
// Called in place of the user once a modal dialog is up. It has to press a closing button on each
// path, since that ends the modal run. Template 9103 is the plain sub-dialog with buttons of its
// own; any other template is taken for a property sheet and is driven through PSM messages.
void Drive(HWND dialog, UINT templateId, void* context) {
  auto* d = static_cast<Driving*>(context);
  d->templates.push_back(templateId);
  if (templateId == 9103) {
    if (d->pressSwitch) CTL_Click(GetDlgItem(dialog, kSwitch));
    // The accepting button of this template has the id 1092 rather than IDOK, while the cancelling
    // one has the usual id 2, which is IDCANCEL.
    CTL_Click(GetDlgItem(dialog, d->button == IDOK ? 1092 : 2));
  } else {
    // A sheet is recognised as a wizard by its Next button, which a plain tab set does not have.
    if (GetDlgItem(dialog, IDD_WIZNEXT) != 0) ++d->wizards;
    // The pages are counted through the sheet's tab control, and before the button is pressed,
    // because the press closes the sheet.
    d->pages.push_back(static_cast<UINT>(SendMessageW(static_cast<HWND>(SendMessageW(dialog, PSM_GETTABCONTROL, 0, 0)), TCM_GETITEMCOUNT, 0, 0)));
    SendMessageW(dialog, PSM_PRESSBUTTON, d->button == IDOK ? PSBTN_OK : PSBTN_CANCEL, 0);
  }
}

// The fixture holds one sheet over a test model, a frame window to put pages in and the session
// with its group registry. Derived fixtures change only the model's text by overriding
// Replacements; opening and closing stay the same.
class SubDialogTest : public UI_SharedResourcesTest {
 protected:
  void SetUp() override {
    UI_SharedResourcesTest::SetUp();
    // SetUp runs after the whole object is constructed, so this virtual call reaches the override
    // of the derived fixture. From the constructor it would get the empty set of this class.
    Open(Replacements());
  }
  virtual DmdReplacements Replacements() const { return {}; }
  // The steps build on each other: the defaults need the model, the sheet needs the defaults in
  // dm() and ps(), and pages need the registry and the frame. The queues of message boxes and file
  // dialogs are emptied last, so that a test starts with none from the set-up.
  void Open(const DmdReplacements& replacements) {
    OpenModel(kSheetModel, replacements);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    UI_StartTestSheet(&session_, model_, printer_, dm(), ps(), &sheet_);
    // A fatal assertion inside a helper leaves only that helper, so the failure has to be asked
    // for here before the sheet is used.
    if (HasFatalFailure()) return;
    // The count is that of the whole array, 11, which includes the closing null entry after the
    // ten page definitions.
    session_.registry = CTX_GroupRegistryNew(pages_, sizeof pages_ / sizeof pages_[0]);
    frame_ = WND_CreateDialogWindow(WS_POPUP | WS_VISIBLE, u"Sheet", 0, 0, 700, 600, 0, FrameProc, 0);
    ShowWindow(frame_, SW_SHOW);
    MSGB_Clear();
    CDLG_Reset();
  }
  // The frame goes first, while the sheet and the registry its pages were opened with still exist.
  // The null checks and the resetting of the handles let this run after an Open that stopped half
  // way.
  void Close() {
    if (frame_ != 0) DestroyWindow(frame_);
    frame_ = 0;
    WND_ClearQueue();
    // The driver's context is a local variable of the test, gone by now, so the pointer to it must
    // not stay registered.
    WND_SetModalDriver(nullptr, nullptr);
    TIP_FreeRecord(&session_);
    if (session_.registry != nullptr) CTX_GroupRegistryFree(session_.registry);
    session_.registry = nullptr;
    UTL_PairFree(&session_.marginMessage);
    CTX_SheetFree(&sheet_);
  }
  void TearDown() override {
    Close();
    // Tests put the resolver back themselves, but one that stops at a fatal assertion skips that
    // line, and the replaced functions would then serve the next test too.
    dmd_SetResolverOps(nullptr);
    UI_SharedResourcesTest::TearDown();
  }
  // Opens the page template 9101 on the working sheet. Message boxes recorded while it opens are
  // dropped, so a later check such as exactly one message counts only what the test itself caused.
  HWND Page() {
    const HWND made = UI_OpenTestPage(frame_, 9101, PageProc, sheet_);
    MSGB_Clear();
    return made;
  }
  // A call context of the page as a button's command gets it.
  CTLCALLCTX Context(HWND page) {
    CTLCALLCTX c{};
    CTX_InitCallCtx(&c, page, nullptr, kPageGroup, WM_COMMAND, kUiDlgPage);
    return c;
  }
  // Compares both blocks byte for byte, so even a change to a field that no control shows counts
  // as a difference. Both snapshots must have their buffers allocated.
  static bool Same(const SETSNAPSHOT& a, const SETSNAPSHOT& b) {
    return std::memcmp(a.devmode, b.devmode, kDevmodeFullSize) == 0 &&
           std::memcmp(a.settings, b.settings, kPrinterSettingsSize) == 0;
  }
  // The copy has buffers of its own and does not follow later changes of the sheet. The caller
  // owns it and releases it with CTX_SnapshotFree.
  SETSNAPSHOT Copy(const SETSNAPSHOT& from) {
    SETSNAPSHOT s{};
    CTX_SnapshotNew(&s);
    CTX_SnapshotCopy(&s, &from);
    return s;
  }
  // For a text setting the 64-bit value read is the address of the characters. They are copied
  // into the returned string at once, so the result outlives a later change of the setting. A
  // failed read gives a question mark, which no test expects as a text.
  std::u16string TextOf(DDMID id) {
    uint16_t type = 0;
    uint32_t size = 8;
    uint64_t raw = 0;
    if (dma_GetValueEx(id, sheet_->working.devmode, sheet_->working.settings, &type, &size, &raw) != 0) return u"?";
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(raw));
  }

  UISESSION session_{};
  UISHEET* sheet_ = nullptr;
  const PAGEDEF* pages_[11] = {&kPageDef,       &kSubDef,         &kTabDef,         &kGroup39Def,
                               &kMeterDef,      &kWizardDefs[0],  &kWizardDefs[1],  &kWizardDefs[2],
                               &kPageChildren[0], &kPageChildren[1], nullptr};
  HWND frame_ = 0;
};

// ---- child sheets --------------------------------------------------------------------

TEST_F(SubDialogTest, CancelInAChildSheetLeavesTheParentAsItWasAndOkCarriesTheChange) {
  const HWND page = Page();
  Driving drive;
  WND_SetModalDriver(Drive, &drive);
  // Taken before the first click and kept through both runs: the first must leave the sheet equal
  // to it, the second must make it differ.
  SETSNAPSHOT before = Copy(sheet_->working);
  ASSERT_TRUE(CTL_Click(GetDlgItem(page, kButton)));
  ASSERT_EQ(std::vector<UINT>{9103}, drive.templates);
  EXPECT_TRUE(Same(before, sheet_->working)) << "Cancel";

  EXPECT_FALSE(CTX_SnapshotValid(&sheet_->applied)) << "nothing applied";

  // The child's OK applies its page, which commits the child sheet.
  drive.button = IDOK;
  ASSERT_TRUE(CTL_Click(GetDlgItem(page, kButton)));
  EXPECT_FALSE(Same(before, sheet_->working)) << "OK";
  EXPECT_NE(Get(before.devmode, 1281), Get(sheet_->working.devmode, 1281));
  // What the child applied comes back as the parent's applied settings.
  ASSERT_TRUE(CTX_SnapshotValid(&sheet_->applied));
  EXPECT_TRUE(Same(sheet_->applied, sheet_->working));
  CTX_SnapshotFree(&before);
}

TEST_F(SubDialogTest, ATabSetLeavesGroup39OutUnderCapability57) {
  const HWND page = Page();
  for (bool capability : {false, true}) {
    // Capabilities are kept 32 to a word, so number 57 is bit 25 of word 1, as 57 - 32 = 25. The
    // loop has to begin with false, since the bit is only ever added.
    if (capability) session_.capabilities[1] |= 1u << 25;
    // UTL_HasCap takes the number as 0xFFFF0000 plus 57. The check makes sure that the bit set
    // above is the one the code under test will look at.
    ASSERT_EQ(capability, UTL_HasCap(&session_, 0xFFFF0000u + 57) != 0);
    Driving drive;
    WND_SetModalDriver(Drive, &drive);
    CTLCALLCTX context = Context(page);
    ASSERT_EQ(1, DLG_RunChildSheet(page, &context, &kPageEntries[0], &kTabbed));
    ASSERT_EQ(1u, drive.pages.size());
    // Both pages show without the capability; with it group 39 drops out and only the page of
    // group 33 remains.
    EXPECT_EQ(capability ? 1u : 2u, drive.pages[0]);
  }
}

// ---- defaults ----------------------------------------------------------------------------

// A defaulting whose item never settles: each run reports setting 7 again.
uint16_t NeverSettles(int, HANDLE, DDD_MODEL*, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                      const uint16_t*, DDMID, uint32_t, const void*, CST_STATE* state, uint16_t** outList, int) {
  uint32_t size = 8;
  uint64_t v = 0;
  uint16_t type = 0;
  dma_GetValueEx(7, devmode, settings, &type, &size, &v);
  // The value alternates between 1 and 2 on every run, so the devmode really changes each time and
  // no run can look like the one before it.
  const uint32_t flipped = v == 1 ? 2 : 1;
  dma_SetValueEx(7, devmode, settings, type, 2, &flipped);
  if (state != nullptr) state->outcome = 0;
  // GPTR fills the memory with zeros, so the four bytes hold the 16-bit number 7 followed by a 0
  // that ends the list. The outcome above stays 0, so what keeps the defaulting from ending is the
  // reported setting and not an error.
  if (outList != nullptr) {
    *outList = static_cast<uint16_t*>(GlobalAlloc(GPTR, 4));
    (*outList)[0] = 7;
  }
  return 0;
}

TEST_F(SubDialogTest, ADefaultingThatNeverSettlesFailsAndRestores) {
  const HWND page = Page();
  CTLCALLCTX context = Context(page);
  // The context is pointed at the sheet's working blocks themselves, so any change that is not
  // undone shows in the comparison with the copy taken below.
  context.devmode = sheet_->working.devmode;
  context.settings = sheet_->working.settings;
  SETSNAPSHOT before = Copy(sheet_->working);
  // The state functions are the real ones and only the resolving step is replaced. The table is
  // static because dmd_SetResolverOps is given its address and not a copy.
  static const DMD_RESOLVER_OPS ops{cst_AllocState, cst_FreeState, cst_ResetState, NeverSettles};
  dmd_SetResolverOps(&ops);
  // The answer 0 is the failure. It also shows that the repeated runs have a bound, as
  // NeverSettles would keep an unbounded loop going for ever.
  EXPECT_EQ(0, DLG_ResetToDefaults(&context, &kPageEntries[0]));
  dmd_SetResolverOps(nullptr);
  EXPECT_TRUE(Same(before, sheet_->working));
  CTX_SnapshotFree(&before);
  GlobalFree(context.keyList);
}

// ---- file dialogs -----------------------------------------------------------------------

const FILEDLGDATA kFileData{kUiNone, kUiNone, 1, 3, 20, 20, 448, kUiNone, 5147, kUiNone, 0, kUiNone, -1,
                            kUiNone, nullptr, 5166, 5147, 5167, kFileCheckNameLength, 0,
                            {{nullptr, nullptr, nullptr, nullptr}, 0}, {{nullptr, nullptr, nullptr, nullptr}, 0}};
const SUBDLGREC kOpenFile{kSubOpenFile, &kFileData, 0};

TEST_F(SubDialogTest, AFileDialogStoresTheAnswerItTakes) {
  const HWND page = Page();
  CTLCALLCTX context = Context(page);
  SETSNAPSHOT before = Copy(sheet_->working);

  // Cancelled: 2 and nothing changed.
  CDLG_AnswerCancel();
  // The answers differ by what happened: 2 means that the user left without a file, 1 that a file
  // was taken and stored.
  EXPECT_EQ(2, DLG_RunFileDialog(page, &context, &kPageEntries[0], &kOpenFile));
  EXPECT_TRUE(Same(before, sheet_->working));

  // A name too long: message 448, then the second answer in three settings.
  CDLG_AnswerPath(u"/a/long.txt");
  CDLG_AnswerPath(u"/a/b.c");
  MSGB_Script({IDOK});
  EXPECT_EQ(1, DLG_RunFileDialog(page, &context, &kPageEntries[0], &kOpenFile));
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_NE(std::u16string::npos, MSGB_Shown()[0].text.find(u"Only 1 entries"));
  EXPECT_EQ(u"b.c", TextOf(5147));
  EXPECT_EQ(u"/a/b.c", TextOf(5166));
  EXPECT_EQ(u"/a/b.c", TextOf(5167));
  EXPECT_EQ(3u, CDLG_Requests().size()) << "the cancelled one and two answers";

  // Refused for ever: the runs end at the bound with nothing stored.
  CTX_SnapshotCopy(&sheet_->working, &before);
  CDLG_Reset();
  MSGB_Clear();
  // Five more answers are queued than runs are allowed. If the dialog stops, it does so at the
  // bound and not because the queue ran dry, and the request count below proves it.
  for (int n = 0; n < kFileDialogRuns + 5; ++n) CDLG_AnswerPath(u"/a/long.txt");
  EXPECT_EQ(2, DLG_RunFileDialog(page, &context, &kPageEntries[0], &kOpenFile));
  EXPECT_EQ(static_cast<size_t>(kFileDialogRuns), CDLG_Requests().size());
  EXPECT_TRUE(Same(before, sheet_->working));
  CTX_SnapshotFree(&before);
}

// Text before a folder token is kept and text after it is dropped: "at %SYSTEM%/y" becomes "at "
// and the system folder, without "/y". Text without a token passes unchanged. An empty or unknown
// token answers 0 and yields no text.
TEST_F(SubDialogTest, PathTokensExpandToTheSystemFolders) {
  char16_t system[261] = {};
  ASSERT_NE(0u, GetSystemDirectoryW(system, 261));
  const std::u16string s = system;
  const struct {
    const char16_t* text;
    int answer;
    std::u16string expanded;
  } cases[] = {
      {u"%ICM%x.icc", 1, s + u"/spool/drivers/color"},
      {u"%DRIVER%", 1, s + u"/spool/drivers/w32x86/3"},
      {u"at %SYSTEM%/y", 1, u"at " + s},
      {u"plain", 1, u"plain"},
      {u"%%", 0, u""},
      {u"%FOO%", 0, u""},
  };
  for (const auto& c : cases) {
    char16_t* out = nullptr;
    EXPECT_EQ(c.answer, DLG_ExpandPathTokens(c.text, &out)) << std::string(c.text, c.text + 1);
    EXPECT_EQ(c.expanded, out != nullptr ? std::u16string(out) : std::u16string());
    // The expanded text belongs to the caller. It may still be null after a refused token, which
    // GlobalFree accepts.
    GlobalFree(out);
  }
}

// The export and import files live in the user's settings folder; the
// dialog opened on that feature must start where the export put them.
TEST_F(SubDialogTest, TheUserDataFolderFeatureOpensTheSettingsFolder) {
  char pattern[] = "/tmp/vorui_data_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string home = pattern;
  const char* before = std::getenv("XDG_DATA_HOME");
  // The value is copied because setenv may invalidate the pointer that getenv returned. An unset
  // and an empty variable both end up as the empty string here, and both are unset again at the
  // end.
  const std::string saved = before != nullptr ? before : "";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  char16_t settings[kFileChars] = {};
  // Asked for only after the variable has been set, so that the expected folder lies under the
  // temporary home and matches what the dialog code works out.
  ASSERT_EQ(1, sys_GetUserDataPath(kUserDataSettings, settings, kFileChars));
  FILEDLGDATA data = kFileData;
  data.folderFeature = kFileUserDataFolder;
  data.folderNameId = 0;
  const SUBDLGREC record{kSubSaveFile, &data, 0};
  const HWND page = Page();
  CTLCALLCTX context = Context(page);
  FILEDLGWORK work{};
  // Only the preparation runs and no dialog opens, so the starting folder can be read from the
  // OPENFILENAME record. The buffers that the preparation left in the work record and the context
  // are released below by the test.
  ASSERT_EQ(1, DLG_PrepareFileDialog(&record, &work, page, &context));
  ASSERT_NE(nullptr, work.ofn.lpstrInitialDir);
  EXPECT_EQ(std::u16string(settings), std::u16string(work.ofn.lpstrInitialDir));
  GlobalFree(work.expanded);
  GlobalFree(context.keyList);
  if (saved.empty()) unsetenv("XDG_DATA_HOME");
  else setenv("XDG_DATA_HOME", saved.c_str(), 1);
  std::system(("rm -rf '" + home + "'").c_str());
}

// ---- unit tooltips -------------------------------------------------------------------------

TEST_F(SubDialogTest, TheUnitMaskComesFromTheKindFiveRecords) {
  // The five bits add up to 0x84B. The same five units reappear as the five tools that the tooltip
  // window reports in the test of installed units.
  EXPECT_EQ(0x1u | 0x2u | 0x800u | 0x40u | 0x8u, TIP_ModelOptionMask(model_));
}

// Swaps in a model without unit lists; everything else is as in the base fixture, so any
// difference in the tooltips comes from the model.
class NoUnitsTest : public SubDialogTest {
 protected:
  DmdReplacements Replacements() const override { return kSheetNoUnitLists; }
};
TEST_F(NoUnitsTest, AModelWithoutUnitListsAddsNoTools) {
  EXPECT_EQ(0u, TIP_ModelOptionMask(model_));
  const HWND page = Page();
  // Without units the creation answers 0 and leaves no record in the session, and adding tools
  // afterwards must cope with that instead of relying on a record.
  EXPECT_EQ(0, TIP_CreateForPage(page)) << "no units, no record";
  EXPECT_EQ(nullptr, CTX_GetTipRecord(&session_));
  EXPECT_EQ(0, TIP_AddPageTools(page));
}

TEST_F(SubDialogTest, InstalledUnitsGetTheirPlaceAndTheOthersAnEmptyOne) {
  const HWND page = Page();
  ASSERT_NE(0u, CTX_GetChildList(&session_, kUiDlgPage)) << "the page's tooltip window";
  ASSERT_EQ(1, TIP_CreateForPage(page));
  ASSERT_EQ(1, TIP_AddPageTools(page));
  const auto* record = static_cast<const TIPRECORD*>(CTX_GetTipRecord(&session_));
  EXPECT_EQ(5, SendMessageW(record->window, TTM_GETTOOLCOUNT, 0, 0));
  // Unit 1 (4609) installed, unit 3 (4610) not.
  const uint32_t on = 1, off = 0;
  // Both settings are written explicitly, so the result does not depend on what the model's
  // defaults say about the two units.
  ASSERT_EQ(0, dma_SetValueEx(4609, sheet_->working.devmode, sheet_->working.settings, DMA_TYPE_FLAG, 4, &on));
  ASSERT_EQ(0, dma_SetValueEx(4610, sheet_->working.devmode, sheet_->working.settings, DMA_TYPE_FLAG, 4, &off));
  CTLCALLCTX context = Context(page);
  ASSERT_EQ(1, TIP_ShowOptionList(&context, page));
  RECT picture{};
  GetWindowRect(GetDlgItem(page, kTipIllustration), &picture);
  // The picture's screen rectangle is turned into page coordinates, the ones the tool rectangles
  // use. A RECT is two POINTs in a row, hence the count of 2.
  MapWindowPoints(0, page, reinterpret_cast<POINT*>(&picture), 2);
  // A tool is found by its owner window together with its id, and here the id is the unit's
  // number. The expectation inside also proves that a unit that is not installed still has its
  // tool.
  auto rectOf = [&](uintptr_t tool) {
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = page;
    info.uId = tool;
    EXPECT_EQ(1, SendMessageW(record->window, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
    return info.rect;
  };
  const RECT one = rectOf(1), three = rectOf(3);
  // Unit 1 lies 10 pixels right of and 100 below the picture's corner and is 16 by 20 pixels
  // large: 26 - 10 and 120 - 100.
  EXPECT_EQ((std::vector<LONG>{picture.left + 10, picture.top + 100, picture.left + 26, picture.top + 120}),
            (std::vector<LONG>{one.left, one.top, one.right, one.bottom}));
  // The tool of a unit that is not installed stays registered and only gets an empty rectangle, so
  // the pointer can never be over it.
  EXPECT_EQ(0, three.right - three.left);
  EXPECT_EQ(0, three.bottom - three.top);
}

// ---- captions -------------------------------------------------------------------------------

TEST_F(SubDialogTest, CaptionsTakeTheirBitmapsWidthLessTheCut) {
  const HWND page = Page();
  RECT picture{};
  GetWindowRect(GetDlgItem(page, 4913), &picture);
  MapWindowPoints(0, page, reinterpret_cast<POINT*>(&picture), 2);
  // The shipped picture 5654 is 133 pixels wide; 9950 is none.
  for (const auto& [bitmap, width] : {std::pair<UINT, LONG>{5654, 133 - 21}, {9950, 0}}) {
    ASSERT_EQ(1, LNK_PlaceCaption(page, 4910, 4913, bitmap));
    RECT r{};
    GetWindowRect(GetDlgItem(page, 4910), &r);
    MapWindowPoints(0, page, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(picture.left + 3, r.left);
    EXPECT_EQ(picture.top, r.top);
    EXPECT_EQ(width, r.right - r.left) << bitmap;
  }
}

TEST_F(SubDialogTest, AShortTextMovesDownByHalfTheFreeHeight) {
  const HWND page = Page();
  auto place = [&](int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(page, id), &r);
    MapWindowPoints(0, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  // Control 4916 holds a text shorter than its field and 4946 one that fills it, so the second
  // shows that a field with no room to spare is left alone.
  const RECT shortBefore = place(4916), fullBefore = place(4946);
  ASSERT_EQ(1, LNK_CentreText(page, 4916));
  ASSERT_EQ(1, LNK_CentreText(page, 4946));
  const RECT shortAfter = place(4916), fullAfter = place(4946);
  // The height the control gave up is the free height. If a field of 40 pixels shrinks to 24, d is
  // 16 and the top moves down by 8, which leaves the text in the middle of the old field.
  const LONG d = (shortBefore.bottom - shortBefore.top) - (shortAfter.bottom - shortAfter.top);
  EXPECT_GT(d, 0);
  EXPECT_EQ(shortBefore.top + d / 2, shortAfter.top);
  EXPECT_EQ(fullBefore.top, fullAfter.top);
  EXPECT_EQ(fullBefore.bottom, fullAfter.bottom);
}

// ---- bitmap providers ---------------------------------------------------------------------

TEST_F(SubDialogTest, ProvidersLoadTheBitmapOfTheValueAndTheOrientation) {
  const HWND page = Page();
  const struct {
    uint32_t duplex, orientation;
    int answer;
    std::vector<int32_t> loaded;
  } cases[] = {
      {1, 1, 0, {5358}}, {1, 2, 0, {5646}}, {3, 1, 0, {5361}}, {2, 2, 0, {5360}},
  };
  for (const auto& c : cases) {
    // The bitmap depends on both settings: with duplex 1 the orientation alone changes the picture
    // from 5358 to 5646. So both are written for each case.
    Set(sheet_->working.devmode, 16, c.duplex);
    Set(sheet_->working.devmode, 7, c.orientation);
    void* table = nullptr;
    HPALETTE palette = 0;
    EXPECT_EQ(c.answer, CTL_BitmapOf16(sys_GetResourceModule(), page, 3838, &table, &palette));
    EXPECT_EQ(PIC_TakeTableImages(table, palette), PIC_ResourceImages(sys_GetResourceModule(), c.loaded))
        << c.duplex << " " << c.orientation;
  }
  // No row for the value, no control, no arguments: 6 and nothing loaded.
  void* bitmap = nullptr;
  HPALETTE palette = 0;
  Set(sheet_->working.devmode, 16, 3);
  EXPECT_EQ(kNoBitmap, CTL_BitmapOf270(sys_GetResourceModule(), page, 3838, &bitmap, &palette)) << "270 has no 3";
  EXPECT_EQ(kNoBitmap, CTL_BitmapOf16(sys_GetResourceModule(), page, kUiNone, &bitmap, &palette));
  EXPECT_EQ(kNoBitmap, CTL_BitmapOf16(sys_GetResourceModule(), page, 3838, nullptr, &palette));
  // The provider of 390 does have a row for the value 3, as the row-by-row test shows with 5324.
  // The refusal here therefore comes from the control's setting being 16 and not from the value.
  EXPECT_EQ(kNoBitmap, CTL_BitmapOf390(sys_GetResourceModule(), page, 3838, &bitmap, &palette)) << "not 390";
  EXPECT_EQ(bitmap, nullptr);
}

// ---- shared callbacks --------------------------------------------------------------------

TEST(SharedCallbacks, LocalPortsAreTheFixedNames) {
  // The names are compared with their case, so "lpt1:" is not local, and the numbers end at LPT3
  // and COM4. An empty name and a null pointer both count as not local.
  for (const char16_t* port : {u"LPT1:", u"LPT3:", u"COM1:", u"COM4:", u"FILE:", u"XPSPort:"})
    EXPECT_TRUE(CTL_IsLocalPort(port));
  for (const char16_t* port : {u"LPT4:", u"COM5:", u"lpt1:", u"IP_10.0.0.1", u""}) EXPECT_FALSE(CTL_IsLocalPort(port));
  EXPECT_FALSE(CTL_IsLocalPort(nullptr));
}

TEST_F(SubDialogTest, TheStatusButtonHidesWhileTheLinkIsOff) {
  const HWND page = Page();
  const HWND button = GetDlgItem(page, kButton);
  CTLCALLCTX context = Context(page);
  context.entry = &kPageEntries[0];
  CTX_SetEvent(&context, WM_NOTIFY);
  // PSN_SETACTIVE is the notification a page gets when it comes to the front; the callbacks take
  // it as the moment to refresh their control.
  NMHDR active{page, 0, PSN_SETACTIVE};
  // The button has to be visible first, or its being hidden afterwards would say nothing about the
  // callback.
  ASSERT_TRUE(IsWindowVisible(button));
  ASSERT_FALSE(LNK_StatusLinkOn(page));
  CTL_G1Button3831(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  EXPECT_FALSE(IsWindowVisible(button));
}

// The device's address (model string 8) is read afresh on every refresh;
// each read is a copy of the button's own (the leak checker sees a lost one).
TEST_F(SubDialogTest, TheWebPageButtonNeedsAnAddressOrANetworkPort) {
  const HWND page = Page();
  // The button is made on the page with the id 3831, and the callback is expected to enable or
  // disable this window.
  const HWND button =
      CreateWindowExW(0, u"Button", u"Web", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, page, 3831, 0, nullptr);
  ASSERT_NE(0u, button);
  CTLCALLCTX context = Context(page);
  context.entry = &kPageEntries[0];
  CTX_SetEvent(&context, WM_NOTIFY);
  NMHDR active{page, 0, PSN_SETACTIVE};
  // The session's own name is kept and put back at the end, because the two replacements are local
  // arrays that are gone before the fixture closes.
  char16_t* const port = session_.portName;
  char16_t network[] = u"IP_127.0.0.1";
  char16_t local[] = u"LPT1:";
  session_.portName = network;
  for (int n = 0; n < 2; ++n) CTL_WebPageButton(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  EXPECT_TRUE(IsWindowEnabled(button)) << "the model names the device";
  // Only the port changes between the two checks, so it alone accounts for the button turning from
  // enabled to disabled.
  session_.portName = local;
  CTL_WebPageButton(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  EXPECT_FALSE(IsWindowEnabled(button));
  session_.portName = port;
}

// ---- the level meter ------------------------------------------------------------------------

WNDPROC g_meterPrevious = nullptr;
// The meter's own paint is the group callback's, as the page code hooks it.
LRESULT MeterProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam) {
  // Everything except painting goes on to the procedure the control had before. The paint needs a
  // call context for group 26, built anew from the meter's parent for each message.
  if (message != WM_PAINT) return CallWindowProcW(g_meterPrevious, meter, message, wParam, lParam);
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, GetParent(meter), nullptr, 26, WM_PAINT, kUiDlgChildPage);
  return CTL_G26OwnerDraw2607(&context, WM_PAINT, wParam, lParam);
}

// A COLORREF keeps red in its lowest byte while the rendered pixels keep it in the third, so red
// and blue change places and green stays: 0xFFFF00 as a COLORREF becomes 0x00FFFF.
uint32_t Rgb(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

class MeterTest : public SubDialogTest {
 protected:
  // Creates the dialog that holds the meter and its cells, hooks the meter's painting and returns
  // the meter. The dialog is kept in dialog_, so a second call replaces that handle and the caller
  // has to destroy the earlier dialog first.
  HWND Meter(bool rtl) {
    // A property sheet passes its page record to the dialog at creation, with the page's own data
    // in lParam. The record is imitated here so that the dialog procedure finds the sheet although
    // no property sheet exists.
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(sheet_);
    dialog_ = CreateDialogParamW(sys_GetResourceModule(), MAKEINTRESOURCEW(9106), frame_, DLG_Proc512,
                                 reinterpret_cast<LPARAM>(&page));
    EXPECT_NE(0u, dialog_);
    ShowWindow(dialog_, SW_SHOW);
    const HWND meter = GetDlgItem(dialog_, kMeterControl);
    // The mirrored layout is set before the meter is drawn for the first time, as the tests read
    // the drawing straight afterwards.
    if (rtl) SetWindowLongPtrW(meter, GWL_EXSTYLE, GetWindowLongPtrW(meter, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    g_meterPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(meter, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MeterProc)));
    return meter;
  }
  // The meter drawn and read back: the colour at the middle of each cell.
  std::vector<std::vector<uint32_t>> Cells(HWND meter) {
    pixels_ = UI_RenderWindowPixels(meter, &width_, &height_);
    EXPECT_FALSE(pixels_.empty());
    std::vector<std::vector<uint32_t>> rows(3);
    for (int row = 0; row < 3; ++row)
      for (int n = 0; n < 7; ++n) {
        // The ids fall along a row and rise by 7 from row to row: row 0 runs from 1242 down to
        // 1236, row 1 from 1249 to 1243 and row 2 from 1256 to 1250.
        const RECT r = CellRect(meter, 1242 + 7 * row - n);
        rows[row].push_back(At((r.left + r.right) / 2, (r.top + r.bottom) / 2));
      }
    return rows;
  }
  // The cells are children of the dialog and not of the meter, so their rectangles go through the
  // screen into the meter's coordinates, in which the pixels were read.
  RECT CellRect(HWND meter, int cell) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog_, cell), &r);
    MapWindowPoints(0, meter, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Outside the picture the answer is 0xDEAD, which is neither the black nor the white the tests
  // look for, so a wrong coordinate fails the comparison instead of passing by chance.
  uint32_t At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ ? pixels_[static_cast<size_t>(y * width_ + x)] : 0xDEAD;
  }
  void SetWorking(DDMID id, uint32_t value) { Set(sheet_->working.devmode, id, value); }

  HWND dialog_ = 0;
  std::vector<uint32_t> pixels_;
  int width_ = 0, height_ = 0;
};

TEST_F(MeterTest, TheLowestLevelBitColoursThatManyCellsOfItsRow) {
  const HWND meter = Meter(false);
  // The order of these settings does not matter, since the meter reads them when Cells draws it.
  // Channel 1 is what makes 392 the level shown.
  SetWorking(kMeterOn, 1);
  SetWorking(kMeterChannel, 1);
  // Row 0 has bit 3 (and a higher one), row 1 none, row 2 only a bit of
  // another row's byte.
  SetWorking(392, 0x08 | 0x20);
  const auto rows = Cells(meter);
  const uint32_t white = 0xFFFFFF, cyan = Rgb(CTL_SwatchColour(1, 0));
  // The value 0x28 has bits 3 and 5. The lowest one decides, and bit 3 colours the cells 0 to 3,
  // four in all; bit 5 adds nothing.
  EXPECT_EQ((std::vector<uint32_t>{cyan, cyan, cyan, cyan, white, white, white}), rows[0]);
  EXPECT_EQ(std::vector<uint32_t>(7, white), rows[1]);
  EXPECT_EQ(std::vector<uint32_t>(7, white), rows[2]);
  // Black edges around every cell, the frame black inside out.
  const RECT first = CellRect(meter, 1242);
  EXPECT_EQ(0u, At(first.left, (first.top + first.bottom) / 2));
  EXPECT_EQ(0u, At(0, 0));
  // The meter's frame is one pixel wide: black at (0, 0) and already white at (1, 1).
  EXPECT_EQ(white, At(1, 1));

  // The meter switched off: all white.
  SetWorking(kMeterOn, 0);
  EXPECT_EQ(std::vector<uint32_t>(7, white), Cells(meter)[0]);
}

TEST_F(MeterTest, AMirroredMeterInsetsItsCellsFromTheMirroredSides) {
  // Along the middle of row 0: where the first coloured run lies and the
  // black edges either side of it.
  struct Run {
    int start, end, left, right;
  };
  // Opens a meter, draws it and measures one line of pixels. It looks for the colour itself
  // instead of computing where the cell should be, so the same code serves both layouts.
  auto firstRun = [&](bool rtl) {
    const HWND meter = Meter(rtl);
    SetWorking(kMeterOn, 1);
    SetWorking(kMeterChannel, 2);
    // Bit 0 colours exactly one cell, so the run found is a single cell with its own edge on each
    // side.
    SetWorking(395, 0x01);
    Cells(meter);
    RECT cell{};
    GetWindowRect(GetDlgItem(dialog_, 1242), &cell);
    // Both rectangles are measured against the dialog, which is not mirrored. Mapping into a
    // mirrored window would turn the coordinates round, and the line y is only needed relative to
    // the meter's top.
    MapWindowPoints(0, dialog_, reinterpret_cast<POINT*>(&cell), 2);
    RECT frame{};
    GetWindowRect(meter, &frame);
    MapWindowPoints(0, dialog_, reinterpret_cast<POINT*>(&frame), 2);
    const int y = (cell.top + cell.bottom) / 2 - frame.top;
    const uint32_t colour = Rgb(CTL_SwatchColour(2, 0));
    Run run{0, 0, 0, 0};
    while (run.start < width_ && At(run.start, y) != colour) ++run.start;
    run.end = run.start;
    while (run.end < width_ && At(run.end, y) == colour) ++run.end;
    // Counts the black pixels outward from the run on each side. An edge painted over by a wrong
    // inset would give 0 here, a doubled one 2.
    for (int i = run.start - 1; i >= 0 && At(i, y) == 0; --i) ++run.left;
    for (int i = run.end; i < width_ && At(i, y) == 0; ++i) ++run.right;
    // The next call creates its own dialog in the same member, so this one must be gone before
    // that.
    DestroyWindow(dialog_);
    return run;
  };
  const Run ltr = firstRun(false), rtl = firstRun(true);
  EXPECT_EQ(1, ltr.left);
  EXPECT_EQ(1, ltr.right);
  EXPECT_EQ(1, rtl.left) << "the edge the mirrored inset leaves";
  EXPECT_EQ(1, rtl.right);
  EXPECT_EQ(ltr.end - ltr.start, rtl.end - rtl.start);
  // The first cell of the row sits at the meter's other end.
  EXPECT_GT(ltr.start, 1);
  // The mirrored run starts as far from the left as the other ends from the right: in a meter 100
  // wide, a cell ending at 90 would start at 10 when mirrored.
  EXPECT_EQ(width_ - ltr.end, rtl.start);
}

TEST_F(MeterTest, TheChannelEditShowsTheChannelThatSetting391Names) {
  // Only the dialog is wanted here, so the returned meter is not used.
  Meter(false);
  SetWorking(kMeterChannel, 2);
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, dialog_, nullptr, 26, WM_NOTIFY, kUiDlgChildPage);
  context.entry = &kMeterEntries[1];
  NMHDR active{dialog_, 0, PSN_SETACTIVE};
  CTL_G26Edit2600(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  const CTLITEMREC* item = CTX_CurItemOfCtl(dialog_, &kMeterEntries[1]);
  ASSERT_NE(nullptr, item);
  // Channel 2 selects the item with index 2 of kChannels, which is 395. The control has four
  // items, so the later value 7 names none of them and the choice made here has to stay.
  EXPECT_EQ(395, item->id);
  // A channel past the items leaves the current one.
  SetWorking(kMeterChannel, 7);
  CTL_G26Edit2600(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  EXPECT_EQ(395, CTX_CurItemOfCtl(dialog_, &kMeterEntries[1])->id);
}

// ---- defaults answered ------------------------------------------------------------------------

// A defaulting that settles after one report: orientation and collation
// named as changed, orientation back at its default, collation as it was.
int g_reports = 0;
uint16_t ReportsOnce(int, HANDLE, DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, const uint16_t*, DDMID, uint32_t,
                     const void*, CST_STATE* state, uint16_t** outList, int) {
  if (state != nullptr) state->outcome = 0;
  // Only a call that asks for a list is counted. The first one gets 7, 18 and a closing 0 in six
  // zero-filled bytes; later calls leave the list alone, and that lets the defaulting come to an
  // end.
  if (outList != nullptr && g_reports++ == 0) {
    *outList = static_cast<uint16_t*>(GlobalAlloc(GPTR, 6));
    (*outList)[0] = 7;
    (*outList)[1] = 18;
  }
  return 0;
}

TEST_F(SubDialogTest, TheDefaultsAnswerRestoresOrAcceptsAndNamesOnlyWhatDiffers) {
  const HWND page = Page();
  static const DMD_RESOLVER_OPS ops{cst_AllocState, cst_FreeState, cst_ResetState, ReportsOnce};
  // The sheet still has the values it was opened with, so this is the default orientation that an
  // accepted reset must bring back.
  const uint32_t portrait = Get(sheet_->working.devmode, 7);
  for (const int answer : {IDCANCEL, IDOK}) {
    // The orientation is moved away from its default so that the reset has something to change.
    // Collation is left alone, and although ReportsOnce names both, only the orientation may
    // appear in the message.
    Set(sheet_->working.devmode, 7, portrait == 1 ? 2 : 1);
    SETSNAPSHOT before = Copy(sheet_->working);
    CTLCALLCTX context = Context(page);
    // Without this the second round would get no report at all and would see no question.
    g_reports = 0;
    MSGB_Clear();
    MSGB_Script({answer});
    dmd_SetResolverOps(&ops);
    EXPECT_EQ(1, DLG_ResetToDefaults(&context, &kPageEntries[0]));
    dmd_SetResolverOps(nullptr);
    ASSERT_EQ(1u, MSGB_Shown().size());
    const std::u16string text = MSGB_Shown()[0].text;
    EXPECT_NE(std::u16string::npos, text.find(u"These settings change too")) << "message 712";
    EXPECT_NE(std::u16string::npos, text.find(u"Orientation"));
    EXPECT_EQ(std::u16string::npos, text.find(u"Collate")) << "unchanged, so not named";
    if (answer == IDCANCEL) {
      // The page flag tells the caller how the question was answered: 2 when the old settings were
      // kept, 1 when the defaults were accepted. The function itself returns 1 in both cases.
      EXPECT_EQ(2, CTX_GetPageFlag(&context));
      EXPECT_TRUE(Same(before, sheet_->working));
    } else {
      EXPECT_EQ(1, CTX_GetPageFlag(&context));
      // ReportsOnce writes no setting, so the orientation was put back by the reset itself.
      EXPECT_EQ(portrait, Get(sheet_->working.devmode, 7));
    }
    GlobalFree(CTX_GetKeyList(&context));
    CTX_SnapshotFree(&before);
  }
}

// ---- the status-link wizard ---------------------------------------------------------------------

// The sheet model with the wizard's step as a setting of its own.
const DmdReplacements kSheetWizardStep{
    {"record 4 5199 main 5199",
     "record 4 1887 main 1887 \"Wizard step\" 0 1 1887 [ 18870 18871 18872 18873 ] [ ] [ ] 0 \"\"\n"
     "record 14 18870 main 18870 \"None\" 0 0 0 [ ] [ ] (3 0) 0\n"
     "record 14 18871 main 18871 \"First\" 0 0 0 [ ] [ ] (3 1) 0\n"
     "record 14 18872 main 18872 \"Second\" 0 0 0 [ ] [ ] (3 2) 0\n"
     "record 14 18873 main 18873 \"Last\" 0 0 0 [ ] [ ] (3 3) 0\n"
     "record 4 5199 main 5199"},
    // The custom size checked against its paper's limits (fit kind 4) while
    // the finisher is installed, as it is by default.
    {"record 14 804 main 804 \"Custom size\" 10 104 0 [ ] [ ] (2 256) 0",
     "record 14 804 main 804 \"Custom size\" 10 104 0 [ 4799 ] [ ] (2 256) 0\n"
     "record 7 4799 main 4799 {8 1 0 (3 256)} 4098 \"Custom size fit\" [ {4098 1 0 (1 1) 3} ] [ ]"}};

struct WizardRun {
  // Chooses how the last page is left, as the step must return to 0 by either way.
  bool finish = true;
  std::vector<uint32_t> steps;
  std::vector<DWORD> buttons;
  uint32_t templates = 0;  // sheets that ran as wizards
};
// Reads the step from the sheet that the page works on, which during the wizard is not the
// parent's. The answer 99 stands for no sheet or a failed read, and as the steps run from 0 to 3
// it cannot be mistaken for one.
uint32_t StepOf(HWND page) {
  UISHEET* sheet = CTX_SheetOfDlg(page);
  uint16_t type = 0;
  uint32_t size = 8;
  uint64_t raw = 0;
  if (sheet == nullptr || dma_GetValueEx(kLnkWizardStep, sheet->working.devmode, sheet->working.settings, &type,
                                         &size, &raw) != 0)
    return 99;
  return static_cast<uint32_t>(raw);
}
// The wizard buttons as the frame shows them, in PSWIZB bits.
DWORD ShownButtons(HWND frame) {
  // A button counts only if it is both visible and enabled, because a wizard may either hide a
  // button or grey it.
  auto on = [&](int id) { return IsWindowVisible(GetDlgItem(frame, id)) && IsWindowEnabled(GetDlgItem(frame, id)); };
  return (on(IDD_WIZBACK) ? PSWIZB_BACK : 0) | (on(IDD_WIZNEXT) ? PSWIZB_NEXT : 0) |
         (on(IDD_WIZFINISH) ? PSWIZB_FINISH : 0);
}
// Walks through three pages and notes the step and the buttons on each. Next is pressed twice
// only, for the third page is the last and is left by Finish or Cancel.
void DriveWizard(HWND frame, UINT, void* context) {
  auto* run = static_cast<WizardRun*>(context);
  if (GetDlgItem(frame, IDD_WIZNEXT) != 0) ++run->templates;
  for (int page = 0; page < 3; ++page) {
    // Pending messages are handled before anything is read, so the step and the buttons belong to
    // the page now in front.
    WND_PumpMessages();
    run->steps.push_back(StepOf(static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0))));
    run->buttons.push_back(ShownButtons(frame));
    if (page < 2) {
      SendMessageW(frame, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
      WND_PumpMessages();
    }
  }
  SendMessageW(frame, PSM_PRESSBUTTON, run->finish ? PSBTN_FINISH : PSBTN_CANCEL, 0);
}

class WizardTest : public SubDialogTest {
 protected:
  DmdReplacements Replacements() const override { return kSheetWizardStep; }
};

TEST_F(WizardTest, TheWizardStepsThroughSetting1887AndEndsAtZero) {
  const HWND page = Page();
  for (const bool finish : {true, false}) {
    WizardRun run;
    run.finish = finish;
    WND_SetModalDriver(DriveWizard, &run);
    CTLCALLCTX context = Context(page);
    ASSERT_EQ(1, DLG_RunChildSheet(page, &context, &kPageEntries[0], &kWizardRec));
    EXPECT_EQ(1u, run.templates) << "one sheet, opened as a wizard";
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), run.steps);
    // The first page has no way back, the middle one goes both ways, and the last offers Finish in
    // the place of Next.
    EXPECT_EQ((std::vector<DWORD>{PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_FINISH}), run.buttons);
    EXPECT_EQ(0u, Get(sheet_->working.devmode, kLnkWizardStep)) << (finish ? "Finish" : "Cancel");
  }
}

TEST_F(WizardTest, AfterTheWizardThePaperCheckTakesTheOutputPaperNot1883) {
  // The custom size's fit: with the step at 0 the output paper (the custom
  // size) is checked, with a step the paper of 1883 (A4, never checked).
  auto outcome = [&] {
    CST_STATE* state = cst_AllocState();
    const uint32_t custom = 256;
    cst_Resolve(1, printer_, model_, sheet_->working.devmode, sheet_->working.settings, nullptr, 8,
                DMA_TYPE_USHORT, &custom, state, nullptr, 0);
    const uint16_t o = state->outcome;
    cst_FreeState(state);
    return o;
  };
  // The output size follows the paper; the custom size is far too large.
  Set(sheet_->working.devmode, 262, 267);
  Set(sheet_->working.devmode, 1863, 60000);
  Set(sheet_->working.devmode, 1864, 60000);
  Set(sheet_->working.devmode, 1883, 9);
  // The step is set by hand here, without a wizard, to show first that the same paper passes while
  // a step is set. Otherwise the later failure could have other causes.
  Set(sheet_->working.devmode, kLnkWizardStep, 3);
  ASSERT_EQ(0, outcome()) << "A4 from 1883";
  Set(sheet_->working.devmode, kLnkWizardStep, 0);
  const uint16_t custom = outcome();
  ASSERT_NE(0, custom) << "the custom size out of its limits";

  const HWND page = Page();
  WizardRun run;
  WND_SetModalDriver(DriveWizard, &run);
  CTLCALLCTX context = Context(page);
  ASSERT_EQ(1, DLG_RunChildSheet(page, &context, &kPageEntries[0], &kWizardRec));
  ASSERT_EQ(0u, Get(sheet_->working.devmode, kLnkWizardStep));
  // The outcome after the wizard must be the very one found with the step at 0. If the wizard left
  // its step behind, the A4 of 1883 would be checked instead and the outcome would be 0.
  EXPECT_EQ(custom, outcome());
}

TEST_F(SubDialogTest, OnlyGroups56To58MakeATabSetAWizard) {
  const HWND page = Page();
  Driving drive;
  WND_SetModalDriver(Drive, &drive);
  CTLCALLCTX context = Context(page);
  ASSERT_EQ(1, DLG_RunChildSheet(page, &context, &kPageEntries[0], &kTabbed));
  ASSERT_EQ(1u, drive.pages.size());
  EXPECT_EQ(0u, drive.wizards) << "a plain tab set";
}

// ---- bitmap providers, row by row ---------------------------------------------------------------

struct ProviderTable {
  CTLBITMAPPROC provider;
  DDMID id;
  std::vector<std::pair<uint32_t, int32_t>> rows;  // value: bitmap with setting 7 at 1
  std::vector<int32_t> other;                      // the orientation tables' second column
  // A value for which the provider has no row. For 390 it is 5, between the rows 4 and 6, and for
  // 291 it is 1, between 0 and 3, so a provider that merely adds the value to a first bitmap
  // number would be caught.
  uint32_t missing;
};

TEST_F(SubDialogTest, EveryProviderLoadsEachRowsBitmapOnce) {
  const HWND page = Page();
  // Each second column must be as long as its rows, since both are read with the same index.
  // Setting 271 comes twice because two providers show it with different pictures, and in both the
  // values 1 and 1025 share one bitmap.
  const ProviderTable tables[] = {
      {CTL_BitmapOf438, 438, {{1, 5649}, {2, 5650}}, {}, 3},
      {CTL_BitmapOf270, 270, {{0, 5314}, {1, 5315}, {2, 5316}}, {}, 3},
      {CTL_BitmapOf271, 271,
       {{264, 5341}, {513, 5342}, {1, 5343}, {8, 5344}, {769, 5345}, {257, 5346}, {776, 5347}, {1032, 5348},
        {1288, 5349}, {1025, 5343}}, {}, 2},
      {CTL_BitmapOf271b, 271,
       {{264, 5400}, {513, 5401}, {1, 5402}, {8, 5403}, {769, 5404}, {257, 5405}, {776, 5406}, {1032, 5407},
        {1288, 5408}, {1025, 5402}}, {}, 2},
      {CTL_BitmapOf293, 293, {{1, 5317}, {2, 5318}, {3, 5399}, {4, 5320}}, {}, 0},
      {CTL_BitmapOf390, 390,
       {{0, 5321}, {1, 5322}, {2, 5323}, {3, 5324}, {4, 5325}, {6, 5327}, {8, 5329}, {9, 5330}}, {}, 5},
      {CTL_BitmapOf291, 291, {{0, 5334}, {3, 5337}, {4, 5338}, {5, 5339}, {6, 5340}}, {}, 1},
      {CTL_BitmapOf448, 448, {{0, 5393}, {1, 5394}, {2, 5395}, {3, 5396}, {4, 5397}, {5, 5398}}, {}, 6},
      {CTL_BitmapOf334, 334, {{0, 5352}, {1, 5353}, {2, 5354}, {3, 5356}, {4, 5355}, {5, 5357}}, {}, 6},
      {CTL_BitmapOf16, 16, {{1, 5358}, {2, 5359}, {3, 5361}}, {5646, 5360, 5362}, 4},
      {CTL_BitmapOf320, 320,
       {{0, 5363}, {1, 5364}, {2, 5366}, {3, 5368}, {4, 5370}, {5, 5372}, {6, 5374}, {7, 5376}, {8, 5378},
        {9, 5380}, {10, 5381}, {11, 5382}},
       {5363, 5365, 5367, 5369, 5371, 5373, 5375, 5377, 5379, 5380, 5381, 5382}, 12},
      {CTL_BitmapOf341, 341, {{0, 5383}, {1, 5384}, {2, 5386}, {3, 5388}, {4, 5390}, {5, 5392}},
       {5383, 5385, 5387, 5389, 5391, 5392}, 6},
      {CTL_BitmapOf1882, 1882, {{0, 5657}, {1, 5659}, {2, 5660}}, {}, 3},
  };
  for (const ProviderTable& t : tables) {
    const CTLENTRY* entry = CTX_FindCtl(page, kPageGroup, kProviderControl);
    ASSERT_NE(nullptr, entry);
    // A provider looks at the control's current item, so the one control with twelve items has to
    // be turned to the table's setting before anything is loaded.
    ASSERT_EQ(1, CTX_SetCurItem(page, entry, ProviderIndex(t.id))) << t.id;
    for (size_t n = 0; n < t.rows.size(); ++n) {
      for (const uint32_t orientation : {1u, 2u}) {
        // Without a second column the orientation has no say, and one pass with setting 7 at 1 is
        // enough.
        if (orientation == 2 && t.other.empty()) continue;
        Set(sheet_->working.devmode, 7, orientation);
        Set(sheet_->working.devmode, t.id, t.rows[n].first);
        void* bitmap = nullptr;
        HPALETTE palette = 0;
        EXPECT_EQ(0, t.provider(sys_GetResourceModule(), page, kProviderControl, &bitmap, &palette));
        EXPECT_EQ(PIC_ResourceImages(sys_GetResourceModule(), {orientation == 1 ? t.rows[n].second : t.other[n]}),
                  PIC_TakeTableImages(bitmap, palette))
            << t.id << " = " << t.rows[n].first << ", orientation " << orientation;
      }
    }
    Set(sheet_->working.devmode, t.id, t.missing);
    void* bitmap = nullptr;
    HPALETTE palette = 0;
    EXPECT_EQ(kNoBitmap, t.provider(sys_GetResourceModule(), page, kProviderControl, &bitmap, &palette)) << t.id;
    EXPECT_EQ(bitmap, nullptr) << t.id;
  }
  // Capability 0x80000000 swaps the two pictures of 438.
  session_.capabilities[0] |= 0x80000000u;
  const CTLENTRY* entry = CTX_FindCtl(page, kPageGroup, kProviderControl);
  ASSERT_EQ(1, CTX_SetCurItem(page, entry, ProviderIndex(438)));
  Set(sheet_->working.devmode, 438, 1);
  void* bitmap = nullptr;
  HPALETTE palette = 0;
  EXPECT_EQ(0, CTL_BitmapOf438(sys_GetResourceModule(), page, kProviderControl, &bitmap, &palette));
  EXPECT_EQ(PIC_ResourceImages(sys_GetResourceModule(), {5648}), PIC_TakeTableImages(bitmap, palette));
}

// ---- documents ---------------------------------------------------------------------------------

TEST_F(SubDialogTest, ADocumentOpensAsOneArgumentNeverAShellLine) {
  const HWND page = Page();
  // Requests are only written down and no program is started. The mode outlives the test, so it is
  // switched off again at the end.
  LNC_SetRecordOnly(true);
  // The first record takes the document's name from string 9961. The second has no string, and the
  // name then comes from the model, here "Vor Sheet".
  const DOCDATA named{9961}, fromModel{kUiNone};
  for (const DOCDATA* data : {&named, &fromModel}) {
    LNC_ClearRequests();
    const SUBDLGREC record{kSubDocument, data, 0};
    CTLCALLCTX context = Context(page);
    EXPECT_EQ(0, DLG_SubDialogAction(&context, WM_COMMAND, kButton, 0, &kPageEntries[0], &record));
    // The expected request has exactly two elements. The name stays one argument with its blanks
    // and semicolon in it, because it is passed as a list and is never split up as a command line
    // would be.
    const std::vector<std::vector<std::string>> expected{
        {"xdg-open", data == &named ? "/usr/share/doc/vor/manual; rm -rf ~.pdf" : "Vor Sheet"}};
    EXPECT_EQ(expected, LNC_Requests());
  }
  LNC_ClearRequests();
  LNC_SetRecordOnly(false);
}

// ---- labels, child dialogs, the note and option rows ------------------------------------------------

TEST_F(SubDialogTest, FieldLabelsMarkTheAccessKeyOrCarryItsText) {
  char16_t text[kCtlFormattedChars] = {};
  const RSM_Module* module = sys_GetResourceModule();
  // Where the key's text occurs in the label, the marker goes in front of it and the extra text is
  // put in before the colon, which gives "Paper &size (A4):".
  ASSERT_EQ(1, CTL_LoadFormatted(module, text, 9962, 9963, 9964, u" (A4)"));
  EXPECT_EQ(u"Paper &size (A4):", std::u16string(text));
  ASSERT_EQ(1, CTL_LoadFormatted(module, text, 9962, 9965, kUiNone, nullptr));
  EXPECT_EQ(u"Paper size(X)", std::u16string(text)) << "no marker: the key's text follows";
  // The label's string, the module and the buffer are each left out in turn; without any one of
  // them the answer is 0.
  EXPECT_EQ(0, CTL_LoadFormatted(module, text, kUiNone, 9963, 9964, nullptr));
  EXPECT_EQ(0, CTL_LoadFormatted(nullptr, text, 9962, 9963, 9964, nullptr));
  EXPECT_EQ(0, CTL_LoadFormatted(module, nullptr, 9962, 9963, 9964, nullptr));
}

TEST_F(SubDialogTest, AChildDialogSitsAtItsAnchorWhileTheAnchorShows) {
  const HWND page = Page();
  CTLCALLCTX context = Context(page);
  // A control that is no child's anchor answers 0, and this is asked before any child has been
  // created.
  EXPECT_EQ(0, TAB_PlaceChildAt(&context, kButton)) << "no child anchored there";
  ASSERT_EQ(1, TAB_PlaceChildGroups(&context));
  // The child is found as a control of the page whose id is its template's number, 9107.
  const HWND child = GetDlgItem(page, 9107);
  ASSERT_NE(0u, child);
  EXPECT_EQ(page, GetParent(child));
  EXPECT_NE(0u, GetDlgItem(child, 1300)) << "made from its own template";
  RECT anchor{}, placed{};
  GetWindowRect(GetDlgItem(page, kAnchor), &anchor);
  GetWindowRect(child, &placed);
  EXPECT_EQ(anchor.left, placed.left);
  EXPECT_EQ(anchor.top, placed.top);
  EXPECT_TRUE(IsWindowVisible(child));
  // The anchor hidden: the child goes with it, and is made only once.
  ShowWindow(GetDlgItem(page, kAnchor), SW_HIDE);
  // Placing it again follows the anchor's visibility. The same window handle afterwards shows that
  // the existing child was hidden and no second one was made.
  ASSERT_EQ(1, TAB_PlaceChildAt(&context, kAnchor));
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_EQ(child, GetDlgItem(page, 9107));
}

// ---- the note of group 21 ----------------------------------------------------------------------

// Output trays 1 and 2 with kind-19 records, flagged 1 and 0; tray 3 has none.
const DmdReplacements kSheetTrayRecords{
    {"record 4 388 main 388",
     "record 19 1 main 1 \"Output one\" 1 \"One\"\nrecord 19 2 main 2 \"Output two\" 0 \"Two\"\nrecord 4 388 main 388"}};
// Builds on MeterTest because the note's controls 1572 and 1573 are in the same dialog; only the
// model differs.
class NoteTest : public MeterTest {
 protected:
  DmdReplacements Replacements() const override { return kSheetTrayRecords; }
};

TEST_F(NoteTest, TheNoteShowsOnlyForItsTrayKindAndSettings) {
  Meter(false);
  // Capability 37 is bit 5 of word 1, as 37 - 32 = 5.
  session_.capabilities[1] |= 1u << 5;  // bit 37
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, dialog_, nullptr, 26, WM_NOTIFY, kUiDlgChildPage);
  NMHDR active{dialog_, 0, PSN_SETACTIVE};
  const HWND note = GetDlgItem(dialog_, 1572), more = GetDlgItem(dialog_, 1573);
  // The first case meets every condition, and each of the next four breaks just one of them, so a
  // failure points to its rule. The last case must stay last: it expects no change and relies on
  // the note being hidden already.
  const struct {
    uint32_t kind, note, tray, duplex;
    int answer;
    bool shown;
  } cases[] = {
      {2, 1, 4, 2, 1, true},   // flag 0, note 1, tray 4, no duplex 1
      {1, 1, 4, 2, 1, false},  // the kind's flag is 1
      {2, 0, 4, 2, 1, false}, {2, 1, 3, 2, 1, false}, {2, 1, 4, 1, 1, false},
      {3, 1, 4, 2, 0, false},  // no record: left as it was (hidden by the case before)
  };
  for (const auto& c : cases) {
    SetWorking(388, c.kind);
    SetWorking(332, c.note);
    SetWorking(333, c.tray);
    SetWorking(16, c.duplex);
    EXPECT_EQ(c.answer, CTL_G21NoteRule(&context)) << c.kind;
    EXPECT_EQ(c.shown, IsWindowVisible(note) != 0) << c.kind << c.note << c.tray << c.duplex;
    EXPECT_EQ(c.shown, IsWindowVisible(more) != 0);
  }
  // Through the callback on a refresh, and only with capability 37.
  SetWorking(388, 2);
  SetWorking(16, 2);
  session_.capabilities[1] &= ~(1u << 5);
  CTL_G21DispList1572(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  EXPECT_FALSE(IsWindowVisible(note));
  session_.capabilities[1] |= 1u << 5;
  CTL_G21DispList1572(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  EXPECT_TRUE(IsWindowVisible(note));
}

// ---- the wizard's pictures ------------------------------------------------------------------

int g_captionPaints = 0;
WNDPROC g_captionPrevious = nullptr;
// The message is counted and then passed on. The control's own painting has to run, because a
// window that is never validated keeps getting WM_PAINT and the count would grow.
LRESULT CountPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) ++g_captionPaints;
  return CallWindowProcW(g_captionPrevious, window, message, wParam, lParam);
}

TEST_F(SubDialogTest, APicturesPaintRedrawsTheCaptionOverItAtOnce) {
  const HWND page = Page();
  // The caption is the window right after the picture in the page's order, so the template must
  // keep the two next to each other.
  const HWND picture = GetDlgItem(page, kAnchor), caption = GetWindow(picture, GW_HWNDNEXT);
  ASSERT_NE(0u, caption);
  g_captionPrevious =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(caption, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountPaints)));
  // Paints left over from opening the page are handled first, so that the count from 0 contains
  // only what the two calls below cause.
  WND_PumpMessages();
  g_captionPaints = 0;
  LNK_BitmapStaticProc(picture, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x"), nullptr);
  EXPECT_EQ(0, g_captionPaints) << "only a paint brings the caption back";
  LNK_BitmapStaticProc(picture, WM_PAINT, 0, 0, nullptr);
  // No messages are pumped between the call and this check, so a caption that was only marked for
  // painting would still count 0.
  EXPECT_EQ(1, g_captionPaints) << "painted before the call returns";
}

}  // namespace
