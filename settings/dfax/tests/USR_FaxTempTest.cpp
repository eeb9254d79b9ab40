/*
 * Checks how fax file records are written, matched and cleaned, using a real folder tree and a
 * store key. Each test makes files with chosen ages, records them for live, closed or absent
 * windows, runs the cleaning and then looks at both the remaining records and the remaining files,
 * since a record may go while its file stays. The fixture sets the clock and the private temporary
 * folder before each test, and file ages are counted back from that clock.
 */
#include "settings/dfax/USR_FaxTemp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/Registry.h"
#include "platform/tests/AsUser.h"
#include "platform/tests/PrivateTemp.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/store/USR_Store.h"
#include "settings/store/tests/StoreTestSupport.h"

namespace {

// The time the tests take as now. Ages are exact differences from it, so the limit can be tested
// to the second.
constexpr int64_t kBase = 1900000000;

// Places the private folder (tmp_) inside base_, which lies inside dir_. Files can thus be put in
// the private folder, just outside it or further out, to see which of them the cleaning reaches.
class FaxTempTest : public PrinterStoreTest {
 protected:
  void SetUp() override {
    PrinterStoreTest::SetUp();
    base_ = dir_ + "/tmp";
    ASSERT_EQ(0, mkdir(base_.c_str(), 0755));
    scope_.emplace(base_);
    tmp_ = PrivateTempScope::Folder();
    ASSERT_FALSE(tmp_.empty());
    sys_SetNowForTests(kBase);
  }
  void TearDown() override {
    sys_SetNowForTests(0);
    scope_.reset();
    PrinterStoreTest::TearDown();
  }
  // A file written at the given time.
  std::string File(const std::string& path, int64_t written) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("fax", f);
    std::fclose(f);
    // Sets access and modification time alike, so the file looks as old as the test needs without
    // any waiting.
    struct utimbuf t{static_cast<time_t>(written), static_cast<time_t>(written)};
    utime(path.c_str(), &t);
    return path;
  }
  // Uses lstat, so a symbolic link is itself looked at: it counts as existing whether or not its
  // target does.
  static bool Exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
  }
  // Names and records of the key, read back independently of the writer.
  std::vector<std::pair<std::string, FAX_TEMP_RECORD>> Records(const char16_t* keyPath) {
    std::vector<std::pair<std::string, FAX_TEMP_RECORD>> out;
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
      char16_t name[300];
      DWORD chars = 300;
      FAX_TEMP_RECORD r{};
      // Set again on each turn, because the enumeration overwrites it with the size of the value
      // it found.
      DWORD size = sizeof r;
      if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, reinterpret_cast<BYTE*>(&r), &size) != ERROR_SUCCESS)
        break;
      ++values_;
      // Values of another size are left out of the result, as faxReadRecord leaves them out.
      if (size == sizeof r) out.emplace_back(DDD_Narrow(name), r);
    }
    RegCloseKey(key);
    return out;
  }
  std::optional<PrivateTempScope> scope_;
  std::string base_, tmp_;  // TMPDIR, and the private folder inside it
  size_t values_ = 0;  // every value of the key at the last Records()
  const char16_t* key_ = u"Vendor\\TempFile";
};

// A record is the same only if window, instance and path all agree, the path without regard to
// ASCII case. Changing the window, then the instance, therefore gives records 2 and 3.
TEST_F(FaxTempTest, RecordsOnceAndFillsTheFirstGap) {
  const std::u16string a = DDD_Wide(tmp_ + "/a.tmp");
  const std::u16string upper = DDD_Wide(tmp_ + "/A.TMP");
  ASSERT_EQ(1, usr_RecordFaxTempFile(key_, a.c_str(), 0x100, 0x400000));
  ASSERT_EQ(1, usr_RecordFaxTempFile(key_, upper.c_str(), 0x100, 0x400000));
  ASSERT_EQ(1u, Records(key_).size()) << "the same file for the same window is recorded once";
  ASSERT_EQ(1, usr_RecordFaxTempFile(key_, a.c_str(), 0x102, 0x400000));
  ASSERT_EQ(1, usr_RecordFaxTempFile(key_, a.c_str(), 0x102, 0x500000));
  HKEY key = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyW(HKEY_CURRENT_USER, key_, &key));
  // Leaves numbers 1 and 3, so the next new record must take 2 and not 4.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, u"DFaxInfo_2"));
  RegCloseKey(key);
  ASSERT_EQ(1, usr_RecordFaxTempFile(key_, u"/elsewhere", 7, 8));
  const auto records = Records(key_);
  ASSERT_EQ(3u, records.size());
  // The refilled number is expected last, as the enumeration gives values in the order they were
  // added and not by number.
  EXPECT_EQ("DFaxInfo_2", records[2].first);
  EXPECT_EQ("/elsewhere", DDD_Narrow(records[2].second.path));
  EXPECT_EQ(7u, records[2].second.window);
  EXPECT_EQ(8u, records[2].second.instance);

  // 262 characters leave no room for the terminator. The path must be refused whole, not cut, and
  // the three records stay.
  const std::u16string tooLong(kFaxPathChars, u'x');
  EXPECT_EQ(0, usr_RecordFaxTempFile(key_, tooLong.c_str(), 1, 1));
  EXPECT_EQ(3u, Records(key_).size());
}

// Covers each outcome of the cleaning: a live owner, a live window with another instance, a closed
// window on both sides of the age limit, and a record whose file was never made.
TEST_F(FaxTempTest, StaleRule) {
  const HWND alive = WND_CreateWindow(0, 0x400000);
  const HWND closed = WND_CreateWindow(0, 0x400000);
  WND_DestroyWindow(closed);
  const std::string live = File(tmp_ + "/QZF1.tmp", kBase - 30 * 86400);
  const std::string other = File(tmp_ + "/QZF2.tmp", kBase - 30 * 86400);
  // One second short of the limit (604799 seconds old), so it stays; the next file is exactly
  // 604800 seconds old and goes.
  const std::string fresh = File(tmp_ + "/QZF3.tmp", kBase - kFaxStaleSeconds + 1);
  const std::string old = File(tmp_ + "/QZF4.tmp", kBase - kFaxStaleSeconds);
  usr_RecordFaxTempFile(key_, DDD_Wide(live).c_str(), alive, 0x400000);
  usr_RecordFaxTempFile(key_, DDD_Wide(other).c_str(), alive, 0x500000);
  usr_RecordFaxTempFile(key_, DDD_Wide(fresh).c_str(), closed, 0x400000);
  usr_RecordFaxTempFile(key_, DDD_Wide(old).c_str(), closed, 0x400000);
  // No such file is made, so the record goes although its window is alive.
  usr_RecordFaxTempFile(key_, DDD_Wide(tmp_ + "/QZF5.tmp").c_str(), alive, 0x400000);
  HKEY key = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyW(HKEY_CURRENT_USER, key_, &key));
  // Four bytes instead of the 532 of a record, so under a matching name it is still not read as
  // one.
  const uint8_t junk[4] = {1, 2, 3, 4};
  RegSetValueExW(key, u"DFaxInfo_99", 0, REG_BINARY, junk, sizeof junk);
  RegSetValueExW(key, u"Unrelated", 0, REG_BINARY, junk, sizeof junk);
  RegCloseKey(key);

  usr_CleanFaxTempKey(key_);
  std::vector<std::string> names;
  for (const auto& [name, record] : Records(key_)) names.push_back(DDD_Narrow(record.path).substr(tmp_.size()));
  EXPECT_EQ((std::vector<std::string>{"/QZF1.tmp", "/QZF3.tmp"}), names);
  // Two kept records, the short value and the unrelated one make 4.
  EXPECT_EQ(4u, values_) << "the short record and the unrelated value stay as they are";
  EXPECT_TRUE(Exists(live));
  EXPECT_FALSE(Exists(other)) << "a live window of another instance does not own the file";
  EXPECT_TRUE(Exists(fresh));
  EXPECT_FALSE(Exists(old));

  // One second later the fresh file reaches exactly 604800 seconds and goes. The live one, far
  // older, is still held by its window.
  sys_SetNowForTests(kBase + 1);
  usr_CleanFaxTempKey(key_);
  EXPECT_FALSE(Exists(fresh)) << "seven days old now";
  EXPECT_EQ(1u, Records(key_).size());
  WND_DestroyWindow(alive);
  usr_CleanFaxTempKey(key_);
  EXPECT_FALSE(Exists(live));
  // A key that does not exist must be passed over quietly.
  usr_CleanFaxTempKey(u"No\\Such\\Key");
}

TEST_F(FaxTempTest, CleaningDeletesOnlyRegularFilesInTheTemporaryFolder) {
  const std::string outside = File(dir_ + "/outside.tmp", kBase - 30 * 86400);
  const std::string target = File(dir_ + "/target.tmp", kBase - 30 * 86400);
  const std::string link = tmp_ + "/link.tmp";
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  const std::string sub = tmp_ + "/sub";
  ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
  const std::string nested = File(sub + "/nested.tmp", kBase - 30 * 86400);
  const std::string dotted = tmp_ + "/sub/../../outside.tmp";
  // Window 0 and instance 0 give the records no living owner, so only the file's place, kind and
  // name can save it.
  for (const std::string& p : {outside, link, nested, dotted})
    usr_RecordFaxTempFile(key_, DDD_Wide(p).c_str(), 0, 0);
  usr_CleanFaxTempKey(key_);
  EXPECT_TRUE(Records(key_).empty()) << "stale records go even when their files stay";
  EXPECT_TRUE(Exists(outside));
  EXPECT_TRUE(Exists(target));
  EXPECT_TRUE(Exists(link));
  EXPECT_TRUE(Exists(nested));
}

// Stale records name files of every kind; only the driver's own file in
// the private folder goes.
TEST_F(FaxTempTest, CleaningDeletesOnlyTheDriversOwnStaleFiles) {
  const int64_t stale = kBase - 30 * 86400;
  const std::string outside = File(base_ + "/QZF10.tmp", stale);
  // The link's target has a fitting name and a stale age, so a deletion that followed the link
  // would show up as a missing file.
  const std::string target = File(dir_ + "/QZF11.tmp", stale);
  const std::string link = tmp_ + "/QZF12.tmp";
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  const std::string others = File(tmp_ + "/QZF13.tmp", stale);
  // Only root may give a file to another user. In other runs the file stays the tester's own, and
  // its fate is not checked.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown(others.c_str(), as_user::kUserA, as_user::kUserA));
  }
  const std::string folder = tmp_ + "/QZF14.tmp";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  const std::string foreign = File(tmp_ + "/report.pdf", stale);
  // The one entry that meets every condition. It shows that the others stay because of their own
  // flaw and not because the cleaning deletes nothing.
  const std::string real = File(tmp_ + "/QZF15.tmp", stale);
  for (const std::string& p : {outside, link, others, folder, foreign, real})
    usr_RecordFaxTempFile(key_, DDD_Wide(p).c_str(), 0, 0);
  usr_CleanFaxTempKey(key_);
  EXPECT_TRUE(Records(key_).empty());
  EXPECT_TRUE(Exists(outside)) << "outside the private folder";
  EXPECT_TRUE(Exists(target) && Exists(link)) << "a link";
  if (root) {
    EXPECT_TRUE(Exists(others)) << "another owner's file";
  }
  EXPECT_TRUE(Exists(folder)) << "a folder";
  EXPECT_TRUE(Exists(foreign)) << "a name the driver does not make";
  EXPECT_FALSE(Exists(real)) << "the driver's own stale file";
}

// A private folder that others could reach is refused: the folder query
// fails and the cleaning deletes nothing.
TEST_F(FaxTempTest, APrivateFolderOthersCouldReachIsRefused) {
  const std::string elsewhere = base_ + "/elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
  // spoil is a printf format for a shell command with one or two places for the folder path. The
  // path is passed twice, and a format with one place ignores the second.
  const struct {
    const char* what;
    const char* spoil;
  } cases[] = {
      {"open to all", "chmod 0777 '%s'"},
      {"another owner", "chown 60001 '%s'"},
      {"a link", "rm -rf '%s' && ln -s elsewhere '%s'"},
  };
  for (const auto& c : cases) {
    if (std::string(c.what) == "another owner" && geteuid() != 0) continue;
    SCOPED_TRACE(c.what);
    std::system(("rm -rf '" + tmp_ + "'").c_str());
    // Asking for the folder makes it anew at the same path after the removal above, so each case
    // starts from a good one.
    ASSERT_EQ(tmp_, PrivateTempScope::Folder());
    const std::string file = File(tmp_ + "/QZF20.tmp", kBase - 30 * 86400);
    usr_RecordFaxTempFile(key_, DDD_Wide(file).c_str(), 0, 0);
    const std::string linked = elsewhere + "/QZF20.tmp";
    // A stale file of the same name waits in the other folder. In the link case the recorded path
    // leads to it, so it would be lost if the link were followed.
    File(linked, kBase - 30 * 86400);
    char command[1024];
    std::snprintf(command, sizeof command, c.spoil, tmp_.c_str(), tmp_.c_str());
    ASSERT_EQ(0, std::system(command));
    char16_t folder[512];
    EXPECT_FALSE(usr_GetFaxTempFolder(folder, 512));
    EXPECT_EQ("", PrivateTempScope::Folder());
    usr_CleanFaxTempKey(key_);
    EXPECT_TRUE(Exists(linked));
    // In the link case the command has already removed the folder together with this file.
    if (std::string(c.what) != "a link") {
      EXPECT_TRUE(Exists(file));
    }
    // Without a trailing slash, rm removes the link itself and leaves the folder it points to for
    // the next case.
    std::system(("rm -rf '" + tmp_ + "'").c_str());
  }
}

// Follows a whole job from key paths to record: the paths built for both variants, the refusals,
// the cleaning under the first key and the new record under the second.
TEST_F(FaxTempTest, CleanAndRecordUsesTheTopLevelWindowAndTheModelsKeys) {
  char16_t path0[kUsrPathChars];
  char16_t path1[kUsrPathChars];
  ASSERT_EQ(1, usr_GetDriverKeyPath(model_, 0, kFaxTempSuffix0, path0, kUsrPathChars));
  ASSERT_EQ(1, usr_GetDriverKeyPath(model_, 1, kFaxTempSuffix1, path1, kUsrPathChars));
  EXPECT_EQ("VorColour5200DirectFax\\TempFile", DDD_Narrow(path0));
  EXPECT_EQ("VorColour5200-BTempFile", DDD_Narrow(path1));
  EXPECT_EQ(0, usr_GetDriverKeyPath(model_, 2, nullptr, path0, kUsrPathChars));
  // Five characters cannot hold the name and its terminator, so the call fails and does not cut
  // the name.
  EXPECT_EQ(0, usr_GetDriverKeyPath(model_, 0, nullptr, path0, 5));
  EXPECT_EQ(0, usr_GetDriverKeyPath(nullptr, 0, nullptr, path0, kUsrPathChars));

  const std::string stale0 = File(tmp_ + "/QZF30.tmp", kBase - kFaxStaleSeconds);
  usr_RecordFaxTempFile(path0, DDD_Wide(stale0).c_str(), 0, 0);
  const HWND top = WND_CreateWindow(0, 0x600000);
  // page sits two levels below top, and both lower windows have instance 0x700000. A record with
  // 0x600000 proves that the climb reached top and read the instance there.
  const HWND page = WND_CreateWindow(WND_CreateWindow(top, 0x700000), 0x700000);
  const std::string job = File(tmp_ + "/QZF31.tmp", kBase);
  ASSERT_EQ(1, usr_CleanAndRecordFaxFile(model_, page, DDD_Wide(job).c_str(), nullptr));
  EXPECT_FALSE(Exists(stale0));
  EXPECT_TRUE(Records(path0).empty());
  const auto records = Records(path1);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(top, records[0].second.window);
  EXPECT_EQ(0x600000u, records[0].second.instance);
  WND_DestroyWindow(top);

  EXPECT_TRUE(usr_IsFaxInfoValue(u"DFaxInfo_"));
  // Eight characters, one short of the prefix: the comparison fails at the terminator. The next
  // name fails on case, which matters here, unlike in paths.
  EXPECT_FALSE(usr_IsFaxInfoValue(u"DFaxInfo"));
  EXPECT_FALSE(usr_IsFaxInfoValue(u"dfaxinfo_1"));
}

}  // namespace
