// The sheet the page tests run on: the sheet model's defaults in a
// document sheet with full permission, a registry of the given pages and
// a frame window to put the page or sub-dialog in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/SHT_Session.h"
#include "ui/CTX_Sheet.h"
#include "ui/TAB_Pages.h"
#include "ui/TIP_Illustration.h"
#include "ui/TIP_Tools.h"
#include "ui/UI_Services.h"
#include "ui/UTL_List.h"
#include "ui/tests/UI_SharedResourcesTest.h"
#include "ui/tests/UI_TestSession.h"

class PG_PageFixture : public UI_SharedResourcesTest {
 protected:
  // pages: the definitions of the registry, flattened with their children.
  void Start(const PAGEDEF* const* pages, uint32_t count, const DmdReplacements& replacements = {}) {
    OpenModel(kSheetModel, replacements);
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
    // The sub-dialogs end as a Cancel would end them.
    for (const auto& [dialog, group] : subDialogs_) {
      const CTLENTRY* entries = nullptr;
      uint32_t count = 0;
      if (CTX_GroupEntries(dialog, group, &entries, &count) == 0) continue;
      CTLCALLCTX context = ContextOf(dialog, group);
      NMHDR reset{dialog, 0, PSN_RESET};
      CTL_DispatchGroup(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset), entries, count, 0);
      for (uint32_t n = 0; n < count; ++n) CTL_FreeEditAux(&context, &entries[n]);
      GlobalFree(context.keyList);
    }
    subDialogs_.clear();
    if (frame_ != 0) DestroyWindow(frame_);
    WND_ClearQueue();
    WND_SetModalDriver(nullptr, nullptr);
    MSGB_Clear();
    TIP_FreeRecord(&session_);
    // What the session's end frees: the illustration's tools and the
    // pictures' bitmaps.
    TIP_FreeIllustrationTips(&session_);
    CTX_FreeBitmapNodes(session_.bitmapNodes);
    session_.bitmapNodes = nullptr;
    if (session_.registry != nullptr) CTX_GroupRegistryFree(session_.registry);
    if (flat_ != nullptr) GlobalFree(flat_);
    UTL_PairFree(&session_.marginMessage);
    CTX_SheetFree(&sheet_);
    UI_SharedResourcesTest::TearDown();
  }
  static INT_PTR FrameProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
  // Text typed into an edit and the focus moved on, as a user leaves it.
  static void TypeInto(HWND dialog, int32_t edit, const char16_t* text) {
    const HWND control = GetDlgItem(dialog, edit);
    SetWindowTextW(control, text);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(edit, EN_KILLFOCUS), static_cast<LPARAM>(control));
    WND_PumpMessages();
  }
  static std::u16string TextOf(HWND dialog, int32_t control) {
    char16_t text[128] = {};
    GetWindowTextW(GetDlgItem(dialog, control), text, 128);
    return text;
  }
  // A number setting of the working settings written as the model types it.
  void Set(DDMID id, uint32_t value) {
    uint16_t type = 0;
    uint32_t size = 8;
    uint64_t raw = 0;
    ASSERT_EQ(0, dma_GetValueEx(id, sheet_->working.devmode, sheet_->working.settings, &type, &size, &raw)) << id;
    ASSERT_EQ(0, dma_SetValueChecked(sheet_->working.devmode, sheet_->working.settings, id, type, size, value));
  }
  // A sub-dialog made modeless in the frame, as its button would open it,
  // and shown as the sheet shows the dialogs it opens: the templates leave
  // it hidden, and a hidden window takes no clicks or keys.
  HWND SubDialog(UINT templateId, DLGPROC proc, int32_t group) {
    const HWND made = CreateDialogParamW(sys_GetResourceModule(), MAKEINTRESOURCEW(templateId), frame_, proc,
                                         reinterpret_cast<LPARAM>(sheet_));
    EXPECT_NE(0u, made);
    if (made != 0) {
      subDialogs_.emplace_back(made, group);
      ShowWindow(frame_, SW_SHOW);
      ShowWindow(made, SW_SHOW);
    }
    WND_PumpMessages();
    MSGB_Clear();
    return made;
  }
  // A call context of a dialog as a control's command gets it; the caller
  // frees its key list.
  static CTLCALLCTX ContextOf(HWND dialog, int32_t group) {
    CTLCALLCTX context{};
    CTX_InitCallCtx(&context, dialog, nullptr, group, WM_COMMAND, kUiDlgSubDialog);
    return context;
  }

  // A number setting of the working settings written, and read back (0
  // when it cannot be read).
  void SetNumber(DDMID id, uint32_t value) {
    ASSERT_TRUE(SHT_WriteNumber(sheet_->working.devmode, sheet_->working.settings, id, value)) << id;
  }
  uint32_t Number(DDMID id) {
    uint16_t type = 0;
    uint32_t size = 8;
    uint64_t raw = 0;
    EXPECT_EQ(0, dma_GetValueEx(id, sheet_->working.devmode, sheet_->working.settings, &type, &size, &raw)) << id;
    return static_cast<uint32_t>(raw);
  }

  UISESSION session_{};
  UISHEET* sheet_ = nullptr;
  const PAGEDEF** flat_ = nullptr;
  uint32_t flatCount_ = 0;
  HWND frame_ = 0;
  std::vector<std::pair<HWND, int32_t>> subDialogs_;
};
