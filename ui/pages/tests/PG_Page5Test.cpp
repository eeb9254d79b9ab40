// Page 5 of the device sheet over the sheet model with two profiles
// (values 0 and 1) and the methods 0, 4 and 7: the profile controls
// following setting 5163, what the text fields show for method, profile
// and capabilities, the default user text, the cut of a text too long for
// a method, and the second account field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Controls.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/pages/PG_Page1.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_Page2.h"
#include "ui/pages/PG_Page5.h"
#include "ui/pages/tests/PG_DeviceTestTexts.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Png.h"

namespace pg_page5 {

const DmdReplacements kProfileModel{
    {"\"Device 1\" 0 0 0 [ ] [ ] (8 1)", "\"Device 1\" 0 0 0 [ ] [ ] (8 0)"},
    {"\"Device 2\" 0 0 0 [ ] [ ] (8 2)", "\"Device 2\" 0 0 0 [ ] [ ] (8 1)"},
    {"\"Spool 1\" 0 0 0 [ ] [ ] (3 1)", "\"Spool 1\" 0 0 0 [ ] [ ] (3 0)"},
    {"\"Spool 2\" 0 0 0 [ ] [ ] (3 2)", "\"Spool 2\" 0 0 0 [ ] [ ] (3 4)"},
    {"\"Spool 3\" 0 0 0 [ ] [ ] (3 3)", "\"Spool 3\" 0 0 0 [ ] [ ] (3 7)"},
};

class Page5Test : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* pages[] = {TAB_PageDef(5), TAB_PageDef(46)};
    Start(pages, 2, kProfileModel);
  }
  void TearDown() override {
    CP_SetAnsiCodePage(1252);
    // The sheet's Cancel ends each page as a real sheet would.
    for (const HWND page : pages_) {
      PSHNOTIFY reset{{page, 0, PSN_RESET}, 0};
      SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
    }
    PG_PageFixture::TearDown();
  }
  HWND OpenPage() {
    const HWND page = UI_OpenTestPage(frame_, 501, DLG_Proc501, sheet_);
    if (page != 0) pages_.push_back(page);
    return page;
  }
  std::vector<HWND> pages_;
  void SetWorking(DDMID id, uint32_t value) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    DRV_DEVMODE* dm = sheet_->working.devmode;
    DRV_PRINTER_SETTINGS* ps = sheet_->working.settings;
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm, ps, &type, &size, raw)) << id;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm, ps, type, size, &value)) << id;
  }
  uint32_t Working(DDMID id) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    EXPECT_EQ(DMA_OK, dma_GetValueEx(id, sheet_->working.devmode, sheet_->working.settings, &type, &size, raw));
    uint32_t v = 0;
    std::memcpy(&v, raw, size <= 4 ? size : 4);
    return v;
  }
  void SetText(DDMID id, const std::u16string& text) {
    const char16_t* p = text.c_str();
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, sheet_->working.devmode, sheet_->working.settings, 6,
                                     static_cast<uint32_t>(2 * (text.size() + 1)), &p));
  }
  std::u16string WorkingText(DDMID id) {
    const auto* text =
        static_cast<const char16_t*>(dma_GetValuePointer(sheet_->working.devmode, sheet_->working.settings, id));
    return text != nullptr ? text : u"<none>";
  }
  // Five double-byte characters and a letter: eleven bytes in code page
  // 932, stored as profile 0's name under method 7.
  static constexpr const char16_t* kLongName = u"\u65e5\u672c\u8a9e\u6587\u5b57A";
  void StoreLongName() {
    ASSERT_TRUE(CP_SetAnsiCodePage(932));
    SetWorking(kPgProfile, 0);
    SetWorking(5127, 7);
    SetText(5121, kLongName);
  }
  void Activate(HWND dialog) {
    PSHNOTIFY n{{dialog, 0, PSN_SETACTIVE}, 0};
    SendMessageW(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    WND_PumpMessages();
  }
  DDMID Current(HWND dialog, int32_t group, int32_t control) {
    const CTLENTRY* entry = CTX_FindCtl(dialog, group, control);
    const CTLITEMREC* item = entry != nullptr ? CTX_CurItemOfCtl(dialog, entry) : nullptr;
    return item != nullptr ? item->id : 0;
  }
  // A call context of a page with its entry.
  CTLCALLCTX Context(HWND dialog, int32_t group, int32_t control) {
    CTLCALLCTX context{};
    CTX_InitCallCtx(&context, dialog, nullptr, group, WM_COMMAND, kUiDlgPage);
    context.entry = CTX_FindCtl(dialog, group, control);
    return context;
  }
};

TEST_F(Page5Test, TheProfileSwitchMovesEveryProfileControl) {
  SetWorking(kPgProfile, 0);
  const HWND page = OpenPage();
  ASSERT_NE(0u, page);
  EXPECT_EQ(5127, Current(page, 5, kPgMethodList));
  const HWND child = SubDialog(3520, DLG_Proc3520, 47);
  ASSERT_NE(0u, child);
  const struct {
    int32_t control;
    DDMID first, second;
  } kRows[] = {{3521, 5164, 5165}, {kPgMethodList, 5127, 5178}, {3523, 5166, 5167}, {kPgAddress, 5179, 5180},
               {kPgSecondAddress, 5181, 5182}, {3525, 5168, 5169}, {3526, 5170, 5171}, {3527, 5172, 5173}};
  for (const auto& r : kRows) EXPECT_EQ(r.first, Current(child, 47, r.control)) << r.control;
  SetWorking(kPgProfile, 1);
  Activate(page);
  Activate(child);
  EXPECT_EQ(5178, Current(page, 5, kPgMethodList));
  for (const auto& r : kRows) EXPECT_EQ(r.second, Current(child, 47, r.control)) << r.control;
  // The page drawn.
  int width = 0, height = 0;
  EXPECT_FALSE(UI_RenderWindowPixels(page, &width, &height).empty());
  EXPECT_GT(width, 0);
}

TEST_F(Page5Test, TheTextFieldsShowWhatMethodProfileAndCapabilitiesCallFor) {
  const HWND page = OpenPage();
  ASSERT_NE(0u, page);
  const struct {
    uint32_t profile, method, caps;
    DDMID name, second;
  } kCases[] = {
      {0, 0, 0x1000000, kPgUserText, 5152},  {1, 0, 0x1000000, kPgUserText, 5148},
      {0, 0, 0, kPgHiddenText, kPgHiddenText},  // the first method needs the user-name capability
      {0, 7, 0, 5121, 5152},                   {1, 7, 0, 5150, 5148},
      {0, 7, 0x40000000, 5121, 5160},          {1, 7, 0x40000000, 5150, 5161},
      {0, 4, 0, 5121, kPgHiddenText},          {1, 4, 0, 5150, kPgHiddenText},
  };
  for (const auto& c : kCases) {
    SetWorking(kPgProfile, c.profile);
    Activate(page);
    SetWorking(c.profile == 0 ? 5127 : 5178, c.method);
    session_.capabilities[0] = c.caps;
    CTLCALLCTX context = Context(page, 5, kPgNameField);
    DDMID method = 0;
    uint32_t value = 0;
    EXPECT_EQ(c.name, PG_ChooseEditSetting(&context, kPgNameField, &method, &value)) << c.profile << c.method;
    EXPECT_EQ(c.second, PG_ChooseEditSetting(&context, kPgSecondField, nullptr, nullptr)) << c.profile << c.method;
    EXPECT_EQ(c.profile == 0 ? 5127 : 5178, method);
    EXPECT_EQ(c.method, value);
    GlobalFree(context.keyList);
  }
}

TEST_F(Page5Test, AUserNameThatFailsTheRuleIsShownAsUnknownUser) {
  const UINT single[] = {9235, 9220, 9221, 0};
  const EDITDESC desc{kEditCutOrEmpty, 32, {{single, nullptr, nullptr, nullptr}, kUiNone}, {0, 0}, 0xFFFF, nullptr};
  const struct {
    const char16_t* user;
    uint32_t bytes;
    const char16_t* shown;
  } kCases[] = {{u"alice", 32, u"alice"}, {u"al ice", 32, u"UnknownUser"}, {u"a.b", 32, u"UnknownUser"},
                {u"abcdefghij", 5, u"UnknownUser"}, {u"bob", 5, u"bob"}, {u"x-y", 32, u"UnknownUser"}};
  for (const auto& c : kCases) {
    SYSI_SetUserName(c.user);
    char16_t text[64] = {};
    PG_DefaultUserText(&desc, c.bytes, text, 64);
    EXPECT_EQ(std::u16string(c.shown).substr(0, c.bytes), std::u16string(text));
  }
  SYSI_SetUserName(nullptr);
}

TEST_F(Page5Test, EmptyingTheAccountClearsTheCodeAndDisablesItsField) {
  const HWND child = SubDialog(3520, DLG_Proc3520, 47);
  ASSERT_NE(0u, child);
  SetText(5181, u"1234");
  SetDlgItemTextW(child, kPgAddress, u"");
  CTLCALLCTX context = Context(child, 47, kPgAddress);
  PG_ShowSecondAddress(&context, 5179);
  EXPECT_EQ(u"", WorkingText(5181));
  EXPECT_EQ(0, IsWindowEnabled(GetDlgItem(child, kPgSecondAddress)));
  SetDlgItemTextW(child, kPgAddress, u"Sales");
  PG_ShowSecondAddress(&context, 5179);
  EXPECT_NE(0, IsWindowEnabled(GetDlgItem(child, kPgSecondAddress)));
  GlobalFree(context.keyList);
}

TEST_F(Page5Test, ATextTooLongForTheMethodIsCutOrTheMethodGoesBack) {
  const std::u16string text = kLongName;
  StoreLongName();
  const HWND page = OpenPage();
  ASSERT_NE(0u, page);
  EXPECT_EQ(7u, CTX_GetDeviceMode(&session_));
  SetWorking(5127, 4);
  CTLCALLCTX context = Context(page, 5, kPgNameField);
  MSGB_Clear();
  MSGB_Script({IDCANCEL});
  EXPECT_EQ(0, PG_ConfirmCutText(&context, context.entry, 5121, 4));
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_NE(std::u16string::npos, MSGB_Shown()[0].text.find(text));
  EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION | MB_OKCANCEL), MSGB_Shown()[0].type);
  EXPECT_EQ(7u, Working(5127)) << "the previous method is back";
  EXPECT_EQ(text, WorkingText(5121));
  MSGB_Clear();
  MSGB_Script({IDOK});
  EXPECT_EQ(kPgGoOn, PG_ConfirmCutText(&context, context.entry, 5121, 5));
  // Five bytes hold two whole double-byte characters, not half a third.
  EXPECT_EQ(u"\u65e5\u672c", WorkingText(5121));
  GlobalFree(context.keyList);
}


// ---- the method switched through the page's own refresh ----------------------------

// Setting 5121 with a range of 1 to 14: with methods 4 and 6 its text may
// hold 5 bytes.
const DmdReplacements kRangedNameModel = [] {
  DmdReplacements r = kProfileModel;
  r.push_back({"record 4 5127 main 5127 \"Spool method\" 0 1 5127 [ 10206 10207 10208 ] [ ] [ ] 0 \"\"",
               "record 4 5127 main 5127 \"Spool method\" 0 1 5127 [ 10206 10207 10208 ] [ ] [ ] 0 \"\"\n"
               "record 4 5121 main 5121 \"Account name\" 0 1 5121 [ 10990 10991 ] [ ] [ ] 0 \"\"\n"
               "record 14 10990 main 10990 \"Lowest\" 0 0 0 [ ] [ ] (6 \"\") 0\n"
               "record 14 10991 main 10991 \"Highest\" 0 0 0 [ ] [ ] (6 \"Account name 1\") 0"});
  return r;
}();

// The page's cached list of a text setting made a length range from LOW to
// HIGH for the life of the object; the list is given back as it was, so
// the page frees what it owns.
class LengthRange {
 public:
  LengthRange(HWND page, const CTLENTRY* entry, int16_t low, int16_t high)
      : list_(const_cast<DDD_OPTION_LIST*>(CTX_CurOptionList(page, entry))) {
    if (list_ == nullptr || list_->count < 2) return;
    kind_ = list_->kind;
    for (int n = 0; n < 2; ++n) saved_[n] = list_->entries[n].value;
    list_->kind = 6;
    list_->entries[0].value = reinterpret_cast<void*>(static_cast<uintptr_t>(low));
    list_->entries[1].value = reinterpret_cast<void*>(static_cast<uintptr_t>(high));
  }
  ~LengthRange() {
    if (list_ == nullptr || list_->count < 2) return;
    list_->kind = kind_;
    for (int n = 0; n < 2; ++n) list_->entries[n].value = saved_[n];
  }
  LengthRange(const LengthRange&) = delete;
  LengthRange& operator=(const LengthRange&) = delete;

 private:
  DDD_OPTION_LIST* list_;
  uint16_t kind_ = 0;
  void* saved_[2] = {};
};

class Page5MethodTest : public Page5Test {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* pages[] = {TAB_PageDef(5), TAB_PageDef(46)};
    Start(pages, 2, kRangedNameModel);
  }
  // A method chosen as the list's own write chooses it: the setting
  // written and the change told to the page's controls.
  void PickMethod(HWND page, uint32_t value) {
    SetWorking(5127, value);
    CTLCALLCTX context = Context(page, 5, kPgMethodList);
    const uint16_t keys[] = {5127, 0};
    CTL_NotifyChanged(&context, keys);
    GlobalFree(context.keyList);
    WND_PumpMessages();
  }
};

TEST_F(Page5MethodTest, ChoosingAShortMethodAsksAndCancelKeepsThePreviousOne) {
  // More bytes than the 14 - 9 the short method leaves.
  const std::u16string text = kLongName;
  StoreLongName();
  session_.capabilities[0] = 0;
  const HWND page = OpenPage();
  ASSERT_NE(0u, page);
  EXPECT_EQ(5121, Current(page, 5, kPgNameField));
  EXPECT_EQ(7u, CTX_GetDeviceMode(&session_));
  int32_t low = 0, high = 0;
  CTLCALLCTX context = Context(page, 5, kPgNameField);
  // The model gives the text's shortest and longest sample; the range the
  // page reads is that of a length list, the kind a descriptor builds.
  LengthRange range(page, context.entry, 1, 14);
  ASSERT_EQ(1, CTX_GetRange(&context, context.entry, &low, &high));
  GlobalFree(context.keyList);
  EXPECT_EQ(14, high);

  MSGB_Clear();
  MSGB_Script({IDCANCEL});
  PickMethod(page, 4);
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(0u, MSGB_Shown()[0].text.find(PG_ResString(492).substr(0, 8)));
  EXPECT_NE(std::u16string::npos, MSGB_Shown()[0].text.find(text));
  EXPECT_EQ(7u, Working(5127)) << "the previous method is back";
  EXPECT_EQ(7u, CTX_GetDeviceMode(&session_));
  EXPECT_EQ(text, WorkingText(5121));

  MSGB_Clear();
  MSGB_Script({IDOK});
  PickMethod(page, 4);
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(4u, Working(5127));
  EXPECT_EQ(4u, CTX_GetDeviceMode(&session_));
  // Five bytes hold two whole double-byte characters, not half a third.
  EXPECT_EQ(u"\u65e5\u672c", WorkingText(5121));
  EXPECT_EQ(5, SendDlgItemMessageW(page, kPgNameField, EM_GETLIMITTEXT, 0, 0));
  // Back to method 7 the whole range is allowed again and nothing asks.
  MSGB_Clear();
  PickMethod(page, 7);
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(14, SendDlgItemMessageW(page, kPgNameField, EM_GETLIMITTEXT, 0, 0));
}

// Without a range for the text, each return of a short method takes the
// nine bytes off the field's own length once, never again off the last
// limit.
TEST_F(Page5MethodTest, AShortMethodShortensTheFieldOnceWithoutARange) {
  session_.capabilities[0] = 0;
  const HWND page = OpenPage();
  ASSERT_NE(0u, page);
  MSGB_Clear();
  for (int round = 0; round < 2; ++round) {
    PickMethod(page, 4);
    EXPECT_EQ(32 - 9, SendDlgItemMessageW(page, kPgNameField, EM_GETLIMITTEXT, 0, 0)) << round;
    PickMethod(page, 7);
    EXPECT_EQ(32, SendDlgItemMessageW(page, kPgNameField, EM_GETLIMITTEXT, 0, 0)) << round;
  }
  EXPECT_TRUE(MSGB_Shown().empty());
}


// Option lists picked with the mouse on pages of the device and document
// sheets: the engine finds the picked row by its text, so each list must
// keep its rows' texts beside their item data.
class OptionListPickTest : public Page5Test {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* pages[] = {TAB_PageDef(5), TAB_PageDef(46), TAB_PageDef(13), TAB_PageDef(2), TAB_PageDef(1)};
    Start(pages, 5, kProfileModel);
  }
  // A click that drops the list, the row chosen, and a click that closes it.
  static void ClickRow(HWND combo, int row) {
    SetFocus(combo);
    SendMessageW(combo, WM_LBUTTONDOWN, 0, 0);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(combo, WM_LBUTTONDOWN, 0, 0);
    WND_PumpMessages();
  }
};

TEST_F(OptionListPickTest, AMousePickWritesThePickedOption) {
  const struct {
    UINT templateId;
    DLGPROC proc;
    int32_t group, combo;
  } kBoxes[] = {{501, DLG_Proc501, 5, kPgMethodList},
                {504, DLG_Proc504, 13, 3297},
                {566, DLG_Proc566, 2, 1107},
                {566, DLG_Proc566, 2, 1351},
                // Byte settings: their options carry the byte type the value core reports.
                {501, DLG_Proc501, 5, 1063},
                {504, DLG_Proc504, 13, 3295},
                {501, DLG_Proc501, 5, 3474},
                {501, DLG_Proc501, 5, 3483},
                // Short settings: their options carry the short type.
                {566, DLG_Proc566, 2, 1355},
                {518, DLG_Proc518, 1, 1012}};
  for (const auto& box : kBoxes) {
    SCOPED_TRACE(box.combo);
    const HWND page = UI_OpenTestPage(frame_, box.templateId, box.proc, sheet_);
    ASSERT_NE(0u, page);
    pages_.push_back(page);
    const HWND combo = GetDlgItem(page, box.combo);
    const CTLENTRY* entry = CTX_FindCtl(page, box.group, box.combo);
    const DDMID id = Current(page, box.group, box.combo);
    ASSERT_NE(nullptr, entry);
    ASSERT_NE(0, id);
    const DDD_OPTION_LIST* options = CTX_CurOptionList(page, entry);
    ASSERT_NE(nullptr, options);
    // The last row whose option is not the current value and may be chosen.
    const uint32_t before = Working(id);
    const auto value = [&](uint32_t n) {
      uint32_t v = 0;
      std::memcpy(&v, &options->entries[n].value, sizeof v);
      return v;
    };
    int row = -1;
    uint32_t expected = before;
    for (int r = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)) - 1; r >= 0 && row < 0; --r) {
      char16_t text[256] = {};
      if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(r), 0) >= 256) continue;
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(text));
      for (uint32_t n = 0; n < options->count; ++n) {
        std::u16string name = options->entries[n].name != nullptr ? options->entries[n].name : u"";
        name = name.substr(0, name.find(u'\r'));
        const uint16_t state = CTL_OptionState(page, id, static_cast<int32_t>(n));
        if (name == text && value(n) != before && state != 1 && state != 6) {
          row = r;
          expected = value(n);
        }
      }
    }
    ASSERT_GE(row, 0) << "no row names another option";
    MSGB_Script({IDOK, IDOK});
    ClickRow(combo, row);
    MSGB_Clear();
    EXPECT_EQ(expected, Working(id));
    EXPECT_EQ(row, SendMessageW(combo, CB_GETCURSEL, 0, 0));
  }
}

// A check over a list of two options (Collate on page 1, a short setting)
// clicked writes the other option.
TEST_F(OptionListPickTest, AClickedCheckWritesTheOtherOption) {
  const HWND page = UI_OpenTestPage(frame_, 518, DLG_Proc518, sheet_);
  ASSERT_NE(0u, page);
  pages_.push_back(page);
  const HWND check = GetDlgItem(page, 1031);
  const DDMID id = Current(page, 1, 1031);
  ASSERT_EQ(18, id);
  const uint32_t before = Working(id);
  MSGB_Script({IDOK, IDOK});
  // The box shows the current option, the first, checked; clicked, it is
  // clear and names the second.
  ASSERT_EQ(BST_CHECKED, SendMessageW(check, BM_GETCHECK, 0, 0));
  SendMessageW(check, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(1031, BN_CLICKED), static_cast<LPARAM>(check));
  WND_PumpMessages();
  MSGB_Clear();
  EXPECT_EQ(1u, before);
  EXPECT_EQ(2u, Working(id));
}

}  // namespace pg_page5
