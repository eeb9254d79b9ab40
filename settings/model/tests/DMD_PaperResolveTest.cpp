// Paper resolution against the printer's built-in forms and the colour
// model with custom-size limits.
#include "settings/model/DMD_PaperResolve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/model/tests/DMD_TestModel.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Opens the model with a limits record, so that sizes matching no form can still resolve to a
// custom paper. The helpers write to and read from the settings in dm(); an ASSERT inside one ends
// only that helper, and the test itself runs on.
class DmdPaperTest : public DmdModelTest {
 protected:
  void SetUp() override {
    DmdModelTest::SetUp();
    OpenModel(DMD_LimitsRecord());
  }
  // A string setting is passed as the address of a pointer to the text, with a size in bytes that
  // includes the terminator.
  void SetText(DDMID id, const std::u16string& text) {
    const char16_t* p = text.c_str();
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm(), ps(), DMA_TYPE_STRING, static_cast<uint32_t>(text.size() * 2 + 2), &p));
  }
  // The number is passed by value with a size of 2 bytes, and 0 means success.
  void SetShort(DDMID id, uint32_t v) { ASSERT_EQ(0, dma_SetValueChecked(dm(), ps(), id, DMA_TYPE_SHORT, 2, v)); }
  void SetWord(DDMID id, uint32_t v) { ASSERT_EQ(0, dma_SetValueChecked(dm(), ps(), id, DMA_TYPE_USHORT, 2, v)); }
  std::string Text(DDMID id) { return DDD_Narrow(static_cast<const char16_t*>(dma_GetValuePointer(dm(), ps(), id))); }
  uint32_t Short(DDMID id) { return dma_GetValueAsInt(dm(), ps(), id, DMA_TYPE_SHORT); }
};

// The smallest width and length come first, then the largest, in tenths of a millimetre: from 90 x
// 148 mm to 308.8 x 1204 mm.
TEST_F(DmdPaperTest, CustomLimitsComeFromRecord262) {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_EQ(1, dmd_GetCustomLimits(model_, &x1, &y1, &x2, &y2));
  EXPECT_EQ(900, x1);
  EXPECT_EQ(1480, y1);
  EXPECT_EQ(3088, x2);
  EXPECT_EQ(12040, y2);
}

TEST_F(DmdPaperTest, SizeMatchesPairByOrientationWithinOneMillimetre) {
  // One millimetre is 10 units. 2105 x 2965 is 5 off on both sides and still A4, while 2111 is 11
  // off and becomes custom paper 256. The sides may also be swapped, so 2970 x 2100 is A4 as well.
  struct Case {
    uint16_t width, length;
    int result;
    uint16_t code;
    const char* name;
  } cases[] = {
      {2970, 2100, 1, 9, "A4"},    {2100, 2970, 1, 9, "A4"},  {2105, 2965, 1, 9, "A4"},
      {2111, 2970, 1, 256, ""},    // no form: a custom size within the limits
      {2159, 2794, 1, 1, "Letter"},
      {5000, 5000, 0, 0, ""},      // beyond the custom limits
      {500, 500, 0, 0, ""},
  };
  for (const Case& c : cases) {
    DMD_PAPER_SPEC wanted{0, c.width, c.length, nullptr};
    // Cleared for each case, so a failed match reads as code 0 with no name.
    DMD_PAPER_SPEC out{};
    EXPECT_EQ(c.result, dmd_MatchFormBySize(model_, dm(), ps(), u"Colour", kMatchBySize, &out, &wanted))
        << c.width << "x" << c.length;
    EXPECT_EQ(c.code, out.code) << c.width << "x" << c.length;
    EXPECT_EQ(c.name, DDD_Narrow(out.name)) << c.width << "x" << c.length;
    // The name is a block the caller must free; a null one from a failed match does no harm here.
    GlobalFree(out.name);
  }
}

TEST_F(DmdPaperTest, FormsByNameOrIndex) {
  // A lookup by code takes the number of the printer's form, and outCode is the paper code that
  // results. The two agree for form 8 but not for form 7, which gives 256. Strategy 3 is neither
  // by name nor by code and fails even with a valid name and code.
  struct Case {
    uint16_t strategy, code;
    const char16_t* name;
    int result;
    uint16_t outCode;
  } cases[] = {
      {kMatchByName, 0, u"A4", 1, 9},
      {kMatchByName, 0, nullptr, 0, 0},
      {kMatchByName, 0, u"No such form", 0, 0},
      {kMatchByCode, 8, nullptr, 1, 8},      // form 8 is A3, a paper of the model
      {kMatchByCode, 7, nullptr, 1, 256},    // form 7 (Executive) is no paper but fits the limits
      {kMatchByCode, 999, nullptr, 0, 0},
      {3, 9, u"A4", 0, 0},
  };
  for (const Case& c : cases) {
    DMD_PAPER_SPEC wanted{c.code, 0, 0, const_cast<char16_t*>(c.name)};
    DMD_PAPER_SPEC out{};
    EXPECT_EQ(c.result, dmd_MatchFormByNameOrIndex(model_, dm(), ps(), u"Colour", c.strategy, 0, &wanted, &out))
        << c.code;
    EXPECT_EQ(c.outCode, out.code) << c.code;
    GlobalFree(out.name);
  }
}

// A printer form the form list took in (it fits the custom limits) is no
// paper of the model, yet resolves to itself rather than to a custom size;
// a code of the list names its form.
TEST_F(DmdPaperTest, FormListNamesResolveToPrinterForms) {
  UseFormList();
  uint16_t listed = 0;
  ASSERT_EQ(VST_OK, vst_FindEntry(model_, kVstByName, u"Executive", kVstWhatCode, &listed));
  // A form taken in from the printer gets a list code of 512 or more, which differs from the
  // form's own number 7.
  EXPECT_GE(listed, 512);
  struct Case {
    uint16_t strategy, code;
    const char16_t* name;
  } cases[] = {{kMatchByName, 0, u"Executive"}, {kMatchByCode, 7, nullptr}};
  for (const Case& c : cases) {
    DMD_PAPER_SPEC wanted{c.code, 0, 0, const_cast<char16_t*>(c.name)};
    DMD_PAPER_SPEC out{};
    ASSERT_EQ(1, dmd_MatchFormByNameOrIndex(model_, dm(), ps(), u"Colour", c.strategy, 0, &wanted, &out));
    EXPECT_EQ(7, out.code) << c.strategy;
    ASSERT_NE(nullptr, out.name);
    EXPECT_EQ("Executive", DDD_Narrow(out.name));
    GlobalFree(out.name);
  }
  // The setting holds the list's code going in. The check writes back the form's own number 7
  // along with its name.
  SetShort(8, listed);
  ASSERT_EQ(1, dmd_CheckPaperSize(model_, u"Colour", dm(), ps()));
  EXPECT_EQ("Executive", Text(19));
  EXPECT_EQ(7u, Short(8));
  const uint16_t none = 600;
  SetShort(8, none);
  EXPECT_EQ(0, dmd_CheckPaperSize(model_, u"Colour", dm(), ps())) << "a code the list does not hold";
  // Without the list the same form is only a size within the limits.
  ASSERT_EQ(VST_OK, vst_FreeStore(model_));
  DMD_PAPER_SPEC wanted{0, 0, 0, const_cast<char16_t*>(u"Executive")};
  DMD_PAPER_SPEC out{};
  ASSERT_EQ(1, dmd_MatchFormByNameOrIndex(model_, dm(), ps(), u"Colour", kMatchByName, 0, &wanted, &out));
  // The store has been freed, so the same name that gave 7 above now falls back to the custom
  // code.
  EXPECT_EQ(kDmdCustomPaper, out.code);
  GlobalFree(out.name);
}

TEST_F(DmdPaperTest, UserPaperNameIsABoundedCopyOfItsSetting) {
  SetText(5929 + 7, u"A very long name, past 15");
  SetWord(5889 + 7, 1234);
  SetWord(5909 + 7, 2345);
  const uint16_t code = 289;
  DMD_PAPER_SPEC spec{};
  // Four characters more than the function may fill. The 0xAA pattern set below makes any write
  // past the limit visible.
  char16_t name[kDmdUserNameBytes / 2 + 4];
  std::memset(name, 0xAA, sizeof name);
  ASSERT_EQ(1, dmd_GetCustomPaper(dm(), ps(), &code, DMA_TYPE_USHORT, &spec, name));
  EXPECT_EQ(289, spec.code);
  EXPECT_EQ(1234, spec.width);
  EXPECT_EQ(2345, spec.length);
  // 30 bytes hold 15 characters, the last being the terminator, so 14 of the 25 stored characters
  // remain.
  EXPECT_EQ("A very long na", DDD_Narrow(name));
  EXPECT_EQ(0xAAAA, name[kDmdUserNameBytes / 2]);  // nothing written past the 30 bytes
  const uint16_t notUser = 9;
  EXPECT_EQ(0, dmd_GetCustomPaper(dm(), ps(), &notUser, DMA_TYPE_USHORT, &spec, name));

  DDMID w = 0, l = 0, n = 0;
  char16_t numbered[15] = {};
  // Code 262 leads to the first slot, at offset 0 of the three id groups, whereas 289 above uses
  // offset 7.
  ASSERT_EQ(1, dmd_FindCustomPaperSlot(262, DMA_TYPE_USHORT, &w, &l, &n, numbered, 15));
  EXPECT_EQ(5889, w);
  EXPECT_EQ(5909, l);
  EXPECT_EQ(5929, n);
  EXPECT_EQ("Custom1", DDD_Narrow(numbered));
}

TEST_F(DmdPaperTest, ResolvedSpecKeepsAFormNameOf32Characters) {
  // A kept custom size: 5200 set and both size bits selected.
  ASSERT_EQ(0, dma_SetValueChecked(dm(), ps(), 5200, DMA_TYPE_FLAG, 4, 1));
  // Eight characters longer than the 32 that the resolved name may keep.
  std::u16string forty(40, u'f');
  DMD_PAPER_SPEC wanted{256, 1000, 2000, const_cast<char16_t*>(forty.c_str())};
  DMD_PAPER_SPEC out{};
  ASSERT_EQ(1, dmd_MatchPaper(&wanted, model_, dm(), ps(), u"Colour", &out, kDmdSelectSize, 0));
  EXPECT_EQ(256, out.code);
  EXPECT_EQ(1000, out.width);
  EXPECT_EQ(std::string(32, 'f'), DDD_Narrow(out.name));
  GlobalFree(out.name);
  // The name was just freed, so the spec is cleared; otherwise the GlobalFree after the failing
  // call could release the same block twice.
  out = DMD_PAPER_SPEC{};
  // The same paper fails once the selection lacks the size bits.
  EXPECT_EQ(0, dmd_MatchPaper(&wanted, model_, dm(), ps(), u"Colour", &out, 0x1, 0));
  GlobalFree(out.name);
}

TEST_F(DmdPaperTest, ResolvesTheFourPaperFields) {
  // The bits 0xC stand for width and length, 0x2 for the code and 0x10000 for the name. The
  // rotated A4 comes in with 0xC and leaves with 0, as its code now says the size. The custom
  // paper keeps 0xC and loses 0x10000.
  struct Case {
    uint16_t code, width, length;
    const char16_t* name;
    uint32_t fieldsIn, selection;
    uint16_t code2, width2, length2;
    const char* name2;
    uint32_t fields2;
  } cases[] = {
      // By size: a rotated A4 becomes the A4 form.
      {0, 2970, 2100, u"", 0xC, 0xC, 9, 2100, 2970, "A4", 0},
      // By name, with the code and name bits of the input carried over.
      {0, 0, 0, u"A3", 0x10002, 0x10000, 8, 2970, 4200, "A3", 0x10002},
      // A custom size within the limits clears the name bit.
      {0, 1000, 2000, u"", 0x1000C, 0xC, 256, 1000, 2000, "", 0xC},
  };
  for (const Case& c : cases) {
    // The cases share one settings buffer, so it is zeroed to keep a name or size of the previous
    // case out of this one.
    std::fill(dm_.begin(), dm_.end(), 0);
    SetShort(8, c.code);
    SetShort(10, c.width);
    SetShort(9, c.length);
    SetText(19, c.name);
    ASSERT_EQ(0, dma_SetValueChecked(dm(), ps(), 6, DMA_TYPE_ULONG, 4, c.fieldsIn));
    // The output starts as zeroes, so each non-zero value checked below was written by the call.
    std::vector<BYTE> outBytes(kDevmodeFullSize, 0);
    auto* out = reinterpret_cast<DRV_DEVMODE*>(outBytes.data());
    ASSERT_EQ(1, dmd_ResolvePaper(model_, out, dm(), ps(), u"Colour", c.selection)) << c.code2;
    EXPECT_EQ(c.code2, dma_GetValueAsInt(out, ps(), 8, DMA_TYPE_SHORT));
    EXPECT_EQ(c.width2, dma_GetValueAsInt(out, ps(), 10, DMA_TYPE_SHORT));
    EXPECT_EQ(c.length2, dma_GetValueAsInt(out, ps(), 9, DMA_TYPE_SHORT));
    EXPECT_EQ(c.name2, DDD_Narrow(static_cast<const char16_t*>(dma_GetValuePointer(out, ps(), 19))));
    EXPECT_EQ(c.fields2 | (c.code2 == 256 ? 0xC : 0), dma_GetValueAsInt(out, ps(), 6, DMA_TYPE_ULONG)) << c.code2;
  }
}

TEST_F(DmdPaperTest, NoMatchKeepsTheOutputsFields) {
  SetShort(8, 256);
  SetShort(10, 9000);
  SetShort(9, 9000);
  SetText(19, u"Huge");
  // The 0x11 fill makes any changed byte show up in the comparison with the copy taken below.
  std::vector<BYTE> outBytes(kDevmodeFullSize, 0x11);
  auto* out = reinterpret_cast<DRV_DEVMODE*>(outBytes.data());
  const std::vector<BYTE> before = outBytes;
  // 9000 x 9000 lies beyond the limits, yet the call returns 1. A result of 1 therefore does not
  // tell that a paper was written to the output.
  EXPECT_EQ(1, dmd_ResolvePaper(model_, out, dm(), ps(), u"Colour", 0xC));
  EXPECT_EQ(before, outBytes);
}

TEST_F(DmdPaperTest, CheckPaperSizeWritesTheNameOfTheCode) {
  struct Case {
    uint16_t code;
    const char* name;
    uint16_t width, length;
  } cases[] = {{8, "A3", 2970, 4200}, {1, "Letter", 2159, 2794}};
  for (const Case& c : cases) {
    std::fill(dm_.begin(), dm_.end(), 0);
    SetShort(8, c.code);
    // An outdated name is set on purpose: the code must win, and the name, width and length are
    // all rewritten from it.
    SetText(19, u"Stale");
    ASSERT_EQ(1, dmd_CheckPaperSize(model_, u"Colour", dm(), ps())) << c.code;
    EXPECT_EQ(c.name, Text(19));
    EXPECT_EQ(c.code, Short(8));
    EXPECT_EQ(c.width, Short(10));
    EXPECT_EQ(c.length, Short(9));
  }
  // A user-defined paper takes its stored name.
  std::fill(dm_.begin(), dm_.end(), 0);
  // The name comes from setting 5936, slot 7 of the names, and not from a form of the printer.
  SetShort(8, 289);
  SetText(5929 + 7, u"Mine");
  SetWord(5889 + 7, 1000);
  SetWord(5909 + 7, 2000);
  SetText(19, u"Stale");
  dmd_CheckPaperSize(model_, u"Colour", dm(), ps());
  EXPECT_EQ("Mine", Text(19).substr(0, 4));
}

}  // namespace
