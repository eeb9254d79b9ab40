// The templates no script reaches on the sheet fixture printer (the main
// page's other forms, the colour and fax pages of other models, the pages
// of the paper handling sheet and dialogs opened from them), each opened
// over the sheet model with its own dialog procedure and refreshed, then
// checked with the texts it shows as vor-uihost's check checks the others.
#include <gtest/gtest.h>

#include <memory>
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
  int32_t group;     // the template's own control group
  bool dialog;       // opened by a button rather than shown as a page
};

const Case kCases[] = {
    {580, DLG_Proc518, 1, 1, false},     {3856, DLG_Proc518, 1, 1, false},   {2231, DLG_Proc2231, 3, 3, false},
    {517, DLG_Proc517, 52, 52, false},   {6011, DLG_Proc517, 52, 52, false}, {2590, DLG_Proc2590, 2, 14, false},
    {2770, DLG_Proc2770, 2, 29, false},  {867, DLG_Proc867, 1, 37, true},    {3670, DLG_Proc3670, 1, 48, true},
    {3771, DLG_Proc3771, 1, 54, true},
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
  if (c.dialog) {
    window = SubDialog(c.templateId, c.proc, c.group);
  } else {
    // Kept for the fixture's end, which leaves it as Cancel would.
    window = UI_OpenTestPage(frame_, c.templateId, c.proc, sheet_);
    subDialogs_.emplace_back(window, c.group);
  }
  ASSERT_NE(0u, window);
  const ui_template_check::Texts shown = ui_template_check::ShownTexts(window);
  for (const std::string& fault : ui_template_check::TemplateFaults(sys_GetResourceModule(), c.templateId, &shown))
    ADD_FAILURE() << fault;
}

// The check itself, on a small module of its own: a clean dialog passes,
// and each kind of fault is named for the control that has it.
RSM_Control Control(int32_t id, const char16_t* cls, int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t style,
                    const char16_t* text) {
  RSM_Control c;
  c.id = id;
  c.className = cls;
  c.style = WS_CHILD | WS_VISIBLE | style;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  c.text = text;
  return c;
}

TEST(TemplateCheckRules, EachFaultIsNamedAndACleanDialogPasses) {
  RSM_Template clean;
  clean.style = WS_POPUP | DS_SETFONT;
  clean.cx = 200;
  clean.cy = 100;
  clean.fontSize = 8;
  clean.face = u"DejaVu Sans";
  clean.controls = {Control(-1, u"STATIC", 7, 9, 50, 8, 0, u"Paper:"),
                    Control(10, u"COMBOBOX", 59, 7, 100, 80, CBS_DROPDOWNLIST, u""),
                    Control(-1, u"BUTTON", 7, 24, 186, 30, BS_GROUPBOX, u"Options"),
                    Control(11, u"BUTTON", 11, 35, 100, 10, BS_AUTOCHECKBOX, u"Collate"),
                    Control(-1, u"STATIC", 7, 58, 100, 8, 0, u"Name:"),
                    Control(12, u"EDIT", 7, 68, 100, 12, WS_BORDER, u""),
                    Control(1, u"BUTTON", 143, 80, 50, 14, 0, u"OK")};
  struct Fault {
    const char* what;
    void (*spoil)(RSM_Template*);
    const char* named;
  };
  const Fault faults[] = {
      {"outside", [](RSM_Template* t) { t->controls[6].x = 160; }, "template 2 control 1 lies outside its dialog"},
      {"overlap",
       [](RSM_Template* t) {
         t->controls[6].x = 100;
         t->controls[6].y = 75;
       },
       "template 2 control 12 overlaps control 1"},
      {"label apart", [](RSM_Template* t) { t->controls[0].cx = 30; },
       "template 2 control -1 stands apart from control 10 it names"},
      {"label above, not level", [](RSM_Template* t) { t->controls[4].x = 30; },
       "template 2 control -1 stands apart from control 12 it names"},
      {"no caption", [](RSM_Template* t) { t->controls[6].text.clear(); }, "template 2 control 1 has no text"},
      {"too long", [](RSM_Template* t) { t->controls[3].text = u"Collate the copies of every page"; },
       "template 2 control 11 cannot hold"},
      {"group box apart", [](RSM_Template* t) { t->controls[2].cy = 16; }, "template 2 control -1 overlaps control 11"},
  };
  for (const Fault& f : faults) {
    RSM_Template spoilt = clean;
    f.spoil(&spoilt);
    RSM_Contents contents;
    contents.templates = {{1, clean}, {2, spoilt}};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(RSM_BuildModule(contents, &bytes));
    const std::unique_ptr<RSM_Module, void (*)(RSM_Module*)> module(RSM_LoadBytes(bytes.data(), bytes.size()),
                                                                    RSM_Free);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(ui_template_check::TemplateFaults(module.get(), 1, nullptr).empty()) << f.what;
    const std::vector<std::string> found = ui_template_check::TemplateFaults(module.get(), 2, nullptr);
    ASSERT_EQ(found.size(), 1u) << f.what << (found.empty() ? "" : ": " + found[0] + " ...");
    EXPECT_EQ(found[0].rfind(f.named, 0), 0u) << f.what << ": " << found[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Each, UnreachedTemplates, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "Template" + std::to_string(info.param.templateId);
                         });

}  // namespace ui_template_check_test
