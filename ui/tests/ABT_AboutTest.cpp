// The information dialog over the sheet model: the layout that grows to
// the logo, the template left as it is without one, the version text cut
// in its buffer and the document button's one-argument launch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/launch/Launch.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "settings/lib/SYS_Lib.h"
#include "ui/pages/ABT_About.h"
#include "ui/tests/PG_PageFixture.h"

namespace abt_about {

constexpr int kGrowX = 40, kGrowY = 10;

INT_PTR Plain(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The control's own visibility (the sub-dialog itself is never shown).
bool Shown(HWND control) { return (static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & WS_VISIBLE) != 0; }

RECT InDialog(HWND dialog, int32_t id) {
  RECT r{};
  EXPECT_EQ(1, ABT_CtlRectInDlg(dialog, id, &r)) << id;
  return r;
}

struct Shape {
  RECT window{}, client{}, logo{}, bottom{}, manual{}, close{};
};

Shape ShapeOf(HWND dialog) {
  Shape s;
  GetWindowRect(dialog, &s.window);
  GetClientRect(dialog, &s.client);
  s.logo = InDialog(dialog, kAbtLogo);
  s.bottom = InDialog(dialog, kAbtTextBottom);
  s.manual = InDialog(dialog, kAbtManual);
  s.close = InDialog(dialog, kAbtClose);
  return s;
}

// The template's own geometry, from a dialog that runs no code of ours.
Shape TemplateShape() {
  const HWND frame = WND_CreateDialogWindow(WS_POPUP | WS_VISIBLE, u"Frame", 0, 0, 700, 600, 0, Plain, 0);
  const HWND plain = CreateDialogParamW(sys_GetResourceModule(), MAKEINTRESOURCEW(510), frame, Plain, 0);
  EXPECT_NE(0u, plain);
  const Shape s = ShapeOf(plain);
  DestroyWindow(frame);
  return s;
}

class AboutTest : public PG_PageFixture {
 protected:
  // picture: the model's section-1 picture as "record" text, or empty for
  // a model without one.
  HWND Open(const std::string& pictureSize, const std::string& moreSections = "") {
    DmdReplacements replacements{
        {"section 29 \"Vor Sheet\"", "section 29 \"Vor Sheet\"\nsection 38 \"Vor Sheet 1000\"" + moreSections}};
    if (pictureSize.empty())
      replacements.push_back({"section 1 9101", "section 1 9999"});
    else
      replacements.push_back({"record 12 9101 main 9101 1 24 16 \"24x16 24 C0C0C0 border=404040 key=0,0,4,4\"",
                              "record 12 9101 main 9101 1 " + pictureSize});
    const PAGEDEF* page = TAB_PageDef(13);
    Start(&page, 1, replacements);
    return SubDialog(510, DLG_Proc510, 8);
  }
};

TEST_F(AboutTest, ALogoWiderThanTheTextAreaGrowsTheDialogAndMovesTheButtons) {
  const Shape before = TemplateShape();
  const int width = before.client.right - before.logo.left + kGrowX;
  const int height = before.bottom.bottom - before.logo.top + kGrowY;
  const std::string size = std::to_string(width) + " " + std::to_string(height);
  const HWND dialog = Open(size + " \"" + std::to_string(width) + "x" + std::to_string(height) + " 24 C0C0C0\"");
  ASSERT_NE(0u, dialog);
  const Shape after = ShapeOf(dialog);
  EXPECT_EQ(after.window.right - after.window.left, before.window.right - before.window.left + kGrowX);
  EXPECT_EQ(after.window.bottom - after.window.top, before.window.bottom - before.window.top + kGrowY);
  EXPECT_EQ(after.manual.left, before.manual.left + kGrowX);
  EXPECT_EQ(after.manual.top, before.manual.top + kGrowY);
  EXPECT_EQ(after.close.left, before.close.left + kGrowX);
  EXPECT_EQ(after.close.top, before.close.top + kGrowY);
  EXPECT_EQ(after.logo.right - after.logo.left, width);
  EXPECT_NE(0u, SendMessageW(GetDlgItem(dialog, kAbtLogo), STM_GETIMAGE, IMAGE_BITMAP, 0));
  EXPECT_FALSE(Shown(GetDlgItem(dialog, kAbtNotice)));
  EXPECT_FALSE(Shown(GetDlgItem(dialog, kAbtTextBottom)));
  char16_t title[64] = {};
  GetWindowTextW(GetDlgItem(dialog, kAbtTitle), title, 64);
  EXPECT_EQ(std::u16string(title), u"Vor Sheet 1000");
  EXPECT_NE(0u, SendMessageW(GetDlgItem(dialog, kAbtTitle), WM_GETFONT, 0, 0));
}

// Over a logo of the product models' size, the title and every line of the
// version text (the driver's name and version, the copyright, the data's
// version, the rights) stand in their controls in their own fonts, without
// a line broken or cut off, and inside the logo.  (The version text once
// had room for half its lines and broke its first.)
TEST_F(AboutTest, OverAProductsLogoTheTextsFitTheirControls) {
  const HWND dialog = Open("420 170 \"420x170 24 1C3A5C draw=banner\"",
                           "\nsection 31 \"Printer driver\"\nsection 32 \"Printer data version 10.20.300\"");
  ASSERT_NE(0u, dialog);
  const RECT logo = InDialog(dialog, kAbtLogo);
  for (const int32_t id : {kAbtTitle, kAbtVersion}) {
    SCOPED_TRACE(id);
    const HWND control = GetDlgItem(dialog, id);
    char16_t text[kAbtVersionChars] = {};
    const int length = GetWindowTextW(control, text, kAbtVersionChars);
    ASSERT_GT(length, 0);
    const RECT box = InDialog(dialog, id);
    EXPECT_LE(box.right, logo.right);
    EXPECT_LE(box.bottom, logo.bottom);
    const HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, static_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    // Broken to the control's width, as a static draws it, and unbroken.
    RECT broken{0, 0, box.right - box.left, 0}, whole{0, 0, 0, 0};
    DrawTextW(dc, text, length, &broken, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    DrawTextW(dc, text, length, &whole, DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    EXPECT_EQ(broken.bottom, whole.bottom) << "a line broke";
    EXPECT_LE(whole.right, box.right - box.left);
    EXPECT_LE(whole.bottom, box.bottom - box.top);
  }
}

TEST_F(AboutTest, WithoutALogoTheTemplateSizeStaysAndTheNoticeShows) {
  const Shape before = TemplateShape();
  const HWND dialog = Open("");
  ASSERT_NE(0u, dialog);
  const Shape after = ShapeOf(dialog);
  EXPECT_EQ(after.window.right - after.window.left, before.window.right - before.window.left);
  EXPECT_EQ(after.window.bottom - after.window.top, before.window.bottom - before.window.top);
  EXPECT_EQ(after.manual.left, before.manual.left);
  EXPECT_EQ(after.close.top, before.close.top);
  const HWND notice = GetDlgItem(dialog, kAbtNotice);
  EXPECT_TRUE(Shown(notice));
  char16_t text[kAbtNoticeChars] = {};
  GetWindowTextW(notice, text, kAbtNoticeChars);
  char16_t admin[kAbtPieceChars + 1] = {};
  ASSERT_GT(sys_LoadString(491, admin, kAbtPieceChars + 1), 0);
  EXPECT_EQ(std::u16string(text).rfind(admin, 0), 0u);
}

TEST_F(AboutTest, TheVersionTextsAreCutInsideTheirBuffers) {
  const HWND dialog = Open("");
  ASSERT_NE(0u, dialog);
  char16_t whole[kAbtVersionChars] = {};
  const int length = ABT_VersionText(dialog, whole, kAbtVersionChars);
  ASSERT_GT(length, 12);
  EXPECT_EQ(std::u16string(whole).find(u"Version 1.0.3.1"), 1u);  // after the empty name and its space
  // Whatever does not fit stays out; nothing lands past the room.
  for (const uint32_t room : {1u, 8u, 20u}) {
    std::vector<char16_t> cut(room + 4, u'#');
    const int written = ABT_VersionText(dialog, cut.data(), room);
    EXPECT_LT(written, static_cast<int>(room)) << room;
    EXPECT_EQ(cut[static_cast<size_t>(written)], 0) << room;
    EXPECT_EQ(cut[room], u'#') << room;
    std::fill(cut.begin(), cut.end(), u'#');
    ABT_VersionNumberText(dialog, cut.data(), room);
    EXPECT_EQ(cut[room], u'#') << room;
  }
}

TEST_F(AboutTest, TheDocumentButtonLaunchesTheModelsAddressAsOneArgument) {
  const HWND dialog = Open("");
  ASSERT_NE(0u, dialog);
  LNC_SetRecordOnly(true);
  LNC_ClearRequests();
  ASSERT_TRUE(CTL_Click(GetDlgItem(dialog, kAbtManual)));
  WND_PumpMessages();
  EXPECT_EQ(LNC_Requests(), (std::vector<std::vector<std::string>>{{"xdg-open", "Vor Sheet"}}));
  LNC_ClearRequests();
  LNC_SetRecordOnly(false);
}

}  // namespace abt_about
