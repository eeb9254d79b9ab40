// The pages' dialog procedures and page 13 over the sheet model: every
// control of a built group is in its template with a class that fits its
// kind, and page 13's range box, empty-name warning and sub-dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/PropSheet.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "ui/TAB_Pages.h"
#include "ui/TIP_Tools.h"
#include "ui/UTL_List.h"
#include "ui/pages/PG_Page1.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_Colour.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_SharedResourcesTest.h"
#include "ui/tests/UI_TestSession.h"

namespace pg_page13 {

// The window classes a control of each kind may have.
std::vector<std::u16string> ClassesOf(uint32_t kind) {
  switch (kind) {
    case kCtlList: case kCtlItemList: return {u"COMBOBOX", u"LISTBOX"};
    case kCtlEdit: return {u"EDIT"};
    case kCtlRadio: case kCtlButton: case kCtlCheck: return {u"BUTTON"};
    case kCtlScroll: return {u"SCROLLBAR"};
    case kCtlCombo: return {u"msctls_updown32"};
    case kCtlSlider: return {u"msctls_trackbar32"};
    case kCtlLabel: case kCtlDispList: case kCtlTextList: case kCtlBitmap: case kCtlStateText: return {u"STATIC"};
    default: return {};  // groups and owner-drawn controls may be anything
  }
}

class PageProceduresTest : public UI_SharedResourcesTest {};

TEST_F(PageProceduresTest, EveryControlOfABuiltGroupIsInItsTemplateWithAFittingClass) {
  const RSM_Module* module = sys_GetResourceModule();
  ASSERT_NE(nullptr, module);
  uint32_t count = 0;
  const PGPROCDEF* procs = PG_ProcTable(&count);
  ASSERT_EQ(37u, count);  // fifteen (one for two templates), the information, text-list and text-entry dialogs, the fax page, page 1's 3731, 3771, 3460 and 3490, the stamp page with its dialogs (two groups each), page 2, 529, 2770 and 507
  int checked = 0;
  const auto check = [&](uint32_t templateId, const CTLGROUP* group) {
    RSM_Template shape;
    ASSERT_TRUE(RSM_GetTemplate(module, templateId, &shape)) << templateId;
    if (group == nullptr) return;
    const auto find = [&](int32_t id) -> const RSM_Control* {
      for (const RSM_Control& c : shape.controls)
        if (c.id == id) return &c;
      return nullptr;
    };
    for (uint32_t e = 0; e < group->count; ++e) {
      const CTLENTRY& entry = group->entries[e];
      if (entry.controlId == kUiNone) continue;
      const RSM_Control* control = find(entry.controlId);
      ASSERT_NE(nullptr, control) << "template " << templateId << " lacks " << entry.controlId;
      const std::vector<std::u16string> fits = ClassesOf(entry.kind);
      if (!fits.empty()) {
        EXPECT_NE(std::find(fits.begin(), fits.end(), control->className), fits.end())
            << "template " << templateId << " control " << entry.controlId << " kind " << entry.kind;
      }
      if (entry.labelId != kUiNone && entry.labelId != entry.controlId) {
        EXPECT_NE(nullptr, find(entry.labelId)) << "template " << templateId << " label " << entry.labelId;
      }
      ++checked;
    }
  };
  // Page 3's two forms share group key 3, each with its own table.
  for (uint32_t n = 0; n < count; ++n) {
    const CTLGROUP* page3 = PG_Page3Group(procs[n].templateId);
    check(procs[n].templateId, page3 != nullptr ? page3 : PG_PageGroup(static_cast<uint32_t>(procs[n].group)));
  }
  EXPECT_EQ(checked, 15 + 14 + 7 + 6 + 2 + 2 + 2 + 5 + 4 + 6 + 5 + 10 + 7 + 15 + 4 + 1 + 8 + 2 * 27 + 2 * 18 +
                         21 + 12 + 38 + 17 + 14 + 5 + 15 + 16 + 6 + 13 + 12 + 13 + 12 + 13 + 15 + 19);  // 536 first, the fax page, page 1's dialogs, page 17, 525 and 526, the margins, page 2, 529, 2770, 507, the font substitution, page 3, the colour balance and the font options, 501, 3580, 3520, groups 6, 20, 14, then page 3's second form
  // The main page's three templates, each with its own table (less the
  // opening group entry without a control).
  checked = 0;
  for (const uint32_t templateId : {518u, 3856u, 580u}) check(templateId, PG_Page1Group(templateId));
  EXPECT_EQ(checked, 31 + 24 + 34);
  // The document sheet's page 13 runs on its procedure and table.
  const PAGEDEF* page13 = TAB_PageDef(13);
  ASSERT_NE(nullptr, page13);
  EXPECT_EQ(page13->group, PG_PageGroup(13));
  EXPECT_EQ(page13->dialog->proc, &DLG_Proc504);
}

// The modal dialogs that opened, each cancelled at once.
std::vector<UINT> g_opened;
void Record(HWND dialog, UINT templateId, void*) {
  g_opened.push_back(templateId);
  EndDialog(dialog, IDCANCEL);
}

class Page13Test : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(13);
    Start(&page, 1);
    g_opened.clear();
    WND_SetModalDriver(Record, nullptr);
  }
  void TearDown() override {
    // The sheet's Cancel ends the page as a real sheet would.
    if (page_ != 0) {
      PSHNOTIFY reset{{page_, 0, PSN_RESET}, 0};
      SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
    }
    PG_PageFixture::TearDown();
  }
  HWND Page() {
    page_ = UI_OpenTestPage(frame_, 504, DLG_Proc504, sheet_);
    MSGB_Clear();
    return page_;
  }
  HWND Item(int id) { return GetDlgItem(page_, id); }
  void Press(int id) {
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(Item(id)));
  }

  HWND page_ = 0;
};

TEST_F(Page13Test, ScaleBelowItsRangeShowsTheBoxWithBothBoundsAndKeepsTheFocus) {
  Page();
  SetFocus(Item(kPgScaleEdit));
  SetWindowTextW(Item(kPgScaleEdit), u"10");
  WND_PumpMessages();
  MSGB_Clear();
  SetFocus(Item(kPgNameEdit));  // the tab key's move
  WND_PumpMessages();
  const std::vector<MSGB_Record> shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(shown[0].text, u"Scale factor: the value must lie between 25 and 400.");
  EXPECT_EQ(shown[0].caption, u"Settings Conflict");
  EXPECT_EQ(shown[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_EQ(GetFocus(), Item(kPgScaleEdit));
  // A value inside the range leaves quietly.
  MSGB_Clear();
  SetWindowTextW(Item(kPgScaleEdit), u"100");
  SetFocus(Item(kPgNameEdit));
  WND_PumpMessages();
  EXPECT_TRUE(MSGB_Shown().empty());
}

// Spool mode away from the model's default (a default state is always
// one the user may keep): a job name is needed.
TEST_F(Page13Test, EmptyJobNameStopsTheFontsDialogButNotTheInformationDialog) {
  Set(kPgSpoolMode, 2);
  Page();
  SendMessageW(Item(kPgNameCheck), BM_SETCHECK, BST_CHECKED, 0);
  EnableWindow(Item(kPgNameEdit), 1);
  SetWindowTextW(Item(kPgNameEdit), u"");
  WND_PumpMessages();
  MSGB_Clear();
  ASSERT_EQ(SendMessageW(Item(kPgNameCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
  Press(kPgFontsButton);
  WND_PumpMessages();
  std::vector<MSGB_Record> shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(shown[0].text, u"Spool mode needs a name in the field \"Job name\". Type a name there, or untick it.");
  EXPECT_TRUE(g_opened.empty());
  EXPECT_EQ(GetFocus(), Item(kPgNameEdit));

  MSGB_Clear();
  SetFocus(Item(kPgAboutButton));
  Press(kPgAboutButton);
  WND_PumpMessages();
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(g_opened, std::vector<UINT>{510});
}

TEST_F(Page13Test, LeavingWithAnEmptyJobNameStaysUnlessTheInformationButtonAskedOnce) {
  Set(kPgSpoolMode, 2);
  Page();
  SendMessageW(Item(kPgNameCheck), BM_SETCHECK, BST_CHECKED, 0);
  EnableWindow(Item(kPgNameEdit), 1);
  SetWindowTextW(Item(kPgNameEdit), u"");
  WND_PumpMessages();
  MSGB_Clear();
  PSHNOTIFY leave{{page_, 0, PSN_KILLACTIVE}, 0};
  SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave));
  EXPECT_EQ(GetWindowLongPtrW(page_, DWLP_MSGRESULT), 1);
  EXPECT_EQ(1u, MSGB_Shown().size());
  MSGB_Clear();
  session_.pageMode = 1;
  SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave));
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(session_.pageMode, 0u);
}

TEST_F(Page13Test, WithoutPermissionTheChosenSettingsComboIsDisabled) {
  session_.permission = 0;
  Page();
  EXPECT_EQ(IsWindowEnabled(Item(kPgItemCombo)), 0);
  EXPECT_EQ(IsWindowEnabled(Item(kPgItemLabel)), 0);
}

}  // namespace pg_page13
namespace pg_page13 {

// Setting 1321 (the document monitor) in the model beside 1332, both in
// list 3300.
class Page13MonitorTest : public Page13Test {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(13);
    Start(&page, 1,
          {{"record 4 1334 main 1334",
            "record 4 1321 main 1321 \"Document monitor\" 0 1 1321 [ 10177 10178 ] [ ] [ ] 0 \"\"\n"
            "record 4 1332 main 1332 \"Other\" 0 1 1332 [ 10177 10178 ] [ ] [ ] 0 \"\"\n"
            "record 4 1334 main 1334"}});
    WND_SetModalDriver(Record, nullptr);
  }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> rows;
    const HWND list = Item(kPgItemList);
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int n = 0; n < count; ++n) {
      char16_t text[256] = {};
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(text));
      rows.emplace_back(text);
    }
    return rows;
  }
};

TEST_F(Page13MonitorTest, WithoutTheDocumentMonitorItsSettingIsNotListed) {
  const auto listsMonitor = [this] {
    const std::vector<std::u16string> rows = Rows();
    return std::any_of(rows.begin(), rows.end(),
                       [](const std::u16string& r) { return r.find(u"Document monitor") != std::u16string::npos; });
  };
  for (const uint32_t flag : {1u, 0u}) {
    session_.docMonFlag = flag;
    Page();
    EXPECT_EQ(flag == 1, listsMonitor()) << flag;
    EXPECT_EQ(flag == 1 ? 2u : 1u, Rows().size()) << flag;
    PSHNOTIFY reset{{page_, 0, PSN_RESET}, 0};
    SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
    DestroyWindow(page_);
    page_ = 0;
  }
}

}  // namespace pg_page13
