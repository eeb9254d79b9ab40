/*
 * Builds a three-level window tree, checks its parent links and stored instance values, then
 * destroys the top window and expects all three handles to be dead and the next window to get a
 * different handle.
 */
#include "platform/window/Window.h"

#include <gtest/gtest.h>

TEST(Window, TreeInstancesAndClosing) {
  const HWND top = WND_CreateWindow(0, 0x400000);
  const HWND child = WND_CreateWindow(top, 0x500000);
  const HWND grandchild = WND_CreateWindow(child, 0x500000);
  ASSERT_NE(top, 0u);
  EXPECT_EQ(GetParent(grandchild), child);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetParent(top), 0u);
  EXPECT_EQ(GetWindowLongW(child, GWL_HINSTANCE), 0x500000);
  EXPECT_EQ(GetWindowLongW(child, -21), 0);
  // A parent that names no window makes creation return 0.
  EXPECT_EQ(WND_CreateWindow(0x7FFFFFF0u, 1), 0u);
  EXPECT_EQ(WND_DestroyWindow(top), 1);
  for (HWND w : {top, child, grandchild}) {
    EXPECT_EQ(IsWindow(w), 0);
    EXPECT_EQ(GetWindowLongW(w, GWL_HINSTANCE), 0);
  }
  EXPECT_EQ(WND_DestroyWindow(top), 0);
  EXPECT_NE(WND_CreateWindow(0, 1), top);
  EXPECT_EQ(IsWindow(0), 0);
}
