// Whole jobs with the image filters in the Marrow sink's chain: the job
// stream is read back by the job-stream viewer's reader and decoder, and
// the decoded planes are compared with the filters' whole-raster models
// applied in the chain's fixed order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sif/tests/SifFilterModels.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"
#include "tools/printdemo/PD_Job.h"

namespace {

using sifmodel::Image;

constexpr int32_t kTrc = 85;
constexpr int32_t kEdgeBlock = 2;
constexpr int32_t kDigitalSets = 0x0506;

struct Fixture {
  sifmodel::TrapParams trap;
  sifmodel::EdgeParams edge;
  sifmodel::DigitalParams digital = sifmodel::Sharpen();
  sifmodel::ResourceFolder res;
  Fixture() {
    trap.flags = 4 | 2;  // 5 x 5 window, rich black
    trap.richKMin = 250;
    trap.c1Max = trap.c2Max = trap.c3Max = 10;
    trap.c1Set = 60;
    trap.c2Set = 40;
    trap.c3Set = 30;
    res.Put(104, 1, sifmodel::TrapBlock(trap));
    // The ink limit step runs from the first changed pixel of a span, and
    // the spans after trapping are the filter's own: no limit here, so a
    // model without spans can follow (the step has tests of its own).
    edge.inkLimit = 1020;
    res.Put(105, kEdgeBlock, sifmodel::EdgeBlock(edge));
    res.Put(106, 5, sifmodel::DigitalBlock(digital));
    res.Put(106, 6, sifmodel::DigitalBlock(sifmodel::Blur()));
  }
};

Image FromRaster(const printdemo::Raster& r) {
  Image img(r.width, r.height, 4);
  img.px = r.pixels;
  return img;
}

// Runs the pages (page-mode flag each) through a job into a file and reads
// the stream back.
jobview::Job RunJob(const std::string& dir, const Fixture& f, const std::vector<int32_t>& ids,
                    const std::vector<int32_t>& values,
                    const std::vector<std::pair<printdemo::Raster, int32_t>>& pages) {
  const std::string path = dir + "/job.prn";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  printdemo::Options o;
  o.maxWidth = o.maxHeight = 0;
  for (const auto& p : pages) {
    o.maxWidth = std::max(o.maxWidth, p.first.width);
    o.maxHeight = std::max(o.maxHeight, p.first.height);
  }
  o.filterIds = ids;
  o.filterValues = values;
  o.resourceLibrary = f.res.library();
  {
    printdemo::Job job(fd, dir, o);
    EXPECT_TRUE(job.ok());
    if (!job.ok()) return {};
    EXPECT_EQ(job.StartJob(), 0);
    for (const auto& p : pages) EXPECT_EQ(job.RunPage(p.first, p.second), 0);
    EXPECT_EQ(job.EndJob(), 0);
  }
  const jobview::Job job = jobview::ParseJobStream(jobtest::ReadAll(fd));
  ::close(fd);
  return job;
}

// Column 0 of every coded line is the encoder's fixed white pixel.
// Single-plane pages are coded in a mode of their own (which the viewer does
// not decode to the page's pixels), so they are compared with the coding of
// the same page sent without filters.
::testing::AssertionResult SameStreams(const jobview::Page& got, const jobview::Page& want) {
  if (got.streams != want.streams) return ::testing::AssertionFailure() << "streams differ";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PlanesEqual(const jobview::Page& page, const Image& want) {
  jobview::Planes planes;
  std::string error;
  if (!jobview::DecodePlanes(page, &planes, &error))
    return ::testing::AssertionFailure() << "not decoded: " << error;
  if (planes.width != want.width || planes.height != want.height)
    return ::testing::AssertionFailure() << "size " << planes.width << "x" << planes.height;
  for (int32_t y = 0; y < want.height; ++y)
    for (int32_t x = 1; x < want.width; ++x)
      for (int p = 0; p < 4; ++p)
        if (planes.At(x, y, p) != want.At(x, y)[p])
          return ::testing::AssertionFailure()
                 << "(" << x << ", " << y << ") plane " << p << ": " << int(planes.At(x, y, p))
                 << ", model " << int(want.At(x, y)[p]);
  return ::testing::AssertionSuccess();
}

TEST(SifFilterJob, ScrambledFiltersRunInTheFixedOrderAsTheModelsSay) {
  jobtest::TempDir dir("/tmp/sif_filter_job_");
  Fixture f;
  const printdemo::Raster office = printdemo::MakeOfficePage(360, 260);
  const printdemo::Raster photo = printdemo::MakePhotoPage(97, 31);
  // Listed out of order: the sink chains trapping, edge enhancement, the
  // digital filter and the tone curve, whatever the list says.
  const jobview::Job job =
      RunJob(dir.path(), f, {SIF_FILTER_DIGITAL, SIF_FILTER_TRAPPING, SIF_FILTER_TONE, SIF_FILTER_EDGE},
             {kDigitalSets, 0, kTrc, kEdgeBlock}, {{office, 0}, {photo, 0}});
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), 2u);

  auto chain = [&](const Image& in, bool trapping) {
    const Image trapped = trapping ? sifmodel::TrapModel(in, f.trap) : in;
    const Image edged = sifmodel::EdgeModel(trapped, f.edge);
    return sifmodel::TrcModel(sifmodel::DigitalModel(edged, f.digital, sifmodel::Blur()), kTrc);
  };
  const Image officeWant = chain(FromRaster(office), true);
  EXPECT_TRUE(PlanesEqual(job.pages[0], officeWant));
  EXPECT_TRUE(PlanesEqual(job.pages[1], chain(FromRaster(photo), true)));
  // The filters did change the page (the models are not all identities).
  EXPECT_NE(officeWant.px, FromRaster(office).px);
  const Image withoutTrapping = chain(FromRaster(office), false);
  EXPECT_NE(officeWant.px, withoutTrapping.px);
}

TEST(SifFilterJob, TrappingAlonePassesSinglePlanePagesUnchanged) {
  jobtest::TempDir dir("/tmp/sif_filter_job_");
  Fixture f;
  const printdemo::Raster office = printdemo::MakeOfficePage(200, 150);
  const jobview::Job job =
      RunJob(dir.path(), f, {SIF_FILTER_TRAPPING}, {0}, {{office, 1}, {office, 0}});
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), 2u);
  const jobview::Job plain = RunJob(dir.path(), f, {}, {}, {{office, 1}});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_TRUE(SameStreams(job.pages[0], plain.pages[0]));
  EXPECT_TRUE(PlanesEqual(job.pages[1], sifmodel::TrapModel(FromRaster(office), f.trap)));
}

TEST(SifFilterJob, NeutralBuiltInBlocksLeaveThePage) {
  jobtest::TempDir dir("/tmp/sif_filter_job_");
  Fixture f;
  sifmodel::ResourceFolder plain;  // nothing in its folder: the stand-in's own blocks
  printdemo::Options o;
  const printdemo::Raster office = printdemo::MakeOfficePage(300, 200);
  const std::string path = dir.path() + "/job.prn";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  o.maxWidth = office.width;
  o.maxHeight = office.height;
  o.filterIds = {SIF_FILTER_TRAPPING, SIF_FILTER_EDGE, SIF_FILTER_DIGITAL, SIF_FILTER_TONE};
  o.filterValues = {0, 1, 0x0001, 100};
  o.resourceLibrary = plain.library();
  {
    printdemo::Job job(fd, dir.path(), o);
    ASSERT_TRUE(job.ok());
    ASSERT_EQ(job.StartJob(), 0);
    ASSERT_EQ(job.RunPage(office, 0), 0);
    ASSERT_EQ(job.EndJob(), 0);
  }
  const jobview::Job job = jobview::ParseJobStream(jobtest::ReadAll(fd));
  ::close(fd);
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_TRUE(PlanesEqual(job.pages[0], FromRaster(office)));
}

TEST(SifFilterJob, MissingBlockFailsThePage) {
  jobtest::TempDir dir("/tmp/sif_filter_job_");
  Fixture f;
  const std::string path = dir.path() + "/job.prn";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  printdemo::Options o;
  o.maxWidth = 64;
  o.maxHeight = 8;
  o.filterIds = {SIF_FILTER_EDGE};
  o.filterValues = {77};  // no such block
  o.resourceLibrary = f.res.library();
  {
    printdemo::Job job(fd, dir.path(), o);
    ASSERT_TRUE(job.ok());
    ASSERT_EQ(job.StartJob(), 0);
    EXPECT_NE(job.RunPage(printdemo::MakeOfficePage(64, 8), 0), 0);
    EXPECT_EQ(job.EndJob(), 0);
  }
  ::close(fd);
}

}  // namespace
