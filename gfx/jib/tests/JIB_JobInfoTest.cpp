// The job-information lines read back line by line: the keys a job's
// settings give, the page items, and the block delivered in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/pdev/PDEV_Record.h"

namespace {

// Spelled out again rather than shared with the writer, so a change to the prefix there fails
// these tests.
const std::string kPrefix = "@PJL COMMENT QZJOBINFO ";

// Gives each test a zeroed context describing one single-sided A4 colour page. The helpers build
// on each other: Block joins the pieces, Lines splits them and strips the prefix, and Keys and
// PageLines filter the result. Each of them drives the writer through a whole block, so the next
// helper call starts again at the first key.
class JobInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    pdev_.reset(new GFXPDEV);
    // Must come before jib_Reset, which creates a state only when the jobInfo pointer is null.
    std::memset(pdev_.get(), 0, sizeof(GFXPDEV));
    ASSERT_EQ(0, jib_Reset(pdev()));
    JOBSETTINGS& j = pdev()->job;
    j.devmodeVersion = 0x3010203;
    j.copies = 1;
    j.colorMode = 2;
    j.duplex = 1;
    pdev()->layout.paper.width = 2100;
    pdev()->layout.paper.length = 2970;
    pdev()->layout.pagesPerSheet = 1;
    pdev()->seq.pageTray = 1;
    pdev()->seq.logicalPageCount = 1;
    pdev()->doc.sheetCount = 1;
    // Any nonzero value will do to keep the page from being reported as EMPTY; 2 also lets the
    // automatic colour mode choose COLOR.
    pdev()->doc.colorAnalysis = 2;
  }
  // Also runs after tests that destroyed the state themselves, where it finds a null pointer and
  // returns.
  void TearDown() override { jib_Destroy(pdev()); }
  GFXPDEV* pdev() { return pdev_.get(); }

  // The whole block in calls of the writer; every piece is checked.
  std::string Block(std::vector<std::string>* pieces = nullptr) {
    std::string all;
    // The bound turns a writer that never reports completion into a failure instead of a hang.
    for (int guard = 0; guard < 1000; ++guard) {
      char buffer[kJibWriteLimit];
      // Neither 0 nor 1, so a call that leaves the flag untouched is noticed.
      int more = -7;
      const int n = jib_WriteBlock(pdev(), buffer, &more);
      EXPECT_GE(n, 0);
      if (n < 0) break;
      EXPECT_LE(static_cast<size_t>(n), kJibWriteLimit);
      if (n > 0) {
        EXPECT_EQ('\n', buffer[n - 1]) << "a piece ends on a whole line";
      }
      all.append(buffer, static_cast<size_t>(n));
      if (pieces != nullptr) pieces->emplace_back(buffer, static_cast<size_t>(n));
      if (more == 0) return all;
      EXPECT_EQ(1, more);
      EXPECT_GT(n, 0) << "a call that reports more has written something";
    }
    ADD_FAILURE() << "the block never completed";
    return all;
  }
  // Key texts in block order, prefix checked and removed.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    std::istringstream in(Block());
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_EQ(0u, line.rfind(kPrefix, 0)) << line;
      // The expectation above does not stop the test, and substr throws when the start lies past
      // the end, so a line shorter than the prefix is cut to an empty string.
      out.push_back(line.substr(std::min(line.size(), kPrefix.size())));
    }
    return out;
  }
  // Keeps the lines with an equals sign, except the page records, whose shared name would
  // overwrite each other. Reading a missing key with [] yields an empty string, so tests for an
  // absent line use count().
  std::map<std::string, std::string> Keys() {
    std::map<std::string, std::string> keys;
    for (const std::string& l : Lines()) {
      const size_t eq = l.find('=');
      if (eq != std::string::npos && l.compare(0, eq, "PAGEINFO") != 0) keys[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return keys;
  }
  std::vector<std::string> PageLines() {
    std::vector<std::string> out;
    for (const std::string& l : Lines()) {
      // Including the equals sign keeps PAGEINFOBEGIN and PAGEINFOEND out; 9 is the length of the
      // text being removed.
      if (l.rfind("PAGEINFO=", 0) == 0) out.push_back(l.substr(9));
    }
    return out;
  }
  std::unique_ptr<GFXPDEV> pdev_;
};

// Pins the full order of the lines, which follows the key numbers. COLORS[0] appears because the
// page is colour while colorScan is off.
TEST_F(JobInfo, OneColourA4PageFromTrayOneGivesTheWholeBlock) {
  ASSERT_EQ(0, jib_AddPageInfo(pdev(), 0));
  jib_SetJobKeys(pdev());
  const char* keys[] = {"VERSION=1.1.0", "BEGIN", "PDLTYPE=PDL[QRVM]:VERSION[1.2.3]", "JOBTYPE=PRINT",
                        "STOREDJOBTYPE=IMMEDIATE", "JOBCOPIES=1", "PAGECOPIES=1", "DUPLEXTYPE=SIMPLEX", "NUP=1",
                        "POSTER=1", "BOOKLETTYPE=TYPE[NOBOOKLET]", "PAGEORDER=1TON", "SLIPSHEET=NOSLIPSHEET",
                        "TONERSAVE=OFF", "PHYSICALPAGES=1", "LOGICALPAGES=1", "ESTIMATEDSHEETS=1", "PAGEINFOBEGIN",
                        "PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[1]:DUPLEX[SIMPLEX]", "PAGEINFOEND",
                        "END"};
  std::string expected;
  for (const char* k : keys) expected += kPrefix + k + "\n";
  EXPECT_EQ(expected, Block());
  // Written again from the start on the next request (measure, then write).
  EXPECT_EQ(expected, Block());
}

// With 3 copies, the count lands in one key or in neither. The last row has collate off, so only
// the stored type moves the count to JOBCOPIES.
TEST_F(JobInfo, CopiesFollowWhoCollates) {
  struct Case {
    int driverCollate, collate, storedJobType;
    const char *jobCopies, *pageCopies;
  } cases[] = {
      {0, 1, 0, "3", "1"},  // the printer collates
      {0, 0, 0, "1", "3"},  // uncollated
      {1, 1, 0, "1", "1"},  // the driver makes the copies
      {0, 0, 2, "3", "1"},  // proof jobs are sets
  };
  for (const Case& c : cases) {
    pdev()->job.copies = 3;
    pdev()->job.driverCollate = c.driverCollate;
    pdev()->job.collate = c.collate;
    pdev()->job.storedJobType = c.storedJobType;
    jib_SetJobKeys(pdev());
    auto keys = Keys();
    EXPECT_EQ(c.jobCopies, keys["JOBCOPIES"]) << c.driverCollate << c.collate;
    EXPECT_EQ(c.pageCopies, keys["PAGECOPIES"]) << c.driverCollate << c.collate;
  }
}

TEST_F(JobInfo, BlankPageIsEmptyAndNotCountedAndNoPagesMeansNoPageLines) {
  jib_SetJobKeys(pdev());
  auto keys = Keys();
  EXPECT_EQ(0u, keys.count("PHYSICALPAGES"));
  for (const std::string& l : Lines()) EXPECT_EQ(std::string::npos, l.find("PAGEINFO")) << l;

  ASSERT_EQ(0, jib_AddPageInfo(pdev(), 0));
  // Changed only after the first page was added: that record keeps the mode it was given, so the
  // count of physical pages is 1 while two page lines are written.
  pdev()->doc.colorAnalysis = 0;
  ASSERT_EQ(0, jib_AddPageInfo(pdev(), 0));
  EXPECT_EQ("1", Keys()["PHYSICALPAGES"]);
  const auto pages = PageLines();
  ASSERT_EQ(2u, pages.size());
  EXPECT_EQ("SIZE[210.0X297.0]:MODE[EMPTY]:INTRAY[1]:DUPLEX[SIMPLEX]", pages[1]);
}

// The rows cover, in turn, a forced monochrome page with swapped sides, a user-defined size with
// its star, a monochrome verdict from the analysis, one from the page colour together with an
// unlisted tray, and a colour scan that counted 5 colours.
TEST_F(JobInfo, PageItemsFollowColourTrayAndSize) {
  struct Case {
    int32_t colorMode, colorScan, analysis, pageColor, tray, user;
    uint16_t w, l;
    int32_t colours;
    const char* line;
  } cases[] = {
      {1, 0, 2, 2, 3, 0, 2970, 2100, 0, "SIZE[210.0X297.0]:MODE[MONOCHROME]:INTRAY[2]:DUPLEX[SIMPLEX]"},
      {0, 0, 2, 2, 7, 1, 1005, 1483, 0, "SIZE[*100.5X148.3]:MODE[COLOR]:COLORS[0]:INTRAY[0]:DUPLEX[SIMPLEX]"},
      {0, 0, 1, 2, 265, 0, 2100, 2970, 0, "SIZE[210.0X297.0]:MODE[MONOCHROME]:INTRAY[201]:DUPLEX[SIMPLEX]"},
      {0, 0, 2, 1, 999, 0, 2100, 2970, 0, "SIZE[210.0X297.0]:MODE[MONOCHROME]:INTRAY[32768]:DUPLEX[SIMPLEX]"},
      {0, 1, 2, 2, 262, 0, 2100, 2970, 5, "SIZE[210.0X297.0]:MODE[COLOR]:COLORS[5]:INTRAY[4]:DUPLEX[SIMPLEX]"},
  };
  for (const Case& c : cases) {
    // A new state per row empties the page list, so exactly one page line is expected. The colour
    // count has to be set after the reset, because it lives in that state.
    jib_Destroy(pdev());
    ASSERT_EQ(0, jib_Reset(pdev()));
    pdev()->layout.paper.width = c.w;
    pdev()->layout.paper.length = c.l;
    pdev()->seq.pageTray = c.tray;
    jib_Get(pdev())->feed.colorCount = c.colours;
    pdev()->job.colorMode = c.colorMode;
    pdev()->job.colorScan = c.colorScan;
    pdev()->doc.colorAnalysis = static_cast<uint32_t>(c.analysis);
    pdev()->doc.pageColor = static_cast<uint32_t>(c.pageColor);
    ASSERT_EQ(0, jib_AddPageInfo(pdev(), c.user));
    const auto pages = PageLines();
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(c.line, pages[0]);
  }
}

TEST_F(JobInfo, BookletIsTumbleAndPosterMultipliesSheets) {
  pdev()->job.booklet = 1;
  pdev()->job.bookletDivision = 1;
  pdev()->job.bookletSheetsPerSubset = 5;
  pdev()->job.copies = 2;
  pdev()->seq.sideCount = 9;
  // On its own this binding would give DUPLEX, so reading TUMBLE below shows that the booklet
  // setting takes precedence.
  pdev()->layout.binding = 2;
  ASSERT_EQ(0, jib_AddPageInfo(pdev(), 0));
  jib_SetJobKeys(pdev());
  auto keys = Keys();
  EXPECT_EQ("TUMBLE", keys["DUPLEXTYPE"]);
  EXPECT_EQ("TYPE[AUTODIVIDE]:THRESHOLD[5]", keys["BOOKLETTYPE"]);
  EXPECT_EQ("6", keys["ESTIMATEDSHEETS"]);  // (9 + 3) / 4 x 2
  EXPECT_NE(std::string::npos, PageLines()[0].find("DUPLEX[TUMBLE]"));

  pdev()->job.bookletSheetsPerSubset = 0;
  jib_SetJobKeys(pdev());
  EXPECT_EQ(0u, Keys().count("BOOKLETTYPE")) << "a division without a threshold has no line";

  pdev()->job.booklet = 0;
  pdev()->job.copies = 1;
  pdev()->doc.sheetCount = 3;
  // With the booklet off, binding 1 leads to TUMBLE by itself.
  pdev()->layout.binding = 1;
  jib_SetJobKeys(pdev());
  EXPECT_EQ("3", Keys()["ESTIMATEDSHEETS"]);
  EXPECT_EQ("TUMBLE", Keys()["DUPLEXTYPE"]);
  pdev()->job.poster = 1;
  // Four tiles for each of 3 sheets in one copy make the 12 sheets expected below.
  pdev()->job.posterColumns = pdev()->job.posterRows = 2;
  jib_SetJobKeys(pdev());
  keys = Keys();
  EXPECT_EQ("4", keys["POSTER"]);
  EXPECT_EQ("12", keys["ESTIMATEDSHEETS"]);
}

// In the second row the cover sheet raises 1 sheet to 2. The third row has the same cover but is
// send-only, so the job counts as PRINT with 1 sheet, while the stored type still becomes DELAY.
TEST_F(JobInfo, JobAndStoredTypes) {
  struct Case {
    int32_t formReg, faxJob, sendOnly, opt1800, stored, cover;
    const char *jobType, *storedType, *sheets;
  } cases[] = {
      {1, 0, 0, 0, 0, 0, "FORMREGISTRATION", "IMMEDIATE", "0"},
      {0, 1, 0, 0, 0, 1, "DIRECTFAX", "IMMEDIATE", "2"},
      {0, 1, 1, 1, 0, 1, "PRINT", "DELAY", "1"},
      {0, 0, 0, 0, 4, 0, "DIRECTFAX", "IMMEDIATE", "1"},
      {0, 0, 0, 0, 3, 0, "PRINT", "PERSONALBOX", "1"},
      {0, 0, 0, 0, 1, 0, "PRINT", "SECURITY", "1"},
  };
  for (const Case& c : cases) {
    pdev()->job.formRegistration = c.formReg;
    pdev()->fax.faxJob = static_cast<uint32_t>(c.faxJob);
    pdev()->fax.faxSendOnly = c.sendOnly;
    pdev()->fax.faxOption1800 = c.opt1800;
    pdev()->fax.faxCoverSheet = c.cover;
    pdev()->job.storedJobType = c.stored;
    jib_SetJobKeys(pdev());
    auto keys = Keys();
    EXPECT_EQ(c.jobType, keys["JOBTYPE"]);
    EXPECT_EQ(c.storedType, keys["STOREDJOBTYPE"]);
    EXPECT_EQ(c.sheets, keys["ESTIMATEDSHEETS"]);
  }
}

TEST_F(JobInfo, FortyPagesInPiecesMatchTheWholeBlock) {
  // Alternating the user-defined flag varies the line length. A page line takes 98 bytes with its
  // line end, or 99 with the star, so five fit into one call of 513 bytes and 40 pages need at
  // least eight calls.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(0, jib_AddPageInfo(pdev(), i % 2));
  jib_SetJobKeys(pdev());
  std::vector<std::string> pieces;
  const std::string block = Block(&pieces);
  EXPECT_GT(pieces.size(), 2u);
  // An independent one-shot form: the lines as the reader sees them.
  std::string joined;
  for (const std::string& l : Lines()) joined += kPrefix + l + "\n";
  EXPECT_EQ(joined, block);
  EXPECT_EQ(40u, PageLines().size());
  EXPECT_EQ("40", Keys()["PHYSICALPAGES"]);
}

// Reading the page lines completes a block, which rewinds the cursor; the next block then counts
// both records, not just the new one.
TEST_F(JobInfo, PagesAddedAfterATrailerAppearInTheNext) {
  ASSERT_EQ(0, jib_AddPageInfo(pdev(), 0));
  EXPECT_EQ(1u, PageLines().size());
  ASSERT_EQ(0, jib_AddPageInfo(pdev(), 0));
  EXPECT_EQ(2u, PageLines().size());
  EXPECT_EQ("2", Keys()["PHYSICALPAGES"]);
}

TEST_F(JobInfo, FormRegistrationKeepsOnlyTheFirstPage) {
  pdev()->job.formRegistration = 1;
  // The calls for the second and third page return 0 as well, although nothing is stored.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, jib_AddPageInfo(pdev(), 0));
  EXPECT_EQ(1u, jib_Get(pdev())->recordCount);
}

TEST_F(JobInfo, ListGrowsPastAChunkAndKeepsItsRecords) {
  for (uint32_t i = 0; i < kJibChunkRecords + 5; ++i) {
    // Tray code 7 is reported as 0 and code 1 as 1, which marks the first record. Finding 0 there
    // at the end shows that it survived the copies made while its chunk grew.
    pdev()->seq.pageTray = i == 0 ? 7 : 1;
    ASSERT_EQ(0, jib_AddPageInfo(pdev(), 0));
  }
  const JOBINFO* info = jib_Get(pdev());
  ASSERT_EQ(kJibChunkRecords + 5, info->recordCount);
  // The first chunk is full at 1600 records and the other 5 are in the second, so the last valid
  // index is 1604.
  EXPECT_EQ(2u, info->chunkCount);
  ASSERT_NE(nullptr, jib_PageAt(info, 0));
  EXPECT_EQ(0, jib_PageAt(info, 0)->tray);
  ASSERT_NE(nullptr, jib_PageAt(info, kJibChunkRecords + 4));
  EXPECT_EQ(1, jib_PageAt(info, kJibChunkRecords + 4)->tray);
  EXPECT_EQ(nullptr, jib_PageAt(info, kJibChunkRecords + 5));
}

TEST_F(JobInfo, MissingStateBufferOrFlagIsRefused) {
  char buffer[kJibWriteLimit];
  int more = 0;
  EXPECT_EQ(-1, jib_WriteBlock(pdev(), nullptr, &more));
  EXPECT_EQ(-1, jib_WriteBlock(pdev(), buffer, nullptr));
  // From here the context exists but has no state, which has to be refused just like the null
  // context further down.
  jib_Destroy(pdev());
  EXPECT_EQ(-1, jib_WriteBlock(pdev(), buffer, &more));
  EXPECT_EQ(-1, jib_AddPageInfo(pdev(), 0));
  jib_SetJobKeys(pdev());  // nothing to set, no crash
  EXPECT_EQ(-1, jib_WriteBlock(nullptr, buffer, &more));
  EXPECT_EQ(513u, jib_GetWriteLimit());
}

}  // namespace
