// The user paper sizes (dialog 514) on a store printer of the sheet model,
// whose last paper of variable size gives the sizes' limits: sizes and
// labels written at OK to the printer's forms and both settings blocks,
// nothing written at Cancel or for the size fields of a user without
// administer rights, and the checks and texts of a size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgbox/MessageBox.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/window/Controls.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/sys/SYS_Util.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FRM_UserPaper.h"
#include "ui/pages/tests/PG_DeviceTestTexts.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Png.h"

namespace frm_user_paper {

// The dialog is opened over its page and driven by the messages a user's actions would cause. The
// results are read in three places: the slot list the open dialog keeps, the printer's forms and
// stored settings, and the sheet's working copy of the settings.
class UserPaperTest : public PG_PageFixture {
 protected:
  // The page is started first because the forms need its printer. They must all stand before a
  // test calls Open(), where the dialog takes its sizes from them.
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(5);
    Start(&page, 1);
    // The twenty forms as the printer's installation makes them, at
    // 150.0 x 200.0 mm.
    for (int i = 0; i < kFrmSlotCount; ++i) {
      const std::u16string name = Name(i);
      // Form sizes are in thousandths of a millimetre, so 150000 is 150.0 mm. The imageable area
      // is the full sheet.
      FORM_INFO_1W form{FORM_PRINTER, const_cast<LPWSTR>(name.c_str()), {150000, 200000}, {0, 0, 150000, 200000}};
      // Adding fails when the form is already there, and then the existing one is set to the same
      // size, so every test starts from equal forms.
      if (AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&form)) == 0) {
        ASSERT_TRUE(SetFormW(printer_, name.c_str(), 1, reinterpret_cast<BYTE*>(&form)));
      }
    }
  }
  static std::u16string Name(int i) {
    char16_t name[kFrmNameChars] = {};
    EXPECT_NE(0, sys_MakeCustomName(i, name, kFrmNameChars));
    return name;
  }
  // Keeps the handle for the helpers below, which all work on dialog_; call it before any of them.
  HWND Open() { return dialog_ = SubDialog(514, DLG_Proc514, kFrmGroup); }
  // Sends the notification as the control would, with the ID in the low word, the code in the high
  // word and the control's handle beside them, then lets posted messages run so that their effects
  // can be checked at once.
  void Command(int32_t id, WORD code) {
    SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, code), static_cast<LPARAM>(GetDlgItem(dialog_, id)));
    WND_PumpMessages();
  }
  // A button clicked as the user clicks it: a check or radio button moves
  // its own state before the dialog hears of it.
  void Click(int32_t id) {
    EXPECT_TRUE(CTL_Click(GetDlgItem(dialog_, id))) << id;
    WND_PumpMessages();
  }
  void Select(int n) {
    SendDlgItemMessageW(dialog_, kFrmList, LB_SETCURSEL, static_cast<WPARAM>(n), 0);
    // LB_SETCURSEL does not notify the dialog by itself, so the change of selection is reported by
    // hand.
    Command(kFrmList, LBN_SELCHANGE);
  }
  // Slot N given a label as the user types it.
  void LabelSlot(int n, const char16_t* label) {
    Select(n);
    // A click toggles the box, so it is clicked only when it is off; otherwise a slot that already
    // has a label would lose it.
    if (IsDlgButtonChecked(dialog_, kFrmLabelOn) != BST_CHECKED) Click(kFrmLabelOn);
    ASSERT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog_, kFrmLabelOn));
    SetDlgItemTextW(dialog_, kFrmLabel, label);
    Command(kFrmLabel, EN_CHANGE);
  }
  void Type(int32_t id, const char16_t* text) {
    SetDlgItemTextW(dialog_, id, text);
    // Leaving the field is what makes the dialog check a size. The notification is sent without
    // moving the real focus.
    Command(id, EN_KILLFOCUS);
  }
  std::u16string Text(int32_t id) {
    char16_t text[128] = {};
    GetDlgItemTextW(dialog_, id, text, 128);
    return text;
  }
  std::u16string Line(int n) {
    char16_t text[256] = {};
    SendDlgItemMessageW(dialog_, kFrmList, LB_GETTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(text));
    return text;
  }
  // The first call only asks how much room the form needs, the second fetches it. A form that
  // cannot be read gives -1 x -1, which no real size equals. The area is copied out because the
  // structure lies in the local block.
  SIZEL FormSize(int i, RECTL* area = nullptr) {
    const std::u16string name = Name(i);
    DWORD needed = 0;
    GetFormW(printer_, name.c_str(), 1, nullptr, 0, &needed);
    std::vector<BYTE> block(needed + 16);
    if (GetFormW(printer_, name.c_str(), 1, block.data(), needed, &needed) == 0) return SIZEL{-1, -1};
    const auto* form = reinterpret_cast<const FORM_INFO_1W*>(block.data());
    if (area != nullptr) *area = form->ImageableArea;
    return form->Size;
  }
  static uint32_t Number(DRV_PRINTER_SETTINGS* block, DDMID id) {
    uint16_t type = 0;
    uint32_t size = 0;
    // The value call writes into a buffer of eight bytes; the numbers asked for here are 16 bits
    // wide, so only the first two are used.
    alignas(8) BYTE raw[8] = {};
    EXPECT_EQ(DMA_OK, dma_GetValueEx(id, nullptr, block, &type, &size, raw));
    uint16_t v = 0;
    std::memcpy(&v, raw, 2);
    return v;
  }
  // Reads the printer's stored block afresh at each call, unlike a look at the sheet's working
  // block, so it shows what was really written.
  uint32_t Stored(DDMID id) {
    DRV_PRINTER_SETTINGS stored{};
    EXPECT_NE(0, dmd_GetPrinterSettings(printer_, &stored, model_));
    return Number(&stored, id);
  }
  std::u16string StoredText(DDMID id, DRV_PRINTER_SETTINGS* block) {
    // Declared outside the branch because the text may point into this block, which therefore has
    // to live until the result is copied on return.
    DRV_PRINTER_SETTINGS stored{};
    if (block == nullptr) {
      EXPECT_NE(0, dmd_GetPrinterSettings(printer_, &stored, model_));
      block = &stored;
    }
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    EXPECT_EQ(DMA_OK, dma_GetValueEx(id, nullptr, block, &type, &size, raw));
    const char16_t* text = nullptr;
    std::memcpy(&text, raw, sizeof text);
    return text != nullptr ? text : u"";
  }
  // Hands over the boxes shown since the last call. A call whose result is dropped clears them
  // ahead of the next check.
  static std::vector<std::u16string> Boxes() { return PG_TakeShownBoxes(); }
  static std::u16string String(UINT id) { return PG_ResString(id); }

  HWND dialog_ = 0;
};

TEST_F(UserPaperTest, OkWritesTheSizeToTheFormAndBothBlocksAndTheLabel) {
  ASSERT_NE(0u, Open());
  FRM_SLOT* list = FRM_SlotsOf(dialog_);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(1, list->mayChangeForms);
  // The model's papers whose two extents differ (its one paper of variable
  // size), in record order; the slots after them have none.
  const uint16_t kPapers[] = {262, 0, 0, 0, 0, 0};
  // The slots form a linked list in the order of the list box, so slot n is reached by n steps
  // from the head.
  const FRM_SLOT* s = list;
  for (const uint16_t paper : kPapers) {
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(paper, s->paperId);
    s = s->next;
  }
  // Slot sizes and limits are in tenths of a millimetre: 900 is 90.0 mm and 12000 is 1200.0 mm.
  EXPECT_EQ(900, list->minWidth);
  EXPECT_EQ(12000, list->maxHeight);
  Select(2);
  EXPECT_EQ(u"150.0", Text(kFrmWidth));
  // The width has to go first. A height of 148.0 typed while the width is still 150.0 would be
  // shorter than the width and be refused.
  Type(kFrmWidth, u"100.0");
  Type(kFrmHeight, u"148.0");
  EXPECT_TRUE(Boxes().empty());
  if (IsDlgButtonChecked(dialog_, kFrmLabelOn) != BST_CHECKED) Click(kFrmLabelOn);
  ASSERT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog_, kFrmLabelOn));
  SetDlgItemTextW(dialog_, kFrmLabel, u"Card");
  Command(kFrmLabel, EN_CHANGE);
  Click(kFrmOk);
  EXPECT_TRUE(Boxes().empty());

  RECTL area{};
  const SIZEL size = FormSize(2, &area);
  EXPECT_EQ(100000, size.cx);
  EXPECT_EQ(148000, size.cy);
  EXPECT_EQ(0, area.left);
  EXPECT_EQ(0, area.top);
  EXPECT_EQ(100000, area.right);
  EXPECT_EQ(148000, area.bottom);
  // The settings hold tenths of a millimetre and the form thousandths, so 100.0 mm is 1000 here
  // and 100000 above.
  EXPECT_EQ(1000u, Stored(5891));
  EXPECT_EQ(1480u, Stored(5911));
  EXPECT_EQ(u"Card", StoredText(5931, nullptr));
  // The sheet's working block must follow the stored one; otherwise the open sheet would go on
  // with the old size.
  EXPECT_EQ(1000u, Number(sheet_->working.settings, 5891));
  EXPECT_EQ(1480u, Number(sheet_->working.settings, 5911));
  EXPECT_EQ(u"Card", StoredText(5931, sheet_->working.settings));
  // The other slots keep their forms.
  EXPECT_EQ(150000, FormSize(1).cx);
  // The slot list lives only as long as the dialog, so a null list shows that OK closed it.
  EXPECT_EQ(nullptr, FRM_SlotsOf(dialog_));
}

TEST_F(UserPaperTest, CancelTouchesNeitherFormsNorSettings) {
  const uint32_t before = Stored(5891);
  ASSERT_NE(0u, Open());
  Select(2);
  Type(kFrmWidth, u"100.0");
  // The typed width was valid, so it is the cancelling alone that keeps it from the form and from
  // both blocks.
  Click(kFrmCancel);
  EXPECT_EQ(150000, FormSize(2).cx);
  EXPECT_EQ(before, Stored(5891));
  EXPECT_EQ(before, Number(sheet_->working.settings, 5891));
  EXPECT_EQ(nullptr, FRM_SlotsOf(dialog_));
}

TEST_F(UserPaperTest, WithoutAdministerRightsOnlyLabelsAreStored) {
  // The right is taken away before the dialog opens, since the dialog's list says from the start
  // whether forms may be changed.
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Printer", STO_UserId(), PRINTER_ACCESS_USE));
  ASSERT_NE(0u, Open());
  ASSERT_NE(nullptr, FRM_SlotsOf(dialog_));
  EXPECT_EQ(0, FRM_SlotsOf(dialog_)->mayChangeForms);
  for (const int32_t id : {kFrmWidth, kFrmWidthSpin, kFrmWidthRange, kFrmWidthUnit, kFrmHeight, kFrmHeightSpin,
                           kFrmHeightRange, kFrmHeightUnit})
    EXPECT_EQ(0, IsWindowEnabled(GetDlgItem(dialog_, id))) << id;
  LabelSlot(2, u"Card");
  Click(kFrmOk);
  // OK goes through although the form stays as it was: the label is a setting of its own and is
  // stored without touching the form.
  EXPECT_EQ(150000, FormSize(2).cx);
  EXPECT_EQ(u"Card", StoredText(5931, nullptr));
}

TEST_F(UserPaperTest, ASlotWithoutItsFormShowsA4) {
  ASSERT_TRUE(DeleteFormW(printer_, Name(4).c_str()));
  ASSERT_NE(0u, Open());
  Select(4);
  EXPECT_EQ(u"210.0", Text(kFrmWidth));
  EXPECT_EQ(u"297.0", Text(kFrmHeight));
  // The neighbouring slot still has its form and shows its own size, so A4 replaces only what is
  // missing.
  Select(3);
  EXPECT_EQ(u"150.0", Text(kFrmWidth));
}

TEST_F(UserPaperTest, SizesOutsideTheirRulesAreRefusedWithTheirMessages) {
  ASSERT_NE(0u, Open());
  Select(1);
  // The rows build on one another. The slot starts at 150.0 x 200.0 and a refused value leaves
  // that in force, so the first five are all judged against it. The last two are accepted and
  // leave 120.0 x 160.0, the 1200 and 1600 checked at the end.
  const struct {
    int32_t field;
    const char16_t* text;
    UINT message;  // 0: accepted
  } kCases[] = {
      {kFrmWidth, u"250.0", 379},   // wider than the valid height of 200.0
      {kFrmHeight, u"149.0", 377},  // shorter than the width of 150.0
      {kFrmWidth, u"80.0", 700},    // below 90.0
      {kFrmWidth, u"1x", 700},      // no number
      {kFrmHeight, u"1300.0", 700},  // above 1200.0
      {kFrmWidth, u"120.0", 0},
      {kFrmHeight, u"160.0", 0},
  };
  for (const auto& c : kCases) {
    Type(c.field, c.text);
    // The box's notification of the lost focus is the one ignored.
    Command(c.field, EN_KILLFOCUS);
    const auto shown = Boxes();
    if (c.message == 0) {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(c.text, Text(c.field));
      continue;
    }
    // Exactly one box, though the loss of focus was reported twice: the report that follows a
    // refusal must not bring up the message again.
    ASSERT_EQ(1u, shown.size());
    if (c.message != 700) {
      EXPECT_EQ(String(c.message), shown[0]);
    } else {
      // The text of message 700 is filled in, so only its beginning is compared, which is the name
      // of the refused field.
      EXPECT_EQ(0u, shown[0].find(String(c.field == kFrmWidth ? 372 : 373)));
    }
  }
  FRM_SLOT* slot = FRM_SlotsOf(dialog_)->next;
  EXPECT_EQ(1200, slot->width);
  EXPECT_EQ(1600, slot->height);
}

TEST_F(UserPaperTest, ListLinesWriteTheHeightBelow100MmWithTwoDigits) {
  ASSERT_NE(0u, Open());
  Select(2);
  Type(kFrmHeight, u"99.0");  // below the minimum height of 148.0: refused
  Boxes();
  FRM_SLOT* slot = FRM_SlotsOf(dialog_)->next->next;
  // Put straight into the slot, because the dialog refuses a height this small and the line could
  // not be reached by typing.
  slot->width = 950;
  slot->height = 990;
  char16_t text[64] = {};
  ASSERT_EQ(1, FRM_SizeText(dialog_, slot, kFrmMillimetres, text, 64));
  // The tenths are dropped and the width is padded to three places: 950 gives " 95". The height of
  // 990 gives "99" without padding, and 1480 below gives "148".
  EXPECT_EQ(u" 95 x 99 mm", std::u16string(text));
  slot->height = 1480;
  ASSERT_EQ(1, FRM_SizeText(dialog_, slot, kFrmMillimetres, text, 64));
  EXPECT_EQ(u" 95 x 148 mm", std::u16string(text));
  EXPECT_EQ(0u, Line(0).find(Name(0) + u"\t150 x 200 mm\t"));
}

TEST_F(UserPaperTest, SpinStepsMoveOneTenthAndStopAtTheOtherSide) {
  ASSERT_NE(0u, Open());
  Select(1);
  // The position travels in the high word of the message, and the code tells a step from the end
  // of the scrolling.
  const auto spin = [&](int32_t id, WORD code, WORD position) {
    SendMessageW(dialog_, WM_VSCROLL, MAKEWPARAM(code, position), static_cast<LPARAM>(GetDlgItem(dialog_, id)));
    WND_PumpMessages();
  };
  spin(kFrmWidthSpin, SB_THUMBPOSITION, 1);  // at or past the last position: down
  EXPECT_EQ(u"149.9", Text(kFrmWidth));
  spin(kFrmWidthSpin, SB_THUMBPOSITION, 0);  // back: up
  EXPECT_EQ(u"150.0", Text(kFrmWidth));
  spin(kFrmWidthSpin, SB_ENDSCROLL, 0);
  // After the scrolling has ended, the list line shows the width that was reached, in whole
  // millimetres.
  EXPECT_EQ(0u, Line(1).find(Name(1) + u"\t150 x 200 mm"));
  // A height stepped down onto the width stops there.
  Type(kFrmHeight, u"150.0");
  spin(kFrmHeightSpin, SB_THUMBPOSITION, 1);
  // A height equal to the width is allowed, but the step to 149.9 would make it shorter. The step
  // brings the same message as a typed value, and field and slot stay at 150.0.
  EXPECT_EQ(std::vector<std::u16string>{String(377)}, Boxes());
  EXPECT_EQ(u"150.0", Text(kFrmHeight));
  EXPECT_EQ(1500, FRM_SlotsOf(dialog_)->next->height);
}

TEST_F(UserPaperTest, TheDialogIsDrawnWithItsRangesAndList) {
  ASSERT_NE(0u, Open());
  const std::u16string range = Text(kFrmWidthRange);
  EXPECT_NE(std::u16string::npos, range.find(u"90.0")) << std::string(range.begin(), range.end());
  EXPECT_NE(std::u16string::npos, range.find(u"304.8"));
  EXPECT_EQ(String(460), Text(kFrmWidthUnit));
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = UI_RenderWindowPixels(dialog_, &width, &height);
  ASSERT_FALSE(pixels.empty());
  // Ink in the list's second line (the first is selected), where the
  // second slot's name stands.
  RECT list{};
  GetWindowRect(GetDlgItem(dialog_, kFrmList), &list);
  // The rectangle arrives in screen coordinates while the picture starts at the dialog's corner;
  // both corners are converted in one call.
  MapWindowPoints(0, dialog_, reinterpret_cast<POINT*>(&list), 2);
  int dark = 0;
  const int line = static_cast<int>(SendDlgItemMessageW(dialog_, kFrmList, LB_GETITEMHEIGHT, 0, 0));
  for (int y = list.top + 2 + line; y < list.top + 2 + 2 * line && y < height; ++y)
    for (int x = list.left + 2; x < list.left + 60 && x < width; ++x)
      if ((pixels[static_cast<size_t>(y * width + x)] & 0xFF) < 0x80) ++dark;
  // A few dark pixels could come from an edge or a line, so more than ten are asked for before the
  // name counts as drawn.
  EXPECT_GT(dark, 10);
}

TEST_F(UserPaperTest, ALabelOutsideTheTextRuleIsWarnedAndGoesBackToItsLastGoodText) {
  // However the bad label meets its check: leaving the field, OK with the
  // focus in it, or OK from another field, where the field's own check was
  // passed over.
  enum class Meets { kKillFocus, kOkInField, kOkElsewhere };
  for (const Meets meets : {Meets::kKillFocus, Meets::kOkInField, Meets::kOkElsewhere}) {
    SCOPED_TRACE(static_cast<int>(meets));
    // Read anew in each round: from the second on, the label stored by the round before is already
    // there, and a refused label must leave exactly that.
    const std::u16string before = StoredText(5931, nullptr);
    ASSERT_NE(0u, Open());
    LabelSlot(2, u"Card");
    // The good label passes its check here, which makes "Card" the text the dialog goes back to.
    Command(kFrmLabel, EN_KILLFOCUS);
    EXPECT_TRUE(Boxes().empty());
    SetFocus(GetDlgItem(dialog_, meets == Meets::kOkElsewhere ? kFrmWidth : kFrmLabel));
    WND_PumpMessages();
    Boxes();
    // A hyphen typed after it is in none of the label's character lists.
    SendDlgItemMessageW(dialog_, kFrmLabel, EM_SETSEL, 4, 4);
    SendDlgItemMessageW(dialog_, kFrmLabel, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(u"-"));
    Command(kFrmLabel, EN_CHANGE);
    // The list follows the field as it is typed, before any check, so the refusal has to take the
    // bad text back out of the line as well.
    EXPECT_NE(std::u16string::npos, Line(2).find(u"Card-"));
    Command(meets == Meets::kKillFocus ? kFrmLabel : kFrmOk, meets == Meets::kKillFocus ? EN_KILLFOCUS : BN_CLICKED);
    const auto shown = Boxes();
    ASSERT_EQ(1u, shown.size());
    const std::u16string expected =
        String(374) + u" must be 0 to 14 characters long (14 single-byte or 7 double-byte characters).";
    // Ties the sentence written out above to the resource: if the wording of 425 changes, this
    // fails and points at the cause.
    EXPECT_EQ(0u, String(425).find(u"%s must be %d to %d characters long"));
    EXPECT_EQ(expected, shown[0]);
    EXPECT_EQ(GetDlgItem(dialog_, kFrmLabel), GetFocus());
    // The dialog stays open with nothing stored, the field and the slot
    // back at the label that last passed.
    EXPECT_NE(nullptr, FRM_SlotsOf(dialog_));
    EXPECT_EQ(before, StoredText(5931, nullptr));
    EXPECT_EQ(u"Card", Text(kFrmLabel));
    EXPECT_EQ(std::u16string::npos, Line(2).find(u"Card-"));
    EXPECT_NE(std::u16string::npos, Line(2).find(u"Card"));
    // After the refusal the same dialog must still be usable: a second OK finds the restored label
    // good, stores it and closes.
    Click(kFrmOk);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(nullptr, FRM_SlotsOf(dialog_));
    EXPECT_EQ(u"Card", StoredText(5931, nullptr));
  }
}

TEST_F(UserPaperTest, InchesShowOneDecimalWhenTheModelAsksForTenths) {
  // 150.0 mm is 5.905 in and 200.0 mm is 7.874 in, shown as 5.91 and 7.87. In tenths the second
  // digit is cut and not rounded, hence 7.8 and not 7.9. The lowest width of 90.0 mm is 3.54 in
  // and becomes 3.50 in the range text.
  const struct {
    bool tenths;
    const char16_t* line;
    const char16_t* lowest;
  } kCases[] = {{false, u"\t 5.91 x  7.87 in\t", u"3.54"}, {true, u"\t 5.9 x  7.8 in\t", u"3.50"}};
  for (const auto& c : kCases) {
    // Capability bit 35: the second word's fourth bit.
    if (c.tenths) session_.capabilities[1] |= 1u << 3;
    ASSERT_EQ(c.tenths ? 1 : 0, UTL_HasCap(&session_, kDddCapabilityBit + 35));
    ASSERT_NE(0u, Open());
    Click(kFrmInchRadio);
    // 150.0 x 200.0 mm are 5.91 x 7.87 in, cut to their tenths.
    EXPECT_NE(std::u16string::npos, Line(0).find(c.line)) << c.tenths;
    const std::u16string range = Text(kFrmWidthRange);
    EXPECT_NE(std::u16string::npos, range.find(c.lowest)) << std::string(range.begin(), range.end());
    EXPECT_EQ(String(461), Text(kFrmWidthUnit));
    // Closes the dialog so that the next round opens a new one, which then meets the changed
    // capability.
    Click(kFrmCancel);
  }
}

// ---- parsing under both decimal separators -----------------------------------------

class ParseSizeTest : public testing::Test {
 protected:
  // Builds two resource folders once for the whole suite, alike except for the decimal separator:
  // folder 0 has the point, folder 1 the comma.
  static void SetUpTestSuite() {
    std::string text = UI_ReadText(VORRES_SOURCE);
    Folders()[0] = UI_BuildTestResources(text, KRSBUILD_PATH);
    const size_t at = text.find("\n9241\t.\n");
    // If the entry is not in the source in this form, the set-up stops here, before replace is
    // called with a position outside the text.
    ASSERT_NE(std::string::npos, at);
    // The 8 is the length of the text searched for: line feed, four digits, tab, point, line feed.
    text.replace(at, 8, "\n9241\t,\n");
    Folders()[1] = UI_BuildTestResources(text, KRSBUILD_PATH);
  }
  static void TearDownTestSuite() {
    for (int n = 0; n < 2; ++n) UI_RemoveTestResources(Folders()[n]);
  }
  void Use(int n) {
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    // The loop above has let go of the module in use and the next call drops the remembered
    // directory, so the following look-up loads from the chosen folder. Without this the earlier
    // separator could stay in force.
    SYSI_SetModuleDirectory(Folders()[n]);
    sys_ForgetModuleDirectory();
  }
  void TearDown() override {
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
  }
  static std::string* Folders() {
    // Local to the function, so the pair exists from its first use on and is shared by the suite's
    // set-up, its tests and its clean-up.
    static std::string folders[2];
    return folders;
  }
};

TEST_F(ParseSizeTest, TheSeparatorOfTheResourceModuleAndTheUnitsDecide) {
  // Results are in tenths of a millimetre or hundredths of an inch: "12,3" is 123 in millimetres
  // and 1230 in inches. -1 means no size: a digit too many, the other separator, a sign, a letter,
  // a blank, an empty text or a separator alone. ",5" is taken as 5.
  const struct {
    int separator;  // 0 ".", 1 ","
    const char16_t* text;
    uint16_t units;
    int32_t expected;
  } kCases[] = {
      {1, u"12,3", kFrmMillimetres, 123},   {1, u"12,34", kFrmMillimetres, -1}, {1, u"12,34", kFrmInches, 1234},
      {1, u"12,3", kFrmInches, 1230},       {1, u"12", kFrmMillimetres, 120},   {1, u"12.3", kFrmMillimetres, -1},
      {1, u"1a,3", kFrmMillimetres, -1},    {1, u"12,a", kFrmInches, -1},       {1, u"", kFrmMillimetres, -1},
      {1, u",", kFrmMillimetres, -1},       {1, u",5", kFrmMillimetres, 5},     {1, u"-1,0", kFrmMillimetres, -1},
      {0, u"12.3", kFrmMillimetres, 123},   {0, u"12,3", kFrmMillimetres, -1},  {0, u"8.50", kFrmInches, 850},
      {0, u"8.505", kFrmInches, -1},        {0, u"210", kFrmMillimetres, 2100}, {0, u"12 .3", kFrmMillimetres, -1},
  };
  for (const auto& c : kCases) {
    Use(c.separator);
    EXPECT_EQ(c.expected, FRM_ParseSize(c.text, c.units)) << c.separator << " " << c.units;
  }
  // The last rows used the point, so the comma folder is chosen again before the formatting
  // checks.
  Use(1);
  char16_t text[32] = {};
  // The same number is written by its unit: 1234 is 12,34 in hundredths of an inch and 123,4 in
  // tenths of a millimetre, with the separator coming from the resources as it does in parsing.
  FRM_FormatValue(1234, kFrmInches, text, 32);
  EXPECT_EQ(u"12,34", std::u16string(text));
  FRM_FormatValue(1234, kFrmMillimetres, text, 32);
  EXPECT_EQ(u"123,4", std::u16string(text));
}

}  // namespace frm_user_paper
