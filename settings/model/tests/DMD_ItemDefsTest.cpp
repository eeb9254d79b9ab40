// Item definitions against the value core, the defaults of the colour
// model with its settings file, and the handler rows.
#include "settings/model/DMD_ItemDefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/osver/OsVersion.h"
#include "settings/model/tests/DMD_TestModel.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Identifiers of the value core that have no definition.
std::set<DDMID> UndefinedIds() {
  // Kept by hand: a new identifier in the value core needs a definition or a place here, or the
  // comparison below fails. The ranges include both ends, so 362 to 372 adds 11 numbers; with 22,
  // 30, 30 and the 16 single ones the set holds 109.
  std::set<DDMID> s = {20, 21, 304, 309, 310, 312, 313, 314, 315, 316, 317, 318, 319, 329, 442, 1295};
  for (DDMID id = 362; id <= 372; ++id) s.insert(id);
  for (DDMID id = 5633; id <= 5654; ++id) s.insert(id);
  for (DDMID id = 6190; id <= 6219; ++id) s.insert(id);
  for (DDMID id = 6265; id <= 6294; ++id) s.insert(id);
  return s;
}

// Asks by reading: an identifier is known when its value can be fetched from zeroed blocks. The
// answer therefore does not depend on any settings another test has stored.
bool InValueCore(DDMID id) {
  alignas(8) BYTE raw[8] = {};
  std::vector<BYTE> dm(kDevmodeFullSize), ps(kPrinterSettingsSize);
  uint16_t type = 0;
  uint32_t size = 0;
  return dma_GetValueEx(id, reinterpret_cast<DRV_DEVMODE*>(dm.data()),
                        reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps.data()), &type, &size, raw) == DMA_OK;
}

// Pins the definition tables from both sides: each definition must exist in the value core, and
// what the core has beyond them must equal the list above. The twelve group counts add up to 769,
// so adding or moving a definition means changing its group's row too.
TEST(DmdItemDefs, DefinitionsAreTheValueCoreLessTheUndefinedList) {
  struct Group {
    uint32_t key;
    uint16_t kind, count;
  } groups[] = {{5, 0, 45}, {6, 0, 34}, {7, 0, 36}, {8, 0, 27}, {9, 0, 24}, {10, 0, 95},
                {11, 1, 82}, {0, 2, 80}, {1, 2, 32}, {2, 2, 77}, {3, 2, 214}, {4, 0, 23}};
  std::set<DDMID> defined;
  for (const Group& g : groups) {
    uint16_t count = 0, kind = 9;
    const DMD_ITEM_DEF* defs = nullptr;
    ASSERT_EQ(1, dmd_LookupGroup(g.key, &count, &kind, &defs)) << g.key;
    EXPECT_EQ(g.count, count) << g.key;
    EXPECT_EQ(g.kind, kind) << g.key;
    for (uint16_t i = 0; i < count; ++i) {
      EXPECT_TRUE(InValueCore(defs[i].id)) << defs[i].id;
      // The set spans all groups, so an identifier defined in two different groups is caught as
      // well as a repeat inside one.
      EXPECT_TRUE(defined.insert(defs[i].id).second) << "twice: " << defs[i].id;
      // Compares addresses, not contents: the lookup by identifier has to return the very entry of
      // the group table.
      EXPECT_EQ(&defs[i], dmd_FindItemDef(defs[i].id)) << defs[i].id;
    }
  }
  // 12 is the first key past the groups, and it is refused even with no place to put the results.
  EXPECT_EQ(0, dmd_LookupGroup(12, nullptr, nullptr, nullptr));

  // Every identifier the value core knows is either defined or listed.
  std::set<DDMID> undefined;
  // The counter is wider than 16 bits because a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (uint32_t id = 1; id <= 0xFFFF; ++id)
    if (InValueCore(static_cast<DDMID>(id)) && defined.count(static_cast<DDMID>(id)) == 0)
      undefined.insert(static_cast<DDMID>(id));
  // The value core answers for these two pseudo identifiers as well, though they are neither
  // defined nor in the list, so they are taken out before comparing.
  undefined.erase(kDmaPseudoFlag);
  undefined.erase(kDmaPseudoThree);
  EXPECT_EQ(UndefinedIds(), undefined);
  EXPECT_EQ(nullptr, dmd_FindItemDef(304));
  EXPECT_EQ(nullptr, dmd_FindItemDef(0));
}

// Runs on the colour model with a settings file, under system version 5.1. The file is put in
// place before the model is opened, because it is read together with the model; placing it later
// would leave the model without its store and presets.
class DmdDefaultsTest : public DmdModelTest {
 protected:
  void SetUp() override {
    DmdModelTest::SetUp();
    OSV_SetVersion(5, 1, 2600, 2);
    PlaceSettingsFile();
    OpenModel("");
  }
  // Writes a default in the value core's own type (the model's option
  // values may be wider than the field).
  bool Store(DDMID id, uint16_t type, uintptr_t value) {
    uint16_t coreType = 0, rep = 0, block = 0;
    uint32_t typeSize = 0, maximum = 0, offset = 0;
    BYTE* address = nullptr;
    // Looks up the field's own type and size first; an identifier the core cannot place makes the
    // helper fail instead of writing.
    if (dma_LookupItem(id, dm(), ps(), &coreType, &rep, &typeSize, &maximum, &offset, &address, &block) != 0)
      return false;
    if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) {
      // For texts and fonts the default is a pointer, and the setter wants the address of that
      // pointer. Fonts have a fixed size; texts are given the field's maximum.
      const void* p = reinterpret_cast<const void*>(value);
      return dma_SetValueEx(id, dm(), ps(), coreType, type == DMA_TYPE_LOGFONT ? kLogFontSize : maximum, &p) == DMA_OK;
    }
    // Cuts the default to 32 bits. In little-endian memory the low bytes come first, so a two-byte
    // field takes the low half of the number.
    const uint32_t v = static_cast<uint32_t>(value);
    return dma_SetValueEx(id, dm(), ps(), coreType, typeSize, &v) == DMA_OK;
  }
};

// Takes each definition through its life: resolve the default, store it, let the handler check it,
// free it. A default that its own handler refuses would make untouched settings invalid, which is
// what this guards against.
TEST_F(DmdDefaultsTest, EveryDefinitionResolvesAndItsDefaultValidates) {
  // The rows of the handler table that check a value for reasons 2 and 16.
  const std::set<DDMID> checks2 = {2, 4, 5, 7, 11, 12, 13, 15, 17, 18, 22, 23, 258, 259, 8203};
  const std::set<DDMID> checks16 = {7, 11, 12, 13, 15, 16, 17, 18, 22, 23};
  int resolved = 0;
  for (uint32_t key = 0; key < kDmdGroupCount; ++key) {
    uint16_t count = 0, kind = 0;
    const DMD_ITEM_DEF* defs = nullptr;
    ASSERT_EQ(1, dmd_LookupGroup(key, &count, &kind, &defs));
    for (uint16_t i = 0; i < count; ++i) {
      const DMD_ITEM_DEF* def = &defs[i];
      uintptr_t value = 0;
      // 9 is neither the 0 of success nor the 2 of a missing default, so both outcomes prove that
      // the status was written.
      uint16_t type = 0, status = 9;
      uint32_t size = 0;
      const int r = dmd_ResolveDefaultSized(model_, ps(), u"Colour", def, &value, &type, &size, &status);
      // Without a descriptor the model decides whether there is a default.
      bool expected = dmd_ItemHasReason(def, kDmdReasonDefault) != 0;
      if (def->desc == nullptr) {
        uint16_t flags = 0, error = 0;
        uint32_t options = 0;
        const char16_t* name = nullptr;
        DDD_RECORD* feature = nullptr;
        expected = ddd_GetFeature(model_, def->id, &flags, &options, &name, &feature, &error) != 0;
        ddd_ReleaseRecord(feature);
      }
      // No default is a valid outcome, but it has to agree with the definition or the model and
      // report status 2. Nothing was allocated then, so the loop moves on.
      if (r == 0) {
        EXPECT_FALSE(expected) << def->id;
        EXPECT_EQ(2, status) << def->id;
        continue;
      }
      ++resolved;
      EXPECT_EQ(0, status) << def->id;
      EXPECT_NE(0u, size) << def->id;
      // Stored before the checks because the handler is given the two blocks, not the value, and
      // judges what it finds there.
      ASSERT_TRUE(Store(def->id, type, value)) << def->id;
      // A definition that has a descriptor and a validate reason but is not in checks2 is left out
      // here, since this test makes no claim about its answer.
      if (def->desc == nullptr || checks2.count(def->id) != 0 || !dmd_ItemHasReason(def, kDmdReasonValidate)) {
        EXPECT_EQ(1, dmd_CallItemHandler(model_, def->id, dm(), ps(), kDmdReasonValidate)) << def->id;
      }
      if (checks16.count(def->id) != 0) {
        EXPECT_EQ(1, dmd_CallItemHandler(model_, def->id, dm(), ps(), kDmdReasonRange)) << def->id;
      }
      // Comes last because a text or font default is memory that the store call above still reads.
      EXPECT_EQ(1, dmd_FreeDefaultValue(def, value, type)) << def->id;
    }
  }
  // Keeps the test from passing on a model that resolves next to nothing, since the loop accepts
  // missing defaults.
  EXPECT_GT(resolved, 80);
}

// Pins concrete defaults with their type and byte size. Lengths are tenths of a millimetre: 2970
// and 2100 are the sides of A4, the model's default paper.
TEST_F(DmdDefaultsTest, HandlerDefaults) {
  struct Case {
    DDMID id;
    uint16_t type;
    uint32_t value, size;
  } cases[] = {
      {2, 3, 0x0401, 2},  {3, 3, 0x5238, 2},   {4, 3, 220, 2},     {5, 3, 1356, 2},    {12, 2, 1, 2},
      {22, 5, 1, 4},      {257, 3, 0x5238, 2}, {258, 3, 0x1003, 2}, {1793, 3, 0x5238, 2}, {8202, 3, 0x1538, 2},
      {8203, 3, 0x1003, 2}, {8204, 3, 0x5238, 2}, {9, 2, 2970, 2}, {10, 2, 2100, 2},
      {5889, 3, 2100, 2}, {5928, 3, 2970, 2},  {15, 2, 2, 2},
  };
  for (const Case& c : cases) {
    uint16_t type = 0;
    uintptr_t value = 0;
    uint32_t size = 0;
    ASSERT_EQ(1, dmd_GetItemDefault(model_, c.id, &type, &value, &size)) << c.id;
    EXPECT_EQ(c.type, type) << c.id;
    EXPECT_EQ(c.value, value) << c.id;
    EXPECT_EQ(c.size, size) << c.id;
  }
  // Results are not plain true or false: -1 comes back with null outputs and for 304, which has no
  // definition, and 2 for item 4360. A caller has to compare with 1, because the other two are
  // also non-zero.
  EXPECT_EQ(-1, dmd_GetItemDefault(model_, 289, nullptr, nullptr, nullptr));
  uint16_t type = 0;
  uintptr_t value = 0;
  EXPECT_EQ(-1, dmd_GetItemDefault(model_, 304, &type, &value, nullptr));
  EXPECT_EQ(2, dmd_GetItemDefault(model_, 4360, &type, &value, nullptr));

  // Texts: the device name cut to 31 characters in 64 zeroed bytes, the
  // form name of the default paper, the numbered user paper name.
  const std::u16string forty(40, u'n');
  // Sizes are in bytes and include the closing zero. "Vor Colour 5200" has 15 characters, so 16
  // units fill 32 bytes, while "Custom8" comes in a block of 30, more than its own 16. The numbers
  // in user paper names start at 1, so offset 7 gives 8.
  struct Text {
    DDMID id;
    const char16_t* deviceName;
    std::string text;
    uint32_t size;
  } texts[] = {
      {1, forty.c_str(), std::string(31, 'n'), 64},
      {19, nullptr, "A4", 64},
      {259, nullptr, "Vor Colour 5200", 32},
      {5929 + 7, nullptr, "Custom8", 30},
      {298, nullptr, "", 66},
  };
  for (const Text& t : texts) {
    uint16_t status = 0;
    uint32_t size = 0;
    ASSERT_EQ(1, dmd_ResolveDefaultSized(model_, ps(), t.deviceName, dmd_FindItemDef(t.id), &value, &type, &size,
                                         &status))
        << t.id;
    EXPECT_EQ(DMA_TYPE_STRING, type);
    const auto* text = reinterpret_cast<const char16_t*>(value);
    EXPECT_EQ(t.text, DDD_Narrow(text)) << t.id;
    EXPECT_EQ(t.size, size) << t.id;
    // The reported size may not exceed the allocated block, or a caller copying that many bytes
    // would read past its end.
    EXPECT_LE(size, GlobalSize(reinterpret_cast<void*>(value))) << t.id;
    EXPECT_EQ(1, dmd_FreeItemValue(t.id, value, type));
  }
  uint32_t size = 0;
  ASSERT_EQ(1, dmd_GetItemDefault(model_, 357, &type, &value, &size));
  EXPECT_EQ(DMA_TYPE_LOGFONT, type);
  // 92 bytes is the wide LOGFONT: five 4-byte numbers, eight single bytes and a face name of 32
  // two-byte units, 20 + 8 + 64.
  EXPECT_EQ(92u, size);
  EXPECT_EQ(1, dmd_FreeItemValue(357, value, type));
}

// The two reasons are separate checks and can disagree on one value: item 12 refuses 1000 for
// reason 2 and accepts it for reason 16. Item 4 accepts 1576, which is the sum of the defaults of
// items 4 and 5, 220 + 1356, but not 221.
TEST_F(DmdDefaultsTest, HandlerChecks) {
  struct Case {
    DDMID id;
    uint16_t reason;
    uint32_t value;
    int32_t valid;
  } cases[] = {
      {4, 2, 1576, 1},   {4, 2, 221, 0},    {4, 2, 212, 1},   {5, 2, 1356, 1},   {5, 2, 5356, 1},
      {5, 2, 1357, 0},   {2, 2, 0x401, 1},  {2, 2, 0x400, 0}, {258, 2, 0x1003, 1}, {8203, 2, 0x1004, 0},
      {7, 2, 2, 1},      {7, 16, 3, 0},     {11, 16, 0, 0},   {11, 2, 100, 1},   {12, 2, 999, 1},
      {12, 2, 1000, 0},  {12, 16, 1000, 1}, {12, 16, 0, 0},   {16, 16, 3, 1},    {16, 16, 4, 0},
      {17, 2, 4, 1},     {17, 2, 5, 0},     {18, 2, 1, 1},    {18, 16, 2, 0},    {22, 2, 4, 1},
      {22, 16, 5, 0},    {23, 2, 0, 0},     {15, 2, 3, 0},    {13, 16, 7, 1},    {13, 16, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t v = c.value;
    uint16_t coreType = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    // The value read is not used; the call supplies the field's type and size, which the following
    // write needs.
    ASSERT_EQ(DMA_OK, dma_GetValueEx(c.id, dm(), ps(), &coreType, &size, raw));
    ASSERT_EQ(DMA_OK, dma_SetValueEx(c.id, dm(), ps(), coreType, size, &v)) << c.id;
    EXPECT_EQ(c.valid, dmd_CallItemHandler(model_, c.id, dm(), ps(), c.reason)) << c.id << " " << c.value;
  }
  // On the older system classes every colour-matching method passes.
  OSV_SetVersion(4, 0, 1381, 6);
  // Item 22 still holds the 5 that the table stored and saw refused, so the changed answer comes
  // from the system version alone.
  EXPECT_EQ(1, dmd_CallItemHandler(model_, 22, dm(), ps(), kDmdReasonRange));
}

// The fixture's settings file beside the libraries is the model's: its
// store section and its administrator presets are read with the model.
TEST_F(DmdDefaultsTest, SettingsFileBesideTheLibrariesIsTheModels) {
  ASSERT_NE(nullptr, model_->valueStore);
  // The settings file serves two purposes here: its store section is reached through valueStore,
  // and its presets through specialFiles.
  EXPECT_EQ(1, vst_HasStoreSection(model_->valueStore));
  EXPECT_EQ(1, ddd_HasValueStore(model_));
  ASSERT_NE(nullptr, model_->specialFiles);
  uint32_t merge = 0;
  EXPECT_EQ(1, vst_GetMergeValue(model_->valueStore, 1, &merge));
  EXPECT_EQ(1u, merge) << "collate.merge=1";
  const auto* presets = static_cast<const DMD_VALUE_ATTRS*>(model_->specialFiles);
  uint16_t flags = 0;
  ASSERT_EQ(1, dmd_LookupValueAttr(16, presets, &flags));
  // The preset supplies a default but does not enforce it, so both bits are looked at together.
  EXPECT_EQ(kDmdAttrDefault, flags & (kDmdAttrDefault | kDmdAttrEnforced));
  uintptr_t value = 0;
  ASSERT_EQ(1, dmd_GetAttrDefault(16, presets, &value, DMA_TYPE_USHORT));
  // The preset is translated into the field's numbering: 2 in the file reads as 3, a value that
  // HandlerChecks shows item 16 accepting.
  EXPECT_EQ(3u, value) << "duplex.default=2";
}

// Bin and collation are checked by the model unless the store merges them
// and the form list is asked for: then any value passes.
TEST_F(DmdDefaultsTest, MergedBinAndCollateAreAcceptedOutright) {
  struct Case {
    DDMID id;
    uint32_t value;
  } cases[] = {{13, 0}, {18, 2}};
  for (const Case& c : cases) {
    uint16_t coreType = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(c.id, dm(), ps(), &coreType, &size, raw));
    ASSERT_EQ(DMA_OK, dma_SetValueEx(c.id, dm(), ps(), coreType, size, &c.value));
    // Item 5201 is the switch for the form list. The same bad value is checked with it off and
    // then on, which shows that merging in the store is not enough by itself.
    uint32_t flag = 0;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(5201, dm(), ps(), DMA_TYPE_FLAG, 4, &flag));
    EXPECT_EQ(0, dmd_CallItemHandler(model_, c.id, dm(), ps(), kDmdReasonRange)) << c.id;
    flag = 1;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(5201, dm(), ps(), DMA_TYPE_FLAG, 4, &flag));
    EXPECT_EQ(1, dmd_CallItemHandler(model_, c.id, dm(), ps(), kDmdReasonRange)) << c.id;
  }
  // A store that does not merge them leaves the model's check.
  const std::string cfg = "[DME,1]\ncollate.merge=0\nbin.merge=0\n";
  const std::u16string path = DDD_Wide(tmp_.Write("nomerge.cfg", std::vector<uint8_t>(cfg.begin(), cfg.end())));
  // Closed before its pointer is overwritten, which would otherwise leave the old store open.
  vst_Close(model_->valueStore);
  model_->valueStore = vst_Open(path.c_str(), 1);
  ASSERT_NE(nullptr, model_->valueStore);
  // Item 5201 is still 1 and both fields still hold their bad values from the loop above, so the
  // replaced store is the one thing that changed.
  for (const Case& c : cases) EXPECT_EQ(0, dmd_CallItemHandler(model_, c.id, dm(), ps(), kDmdReasonRange)) << c.id;
}

// The mask depends on three things: the system class, the model's colour flag and the selector. It
// needs a second, monochrome model beside the fixture's, opened from its own driver and printer.
TEST_F(DmdDefaultsTest, FieldsMaskFollowsSystemClassAndColourFlag) {
  DDD_MODEL* mono = nullptr;
  {
    const std::u16string path = DDD_Wide(std::string(DDD_FIXTURES) + "/VM1000.DDD");
    STO_DriverSpec d{u"Vor Mono 1000", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec p{u"Mono", u"Vor Mono 1000", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    HANDLE h = 0;
    ASSERT_TRUE(OpenPrinterW(u"Mono", &h, nullptr));
    mono = ddd_OpenPrinterModel(h);
    // The handle is needed for opening only; the model is used long after it is closed.
    ClosePrinter(h);
    ASSERT_NE(nullptr, mono);
  }
  // The table's colour column rests on these two flags, so the test stops here if the fixtures do
  // not differ.
  ASSERT_EQ(1, ddd_GetColorManagementFlag(model_));
  ASSERT_NE(1, ddd_GetColorManagementFlag(mono));
  // Selectors 1 and 2 give the base mask 0x1FF13 and add 0x7800000 for a colour model on 5.1,
  // together 0x781FF13. Selector 4 gives the added part alone. On 4.0 the added part is missing
  // even for colour, and 3.51 gives result 0.
  struct Case {
    DWORD major, minor;
    bool colour;
    uint32_t selector;
    int result;
    uint32_t mask;
  } cases[] = {
      {5, 1, true, 1, 1, 0x1FF13 | 0x7800000},  // class 514, level test passes
      {5, 1, false, 1, 1, 0x1FF13},
      {5, 1, true, 2, 1, 0x1FF13 | 0x7800000},
      {5, 1, true, 4, 1, 0x7800000},
      {4, 0, true, 1, 1, 0x1FF13},              // class 513: the level test gives 0
      {4, 0, false, 2, 1, 0x1FF13},
      {3, 51, true, 1, 0, 0},                   // class 512 has no column
  };
  for (const Case& c : cases) {
    OSV_SetVersion(c.major, c.minor, 1000, 0);
    // A filler that no row expects, so a call that reports success without writing the mask is
    // noticed.
    uint32_t mask = 0xDEAD;
    EXPECT_EQ(c.result, dmd_GetFieldsMask(c.colour ? model_ : mono, &mask, c.selector)) << c.major << c.selector;
    if (c.result == 1) {
      EXPECT_EQ(c.mask, mask) << c.major << "." << c.minor << " " << c.colour << " " << c.selector;
    }
  }
  // The default of item 6 is this same mask, so the version goes back to 5.1 first; the last row
  // left it at 3.51, which has none.
  OSV_SetVersion(5, 1, 2600, 2);
  uintptr_t value = 0;
  uint16_t type = 0;
  ASSERT_EQ(1, dmd_GetItemDefault(model_, 6, &type, &value, nullptr));
  EXPECT_EQ(0x1FF13u | 0x7800000u, value);
  EXPECT_EQ(0x10000u, dmd_FieldBitOf(19));
  // An item without a bit in the mask gives 0, while item 19 has a bit that is part of 0x1FF13.
  EXPECT_EQ(0u, dmd_FieldBitOf(14));
  ddd_ClosePrinterModel(mono);
}

// Stores a device mode on the printer, then copies item 7 from it into an empty one. Two sizes of
// the driver part are tried, since the stored block may be larger than the one copied into.
TEST_F(DmdDefaultsTest, CopiesOneSettingFromThePrintersDeviceMode) {
  // The printer's device mode carries the largest driver part, 24 bytes
  // more than the full form.
  for (uint16_t extra : {uint16_t{1356}, uint16_t{5356}}) {
    // The filler byte makes the untouched fields non-zero, so a copy that took more than the one
    // item would show up in item 8 below.
    std::vector<BYTE> stored(kDevmodePublicSize + extra, 0x5A);
    const uint16_t dmSize = kDevmodePublicSize;
    std::memcpy(stored.data() + kDevmodeSizeOffset, &dmSize, 2);
    std::memcpy(stored.data() + kDevmodeExtraOffset, &extra, 2);
    const int16_t orientation = 2;
    // Byte 76 is where the public device mode keeps its orientation, the field that item 7 reads
    // back as 2.
    std::memcpy(stored.data() + 76, &orientation, 2);
    // Changing a printer needs more rights than the fixture's handle asked for, so a second one is
    // opened with full access.
    PRINTER_DEFAULTSW rights{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = 0;
    ASSERT_TRUE(OpenPrinterW(u"Colour", &admin, &rights));
    std::vector<BYTE> block(4096, 0);
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterW(admin, 2, block.data(), static_cast<DWORD>(block.size()), &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(block.data());
    // Replaces just the device mode pointer in the data read from the printer, so the other
    // settings are written back as they were.
    info->pDevMode = reinterpret_cast<DEVMODEW*>(stored.data());
    ASSERT_TRUE(SetPrinterW(admin, 2, block.data(), 0)) << GetLastError();
    ClosePrinter(admin);
    // The pass before left the copied 2 in this block; without clearing it the second size could
    // pass with nothing copied.
    std::fill(dm_.begin(), dm_.end(), 0);
    EXPECT_EQ(1, dmd_CopyPrinterItem(dm(), 7, ps(), u"Colour")) << extra;
    EXPECT_EQ(2u, dma_GetValueAsInt(dm(), ps(), 7, DMA_TYPE_SHORT));
    EXPECT_EQ(0u, dma_GetValueAsInt(dm(), ps(), 8, DMA_TYPE_SHORT));
  }
  // An unknown printer name gives 0 rather than an error that stops the caller.
  EXPECT_EQ(0, dmd_CopyPrinterItem(dm(), 7, ps(), u"Nobody"));
}

// The same bits mean different numbers by type: 0xFFFF is -1 as a signed short and 65535 as an
// unsigned one. Types that are not numbers, and null pointers, convert to 0.
TEST(DmdItemDefs, TypedValues) {
  const uint16_t ffff = 0xFFFF;
  EXPECT_EQ(-1, ddd_VariantToInt(DMA_TYPE_SHORT, &ffff));
  EXPECT_EQ(65535, ddd_VariantToInt(DMA_TYPE_USHORT, &ffff));
  EXPECT_EQ(0, ddd_VariantToInt(DMA_TYPE_STRING, &ffff));
  EXPECT_EQ(0, ddd_VariantToInt(DMA_TYPE_LONG, nullptr));
  const uint32_t big = 0xFFFFFFFE;
  EXPECT_EQ(-2, ddd_VariantToInt(DMA_TYPE_LONG, &big));
  EXPECT_EQ(0xFFFFFFFEu, ddd_VariantToUInt(DMA_TYPE_ULONG, &big));
  // Narrowing to a word keeps the low 16 bits, so 0xFFFFFFFE becomes 0xFFFE.
  EXPECT_EQ(0xFFFEu, ddd_VariantToWord(DMA_TYPE_ULONG, &big));
  uintptr_t v = 0;
  EXPECT_EQ(1, ddd_ValueToVariant(DMA_TYPE_SHORT, &v, &ffff));
  // Packing a signed short does not extend its sign: the result is 0xFFFF, not a word full of
  // ones.
  EXPECT_EQ(0xFFFFu, v);
  const char16_t* text = u"x";
  EXPECT_EQ(1, ddd_ValueToVariant(DMA_TYPE_STRING, &v, text));
  // A text is packed as its own address without a copy, so it has to outlive the packed value.
  // Fonts are refused with 0.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(text), v);
  EXPECT_EQ(0, ddd_ValueToVariant(DMA_TYPE_LOGFONT, &v, text));
}

}  // namespace
