// The stamp store of a user of the colour fixture's printer, with the
// built-in stamps from the resource module.
#include "settings/store/USR_Stamp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/USR_Store.h"
#include "settings/store/tests/StoreTestSupport.h"

namespace {

// Adds the resource module to the printer fixture and small helpers for stamp records. Make builds
// a record, Ptr lends its address to calls that want a pointer, and Names reads the user's whole
// list back as one string.
class StampTest : public PrinterStoreTest {
 protected:
  void SetUp() override {
    // The module directory has to be in place before the base fixture adds the printer and opens
    // its model.
    SYSI_SetModuleDirectory(VORRES_DIR);
    sys_ForgetModuleDirectory();
    PrinterStoreTest::SetUp();
  }
  void TearDown() override {
    // The printer and the model are closed first; then the remaining references to the resource
    // module are released one by one until none is left, and only then is its directory taken
    // away.
    PrinterStoreTest::TearDown();
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
  }
  // Starts from template 1, so that the font, colour and position hold usable values, and replaces
  // only the name and the text. Both arrays are zeroed first, which removes the template's
  // characters and supplies the terminator the copy loops leave out. The loops check no bounds, so
  // name and text must be shorter than their fields.
  STAMP_RECORD Make(const char16_t* name, const char16_t* text) {
    STAMP_RECORD r;
    usr_BuildStampFromTemplate(&r, 1);
    STAMP_FIELDS f;
    usr_StampToFields(&r, &f);
    std::memset(f.name, 0, sizeof f.name);
    std::memset(f.text, 0, sizeof f.text);
    for (size_t i = 0; name[i] != 0; ++i) f.name[i] = name[i];
    for (size_t i = 0; text[i] != 0; ++i) f.text[i] = text[i];
    usr_FieldsToStamp(&f, &r);
    return r;
  }
  // Copies the record into the fixture so that a temporary from Make can be passed by address.
  // Each call overwrites the record of the call before, so hold only one such pointer at a time.
  const STAMP_RECORD* Ptr(const STAMP_RECORD& r) {
    held_ = r;
    return &held_;
  }
  STAMP_RECORD held_{};
  // The list is a run of terminated names closed by an empty one, so each step moves past a name
  // and its terminator. Every name is followed by "|", which makes order and count visible in one
  // comparison. The check is an EXPECT because an ASSERT cannot be used in a function that returns
  // a value.
  std::string Names() {
    char16_t buffer[2048];
    DWORD size = sizeof buffer;
    int count = 0;
    EXPECT_EQ(kStampOk, usr_ListStampNames(printer_, buffer, &count, &size, model_));
    std::string s;
    for (const char16_t* p = buffer; *p != 0; p += std::char_traits<char16_t>::length(p) + 1)
      s += DDD_Narrow(p) + "|";
    return s;
  }
};

TEST_F(StampTest, AFreshUserGetsTheBuiltInStamps) {
  int count = 0;
  // No stamp was written before this call, so the six counted here were put in place by the store
  // itself.
  ASSERT_EQ(kStampOk, usr_CountStamps(printer_, &count, model_));
  EXPECT_EQ(6, count);
  EXPECT_EQ("CONFIDENTIAL|COPY|DRAFT|FINAL|PRELIMINARY|TOP SECRET|", Names());
  char16_t path[kUsrPathChars];
  ASSERT_EQ(1, usr_GetStampKeyPath(printer_, model_, path, kUsrPathChars, 1));
  HKEY others = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyW(HKEY_CURRENT_USER, path, &others));
  char version[8] = {};
  DWORD size = sizeof version, type = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(others, u"Stamp Version", nullptr, &type,
                                            reinterpret_cast<BYTE*>(version), &size));
  RegCloseKey(others);
  // The version is stored as four characters without a terminator, so the string below is built
  // with an explicit length.
  EXPECT_EQ(4u, size);
  EXPECT_EQ("0.01", std::string(version, 4));

  STAMP_RECORD draft;
  ASSERT_EQ(kStampOk, usr_ReadStamp(printer_, u"DRAFT", &draft, 0, model_));
  STAMP_FIELDS f;
  usr_StampToFields(&draft, &f);
  EXPECT_EQ("DRAFT", DDD_Narrow(f.text));
  EXPECT_EQ(13311u, f.colour);
  EXPECT_EQ(769, f.position);
  EXPECT_EQ(96, f.font.lfHeight);
  EXPECT_EQ(700, f.font.lfWeight);
  EXPECT_EQ(2, f.font.lfQuality);
  EXPECT_EQ(1000, f.bitmapSize);
  LOGFONTW font;
  // The default font for stamps is not the font of the built-in DRAFT: its height is 48 against 96
  // and its weight 400 against 700.
  usr_GetDefaultStampFont(&font);
  EXPECT_EQ(48, font.lfHeight);
  EXPECT_EQ(400, font.lfWeight);
  EXPECT_EQ(1, usr_IsDefaultStampName(u"DRAFT"));
  // Built-in names are compared with their case, unlike the check for names already taken.
  EXPECT_EQ(0, usr_IsDefaultStampName(u"draft"));
}

TEST_F(StampTest, TheStoreHoldsAtMost32Stamps) {
  // The six built-in stamps and these 26, "Mine A" to "Mine Z", make exactly 32.
  for (int i = 0; i < 26; ++i) {
    const std::u16string name = u"Mine " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    ASSERT_EQ(kStampOk, usr_UpdateStampList(printer_, Ptr(Make(name.c_str(), u"x")), model_)) << i;
  }
  int count = 0;
  ASSERT_EQ(kStampOk, usr_CountStamps(printer_, &count, model_));
  EXPECT_EQ(32, count);
  // A full store refuses a new name but still accepts a changed stamp under an existing one, since
  // that leaves the count as it is. The name check reports the full store too, so a free name gets
  // kStampFull until a stamp is deleted.
  EXPECT_EQ(kStampFull, usr_UpdateStampList(printer_, Ptr(Make(u"One more", u"x")), model_));
  EXPECT_EQ(kStampOk, usr_UpdateStampList(printer_, Ptr(Make(u"Mine C", u"changed")), model_));
  EXPECT_EQ(kStampFull, usr_FindStampByName(printer_, u"One more", model_, 0));
  ASSERT_EQ(kStampOk, usr_DeleteStampValue(printer_, u"Mine C", model_));
  EXPECT_EQ(kStampOk, usr_FindStampByName(printer_, u"One more", model_, 0));
  // Built-in stamps cannot be deleted.
  EXPECT_EQ(kStampBuiltIn, usr_DeleteStampValue(printer_, u"DRAFT", model_));
}

TEST_F(StampTest, NamesAreTakenIgnoringCaseButFoundExactly) {
  ASSERT_EQ(kStampOk, usr_UpdateStampList(printer_, Ptr(Make(u"Office", u"INTERNAL")), model_));
  ASSERT_EQ(kStampOk, usr_UpdateStampList(printer_, Ptr(Make(u"Blank", u"")), model_));
  // Mode 0 singles out a taken stamp that has text and mode 2 one that has none; a stamp of the
  // other sort is just kStampTaken. Mode 1 gives a built-in name a result of its own, while DRAFT
  // in mode 0 is only taken, although it has text. An unused name and a null name are both
  // kStampOk.
  struct Case {
    const char16_t* name;
    int mode;
    uint16_t result;
  } cases[] = {
      {u"OFFICE", 0, kStampTakenWithText}, {u"office", 2, kStampTaken},  {u"BLANK", 2, kStampTakenWithoutText},
      {u"blank", 0, kStampTaken},          {u"DRAFT", 1, kStampBuiltInChecked}, {u"DRAFT", 0, kStampTaken},
      {u"Other", 0, kStampOk},             {nullptr, 0, kStampOk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, usr_FindStampByName(printer_, c.name, model_, c.mode)) << DDD_Narrow(c.name) << c.mode;
  // Finding and reading need the exact spelling, so "OFFICE" is taken as a name and yet finds no
  // stamp.
  EXPECT_EQ(kStampOk, usr_FindStampValue(printer_, u"Office", model_));
  EXPECT_EQ(kStampBad, usr_FindStampValue(printer_, u"OFFICE", model_));
  STAMP_RECORD r;
  EXPECT_EQ(kStampBad, usr_ReadStamp(printer_, u"OFFICE", &r, 0, model_));
  EXPECT_EQ(kStampOk, usr_ReadStamp(printer_, u"Office", &r, 0, model_));
  // With the flag set to 1 the stored Office stamp is not returned even though it exists; the
  // caller gets success and a record named "Undefined".
  ASSERT_EQ(kStampOk, usr_ReadStamp(printer_, u"Office", &r, 1, model_)) << "not built in: the fallback";
  STAMP_FIELDS f;
  usr_StampToFields(&r, &f);
  EXPECT_EQ("Undefined", DDD_Narrow(f.name));
}

TEST_F(StampTest, ComparisonIgnoresQualityAndUnreadableValuesAreSkipped) {
  STAMP_RECORD r = Make(u"Office", u"INTERNAL");
  ASSERT_EQ(kStampOk, usr_UpdateStampList(printer_, &r, model_));
  STAMP_FIELDS f;
  usr_StampToFields(&r, &f);
  // Only the font quality changes here and the stamp still counts as equal; the weight, changed
  // next, makes it differ.
  f.font.lfQuality = 5;
  usr_FieldsToStamp(&f, &r);
  EXPECT_EQ(kStampOk, usr_CompareStamp(printer_, &r, model_));
  f.font.lfWeight = 100;
  usr_FieldsToStamp(&f, &r);
  EXPECT_EQ(kStampDiffers, usr_CompareStamp(printer_, &r, model_));
  EXPECT_EQ(kStampNotFound, usr_CompareStamp(printer_, Ptr(Make(u"Nobody", u"x")), model_));

  // A bitmap stamp of another file or size is another stamp.
  STAMP_RECORD bitmap = Make(u"Logo", u"");
  usr_StampToFields(&bitmap, &f);
  // The sizeof of the literal includes its terminator: 14 characters, 28 bytes.
  std::memcpy(f.bitmapPath, u"/srv/logo.bmp", sizeof u"/srv/logo.bmp");
  usr_FieldsToStamp(&f, &bitmap);
  ASSERT_EQ(kStampOk, usr_UpdateStampList(printer_, &bitmap, model_));
  STAMP_FIELDS back;
  usr_StampToFields(&bitmap, &back);
  EXPECT_EQ(std::u16string(u"/srv/logo.bmp"), back.bitmapPath);
  EXPECT_EQ(kStampOk, usr_CompareStamp(printer_, &bitmap, model_));
  // Index 5 is the "l" of "logo". It is put back before the size is changed, so that each
  // comparison differs from the stored stamp in one respect only.
  f.bitmapPath[5] = u'X';
  usr_FieldsToStamp(&f, &bitmap);
  EXPECT_EQ(kStampDiffers, usr_CompareStamp(printer_, &bitmap, model_));
  f.bitmapPath[5] = u'l';
  f.bitmapSize = static_cast<uint16_t>(f.bitmapSize + 1);
  usr_FieldsToStamp(&f, &bitmap);
  EXPECT_EQ(kStampDiffers, usr_CompareStamp(printer_, &bitmap, model_));

  HKEY key = 0;
  ASSERT_EQ(kStampOk, usr_OpenStampKey(&key, printer_, model_));
  STAMP_RECORD bad = Make(u"Short", u"x");
  // One byte less than the 832 of a full record. The values are written directly to the key
  // because usr_UpdateStampList takes a whole record and offers no way to store a short one.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"Short", 0, REG_BINARY, bad.bytes, 831));
  // Sets the low byte of 33 UTF-16 units, which leaves no zero unit in the name. This value is
  // then written with its full 832 bytes, so its size cannot be the reason it is skipped.
  for (size_t i = 0; i < 66; i += 2) bad.bytes[i] = 'A';  // a name without its terminator
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"Unended", 0, REG_BINARY, bad.bytes, 832));
  RegCloseKey(key);
  int count = 0;
  ASSERT_EQ(kStampOk, usr_CountStamps(printer_, &count, model_));
  EXPECT_EQ(8, count);  // six built in, Office and Logo
  EXPECT_EQ(std::string::npos, Names().find("Short"));
}

// The machine's set takes the place of the built-in stamps and is not added to them: the list
// holds Company alone. It must be written before the first stamp call, because that call is what
// fills the new user's key.
TEST_F(StampTest, AMachineSetIsCopiedForANewUser) {
  HKEY machine = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_LOCAL_MACHINE, u"VorColour5200Stamps", &machine));
  const STAMP_RECORD r = Make(u"Company", u"ACME");
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(machine, u"Company", 0, REG_BINARY, r.bytes, 832));
  RegCloseKey(machine);
  EXPECT_EQ("Company|", Names());
}

}  // namespace

namespace {

// The faces as fc-list reports them, for comparison.
std::vector<std::string> FcTrueTypeFaces() {
  // Each line is split at its tab into format and full name; lines without a tab, without a name
  // or of another format are passed over. When the command cannot run or prints nothing, the
  // result is empty.
  std::vector<std::string> out;
  FILE* p = popen("fc-list -f '%{fontformat}\\t%{fullname[0]}\\n' 2>/dev/null", "r");
  char line[512];
  while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    const size_t tab = s.find('\t');
    if (tab == std::string::npos) continue;
    const std::string format = s.substr(0, tab), name = s.substr(tab + 1);
    if ((format == "TrueType" || format == "CFF") && !name.empty()) out.push_back(name);
  }
  if (p != nullptr) pclose(p);
  return out;
}

TEST(StampFonts, TheFaceListHoldsEveryTrueTypeFaceOnce) {
  // The owner starts with no list; building attaches one, and freeing must set the pointer back to
  // null.
  USR_FONT_OWNER owner{0, nullptr};
  ASSERT_EQ(1, usr_BuildFontList(&owner));
  ASSERT_NE(nullptr, owner.list);
  std::vector<std::string> listed;
  uint32_t bytes = 0;
  for (USR_FONT_NODE* n = owner.list->head; n != nullptr; n = n->next) {
    const std::string face = DDD_Narrow(n->face);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), face), 0) << face;
    listed.push_back(face);
    // The list's byte total counts two bytes for each character and for the terminator, so a face
    // of five letters adds 12.
    bytes += static_cast<uint32_t>((std::char_traits<char16_t>::length(n->face) + 1) * 2);
  }
  EXPECT_EQ(listed.size(), owner.list->count);
  EXPECT_EQ(bytes, owner.list->bytes);
  // Names are cut to 63 characters before the search, to match the length kept in the list. The
  // check runs one way: every face reported by fc-list must be listed, while further listed faces
  // are accepted.
  for (const std::string& face : FcTrueTypeFaces())
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), face.substr(0, 63))) << face;
  usr_FreeFontList(&owner);
  EXPECT_EQ(nullptr, owner.list);
}

}  // namespace
