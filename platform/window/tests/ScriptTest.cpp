// Window scripts against a page of every standard control: a row per rule,
// each leaving no window and no graphics object behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/WindowScript.h"
#include "platform/window/tests/DialogFixture.h"

namespace {

// Runs small text scripts against a live dialog page and compares the outcome, the failure text
// and the record with a table of expected ones. The page and a nested popup are built in memory as
// resource templates, so no file is needed. PageProc fills the controls and writes notifications
// into a log static, which scripts read back with "expect text 99". The test body must store the
// module in scriptModule before a script runs, because PageProc opens the nested dialog from it.
// Window and graphics object counts taken around a run show whether anything leaked.
constexpr UINT kScriptPage = 100, kScriptSecret = 200;
constexpr int kScriptName = 1, kCheck = 2, kCombo = 5, kList = 6, kSpin = 7, kBuddy = 8, kTrack = 9, kBar = 10,
              kOpen = 11, kLabel = 12, kLog = 99, kPassword = 21, kScriptAsk = 22;

// Describes both dialogs as data, turns them into module bytes and loads those like any resource
// module. The order of the controls is part of the tests, since it sets the tab order and decides
// which control a label or an up-down belongs to.
std::unique_ptr<RSM_Module, ModuleDeleter> MakeScriptModule() {
  RSM_Contents contents;
  // The label stands right before the combo so that alt+m lands on control 5, and the number field
  // right before the up-down because UDS_AUTOBUDDY takes the preceding control as its buddy. The
  // check box follows the name field, so it receives the focus when that field is disabled.
  contents.templates.push_back(
      {kScriptPage, Template(WS_CHILD | DS_CONTROL | WS_VISIBLE, u"",
                       {Control(kScriptName, u"EDIT", 4, 4, 60, 12, WS_TABSTOP, u""),
                        Control(kCheck, u"BUTTON", 4, 20, 60, 10, WS_TABSTOP | BS_AUTOCHECKBOX, u"&Both sides"),
                        Control(kLabel, u"STATIC", 100, 80, 40, 10, 0, u"&Mode:"),
                        Control(kCombo, u"COMBOBOX", 70, 4, 60, 40, WS_TABSTOP | CBS_DROPDOWNLIST, u""),
                        Control(kList, u"LISTBOX", 70, 20, 60, 40, WS_TABSTOP | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, u""),
                        Control(kBuddy, u"EDIT", 4, 40, 20, 12, WS_TABSTOP | ES_NUMBER, u""),
                        Control(kSpin, u"msctls_updown32", 24, 40, 10, 12, UDS_SETBUDDYINT | UDS_AUTOBUDDY, u""),
                        Control(kTrack, u"msctls_trackbar32", 4, 60, 60, 14, WS_TABSTOP, u""),
                        Control(kBar, u"SCROLLBAR", 140, 4, 10, 60, SBS_VERT, u""),
                        Control(kOpen, u"BUTTON", 4, 80, 50, 14, WS_TABSTOP, u"Secret..."),
                        Control(kLog, u"STATIC", 60, 80, 100, 10, 0, u"")})});
  // IDOK has the value 1, the same number as kScriptName on the page. Inside a dialog block "click
  // 1" therefore means the OK button here, not the page's name field.
  contents.templates.push_back(
      {kScriptSecret, Template(WS_POPUP | WS_CAPTION, u"Secret",
                         {Control(kPassword, u"EDIT", 4, 4, 60, 12, WS_TABSTOP | ES_PASSWORD, u""),
                          Control(kScriptAsk, u"BUTTON", 4, 20, 50, 14, WS_TABSTOP, u"Ask"),
                          Control(IDOK, u"BUTTON", 60, 20, 50, 14, WS_TABSTOP, u"OK")})});
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(RSM_BuildModule(contents, &bytes));
  return std::unique_ptr<RSM_Module, ModuleDeleter>(RSM_LoadBytes(bytes.data(), bytes.size()));
}

// A dialog procedure gets no pointer to the test fixture, so the module reaches PageProc through
// this global.
const RSM_Module* scriptModule = nullptr;
constexpr UINT_PTR kDisableTimer = 5;

// Each notification is written into the log static, "id:code" apart.
void Log(HWND page, int id, int code) {
  // Reads the old text back and appends to it, so the static itself holds the history in order:
  // "5:3" followed by code 7 becomes "5:3 5:7". Text beyond 511 characters would be cut here.
  char16_t old[512] = {0};
  GetDlgItemTextW(page, kLog, old, 512);
  std::u16string text = old;
  if (!text.empty()) text += u' ';
  const std::string entry = std::to_string(id) + ":" + std::to_string(code);
  // Widening char by char is enough because the entry holds just digits, a colon and perhaps a
  // minus sign.
  text += std::u16string(entry.begin(), entry.end());
  SetDlgItemTextW(page, kLog, text.c_str());
}

// Ends itself for IDOK alone. A script block that leaves the dialog open gets the result 2,
// IDCANCEL, without any branch here for it.
INT_PTR SecretProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_COMMAND) return 0;
  // The answer is ignored, so "no" (recorded as 7, IDNO) leaves the dialog open until OK is
  // clicked.
  if (LOWORD(wParam) == kScriptAsk) MessageBoxW(dialog, u"Sure?", u"Secret", MB_YESNO);
  if (LOWORD(wParam) == IDOK) EndDialog(dialog, IDOK);
  return 1;
}

// A nonzero return tells the dialog manager the message was handled. WM_VKEYTOITEM differs: its
// return value is the answer itself.
INT_PTR PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The list gets each string twice and so reads alpha, alpha, beta, beta, gamma, gamma, while
      // the combo has three lines. In the list, #2 and #3 are both "beta".
      for (const char16_t* s : {u"alpha", u"beta", u"gamma"}) {
        SendDlgItemMessageW(page, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessageW(page, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessageW(page, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      }
      SendDlgItemMessageW(page, kCombo, CB_SETCURSEL, 0, 0);
      SendDlgItemMessageW(page, kScriptName, EM_LIMITTEXT, 5, 0);
      // The low bound travels in wParam and the high one in lParam. Spinning by 5 stops at 3, and
      // one step back gives 2.
      SendDlgItemMessageW(page, kSpin, UDM_SETRANGE32, 0, 3);
      // The range is packed as minimum and maximum words. "end" gives 10, and a page up of 2 from
      // there gives 8.
      SendDlgItemMessageW(page, kTrack, TBM_SETRANGE, 0, MAKELPARAM(0, 10));
      SendDlgItemMessageW(page, kTrack, TBM_SETPAGESIZE, 0, 2);
      {
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 10, 0, 0};
        SetScrollInfo(GetDlgItem(page, kBar), SB_CTL, &si, 0);
      }
      // The page disables its name field a moment after it opens.
      SetTimer(page, kDisableTimer, 100, nullptr);
      return 1;
    case WM_TIMER:
      if (wParam == kDisableTimer) {
        // Window timers repeat until killed; without this the field would be disabled again every
        // 100 ms of ticked time.
        KillTimer(page, kDisableTimer);
        EnableWindow(GetDlgItem(page, kScriptName), 0);
      }
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == kOpen && HIWORD(wParam) == BN_CLICKED) {
        // Does not return until the nested dialog ends, so the steps of an "inside dialog" block
        // run while this handler is still on the stack.
        DialogBoxParamW(scriptModule, MAKEINTRESOURCEW(kScriptSecret), page, SecretProc, 0);
        return 1;
      }
      // Logs every combo notification, which lets a script check their order. A pick gives 3, 7,
      // 9, 8, 1: focus, drop-down, selection accepted, close-up, selection changed. An escape has
      // 10, selection cancelled, in place of 9.
      if (LOWORD(wParam) == kCombo) Log(page, kCombo, HIWORD(wParam));
      if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_DBLCLK) Log(page, kList, LBN_DBLCLK);
      return 1;
    case WM_VSCROLL:
      // A scroll bar control reports the request and leaves the moving to its parent. lParam
      // carries the bar's handle, which tells it from other senders.
      if (static_cast<HWND>(lParam) == GetDlgItem(page, kBar) && LOWORD(wParam) == SB_PAGEDOWN) {
        // SIF_POS limits both calls to the position, so range and page size stay as set. Two page
        // downs give 0 + 10 + 10 = 20.
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(static_cast<HWND>(lParam), SB_CTL, &si);
        si.nPos += 10;
        SetScrollInfo(static_cast<HWND>(lParam), SB_CTL, &si, 1);
      }
      return 1;
    // A result of zero or more is the line to select, and -1 asks for the default handling. Home
    // selects index 2, the first "beta"; a following down moves to index 3, the second one.
    case WM_VKEYTOITEM:
      // Home goes to the third line; other keys are the list's.
      return LOWORD(wParam) == VK_HOME ? 2 : -1;
    default: return 0;
  }
}

// One row of the table: the script, the failure it must end with and the exact lines it must
// record.
struct ScriptCase {
  const char* rule;
  std::string script;
  std::string failure;  // empty: the script passes
  std::vector<std::string> record;
};

const ScriptCase kCases[] = {
    {"a combo pick", "select 5 \"gamma\"\nexpect text 99 \"5:3 5:7 5:9 5:8 5:1\"\nexpect selection 5 \"gamma\"", "", {}},
    {"a combo escape after moving", "escape 5 #2\nexpect text 99 \"5:3 5:7 5:10 5:8 5:1\"\nexpect selection 5 #0", "", {}},
    {"typing stops at the limit", "type 1 \"abcdefg\"\nexpect text 1 \"abcde\"", "", {}},
    {"check and uncheck", "check 2\nexpect checked 2 yes\ncheck 2\nexpect checked 2 yes\nuncheck 2\nexpect checked 2 no", "", {}},
    {"the up-down stops at its bound", "spin 7 5\nexpect text 8 \"3\"\nspin 7 -1\nexpect selection 7 #2", "", {}},
    {"trackbar and scroll codes", "track 9 end\nexpect selection 9 #10\ntrack 9 pageup\nexpect selection 9 #8\n"
                                  "scroll 10 pagedown\nscroll 10 pagedown\nexpect selection 10 #20", "", {}},
    {"WM_VKEYTOITEM answers", "select 6 #0\nkey 6 home\nexpect selection 6 #2\nkey 6 down\nexpect selection 6 \"beta\"", "", {}},
    {"focus after disabling", "click 1\nexpect focus 1\ntick 100\nexpect enabled 1 no\nexpect focus 2", "", {}},
    {"a nested modal dialog with a box answered inside",
     "answer box no\nclick 11\ninside dialog 200\n  type 21 \"secret\"\n  dump\n  click 22\n"
     "  expect box \"Sure?\" no\n  click 1\nend\nexpect dialog 200 ok",
     "",
     {"dialog 200 opened", "21 Edit \"******\" enabled visible", "22 Button \"Ask\" enabled visible",
      "1 Button \"OK\" enabled visible", "box \"Sure?\" answered 7", "dialog 200 ended 1"}},
    {"a dialog left open is cancelled", "click 11\ninside dialog 200\nend\nexpect dialog 200 cancel", "",
     {"dialog 200 opened", "dialog 200 ended 2"}},
    {"a failed expectation names its line and what it saw", "type 1 \"ab\"\nexpect text 1 \"zz\"",
     "line 2: saw text \"ab\"", {}},
    {"a failure inside a dialog stops the script", "click 11\ninside dialog 200\n  expect text 21 \"x\"\nend\nclick 2",
     "line 3: saw text \"\"", {"dialog 200 opened", "dialog 200 ended 2"}},
    {"a block for a dialog that never opens", "click 2\ninside dialog 200\nend", "line 2: dialog 200 did not open", {}},
    {"a disabled control cannot be clicked", "tick 100\nclick 1", "line 2: cannot click 1", {}},
    {"access keys: a label's moves the focus to the control after it, a button's presses it",
     "key 6 alt+m\nexpect focus 5\nkey 5 alt+B\nexpect checked 2 yes\nexpect focus 2\nkey 2 alt+b\nexpect checked 2 no",
     "", {}},
    {"F4 opens a combo's list and closes it on the shown line",
     "key 5 f4\nkey 5 down\nkey 5 f4\nexpect selection 5 \"beta\"\nexpect text 99 \"5:7 5:9 5:8 5:1\"", "", {}},
    {"an access key no text marks", "key 6 alt+z", "line 1: no control answers alt+z", {}},
    {"a list line double-clicked", "double 6 \"beta\"\nexpect selection 6 \"beta\"\nexpect text 99 \"6:2\"", "", {}},
    {"only a list is double-clicked", "double 5 #0", "line 1: 5 is no list", {}},
    {"unknown steps", "frobnicate 1", "line 1: unknown step frobnicate", {}},
    {"an unclosed block", "\n# comment\ninside dialog 7", "line 3: inside without end", {}},
    {"an unknown control", "click 1234", "line 1: no control 1234", {}},
    {"an unterminated text", "type 1 \"abc", "line 1: unterminated text", {}},
};

// Found by googletest through argument lookup; a failing case then shows its rule rather than the
// raw bytes of the struct.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.rule; }

class Scripts : public ::testing::TestWithParam<ScriptCase> {
 protected:
  // The module is built once for all rows. release() hands it to the static pointer, and
  // TearDownTestSuite frees it.
  static void SetUpTestSuite() { held = MakeScriptModule().release(); }
  static void TearDownTestSuite() { RSM_Free(held); }
  static RSM_Module* held;
};
RSM_Module* Scripts::held = nullptr;

TEST_P(Scripts, RunsAsTheRuleSays) {
  const ScriptCase& c = GetParam();
  ASSERT_NE(held, nullptr);
  scriptModule = held;
  MSGB_Clear();
  // Both counts are taken before the first window exists, so they must be reached again once it is
  // destroyed.
  const size_t windows = WND_WindowCount();
  const uint32_t objects = GDI_LiveObjects();
  const HWND top = WND_CreateWindow(0, 0);
  ShowWindow(top, SW_SHOW);
  const HWND page = CreateDialogParamW(scriptModule, MAKEINTRESOURCEW(kScriptPage), top, PageProc, 0);
  ASSERT_NE(page, 0u);
  const WND_ScriptResult r = WND_RunScript(c.script, page);
  // A row expects success exactly when its failure text is empty.
  EXPECT_EQ(r.ok, c.failure.empty()) << c.rule << ": " << r.failure;
  EXPECT_EQ(r.failure, c.failure) << c.rule;
  EXPECT_EQ(r.record, c.record) << c.rule;
  // The page is a child and goes with its parent. The queue is emptied afterwards so that no
  // message reaches the next row.
  DestroyWindow(top);
  WND_ClearQueue();
  EXPECT_EQ(WND_WindowCount(), windows) << c.rule;
  EXPECT_EQ(GDI_LiveObjects(), objects) << c.rule;
  // Holds for scripts that fail inside a nested dialog too: that dialog must have been ended, not
  // abandoned.
  EXPECT_TRUE(WND_ModalDialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(Rules, Scripts, ::testing::ValuesIn(kCases));

TEST(ScriptDump, ControlStatesInZOrder) {
  const HWND top = WND_CreateWindow(0, 0);
  ShowWindow(top, SW_SHOW);
  const HWND edit = CreateWindowExW(0, WC_EDIT, u"pw", WS_CHILD | WS_VISIBLE | ES_PASSWORD, 0, 0, 10, 10, top, 3, 0, nullptr);
  // Replaces the default mask, so the two letters of "pw" are dumped as "##" and the text itself
  // stays out of the dump.
  SendMessageW(edit, EM_SETPASSWORDCHAR, u'#', 0);
  // Created without WS_VISIBLE and with WS_DISABLED, which gives "disabled hidden"; the check
  // state is added for a check box.
  CreateWindowExW(0, WC_BUTTON, u"Duplex", WS_CHILD | BS_AUTOCHECKBOX | WS_DISABLED, 0, 0, 10, 10, top, 4, 0, nullptr);
  EXPECT_EQ(WND_DumpControls(top), (std::vector<std::string>{"3 Edit \"##\" enabled visible",
                                                             "4 Button \"Duplex\" disabled hidden checked 0"}));
  // No window has this handle, so the run must report failure instead of finding a control.
  EXPECT_FALSE(WND_RunScript("click 3", 0x7FFFFFF0u).ok);
  DestroyWindow(top);
}

}  // namespace
