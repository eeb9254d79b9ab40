// The main page over the sheet model: its three tables against their
// templates, the sub-dialogs its buttons and lists open, the required
// text of setting 334 before the page may be left, and the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "platform/comctl/PropSheet.h"
#include "platform/launch/Launch.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/TAB_Pages.h"
#include "ui/SHT_Session.h"
#include "ui/pages/FAV_Store.h"
#include "ui/pages/PG_Page1.h"
#include "ui/pages/PG_TextEntry.h"
#include "ui/pages/SMN_Registration.h"
#include "ui/tests/PG_PageFixture.h"

namespace pg_page1 {

TEST(Page1Tables, EachTemplateHoldsItsTablesControls) {
  struct Case {
    uint32_t templateId;
    uint32_t entries;
    bool paperButton, finishing, summaryText, paperList;
  };
  for (const Case& c : {Case{518, 32, true, true, false, false}, Case{3856, 25, true, false, true, false},
                        Case{580, 35, false, false, false, true}}) {
    const CTLGROUP* group = PG_Page1Group(c.templateId);
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(c.entries, group->count) << c.templateId;
    const auto has = [group](int32_t id) {
      return std::any_of(group->entries, group->entries + group->count,
                         [id](const CTLENTRY& e) { return e.controlId == id; });
    };
    EXPECT_EQ(c.paperButton, has(kPg1PaperButton)) << c.templateId;
    EXPECT_EQ(c.finishing, has(kPg1Poster) && has(1018) && has(1763)) << c.templateId;
    EXPECT_EQ(c.summaryText, has(kPg1SummaryText) && has(kPg1MoreButton)) << c.templateId;
    EXPECT_EQ(c.paperList, has(kPg1Paper) && has(kPg1Source) && has(6021)) << c.templateId;
    // Every template shows the print quality and toner saving lists.
    EXPECT_TRUE(has(1214) && has(1015)) << c.templateId;
  }
}

// The modal dialogs that opened, each run through its step (if any) and
// cancelled.
struct Driving {
  std::vector<UINT> opened;
  std::map<UINT, std::function<void(HWND)>> steps;
};
void Drive(HWND dialog, UINT templateId, void* context) {
  auto* drive = static_cast<Driving*>(context);
  drive->opened.push_back(templateId);
  const auto step = drive->steps.find(templateId);
  if (step != drive->steps.end()) step->second(dialog);
  WND_PumpMessages();
  // The dialog's own Cancel, so that its controls give back their records.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  if (IsWindow(dialog) != 0) EndDialog(dialog, IDCANCEL);
}

// Option 3 of setting 320 is 9 pages per sheet, option 3 of 265 the input
// unit (4), and the main text 5129 has a title.
const DmdReplacements kPage1Settings{
    {"record 14 10043 main 10043 \"Pages 3\" 0 0 0 [ ] [ ] (3 3) 0",
     "record 14 10043 main 10043 \"Pages 3\" 0 0 0 [ ] [ ] (3 9) 0"},
    {"record 14 2653 linked 2653 \"Manual feed\" 0 0 0 [ ] [ ] (3 3) 0",
     "record 14 2653 linked 2653 \"Input unit\" 0 0 0 [ ] [ ] (3 4) 0"}};

class Page1Test : public PG_PageFixture {
 protected:
  virtual DmdReplacements Replacements() const { return kPage1Settings; }
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(1);
    Start(&page, 1, Replacements());
    if (HasFatalFailure()) return;
    ASSERT_EQ(1, FAV_CreateState(&session_));
    WND_SetModalDriver(Drive, &drive_);
  }
  void TearDown() override {
    if (page_ != 0) {
      PSHNOTIFY reset{{page_, 0, PSN_RESET}, 0};
      SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
      DestroyWindow(page_);
    }
    FAV_FreeState(&session_);
    PG_PageFixture::TearDown();
  }
  HWND Page() {
    ShowWindow(frame_, SW_SHOW);
    page_ = UI_OpenTestPage(frame_, 518, DLG_Proc518, sheet_);
    WND_PumpMessages();
    MSGB_Clear();
    drive_.opened.clear();
    return page_;
  }
  uint32_t Value(DDMID id) {
    return static_cast<uint32_t>(sys_GetSettingFieldValue(sheet_->working.devmode, sheet_->working.settings, id));
  }
  // The owner-drawn lists keep no texts: a line is picked by its place.
  static void Pick(HWND dialog, int32_t combo, int line) {
    const HWND list = GetDlgItem(dialog, combo);
    ASSERT_LT(line, static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)));
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(line), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(combo, CBN_SELENDOK), static_cast<LPARAM>(list));
    WND_PumpMessages();
  }
  // The paper chosen in the paper dialog's own settings, and the change
  // told to its controls as the list's write would tell it.
  static void ChoosePaper(HWND dialog, uint32_t paper) {
    DRV_DEVMODE* devmode = nullptr;
    DRV_PRINTER_SETTINGS* settings = nullptr;
    ASSERT_NE(0, CTX_DevmodesFromDlg(dialog, &devmode, &settings));
    uint16_t type = 0;
    uint32_t size = 8;
    uint64_t raw = 0;
    ASSERT_EQ(0, dma_GetValueEx(kPg1PaperSize, devmode, settings, &type, &size, &raw));
    ASSERT_EQ(0, dma_SetValueChecked(devmode, settings, kPg1PaperSize, type, size, paper));
    CTLCALLCTX context = ContextOf(dialog, 53);
    const uint16_t keys[] = {kPg1PaperSize, 0};
    CTL_NotifyChanged(&context, keys);
    GlobalFree(context.keyList);
    WND_PumpMessages();
  }
  // 1 when the page refused to be left.
  LRESULT Leave() {
    PSHNOTIFY leave{{page_, 0, PSN_KILLACTIVE}, 0};
    const LRESULT kept = SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave));
    WND_PumpMessages();
    return kept;
  }
  void Press(int32_t id) {
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(page_, id)));
    WND_PumpMessages();
  }

  Driving drive_;
  HWND page_ = 0;
};

TEST_F(Page1Test, TheCustomPaperOpensItsDialogFromThePaperDialog) {
  Page();
  // A4 (paper 9), then the custom size (256).
  for (const int line : {0, 1}) {
    drive_.steps[3731] = [line](HWND dialog) { ChoosePaper(dialog, line == 0 ? 9 : kPg1CustomPaper); };
    drive_.opened.clear();
    Press(kPg1PaperButton);
    const std::vector<UINT> expected = line == 0 ? std::vector<UINT>{3731} : std::vector<UINT>{3731, 3790};
    EXPECT_EQ(expected, drive_.opened) << line;
  }
}

TEST_F(Page1Test, NinePagesPerSheetOpensThePosterDialogAtOnce) {
  Page();
  Pick(page_, 1018, 1);
  EXPECT_TRUE(drive_.opened.empty());
  Pick(page_, 1018, 2);
  EXPECT_EQ(std::vector<UINT>{532}, drive_.opened);
}

// Capability bit 46 (second word, bit 14): the page checks the texts.
class Page1RequiredTextTest : public Page1Test {
 protected:
  DmdReplacements Replacements() const override {
    DmdReplacements all = kPage1Settings;
    all.push_back({"section 39 [ 0x00000000 0x00000000 ]", "section 39 [ 0x00004000 0x00000000 ]"});
    return all;
  }
};

TEST_F(Page1RequiredTextTest, LeavingWithoutTheRequiredTextKeepsThePageOnceUnlessAButtonMarkedIt) {
  Set(kPg1TextMode, 2);
  ASSERT_TRUE(SHT_WriteText(sheet_->working.devmode, sheet_->working.settings, kPgMainText, u""));
  Page();
  EXPECT_EQ(1, Leave());
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(u"Enter the text the output mode needs.", MSGB_Shown()[0].text);
  EXPECT_EQ(std::vector<UINT>{3340}, drive_.opened) << "the text dialog opens again";
  // A button marks the page, so the leave that validates it before its
  // sub-dialog passes once, without the text; the next leave checks again.
  MSGB_Clear();
  drive_.opened.clear();
  Press(kPg1PaperButton);
  EXPECT_EQ(std::vector<UINT>{3731}, drive_.opened);
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(0u, session_.pageMode);
  EXPECT_EQ(1, Leave()) << "only once";
  EXPECT_EQ(1u, MSGB_Shown().size());
  // With the text entered the page may be left.
  MSGB_Clear();
  ASSERT_TRUE(SHT_WriteText(sheet_->working.devmode, sheet_->working.settings, kPgMainText, u"Smith"));
  EXPECT_EQ(0, Leave());
  EXPECT_TRUE(MSGB_Shown().empty());
}

TEST_F(Page1Test, TheInputButtonAsksOnlyWhenTheSourceChanges) {
  Page();
  drive_.steps[3731] = [](HWND dialog) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kPg1Input, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(dialog, kPg1Input)));
    WND_PumpMessages();
  };
  // Already the input unit: no question, and 3460 opens.
  Set(kPg1SourceSetting, 4);
  Press(kPg1PaperButton);
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ((std::vector<UINT>{3731, 3460}), drive_.opened);
  // From tray 1 the question comes, and Yes switches the source.
  Set(kPg1SourceSetting, 1);
  drive_.opened.clear();
  MSGB_Script({IDYES});
  Press(kPg1PaperButton);
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(MSGB_Shown()[0].type & MB_YESNO, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ((std::vector<UINT>{3731, 3460}), drive_.opened);
}

TEST_F(Page1Test, TheTextButtonOpensByModeAndNothingPastItsTable) {
  Page();
  const struct {
    uint32_t mode;
    std::vector<UINT> opened;
  } cases[] = {{0, {}}, {1, {533}}, {2, {3340}}, {3, {3400}}, {4, {3377}}, {5, {}}};
  for (const auto& c : cases) {
    Set(kPg1TextMode, c.mode);
    drive_.opened.clear();
    Press(kPg1TextButton);
    EXPECT_EQ(c.opened, drive_.opened) << c.mode;
  }
}

TEST_F(Page1Test, TheLogoOpensTheModelsAddressThroughTheLauncher) {
  Page();
  LNC_SetRecordOnly(true);
  LNC_ClearRequests();
  SendMessageW(GetDlgItem(page_, kPg1Logo), WM_LBUTTONDOWN, 0, 0);
  const auto requests = LNC_Requests();
  LNC_SetRecordOnly(false);
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(requests[0].back(), "Vor Sheet");
}

TEST_F(Page1Test, BidiLinkOneShowsTheStatusPictureAndItsAbsenceHidesIt) {
  Set(5199, 1);  // the status link on
  Page();
  const HWND picture = GetDlgItem(page_, kPg1Bidi);
  EXPECT_EQ(0, IsWindowVisible(picture));
  char16_t name[kSmnNameChars] = {};
  ASSERT_EQ(1, SMN_WritePrinterData(printer_, model_, name));
  const BYTE one[4] = {1, 0, 0, 0};
  ASSERT_EQ(1, SMN_WriteValue(printer_, model_, one, 4, REG_DWORD, kPg1BidiValue));
  // The picture's timer looks again every five seconds.
  WND_Tick(4999);
  WND_PumpMessages();
  EXPECT_EQ(0, IsWindowVisible(picture));
  WND_Tick(1);
  WND_PumpMessages();
  EXPECT_NE(0, IsWindowVisible(picture));
  const BYTE zero[4] = {};
  ASSERT_EQ(1, SMN_WriteValue(printer_, model_, zero, 4, REG_DWORD, kPg1BidiValue));
  PG_ShowBidiLink(page_, kPg1Bidi);
  EXPECT_EQ(0, IsWindowVisible(picture));
}

// The model's device options choose the template: capability bit 47 the
// page with the paper controls (580), the device-option setting 3 or 4 the
// one with the finishing dialog (3856), else 518; only classes 3 and 4.
TEST_F(Page1Test, TheModelsDeviceOptionsChooseTheTemplateAndItsTable) {
  const PAGEDEF* page = TAB_PageDef(1);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(PG_Page1Group(518), page->group);
  EXPECT_EQ(&DLG_Proc518, page->dialog->proc);
  DRV_DEVMODE* dm = sheet_->working.devmode;
  DRV_PRINTER_SETTINGS* ps = sheet_->working.settings;
  EXPECT_EQ(page, TAB_PageVariant(page, &session_, 0, dm, ps)) << "classes 1 and 2 keep 518";
  session_.capabilities[1] |= 1u << 15;  // bit 47
  const PAGEDEF* with580 = TAB_PageVariant(page, &session_, 1, dm, ps);
  EXPECT_EQ(580u, with580->dialog->templateId);
  EXPECT_EQ(PG_Page1Group(580), with580->group);
  session_.capabilities[1] &= ~(1u << 15);
  for (const auto& [option, templateId] : {std::pair<uint32_t, uint32_t>{1, 518}, {3, 3856}, {4, 3856}}) {
    Set(4359, option);
    const PAGEDEF* chosen = TAB_PageVariant(page, &session_, 1, dm, ps);
    EXPECT_EQ(templateId, chosen->dialog->templateId) << option;
    EXPECT_EQ(PG_Page1Group(templateId), chosen->group) << option;
    EXPECT_EQ(&DLG_Proc518, chosen->dialog->proc) << option;
  }
}

}  // namespace pg_page1
