/*
 * Exercises the settings library through its sys_ functions: indexed locks, the module directory,
 * the counted resource module with its strings, and the per-user data folders. The directory and
 * the reference count outlive a single call, so the fixture points the library at VORRES_DIR
 * before a test, then drains the references and clears the directory after it. A test that changes
 * the directory itself must also make the library forget the old one before the next lookup.
 * Return values are mostly 1 for done and 0 for refused.
 */
#include "settings/lib/SYS_Lib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/sysinfo/SysInfo.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Util.h"

namespace {

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SysLib : public ::testing::Test {
 protected:
  void SetUp() override {
    SYSI_SetModuleDirectory(VORRES_DIR);
    sys_ForgetModuleDirectory();
  }
  void TearDown() override {
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
  }
};

TEST_F(SysLib, LocksAreIndexedAndReentrant) {
  EXPECT_EQ(kSysLockCount, 7);  // the interface driver's variant
  // Seven locks have the indices 0 to 6, so 7 is the first one out of range: entering and leaving
  // hand the index back, and creating returns 0.
  EXPECT_EQ(sys_EnterLock(7), 7);
  EXPECT_EQ(sys_LeaveLock(7), 7);
  EXPECT_EQ(sys_CreateLock(7), 0);
  EXPECT_EQ(sys_CreateLock(3), 1);  // made at load already
  sys_EnterLock(3);
  sys_EnterLock(3);
  // A plain bool is enough: the other thread writes it under lock 3, and this thread reads it
  // while holding that lock or after the join.
  bool entered = false;
  std::thread other([&] {
    sys_EnterLock(3);
    entered = true;
    sys_LeaveLock(3);
  });
  // Gives the other thread time to reach the lock; if lock 3 did not keep it out, entered would be
  // set by the check below.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  sys_LeaveLock(3);
  // Two entries need two leaves; only after this one can the other thread get in and the join
  // return.
  sys_LeaveLock(3);
  other.join();
  EXPECT_TRUE(entered);
  sys_DeleteLock(2);
  EXPECT_EQ(sys_EnterLock(2), 2);  // harmless on a deleted lock
  // Lock 2 is made again so that it exists for whatever runs later in this process.
  EXPECT_EQ(sys_CreateLock(2), 1);
}

TEST_F(SysLib, ModuleDirectoryNeedsRoomForTheWholePath) {
  // The size is passed in bytes: 259 units are 518 bytes and are refused, while 260 units, 520
  // bytes, are enough however short the path is.
  char16_t small[259];
  EXPECT_EQ(sys_GetModuleDirectory(small, sizeof small), 0);
  char16_t dir[260];
  // The mark shows that the call writes a zero into the very last unit, far beyond the end of a
  // short path.
  dir[259] = u'#';
  ASSERT_EQ(sys_GetModuleDirectory(dir, sizeof dir), 1);
  EXPECT_EQ(dir[259], 0);
  const std::u16string d(dir);
  EXPECT_EQ(d.back(), u'/');
  const std::string expected = std::string(VORRES_DIR) + "/";
  EXPECT_EQ(d, std::u16string(expected.begin(), expected.end()));
}

TEST_F(SysLib, ResourceModuleIsReferenceCounted) {
  EXPECT_EQ(sys_ResourceReferences(), 0u);
  sys_LoadResourceModule();
  sys_LoadResourceModule();
  sys_ReleaseResourceModule();
  EXPECT_EQ(sys_ResourceReferences(), 1u);
  EXPECT_NE(sys_GetResourceModule(), nullptr);
  EXPECT_EQ(sys_ResourceReferences(), 1u);  // found loaded: no new reference
  sys_ReleaseResourceModule();
  EXPECT_EQ(sys_ResourceReferences(), 0u);
  EXPECT_NE(sys_GetResourceInstance(), nullptr);  // loads and counts one
  EXPECT_EQ(sys_ResourceReferences(), 1u);
  sys_ReleaseResourceModule();
  sys_ReleaseResourceModule();  // nothing held: nothing happens
  EXPECT_EQ(sys_ResourceReferences(), 0u);
  SYSI_SetModuleDirectory("/nonexistent");
  sys_ForgetModuleDirectory();
  EXPECT_EQ(sys_GetResourceModule(), nullptr);
  EXPECT_EQ(sys_ResourceReferences(), 0u);
}

TEST_F(SysLib, ShippedModuleIsTheBuildOfItsSourceAndServesTheStrings) {
  EXPECT_EQ(ReadAll(std::string(VORRES_DIR) + "/vorres.krs"), ReadAll(VORRES_SHIPPED));
  uint16_t lang = 0;
  ASSERT_EQ(sys_GetUiLanguage(&lang), 1);
  EXPECT_EQ(lang, 1033);
  EXPECT_EQ(sys_IsRtlLanguage(), 0);
  char16_t name[16];
  // The index counts from zero and the name from one, so 4 gives "Custom5". Its 7 characters need
  // 8 units with the terminator, which is why a size of 7 fails below.
  ASSERT_EQ(sys_MakeCustomName(4, name, 16), 1);
  EXPECT_EQ(std::u16string(name), u"Custom5");
  EXPECT_EQ(sys_MakeCustomName(4, name, 7), 0);
  char16_t path[64] = u"/srv";
  DWORD remaining = 64;
  ASSERT_EQ(sys_AppendResourceString(&remaining, 9374, path), 1);
  ASSERT_EQ(sys_AppendResourceString(&remaining, 9377, path), 1);
  EXPECT_EQ(std::u16string(path), u"/srv/Vor/Models");
  remaining = 4;
  EXPECT_EQ(sys_AppendResourceString(&remaining, 9374, path), 0);
  EXPECT_EQ(sys_AppendResourceString(&remaining, 0, path), 0);
  for (UINT id : {16u, 265u, 302u, 426u, 703u, 706u, 2009u, 5052u, 5140u, 5144u, 5146u, 5174u,
                  9241u, 9247u, 9374u, 9377u, 9378u, 9379u, 1790u, 1812u, 5149u, 5173u}) {
    char16_t text[64];
    EXPECT_GT(sys_LoadString(id, text, 64), 0) << id;
  }
}

TEST_F(SysLib, UserDataFoldersAreMadeForTheUserAlone) {
  char tmpl[] = "/tmp/syslib_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied at once, because the setenv below may invalidate the pointer getenv returned.
  const std::string saved = before != nullptr ? before : "";
  const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  // The trailing slash is deliberate: the expected path has a single slash before "Vor".
  setenv("XDG_DATA_HOME", (dir + "/share/").c_str(), 1);
  char16_t path[260];
  ASSERT_EQ(sys_GetUserDataPath(kUserDataSettings, path, 260), 1);
  const std::string expected = dir + "/share/Vor/Settings";
  EXPECT_EQ(std::u16string(path), std::u16string(expected.begin(), expected.end()));
  for (const std::string& folder : {dir + "/share", dir + "/share/Vor", expected}) {
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  ASSERT_EQ(sys_GetUserDataPath(kUserDataLogs, path, 260), 1) << "folders already there are taken";
  const std::string logs = dir + "/share/Vor/Logs";
  EXPECT_EQ(std::u16string(path), std::u16string(logs.begin(), logs.end()));
  EXPECT_EQ(sys_GetUserDataPath(kUserDataLogs, path, logs.size()), 0) << "no room for the terminator";
  // The driver's folders must stay the user's alone: one opened to the
  // group, or a link in place of one, is refused.
  ASSERT_EQ(::chmod(logs.c_str(), 0750), 0);
  EXPECT_EQ(sys_GetUserDataPath(kUserDataLogs, path, 260), 0) << "open to the group";
  ASSERT_EQ(::rmdir(logs.c_str()), 0);
  // The link leads to the directory mkdtemp made with mode 0700, so the refusal comes from its
  // being a link and not from open permissions.
  ASSERT_EQ(::symlink(dir.c_str(), logs.c_str()), 0);
  EXPECT_EQ(sys_GetUserDataPath(kUserDataLogs, path, 260), 0) << "a link";
  ASSERT_EQ(::unlink(logs.c_str()), 0);
  EXPECT_EQ(sys_GetUserDataPath(0, path, 260), 0);
  EXPECT_EQ(sys_GetUserDataPath(4, path, 260), 0);
  // With XDG_DATA_HOME unset, the path is built from HOME and "/.local/share".
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", dir.c_str(), 1);
  ASSERT_EQ(sys_GetUserDataPath(kUserDataModels, path, 260), 1);
  const std::string fromHome = dir + "/.local/share/Vor/Models";
  EXPECT_EQ(std::u16string(path), std::u16string(fromHome.begin(), fromHome.end()));
  if (!saved.empty()) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  setenv("HOME", savedHome.c_str(), 1);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(SysLib, WithoutTheModuleTheStemFallsBack) {
  SYSI_SetModuleDirectory("/nonexistent");
  sys_ForgetModuleDirectory();
  char16_t name[16];
  // The name can still be built without the module, but the language query has no such fallback
  // and returns 0.
  ASSERT_EQ(sys_MakeCustomName(0, name, 16), 1);
  EXPECT_EQ(std::u16string(name), u"Custom1");
  uint16_t lang = 0;
  EXPECT_EQ(sys_GetUiLanguage(&lang), 0);
}

TEST(SysLibProbe, NoProtectedMode) { EXPECT_EQ(sys_IsProtectedModeProcess(), 0); }

}  // namespace
