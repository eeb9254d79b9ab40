// Every dialog template of the shipped resource module opens as a page.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/resmod/ResModule.h"
#include "platform/window/Dialog.h"

namespace {

INT_PTR QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

TEST(ShippedTemplates, EveryPageOpensWithItsControls) {
  RSM_Module* shipped = RSM_LoadFile(VORRES_SHIPPED);
  ASSERT_NE(shipped, nullptr);
  const size_t windows = WND_WindowCount();
  const HWND sheet = WND_CreateWindow(0, 0);
  ShowWindow(sheet, SW_SHOW);
  size_t opened = 0, refused = 0;
  for (UINT id : RSM_ListIds(shipped, RSM_KIND_DIALOGS)) {
    RSM_Template t;
    ASSERT_TRUE(RSM_GetTemplate(shipped, id, &t));
    // The tree view is no control of this stand-in: its page cannot open.
    bool tree = false;
    for (const RSM_Control& c : t.controls) tree = tree || c.className == u"SysTreeView32";
    const HWND page = CreateDialogParamW(shipped, MAKEINTRESOURCEW(id), sheet, QuietProc, 0);
    if (tree) {
      EXPECT_EQ(page, 0u) << id;
      ++refused;
      continue;
    }
    ASSERT_NE(page, 0u) << id;
    ++opened;
    std::set<int32_t> seen;
    for (const RSM_Control& c : t.controls) {
      // GetDlgItem finds the first of an id: the others are not its.
      if (c.id == -1 || !seen.insert(c.id).second) continue;
      const HWND control = GetDlgItem(page, c.id);
      ASSERT_NE(control, 0u) << id << " " << c.id;
      RECT r{c.x, c.y, c.x + c.cx, c.y + c.cy};
      MapDialogRect(page, &r);
      RECT placed, origin;
      GetWindowRect(control, &placed);
      GetWindowRect(page, &origin);
      EXPECT_EQ(placed.left - origin.left, r.left) << id << " " << c.id;
      EXPECT_EQ(placed.bottom - origin.top, r.bottom) << id << " " << c.id;
    }
    DestroyWindow(page);
  }
  EXPECT_GT(opened, 40u);
  EXPECT_LE(refused, 1u);
  DestroyWindow(sheet);
  EXPECT_EQ(WND_WindowCount(), windows);
  RSM_Free(shipped);
}

}  // namespace
