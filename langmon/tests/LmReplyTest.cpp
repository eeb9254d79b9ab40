// PJL replies: a stream cut anywhere ends as one call, the abandon rule,
// and the values of the single-line replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "langmon/LM_Reply.h"
#include "langmon/LM_Write.h"
#include "langmon/tests/doubles/BarePort.h"

namespace {

// Seven replies of different shapes, each ended by a form feed. POWERSAVETIME comes twice, as 30
// among the variables and as 15 in the last reply; the later one is what the test expects to
// remain.
const std::string kStream =
    "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f"
    "@PJL DINQUIRE LANG\r\nJAPANESE\r\n\f"
    "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f"
    "@PJL INFO VARIABLES\r\nCOPIES=1 [2 RANGE]\r\n\t1\r\n\t999\r\nPOWERSAVETIME=30 [2 RANGE]\r\n\t1\r\n\t240\r\n"
    "OUTBIN=OUTTRAY2 [2 ENUMERATED]\r\n\tOUTTRAY1\r\n\tOUTTRAY2\r\n\f"
    "@PJL INFO CONFIG\r\nDUPLEX\r\nOUT TRAYS=OUTTRAY2\r\n\tA\r\n\tB\r\n\f"
    "@PJL INQUIRE PAPERTYPE2\r\nHEAVY\r\n\f"
    "@PJL INQUIRE POWERSAVETIME\r\n15\r\n\f";

// Takes a snapshot of the value table up to the row without a name. Each entry is the row's bytes
// followed by the low byte of its dirty mark, so two runs compare equal only if they also marked
// the same rows. A row without a value gives just that one byte.
std::vector<std::vector<uint8_t>> Values(lmtest::BarePort& p) {
  std::vector<std::vector<uint8_t>> s;
  for (auto* r = static_cast<LmValueRow*>(p.port->values); r->name != nullptr; ++r) {
    std::vector<uint8_t> v;
    if (r->value != nullptr) {
      const auto* b = static_cast<const uint8_t*>(r->value);
      v.assign(b, b + LmValueSize(r));
    }
    v.push_back(static_cast<uint8_t>(r->dirty));
    s.push_back(v);
  }
  return s;
}

DWORD Word(lmtest::BarePort& p, const char* name) {
  LmValueRow* r = p.Row(name);
  // A start value that no test expects, so a missing row or value fails the comparison.
  DWORD w = 0xDEADBEEF;
  if (r != nullptr && r->value != nullptr) std::memcpy(&w, r->value, 4);
  return w;
}

std::vector<std::vector<uint8_t>> Feed(const std::vector<std::string>& pieces) {
  // A new port for each call, so no half-read reply or value from one cut can affect the next.
  lmtest::BarePort p;
  // Must match the setting of the uncut run, because the two tables are compared with each other.
  p.port->statusRefreshFlag = 1;
  DWORD flags = 0;
  for (const std::string& piece : pieces) LmParseReadBack(p.port, piece.c_str(), nullptr, TRUE_, &flags, FALSE_);
  // After the last piece no tail may be left waiting; every reply has been completed.
  EXPECT_EQ(p.port->replyTail, nullptr);
  return Values(p);
}

TEST(LmReply, StreamCutAnywhereEndsAsOneCall) {
  lmtest::BarePort p;
  p.port->statusRefreshFlag = 1;
  DWORD flags = 0;
  LmParseReadBack(p.port, kStream.c_str(), nullptr, TRUE_, &flags, FALSE_);
  EXPECT_EQ(p.port->displayLang, 14);
  EXPECT_EQ(Word(p, "DisplayLang"), 14u);
  EXPECT_EQ(Word(p, "PageCount"), 1234u);
  EXPECT_EQ(Word(p, "OppPowerSaveTime"), 15u);  // the INQUIRE's value, on the line after the name
  EXPECT_EQ(Word(p, "OppOuttray"), 2u);
  EXPECT_EQ(Word(p, "OppPaperType2"), 18u);
  EXPECT_TRUE(flags & LM_REPLY_VARIABLES_DONE);
  // The uncut result is checked by value above and then serves as the reference for the cut
  // streams.
  const auto whole = Values(p);
  // Runs from 1 to size - 1, so neither piece is empty. The cuts fall inside names, numbers, line
  // ends and just before a form feed.
  for (size_t cut = 1; cut < kStream.size(); ++cut)
    ASSERT_EQ(Feed({kStream.substr(0, cut), kStream.substr(cut)}), whole) << cut;
  // Two cuts give three pieces. Trying every pair would grow with the square of the length, so the
  // steps of 5 and 7 take a sample; with b = a + 1 the middle piece is a single byte.
  for (size_t a = 1; a < kStream.size(); a += 5)
    for (size_t b = a + 1; b < kStream.size(); b += 7)
      ASSERT_EQ(Feed({kStream.substr(0, a), kStream.substr(a, b - a), kStream.substr(b)}), whole) << a << " " << b;
}

TEST(LmReply, DisplayIsUtf16AndARepeatStaysClean) {
  lmtest::BarePort p;
  const std::string reply = "@PJL INFO STATUS\r\nDISPLAY=\"READY\"\r\n\f";
  size_t at = 0;
  ASSERT_EQ(LmParseReplies(reply.c_str(), &at, p.port, nullptr, 0), kLmParsedOne);
  EXPECT_EQ(at, reply.size());
  LmValueRow* row = p.Row("PrinterDisplay");
  ASSERT_NE(row->value, nullptr);
  // The whole 132 bytes are compared, so the space after the text must be zero too. The text
  // starts at offset 4, and READY takes 5 * 2 = 10 bytes there.
  std::vector<uint8_t> expected(132, 0);
  expected[0] = 16;
  const char16_t text[] = u"READY";
  std::memcpy(expected.data() + 4, text, 10);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(row->value), static_cast<uint8_t*>(row->value) + 132), expected);
  // Cleared by hand so that the second parse of the same reply can show whether it sets the mark
  // again.
  row->dirty = 0;
  // The first call moved the position to the end of the reply; without going back to 0 there would
  // be nothing to parse.
  at = 0;
  ASSERT_EQ(LmParseReplies(reply.c_str(), &at, p.port, nullptr, 0), kLmParsedOne);
  EXPECT_EQ(row->dirty, 0u);
}

TEST(LmReply, UnfinishedRepliesAreAbandonedOnTheThirdSameCall) {
  const std::string stuck = "@PJL INFO STATUS\r\nCODE=1\r\nFOO";
  const std::string next = "\r\n\f@PJL DINQUIRE LANG\r\nFRENCH\r\n\f";
  {
    lmtest::BarePort p;
    size_t at = 0;
    // Repeating the call with the same unfinished text is what counts towards giving up; each such
    // call asks for more.
    EXPECT_EQ(LmParseReplies(stuck.c_str(), &at, p.port, nullptr, 0), kLmParseMore);
    EXPECT_EQ(LmParseReplies(stuck.c_str(), &at, p.port, nullptr, 0), kLmParseMore);
    // Two calls do not give it up: the reply completes and is used.
    const std::string all = stuck + next;
    // One call handles one reply: this one finishes the status reply, and the next goes on from
    // the moved position to the language.
    EXPECT_EQ(LmParseReplies(all.c_str(), &at, p.port, nullptr, 0), kLmParsedOne);
    EXPECT_EQ(LmParseReplies(all.c_str(), &at, p.port, nullptr, 0), kLmParsedOne);
    EXPECT_EQ(p.port->displayLang, 2);
  }
  lmtest::BarePort p;
  size_t at = 0;
  // The third call still returns kLmParseMore, so the result does not tell that the reply was
  // given up. The state's skipping field does.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LmParseReplies(stuck.c_str(), &at, p.port, nullptr, 0), kLmParseMore);
  EXPECT_EQ(static_cast<LmReplyState*>(p.port->replyState)->skipping, 1);
  // The rest of the abandoned reply is skipped to its form feed.
  at = 0;
  // The text begins with the end of the abandoned reply. Skipping past its form feed counts as one
  // parsed reply, and the language reply behind it is read by the second call.
  EXPECT_EQ(LmParseReplies(next.c_str(), &at, p.port, nullptr, 0), kLmParsedOne);
  EXPECT_EQ(LmParseReplies(next.c_str(), &at, p.port, nullptr, 0), kLmParsedOne);
  EXPECT_EQ(p.port->displayLang, 2);
}

TEST(LmReply, SingleLineReplies) {
  struct Case {
    const char* reply;
    int result;
    WORD lang;
  } cases[] = {
      {"@PJL DINQUIRE LANG\r\nJAPANESE\r\n\f", kLmParsedOne, 14},
      {"@PJL DINQUIRE LANG\r\nKLINGON\r\n\f", kLmParsedOne, 0},
      {"@PJL DINQUIRE LANG\r\nJA\r\n\f", kLmParsedOne, 0},  // a short line matches nothing
      {"@PJL DINQUIRE LA", kLmParseMore, 99},              // the first line is not complete
      {"@PJL DINQUIRE LANG\r\nJAPANESE\r\n", kLmParseMore, 99},
      {"junk\r\n\f", kLmParsedOne, 99},                    // not a reply: skipped to its end
  };
  for (const Case& c : cases) {
    lmtest::BarePort p;
    // 99 marks a language that was not touched. It tells the rows that parse nothing (still 99)
    // from the rows with an unknown name, which set 0.
    p.port->displayLang = 99;
    size_t at = 0;
    EXPECT_EQ(LmParseReplies(c.reply, &at, p.port, nullptr, 0), c.result) << c.reply;
    EXPECT_EQ(p.port->displayLang, c.lang) << c.reply;
  }
  lmtest::BarePort p;
  p.port->statusRefreshFlag = 1;
  size_t at = 0;
  const std::string tag = "@PJL INFO SERVICETAG\r\nABCDEFGHIJ\r\n\f";
  EXPECT_EQ(LmParseReplies(tag.c_str(), &at, p.port, nullptr, 0), kLmParsedOne);
  // The ten characters sent are cut to seven plus a terminator. Both strings are built with length
  // 8 so that the terminator is compared as well.
  EXPECT_EQ(std::string(p.port->serviceTag, 8), std::string("ABCDEFG\0", 8));
}

TEST(LmReply, JobRepliesCommitToTheJobValue) {
  lmtest::BarePort p;
  // The id 42 does not appear in the reply, so finding it in the value shows that the name was
  // matched with this record.
  LmJobRecordAdd(42, p.port);
  LmJobRecordSetText("03ABCDEF", 1, p.port);
  const std::string start = "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"03ABCDEF\"\r\n\f";
  size_t at = 0;
  ASSERT_EQ(LmParseReplies(start.c_str(), &at, p.port, nullptr, 0), kLmParsedOne);
  LmValueRow* row = p.Row("PrintingJobInfo2");
  ASSERT_NE(row->value, nullptr);
  DWORD id = 0;
  std::memcpy(&id, static_cast<uint8_t*>(row->value) + 288, 4);
  EXPECT_EQ(id, 42u);
  EXPECT_TRUE(row->flags & LM_MARK_STARTED);
  // A page reply names no job; its count goes to the job that the start reply put in the row.
  const std::string page = "@PJL USTATUS PAGE\r\n3\r\n\f";
  at = 0;
  ASSERT_EQ(LmParseReplies(page.c_str(), &at, p.port, nullptr, 0), kLmParsedOne);
  DWORD pages = 0;
  // row->value is read again after the second parse instead of keeping a pointer from before, so
  // the check holds even if the value was replaced.
  std::memcpy(&pages, static_cast<uint8_t*>(row->value) + 292, 4);
  EXPECT_EQ(pages, 3u);
}

}  // namespace
