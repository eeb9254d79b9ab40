// The settings model opened for printers of a test store, on the committed
// model fixtures and on small files made by the generator.
#include "settings/model/DDD_Model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/model/DDD_Paper.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// The directory has no trailing slash, so each file name appended to it begins with one.
const std::string kFixtures = DDD_FIXTURES;

// Copies the two bytes out, since a value block comes as an untyped pointer whose alignment
// nothing here vouches for. The block must hold at least two bytes.
uint16_t U16(const void* p) {
  uint16_t v = 0;
  std::memcpy(&v, p, 2);
  return v;
}

// A store with one driver whose data file is the given path, and a printer
// of that driver.
class ModelTest : public StoreTest {
 protected:
  // The locale cache is dropped after the country is set, so that no answer cached for an earlier
  // country is used. Country 49 makes A4 the default paper, as DefaultsFollowTheLocale checks.
  void SetUp() override {
    StoreTest::SetUp();
    SYSI_SetCountryCode(49);
    sys_ResetLocaleCache();
  }
  // The handle is closed while the store still exists, and the country goes back to 0 with the
  // cache dropped again, so later tests don't inherit 49.
  void TearDown() override {
    if (printer_ != 0) ClosePrinter(printer_);
    SYSI_SetCountryCode(0);
    sys_ResetLocaleCache();
    StoreTest::TearDown();
  }
  // The driver goes in first because the printer refers to it by name. That name is derived from
  // the printer's, "Mono" giving "Mono driver", so one test can add several printers under
  // different names. The checks are EXPECT because a fatal assertion can't be used in a function
  // that returns a value. The caller must close the handle.
  HANDLE AddPrinter(const std::string& dataFile, const char16_t* name = u"Colour 5200") {
    const std::u16string path = DDD_Wide(dataFile);
    const std::u16string driver = std::u16string(name) + u" driver";
    STO_DriverSpec d{driver.c_str(), nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec p{name, driver.c_str(), u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    EXPECT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    HANDLE h = 0;
    EXPECT_TRUE(OpenPrinterW(name, &h, nullptr));
    return h;
  }
  // Keeps the handle in printer_, so TearDown closes it, while the model is the caller's to close.
  // A null model is returned as it is, so the tests assert on it before use.
  DDD_MODEL* OpenColour() {
    printer_ = AddPrinter(kFixtures + "/VC5200.DDD");
    return ddd_OpenPrinterModel(printer_);
  }
  // Zero means that TearDown has nothing to close. Tests that close their own handles leave it so.
  HANDLE printer_ = 0;
};

// Closes the model at the end of a test, also when an assertion ends it.
struct ModelCloser {
  DDD_MODEL* m;
  // A local of the test body is destroyed before TearDown runs, so the model closes ahead of the
  // printer handle and the store.
  ~ModelCloser() { ddd_ClosePrinterModel(m); }
};

// What a lookup hands out depends on the kind it reports: kind 1 is a plain text freed with
// GlobalFree, while the other kinds met here are records given back with ddd_ReleaseRecord. Mixing
// the two up would free the wrong thing.
TEST_F(ModelTest, OpensThePrintersDataFileAndAnswersByIdentifier) {
  DDD_MODEL* m = OpenColour();
  ASSERT_NE(nullptr, m);
  ModelCloser closer{m};
  // Starts at 9 so that the later check for 0 proves the call wrote it.
  uint16_t error = 9;
  char16_t* name = ddd_GetModelName(m, &error);
  EXPECT_EQ("Vor Colour 5200", DDD_Narrow(name));
  EXPECT_EQ(0, error);
  GlobalFree(name);

  uint16_t kind = 0;
  void* out = nullptr;
  // Without a sought value the lookup answers for the identifier itself. ddd_GetRecordByID reports
  // success as 0, unlike ddd_GetFeature and ddd_GetOptionRecord, which return nonzero on success.
  ASSERT_EQ(0, ddd_GetRecordByID(1, m->mainDataFile, m->linkedDataFile, 259, nullptr, &kind, &out));
  EXPECT_EQ(1, kind);
  EXPECT_EQ("Vor Colour 5200", DDD_Narrow(static_cast<char16_t*>(out))) << "a text, not a record";
  GlobalFree(out);

  ASSERT_EQ(0, ddd_GetRecordByID(1, m->mainDataFile, m->linkedDataFile, 2, nullptr, &kind, &out));
  EXPECT_EQ(4, kind);
  auto* feature = static_cast<DDD_RECORD*>(out);
  EXPECT_EQ(2, feature->id);
  EXPECT_EQ("Orientation", DDD_Narrow(feature->name.text));
  ddd_ReleaseRecord(feature);

  // Any value finds the first option of a feature whose options are opaque.
  const uint32_t anything = 12345;
  // Identifier 2 without a value gave the feature, kind 4. With a value it gives one of the
  // feature's options, kind 14.
  const DDD_SOUGHT any = ddd_SoughtNumber(&anything);
  ASSERT_EQ(0, ddd_GetRecordByID(1, m->mainDataFile, m->linkedDataFile, 2, &any, &kind, &out));
  EXPECT_EQ(14, kind);
  EXPECT_EQ("Portrait", DDD_Narrow(static_cast<DDD_RECORD*>(out)->name.text));
  ddd_ReleaseRecord(static_cast<DDD_RECORD*>(out));

  // Pseudo identifiers take the record's key from the value.
  struct Keyed {
    uint32_t id;
    uint16_t key, kind;
    const char* name;
  } keyed[] = {{kDddPaperRecord, 102, 10, "Letter"},
               {kDddPaperListA, 1, 5, "Cassette papers"},
               {kDddNamedFlag, 1, 19, "Envelope feeder"}};
  // Both lookups take the same key, so the record and the copied name are checked against one
  // expected text.
  for (const Keyed& k : keyed) {
    const uint32_t number = k.key;
    const DDD_SOUGHT key = ddd_SoughtNumber(&number);
    ASSERT_EQ(0, ddd_GetRecordByID(0, m->mainDataFile, m->linkedDataFile, k.id, &key, &kind, &out)) << k.id;
    EXPECT_EQ(k.kind, kind);
    EXPECT_EQ(k.name, DDD_Narrow(static_cast<DDD_RECORD*>(out)->name.text));
    ddd_ReleaseRecord(static_cast<DDD_RECORD*>(out));
    // Named flags have no name the accessors hand out.
    char16_t* copy = nullptr;
    // For kind 19 the name call must answer 1 and leave an empty text, although the record itself,
    // found just above, does carry a name.
    const uint16_t unnamed = k.kind == 19 ? 1 : 0;
    ASSERT_EQ(unnamed, ddd_GetRecordNameCopy(m->mainDataFile, m->linkedDataFile, k.id, &key, &copy)) << k.id;
    EXPECT_EQ(unnamed != 0 ? "" : k.name, DDD_Narrow(copy));
    GlobalFree(copy);
  }
  // Key 1 found "Cassette papers" through kDddPaperListA. Through kDddPaperListB the same key must
  // miss, which shows that the two lists are searched apart.
  const uint32_t listKey = keyed[1].key;
  const DDD_SOUGHT list = ddd_SoughtNumber(&listKey);
  // out still holds the pointer released in the last pass of the loop, so the null check proves
  // that a failed lookup clears it.
  EXPECT_EQ(2, ddd_GetRecordByID(0, m->mainDataFile, m->linkedDataFile, kDddPaperListB, &list, &kind, &out));
  EXPECT_EQ(nullptr, out);

  DDD_RECORD* paper = nullptr;
  // Numbers count positions from 1, not keys. Feature 8 has four options: 4 is the last, 5 answers
  // 2 for not found, and 0 answers 1 as an invalid number.
  ASSERT_EQ(0, ddd_GetOptionByNumber(1, m->mainDataFile, m->linkedDataFile, kDddPaperRecord, 3, &kind, &paper));
  EXPECT_EQ(10, kind);
  EXPECT_EQ(103, paper->id) << "the third paper record, whatever its key";
  ddd_ReleaseRecord(paper);
  EXPECT_EQ(1, ddd_GetOptionByNumber(1, m->mainDataFile, m->linkedDataFile, 8, 0, &kind, &paper));
  ASSERT_EQ(0, ddd_GetOptionByNumber(1, m->mainDataFile, m->linkedDataFile, 8, 4, &kind, &paper));
  EXPECT_EQ(14, kind);
  EXPECT_EQ("A4 cut", DDD_Narrow(paper->name.text));
  ddd_ReleaseRecord(paper);
  EXPECT_EQ(2, ddd_GetOptionByNumber(1, m->mainDataFile, m->linkedDataFile, 8, 5, &kind, &paper));
  // Named flags can be looked up by key, as in the loop above, but not by position.
  EXPECT_EQ(2, ddd_GetOptionByNumber(1, m->mainDataFile, m->linkedDataFile, kDddNamedFlag, 1, &kind, &paper));

  // The kind tells the two fixtures apart: 2 here, and 1 for the mono model opened further down.
  EXPECT_EQ(2, ddd_GetModelKind(m));
  EXPECT_EQ(1, ddd_GetColorManagementFlag(m));
  EXPECT_EQ(999, ddd_GetSection4Value(m->mainDataFile));
  EXPECT_EQ(3, ddd_GetDeviceClass(m));
  EXPECT_EQ(1, ddd_IsDeviceClass3or4(m));
}

TEST_F(ModelTest, FeatureOptionsAreFoundByTheirValue) {
  DDD_MODEL* m = OpenColour();
  ASSERT_NE(nullptr, m);
  ModelCloser closer{m};
  // A null option marks a lookup that must fail with the code in rc and hand out no record.
  struct Case {
    uint32_t id;
    uint32_t value;
    uint16_t rc;
    const char* option;
  } cases[] = {
      {8, 8, 0, "A3"}, {8, 70, 0, "A4 cut"}, {8, 99, 2, nullptr}, {4097, 2, 0, "Short edge"}, {4098, 1, 0, "Staple"},
  };
  for (const Case& c : cases) {
    uint16_t kind = 0;
    void* out = nullptr;
    // The number is held in 32 bits, while the paper options store a two-byte value, so a match
    // also shows that the lookup compares at the option's width.
    const DDD_SOUGHT value = ddd_SoughtNumber(&c.value);
    EXPECT_EQ(c.rc, ddd_GetRecordByID(1, m->mainDataFile, m->linkedDataFile, c.id, &value, &kind, &out)) << c.id;
    if (c.option == nullptr) {
      EXPECT_EQ(nullptr, out);
      continue;
    }
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(c.option, DDD_Narrow(static_cast<DDD_RECORD*>(out)->name.text));
    EXPECT_EQ(1, ddd_HasRecordForValue(m, c.id, &value));
    ddd_ReleaseRecord(static_cast<DDD_RECORD*>(out));
  }
  // The value and the name of an option are different texts: the search goes by the value "User 1"
  // and finds the option named "User paper 1".
  const DDD_SOUGHT text = ddd_SoughtText(u"User 1");
  uint16_t kind = 0;
  void* out = nullptr;
  ASSERT_EQ(0, ddd_GetRecordByID(1, m->mainDataFile, m->linkedDataFile, 274, &text, &kind, &out))
      << "texts compare as texts";
  EXPECT_EQ("User paper 1", DDD_Narrow(static_cast<DDD_RECORD*>(out)->name.text));
  ddd_ReleaseRecord(static_cast<DDD_RECORD*>(out));
}

TEST_F(ModelTest, FeatureRecordsOfASettingHoldTheirOptions) {
  DDD_MODEL* m = OpenColour();
  ASSERT_NE(nullptr, m);
  ModelCloser closer{m};
  DDD_RECORD* record = nullptr;
  // With no sought value the record describes the whole feature, so its option keys must be as
  // many as the count ddd_GetFeature reports for the same identifier.
  ASSERT_EQ(0, ddd_FindOptionByValue(0, m, m->mainDataFile, 8, 1, nullptr, &record));
  ASSERT_NE(nullptr, record);
  uint32_t count = 0;
  uint16_t flags = 0, error = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* feature = nullptr;
  ASSERT_NE(0, ddd_GetFeature(m, 8, &flags, &count, &name, &feature, &error));
  EXPECT_EQ(count, record->optionKeys.count);
  EXPECT_GT(count, 0u);
  ddd_ReleaseRecord(feature);
  // Takes the address of the pointer and clears it, unlike ddd_ReleaseRecord, which takes the
  // pointer itself.
  ddd_FreeRecord(&record, DDD_OWN_KIND);
  EXPECT_EQ(nullptr, record);
  // An absent setting, the model name (no feature) and no model: no record.
  for (uint32_t id : {9999u, 259u}) {
    // A bogus non-null pointer, never followed, so that the null found afterwards can come only
    // from the failing call.
    record = reinterpret_cast<DDD_RECORD*>(1);
    EXPECT_NE(0, ddd_FindOptionByValue(0, m, m->mainDataFile, id, 1, nullptr, &record)) << id;
    EXPECT_EQ(nullptr, record) << id;
  }
  EXPECT_NE(0, ddd_FindOptionByValue(0, nullptr, nullptr, 8, 1, nullptr, &record));
  EXPECT_EQ(0, ddd_HasValueStore(nullptr));
}

// The colour model with features whose options a data file may give in
// any types: one mixing a 4-byte and a 1-byte value, one of bytes, one of
// texts.
std::string ModelWithOptionTypes(const DDD_TempDir& dir) {
  const std::vector<uint8_t> base = DDD_ReadBytes(kFixtures + "/colour.txt");
  std::string text(base.begin(), base.end());
  // A feature line lists the keys of its options in order, so 91 is option 1 of feature 4200 and
  // 92 is option 2. An option line ends with its type and value: (10 5) is 5 in four bytes and (8
  // 5) is 5 in one byte. "Ab" and "Abc" share a beginning, so a comparison that stops early would
  // confuse them. The leading line break keeps the added text off the last line of the base
  // description.
  text += "\nfile main\n"
          "record 3 4200 main 4200 \"Mixed\" 0 1 4200 [ 91 92 ] [ ] [ ] 0 \"\"\n"
          "record 13 91 main 91 \"Wide five\" 0 0 0 [ ] [ ] (10 5) 0\n"
          "record 13 92 main 92 \"Narrow five\" 0 0 0 [ ] [ ] (8 5) 0\n"
          "record 3 4201 main 4201 \"Bytes\" 0 1 4201 [ 93 94 ] [ ] [ ] 0 \"\"\n"
          "record 13 93 main 93 \"One\" 0 0 0 [ ] [ ] (8 1) 0\n"
          "record 13 94 main 94 \"Two\" 0 0 0 [ ] [ ] (8 2) 0\n"
          "record 3 4202 main 4202 \"Names\" 0 1 4202 [ 95 96 ] [ ] [ ] 0 \"\"\n"
          "record 13 95 main 95 \"Short name\" 0 0 0 [ ] [ ] (6 \"Ab\") 0\n"
          "record 13 96 main 96 \"Long name\" 0 0 0 [ ] [ ] (6 \"Abc\") 0\n";
  const std::string desc = dir.Write("colour.txt", std::vector<uint8_t>(text.begin(), text.end()));
  // The generator's own output is discarded, so its exit status is what shows a failure here.
  EXPECT_EQ(0, std::system((std::string(DDDGEN_PATH) + " " + desc + " " + dir.path + " >/dev/null 2>&1").c_str()));
  return dir.path + "/VC5200.DDD";
}

// A value sought among a feature's options is compared only with options
// of its own type and never read past its own length, so a narrow value
// among wider options finds its own option, not one that the bytes after
// its block happen to match.
TEST_F(ModelTest, OptionLookupsHoldToTheSoughtValuesTypeAndLength) {
  // Declared before the closer, so the directory object outlives the model opened from the file in
  // it.
  DDD_TempDir dir;
  printer_ = AddPrinter(ModelWithOptionTypes(dir));
  DDD_MODEL* m = ddd_OpenPrinterModel(printer_);
  ASSERT_NE(nullptr, m);
  ModelCloser closer{m};
  // Each option's own value, handed out in a block of its stored length,
  // finds that option again, as the item checks ask for it.
  const struct {
    uint32_t id;
    uint16_t number;
    const char* found;
  } cases[] = {{4200, 1, "Wide five"}, {4200, 2, "Narrow five"}, {4201, 1, "One"}, {4201, 2, "Two"},
               {4202, 1, "Short name"}, {4202, 2, "Long name"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " option " + std::to_string(c.number));
    char16_t* name = nullptr;
    void* value = nullptr;
    uint8_t type = 0;
    // The name and the value are copies owned by the caller, hence the two GlobalFree calls at the
    // end of the pass.
    ASSERT_EQ(0, ddd_GetOptionValueCopy(m->mainDataFile, m->linkedDataFile, c.id, c.number, &name, &value, &type));
    uint16_t kind = 0;
    void* out = nullptr;
    const DDD_SOUGHT sought = ddd_SoughtBlock(value, type);
    // Option 2 of feature 4200 is the telling case. Its block is the single byte 05, while option
    // 1, which comes first, holds 05 00 00 00. A four-byte comparison would read three bytes past
    // the block and could answer "Wide five".
    const uint16_t rc = ddd_GetRecordByID(0, m->mainDataFile, m->linkedDataFile, c.id, &sought, &kind, &out);
    EXPECT_EQ(1, ddd_HasRecordForValue(m, c.id, &sought));
    ASSERT_EQ(0, rc);
    EXPECT_EQ(c.found, DDD_Narrow(static_cast<DDD_RECORD*>(out)->name.text));
    ddd_ReleaseRecord(static_cast<DDD_RECORD*>(out));
    GlobalFree(name);
    GlobalFree(value);
  }
  // Values the caller holds: a setting's number in the options' width, a
  // text without its terminator read no further than its bytes, a value
  // of another type or too short for the options' width matching none.
  const uint32_t two = 2, wideTwo = 0x102;
  // Four bytes without a closing zero, so the length in the sought value is the only thing that
  // ends the text.
  const char16_t unterminated[2] = {u'A', u'b'};
  const uint8_t byteTwo = 2;
  // Null means that no option may match. 0x102 finds "Two" because its low byte is 02 and the
  // options are one byte wide. The byte 2 labelled as type 3, or given with length 0, finds
  // nothing. Four bytes of text read "Ab", and two bytes read just "A", which equals neither name.
  // Feature 4200 holds nothing but fives, so 2 misses there.
  const struct {
    uint32_t id;
    DDD_SOUGHT value;
    const char* found;
  } held[] = {
      {4200, ddd_SoughtNumber(&two), nullptr},
      {4201, ddd_SoughtNumber(&two), "Two"},
      {4201, ddd_SoughtNumber(&wideTwo), "Two"},
      {4201, DDD_SOUGHT{8, 1, &byteTwo}, "Two"},
      {4201, DDD_SOUGHT{3, 1, &byteTwo}, nullptr},
      {4201, DDD_SOUGHT{8, 0, &byteTwo}, nullptr},
      {4202, DDD_SOUGHT{6, sizeof unterminated, unterminated}, "Short name"},
      {4202, DDD_SOUGHT{6, 2, unterminated}, nullptr},
      {4202, ddd_SoughtNumber(&two), nullptr},
  };
  for (const auto& c : held) {
    SCOPED_TRACE(std::string("held value for ") + (c.found != nullptr ? c.found : "none"));
    uint16_t kind = 0;
    void* out = nullptr;
    const uint16_t rc = ddd_GetRecordByID(0, m->mainDataFile, m->linkedDataFile, c.id, &c.value, &kind, &out);
    if (c.found == nullptr) {
      EXPECT_EQ(2, rc);
    } else {
      ASSERT_EQ(0, rc);
      EXPECT_EQ(c.found, DDD_Narrow(static_cast<DDD_RECORD*>(out)->name.text));
    }
    // Released whenever it was handed out, so a lookup that unexpectedly succeeds doesn't leak as
    // well.
    if (out != nullptr) ddd_ReleaseRecord(static_cast<DDD_RECORD*>(out));
  }
}

TEST_F(ModelTest, DefaultsFollowTheLocale) {
  DDD_MODEL* m = OpenColour();
  ASSERT_NE(nullptr, m);
  ModelCloser closer{m};
  struct Case {
    int country;
    uint32_t units, paper;
    // Country 49 expects units 2 and paper 9, which is A4, and country 1 expects units 3 and paper
    // 1, which is Letter.
    const char* paperName;
  } cases[] = {{49, 2, 9, "A4"}, {1, 3, 1, "Letter"}};
  for (const Case& c : cases) {
    SYSI_SetCountryCode(c.country);
    // The model stays open across both countries, so without this reset the second pass could
    // still see the answers for the first.
    sys_ResetLocaleCache();
    void* value = nullptr;
    uint8_t type = 0;
    uint16_t error = 9;
    // For this type the number itself travels in the pointer, so it is cast back rather than
    // followed, and there is nothing to free.
    ASSERT_EQ(1, ddd_GetFeatureValueInfo(m, 327, &value, &type, &error));
    EXPECT_EQ(3, type);
    EXPECT_EQ(c.units, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value))) << c.country;
    void* block = nullptr;
    // In contrast to the call above, this hands out a block that holds the value, and the caller
    // must free it.
    ASSERT_EQ(1, ddd_GetDefaultValue(8, m, &error, &block));
    EXPECT_EQ(c.paper, U16(block)) << c.country;
    ddd_FreeValueBlock(block);
    char16_t* name = ddd_GetDefaultLinkedName(m, 8, &error);
    EXPECT_EQ(c.paperName, DDD_Narrow(name));
    GlobalFree(name);
  }
  uint16_t error = 0;
  void* value = nullptr;
  uint8_t type = 0;
  // Feature 4200 exists just in the generated model of the test above, so the plain colour model
  // must report it as not found.
  EXPECT_EQ(0, ddd_GetFeatureValueInfo(m, 4200, &value, &type, &error));
  EXPECT_EQ(DDD_ERR_NOT_FOUND, error);
  // Identifier 327 was answered in the loop, so the missing error pointer alone makes this call
  // fail.
  EXPECT_EQ(0, ddd_GetFeatureValueInfo(m, 327, &value, &type, nullptr));
}

TEST_F(ModelTest, OptionRecordsCarryCopiesAndImages) {
  DDD_MODEL* m = OpenColour();
  ASSERT_NE(nullptr, m);
  ModelCloser closer{m};
  uint16_t error = 0;
  DDD_OPTION_RECORD* r = nullptr;
  ASSERT_EQ(1, ddd_GetOptionRecord(m, 8, 1, &r, &error));
  void* value = nullptr;
  char16_t* name = nullptr;
  uint8_t type = 0;
  DDD_RECORD* image = nullptr;
  // The fields handed out stay part of the option record: they are read before it is freed and not
  // freed one by one.
  ASSERT_EQ(1, ddd_OptionRecordFields(r, &value, &name, &type, &image));
  EXPECT_EQ("A4", DDD_Narrow(name));
  EXPECT_EQ(3, type);
  EXPECT_EQ(9, U16(value));
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(8u, GlobalSize(image->data));
  EXPECT_EQ(1, ddd_FreeOptionRecord(&r));
  EXPECT_EQ(nullptr, r);
  // A pointer already cleared counts as success, so freeing twice does no harm. A null address of
  // the pointer is refused with 0.
  EXPECT_EQ(1, ddd_FreeOptionRecord(&r));
  EXPECT_EQ(0, ddd_FreeOptionRecord(nullptr));

  // Number 0 gives the feature itself under its own name and without an image, whereas
  // ddd_GetOptionByNumber refuses 0.
  ASSERT_EQ(1, ddd_GetOptionRecord(m, 8, 0, &r, &error));
  EXPECT_EQ("Paper", DDD_Narrow(r->name));
  EXPECT_EQ(nullptr, r->image);
  ddd_FreeOptionRecord(&r);
  EXPECT_EQ(0, ddd_GetOptionRecord(m, 8, 9, &r, &error));
  EXPECT_EQ(DDD_ERR_NOT_FOUND, error);

  uint16_t flags = 0;
  uint32_t count = 0;
  const char16_t* title = nullptr;
  DDD_RECORD* feature = nullptr;
  // The title is checked before the feature is released and isn't freed separately.
  ASSERT_EQ(1, ddd_GetFeature(m, 4097, &flags, &count, &title, &feature, &error));
  EXPECT_EQ(1, flags);
  EXPECT_EQ(3u, count);
  EXPECT_EQ("Two-sided", DDD_Narrow(title));
  ddd_ReleaseRecord(feature);
  EXPECT_EQ(0, ddd_GetFeature(nullptr, 4097, &flags, &count, &title, &feature, &error));
  EXPECT_EQ(DDD_ERR_BAD, error);
}

TEST_F(ModelTest, UnreadableDataFilesOpenNoModel) {
  DDD_TempDir dir;
  const std::vector<uint8_t> mainBytes = DDD_ReadBytes(kFixtures + "/VC5200.DDD");
  const std::vector<uint8_t> linkedBytes = DDD_ReadBytes(kFixtures + "/VC5200L.DDD");
  // The sizes say how many leading bytes of the good fixtures are written, so 100 or 50 cuts a
  // file short and the full size leaves it intact.
  struct Case {
    const char* what;
    size_t mainSize, linkedSize;  // 0: file absent
  } cases[] = {
      {"no data file", 0, 0},
      {"no linked file", mainBytes.size(), 0},
      {"truncated header", 100, linkedBytes.size()},
      {"truncated linked file", mainBytes.size(), 50},
  };
  // All four printers live in the one store of this test and so need different names. There must
  // be one name for each case.
  const char16_t* names[] = {u"P1", u"P2", u"P3", u"P4"};
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a directory of its own, so a file written for one can't stand in for the file
    // another case leaves out.
    const std::string sub = dir.path + "/" + std::to_string(n);
    mkdir(sub.c_str(), 0700);
    if (c.mainSize != 0)
      std::ofstream(sub + "/VC5200.DDD", std::ios::binary).write(reinterpret_cast<const char*>(mainBytes.data()),
                                                                 static_cast<std::streamsize>(c.mainSize));
    if (c.linkedSize != 0)
      std::ofstream(sub + "/VC5200L.DDD", std::ios::binary)
          .write(reinterpret_cast<const char*>(linkedBytes.data()), static_cast<std::streamsize>(c.linkedSize));
    HANDLE h = AddPrinter(sub + "/VC5200.DDD", names[n]);
    EXPECT_EQ(nullptr, ddd_OpenPrinterModel(h)) << c.what;
    // These handles are local to the loop and printer_ stays 0, so TearDown won't close them.
    ClosePrinter(h);
    ++n;
  }
  EXPECT_EQ(nullptr, ddd_OpenPrinterModel(0));
  EXPECT_EQ(0, ddd_ClosePrinterModel(nullptr));
}

TEST_F(ModelTest, AModelWithoutLinkedFileClosesWithZero) {
  printer_ = AddPrinter(kFixtures + "/VM1000.DDD", u"Mono");
  DDD_MODEL* m = ddd_OpenPrinterModel(printer_);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(1, ddd_GetModelKind(m));
  // Here 0 isn't a failure: the return value tells whether a linked file was open, so the mono
  // model gives 0 and the colour model below gives 1.
  EXPECT_EQ(0, ddd_ClosePrinterModel(m));
  HANDLE colour = AddPrinter(kFixtures + "/VC5200.DDD");
  m = ddd_OpenPrinterModel(colour);
  // Closed before the model is, to show that an open model doesn't depend on the printer handle it
  // came from.
  ClosePrinter(colour);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(1, ddd_ClosePrinterModel(m));
}

// Returns 0 when the generator succeeds. Its messages are discarded.
int RunGenerator(const std::string& description, const std::string& outDir) {
  return std::system((std::string(DDDGEN_PATH) + " " + description + " " + outDir + " >/dev/null 2>&1").c_str());
}

TEST(DddModel, CapabilityWordsBeyondWordZeroNeedAFormatLevelAbove15FF) {
  // Section 39 supplies words 1 and 2. At level 0x15FF they must read as zero although the section
  // is filled. From 0x1600 on they are taken over, and a word the section lacks is zero, as with
  // "[ 0x7 ]", where word 2 stays 0.
  struct Case {
    uint32_t level, word1, word2;
    const char* section39;
  } cases[] = {
      {0x15FF, 0, 0, "[ 0x80000001 0x4 ]"},
      {0x1600, 0x80000001, 0x4, "[ 0x80000001 0x4 ]"},
      {0x1600, 0x7, 0, "[ 0x7 ]"},
      {0x1600, 0, 0, "[ ]"},
  };
  for (const Case& c : cases) {
    DDD_TempDir dir;
    const std::string text = "output \"C.DDD\"\nheader version \"C:1.0.0\"\nheader level " +
                             std::to_string(c.level) + "\nsection 26 0x00400101\nsection 39 " + c.section39 + "\n";
    const std::string desc = dir.Write("c.txt", std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(0, RunGenerator(desc, dir.path));
    DDD_FILE mainFile{}, linked{};
    ASSERT_EQ(0, ddd_OpenDataFile(DDD_Wide(dir.path + "/C.DDD").c_str(), nullptr, &mainFile, &linked));
    // Filled with 9 so that a zero in the result proves the word was written.
    uint32_t words[3] = {9, 9, 9};
    ASSERT_EQ(1, ddd_GetCapabilityWords(&mainFile, words));
    EXPECT_EQ(0x00400101u, words[0]);
    EXPECT_EQ(c.word1, words[1]) << c.level << " " << c.section39;
    EXPECT_EQ(c.word2, words[2]) << c.level << " " << c.section39;
    // Bit 32 is the lowest bit of word 1, so the answer must equal word1 & 1: 1 for 0x80000001 and
    // for 0x7, 0 for an empty word.
    EXPECT_EQ(c.word1 & 1, static_cast<uint32_t>(ddd_HasCapability(&mainFile, kDddCapabilityBit + 32)));
    ddd_CloseFilePair(&mainFile, &linked);
  }
  EXPECT_EQ(0, ddd_GetCapabilityWords(nullptr, nullptr));
  EXPECT_EQ(0, ddd_HasCapability(nullptr, 1));
}

TEST(DddModel, CapabilityTestsNameABitOrAMask) {
  // Word 0 has bits 0, 8 and 22 set. Word 1 has its bits 0 and 31, numbered 32 and 63, and word 2
  // has its bit 2, numbered 66.
  const uint32_t words[3] = {0x00400101, 0x80000001, 0x00000004};
  struct Case {
    uint32_t test;
    int set;
  } cases[] = {
      {kDddCapabilityBit + 0, 1},  {kDddCapabilityBit + 1, 0},  {kDddCapabilityBit + 8, 1},
      {kDddCapabilityBit + 22, 1}, {kDddCapabilityBit + 32, 1}, {kDddCapabilityBit + 63, 1},
      {kDddCapabilityBit + 62, 0}, {kDddCapabilityBit + 66, 1}, {kDddCapabilityBit + 65, 0},
      {kDddCapabilityBit + 96, 1},  // past the three words: a mask on word 0 (bit 22 set)
      {0xFF000060, 0},
      {0x00000100, 1},             {0x00000200, 0},             {0x00400000, 1},
  };
  // Values outside the range of bit numbers act as masks on word 0: 0x100 meets bit 8 and passes,
  // while 0x200 asks for bit 9, which is clear.
  for (const Case& c : cases) EXPECT_EQ(c.set, ddd_TestCapabilityBit(words, c.test)) << std::hex << c.test;
}

TEST(DddModel, ColourKeysAndIndexes) {
  // An index of -1 means that the key decides, from 1 to 7. Any other index in the table counts
  // from 0 and overrides the key: key 99 with index 2 succeeds, and index 6 gives the colour of
  // key 7. Index 7 fails although key 1 is valid, so there is no falling back to the key.
  struct Case {
    int key, index, ok;
    uint32_t colour;
  } cases[] = {{1, -1, 1, 0x0033FF}, {4, -1, 1, 0x658963}, {7, -1, 1, 0x000000}, {8, -1, 0, 0},
               {0, -1, 0, 0},        {99, 2, 1, 0x00CCFF}, {1, 6, 1, 0x000000},  {1, 7, 0, 0}};
  for (const Case& c : cases) {
    // A marker value that must survive a refused key or index, since the colour is written only on
    // success.
    uint32_t colour = 0xDEAD;
    EXPECT_EQ(c.ok, dmd_MapColorKey(c.key, &colour, c.index)) << c.key << " " << c.index;
    EXPECT_EQ(c.ok != 0 ? c.colour : 0xDEADu, colour) << c.key << " " << c.index;
  }
}

TEST(DddModel, TypedValuesFormatAtTheirOwnWidth) {
  // All bits set under DMA_TYPE_ULONG is expected as "-1", so that type is printed as signed,
  // whereas DMA_TYPE_USHORT prints 65535 unsigned.
  const uint32_t big = 0xFFFFFFFF, flag = 1;
  const int32_t negative = -123456;
  const int16_t minus = -2;
  const uint16_t high = 65535;
  const uint8_t byte = 200;
  const float real = 1.5f;
  struct Case {
    uint16_t type;
    const void* value;
    const char* text;
  } cases[] = {
      {DMA_TYPE_LONG, &negative, "-123456"}, {DMA_TYPE_ULONG, &big, "-1"},     {DMA_TYPE_FLAG, &flag, "1"},
      {DMA_TYPE_SHORT, &minus, "-2"},        {DMA_TYPE_USHORT, &high, "65535"}, {DMA_TYPE_BYTE, &byte, "200"},
      {DMA_TYPE_FONTLONG, &negative, "-123456"}, {DMA_TYPE_STRING, u"Text", "Text"}, {DMA_TYPE_NONE, &real, nullptr},
  };
  for (const Case& c : cases) {
    char16_t out[16];
    // Success returns the caller's own buffer, and null means that the type or the room was
    // refused.
    const char16_t* r = sys_FormatTypedValue(c.type, c.value, out, 16);
    if (c.text == nullptr) {
      EXPECT_EQ(nullptr, r) << c.type;
    } else {
      ASSERT_EQ(out, r) << c.type;
      EXPECT_EQ(c.text, DDD_Narrow(out)) << c.type;
    }
  }
  // Room for two characters and the terminator, while "-123456" needs eight places and "Text"
  // needs five.
  char16_t small[3];
  EXPECT_EQ(nullptr, sys_FormatTypedValue(DMA_TYPE_LONG, &negative, small, 3)) << "no room is no cut text";
  EXPECT_EQ(nullptr, sys_FormatTypedValue(DMA_TYPE_STRING, u"Text", small, 3));

  // Fixed-width types ignore the size passed in. For a text, 0xFFFFFFFF asks for measuring: four
  // characters and the terminator make 10 bytes, and a null text makes 0. Any other size is taken
  // as given, so 30 stays 30 for "Text", and a value without a type has just the size the caller
  // states.
  EXPECT_EQ(4u, ddd_ValueSize(DMA_TYPE_FONTLONG, nullptr, 0));
  EXPECT_EQ(2u, ddd_ValueSize(DMA_TYPE_SHORT, nullptr, 0));
  EXPECT_EQ(1u, ddd_ValueSize(DMA_TYPE_BYTE, nullptr, 0));
  EXPECT_EQ(92u, ddd_ValueSize(DMA_TYPE_LOGFONT, nullptr, 0));
  EXPECT_EQ(10u, ddd_ValueSize(DMA_TYPE_STRING, u"Text", 0xFFFFFFFF));
  EXPECT_EQ(0u, ddd_ValueSize(DMA_TYPE_STRING, nullptr, 0xFFFFFFFF));
  EXPECT_EQ(30u, ddd_ValueSize(DMA_TYPE_STRING, u"Text", 30));
  EXPECT_EQ(17u, ddd_ValueSize(DMA_TYPE_NONE, &real, 17));
}

}  // namespace
