// Property sheets and wizards of records given in place: the wizard's
// posted buttons, Back, Next and Finish with their refusals, and the page
// callback's life.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/comctl/PropSheet.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Paint.h"
#include "platform/window/tests/DialogFixture.h"
#include "platform/window/tests/PngPicture.h"

namespace {

// Runs wizards and sheets from page records built in memory, with a modal driver clicking the
// buttons. The wizard pages log their notifications and page callbacks in wizardEvents and answer
// Next and Finish from two globals, so a test can order a refusal and read back the sequence. A
// further test renders a sheet's frame and checks pixels against the positions the controls
// report. The last one feeds in bad records and freed handles. The driver functions are globals
// and are cleared after use, because a lambda may refer to locals of its test.
constexpr UINT kWiz1 = 601, kWiz2 = 602;

std::vector<std::string> wizardEvents;
std::function<void(HWND)> wizardDrive;
// 0 lets the wizard go on and 1 keeps it on its page. The fixture sets both back to 0 before a
// test.
LRESULT finishAnswer = 0, nextAnswer = 0;

void WizardTrampoline(HWND dialog, UINT, void*) {
  if (wizardDrive) wizardDrive(dialog);
}

// The page learns its number, 1 or 2, from the record passed at WM_INITDIALOG and keeps it in
// DWLP_USER, so one procedure serves both pages and labels its log entries.
INT_PTR WizardPage(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
    return 1;
  }
  if (message != WM_NOTIFY) return 0;
  const LONG_PTR n = GetWindowLongPtrW(page, DWLP_USER);
  const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
  LRESULT answer = 0;
  if (code == PSN_SETACTIVE) {
    wizardEvents.push_back("setactive " + std::to_string(n));
    // Posted and not sent, so the buttons change when the queue is next drained. Page 1 asks for
    // Next alone, page 2 for Back and Finish.
    PostMessageW(GetParent(page), PSM_SETWIZBUTTONS, 0, n == 1 ? PSWIZB_NEXT : PSWIZB_BACK | PSWIZB_FINISH);
  } else if (code == PSN_WIZNEXT) {
    wizardEvents.push_back("wiznext " + std::to_string(n));
    answer = nextAnswer;
  } else if (code == PSN_WIZBACK) {
    wizardEvents.push_back("wizback " + std::to_string(n));
  } else if (code == PSN_WIZFINISH) {
    wizardEvents.push_back("wizfinish " + std::to_string(n));
    answer = finishAnswer;
  }
  // A dialog procedure's return value just says that the message was handled; the sheet reads the
  // real answer from DWLP_MSGRESULT. Writing 0 for the other notifications keeps an earlier
  // refusal from being read again.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
  return 1;
}

// Returning 1 matters when a page is about to be created, where 0 would forbid it.
UINT PageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
  wizardEvents.push_back("callback " + std::to_string(message) + " page " + std::to_string(page->lParam));
  return 1;
}

class Wizard : public ::testing::Test {
 protected:
  // The module with the two templates is built once and shared by the fixture's tests;
  // TearDownTestSuite frees it after the last one.
  static void SetUpTestSuite() {
    RSM_Contents contents;
    const DWORD child = WS_CHILD | DS_CONTROL | DS_SETFONT;
    contents.templates.push_back({kWiz1, Template(child, u"Step one", {})});
    contents.templates.push_back({kWiz2, Template(child, u"Step two", {})});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(RSM_BuildModule(contents, &bytes));
    module = RSM_LoadBytes(bytes.data(), bytes.size());
  }
  static void TearDownTestSuite() { RSM_Free(module); }
  void SetUp() override {
    wizardEvents.clear();
    finishAnswer = 0;
    nextAnswer = 0;
    WND_SetModalDriver(WizardTrampoline, nullptr);
    for (int i = 0; i < 2; ++i) {
      PROPSHEETPAGEW& p = pages[i];
      p = PROPSHEETPAGEW{};
      p.dwSize = sizeof p;
      p.dwFlags = PSP_USECALLBACK;
      p.hInstance = module;
      p.pszTemplate = MAKEINTRESOURCEW(i == 0 ? kWiz1 : kWiz2);
      p.pfnDlgProc = WizardPage;
      // Gives the pages the numbers 1 and 2 that appear in the log.
      p.lParam = i + 1;
      p.pfnCallback = PageCallback;
    }
  }
  void TearDown() override {
    WND_SetModalDriver(nullptr, nullptr);
    wizardDrive = nullptr;
    EXPECT_EQ(WND_WindowCount(), 0u);
  }
  // PSH_PROPSHEETPAGE must be among the flags: it tells the sheet to read ppsp as an array of
  // records and not as page handles.
  INT_PTR Run(DWORD flags) {
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = flags;
    h.pszCaption = u"Wizard";
    h.nPages = 2;
    h.ppsp = pages;
    return PropertySheetW(&h);
  }
  static RSM_Module* module;
  PROPSHEETPAGEW pages[2];
};
RSM_Module* Wizard::module = nullptr;

// A button counts as usable when it is both visible and enabled, since a wizard can withhold one
// either way.
bool Usable(HWND frame, int id) {
  const HWND b = GetDlgItem(frame, id);
  return IsWindowVisible(b) != 0 && IsWindowEnabled(b) != 0;
}

TEST_F(Wizard, ButtonsFollowThePostedMessageAndFinishEndsOnce) {
  wizardDrive = [](HWND frame) {
    EXPECT_TRUE(Usable(frame, IDD_WIZNEXT));
    EXPECT_FALSE(Usable(frame, IDD_WIZBACK));
    // Clicked without a pump, so that the moment between the page change and its posted button
    // request can be observed.
    ASSERT_TRUE(CTL_Click(GetDlgItem(frame, IDD_WIZNEXT)));
    // Page 2 asked for Back and Finish by a posted message: nothing
    // changes until the queue drains.
    EXPECT_FALSE(Usable(frame, IDD_WIZFINISH));
    EXPECT_TRUE(Usable(frame, IDD_WIZNEXT));
    WND_PumpMessages();
    EXPECT_TRUE(Usable(frame, IDD_WIZFINISH));
    EXPECT_TRUE(Usable(frame, IDD_WIZBACK));
    EXPECT_FALSE(Usable(frame, IDD_WIZNEXT));
    ASSERT_TRUE(CTL_Click(GetDlgItem(frame, IDD_WIZFINISH)));
    WND_PumpMessages();
  };
  EXPECT_EQ(Run(PSH_PROPSHEETPAGE | PSH_WIZARD), 1);
  const std::vector<std::string> want = {"callback 0 page 1", "callback 0 page 2", "callback 2 page 1",
                                         "setactive 1",       "wiznext 1",         "callback 2 page 2",
                                         "setactive 2",       "wizfinish 2",       "callback 1 page 1",
                                         "callback 1 page 2"};
  // Callback 0 comes for both pages up front and callback 1 for both at the end. Callback 2 comes
  // once per page, just before its first activation, so page 2 is not created until Next is
  // accepted.
  EXPECT_EQ(wizardEvents, want);
}

TEST_F(Wizard, TrueAnswersKeepThePage) {
  // With both answers at 1, the first Next and the later Finish are refused.
  nextAnswer = 1;
  finishAnswer = 1;
  wizardDrive = [](HWND frame) {
    const HWND first = static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_TRUE(CTL_Click(GetDlgItem(frame, IDD_WIZNEXT)));
    WND_PumpMessages();
    EXPECT_EQ(static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0)), first);
    // Page 1 now lets go, so the second click reaches page 2, where Finish is still refused.
    nextAnswer = 0;
    ASSERT_TRUE(CTL_Click(GetDlgItem(frame, IDD_WIZNEXT)));
    WND_PumpMessages();
    ASSERT_TRUE(CTL_Click(GetDlgItem(frame, IDD_WIZFINISH)));
    WND_PumpMessages();
    EXPECT_EQ(IsWindow(frame), 1) << "a refused Finish keeps the wizard";
    ASSERT_TRUE(CTL_Click(GetDlgItem(frame, IDD_WIZBACK)));
    WND_PumpMessages();
  };
  // Left open by the driver: cancelled.
  EXPECT_EQ(Run(PSH_PROPSHEETPAGE | PSH_WIZARD), 0);
  int finishes = 0;
  for (const std::string& e : wizardEvents) finishes += e == "wizfinish 2";
  // The refused click was the single Finish; closing the wizard afterwards must not send another.
  EXPECT_EQ(finishes, 1);
  EXPECT_NE(std::find(wizardEvents.begin(), wizardEvents.end(), "wizback 2"), wizardEvents.end());
  // Once at the start and once after Back. A third would mean that the refused Next had activated
  // page 1 again.
  EXPECT_EQ(std::count(wizardEvents.begin(), wizardEvents.end(), "setactive 1"), 2);
}

// ---- the frame as a picture -------------------------------------------------

constexpr UINT kSheetPage1 = 611, kSheetPage2 = 612;
constexpr int kSheetCheck = 100;

// Pixels inside r darker than any edge but the dark one: text (grey when
// disabled) and marks.
int Ink(const Picture& p, const RECT& r) {
  // Compares the low byte of a pixel and leaves out the right and bottom edges of r. A light edge
  // of 227 is not counted, but a dark one of 105 is, so callers keep dark edges out of r or allow
  // for them.
  int n = 0;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) n += (p.at(x, y) & 0xFF) < 128 ? 1 : 0;
  return n;
}

// Accepts initialisation and leaves everything else, notifications included, to the default
// handling.
INT_PTR QuietPage(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

std::function<void(HWND)> sheetDrive;
void SheetTrampoline(HWND dialog, UINT, void*) {
  if (sheetDrive) sheetDrive(dialog);
}

// A window's rectangle in the frame's client area, moved to where that
// area lies in the picture.
RECT InPicture(HWND window, HWND frame, const RECT& client) {
  RECT r{};
  GetWindowRect(window, &r);
  // A RECT is laid out as two POINTs, so both corners are converted from screen to client
  // coordinates in one call.
  MapWindowPoints(0, frame, reinterpret_cast<POINT*>(&r), 2);
  return RECT{r.left + client.left, r.top + client.top, r.right + client.left, r.bottom + client.top};
}

// The sheet's whole frame is drawn: the caption bar with its title, each
// tab where the tab control says it is with its page's title, the page
// inside the tab's body, and the buttons where the frame placed them with
// their raised edges and captions; a hidden Apply takes no room.
TEST(SheetFrame, TheTitleTabsPageAndButtonsAreWhereTheLayoutPutsThem) {
  RSM_Contents contents;
  const DWORD child = WS_CHILD | DS_CONTROL | DS_SETFONT;
  contents.templates.push_back(
      {kSheetPage1,
       Template(child, u"General", {Control(kSheetCheck, u"BUTTON", 4, 4, 80, 10, BS_AUTOCHECKBOX, u"&Duplex")})});
  contents.templates.push_back({kSheetPage2, Template(child, u"Finishing and paper", {})});
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(RSM_BuildModule(contents, &bytes));
  // Declared before the pages and the sheet, so it outlives them; the page records point into it.
  std::unique_ptr<RSM_Module, ModuleDeleter> module(RSM_LoadBytes(bytes.data(), bytes.size()));
  PROPSHEETPAGEW pages[2] = {};
  for (int i = 0; i < 2; ++i) {
    pages[i].dwSize = sizeof pages[i];
    pages[i].hInstance = module.get();
    pages[i].pszTemplate = MAKEINTRESOURCEW(i == 0 ? kSheetPage1 : kSheetPage2);
    pages[i].pfnDlgProc = QuietPage;
  }
  // Counted before any window exists, so that whatever the sheet or the render fails to release
  // shows up at the end.
  const uint32_t objects = GDI_LiveObjects();
  // The picture checks sit inside the driver lambda. Without this flag the test would pass even if
  // the lambda never ran.
  bool drove = false;
  sheetDrive = [&](HWND frame) {
    drove = true;
    SendDlgItemMessageW(static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0)), kSheetCheck, BM_SETCHECK,
                        BST_CHECKED, 0);
    // The process id keeps test processes running side by side from writing the same file.
    const std::string path = ::testing::TempDir() + "sheet-frame-" + std::to_string(getpid()) + ".png";
    ASSERT_EQ(WND_RenderFramedPng(frame, path.c_str()), 1);
    Picture p;
    ASSERT_TRUE(ReadPng(path, &p));
    // Removed as soon as it has been read, so a check that fails further down leaves no file
    // behind.
    std::remove(path.c_str());
    std::vector<uint32_t> memory;
    RECT client{};
    HWND shown = 0;
    // Rendered a second time, into memory, to show that the PNG holds the same pixels and to learn
    // where the client area lies.
    ASSERT_TRUE(WND_RenderFramed(frame, &memory, nullptr, nullptr, &client, &shown));
    EXPECT_EQ(shown, frame);
    EXPECT_EQ(memory, p.pixels) << "the file holds the render";
    RECT own{};
    GetWindowRect(frame, &own);
    // client.left is the width of the border, which the picture has on both sides of the window's
    // client area.
    EXPECT_EQ(p.width, own.right - own.left + client.left * 2);
    EXPECT_EQ(client.top, client.left + GetSystemMetrics(SM_CYCAPTION));
    // The caption bar: the active caption's colour with the title's white
    // letters in it, left of the close box.
    const RECT bar{client.left, client.left, p.width - client.left, client.top - 1};
    const uint32_t caption = Rgb(10, 36, 106), white = Rgb(255, 255, 255);
    EXPECT_EQ(p.at(bar.left + 1, bar.top + 1), caption);
    // Counts pure white pixels in the left half of the bar, which stays clear of the close box at
    // the right end.
    int letters = 0;
    for (LONG y = bar.top; y < bar.bottom; ++y)
      for (LONG x = bar.left; x < bar.left + (bar.right - bar.left) / 2; ++x) letters += p.at(x, y) == white ? 1 : 0;
    EXPECT_GT(letters, 30) << "the title's letters";
    // The tabs, each where the control puts it, with its title's ink.
    const HWND tab = GetDlgItem(frame, IDD_PSTAB);
    ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    const RECT tabControl = InPicture(tab, frame, client);
    for (int i = 0; i < 2; ++i) {
      // The control reports the tab relative to itself, so its own position in the picture is
      // added before pixels are sampled.
      RECT t{};
      ASSERT_EQ(SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t)), 1);
      t = RECT{t.left + tabControl.left, t.top + tabControl.top, t.right + tabControl.left, t.bottom + tabControl.top};
      // The shown page's tab stands two pixels higher.
      const LONG top = i == 0 ? t.top - 2 : t.top;
      EXPECT_EQ(p.at(t.left + 4, top), Rgb(227, 227, 227)) << "tab " << i << "'s raised top";
      EXPECT_GT(Ink(p, t), 20) << "tab " << i << "'s title";
    }
    EXPECT_GT(Ink(p, RECT{tabControl.left, tabControl.top, tabControl.left + 40, tabControl.top + 24}), 0);
    // The page lies inside the tab's body and shows its check box.
    const HWND page = static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0));
    const RECT pageRect = InPicture(page, frame, client);
    RECT body{0, 0, 0, 0};
    GetClientRect(tab, &body);
    // With 0 as WPARAM the message shrinks the control's whole area to the part left for a page,
    // below the tabs.
    SendMessageW(tab, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&body));
    EXPECT_EQ(pageRect.left, tabControl.left + body.left);
    EXPECT_EQ(pageRect.top, tabControl.top + body.top);
    EXPECT_GT(Ink(p, InPicture(GetDlgItem(page, kSheetCheck), frame, client)), 20) << "the check box and its text";
    // The buttons in their places: a raised edge and a caption each, OK,
    // Cancel and Help side by side where Apply, hidden, takes no room.
    for (int id : {IDOK, IDCANCEL, IDHELP}) {
      const RECT b = InPicture(GetDlgItem(frame, id), frame, client);
      // A raised button is light at its top left corner and dark at its bottom right one, so two
      // pixels are enough to tell it from a flat or pressed one.
      EXPECT_EQ(p.at(b.left, b.top), Rgb(227, 227, 227)) << id;
      EXPECT_EQ(p.at(b.right - 1, b.bottom - 1), Rgb(105, 105, 105)) << id;
      // Drawn in by 2 pixels on each side, because the dark edge of 105 would otherwise count as
      // ink and hide a missing caption.
      EXPECT_GT(Ink(p, RECT{b.left + 2, b.top + 2, b.right - 2, b.bottom - 2}), 10) << id << "'s caption";
      EXPECT_GE(b.top, tabControl.bottom) << id;
    }
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(frame, IDD_APPLYNOW)));
    const RECT cancel = InPicture(GetDlgItem(frame, IDCANCEL), frame, client);
    const RECT help = InPicture(GetDlgItem(frame, IDHELP), frame, client);
    // Help ends 7 pixels inside the client area: in a picture 400 wide with a border of 4, that is
    // at 389.
    EXPECT_EQ(help.right, p.width - client.left - 7);
    EXPECT_EQ(help.left - cancel.right, 7);
  };
  WND_SetModalDriver(SheetTrampoline, nullptr);
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  h.pszCaption = u"Office Printer Properties";
  h.nPages = 2;
  h.ppsp = pages;
  // The driver never closes the sheet, so the run ends as a cancel and answers 0.
  EXPECT_EQ(PropertySheetW(&h), 0);
  WND_SetModalDriver(nullptr, nullptr);
  sheetDrive = nullptr;
  EXPECT_TRUE(drove);
  EXPECT_EQ(WND_WindowCount(), 0u);
  EXPECT_EQ(GDI_LiveObjects(), objects) << "the render leaves nothing behind";
}

TEST(Sheet, BadRecordsAndHandles) {
  PROPSHEETPAGEW p{};
  // One byte below the shortest record that is accepted.
  p.dwSize = PROPSHEETPAGEW_V1_SIZE - 1;
  p.pszTemplate = MAKEINTRESOURCEW(1);
  EXPECT_EQ(CreatePropertySheetPageW(&p), nullptr);
  EXPECT_EQ(CreatePropertySheetPageW(nullptr), nullptr);
  p.dwSize = sizeof p;
  HPROPSHEETPAGE h = CreatePropertySheetPageW(&p);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DestroyPropertySheetPage(h), 1);
  // The second call gets the same handle after it was freed and must answer 0, so a page handle is
  // checked before it is used.
  EXPECT_EQ(DestroyPropertySheetPage(h), 0);
  EXPECT_EQ(PropertySheetW(nullptr), -1);
  // A page whose template is missing cannot be shown: the sheet fails and
  // frees the handle it was given.
  h = CreatePropertySheetPageW(&p);
  PROPSHEETHEADERW sh{};
  sh.dwSize = sizeof sh;
  sh.nPages = 1;
  sh.phpage = &h;
  EXPECT_EQ(PropertySheetW(&sh), -1);
  // An answer of 0 shows that the failed sheet already freed the page, so a caller must not free
  // it again after PropertySheetW.
  EXPECT_EQ(DestroyPropertySheetPage(h), 0);
  EXPECT_EQ(WND_WindowCount(), 0u);
}

}  // namespace
