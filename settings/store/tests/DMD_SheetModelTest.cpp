// The sheet model as the property sheets meet it: every setting a page
// shows gets a default and an option list, every rule resolves to the
// conflict type its description gives, every optional unit reaches its
// place in the illustration, and the pictures are read by netpbm at their
// depths.  The expectations are read from the model's description text,
// not from the data file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/value/DMA_Wrap.h"
#include "tools/krsbuild/KRS_Art.h"
#include "tools/krsbuild/tests/KRS_Netpbm.h"

namespace {

// Parses the sheet model's description text into a Described and compares it with what the
// settings, rule, record and picture functions return for the data file. Each test opens the model
// through the shared fixture; those that look at setting values or rules first let
// dmd_BuildDefaults fill the device mode and settings block. The record tests follow keys from one
// record to the next and free what they load. A last group reopens the model with parts of its
// description replaced and checks that the named properties change while the defaults can still be
// built.
std::vector<std::string> DescriptionLines() {
  std::ifstream in(std::string(DDD_FIXTURES) + "/" + kSheetModel.description);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a record line, with "(T V)" values as two words.
std::vector<std::string> Words(const std::string& line) {
  std::string spaced;
  // Brackets become words of their own, so they count in the fixed word positions used by
  // ReadDescription: "{1 2}" gives four words. Quoted text is split at its spaces like the rest,
  // which is why records with names are cut at their quotes first.
  for (char c : line) {
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '[' || c == ']') {
      spaced += ' ';
      spaced += c;
      spaced += ' ';
    } else {
      spaced += c;
    }
  }
  std::istringstream in(spaced);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// What the description says of a feature: the option keys and its default
// (from 1), and of every option its value's type and number.
struct Described {
  struct Option {
    int type = 0;
    uint32_t number = 0;
  };
  // The maps are keyed by record key. A feature's default is a position in its option list counted
  // from 1, and the option keys found there lead into values.
  std::map<int, std::vector<int>> options;
  std::map<int, int> defaults;
  std::map<int, Option> values;
  std::map<int, std::vector<int>> rects;  // kind-17 records
  std::map<int, std::string> pictures;    // kind-12 specs
  std::vector<std::pair<int, int>> rules;  // kind 7: subject value, conflict type
};

Described ReadDescription() {
  Described d;
  for (const std::string& line : DescriptionLines()) {
    // Only lines that begin with "record " count, which also skips records commented out with a
    // leading "#".
    if (line.rfind("record ", 0) != 0) continue;
    const std::vector<std::string> w = Words(line);
    const int kind = std::stoi(w[1]), key = std::stoi(w[2]);
    if (kind == 3 || kind == 4) {
      // record K key file id "name" (may hold spaces) flags default value [ options ]
      const size_t close = line.find('"', line.find('"') + 1);
      // Counted after the closing quote: word 0 is the flags, 1 the default, 2 the value, 3 the
      // opening bracket, and the option keys run from 4 up to the closing bracket.
      const std::vector<std::string> rest = Words(line.substr(close + 1));
      d.defaults[key] = std::stoi(rest[1]);
      for (size_t i = 4; rest[i] != "]"; ++i) d.options[key].push_back(std::stoi(rest[i]));
    } else if (kind == 13 || kind == 14) {
      // The value is the last bracketed group on the line, so searching from the end keeps
      // brackets inside a name from being taken for it.
      const size_t open = line.rfind('(');
      const std::vector<std::string> v = Words(line.substr(open));
      Described::Option o;
      o.type = std::stoi(v[1]);
      // For type 6 the number stays 0 and its text is not parsed, as std::stoul throws on text
      // that is not a number.
      if (o.type != 6) o.number = static_cast<uint32_t>(std::stoul(v[2]));
      d.values[key] = o;
    } else if (kind == 17) {
      // Words 0 to 4 are "record", kind, key, file and id. In "record 17 263 main 263 2060 2930
      // 2060 2930" words 5 to 8 are therefore the four numbers of the two pairs.
      for (size_t i = 5; i < 9; ++i) d.rects[key].push_back(std::stoi(w[i]));
    } else if (kind == 12) {
      const size_t open = line.find('"');
      d.pictures[key] = line.substr(open + 1, line.rfind('"') - open - 1);
    } else if (kind == 7) {
      // record 7 key file id { subject op 0 ( type value ) } flags ...
      d.rules.emplace_back(std::stoi(w[11]), std::stoi(w[14]));
    }
  }
  return d;
}

// Per page key, the settings it shows.
std::vector<std::pair<std::string, std::vector<DDMID>>> PageSettings() {
  // Each line holds a page key followed by setting numbers; blank lines and lines starting with
  // "#" are skipped. Reading stops at the first word that is not a number, so a line with a key
  // alone gives an empty list, which the test using it rejects.
  std::ifstream in(std::string(DDD_FIXTURES) + "/sheet_pages.txt");
  std::vector<std::pair<std::string, std::vector<DDMID>>> pages;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::vector<DDMID> ids;
    for (unsigned id = 0; words >> id;) ids.push_back(static_cast<DDMID>(id));
    pages.emplace_back(key, ids);
  }
  return pages;
}

class SheetModel : public DmdModelFixture {
 protected:
  // The setting's stored number, at the size the settings model reports.
  uint32_t Stored(DDMID id, uint32_t* size) {
    uint16_t type = 0;
    alignas(8) BYTE raw[8] = {};
    EXPECT_EQ(DMA_OK, dma_GetValueEx(id, dm(), ps(), &type, size, raw)) << id;
    uint32_t v = 0;
    // At most four bytes are copied into a zeroed number, so a one- or two-byte setting leaves the
    // upper bytes 0. This reads the value correctly on a little-endian machine.
    std::memcpy(&v, raw, *size < 4 ? *size : 4);
    return v;
  }
};

TEST_F(SheetModel, EveryShownSettingHasItsDefaultAndAListOfOptions) {
  OpenModel(kSheetModel);
  const Described d = ReadDescription();
  // The fixture fills both blocks with 0xEE, so a setting that gets no default keeps that pattern
  // and shows up in the comparison below.
  ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
  DDD_LIST_CONTEXT context{dm(), ps(), nullptr, {0, 0}};
  size_t pages = 0;
  for (const auto& page : PageSettings()) {
    ASSERT_FALSE(page.second.empty()) << page.first;
    for (DDMID id : page.second) {
      SCOPED_TRACE("page " + page.first + " setting " + std::to_string(id));
      // Checked before the lookups below, because at() would throw for a missing key and end the
      // test without a useful message.
      ASSERT_EQ(1u, d.defaults.count(id)) << "the model describes every shown setting";
      const std::vector<int>& keys = d.options.at(id);
      // The default counts from 1: a default of 2 picks the option key at index 1, and that key
      // finds the value.
      const Described::Option& want = d.values.at(keys.at(static_cast<size_t>(d.defaults.at(id) - 1)));
      uint16_t type = 0;
      uint32_t size = 0;
      alignas(8) BYTE raw[8] = {};
      ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm(), ps(), &type, &size, raw));
      if (want.type == DMA_TYPE_STRING) {
        EXPECT_EQ(DMA_TYPE_STRING, type);
      } else {
        // Cuts the described number to the setting's width: size 1 gives 0xFF, size 2 gives
        // 0xFFFF. Four bytes are handled apart because shifting a 32-bit number by 32 is
        // undefined.
        const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
        EXPECT_EQ(want.number & mask, Stored(id, &size)) << "the default option's value";
      }
      DDD_OPTION_LIST* list = ddd_BuildOptionList(nullptr, model_, id, &context);
      ASSERT_NE(nullptr, list);
      // A list with a single entry would leave the user nothing to choose, so every shown setting
      // needs two or more options.
      EXPECT_GE(list->count, 2u);
      EXPECT_EQ(keys.size(), list->count);
      for (uint32_t i = 0; i < list->count; ++i) EXPECT_NE(nullptr, ddd_ListGetName(list, static_cast<int32_t>(i)));
      ddd_ListFree(list);
    }
    ++pages;
  }
  // Without this, a page file that is missing or empty would pass, since the loop would check
  // nothing.
  EXPECT_GE(pages, 12u);
}

TEST_F(SheetModel, UserFormsTakeTheSizeOfThePaperOfValueNine) {
  OpenModel(kSheetModel);
  const Described d = ReadDescription();
  ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
  // A4's paper record names extent 201 first: its size.
  const std::vector<int>& a4 = d.rects.at(201);
  // Twenty widths, 5889 to 5908, are each paired with a length 20 numbers higher, so the lengths
  // run from 5909 to 5928.
  for (DDMID width = 5889; width <= 5908; ++width) {
    EXPECT_EQ(static_cast<uint32_t>(a4[0]), Get(dm(), width)) << width;
    EXPECT_EQ(static_cast<uint32_t>(a4[1]), Get(dm(), static_cast<DDMID>(width + 20))) << width + 20;
  }
}

TEST_F(SheetModel, EachRuleResolvesToItsConflictType) {
  OpenModel(kSheetModel);
  ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
  const Described d = ReadDescription();
  CST_STATE* state = cst_AllocState();
  ASSERT_NE(nullptr, state);
  // Proposes a value for setting 453 and returns the conflict type left in the state. The call
  // itself returns 0 whether or not a rule applies, so the outcome has to come from there. One
  // state serves every call and is reset first, or an earlier outcome could be taken for the new
  // one.
  auto resolve = [&](uint16_t value) {
    cst_ResetState(state);
    uint16_t* out = nullptr;
    EXPECT_EQ(0, cst_Resolve(0, printer_, model_, dm(), ps(), nullptr, 453, DMA_TYPE_USHORT, &value, state, &out, 0));
    GlobalFree(out);
    return state->outcome;
  };
  std::vector<int> types;
  for (const auto& rule : d.rules) {
    EXPECT_EQ(rule.second, resolve(static_cast<uint16_t>(rule.first))) << "rule on value " << rule.first;
    types.push_back(rule.second);
  }
  // Every conflict type the rule check tells apart, one that reports
  // nothing and the group rule.
  EXPECT_EQ((std::vector<int>{2, 3, 5, 7, 8, 10, 11, 12, 13, 4, 9}), types);
  EXPECT_EQ(0, resolve(0)) << "the option without a rule";
  // Without the finisher no rule holds.
  Set(dm(), 4098, 0);
  // Only setting 4098 has changed since the first loop, so the same values must now all give 0.
  for (const auto& rule : d.rules) EXPECT_EQ(0, resolve(static_cast<uint16_t>(rule.first))) << rule.first;
  cst_FreeState(state);
}

TEST_F(SheetModel, EveryUnitPositionReachesItsRectangle) {
  OpenModel(kSheetModel);
  const Described d = ReadDescription();
  DDD_FILE* mainFile = model_->mainDataFile;
  DDD_FILE* linked = model_->linkedDataFile;
  for (DDMID position : {4609, 4610, 4611, 4612, 4614, 4615, 4616, 4617, 4618, 4619, 4613, 4621, 4622}) {
    SCOPED_TRACE(position);
    // Follows the chain that places a unit: the kind-4 record of the position names its value,
    // that value is the key of a kind-14 option, and the option links to a kind-17 rectangle.
    DDD_RECORD* unit = nullptr;
    ASSERT_EQ(0, ddd_LoadRecord(1, mainFile, linked, 4, position, 0, &unit));
    DDD_RECORD* option = nullptr;
    ASSERT_EQ(0, ddd_LoadRecord(1, mainFile, linked, 14, unit->featureValue, 0, &option));
    // The link key only means a rectangle when the link kind is 17, so the kind is checked before
    // the key is used to load one.
    EXPECT_EQ(17, option->linkKind);
    DDD_RECORD* rect = nullptr;
    ASSERT_EQ(0, ddd_LoadRecord(1, mainFile, linked, 17, option->linkKey.value, 0, &rect));
    const std::vector<int>& want = d.rects.at(option->linkKey.value);
    EXPECT_EQ(want, (std::vector<int>{rect->pairA.first, rect->pairA.second, rect->pairB.first, rect->pairB.second}));
    // The first pair has to lie left of the second, or the rectangle would have no width.
    EXPECT_LT(rect->pairA.first, rect->pairB.first);
    ddd_FreeRecord(&rect, DDD_OWN_KIND);
    ddd_FreeRecord(&option, DDD_OWN_KIND);
    ddd_FreeRecord(&unit, DDD_OWN_KIND);
  }
  // The kind-5 records name the units the model has.
  std::vector<int> firsts;
  // Record indexes count from 1, so the loop runs up to and including the count.
  for (uint16_t i = 1; i <= ddd_GetRecordCount(mainFile, 5); ++i) {
    DDD_RECORD* r = nullptr;
    ASSERT_EQ(0, ddd_ReadIndexedRecord(1, mainFile, linked, 5, i, &r));
    firsts.push_back(r->extentKey);
    ddd_FreeRecord(&r, DDD_OWN_KIND);
  }
  EXPECT_EQ((std::vector<int>{1, 3, 4, 11, 257, 1, 40}), firsts)
      << "the units, then record 32770's and the tray description's";
  DDD_RECORD* papers = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, mainFile, linked, 5, 32770, 0, &papers));
  EXPECT_EQ(3, papers->entriesA.count);
  EXPECT_EQ(3, papers->entriesB.count);
  ddd_FreeRecord(&papers, DDD_OWN_KIND);
  // The tray unit's installed value names an option of the paper source.
  DDD_LIST_CONTEXT context{dm(), ps(), nullptr, {0, 0}};
  DDD_OPTION_LIST* sources = ddd_BuildOptionList(nullptr, model_, 265, &context);
  ASSERT_NE(nullptr, sources);
  ASSERT_EQ(3u, sources->count);
  EXPECT_EQ(u"Tray 1", std::u16string(ddd_ListGetName(sources, 0)));
  EXPECT_EQ(u"Manual feed", std::u16string(ddd_ListGetName(sources, 2))) << "from the linked file";
  // The entry's value comes back in a pointer-sized slot and is converted to an integer, not
  // followed as an address.
  EXPECT_EQ(1u, reinterpret_cast<uintptr_t>(ddd_ListGetEntryValue(sources, 0)));
  ddd_ListFree(sources);
}

// A packed bitmap of the model as netpbm reads it, checked against its spec.
void ExpectReadAsSpecified(const uint8_t* dib, size_t size, const std::string& specText, int depth) {
  KRS_ArtSpec spec;
  ASSERT_TRUE(KRS_ParseArtSpec(specText, &spec, nullptr)) << specText;
  // A BITMAPINFOHEADER takes 40 bytes; the check keeps the read at offset 32 inside the block.
  ASSERT_GE(size, 40u);
  uint32_t colours = 0;
  // Offset 32 holds the number of colour-table entries (biClrUsed). It is used as stored, so a
  // picture with a palette must state its count: 0 is read as no table at all.
  std::memcpy(&colours, dib + 32, 4);
  RSM_Bitmap b;
  b.dib = dib;
  b.dibSize = size;
  // The pixels follow the header and four bytes per colour: at 40 + 4 * 256 = 1064 for 256
  // entries, at 40 without a table.
  b.bits = dib + 40 + 4 * colours;
  KRS_PnmImage img;
  ASSERT_TRUE(KRS_ReadWithNetpbm(b, &img)) << specText;
  EXPECT_EQ(spec.width, img.width);
  EXPECT_EQ(spec.height, img.height);
  EXPECT_EQ(depth, img.bitsPerPixel);
  EXPECT_EQ(0u, KRS_MisplacedKeyPixels(img, spec)) << specText << ": magenta outside or missing from its key areas";
}

TEST_F(SheetModel, PicturesAtEveryDepthAreReadByNetpbm) {
  OpenModel(kSheetModel);
  const Described d = ReadDescription();
  DDD_FILE* mainFile = model_->mainDataFile;
  DDD_FILE* linked = model_->linkedDataFile;
  // The model's first four kind-9 records are expected in this order of depth: record 1 at 8 bits,
  // record 4 at 32.
  const int depths[] = {8, 16, 24, 32};
  for (uint16_t i = 1; i <= 4; ++i) {
    DDD_RECORD* layer = nullptr;
    ASSERT_EQ(0, ddd_ReadIndexedRecord(1, mainFile, linked, 9, i, &layer));
    uint16_t w = 0, h = 0;
    uint8_t* bits = nullptr;
    ASSERT_EQ(0, ddd_GetPictureBitmap(mainFile, linked, layer, &w, &h, &bits));
    // The picture record named by the layer gives the key of the spec to compare with. The size
    // comes from the global block itself, as the call returns only width and height.
    ExpectReadAsSpecified(bits, GlobalSize(bits), d.pictures.at(layer->picture.value), depths[i - 1]);
    GlobalFree(bits);
    ddd_FreeRecord(&layer, DDD_OWN_KIND);
  }
  // The main page's picture (section 1), the about box's (40), the logo text (29).
  for (const auto& section : {std::make_pair(1u, 9101), std::make_pair(40u, 9140)}) {
    uint16_t w = 0, h = 0;
    // Each pair holds a section number and the key of the picture record whose spec it must match;
    // both pictures are 24 bits deep.
    uint8_t* bits = ddd_GetSectionBitmap(mainFile, linked, section.first, &w, &h);
    ASSERT_NE(nullptr, bits) << section.first;
    ExpectReadAsSpecified(bits, GlobalSize(bits), d.pictures.at(section.second), 24);
    GlobalFree(bits);
  }
  char16_t* logo = ddd_GetSectionStringAlloc(mainFile, 29, 0);
  ASSERT_NE(nullptr, logo);
  EXPECT_EQ(u"Vor Sheet", std::u16string(logo));
  GlobalFree(logo);
}

TEST_F(SheetModel, PresetsNameTheirKeyedRecords) {
  OpenModel(kSheetModel);
  // The carriage return is part of the stored name and is compared with it.
  const char16_t* names[] = {u"Booklet\rFolded, two up", u"Draft\rLandscape, toner saving", u"Held"};
  for (uint16_t i = 1; i <= 3; ++i) {
    DDD_OPTION_RECORD* option = nullptr;
    uint16_t error = 0;
    // Nonzero means success here, unlike the record functions below, which return 0 when they
    // succeed.
    ASSERT_NE(0, ddd_GetOptionRecord(model_, 36888, i, &option, &error)) << i;
    EXPECT_EQ(std::u16string(names[i - 1]), std::u16string(option->name));
    uint16_t key = 0;
    // The first two bytes of a preset's value are the key of its kind-21 record. The key is copied
    // out before the option is freed, because the load below still needs it.
    std::memcpy(&key, option->value, 2);
    ddd_FreeOptionRecord(&option);
    DDD_RECORD* keyed = nullptr;
    ASSERT_EQ(0, ddd_LoadRecord(1, model_->mainDataFile, model_->linkedDataFile, 21, key, 0, &keyed)) << key;
    uint16_t count = 0;
    ASSERT_EQ(0, ddd_GetKeyedValueCount(keyed, &count));
    EXPECT_GE(count, 1) << key;
    ddd_FreeRecord(&keyed, DDD_OWN_KIND);
  }
}

struct Variant {
  const char* name;
  // Null stands for the committed data file, without any replacement.
  const DmdReplacements* replacements;
  // The values expected after the replacement; capabilities is the one answer expected for all
  // three bits tested.
  int deviceClass, modelKind, capabilities, unitLists;
};

class SheetVariant : public DmdModelFixture, public ::testing::WithParamInterface<Variant> {};

TEST_P(SheetVariant, ChangesWhatItNamesAndKeepsTheDefaults) {
  const Variant& v = GetParam();
  // An empty list of replacements makes OpenModel use the committed file instead of generating
  // one.
  OpenModel(kSheetModel, v.replacements != nullptr ? *v.replacements : DmdReplacements{});
  EXPECT_EQ(v.deviceClass, ddd_GetDeviceClass(model_));
  EXPECT_EQ(v.modelKind, ddd_GetModelKind(model_));
  for (uint32_t bit : {25u, 41u, 47u})
    EXPECT_EQ(v.capabilities, ddd_HasCapability(model_->mainDataFile, kDddCapabilityBit + bit)) << bit;
  // Bit 48 is set by none of the variants, so it must stay off even where its neighbour 47 is on.
  EXPECT_EQ(0, ddd_HasCapability(model_->mainDataFile, kDddCapabilityBit + 48));
  // The "nounits" variant turns each kind-5 record into a comment, so the count drops from 7 to 0;
  // the defaults must still build without them.
  EXPECT_EQ(v.unitLists, ddd_GetRecordCount(model_->mainDataFile, 5));
  EXPECT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
}

// The expected classes are one above the numbers in section 23: 0 gives class 1, 2 gives 3 and 3
// gives 4. In the capability variant 0x02000000 is bit 25 of the first word, and 0x8200 has bits 9
// and 15 of the second, which are 32 + 9 = 41 and 32 + 15 = 47.
const Variant kVariants[] = {
    {"committed", nullptr, 1, 1, 0, 7},
    {"class3", &kSheetDeviceClass3, 3, 1, 0, 7},
    {"class4", &kSheetDeviceClass4, 4, 1, 0, 7},
    {"model2", &kSheetModelClass2, 1, 2, 0, 7},
    {"capabilities", &kSheetCapabilities, 1, 1, 1, 7},
    {"nounits", &kSheetNoUnitLists, 1, 1, 0, 0},
};
// The names become part of the test names, so they must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Sheet, SheetVariant, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

TEST_F(SheetModel, TheDriverHasItsHelpFile) {
  OpenModel(kSheetModel);
  DWORD needed = 0;
  // This call has no buffer and is expected to fail; it is made for the size it leaves in needed.
  GetPrinterDriverW(printer_, nullptr, 3, nullptr, 0, &needed);
  ASSERT_GT(needed, 0u);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterDriverW(printer_, nullptr, 3, buffer.data(), needed, &needed));
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
  ASSERT_NE(nullptr, info->pHelpFile);
  const std::u16string help(info->pHelpFile);
  // Compares only the last 12 characters, the length of "VorSheet.chm", since the driver
  // information may put a directory in front. A shorter path is compared whole, which keeps the
  // start position from wrapping below zero.
  EXPECT_EQ(u"VorSheet.chm", help.substr(help.size() >= 12 ? help.size() - 12 : 0));
}

}  // namespace
