// The sheet the page tests run on: the sheet model's defaults in a
// document sheet with full permission, a registry of the given pages and
// a frame window to put the page or sub-dialog in.
#pragma once

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "ui/TAB_Pages.h"
#include "ui/TIP_Tools.h"
#include "ui/UTL_List.h"
#include "ui/tests/UI_SharedResourcesTest.h"
#include "ui/tests/UI_TestSession.h"

class PG_PageFixture : public UI_SharedResourcesTest {
 protected:
  // pages: the definitions of the registry, flattened with their children.
  void Start(const PAGEDEF* const* pages, uint32_t count) {
    OpenModel(kSheetModel, {});
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    UI_StartTestSheet(&session_, model_, printer_, dm(), ps(), &sheet_);
    if (HasFatalFailure()) return;
    flat_ = TAB_Flatten(pages, count, &flatCount_);
    ASSERT_NE(nullptr, flat_);
    session_.registry = CTX_GroupRegistryNew(flat_, flatCount_);
    frame_ = WND_CreateDialogWindow(WS_POPUP | WS_VISIBLE, u"Sheet", 0, 0, 700, 600, 0, FrameProc, 0);
    MSGB_Clear();
  }
  void TearDown() override {
    if (frame_ != 0) DestroyWindow(frame_);
    WND_ClearQueue();
    WND_SetModalDriver(nullptr, nullptr);
    MSGB_Clear();
    TIP_FreeRecord(&session_);
    if (session_.registry != nullptr) CTX_GroupRegistryFree(session_.registry);
    if (flat_ != nullptr) GlobalFree(flat_);
    UTL_PairFree(&session_.marginMessage);
    CTX_SheetFree(&sheet_);
    UI_SharedResourcesTest::TearDown();
  }
  static INT_PTR FrameProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

  UISESSION session_{};
  UISHEET* sheet_ = nullptr;
  const PAGEDEF** flat_ = nullptr;
  uint32_t flatCount_ = 0;
  HWND frame_ = 0;
};
