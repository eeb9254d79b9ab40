// The saved-settings file on printers of the sheet model (its presets 1,
// 3 and 4 are the baseline) and of the mono model (no presets, entry 1 a
// user save): written, read by Python's configparser as an independent
// reader, imported on a second printer, and refused where a file reaches
// for what the writer never writes.
#include "ui/pages/FAV_File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/profile/Profile.h"
#include "platform/store/StoreAdmin.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/USR_Margin.h"
#include "settings/sys/SYS_Util.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/pages/FAV_Store.h"

namespace {

// Each byte becomes one UTF-16 unit with nothing decoded, so only ASCII input comes out right. The
// callers pass section codes, digits and paths below dir_.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Each case makes an entry on the first printer, exports it to path_ with FAV_WriteEntryFile, may
// alter the file, and imports it with FAV_ReadEntryFile, either on the same printer or on one
// opened by OpenSecond. The import is judged by the settings block it returns and, where the case
// needs it, by what then stands in the printer's store.
class SavedSettingsFile : public DmdModelFixture {
 protected:
  // The sheet model, or its mono variant without presets.
  virtual DmdReplacements Variant() const { return {}; }
  // The order matters: the model must be open before its defaults are built and its presets
  // counted, and limit_ must be known before index_ is sized and the presets are installed.
  // Variant() is called here and not in a constructor, so a derived fixture's override takes
  // effect.
  void SetUp() override {
    DmdModelFixture::SetUp();
    SYSI_SetModuleDirectory(VORRES_DIR);
    OpenModel(kSheetModel, Variant());
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    // Room for the model's presets plus the user's own entries. The same limit goes into the
    // preset installation, into every job and into the reading back of a stored entry.
    limit_ = usr_CountPresets(model_) + kFavUserEntries;
    index_.assign(limit_, 0);
    ASSERT_EQ(1, usr_InstallPresetFavorites(printer_, model_, u"Printer", index_.data(), limit_));
    path_ = W(dir_ + "/entry.ini");
  }
  // The job only borrows the handle, the model and the working block, so they must outlive the
  // call it is passed to. ps() is shared by the jobs of both printers.
  FAV_FILEJOB Job(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* working) {
    return FAV_FILEJOB{printer, model, working, ps(), limit_};
  }
  // The baseline is read through the same function the page code offers, always for the first
  // printer. The checks are EXPECT because gtest's ASSERT macros return without a value and so
  // cannot stand in a function that returns one.
  std::vector<BYTE> Baseline() {
    std::vector<BYTE> b(kDevmodeFullSize, 0);
    EXPECT_EQ(1, FAV_ReadBaseline(Job(printer_, model_, dm()), reinterpret_cast<DRV_DEVMODE*>(b.data())));
    return b;
  }
  void SetText(DRV_DEVMODE* mode, DDMID id, const char16_t* text) {
    // The size is in bytes and counts the terminator: "pw12" gives (4 + 1) * 2 = 10.
    const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * 2;
    // A string setting is handed over as the address of the pointer to its text, not as the text's
    // own address.
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, mode, nullptr, DMA_TYPE_STRING, static_cast<uint32_t>(bytes), &text)) << id;
  }
  std::u16string GetTextOf(DRV_DEVMODE* mode, DDMID id) { return FAV_TextSetting(mode, nullptr, id); }
  // The whole file as Python's configparser reads it as UTF-16: one
  // "section|key|value" line each.
  std::map<std::string, std::string> Parsed() {
    std::string native;
    CP_Utf16ToUtf8(path_, &native);
    // RawConfigParser leaves percent signs in values alone, optionxform=str keeps the case of the
    // keys, which would otherwise be lowered, and strict=False accepts a section or key that
    // occurs twice. The utf-16 codec takes the byte order from the file's first two bytes.
    const std::string script =
        "import configparser,sys\n"
        "c=configparser.RawConfigParser(strict=False)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1],encoding='utf-16')\n"
        "for s in c.sections():\n"
        "  for k,v in c.items(s): sys.stdout.write(s+'|'+k+'|'+v+'\\n')\n";
    const std::string py = dir_ + "/read.py";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python is started.
    std::ofstream(py) << script;
    std::map<std::string, std::string> out;
    FILE* p = popen(("python3 '" + py + "' '" + native + "'").c_str(), "r");
    // Without a pipe the map stays empty, and the keys a case expects are then missing from it.
    if (p == nullptr) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      // The cut is made at the last bar, so "12|Data|3" becomes the key "12|Data" with the value
      // "3". This holds as long as the value itself has no bar.
      const size_t bar = l.rfind('|');
      out[l.substr(0, bar)] = l.substr(bar + 1);
    }
    // The exit status is checked too: if configparser raises an error on the file, Python ends
    // with a status other than zero and the case fails here.
    EXPECT_EQ(0, pclose(p));
    return out;
  }
  // A setting's section in the file is named by its code in decimal, not by the ID the code works
  // with, so each look-up in the parsed file goes through this mapping.
  std::string Code(DDMID id) {
    uint16_t code = 0;
    EXPECT_EQ(1, dma_MapIDToCode(id, &code)) << id;
    return std::to_string(code);
  }
  // A second printer of the same model, with its own presets.
  void OpenSecond() {
    // The second printer uses the same driver as the first, which is why limit_ fits it as well.
    STO_PrinterSpec p{u"Second", kSheetModel.driver, u"LPT2:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    // Full access is asked for because the presets, and later the imported entry with its margins,
    // are written to this printer's store.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Second"), &second_, &all));
    secondModel_ = ddd_OpenPrinterModel(second_);
    ASSERT_NE(nullptr, secondModel_);
    ASSERT_EQ(1, dmd_BuildDefaults(secondModel_, secondDm(), ps(), u"Second"));
    // A local list, so that index_ keeps the numbers given out on the first printer.
    std::vector<uint16_t> index(limit_, 0);
    ASSERT_EQ(1, usr_InstallPresetFavorites(second_, secondModel_, u"Second", index.data(), limit_));
  }
  void TearDown() override {
    // The model is closed before the handle it was opened from. Both are still unset in cases that
    // never called OpenSecond, hence the tests.
    if (secondModel_ != nullptr) ddd_ClosePrinterModel(secondModel_);
    if (second_ != 0) ClosePrinter(second_);
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    // The directory is reset only after the loop above has given back every reference to the
    // resource module. The base fixture goes last, the reverse of SetUp.
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
    DmdModelFixture::TearDown();
  }
  DRV_DEVMODE* secondDm() { return reinterpret_cast<DRV_DEVMODE*>(secondDm_.data()); }
  // The entry this test exports: the baseline with settings of each kind
  // changed, and two margins stored for its number.
  std::vector<BYTE> MakeEntry(uint16_t number) {
    std::vector<BYTE> e = Baseline();
    auto* entry = reinterpret_cast<DRV_DEVMODE*>(e.data());
    // The four settings stand for the kinds the file has to deal with: 12 a small number, 1855 a
    // number that needs more than 16 bits, 1857 a text beyond ASCII, and 436 a secret that must
    // not reach the file.
    Set(entry, 12, 3);
    Set(entry, 1855, 0x00C08040u);
    SetText(entry, 1857, u"\u0416 \u65E5\u672C.bmp");
    SetText(entry, 436, u"pw12");
    // Mode 1 has the writer add the user margins to the file. With mode 2 they stay out, even
    // though they are in the store.
    Set(entry, kFavMarginMode, 1);
    // A record holds top, bottom, right and left in this order: the first one is written as
    // L140,R130,T110,B120. -5u wraps to 4294967291 and comes out in the file as T-5, so the second
    // record covers a negative margin and a zero.
    const uint32_t first[4] = {110, 120, 130, 140}, second[4] = {-5u, 0, 7, 9};
    // Margins are not part of the settings block. They are stored under the entry's number, by
    // paper and by the value of setting 7, so they must be in the first printer's store before the
    // entry is exported.
    EXPECT_EQ(1, usr_WriteFavoriteMargins(printer_, model_, number, static_cast<int>(Get(entry, 7)), u"9", first));
    EXPECT_EQ(1, usr_WriteFavoriteMargins(printer_, model_, number, static_cast<int>(Get(entry, 7)), u"11", second));
    // The flag is kept beside the margins. The import on the second printer is expected to bring
    // the same 2 along.
    EXPECT_EQ(1, usr_WriteFavoriteMarginFlag(printer_, model_, number, 2));
    return e;
  }
  // Entry 5 written without user margins, so that the sections a case
  // adds come before any "Paper Margin", where the reader stops: the
  // file's bytes, empty when it could not be written.
  std::string WrittenWithoutMargins() {
    std::vector<BYTE> e = MakeEntry(5);
    Set(reinterpret_cast<DRV_DEVMODE*>(e.data()), kFavMarginMode, 2);
    if (FAV_WriteEntryFile(Job(printer_, model_, dm()), reinterpret_cast<DRV_DEVMODE*>(e.data()), 5, u"Mine", u"",
                           path_.c_str()) != 1)
      return std::string();
    // The bytes are read in binary, so that a case can put the file back exactly as written before
    // each change.
    std::ifstream in(dir_ + "/entry.ini", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Returns the four numbers of one record, or an empty vector when the entry has no margins key
  // or no such record. Two missing records therefore compare equal, and a comparison of two
  // printers needs a check against real numbers beside it.
  std::vector<uint32_t> Margin(HANDLE printer, DDD_MODEL* model, uint16_t number, const char16_t* paper, int layout) {
    HKEY key = 0;
    std::vector<uint32_t> out;
    if (usr_OpenFavoriteMargins(printer, model, &key, number) != 1) return out;
    uint32_t record[4];
    if (usr_ReadMarginValue(key, paper, layout, record) == 1) out.assign(record, record + 4);
    // Reached whether or not the record was found, so the key is closed on both ways out.
    RegCloseKey(key);
    return out;
  }

  uint32_t limit_ = 0;
  // The entry numbers the installation gave the presets, in order; places past the last preset
  // stay 0.
  std::vector<uint16_t> index_;
  std::u16string path_;
  // Zero until OpenSecond has run; TearDown closes the handle only if it was set.
  HANDLE second_ = 0;
  DDD_MODEL* secondModel_ = nullptr;
  // Owns the bytes behind secondDm(). It must keep its size, since jobs hold pointers into it.
  std::vector<BYTE> secondDm_ = std::vector<BYTE>(kDevmodeFullSize, 0);
};

TEST_F(SavedSettingsFile, TheFileIsUtf16WithTheChangedSettingsAndNoSecrets) {
  // Confirms the numbering the later cases rely on: three presets with a gap at 2, so that 5 is
  // the first number free for a user's entry.
  EXPECT_EQ((std::vector<uint16_t>{1, 3, 4}), std::vector<uint16_t>(index_.begin(), index_.begin() + 3));
  std::vector<BYTE> e = MakeEntry(5);
  auto* entry = reinterpret_cast<DRV_DEVMODE*>(e.data());
  // 0x80000005 is 2147483653; read as a signed 32-bit number that is 2147483653 - 4294967296 =
  // -2147483643, the text expected in the file below.
  Set(entry, 1855, 0x80000005u);  // above 2^31: written as a negative number
  // An old file with a section of its own is put in the way. Profile writes alone would keep that
  // section, so its absence later shows that the file was replaced and not added to.
  std::ofstream(dir_ + "/entry.ini") << "[Stale]\r\nkey=1\r\n";
  // A link planted where a writer once put its temporary is never followed.
  const std::string victim = dir_ + "/victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(0, symlink(victim.c_str(), (dir_ + "/entry.ini.tmp").c_str()));
  ASSERT_EQ(1, FAV_WriteEntryFile(Job(printer_, model_, dm()), entry, 5, u"Mine", u"one\r\ntwo\r\nthree", path_.c_str()));
  struct stat st {};
  // lstat looks at the entry itself, so a link left under this name would be seen as a link and
  // not as the file it points to.
  ASSERT_EQ(0, lstat((dir_ + "/entry.ini").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777) << "a file of the user's settings";
  std::ifstream kept(victim);
  EXPECT_EQ("keep", std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()));
  std::ifstream in(dir_ + "/entry.ini", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 2u);
  // The bytes FF FE mark the file as little-endian UTF-16.
  EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));

  std::map<std::string, std::string> f = Parsed();
  EXPECT_EQ(0u, f.count("Stale|key")) << "the old file is gone";
  EXPECT_EQ("Vor Sheet 1000", f["Header|Model Name"]);
  EXPECT_EQ(std::to_string(Get(entry, 258)), f["Header|DRVVersion"]);
  EXPECT_EQ(std::to_string(Get(entry, 257)), f["Header|DDMVersion"]);
  EXPECT_EQ(std::to_string(static_cast<int32_t>(model_->mainDataFile->version)), f["Header|DDDVersion"]);
  EXPECT_EQ("100", f["Header|FavoriteFileVersion"]);
  EXPECT_EQ(std::to_string(GetUserDefaultLangID()), f["Header|Lang"]);
  EXPECT_EQ("Mine", f["Header|Sel Name"]);
  // The comment is split at its line breaks: Num counts the lines, and the keys String1, String2
  // and so on are numbered from 1.
  EXPECT_EQ("3", f["Sel Comment|Num"]);
  EXPECT_EQ("one", f["Sel Comment|String1"]);
  EXPECT_EQ("two", f["Sel Comment|String2"]);
  EXPECT_EQ("three", f["Sel Comment|String3"]);
  EXPECT_EQ("16", f["Sel Comment|Size"]) << "15 ANSI bytes with the line breaks, and the terminator";
  EXPECT_EQ("3", f[Code(12) + "|Data"]);
  EXPECT_EQ("-2147483643", f[Code(1855) + "|Data"]);
  // The parser's output arrives as UTF-8: D0 96 is U+0416, and the two groups of three bytes are
  // U+65E5 and U+672C.
  EXPECT_EQ("\xD0\x96 \xE6\x97\xA5\xE6\x9C\xAC.bmp", f[Code(1857) + "|String1"]);
  EXPECT_EQ("1", f[Code(1857) + "|Num"]);
  // The secret is looked for in two ways: no section may carry its code, and no value anywhere may
  // contain its text. rfind from position 0 matches only at the start, so the code is compared as
  // a prefix with its bar and a longer code is not taken for it.
  for (const auto& kv : f) {
    EXPECT_NE(0u, kv.first.rfind(Code(436) + "|", 0)) << kv.first;
    EXPECT_EQ(std::string::npos, kv.second.find("pw12")) << kv.first;
  }
  EXPECT_EQ(0u, f.count(Code(1) + "|String1")) << "the device name is never written";
  EXPECT_EQ(0u, f.count(Code(7) + "|Data")) << "settings equal to the baseline are left out";
  EXPECT_EQ("L140,R130,T110,B120", f["Paper Margin|9"]);
  EXPECT_EQ("L9,R7,T-5,B0", f["Paper Margin|11"]);
}

TEST_F(SavedSettingsFile, ASecondPrinterOfTheModelReadsTheSameEntry) {
  std::vector<BYTE> e = MakeEntry(5);
  auto* entry = reinterpret_cast<DRV_DEVMODE*>(e.data());
  // The empty middle line of the comment has to survive, although it is an entry of its own among
  // the numbered strings.
  ASSERT_EQ(1, FAV_WriteEntryFile(Job(printer_, model_, dm()), entry, 5, u"Mine", u"one\r\n\r\nthree", path_.c_str()));
  OpenSecond();
  std::vector<BYTE> out(kDevmodeFullSize, 0);
  auto* imported = reinterpret_cast<DRV_DEVMODE*>(out.data());
  char16_t name[kFavNameChars], comment[kFavCommentChars];
  uint16_t number = 0;
  // The number for the new entry is chosen against this list. The second printer itself holds no
  // entry 5, yet listing it here moves the import on to 6.
  const uint32_t used[] = {1, 3, 4, 5};
  ASSERT_EQ(1, FAV_ReadEntryFile(Job(second_, secondModel_, secondDm()), used, 4, path_.c_str(), imported, name, comment,
                                 &number));
  EXPECT_EQ(6, number) << "1, 3, 4 and 5 are taken and 2 is never handed out";
  EXPECT_EQ(u"Mine", std::u16string(name));
  EXPECT_EQ(u"one\r\n\r\nthree", std::u16string(comment));
  EXPECT_EQ(u"Second", GetTextOf(imported, 1)) << "the second printer's own device name";
  // What the import should give is the exported block with the secret put back to its baseline
  // value, because the file never carried it.
  std::vector<BYTE> expected = e;
  auto* want = reinterpret_cast<DRV_DEVMODE*>(expected.data());
  std::vector<BYTE> base = Baseline();
  SetText(want, 436, GetTextOf(reinterpret_cast<DRV_DEVMODE*>(base.data()), 436).c_str());
  EXPECT_EQ(1, dma_CompareDevmodes(imported, want, nullptr)) << "the same settings, the secret left at its baseline";
  EXPECT_EQ(0x00C08040u, Get(imported, 1855));
  EXPECT_EQ(u"\u0416 \u65E5\u672C.bmp", GetTextOf(imported, 1857));
  // The entry is in the second printer's store with its margins.
  std::vector<BYTE> stored(kDevmodeFullSize, 0);
  DWORD flag = 0;
  char16_t storedName[kFavoriteNameChars], storedComment[kFavoriteCommentChars];
  ASSERT_EQ(1, usr_ReadFavorite(second_, secondModel_, secondDm(), ps(), 6, reinterpret_cast<DRV_DEVMODE*>(stored.data()),
                                storedName, storedComment, &flag, limit_));
  // 1 marks an entry the user saved, the same value the mono case passes when it stores one
  // itself.
  EXPECT_EQ(1u, flag);
  EXPECT_EQ(u"one\r\n\r\nthree", std::u16string(storedComment));
  EXPECT_EQ(2u, usr_ReadFavoriteMarginFlag(second_, secondModel_, 6));
  // Margins are stored by the value of setting 7, so the look-up on both printers needs the
  // exported entry's value.
  const int layout = static_cast<int>(Get(entry, 7));
  EXPECT_EQ(Margin(printer_, model_, 5, u"9", layout), Margin(second_, secondModel_, 6, u"9", layout));
  EXPECT_EQ(Margin(printer_, model_, 5, u"11", layout), Margin(second_, secondModel_, 6, u"11", layout));
  // Compared with the numbers themselves as well, since the two comparisons above would also hold
  // if both records were missing.
  EXPECT_EQ((std::vector<uint32_t>{110, 120, 130, 140}), Margin(second_, secondModel_, 6, u"9", layout));
}

// An entry exported and imported again holds the same settings and texts:
// blanks around a text and a pair of quotes survive the profile format,
// and a setting the value core works out from others (344 from 341 and the
// orientation) comes back as exported, not as worked out again.  Every
// setting the file holds is read back to the value exported.
TEST_F(SavedSettingsFile, AnExportedEntryComesBackWhole) {
  std::vector<BYTE> e = MakeEntry(5);
  auto* entry = reinterpret_cast<DRV_DEVMODE*>(e.data());
  // Outer blanks and a pair of outer quotes, double or single, are what reading a profile value
  // strips, as the case for older files shows. Each of these texts would come back changed if it
  // were written bare.
  SetText(entry, 297, u"  Stamp  ");
  SetText(entry, 305, u"\"Confidential\"");
  SetText(entry, 358, u"'x'");
  // 341 differs from the baseline, its companion 344 does not, so the file
  // holds 341 alone.
  std::vector<BYTE> base = Baseline();
  auto* baseline = reinterpret_cast<DRV_DEVMODE*>(base.data());
  // Whatever the baseline holds, the chosen value differs from it: 2 when it is 1, otherwise 1. A
  // value equal to the baseline would be left out of the file and prove nothing.
  Set(entry, 7, Get(baseline, 7) == 1 ? 2 : 1);
  Set(entry, 341, Get(baseline, 341) == 1 ? 3 : 1);
  const uint32_t companion = Get(baseline, 344);
  // Set last on purpose: 344 is worked out from 341 and the orientation, so setting those two may
  // have moved it, and this puts it back to its baseline value.
  Set(entry, 344, companion);
  // Leading and trailing blanks, a tab and both kinds of quotes, spread over three lines so that
  // each stored string needs its own protection.
  const std::u16string comment = u"  lead\r\n\"both\"\r\n\t'tab'  ";
  ASSERT_EQ(1, FAV_WriteEntryFile(Job(printer_, model_, dm()), entry, 5, u" Mine ", comment.c_str(), path_.c_str()));
  OpenSecond();
  std::vector<BYTE> out(kDevmodeFullSize, 0);
  auto* imported = reinterpret_cast<DRV_DEVMODE*>(out.data());
  char16_t name[kFavNameChars], back[kFavCommentChars];
  uint16_t number = 0;
  const uint32_t used[] = {1, 3, 4};
  ASSERT_EQ(1, FAV_ReadEntryFile(Job(second_, secondModel_, secondDm()), used, 3, path_.c_str(), imported, name, back,
                                 &number));
  EXPECT_EQ(u" Mine ", std::u16string(name));
  EXPECT_EQ(comment, std::u16string(back));
  for (DDMID id : {297, 305, 358}) EXPECT_EQ(GetTextOf(entry, id), GetTextOf(imported, id)) << id;
  EXPECT_EQ(companion, Get(imported, 344));

  // Every section the file holds, read back as exported.
  std::map<std::string, std::string> f = Parsed();
  // Counts the settings really compared, so that an empty or unreadable file cannot pass the loop
  // unnoticed.
  size_t checked = 0;
  for (const auto& kv : f) {
    const std::string section = kv.first.substr(0, kv.first.find('|'));
    // Sections made of digits alone are settings; Header, Sel Comment and Paper Margin are passed
    // over.
    if (section.empty() || section.find_first_not_of("0123456789") != std::string::npos) continue;
    // One key stands for each setting: Data for a number, Num for a text. The String keys are
    // skipped, because the whole text is compared once at Num.
    if (kv.first != section + "|Data" && kv.first != section + "|Num") continue;
    DDMID id = 0;
    // The way back from code to ID takes the version held in setting 257, the one the file's
    // header records as DDMVersion.
    ASSERT_EQ(1, dma_MapCodeToID(static_cast<uint16_t>(std::stoi(section)), &id, static_cast<uint16_t>(Get(entry, 257))));
    if (kv.first == section + "|Num") {
      EXPECT_EQ(GetTextOf(entry, id), GetTextOf(imported, id)) << id;
    } else {
      EXPECT_EQ(Get(entry, id), Get(imported, id)) << id;
    }
    ++checked;
  }
  EXPECT_GE(checked, 8u);
  std::vector<BYTE> expected = e;
  auto* want = reinterpret_cast<DRV_DEVMODE*>(expected.data());
  SetText(want, 436, GetTextOf(baseline, 436).c_str());
  // The device name belongs to the printer that imports, so the expected block takes over the
  // second printer's name.
  SetText(want, 1, u"Second");
  EXPECT_EQ(1, dma_CompareDevmodes(imported, want, nullptr)) << "the same settings, the secret left at its baseline";
}

// What the import's file dialog may hand over that is no file: a pipe that
// never ends, a device that never ends, a folder.  Each is refused at once.
TEST_F(SavedSettingsFile, AnImportOfWhatIsNoRegularFileIsRefusedAtOnce) {
  const std::string fifo = dir_ + "/pipe.ini";
  // Nobody writes to this pipe, so an ordinary open for reading would wait for ever. A reader that
  // fails to refuse it shows up as a test that hangs, not as a failed check.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (const std::string& source : {fifo, std::string("/dev/zero"), dir_}) {
    std::vector<BYTE> out(kDevmodeFullSize, 0);
    uint16_t number = 0;
    const uint32_t used[] = {1, 3, 4};
    // Name and comment are passed as null, which the reader accepts; the accepted rows of the
    // range case do the same.
    EXPECT_EQ(0, FAV_ReadEntryFile(Job(printer_, model_, dm()), used, 3, W(source).c_str(),
                                   reinterpret_cast<DRV_DEVMODE*>(out.data()), nullptr, nullptr, &number))
        << source;
  }
}

// A file written before texts were protected reads as it always did.
TEST_F(SavedSettingsFile, AnOlderFilesTextsReadAsBefore) {
  std::vector<BYTE> e = MakeEntry(5);
  auto* entry = reinterpret_cast<DRV_DEVMODE*>(e.data());
  ASSERT_EQ(1, FAV_WriteEntryFile(Job(printer_, model_, dm()), entry, 5, u"Mine", u"plain", path_.c_str()));
  // The two texts are put in with the profile function itself and so lack the protection the
  // writer adds. The reader must then take them as a profile gives them: without outer blanks
  // here, without the pair of quotes in the next line.
  ASSERT_EQ(1, WritePrivateProfileStringW(u"Header", u"Sel Name", u"  Old  ", path_.c_str()));
  ASSERT_EQ(1, WritePrivateProfileStringW(u"Sel Comment", u"String1", u"'quoted'", path_.c_str()));
  std::vector<BYTE> out(kDevmodeFullSize, 0);
  char16_t name[kFavNameChars], back[kFavCommentChars];
  uint16_t number = 0;
  const uint32_t used[] = {1, 3, 4, 5};
  ASSERT_EQ(1, FAV_ReadEntryFile(Job(printer_, model_, dm()), used, 4, path_.c_str(),
                                 reinterpret_cast<DRV_DEVMODE*>(out.data()), name, back, &number));
  EXPECT_EQ(u"Old", std::u16string(name));
  EXPECT_EQ(u"quoted", std::u16string(back));
}

TEST_F(SavedSettingsFile, WhatTheWriterNeverWritesIsRefused) {
  const std::string original = WrittenWithoutMargins();
  ASSERT_FALSE(original.empty());
  // Each case: one key set (or deleted) in a copy of the written file.
  const std::vector<std::u16string> sections = {u"",       W(Code(374)), W(Code(1)),   W(Code(436)), u"Header",
                                                u"Header", u"99999",     W(Code(12)), u"Paper Margin"};
  struct Case {
    const char16_t* key;
    const char16_t* value;
    int result;
  } cases[] = {
      {nullptr, nullptr, 1},
      {u"Data", u"1", 0},                   // the settings file's path
      {u"Data", u"1", 0},                   // the device name
      {u"Data", u"1", 0},                   // a secret
      {u"Model Name", u"Vor Colour 5200", 0},  // another model
      {u"DDMVersion", nullptr, 0},
      {u"Data", u"1", 0},                   // no such setting
      {u"Data", u"x", 0},                   // no number
      {u"13", u"L1,R2,T3", 1},              // a letter missing: skipped
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    // The file is put back before every case, so each one sees a single change. Case 0 changes
    // nothing and shows that the untouched file is accepted.
    std::ofstream(dir_ + "/entry.ini", std::ios::binary) << original;
    // A null value deletes the key, which is how the case for DDMVersion takes it out of the
    // header.
    if (c.key != nullptr) WritePrivateProfileStringW(sections[i].c_str(), c.key, c.value, path_.c_str());
    std::vector<BYTE> out(kDevmodeFullSize, 0);
    char16_t name[kFavNameChars], comment[kFavCommentChars];
    uint16_t number = 0;
    const uint32_t used[] = {1, 3, 4, 5};
    // The import gets the working block in its job but must leave it alone, above all when the
    // file tries to set the device name.
    const std::u16string deviceBefore = GetTextOf(dm(), 1);
    EXPECT_EQ(c.result, FAV_ReadEntryFile(Job(printer_, model_, dm()), used, 4, path_.c_str(),
                                          reinterpret_cast<DRV_DEVMODE*>(out.data()), name, comment, &number))
        << i;
    EXPECT_EQ(deviceBefore, GetTextOf(dm(), 1)) << i;
    if (c.result == 1) {
      EXPECT_EQ(u"Printer", GetTextOf(reinterpret_cast<DRV_DEVMODE*>(out.data()), 1)) << i;
    }
  }
  EXPECT_EQ(0u, usr_ReadFavoriteMarginFlag(printer_, model_, 6)) << "the line without its B is no margin";
}

// A number the sheet would never take typed or picked is refused, the
// refusal naming the setting; the same numbers inside the model's range
// come back as written.
TEST_F(SavedSettingsFile, ANumberOutsideTheSettingsRangeIsRefused) {
  const std::string original = WrittenWithoutMargins();
  ASSERT_FALSE(original.empty());
  // Each row puts one value into an otherwise good file. Taken values stand beside refused ones of
  // the same setting, so a reader that refuses everything fails as well.
  const struct {
    DDMID id;
    const char16_t* value;
    bool taken;
  } cases[] = {
      {12, u"-5", false},   {12, u"65535", false}, {12, u"70000", false}, {12, u"2", true},
      {7, u"255", false},   {7, u"2", true},       {8, u"65535", false},  {320, u"255", false},
      {320, u"2", true},    {11, u"10000", false}, {11, u"150", true},
      {1855, u"-2147483643", false},  // above the colour range, which is unsigned
  };
  for (const auto& c : cases) {
    std::ofstream(dir_ + "/entry.ini", std::ios::binary) << original;
    ASSERT_TRUE(WritePrivateProfileStringW(W(Code(c.id)).c_str(), u"Data", c.value, path_.c_str()));
    std::vector<BYTE> out(kDevmodeFullSize, 0);
    uint16_t number = 0;
    // Starts at 1 so that the 0 expected after an accepted file proves that the reader wrote it.
    DDMID refused = 1;
    const uint32_t used[] = {1, 3, 4, 5};
    const int read = FAV_ReadEntryFile(Job(printer_, model_, dm()), used, 4, path_.c_str(),
                                       reinterpret_cast<DRV_DEVMODE*>(out.data()), nullptr, nullptr, &number, &refused);
    EXPECT_EQ(c.taken ? 1 : 0, read) << c.id << " = " << std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value));
    EXPECT_EQ(c.taken ? 0 : c.id, refused) << c.id;
    if (c.taken) {
      const std::u16string v = c.value;
      // Accepted values are plain digits, so they can be narrowed character by character and
      // compared as numbers.
      EXPECT_EQ(std::stoul(std::string(v.begin(), v.end())), Get(reinterpret_cast<DRV_DEVMODE*>(out.data()), c.id));
    }
  }
}

TEST_F(SavedSettingsFile, ALongSectionListIsReadWhole) {
  std::vector<BYTE> e = MakeEntry(5);
  // The reader stops at a Paper Margin section. If the file ended in one, the sections added below
  // would never be looked at.
  Set(reinterpret_cast<DRV_DEVMODE*>(e.data()), kFavMarginMode, 2);  // no user margins
  ASSERT_EQ(1, FAV_WriteEntryFile(Job(printer_, model_, dm()), reinterpret_cast<DRV_DEVMODE*>(e.data()), 5, u"Mine",
                                  u"", path_.c_str()));
  // Names that fill the first room of the list: a refused one at its end
  // must still be seen.
  std::u16string padding(60, u'0');
  for (int i = 0; i < 40; ++i) WritePrivateProfileStringW((padding + W(Code(12))).c_str(), u"Data", u"2", path_.c_str());
  // Section 374 is refused by itself in the case on what the writer never writes. Here it is added
  // after everything else.
  WritePrivateProfileStringW(W(Code(374)).c_str(), u"Data", u"1", path_.c_str());
  std::vector<BYTE> out(kDevmodeFullSize, 0);
  uint16_t number = 0;
  const uint32_t used[] = {1, 3, 4, 5};
  EXPECT_EQ(0, FAV_ReadEntryFile(Job(printer_, model_, dm()), used, 4, path_.c_str(),
                                 reinterpret_cast<DRV_DEVMODE*>(out.data()), nullptr, nullptr, &number));
}

// The mono variant of the sheet model has no presets: its first user save
// is entry 1, and the file is written against the model's defaults.
class SavedSettingsFileMono : public SavedSettingsFile {
 protected:
  // Pairs of a text in the model's description and the text that takes its place. The second pair
  // turns a record line into one that starts with a number sign.
  DmdReplacements Variant() const override {
    return {{"section 5 1", "section 5 2"}, {"\nrecord 4 36888 ", "\n# record 4 36888 "}};
  }
};

TEST_F(SavedSettingsFileMono, WithoutPresetsTheDefaultsAreTheBaseline) {
  EXPECT_EQ(0u, usr_CountPresets(model_));
  std::vector<BYTE> saved(dm_.begin(), dm_.end());
  // Entry 1 is made to differ from the defaults, so a baseline wrongly taken from entry 1, as it
  // would be on the model with presets, shows in the comparison below.
  Set(reinterpret_cast<DRV_DEVMODE*>(saved.data()), 12, 7);
  const DWORD user = 1;
  ASSERT_EQ(1, usr_WriteFavorite(printer_, model_, 1, reinterpret_cast<DRV_DEVMODE*>(saved.data()), u"First", u"",
                                 &user));
  // The buffer starts at zero like the one in Baseline(), because the two are compared byte for
  // byte over their whole length.
  std::vector<BYTE> defaults(kDevmodeFullSize, 0);
  ASSERT_EQ(1, dmd_BuildDefaults(model_, reinterpret_cast<DRV_DEVMODE*>(defaults.data()), nullptr, u"Printer"));
  EXPECT_EQ(defaults, Baseline()) << "entry 1 is no preset";
  std::vector<BYTE> e = defaults;
  auto* entry = reinterpret_cast<DRV_DEVMODE*>(e.data());
  Set(entry, 12, 2);
  ASSERT_EQ(1, FAV_WriteEntryFile(Job(printer_, model_, dm()), entry, 3, u"Two", u"c", path_.c_str()));
  std::map<std::string, std::string> f = Parsed();
  EXPECT_EQ("2", f[Code(12) + "|Data"]);
  OpenSecond();
  std::vector<BYTE> out(kDevmodeFullSize, 0);
  uint16_t number = 0;
  // No numbers are in use, given as a null list with a count of 0, so the import hands out 1.
  ASSERT_EQ(1, FAV_ReadEntryFile(Job(second_, secondModel_, secondDm()), nullptr, 0, path_.c_str(),
                                 reinterpret_cast<DRV_DEVMODE*>(out.data()), nullptr, nullptr, &number));
  EXPECT_EQ(1, number);
  EXPECT_EQ(1, dma_CompareDevmodes(reinterpret_cast<DRV_DEVMODE*>(out.data()), entry, nullptr));
}

}  // namespace
