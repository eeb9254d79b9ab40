/*
 * Checks the profile calls against fixture files written by hand and against files the tests make
 * themselves. The plain tests read the fixtures for lookup rules, lists, cutting and encodings.
 * The ProfileFile tests start without a file in a fresh folder, write through the call under test
 * and compare the raw bytes, so that line ends and encoding are checked and not just what the
 * reader makes of them. The last ones put links, a pipe, a device and an oversized file in the way
 * and check that other files stay untouched.
 */
#include "platform/profile/Profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/tests/AsUser.h"

namespace {

std::u16string Wide(const std::string& s) {
  std::u16string w;
  CP_Utf8ToUtf16(s, &w);
  return w;
}

std::u16string Fixture(const char* name) { return Wide(std::string(PROFILE_FIXTURES) + "/" + name); }

std::u16string Read(const std::u16string& file, const char16_t* section, const char16_t* key,
                    const char16_t* def = u"<none>") {
  char16_t buffer[256] = {};
  const DWORD n = GetPrivateProfileStringW(section, key, def, buffer, 256, file.c_str());
  // The result must be the length without the terminator; the buffer is meant to be large enough
  // that nothing is cut.
  EXPECT_EQ(n, CP_WideLength(buffer));
  return buffer;
}

// A zero-separated list as its items.
std::vector<std::u16string> Items(const char16_t* list, DWORD n) {
  std::vector<std::u16string> items;
  std::u16string cur;
  // An item is added only when its zero is reached, so n has to cover the last item's zero. A
  // complete list's result does; a cut list's result is one short of it, so the cutting tests pass
  // one more.
  for (DWORD i = 0; i < n; ++i) {
    if (list[i] == 0) {
      items.push_back(cur);
      cur.clear();
    } else {
      cur += list[i];
    }
  }
  return items;
}

// Gives "" for a file that cannot be opened, which also serves as a test for absence. Links are
// followed, so a link shows the content of its target.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so a link is judged as itself and not by its target. A failure gives 07777, a mode
// that no test expects.
mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Gives each test its own folder and the path of an x.ini in it that does not exist yet, so the
// first write has to create it.
class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vorprofile_XXXXXX";
    // mkdtemp replaces the X characters in place, hence the writable string; the path is taken
    // over only afterwards.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    path_ = dir_ + "/x.ini";
    file_ = Wide(path_);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Bytes() const { return Slurp(path_); }
  std::string dir_, path_;
  std::u16string file_;
};

TEST(Profile, ReadsTheHandWrittenFileByThePlatformsRules) {
  const std::u16string f = Fixture("plain.ini");
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* expected;
  } cases[] = {
      {u"main", u"NAME", u"First Value"},       // case, blanks, first of duplicates
      {u"Main", u"Quoted", u"  spaced  "},      // quotes removed, inner blanks kept
      {u"Main", u"Single", u"x"},
      {u"Main", u"Half", u"\"open"},            // unmatched quote stays
      {u"Main", u"Empty", u""},
      {u"Main", u"NoEquals", u""},
      {u"Main", u"; key", u"<none>"},           // comments are no keys
      {u"Main", u"Later", u"<none>"},           // only the first [MAIN] counts
      {u"OTHER", u"key", u"other1"},
      {u"Spaced Section", u"k", u"v"},
      {u"missing", u"k", u"<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key, c.key + CP_WideLength(c.key)));
    // The trace above names the key, since the cases share this one line.
    EXPECT_EQ(Read(f, c.section, c.key), c.expected);
  }
  // A missing file gives the default, with its trailing blanks dropped.
  EXPECT_EQ(Read(Fixture("absent.ini"), u"Main", u"Name", u"dflt   "), u"dflt");
  EXPECT_EQ(Read(f, u"Main", u"Nope", nullptr), u"");
  // The value is "other1", which does not start with a digit, so the default 7 comes back.
  EXPECT_EQ(GetPrivateProfileIntW(u"other", u"key", 7, f.c_str()), 7u);
}

TEST(Profile, ListsSectionsKeysAndLines) {
  const std::u16string f = Fixture("plain.ini");
  char16_t buffer[256];
  DWORD n = GetPrivateProfileSectionNamesW(buffer, 256, f.c_str());
  // "MAIN" is listed beside "Main" although a lookup by either name ends at the first of them.
  EXPECT_EQ(Items(buffer, n), (std::vector<std::u16string>{u"Main", u"other", u"MAIN", u"Spaced Section"}));
  EXPECT_EQ(buffer[n], 0);
  n = GetPrivateProfileStringW(u"main", nullptr, nullptr, buffer, 256, f.c_str());
  // Both spellings of the repeated key are listed; the comment line is not.
  EXPECT_EQ(Items(buffer, n), (std::vector<std::u16string>{u"Name", u"name", u"Quoted", u"Single", u"Half", u"Empty",
                                                            u"NoEquals"}));
  n = GetPrivateProfileSectionW(u"MAIN", buffer, 256, f.c_str());
  // Quotes remain in a section's lines, and a line without "=" comes back without one.
  EXPECT_EQ(Items(buffer, n), (std::vector<std::u16string>{u"Name=First Value", u"name=second",
                                                            u"Quoted=\"  spaced  \"", u"Single='x'", u"Half=\"open",
                                                            u"Empty=", u"NoEquals"}));
  EXPECT_EQ(buffer[n], 0);
  // A missing section is an empty list: length 0 and a zero at the start.
  EXPECT_EQ(GetPrivateProfileSectionW(u"missing", buffer, 256, f.c_str()), 0u);
  EXPECT_EQ(buffer[0], 0);
}

TEST(Profile, CutsToSizeLessOneForValuesAndLessTwoForLists) {
  const std::u16string f = Fixture("plain.ini");
  char16_t buffer[32];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Name", u"", buffer, 6, f.c_str()), 5u);
  EXPECT_EQ(std::u16string(buffer), u"First");
  // The filler must survive behind the given size: 5 characters and the zero use indexes 0 to 5.
  EXPECT_EQ(buffer[6], u'#');
  // "First Value" is 11 characters: it just fits into 12.
  EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Name", u"", buffer, 12, f.c_str()), 11u);

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // "Main\0other\0..." cut inside "other".
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 9, f.c_str()), 7u);
  // "Main" and its zero take 5 places, two of the 9 are kept for the closing zeros, so 2
  // characters of "other" remain. The zeros are at 7 and 8.
  EXPECT_EQ(Items(buffer, 8), (std::vector<std::u16string>{u"Main", u"ot"}));
  EXPECT_EQ(buffer[8], 0);
  EXPECT_EQ(buffer[9], u'#');
  // "Main\0other\0" fills 11 of 12: the next name does not fit at all.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The result is size - 2, so 10, although 11 places were already filled; the zeros are at 10 and
  // 11.
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 12, f.c_str()), 10u);
  EXPECT_EQ(Items(buffer, 11), (std::vector<std::u16string>{u"Main", u"other"}));
  EXPECT_EQ(buffer[11], 0);
  EXPECT_EQ(buffer[12], u'#');
  // Here the very first item is too long: "Name=First Value" has 16 characters and 8 are kept.
  EXPECT_EQ(GetPrivateProfileSectionW(u"Main", buffer, 10, f.c_str()), 8u);
  EXPECT_EQ(buffer[8], 0);
  EXPECT_EQ(buffer[9], 0);
  // With size 0 there is no room even for a terminator.
  EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Name", u"", buffer, 0, f.c_str()), 0u);
}

TEST(Profile, ReadsUtf16WithItsMarkAndTheAnsiPage) {
  EXPECT_EQ(Read(Fixture("wide.ini"), u"GRÖSSE", u"x"), u"<none>");  // no folding of ß
  // Ö and ü differ in case between file and request, so this passes only if folding goes beyond
  // ASCII.
  EXPECT_EQ(Read(Fixture("wide.ini"), u"größe", u"SCHLÜSSEL"), u"Wert €");
  EXPECT_EQ(Read(Fixture("wide.ini"), u"second", u"a"), u"1");
  // A file without the mark is decoded by the current ANSI page, so the page is fixed for this
  // fixture and set back at the end.
  ASSERT_TRUE(CP_SetAnsiCodePage(1252));
  EXPECT_EQ(Read(Fixture("ansi.ini"), u"CAFÉ", u"kéy"), u"valéur");
  CP_SetAnsiCodePage(0);
}

TEST_F(ProfileFile, WritesAddsReplacesAndDeletes) {
  EXPECT_EQ(1, WritePrivateProfileStringW(u"One", u"a", u"1", file_.c_str()));
  EXPECT_EQ(1, WritePrivateProfileStringW(u"Two", u"b", u"2", file_.c_str()));
  EXPECT_EQ(1, WritePrivateProfileStringW(u"ONE", u"c", u"3", file_.c_str()));
  EXPECT_EQ(1, WritePrivateProfileStringW(u"one", u"A", u"replaced", file_.c_str()));
  // "ONE" and "one" found the existing section, whose header keeps its first spelling. The key c
  // went in before [Two], and a=1 was replaced in place, taking the new spelling "A".
  EXPECT_EQ(Bytes(), "[One]\r\nA=replaced\r\nc=3\r\n[Two]\r\nb=2\r\n");
  EXPECT_EQ(1, WritePrivateProfileStringW(u"One", u"c", nullptr, file_.c_str()));
  EXPECT_EQ(1, WritePrivateProfileStringW(u"two", nullptr, nullptr, file_.c_str()));
  // Deleting the section removed its header together with its key.
  EXPECT_EQ(Bytes(), "[One]\r\nA=replaced\r\n");
  EXPECT_EQ(0, WritePrivateProfileStringW(nullptr, u"a", u"1", file_.c_str()));
  // The folder does not exist, so no file can be created in it.
  EXPECT_EQ(0, WritePrivateProfileStringW(u"One", u"a", u"1", u"/nonexistent-dir/x.ini"));
}

TEST_F(ProfileFile, KeepsTheFilesEncodingAndFallsBackToUtf16) {
  ASSERT_TRUE(CP_SetAnsiCodePage(1252));
  EXPECT_EQ(1, WritePrivateProfileStringW(u"S", u"k", u"é", file_.c_str()));
  // In page 1252 é is the single byte E9.
  EXPECT_EQ(Bytes(), "[S]\r\nk=\xe9\r\n");
  // A text the page cannot hold turns the file into UTF-16.
  EXPECT_EQ(1, WritePrivateProfileStringW(u"S", u"w", u"Ж", file_.c_str()));
  const std::string bytes = Bytes();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // The older value must survive the change of encoding, not just the new one.
  EXPECT_EQ(Read(file_, u"s", u"K"), u"é");
  EXPECT_EQ(Read(file_, u"s", u"w"), u"Ж");
  // It stays UTF-16 when only page characters follow.
  EXPECT_EQ(1, WritePrivateProfileStringW(u"S", u"x", u"y", file_.c_str()));
  EXPECT_EQ(Bytes().substr(0, 2), "\xFF\xFE");
  CP_SetAnsiCodePage(0);
}

// A file made with nothing but the mark is written as UTF-16LE from the
// first key on, lines ended by CR LF.
TEST_F(ProfileFile, AFileOfTheMarkAloneIsWrittenAsUtf16) {
  {
    // Two bytes are enough to be recognised as UTF-16LE, with no text after them.
    std::ofstream out(path_, std::ios::binary);
    out << "\xFF\xFE";
  }
  EXPECT_EQ(1, WritePrivateProfileStringW(u"H", u"k", u"v", file_.c_str()));
  const std::string ascii = "[H]\r\nk=v\r\n";
  std::string expected = "\xFF\xFE";
  // For ASCII characters UTF-16LE is the same byte followed by a zero byte.
  for (char c : ascii) {
    expected += c;
    expected += '\0';
  }
  EXPECT_EQ(Bytes(), expected);
}

// A new file is the user's alone; one that was there keeps its mode.
TEST_F(ProfileFile, ANewFileIsPrivateAndAReplacedOneKeepsItsMode) {
  ::umask(022);
  ASSERT_EQ(1, WritePrivateProfileStringW(u"S", u"k", u"1", file_.c_str()));
  // The umask of 022 would allow 0644, so 0600 shows that the mode is asked for explicitly.
  EXPECT_EQ(Mode(path_), 0600u);
  ASSERT_EQ(0, ::chmod(path_.c_str(), 0640));
  ASSERT_EQ(1, WritePrivateProfileStringW(u"S", u"k", u"2", file_.c_str()));
  EXPECT_EQ(Mode(path_), 0640u);
  EXPECT_EQ(Bytes(), "[S]\r\nk=2\r\n");
  EXPECT_EQ(Slurp(path_ + ".tmp"), "") << "no fixed temporary name";
  // Renaming over a file needs rights on the folder, not on the file, so the refusal has to come
  // from a check of the file itself.
  ASSERT_EQ(0, ::chmod(path_.c_str(), 0440));
  EXPECT_EQ(0, WritePrivateProfileStringW(u"S", u"k", u"3", file_.c_str())) << "a read-only file stays as it is";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Bytes(), "[S]\r\nk=2\r\n");
}

// Nothing planted under the file's name, or under the name a writer once
// used for its temporary, is written through or read without end.
TEST_F(ProfileFile, NothingPlantedIsWrittenThroughOrReadForEver) {
  const std::string victim = dir_ + "/victim";
  std::ofstream(victim) << "precious";
  // A writer with a fixed temporary name would open this link and overwrite the victim.
  ASSERT_EQ(0, ::symlink(victim.c_str(), (path_ + ".tmp").c_str()));
  ASSERT_EQ(1, WritePrivateProfileStringW(u"S", u"k", u"v", file_.c_str()));
  EXPECT_EQ(Slurp(victim), "precious");
  ASSERT_EQ(0, ::unlink(path_.c_str()));
  ASSERT_EQ(0, ::symlink(victim.c_str(), path_.c_str()));
  // Loading follows the link and can read the victim, so the refusal belongs to the save.
  EXPECT_EQ(0, WritePrivateProfileStringW(u"S", u"k", u"v", file_.c_str())) << "the export itself is a link";
  EXPECT_EQ(Slurp(victim), "precious");

  const std::string fifo = dir_ + "/fifo.ini";
  // Opening a pipe that has no writer normally blocks, so a reader that lacks the check would hang
  // here.
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  struct Case {
    std::string path;
    uint32_t error;
  } cases[] = {{fifo, ERROR_ACCESS_DENIED}, {"/dev/zero", ERROR_ACCESS_DENIED}, {dir_, ERROR_ACCESS_DENIED}};
  for (const Case& c : cases) {
    // Cleared for each case, so that an error left by the one before cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(Read(Wide(c.path), u"S", u"k"), u"<none>") << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
    EXPECT_EQ(0, WritePrivateProfileStringW(u"S", u"k", u"v", Wide(c.path).c_str())) << c.path;
  }
  // A file too large to be a profile is refused before it is read.
  const std::string big = dir_ + "/big.ini";
  {
    std::ofstream out(big);
    // The file starts with a valid section and key, so a reader that parsed only its beginning
    // would answer "v" and fail the test.
    out << "[S]\r\nk=v\r\n";
  }
  // Extends the file to 64 MiB, over the 8 MiB limit, without writing the data.
  ASSERT_EQ(0, ::truncate(big.c_str(), 64 << 20));
  SetLastError(0);
  EXPECT_EQ(Read(Wide(big), u"S", u"k"), u"<none>");
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
}

// In a folder both users may write, the second user's links at the export's
// name and at its old temporary name reach neither the first user's file
// nor the export: the export is the first user's own, 0600.
TEST_F(ProfileFile, AnotherUsersLinksInASharedFolderAreNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  using as_user::kUserA;
  using as_user::kUserB;
  // Everybody may create entries, but the sticky bit lets a user remove or rename only his own, as
  // in a shared temporary folder.
  ASSERT_EQ(0, ::chmod(dir_.c_str(), 01777));
  const std::string own = dir_ + "/a-own.ini", exported = dir_ + "/shared.ini";
  ASSERT_EQ(0, as_user::Run(kUserA, [own] {
              std::ofstream(own) << "[Mine]\r\nkeep=1\r\n";
              return ::chmod(own.c_str(), 0600);
            }));
  // The second user plants both links to the first user's private file, one at each name.
  ASSERT_EQ(0, as_user::Run(kUserB, [own, exported] {
              return ::symlink(own.c_str(), (exported + ".tmp").c_str()) == 0 &&
                             ::symlink(own.c_str(), exported.c_str()) == 0
                         ? 0
                         : 1;
            }));
  EXPECT_EQ(0, as_user::Run(kUserA, [exported] {
              // The error is read inside the same callback, right after the write has failed.
              return WritePrivateProfileStringW(u"S", u"k", u"v", Wide(exported).c_str()) == 0 &&
                             GetLastError() == ERROR_ACCESS_DENIED
                         ? 0
                         : 1;
            })) << "a link at the export's name is refused";
  EXPECT_EQ(Slurp(own), "[Mine]\r\nkeep=1\r\n");
  // Only the link at the export's name goes; the one at the temporary name stays in place for the
  // next write.
  ASSERT_EQ(0, ::unlink(exported.c_str()));
  EXPECT_EQ(0, as_user::Run(kUserA, [exported] {
              return WritePrivateProfileStringW(u"S", u"k", u"v", Wide(exported).c_str()) == 1 ? 0 : 1;
            }));
  EXPECT_EQ(Slurp(own), "[Mine]\r\nkeep=1\r\n");
  struct stat st {};
  // lstat again, so a link left at this name would fail the regular-file check below.
  ASSERT_EQ(0, ::lstat(exported.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, kUserA);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Slurp(exported), "[S]\r\nk=v\r\n");
}

}  // namespace
