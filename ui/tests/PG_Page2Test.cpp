// Page 2, its layout options dialog 529 and page 2770 over the sheet model
// (setting 382 given the five values 0-4): the controls of booklet mode 2,
// the icons of image shift by value and page order, the scale field taking
// 100 for "fit to paper", and each drawn and read back with libpng.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/msgbox/MessageBox.h"
#include "platform/window/Paint.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/SHT_Session.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_Page2.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Png.h"

namespace pg_page2 {

const DmdReplacements kFiveShifts{
    {"[ 10089 10090 10091 ]", "[ 20380 10089 10090 10091 20384 ]"},
    {"\n# ---- presets",
     "\nrecord 14 20380 main 20380 \"Image 0\" 0 0 0 [ ] [ ] (3 0) 0\n"
     "record 14 20384 main 20384 \"Image 4\" 0 0 0 [ ] [ ] (3 4) 0\n# ---- presets"}};

class Page2Test : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(2);
    Start(&page, 1, kFiveShifts);
  }
  // A page kept for the fixture's end, which leaves it as Cancel would.
  void Keep(HWND page, int32_t group) { subDialogs_.emplace_back(page, group); }
  static size_t Count(const std::vector<uint32_t>& pixels, uint32_t colour) {
    size_t n = 0;
    for (const uint32_t p : pixels) n += p == colour ? 1 : 0;
    return n;
  }
};

TEST_F(Page2Test, BookletModeTwoAloneShowsTheFiveControlsOfDialog529) {
  for (const uint32_t mode : {1u, 2u}) {
    SetNumber(kPgLayoutMode, mode);
    const HWND dialog = SubDialog(529, DLG_Proc529, 16);
    ASSERT_NE(0u, dialog);
    for (const int32_t id : {1498, 1504, 1531, 1508, 1503}) {
      const HWND control = GetDlgItem(dialog, id);
      EXPECT_EQ(mode == 2, (static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & WS_VISIBLE) != 0)
          << mode << " " << id;
      EXPECT_EQ(mode == 2, IsWindowEnabled(control) != 0) << mode << " " << id;
    }
    EXPECT_FALSE(UI_RenderAndRead(dialog, "layout-529.png").empty());
  }
}

TEST_F(Page2Test, ImageShiftPicksItsIconsByValueAndPageOrder) {
  EXPECT_EQ(1005u, PG_IconForValue(1645, 4, 3));
  EXPECT_EQ(886u, PG_IconForValue(1646, 4, 3));
  EXPECT_EQ(893u, PG_IconForValue(1645, 0, 1));
  EXPECT_EQ(892u, PG_IconForValue(1646, 0, 1));
  EXPECT_EQ(0u, PG_IconForValue(1645, 5, 0));
  SetNumber(kPgIconValue, 4);
  SetNumber(kPgIconVariant, 3);
  const HWND page = UI_OpenTestPage(frame_, 2770, DLG_Proc2770, sheet_);
  ASSERT_NE(0u, page);
  for (const auto& [control, icon] : {std::pair<int32_t, UINT>{1645, 1005}, {1646, 886}})
    EXPECT_EQ(LoadIconW(sys_GetResourceInstance(), RSM_IntResource(icon)),
              static_cast<HICON>(SendDlgItemMessageW(page, control, STM_GETICON, 0, 0)))
        << control;
  // Icons 1005 and 886 are filled FFF4C0 and D0E8F8.
  const std::vector<uint32_t> pixels = UI_RenderAndRead(page, "offsets-2770.png");
  EXPECT_GE(Count(pixels, 0xFFF4C0), 100u);
  EXPECT_GE(Count(pixels, 0xD0E8F8), 100u);
  Keep(page, 29);
}

TEST_F(Page2Test, FitToPaperMakesTheScale100AndThePageIsLeftWhenTheRulesHold) {
  const HWND page = UI_OpenTestPage(frame_, 566, DLG_Proc566, sheet_);
  ASSERT_NE(0u, page);
  EXPECT_FALSE(UI_RenderAndRead(page, "layout-566.png").empty());
  // "Fit to paper" turned on: the refresh that names it puts 100 in.
  SetNumber(kPgScaleFitPaper, 1);
  CTLCALLCTX context = ContextOf(page, 2);
  context.keyList = static_cast<uint16_t*>(GlobalAlloc(GPTR, 2 * sizeof(uint16_t)));
  context.keyList[0] = kPgScaleFitPaper;
  const CTLENTRY* field = CTX_FindCtl(page, 2, kPgScaleField);
  ASSERT_NE(nullptr, field);
  EXPECT_EQ(1, PG_SyncEdit1010(&context, kCtlRefresh, field));
  GlobalFree(context.keyList);
  EXPECT_EQ(100u, Number(kPgScaleNumber));
  // The focus in the field when the page is left: the rules hold, so the
  // page may go.
  SetDlgItemTextW(page, kPgScaleField, u"100");
  SetFocus(GetDlgItem(page, kPgScaleField));
  PSHNOTIFY leave{{page, 0, PSN_KILLACTIVE}, 0};
  EXPECT_EQ(0, SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave)));
  Keep(page, 2);
}

// A poster of 2 x 2 tiles at 400 % does not fit the paper: leaving the
// page with the focus in the scale field asks (the rule's prompt, naming
// the settings), and its Cancel keeps the conflict and the page.
// In process: the product models' layout dialog that sets a poster (529)
// cannot be confirmed from a script.
TEST_F(Page2Test, AScaleThePosterCannotTakeAsksAndCancelKeepsThePage) {
  // Zoom by percentage on as the page opens: the field takes typing.
  SetNumber(kPgScaleFitPaper, 1);
  const HWND page = UI_OpenTestPage(frame_, 566, DLG_Proc566, sheet_);
  ASSERT_NE(0u, page);
  SetNumber(kPgLayoutMode, 1);
  SetNumber(296, 514);
  SetNumber(kPgScaleNumber, 400);
  MSGB_Clear();
  MSGB_Script({IDCANCEL});
  SetDlgItemTextW(page, kPgScaleField, u"400");
  SetFocus(GetDlgItem(page, kPgScaleField));
  PSHNOTIFY leave{{page, 0, PSN_KILLACTIVE}, 0};
  SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave));
  EXPECT_EQ(1, GetWindowLongPtrW(page, DWLP_MSGRESULT)) << "the page is kept";
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_NE(std::u16string::npos, MSGB_Shown()[0].text.find(u"Scale")) << "names the scale";
  EXPECT_EQ(static_cast<UINT>(MB_OKCANCEL), MSGB_Shown()[0].type & 0xF);
  Keep(page, 2);
}

}  // namespace pg_page2
