// The custom paper size dialog 3790 over the sheet model with ranges for
// the custom width and length: the pair check refusing a length below the
// width with the user paper sizes' warnings, only for the focused edit at
// OK, and the dialog drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgbox/MessageBox.h"
#include "ui/pages/SUM_Dialog3790.h"
#include "ui/pages/tests/PG_DeviceTestTexts.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Png.h"

namespace sum_dialog3790 {

const DmdReplacements kCustomSizeModel{
    {"record 4 11 main 11 \"Scale factor\"",
     "record 4 1863 main 1863 \"Custom width\" 0 1 1863 [ 10911 10912 ] [ ] [ ] 0 \"\"\n"
     "record 4 1864 main 1864 \"Custom length\" 0 1 1864 [ 10913 10914 ] [ ] [ ] 0 \"\"\n"
     "record 14 10911 main 10911 \"Narrowest\" 0 0 0 [ ] [ ] (4 900) 0\n"
     "record 14 10912 main 10912 \"Widest\" 0 0 0 [ ] [ ] (4 3048) 0\n"
     "record 14 10913 main 10913 \"Shortest\" 0 0 0 [ ] [ ] (4 1480) 0\n"
     "record 14 10914 main 10914 \"Longest\" 0 0 0 [ ] [ ] (4 12000) 0\n"
     "record 4 11 main 11 \"Scale factor\""}};

class CustomSizeTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(1);
    Start(&page, 1, kCustomSizeModel);
    dialog_ = SubDialog(3790, DLG_Proc3790, kSumSizeGroup);
    ASSERT_NE(0u, dialog_);
  }
  int Check(int32_t edit, int32_t value, UINT event) {
    CTLCALLCTX context = ContextOf(dialog_, kSumSizeGroup);
    const CTLENTRY* entry = CTX_FindCtl(dialog_, kSumSizeGroup, edit);
    EXPECT_NE(nullptr, entry);
    const int answer = SUM_CheckSizePair(&context, event, 0, value, entry, nullptr);
    GlobalFree(context.keyList);
    return answer;
  }
  static std::vector<std::u16string> Boxes() { return PG_TakeShownBoxes(); }
  static std::u16string String(UINT id) { return PG_ResString(id); }
  HWND dialog_ = 0;
};

TEST_F(CustomSizeTest, ALengthBelowTheWidthIsRefusedWithTheUserSizeWarnings) {
  SetFocus(GetDlgItem(dialog_, kSumWidthEdit));
  // The fields show millimetres with a decimal; the values are tenths.
  SetDlgItemTextW(dialog_, kSumLengthEdit, u"150.0");
  SetDlgItemTextW(dialog_, kSumWidthEdit, u"100.0");
  MSGB_Clear();
  EXPECT_EQ(2, Check(kSumWidthEdit, 2000, kCtlCommit));
  EXPECT_EQ(std::vector<std::u16string>{String(379)}, Boxes());
  EXPECT_EQ(1, Check(kSumWidthEdit, 1200, kCtlCommit));
  EXPECT_TRUE(Boxes().empty());
  // The length is checked against the width's field.
  SetFocus(GetDlgItem(dialog_, kSumLengthEdit));
  SetDlgItemTextW(dialog_, kSumWidthEdit, u"100.0");
  EXPECT_EQ(2, Check(kSumLengthEdit, 900, kCtlCommit));
  EXPECT_EQ(std::vector<std::u16string>{String(377)}, Boxes());
  // At OK only the focused edit is checked.
  EXPECT_EQ(1, Check(kSumWidthEdit, 2000, kCtlCommit));
  EXPECT_TRUE(Boxes().empty());
  // An empty other field leaves the check to the range.
  SetDlgItemTextW(dialog_, kSumWidthEdit, u"");
  EXPECT_EQ(1, Check(kSumLengthEdit, 900, kCtlCommit));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(CustomSizeTest, TheDialogIsDrawn) {
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = UI_RenderWindowPixels(dialog_, &width, &height);
  ASSERT_FALSE(pixels.empty());
  EXPECT_GT(width, 100);
}

}  // namespace sum_dialog3790
