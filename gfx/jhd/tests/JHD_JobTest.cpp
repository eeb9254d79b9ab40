// The header and trailer blocks as the recording raster library receives
// them, the header table's entries patched at their own places, and the
// output job's steps against a drawing translation of the test's own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "gfx/bkl/BKL_Booklet.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/jhd/JHD_Job.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/kernel/KernelDebug.h"
#include "platform/resmod/ResModule.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/jcl/JCL_Header.h"
#include "settings/jcl/tests/JCL_TestRecords.h"
#include "settings/loaders/DMN_Loader.h"
#include "settings/model/DDD_Model.h"

// The drawing translation and the escapes' table, as the test sets them.
namespace {
// Everything the stubs below record or answer with lives in these globals. JobFrame::SetUp clears
// them, so a test starts with no recorded calls, no header table and a start result of 0.
std::vector<std::string> gDrawCalls;
std::vector<std::string> gComments;
const uint8_t* gTable = nullptr;
size_t gTableSize = 0;
int gStartResult = 0;
}  // namespace

// Hands out the test's pointer without copying the bytes, so the vector behind gTable has to
// outlive the job_BuildHeader call. While gTable is null the header is built from the model
// instead.
const uint8_t* esc_HeaderTable(GFXPDEV*, size_t* size) {
  *size = gTableSize;
  return gTable;
}
// The five numbers are logged in argument order. The call is recorded before the result is
// returned, so a start that is made to fail through gStartResult still leaves its entry in
// gDrawCalls.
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
  // The log text names the resolution first and the kind second, the reverse of the argument
  // order: kind 1 at resolution 200 reads "pattern 200 1".
  gDrawCalls.push_back("pattern " + std::to_string(resolution) + " " + std::to_string(kind));
  return 0;
}
int drw_WriteComment(DRAWSTATE*, const char* piece, size_t length) {
  // The piece is copied by its length and not as a terminated string, so the size checked against
  // kJobLogPiece is exactly the length that was passed.
  gComments.emplace_back(piece, length);
  return 0;
}

namespace {

// Builds the expected block of a text by hand: two little-endian words, the text length plus 8 and
// the text length, then the text itself. The 15 bytes of the short trailer thus give the words 23
// and 15 and a block of 23 bytes.
std::vector<uint8_t> WithHead(const std::string& text) {
  std::vector<uint8_t> b(8 + text.size());
  const uint32_t l = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>((l + 8) >> (8 * i));
    b[4 + i] = static_cast<uint8_t>(l >> (8 * i));
  }
  std::copy(text.begin(), text.end(), b.begin() + 8);
  return b;
}

// Writes v little-endian over four bytes already in the vector. It neither grows the vector nor
// checks the place, so at + 4 must not exceed the size.
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A header table: count, entry size, three opaque words, the entries, the
// booklet offsets, the side-two offsets.
std::vector<uint8_t> Table(const std::vector<std::string>& texts, uint32_t entrySize,
                           const std::vector<uint32_t>& booklet, const std::vector<uint32_t>& sideTwo) {
  const uint32_t n = static_cast<uint32_t>(texts.size());
  // The size is 20 bytes of head, n entries and two offset words per entry: one text with entry
  // size 32 gives 20 + 32 + 8 = 60 bytes. What is not written below stays 0xEE, so bytes taken
  // from outside an entry's text would show up in a comparison.
  std::vector<uint8_t> t(20 + size_t{entrySize} * n + 8 * n, 0xEE);
  Put32(&t, 0, n);
  Put32(&t, 4, entrySize);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = 20 + size_t{entrySize} * i;
    // The length word is part of the entry, which leaves the text entrySize - 4 bytes. Callers
    // must choose an entry size that holds both, because the copy below does not check it.
    Put32(&t, at, static_cast<uint32_t>(texts[i].size()));
    std::copy(texts[i].begin(), texts[i].end(), t.begin() + static_cast<long>(at + 4));
    Put32(&t, 20 + size_t{entrySize} * n + 4 * i, booklet[i]);
    // The side-two offsets follow all the booklet offsets and are not interleaved with them. With
    // n = 2, entry 1 has its booklet offset 4 bytes and its side-two offset 12 bytes after the end
    // of the entries.
    Put32(&t, 20 + size_t{entrySize} * n + 4 * (n + i), sideTwo[i]);
  }
  return t;
}

// The common ground of the job tests: a raster-library context, a reset job information store and
// a recording raster library in place of the real one. Tests set fields of pdev_, call a job_
// function and then compare what qrd_ and the drawing stubs recorded.
class JobFrame : public CmdFixture {
 protected:
  void SetUp() override {
    CmdFixture::SetUp();
    ASSERT_EQ(0, rlb_Setup(&pdev_));
    ASSERT_EQ(0, jib_Reset(&pdev_));
    // Pages go straight to the raster library, as in a document that
    // stores none.
    ctx()->mode = 1;
    // The recording is cleared after rlb_Setup and jib_Reset, so calls made while setting up do
    // not count. Sent depends on this, as it accepts exactly one call of a name.
    qrd_.reset();
    gDrawCalls.clear();
    gComments.clear();
    gTable = nullptr;
    gTableSize = 0;
    gStartResult = 0;
    // Taken last, when the set-up's own allocations are already counted. Tests compare against it
    // to show that a failed header leaves no block behind and that a kept trailer accounts for
    // exactly one.
    baseline_ = ctx()->liveBlocks;
  }
  void TearDown() override {
    jib_Destroy(&pdev_);
    CmdFixture::TearDown();
  }
  // The block of the one call of name.
  std::vector<uint8_t> Sent(const std::string& name) {
    // A second build in the same test needs qrd_.reset() before it, otherwise two calls are found
    // and the expectation fails. With no call at all an empty vector is returned, so the
    // comparison in the test fails without indexing calls[0].
    const auto calls = qrd_.Calls(name);
    EXPECT_EQ(1u, calls.size()) << name;
    if (calls.empty()) return {};
    const auto blocks = CmdBlocks(calls[0]);
    return blocks.empty() ? std::vector<uint8_t>() : blocks[0];
  }
  // Collects the job information by calling jib_WriteBlock until it reports that nothing more
  // follows. The PJL trailer test reads the lines this way first and still expects them whole in
  // the trailer, so a finished run must let the next one begin at the first line again.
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

// With jobControlPjl at 0 the trailer holds no job information, only the escape sequence and one
// closing line. The second build must free the block kept by the first: the live count stays at
// baseline + 1 and does not reach baseline + 2.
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
  pdev_.layout.paper.width = 2100;
  pdev_.layout.paper.length = 2970;
  pdev_.layout.pagesPerSheet = 1;
  pdev_.seq.pageTray = 1;
  pdev_.seq.logicalPageCount = 1;
  pdev_.doc.sheetCount = 1;
  // Thirty page entries make the lines longer than one kJibWriteLimit buffer, so the trailer has
  // to be put together from several pieces. With fewer pages the loop over the pieces would go
  // untested, which the ASSERT_GT below guards against.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, jib_AddPageInfo(&pdev_, 0));
  // Called here by hand because this test goes straight to job_BuildHeader. In a whole job it is
  // job_EndOutputJob that sets the keys before the trailer is built.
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
  // The first trailer call is made to return -1, and job_BuildHeader must pass the failure on.
  qrd_.fail("QR_SendJobTrailer", 1, -1);
  EXPECT_EQ(-1, job_BuildHeader(&pdev_, 0, 0));
  // Without its job information a PJL trailer cannot be written, so the build fails before the
  // command layer matters. TearDown calls jib_Destroy again, which therefore has to accept a store
  // that is already gone.
  jib_Destroy(&pdev_);
  pdev_.job.jobControlPjl = 1;
  EXPECT_EQ(-1, job_BuildHeader(&pdev_, 0, 0)) << "no job information";
}

// The two entries reserve their space at different offsets, one with dots and one with blanks, so
// using entry 0's offset for entry 1 would be noticed. The patch overwrites in place: the text
// keeps its length, and what is left of the reserved space stays as it was.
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
  // The expected number comes from bkl_SideCount itself, over the ten stored pages 0 to 9. The
  // test checks where and how the value is written, not the booklet arithmetic.
  const std::string line = "@BKTP=" + std::to_string(bkl_SideCount(0, 9, 0));
  for (uint32_t index = 0; index < 2; ++index) {
    qrd_.reset();
    ASSERT_EQ(0, job_BuildHeader(&pdev_, 1, index));
    std::string expected = index == 0 ? a : b;
    expected.replace(index == 0 ? atA : atB, line.size(), line);
    EXPECT_EQ(WithHead(expected), Sent("QR_SendJobHeader")) << index;
  }
  EXPECT_EQ(before, table) << "the received table stays as sent";

  // For a PJL model the same assignment is wrapped in a quoted JOBATTR line. The longer line still
  // has to fit the space the entry reserves, since a patch never moves the text behind it.
  pdev_.job.jobControlPjl = 1;
  qrd_.reset();
  ASSERT_EQ(0, job_BuildHeader(&pdev_, 1, 0));
  std::string expected = a;
  const std::string pjl = "@PJL SET JOBATTR=\"" + line + "\"";
  expected.replace(atA, pjl.size(), pjl);
  EXPECT_EQ(WithHead(expected), Sent("QR_SendJobHeader"));
}

// Each table has one defect and must be refused before anything is sent or left allocated. For the
// second case the text has 17 bytes, and a patch at offset 12 needs at least 7, so it would end at
// 19 or later.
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
  // Offset 20 is the length word of the first entry. Nine bytes of text and the word itself make
  // 13, one more than the entry size of 12.
  Put32(&cases[3].table, 20, 9);
  cases[4].table = Table({a}, 32, {0}, {0});
  // One byte short of the 60 that the count and entry size call for.
  cases[4].table.resize(cases[4].table.size() - 1);
  cases[5].table = Table({a}, 32, {0}, {0});
  // Chosen so that 32-bit arithmetic would accept the record: 0x10000000 entries of 0xFFFFFFF8 + 8
  // bytes come to 2^60, which is 0 in 32 bits, leaving only the 20 bytes of head to be asked for.
  Put32(&cases[5].table, 0, 0x10000000u);
  Put32(&cases[5].table, 4, 0xFFFFFFF8u);
  cases[6].table = Table({a}, 32, {0}, {0});
  // The same trap for 64-bit arithmetic: (2^32 - 3) * (2^32 + 3) is 2^64 - 9, and adding the head
  // of 20 wraps to 11, less than the record holds. The check therefore has to avoid the plain
  // product and sum.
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

// Neither a table nor a model is set, so there is no source for the header and the build must fail
// without a block staying allocated. A device without a command context fails in the same way,
// even for a trailer.
TEST_F(JobFrame, BuiltHeaderWithoutAModelFailsAndSendsNothing) {
  EXPECT_EQ(-1, job_BuildHeader(&pdev_, 1, 0));
  EXPECT_TRUE(qrd_.Calls("QR_SendJobHeader").empty());
  EXPECT_EQ(baseline_, ctx()->liveBlocks);
  GFXPDEV bare{};
  EXPECT_EQ(-1, job_BuildHeader(&bare, 0, 0)) << "no command context";
}

// Six stored pages give a first pass of 3, so the second starts at 4. Three copies not collated by
// the driver change nothing, while two collated copies make the first pass 2 * 3 = 6 pages and the
// start 7. An empty job counts 0 and starts at 1. The number is padded to five places.
TEST_F(JobFrame, ManualTwoSidedHeaderNamesTheSecondPassStart) {
  // The second pass starts after the first pass's pages: half the stored
  // pages, once per copy the driver collates; never after a paper change.
  const std::string text = "\x1b%-12345X@PJL JOB\n............................\n@PJL ENTER\n";
  const uint32_t at = static_cast<uint32_t>(text.find("...."));
  const std::vector<uint8_t> table = Table({text}, 96, {0}, {at});
  gTable = table.data();
  gTableSize = table.size();
  const struct {
    uint32_t pages;
    uint16_t copies;
    int32_t collate;
    const char* value;
  } cases[] = {
      {6, 1, 0, "    4"},
      {6, 3, 0, "    4"},
      {6, 2, 1, "    7"},
      {0, 1, 0, "    1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    pdev_.job.manualDuplex = 1;
    pdev_.job.copies = c.copies;
    pdev_.job.driverCollate = c.collate;
    pdev_.doc.storedPageCount = c.pages;
    qrd_.reset();
    ASSERT_EQ(0, job_BuildHeader(&pdev_, 1, 0));
    std::string expected = text;
    const std::string line = std::string("@PJL SET IWASIDE2START=") + c.value;
    expected.replace(at, line.size(), line);
    EXPECT_EQ(WithHead(expected), Sent("QR_SendJobHeader"));
    EXPECT_EQ(0, pdev_.seq.passFlags) << "the counting pass is over";
  }
  // A paper change overrides the counted value, although the loop before has left a valid count
  // behind.
  pdev_.seq.paperChanged = 1;
  EXPECT_EQ(kJhdNoSideTwo, job_SideTwoStart(&pdev_));
  pdev_.job.manualDuplex = 0;
  // A value no count here would produce, so that finding it again shows the function returned
  // before touching firstPassPages.
  pdev_.seq.firstPassPages = 9;
  EXPECT_EQ(0, job_CountManualDuplexPages(&pdev_)) << "nothing to count without manual two-sided printing";
  EXPECT_EQ(9, pdev_.seq.firstPassPages);
}

// The side-two line has a fixed length of 28: 23 characters of text and a number in five places,
// which 65535 fills completely. In 40 bytes the last offset that fits is 12, so 13 is refused. The
// booklet line with 12 in its PJL form takes 27 bytes and would end at 47.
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

// 0x10258 is 0x10000 + 600 and yields 600 while setting 386 is 1. With 386 at 0 setting 348
// decides, and 200 stands in when that is 0. In the last case the 600 part is missing and the
// result is 200, not the 300 of setting 348.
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
  // The whole list is compared, which fixes the order as well: the job is started before its
  // pattern resolution is set. Settings 386 and 348 are both 0, hence the resolution 200.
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
  // A value other than -1 shows that the result of the failing step is returned unchanged, not
  // turned into a general error. No header may follow a failed start.
  gStartResult = 5;
  qrd_.reset();
  EXPECT_EQ(5, job_BeginOutputJob(&pdev_, 0)) << "the first failing step ends it";
  EXPECT_TRUE(qrd_.Calls("QR_SendJobHeader").empty());
  pdev_.job.formRegistration = 1;
  gStartResult = 0;
  gDrawCalls.clear();
  ASSERT_EQ(0, job_BeginOutputJob(&pdev_, 0));
  EXPECT_EQ(1u, gDrawCalls.size()) << "no pattern resolution for a form registration";
  pdev_.fax.faxJob = 1;
  gDrawCalls.clear();
  ASSERT_EQ(0, job_BeginOutputJob(&pdev_, 0));
  EXPECT_EQ("start 2 1 1 2 0", gDrawCalls.at(0)) << "a fax job starts in its own mode";
}

// The whole comment, stamp included, is put in quotes. Without a printer handle the port is left
// empty but its brackets stay, so the parts keep their places.
TEST_F(JobFrame, LogCommentsGoInPiecesWithTheirStamp) {
  KRN_LOCALTIME t{2026, 12, 17, 9, 5, 3};
  KRN_SetLocalTimeForTests(&t);
  std::u16string name = u"Report";
  std::copy(name.begin(), name.end(), pdev_.documentName);
  EXPECT_EQ(1, job_WriteLogComment(&pdev_, u"go", kJobLogStamp));
  ASSERT_EQ(1u, gComments.size());
  EXPECT_EQ("\"[2026,12/17,09:05:03][Report][]go\"", gComments[0]) << "no printer, no port";
  // The port as the printer's level-5 record names it.
  STO_DriverSpec d{u"Drv", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", u"/x.ddd", u"/usr/lib/vor/libvorui.so",
                   nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
  STO_PrinterSpec p{u"P5", u"Drv", u"IP_10.0.0.7", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
  ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
  ASSERT_TRUE(OpenPrinterW(u"P5", &pdev_.printer, nullptr));
  gComments.clear();
  EXPECT_EQ(1, job_WriteLogComment(&pdev_, u"go", kJobLogStamp));
  EXPECT_EQ("\"[2026,12/17,09:05:03][Report][IP_10.0.0.7]go\"", gComments.at(0));
  ClosePrinter(pdev_.printer);
  pdev_.printer = 0;
  // The time override belongs to the whole process and not to the device, so it is taken back
  // before other tests can see it.
  KRN_SetLocalTimeForTests(nullptr);

  gComments.clear();
  // The text is cut to 260 characters, and the two quotes make 262 bytes, sent as pieces of 255
  // and 7. Joining them shows that nothing is lost at the boundary and that the closing quote
  // survives the cut.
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


// ---- the built header ---------------------------------------------------------

// The model of jheader.txt, built once per test program.
const std::string& HeaderModelDir() {
  // The static directory lasts until the program ends, so the later tests open the same generated
  // files without running the generator again.
  static DDD_TempDir dir;
  static bool built = false;
  if (!built) {
    const std::string cmd =
        std::string(DDDGEN_PATH) + " " + JHD_FIXTURES + "/jheader.txt " + dir.path + " >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    built = true;
  }
  return dir.path;
}

// Reads a fixed-width text field up to its first zero byte, or to its full width when there is
// none. A record that does not hold the whole field gives "<short>", which fails the comparison
// instead of reading past the end.
std::string Field(const std::vector<uint8_t>& b, size_t at, size_t room) {
  if (b.size() < at + room) return "<short>";
  const char* p = reinterpret_cast<const char*>(&b[at]);
  return std::string(p, strnlen(p, room));
}

// The header over a model whose commands are quoted job attributes (the
// monitor's identity, the user, the document, economy mode when setting
// 1320 is 1), for the document "Report" of user carol on a printer of its
// own port; the document monitor is installed with the settings model's
// fake client when a test asks.
class BuiltHeader : public JobFrame {
 protected:
  void SetUp() override {
    JobFrame::SetUp();
    const std::u16string path = DDD_Wide(HeaderModelDir() + "/JH0100.DDD");
    ASSERT_EQ(DDD_OK, ddd_OpenDataFile(path.c_str(), nullptr, &main_, &linked_));
    // Set only after the files are open. TearDown runs even when SetUp stopped at a failed
    // assertion, and it must not close a pair that was never opened.
    open_ = true;
    // The model points at the fixture's own file objects, so main_ and linked_ must stay in place
    // and open as long as pdev_.model is used.
    model_ = DDD_MODEL{&main_, &linked_, nullptr, nullptr, nullptr};
    pdev_.model = &model_;
    pdev_.mainDataFile = &main_;
    pdev_.linkedDataFile = &linked_;
    // The code set, the class probe, the code page and the user name are process-wide. They are
    // fixed here so that converted names do not depend on the machine, and TearDown puts each of
    // them back.
    jcl_ResetCodeSet();
    jcl_SetOsClassProbe(JclAnsiProbe);
    CP_SetAnsiCodePage(1252);
    SYSI_SetUserName(u"carol");
    unsetenv("FAKE_RDM_EXEC_FAILS");
    STO_DriverSpec d{u"HdrDrv", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(), u"/usr/lib/vor/libvorui.so",
                     nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec p{u"Header", u"HdrDrv", u"IP_10.0.0.7", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    ASSERT_TRUE(OpenPrinterW(u"Header", &pdev_.printer, nullptr));
    SetDocument(u"Report");
    // The economy command's condition must be readable even when it is false. With setting 1320
    // absent the whole header fails, as AFailedHeaderGivesItsAnnouncementUp shows.
    settings_.Set(1320, 0);
  }
  void TearDown() override {
    // The registration is released first, while the printer, the client and the context it may
    // need are still there. The test's own handle on the client goes next, and the base class
    // takes the context down last.
    job_ReleaseJobIdentity(&pdev_);
    if (monitor_ != nullptr) dlclose(monitor_);
    if (pdev_.fax.destinations != nullptr) GlobalFree(pdev_.fax.destinations);
    if (pdev_.printer != 0) ClosePrinter(pdev_.printer);
    if (open_) ddd_CloseFilePair(&main_, &linked_);
    jcl_SetOsClassProbe(nullptr);
    jcl_ResetCodeSet();
    SYSI_SetUserName(nullptr);
    CP_SetAnsiCodePage(0);
    UseResources("");
    unsetenv("FAKE_RDM_EXEC_FAILS");
    JobFrame::TearDown();
  }
  void SetDocument(const std::u16string& name) {
    std::fill(std::begin(pdev_.documentName), std::end(pdev_.documentName), u'\0');
    std::copy(name.begin(), name.end(), pdev_.documentName);
  }
  // The text of the header block handed to the raster library, or "error".
  std::string Header(uint32_t index = 0) {
    qrd_.reset();
    if (job_BuildHeader(&pdev_, 1, index) != 0) return "error";
    const std::vector<uint8_t> b = Sent("QR_SendJobHeader");
    EXPECT_EQ(b.size(), size_t{CmdU32(b, 0)});
    EXPECT_EQ(b.size(), size_t{CmdU32(b, 4)} + 8);
    return std::string(b.begin() + 8, b.end());
  }
  // The monitor counts as installed through two registry values: the unnamed one holds the path of
  // a client program, for which an empty file is enough here, and RdmApi holds the library to
  // load. The value sizes include the closing zero.
  void InstallMonitor() {
    const std::string client = dir_ + "/client.exe";
    std::fclose(std::fopen(client.c_str(), "wb"));
    HKEY k = 0;
    ASSERT_EQ(0, RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Palem\\Moorstacks\\Client\\DocMon", &k));
    for (const auto& [name, value] :
         {std::pair<const char*, std::string>{nullptr, client}, {"RdmApi", FAKE_RDM_FULL}})
      ASSERT_EQ(0, RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(k);
    // Held by the test as well, so that what the client saw outlives the
    // driver's release of it.
    monitor_ = dlopen(FAKE_RDM_FULL, RTLD_NOW);
    // Opening the same library again yields the copy already loaded, so the counters read through
    // this handle are the ones the driver's calls change.
    ASSERT_NE(nullptr, monitor_);
  }
  // Needs InstallMonitor first, since it looks the symbol up in monitor_. Tests compare the count
  // with one taken beforehand and do not rely on it starting at 0.
  int Completions() { return reinterpret_cast<int (*)()>(dlsym(monitor_, "FakeExecs"))(); }
  // The job record the client last received: 600 bytes, then one
  // destination of 812.
  std::vector<uint8_t> Announced() {
    size_t n = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t* (*)(size_t*)>(dlsym(monitor_, "FakeLast"))(&n);
    // Copied out of the client's memory, so a record taken earlier is not changed by a later
    // announcement.
    return std::vector<uint8_t>(p, p + n);
  }
  // A resource module of the test's own with the given strings.
  void UseResources(const std::string& directory) {
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    // The references to the module in use are dropped first, then the directory is replaced and
    // the remembered one forgotten. If one of these steps were left out, an earlier module or
    // directory could still answer the next lookup.
    SYSI_SetModuleDirectory(directory);
    sys_ForgetModuleDirectory();
  }
  void WriteResources(const std::vector<std::pair<UINT, std::u16string>>& strings) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(RSM_Build(strings, &bytes));
    FILE* f = std::fopen((dir_ + "/vorres.krs").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    UseResources(dir_);
  }

  DDD_FILE main_{};
  DDD_FILE linked_{};
  DDD_MODEL model_{};
  bool open_ = false;
  void* monitor_ = nullptr;
};

bool HasLine(const std::string& header, const std::string& line) {
  const std::vector<std::string> lines = JclLines(header);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The user comes from the driver's own reading of it, cut to its field;
// what the user or the document name carries can never end a line or its
// quoting early.
TEST_F(BuiltHeader, NamesTheUserAndTheDocumentWithoutBreakingALine) {
  const std::u16string longName(80, u'u');
  const struct {
    std::u16string user, document;
    std::string userText;
    bool documentShown;
  } cases[] = {
      {u"carol", u"Report", "carol", true},
      {u"ca\"rol", u"Re\"port", "carol", true},
      {u"ca\r\nrol", u"Re\r\nport", "UnknownUser", false},
      {longName, u"Report", std::string(63, 'u'), true},
  };
  for (const auto& c : cases) {
    SYSI_SetUserName(c.user.c_str());
    SetDocument(c.document);
    const std::string h = Header();
    ASSERT_NE("error", h);
    const std::string what = DDD_Narrow(c.user.c_str());
    EXPECT_EQ(0u, h.rfind("\x1b%-12345X", 0)) << what;
    EXPECT_TRUE(HasLine(h, "@PJL SET JOBATTR=\"@JOAU=" + c.userText + "\"")) << what << "\n" << h;
    EXPECT_EQ(c.documentShown, HasLine(h, "@PJL SET JOBATTR=\"@CNAM=Report\"")) << what << "\n" << h;
    EXPECT_EQ(c.documentShown, HasLine(h, "@PJL COMMENT DNAME=Report")) << what << "\n" << h;
    EXPECT_EQ('\n', h.back());
    for (const std::string& line : JclLines(h)) {
      EXPECT_EQ(std::string::npos, line.find('\r')) << line;
      // An even count means that each quote opened on the line is also closed on it.
      EXPECT_EQ(0, std::count(line.begin(), line.end(), '"') % 2) << line;
    }
    EXPECT_EQ(std::string::npos, h.find("@JOID")) << "no monitor, no identity";
    EXPECT_EQ(std::string::npos, h.find("ECONOMODE")) << "its condition does not hold";
  }
  EXPECT_EQ(nullptr, pdev_.jobIdentity);
}

// Settings 8201 and 1321 together ask for the announcement. The record starts with the port at 16,
// the printer at 276 and the user at 532; the destination follows at 600 with its own offsets. Its
// last text joins string 5144 and setting 435, giving "/0042".
TEST_F(BuiltHeader, DocumentMonitorHearsOfTheJobAndItsCompletionOnce) {
  WriteResources({{5144, u"/"}});
  InstallMonitor();
  settings_.Set(8201, 1);
  settings_.Set(1321, 1);
  settings_.Set(334, 3);  // a job held under a number: the number is its text
  settings_.text(435, u"0042");
  settings_.Set(320, 7);
  const std::string h = Header();
  EXPECT_TRUE(HasLine(h, "@PJL SET JOBATTR=\"@JOID=C1.J7\"")) << h;
  ASSERT_NE(nullptr, pdev_.jobIdentity);
  const std::vector<uint8_t> r = Announced();
  ASSERT_EQ(600u + 812u, r.size());
  EXPECT_EQ("IP_10.0.0.7", Field(r, 16, 260));
  EXPECT_EQ("Header", Field(r, 276, 256));
  EXPECT_EQ("carol", Field(r, 532, 64)) << "the header's own user";
  const size_t d = 600;
  EXPECT_EQ(9u, CmdU32(r, d + 4)) << "job kind";
  EXPECT_EQ("J7", Field(r, d + 272, 64));
  EXPECT_EQ("Report", Field(r, d + 336, 260));
  EXPECT_EQ(7u, CmdU32(r, d + 660));
  EXPECT_EQ("/0042", Field(r, d + 732, 80));

  const int before = Completions();
  EXPECT_EQ(0, job_ReleaseJobIdentity(&pdev_));
  EXPECT_EQ(before + 1, Completions());
  EXPECT_EQ(nullptr, pdev_.jobIdentity);
  EXPECT_EQ(0, job_ReleaseJobIdentity(&pdev_)) << "nothing held: nothing to do";
  EXPECT_EQ(before + 1, Completions()) << "completed once";
  EXPECT_FALSE(DMN_IsBound()) << "the client is let go with the job";

  // The announced owner is the header's user, cut as the header cuts it (the
  // whole name would be too long to announce).
  SYSI_SetUserName(std::u16string(70, u'v').c_str());
  ASSERT_TRUE(HasLine(Header(), "@PJL SET JOBATTR=\"@JOAU=" + std::string(63, 'v') + "\""));
  ASSERT_NE(nullptr, pdev_.jobIdentity);
  EXPECT_EQ(std::string(63, 'v'), Field(Announced(), 532, 64));
  // A monitor that does not confirm the completion: -1, and forgotten.
  setenv("FAKE_RDM_EXEC_FAILS", "1", 1);
  EXPECT_EQ(-1, job_ReleaseJobIdentity(&pdev_));
  EXPECT_EQ(nullptr, pdev_.jobIdentity);
  EXPECT_EQ(0, job_ReleaseJobIdentity(&pdev_));
  EXPECT_EQ(before + 2, Completions());
  EXPECT_FALSE(DMN_IsBound());
}

TEST_F(BuiltHeader, NoAnnouncementUnlessTheJobAsksAndAMonitorIsThere) {
  const struct {
    // The case without a monitor has to come first, because an installed one stays for the rest of
    // the test. The other two show that one of the two settings alone is not enough.
    int32_t a, b;
    bool installed;
  } cases[] = {{1, 1, false}, {1, 0, true}, {0, 1, true}};
  for (const auto& c : cases) {
    if (c.installed && monitor_ == nullptr) InstallMonitor();
    settings_.Set(8201, c.a);
    settings_.Set(1321, c.b);
    const std::string h = Header();
    ASSERT_NE("error", h);
    EXPECT_EQ(std::string::npos, h.find("@JOID")) << c.a << c.b << c.installed;
    EXPECT_EQ(nullptr, pdev_.jobIdentity);
    if (monitor_ != nullptr) {
      EXPECT_TRUE(Announced().empty());
    }
  }
}

// Each header of a fax job announces its own destination: the entry of its
// output job, counted as one with separate jobs and as all of them without.
TEST_F(BuiltHeader, FaxJobsAnnounceTheirDestination) {
  WriteResources({{5139, u" +%d"}, {5140, u" +%d"}, {5141, u" (all)"}, {5142, u" (all)"}, {5143, u"T:"}});
  InstallMonitor();
  settings_.Set(8201, 1);
  settings_.Set(1321, 1);
  std::vector<std::vector<uint8_t>> entries;
  for (char16_t i : {u'0', u'1', u'2'}) {
    const std::u16string number = std::u16string(u"01") + i, name = std::u16string(u"Office ") + i;
    // Each entry has its number at offset 2 and its name at 262. The numbers end in the entry's
    // index, so the announced text tells which entry was used.
    entries.push_back(JclFaxEntry().U16(0, 1).Text(2, number).Text(262, name).bytes);
  }
  pdev_.fax.destinations = JclFaxList(entries);
  pdev_.fax.faxJob = 1;
  pdev_.fax.faxDestinationCount = 3;
  const struct {
    int32_t separate;
    uint32_t index;
    const char* name;
    // With separate jobs, index 2 announces the third entry alone. As one job, the first entry
    // stands for all three: its name gets " +2" for the others and its number gets " (all)".
    const char* number;
  } cases[] = {{1, 2, "Office 2", "T:012"}, {0, 0, "Office 0 +2", "T:010 (all)"}};
  for (const auto& c : cases) {
    pdev_.fax.faxSeparateJobs = c.separate;
    ASSERT_NE("error", Header(c.index));
    const std::vector<uint8_t> r = Announced();
    ASSERT_EQ(600u + 812u, r.size());
    EXPECT_EQ(1u, CmdU32(r, 600 + 4)) << "a fax job";
    EXPECT_EQ(c.name, Field(r, 600 + 596, 32));
    EXPECT_EQ(c.number, Field(r, 600 + 628, 32));
    EXPECT_EQ(0, job_ReleaseJobIdentity(&pdev_));
  }
}

// A header that cannot be built announces nothing that stays: the
// registration made for it is given up without its completion.
TEST_F(BuiltHeader, AFailedHeaderGivesItsAnnouncementUp) {
  InstallMonitor();
  // Clearing removes setting 1320 as well, so the settings the announcement needs are put back
  // afterwards and 1320 is not. The job is announced before the command that fails is reached,
  // which is the situation under test.
  settings_.clear();  // economy mode's condition now cannot be read
  settings_.Set(8201, 1);
  settings_.Set(1321, 1);
  settings_.Set(334, 3);
  settings_.text(435, u"1");
  const int before = Completions();
  EXPECT_EQ("error", Header());
  EXPECT_TRUE(qrd_.Calls("QR_SendJobHeader").empty());
  EXPECT_EQ(baseline_, ctx()->liveBlocks);
  EXPECT_FALSE(Announced().empty()) << "the job was announced";
  EXPECT_EQ(nullptr, pdev_.jobIdentity);
  EXPECT_EQ(before, Completions()) << "and never reported complete";
  EXPECT_FALSE(DMN_IsBound());
  // With the condition readable again the same device builds a header, so the failure left nothing
  // behind that blocks the next job.
  settings_.Set(1320, 1);
  EXPECT_TRUE(HasLine(Header(), "@PJL SET ECONOMODE=ON"));
}

TEST_F(BuiltHeader, ARegistrationLeftByAnEarlierJobIsGivenUp) {
  InstallMonitor();
  settings_.Set(8201, 1);
  settings_.Set(1321, 1);
  settings_.Set(334, 3);
  settings_.text(435, u"1");
  ASSERT_NE("error", Header());
  ASSERT_NE(nullptr, pdev_.jobIdentity);
  const int before = Completions();
  // The second header is built while the first registration is still held. It must let that one go
  // without completing it; otherwise the count below would rise by 2 or the client would stay
  // bound.
  ASSERT_NE("error", Header());
  ASSERT_NE(nullptr, pdev_.jobIdentity);
  EXPECT_EQ(0, job_ReleaseJobIdentity(&pdev_));
  EXPECT_EQ(before + 1, Completions()) << "only the job of the last header completes";
  EXPECT_FALSE(DMN_IsBound()) << "the earlier registration was let go too";
}

TEST_F(BuiltHeader, PaperOfTheFirstPage) {
  const struct {
    uint16_t pagePaper;
    int32_t jobPaper;
    uint16_t expected;
  } cases[] = {{9, 11, 9}, {267, 263, 263}, {267, 9, 9}};
  for (const auto& c : cases) {
    pdev_.layout.paper.paperCode = c.pagePaper;
    settings_.Set(8, c.jobPaper);
    EXPECT_EQ(c.expected, job_HeaderPaperCode(&pdev_)) << c.pagePaper << " " << c.jobPaper;
  }
  EXPECT_EQ(0, job_HeaderPaperCode(nullptr));
}

}  // namespace
