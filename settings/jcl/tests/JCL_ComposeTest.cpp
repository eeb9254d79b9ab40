// Command values of the header: the settings with their own formats and the
// generic ones, the booklet field, the tray code and the string library.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "settings/jcl/tests/JCL_TestSupport.h"

namespace {

// Composes one identifier at a time with jcl_ComposeSetting and compares the bytes left in the
// shared buffer with the expected command value. A case opens a fixture model, sets the
// identifiers the value depends on, then composes with a capability word that picks between
// variants. Settings and context fields stay in force within a case, so each expectation depends
// on what was set before it. The booklet field, the tray code and the string library's lines are
// checked by calling their own functions on a job record.
class JclCompose : public JclTest {
 protected:
  // The code set is asked for straight after UseAnsi, so it is settled as ANSI before any text is
  // appended and the expected strings can be written as ANSI bytes.
  void SetUp() override {
    JclTest::SetUp();
    UseAnsi();
    jcl_GetCodeSet();
  }
  // The composed text of one identifier with keyword "K=", or "error N".
  std::string Compose(DDMID id, uint32_t flags) {
    JCL_JOB job = Job();
    job.flags = flags;
    job.words[0] = flags;
    const int32_t n = jcl_ComposeSetting(&job, u"K=", id);
    // The job record is a local that holds the library's handle, so the handle is released here,
    // ahead of both returns.
    jcl_ReleaseHelperLibrary(&job);
    if (n < 0) return "error " + std::to_string(n);
    EXPECT_EQ(static_cast<size_t>(n), job.length);
    return std::string(buffer_, job.length);
  }
};

// The five values go to identifiers 1834 to 1838. From 5, 3, 0, 3, 12 the zero and the second 3
// are dropped and the rest sorted, which gives 3:5:12. With nothing left there is no line at all,
// not even the keyword.
TEST_F(JclCompose, PageListIsSortedWithoutRepeats) {
  OpenModel("JF1000.DDD");
  const uint32_t pages[] = {5, 3, 0, 3, 12};
  for (int i = 0; i < 5; ++i) SetU(static_cast<DDMID>(1834 + i), pages[i]);
  EXPECT_EQ("K=3:5:12", Compose(1834, 0));
  SetU(1853, 9999);
  SetU(1852, 1);
  EXPECT_EQ("K=3:5:12", Compose(1834, 0));
  for (int i = 0; i < 5; ++i) SetU(static_cast<DDMID>(1834 + i), 0);
  EXPECT_EQ("", Compose(1834, 0));
}

// The form is 210000 by 297000 thousandths of a millimetre, so the command carries 210 and 297.
// With 409 at 4, a 412 of 2 puts the width first and a 412 of 1 swaps the two numbers.
TEST_F(JclCompose, UserDefinedPaperFromThePrintersForm) {
  OpenModel("JF1000.DDD");
  char16_t name[64] = {};
  // The form has to be registered under the name that sys_MakeCustomName returns, because the
  // composer finds the size through the printer's forms.
  ASSERT_EQ(1, sys_MakeCustomName(0, name, 64));
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = 0;
  ASSERT_TRUE(OpenPrinterW(u"JobTest", &h, &admin));
  FORM_INFO_1W form{0, name, {210000, 297000}, {0, 0, 210000, 297000}};
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&form)));
  ClosePrinter(h);
  SetU(410, 262);
  SetU(409, 4);
  SetU(412, 2);
  EXPECT_EQ("K=UNFIXED:210:297", Compose(410, 0));
  SetU(412, 1);
  EXPECT_EQ("K=UNFIXED:297:210", Compose(410, 0));
  // With 409 at 264 the orientation comes from 413: 412 still holds 1, yet the numbers are no
  // longer swapped.
  SetU(409, 264);
  SetU(413, 2);
  EXPECT_EQ("K=UNFIXED:210:297", Compose(410, 0));
  SetU(409, 1);
  EXPECT_EQ("error -610", Compose(410, 0));
}

TEST_F(JclCompose, PaperNamesAndFeed) {
  OpenModel("JF1000.DDD");
  const struct {
    uint32_t code;
    const char* text;
  } papers[] = {{9, "K=A4"}, {43, "K=HAGAKI"}, {258, "K=16KAI"}, {2, "error -610"}};
  // Code 2 has no name to send, so the result is an error and not an empty value.
  for (const auto& p : papers) {
    SetU(411, p.code);
    EXPECT_EQ(p.text, Compose(411, 0)) << p.code;
  }
  SetU(438, 2);
  SetU(412, 1);
  EXPECT_EQ("K=SEF", Compose(412, 0));
  // Setting 405 to 1 and 408 to 4 turns the feed of 412 to LEF, while 438 still gives SEF under
  // the same settings.
  SetU(405, 1);
  SetU(408, 4);
  EXPECT_EQ("K=LEF", Compose(412, 0));
  EXPECT_EQ("K=SEF", Compose(438, 0));
}

// 451 is the hour and 452 the minute. At 23:10 a start of 00:30 has already passed, so it moves to
// the next day and here also into the next year. A start equal to the current minute keeps today's
// date.
TEST_F(JclCompose, StartTimeRollsToTheNextDay) {
  OpenModel("JF1000.DDD");
  const JCL_LOCAL_TIME late{2012, 12, 31, 23, 10, 0};
  jcl_SetFixedClock(&late, 0);
  SetU(451, 0);
  SetU(452, 30);
  EXPECT_EQ("K=2013:01:01:00:30", Compose(32784, 0));
  SetU(451, 23);
  SetU(452, 10);
  EXPECT_EQ("K=2012:12:31:23:10", Compose(32784, 0));
  const JCL_LOCAL_TIME leap{2012, 2, 28, 12, 0, 0};
  jcl_SetFixedClock(&leap, 0);
  // The minute is still 10, so 11:10 lies before the clock's 12:00 and rolls from 28 to 29
  // February.
  SetU(451, 11);
  EXPECT_EQ("K=2012:02:29:11:10", Compose(32784, 0));
}

TEST_F(JclCompose, UserNames) {
  OpenModel("JF1000.DDD");
  const std::u16string letters(300, u'a');
  const struct {
    const char16_t* name;
    std::string expected;
  } cases[] = {{u"Bob", "K=Bob"},
               {u"B\tob", "K=UnknownUser"},
               {u"   ", "K=UnknownUser"},
               {u"J\u00fcrgen", "K=UnknownUser"},  // 0xFC is outside the printable ranges
               {u"Bo\"b", "K=Bob"},
               {u"Bo\r\nb", "K=UnknownUser"},
               {letters.c_str(), "K=" + std::string(255, 'a')}};
  // A double quote is only removed, but a tab, a line break, a character outside the ranges or a
  // blank name replaces the whole name with UnknownUser. The 300 letters are cut to 255.
  for (const auto& c : cases) {
    SYSI_SetUserName(c.name);
    EXPECT_EQ(c.expected, Compose(8193, 0)) << DDD_Narrow(c.name);
  }
  // A name the caller gives (the rendering driver's, cut to its field)
  // passes the same filter and wins over the current user's.
  SYSI_SetUserName(u"someone");
  for (const auto& c : cases) {
    std::u16string name = c.name;
    // One place is kept for the terminator, so the 300 letters become 63. The terminator written
    // below also cuts off what a longer name left in the field.
    name.resize(std::min(name.size(), kJclUserNameChars - 1));
    std::copy(name.begin(), name.end(), context_.userName);
    context_.userName[name.size()] = 0;
    const std::string expected = c.name == letters.c_str() ? "K=" + std::string(63, 'a') : c.expected;
    EXPECT_EQ(expected, Compose(8193, 0)) << DDD_Narrow(c.name);
  }
  std::fill(std::begin(context_.userName), std::end(context_.userName), u'z');
  EXPECT_EQ("K=" + std::string(64, 'z'), Compose(8193, 0)) << "an unterminated field is read within itself";
}

TEST_F(JclCompose, LongDoubleByteUserNameIsCutAtACharacter) {
  OpenModel("JF1000.DDD");
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  // 'a' then 150 double-byte characters: 301 bytes, cut to 255.
  std::u16string name = u"a" + std::u16string(150, u'\u3042');
  SYSI_SetUserName(name.c_str());
  const std::string v = Compose(8193, 0);
  ASSERT_EQ(0u, v.rfind("K=a", 0));
  // The two extra bytes are the keyword. The 255 bytes hold the one-byte 'a' and 127 double-byte
  // characters (1 + 2 x 127), so the value converts back without a broken character.
  EXPECT_EQ(2u + 255u, v.size());
  std::u16string back;
  EXPECT_TRUE(CP_ToWide(932, v.substr(2), &back));
  EXPECT_EQ(u"a" + std::u16string(127, u'\u3042'), back);
  SYSI_SetUserName(u"\u3000\u3000");  // double-byte spaces only
  EXPECT_EQ("K=UnknownUser", Compose(8193, 0));
}

// Without bit 2 a name that is too long is dropped altogether and not shortened. With bit 2 it is
// cut to 24 bytes.
TEST_F(JclCompose, DocumentNameLimits) {
  OpenModel("JF1000.DDD");
  context_.documentName = u"Quarterly report";
  EXPECT_EQ("", Compose(36902, 0));  // 16 bytes: beyond 12 without bit 2
  EXPECT_EQ("K=Quarterly report", Compose(36902, 2));
  context_.documentName = u"A very long document name here";
  EXPECT_EQ("K=A very long document nam", Compose(36902, 2));
  SetU(335, 1);
  EXPECT_EQ("K=A very long document nam", Compose(1831, 2));
  // 1831 gives the document name while 335 is 1. With 335 at 2 the same identifier ends in an
  // error, although the name is still set.
  SetU(335, 2);
  EXPECT_EQ("error -620", Compose(1831, 2));
}

// Leading zeros of 435 are removed, so "0042" becomes 42 and "000" leaves the keyword with an
// empty value.
TEST_F(JclCompose, SpecialTexts) {
  OpenModel("JF1000.DDD");
  SetText(435, u"0042");
  EXPECT_EQ("K=42", Compose(435, 0));
  SetText(435, u"000");
  EXPECT_EQ("K=", Compose(435, 0));
  SetText(329, u"Hello");
  EXPECT_EQ("K=Hello", Compose(329, 0));
  EXPECT_EQ("", Compose(329, 0));  // sent once, then cleared
  SetText(329, u"Again");
  // With 1321 at 1 the text in 329 is held back even though it has just been set.
  SetU(1321, 1);
  EXPECT_EQ("", Compose(329, 0));
  context_.monitorFlag = 1;
  std::strcpy(context_.identity, "C1.J7");
  EXPECT_EQ("K=C1.J7", Compose(8201, 0));
  // The identity is still in the context, so the flag alone decides whether 8201 is sent.
  context_.monitorFlag = 0;
  EXPECT_EQ("", Compose(8201, 0));
}

TEST_F(JclCompose, GenericFormatsByType) {
  OpenModel("JF1000.DDD");
  // The two bytes 0xFFFE are read as a signed short and print as -2, unlike 65535 and 4294967295
  // below, which keep their unsigned value.
  Set(7, DMA_TYPE_SHORT, 2, 0xFFFE);
  EXPECT_EQ("K=-2", Compose(7, 0));
  SetU(380, 65535);
  EXPECT_EQ("K=65535", Compose(380, 0));
  SetU(4111, 1);
  EXPECT_EQ("K=ON", Compose(4111, 0));
  SetU(4111, 0);
  EXPECT_EQ("K=OFF", Compose(4111, 0));
  SetU(8205, 0xFFFFFFFF);
  EXPECT_EQ("K=4294967295", Compose(8205, 0));
  SetU(5183, 200);
  EXPECT_EQ("K=200", Compose(5183, 0));
  EXPECT_EQ("error -210", Compose(60000, 0));
  // DDMID 12 is "1" only when every condition holds.
  SetU(8205, 0x01010903);
  Set(18, DMA_TYPE_SHORT, 2, 1);
  Set(12, DMA_TYPE_SHORT, 2, 5);
  // With 0x30000 the result is 1. With 0x10000 one condition is missing and the stored 5 goes out
  // as it is.
  EXPECT_EQ("K=1", Compose(12, 0x30000));
  EXPECT_EQ("K=5", Compose(12, 0x10000));
  // Fax values come first on a fax model.
  SetU(1800, 1);
  SetU(1801, 7);
  SetU(1802, 5);
  // 1801 and 1802 are joined with two digits each, so 7 and 5 become 07:05.
  EXPECT_EQ("K=07:05", Compose(1800, 0));
}

// What the model names for a setting bounds what the header may carry: a
// number a file put outside it never reaches the printer (it went out as
// it stood: "@JOBK=255").
TEST_F(JclCompose, AValueOutsideTheModelsOptionsIsNotSent) {
  OpenModel("JC5200.DDD");
  const struct {
    uint32_t value;
    const char* composed;
  } cases[] = {{5, "K=5"}, {0, "K=0"}, {6, "error -240"}, {255, "error -240"}, {65535, "error -240"}};
  // 5 is accepted and 6 refused, so the table checks both sides of the upper bound.
  for (const auto& c : cases) {
    SetU(320, c.value);
    EXPECT_EQ(c.composed, Compose(320, 0)) << c.value;
  }
}

TEST_F(JclCompose, BookletField) {
  OpenModel("JC5200.DDD");
  JCL_JOB job = Job();
  uint32_t offset = 99;
  // Without a booklet value the line is 38 spaces that keep room for a later one. The offset is 0
  // because the job record is new and nothing precedes the field.
  EXPECT_EQ(38, jcl_PutBookletTrayLine(&job, &offset));
  EXPECT_EQ(std::string(38, ' '), std::string(buffer_));
  EXPECT_EQ(0u, offset);
  job = Job();
  job.flags = 0;
  EXPECT_EQ(20, jcl_PutBookletTrayLine(&job, &offset));
  context_.bookletValue = 12;
  job = Job();
  // "@BKTP=12" has 8 bytes and the JOBATTR wrapping adds 19, which makes 27. With the flags
  // cleared only the 8 remain.
  EXPECT_EQ(27, jcl_PutBookletTrayLine(&job, &offset));
  EXPECT_EQ("@PJL SET JOBATTR=\"@BKTP=12\"", std::string(buffer_));
  job = Job();
  job.flags = 0;
  jcl_PutBookletTrayLine(&job, &offset);
  EXPECT_EQ("@BKTP=12", std::string(buffer_));
}

TEST_F(JclCompose, TrayCodes) {
  OpenModel("JF1000.DDD");
  const struct {
    uint32_t flags;
    int16_t source13;
    uint32_t source265;
    uint32_t kind388;
    uint16_t code;
  } cases[] = {
      {0x10, 7, 0, 0, 0},     {0x10, 1, 0, 0, 1},    {0x10, 3, 0, 0, 2},     {0x10, 2, 0, 0, 6},
      {0x10, 15, 265, 0, 3},  {0x10, 15, 266, 0, 4}, {0x10, 15, 267, 0, 5},  {0x10, 15, 257, 0, 7},
      {0x10, 99, 0, 0, 11},   {0x10, 4, 0, 3, 9},    {0x10, 4, 0, 7, 10},    {0x10, 4, 0, 5, 8},
      {0, 1, 260, 2, 10},     {0, 3, 258, 0, 2},     {0, 3, 1, 0, 1},
  };
  // With flag 0x10 the code follows 13, where 15 defers to 265 and 4 to 388. Without the flag 265
  // decides: 13 at 3 with 265 at 1 gives 1, not 2.
  for (const auto& c : cases) {
    Set(13, DMA_TYPE_SHORT, 2, static_cast<uint16_t>(c.source13));
    SetU(265, c.source265);
    SetU(388, c.kind388);
    JCL_JOB job = Job();
    job.flags = c.flags;
    EXPECT_EQ(c.code, jcl_GetTrayCode(&job)) << c.source13 << "/" << c.source265;
  }
}

TEST_F(JclCompose, StringLibraryOwnerLines) {
  OpenModel("JC5200.DDD");
  SetU(5203, 1);
  struct Case {
    uint32_t flags;
    uint32_t kind;
    std::string line;
  };
  SetText(5121, u"Ann");
  SetText(5150, u"Dept");
  SetU(295, 4);
  // Source 3 is tray code 2 under flag 0x10. It is the last number of those owner lines, and the 4
  // before it comes from 295.
  Set(13, DMA_TYPE_SHORT, 2, 3);
  const Case cases[] = {
      {0x10, 0, "@OWNU=3:4:2\n"},
      {0x10, 1, "@OWNI=3:Ann:4:2\n"},
      {0x10, 6, "@OWNI=4:Dept:4:2\n"},
      {0x10, 2, ""},
      {0x10, 4, "@OWNI=4:A@PJL X:4:2\n"},
      {0x40004, 7, "@PJL SET JOBATTR=\"@NUP=2\"\n@PJL SET JOBATTR=\"@OWNI=1:Ann:0:0\"\n"},
  };
  for (const Case& c : cases) {
    SetU(5127, c.kind);
    // Kind 4 gets a name with a quote and a line break. Both must be gone from the result, so that
    // "A@PJL X" stays inside a single line.
    SetText(5121, c.kind == 4 ? u"A\"\r\n@PJL X" : u"Ann");
    JCL_JOB job = Job();
    job.flags = c.flags;
    const int32_t n = jcl_PutHelperLines(&job);
    jcl_ReleaseHelperLibrary(&job);
    EXPECT_EQ(static_cast<int32_t>(c.line.size()), n);
    EXPECT_EQ(c.line, std::string(buffer_)) << c.kind;
  }
}

}  // namespace
