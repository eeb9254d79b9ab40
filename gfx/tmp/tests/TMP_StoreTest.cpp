// Temporary stores: their records in the settings store, writes that the
// disk refuses, and the clean-up of what a broken job left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "platform/store/Registry.h"
#include "platform/tests/AsUser.h"
#include "platform/tests/EnvScope.h"
#include "platform/tests/PrivateTemp.h"

namespace {

// Drives the temporary stores through create, write, seek, read and delete, and checks after each
// path that the file on disk and its record in the user's store agree. The helpers look at those
// two sides separately, since the clean-up may drop one and keep the other. Later cases change
// what surrounds a store, such as the file size limit, the acting user or the private folder, and
// expect a refusal or a fresh folder. A store has to be initialised, then created, before it takes
// data.
class TmpStores : public CmdFixture {
 protected:
  bool HasRecord(const std::u16string& file) {
    // Works on a copy because tmp_ToSlashes rewrites its argument in place. The slashes matter: a
    // backslash separates keys, so an unconverted path would name a chain of nested keys instead
    // of one record.
    std::u16string f = file;
    tmp_ToSlashes(f.data());
    HKEY k = 0;
    const bool there = RegOpenKeyW(HKEY_CURRENT_USER, (tmp_RegistryKey() + u"TempFile\\" + f).c_str(), &k) ==
                       ERROR_SUCCESS;
    if (there) RegCloseKey(k);
    return there;
  }
  static bool Exists(const std::u16string& path) {
    struct stat st {};
    // Narrows each 16-bit unit to one char, which is right for ASCII paths only.
    return ::stat(std::string(path.begin(), path.end()).c_str(), &st) == 0;
  }
};

TEST_F(TmpStores, RecordsUnderTheDriverKey) {
  EXPECT_EQ(u"Software\\Mira Palem\\QZ TEV Printer Driver\\", tmp_RegistryKey());
  ASSERT_EQ(0, tmp_RegisterFile(u"C:\\X\\Y.tmp"));
  HKEY k = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\Mira Palem\\QZ TEV Printer Driver\\TempFile\\C:/X/Y.tmp", &k));
  char16_t value[64] = {};
  DWORD type = 0, size = sizeof value;
  // A null value name reads the key's default value, where the record keeps its time stamp. The
  // size passed in is in bytes, not characters.
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size));
  RegCloseKey(k);
  EXPECT_EQ(REG_SZ, type);
  const std::u16string v = value;
  // regex_match must cover the whole value, so text before or after the brackets fails too.
  // "[2024,01/31,09:05:07]" would pass.
  EXPECT_TRUE(std::regex_match(std::string(v.begin(), v.end()),
                               std::regex(R"(\[\d{4},\d{2}/\d{2},\d{2}:\d{2}:\d{2}\])")));
  EXPECT_EQ(0, tmp_UnregisterFile(u"C:\\X\\Y.tmp"));
  // Removing a record that is already gone is reported as a failure, not passed over.
  EXPECT_EQ(-1, tmp_UnregisterFile(u"C:\\X\\Y.tmp"));
  EXPECT_EQ(-1, tmp_SetRegistryKey(std::u16string(128, u'k').c_str()));
  // One slash and 300 letters make 301 characters, more than the 260 a store's name can hold.
  EXPECT_EQ(-1, tmp_RegisterFile((u"/" + std::u16string(300, u'p')).c_str()));
}

// An ordinary user keeps the records of his temporary files in his own
// store, where the clean-up finds them again; the machine store, which
// everyone reads and only root writes, gets none, not even from root.
TEST_F(TmpStores, EachUsersRecordsLiveInHisOwnStore) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  EnvScope env{"VOR_STORE_DB", "VOR_MACHINE_STORE", "XDG_DATA_HOME"};
  unsetenv("VOR_STORE_DB");
  // The user's home is created inside this directory, so other users need the right to pass
  // through it.
  ASSERT_EQ(0, ::chmod(dir_.c_str(), 0755));
  setenv("VOR_MACHINE_STORE", (dir_ + "/machine/store.db").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_ + "/root").c_str(), 1);
  STO_Reset();
  const std::string home = dir_ + "/a";
  ASSERT_EQ(0, ::mkdir(home.c_str(), 0700));
  ASSERT_EQ(0, ::chown(home.c_str(), as_user::kUserA, as_user::kUserA));
  const std::u16string key = tmp_RegistryKey() + u"TempFile";
  // The steps return 1 to 4 instead of asserting, so the number compared with 0 afterwards tells
  // which one failed.
  const int user = as_user::Run(as_user::kUserA, [&] {
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    STO_Reset();
    if (tmp_RegisterFile(u"/nowhere/QZP1.tmp") != 0) return 1;
    HKEY k = 0;
    if (RegOpenKeyW(HKEY_CURRENT_USER, (key + u"\\/nowhere/QZP1.tmp").c_str(), &k) != ERROR_SUCCESS) return 2;
    RegCloseKey(k);
    // The clean-up reads the same records: the file is gone, so is its record.
    if (tmp_DeleteStaleFiles() != 0) return 3;
    if (RegOpenKeyW(HKEY_CURRENT_USER, (key + u"\\/nowhere/QZP1.tmp").c_str(), &k) == ERROR_SUCCESS) return 4;
    return 0;
  });
  EXPECT_EQ(0, user);
  EXPECT_EQ(0, tmp_RegisterFile(u"/nowhere/QZP2.tmp"));
  HKEY k = 0;
  // Opens the parent key, not one record, so a record of any name under the machine's root would
  // be noticed.
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyW(HKEY_LOCAL_MACHINE, key.c_str(), &k)) << "nothing at the machine's root";
  EXPECT_EQ(0, tmp_UnregisterFile(u"/nowhere/QZP2.tmp"));
  STO_Reset();
}

TEST_F(TmpStores, AStoreRoundTripsAndRefusesReadsPastItsEnd) {
  TMPSTORE s;
  ASSERT_EQ(0, tmp_InitStore(&s, 0, nullptr));
  // An initialised store has no file until it is created, so the write is refused.
  EXPECT_EQ(-1, tmp_Write(&s, "x", 1));
  ASSERT_EQ(0, tmp_CreateStore(&s));
  EXPECT_TRUE(HasRecord(s.name));
  EXPECT_EQ(5, tmp_Write(&s, "hello", 5));
  EXPECT_EQ(5, tmp_GetSize(&s));
  EXPECT_EQ(1, tmp_Seek(&s, 1));
  // Writes over positions 1 and 2 of "hello" and ends at 3, short of the end, so the size stays 5.
  EXPECT_EQ(2, tmp_Write(&s, "EY", 2));
  EXPECT_EQ(5, tmp_GetSize(&s));
  char buf[8] = {};
  EXPECT_EQ(0, tmp_Seek(&s, 0));
  // A read of 6 bytes from a store of 5 is refused whole, not shortened. The position stays at 0,
  // as the next read of all five bytes shows.
  EXPECT_EQ(-1, tmp_Read(&s, buf, 6));
  EXPECT_EQ(5, tmp_Read(&s, buf, 5));
  EXPECT_EQ("hEYlo", std::string(buf));
  EXPECT_EQ(-1, tmp_Seek(&s, 6));
  EXPECT_EQ(5, tmp_SeekEnd(&s));
  // The store's offsets are 32-bit: no growth past them.
  s.position = 0xFFFFFFF0u;
  // 0xFFFFFFF0 + 32 is 0x100000010, which cut to 32 bits becomes 0x10 and would pass for a small,
  // valid end.
  EXPECT_EQ(-1, tmp_Write(&s, buf, 32));
  s.position = 5;
  const std::u16string name = s.name;
  EXPECT_EQ(0, tmp_DeleteStore(&s));
  EXPECT_FALSE(Exists(name));
  EXPECT_FALSE(HasRecord(name));
  EXPECT_EQ(-1, tmp_DeleteStore(&s));
}

TEST_F(TmpStores, ARefusedWriteAsksAndCancelClosesTheStore) {
  TMPSTORE s;
  tmp_InitStore(&s, 0, nullptr);
  ASSERT_EQ(0, tmp_CreateStore(&s));
  std::vector<uint8_t> data(8192, 7);
  struct rlimit old {};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that the store can handle.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the soft
  // one again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  // The answer is queued before the write, because the message comes up inside it.
  MSGB_Script({IDCANCEL});
  const int64_t r = tmp_Write(&s, data.data(), static_cast<uint32_t>(data.size()));
  // Limit and signal are put back before the first check, so a failing check cannot leave them
  // changed for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(-1, r);
  const auto shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  // The three blanks are the two around the drive letter and one in the letter's place. With a
  // letter the text reads "on D drive".
  EXPECT_NE(std::u16string::npos, shown[0].text.find(u"sufficient disk space on   drive")) << "no drive letter here";
  EXPECT_EQ(u"Error", shown[0].caption);
  EXPECT_EQ(4096u, s.size) << "what was written counts once";
  EXPECT_EQ(-1, tmp_IsOpen(&s));
  char b;
  EXPECT_EQ(-1, tmp_Read(&s, &b, 1));
  EXPECT_EQ(-1, tmp_Write(&s, &b, 1));
  // Cancelling closes the store but leaves its name, so deleting it still succeeds.
  EXPECT_EQ(0, tmp_DeleteStore(&s));
}

TEST_F(TmpStores, DiskSpaceMessageNamesTheDrive) {
  TMPSTORE s{};
  s.file = -1;
  const std::u16string name = u"d:\\spool\\x.tmp";
  // The copy brings no terminating zero; the zeroed structure supplies it.
  std::copy(name.begin(), name.end(), s.name);
  MSGB_Script({IDOK});
  EXPECT_EQ(IDOK, tmp_AskDiskSpace(&s));
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_NE(std::u16string::npos, MSGB_Shown()[0].text.find(u"on D drive"));
}

TEST_F(TmpStores, StaleFilesMissingFreeAndHeld) {
  TMPSTORE held;
  tmp_InitStore(&held, 0, nullptr);
  ASSERT_EQ(0, tmp_CreateStore(&held));
  TMPSTORE freeStore;
  tmp_InitStore(&freeStore, 0, nullptr);
  ASSERT_EQ(0, tmp_CreateStore(&freeStore));
  const std::u16string freeName = freeStore.name;
  // A job that ended without cleaning up: its file is closed, its record stays.
  ::close(freeStore.file);
  const std::u16string missing = CmdWide(tmp_PrivateDirectory()) + u"/QZPmissing.tmp";
  ASSERT_EQ(0, tmp_RegisterFile(missing.c_str()));
  // The prefix is the driver's, but the file lies outside the private directory. The clean-up must
  // drop the record and leave the file alone.
  const std::u16string foreign = CmdWide(dir_) + u"/QZPforeign.tmp";
  std::fclose(std::fopen(std::string(foreign.begin(), foreign.end()).c_str(), "w"));
  ASSERT_EQ(0, tmp_RegisterFile(foreign.c_str()));

  struct Case {
    std::u16string path;
    bool fileAfter, recordAfter;
  } cases[] = {{missing, false, false}, {freeName, false, false}, {held.name, true, true}, {foreign, true, false}};
  EXPECT_EQ(0, tmp_DeleteStaleFiles());
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.path.begin(), k.path.end()));
    EXPECT_EQ(k.fileAfter, Exists(k.path));
    EXPECT_EQ(k.recordAfter, HasRecord(k.path));
  }
  const std::u16string heldName = held.name;
  EXPECT_EQ(0, tmp_DeleteStore(&held));
  EXPECT_FALSE(HasRecord(heldName));
}

// A store's file lies in a folder of this process inside the user's private
// folder; a private folder others could reach is refused, and so is the store.
TEST_F(TmpStores, StoresLiveInTheUsersPrivateFolder) {
  // Asked for before the base moves, so that there is an old folder whose removal can be checked.
  const std::string earlier = tmp_PrivateDirectory();
  PrivateTempScope scope(dir_);
  const std::string folder = PrivateTempScope::Folder();
  ASSERT_FALSE(folder.empty());
  TMPSTORE s;
  tmp_InitStore(&s, 0, nullptr);
  ASSERT_EQ(0, tmp_CreateStore(&s));
  const std::u16string name = s.name;
  EXPECT_EQ(0u, name.find(CmdWide(folder + "/vorgfx-"))) << std::string(name.begin(), name.end());
  struct stat st {};
  if (!earlier.empty()) {
    EXPECT_NE(0, ::lstat(earlier.c_str(), &st)) << "the folder given up when the base moved, empty, is gone";
  }
  EXPECT_EQ(0, tmp_DeleteStore(&s));
  ASSERT_EQ(0, ::chmod(folder.c_str(), 0777));
  TMPSTORE refused;
  tmp_InitStore(&refused, 0, nullptr);
  EXPECT_EQ(-1, tmp_CreateStore(&refused));
  EXPECT_EQ("", tmp_PrivateDirectory());
  ASSERT_EQ(0, ::chmod(folder.c_str(), 0700));
}

// The user's folder has a fixed name in a shared directory, so whatever
// stands there already must prove to be this user's private folder: a link
// (even to a private folder of this user), a folder others may enter, or
// one of another user is never used, and nothing is made inside it.
TEST_F(TmpStores, AUsersFolderThatIsNotPrivateIsRefused) {
  const std::string base = dir_ + "/base";
  const std::string fixed = base + "/vor-" + std::to_string(::geteuid());
  const std::string target = dir_ + "/target";
  struct Case {
    const char* what;
    bool link;
    mode_t mode;
    bool anothers;
  } cases[] = {
      {"a link to a private folder", true, 0700, false},
      {"open to the group", false, 0750, false},
      {"open to all", false, 0777, false},
      {"another user's", false, 0700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.anothers && ::geteuid() != 0) {
      continue;  // only root can give a folder away
    }
    ASSERT_EQ(0, ::mkdir(base.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(target.c_str(), 0700));
    if (c.link) {
      ASSERT_EQ(0, ::symlink(target.c_str(), fixed.c_str()));
    } else {
      ASSERT_EQ(0, ::mkdir(fixed.c_str(), 0700));
      // mkdir's mode is cut by the umask, so 0777 could become 0755. chmod sets the exact mode.
      ASSERT_EQ(0, ::chmod(fixed.c_str(), c.mode));
      if (c.anothers) {
        ASSERT_EQ(0, ::chown(fixed.c_str(), 65534, 65534));
      }
    }
    {
      PrivateTempScope scope(base);
      EXPECT_EQ("", tmp_PrivateDirectory());
      TMPSTORE s;
      tmp_InitStore(&s, 0, nullptr);
      EXPECT_EQ(-1, tmp_CreateStore(&s));
    }
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report the target folder.
    ASSERT_EQ(0, ::lstat(fixed.c_str(), &st));
    EXPECT_EQ(c.link, S_ISLNK(st.st_mode) != 0) << "left as it was";
    if (!c.link) {
      EXPECT_EQ(c.mode, st.st_mode & 07777);
    }
    const std::string inside = c.link ? target : fixed;
    // rmdir succeeds only on an empty folder, so it doubles as the check. For a link, the target
    // is where anything made would have landed.
    EXPECT_EQ(0, ::rmdir(inside.c_str())) << "nothing made inside " << inside;
    if (c.link) {
      ASSERT_EQ(0, ::unlink(fixed.c_str()));
    }
    ::rmdir(target.c_str());
    // The next case makes the same names again, so the base has to be gone by then.
    ASSERT_EQ(0, ::rmdir(base.c_str()));
  }
}

// The process's own folder is checked again on every use: replaced by a
// link or opened up, it is given up for a fresh one.
TEST_F(TmpStores, AProcessFolderThatChangedIsGivenUpForAFreshOne) {
  PrivateTempScope scope(dir_);
  const std::string target = dir_ + "/target";
  ASSERT_EQ(0, ::mkdir(target.c_str(), 0700));
  const std::string first = tmp_PrivateDirectory();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(0, ::rmdir(first.c_str()));
  ASSERT_EQ(0, ::symlink(target.c_str(), first.c_str()));
  const std::string second = tmp_PrivateDirectory();
  EXPECT_NE(first, second);
  TMPSTORE s;
  tmp_InitStore(&s, 0, nullptr);
  ASSERT_EQ(0, tmp_CreateStore(&s));
  EXPECT_EQ(0u, std::u16string(s.name).find(CmdWide(second + "/")));
  EXPECT_EQ(0, tmp_DeleteStore(&s));
  EXPECT_EQ(0, ::rmdir(target.c_str())) << "nothing went through the link";
  // The unlink succeeds only if the link is still there, so the switch to a fresh folder must not
  // have removed it.
  ASSERT_EQ(0, ::unlink(first.c_str()));
  ASSERT_EQ(0, ::chmod(second.c_str(), 0755));
  const std::string third = tmp_PrivateDirectory();
  EXPECT_NE(second, third);
  struct stat st {};
  EXPECT_NE(0, ::lstat(second.c_str(), &st)) << "the opened folder, empty, is gone";
  ASSERT_EQ(0, ::lstat(third.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
}

TEST_F(TmpStores, CleanUpWithoutTheKeyFails) {
  EXPECT_EQ(-1, tmp_DeleteStaleFiles());
  TMPSTORE s;
  // Initialising with the clean flag set succeeds even here, where the clean-up called directly
  // returns -1.
  EXPECT_EQ(0, tmp_InitStore(&s, 1, nullptr));
  EXPECT_EQ(-1, tmp_InitStore(nullptr, 0, nullptr));
}

}  // namespace
