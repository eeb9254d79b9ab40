// Whether the shell hosts a sheet, over window chains of the window tree:
// the version's test (the top window's module before Vista, the session's
// mode word after), the host title against the resource module's title,
// the localised titles and the print-interface module's title for the
// user's interface language, read from the machine's folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/dynload/DynLoad.h"
#include "platform/osver/OsVersion.h"
#include "platform/store/Registry.h"
#include "platform/store/tests/StoreFixture.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Window.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Text.h"
#include "ui/MUI_Host.h"

namespace {

void SetText(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& text) {
  HKEY key = 0;
  ASSERT_EQ(0, RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  std::vector<BYTE> bytes((text.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  ASSERT_EQ(0, RegSetValueExW(key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())));
  RegCloseKey(key);
}

std::u16string Wide(const std::string& s) {
  std::u16string w;
  CP_Utf8ToUtf16(s, &w);
  return w;
}

// The build's folder as an absolute path, as the machine store takes it.
std::string BuildWindows() {
  char real[4096];
  return ::realpath(BUILD_WINDOWS, real) != nullptr ? std::string(real) : std::string(BUILD_WINDOWS);
}

class ShellHostTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    SYSI_SetModuleDirectory(VORRES_DIR);
    sys_ForgetModuleDirectory();
    Vista(true);
  }
  void TearDown() override {
    for (HWND w : windows_) DestroyWindow(w);
    OSV_SetVersion(6, 1, 7601, 1);
    sys_ResetVersionCache();
    StoreTest::TearDown();
  }
  static void Vista(bool after) {
    if (after) {
      OSV_SetVersion(6, 1, 7601, 1);
    } else {
      OSV_SetVersion(5, 1, 2600, 3);
    }
    sys_ResetVersionCache();
  }
  // The machine's folders: a Windows folder of this test whose system
  // folder holds a print-interface module of the given title (none when
  // empty), and the build's language resources for 0411 when asked.
  void Folders(const std::string& title, bool japanese) {
    const std::string windows = dir_ + "/windows";
    ASSERT_EQ(0, std::system(("mkdir -p '" + windows + "/system32' '" + windows + "/MUI/Fallback/0411'").c_str()));
    if (!title.empty()) {
      const std::string source = dir_ + "/printui.txt";
      std::ofstream(source) << "15380\t" << title << "\n";
      ASSERT_EQ(0, std::system((std::string(KRSBUILD_PATH) + " '" + source + "' '" + windows +
                                "/system32/printui.dll' >/dev/null 2>&1").c_str()));
    }
    if (japanese) {
      ASSERT_EQ(0, std::system(("cp '" + BuildWindows() + "/MUI/Fallback/0411/printui.dll.mui' '" +
                                windows + "/MUI/Fallback/0411/'").c_str()));
    }
    SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Folders", u"Windows", Wide(windows));
  }
  void Language(const char16_t* id) {
    SetText(HKEY_CURRENT_USER, u"Control Panel\\Desktop", u"MultiUILanguageID", id);
  }
  // top (made by a module of that file, or by the program) -> host (the
  // title) -> sheet.
  HWND Chain(const char16_t* title, const char* topModule = nullptr) {
    HINSTANCE instance = 0;
    if (topModule != nullptr) instance = DYN_NameModule(&modules_[names_++ % 4], topModule);
    const HWND top = WND_CreateWindow(0, instance);
    const HWND host = WND_CreateWindow(top, 0);
    SetWindowTextW(host, title);
    const HWND sheet = WND_CreateWindow(host, 0);
    windows_.push_back(top);
    return sheet;
  }
  std::vector<HWND> windows_;
  int modules_[4] = {};
  int names_ = 0;
};

TEST_F(ShellHostTest, TokensOutsideThePrinterName) {
  struct Case {
    const char16_t* title;
    const char16_t* token;
    const char16_t* printer;
    int result;
  };
  const Case cases[] = {
      {u"Colour - Printing Preferences", u"Printing Preferences", u"Colour", 1},
      {u"Printing Preferences", u"Printing Preferences", u"Printing Preferences", 0},
      {u"Printing Preferences - Printing Preferences", u"Printing Preferences", u"Printing Preferences", 1},
      {u"Document Properties", u"Printing Preferences", u"Colour", 0},
      {u"Anything", u"", u"Colour", 0},
      {nullptr, u"Printing Preferences", nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, MUI_TitleHasToken(c.title, c.token, c.printer)) << c.result;
  ASSERT_EQ(30u, kPrintPrefTitleCount);
  EXPECT_EQ(std::u16string(u"印刷設定"), PRINTPREF_TITLES[0]);
  EXPECT_EQ(std::u16string(u"\u200F\u200Fانخفاض مسحوق الحبر"), PRINTPREF_TITLES[25]);
  EXPECT_EQ(std::u16string(u"Настройки друку"), PRINTPREF_TITLES[29]);
}

TEST_F(ShellHostTest, AfterVistaTheModeWordDecides) {
  Folders("Vor Test Preferences", false);
  struct Case {
    const char16_t* title;
    uint16_t mode;
    int result;
  };
  const Case cases[] = {
      {u"Colour - Printing Preferences", 0x21, kMuiNotShell},
      {u"Colour - Printing Preferences", 0x12, kMuiOwnTitle},  // the device sheet's word has 0x10 too
      {u"Colour - Printing Preferences", 0x11, kMuiOwnTitle},
      {u"Colour - Druckeinstellungen", 0x11, kMuiKnownTitle},
      {u"Colour - Vor Test Preferences", 0x11, kMuiPrintUiTitle},
      {u"Colour Properties", 0x11, kMuiShellHosted},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, MUI_IsShellHost(Chain(c.title), u"Colour", c.mode)) << c.mode;
  // The printer's own name brings the token once: not a match.
  EXPECT_EQ(kMuiShellHosted, MUI_IsShellHost(Chain(u"Printing Preferences"), u"Printing Preferences", 0x11));
  EXPECT_EQ(kMuiOwnTitle, MUI_IsShellHost(Chain(u"Printing Preferences - Printing Preferences"),
                                          u"Printing Preferences", 0x11));
  // Without a parent the title is empty.
  const HWND alone = WND_CreateWindow(0, 0);
  windows_.push_back(alone);
  SetWindowTextW(alone, u"Printing Preferences");
  EXPECT_EQ(kMuiShellHosted, MUI_IsShellHost(alone, u"Colour", 0x11));
}

TEST_F(ShellHostTest, BeforeVistaTheTopWindowsModuleDecides) {
  Vista(false);
  EXPECT_EQ(kMuiOwnTitle, MUI_IsShellHost(Chain(u"Colour - Printing Preferences", "/opt/win/system32/SHELL32.dll"),
                                          u"Colour", 0x21));
  EXPECT_EQ(kMuiShellHosted, MUI_IsShellHost(Chain(u"Colour Properties", "/opt/win/system32/SHELL32.dll"),
                                             u"Colour", 0));
  EXPECT_EQ(kMuiNotShell, MUI_IsShellHost(Chain(u"Colour - Printing Preferences", "/opt/win/explorer.exe"),
                                          u"Colour", 0x11));
  EXPECT_EQ(kMuiNotShell, MUI_IsShellHost(Chain(u"Colour - Printing Preferences"), u"Colour", 0x11));
  const HWND alone = WND_CreateWindow(0, 0);
  windows_.push_back(alone);
  EXPECT_EQ(kMuiNotShell, MUI_IsShellHost(alone, u"Colour", 0x11)) << "no top window";
}

TEST_F(ShellHostTest, PrintInterfaceTitleByLanguage) {
  Folders("Vor Test Preferences", true);
  char16_t title[64] = {};
  ASSERT_EQ(1, MUI_PrintUiTitle(title, 64));
  EXPECT_EQ(u"Vor Test Preferences", std::u16string(title)) << "no language: the system folder's module";
  ASSERT_EQ(1, MUI_PrintUiTitle(title, 4));
  EXPECT_EQ(u"Vor", std::u16string(title)) << "cut to the caller's room";

  Language(u"0411");
  char16_t id[16] = {};
  ASSERT_EQ(1, MUI_GetUiLanguageId(id, 16));
  EXPECT_EQ(u"0411", std::u16string(id));
  ASSERT_EQ(1, MUI_PrintUiTitle(title, 64));
  EXPECT_EQ(u"印刷設定", std::u16string(title));
  // A language without its resources finds nothing: the system folder's
  // module is not asked.
  Language(u"0409");
  EXPECT_EQ(0, MUI_PrintUiTitle(title, 64));
  Language(u"411");
  ASSERT_EQ(1, MUI_PrintUiTitle(title, 64)) << "the id is padded to four digits";
  EXPECT_EQ(u"印刷設定", std::u16string(title));
}

TEST_F(ShellHostTest, TheInstalledModuleAnswersItsTitle) {
  // The build's own folders: the module the package installs.
  char16_t title[64] = {};
  SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Folders", u"Windows", Wide(BuildWindows()));
  ASSERT_EQ(1, MUI_PrintUiTitle(title, 64));
  EXPECT_EQ(u"Printing Preferences", std::u16string(title));
  // Its title is the resource module's own as well: that test comes first.
  EXPECT_EQ(kMuiOwnTitle, MUI_IsShellHost(Chain(u"Colour - Printing Preferences"), u"Colour", 0x11));
  Language(u"0411");
  ASSERT_EQ(1, MUI_PrintUiTitle(title, 64));
  EXPECT_EQ(u"印刷設定", std::u16string(title));
  EXPECT_EQ(kMuiKnownTitle, MUI_IsShellHost(Chain(u"Colour - 印刷設定"), u"Colour", 0x11));
}

}  // namespace
