// The texts of conflict messages: numbers with the locale's separator,
// value texts of papers, user forms and names, item lines and their
// bounds.
#include <gtest/gtest.h>

#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "ui/TXT_Items.h"
#include "ui/tests/CNF_Fixture.h"

namespace {

// Adds nothing to the conflict fixture but a name of its own for these tests. They write settings
// through WSet and WSetText and read them back as text through the context that Working returns.
class TextFixture : public CnfSheetFixture {};

TEST_F(TextFixture, NumbersWithTheSeparator) {
  // The separator comes from the string resource, so the expected texts are built with it rather
  // than with a fixed point.
  const std::u16string sep = CnfString(9241);
  ASSERT_EQ(1u, sep.size());
  // The fraction is padded to one digit fewer than the divisor has: 105 / 100 leaves 5, shown as
  // 05, and 105 / 105 leaves 0, shown as 00. For -5 / 100 the whole part is 0, so the sign has to
  // be written separately. With whole set, 12000 / 10 shows just 1200.
  struct Row {
    int32_t value;
    uint16_t type;
    uint32_t divisor;
    int whole;
    std::u16string want;
  } rows[] = {
      {105, DMA_TYPE_LONG, 100, 0, u"1" + sep + u"05"},
      {105, DMA_TYPE_LONG, 105, 0, u"1" + sep + u"00"},
      {-5, DMA_TYPE_LONG, 100, 0, u"-0" + sep + u"05"},
      {-5, DMA_TYPE_SHORT, 1, 0, u"-5"},
      {1250, DMA_TYPE_ULONG, 1000, 0, u"1" + sep + u"250"},
      {12000, DMA_TYPE_LONG, 10, 1, u"1200"},
      {7, DMA_TYPE_BYTE, 1, 0, u"7"},
  };
  for (const Row& r : rows) {
    char16_t out[32] = {};
    // The address of a 32-bit value is passed whatever the type says, so the SHORT and BYTE rows
    // rely on the low bytes coming first in memory.
    ASSERT_EQ(1, TXT_NumberText(r.whole, out, 32, &r.value, r.type, r.divisor)) << r.value;
    EXPECT_EQ(r.want, std::u16string(out)) << r.value << "/" << r.divisor;
  }
  char16_t out[32] = {};
  const int32_t v = 105;
  // Here 105 / 100 gives quotient 1 and remainder 5, joined as they are with a plain point; a
  // first argument of 1 leaves the quotient alone.
  EXPECT_EQ(1, TXT_FormatScaled(0, out, 32, 100, DMA_TYPE_LONG, &v));
  EXPECT_EQ(u"1.5", std::u16string(out)) << "quotient and remainder without padding";
  EXPECT_EQ(1, TXT_FormatScaled(1, out, 32, 100, DMA_TYPE_LONG, &v));
  EXPECT_EQ(u"1", std::u16string(out));
  EXPECT_EQ(0, TXT_NumberText(0, out, 32, &v, DMA_TYPE_NONE, 1)) << "no number type";
  EXPECT_EQ(0, TXT_NumberText(0, out, 3, &v, DMA_TYPE_LONG, 1)) << "no room for 105 and its terminator";
}

TEST_F(TextFixture, ValueTextsOfTextsFormsAndNames) {
  const CNFCONTEXT c = Working();
  // The first field chooses inches over millimetres; the second cuts inches to one decimal.
  UNITSMODE metric{0, 0}, inches{1, 0}, tenths{1, 1};
  char16_t out[256] = {};
  // An empty text shows string 306.
  const char16_t* empty = u"";
  ASSERT_EQ(1, TXT_ValueText(0, nullptr, &c, out, 256, 5129, empty, &metric));
  EXPECT_EQ(CnfString(306), std::u16string(out));
  // A user form: its name and its size, in millimetres or inches.
  WSetText(5929, u"Poster");
  // Sizes are stored in tenths of a millimetre: 2100 is 210 mm, and 2100 / 254 = 8.267 gives 8.27
  // or 8.3 in; 2970 gives 11.69 or 11.7.
  WSet(5889, 2100);
  WSet(5909, 2970);
  const uint32_t form = 262;
  ASSERT_EQ(1, TXT_ValueText(0, nullptr, &c, out, 256, 8, &form, &metric));
  EXPECT_EQ(u"Poster (210 x 297 mm)", std::u16string(out));
  // Skips the 7 characters of the name and its space, leaving the size part to match string 703.
  EXPECT_TRUE(CnfIsMessage(703, std::u16string(out).substr(7)));
  ASSERT_EQ(1, TXT_ValueText(0, nullptr, &c, out, 256, 8, &form, &inches));
  EXPECT_EQ(u"Poster (8.27 x 11.69 in)", std::u16string(out));
  ASSERT_EQ(1, TXT_ValueText(0, nullptr, &c, out, 256, 8, &form, &tenths));
  EXPECT_EQ(u"Poster (8.3 x 11.7 in)", std::u16string(out));
  // Option names of the model, names cut at a carriage return.
  const uint32_t landscape = 2;
  ASSERT_EQ(1, TXT_ValueText(0, nullptr, &c, out, 256, 7, &landscape, &metric));
  EXPECT_EQ(u"Landscape", std::u16string(out));
  ASSERT_EQ(1, TXT_ValueText(0, nullptr, &c, out, 256, 1291, nullptr, &metric));
  EXPECT_EQ(u"Switch", std::u16string(out));
  const char16_t* twoLines = u"first\nsecond";
  ASSERT_EQ(1, TXT_ValueText(0, nullptr, &c, out, 256, 5129, twoLines, &metric));
  EXPECT_EQ(u"first", std::u16string(out)) << "cut at the line feed";
  // The size with its terminator must fit.
  EXPECT_EQ(0, TXT_ValueText(0, nullptr, &c, out, 9, 7, &landscape, &metric));
}

TEST_F(TextFixture, ItemLinesAndTheirLists) {
  const CNFCONTEXT c = Working();
  UNITSMODE metric{0, 0};
  char16_t line[kTxtItemLineChars] = {};
  // No value is handed to the line below; it shows the 2 stored here.
  WSet(7, 2);
  ASSERT_EQ(1, TXT_ItemLine(nullptr, &c, 7, nullptr, &metric, line, kTxtItemLineChars));
  EXPECT_EQ(u"Orientation: Landscape", std::u16string(line));
  // A "!" name is an empty line that still counts.
  ASSERT_EQ(1, TXT_ItemLine(nullptr, &c, 1285, nullptr, &metric, line, kTxtItemLineChars));
  EXPECT_EQ(u"", std::u16string(line));
  char16_t text[kTxtTextChars];
  TXTLINES lines;
  TXT_LinesInit(&lines, text, kTxtTextChars);
  ASSERT_EQ(1, TXT_LinesAddItem(&lines, nullptr, &c, 1285, nullptr, &metric));
  ASSERT_EQ(1, TXT_LinesAddItem(&lines, nullptr, &c, 7, nullptr, &metric));
  ASSERT_EQ(1, TXT_LinesAddItem(&lines, nullptr, &c, 7, nullptr, &metric));
  // Three adds succeed but count as two: the empty line counts, while the repeated item 7 is
  // neither counted nor written again.
  EXPECT_EQ(2, lines.count);
  EXPECT_EQ(u"Orientation: Landscape", std::u16string(text));
  // A line longer than the buffer is dropped whole.
  EXPECT_EQ(0, TXT_ItemLine(nullptr, &c, 7, nullptr, &metric, line, 10));
  EXPECT_EQ(u"", std::u16string(line));
  // Lists of ids end at a 0.
  const uint16_t list[] = {7, 16, 0};
  char16_t* lines16 = TXT_ListText(nullptr, &c, list, kTxtLinesOnly, &metric);
  ASSERT_NE(nullptr, lines16);
  EXPECT_EQ(kTxtListChars * sizeof(char16_t), GlobalSize(lines16));
  // Position 0 means the text starts this way; the Duplex value is left open.
  EXPECT_EQ(0u, std::u16string(lines16).find(u"Orientation: Landscape\nDuplex: "));
  GlobalFree(lines16);
  char16_t* message = TXT_ListText(nullptr, &c, list, 712, &metric);
  ASSERT_NE(nullptr, message);
  EXPECT_TRUE(CnfIsMessage(712, message));
  GlobalFree(message);
  // A list holding only its end gives no block, so there is nothing to free.
  const uint16_t none[] = {0};
  EXPECT_EQ(nullptr, TXT_ListText(nullptr, &c, none, 712, &metric));
}

TEST_F(TextFixture, FormattedResourcesStayInTheirBuffer) {
  std::u16string longText(1100, u'x');
  EXPECT_EQ(nullptr, TXT_FormatResAlloc(712, longText.c_str())) << "a text that would not fit fails";
  char16_t* fits = TXT_FormatResAlloc(712, u"a");
  ASSERT_NE(nullptr, fits);
  // The block has the full fixed size even for a one-letter text.
  EXPECT_EQ(kTxtTextChars * sizeof(char16_t), GlobalSize(fits));
  GlobalFree(fits);
  EXPECT_EQ(nullptr, TXT_FormatResAlloc(64999, u"a")) << "a missing string";
}

}  // namespace
