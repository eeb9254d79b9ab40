// Fax destination lines from list entries.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/jcl/JCL_Fax.h"
#include "settings/jcl/tests/JCL_TestSupport.h"
#include "settings/sys/SYS_Util.h"

namespace {

// Fills fax list entries field by field and compares the whole destination line that
// fax_BuildCommand writes for them. Line runs the builder and turns any result but 1 into
// "failed", handing out the length separately, because -1 (refused) and 0 (no room) differ only
// there. Later cases call the builder's helpers directly: slot reading, digit lists, field
// appending and the copies between ANSI and wide text.
std::string Line(const JclFaxEntry& e, const FAX_DIAL_PREFIX& prefix, int form = kFaxFormPlain, int wrap = 0,
                 int32_t* length = nullptr, uint32_t capacity = 512) {
  std::string out;
  int32_t n = 99;
  const int ok = fax_BuildCommand(form, e.bytes.data(), prefix, capacity, wrap, 0, &out, &n);
  if (length != nullptr) *length = n;
  if (ok != 1) return "failed";
  EXPECT_EQ(static_cast<int32_t>(out.size()), n);
  return out;
}

FAX_DIAL_PREFIX NinePrefix() {
  FAX_DIAL_PREFIX p{};
  p.first.assign(1, u'9');
  p.firstFlag = 1;
  return p;
}

// The words show up in the line as groups: 534 = 12 and 536 = 1 become "0012" and "1" in {1...},
// followed by the expanded digits. So "1,23" gives {10012100010023}.
JclFaxEntry SubAddressEntry(const std::u16string& digits) {
  return JclFaxEntry()
      .Text(2, u"0123456789")
      .U16(260, 2)
      .U16(510, 1)
      .U16(512, 2)
      .U16(534, 12)
      .U16(536, 1)
      .Text(538, digits);
}

TEST(JclFax, QuotedNumberAlone) {
  // The word 1 at offset 0 selects the quoted form, which carries no groups.
  EXPECT_EQ("@FANU='0123456789'\r\n", Line(JclFaxEntry().U16(0, 1).Text(2, u"0123456789"), {}));
}

TEST(JclFax, PrefixAndFieldChain) {
  EXPECT_EQ("@FANU=90123456789{10012100010023}{21}{32}\r\n", Line(SubAddressEntry(u"1,23"), NinePrefix()));
  // The second prefix with its flag clear, a box and fields 5 and 6.
  FAX_DIAL_PREFIX p{};
  p.second = u"0";
  // A 1 at 512 selects the box group in place of the digit group: 514 = 7 and the text "AB" become
  // {40007AB}. The texts at 658 and 700 become {5x} and {6yz}.
  JclFaxEntry box = JclFaxEntry().Text(2, u"555").U16(260, 1).U16(512, 1).U16(514, 7).Text(516, u"AB")
                        .Text(658, u"x").Text(700, u"yz");
  EXPECT_EQ("@FANU=0555{40007AB}{20}{30}{5x}{6yz}\r\n", Line(box, p));
}

TEST(JclFax, RefusedEntries) {
  int32_t n = 0;
  // The digit list takes numbers of one or two digits, so 234 makes the whole entry fail.
  EXPECT_EQ("failed", Line(SubAddressEntry(u"1,234"), NinePrefix(), kFaxFormPlain, 0, &n));
  EXPECT_EQ("failed", Line(SubAddressEntry(u"1,23").U16(510, 3), NinePrefix()));
  // Fields 5 and 6 may hold 46 bytes together.
  JclFaxEntry longTail = SubAddressEntry(u"1").Text(658, std::u16string(21, u'a')).Text(700, std::u16string(20, u'b'));
  EXPECT_EQ("failed", Line(longTail, NinePrefix(), kFaxFormPlain, 0, &n));
  EXPECT_EQ(-1, n);
  const std::string fits = Line(SubAddressEntry(u"1,23"), NinePrefix());
  EXPECT_EQ("failed", Line(SubAddressEntry(u"1,23"), NinePrefix(), kFaxFormPlain, 0, &n,
                           static_cast<uint32_t>(fits.size() - 1)));
  // Lack of room reports length 0, in contrast to -1 for a refused entry. A capacity equal to the
  // line, its CR LF included, is enough.
  EXPECT_EQ(0, n);
  EXPECT_EQ(fits, Line(SubAddressEntry(u"1,23"), NinePrefix(), kFaxFormPlain, 0, &n,
                       static_cast<uint32_t>(fits.size())));
}

TEST(JclFax, WrappingAddsNineteenBytes) {
  const std::string plain = Line(SubAddressEntry(u"1,23"), NinePrefix());
  const std::string wrapped = Line(SubAddressEntry(u"1,23"), NinePrefix(), kFaxFormPlain, 1);
  EXPECT_EQ(plain.size() + 19, wrapped.size());
  // The 19 bytes are the 18 of the opening text and the closing quote, which goes in front of the
  // CR LF.
  EXPECT_EQ("@PJL SET JOBATTR=\"" + plain.substr(0, plain.size() - 2) + "\"\r\n", wrapped);
}

TEST(JclFax, EncodedFormDecodesBack) {
  JclFaxEntry box = JclFaxEntry().Text(2, u"555").U16(512, 1).U16(514, 7).Text(516, u"Box").Text(700, u"Six");
  const std::string line = Line(box, {}, kFaxFormEncoded);
  ASSERT_EQ(0u, line.rfind("@FAEN=555{40007", 0)) << line;
  const size_t end = line.find('}');
  // "@FAEN=555{40007" is 15 bytes long, so the encoded text runs from there to the closing brace.
  const std::string encodedBox = line.substr(15, end - 15);
  std::u16string wide;
  ASSERT_TRUE(CP_ToWide(CP_ACP, encodedBox, &wide));
  char16_t* decoded = nullptr;
  // A first argument of 0 decodes. The result is a global memory block that the caller frees.
  ASSERT_EQ(1, sys_EncodeText(0, wide.c_str(), &decoded));
  EXPECT_EQ(std::u16string(u"Box"), decoded);
  GlobalFree(decoded);
  EXPECT_NE(std::string::npos, line.find("{6"));
  EXPECT_EQ(std::string::npos, line.find("Six"));
}

TEST(JclFax, EntryTextsCannotBreakTheLine) {
  JclFaxEntry evil = JclFaxEntry().U16(0, 1).Text(2, u"01'\r\n@PJL SET X=\"1\"");
  // Single quotes, double quotes and the line break are removed, so the rest cannot leave the
  // quoted number.
  EXPECT_EQ("@FANU='01@PJL SET X=1'\r\n", Line(evil, {}));
  JclFaxEntry braces = SubAddressEntry(u"1").Text(658, u"a}{b");
  // A brace in the text would end its group early, so "a}{b" is sent as "ab".
  EXPECT_NE(std::string::npos, Line(braces, NinePrefix()).find("{5ab}"));
}

TEST(JclFax, SlotTextStopsAtTheSlotEnd) {
  JclFaxEntry full = JclFaxEntry().U16(0, 1).Text(2, std::u16string(129, u'7')).Text(260, u"XY");
  // The slot covers 258 bytes from offset 2, which is 129 characters. The "XY" at 260 belongs to
  // the next slot and must not be picked up.
  EXPECT_EQ(129u, fax_SlotText(full.bytes.data(), 2, 258).size());
  // 129 digits exceed the number part's 128 bytes.
  EXPECT_EQ("failed", Line(full, {}));
}

TEST(JclFax, DigitLists) {
  const struct {
    const char16_t* in;
    int ok;
    const char16_t* out;
  } cases[] = {{u"1,23", 1, u"00010023"}, {u"", 1, u""},       {u"7", 1, u"0007"},
               {u"1,,2", 0, u""},          {u"123", 0, u""},   {u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20", 1,
                                                                 nullptr},
               {u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21", 0, u""}};
  // Each number is padded to four digits, so twenty numbers give 80 characters and a twenty-first
  // is refused. An empty list is valid, an empty item between commas is not.
  for (const auto& c : cases) {
    std::u16string out;
    EXPECT_EQ(c.ok, fax_ExpandDigitList(c.in, &out)) << DDD_Narrow(c.in);
    if (c.out != nullptr) EXPECT_EQ(std::u16string(c.out), out);
    else EXPECT_EQ(80u, out.size());
  }
}

TEST(JclFax, AppendField) {
  std::string out = "old";
  // Kind 0 replaces what the string held, while kind 1 appends the text in braces. The return
  // value counts only the bytes written by the call, so "{de}" gives 4.
  EXPECT_EQ(3, fax_AppendField(0, u"abc", &out));
  EXPECT_EQ("abc", out);
  EXPECT_EQ(4, fax_AppendField(1, u"de", &out));
  EXPECT_EQ("abc{de}", out);
  EXPECT_EQ(0, fax_AppendField(1, u"\u4e00", &out));  // not in the ANSI page
}

TEST(JclFax, AnsiAndWideCopies) {
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  char* a = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(1, sys_ToAnsi(&a, u"a\u3042", &n));
  EXPECT_EQ(3u, n);
  char16_t* w = nullptr;
  ASSERT_EQ(1, sys_ToWide(a, &w, &n));
  EXPECT_EQ(3u, n);
  EXPECT_EQ(std::u16string(u"a\u3042"), w);
  GlobalFree(a);
  GlobalFree(w);
  // The failed call must set the pointer to null, since it still holds the address of the block
  // freed above.
  EXPECT_EQ(0, sys_ToAnsi(&a, u"\u00e9\u4e02\U0001F600", &n));
  EXPECT_EQ(nullptr, a);
  // The code page is not tied to this case, and there is no fixture here to undo the change.
  CP_SetAnsiCodePage(0);
}

}  // namespace
