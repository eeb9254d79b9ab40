#include "platform/sysinfo/SysInfo.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/lasterror/LastError.h"

namespace {

TEST(SysInfo, UserNameComesFromThePasswordFileUnlessSet) {
  char16_t name[64];
  DWORD n = 64;
  ASSERT_TRUE(GetUserNameW(name, &n));
  const std::string real = getpwuid(getuid())->pw_name;
  EXPECT_EQ(n, real.size() + 1);
  EXPECT_EQ(name[0], static_cast<char16_t>(real[0]));
  SYSI_SetUserName(u"System");
  n = 3;
  EXPECT_FALSE(GetUserNameW(name, &n));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(n, 7u);
  ASSERT_TRUE(GetUserNameW(name, &n));
  EXPECT_EQ(std::u16string(name), u"System");
  SYSI_SetUserName(nullptr);
}

TEST(SysInfo, CountryCodeFollowsTheLocaleTerritory) {
  struct Case {
    const char* lang;
    int country;
  } cases[] = {{"de_DE.UTF-8", 49}, {"ja_JP.eucJP", 81}, {"en_US", 1}, {"C", 0}, {"xx_QQ", 0}};
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const Case& c : cases) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(SYSI_GetCountryCode(), c.country) << c.lang;
  }
  setenv("LANG", "pt_BR.UTF-8", 1);
  char16_t text[8];
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 8), 3);
  EXPECT_EQ(std::u16string(text), u"55");
  SYSI_SetCountryCode(852);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 8), 4);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 3), 0);
  SYSI_SetCountryCode(-1);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 8), 0);
  SYSI_SetCountryCode(0);
  unsetenv("LANG");
}

// An address in the program itself: the stand-in's own code lives in its
// library.
void InTheProgram() {}

TEST(SysInfo, ModulePathOfTheProgram) {
  std::string path;
  ASSERT_TRUE(SYSI_GetModulePath(reinterpret_cast<const void*>(&InTheProgram), &path));
  EXPECT_NE(path.find("platform_sysinfo_test"), std::string::npos);
  EXPECT_EQ(path[0], '/');
  SYSI_SetModuleDirectory("/opt/vor/");
  ASSERT_TRUE(SYSI_GetModulePath(reinterpret_cast<const void*>(&InTheProgram), &path));
  EXPECT_EQ(path, "/opt/vor/platform_sysinfo_test");
  SYSI_SetModuleDirectory("");
}

}  // namespace
