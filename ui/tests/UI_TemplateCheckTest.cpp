// The templates no script reaches on the sheet fixture printer (the main
// page's other forms, the colour and fax pages of other models, the pages
// of the paper handling sheet and dialogs opened from them), each opened
// over the sheet model with its own dialog procedure and refreshed, then
// checked with the texts it shows as vor-uihost's check checks the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/pages/PG_Fax.h"
#include "ui/pages/PG_Page1.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_Page2.h"
#include "ui/pages/PG_TextList.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_TemplateCheck.h"

namespace ui_template_check_test {

struct Case {
  UINT templateId;
  DLGPROC proc;
  uint32_t pageKey;  // the page registered for the session
  int32_t group;     // a dialog's own group; 0 for a page
};

const Case kCases[] = {
    {580, DLG_Proc518, 1, 0},      {3856, DLG_Proc518, 1, 0},   {2231, DLG_Proc2231, 3, 0},
    {517, DLG_Proc517, 52, 0},     {6011, DLG_Proc517, 52, 0},  {2590, DLG_Proc2590, 2, 0},
    {2770, DLG_Proc2770, 2, 0},    {867, DLG_Proc867, 1, 37},   {3670, DLG_Proc3670, 1, 48},
    {3771, DLG_Proc3771, 1, 54},
};

class UnreachedTemplates : public PG_PageFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(UnreachedTemplates, ReadAsADialogOnceRefreshed) {
  const Case& c = GetParam();
  // The main page's other forms bring their own control groups; a dialog
  // of the second form's finishing is a child of that form.
  const DLGDEF form{c.templateId, c.proc, 1, kUiNone, 0, nullptr, 0};
  const PAGEDEF variant{1, PG_Page1Group(c.templateId), &form};
  const PAGEDEF finishing{54, PG_PageGroup(54), nullptr};
  std::vector<const PAGEDEF*> pages;
  if (c.pageKey == 1 && PG_Page1Group(c.templateId) != nullptr) pages.push_back(&variant);
  else pages.push_back(TAB_PageDef(c.pageKey));
  if (c.group == 54) pages.push_back(&finishing);
  Start(pages.data(), static_cast<uint32_t>(pages.size()));
  ASSERT_FALSE(HasFatalFailure());
  HWND window = 0;
  if (c.group != 0) {
    window = SubDialog(c.templateId, c.proc, c.group);
  } else {
    window = UI_OpenTestPage(frame_, c.templateId, c.proc, sheet_);
    subDialogs_.emplace_back(window, static_cast<int32_t>(c.pageKey));
  }
  ASSERT_NE(0u, window);
  const ui_template_check::Texts shown = ui_template_check::ShownTexts(window);
  for (const std::string& fault : ui_template_check::TemplateFaults(sys_GetResourceModule(), c.templateId, &shown))
    ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Each, UnreachedTemplates, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "Template" + std::to_string(info.param.templateId);
                         });

}  // namespace ui_template_check_test
