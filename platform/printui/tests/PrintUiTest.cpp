// The machine's folders from the machine store or by default, and the
// print-interface module found in them as an interface finds it: the
// system folder's "printui.dll", or the Windows folder's language
// resources for a user interface language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/resmod/ResModule.h"
#include "platform/store/Registry.h"
#include "platform/store/tests/StoreFixture.h"
#include "platform/sysinfo/SysInfo.h"

namespace {

using PrintUiTest = StoreTest;

void SetFolder(const char16_t* name, const std::u16string& path) {
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Folders", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            0);
  std::vector<BYTE> bytes((path.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), path.data(), path.size() * 2);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  RegCloseKey(key);
}

std::u16string Wide(const std::string& s) {
  std::u16string w;
  CP_Utf8ToUtf16(s, &w);
  return w;
}

// The build's paths as absolute ones, as the folder calls answer them.
std::u16string Real(const char* path) {
  char real[4096];
  return Wide(::realpath(path, real) != nullptr ? real : path);
}

std::u16string Windows() {
  char16_t buffer[1024];
  const UINT n = GetWindowsDirectoryW(buffer, 1024);
  return n == 0 || n >= 1024 ? u"" : std::u16string(buffer, n);
}

std::u16string System() {
  char16_t buffer[1024];
  const UINT n = GetSystemDirectoryW(buffer, 1024);
  return n == 0 || n >= 1024 ? u"" : std::u16string(buffer, n);
}

// String 15380 of the module at a folder's path joined with a file name.
std::u16string Title(const std::u16string& folder, const char* file) {
  std::string path;
  CP_Utf16ToUtf8(folder, &path);
  RSM_Module* m = RSM_LoadFile((path + "/" + file).c_str());
  if (m == nullptr) return u"(none)";
  char16_t text[261];
  const int n = LoadStringW(m, 15380, text, 261);
  RSM_Free(m);
  return std::u16string(text, static_cast<size_t>(n));
}

TEST_F(PrintUiTest, FoldersDefaultBesideTheLibraries) {
  const std::u16string windows = Real(KERNEL32_DIR) + u"/vor/windows";
  EXPECT_EQ(Windows(), windows);
  EXPECT_EQ(System(), windows + u"/system32");
  // The build's defaults hold the module, as an installed tree does.
  EXPECT_EQ(Title(System(), "printui.dll"), u"Printing Preferences");
  EXPECT_EQ(Title(Windows() + u"/MUI/Fallback/0411", "printui.dll.mui"), u"印刷設定");
}

TEST_F(PrintUiTest, FoldersSetInTheMachineStore) {
  const std::u16string build = Real(BUILD_WINDOWS);
  // The Windows folder alone: the system folder lies under it.
  SetFolder(u"Windows", u"/srv/win//");
  EXPECT_EQ(Windows(), u"/srv/win");
  EXPECT_EQ(System(), u"/srv/win/system32");
  SetFolder(u"System", build + u"/system32");
  EXPECT_EQ(System(), build + u"/system32");
  EXPECT_EQ(Title(System(), "printui.dll"), u"Printing Preferences");
  SetFolder(u"Windows", build);
  EXPECT_EQ(Title(Windows() + u"/MUI/Fallback/0411", "printui.dll.mui"), u"印刷設定");
  EXPECT_EQ(Title(Windows() + u"/MUI/Fallback/0409", "printui.dll.mui"), u"(none)");
  // A folder that is no absolute path is not taken.
  SetFolder(u"Windows", u"relative/win");
  EXPECT_EQ(Windows(), Real(KERNEL32_DIR) + u"/vor/windows");
}

TEST_F(PrintUiTest, SizesAsTheSystemAnswersThem) {
  SetFolder(u"Windows", u"/srv/win");
  EXPECT_EQ(GetWindowsDirectoryW(nullptr, 0), 9u) << "the room needed, terminator included";
  char16_t small[8] = {u'x'};
  EXPECT_EQ(GetWindowsDirectoryW(small, 8), 9u);
  EXPECT_EQ(small[0], u'x') << "nothing written";
  char16_t fits[9];
  EXPECT_EQ(GetWindowsDirectoryW(fits, 9), 8u);
  EXPECT_EQ(std::u16string(fits), u"/srv/win");
}

}  // namespace
