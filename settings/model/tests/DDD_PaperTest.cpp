// Paper searches of the colour fixture model, the printer's forms checked
// against it, user-defined paper names, and the option-list and bitmap
// helpers.
#include "settings/model/DDD_Paper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

const std::string kFixtures = DDD_FIXTURES;

// The block is the caller's to release with GlobalFree, or to hand to something that releases it.
// Lengths are counted in 16-bit units and doubled for bytes, so "Paper" takes (5 + 1) * 2 = 12.
char16_t* NewText(const char16_t* t) {
  size_t n = 0;
  while (t[n] != 0) ++n;
  auto* p = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * 2));
  // Copies the text without its terminator; GPTR memory starts zeroed, so the last unit is already
  // the closing zero.
  std::memcpy(p, t, n * 2);
  return p;
}

// Gives a test its own store with one driver, one printer and the opened model, plus zeroed device
// mode and settings buffers. Zeroed buffers matter to the name tests: a user paper name that was
// not set reads as empty.
class PaperTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Held in a variable because the driver spec takes a bare pointer from c_str(), which has to
    // stay valid until the driver is added.
    const std::u16string path = DDD_Wide(kFixtures + "/VC5200.DDD");
    STO_DriverSpec d{u"Vor Colour 5200", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec p{u"Colour", u"Vor Colour 5200", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    // The printer refers to its driver by name, so the driver is added first.
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    ASSERT_TRUE(OpenPrinterW(u"Colour", &printer_, nullptr));
    model_ = ddd_OpenPrinterModel(printer_);
    ASSERT_NE(nullptr, model_);
  }
  // Releases in the reverse order of SetUp: model, printer handle, then the store below them.
  // Googletest also runs this after a failed assertion in SetUp, when the two members may still
  // hold their initial 0 and null.
  void TearDown() override {
    ddd_ClosePrinterModel(model_);
    ClosePrinter(printer_);
    StoreTest::TearDown();
  }
  HANDLE printer_ = 0;
  DDD_MODEL* model_ = nullptr;
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeFullSize, 0);
  std::vector<BYTE> ps_ = std::vector<BYTE>(kPrinterSettingsSize, 0);
  // The pointer goes straight into the vector's storage and holds as long as the vector is not
  // resized.
  DRV_DEVMODE* dm() { return reinterpret_cast<DRV_DEVMODE*>(dm_.data()); }
  DRV_PRINTER_SETTINGS* ps() { return reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps_.data()); }
};

// The mode picks the part of the key that counts: size, code or name. Sizes are tenths of a
// millimetre, so 2105 by 2965 is half a millimetre off A4 and still matches, while 2120 is two
// millimetres off and does not. Names match by exact case.
TEST_F(PaperTest, SearchesByCodeSizeAndName) {
  struct Case {
    uint16_t mode, code, width, length;
    const char16_t* name;
    int found;
    uint16_t error, resultCode;
    const char* resultName;
  } cases[] = {
      {kFindBySize, 0, 2970, 2100, nullptr, 1, 0, 101, "A4"},  // turned, and A4 before "A4 cut"
      {kFindBySize, 0, 2105, 2965, nullptr, 1, 0, 101, "A4"},  // within a millimetre
      {kFindBySize, 0, 2120, 2970, nullptr, 0, 2, 0, nullptr},
      {kFindByCode, 103, 0, 0, nullptr, 1, 0, 103, "A3"},
      {kFindByCode, 106, 0, 0, nullptr, 1, 0, 106, "A4 cut"},
      {kFindByCode, 104, 0, 0, nullptr, 0, 2, 0, nullptr},  // a paper the feature does not offer
      {kFindByName, 0, 0, 0, u"Letter", 1, 0, 102, "Letter"},
      {kFindByName, 0, 0, 0, u"letter", 0, 2, 0, nullptr},
      {kFindByName, 0, 0, 0, nullptr, 0, 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    DMD_PAPER_SPEC key{c.code, c.width, c.length, const_cast<char16_t*>(c.name)};
    DDD_PAPER_INFO info{};
    // Starts at a value no row expects, so a row with error 0 also proves that success writes the
    // error.
    uint16_t error = 9;
    EXPECT_EQ(c.found, ddd_FindPaper(model_, 8, c.mode, &key, &info, &error)) << c.mode << " " << c.code;
    EXPECT_EQ(c.error, error) << c.mode << " " << c.code;
    // After a miss there is no paper to compare and no name to release.
    if (c.found == 0) continue;
    EXPECT_EQ(c.resultCode, info.code);
    EXPECT_EQ(c.resultName, DDD_Narrow(info.name));
    // The name in the result belongs to the caller until this call, which also clears the pointer.
    ddd_FreePaperInfo(&info);
    EXPECT_EQ(nullptr, info.name);
  }
  DMD_PAPER_SPEC key{};
  DDD_PAPER_INFO info{};
  uint16_t error = 0;
  // The error pointer is optional: with null the search still reports its miss through the result.
  EXPECT_EQ(0, ddd_FindPaper(model_, 8, kFindByCode, &key, &info, nullptr));
  EXPECT_EQ(0, ddd_FindPaper(model_, 4200, kFindByCode, &key, &info, &error)) << "no such feature";
  EXPECT_EQ(DDD_ERR_NOT_FOUND, error);
}

// Reads a paper's size through an option of a feature rather than by searching the papers. The
// second pair of numbers is smaller than the sheet: for A3, 2970 - 2870 and 4200 - 4100 are both
// 100, ten millimetres in all in either direction.
TEST_F(PaperTest, ExtentsOfLinkedPapers) {
  uint16_t w = 0, l = 0, pw = 0, pl = 0, error = 9;
  // This is the number the lookup by value takes for A3; the search by code above finds the same
  // paper under 103.
  const uint32_t a3Code = 8;
  const DDD_SOUGHT a3 = ddd_SoughtNumber(&a3Code);
  ASSERT_EQ(1, ddd_GetPaperExtentsForValue(model_, 8, &a3, &w, &l, &pw, &pl, &error));
  EXPECT_EQ(2970, w);
  EXPECT_EQ(4200, l);
  EXPECT_EQ(2870, pw);
  EXPECT_EQ(4100, pl);
  const uint32_t stapleCode = 1;
  const DDD_SOUGHT staple = ddd_SoughtNumber(&stapleCode);
  // An option without a linked paper fails with DDD_ERR_BAD, not with the not-found error of an
  // unknown feature.
  EXPECT_EQ(0, ddd_GetPaperExtentsForValue(model_, 4098, &staple, &w, &l, &pw, &pl, &error)) << "no link";
  EXPECT_EQ(DDD_ERR_BAD, error);
  // The variables still hold the A3 size at this point, so reading A4 afterwards shows that the
  // call wrote both.
  ASSERT_EQ(1, ddd_GetDefaultPaperExtents(model_, 8, &w, &l, &error));
  EXPECT_EQ(2100, w);
  EXPECT_EQ(2970, l);
}

TEST_F(PaperTest, UserPaperNamesArePrefixes) {
  // The size passed is in bytes with the closing zero: "Office" is 12 + 2 = 14. A text is handed
  // over as the address of the pointer to it, not as the pointer itself.
  auto setName = [&](int i, const char16_t* name) {
    uint32_t bytes = 0;
    while (name[bytes / 2] != 0) bytes += 2;
    ASSERT_EQ(DMA_OK, dma_SetValue(static_cast<DDMID>(5929 + i), dm(), ps(), DMA_TYPE_STRING, bytes + 2, &name));
  };
  // Fills the fourth name and leaves the first three empty, so a match shows that the check goes
  // past empty entries.
  setName(3, u"Office");
  char16_t generated[15];
  ASSERT_EQ(1, sys_MakeCustomName(1, generated, 15));
  // One more character after the generated name makes that name a true prefix of the text asked
  // about.
  const std::u16string second = std::u16string(generated) + u"5";
  // Mode 1 compares with the names in the settings, mode 2 with generated ones, and mode 3 accepts
  // neither. The stored name has to be the prefix: "Office" covers "Office A", but "Offic" is too
  // short to be covered by it.
  struct Case {
    int mode;
    const char16_t* name;
    int result;
  } cases[] = {
      {1, u"Office", 1},    {1, u"Office A", 1}, {1, u"Offic", 0},
      {1, u"A4", 0},        // unnamed entries are no prefix of anything
      {2, second.c_str(), 1}, {2, u"Office A", 0}, {3, u"Office", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, ddd_IsCustomPaperName(c.mode, dm(), ps(), c.name)) << c.mode << " " << DDD_Narrow(c.name);
}

// Matching a form takes two steps: find it among the printer's forms, then accept it when the
// model has such a paper and no user-defined name covers it. Codes count the forms from 1, so A4
// at index 2 is code 3.
TEST_F(PaperTest, FormCandidatesMustBePapersOfTheModel) {
  char16_t letter[] = u"Letter", tabloid[] = u"Tabloid", a4[] = u"A4", office[] = u"Office A";
  // Form sizes are thousandths of a millimetre and paper sizes tenths, so 210000 by 297000 has to
  // come back as 2100 by 2970.
  const FORM_INFO_1W forms[] = {
      {FORM_BUILTIN, letter, {215900, 279400}, {0, 0, 215900, 279400}},
      {FORM_BUILTIN, tabloid, {279400, 431800}, {0, 0, 279400, 431800}},
      {FORM_BUILTIN, a4, {210000, 297000}, {0, 0, 210000, 297000}},
      {FORM_USER, office, {100000, 150000}, {0, 0, 100000, 150000}},
  };
  // Indexes into the form array that are open to the search; here the whole array is offered.
  const DWORD all[] = {0, 1, 2, 3};
  const char16_t* name = u"Office";
  // Stores "Office" as the first user paper name, 14 bytes with its zero. That makes the form
  // "Office A" a user-defined paper, which the name search then refuses.
  ASSERT_EQ(DMA_OK, dma_SetValue(5929, dm(), ps(), DMA_TYPE_STRING, 14, &name));
  // The last row gives a code and a name that would both match A4, so its failure comes from the
  // strategy number alone.
  struct Case {
    uint16_t strategy, code;
    const char16_t* name;
    int result;
    uint16_t outCode;
  } cases[] = {
      {kMatchByCode, 3, nullptr, 1, 3},
      {kMatchByCode, 2, nullptr, 0, 0},  // Tabloid: the first index that matches ends the search
      {kMatchByName, 0, u"A4", 1, 3},
      {kMatchByName, 0, u"Tabloid", 0, 0},
      {kMatchByName, 0, u"Office A", 0, 0},  // a user-defined paper's name
      {2, 3, u"A4", 0, 0},
  };
  for (const Case& c : cases) {
    DMD_PAPER_SPEC wanted{c.code, 0, 0, const_cast<char16_t*>(c.name)};
    DMD_PAPER_SPEC out{};
    EXPECT_EQ(c.result, ddd_MatchFormCandidate(model_, dm(), ps(), forms, all, 4, c.strategy, &wanted, &out))
        << c.strategy << " " << c.code;
    EXPECT_EQ(c.outCode, out.code);
    if (c.result != 0) {
      EXPECT_EQ(2100, out.width);
      EXPECT_EQ(2970, out.length);
      EXPECT_EQ("A4", DDD_Narrow(out.name));
    }
    // The matched name is handed to the caller, who frees it.
    GlobalFree(out.name);
  }
}

// The check tries the code among the printer's forms, then the name among the model's papers, then
// the size. A match by size rewrites the spec: 2970 by 2100 is A4 turned, so the code becomes 9
// and the name empty. A failed check leaves code and name as they were.
TEST_F(PaperTest, FormPaperChecksFallBackToTheSize) {
  struct Case {
    uint16_t code, width, length;
    const char16_t* name;
    int result;
    uint16_t code2;
    const char* name2;
  } cases[] = {
      {1, 0, 0, u"Mine", 1, 1, "Mine"},            // a built-in form of the printer
      {0, 0, 0, u"Letter", 1, 0, "Letter"},        // a paper of the model
      {0, 2970, 2100, u"Mine", 1, 9, ""},          // A4 by size, and the printer's A4 form
      {0, 4200, 2970, u"Mine", 1, 8, ""},          // A3 by size, and the printer's A3 form
      {0, 1234, 1234, u"Mine", 0, 0, "Mine"},      // no paper of that size
  };
  for (const Case& c : cases) {
    // The name is allocated, not a literal, because the check may change it and the loop frees it
    // afterwards.
    DMD_PAPER_SPEC spec{c.code, c.width, c.length, NewText(c.name)};
    EXPECT_EQ(c.result, ddd_CheckFormPaper(&spec, model_, dm(), ps(), u"Colour")) << c.width;
    EXPECT_EQ(c.code2, spec.code) << c.width;
    EXPECT_EQ(c.name2, DDD_Narrow(spec.name)) << c.width;
    GlobalFree(spec.name);
  }
}

TEST(DddLists, AccessorsAndRelease) {
  // A null list has count -1, which keeps it apart from an empty list with count 0; the other
  // accessors give 0 or null.
  EXPECT_EQ(-1, ddd_ListGetCount(nullptr));
  EXPECT_EQ(0, ddd_ListGetKind(nullptr));
  EXPECT_EQ(0, ddd_ListSetKind(nullptr, 2));
  EXPECT_EQ(nullptr, ddd_ListGetItems(nullptr));
  EXPECT_EQ(nullptr, ddd_ListGetTitle(nullptr));
  EXPECT_EQ(0, ddd_ListFree(nullptr));

  // The kind decides who owns the values: kind 2 releases them with the list, kind 6 leaves them
  // alone. Title, names and palettes are allocated alike for both.
  for (uint16_t kind : {2, 6}) {
    // Counted before the palettes are made, so the same count after the release proves that both
    // went with the list.
    const uint32_t before = GDI_LiveObjects();
    // Static storage that did not come from GlobalAlloc and must not be passed to GlobalFree, so
    // it can stand only in a list that does not own its values.
    static const char16_t kShared[] = u"shared";
    auto* list = static_cast<DDD_OPTION_LIST*>(GlobalAlloc(GPTR, sizeof(DDD_OPTION_LIST)));
    list->title = NewText(u"Paper");
    list->valueType = DMA_TYPE_STRING;
    list->count = 2;
    list->entries = static_cast<DDD_OPTION_ENTRY*>(GlobalAlloc(GPTR, 2 * sizeof(DDD_OPTION_ENTRY)));
    for (uint32_t i = 0; i < 2; ++i) {
      list->entries[i].name = NewText(u"entry");
      // A kind-6 list points at values it does not own.
      list->entries[i].value = kind == 6 ? const_cast<char16_t*>(kShared) : NewText(u"value");
      // The eight bytes past the 40-byte header are room for two four-byte colours, left zero.
      const uint8_t header[40 + 8] = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0};
      list->entries[i].palette = ddd_CreateDibPalette(header);
      ASSERT_NE(0u, list->entries[i].palette);
    }
    ASSERT_EQ(1, ddd_ListSetKind(list, kind));
    EXPECT_EQ(kind, ddd_ListGetKind(list));
    EXPECT_EQ(2, ddd_ListGetCount(list));
    EXPECT_EQ("Paper", DDD_Narrow(ddd_ListGetTitle(list)));
    EXPECT_EQ(list->entries, ddd_ListGetItems(list));
    EXPECT_EQ(1, ddd_ListFree(list));
    EXPECT_EQ(before, GDI_LiveObjects());
  }
}

// Lays out an info header with its colour table directly behind it, as the palette code reads them
// from one pointer. Two colours give 40 + 2 * 4 = 48 bytes; the header fields not set here stay
// zero.
std::vector<uint8_t> InfoHeader(uint16_t bits, uint32_t used, const std::vector<uint32_t>& colours) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = 1;
  h.biHeight = 1;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biClrUsed = used;
  std::vector<uint8_t> b(sizeof h + colours.size() * 4);
  std::memcpy(b.data(), &h, sizeof h);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!colours.empty()) std::memcpy(b.data() + sizeof h, colours.data(), colours.size() * 4);
  return b;
}

// A given number of used colours wins at any depth tested, as 20 at 8 bits and 3 at 32. With 0 the
// depth decides: 2 to the power of the bits up to 8, and none at 16 or 24.
TEST(DddBitmaps, ColourCountsAndPalettes) {
  struct Case {
    uint16_t bits;
    uint32_t used, count;
  } cases[] = {{8, 20, 20}, {24, 0, 0}, {8, 0, 256}, {4, 0, 16}, {1, 0, 2}, {16, 0, 0}, {32, 3, 3}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> h = InfoHeader(c.bits, c.used, {});
    EXPECT_EQ(c.count, ddd_DibColorCount(h.data())) << c.bits << " " << c.used;
  }
  // The older core header has no field for used colours, so the count comes from its 4 bits: 16.
  BITMAPCOREHEADER core{12, 1, 1, 1, 4};
  EXPECT_EQ(16u, ddd_DibColorCount(&core));
  EXPECT_EQ(0u, ddd_DibColorCount(nullptr));

  // Colour tables hold blue, green, red; palettes red, green, blue.
  const std::vector<uint8_t> h = InfoHeader(1, 0, {0x00112233, 0x00AABBCC});
  const HPALETTE pal = ddd_CreateDibPalette(h.data());
  ASSERT_NE(0u, pal);
  PALETTEENTRY e[3] = {};
  // Three entries are asked for and two come back, so the palette has exactly the two colours of a
  // 1-bit bitmap. 0x00112233 lies in memory as 33 22 11 00, which makes red 0x11 and blue 0x33.
  ASSERT_EQ(2u, GetPaletteEntries(pal, 0, 3, e));
  EXPECT_EQ(0x11, e[0].peRed);
  EXPECT_EQ(0x22, e[0].peGreen);
  EXPECT_EQ(0x33, e[0].peBlue);
  EXPECT_EQ(0xAA, e[1].peRed);
  EXPECT_EQ(0, e[1].peFlags);
  EXPECT_TRUE(DeleteObject(pal));
  // Deleting again fails, which shows that the first call really removed the object.
  EXPECT_FALSE(DeleteObject(pal));
  // A 24-bit bitmap without used colours has no colour table, so no palette is made.
  EXPECT_EQ(0u, ddd_CreateDibPalette(InfoHeader(24, 0, {}).data()));
}

// The record holds addresses of the caller's variables, and the calls write their results through
// them. A number comes back as a pointer to a stored 32-bit value, here 42, not as the number
// itself.
TEST(DddItemTexts, SlotsHoldTheLastValueAndText) {
  const void* value = nullptr;
  uint16_t kind = 0;
  const char16_t* text = nullptr;
  DDD_ITEM_TEXT record{&value, &kind, &text, 0};
  ASSERT_EQ(1, ddd_SetItemText(u"Given", &record, 0, 42, 3));
  EXPECT_EQ(42u, *static_cast<const uint32_t*>(value));
  EXPECT_EQ(3, kind);
  EXPECT_EQ("Given", DDD_Narrow(text));
  EXPECT_EQ(0, ddd_SetItemText(nullptr, nullptr, 0, 1, 1));

  const int a = 1, b = 2, c = 3;
  for (uint16_t selector : {0, 1, 2, 3}) {
    // A start address that is none of the three candidates, so selector 3 can be seen to leave the
    // slot untouched while the kind is still written.
    const void* chosen = &kind;
    DDD_ITEM_VALUE r{&chosen, &kind, selector};
    ddd_SelectItemValue(&r, &a, &b, &c, 7);
    const void* expected = selector == 0 ? &a : selector == 1 ? &b : selector == 2 ? static_cast<const void*>(&c)
                                                                                   : &kind;
    EXPECT_EQ(expected, chosen) << selector;
    EXPECT_EQ(7, kind);
  }
}

}  // namespace
