// Property sheets and wizards of records given in place: the wizard's
// posted buttons, Back, Next and Finish with their refusals, and the page
// callback's life.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/comctl/PropSheet.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/tests/DialogFixture.h"

namespace {

constexpr UINT kWiz1 = 601, kWiz2 = 602;

std::vector<std::string> wizardEvents;
std::function<void(HWND)> wizardDrive;
LRESULT finishAnswer = 0, nextAnswer = 0;

void WizardTrampoline(HWND dialog, UINT, void*) {
  if (wizardDrive) wizardDrive(dialog);
}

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
  SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
  return 1;
}

UINT PageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
  wizardEvents.push_back("callback " + std::to_string(message) + " page " + std::to_string(page->lParam));
  return 1;
}

class Wizard : public ::testing::Test {
 protected:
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
      p.lParam = i + 1;
      p.pfnCallback = PageCallback;
    }
  }
  void TearDown() override {
    WND_SetModalDriver(nullptr, nullptr);
    wizardDrive = nullptr;
    EXPECT_EQ(WND_WindowCount(), 0u);
  }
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

bool Usable(HWND frame, int id) {
  const HWND b = GetDlgItem(frame, id);
  return IsWindowVisible(b) != 0 && IsWindowEnabled(b) != 0;
}

TEST_F(Wizard, ButtonsFollowThePostedMessageAndFinishEndsOnce) {
  wizardDrive = [](HWND frame) {
    EXPECT_TRUE(Usable(frame, IDD_WIZNEXT));
    EXPECT_FALSE(Usable(frame, IDD_WIZBACK));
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
  EXPECT_EQ(wizardEvents, want);
}

TEST_F(Wizard, TrueAnswersKeepThePage) {
  nextAnswer = 1;
  finishAnswer = 1;
  wizardDrive = [](HWND frame) {
    const HWND first = static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_TRUE(CTL_Click(GetDlgItem(frame, IDD_WIZNEXT)));
    WND_PumpMessages();
    EXPECT_EQ(static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0)), first);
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
  EXPECT_EQ(finishes, 1);
  EXPECT_NE(std::find(wizardEvents.begin(), wizardEvents.end(), "wizback 2"), wizardEvents.end());
  EXPECT_EQ(std::count(wizardEvents.begin(), wizardEvents.end(), "setactive 1"), 2);
}

TEST(Sheet, BadRecordsAndHandles) {
  PROPSHEETPAGEW p{};
  p.dwSize = PROPSHEETPAGEW_V1_SIZE - 1;
  p.pszTemplate = MAKEINTRESOURCEW(1);
  EXPECT_EQ(CreatePropertySheetPageW(&p), nullptr);
  EXPECT_EQ(CreatePropertySheetPageW(nullptr), nullptr);
  p.dwSize = sizeof p;
  HPROPSHEETPAGE h = CreatePropertySheetPageW(&p);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DestroyPropertySheetPage(h), 1);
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
  EXPECT_EQ(DestroyPropertySheetPage(h), 0);
  EXPECT_EQ(WND_WindowCount(), 0u);
}

}  // namespace
