// The font options explanation of sub-dialog 869: the three strings joined
// by line feeds within 770 characters, a long first string keeping the
// others out, and the dialog drawn with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/window/Paint.h"
#include "ui/pages/FNT_Fonts.h"
#include "ui/pages/PG_Page13.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Png.h"

namespace fnt_fonts {

std::u16string Joined(const std::u16string& a, const std::u16string& b, const std::u16string& c) {
  std::vector<char16_t> out(kFntTextChars + 8, u'#');
  FNT_FontOptionsText(a.c_str(), b.c_str(), c.c_str(), out.data());
  return out.data();
}

TEST(FontOptionsText, EachAppendCountsItsLineFeedAndTerminatorAgainstTheRoom) {
  const std::u16string x(10, u'x'), y(10, u'y');
  EXPECT_EQ(Joined(u"Name", u"Width", u"Length"), u"Name\nWidth\nLength");
  // 758 + 1 + 10 + 1 fills the room exactly; the third no longer fits.
  EXPECT_EQ(Joined(std::u16string(758, u'a'), x, y), std::u16string(758, u'a') + u"\n" + x);
  // 759 + 10 is below the room, but not with the feed and the terminator.
  EXPECT_EQ(Joined(std::u16string(759, u'a'), x, y), std::u16string(759, u'a'));
  // A long first string suppresses both, whatever the others' lengths.
  const std::u16string whole = Joined(std::u16string(800, u'a'), x, y);
  EXPECT_EQ(whole, std::u16string(kFntTextChars - 1, u'a'));
  // A second string too long to go in still counts against the third.
  EXPECT_EQ(Joined(std::u16string(300, u'a'), std::u16string(469, u'b'), u"c"), std::u16string(300, u'a'));
  EXPECT_EQ(Joined(std::u16string(300, u'a'), std::u16string(600, u'b'), u"c"), std::u16string(300, u'a'));
  for (size_t lead : {0u, 1u, 500u, 760u, 769u, 770u, 1000u})
    for (size_t second : {0u, 255u, 256u})
      EXPECT_LT(Joined(std::u16string(lead, u'a'), std::u16string(second, u'b'), std::u16string(256, u'c')).size(),
                kFntTextChars)
          << lead << " " << second;
}

class FontOptionsDialogTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(13);
    Start(&page, 1);
  }
};

TEST_F(FontOptionsDialogTest, TheDialogShowsTheJoinedStringsAndIsDrawn) {
  const HWND dialog = SubDialog(869, DLG_Proc869, 4);
  ASSERT_NE(0u, dialog);
  char16_t text[kFntTextChars] = {};
  GetDlgItemTextW(dialog, kFntExplanation, text, static_cast<int>(kFntTextChars));
  EXPECT_EQ(std::u16string(text), u"Name\nWidth\nLength");
  ShowWindow(dialog, SW_SHOW);
  EXPECT_FALSE(UI_RenderAndRead(dialog, "fonts-869.png").empty());
}

}  // namespace fnt_fonts
