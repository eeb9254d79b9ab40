// Painting: window contexts and BeginPaint, controls drawing themselves,
// renders of a dialog into pixels and PNG files (read back with libpng),
// mirrored windows and contexts.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiDialogUnits.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/Paint.h"
#include "platform/window/WindowScript.h"
#include "platform/window/tests/DialogFixture.h"
#include "platform/window/tests/PngPicture.h"

namespace paint_test {

// The classic scheme as the render's 0x00RRGGBB pixels.
constexpr uint32_t kFace = Rgb(240, 240, 240), kWhite = Rgb(255, 255, 255), kShadow = Rgb(160, 160, 160),
                   kLight = Rgb(227, 227, 227), kDark = Rgb(105, 105, 105), kHighlight = Rgb(0, 120, 215);

Picture Render(HWND window) {
  Picture p;
  EXPECT_TRUE(WND_Render(window, &p.pixels, &p.width, &p.height));
  return p;
}

// The test font's dialog base units, read from the font file itself with
// FreeType: the average hinted advance of the 52 Latin letters at the
// 11-pixel em of 8 points on a 96-dpi screen (rounded as the system
// rounds it), and the cell height from the font's Windows ascent and
// descent.
void BaseUnits(LONG* cx, LONG* cy) {
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  ASSERT_EQ(FT_New_Face(ft, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
  ASSERT_EQ(FT_Set_Char_Size(face, 11 * 64, 11 * 64, 72, 72), 0);
  long total = 0;
  for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"; *c != 0; ++c) {
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(*c)), FT_LOAD_TARGET_MONO), 0);
    total += face->glyph->advance.x;
  }
  const long sum = (total + 32) >> 6;
  *cx = LONG((sum / 26 + 1) / 2);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const double scale = 11.0 / face->units_per_EM;
  *cy = LONG(std::ceil(os2->usWinAscent * scale - 1e-6) + std::ceil(os2->usWinDescent * scale - 1e-6));
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
}

// ---- window contexts and BeginPaint -----------------------------------

struct PaintLog {
  int erases = 0;
  BOOL fErase = 0;
  RECT rcPaint{};
  bool eraseAnswer = false;
  COLORREF fill = RGB(255, 0, 0);
};
PaintLog gLog;

LRESULT LoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    ++gLog.erases;
    return gLog.eraseAnswer ? 1 : 0;
  }
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    gLog.fErase = ps.fErase;
    gLog.rcPaint = ps.rcPaint;
    // Wider than the window: the context clips.
    const HBRUSH brush = CreateSolidBrush(gLog.fill);
    const RECT all{-50, -50, 500, 500};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeLoggingWindow(HWND parent, int x, int y, int w, int h, DWORD exStyle = 0) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = u"PaintLogger";
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(exStyle, u"PaintLogger", u"", (parent != 0 ? WS_CHILD : WS_POPUP) | WS_VISIBLE, x, y, w, h,
                         parent, 0, 0, nullptr);
}

TEST(WindowPaint, BeginPaintErasesWhenAskedAndValidates) {
  const HWND w = MakeLoggingWindow(0, 0, 0, 40, 30);
  ASSERT_NE(w, 0u);
  struct Row {
    BOOL erase;
    bool answer;
    int erases;
    BOOL fErase;
  };
  // Erasing is asked for only by an invalidation that wants it; fErase says
  // whether the background still wants it after WM_ERASEBKGND.
  for (const Row& r : {Row{1, false, 1, 1}, Row{1, true, 1, 0}, Row{0, false, 0, 0}}) {
    gLog = PaintLog{};
    gLog.eraseAnswer = r.answer;
    const RECT part{5, 6, 20, 25};
    InvalidateRect(w, &part, r.erase);
    UpdateWindow(w);
    EXPECT_EQ(gLog.erases, r.erases);
    EXPECT_EQ(gLog.fErase, r.fErase);
    EXPECT_EQ(gLog.rcPaint.left, 5);
    EXPECT_EQ(gLog.rcPaint.bottom, 25);
    RECT left{};
    EXPECT_EQ(GetUpdateRect(w, &left, 0), 0);
  }
  // GetDC and ReleaseDC pair up; a context of another kind is refused.
  const HDC dc = GetDC(w);
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  const HDC memory = CreateCompatibleDC(0);
  EXPECT_EQ(ReleaseDC(w, memory), 0);
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  EXPECT_EQ(ReleaseDC(w, dc), 0);
  DeleteDC(memory);
  EXPECT_EQ(GetDC(0x7FFFFFF0u), 0u);
  // The screen's context measures text.
  const HDC screen = GetDC(0);
  SIZE extent{};
  EXPECT_EQ(GetTextExtentPoint32W(screen, u"Wide", 4, &extent), 1);
  EXPECT_GT(extent.cx, 10);
  EXPECT_EQ(ReleaseDC(0, screen), 1);
  DestroyWindow(w);
}

TEST(WindowPaint, ChildrenDrawIntoTheirAreaClippedAndInZOrder) {
  const uint32_t objects = GDI_LiveObjects();
  const HWND top = CreateWindowExW(0, u"VorWindow", u"", WS_POPUP, 0, 0, 60, 40, 0, 0, 0, nullptr);
  // Two overlapping children: the one made first is on top.
  gLog = PaintLog{};
  const HWND over = MakeLoggingWindow(top, 10, 10, 20, 10);
  const HWND under = MakeLoggingWindow(top, 20, 12, 30, 40);  // reaches past the parent
  const HWND hidden = MakeLoggingWindow(top, 0, 0, 5, 5);
  ShowWindow(hidden, SW_HIDE);
  // Each child paints its own colour over everything it can reach.
  SetPropW(over, u"colour", RGB(255, 0, 0));
  SetPropW(under, u"colour", RGB(0, 0, 255));
  struct Swap {
    static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_PAINT) gLog.fill = static_cast<COLORREF>(GetPropW(window, u"colour"));
      return LoggingProc(window, message, wParam, lParam);
    }
  };
  SetWindowLongPtrW(over, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Swap::Proc));
  SetWindowLongPtrW(under, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Swap::Proc));
  const Picture p = Render(top);
  ASSERT_EQ(p.width, 60);
  ASSERT_EQ(p.height, 40);
  EXPECT_EQ(p.at(0, 0), 0u);              // the plain parent has no background
  EXPECT_EQ(p.at(10, 10), Rgb(255, 0, 0));  // over
  EXPECT_EQ(p.at(25, 15), Rgb(255, 0, 0));  // over wins where both are
  EXPECT_EQ(p.at(35, 15), Rgb(0, 0, 255));  // under alone
  EXPECT_EQ(p.at(49, 39), Rgb(0, 0, 255));  // under, clipped at the parent's edge
  EXPECT_EQ(p.at(50, 39), 0u);
  EXPECT_EQ(p.at(9, 10), 0u);
  EXPECT_EQ(p.at(19, 21), 0u);
  EXPECT_EQ(p.at(2, 2), 0u);  // hidden children are not painted
  DestroyWindow(top);
  EXPECT_EQ(GDI_LiveObjects(), objects);
}

// ---- dialogs ------------------------------------------------------------

constexpr UINT kControls = 500, kSmall = 501, kMirrored = 502;
constexpr int kPush = 1, kCheck = 2, kRadio = 3, kEdit = 4, kList = 5, kCombo = 6, kGroup = 7, kText = 8,
              kScroll = 9, kTrack = 10, kSpin = 11, kTab = 12, kPassword = 13, kIcon = 14, kBitmap = 15,
              kOwnerList = 16;

// A 4 x 4 bitmap of one colour and a 16 x 16 icon as packed DIBs.
std::vector<uint8_t> Dib(int w, int h, uint32_t bgr) {
  std::vector<uint8_t> d(40 + size_t(w) * size_t(h) * 4, 0);
  BITMAPINFOHEADER hdr{40, w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(d.data(), &hdr, 40);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) std::memcpy(&d[40 + i * 4], &bgr, 4);
  return d;
}

std::vector<uint8_t> Icon16(uint32_t bgr) {
  std::vector<uint8_t> d = Dib(16, 16, bgr);
  d.insert(d.end(), 16 * 4, 0);  // mask rows of zeros: every pixel is the image's
  return d;
}

std::unique_ptr<RSM_Module, ModuleDeleter> MakeModule() {
  RSM_Contents contents;
  const DWORD page = WS_POPUP | DS_SETFONT;
  RSM_Control icon = Control(kIcon, u"STATIC", 150, 40, 20, 20, SS_ICON | SS_CENTERIMAGE | SS_REALSIZEIMAGE, u"");
  icon.hasResource = true;
  icon.resource = 7;
  RSM_Control bitmap = Control(kBitmap, u"STATIC", 175, 40, 10, 10, SS_BITMAP, u"");
  bitmap.hasResource = true;
  bitmap.resource = 8;
  RSM_Template all = Template(
      page, u"",
      {Control(kPush, u"BUTTON", 4, 4, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON, u"Push"),
       Control(kCheck, u"BUTTON", 60, 4, 60, 10, WS_TABSTOP | BS_AUTOCHECKBOX, u"Check"),
       Control(kRadio, u"BUTTON", 124, 4, 60, 10, WS_TABSTOP | BS_AUTORADIOBUTTON, u"Radio"),
       Control(kEdit, u"EDIT", 4, 22, 60, 12, WS_TABSTOP | WS_BORDER, u"Text"),
       Control(kPassword, u"EDIT", 68, 22, 40, 12, WS_TABSTOP | WS_BORDER | ES_PASSWORD, u"secret"),
       Control(kCombo, u"COMBOBOX", 112, 22, 60, 12, WS_TABSTOP | CBS_DROPDOWNLIST, u""),
       Control(kList, u"LISTBOX", 4, 38, 60, 30, WS_TABSTOP | WS_BORDER, u""),
       Control(kGroup, u"BUTTON", 68, 38, 76, 30, BS_GROUPBOX, u"Group"),
       Control(kText, u"STATIC", 72, 50, 60, 8, SS_LEFT, u"Label"),
       Control(kScroll, u"SCROLLBAR", 4, 72, 60, 10, SBS_HORZ, u""),
       Control(kTrack, u"msctls_trackbar32", 68, 72, 60, 16, TBS_AUTOTICKS, u""),
       Control(kSpin, u"msctls_updown32", 132, 72, 10, 14, 0, u""),
       Control(kTab, u"SysTabControl32", 148, 62, 48, 30, 0, u""),
       Control(kOwnerList, u"LISTBOX", 4, 86, 40, 10, LBS_OWNERDRAWFIXED, u""), icon, bitmap});
  all.cx = 200;
  all.cy = 100;
  contents.templates.push_back({kControls, all});
  RSM_Template small = Template(page, u"", {Control(kPush, u"BUTTON", 4, 4, 40, 14, BS_PUSHBUTTON, u"OK"),
                                            Control(kCheck, u"BUTTON", 4, 22, 50, 10, BS_AUTOCHECKBOX, u"On"),
                                            Control(kEdit, u"EDIT", 4, 36, 50, 12, WS_BORDER, u"ab")});
  small.cx = 60;
  small.cy = 52;
  contents.templates.push_back({kSmall, small});
  small.exStyle = WS_EX_LAYOUTRTL;
  contents.templates.push_back({kMirrored, small});
  contents.icons.push_back({7, Icon16(0xFF0000)});    // red (blue, green, red in memory)
  contents.bitmaps.push_back({8, Dib(4, 4, 0x00FF00)});  // green
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(RSM_BuildModule(contents, &bytes));
  return std::unique_ptr<RSM_Module, ModuleDeleter>(RSM_LoadBytes(bytes.data(), bytes.size()));
}

INT_PTR PageProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    for (const char16_t* line : {u"one", u"two", u"three"}) {
      SendDlgItemMessageW(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
      SendDlgItemMessageW(dialog, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    SendDlgItemMessageW(dialog, kOwnerList, LB_ADDSTRING, 0, 1);
    SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, 1, 0);
    SendDlgItemMessageW(dialog, kCombo, CB_SETCURSEL, 0, 0);
    TCITEMW tab{TCIF_TEXT, 0, 0, const_cast<LPWSTR>(u"A"), 0, -1, 0};
    SendDlgItemMessageW(dialog, kTab, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&tab));
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 10, 30, 0};
    SetScrollInfo(GetDlgItem(dialog, kScroll), SB_CTL, &si, 0);
    SendDlgItemMessageW(dialog, kTrack, TBM_SETRANGE, 0, MAKELPARAM(0, 4));
    return 0;
  }
  if (message == WM_DRAWITEM) {
    // The owner paints its line in a colour of its own.
    const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    const HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(di->hDC, &di->rcItem, brush);
    DeleteObject(brush);
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
    return 1;
  }
  return 0;
}

class DialogPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = MakeModule();
    ASSERT_NE(module_, nullptr);
    BaseUnits(&ux_, &uy_);
  }
  // A control's template rectangle in pixels, worked out here.
  RECT Pixels(const RSM_Control& c) const {
    auto px = [&](int v) { return LONG(std::lround(v * ux_ / 4.0)); };
    auto py = [&](int v) { return LONG(std::lround(v * uy_ / 8.0)); };
    return RECT{px(c.x), py(c.y), px(c.x) + px(c.cx), py(c.y) + py(c.cy)};
  }
  RSM_Template Tmpl(UINT id) const {
    RSM_Template t;
    EXPECT_TRUE(RSM_GetTemplate(module_.get(), id, &t));
    return t;
  }
  std::unique_ptr<RSM_Module, ModuleDeleter> module_;
  LONG ux_ = 0, uy_ = 0;
};

TEST_F(DialogPaint, FramesWhereTheTemplateSaysAndNoInkOutside) {
  const uint32_t objects = GDI_LiveObjects();
  const size_t windows = WND_WindowCount();
  LONG gx = 0, gy = 0;
  ASSERT_TRUE(GDI_DialogBaseUnits(u"DejaVu Sans", 8, &gx, &gy));
  EXPECT_EQ(gx, ux_);
  EXPECT_EQ(gy, uy_);
  const HWND dialog = CreateDialogParamW(module_.get(), MAKEINTRESOURCEW(kControls), 0, PageProc, 0);
  ASSERT_NE(dialog, 0u);
  ShowWindow(dialog, SW_SHOW);
  // Every control has the dialog's font.
  const auto font = static_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  EXPECT_NE(font, 0u);
  EXPECT_EQ(static_cast<HFONT>(SendDlgItemMessageW(dialog, kEdit, WM_GETFONT, 0, 0)), font);
  CTL_Click(GetDlgItem(dialog, kCheck));
  const Picture p = Render(dialog);
  const RSM_Template t = Tmpl(kControls);
  ASSERT_EQ(p.width, LONG(std::lround(t.cx * ux_ / 4.0)));
  std::vector<RECT> rects;
  for (const RSM_Control& c : t.controls) rects.push_back(Pixels(c));
  // Outside every control only the dialog's face colour.
  int stray = 0;
  for (LONG y = 0; y < p.height; ++y)
    for (LONG x = 0; x < p.width; ++x) {
      bool inside = false;
      for (const RECT& r : rects) inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      if (!inside && p.at(x, y) != kFace) ++stray;
    }
  EXPECT_EQ(stray, 0);
  auto rect = [&](int id) {
    for (size_t i = 0; i < t.controls.size(); ++i)
      if (t.controls[i].id == id) return rects[i];
    return RECT{};
  };
  // Raised edges: light outside top left, dark outside bottom right; the
  // default button wears a frame first.
  const RECT push = rect(kPush);
  EXPECT_EQ(p.at(push.left, push.top), Rgb(100, 100, 100));
  EXPECT_EQ(p.at(push.left + 1, push.top + 1), kLight);
  EXPECT_EQ(p.at(push.right - 2, push.bottom - 2), kDark);
  // Sunken edges of edits, lists, combos: shadow, then dark; highlight and
  // light at the other corner; white inside.
  for (int id : {kEdit, kPassword, kList, kCombo}) {
    const RECT r = rect(id);
    EXPECT_EQ(p.at(r.left, r.top), kShadow) << id;
    EXPECT_EQ(p.at(r.left + 1, r.top + 1), kDark) << id;
    EXPECT_EQ(p.at(r.right - 1, r.bottom - 1), kWhite) << id;
    EXPECT_EQ(p.at(r.right - 2, r.bottom - 2), kLight) << id;
  }
  // The list's selected second line is highlighted; the owner-drawn line
  // is the owner's colour; the icon and the bitmap are there.
  const RECT list = rect(kList);
  const auto lineHeight = static_cast<LONG>(SendDlgItemMessageW(dialog, kList, LB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(p.at(list.left + 3, list.top + 2 + lineHeight + lineHeight / 2), kHighlight);
  EXPECT_EQ(p.at(list.left + 3, list.top + 2 + lineHeight / 2), kWhite);
  const RECT owner = rect(kOwnerList);
  EXPECT_EQ(p.at(owner.left + 1, owner.top + 1), Rgb(255, 0, 255));
  const RECT icon = rect(kIcon);
  EXPECT_EQ(p.at((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2), Rgb(255, 0, 0));
  EXPECT_EQ(p.at(icon.left, icon.top), kFace);  // a 16-pixel icon centred in a wider control
  const RECT bitmap = rect(kBitmap);
  EXPECT_EQ(p.at(bitmap.left, bitmap.top), Rgb(0, 255, 0));
  EXPECT_EQ(p.at(bitmap.left + 4, bitmap.top), kFace);  // never stretched
  // The check box is checked: ink in its box; a password shows no letters of
  // its text but as many stars.
  const RECT check = rect(kCheck);
  int ink = 0;
  for (LONG y = check.top; y < check.bottom; ++y)
    for (LONG x = check.left + 2; x < check.left + 11; ++x) ink += p.at(x, y) == 0 ? 1 : 0;
  EXPECT_GT(ink, 10);
  DestroyWindow(dialog);
  EXPECT_EQ(GDI_LiveObjects(), objects);
  EXPECT_EQ(WND_WindowCount(), windows);
}

// Pages set a loaded icon on a static and destroy their handle at once; the
// icon is the module's shared one, so the static still paints it, and it
// goes only with the module.
TEST_F(DialogPaint, ALoadedIconSetOnAStaticOutlivesItsDestroyedHandle) {
  const uint32_t objects = GDI_LiveObjects();
  auto module = MakeModule();
  ASSERT_NE(module, nullptr);
  const HWND dialog = CreateDialogParamW(module.get(), MAKEINTRESOURCEW(kControls), 0, PageProc, 0);
  ASSERT_NE(dialog, 0u);
  ShowWindow(dialog, SW_SHOW);
  const auto red = [&] {
    const Picture p = Render(dialog);
    return std::count(p.pixels.begin(), p.pixels.end(), Rgb(255, 0, 0));
  };
  const HWND picture = GetDlgItem(dialog, kIcon);
  const auto own = static_cast<HICON>(SendMessageW(picture, STM_SETIMAGE, IMAGE_ICON, 0));
  EXPECT_EQ(red(), 0);
  const uint32_t before = GDI_LiveObjects();
  const HICON icon = LoadIconW(module.get(), MAKEINTRESOURCEW(7));
  ASSERT_NE(icon, 0u);
  EXPECT_EQ(LoadIconW(module.get(), MAKEINTRESOURCEW(7)), icon);
  EXPECT_EQ(GDI_LiveObjects(), before + 1);
  SendMessageW(picture, STM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(icon));
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_EQ(red(), 16 * 16);
  // Another module's icon of the same id is its own.
  auto other = MakeModule();
  const HICON second = LoadIconW(other.get(), MAKEINTRESOURCEW(7));
  EXPECT_NE(second, icon);
  other.reset();
  EXPECT_FALSE(DestroyIcon(second));
  SendMessageW(picture, STM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(own));
  DestroyWindow(dialog);
  EXPECT_EQ(GDI_LiveObjects(), objects + 1);
  module.reset();
  EXPECT_EQ(GDI_LiveObjects(), objects);
  EXPECT_FALSE(DestroyIcon(icon));
}

TEST_F(DialogPaint, PasswordEditsDrawTheirMask) {
  const HWND dialog = CreateDialogParamW(module_.get(), MAKEINTRESOURCEW(kControls), 0, PageProc, 0);
  ASSERT_NE(dialog, 0u);
  ShowWindow(dialog, SW_SHOW);
  const HWND password = GetDlgItem(dialog, kPassword);
  // The same edit with the same number of stars typed as text draws the same.
  const Picture masked = Render(password);
  SendMessageW(password, EM_SETPASSWORDCHAR, 0, 0);
  SetWindowTextW(password, u"******");
  const Picture plain = Render(password);
  EXPECT_EQ(masked.pixels, plain.pixels);
  SetWindowTextW(password, u"secret");
  EXPECT_NE(Render(password).pixels, plain.pixels);
  DestroyWindow(dialog);
}

TEST_F(DialogPaint, SmallDialogEqualsTheCommittedPicture) {
  const HWND dialog = CreateDialogParamW(module_.get(), MAKEINTRESOURCEW(kSmall), 0, PageProc, 0);
  ASSERT_NE(dialog, 0u);
  SendDlgItemMessageW(dialog, kCheck, BM_SETCHECK, BST_CHECKED, 0);
  const std::string golden = std::string(VOR_WINDOW_TESTS) + "/small_dialog.png";
  if (std::getenv("VOR_WRITE_GOLDEN") != nullptr) {
    ASSERT_EQ(WND_RenderPng(dialog, golden.c_str()), 1);
  }
  const std::string written = ::testing::TempDir() + "small_dialog.png";
  ASSERT_EQ(WND_RenderPng(dialog, written.c_str()), 1);
  Picture mine, committed;
  ASSERT_TRUE(ReadPng(written, &mine));
  ASSERT_TRUE(ReadPng(golden, &committed));
  EXPECT_EQ(mine.width, committed.width);
  EXPECT_EQ(mine.height, committed.height);
  EXPECT_TRUE(mine.pixels == committed.pixels);
  EXPECT_EQ(mine.pixels, Render(dialog).pixels);
  std::remove(written.c_str());
  EXPECT_EQ(WND_RenderPng(dialog, "/nonexistent-folder/x.png"), 0);
  DestroyWindow(dialog);
}

TEST_F(DialogPaint, SubclassedControlsPaintThroughTheirProcedure) {
  const HWND dialog = CreateDialogParamW(module_.get(), MAKEINTRESOURCEW(kSmall), 0, PageProc, 0);
  const HWND push = GetDlgItem(dialog, kPush);
  static WNDPROC original = nullptr;
  struct Sub {
    static LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
      if (m != WM_PAINT) return CallWindowProcW(original, w, m, wp, lp);
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(w, &ps);
      FillRect(dc, &ps.rcPaint, GetStockObject(BLACK_BRUSH));
      EndPaint(w, &ps);
      return 0;
    }
  };
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(push, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Sub::Proc)));
  const Picture p = Render(dialog);
  const RECT r = Pixels(Tmpl(kSmall).controls[0]);
  EXPECT_EQ(p.at(r.left, r.top), 0u);
  EXPECT_EQ(p.at(r.right - 1, r.bottom - 1), 0u);
  EXPECT_EQ(p.at(r.right, r.bottom), kFace);
  DestroyWindow(dialog);
}

TEST_F(DialogPaint, TooltipsDrawTheTipTheyShow) {
  const HWND dialog = CreateDialogParamW(module_.get(), MAKEINTRESOURCEW(kSmall), 0, PageProc, 0);
  ShowWindow(dialog, SW_SHOW);
  const HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, dialog, 0, 0, nullptr);
  const HWND push = GetDlgItem(dialog, kPush);
  char16_t text[] = u"Prints both sides";
  TOOLINFOW ti{};
  ti.cbSize = sizeof(TOOLINFOW);
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = dialog;
  ti.uId = push;
  ti.lpszText = text;
  ASSERT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)), 1);
  std::vector<uint32_t> none;
  EXPECT_FALSE(WND_Render(tip, &none, nullptr, nullptr));  // nothing shown, no size
  SendMessageW(push, WM_MOUSEMOVE, 0, 0);
  const Picture p = Render(tip);
  EXPECT_GT(p.width, 60);
  EXPECT_EQ(p.at(0, 0), 0u);                          // the frame
  EXPECT_EQ(p.at(2, p.height - 2), Rgb(255, 255, 225));  // the tip's background
  int ink = 0;
  for (uint32_t px : p.pixels) ink += px == 0 ? 1 : 0;
  EXPECT_GT(ink, 2 * (p.width + p.height) + 20);  // text beside the frame
  DestroyWindow(dialog);
}

TEST_F(DialogPaint, MirroredDialogsMirrorTheirControls) {
  RSM_Template t = Tmpl(kSmall);
  const HWND ltr = CreateDialogParamW(module_.get(), MAKEINTRESOURCEW(kSmall), 0, PageProc, 0);
  // The mirrored template's controls inherit its layout.
  const HWND rtl = CreateDialogParamW(module_.get(), MAKEINTRESOURCEW(kMirrored), 0, PageProc, 0);
  ASSERT_NE(rtl, 0u);
  EXPECT_NE(GetWindowLongW(GetDlgItem(rtl, kEdit), GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  const Picture a = Render(ltr), b = Render(rtl);
  ASSERT_EQ(a.width, b.width);
  const RECT edit = Pixels(t.controls[2]);
  const RECT push = Pixels(t.controls[0]);
  const LONG w = a.width;
  // The raised button: light on its left in both, as the edges follow the
  // mirrored context, so the light column moves to the right-hand side.
  EXPECT_EQ(a.at(push.left, push.top + 3), kLight);
  EXPECT_EQ(b.at(w - 1 - push.left, push.top + 3), kLight);
  EXPECT_EQ(b.at(w - push.right, push.top + 3), kDark);
  EXPECT_EQ(b.at(w - 1 - edit.left, edit.top + 3), kShadow);
  // Nothing lies where the plain dialog's controls are but the mirrored
  // one's are not.
  EXPECT_EQ(b.at(push.left, push.top + 3), kFace);
  DestroyWindow(ltr);
  DestroyWindow(rtl);
}

TEST_F(DialogPaint, ScriptsRenderIntoTheirFolderAndLeakNothing) {
  const HWND dialog = CreateDialogParamW(module_.get(), MAKEINTRESOURCEW(kControls), 0, PageProc, 0);
  ASSERT_NE(dialog, 0u);
  ShowWindow(dialog, SW_SHOW);
  const std::string folder = ::testing::TempDir();
  struct Row {
    const char* script;
    bool ok;
    const char* failure;
  };
  for (const Row& r : {Row{"check 2\nrender page.png\nrender \"page two.png\"", true, ""},
                       Row{"render ../page.png", false, "line 1: render takes a file name, not a path"},
                       Row{"render", false, "line 1: render takes 1 words"}}) {
    const uint32_t objects = GDI_LiveObjects();
    const size_t windows = WND_WindowCount();
    const WND_ScriptResult result = WND_RunScript(r.script, dialog, folder);
    EXPECT_EQ(result.ok, r.ok) << r.script;
    EXPECT_EQ(result.failure, r.failure) << r.script;
    EXPECT_EQ(GDI_LiveObjects(), objects) << r.script;
    EXPECT_EQ(WND_WindowCount(), windows) << r.script;
  }
  Picture p;
  ASSERT_TRUE(ReadPng(folder + "page two.png", &p));
  EXPECT_EQ(p.pixels, Render(dialog).pixels);
  std::remove((folder + "page.png").c_str());
  std::remove((folder + "page two.png").c_str());
  EXPECT_EQ(WND_RunScript("render page.png", dialog).failure, "line 1: rendering is off: no folder was given");
  DestroyWindow(dialog);
}

// ---- what the settings dialogs need of the plain painting -------------------

// A control of its own on a plain face-coloured window, in the dialog font.
struct Board {
  HWND top = 0;
  HFONT font = 0;
  Board() {
    top = CreateWindowExW(0, u"VorWindow", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 240, 200, 0, 0, 0, nullptr);
    LOGFONTW lf{};
    lf.lfHeight = -11;
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    font = CreateFontIndirectW(&lf);
  }
  ~Board() {
    DestroyWindow(top);
    DeleteObject(font);
  }
  HWND Add(const char16_t* cls, DWORD style, int x, int y, int cx, int cy, const char16_t* text = u"", int id = 1) {
    const HWND w = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, top,
                                   static_cast<uintptr_t>(id), 0, nullptr);
    SendMessageW(w, WM_SETFONT, static_cast<WPARAM>(font), 0);
    return w;
  }
};

bool IsInk(uint32_t p) { return (p & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128; }

// The columns of a row band holding ink, left to right.
std::vector<LONG> InkColumns(const Picture& p, LONG top, LONG bottom, LONG from = 0) {
  std::vector<LONG> columns;
  for (LONG x = from; x < p.width; ++x)
    for (LONG y = top; y < bottom; ++y)
      if (IsInk(p.at(x, y))) {
        columns.push_back(x);
        break;
      }
  return columns;
}

// A list with tab stops starts its second column at the stop, whatever the
// first column holds, and draws no tab character; without the style, the
// same tab is no stop.
TEST(ControlPaint, ListTabStopsAlignTheSecondColumn) {
  Board b;
  const HWND list = b.Add(WC_LISTBOX, LBS_USETABSTOPS | LBS_NOTIFY, 10, 10, 220, 100);
  const int stop = 60;
  ASSERT_EQ(SendMessageW(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop)), 1);
  for (const char16_t* row : {u"A\tx", u"Wide wide\tx", u"A\t", u"A"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  const Picture p = Render(list);
  const auto h = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  const auto row = [&](int i) { return InkColumns(p, i * h, (i + 1) * h); };
  const std::vector<LONG> narrow = row(0), wide = row(1);
  ASSERT_FALSE(narrow.empty());
  ASSERT_FALSE(wide.empty());
  // The stop in pixels: a quarter of the font's average letter width per unit.
  LONG cx = 0, cy = 0;
  BaseUnits(&cx, &cy);
  const LONG at = 2 + MulDiv(stop, cx, 4);
  const auto firstFrom = [](const std::vector<LONG>& c, LONG x) {
    for (LONG v : c)
      if (v >= x) return v;
    return LONG(-1);
  };
  EXPECT_EQ(firstFrom(narrow, at - 1), firstFrom(wide, at - 1)) << "the x of both rows starts at one column";
  EXPECT_LT(wide[wide.size() / 2], at) << "the wide first column ends before the stop";
  EXPECT_LE(firstFrom(narrow, at - 1) - at, 2);
  EXPECT_EQ(row(2), row(3)) << "a tab at the end draws nothing";
  // Without LBS_USETABSTOPS the tab is no stop: the x follows the A closely.
  const HWND plain = b.Add(WC_LISTBOX, LBS_NOTIFY, 10, 80, 220, 40, u"", 2);
  SendMessageW(plain, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A\tx"));
  EXPECT_EQ(SendMessageW(plain, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop)), 0);
  const std::vector<LONG> untabbed = InkColumns(Render(plain), 0, h);
  ASSERT_FALSE(untabbed.empty());
  EXPECT_LT(untabbed.back(), at - 10);
}

// Centred and right-aligned edits place their line by its free room.
TEST(ControlPaint, EditsAlignTheirLine) {
  Board b;
  std::vector<LONG> starts;
  for (const DWORD align : {ES_LEFT, ES_CENTER, ES_RIGHT}) {
    const HWND edit = b.Add(WC_EDIT, WS_BORDER | align, 10, 10, 120, 20, u"1234");
    const Picture p = Render(edit);
    // Inside the two-line edge and the one-pixel gap.
    const std::vector<LONG> ink = InkColumns(p, 3, p.height - 3, 3);
    ASSERT_FALSE(ink.empty()) << align;
    const LONG left = ink.front() - 3, right = (p.width - 4) - ink.back();
    if (align == ES_LEFT) {
      EXPECT_LE(left, 3);
    } else if (align == ES_CENTER) {
      EXPECT_LE(std::abs(left - right), 3);
    } else {
      EXPECT_LE(right, 3);
    }
    starts.push_back(ink.front());
    DestroyWindow(edit);
  }
  EXPECT_LT(starts[0] + 20, starts[1]);
  EXPECT_LT(starts[1] + 20, starts[2]);
}

// An open combo list is drawn below the field, over the control beneath
// it, its shown line highlighted; closed, the page shows again.
TEST(ControlPaint, ADroppedComboListIsDrawnOverWhatLiesBelow) {
  Board b;
  const HWND combo = b.Add(WC_COMBOBOX, CBS_DROPDOWNLIST | WS_TABSTOP, 10, 10, 120, 100);
  const HWND below = b.Add(WC_BUTTON, BS_PUSHBUTTON, 10, 40, 120, 24, u"Beneath", 2);
  for (const char16_t* line : {u"A4", u"Letter", u"Legal"})
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  const uint32_t objects = GDI_LiveObjects();
  const Picture closed = Render(b.top);
  RECT field{};
  GetWindowRect(combo, &field);
  RECT button{};
  GetWindowRect(below, &button);
  int highlighted = 0;
  for (uint32_t px : closed.pixels) highlighted += px == kHighlight ? 1 : 0;
  EXPECT_EQ(highlighted, 0);
  EXPECT_EQ(closed.at(button.left, button.top), kLight) << "the button's edge shows while the list is closed";
  SendMessageW(combo, CB_SHOWDROPDOWN, 1, 0);
  ASSERT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
  const Picture open = Render(b.top);
  EXPECT_EQ(GDI_LiveObjects(), objects);
  // Below the field: the list's white, one line highlighted, the lines'
  // ink; the button's edge covered.
  LONG firstHighlight = -1, lastHighlight = -1;
  for (LONG y = field.top; y < open.height; ++y)
    if (open.at(field.left + 60, y) == kHighlight) {
      if (firstHighlight < 0) firstHighlight = y;
      lastHighlight = y;
    }
  ASSERT_GT(firstHighlight, 0) << "the shown line";
  EXPECT_GT(firstHighlight, field.top + 20) << "below the field";
  EXPECT_NE(open.at(button.left, button.top), kLight) << "the list covers the button below";
  EXPECT_GE(static_cast<int>(InkColumns(open, lastHighlight + 1, lastHighlight + 14, field.left).size()), 5)
      << "the line after the shown one";
  SendMessageW(combo, CB_SHOWDROPDOWN, 0, 0);
  EXPECT_EQ(Render(b.top).pixels, closed.pixels);
}

// An owner-drawn combo asks its parent to draw its field with
// ODS_COMBOBOXEDIT, so the owner can tell the field from the lines of the
// dropped list, which never carry it.
std::vector<UINT> gComboStates;
WNDPROC gBoardProc = nullptr;
LRESULT RecordingParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DRAWITEM) {
    gComboStates.push_back(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->itemState);
    return 1;
  }
  return CallWindowProcW(gBoardProc, window, message, wParam, lParam);
}

TEST(ControlPaint, AnOwnerDrawnCombosFieldIsToldFromItsLines) {
  Board b;
  gBoardProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(b.top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingParent)));
  const HWND combo = b.Add(WC_COMBOBOX, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 10, 10, 120, 100);
  for (LPARAM data : {1, 2}) SendMessageW(combo, CB_ADDSTRING, 0, data);
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  gComboStates.clear();
  Render(b.top);
  ASSERT_EQ(gComboStates.size(), 1u) << "the field alone while the list is closed";
  EXPECT_NE(gComboStates[0] & ODS_COMBOBOXEDIT, 0u);
  SendMessageW(combo, CB_SHOWDROPDOWN, 1, 0);
  gComboStates.clear();
  Render(b.top);
  ASSERT_EQ(gComboStates.size(), 3u) << "the field and both lines";
  EXPECT_EQ(std::count_if(gComboStates.begin(), gComboStates.end(),
                          [](UINT s) { return (s & ODS_COMBOBOXEDIT) != 0; }),
            1);
  SendMessageW(combo, CB_SHOWDROPDOWN, 0, 0);
  SetWindowLongPtrW(b.top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gBoardProc));
}

// The tree view paints the items that show: the roots, an expanded item's
// children indented under it, a box of "+" or "-" before a parent, and the
// caret highlighted while the tree has the focus.
TEST(ControlPaint, TheTreeViewPaintsItsShownItems) {
  Board b;
  const HWND tree = b.Add(WC_TREEVIEWW, WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT, 10, 10, 200, 150);
  const auto insert = [](HWND into, HTREEITEM parent, const char16_t* text) {
    TVINSERTSTRUCTW in{};
    in.hParent = parent;
    in.hInsertAfter = TVI_LAST;
    in.item.mask = TVIF_TEXT;
    in.item.pszText = const_cast<char16_t*>(text);
    return static_cast<HTREEITEM>(SendMessageW(into, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
  };
  // Paper with A4 and Letter below it, then Tray; the Letter item back.
  const auto fill = [&](HWND into, HTREEITEM* paper) {
    *paper = insert(into, TVI_ROOT, u"Paper");
    insert(into, *paper, u"A4");
    const HTREEITEM letter = insert(into, *paper, u"Letter");
    insert(into, TVI_ROOT, u"Tray");
    return letter;
  };
  HTREEITEM paper = 0;
  const HTREEITEM letter = fill(tree, &paper);
  // The rows that hold ink, as bands of consecutive lines.
  const auto bands = [](const Picture& p) {
    std::vector<std::pair<LONG, LONG>> out;  // first ink column, row
    bool in = false;
    for (LONG y = 3; y < p.height - 3; ++y) {
      LONG first = -1;
      for (LONG x = 3; x < p.width - 3 && first < 0; ++x)
        if (IsInk(p.at(x, y))) first = x;
      if (first >= 0 && !in) out.emplace_back(first, y);
      in = first >= 0;
    }
    return out;
  };
  const std::vector<std::pair<LONG, LONG>> collapsed = bands(Render(tree));
  ASSERT_EQ(collapsed.size(), 2u) << "Paper and Tray";
  ASSERT_EQ(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(paper)), 1);
  const std::vector<std::pair<LONG, LONG>> expanded = bands(Render(tree));
  ASSERT_EQ(expanded.size(), 4u) << "Paper, A4, Letter and Tray";
  EXPECT_GT(expanded[1].first, expanded[0].first + 10) << "children stand indented";
  // The letters' own bearings differ by a pixel or two.
  EXPECT_NEAR(expanded[1].first, expanded[2].first, 2);
  EXPECT_NEAR(expanded[3].first, expanded[0].first, 2) << "the next root at the roots' place";
  SetFocus(tree);
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(letter));
  const Picture selected = Render(tree);
  int highlighted = 0;
  for (LONG y = expanded[2].second - 2; y < expanded[3].second - 2; ++y)
    for (LONG x = 0; x < selected.width; ++x) highlighted += selected.at(x, y) == kHighlight ? 1 : 0;
  EXPECT_GT(highlighted, 50) << "the caret item";

  // A tree too short for its rows shows the rows that fit as the tall one
  // does and the cut one's top, and keeps its frame: nothing of a row is
  // moved into the part that shows or drawn over the edge.  Its scroll bar
  // stands at the right; the tall one, whose rows all fit, has none.
  const LONG rowHeight = expanded[1].second - expanded[0].second;
  const int shortHeight = static_cast<int>(3 * rowHeight + rowHeight / 2);
  const HWND cut = b.Add(WC_TREEVIEWW, WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT, 10, 10, 200, shortHeight, u"", 2);
  HTREEITEM cutPaper = 0;
  fill(cut, &cutPaper);
  SendMessageW(cut, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(cutPaper));
  SetFocus(b.top);
  const Picture tall = Render(tree), shortOne = Render(cut);
  ASSERT_EQ(shortOne.height, shortHeight);
  const LONG bar = shortOne.width - 2 - GetSystemMetrics(SM_CXVSCROLL);
  for (LONG y = 2; y < shortOne.height - 2; ++y)
    for (LONG x = 2; x < bar; ++x)
      ASSERT_EQ(shortOne.at(x, y), tall.at(x, y)) << "at " << x << ", " << y;
  const LONG barMiddle = (bar + shortOne.width - 2) / 2;
  EXPECT_EQ(tall.at(barMiddle, 8), kWhite);
  EXPECT_EQ(tall.at(barMiddle, shortHeight / 2), kWhite);
  EXPECT_NE(shortOne.at(barMiddle, 8), kWhite) << "the bar's arrow button";
  EXPECT_NE(shortOne.at(barMiddle, shortHeight / 2), kWhite) << "the bar's track or thumb";
  for (LONG x = 2; x < bar; ++x) {
    EXPECT_EQ(shortOne.at(x, shortOne.height - 2), kLight) << x;
    EXPECT_EQ(shortOne.at(x, shortOne.height - 1), kWhite) << x;
  }
}

// ---- context layout ------------------------------------------------------

TEST(ContextLayout, MirroredContextsFlipRectanglesAndBlits) {
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 10, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP target = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, 0, 0);
  const HDC dc = CreateCompatibleDC(0);
  SelectObject(dc, target);
  EXPECT_EQ(SetLayout(dc, LAYOUT_RTL), 0u);
  EXPECT_EQ(GetLayout(dc), LAYOUT_RTL);
  const RECT left{0, 0, 2, 1};
  FillRect(dc, &left, GetStockObject(WHITE_BRUSH));
  const auto* px = static_cast<const uint32_t*>(bits);
  EXPECT_EQ(px[9] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(px[8] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(px[7] & 0xFFFFFF, 0u);
  // A blit into a mirrored context mirrors the picture too, unless asked
  // to keep its orientation.
  const HDC source = CreateCompatibleDC(0);
  const HBITMAP two = CreateCompatibleBitmap(dc, 2, 1);
  SelectObject(source, two);
  const RECT first{0, 0, 1, 1};
  const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(source, &first, red);
  BitBlt(dc, 0, 1, 2, 1, source, 0, 0, SRCCOPY);
  EXPECT_EQ(px[10 + 8] & 0xFFFFFF, 0u);        // the source's black pixel, now on the left
  EXPECT_EQ(px[10 + 9] & 0xFFFFFF, 0xFF0000u);  // red, the source's first, at the right edge
  SetLayout(dc, LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED);
  BitBlt(dc, 2, 1, 2, 1, source, 0, 0, SRCCOPY);
  EXPECT_EQ(px[10 + 6] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(GetLayout(0x7FFFFFF0u), GDI_ERROR);
  DeleteObject(red);
  DeleteDC(source);
  DeleteObject(two);
  DeleteDC(dc);
  DeleteObject(target);
}

TEST(ContextLayout, WindowContextsOfMirroredParentsPlaceChildrenFromTheRight) {
  const HWND top = CreateWindowExW(WS_EX_LAYOUTRTL, u"VorWindow", u"", WS_POPUP, 0, 0, 50, 20, 0, 0, 0, nullptr);
  gLog = PaintLog{};
  const HWND child = MakeLoggingWindow(top, 5, 5, 10, 10);
  const HWND keeps = CreateWindowExW(WS_EX_NOINHERITLAYOUT, u"VorWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, top,
                                     0, 0, nullptr);
  EXPECT_NE(GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  const HWND grandchild = CreateWindowExW(0, u"VorWindow", u"", WS_CHILD, 0, 0, 1, 1, keeps, 0, 0, nullptr);
  EXPECT_EQ(GetWindowLongW(grandchild, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  // Coordinates agree with the drawing: the child's client x runs from
  // its right edge, which is 5 from the parent's right.
  RECT screen{};
  GetWindowRect(child, &screen);
  EXPECT_EQ(screen.left, 35);
  EXPECT_EQ(screen.right, 45);
  POINT corner{0, 0};
  MapWindowPoints(child, top, &corner, 1);
  EXPECT_EQ(corner.x, 5);
  EXPECT_EQ(corner.y, 5);
  POINT back{45, 5};
  ScreenToClient(child, &back);
  EXPECT_EQ(back.x, 0);
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{6, 6}, CWP_SKIPINVISIBLE), child);
  const Picture p = Render(top);
  EXPECT_EQ(p.at(50 - 5 - 1, 5), Rgb(255, 0, 0));
  EXPECT_EQ(p.at(50 - 15, 5), Rgb(255, 0, 0));
  EXPECT_EQ(p.at(50 - 16, 5), 0u);
  EXPECT_EQ(p.at(5, 5), 0u);
  DestroyWindow(top);
}

}  // namespace paint_test
