// Whole jobs through the pipeline manager: real temporary-file stream
// groups, a spool output over a file, the job stream read back by the
// viewer's reader and every plane decoded by the printer's reading of ALLA2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/Distributor/ES_Distributor.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2Reader.h"
#include "Library/Decomposer/EdgeSink2/Manager/ES_EdgeSink2Mgr.h"
#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "rast/sif/SIF_ES_EdgeSink2Marrow.h"
#include "tools/jobview/JV_JobStream.h"
#include "tools/printdemo/PD_Job.h"

namespace {

using jobtest::ReadAll;
using printdemo::Raster;

// A small page with the office page's kinds of content.
Raster SmallPage(uint32_t seed, int32_t w = 180, int32_t h = 48) {
  Raster r = printdemo::MakeBlankPage(w, h);
  uint32_t s = seed;
  for (auto& b : r.pixels) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>((s >> 16) & 0xFF);
  }
  // Long solid runs between the noisy parts.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = w / 3; x < 2 * w / 3; ++x)
      std::memset(&r.pixels[(static_cast<size_t>(y) * w + x) * 4], y % 7 == 0 ? 200 : 0, 4);
  return r;
}

// Column 0 of every coded line is white; the rest as given.
void ExpectPlanesMatch(const jobview::Page& page, const Raster& in) {
  alla2_reader::Params p;
  p.width = in.width;
  p.height = in.height;
  p.bytesPerPixel = 4;
  p.tagBits = 0;
  p.background = 0xFF;
  ASSERT_EQ(page.streams.size(), 5u);
  const alla2_reader::Page got = alla2_reader::Decode(p, page.streams);
  ASSERT_TRUE(got.ok) << got.error;
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 1; x < in.width; ++x)
      ASSERT_EQ(std::memcmp(got.Pixel(p, x, y), in.Row(y) + 4 * x, 4), 0)
          << "pixel " << x << "," << y;
}

struct JobFixture {
  jobtest::TempDir dir{"/tmp/es2mgr_"};
  int fd = -1;
  std::unique_ptr<printdemo::Job> job;
  explicit JobFixture(printdemo::Options o = {}) {
    fd = ::open((dir.path() + "/out.prn").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (o.maxWidth == printdemo::kA4Width) {
      o.maxWidth = 256;
      o.maxHeight = 128;
      o.poolBytes = 8u << 20;
    }
    job = std::make_unique<printdemo::Job>(fd, dir.path(), o);
  }
  ~JobFixture() {
    job.reset();
    if (fd >= 0) ::close(fd);
  }
  jobview::Job Stream() { return jobview::ParseJobStream(ReadAll(fd)); }
};

TEST(EdgeSink2Mgr, MultiPageJobStreamDecodesToTheInputPlanes) {
  JobFixture f;
  ASSERT_TRUE(f.job->ok());
  const int64_t before = f.job->PoolUsed();
  const std::vector<Raster> pages = {SmallPage(1), SmallPage(2, 120, 30), SmallPage(3)};
  ASSERT_EQ(f.job->StartJob(), 0);
  for (const Raster& p : pages) ASSERT_EQ(f.job->RunPage(p, 0), 0);
  ASSERT_EQ(f.job->EndJob(), 0);
  ASSERT_EQ(f.job->DestroyManager(), 0);
  const std::vector<uint8_t> bytes = ReadAll(f.fd);
  const jobview::Job job = jobview::ParseJobStream(bytes);
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), pages.size());
  EXPECT_TRUE(job.hasJobStart);
  EXPECT_TRUE(job.hasJobEnd);
  EXPECT_EQ(bytes.back(), 0x42);
  for (size_t i = 0; i < pages.size(); ++i) {
    const jobview::Page& p = job.pages[i];
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(p.number, i + 1);
    EXPECT_EQ(p.width, static_cast<uint32_t>(pages[i].width));
    EXPECT_EQ(p.height, static_cast<uint32_t>(pages[i].height));
    EXPECT_EQ(p.planes, 5u);
    EXPECT_EQ(p.pixelForm, 0x8Bu);
    EXPECT_EQ(p.bits, 8u);
    EXPECT_EQ(p.compression, 1u);
    ASSERT_EQ(p.block.size(), 8u);
    EXPECT_EQ(p.block[1], 0x10100u);
    EXPECT_EQ(p.block[3], 17057u);
    ExpectPlanesMatch(p, pages[i]);
  }
  EXPECT_LT(f.job->PoolUsed(), before);
}

TEST(EdgeSink2Mgr, TeardownReturnsEveryPoolBlockAndLineStoreReference) {
  JobFixture f;
  ASSERT_TRUE(f.job->ok());
  ES_EdgeSink2Mgr* m = f.job->manager();
  // The manager, the Marrow sink's encoder and the page-file decoder and
  // encoder each hold one.
  EXPECT_EQ(m->store->refCount, 4);
  EXPECT_EQ(m->store->spanLinesMade, 4);  // 1 direct, max 1 file, 1 decoder, 2 renderer
  EXPECT_EQ(m->store->leftMargin, 32);
  EXPECT_EQ(m->store->rightMargin, 3);
  ASSERT_EQ(f.job->StartJob(), 0);
  ASSERT_EQ(f.job->RunPage(SmallPage(9), 0), 0);
  ASSERT_EQ(f.job->EndJob(), 0);
  EXPECT_EQ(m->store->spanLinesFree, m->store->spanLinesMade);
  const int64_t withManager = f.job->PoolUsed();
  ASSERT_EQ(f.job->DestroyManager(), 0);
  // What is left is the job record, the groups and the output, made before
  // the manager; the store went with its last reference.
  jobtest::TempDir d2("/tmp/es2mgr_");
  int fd2 = ::open((d2.path() + "/o").c_str(), O_RDWR | O_CREAT, 0600);
  printdemo::Options o;
  o.maxWidth = 256;
  o.maxHeight = 128;
  o.poolBytes = 8u << 20;
  {
    printdemo::Job empty(fd2, d2.path(), o);
    const int64_t baseline = empty.PoolUsed();
    ASSERT_EQ(empty.DestroyManager(), 0);
    const int64_t noManager = empty.PoolUsed();
    EXPECT_LT(noManager, baseline);
    EXPECT_EQ(f.job->PoolUsed(), noManager);
    EXPECT_GT(withManager, noManager);
  }
  ::close(fd2);
}

TEST(EdgeSink2Mgr, JobWithoutPagesWritesNothing) {
  JobFixture f;
  ASSERT_TRUE(f.job->ok());
  ASSERT_EQ(f.job->StartJob(), 0);
  ASSERT_EQ(f.job->EndJob(), 0);
  EXPECT_TRUE(ReadAll(f.fd).empty());
}

TEST(EdgeSink2Mgr, LineCountShortOfHeightFailsBeforePageData) {
  JobFixture f;
  ASSERT_TRUE(f.job->ok());
  ASSERT_EQ(f.job->StartJob(), 0);
  const Raster page = SmallPage(4);
  EXPECT_EQ(f.job->RunPage(page, 0, 0, -1, -1, page.height - 1), -1);
  const std::vector<uint8_t> bytes = ReadAll(f.fd);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), 0x51);  // the set-up is the last record written
}

// Stream sizes of a page, summed.
uint64_t PageBytes(const jobview::Page& p) {
  uint64_t sum = 0;
  for (const auto& s : p.streams) sum += s.size();
  return sum;
}

// A photo page codes to more than 1 MB, the smallest budget there is; the
// same page under a budget it fits in is the reference.
TEST(EdgeSink2Mgr, PageOverBudgetIsRecompressedDecodesAndFits) {
  const Raster page = printdemo::MakePhotoPage(1000, 720);
  auto run = [&](uint32_t budgetMB, int32_t flag) {
    printdemo::Options o;
    o.maxWidth = page.width;
    o.maxHeight = page.height;
    o.poolBytes = 24u << 20;
    o.budgetMB = budgetMB;
    JobFixture f(o);
    EXPECT_TRUE(f.job->ok());
    EXPECT_EQ(f.job->StartJob(), 0);
    EXPECT_EQ(f.job->RunPage(page, flag), 0);
    EXPECT_EQ(f.job->EndJob(), 0);
    return f.Stream();
  };
  const jobview::Job plain = run(64, 0);
  ASSERT_TRUE(plain.ok) << plain.error;
  const uint64_t plainBytes = PageBytes(plain.pages[0]);
  ASSERT_GT(plainBytes, 1u << 20) << "the fixture must exceed the budget";
  ExpectPlanesMatch(plain.pages[0], page);

  // Under the smallest budget above its size the page goes out untouched.
  const auto closest = static_cast<uint32_t>(plainBytes >> 20) + 1;
  const jobview::Job under = run(closest, 0);
  ASSERT_TRUE(under.ok) << under.error;
  EXPECT_EQ(under.pages[0].streams, plain.pages[0].streams) << closest << " MB";

  // Flag 1 leaves the page as it is, whatever the budget.
  const jobview::Job kept = run(1, 1), keptRoomy = run(64, 1);
  ASSERT_TRUE(kept.ok) << kept.error;
  ASSERT_TRUE(keptRoomy.ok) << keptRoomy.error;
  EXPECT_EQ(kept.pages[0].streams, keptRoomy.pages[0].streams);

  const jobview::Job shrunk = run(1, 0);
  ASSERT_TRUE(shrunk.ok) << shrunk.error;
  const jobview::Page& p = shrunk.pages[0];
  EXPECT_LE(PageBytes(p), 1u << 20);
  EXPECT_EQ(p.dataLength, PageBytes(p) + 28 + 4 * 5);
  // Lossy, so the planes are near the input, not equal to it.
  alla2_reader::Params rp;
  rp.width = page.width;
  rp.height = page.height;
  rp.background = 0xFF;
  const alla2_reader::Page got = alla2_reader::Decode(rp, p.streams);
  ASSERT_TRUE(got.ok) << got.error;
  double error = 0;
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 1; x < page.width; ++x)
      for (int c = 0; c < 4; ++c)
        error += std::abs(int(got.Pixel(rp, x, y)[c]) - int(page.Row(y)[4 * x + c]));
  error /= 4.0 * page.height * (page.width - 1);
  EXPECT_LT(error, 12.0);
  EXPECT_GT(error, 0.0);
}

TEST(EdgeSink2Mgr, PageOfFlagOneIsNeverRecompressed) {
  printdemo::Options o;
  o.budgetMB = 0;  // every page is over budget
  JobFixture f(o);
  ASSERT_TRUE(f.job->ok());
  ASSERT_EQ(f.job->StartJob(), 0);
  const Raster page = SmallPage(5);
  ASSERT_EQ(f.job->RunPage(page, 1), 0);
  ASSERT_EQ(f.job->EndJob(), 0);
  const jobview::Job job = f.Stream();
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.pages[0].pixelForm, 9u);
  EXPECT_EQ(job.pages[0].block[1], 0x100u);
  ExpectPlanesMatch(job.pages[0], page);
}

// A budget the resource library does not have reads as 0 MB: a page that
// would need recompressing against it fails, and no page data goes out.
TEST(EdgeSink2Mgr, MissingBudgetFailsThePageCleanly) {
  printdemo::Options o;
  o.budgetMB = 0;
  JobFixture f(o);
  ASSERT_TRUE(f.job->ok());
  ASSERT_EQ(f.job->StartJob(), 0);
  EXPECT_EQ(f.job->RunPage(SmallPage(10), 0), -1);
  const std::vector<uint8_t> bytes = ReadAll(f.fd);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), 0x51);
  EXPECT_EQ(f.job->EndJob(), 0);
  ASSERT_EQ(f.job->DestroyManager(), 0);
}

// The recompressor reads a page as the five separate streams of plane mode
// 5.  A page of plane mode 1 (one stream) or 4 (a stream per plane) over the
// budget cannot be read by it, so the page fails at its end with -1 and no
// page data, and nothing of the attempt is left behind: the next pages, one
// of flag 1 (never recompressed) and one under the budget, print.
TEST(EdgeSink2Mgr, PageOverBudgetInPlaneModesOneAndFourFailsAndTheNextPagesPrint) {
  const Raster photo = printdemo::MakePhotoPage(900, 720);
  for (const int32_t mode : {1, 4}) {
    SCOPED_TRACE("plane mode " + std::to_string(mode));
    printdemo::Options o;
    o.planeMode = mode;
    o.maxWidth = photo.width;
    o.maxHeight = photo.height;
    o.budgetMB = 1;  // below the 1.3 and 1.6 MB the photo codes to
    JobFixture f(o);
    ASSERT_TRUE(f.job->ok());
    ASSERT_EQ(f.job->StartJob(), 0);
    const int64_t before = f.job->PoolUsed();
    EXPECT_EQ(f.job->RunPage(photo, 0), -1);
    const std::vector<uint8_t> bytes = ReadAll(f.fd);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), 0x51);  // the failed page's set-up is the last record
    // The failed page's recompression work area goes back when the next
    // page starts.
    EXPECT_EQ(f.job->RunPage(SmallPage(11), 1), 0);
    EXPECT_EQ(f.job->PoolUsed(), before);
    EXPECT_EQ(f.job->RunPage(SmallPage(12), 0), 0);
    EXPECT_EQ(f.job->PoolUsed(), before);
    EXPECT_EQ(f.job->EndJob(), 0);
    EXPECT_EQ(f.job->DestroyManager(), 0);
  }
}

TEST(EdgeSink2Mgr, FailedFirstPageLeavesNoJobStartEndOrPageNumber) {
  printdemo::Options o;
  o.budgetMB = 0;  // over budget, which pages of flag 1 ignore
  JobFixture f(o);
  ASSERT_TRUE(f.job->ok());
  ASSERT_EQ(f.job->StartJob(), 0);
  // A page wider than the line store fails at its start.
  EXPECT_NE(f.job->RunPage(SmallPage(6, 300, 10), 1), 0);
  ASSERT_EQ(f.job->RunPage(SmallPage(7), 1), 0);
  ASSERT_EQ(f.job->EndJob(), 0);
  const jobview::Job job = f.Stream();
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.pages[0].number, 1u);
}

TEST(EdgeSink2Mgr, StoredPageReplaysToTheSamePlanes) {
  JobFixture f;
  ASSERT_TRUE(f.job->ok());
  const std::string pagePath = f.dir.path() + "/page.alla";
  const int pageFd = ::open(pagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(pageFd, 0);
  const Raster page = SmallPage(8);
  ASSERT_EQ(f.job->StartJob(), 0);
  ASSERT_EQ(f.job->RunPage(page, 0, 1, -1, pageFd), 0);   // stored
  ASSERT_EQ(f.job->RunPage(page, 0), 0);                  // sent directly
  ASSERT_EQ(f.job->RunPage(page, 0, 0, pageFd), 0);       // replayed
  ASSERT_EQ(f.job->EndJob(), 0);
  ::close(pageFd);
  const jobview::Job job = f.Stream();
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(job.pages[0].streams, job.pages[1].streams);
  ExpectPlanesMatch(job.pages[1], page);
}

TEST(EdgeSink2Mgr, ReplayOfAnotherPageSizeIsRefusedAndTheNextPagePrints) {
  JobFixture f;
  ASSERT_TRUE(f.job->ok());
  const std::string pagePath = f.dir.path() + "/page.alla";
  const int pageFd = ::open(pagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(pageFd, 0);
  const Raster stored = SmallPage(8, 120, 30), other = SmallPage(9, 121, 30);
  ASSERT_EQ(f.job->StartJob(), 0);
  ASSERT_EQ(f.job->RunPage(stored, 0, 1, -1, pageFd), 0);
  // Lines of the stored width would reach a sink set up for another width.
  EXPECT_NE(f.job->RunPage(other, 0, 0, pageFd), 0);
  EXPECT_NE(f.job->RunPage(SmallPage(9, 120, 31), 0, 0, pageFd), 0);
  ASSERT_EQ(f.job->RunPage(other, 0), 0);
  ASSERT_EQ(f.job->RunPage(stored, 0, 0, pageFd), 0);
  ASSERT_EQ(f.job->EndJob(), 0);
  ::close(pageFd);
  const jobview::Job job = f.Stream();
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), 2u);
  ExpectPlanesMatch(job.pages[0], other);
  ExpectPlanesMatch(job.pages[1], stored);
}

TEST(EdgeSink2Mgr, DamagedStoredPageFailsAloneAndTheNextPagePrints) {
  JobFixture f;
  ASSERT_TRUE(f.job->ok());
  const std::string pagePath = f.dir.path() + "/page.alla";
  const int pageFd = ::open(pagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(pageFd, 0);
  const Raster page = SmallPage(8, 120, 30);
  ASSERT_EQ(f.job->StartJob(), 0);
  ASSERT_EQ(f.job->RunPage(page, 0, 1, -1, pageFd), 0);
  // Cut the stored page's code short: the replay runs out of code part-way.
  const off_t size = ::lseek(pageFd, 0, SEEK_END);
  ASSERT_EQ(::ftruncate(pageFd, size / 2), 0);
  EXPECT_NE(f.job->RunPage(page, 0, 0, pageFd), 0);
  // The failed page keeps its set-up record, so the stream is not read back
  // here; what matters is that the pipeline takes the next pages.
  EXPECT_EQ(f.job->RunPage(page, 0), 0);
  EXPECT_EQ(f.job->RunPage(page, 0), 0);
  EXPECT_EQ(f.job->EndJob(), 0);
  ::close(pageFd);
}

// Stored page files that cannot be replayed fail the page start, before
// anything of the page reaches the stream.
TEST(EdgeSink2Mgr, BadPageFileHeadersFailTheReplay) {
  auto be = [](std::vector<uint8_t>& v, uint32_t w) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(w >> s));
  };
  auto longHeader = [&](uint32_t magic, uint32_t end, int words) {
    std::vector<uint8_t> v;
    const uint32_t all[8] = {magic, 180, 48, 4, 4, 0, 0, end};
    for (int i = 0; i < words; ++i) be(v, all[i]);
    return v;
  };
  auto shortHeader = [&](uint32_t bits) {
    std::vector<uint8_t> v;
    be(v, 0xC2C0CFBAu);
    be(v, 180);
    be(v, 48);
    be(v, bits);
    return v;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
  };
  const Case cases[] = {
      {"wrong magic", longHeader(0xC2C0CFBCu, 255, 8), -1},
      {"end word not 255", longHeader(0xC2C0CFBBu, 254, 8), -2},
      {"cut inside the values", longHeader(0xC2C0CFBBu, 255, 5), -2},
      {"empty file", {}, -1},
      {"short form of another set", shortHeader(24), -2},
      {"short form cut short", [&] {
         std::vector<uint8_t> v = shortHeader(32);
         v.resize(10);
         return v;
       }(), -2},
  };
  for (const Case& c : cases) {
    JobFixture f;
    ASSERT_TRUE(f.job->ok());
    const std::string path = f.dir.path() + "/bad.alla";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    ASSERT_EQ(f.job->StartJob(), 0);
    EXPECT_EQ(f.job->RunPage(SmallPage(1), 0, 0, fd), c.result) << c.what;
    ::close(fd);
    EXPECT_TRUE(ReadAll(f.fd).empty()) << c.what;
  }
}

TEST(EdgeSink2Mgr, CreationRefusals) {
  struct Case {
    const char* what;
    void (*edit)(printdemo::Options&);
  };
  const Case cases[] = {
      {"filter id without needs", [](printdemo::Options& o) { o.filterIds = {0x3100}; }},
      {"filter id 8", [](printdemo::Options& o) { o.filterIds = {8}; }},
      {"plane mode 2 (no arrangement)", [](printdemo::Options& o) { o.planeMode = 2; }},
      {"codec not ALLA2", [](printdemo::Options& o) { o.codecId = ES_CODEC_NULL2; }},
  };
  for (const Case& c : cases) {
    printdemo::Options o;
    c.edit(o);
    JobFixture f(o);
    EXPECT_FALSE(f.job->ok()) << c.what;
  }
}

}  // namespace
