// The printer identity against the MD5 test suite and md5sum, and the
// per-user record through its layouts and write modes.
#include "settings/store/USR_Store.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/tests/AsUser.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/SYS_Md5.h"
#include "settings/store/tests/StoreTestSupport.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Writes the text as little-endian UTF-16, byte by byte, so the offset need not be aligned. No
// terminator is written: the bytes after the text must already be zero, or the old contents run on
// behind it.
void Put(uint8_t* record, size_t at, const char16_t* text) {
  for (size_t i = 0; text[i] != 0; ++i) {
    record[at + 2 * i] = static_cast<uint8_t>(text[i]);
    record[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

std::string HexOf(const uint8_t* d, size_t n) {
  return Hex(std::vector<uint8_t>(d, d + n));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Gets a reference digest from the system's md5sum, so that the digest code is not checked against
// itself. Any failure gives an empty string, which equals no digest and so fails the comparison.
std::string Md5sum(const std::string& dir, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/md5.bin";
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before md5sum reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  std::string out;
  FILE* p = popen(("md5sum '" + path + "'").c_str(), "r");
  char buf[64] = {};
  // The digest is the first 32 characters of the output; the file name after it is ignored.
  if (p != nullptr && fread(buf, 1, 32, p) == 32) out.assign(buf, 32);
  if (p != nullptr) pclose(p);
  return out;
}

TEST(Md5, Rfc1321SuiteAndMd5sum) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    uint8_t d[16];
    sys_Md5(c.text, std::strlen(c.text), d);
    EXPECT_EQ(c.digest, Lower(HexOf(d, 16))) << c.text;
  }
  char tmpl[] = "/tmp/md5_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // These lengths lie around the 64-byte block. With 55 bytes the padding byte and the eight-byte
  // length just fit (55 + 1 + 8 = 64); with 56 they need a second block.
  for (size_t n : {55u, 56u, 63u, 64u, 65u, 1000u}) {
    const std::vector<uint8_t> data = Pattern(n, static_cast<uint32_t>(n));
    // In pieces, so the block joining is checked too.
    SYS_MD5 md5;
    sys_Md5Init(&md5);
    // Pieces of seven bytes do not divide a block evenly, so some updates cross a block boundary.
    // The minimum shortens the last piece: 55 bytes are seven pieces of seven and one of six.
    for (size_t at = 0; at < n; at += 7) sys_Md5Update(&md5, data.data() + at, std::min<size_t>(7, n - at));
    uint8_t d[16];
    sys_Md5Final(&md5, d);
    EXPECT_EQ(Md5sum(dir, data), Lower(HexOf(d, 16))) << n;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Tests here may fix the clock through sys_SetNowForTests; TearDown sets it back to 0 so that no
// later test inherits the fixed time.
class UserStoreTest : public PrinterStoreTest {
 protected:
  void TearDown() override {
    sys_SetNowForTests(0);
    PrinterStoreTest::TearDown();
  }
  // Reads a little-endian word from bytes, without needing an aligned address.
  static uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
};

TEST_F(UserStoreTest, IdentityIsTheDigestOfTimeAndName) {
  sys_SetNowForTests(0x1234567890LL);
  uint8_t identity[16];
  ASSERT_EQ(1, usr_MakePrinterIdentity(printer_, identity));
  std::vector<uint8_t> bytes = {0x90, 0x78, 0x56, 0x34};  // the low 32 bits of the time
  // The name enters the digest as UTF-16 with the low byte first and no terminator, so "Colour"
  // adds 12 bytes to the four of the time.
  for (char c : std::string("Colour")) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
  }
  EXPECT_EQ(Md5sum(dir_, bytes), Lower(HexOf(identity, 16)));

  char16_t path[kUsrPathChars];
  ASSERT_EQ(1, usr_MakeUserKeyPath(path, kUsrPathChars, u"Family", identity, u"Stamps"));
  // The digest follows the family name directly, as 32 upper-case digits, and a backslash stands
  // only before the subkey.
  EXPECT_EQ("Family" + HexOf(identity, 16) + "\\Stamps", DDD_Narrow(path));
  // "Family" and 32 digits already need 38 characters and a terminator. With room for 20 the call
  // must fail, since a shortened path would name a different key.
  EXPECT_EQ(0, usr_MakeUserKeyPath(path, 20, u"Family", identity, nullptr)) << "no cut path";
}

TEST_F(UserStoreTest, ReadsNeverMakeAnIdentityAndRenamingKeepsTheKey) {
  uint8_t record[kUserSettingInfoSize];
  // The filler shows that the defaults really are written by the read and were not in the buffer
  // by chance.
  std::memset(record, 0xEE, sizeof record);
  ASSERT_EQ(1, usr_ReadUserSettingInfo(printer_, model_, record, 0, 1));
  EXPECT_EQ(1u, record[628]) << "defaults";
  EXPECT_EQ("User Settings", DDD_Narrow(reinterpret_cast<char16_t*>(record + 432)));
  // The read above succeeded with defaults, yet it must leave no user record, no identity and no
  // PRNID value behind.
  EXPECT_EQ(0, usr_HasUserSettingInfo(printer_, model_));
  uint8_t identity[16];
  EXPECT_EQ(0, usr_GetPrinterIdentity(printer_, identity));
  EXPECT_EQ("0\n", Sql("SELECT count(*) FROM vals WHERE name='PRNID';"));

  // The first word of the record is its layout number, low byte first.
  record[0] = 3;
  record[1] = 0;
  Put(record, 74, u"Job owner");
  // Writing is the step that creates the identity, and with it the user's key whose name carries
  // the identity's digits.
  ASSERT_EQ(1, usr_WriteUserSettingInfo(printer_, model_, record, 0));
  ASSERT_EQ(1, usr_GetPrinterIdentity(printer_, identity));
  EXPECT_EQ(1, usr_HasUserSettingInfo(printer_, model_));
  const std::string key = "VorColour5200-B" + HexOf(identity, 16);
  EXPECT_EQ("1\n", Sql("SELECT count(*) FROM keys WHERE name='" + key + "';"));

  Close();
  // The name is changed directly in the database, together with its lower-case copy. The handle is
  // closed before and STO_Reset called after, so that Open starts from the changed row.
  Sql("UPDATE printers SET name='Renamed', lname='renamed';");
  STO_Reset();
  Open(u"Renamed");
  uint8_t again[16];
  ASSERT_EQ(1, usr_GetPrinterIdentity(printer_, again));
  // The printer's name went into the digest when the identity was made, but the stored identity is
  // used from then on. If it were computed again after a rename, the key would change and the
  // user's settings would seem lost.
  EXPECT_EQ(0, std::memcmp(identity, again, 16));
  uint8_t back[kUserSettingInfoSize];
  ASSERT_EQ(1, usr_ReadUserSettingInfo(printer_, model_, back, 0, 0));
  EXPECT_EQ("Job owner", DDD_Narrow(reinterpret_cast<char16_t*>(back + 74)));
  uint8_t other[16] = {1};
  // The call reports success although it keeps the old identity, so its result does not tell a
  // caller whether the value was taken.
  EXPECT_EQ(1, usr_SetPrinterIdentity(printer_, other));
  ASSERT_EQ(1, usr_GetPrinterIdentity(printer_, again));
  EXPECT_EQ(0, std::memcmp(identity, again, 16)) << "an identity is never replaced";
}

TEST_F(UserStoreTest, OlderLayoutsAreUpgraded) {
  std::vector<uint8_t> layout1(484, 0);
  layout1[0] = 1;
  const struct {
    // Where each piece of layout 1 goes in the current record. The pieces cover bytes 72 to 483
    // without a gap (72 + 66 = 138, 138 + 26 = 164 and so on); the first two land from 432 on and
    // the other four from 74 on.
    size_t from, size, to;
  } moves[] = {{72, 66, 432}, {138, 26, 498}, {164, 50, 74}, {214, 10, 124}, {224, 2, 134}, {226, 258, 136}};
  // Each source byte holds the low eight bits of the offset it should arrive at, so a misplaced
  // byte shows by its value. Byte 72, for example, goes to 432 and holds 432 - 256 = 176.
  for (const auto& m : moves)
    for (size_t i = 0; i < m.size; ++i) layout1[m.from + i] = static_cast<uint8_t>(m.to + i);
  for (int flag : {0, 1}) {
    uint8_t record[kUserSettingInfoSize] = {};
    ASSERT_EQ(1, usr_UpgradeUserSettingInfo(layout1.data(), layout1.size(), record, flag));
    for (const auto& m : moves)
      for (size_t i = 0; i < m.size; ++i) ASSERT_EQ(static_cast<uint8_t>(m.to + i), record[m.to + i]) << m.to;
    // The flag decides whether the word at 640, which layout 1 does not supply, is set to 7 or
    // left as it was.
    EXPECT_EQ(flag != 0 ? 7 : 0, U16(record + 640));
  }
  uint8_t record[kUserSettingInfoSize] = {};
  EXPECT_EQ(0, usr_UpgradeUserSettingInfo(layout1.data(), 400, record, 1)) << "shorter than its layout";
  // Every byte after the layout number is 0x44, so a single byte copied from this record would be
  // noticed. It is stored with usr_WriteSettingValue, which takes the raw bytes, to put a layout
  // in place that the reader does not know.
  std::vector<uint8_t> layout4(980, 0x44);
  layout4[0] = 4;
  layout4[1] = 0;
  ASSERT_EQ(1, usr_WriteSettingValue(printer_, model_, layout4.data(), 980, REG_BINARY, nullptr, u"UserSettingInfo"));
  std::memset(record, 0, sizeof record);
  // The read still reports success: the caller gets a usable record of defaults, and nothing of
  // the stored one, as the zero at 700 shows.
  ASSERT_EQ(1, usr_ReadUserSettingInfo(printer_, model_, record, 0, 1));
  EXPECT_EQ(1u, record[628]) << "an unknown layout leaves the defaults";
  EXPECT_EQ(0, record[700]);
}

TEST_F(UserStoreTest, WriteModesKeepTheStoredSections) {
  uint8_t stored[kUserSettingInfoSize] = {};
  stored[0] = 3;
  Put(stored, 74, u"Stored A");
  Put(stored, 432, u"Stored B");
  // Mode 0 stores both sections as given, section A from 74 and section B from 432, and is the
  // starting point for the partial writes below.
  ASSERT_EQ(1, usr_WriteUserSettingInfo(printer_, model_, stored, 0));
  uint8_t fresh[kUserSettingInfoSize] = {};
  fresh[0] = 3;
  fresh[72] = 0x62;
  fresh[73] = 0x01;  // 354
  fresh[428] = 0x24;
  fresh[429] = 0x02;  // 548
  Put(fresh, 74, u"New A");
  Put(fresh, 432, u"New B");
  // Mode 2 takes section A from the new record and keeps the stored section B.
  ASSERT_EQ(1, usr_WriteUserSettingInfo(printer_, model_, fresh, 2));
  uint8_t back[kUserSettingInfoSize];
  ASSERT_EQ(1, usr_ReadUserSettingInfo(printer_, model_, back, 0, 0));
  EXPECT_EQ("New A", DDD_Narrow(reinterpret_cast<char16_t*>(back + 74)));
  EXPECT_EQ("Stored B", DDD_Narrow(reinterpret_cast<char16_t*>(back + 432)));
  // Mode 1 is the reverse: section B is taken from the new record and section A stays as stored.
  ASSERT_EQ(1, usr_WriteUserSettingInfo(printer_, model_, fresh, 1));
  ASSERT_EQ(1, usr_ReadUserSettingInfo(printer_, model_, back, 0, 0));
  EXPECT_EQ("New A", DDD_Narrow(reinterpret_cast<char16_t*>(back + 74))) << "section A as stored before";
  EXPECT_EQ("New B", DDD_Narrow(reinterpret_cast<char16_t*>(back + 432)));

  // The printer's shared record never supplies the user's names.
  ASSERT_EQ(1, usr_WriteUserSettingInfo(printer_, model_, stored, 3));
  // Mode 3 addresses the printer's shared record. Section A comes back as written, but section B
  // holds the default "User Settings" although "Stored B" was passed in.
  ASSERT_EQ(1, usr_ReadUserSettingInfo(printer_, model_, back, 3, 0));
  EXPECT_EQ("Stored A", DDD_Narrow(reinterpret_cast<char16_t*>(back + 74)));
  EXPECT_EQ("User Settings", DDD_Narrow(reinterpret_cast<char16_t*>(back + 432)));
  ASSERT_EQ(1, usr_DeleteUserSettingInfo(printer_, model_));
  // With the user's own record deleted, a mode 0 read takes section A from the shared record
  // before it would use defaults.
  ASSERT_EQ(1, usr_ReadUserSettingInfo(printer_, model_, back, 0, 0));
  EXPECT_EQ("Stored A", DDD_Narrow(reinterpret_cast<char16_t*>(back + 74))) << "the printer's copy when the user has none";
}

// The printer's shared record is readable by every user, so its clear-text
// password (setting 5130) is kept beside it, not inside it, and comes back
// whole for a reader who may have it.
TEST_F(UserStoreTest, TheSharedRecordsPasswordIsKeptApart) {
  uint8_t record[kUserSettingInfoSize];
  usr_InitUserSettingInfo(model_, record);
  const char16_t pin[] = u"4711";
  // Four characters and the terminator are ten bytes, so the password fills offsets 124 to 133
  // completely.
  std::memcpy(record + 124, pin, sizeof pin);
  ASSERT_EQ(1, usr_WriteUserSettingInfo(printer_, model_, record, 3));
  // The buffer is 64 bytes larger than a record, so that one which had grown would show in the
  // length. The 0xEE filler means that the zeros expected below must come from the stored data.
  std::vector<uint8_t> blob(kUserSettingInfoSize + 64, 0xEE);
  uint32_t length = static_cast<uint32_t>(blob.size());
  ASSERT_NE(0, pdb_ReadIndexedData(printer_, kIndexUserSettingInfo, blob.data(), &length));
  ASSERT_EQ(kUserSettingInfoSize, length);
  EXPECT_TRUE(std::all_of(blob.begin() + 124, blob.begin() + 134, [](uint8_t b) { return b == 0; }));
  // Comparing everything before 124 and from 134 on shows that only the password field was
  // blanked.
  EXPECT_EQ(0, std::memcmp(blob.data(), record, 124)) << "the rest of the record as written";
  EXPECT_EQ(0, std::memcmp(blob.data() + 134, record + 134, kUserSettingInfoSize - 134));
  uint8_t back[kUserSettingInfoSize];
  // Reading through the store's own function puts the password back into its field, which the raw
  // read above found empty.
  ASSERT_EQ(1, usr_ReadUserSettingInfo(printer_, model_, back, 3, 0));
  EXPECT_EQ("4711", DDD_Narrow(reinterpret_cast<char16_t*>(back + 124)));
}

// Root owns the machine store, as on an installed machine, and a second
// user reads it: what is written into printer data is readable by every
// user, while the store keeps the owner's secrets in a file of its own.
class SharedSecretsTest : public PrinterStoreTest {
 protected:
  // PrinterStoreTest::SetUp is bypassed on purpose: it would add the printer before the
  // environment names the separate machine and user stores. STO_Reset comes after the variables
  // and before AddColourPrinter, so that the printer goes into the new machine store.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    StoreTest::SetUp();
    // The second user has to be able to pass through the directory to reach the machine store
    // inside it.
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
    unsetenv("VOR_STORE_DB");
    setenv("VOR_MACHINE_STORE", (dir_ + "/machine/store.db").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/root").c_str(), 1);
    unsetenv("VOR_SPOOLER_ACCOUNT");
    STO_Reset();
    AddColourPrinter(std::string(DDD_FIXTURES) + "/VC5200.DDD");
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp. An empty dir_ means that StoreTest::SetUp never
    // ran, so there is nothing to take down.
    if (dir_.empty()) return;
    PrinterStoreTest::TearDown();
    unsetenv("VOR_MACHINE_STORE");
    unsetenv("XDG_DATA_HOME");
  }
  // Every byte the machine's readable files hold.
  std::string ReadableBytes() const {
    std::string all;
    // The write-ahead log is read as well, because SQLite can hold committed data there before it
    // reaches the main file. A file that does not exist adds nothing.
    for (const char* name : {"/machine/store.db", "/machine/store.db-wal"}) {
      std::ifstream in(dir_ + name, std::ios::binary);
      all.append((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return all;
  }
  // Gives the bytes a text has inside a stored record, low byte first, for a search in the raw
  // files. It is meant for ASCII, where the high byte is zero.
  static std::string Utf16(const std::string& text) {
    std::string out;
    for (char c : text) out += {c, '\0'};
    return out;
  }
  // Fetches a text setting from a settings block. A setting without a value pointer gives "?",
  // which keeps it apart from one that is present but empty. The blank device mode is there only
  // because the lookup takes both blocks.
  static std::string TextOf(DRV_PRINTER_SETTINGS* ps, DDMID id) {
    std::vector<BYTE> dm(kDevmodeFullSize, 0);
    const auto* t =
        static_cast<const char16_t*>(dma_GetValuePointer(reinterpret_cast<DRV_DEVMODE*>(dm.data()), ps, id));
    return t != nullptr ? DDD_Narrow(t) : std::string("?");
  }
};

// Every secret text of the printer's settings block and of the shared
// user-setting record (passwords in clear and the stored forms of the
// others) stays out of what every user reads; the owner reads them back,
// a second user finds their fields empty.
TEST_F(SharedSecretsTest, SecretsStayOutOfThePrinterDataEveryUserReads) {
  std::vector<BYTE> dm(kDevmodeFullSize, 0), block(kPrinterSettingsSize, 0);
  auto* ps = reinterpret_cast<DRV_PRINTER_SETTINGS*>(block.data());
  ASSERT_EQ(1, dmd_BuildDefaults(model_, reinterpret_cast<DRV_DEVMODE*>(dm.data()), ps, u"Colour"));
  std::vector<std::pair<DDMID, std::string>> secrets;
  // Collects the secret settings that lie in the printer's settings block and passes over those
  // found elsewhere. Each gets a short text of its own, "Q" and its number modulo 1000: 5130
  // becomes "Q130", which with its terminator is exactly ten bytes.
  dma_ForEachSecretID([&](DDMID id) {
    uint16_t type = 0, where = 0;
    if (dma_LookupItem(id, reinterpret_cast<DRV_DEVMODE*>(dm.data()), ps, &type, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &where) == DMA_OK &&
        where == DMA_BLOCK_SETTINGS)
      secrets.push_back({id, "Q" + std::to_string(id % 1000)});  // within 5130's ten bytes
  });
  // Without this floor the loops below could pass by having nothing to check.
  ASSERT_GE(secrets.size(), 8u);
  for (const auto& s : secrets) {
    const std::u16string wide(s.second.begin(), s.second.end());
    const char16_t* text = wide.c_str();
    // The value is handed over as the address of a pointer to the text, and its length in bytes
    // includes the terminator: "Q130" gives 4 * 2 + 2 = 10.
    ASSERT_EQ(DMA_OK, dma_SetValueEx(s.first, reinterpret_cast<DRV_DEVMODE*>(dm.data()), ps, DMA_TYPE_STRING,
                                     static_cast<uint32_t>(wide.size() * 2 + 2), &text))
        << s.first;
  }
  // The device sheet's Apply, then the record the print prompt shares.
  ASSERT_EQ(1, usr_InitPrinterSettings(printer_, ps, model_, 1));
  uint8_t record[kUserSettingInfoSize];
  usr_InitUserSettingInfo(model_, record);
  // The shared record uses "R" where the block uses "Q", so a value read back shows which of the
  // two it came from. The record is written after the block.
  for (const USR_SETTING_FIELD& f : kUserSettingFields)
    if (dma_IsSecretID(f.id) != 0) Put(record, f.at, (u"R" + DDD_Wide(std::to_string(f.id % 1000))).c_str());
  ASSERT_EQ(1, usr_WriteUserSettingInfo(printer_, model_, record, 3));

  const std::string readable = ReadableBytes();
  // A search in an empty string finds nothing, so the checks below count only if the files were
  // really read.
  ASSERT_FALSE(readable.empty());
  for (const auto& s : secrets) EXPECT_EQ(std::string::npos, readable.find(Utf16(s.second))) << s.first;
  for (const USR_SETTING_FIELD& f : kUserSettingFields) {
    if (dma_IsSecretID(f.id) != 0) {
      EXPECT_EQ(std::string::npos, readable.find(Utf16("R" + std::to_string(f.id % 1000)))) << f.id;
    }
  }

  // The owner gets them back: the fields the user-setting record holds
  // from the record (its names' section is never taken from a shared
  // one), the others from the block.
  std::vector<BYTE> again(kPrinterSettingsSize, 0);
  auto* back = reinterpret_cast<DRV_PRINTER_SETTINGS*>(again.data());
  ASSERT_EQ(1, dmd_GetPrinterSettings(printer_, back, model_));
  for (const auto& s : secrets) {
    std::string expected = s.second;
    // A field of the user-setting record below offset 432 must show the record's "R" text, and one
    // from 432 on must be empty. A secret the record has no field for keeps its "Q" text from the
    // block.
    for (const USR_SETTING_FIELD& f : kUserSettingFields)
      if (f.id == s.first) expected = f.at < 432 ? "R" + std::to_string(f.id % 1000) : "";
    EXPECT_EQ(expected, TextOf(back, s.first)) << s.first;
  }
  uint8_t shared[kUserSettingInfoSize];
  ASSERT_EQ(1, usr_ReadUserSettingInfo(printer_, model_, shared, 3, 0));
  EXPECT_EQ("R130", DDD_Narrow(reinterpret_cast<char16_t*>(shared + 124)));
  EXPECT_EQ("R159", DDD_Narrow(reinterpret_cast<char16_t*>(shared + 394)));

  // A second user reads the block and the record with those fields empty.
  Close();
  std::vector<DDMID> ids;
  for (const auto& s : secrets) ids.push_back(s.first);
  // The second user's checks report through the return value: 1 to 4 mean that a step could not be
  // carried out, 10 that a secret was seen in the block and 11 that one was seen in the record.
  EXPECT_EQ(0, as_user::Run(as_user::kUserB, [ids] {
              STO_Reset();
              HANDLE printer = 0;
              // Opened without asking for particular rights, unlike the fixture's own handle with
              // PRINTER_ALL_ACCESS.
              if (!OpenPrinterW(u"Colour", &printer, nullptr)) return 1;
              DDD_MODEL* model = ddd_OpenPrinterModel(printer);
              if (model == nullptr) return 2;
              std::vector<BYTE> bytes(kPrinterSettingsSize, 0);
              auto* read = reinterpret_cast<DRV_PRINTER_SETTINGS*>(bytes.data());
              if (dmd_GetPrinterSettings(printer, read, model) != 1) return 3;
              for (DDMID id : ids)
                if (TextOf(read, id) != "") return 10;
              uint8_t seen[kUserSettingInfoSize];
              if (usr_ReadUserSettingInfo(printer, model, seen, 3, 0) != 1) return 4;
              // Every byte of a secret field must be zero; testing only for an empty text would
              // miss characters left behind a leading terminator.
              for (const USR_SETTING_FIELD& f : kUserSettingFields)
                if (dma_IsSecretID(f.id) != 0 && !std::all_of(seen + f.at, seen + f.at + f.size, [](uint8_t b) { return b == 0; }))
                  return 11;
              ddd_ClosePrinterModel(model);
              ClosePrinter(printer);
              return 0;
            }));
  // Close cleared the handle and the model before the second user ran; opening again gives
  // TearDown a live pair to release.
  Open(u"Colour");
}

TEST_F(UserStoreTest, KeyTreesCopyWithTheirValues) {
  HKEY source = 0, child = 0, destination = 0;
  ASSERT_EQ(1, usr_OpenUserKey(printer_, model_, u"Favorite", &source));
  const DWORD one = 1;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(source, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(source, u"UserSel01", &child));
  // Three bytes without a terminator, so the copy must keep the exact length; the size read back
  // below is 3.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(child, u"Data", 0, REG_BINARY, reinterpret_cast<const BYTE*>("xyz"), 3));
  ASSERT_EQ(1, usr_OpenUserKey(printer_, model_, u"Copy", &destination));
  // The destination comes first and the source second.
  ASSERT_EQ(1, usr_CopyKeyTree(destination, source));
  HKEY copied = 0;
  // The subkey is opened and not created, so success shows that the copy made it.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyW(destination, u"UserSel01", &copied));
  BYTE data[8] = {};
  DWORD size = sizeof data, type = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(copied, u"Data", nullptr, &type, data, &size));
  EXPECT_EQ(3u, size);
  EXPECT_EQ(0, std::memcmp(data, "xyz", 3));
  for (HKEY k : {source, child, destination, copied}) RegCloseKey(k);
  char16_t path[kUsrPathChars];
  ASSERT_EQ(1, usr_GetStampKeyPath(printer_, model_, path, kUsrPathChars, 1));
  EXPECT_NE(std::string::npos, DDD_Narrow(path).find("\\Stamps\\Others"));
  // The last argument selects the kind of stamp path: 1 gives the one ending in Others, and 2
  // selects none, so the call fails.
  EXPECT_EQ(0, usr_GetStampKeyPath(printer_, model_, path, kUsrPathChars, 2));
  ASSERT_EQ(1, usr_GetPaperMarginKeyPath(printer_, model_, path, kUsrPathChars));
  EXPECT_NE(std::string::npos, DDD_Narrow(path).find("\\Paper Margin"));
}

}  // namespace
