// Sub-dialog buttons, child sheets, defaults, file dialogs, the unit
// tooltips and the wizard's captions over the sheet model, with pages and
// sub-dialogs from templates of the test's own resource module, a modal
// driver standing in for the user and the common dialogs' queued answers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/comdlg/CommDlg.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Paint.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/CTL_Shared.h"
#include "ui/DLG_SubDialog.h"
#include "ui/LNK_Wizard.h"
#include "ui/TIP_Tools.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/tests/PIC_TestImages.h"
#include "ui/tests/UI_SharedResourcesTest.h"
#include "ui/tests/UI_TestSession.h"

namespace {

constexpr int32_t kPageGroup = 30, kSubGroup = 32, kTabGroup = 33;
constexpr int kButton = 1100, kSwitch = 1201;

constexpr CTLITEM k1281[] = {{1281, 3}};
const CTLENTRY kSubEntries[] = {{kSwitch, 1, k1281, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr}};
const CTLGROUP kSubGroupDef{kSubEntries, 1, 9999, nullptr, nullptr, 0};
INT_PTR SubProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kSubGroup, kUiDlgSubDialog); }
const DLGDEF kSubDlg{9103, SubProc, kSubGroup, kUiNone, 0, nullptr, 0};
const SUBDLGDATA kSubData{&kSubDlg, 0, 0};
const SUBDLGREC kModal{kSubModal, &kSubData, 0};

constexpr CTLITEM k16[] = {{16, 3}};
const CTLENTRY kPageEntries[] = {{kButton, 0, nullptr, kCtlButton, nullptr, &kModal, kUiNone, kUiNone, nullptr},
                                 {3838, 1, k16, kCtlBitmap, nullptr, nullptr, kUiNone, kUiNone, nullptr}};
const CTLGROUP kPageGroupDef{kPageEntries, 2, 9999, nullptr, nullptr, 0};
INT_PTR PageProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kPageGroup, kUiDlgPage); }
const DLGDEF kPageDlg{9101, PageProc, kPageGroup, kUiNone, 0, nullptr, 0};
const CTLGROUP kEmptyGroup{nullptr, 0, 9999, nullptr, nullptr, 0};
const PAGEDEF kPageDef{kPageGroup, &kPageGroupDef, &kPageDlg};
const PAGEDEF kSubDef{kSubGroup, &kSubGroupDef, nullptr};
const PAGEDEF kTabDef{kTabGroup, &kEmptyGroup, nullptr};
const PAGEDEF kGroup39Def{39, &kEmptyGroup, nullptr};

INT_PTR TabProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, kTabGroup, kUiDlgChildPage); }
const TABPAGEDEF kTabPages[] = {{9104, TabProc, kTabGroup, kUiNone, 0}, {9105, DLG_Proc3430, 39, kUiNone, 0}};
const TABSETDATA kTabs{kTabPages, 2, kUiNone, {0, 0}, 9960, 0};
const SUBDLGREC kTabbed{kSubTabbed, &kTabs, 0};

INT_PTR FrameProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// What the modal driver does: press the switch, then OK or Cancel.
struct Driving {
  bool pressSwitch = true;
  int button = IDCANCEL;
  std::vector<UINT> templates;
  std::vector<UINT> pages;  // the tab set's pages, by the sheet's count
};
void Drive(HWND dialog, UINT templateId, void* context) {
  auto* d = static_cast<Driving*>(context);
  d->templates.push_back(templateId);
  if (templateId == 9103) {
    if (d->pressSwitch) CTL_Click(GetDlgItem(dialog, kSwitch));
    CTL_Click(GetDlgItem(dialog, d->button == IDOK ? 1092 : 2));
  } else {
    d->pages.push_back(static_cast<UINT>(SendMessageW(static_cast<HWND>(SendMessageW(dialog, PSM_GETTABCONTROL, 0, 0)), TCM_GETITEMCOUNT, 0, 0)));
    SendMessageW(dialog, PSM_PRESSBUTTON, d->button == IDOK ? PSBTN_OK : PSBTN_CANCEL, 0);
  }
}

class SubDialogTest : public UI_SharedResourcesTest {
 protected:
  void SetUp() override {
    UI_SharedResourcesTest::SetUp();
    Open(Replacements());
  }
  virtual DmdReplacements Replacements() const { return {}; }
  void Open(const DmdReplacements& replacements) {
    OpenModel(kSheetModel, replacements);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    UI_StartTestSheet(&session_, model_, printer_, dm(), ps(), &sheet_);
    if (HasFatalFailure()) return;
    session_.registry = CTX_GroupRegistryNew(pages_, 4);
    frame_ = WND_CreateDialogWindow(WS_POPUP | WS_VISIBLE, u"Sheet", 0, 0, 700, 600, 0, FrameProc, 0);
    ShowWindow(frame_, SW_SHOW);
    MSGB_Clear();
    CDLG_Reset();
  }
  void Close() {
    if (frame_ != 0) DestroyWindow(frame_);
    frame_ = 0;
    WND_ClearQueue();
    WND_SetModalDriver(nullptr, nullptr);
    TIP_FreeRecord(&session_);
    if (session_.registry != nullptr) CTX_GroupRegistryFree(session_.registry);
    session_.registry = nullptr;
    UTL_PairFree(&session_.marginMessage);
    CTX_SheetFree(&sheet_);
  }
  void TearDown() override {
    Close();
    dmd_SetResolverOps(nullptr);
    UI_SharedResourcesTest::TearDown();
  }
  HWND Page() {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(sheet_);
    const HWND made = CreateDialogParamW(sys_GetResourceModule(), MAKEINTRESOURCEW(9101), frame_, PageProc,
                                         reinterpret_cast<LPARAM>(&page));
    EXPECT_NE(0u, made);
    ShowWindow(made, SW_SHOW);
    PSHNOTIFY n{{made, 0, PSN_SETACTIVE}, 0};
    SendMessageW(made, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    WND_PumpMessages();
    MSGB_Clear();
    return made;
  }
  // A call context of the page as a button's command gets it.
  CTLCALLCTX Context(HWND page) {
    CTLCALLCTX c{};
    CTX_InitCallCtx(&c, page, nullptr, kPageGroup, WM_COMMAND, kUiDlgPage);
    return c;
  }
  static bool Same(const SETSNAPSHOT& a, const SETSNAPSHOT& b) {
    return std::memcmp(a.devmode, b.devmode, kDevmodeFullSize) == 0 &&
           std::memcmp(a.settings, b.settings, kPrinterSettingsSize) == 0;
  }
  SETSNAPSHOT Copy(const SETSNAPSHOT& from) {
    SETSNAPSHOT s{};
    CTX_SnapshotNew(&s);
    CTX_SnapshotCopy(&s, &from);
    return s;
  }
  std::u16string TextOf(DDMID id) {
    uint16_t type = 0;
    uint32_t size = 8;
    uint64_t raw = 0;
    if (dma_GetValueEx(id, sheet_->working.devmode, sheet_->working.settings, &type, &size, &raw) != 0) return u"?";
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(raw));
  }

  UISESSION session_{};
  UISHEET* sheet_ = nullptr;
  const PAGEDEF* pages_[4] = {&kPageDef, &kSubDef, &kTabDef, &kGroup39Def};
  HWND frame_ = 0;
};

// ---- child sheets --------------------------------------------------------------------

TEST_F(SubDialogTest, CancelInAChildSheetLeavesTheParentAsItWasAndOkCarriesTheChange) {
  const HWND page = Page();
  Driving drive;
  WND_SetModalDriver(Drive, &drive);
  SETSNAPSHOT before = Copy(sheet_->working);
  ASSERT_TRUE(CTL_Click(GetDlgItem(page, kButton)));
  ASSERT_EQ(std::vector<UINT>{9103}, drive.templates);
  EXPECT_TRUE(Same(before, sheet_->working)) << "Cancel";

  drive.button = IDOK;
  ASSERT_TRUE(CTL_Click(GetDlgItem(page, kButton)));
  EXPECT_FALSE(Same(before, sheet_->working)) << "OK";
  EXPECT_NE(Get(before.devmode, 1281), Get(sheet_->working.devmode, 1281));
  CTX_SnapshotFree(&before);
}

TEST_F(SubDialogTest, ATabSetLeavesGroup39OutUnderCapability57) {
  const HWND page = Page();
  for (bool capability : {false, true}) {
    if (capability) session_.capabilities[1] |= 1u << 25;
    ASSERT_EQ(capability, UTL_HasCap(&session_, 0xFFFF0000u + 57) != 0);
    Driving drive;
    WND_SetModalDriver(Drive, &drive);
    CTLCALLCTX context = Context(page);
    ASSERT_EQ(1, DLG_RunChildSheet(page, &context, &kPageEntries[0], &kTabbed));
    ASSERT_EQ(1u, drive.pages.size());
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
  const uint32_t flipped = v == 1 ? 2 : 1;
  dma_SetValueEx(7, devmode, settings, type, 2, &flipped);
  if (state != nullptr) state->outcome = 0;
  if (outList != nullptr) {
    *outList = static_cast<uint16_t*>(GlobalAlloc(GPTR, 4));
    (*outList)[0] = 7;
  }
  return 0;
}

TEST_F(SubDialogTest, ADefaultingThatNeverSettlesFailsAndRestores) {
  const HWND page = Page();
  CTLCALLCTX context = Context(page);
  context.devmode = sheet_->working.devmode;
  context.settings = sheet_->working.settings;
  SETSNAPSHOT before = Copy(sheet_->working);
  static const DMD_RESOLVER_OPS ops{cst_AllocState, cst_FreeState, cst_ResetState, NeverSettles};
  dmd_SetResolverOps(&ops);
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
  for (int n = 0; n < kFileDialogRuns + 5; ++n) CDLG_AnswerPath(u"/a/long.txt");
  EXPECT_EQ(2, DLG_RunFileDialog(page, &context, &kPageEntries[0], &kOpenFile));
  EXPECT_EQ(static_cast<size_t>(kFileDialogRuns), CDLG_Requests().size());
  EXPECT_TRUE(Same(before, sheet_->working));
  CTX_SnapshotFree(&before);
}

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
    GlobalFree(out);
  }
}

// ---- unit tooltips -------------------------------------------------------------------------

TEST_F(SubDialogTest, TheUnitMaskComesFromTheKindFiveRecords) {
  EXPECT_EQ(0x1u | 0x2u | 0x800u | 0x40u | 0x8u, TIP_ModelOptionMask(model_));
}

class NoUnitsTest : public SubDialogTest {
 protected:
  DmdReplacements Replacements() const override { return kSheetNoUnitLists; }
};
TEST_F(NoUnitsTest, AModelWithoutUnitListsAddsNoTools) {
  EXPECT_EQ(0u, TIP_ModelOptionMask(model_));
  const HWND page = Page();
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
  ASSERT_EQ(0, dma_SetValueEx(4609, sheet_->working.devmode, sheet_->working.settings, DMA_TYPE_FLAG, 4, &on));
  ASSERT_EQ(0, dma_SetValueEx(4610, sheet_->working.devmode, sheet_->working.settings, DMA_TYPE_FLAG, 4, &off));
  CTLCALLCTX context = Context(page);
  ASSERT_EQ(1, TIP_ShowOptionList(&context, page));
  RECT picture{};
  GetWindowRect(GetDlgItem(page, kTipIllustration), &picture);
  MapWindowPoints(0, page, reinterpret_cast<POINT*>(&picture), 2);
  auto rectOf = [&](uintptr_t tool) {
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = page;
    info.uId = tool;
    EXPECT_EQ(1, SendMessageW(record->window, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
    return info.rect;
  };
  const RECT one = rectOf(1), three = rectOf(3);
  EXPECT_EQ((std::vector<LONG>{picture.left + 10, picture.top + 100, picture.left + 26, picture.top + 120}),
            (std::vector<LONG>{one.left, one.top, one.right, one.bottom}));
  EXPECT_EQ(0, three.right - three.left);
  EXPECT_EQ(0, three.bottom - three.top);
}

// ---- captions -------------------------------------------------------------------------------

TEST_F(SubDialogTest, CaptionsTakeTheirBitmapsWidthLessTheCut) {
  const HWND page = Page();
  RECT picture{};
  GetWindowRect(GetDlgItem(page, 4913), &picture);
  MapWindowPoints(0, page, reinterpret_cast<POINT*>(&picture), 2);
  for (const auto& [bitmap, width] : {std::pair<UINT, LONG>{5654, 19}, {9950, 0}}) {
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
  const RECT shortBefore = place(4916), fullBefore = place(4946);
  ASSERT_EQ(1, LNK_CentreText(page, 4916));
  ASSERT_EQ(1, LNK_CentreText(page, 4946));
  const RECT shortAfter = place(4916), fullAfter = place(4946);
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
    Set(sheet_->working.devmode, 16, c.duplex);
    Set(sheet_->working.devmode, 7, c.orientation);
    void* table = nullptr;
    HPALETTE palette = 0;
    EXPECT_EQ(c.answer, CTL_BitmapOf16(sys_GetResourceModule(), page, 3838, &table, &palette));
    EXPECT_EQ(PIC_TableImages(table), PIC_ResourceImages(sys_GetResourceModule(), c.loaded))
        << c.duplex << " " << c.orientation;
    PIC_FreeBitmapTable(static_cast<BITMAPENTRY*>(table));
    if (palette != 0) DeleteObject(palette);
  }
  // No row for the value, no control, no arguments: 6 and nothing loaded.
  void* bitmap = nullptr;
  HPALETTE palette = 0;
  Set(sheet_->working.devmode, 16, 3);
  EXPECT_EQ(kNoBitmap, CTL_BitmapOf270(sys_GetResourceModule(), page, 3838, &bitmap, &palette)) << "270 has no 3";
  EXPECT_EQ(kNoBitmap, CTL_BitmapOf16(sys_GetResourceModule(), page, kUiNone, &bitmap, &palette));
  EXPECT_EQ(kNoBitmap, CTL_BitmapOf16(sys_GetResourceModule(), page, 3838, nullptr, &palette));
  EXPECT_EQ(kNoBitmap, CTL_BitmapOf390(sys_GetResourceModule(), page, 3838, &bitmap, &palette)) << "not 390";
  EXPECT_EQ(bitmap, nullptr);
}

// ---- shared callbacks --------------------------------------------------------------------

TEST(SharedCallbacks, LocalPortsAreTheFixedNames) {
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
  NMHDR active{page, 0, PSN_SETACTIVE};
  ASSERT_TRUE(IsWindowVisible(button));
  ASSERT_FALSE(LNK_StatusLinkOn(page));
  CTL_G1Button3831(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  EXPECT_FALSE(IsWindowVisible(button));
}

}  // namespace
