// The job and page controller over a real library state: page geometry,
// the axis, the colour preparation and the output channels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>

#include "Library/Decomposer/Imager/IMG_CommandProcessor.h"
#include "Library/Decomposer/Imager/IMG_Page.h"
#include "rast/controller/DCP_Controller.h"
#include "rast/qr/QR_Api.h"
#include "rast/qr/tests/QR_TestBlocks.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

using qrtest::Blocks;
using qrtest::Page;
using qrtest::TempDir;

// Runs a real renderer handle against temporary directories and lets the tests look inside the
// controller's job record and the Imager's matrix. A test spoils or adjusts the blocks from
// MakeBlocks, passes them to Start, then drives pages through the QR_ calls; h_ is the one piece
// of state that carries ownership between Start, the test body and TearDown.
class ControllerJob : public ::testing::Test {
 protected:
  void SetUp() override { jobPath_ = out_.path() + "/job.prn"; }
  // A test that stops at a failed ASSERT, or that never ends its job, still has its handle
  // released here.
  void TearDown() override {
    if (h_ != nullptr) QR_ErrorFinalize(h_);
  }
  Blocks MakeBlocks() { return Blocks(scratch_.path(), jobPath_, ENGRES_PATH); }
  // May be called repeatedly in one test, since the previous handle is released first. A null
  // result means one of two things: QR_Initialize failed and h_ is null too, or QR_StartJob failed
  // and h_ still holds the handle, which the next Start or TearDown releases.
  QR_Handle* Start(const Blocks& b) {
    if (h_ != nullptr) QR_ErrorFinalize(h_);
    h_ = QR_Initialize(&b.params, &b.channel, &b.sink, &b.colour, &b.debug, &b.resources);
    if (h_ != nullptr && QR_StartJob(h_, 0) != 0) return nullptr;
    return h_;
  }
  DCP_Job* job() { return h_->controllerJob; }
  // Gives the current page's transformation, so it is read after QR_StartPage and QR_SetAxis have
  // done their work.
  const IMG_Matrix& Ctm() { return h_->imagerJob->processor->page->graphicsContext.ctm; }

  TempDir scratch_;
  TempDir out_;
  std::string jobPath_;
  // Owned by the fixture. A test that finalizes the handle itself must set this to null
  // afterwards, or TearDown would finalize it a second time.
  QR_Handle* h_ = nullptr;
};

// The device width is rounded up to a multiple that depends on band type and format: 4961 becomes
// 621 * 8 = 4968, while 5000 becomes 79 * 64 = 5056 or 157 * 32 = 5024. When the rounded width
// exceeds the maximum, the excess also comes off the extent: 4968 - 4000 = 968, which leaves 4961
// - 968 = 3993. A turned page rounds the caller's height, because that side lies across the
// device, yet its extents stay in the caller's order.
TEST_F(ControllerJob, PageGeometryFollowsBandTypeOrientationAndLimits) {
  struct Case {
    const char* what;
    uint16_t width, height, orientation, turn;
    int32_t bandType, format;
    uint16_t maxWidth, maxHeight;
    int start;
    uint16_t pageWidth, pageHeight, pageOrientation;
    float extentX, extentY;  // unrotated
  } cases[] = {
      {"band 8 rounds to 8", 4961, 7016, 1, 0, 8, 0x6200, 6000, 7100, 0, 4968, 7016, 1, 4961, 7016},
      {"band 1 rounds to 64", 5000, 7016, 1, 0, 1, 0x6200, 6000, 7100, 0, 5056, 7016, 1, 5000,
       7016},
      {"band 1 of format 0x6201 rounds to 32", 5000, 7016, 1, 0, 1, 0x6201, 6000, 7100, 0, 5024,
       7016, 1, 5000, 7016},
      {"band 1 of format 10 rounds to 32", 5000, 7016, 1, 0, 1, 10, 6000, 7100, 0, 5024, 7016, 1,
       5000, 7016},
      {"a turned page rounds its height", 7016, 4961, 2, 0, 8, 0x6200, 6000, 7100, 0, 4968, 7016, 2,
       7016, 4961},
      {"width cut to the maximum", 4961, 7016, 1, 0, 8, 0x6200, 4000, 7100, 0, 4000, 7016, 1,
       4961 - 968, 7016},
      {"height cut to the maximum", 4961, 7016, 1, 0, 8, 0x6200, 6000, 7000, 0, 4968, 7000, 1, 4961,
       7000},
      {"a further quarter turn from 4 gives 1", 4961, 7016, 4, 1, 8, 0x6200, 6000, 7100, 0, 4968,
       7016, 1, 4961, 7016},
      {"format 10 refuses orientation 5", 4961, 7016, 5, 0, 8, 10, 6000, 7100, -1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Blocks b = MakeBlocks();
    b.params.maxPageWidth = c.maxWidth;
    b.params.maxPageHeight = c.maxHeight;
    ASSERT_NE(nullptr, Start(b)) << c.what;
    // The geometry reads only these; the sink's own checks do not matter here.
    job()->bandTypeB = c.bandType;
    // Overwritten only after Start, so the job is created with the sink settings of the blocks and
    // just the page start sees the case's values.
    job()->formatCode2 = c.format;
    Page page(c.width, c.height, c.orientation);
    page.output.bytes[QR_PO_TURN] = static_cast<uint8_t>(c.turn);
    const int r = QR_StartPage(h_, &page.record, nullptr, &page.output);
    // The result is compared only for the refused case; the others go on to the geometry whatever
    // the page start returned.
    if (c.start != 0) {
      EXPECT_EQ(c.start, r) << c.what;
      continue;
    }
    EXPECT_EQ(c.pageWidth, job()->pageWidth) << c.what;
    EXPECT_EQ(c.pageHeight, job()->pageHeight) << c.what;
    EXPECT_EQ(c.pageOrientation, job()->orientation) << c.what;
    EXPECT_FLOAT_EQ(c.extentX, job()->pageExtent[0]) << c.what;
    EXPECT_FLOAT_EQ(c.extentY, job()->pageExtent[1]) << c.what;
  }
}

// Mode 2 swaps orientations 1 and 3 and leaves 2 alone; mode 3 swaps 2 and 4 and leaves 1 alone;
// mode 1 changes nothing. The page start's result is not checked, only the orientation it stored.
TEST_F(ControllerJob, BackPagesOfFormatTenTurnHalfRoundByTheTurnMode) {
  struct Case {
    uint16_t mode, orientation, expected;
  } cases[] = {{2, 1, 3}, {2, 3, 1}, {2, 2, 2}, {3, 2, 4}, {3, 4, 2}, {3, 1, 1}, {1, 1, 1}};
  for (const Case& c : cases) {
    Blocks b = MakeBlocks();
    b.params.backPageTurnMode = c.mode;
    ASSERT_NE(nullptr, Start(b));
    job()->formatCode2 = 10;
    Page page(800, 600, c.orientation);
    page.output.bytes[QR_PO_BACK_PAGE] = 2;
    QR_StartPage(h_, &page.record, nullptr, &page.output);
    EXPECT_EQ(c.expected, job()->orientation) << c.mode << " " << c.orientation;
  }
}

TEST_F(ControllerJob, AxisIsScaledByTheResolutionsAndTurnedWithThePage) {
  struct Case {
    const char* what;
    uint16_t inputResolution, orientation;
    float in[6];
    float out[6];
  } cases[] = {
      {"equal resolutions leave it", 600, 1, {2, 0, 0, 3, 10, 20}, {2, 0, 0, 3, 10, 20}},
      {"600 over 300 doubles it", 300, 1, {2, 0, 0, 3, 10, 20}, {4, 0, 0, 6, 20, 40}},
      // 800 x 600 pixels: (X, Y) becomes (799 - X, 599 - Y).
      {"half turn", 600, 3, {1, 0, 0, 1, 10, 20}, {-1, 0, 0, -1, 789, 579}},
      // A turned page of 600 x 800 in the caller's axes lies 800 x 600 on
      // the device: (X, Y) becomes (799 - Y, X), or (Y, 599 - X).
      {"quarter turn", 600, 2, {1, 0, 0, 1, 10, 20}, {0, 1, -1, 0, 779, 10}},
      {"three-quarter turn", 600, 4, {1, 0, 0, 1, 10, 20}, {0, -1, 1, 0, 20, 589}},
  };
  for (const Case& c : cases) {
    Blocks b = MakeBlocks();
    b.params.inputResolutionX = b.params.inputResolutionY = c.inputResolution;
    b.params.imageResolutionX = b.params.imageResolutionY = c.inputResolution;
    ASSERT_NE(nullptr, Start(b)) << c.what;
    const bool turned = c.orientation == 2 || c.orientation == 4;
    // The sides are swapped for the quarter turns so that the device page is 800 x 600 in every
    // case and the expected offsets all count from 799 and 599.
    Page page(turned ? 600 : 800, turned ? 800 : 600, c.orientation);
    ASSERT_EQ(0, QR_StartPage(h_, &page.record, nullptr, &page.output)) << c.what;
    ASSERT_EQ(0, QR_SetAxis(h_, c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5])) << c.what;
    const IMG_Matrix& m = Ctm();
    const float got[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(c.out[i], got[i]) << c.what << " term " << i;
  }
}

// Selection 1 takes configuration A, 2 takes B, and 0 lets the flag decide, with 1 meaning A. Page
// kind 1 goes with A and 2 with B. Under A, description 0 gives mode 4 for band type 1 and mode 5
// for band type 8; under B, 4 and 3 give mode 3 and 2 gives mode 1. Description 1 under A and 5
// under B are refused.
TEST(ControllerColour, PreparationFollowsTheConfigurationsDescription) {
  struct Case {
    int32_t selection, flag, colourA, colourB, bandTypeA;
    int result;
    uint16_t mode;
    uint32_t pageKind;
  } cases[] = {
      {0, 0, 1, 4, 8, 0, 3, 2},  {0, 0, 1, 3, 8, 0, 3, 2},  {0, 0, 1, 2, 8, 0, 1, 2},
      {0, 1, 0, 4, 1, 0, 4, 1},  {1, 0, 0, 4, 8, 0, 5, 1},  {2, 1, 0, 4, 8, 0, 3, 2},
      {0, 1, 1, 4, 8, -1, 0, 0}, {0, 0, 0, 5, 8, -1, 0, 0},
  };
  for (const Case& c : cases) {
    // A zeroed record with these five fields set is enough here; no services or pipeline are
    // needed.
    DCP_Job job{};
    job.configSelection = c.selection;
    job.configFlag = c.flag;
    job.configA.colour[0] = c.colourA;
    job.configB.colour[0] = c.colourB;
    job.bandTypeA = c.bandTypeA;
    QR_ColorParams in{};
    in.control = sizeof in;
    // All low eight bits are set so that the loss of a single bit shows: 0xFF without bit 1 is
    // 0xFD.
    for (uint32_t& f : in.flags) f = 0xFF;
    const QR_ColorParams copy = in;
    QR_ColorParams out{};
    EXPECT_EQ(c.result, DCP_MakeColorParameter(&in, &out, &job)) << c.colourA << " " << c.colourB;
    EXPECT_EQ(0, std::memcmp(&in, &copy, sizeof in)) << "the caller's block is not written";
    // Checked before the refused cases are skipped, so these two fields must be written even when
    // the result is -1.
    EXPECT_EQ(0u, out.control);
    EXPECT_EQ(1, out.one);
    if (c.result != 0) continue;
    EXPECT_EQ(c.mode, out.outputMode);
    EXPECT_EQ(c.pageKind, job.pageKind);
    for (uint32_t f : out.flags) EXPECT_EQ(0xFDu, f) << "bit 1 cleared";
  }
}

TEST(ControllerSinks, FileSpecificationKeepsFourChannelsAndTagTwo) {
  ES_SinkSpec file;
  DCP_InitFileSinkSpec(&file);
  EXPECT_EQ(ES_FORMAT_ALLA_PAGE, file.formatCode);
  EXPECT_EQ(ES_CODEC_ALLA, file.codecId);
  for (const ES_PageModeSet& s : {file.setA, file.setB}) {
    EXPECT_EQ(8, s.depth);
    EXPECT_EQ(8, s.tagWord);
    EXPECT_EQ(ES_COLOR_KCMY, s.format[0]);
    EXPECT_EQ(4, s.format[1]);
  }
  // The pipeline gets the job record through the direct specification, so the file specification
  // carries none.
  EXPECT_EQ(nullptr, file.job);
}

TEST_F(ControllerJob, EmptyTrailerWritesNothing) {
  ASSERT_NE(nullptr, Start(MakeBlocks()));
  ASSERT_EQ(0, QR_SendJobTrailer(h_, qrtest::AsBlock(qrtest::ByteBlock("x"))));
  // The second trailer replaces the kept "x" with nothing. Were the first still held, DCP_EndJob
  // would write it after the end of the job and the parse below would fail.
  ASSERT_EQ(0, QR_SendJobTrailer(h_, qrtest::AsBlock(qrtest::ByteBlock(""))));
  Page page(800, 600, 1, 20);
  ASSERT_EQ(0, QR_StartPage(h_, &page.record, nullptr, &page.output));
  ASSERT_EQ(0, QR_ShowPage(h_));
  ASSERT_EQ(0, QR_EndPage(h_, 0));
  ASSERT_EQ(0, QR_EndJob(h_));
  ASSERT_EQ(0, QR_Finalize(h_));
  h_ = nullptr;
  const jobview::Job parsed = jobview::ParseJobStream(qrtest::ReadFile(jobPath_));
  EXPECT_TRUE(parsed.ok) << parsed.error << ": nothing follows the end of the job";
}

TEST_F(ControllerJob, SpoolWriterLibraryCarriesTheJob) {
  const int fd = ::open(jobPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  Blocks b = MakeBlocks();
  // With the file path empty, the library path is the only destination left in the channel.
  qrtest::SetPath(b.channel.filePath, "");
  qrtest::SetPath(b.channel.libraryPath, SPOOL_DOUBLE_PATH);
  b.channel.handle = static_cast<uint32_t>(fd);
  ASSERT_NE(nullptr, Start(b));
  EXPECT_EQ(1, job()->libraryOutput);
  // The caller's descriptor becomes the job's output handle, so the library's writes land in the
  // file opened above.
  EXPECT_EQ(fd, job()->location[0]);
  Page page(800, 600);
  ASSERT_EQ(0, QR_StartPage(h_, &page.record, nullptr, &page.output));
  ASSERT_EQ(0, QR_ShowPage(h_));
  ASSERT_EQ(0, QR_EndPage(h_, 0));
  ASSERT_EQ(0, QR_EndJob(h_));
  ASSERT_EQ(0, QR_Finalize(h_));
  h_ = nullptr;
  ::close(fd);
  const jobview::Job parsed = jobview::ParseJobStream(qrtest::ReadFile(jobPath_));
  EXPECT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(1u, parsed.pages.size());
}

// A page the printer sink cannot send fails at its end, after the lines
// are in: the failure reaches the caller of QR_ShowPage, and the job goes
// on to its end.  A budget id the resource library has no number for reads
// as no room at all, so every page that could be recompressed fails.
TEST_F(ControllerJob, PageTheSinkCannotSendFailsTheShowPage) {
  Blocks b = MakeBlocks();
  b.sink.paperCode = 0x10000;
  ASSERT_NE(nullptr, Start(b));
  Page page(800, 600);
  ASSERT_EQ(0, QR_StartPage(h_, &page.record, nullptr, &page.output));
  EXPECT_EQ(-1, QR_ShowPage(h_));
  // The failed page leaves the job usable: page end, job end and finalizing all still succeed.
  EXPECT_EQ(0, QR_EndPage(h_, 0));
  EXPECT_EQ(0, QR_EndJob(h_));
  ASSERT_EQ(0, QR_Finalize(h_));
  h_ = nullptr;
  const std::vector<uint8_t> bytes = qrtest::ReadFile(jobPath_);
  // Must stop the test on a short file, since size() - 2 would wrap round and index far outside
  // the vector.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(0x51, bytes[bytes.size() - 2]) << "no page data follows the failed page's set-up";
  EXPECT_EQ(0x42, bytes.back());
}

// An empty file path makes the job wait for a channel at each page, so it starts with no output
// handle (-1). A page start is then refused both for a channel whose paths are empty and for no
// channel at all.
TEST_F(ControllerJob, PerPageOutputNeedsAPagePath) {
  Blocks b = MakeBlocks();
  qrtest::SetPath(b.channel.filePath, "");
  ASSERT_NE(nullptr, Start(b));
  EXPECT_EQ(1, job()->perPageOutput);
  EXPECT_EQ(-1, job()->location[0]);
  QR_OutputChannel pageChannel{};
  pageChannel.size = sizeof pageChannel;
  Page page(800, 600);
  EXPECT_EQ(-1, QR_StartPage(h_, &page.record, &pageChannel, &page.output));
  EXPECT_EQ(-1, QR_StartPage(h_, &page.record, nullptr, &page.output));
}

TEST_F(ControllerJob, OutputFileKeepsOrSeeksAsTheChannelSays) {
  {
    std::FILE* f = std::fopen(jobPath_.c_str(), "wb");
    std::fputs("0123456789", f);
    std::fclose(f);
  }
  Blocks b = MakeBlocks();
  // Keeping the content prevents truncation on opening. Writing then starts at offset 4, so "ab"
  // replaces "45" and the digits on both sides survive.
  b.channel.keepContent = 1;
  b.channel.seekOffset = 4;
  b.channel.seekOrigin = SEEK_SET;
  ASSERT_NE(nullptr, Start(b));
  ASSERT_EQ(0, QR_SendJobHeader(h_, qrtest::AsBlock(qrtest::ByteBlock("ab"))));
  // The job is abandoned rather than ended, so the header's two bytes are the only ones expected
  // in the file.
  ASSERT_EQ(0, QR_ErrorFinalize(h_));
  h_ = nullptr;
  const std::vector<uint8_t> bytes = qrtest::ReadFile(jobPath_);
  EXPECT_EQ("0123ab6789", std::string(bytes.begin(), bytes.end()));
}

}  // namespace

namespace {

// The descriptor in the channel belongs to the caller, so a failed creation must not close it
// while taking down what it made. The two cases fail at different stages: one while opening the
// output, the other at the resource library with no output file opened.
TEST_F(ControllerJob, FailedInitialisationLeavesTheCallersDescriptorOpen) {
  const int fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  struct Case {
    const char* what;
    std::function<void(Blocks&)> spoil;
  } cases[] = {
      {"output file that cannot be opened",
       [](Blocks& b) { qrtest::SetPath(b.channel.filePath, "/nonexistent/dir/job.prn"); }},
      {"per-page output, no resource library",
       [](Blocks& b) {
         qrtest::SetPath(b.channel.filePath, "");
         qrtest::SetPath(b.resources.path, "/nonexistent/lib.so");
       }},
  };
  for (Case& c : cases) {
    Blocks b = MakeBlocks();
    b.channel.handle = static_cast<uint32_t>(fd);
    c.spoil(b);
    EXPECT_EQ(nullptr, Start(b)) << c.what;
    // F_GETFD gives -1 for a closed descriptor. Both cases share one descriptor, so it has to
    // survive the first for the second to mean anything.
    EXPECT_NE(-1, ::fcntl(fd, F_GETFD)) << c.what;
  }
  ::close(fd);
}

}  // namespace
