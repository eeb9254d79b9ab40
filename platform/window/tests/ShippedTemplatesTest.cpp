// Every dialog template of the shipped resource module opens as a page and
// draws itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/dynload/DynLoad.h"
#include "platform/resmod/ResModule.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Dialog.h"
#include "platform/window/Paint.h"

namespace {

INT_PTR QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

TEST(ShippedTemplates, BitmapsAndIconsLoadByNumber) {
  RSM_Module* shipped = RSM_LoadFile(VORRES_SHIPPED);
  ASSERT_NE(shipped, nullptr);
  const uint32_t objects = GDI_LiveObjects();
  // Bitmap 373 (8 bits, 32 x 32) in its own layout; icon 359 (32 x 32)
  // with its image and mask.
  RSM_Bitmap dib;
  ASSERT_TRUE(RSM_GetBitmap(shipped, 373, &dib));
  const HBITMAP bitmap = LoadBitmapW(shipped, MAKEINTRESOURCEW(373));
  ASSERT_NE(bitmap, 0u);
  BITMAP b{};
  ASSERT_EQ(GetObjectW(bitmap, sizeof b, &b), int(sizeof b));
  EXPECT_EQ(b.bmWidth, dib.width);
  EXPECT_EQ(b.bmBitsPixel, dib.bitCount);
  DeleteObject(bitmap);
  const HICON icon = LoadIconW(shipped, MAKEINTRESOURCEW(359));
  ASSERT_NE(icon, 0u);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  ASSERT_EQ(GetObjectW(ii.hbmColor, sizeof b, &b), int(sizeof b));
  EXPECT_EQ(b.bmWidth, 32);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  EXPECT_TRUE(DestroyIcon(icon));
  // Kinds keep their own ids: 359 is no bitmap, 373 no icon.
  EXPECT_EQ(LoadBitmapW(shipped, MAKEINTRESOURCEW(359)), 0u);
  EXPECT_EQ(LoadIconW(shipped, MAKEINTRESOURCEW(373)), 0u);
  EXPECT_EQ(LoadBitmapW(shipped, u"named"), 0u);
  // The icon is the module's shared one: it goes with the module.
  EXPECT_EQ(GDI_LiveObjects(), objects + 1);
  RSM_Free(shipped);
  EXPECT_EQ(GDI_LiveObjects(), objects);
}

TEST(ShippedTemplates, EveryPageOpensWithItsControls) {
  RSM_Module* shipped = RSM_LoadFile(VORRES_SHIPPED);
  ASSERT_NE(shipped, nullptr);
  const size_t windows = WND_WindowCount();
  const uint32_t objects = GDI_LiveObjects();
  const HWND sheet = WND_CreateWindow(0, 0);
  ShowWindow(sheet, SW_SHOW);
  size_t opened = 0;
  for (UINT id : RSM_ListIds(shipped, RSM_KIND_DIALOGS)) {
    RSM_Template t;
    ASSERT_TRUE(RSM_GetTemplate(shipped, id, &t));
    const HWND page = CreateDialogParamW(shipped, MAKEINTRESOURCEW(id), sheet, QuietProc, 0);
    ASSERT_NE(page, 0u) << id;
    ++opened;
    if (opened == 1) {
      // A window's instance names the module of its template, as does a
      // control's.
      char16_t file[512];
      const auto instance = static_cast<uint32_t>(GetWindowLongPtrW(page, GWLP_HINSTANCE));
      ASSERT_GT(GetModuleFileNameW(DYN_InstanceHandle(instance), file, 512), 0u);
      std::string named;
      CP_Utf16ToUtf8(file, &named);
      char a[4096], b[4096];
      ASSERT_NE(realpath(named.c_str(), a), nullptr) << named;
      ASSERT_NE(realpath(VORRES_SHIPPED, b), nullptr);
      EXPECT_EQ(std::string(a), std::string(b));
      EXPECT_EQ(named[0], '/');
      const HWND first = GetWindow(page, GW_CHILD);
      EXPECT_EQ(GetWindowLongPtrW(first, GWLP_HINSTANCE), static_cast<LONG_PTR>(instance));
    }
    std::set<int32_t> seen;
    for (const RSM_Control& c : t.controls) {
      // GetDlgItem finds the first of an id: the others are not its.
      if (c.id == -1 || !seen.insert(c.id).second) continue;
      const HWND control = GetDlgItem(page, c.id);
      ASSERT_NE(control, 0u) << id << " " << c.id;
      // The origin and the size are mapped each on its own, as the
      // dialog manager creates the control.
      RECT r{c.x, c.y, c.x, c.y};
      RECT size{0, 0, c.cx, c.cy};
      MapDialogRect(page, &r);
      MapDialogRect(page, &size);
      RECT placed, origin;
      GetWindowRect(control, &placed);
      GetWindowRect(page, &origin);
      EXPECT_EQ(placed.left - origin.left, r.left) << id << " " << c.id;
      EXPECT_EQ(placed.bottom - origin.top, r.top + size.bottom) << id << " " << c.id;
    }
    // The page draws itself with nothing outside its controls but its face.
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(WND_Render(page, &pixels, &width, &height)) << id;
    // Where the controls lie, their width and height mapped on their own.
    std::vector<bool> covered(pixels.size(), false);
    for (const RSM_Control& c : t.controls) {
      RECT r{c.x, c.y, c.x, c.y};
      RECT size{0, 0, c.cx, c.cy};
      MapDialogRect(page, &r);
      MapDialogRect(page, &size);
      for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.top + size.bottom, height); ++y)
        for (LONG x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.left + size.right, width); ++x)
          covered[size_t(y) * size_t(width) + size_t(x)] = true;
    }
    int stray = 0;
    for (size_t i = 0; i < pixels.size(); ++i) stray += !covered[i] && pixels[i] != 0xF0F0F0u ? 1 : 0;
    EXPECT_EQ(stray, 0) << id;
    DestroyWindow(page);
  }
  EXPECT_GT(opened, 40u);
  DestroyWindow(sheet);
  EXPECT_EQ(WND_WindowCount(), windows);
  EXPECT_EQ(GDI_LiveObjects(), objects);
  const uint32_t instance = DYN_ModuleInstance(shipped);
  RSM_Free(shipped);
  char16_t file[8];
  EXPECT_EQ(GetModuleFileNameW(DYN_InstanceHandle(instance), file, 8), 0u) << "a freed module names nothing";
}

}  // namespace
