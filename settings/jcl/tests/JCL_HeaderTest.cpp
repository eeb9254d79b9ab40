// The job-control header of both fixture models, byte for byte, with its
// size bound, its capacity, the reported fields, and the condition walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/jcl/tests/JCL_TestSupport.h"

namespace {

// Builds whole headers with jcl_BuildHeader from two fixture models and compares them byte for
// byte, then checks the size estimate, short buffers and texts that try to start lines of their
// own. ColourJob and FaxJob open a model and fill the settings and the context, and Build returns
// the text while the context receives the offsets of two patchable fields. Two things outlast a
// build and make order matter: the code set once it is decided, and the text in 329, which a build
// uses up. The last part runs condition chains and single comparisons without building a header.
const std::string kUel = "\x1b%-12345X";

class JclHeader : public JclTest {
 protected:
  // The colour model with a booklet job and the string library's lines.
  void ColourJob() {
    OpenModel("JC5200.DDD");
    SetU(410, 9);
    SetU(321, 2);
    SetU(446, 1);
    SetU(465, 2);
    SetU(5203, 1);
    context_.helperLines = 1;
    context_.side2Value = 7;
  }
  // The fax model with two destinations.
  void FaxJob() {
    // Opening the model comes first, because the settings that follow belong to it.
    OpenModel("JF1000.DDD");
    list_ = JclFaxList({JclFaxEntry().U16(0, 1).Text(2, u"0123456789").bytes,
                        JclFaxEntry().Text(2, u"0312345678").U16(260, 2).U16(510, 2).bytes});
    // The selection names the first and the last entry by index, so 0 and 1 cover both
    // destinations. The context keeps a pointer to it, which is why it is a member and not a
    // local.
    selection_ = {0, 1, list_};
    context_.fax = &selection_;
    SetU(380, 2);
    // The prefix 9 is switched on by 5142. It reaches the second destination only, since the first
    // uses the quoted form.
    SetText(5141, u"9");
    SetU(5142, 1);
  }
  void TearDown() override {
    if (list_ != nullptr) GlobalFree(list_);
    JclTest::TearDown();
  }
  void* list_ = nullptr;
  JCL_FAX_SELECTION selection_{};
};

// The line of 38 spaces is the reserved booklet field; it is replaced by a real line once the
// context has a booklet value.
const std::string kColourTail =
    "@PJL SET JOBATTR=\"@JOAU=bob\"\n"
    "@PJL SET JOBATTR=\"@CNAM=Report\"\n" +
    std::string(38, ' ') + "\n"
    "@PJL SET JOBATTR=\"@NUP=1\"\n"
    "@PJL SET JOBATTR=\"@HADR=127.0.0.1\"\n"
    "@PJL SET JOBATTR=\"@OWNU=5:0:0\"\n"
    "@PJL SET JOBATTR=\"@HNAM=host32:0\"\n"
    "@PJL SET JOBATTR=\"@PAPR=A4\"\n"
    "@PJL SET JOBATTR=\"@FEED=LEF\"\n"
    "@PJL SET JOBATTR=\"@JOBK=2\"\n"
    "@PJL SET RESOLUTION=600\n";
// These lines are kept apart from the tail because their place changes with the code set: after
// the STRINGCODESET line in UTF-8 mode, directly after the exit sequence in ANSI mode.
const std::string kComments =
    "@PJL COMMENT DATE=03/07/2012\n"
    "@PJL COMMENT TIME=09:05:02\n"
    "@PJL COMMENT DNAME=Report\n";

TEST_F(JclHeader, ColourHeaderInUtf8Mode) {
  ColourJob();
  const std::string h = Build();
  EXPECT_EQ(kUel + "@PJL JOB MODE=PRINTER\n@PJL SET STRINGCODESET=UTF8\n" + kComments +
                "@PJL SET IWASIDE2START=    7\n" + kColourTail,
            h);
  EXPECT_EQ(kJclCodeSetUtf8, jcl_GetCodeSet());
  // The two fields the rendering driver patches are where the build says.
  EXPECT_EQ(0u, h.find("@PJL SET IWASIDE2START=", context_.side2Offset) - context_.side2Offset);
  ASSERT_GT(context_.bookletOffset, 0u);
  EXPECT_EQ(std::string(38, ' '), h.substr(context_.bookletOffset, 38));
  EXPECT_EQ('\n', h[context_.bookletOffset - 1]);
}

TEST_F(JclHeader, ColourHeaderInAnsiMode) {
  ColourJob();
  UseAnsi();
  // In ANSI mode there is no STRINGCODESET line, and the comments and the side 2 line move ahead
  // of the JOB line.
  EXPECT_EQ(kUel + kComments + "@PJL SET IWASIDE2START=    7\n@PJL JOB MODE=PRINTER\n" + kColourTail, Build());
  EXPECT_EQ(kJclCodeSetAnsi, jcl_GetCodeSet());
}

TEST_F(JclHeader, FaxHeaderInBothModes) {
  FaxJob();
  const std::string body =
      "@PJL SET USERNAME=bob\n"
      "@FANU='0123456789'\r\n"
      "@FANU=90312345678{21}{34}\r\n"
      "@PJL SET SIDES=0\n"
      "@PJL SET CHAIN=NO\n";
  // The ANSI build has to come first, because the code set does not go back once it is UTF-8.
  UseAnsi();
  EXPECT_EQ(kUel + kComments + "@PJL JOB MODE=FAX\n" + body, Build());
  jcl_SetOsClassProbe(nullptr);
  EXPECT_EQ(kUel + "@PJL JOB MODE=FAX\n@PJL SET STRINGCODESET=UTF8\n" + kComments + body, Build());
}

TEST_F(JclHeader, TextsFollowTheCodeSet) {
  FaxJob();
  context_.documentName = u"Caf\u00d6";
  UseAnsi();
  // The same letter is the single byte D6 in the ANSI page and the two bytes C3 96 in UTF-8.
  EXPECT_NE(std::string::npos, Build().find("DNAME=Caf\xd6\n"));
  jcl_SetOsClassProbe(nullptr);
  EXPECT_NE(std::string::npos, Build().find("DNAME=Caf\xc3\x96\n"));
}

TEST_F(JclHeader, DocumentNamesThatAreNoComment) {
  FaxJob();
  // A blank name, a name with a control character and an empty name leave the whole line out; no
  // empty DNAME is written.
  for (const char16_t* name : {u"   ", u"Tab\there", u""}) {
    context_.documentName = name;
    EXPECT_EQ(std::string::npos, Build().find("DNAME")) << DDD_Narrow(name);
  }
}

// A first command of a keyword stands for its later alternatives; the chain
// of conditions picks one.
TEST_F(JclHeader, FirstCommandOfAKeywordWins) {
  FaxJob();
  // A 13 of 7 meets the condition of the first CHAIN command. Without it the later alternative
  // writes NO, as the fax header above shows.
  Set(13, DMA_TYPE_SHORT, 2, 7);
  const std::string h = Build();
  EXPECT_NE(std::string::npos, h.find("@PJL SET CHAIN=YES\n"));
  EXPECT_EQ(std::string::npos, h.find("CHAIN=NO"));
}

TEST_F(JclHeader, AttributeOfTheSameNameIsLeftOutAfterItWasWritten) {
  ColourJob();
  SetU(334, 1);
  // With 334 at 1, @JOBK is written with 320's value of 5. The later command of that name, which
  // would give the 2 seen in the colour header, must then stay out.
  SetU(320, 5);
  const std::string h = Build();
  EXPECT_NE(std::string::npos, h.find("@PJL SET JOBATTR=\"@JOBK=5\"\n"));
  EXPECT_EQ(std::string::npos, h.find("@JOBK=2"));
}

TEST_F(JclHeader, SecureJobsKeepOnlyMarkedCommands) {
  ColourJob();
  // A 336 of 1 makes the job a secure one: the user name is still sent, the resolution is not.
  SetU(336, 1);
  const std::string h = Build();
  EXPECT_NE(std::string::npos, h.find("@JOAU=bob"));
  EXPECT_EQ(std::string::npos, h.find("RESOLUTION"));
}

TEST_F(JclHeader, BookletValueAndSide2Switch) {
  ColourJob();
  context_.bookletValue = 12;
  SetU(16, 1);
  const std::string h = Build();
  EXPECT_NE(std::string::npos, h.find("\n@PJL SET JOBATTR=\"@BKTP=12\"\n"));
  // A booklet line with its final value leaves nothing to patch, and offset 0 says so. The same
  // holds for the side 2 line, which 16 at 1 removes.
  EXPECT_EQ(0u, context_.bookletOffset);
  EXPECT_EQ(std::string::npos, h.find("IWASIDE2START"));
  EXPECT_EQ(0u, context_.side2Offset);
}

// Every mix stays within the estimate, and a buffer one byte short of the
// header fails without a byte written past it.
TEST_F(JclHeader, LengthStaysWithinTheEstimateAndTheCapacity) {
  struct Mix {
    const char* model;
    DDMID id;
    uint32_t value;
  };
  // An identifier of 0 means no extra setting. Only these plain mixes go through the loop over
  // small buffers further down.
  const Mix mixes[] = {{"JC5200.DDD", 0, 0},    {"JC5200.DDD", 334, 3}, {"JC5200.DDD", 334, 4},
                       {"JC5200.DDD", 336, 1},  {"JC5200.DDD", 1834, 7}, {"JF1000.DDD", 0, 0},
                       {"JF1000.DDD", 1800, 1}, {"JF1000.DDD", 13, 7}};
  for (const Mix& m : mixes) {
    if (std::string(m.model) == "JC5200.DDD") ColourJob(); else FaxJob();
    if (m.id != 0) SetU(m.id, m.value);
    SetText(435, u"0012");
    SetText(329, std::u16string(20, u'c').c_str());
    context_.documentName = u"A document name of some length";
    int32_t n = 0;
    const std::string h = Build(&n);
    ASSERT_GT(n, 0) << h;
    const int32_t size = jcl_GetHeaderSize(&main_, &linked_);
    EXPECT_LE(n, size);
    // Each build sends the text in 329 and clears it, so it is set again before every call;
    // otherwise the next header would be shorter and n would no longer match.
    SetText(329, std::u16string(20, u'c').c_str());
    std::vector<char> out(static_cast<size_t>(n) + 8, '#');
    // The header needs n bytes and a terminator. A capacity of n is therefore one short and fails,
    // while n + 1 succeeds.
    EXPECT_EQ(JCL_ERR_COPY, jcl_BuildHeader(&main_, &linked_, &context_, out.data(), static_cast<size_t>(n)));
    // The eight '#' behind the capacity are guards: any change there would be a write past the
    // end.
    for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) EXPECT_EQ('#', out[i]);
    SetText(329, std::u16string(20, u'c').c_str());
    EXPECT_EQ(n, jcl_BuildHeader(&main_, &linked_, &context_, out.data(), static_cast<size_t>(n) + 1));
    // Whichever line meets the end of the buffer, the build fails.
    for (size_t cap = 1; m.id == 0 && cap < static_cast<size_t>(n); cap += 7) {
      SetText(329, std::u16string(20, u'c').c_str());
      std::vector<char> small(cap + 8, '#');
      ASSERT_EQ(JCL_ERR_COPY, jcl_BuildHeader(&main_, &linked_, &context_, small.data(), cap)) << cap;
      for (size_t i = cap; i < small.size(); ++i) ASSERT_EQ('#', small[i]);
    }
    // FaxJob overwrites list_ for the next mix, so the old list is freed here. The null keeps
    // TearDown from freeing it a second time.
    if (list_ != nullptr) {
      GlobalFree(list_);
      list_ = nullptr;
    }
  }
}

TEST_F(JclHeader, InjectedLinesStayInsideTheirField) {
  ColourJob();
  context_.documentName = u"Doc\r\n@PJL SET EVIL=1\"";
  // With 1321 at 1 the text in 329 would be held back and its cleaning would not be tested.
  SetU(1321, 0);
  SetText(329, u"Note\"\r\n@PJL SET EVIL=2");
  SYSI_SetUserName(u"Mal\"lory");
  setenv("FAKE_QJCL_EVIL", "1", 1);
  const std::string h = Build();
  unsetenv("FAKE_QJCL_EVIL");
  for (const std::string& line : JclLines(h)) {
    // The reserved booklet field is a line of spaces only and does not start with @PJL.
    if (line.empty() || line.find_first_not_of(' ') == std::string::npos) continue;
    EXPECT_EQ(0u, line.rfind("@PJL ", 0)) << line;
    EXPECT_EQ(std::string::npos, line.find('\r')) << line;
    // A quoted value holds no quote of its own.
    const size_t open = line.find('"');
    if (open != std::string::npos) {
      // The second quote must be the last character of the line. A missing closing quote fails as
      // well, because the search then finds no position.
      EXPECT_EQ(line.size() - 1, line.find('"', open + 1)) << line;
    }
  }
  EXPECT_NE(std::string::npos, h.find("@CMNT=Note@PJL SET EVIL=2\"\n"));
  EXPECT_NE(std::string::npos, h.find("@JOAU=Mallory\"\n"));
  // The comment line cannot hold a control character, so no DNAME at all.
  EXPECT_EQ(std::string::npos, h.find("DNAME"));
}

TEST_F(JclHeader, FailuresEndTheBuild) {
  ColourJob();
  setenv("FAKE_QJCL_FAIL", "1", 1);
  int32_t n = 0;
  Build(&n);
  // The variable is removed before the check, so the fax build below runs without the forced
  // failure.
  unsetenv("FAKE_QJCL_FAIL");
  EXPECT_EQ(JCL_ERR_HELPER, n);
  FaxJob();
  // The list has entries 0 and 1, so a last index of 2 points past its end and the build stops
  // with an error.
  selection_ = {1, 2, list_};
  Build(&n);
  EXPECT_EQ(JCL_ERR_NO_VALUE, n);
}

TEST_F(JclHeader, SizeEstimate) {
  OpenModel("JF1000.DDD");
  // 400 of commands, the exit and fixed lines, one unquoted group, the fax
  // destinations (4 x 100 + 21) and the three comment lines.
  EXPECT_EQ(400 + 9 + 98 + 178 + 47 + 4 * 100 + 21 + 3 * (13 + 221) + 16, jcl_GetHeaderSize(&main_, &linked_));
  OpenModel("JC5200.DDD");
  // The terms add up to 2500.
  EXPECT_EQ(1200 + 285 + 20 + 41 + 37 + 67 + 66 + 66 + 718, jcl_GetHeaderSize(&main_, &linked_));
}

TEST_F(JclHeader, ModelsWithoutSizesOrJobMode) {
  OpenModel("JB0100.DDD");
  EXPECT_EQ(JCL_ERR_NO_SIZE, jcl_GetHeaderSize(&main_, &linked_));
  std::vector<char> out(4096, 0);
  // In UTF-8 mode this model cannot build a header, as it has no value for the JOB line.
  EXPECT_EQ(JCL_ERR_NO_VALUE, jcl_BuildHeader(&main_, &linked_, &context_, out.data(), out.size()));
  EXPECT_EQ('\0', out[0]);
  // Once UTF-8, the code set stays so; a fresh process starts undecided.
  UseAnsi();
  EXPECT_EQ(JCL_ERR_NO_VALUE, jcl_BuildHeader(&main_, &linked_, &context_, out.data(), out.size()));
  jcl_ResetCodeSet();
  // After the reset the ANSI choice takes effect, and the same model builds a header without any
  // JOB line.
  const int32_t n = jcl_BuildHeader(&main_, &linked_, &context_, out.data(), out.size());
  ASSERT_GT(n, 0);
  EXPECT_EQ(kUel + kComments + "@PJL SET ECONOMODE=ON\n", std::string(out.data(), static_cast<size_t>(n)));
}

// ---- conditions ---------------------------------------------------------------

struct Cond {
  DDMID id;
  uint8_t op;
  int16_t operand;
  uint8_t connector;
};
struct ChainCase {
  std::vector<Cond> chain;
  int32_t expected;
};

class JclConditions : public JclTest {
 protected:
  // Both vectors get their full size before any address is taken, so the operand pointers stay
  // valid until the evaluation is over. The operands are two-byte shorts because types must match
  // and 7, 8 and 9 are stored that way.
  int32_t Eval(const std::vector<Cond>& chain) {
    std::vector<DDD_ELEMENT> items(chain.size());
    std::vector<int16_t> operands(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
      operands[i] = chain[i].operand;
      items[i] = DDD_ELEMENT{};
      items[i].kind = DDD_EL_SETTING;
      items[i].file = &main_;
      items[i].key = chain[i].id;
      items[i].op = chain[i].op;
      items[i].operand = DDD_VALUE{DMA_TYPE_SHORT, 2, &operands[i], false};
      items[i].operandCount = 1;
      items[i].connector = chain[i].connector;
    }
    DDD_LIST list{static_cast<uint16_t>(items.size()), items.data()};
    JCL_JOB job = Job();
    return jcl_EvalConditions(&job, list);
  }
};

// DDMIDs 7, 8 and 9 hold 1, 2 and 3: "7 = 1" is true, "7 = 0" false.
TEST_F(JclConditions, ChainsAsTheWalkReadsThem) {
  OpenModel("JF1000.DDD");
  Set(7, DMA_TYPE_SHORT, 2, 1);
  Set(8, DMA_TYPE_SHORT, 2, 2);
  Set(9, DMA_TYPE_SHORT, 2, 3);
  // The letter tells whether the condition is true or false, and the digit is its connector.
  const Cond t1{7, 1, 1, 1}, f1{7, 1, 0, 1}, t2{7, 1, 1, 2}, f2{7, 1, 0, 2}, t3{7, 1, 1, 3}, f3{7, 1, 0, 3};
  // Connector 1 requires the next condition as well, while 2 offers it as an alternative: {f2, t3}
  // gives 1 and {t1, f3} gives 0. Operators compare the operand with the stored value, in that
  // order. An unknown connector, operator or identifier gives its own negative code, which must
  // not be taken for "does not hold".
  const ChainCase cases[] = {
      {{}, 1},
      {{f1, t3}, 0},                       // a false start is not rescued by its group
      {{t2, {8, 1, 9, 2}, {9, 1, 9, 3}}, 1},  // the scan decides without evaluating the rest
      {{t1, t3}, 1},
      {{t1, f3}, 0},
      {{f2, t3}, 1},
      {{f2, f3}, 0},
      {{{8, 3, 5, 4}}, 1},                 // operand 5 > value 2
      {{{8, 5, 5, 4}}, 0},
      {{{8, 2, 2, 4}}, 0},
      {{{8, 2, 3, 6}}, 0},                 // connector 6 negates
      {{{9, 1, 3, 5}, t3}, 0},             // a false 5 skips past the next 3
      {{{9, 1, 3, 5}, t3, t3}, 1},
      {{{9, 1, 0, 5}, f3}, 0},             // a true 5 goes on
      {{{7, 1, 1, 9}}, JCL_ERR_CONNECTOR},
      {{{7, 0, 1, 3}}, JCL_ERR_OPERATOR},
      {{{7, 13, 1, 3}}, JCL_ERR_OPERATOR},
      {{{7, 9, 1, 3}}, JCL_ERR_OPERATOR},
      {{{60000, 1, 1, 3}}, JCL_ERR_BAD_ID},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(cases[i].expected, Eval(cases[i].chain)) << i;
}

TEST_F(JclConditions, TextConditionsCompareTheWholeText) {
  OpenModel("JF1000.DDD");
  SetText(435, u"0042");
  char16_t operand[] = u"0042";
  DDD_ELEMENT c{};
  c.kind = DDD_EL_SETTING;
  c.file = &main_;
  c.key = 435;
  c.op = 1;
  // The size is in bytes: four characters and the terminator at two bytes each.
  c.operand = DDD_VALUE{DMA_TYPE_STRING, 10, operand, false};
  c.operandCount = 1;
  c.connector = 4;
  DDD_LIST list{1, &c};
  JCL_JOB job = Job();
  EXPECT_EQ(1, jcl_EvalConditions(&job, list));
  // The element points to this array, so changing a character changes the condition without
  // building it again.
  operand[3] = u'3';
  EXPECT_EQ(0, jcl_EvalConditions(&job, list));
  c.op = 2;
  EXPECT_EQ(1, jcl_EvalConditions(&job, list));
  c.op = 3;
  // Texts can only be tested for equal or not equal; an ordering operator is an error.
  EXPECT_EQ(JCL_ERR_TEXT_OPERATOR, jcl_EvalConditions(&job, list));
  c.key = 380;  // a number against a text operand
  c.op = 1;
  EXPECT_EQ(JCL_ERR_TYPE_MISMATCH, jcl_EvalConditions(&job, list));
}

TEST(JclCompare, TypesSizesAndOperators) {
  const uint32_t four = 4, five = 5;
  const uint16_t minus = 0xFFFF, one = 1;
  const uint8_t b200 = 200;
  // The first argument is the left side, so operator 3 asks whether 5 is greater than 4.
  EXPECT_EQ(1, jcl_CompareValue(&five, 3, DMA_TYPE_ULONG, DMA_TYPE_ULONG, 4, &four));
  EXPECT_EQ(0, jcl_CompareValue(&four, 4, DMA_TYPE_ULONG, DMA_TYPE_ULONG, 4, &five));
  // Signed types read the same bits as negative.
  EXPECT_EQ(1, jcl_CompareValue(&minus, 5, DMA_TYPE_SHORT, DMA_TYPE_SHORT, 2, &one));
  EXPECT_EQ(0, jcl_CompareValue(&minus, 5, DMA_TYPE_USHORT, DMA_TYPE_USHORT, 2, &one));
  EXPECT_EQ(1, jcl_CompareValue(&b200, 6, DMA_TYPE_BYTE, DMA_TYPE_BYTE, 1, &b200));
  // The types must be the same even where the bits are equal, and a size that does not suit the
  // type is refused too.
  EXPECT_EQ(JCL_ERR_TYPE_MISMATCH, jcl_CompareValue(&four, 1, DMA_TYPE_ULONG, DMA_TYPE_LONG, 4, &four));
  EXPECT_EQ(JCL_ERR_VALUE_SIZE, jcl_CompareValue(&four, 1, DMA_TYPE_ULONG, DMA_TYPE_ULONG, 2, &four));
  // Flags follow the rule for texts and have no order.
  EXPECT_EQ(JCL_ERR_TEXT_OPERATOR, jcl_CompareValue(&four, 3, DMA_TYPE_FLAG, DMA_TYPE_FLAG, 4, &four));
  // The size passed for a text is 0, so the comparison goes by the terminators.
  EXPECT_EQ(1, jcl_CompareValue(u"abc", 1, DMA_TYPE_STRING, DMA_TYPE_STRING, 0, u"abc"));
  EXPECT_EQ(1, jcl_CompareValue(u"abc", 2, DMA_TYPE_STRING, DMA_TYPE_STRING, 0, u"abd"));
  EXPECT_EQ(JCL_ERR_TEXT_OPERATOR, jcl_CompareValue(u"abc", 3, DMA_TYPE_STRING, DMA_TYPE_STRING, 0, u"abd"));
  EXPECT_EQ(JCL_ERR_VALUE_SIZE, jcl_CompareValue(&four, 1, DMA_TYPE_NONE, DMA_TYPE_NONE, 4, &four));
}

}  // namespace
