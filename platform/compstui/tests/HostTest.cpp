// The property-sheet host over the stand-in interface library: the order
// of the reasons, what Apply, OK and Cancel reach, refusals, and loading
// the system libraries by name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/compstui/CompStui.h"
#include "platform/compstui/tests/TestInterface.h"
#include "platform/dynload/DynLoad.h"
#include "platform/lasterror/LastError.h"
#include "platform/spoolhost/SpoolHost.h"
#include "platform/store/Printers.h"
#include "platform/store/tests/StoreFixture.h"

namespace {

std::function<void(HWND)> g_drive;

// The modal driver is a plain function pointer and cannot carry captures, so the test's lambda is
// reached through the global. With no lambda set the dialog is left as it is.
void Trampoline(HWND dialog, UINT, void*) {
  if (g_drive) g_drive(dialog);
}

HWND CurrentPage(HWND frame) { return static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// The pump lets messages queued by the click take effect before the caller looks at the frame. A
// failed ASSERT leaves this helper only; the driver lambda goes on.
void Click(HWND frame, int id) {
  ASSERT_TRUE(CTL_Click(GetDlgItem(frame, id))) << id;
  WND_PumpMessages();
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    TI_Events().clear();
    TI_Behave() = TI_Behaviour{};
    WND_SetModalDriver(Trampoline, nullptr);
  }
  void TearDown() override {
    WND_SetModalDriver(nullptr, nullptr);
    // The lambdas capture locals of the test body by reference, and those are gone by now, so the
    // function is dropped before anything could call it.
    g_drive = nullptr;
    EXPECT_EQ(WND_WindowCount(), 0u) << "the sheet left windows behind";
  }
  LONG Run(DWORD* result) { return CommonPropertySheetUIW(0, DrvDocumentPropertySheets, 0, result); }
};

TEST_F(Host, ReasonsInOrderAndApplyReachesMadePagesOnly) {
  bool applyWasEnabled = false, applyDisabledAfter = false;
  g_drive = [&](HWND frame) {
    const HWND apply = GetDlgItem(frame, IDD_APPLYNOW);
    EXPECT_EQ(IsWindowEnabled(apply), 0);
    ASSERT_TRUE(CTL_Click(GetDlgItem(CurrentPage(frame), kTiChangeBox)));
    applyWasEnabled = IsWindowEnabled(apply) != 0;
    Click(frame, IDD_APPLYNOW);
    applyDisabledAfter = IsWindowEnabled(apply) == 0;
    Click(frame, IDOK);
  };
  // 99 is neither OK nor Cancel, so the later check proves that the host wrote the value.
  DWORD result = 99;
  EXPECT_EQ(Run(&result), CPSUI_OK);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  EXPECT_TRUE(applyWasEnabled);
  EXPECT_TRUE(applyDisabledAfter);
  // SET_RESULT arrives from inside PSN_APPLY, before it returns; page 2
  // was never opened and hears nothing.
  const std::vector<std::string> want = {
      "reason init",       "reason header",       "page 1 init parent frame", "page 1 setactive",
      "page 1 killactive", "page 1 apply 0",      "reason set result 1",      "page 1 apply returns",
      "page 1 killactive", "page 1 apply 1",      "reason set result 1",      "page 1 apply returns",
      "reason destroy 1"};
  // Apply and OK both send kill-active and then apply; the number logged with apply is 0 for the
  // Apply button and 1 for OK. The final destroy carries 1 because the outcome was OK.
  EXPECT_EQ(TI_Events(), want);
  const CPS_Header h = CPS_LastHeader();
  EXPECT_EQ(h.title, u"Test Printer");
  EXPECT_EQ(h.iconId, IDI_CPSUI_PRINTER_SHEET);
  EXPECT_EQ(h.flags, PSUIHDRF_PROPTITLE);
}

TEST_F(Host, CancelResetsEveryMadePage) {
  g_drive = [&](HWND frame) {
    const HWND tab = GetDlgItem(frame, IDD_PSTAB);
    // Opening the second tab creates page 2, so two pages exist when Cancel is clicked.
    ASSERT_TRUE(CTL_SelectTab(tab, 1));
    WND_PumpMessages();
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(IsWindowVisible(CurrentPage(frame)), 1);
    Click(frame, IDCANCEL);
  };
  DWORD result = 99;
  EXPECT_EQ(Run(&result), CPSUI_CANCEL);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
  const std::vector<std::string> want = {
      "reason init",      "reason header",      "page 1 init parent frame", "page 1 setactive", "page 1 killactive",
      "page 2 init parent frame", "page 2 setactive", "page 2 querycancel", "page 1 reset", "page 2 reset",
      "reason destroy 0"};
  // The page in front, page 2, is the one asked whether cancelling is allowed. The reset then
  // reaches both pages, in page order.
  EXPECT_EQ(TI_Events(), want);
}

TEST_F(Host, RefusalsKeepThePageOrTheSheet) {
  // A page that refuses PSN_KILLACTIVE stays, and the tab with it.
  TI_Behave().refuseKillActive = true;
  TI_Behave().applyAnswer = PSNRET_INVALID_NOCHANGEPAGE;
  g_drive = [&](HWND frame) {
    const HWND page1 = CurrentPage(frame);
    const HWND tab = GetDlgItem(frame, IDD_PSTAB);
    CTL_SelectTab(tab, 1);
    WND_PumpMessages();
    EXPECT_EQ(CurrentPage(frame), page1);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
    // The refusal is lifted because OK also sends kill-active first; with it still set, the apply
    // answer under test would not be reached.
    TI_Behave().refuseKillActive = false;
    // PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open on its page.
    Click(frame, IDOK);
    EXPECT_EQ(IsWindow(frame), 1);
    EXPECT_EQ(CurrentPage(frame), page1);
    Click(frame, IDCANCEL);
  };
  DWORD result = 99;
  EXPECT_EQ(Run(&result), CPSUI_CANCEL);
  // Page 2 must be absent from the log altogether, so the refused tab change did not even create
  // it.
  for (const std::string& e : TI_Events()) EXPECT_EQ(e.find("page 2"), std::string::npos) << e;
}

TEST_F(Host, NoApplyHeaderHidesApply) {
  TI_Behave().headerFlags = PSUIHDRF_NOAPPLYNOW;
  bool hidden = false;
  g_drive = [&](HWND frame) {
    // Apply must exist and be invisible; checking visibility alone would also pass if the button
    // were missing.
    hidden = IsWindow(GetDlgItem(frame, IDD_APPLYNOW)) != 0 && IsWindowVisible(GetDlgItem(frame, IDD_APPLYNOW)) == 0;
    ASSERT_TRUE(CTL_Click(GetDlgItem(CurrentPage(frame), kTiChangeBox)));
    // The page has just reported a change, yet the hidden button still cannot be clicked. The
    // driver then returns with the sheet open, which ends as a cancel.
    EXPECT_FALSE(CTL_Click(GetDlgItem(frame, IDD_APPLYNOW)));
  };
  DWORD result = 99;
  EXPECT_EQ(Run(&result), CPSUI_CANCEL);
  EXPECT_TRUE(hidden);
}

TEST_F(Host, FailedInitShowsNothingAndDestroysOnce) {
  TI_Behave().failInit = true;
  bool shown = false;
  g_drive = [&](HWND) { shown = true; };
  DWORD result = 99;
  EXPECT_LT(Run(&result), 0);
  // The host writes Cancel before it calls the function, so a failed start still leaves a defined
  // result.
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
  EXPECT_FALSE(shown);
  EXPECT_EQ(TI_Events(), (std::vector<std::string>{"reason init", "reason destroy 0"}));
  // A null function is refused before there is anything to call, with an error code of its own.
  EXPECT_EQ(CommonPropertySheetUIW(0, nullptr, 0, &result), ERR_CPSUI_INVALID_PARAM);
}

TEST(ByName, SystemLibrariesLoadAsThePartsNameThem) {
  struct Case {
    const char* library;
    const char* entry;
  };
  // Both spellings of a name must find the library, so the lookup may not depend on letter case.
  const Case found[] = {{"compstui.dll", "CommonPropertySheetUIW"},
                        {"COMPSTUI.DLL", "CommonPropertySheetUIW"},
                        {"Comdlg32.dll", "GetOpenFileNameW"},
                        {"COMDLG32.DLL", "CommDlgExtendedError"},
                        {"hhctrl.dll", "HtmlHelpW"}};
  for (const Case& c : found) {
    HMODULE m = LoadLibraryA(c.library);
    ASSERT_NE(m, nullptr) << c.library;
    EXPECT_NE(GetProcAddress(m, c.entry), nullptr) << c.library;
    EXPECT_NE(FreeLibrary(m), 0);
  }
  EXPECT_EQ(LoadLibraryA("x.dll"), nullptr);
}

}  // namespace

namespace {

// A printer added through the spooler is announced to its driver's
// interface library with the initialise event; a refusal takes it back.
class SpoolerAdd : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    TI_Events().clear();
    TI_Behave() = TI_Behaviour{};
    // Widened character by character, which is right for an ASCII path.
    const std::string file = SHEET_IFACE;
    const std::u16string ui(file.begin(), file.end());
    for (const auto& [name, config] : {std::pair<const char16_t*, std::u16string>{u"With", ui},
                                       {u"Missing", u"/nonexistent/libvorui.so"}, {u"None", u""}})
      ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver({name, nullptr, 3, u"/usr/lib/vor/libvorgfx.so", u"/usr/share/vor/m.ddd",
                                              config.empty() ? nullptr : config.c_str(), nullptr, nullptr, nullptr,
                                              nullptr}));
  }
  // Opening by name is the test for existence; the handle is closed again so that the check leaves
  // nothing open.
  static bool Exists(const char16_t* name) {
    HANDLE h = 0;
    if (!OpenPrinterW(name, &h, nullptr)) return false;
    ClosePrinter(h);
    return true;
  }
};

TEST_F(SpoolerAdd, TheInterfaceHearsTheInitialiseEventAndMayRefuse) {
  ASSERT_EQ(ERROR_SUCCESS, SPH_AddPrinter(u"Office", u"With", u"FILE:", PRINTER_ATTRIBUTE_LOCAL));
  EXPECT_EQ(TI_Events(), std::vector<std::string>{"printer event 3 Office"});
  // Drivers whose interface library is missing or not named are told
  // nothing, and their printers are added.
  ASSERT_EQ(ERROR_SUCCESS, SPH_AddPrinter(u"Lost", u"Missing", u"FILE:", PRINTER_ATTRIBUTE_LOCAL));
  ASSERT_EQ(ERROR_SUCCESS, SPH_AddPrinter(u"Bare", u"None", u"FILE:", PRINTER_ATTRIBUTE_LOCAL));
  // The count is still 1, from the first printer: the two additions since then logged nothing.
  EXPECT_EQ(1u, TI_Events().size());
  EXPECT_TRUE(Exists(u"Lost"));
  TI_Behave().refusePrinterEvent = true;
  EXPECT_EQ(ERROR_ACCESS_DENIED, SPH_AddPrinter(u"Refused", u"With", u"FILE:", PRINTER_ATTRIBUTE_LOCAL));
  // The event is logged although the addition fails, so the library is asked first and its refusal
  // undoes the printer.
  EXPECT_EQ(TI_Events().back(), "printer event 3 Refused");
  EXPECT_FALSE(Exists(u"Refused"));
  // The refusal removes the new printer and leaves the earlier one alone.
  EXPECT_TRUE(Exists(u"Office"));
}

}  // namespace
