// Jobs of one ALLA2 stream per page and of LRLE2 pages through the
// pipeline, read back by the viewer's stream readers and by the
// independent test readers; damaged streams are refused, not misread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2Reader.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_LRLE2Reader.h"
#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"
#include "tools/jobview/JV_StreamDecode.h"
#include "tools/printdemo/PD_Job.h"

namespace {

using printdemo::Raster;

jobview::Job RunJob(const std::vector<Raster>& pages, int32_t planeMode, int32_t codec) {
  jobtest::TempDir dir("/tmp/jvstream_");
  const int fd = ::open((dir.path() + "/job.prn").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  printdemo::Options o;
  o.maxWidth = 400;
  o.maxHeight = 200;
  o.poolBytes = 24u << 20;
  o.planeMode = planeMode;
  o.codecId = codec;
  {
    printdemo::Job job(fd, dir.path(), o);
    EXPECT_TRUE(job.ok());
    if (!job.ok()) return {};
    EXPECT_EQ(job.StartJob(), 0);
    for (const Raster& p : pages) EXPECT_EQ(job.RunPage(p, 0), 0);
    EXPECT_EQ(job.EndJob(), 0);
  }
  const jobview::Job parsed = jobview::ParseJobStream(jobtest::ReadAll(fd));
  ::close(fd);
  return parsed;
}

// The input with every line's column 0 set to `column0` in all four bytes
// for ALLA2: the streams carry the codec's fixed white pixel there (0xFF),
// and the printed page shows paper (0).  LRLE2 keeps the input's column 0.
std::vector<uint8_t> Expected(const Raster& r, bool alla2, uint8_t column0) {
  std::vector<uint8_t> e = r.pixels;
  if (alla2)
    for (int32_t y = 0; y < r.height; ++y)
      std::memset(&e[static_cast<size_t>(y) * r.width * 4], column0, 4);
  return e;
}

TEST(JobViewStreams, OneStreamAndLRLE2JobsPassTheReaderAndDecode) {
  struct Case {
    int32_t planeMode, codec;
    uint32_t compression, planes;
  };
  // Plane mode 4: the page records name one stream, which holds the four
  // planes' streams one after another.
  const Case cases[] = {{1, ES_CODEC_ALLA2, 1, 1},
                        {4, ES_CODEC_ALLA2, 1, 1},
                        {1, ES_CODEC_LRLE2, 4, 1},
                        {5, ES_CODEC_LRLE2, 4, 5}};
  const std::vector<Raster> pages = {printdemo::MakeOfficePage(400, 200),
                                     printdemo::MakePhotoPage(300, 120)};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "plane mode " << c.planeMode << " codec " << c.codec);
    const jobview::Job job = RunJob(pages, c.planeMode, c.codec);
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(job.pages.size(), pages.size());
    EXPECT_TRUE(job.hasJobStart);
    EXPECT_TRUE(job.hasJobEnd);
    for (size_t i = 0; i < pages.size(); ++i) {
      const jobview::Page& p = job.pages[i];
      EXPECT_EQ(p.compression, c.compression);
      EXPECT_EQ(p.planes, c.planes);
      EXPECT_EQ(p.block.empty(), c.codec == ES_CODEC_LRLE2);
      const bool alla2 = c.codec == ES_CODEC_ALLA2;
      const std::vector<uint8_t> printed = Expected(pages[i], alla2, 0);
      const std::vector<uint8_t> want = Expected(pages[i], alla2, 0xFF);

      jobview::Planes planes;
      std::string error;
      ASSERT_TRUE(jobview::DecodePlanes(p, &planes, &error)) << error;
      EXPECT_EQ(planes.pixels, printed);

      // The independent readers agree.
      if (alla2 && c.planeMode == 1) {
        alla2_reader::Params rp;
        rp.width = pages[i].width;
        rp.height = pages[i].height;
        rp.planeMode = 1;
        const alla2_reader::Page got = alla2_reader::Decode(rp, p.streams);
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.pixels, want);
      } else if (c.planeMode == 1) {
        lrle2_reader::Params rp;
        rp.width = pages[i].width;
        rp.height = pages[i].height;
        rp.planeMode = 1;
        const lrle2_reader::Page got = lrle2_reader::Decode(rp, p.streams);
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.pixels, want);
      }
    }
  }
}

TEST(JobViewStreams, DamagedStreamsAreRefused) {
  const Raster page = printdemo::MakeOfficePage(200, 60);
  for (int32_t codec : {ES_CODEC_ALLA2, ES_CODEC_LRLE2}) {
    for (int32_t planeMode : {1, 5}) {
      if (codec == ES_CODEC_ALLA2 && planeMode == 5) continue;  // the codec layer's
      SCOPED_TRACE(::testing::Message() << codec << " " << planeMode);
      const jobview::Job job = RunJob({page}, planeMode, codec);
      ASSERT_TRUE(job.ok) << job.error;
      const jobview::Page& good = job.pages[0];
      std::vector<uint8_t> pixels;
      std::string error;
      auto decode = [&](const std::vector<std::vector<uint8_t>>& streams) {
        return codec == ES_CODEC_ALLA2
                   ? jobview::DecodeALLA2OneStream(200, 60, 1, streams[0], &pixels, &error)
                   : jobview::DecodeLRLE2(200, 60, 1, good.planes, streams, &pixels, &error);
      };
      ASSERT_TRUE(decode(good.streams)) << error;
      std::vector<std::vector<uint8_t>> cut = good.streams;
      cut[0].resize(cut[0].size() / 2);
      EXPECT_FALSE(decode(cut));
      std::vector<std::vector<uint8_t>> longer = good.streams;
      longer[0].push_back(0);
      EXPECT_FALSE(decode(longer));
      EXPECT_FALSE(decode({{}}));
      // A page of another size does not read as a whole page.
      EXPECT_FALSE(codec == ES_CODEC_ALLA2
                       ? jobview::DecodeALLA2OneStream(201, 60, 1, good.streams[0], &pixels, &error)
                       : jobview::DecodeLRLE2(201, 60, 1, good.planes, good.streams, &pixels, &error));
      EXPECT_FALSE(jobview::DecodeLRLE2(0, 60, 1, 1, good.streams, &pixels, &error));
    }
  }
}

TEST(JobViewStreams, RecordsOfTheDescriptionDecode) {
  // Long items, a pair, and both kinds of group, over a 10 x 2 page with
  // the literals in stream 0 after their records.
  const std::vector<uint8_t> stream = {
      0xB8, 0x01, 1, 2, 3, 4, 5, 6, 7, 8,  // two literals
      0xC0, 0x03, 9, 9, 9, 9, 10, 10, 10, 10,  // left 1 then a literal, twice
      0xC5, 0x02, 11, 11, 11, 11,  // a literal and 2 copies
      0x04, 0x03,  // pair: left 1, above 4
      0x18, 0x05,  // left 6
  };
  std::vector<uint8_t> pixels;
  std::string error;
  ASSERT_TRUE(jobview::DecodeLRLE2(10, 2, 1, 1, {stream}, &pixels, &error)) << error;
  const uint8_t want[20][4] = {
      {1, 2, 3, 4}, {5, 6, 7, 8}, {5, 6, 7, 8}, {9, 9, 9, 9}, {9, 9, 9, 9}, {10, 10, 10, 10},
      {11, 11, 11, 11}, {11, 11, 11, 11}, {11, 11, 11, 11}, {11, 11, 11, 11},
      {1, 2, 3, 4}, {5, 6, 7, 8}, {5, 6, 7, 8}, {9, 9, 9, 9},
      {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(0, std::memcmp(&pixels[4 * i], want[i], 4)) << i;
}

}  // namespace
