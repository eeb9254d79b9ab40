// The value-access interface over zeroed blocks, through its own calls.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dm/DMA_Access.h"
#include "dm/DMA_Map.h"
#include "platform/codepage/CodePage.h"

namespace {

// Exercises the value-access calls on a DMAINFO whose three blocks start as zeros, so that what a
// test reads back was put there by its own earlier calls. Numbers, texts and fonts go in through
// the setters and come out through the getters, and some stored bytes are also compared at fixed
// offsets. The map from DMA IDs to DDMIDs and the naming of raw records are tested without the
// fixture, since they need no blocks. A result of 1 is success, and -5 answers both a size query
// and a buffer that is too small.
class DmAccess : public ::testing::Test {
 protected:
  // The record keeps raw pointers into the three vectors, so a test must not resize them after
  // this point.
  void SetUp() override {
    info.devmode = reinterpret_cast<DRV_DEVMODE*>(dm.data());
    info.settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps.data());
    info.faxHeader = fax.data();
  }
  // The code page outlives a test: the Shift-JIS test sets 932, and without this call its setting
  // would reach the tests that follow.
  void TearDown() override { CP_SetAnsiCodePage(0); }

  std::vector<uint8_t> dm = std::vector<uint8_t>(kDevmodeFullSize, 0);
  std::vector<uint8_t> ps = std::vector<uint8_t>(kPrinterSettingsSize, 0);
  // 1442 bytes is a fax list header with no entries behind it, the size DMA_QueryStructSize gives
  // for kind 6.
  std::vector<uint8_t> fax = std::vector<uint8_t>(1442, 0);
  DMAINFO info{};
};

// Compares DDMIDs and not DMA IDs, because two DMA IDs may share one DDMID and the reverse map can
// return only one of them: 36865 gives 5159, 5159 gives 1063, and 1063 gives 5159 again.
TEST(DmaMap, ForwardReverseForwardKeepsTheDdmidOfEveryId) {
  size_t count = 0;
  const DMA_MAP_RANGE* ranges = dma_MapRanges(&count);
  ASSERT_EQ(count, 14u);
  size_t mapped = 0;
  for (size_t r = 0; r < count; ++r)
    for (uint32_t id = ranges[r].low; id <= ranges[r].high; ++id) {
      DDMID ddmid = 0, again = 0;
      uint16_t back = 0;
      // A range may contain IDs without a DDMID. They are skipped here, and the total after the
      // loop catches an ID that drops out by mistake.
      if (!dma_MapToDdmid(static_cast<uint16_t>(id), &ddmid)) continue;
      ++mapped;
      ASSERT_TRUE(dma_MapToDmaId(ddmid, &back)) << id;
      ASSERT_TRUE(dma_MapToDdmid(back, &again)) << id;
      EXPECT_EQ(again, ddmid) << "DMA ID " << id;
      // The protected IDs come back as the earlier IDs of their texts.
      if (r == count - 1) {
        EXPECT_NE(back, id);
      }
    }
  // Every pair the fourteen ranges list, counted run by run from their table.
  EXPECT_EQ(mapped, 826u);
}

// The two numberings overlap and must not be mixed: DMA ID 4097 maps to DDMID 448, while DMA ID
// 448 is itself unknown.
TEST(DmaMap, ChosenPairs) {
  struct Case {
    uint16_t dma;
    int ddmid;  // -1: unknown
  } cases[] = {{1, 1},         {289, 1832},   {290, 1833},   {337, 1829},   {378, 1830},
               {415, 1834},    {434, 1853},   {4097, 448},   {4105, 458},   {448, -1},
               {463, 4129},    {972, -1},     {984, 1371},   {561, -1},     {573, 1882},
               {823, 4368},    {1029, 4365},  {1063, 5159},  {1111, 5207},  {1440, -1},
               {1673, 8214},   {36865, 5159}, {36869, 1858}, {36872, 5185}, {40961, -1}};
  for (const Case& c : cases) {
    DDMID got = 0;
    const bool known = dma_MapToDdmid(c.dma, &got);
    // The braces compile only if every DDMID fits an int without narrowing, which leaves -1 free
    // to mean unknown.
    EXPECT_EQ(known ? int{got} : -1, c.ddmid) << c.dma;
  }
  // Where two DMA IDs share a DDMID, the reverse map gives the lower one: 1063 rather than 36865
  // for 5159, and 552 rather than 36869 for 1858.
  uint16_t back = 0;
  ASSERT_TRUE(dma_MapToDmaId(5159, &back));
  EXPECT_EQ(back, 1063);
  ASSERT_TRUE(dma_MapToDmaId(1858, &back));
  EXPECT_EQ(back, 552);
}

// For a call of the wrong kind the result names what the item really is: -2 a text, -3 a number,
// -7 a font. A text or record that is too long gives -6, and a missing or unacceptable argument
// gives -10.
TEST_F(DmAccess, EdgeCases) {
  uint32_t value = 0, size = 0;
  char buf[64] = {};
  // One byte more than a font record, so that the 61-byte case still points at memory that exists.
  uint8_t font[61] = {};
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t result;
    uint32_t sizeAfter;  // ~0: not checked
  };
  // The lambdas share value, size and the buffers by reference, so a case that depends on size
  // sets it first. The size queries differ: DMA_GetStringData reports the capacity of item 1, 64 /
  // 2 = 32 characters, while the length form reports the text held, here empty, so 1 for the
  // terminator. A buffer that is too small leaves size at the 31 given. Protected items answer a
  // size query with a character limit, 21 or 13, but refuse to fill a buffer.
  const Case cases[] = {
      {"string item as a number", [&] { return DMA_GetValue(&info, 1, &value); }, -2, ~0u},
      {"font item as a number", [&] { return DMA_GetValue(&info, 304, &value); }, -7, ~0u},
      {"fax text as a number", [&] { return DMA_GetValue(&info, 40961, &value); }, -2, ~0u},
      {"fax text set as a number", [&] { return DMA_SetValue(&info, 40962, 1); }, -2, ~0u},
      {"number through the string call",
       [&] { size = 0; return DMA_GetStringData(&info, 2, nullptr, &size); }, -3, ~0u},
      {"font through the string call",
       [&] { size = 0; return DMA_GetStringData(&info, 304, nullptr, &size); }, -7, ~0u},
      {"64-byte item, capacity query",
       [&] { size = 0; return DMA_GetStringData(&info, 1, nullptr, &size); }, -5, 32},
      {"64-byte item, buffer too small",
       [&] { size = 31; return DMA_GetStringData(&info, 1, buf, &size); }, -5, 31},
      {"text length query",
       [&] { size = 0; return DMA_GetStringData_StrLength(&info, 1, nullptr, &size); }, -5, 1},
      {"no buffer with a size",
       [&] { size = 1; return DMA_GetStringData_StrLength(&info, 1, nullptr, &size); }, -10, 1},
      {"protected, size query",
       [&] { size = 0; return DMA_GetStringData(&info, 36869, nullptr, &size); }, -5, 21},
      {"protected, 13 characters",
       [&] { size = 0; return DMA_GetStringData(&info, 36865, nullptr, &size); }, -5, 13},
      {"protected, with a buffer",
       [&] { size = 64; return DMA_GetStringData(&info, 36869, buf, &size); }, -10, 64},
      {"protected through the length form",
       [&] { size = 64; return DMA_GetStringData_StrLength(&info, 36866, buf, &size); }, -10, 64},
      {"protected, length 14",
       [&] { return DMA_SetStringData(&info, 36865, "abcdefghijklmn", 14); }, -6, ~0u},
      {"protected, text longer than its length",
       [&] { return DMA_SetStringData(&info, 36865, "abcdefghijklmn", 3); }, -6, ~0u},
      {"null text", [&] { return DMA_SetStringData(&info, 1, nullptr, 0); }, -10, ~0u},
      {"font record of 61 bytes", [&] { return DMA_SetLogFontData(&info, 304, font, 61); }, -6, ~0u},
      {"font size query",
       [&] { size = 0; return DMA_GetLogFontData(&info, 304, nullptr, &size); }, -5, 60},
      {"font call on a string", [&] { size = 60; return DMA_GetLogFontData(&info, 1, font, &size); },
       -2, ~0u},
      {"font call on a number", [&] { return DMA_SetLogFontData(&info, 2, font, 60); }, -3, ~0u},
      {"font call on a fax text", [&] { return DMA_SetLogFontData(&info, 40961, font, 60); }, -2, ~0u},
      {"no access record", [&] { return DMA_GetValue(nullptr, 2, &value); }, -10, ~0u},
      {"no out value", [&] { return DMA_GetValue(&info, 2, nullptr); }, -10, ~0u},
  };
  for (const Case& c : cases) {
    // The call has to finish before size is compared, since the lambda both resets size and lets
    // the call change it.
    EXPECT_EQ(c.call(), c.result) << c.what;
    if (c.sizeAfter != ~0u) {
      EXPECT_EQ(size, c.sizeAfter) << c.what;
    }
  }
}

TEST_F(DmAccess, UnmappedIdsAnswerMinusOneFromEveryCall) {
  // 40963 is the number right after the two fax texts, 40961 and 40962; 448, 972 and 1440 are also
  // unknown to the map in ChosenPairs.
  for (uint16_t id : {448, 972, 0, 1440, 40963}) {
    uint32_t value = 0, size = 0;
    char buf[8] = {};
    uint8_t font[60] = {};
    EXPECT_EQ(DMA_GetValue(&info, id, &value), -1) << id;
    EXPECT_EQ(DMA_SetValue(&info, id, 1), -1) << id;
    // Size 0 has no room even for a terminator, yet the answer is -1 and not -5, so the ID is
    // looked up before the size is judged.
    EXPECT_EQ(DMA_GetStringData(&info, id, buf, &size), -1) << id;
    EXPECT_EQ(DMA_SetStringData(&info, id, "a", 1), -1) << id;
    EXPECT_EQ(DMA_GetStringData_StrLength(&info, id, buf, &size), -1) << id;
    EXPECT_EQ(DMA_SetStringData_StrLength(&info, id, "a", 0), -1) << id;
    EXPECT_EQ(DMA_GetLogFontData(&info, id, font, &size), -1) << id;
    EXPECT_EQ(DMA_SetLogFontData(&info, id, font, 60), -1) << id;
  }
}

TEST_F(DmAccess, NumbersAndTextsRoundTrip) {
  uint32_t value = 0;
  ASSERT_EQ(DMA_SetValue(&info, 2, 0x1234), 1);
  ASSERT_EQ(DMA_GetValue(&info, 2, &value), 1);
  EXPECT_EQ(value, 0x1234u);

  // DMA ID 1025 is DDMID 5121, a wide text of the settings block.
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 1025, "Printer one", 0), 1);
  // Sizes count the terminator: the 11 characters of the text need 12, so 11 is refused below and
  // 12 is enough.
  uint32_t size = 0;
  ASSERT_EQ(DMA_GetStringData_StrLength(&info, 1025, nullptr, &size), -5);
  EXPECT_EQ(size, 12u);
  char text[80] = {};
  size = 11;
  EXPECT_EQ(DMA_GetStringData_StrLength(&info, 1025, text, &size), -5);
  size = 12;
  ASSERT_EQ(DMA_GetStringData_StrLength(&info, 1025, text, &size), 1);
  EXPECT_STREQ(text, "Printer one");
  // A shorter text through the clearing form leaves nothing of the old one.
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 1025, "P2", 0), 1);
  size = 0;
  ASSERT_EQ(DMA_GetStringData(&info, 1025, nullptr, &size), -5);
  // Filled with 'x' so that the terminator after "P2" can only come from the call. The size is the
  // one the query just reported, which the next call takes as its buffer size.
  std::vector<char> whole(size, 'x');
  ASSERT_EQ(DMA_GetStringData(&info, 1025, whole.data(), &size), 1);
  EXPECT_STREQ(whole.data(), "P2");

  // Capacity in characters: the 64-byte item takes 31 and its terminator.
  const std::string fits(31, 'a'), over(32, 'a');
  EXPECT_EQ(DMA_SetStringData_StrLength(&info, 1, over.c_str(), 0), -6);
  EXPECT_EQ(DMA_SetStringData_StrLength(&info, 1, fits.c_str(), 0), 1);
  // The length of 33 takes in the terminator of the string, so the call stays within its 33 bytes
  // even if it reads them all before refusing.
  EXPECT_EQ(DMA_SetStringData(&info, 1, over.c_str(), 33), -6);
  char back[32] = {};
  size = 32;
  // The length of 5 leaves out the terminator, and the item held 31 letters a moment ago. Reading
  // back exactly "short" shows that the setter ends the text itself.
  ASSERT_EQ(DMA_SetStringData(&info, 1, "short", 5), 1);
  ASSERT_EQ(DMA_GetStringData(&info, 1, back, &size), 1);
  EXPECT_STREQ(back, "short");
}

// Capacity is in bytes here, not wide characters: 48 letters and a terminator fill the 49 bytes,
// and a 49th letter gives -6.
TEST_F(DmAccess, TheAnsiItemIsCopiedUnchanged) {
  // DDMID 329 holds 49 bytes of ANSI text.
  const std::string longest(48, 'q');
  EXPECT_EQ(DMA_SetStringData_StrLength(&info, 329, (longest + "q").c_str(), 0), -6);
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 329, longest.c_str(), 0), 1);
  uint32_t size = 0;
  ASSERT_EQ(DMA_GetStringData(&info, 329, nullptr, &size), -5);
  EXPECT_EQ(size, 49u);
  char back[49] = {};
  ASSERT_EQ(DMA_GetStringData(&info, 329, back, &size), 1);
  EXPECT_EQ(std::string(back), longest);
  // The item lies at 693 of the device mode with one byte per character, where item 1 and the
  // settings text use two.
  EXPECT_EQ(std::memcmp(dm.data() + 693, longest.data(), 48), 0);
}

TEST_F(DmAccess, DoubleByteTextsKeepTheirPairs) {
  // Must come before the first text call, because the setter converts by the code page in force at
  // that moment.
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  // Two katakana and a kanji in Shift-JIS; the second byte of the kanji is
  // a backslash, which a byte-wise copy would take for a character.
  const char sjis[] = "\x83\x41\x83\x43\x95\x5c";
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 1025, sjis, 0), 1);
  // The first pair, 83 41, is stored as one wide character at 18 of the settings block, low byte
  // first: A2, then 30.
  EXPECT_EQ(ps[18] | (ps[19] << 8), 0x30A2);
  uint32_t size = 0;
  ASSERT_EQ(DMA_GetStringData_StrLength(&info, 1025, nullptr, &size), -5);
  // The size counts bytes of the converted text, not wide characters: three pairs make 6, and the
  // terminator makes 7.
  EXPECT_EQ(size, 7u);
  char back[8] = {};
  ASSERT_EQ(DMA_GetStringData_StrLength(&info, 1025, back, &size), 1);
  EXPECT_STREQ(back, sjis);
  // A lone lead byte is refused, not replaced.
  EXPECT_EQ(DMA_SetStringData_StrLength(&info, 1025, "\x83", 0), -10);
}

TEST_F(DmAccess, FaxListTexts) {
  EXPECT_EQ(DMA_SetStringData(&info, 40961, std::string(41, 'n').c_str(), 41), -6);
  ASSERT_EQ(DMA_SetStringData(&info, 40961, "Sales", 5), 1);
  ASSERT_EQ(DMA_SetStringData(&info, 40962, "Second line", 11), 1);
  // The header started as zeros, so the tag at its front was written by the text calls.
  // DMA_GetFaxAddressNum refuses a header without it.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(fax.data())), u"DFAX001");
  uint32_t size = 0;
  ASSERT_EQ(DMA_GetStringData(&info, 40962, nullptr, &size), -5);
  // The query gives the length of the stored text, 11 + 1, although the same call on item 1
  // reports the capacity of the item.
  EXPECT_EQ(size, 12u);
  char back[16] = {};
  size = 16;
  ASSERT_EQ(DMA_GetStringData(&info, 40961, back, &size), 1);
  EXPECT_STREQ(back, "Sales");
  // Without a header the fax texts answer -1, the same result as an unknown ID, for reading and
  // writing alike.
  info.faxHeader = nullptr;
  EXPECT_EQ(DMA_GetStringData(&info, 40961, back, &size), -1);
  EXPECT_EQ(DMA_SetStringData(&info, 40962, "x", 1), -1);
}

TEST_F(DmAccess, FontsCrossAsAnsiRecords) {
  uint8_t in[60] = {};
  // Values 1 to 28 are distinct and not zero, so a number field that is dropped or moved shows in
  // the comparisons.
  for (int i = 0; i < 28; ++i) in[i] = static_cast<uint8_t>(i + 1);
  // Copies the nine letters without a terminator; the zeros already in the record end the name.
  std::memcpy(in + 28, "Mono Sans", 9);
  ASSERT_EQ(DMA_SetLogFontData(&info, 304, in, 60), 1);
  // Stored as a LOGFONTW at 588 of the device mode.
  EXPECT_EQ(std::memcmp(dm.data() + 588, in, 28), 0);
  // The face name starts after the 28 bytes of number fields and is widened on the way in, so 'M'
  // is followed by a zero byte.
  EXPECT_EQ(dm[588 + 28], 'M');
  EXPECT_EQ(dm[588 + 29], 0);
  uint8_t out[60];
  // The fill makes the final comparison cover the tail of the name as well: the getter has to
  // write zeros up to byte 60.
  std::memset(out, 0xEE, sizeof out);
  uint32_t size = 59;
  EXPECT_EQ(DMA_GetLogFontData(&info, 304, out, &size), -5);
  size = 60;
  ASSERT_EQ(DMA_GetLogFontData(&info, 304, out, &size), 1);
  EXPECT_EQ(std::memcmp(out, in, 60), 0);
}

// Asks for the count with no array, then passes an array and the count it holds. One entry too few
// gives -5, and the exact count succeeds.
TEST_F(DmAccess, EnumerationCountsThenWrites) {
  uint16_t count = 0;
  ASSERT_EQ(DMA_EnumDMAID_ByTargetInfo(&info, 1, &count, nullptr), -5);
  ASSERT_GT(count, 100);
  // The upper flag bits are set beforehand, because the call may change only the lowest two: 1
  // marks a text and 2 a font, while the F0 has to survive.
  std::vector<DMA_ENUM_ENTRY> entries(count, DMA_ENUM_ENTRY{0, 0xF0});
  uint16_t small = static_cast<uint16_t>(count - 1);
  EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(&info, 1, &small, entries.data()), -5);
  uint16_t exact = count;
  ASSERT_EQ(DMA_EnumDMAID_ByTargetInfo(&info, 1, &exact, entries.data()), 1);
  EXPECT_EQ(exact, count);
  bool sawString = false, sawFont = false;
  for (const DMA_ENUM_ENTRY& e : entries) {
    EXPECT_EQ(e.flags & ~3u, 0xF0u);
    DDMID ddmid = 0;
    ASSERT_TRUE(dma_MapToDdmid(static_cast<uint16_t>(e.dmaId), &ddmid)) << e.dmaId;
    if (e.dmaId == 1) sawString = (e.flags & 3) == 1;
    if (e.dmaId == 304) sawFont = (e.flags & 3) == 2;
    EXPECT_LT(e.dmaId, 36865u) << "the protected IDs are reached through earlier ones";
  }
  EXPECT_TRUE(sawString);
  EXPECT_TRUE(sawFont);

  // Target 4 lists the margin items, not the number.
  DMA_ENUM_ENTRY margins[8] = {};
  count = 8;
  ASSERT_EQ(DMA_EnumDMAID_ByTargetInfo(&info, 4, &count, margins), 1);
  ASSERT_EQ(count, 4);
  const uint32_t expected[] = {547, 548, 546, 545};  // DDMIDs 1827, 1828, 1826, 1825
  // The order is part of the check: 547, 548, 546, 545 is neither ascending nor descending, so
  // sorting the result would fail here.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(margins[i].dmaId, expected[i]);
  // The count is both input and output. It came back as 4, so it is set to the array size again.
  count = 8;
  EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(&info, 6, &count, margins), -19);
  EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(&info, 1, nullptr, margins), -10);
}

TEST(DmaNames, NamesOfRecords) {
  uint8_t named[308] = {};
  const char16_t name[] = u"Draft";
  std::memcpy(named, name, sizeof name);
  uint32_t size = 0;
  EXPECT_EQ(DMA_GetNameFromInfo(named, 2, &size, nullptr), -5);
  EXPECT_EQ(size, 6u);
  char out[8] = {};
  // A short size is replaced by the needed one, 5 letters + 1 = 6, so the next call can pass it
  // straight on. DMA_GetStringData leaves a short size as it was.
  size = 5;
  EXPECT_EQ(DMA_GetNameFromInfo(named, 2, &size, out), -5);
  EXPECT_EQ(size, 6u);
  ASSERT_EQ(DMA_GetNameFromInfo(named, 2, &size, out), 1);
  EXPECT_STREQ(out, "Draft");

  // A record of kind 4 starts with a number, low byte first: 39 30 is 0x3039, or 12345, and its
  // name is that number in decimal digits.
  uint8_t margin[20] = {0x39, 0x30};  // 12345
  size = sizeof out;
  ASSERT_EQ(DMA_GetNameFromInfo(margin, 4, &size, out), 1);
  EXPECT_STREQ(out, "12345");
  // Kind 5 has a size in DMA_QueryStructSize but no name, so it gives -19.
  EXPECT_EQ(DMA_GetNameFromInfo(margin, 5, &size, out), -19);
  EXPECT_EQ(DMA_GetNameFromInfo(nullptr, 3, &size, out), -10);
  EXPECT_EQ(DllMain(nullptr, 1, nullptr), 1);
}

}  // namespace
