/*
 * Tests the system answers by comparing them with the real account, with locales set through the
 * environment and with values set through the SYSI_Set calls. Those set values and the environment
 * belong to the whole process, so the tests put the set values back to their defaults when they
 * are done. The private folder test works on real folders below a fresh directory and removes it
 * at the end.
 */
#include "platform/sysinfo/SysInfo.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/lasterror/LastError.h"
#include "platform/tests/PrivateTemp.h"

namespace {

TEST(SysInfo, UserNameComesFromThePasswordFileUnlessSet) {
  char16_t name[64];
  DWORD n = 64;
  ASSERT_TRUE(GetUserNameW(name, &n));
  const std::string real = getpwuid(getuid())->pw_name;
  EXPECT_EQ(n, real.size() + 1);
  EXPECT_EQ(name[0], static_cast<char16_t>(real[0]));
  SYSI_SetUserName(u"System");
  // "System" needs 7 characters with its terminator, so room for 3 fails and n comes back as 7.
  // The next call passes that n on unchanged and just fits.
  n = 3;
  EXPECT_FALSE(GetUserNameW(name, &n));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(n, 7u);
  ASSERT_TRUE(GetUserNameW(name, &n));
  EXPECT_EQ(std::u16string(name), u"System");
  SYSI_SetUserName(nullptr);
}

TEST(SysInfo, LanguageIdFollowsTheLocale) {
  struct Case {
    const char* lang;
    // An identifier is sublanguage * 1024 + primary language: de_AT is 3 * 1024 + 7 = 3079, and
    // "fr", without a territory, is 1 * 1024 + 12 = 1036.
    WORD id;
  } cases[] = {{"C", 1033},          {"POSIX", 1033},    {"en_US.UTF-8", 1033}, {"en_GB", 2057},
               {"de_DE.UTF-8", 1031}, {"de_AT", 3079},    {"ja_JP.eucJP", 1041}, {"zh_CN.GB2312", 2052},
               {"zh_TW", 1028},       {"fr", 1036},       {"xx_QQ", 1033},       {"", 1033}};
  // Either variable could decide the locale instead of LANG, which the cases vary.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const Case& c : cases) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(GetUserDefaultLangID(), c.id) << c.lang;
  }
  unsetenv("LANG");
  EXPECT_EQ(GetUserDefaultLangID(), 1033);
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
  // Two digits and the terminator make 3.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 8), 3);
  EXPECT_EQ(std::u16string(text), u"55");
  SYSI_SetCountryCode(852);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 8), 4);
  // "852" needs 4 characters with its terminator, so room for 3 is one short and the answer is 0.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 3), 0);
  SYSI_SetCountryCode(-1);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 8), 0);
  // The short date's order follows the country unless it is set.
  for (const auto& c : {std::pair<int, const char16_t*>{1, u"0"}, {81, u"2"}, {49, u"1"}}) {
    SYSI_SetCountryCode(c.first);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, text, 8), 2) << c.first;
    EXPECT_EQ(std::u16string(text), c.second) << c.first;
  }
  SYSI_SetDateOrder(-1);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, text, 8), 0);
  // Both set values go back to the locale, each with its own reset value: 0 would be a real date
  // order, month first.
  SYSI_SetDateOrder(kSysiDateOrderFromLocale);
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
  // The trailing slash must not be doubled in the joined path, and the file name still comes from
  // the loaded program.
  SYSI_SetModuleDirectory("/opt/vor/");
  ASSERT_TRUE(SYSI_GetModulePath(reinterpret_cast<const void*>(&InTheProgram), &path));
  EXPECT_EQ(path, "/opt/vor/platform_sysinfo_test");
  SYSI_SetModuleDirectory("");
}

// The private folder is the runtime folder's "vor" when there is one, else
// the user's own under TMPDIR, made 0700 and refused once others can reach it.
TEST(SysInfoPrivateFolder, RuntimeFolderFirstThenTmpdir) {
  char tmpl[] = "/tmp/vorsysi_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string base = tmpl;
  const std::string runtime = base + "/run";
  ASSERT_EQ(0, mkdir(runtime.c_str(), 0700));
  {
    PrivateTempScope scope(base);
    const std::string mine = base + "/vor-" + std::to_string(geteuid());
    EXPECT_EQ(mine, PrivateTempScope::Folder());
    struct stat st {};
    ASSERT_EQ(0, lstat(mine.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(runtime + "/vor", PrivateTempScope::Folder());
    // The variable is set but names a missing folder, so the answer falls back to the one under
    // TMPDIR.
    setenv("XDG_RUNTIME_DIR", (base + "/none").c_str(), 1);
    EXPECT_EQ(mine, PrivateTempScope::Folder()) << "a runtime folder that is not there";
    // The same folder was accepted a moment ago; opening it to the group must turn the next answer
    // into a refusal, which shows the check is not made only once.
    ASSERT_EQ(0, chmod(mine.c_str(), 0750));
    EXPECT_EQ("", PrivateTempScope::Folder());
    // The file does not exist, yet the answer is -1 and not 0, because the refused folder is what
    // decides.
    EXPECT_EQ(-1, SYSI_DeleteDriverTempFile(mine + "/QZF1.tmp", "QZF"));
  }
  std::system(("rm -rf '" + base + "'").c_str());
}

}  // namespace
