/*
 * Drives the version calls by changing the process-wide answer with OSV_SetVersion and checking
 * what they report. One test asks "at least this version" questions through AtLeast, which builds
 * the condition mask and calls VerifyVersionInfoW; the other checks the ANSI record. Because the
 * setting outlives a test, both put 6.1, build 7601, service pack 1 back.
 */
#include "platform/osver/OsVersion.h"

#include <gtest/gtest.h>

#include "platform/lasterror/LastError.h"

namespace {

BOOL AtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  uint64_t mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION, mask);
}

TEST(OsVersion, VersionTestsCompareMajorAndMinorAsOneNumber) {
  struct Case {
    DWORD major, minor, build;
    DWORD askMajor, askMinor;
    // The rows 6.1 against 5.1 and 10.0 against 6.2 matter most: in the second the minor number is
    // lower, yet the higher major decides.
    BOOL result;
  } cases[] = {{6, 1, 7601, 6, 0, 1}, {6, 1, 7601, 5, 1, 1}, {6, 1, 7601, 6, 2, 0},
               {5, 1, 2600, 6, 0, 0}, {5, 1, 2600, 5, 1, 1}, {10, 0, 19045, 6, 2, 1},
               {10, 0, 19045, 5, 2, 1}};
  for (const Case& c : cases) {
    OSV_SetVersion(c.major, c.minor, c.build, 0);
    // Cleared so that the error checked below must come from this round.
    SetLastError(0);
    EXPECT_EQ(AtLeast(c.askMajor, c.askMinor), c.result) << c.major << "." << c.minor;
    if (!c.result) {
      EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
    }
  }
  OSV_SetVersion(6, 1, 7601, 1);
  OSVERSIONINFOEXW v{};
  EXPECT_FALSE(VerifyVersionInfoW(&v, VER_MAJORVERSION, 0));  // no condition given
  EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
  v.dwBuildNumber = 7601;
  EXPECT_TRUE(VerifyVersionInfoW(&v, VER_BUILDNUMBER, VerSetConditionMask(0, VER_BUILDNUMBER, VER_EQUAL)));
}

TEST(OsVersion, AnsiAnswerMatchesTheWideOne) {
  OSV_SetVersion(5, 1, 2600, 3);
  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_EQ(a.dwMajorVersion, 5u);
  EXPECT_EQ(a.dwPlatformId, 2u);
  EXPECT_STREQ(a.szCSDVersion, "Service Pack 3");
  // Any size but the record's own 148 bytes is refused.
  a.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExA(&a));
  OSV_SetVersion(6, 1, 7601, 1);
}

}  // namespace
