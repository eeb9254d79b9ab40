/*
 * Checks the code page conversions from both sides: fixed texts with their known bytes, size
 * queries, refusals, short buffers and lead-byte ranges. Most tests name their page in the call
 * and so don't depend on the ANSI setting. The last one changes that setting, which the whole
 * process shares, and puts it back at its end.
 */
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/lasterror/LastError.h"

namespace {

struct Vector {
  UINT page;
  std::u16string wide;
  std::string bytes;
};

// Encodings as the pages' published tables give them.
const Vector kVectors[] = {
    {1252, u"caf\u00e9 \u20ac", "caf\xe9 \x80"},
    {932, u"\u65e5\u672c\uff71A", "\x93\xfa\x96\x7b\xb1" "A"},
    {936, u"\u65e5\u672cA", "\xc8\xd5\xb1\xbe" "A"},
    {CP_UTF8, u"\u00e9\U0001F600", "\xc3\xa9\xf0\x9f\x98\x80"},
};

TEST(CodePage, KnownTextsConvertBothWays) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.page);
    char out[64];
    int n = WideCharToMultiByte(v.page, 0, v.wide.data(), static_cast<int>(v.wide.size()), out,
                                sizeof out, nullptr, nullptr);
    // Stops the test before a string is built from a wrong count. In the 932 row, 4 units become 6
    // bytes: two double-byte characters and two single bytes.
    ASSERT_EQ(n, static_cast<int>(v.bytes.size()));
    EXPECT_EQ(std::string(out, n), v.bytes);
    char16_t back[64];
    int m = MultiByteToWideChar(v.page, 0, v.bytes.data(), static_cast<int>(v.bytes.size()), back,
                                64);
    ASSERT_EQ(m, static_cast<int>(v.wide.size()));
    EXPECT_EQ(std::u16string(back, m), v.wide);
  }
}

TEST(CodePage, SizeQueryCountsTheTerminatorOfMinusOneInput) {
  // Two characters and the zero make 3 units. The literal is split because the hex escape would
  // otherwise swallow the a.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x93\xfa" "a", -1, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65e5a", -1, nullptr, 0, nullptr, nullptr), 4);
}

TEST(CodePage, UnmappableAndMalformedInputIsRefused) {
  struct Case {
    UINT page;
    std::u16string wide;
  } wideCases[] = {{1252, u"\u65e5"}, {932, u"\u20ac\u0101"}, {1252, u"a\xd800"}, {936, u"\u00e9\u0e01"}};
  for (const Case& c : wideCases) {
    char out[16] = {};
    // Starts as 1, so the later check proves that the call itself stored FALSE, even on failure.
    BOOL used = 1;
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(c.page, 0, c.wide.data(), static_cast<int>(c.wide.size()), out,
                                  sizeof out, nullptr, &used),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(used, 0);
  }
  // A lead byte without its trail byte, and a byte 1252 leaves undefined.
  char16_t out[8];
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x93", 2, out, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "\x81", 1, out, 8), 0);
  // C0 80 is an overlong form of zero, which UTF-8 forbids.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xc0\x80", 2, out, 8), 0);
}

TEST(CodePage, TooSmallOutputWritesNothingBeyondIt) {
  char out[4] = {'x', 'x', 'x', 'x'};
  // The text needs 4 bytes and only 3 are offered, so out[3] is the guard byte.
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"\u65e5\u672c", 2, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out[3], 'x');
}

TEST(CodePage, LeadBytesOfDoubleBytePages) {
  struct Case {
    UINT page;
    BYTE b;
    BOOL lead;
  } cases[] = {{932, 0x80, 0}, {932, 0x81, 1}, {932, 0x9F, 1}, {932, 0xA0, 0}, {932, 0xDF, 0},
               {932, 0xE0, 1}, {932, 0xFC, 1}, {932, 0xFD, 0}, {936, 0x80, 0}, {936, 0x81, 1},
               {936, 0xFE, 1}, {936, 0xFF, 0}, {1252, 0x81, 0}, {1252, 0xE0, 0}};
  for (const Case& c : cases) EXPECT_EQ(IsDBCSLeadByteEx(c.page, c.b), c.lead) << c.page << " " << int(c.b);
}

TEST(CodePage, AnsiPageIsASetting) {
  EXPECT_EQ(GetACP(), 1252u);  // the test runs without VOR_ANSI_CODEPAGE
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_TRUE(IsDBCSLeadByte(0x93));
  char out[8];
  // Succeeds only if CP_ACP follows the new setting, as 1252 cannot hold this character.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u65e5", 1, out, 8, nullptr, nullptr), 2);
  EXPECT_FALSE(CP_SetAnsiCodePage(12345));
  EXPECT_TRUE(CP_SetAnsiCodePage(0));
  EXPECT_EQ(GetACP(), 1252u);
}

}  // namespace
