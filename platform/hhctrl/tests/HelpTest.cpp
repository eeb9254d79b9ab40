// Help requests of both viewers in one record, with their id tables, the
// log line for a front end, and the shell's opening through the launcher.
#include <gtest/gtest.h>

#include <string>

#include "platform/dynload/DynLoad.h"
#include "platform/hhctrl/HtmlHelp.h"
#include "platform/kernel/KernelDebug.h"
#include "platform/launch/Launch.h"
#include "platform/shell/Shell.h"

namespace {

// Hook appends and never clears, so a test empties this before the calls whose log text it
// compares.
std::u16string logged;
void Hook(const char16_t* text) { logged += text; }

using HtmlHelpFn = HWND (*)(HWND, LPCWSTR, UINT, uintptr_t);

TEST(Help, BothViewersRecordFileCommandAndIds) {
  WND_ClearHelp();
  // Pairs of ids ended by 0, 0. The 77, 77 behind the end must not turn up in the recorded ids,
  // which shows that reading stops at the terminator.
  const DWORD table[] = {1001, 5001, 1002, 5002, 0, 0, 77, 77};
  EXPECT_EQ(WinHelpW(0, u"drv.hlp", HELP_WM_HELP, reinterpret_cast<uintptr_t>(table)), 1);
  EXPECT_EQ(WinHelpW(0, u"drv.hlp", HELP_CONTEXTMENU, reinterpret_cast<uintptr_t>(table)), 1);
  EXPECT_EQ(WinHelpW(0, u"drv.hlp", HELP_CONTEXT, 5003), 1);
  EXPECT_EQ(WinHelpW(0, u"drv.hlp", HELP_QUIT, 0), 1);
  HMODULE m = LoadLibraryA("hhctrl.dll");
  ASSERT_NE(m, nullptr);
  auto html = reinterpret_cast<HtmlHelpFn>(GetProcAddress(m, "HtmlHelpW"));
  ASSERT_NE(html, nullptr);
  KRN_SetDebugOutputHook(Hook);
  // Logging starts after the four WinHelpW calls and stops right after the HTML one, so logged
  // holds exactly one line.
  WND_SetHelpLog(true);
  logged.clear();
  html(0, u"drv.chm", HH_HELP_CONTEXT, 5004);
  WND_SetHelpLog(false);
  KRN_SetDebugOutputHook(nullptr);
  // The html pointer dies with the library, so its call comes before this; the requests are read
  // afterwards and must outlive the unloading.
  EXPECT_NE(FreeLibrary(m), 0);

  const auto r = WND_HelpRequests();
  ASSERT_EQ(r.size(), 5u);
  const std::vector<std::pair<DWORD, DWORD>> ids = {{1001, 5001}, {1002, 5002}};
  EXPECT_EQ(r[0].ids, ids);
  EXPECT_EQ(r[1].ids, ids);
  EXPECT_EQ(r[1].command, HELP_CONTEXTMENU);
  EXPECT_EQ(r[2].data, 5003u);
  EXPECT_TRUE(r[2].ids.empty());
  EXPECT_EQ(r[3].command, HELP_QUIT);
  EXPECT_EQ(r[4].viewer, "htmlhelp");
  EXPECT_EQ(r[4].file, u"drv.chm");
  EXPECT_EQ(r[4].command, HH_HELP_CONTEXT);
  EXPECT_EQ(r[4].data, 5004u);
  // The line gives viewer, quoted file, command and data in decimal: 15 is the HH_HELP_CONTEXT
  // passed above.
  EXPECT_EQ(logged, u"help htmlhelp \"drv.chm\" 15 5004\n");
}

TEST(Shell, OpenGoesToTheLauncherAndParametersAreRefused) {
  LNC_ClearRequests();
  // With recording alone switched on, the accepted calls are compared as argument lists instead of
  // opening a viewer.
  LNC_SetRecordOnly(true);
  // An answer above 32 means success. The space in the path must not split it into two arguments.
  EXPECT_GT(ShellExecuteW(0, u"open", u"/usr/share/doc/x y.pdf", nullptr, nullptr, 1), 32u);
  EXPECT_GT(ShellExecuteW(0, nullptr, u"https://example.invalid/", u"", nullptr, 1), 32u);
  EXPECT_EQ(ShellExecuteW(0, u"open", u"/bin/tool", u"--all", nullptr, 1), SE_ERR_NOASSOC);
  EXPECT_EQ(ShellExecuteW(0, u"print", u"/tmp/a.pdf", nullptr, nullptr, 1), SE_ERR_NOASSOC);
  EXPECT_EQ(ShellExecuteW(0, u"open", u"", nullptr, nullptr, 1), SE_ERR_FNF);
  LNC_SetRecordOnly(false);
  // Two entries for five calls: the refused ones must leave no trace at the launcher.
  EXPECT_EQ(LNC_Requests(), (std::vector<std::vector<std::string>>{{"xdg-open", "/usr/share/doc/x y.pdf"},
                                                                   {"xdg-open", "https://example.invalid/"}}));
}

}  // namespace
