// Dialogs from templates, modal loops that nest, and message boxes as
// modal windows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/tests/DialogFixture.h"

namespace {

// Runs dialogs and message boxes without a user and compares the order of what happens. A module
// of four templates is built and loaded once, and the fixture points module at it and makes a
// fresh owner for each test. In the nested test Drive is called for every modal dialog and clicks
// its buttons, while the dialog procedures and Drive log to events. Without a driver a modal
// dialog is cancelled, so the driver has to be set before the dialog is started.
constexpr UINT kOuter = 100, kInner = 200, kPage = 300, kBroken = 400;
constexpr int kOpenInner = 10, kName = 11, kAsk = 12;

// Builds the module as bytes and loads it back, so the dialogs come from a loaded module and not
// straight from these structures.
std::unique_ptr<RSM_Module, ModuleDeleter> MakeModule() {
  RSM_Contents contents;
  const DWORD modal = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  contents.templates.push_back(
      {kOuter, Template(modal, u"Outer", {Control(kOpenInner, u"BUTTON", 4, 4, 50, 14, WS_TABSTOP, u"Inner..."),
                                          Control(kName, u"EDIT", 60, 4, 100, 12, WS_TABSTOP | WS_BORDER, u"x"),
                                          Control(IDOK, u"BUTTON", 100, 80, 50, 14, WS_TABSTOP, u"OK"),
                                          Control(IDCANCEL, u"BUTTON", 150, 80, 50, 14, WS_TABSTOP, u"Cancel")})});
  contents.templates.push_back(
      {kInner, Template(modal, u"Inner", {Control(-1, u"STATIC", 4, 4, 100, 8, 0, u"Sure?"),
                                          Control(kAsk, u"BUTTON", 4, 20, 50, 14, WS_TABSTOP, u"Ask"),
                                          Control(IDOK, u"BUTTON", 100, 80, 50, 14, WS_TABSTOP, u"OK")})});
  // A child page and not a popup, so it can only be created with a parent.
  contents.templates.push_back({kPage, Template(WS_CHILD | DS_CONTROL | DS_SETFONT | WS_VISIBLE, u"",
                                                {Control(1, u"COMBOBOX", 8, 8, 80, 60, CBS_DROPDOWNLIST | WS_TABSTOP, u""),
                                                 Control(2, u"msctls_updown32", 90, 8, 10, 12, 0, u"")})});
  // Its control's class does not exist, so the template is found but creating the dialog fails.
  contents.templates.push_back({kBroken, Template(modal, u"Broken", {Control(1, u"NoSuchControl", 0, 0, 5, 5, 0, u"")})});
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(RSM_BuildModule(contents, &bytes));
  return std::unique_ptr<RSM_Module, ModuleDeleter>(RSM_LoadBytes(bytes.data(), bytes.size()));
}

// Borrowed from Dialogs::held, which owns it; set again before each test.
const RSM_Module* module = nullptr;
std::vector<std::string> events;
HWND owner = 0;

INT_PTR InnerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == kAsk) {
    // Returns only after the box has closed, so the box's answer is logged before the inner dialog
    // can end.
    const int answer = MessageBoxW(dialog, u"Really?", u"Inner", MB_YESNO);
    events.push_back("box answered " + std::to_string(answer));
    return 1;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    // 77 becomes the result of the DialogBoxParamW call in OuterProc.
    EndDialog(dialog, 77);
    return 1;
  }
  return 0;
}

INT_PTR OuterProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // wParam is the control about to get the focus, here the first tab stop, and lParam the
      // value given to DialogBoxParamW: "init 42 focus to 10".
      events.push_back("init " + std::to_string(lParam) + " focus to " + std::to_string(GetDlgCtrlID(static_cast<HWND>(wParam))));
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == kOpenInner) {
        // Starts a second modal loop inside this WM_COMMAND, which is not finished until the inner
        // dialog has ended.
        const INT_PTR inner = DialogBoxParamW(module, MAKEINTRESOURCEW(kInner), dialog, InnerProc, 0);
        events.push_back("inner ended " + std::to_string(inner));
        return 1;
      }
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return 1;
      }
      return 0;
    case WM_CTLCOLORDLG: return 0x1234;  // answered directly, not through DWLP_MSGRESULT
    case WM_USER:
      // The sender gets the value stored here, 55; the 1 returned below only says that the message
      // was handled.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 55);
      return 1;
    default: return 0;
  }
}

// Ignores everything, IDCANCEL included.
INT_PTR StubbornProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

// The driver: the outer dialog opens the inner one, whose "Ask" shows a
// box; each level checks that its owner is disabled while it runs.
void Drive(HWND dialog, UINT templateId, void*) {
  const auto open = WND_ModalDialogs();
  // For the inner dialog the owner is the outer one, so both levels must report their owner
  // disabled.
  events.push_back("drive " + std::to_string(templateId) + " depth " + std::to_string(open.size()) + " owner enabled " +
                   std::to_string(IsWindowEnabled(GetWindow(dialog, GW_OWNER))));
  if (templateId == kOuter) {
    EXPECT_EQ(SendMessageW(dialog, WM_USER, 0, 0), 55);
    EXPECT_EQ(SendMessageW(dialog, WM_CTLCOLORDLG, 0, 0), 0x1234);
    // Comes back only when the inner dialog has ended, so the OK click below reaches an outer
    // dialog that is on top again.
    CTL_Click(GetDlgItem(dialog, kOpenInner));
    CTL_Click(GetDlgItem(dialog, IDOK));
  } else if (templateId == kInner) {
    // The answer must be waiting before the click, since the box opens and closes within it.
    MSGB_Script({IDNO});
    CTL_Click(GetDlgItem(dialog, kAsk));
    CTL_Click(GetDlgItem(dialog, IDOK));
  }
}

// Shares one loaded module among the tests and gives each its own visible owner. The window count
// is taken before the owner is made and must be back after it is destroyed.
class Dialogs : public ::testing::Test {
 protected:
  // Released from its unique_ptr because the suite holds it as a plain pointer until
  // TearDownTestSuite frees it.
  static void SetUpTestSuite() { held = MakeModule().release(); }
  static void TearDownTestSuite() { RSM_Free(held); }
  void SetUp() override {
    ASSERT_NE(held, nullptr);
    module = held;
    events.clear();
    MSGB_Clear();
    windowsBefore = WND_WindowCount();
    owner = WND_CreateWindow(0, 0);
    ShowWindow(owner, SW_SHOW);
  }
  void TearDown() override {
    // Removes the driver, so a test that sets none really runs without one.
    WND_SetModalDriver(nullptr, nullptr);
    DestroyWindow(owner);
    EXPECT_EQ(WND_WindowCount(), windowsBefore);
  }
  static RSM_Module* held;
  size_t windowsBefore = 0;
};
RSM_Module* Dialogs::held = nullptr;

TEST_F(Dialogs, NestedModalLoopsWithABoxInside) {
  WND_SetModalDriver(Drive, nullptr);
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(kOuter), owner, OuterProc, 42), IDOK);
  // The order shows the nesting: the box answers IDNO, 7, before the inner dialog ends with 77,
  // and only then does the outer one return.
  EXPECT_EQ(events, (std::vector<std::string>{"init 42 focus to 10", "drive 100 depth 1 owner enabled 0",
                                              "drive 200 depth 2 owner enabled 0", "box answered 7",
                                              "inner ended 77"}));
  ASSERT_EQ(MSGB_Shown().size(), 1u);
  EXPECT_EQ(MSGB_Shown()[0].text, u"Really?");
  EXPECT_EQ(MSGB_Shown()[0].answer, IDNO);
  EXPECT_EQ(IsWindowEnabled(owner), 1);
  EXPECT_TRUE(WND_ModalDialogs().empty());
}

TEST_F(Dialogs, UndrivenDialogsAreCancelled) {
  // OuterProc ends the dialog itself when IDCANCEL arrives.
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(kOuter), owner, OuterProc, 0), IDCANCEL);
  // A procedure that ignores the cancel is ended with it all the same.
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(kOuter), owner, StubbornProc, 0), IDCANCEL);
  EXPECT_EQ(IsWindowEnabled(owner), 1);
  // A disabled owner stays disabled after its dialog.
  EnableWindow(owner, 0);
  // The dialog must restore the owner's earlier state and not simply enable it.
  DialogBoxParamW(module, MAKEINTRESOURCEW(kOuter), owner, OuterProc, 0);
  EXPECT_EQ(IsWindowEnabled(owner), 0);
  EnableWindow(owner, 1);
}

TEST_F(Dialogs, BadTemplatesMakeNoDialog) {
  // Both counts are taken first, so that the refusals below can be compared with them.
  const uint32_t objects = GDI_LiveObjects();
  const size_t windows = WND_WindowCount();
  // In turn: an unknown template, a control that cannot be made, no module, and an owner that is
  // no window. Each gives -1, which no button id can be mistaken for.
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(999), owner, OuterProc, 0), -1);
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(kBroken), owner, OuterProc, 0), -1);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kOuter), owner, OuterProc, 0), -1);
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(kOuter), 0x7FFFFFF0u, OuterProc, 0), -1);
  EXPECT_EQ(CreateDialogParamW(module, MAKEINTRESOURCEW(kPage), 0, OuterProc, 0), 0u);  // a page needs a parent
  EXPECT_EQ(EndDialog(owner, 1), 0);  // no dialog
  // Nothing a refused dialog made (its font, its pictures) stays behind.
  EXPECT_EQ(GDI_LiveObjects(), objects);
  EXPECT_EQ(WND_WindowCount(), windows);
}

// An embedded page: a child of its parent, its controls placed in pixels
// from dialog units by the font's base units.
TEST_F(Dialogs, EmbeddedPagesInPixels) {
  const HWND page = CreateDialogParamW(module, MAKEINTRESOURCEW(kPage), owner, StubbornProc, 0);
  ASSERT_NE(page, 0u);
  EXPECT_EQ(GetParent(page), owner);
  EXPECT_NE(GetWindowLongW(page, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_EQ(IsWindowVisible(page), 1);
  LONG ux = 0, uy = 0;
  ASSERT_TRUE(WND_DialogBaseUnits(page, &ux, &uy));
  // DejaVu Sans at 8 points on the 96-dpi screen.
  EXPECT_GE(ux, 5);
  EXPECT_LE(ux, 8);
  EXPECT_GE(uy, 12);
  EXPECT_LE(uy, 16);
  // The combo's place in dialog units as edges: 8 + 80 = 88 and 8 + 60 = 68.
  RECT r{8, 8, 88, 68};
  ASSERT_EQ(MapDialogRect(page, &r), 1);
  // Four horizontal units make one base unit across and eight vertical ones make one down; with ux
  // at 6, 8 units become 12 pixels.
  EXPECT_EQ(r.left, MulDiv(8, ux, 4));
  EXPECT_EQ(r.bottom, MulDiv(68, uy, 8));
  const HWND combo = GetDlgItem(page, 1);
  RECT placed;
  GetWindowRect(combo, &placed);
  RECT pageRect;
  GetWindowRect(page, &pageRect);
  // GetWindowRect answers in screen coordinates, so the page's corner is taken off before
  // comparing.
  EXPECT_EQ(placed.left - pageRect.left, r.left);
  EXPECT_EQ(placed.top - pageRect.top, r.top);
  EXPECT_EQ(placed.right - pageRect.left, r.right);
  // The drop-down list's 60 units drop below; the combo is its field.
  RECT field{0, 0, 0, 12};
  MapDialogRect(page, &field);
  EXPECT_EQ(placed.bottom - placed.top, field.bottom);
  char16_t cls[32];
  GetClassNameW(GetDlgItem(page, 2), cls, 32);
  EXPECT_EQ(std::u16string(cls), u"msctls_updown32");
  EXPECT_EQ(WND_DialogTemplate(page), kPage);
  // The owner is a plain window without base units, so there is nothing to convert with.
  EXPECT_EQ(MapDialogRect(owner, &r), 0);
  DestroyWindow(page);
}

// A box is a modal window over its owner: the owner is disabled while it
// runs and posted messages are handled inside its loop.
std::vector<std::string> boxEvents;
LRESULT Watcher(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_APP) {
    // Evaluated while the message is handled, so it tells whether the box's loop is running at
    // that moment.
    boxEvents.push_back("posted handled, owner enabled " + std::to_string(IsWindowEnabled(owner)));
    boxEvents.push_back("dialogs " + std::to_string(WND_ModalDialogs().size()));
  }
  return DefWindowProcW(w, m, wp, lp);
}

TEST_F(Dialogs, MessageBoxesAreModalWindows) {
  // The watcher has to be in place before the box runs, because the posted message is handled
  // inside its loop.
  SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Watcher));
  boxEvents.clear();
  // Posted, not sent, so it waits in the queue until the box's own loop takes it out.
  PostMessageW(owner, WM_APP, 0, 0);
  MSGB_Script({IDRETRY});
  EXPECT_EQ(MessageBoxW(owner, u"Disk full", u"Print", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(boxEvents, (std::vector<std::string>{"posted handled, owner enabled 0", "dialogs 1"}));
  EXPECT_EQ(IsWindowEnabled(owner), 1);
  // Boxes without a live owner still show and answer.
  MSGB_SetDefaultAnswer(MB_YESNOCANCEL, IDNO);
  // The scripted answer went to the first box, so this one takes the default set for its type.
  EXPECT_EQ(MessageBoxW(0x7FFFFFF0u, u"?", nullptr, MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(MSGB_Shown().size(), 2u);
}

}  // namespace
