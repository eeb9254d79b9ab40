/*
 * Checks the registry calls end to end against a real SQLite store, with the StoreTest fixture
 * supplying a fresh database file for each test. A test creates or opens a key, writes values
 * through the handle and reads them back through the same calls, so type, size, order, error codes
 * and access rights are all compared with what went in. Where the stored form matters, Sql() runs
 * the sqlite3 tool on the same file, beside the connection of the calls under test. Handles are
 * closed within the test, while user id and connection are put back by the fixture.
 */
#include "platform/store/Registry.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/tests/StoreFixture.h"

namespace {

using RegistryTest = StoreTest;

// The extra character is the terminating null, which stays zero from the vector's fill because
// only the text itself is copied. For "hello" that makes (5 + 1) * 2 = 12 bytes, 10 of them
// copied.
std::vector<BYTE> Bytes(const std::u16string& s) {
  std::vector<BYTE> b((s.size() + 1) * 2, 0);
  std::memcpy(b.data(), s.data(), s.size() * 2);
  return b;
}

// A null name sets the key's default value, which is read back under the name u"".
LONG SetSz(HKEY k, const char16_t* name, const std::u16string& text) {
  auto b = Bytes(text);
  return RegSetValueExW(k, name, 0, REG_SZ, b.data(), static_cast<DWORD>(b.size()));
}

LONG SetDword(HKEY k, const char16_t* name, DWORD v) {
  return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

// Asks for index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS. Any other error fails the test and
// ends the loop too, since the loop has no other bound.
std::vector<std::u16string> SubKeys(HKEY k) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // In and out: the room in characters on entry, the length without the terminator on return. It
    // must be set afresh for each index, or a short name would leave too little room for the next,
    // longer one.
    DWORD n = 256;
    LONG r = RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (r == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    EXPECT_EQ(r, 0);
    if (r != 0) break;
    names.emplace_back(name, n);
  }
  return names;
}

// Same walk as SubKeys, over the values. The type and data pointers are null because just the
// names and their order are compared.
std::vector<std::u16string> ValueNames(HKEY k) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD n = 256;
    LONG r = RegEnumValueW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (r == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    EXPECT_EQ(r, 0);
    if (r != 0) break;
    names.emplace_back(name, n);
  }
  return names;
}

TEST_F(RegistryTest, KeysAreFoundWithoutRegardToCaseAndKeepTheirWrittenName) {
  HKEY k = 0;
  DWORD disp = 0;
  // One call makes the missing parents SOFTWARE and Vor as well. The accented last letter shows
  // that case folding reaches beyond ASCII, as the second call spells it in lower case.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vor\\Caf\u00c9", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, &disp),
            0);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\VOR\\caf\u00e9", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, &disp),
            0);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\vor", 0, KEY_READ, &k), 0);
  EXPECT_EQ(SubKeys(k), std::vector<std::u16string>{u"Caf\u00c9"});
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Other", 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // k still held the number of the handle closed above, so a zero here shows that a failed open
  // clears the result.
  EXPECT_EQ(k, 0u);
}

TEST_F(RegistryTest, ValuesOfEachTypeComeBackWithTheirTypeAndSize) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Vor\\Values", &k), 0);
  ASSERT_EQ(SetSz(k, u"Text", u"hello"), 0);
  ASSERT_EQ(SetDword(k, u"Number", 0x12345678), 0);
  const BYTE bin[3] = {0, 0xFF, 7};
  ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, bin, 3), 0);
  // The literal's own terminator serves as the closing null of the list: a, 0, b, c, 0, 0 is six
  // characters, hence the 12 bytes passed below.
  const char16_t multi[] = u"a\0bc\0";
  ASSERT_EQ(RegSetValueExW(k, u"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), 12), 0);
  ASSERT_EQ(SetSz(k, nullptr, u"default"), 0);

  // The expected bytes are the stored form: 0x12345678 comes back low byte first as 78 56 34 12.
  // Two of the names differ in case from those written, so the value lookup is checked for that
  // too.
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"text", REG_SZ, Bytes(u"hello")},
      {u"NUMBER", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {u"Blob", REG_BINARY, {0, 0xFF, 7}},
      {u"List", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
      {u"", REG_SZ, Bytes(u"default")},
  };
  for (const Case& c : cases) {
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.data.size());
    // One byte too few: the 12 bytes of "hello" are offered 11. The call must fail and still
    // report 12 through the same variable.
    DWORD small = size - 1;
    // No case's data begins with 0xEE, so an unchanged first byte proves the buffer was left
    // alone. The four spare bytes make the later successful call cut room down to the true size.
    std::vector<BYTE> buf(size + 4, 0xEE);
    EXPECT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, buf.data(), &small),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(small, size);
    EXPECT_EQ(buf[0], 0xEE);  // nothing is written on ERROR_MORE_DATA
    DWORD room = static_cast<DWORD>(buf.size());
    ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, buf.data(), &room), 0);
    EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + room), c.data);
  }
  // A REG_DWORD must be four bytes long, so three are refused at the write.
  EXPECT_EQ(RegSetValueExW(k, u"Short", 0, REG_DWORD, bin, 3), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
}

TEST_F(RegistryTest, EnumerationFollowsCreationOrderAndAReplacedValueKeepsItsPlace) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Order", &k), 0);
  // Each name is used for a subkey and for a value, so both lists are checked for creation order,
  // which here differs from alphabetical order.
  for (const char16_t* n : {u"zeta", u"Alpha", u"mid"}) {
    HKEY c = 0;
    ASSERT_EQ(RegCreateKeyW(k, n, &c), 0);
    RegCloseKey(c);
    ASSERT_EQ(SetDword(k, n, 1), 0);
  }
  // Matches "zeta" without regard to case and replaces its data. Place and written name stay, so
  // the lists below still begin with "zeta" and the count stays at 3.
  ASSERT_EQ(SetDword(k, u"ZETA", 2), 0);
  EXPECT_EQ(SubKeys(k), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
  EXPECT_EQ(ValueNames(k), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
  DWORD v = 0, size = 4;
  ASSERT_EQ(RegQueryValueExW(k, u"zeta", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), 0);
  EXPECT_EQ(v, 2u);

  DWORD subKeys = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                             &maxName, &maxData, nullptr, nullptr),
            0);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(values, 3u);
  // Lengths are in characters without the terminator: "Alpha" is the longest with 5. The data
  // maximum is in bytes, 4 for a DWORD.
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 4u);

  // Index 1 is "Alpha", which needs six characters with its terminator.
  char16_t name[3];
  DWORD n = 3;
  EXPECT_EQ(RegEnumKeyExW(k, 1, name, &n, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_MORE_DATA));
  RegCloseKey(k);
}

// The store keeps its statements prepared between calls: they must still
// see what another connection wrote (a schema change included) and must not
// outlive the connection they were made on.
TEST_F(RegistryTest, ReadsFollowOtherConnectionsAndAReopenedStore) {
  auto query = [](HKEY key, DWORD* v) {
    DWORD size = 4;
    return RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(v), &size);
  };
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Kept", &k), 0);
  ASSERT_EQ(SetDword(k, u"v", 1), 0);
  DWORD v = 0;
  ASSERT_EQ(query(k, &v), 0);
  EXPECT_EQ(v, 1u);
  // Runs in another process while k stays open. The new table changes the schema under the
  // prepared statements, and X'07000000' is the number 7 with its low byte first.
  Sql("CREATE TABLE extra(x); UPDATE vals SET data=X'07000000' WHERE lname='v';");
  ASSERT_EQ(query(k, &v), 0);
  EXPECT_EQ(v, 7u);
  RegCloseKey(k);

  // The reset comes before the files are removed, because on Linux a connection still open would
  // go on using the deleted file. The -wal and -shm files belong to the database and go with it.
  STO_Reset();
  std::system(("rm -f '" + db_ + "' '" + db_ + "-wal' '" + db_ + "-shm'").c_str());
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Kept", &k), 0);
  // The new file has the key but no value yet. A statement left over from the old connection could
  // still answer 7.
  EXPECT_EQ(query(k, &v), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(SetDword(k, u"v", 3), 0);
  ASSERT_EQ(query(k, &v), 0);
  EXPECT_EQ(v, 3u);
  RegCloseKey(k);
}

TEST_F(RegistryTest, AKeyIsDeletedOnlyWhenItHasNoSubKeys) {
  HKEY k = 0, leaf = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Tree\\Branch\\Leaf", &leaf), 0);
  ASSERT_EQ(SetDword(leaf, u"v", 1), 0);
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"Tree", &k), 0);
  EXPECT_EQ(RegDeleteKeyW(k, u"Branch"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteKeyW(k, u"branch\\LEAF"), 0);
  // The handle outlives its key: it stays a known handle but answers ERROR_KEY_DELETED, unlike the
  // closed handle at the end, which is invalid.
  EXPECT_EQ(SetDword(leaf, u"v", 2), static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(RegDeleteKeyW(k, u"Branch\\Leaf"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteKeyW(k, u"Branch"), 0);
  EXPECT_EQ(RegDeleteKeyW(k, nullptr), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Sql("SELECT count(*) FROM vals;"), "0\n");  // the leaf's value went with it
  RegCloseKey(leaf);
  RegCloseKey(k);
  EXPECT_EQ(RegCloseKey(k), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryTest, CurrentUserIsASeparateTreeForEachUser) {
  HKEY k = 0;
  // The id picks the tree that HKEY_CURRENT_USER stands for. It applies to the calls that follow,
  // and the fixture sets it back to -1 after the test.
  STO_SetUserId(1000);
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Vor", &k), 0);
  ASSERT_EQ(SetDword(k, u"Mine", 1), 0);
  RegCloseKey(k);
  STO_SetUserId(1001);
  EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Vor", &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  STO_SetUserId(1000);
  ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Vor", &k), 0);
  EXPECT_EQ(RegQueryValueExW(k, u"Mine", nullptr, nullptr, nullptr, nullptr), 0);
  RegCloseKey(k);
}

TEST_F(RegistryTest, AHandleRefusesWhatItWasNotOpenedFor) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Rights", &k), 0);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Rights", 0, KEY_READ, &k), 0);
  EXPECT_EQ(SetDword(k, u"x", 1), static_cast<LONG>(ERROR_ACCESS_DENIED));
  HKEY c = 0;
  EXPECT_EQ(RegCreateKeyExW(k, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &c, nullptr),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  RegCloseKey(k);
  // Rights belong to the handle and not to the key: the write refused a moment ago now works, and
  // reading is refused even for the value just written.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Rights", 0, KEY_SET_VALUE, &k), 0);
  EXPECT_EQ(SetDword(k, u"x", 1), 0);
  EXPECT_EQ(RegQueryValueExW(k, u"x", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  RegCloseKey(k);
}

TEST_F(RegistryTest, AnsiFormsConvertThroughTheAnsiCodePage) {
  // The same character sequence is tried as one byte per character and as a double-byte code: in
  // page 932 the bytes 93 FA are the single character U+65E5.
  for (UINT page : {1252u, 932u}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(CP_SetAnsiCodePage(page));
    const std::string name = page == 932 ? "\x93\xfa" : "Caf\xe9";
    const std::u16string wide = page == 932 ? u"\u65e5" : u"Caf\u00e9";
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("Ansi\\" + name).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              0);
    ASSERT_EQ(RegSetValueExA(k, name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(name.c_str()),
                             static_cast<DWORD>(name.size() + 1)),
              0);
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, (u"Ansi\\" + wide).c_str(), &k), 0);
    char16_t w[16] = {};
    DWORD size = sizeof w;
    ASSERT_EQ(RegQueryValueExW(k, wide.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(w), &size), 0);
    EXPECT_EQ(std::u16string(w), wide);
    char a[16] = {};
    // Sizes in the ANSI form count bytes of the code page: 2 + 1 = 3 for page 932 and 4 + 1 = 5
    // for page 1252, not the UTF-16 size held in the store.
    size = sizeof a;
    ASSERT_EQ(RegQueryValueExA(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(a), &size), 0);
    EXPECT_EQ(size, name.size() + 1);
    EXPECT_EQ(std::string(a), name);
    RegCloseKey(k);
  }
  CP_SetAnsiCodePage(0);
  // An ANSI text whose bytes the page does not define is refused, not stored.
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Ansi", &k), 0);
  EXPECT_EQ(RegSetValueExA(k, "bad", 0, REG_SZ, reinterpret_cast<const BYTE*>("\x81"), 2),
            static_cast<LONG>(ERROR_NO_UNICODE_TRANSLATION));
  RegCloseKey(k);
}

TEST_F(RegistryTest, TheCommandLineToolReadsBackWhatTheCallsWrote) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vor", &k), 0);
  ASSERT_EQ(SetDword(k, u"WriteCheck", 0x01020304), 0);
  ASSERT_EQ(SetSz(k, u"Name", u"Vor"), 0);
  RegCloseKey(k);
  // Pins the stored form: type 4 is REG_DWORD with its low byte first, type 1 is REG_SZ in UTF-16
  // with the terminator included. Ordering by id gives the order of writing.
  EXPECT_EQ(Sql("SELECT k.name, v.name, v.type, hex(v.data) FROM vals v JOIN keys k ON k.id=v.key"
                " ORDER BY v.id;"),
            "Vor|WriteCheck|4|04030201\nVor|Name|1|56006F0072000000\n");
  // Write-ahead logging is recorded in the database file, so the tool's own connection sees the
  // mode the store chose.
  EXPECT_EQ(Sql("PRAGMA journal_mode;"), "wal\n");
}

}  // namespace
