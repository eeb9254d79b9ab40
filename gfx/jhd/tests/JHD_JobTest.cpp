// The header and trailer blocks as the recording raster library receives
// them, the header table's entries patched at their own places, and the
// output job's steps against a drawing translation of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/bkl/BKL_Booklet.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/jhd/JHD_Job.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "platform/kernel/KernelDebug.h"
#include "settings/jcl/JCL_Header.h"

// The drawing translation and the escapes' table, as the test sets them.
namespace {
std::vector<std::string> gDrawCalls;
std::vector<std::string> gComments;
const uint8_t* gTable = nullptr;
size_t gTableSize = 0;
int gStartResult = 0;
}  // namespace

const uint8_t* esc_HeaderTable(GFXPDEV*, size_t* size) {
  *size = gTableSize;
  return gTable;
}
int drw_StartJob(DRAWSTATE*, int a, int b, int c, int d, int e) {
  gDrawCalls.push_back("start " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                       std::to_string(d) + " " + std::to_string(e));
  return gStartResult;
}
int drw_EndJob(DRAWSTATE*) {
  gDrawCalls.push_back("end");
  return 0;
}
int drw_SetPatternResolution(DRAWSTATE*, int32_t kind, int32_t resolution) {
  gDrawCalls.push_back("pattern " + std::to_string(resolution) + " " + std::to_string(kind));
  return 0;
}
int drw_WriteComment(DRAWSTATE*, const char* piece, size_t length) {
  gComments.emplace_back(piece, length);
  return 0;
}

namespace {

std::vector<uint8_t> WithHead(const std::string& text) {
  std::vector<uint8_t> b(8);
  const uint32_t l = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>((l + 8) >> (8 * i));
    b[4 + i] = static_cast<uint8_t>(l >> (8 * i));
  }
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A header table: count, entry size, three opaque words, the entries, the
// booklet offsets, the side-two offsets.
std::vector<uint8_t> Table(const std::vector<std::string>& texts, uint32_t entrySize,
                           const std::vector<uint32_t>& booklet, const std::vector<uint32_t>& sideTwo) {
  const uint32_t n = static_cast<uint32_t>(texts.size());
  std::vector<uint8_t> t(20 + size_t{entrySize} * n + 8 * n, 0xEE);
  Put32(&t, 0, n);
  Put32(&t, 4, entrySize);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = 20 + size_t{entrySize} * i;
    Put32(&t, at, static_cast<uint32_t>(texts[i].size()));
    std::copy(texts[i].begin(), texts[i].end(), t.begin() + static_cast<long>(at + 4));
    Put32(&t, 20 + size_t{entrySize} * n + 4 * i, booklet[i]);
    Put32(&t, 20 + size_t{entrySize} * n + 4 * (n + i), sideTwo[i]);
  }
  return t;
}

class JobFrame : public CmdFixture {
 protected:
  void SetUp() override {
    CmdFixture::SetUp();
    ASSERT_EQ(0, rlb_Setup(&pdev_));
    ASSERT_EQ(0, jib_Reset(&pdev_));
    // Pages go straight to the raster library, as in a document that
    // stores none.
    ctx()->mode = 1;
    qrd_.reset();
    gDrawCalls.clear();
    gComments.clear();
    gTable = nullptr;
    gTableSize = 0;
    gStartResult = 0;
    baseline_ = ctx()->liveBlocks;
  }
  void TearDown() override {
    jib_Destroy(&pdev_);
    CmdFixture::TearDown();
  }
  // The block of the one call of name.
  std::vector<uint8_t> Sent(const std::string& name) {
    const auto calls = qrd_.Calls(name);
    EXPECT_EQ(1u, calls.size()) << name;
    if (calls.empty()) return {};
    const auto blocks = CmdBlocks(calls[0]);
    return blocks.empty() ? std::vector<uint8_t>() : blocks[0];
  }
  std::string JobInfoText() {
    std::string all;
    int more = 1;
    char buffer[kJibWriteLimit];
    while (more != 0) {
      const int n = jib_WriteBlock(&pdev_, buffer, &more);
      if (n < 0) return "error";
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }
  uint32_t baseline_ = 0;
};

TEST_F(JobFrame, OtherModelsGetTheShortTrailerAndItIsKeptOnce) {
  pdev_.job.jobControlPjl = 0;
  ASSERT_EQ(0, job_BuildHeader(&pdev_, 0, 0));
  EXPECT_EQ(WithHead("\x1b%-12345X@EOJO\n"), Sent("QR_SendJobTrailer"));
  EXPECT_NE(nullptr, ctx()->rlb->jobTrailer);
  EXPECT_EQ(baseline_ + 1, ctx()->liveBlocks);
  ASSERT_EQ(0, job_BuildHeader(&pdev_, 0, 0));
  EXPECT_EQ(baseline_ + 1, ctx()->liveBlocks) << "a new trailer replaces the kept one";
}

TEST_F(JobFrame, PjlTrailerCarriesTheJobInformationLines) {
  pdev_.job.jobControlPjl = 1;
  pdev_.job.copies = 1;
  pdev_.doc.colorAnalysis = 2;
  jib_Get(&pdev_)->feed = JIBFEED{2100, 2970, 1, 0, 1, 0, 1, 1, 1};
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, jib_AddPageInfo(&pdev_, 0));
  jib_SetJobKeys(&pdev_);
  const std::string lines = JobInfoText();
  ASSERT_GT(lines.size(), kJibWriteLimit) << "the lines take several pieces";
  ASSERT_EQ(0, job_BuildHeader(&pdev_, 0, 0));
  const std::vector<uint8_t> sent = Sent("QR_SendJobTrailer");
  EXPECT_EQ(WithHead("\x1b%-12345X" + lines + "@PJL EOJ\n"), sent);
  // Written exactly as much as measured: the allocation is the measured
  // size and its slack, and nothing follows the written text.
  EXPECT_EQ(CmdU32(sent, 4) + 8, CmdU32(sent, 0));
  EXPECT_EQ(sent.size(), size_t{CmdU32(sent, 0)});
}

TEST_F(JobFrame, TrailerFailsWhenTheCommandLayerDoes) {
  qrd_.fail("QR_SendJobTrailer", 1, -1);
  EXPECT_EQ(-1, job_BuildHeader(&pdev_, 0, 0));
  jib_Destroy(&pdev_);
  pdev_.job.jobControlPjl = 1;
  EXPECT_EQ(-1, job_BuildHeader(&pdev_, 0, 0)) << "no job information";
}

TEST_F(JobFrame, ReadyMadeEntriesArePatchedAtTheirOwnOffsets) {
  const std::string a = "\x1b%-12345X@PJL JOB\n@BKTP=..............................\n@PJL ENTER\n";
  const std::string b = "\x1b%-12345X@PJL COMMENT second\n@PJL JOB\n          \n@PJL ENTER\n";
  const uint32_t atA = static_cast<uint32_t>(a.find("@BKTP")), atB = static_cast<uint32_t>(b.find("   "));
  const std::vector<uint8_t> table = Table({a, b}, 96, {atA, atB}, {0, 0});
  const std::vector<uint8_t> before = table;
  gTable = table.data();
  gTableSize = table.size();
  pdev_.job.bookletSubsetJobs = 1;
  pdev_.doc.storedPageCount = 10;
  const std::string line = "@BKTP=" + std::to_string(bkl_SideCount(0, 9, 0));
  for (uint32_t index = 0; index < 2; ++index) {
    qrd_.reset();
    ASSERT_EQ(0, job_BuildHeader(&pdev_, 1, index));
    std::string expected = index == 0 ? a : b;
    expected.replace(index == 0 ? atA : atB, line.size(), line);
    EXPECT_EQ(WithHead(expected), Sent("QR_SendJobHeader")) << index;
  }
  EXPECT_EQ(before, table) << "the received table stays as sent";

  pdev_.job.jobControlPjl = 1;
  qrd_.reset();
  ASSERT_EQ(0, job_BuildHeader(&pdev_, 1, 0));
  std::string expected = a;
  const std::string pjl = "@PJL SET JOBATTR=\"" + line + "\"";
  expected.replace(atA, pjl.size(), pjl);
  EXPECT_EQ(WithHead(expected), Sent("QR_SendJobHeader"));
}

TEST_F(JobFrame, HeaderTablesOutsideTheirBoundsAreRefused) {
  const std::string a = "@BKTP=          \n";
  struct Case {
    const char* what;
    std::vector<uint8_t> table;
    uint32_t index;
    int bookletJobs;
  } cases[] = {
      {"index not below the count", Table({a}, 32, {0}, {0}), 1, 0},
      {"patch past the entry's text", Table({a}, 32, {12}, {0}), 0, 1},
      {"offset far outside", Table({a}, 32, {0xFFFFFFF0u}, {0}), 0, 1},
      {"text longer than its entry", Table({a.substr(0, 8)}, 12, {0}, {0}), 0, 0},
      {"record shorter than its count", {}, 0, 0},
      {"entry size that wraps", {}, 0, 0},
      {"count times entry size that wraps 64 bits", {}, 1, 0},
  };
  Put32(&cases[3].table, 20, 9);
  cases[4].table = Table({a}, 32, {0}, {0});
  cases[4].table.resize(cases[4].table.size() - 1);
  cases[5].table = Table({a}, 32, {0}, {0});
  Put32(&cases[5].table, 0, 0x10000000u);
  Put32(&cases[5].table, 4, 0xFFFFFFF8u);
  cases[6].table = Table({a}, 32, {0}, {0});
  Put32(&cases[6].table, 0, 0xFFFFFFFDu);
  Put32(&cases[6].table, 4, 0xFFFFFFFBu);
  pdev_.doc.storedPageCount = 4;
  for (Case& c : cases) {
    qrd_.reset();
    gTable = c.table.data();
    gTableSize = c.table.size();
    pdev_.job.bookletSubsetJobs = c.bookletJobs;
    EXPECT_EQ(-1, job_BuildHeader(&pdev_, 1, c.index)) << c.what;
    EXPECT_TRUE(qrd_.Calls("QR_SendJobHeader").empty()) << c.what;
    EXPECT_EQ(baseline_, ctx()->liveBlocks) << c.what;
  }
}

TEST_F(JobFrame, BuiltHeaderWithoutAModelFailsAndSendsNothing) {
  EXPECT_EQ(-1, job_BuildHeader(&pdev_, 1, 0));
  EXPECT_TRUE(qrd_.Calls("QR_SendJobHeader").empty());
  EXPECT_EQ(baseline_, ctx()->liveBlocks);
  GFXPDEV bare{};
  EXPECT_EQ(-1, job_BuildHeader(&bare, 0, 0)) << "no command context";
}

TEST_F(JobFrame, ManualTwoSidedHeaderWaitsForTheCountingPass) {
  const std::vector<uint8_t> table = Table({"@PJL SET IWASIDE2START=     \n"}, 64, {0}, {0});
  gTable = table.data();
  gTableSize = table.size();
  pdev_.job.manualDuplex = 1;
  EXPECT_EQ(-1, job_CountManualDuplexPages(&pdev_));
  EXPECT_EQ(-1, job_BuildHeader(&pdev_, 1, 0));
  pdev_.job.manualDuplex = 0;
  EXPECT_EQ(0, job_CountManualDuplexPages(&pdev_));
}

TEST_F(JobFrame, PatchLinesAndTheirBounds) {
  char text[40];
  std::memset(text, '.', sizeof text);
  EXPECT_EQ(28, jcl_PatchSideTwoStart(text, sizeof text, 2, 7));
  EXPECT_EQ("..@PJL SET IWASIDE2START=    7..........", std::string(text, sizeof text));
  EXPECT_EQ(28, jcl_PatchSideTwoStart(text, sizeof text, 0, 65535));
  EXPECT_EQ("@PJL SET IWASIDE2START=65535", std::string(text, 28));
  EXPECT_EQ(JCL_ERR_COPY, jcl_PatchSideTwoStart(text, sizeof text, 13, 1));
  EXPECT_EQ(JCL_ERR_COPY, jcl_PatchBookletSubset(text, sizeof text, 20, 12, 1));
  EXPECT_EQ(JCL_ERR_COPY, jcl_PatchBookletSubset(nullptr, 0, 0, 12, 0));
}

TEST_F(JobFrame, PatternResolutionRule) {
  struct Case {
    int32_t dm14, dm386, dm348, expected;
  } cases[] = {{0x10258, 1, 300, 600}, {600, 0, 300, 300}, {600, 0, 0, 200}, {0x10000, 1, 300, 200}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, job_PatternResolution(c.dm14, c.dm386, c.dm348));
}

TEST_F(JobFrame, AnOutputJobIsFramedByHeaderAndTrailer) {
  const std::vector<uint8_t> table = Table({"\x1b%-12345X@PJL JOB\n"}, 32, {0}, {0});
  gTable = table.data();
  gTableSize = table.size();
  settings_.Set(1316, 1);
  settings_.Set(386, 0);
  settings_.Set(348, 0);
  pdev_.job.jobControlPjl = 1;
  ASSERT_EQ(0, job_BeginOutputJob(&pdev_, 0));
  EXPECT_EQ((std::vector<std::string>{"start 2 1 0 2 0", "pattern 200 1"}), gDrawCalls);
  EXPECT_EQ(WithHead("\x1b%-12345X@PJL JOB\n"), Sent("QR_SendJobHeader"));
  EXPECT_FALSE(gComments.empty());
  ASSERT_EQ(0, job_EndOutputJob(&pdev_));
  EXPECT_EQ("end", gDrawCalls.back());
  const auto trailer = Sent("QR_SendJobTrailer");
  const std::string text(trailer.begin() + 8, trailer.end());
  EXPECT_NE(std::string::npos, text.find("QZJOBINFO PDLTYPE=PDL[QRVM]")) << "job keys set before the trailer";
  EXPECT_EQ(0u, text.rfind("\x1b%-12345X", 0));

  gDrawCalls.clear();
  gStartResult = 5;
  qrd_.reset();
  EXPECT_EQ(5, job_BeginOutputJob(&pdev_, 0)) << "the first failing step ends it";
  EXPECT_TRUE(qrd_.Calls("QR_SendJobHeader").empty());
  pdev_.job.formRegistration = 1;
  gStartResult = 0;
  gDrawCalls.clear();
  ASSERT_EQ(0, job_BeginOutputJob(&pdev_, 0));
  EXPECT_EQ(1u, gDrawCalls.size()) << "no pattern resolution for a form registration";
}

TEST_F(JobFrame, LogCommentsGoInPiecesWithTheirStamp) {
  KRN_LOCALTIME t{2026, 12, 17, 9, 5, 3};
  KRN_SetLocalTimeForTests(&t);
  std::u16string name = u"Report";
  std::copy(name.begin(), name.end(), pdev_.documentName);
  EXPECT_EQ(1, job_WriteLogComment(&pdev_, u"go", kJobLogStamp));
  ASSERT_EQ(1u, gComments.size());
  EXPECT_EQ("\"[2026,12/17,09:05:03][Report][]go\"", gComments[0]);
  KRN_SetLocalTimeForTests(nullptr);

  gComments.clear();
  const std::u16string longText(600, u'x');
  const int pieces = job_WriteLogComment(&pdev_, longText.c_str(), 0);
  std::string joined;
  for (const std::string& p : gComments) {
    EXPECT_LE(p.size(), kJobLogPiece);
    joined += p;
  }
  EXPECT_EQ(static_cast<int>(gComments.size()), pieces);
  EXPECT_EQ(2, pieces);
  EXPECT_EQ("\"" + std::string(260, 'x') + "\"", joined);
  gComments.clear();
  job_StartLogClock(&pdev_);
  EXPECT_TRUE(gComments.empty());
  EXPECT_TRUE(qrd_.Log().empty()) << "comments never reach the raster library";
}

}  // namespace
