// The viewer's decoding path against the independent reading of ALLA2 plane
// streams, and its PNG files against libpng's reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2Reader.h"
#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/printdemo/PD_Job.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Runs the pages through the pipeline into `path`; budgetMB small enough
// makes the pages of flag 0 recompressed.
void WriteJob(const std::string& dir, const std::string& path,
              const std::vector<printdemo::Raster>& pages, uint32_t budgetMB = 64) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  printdemo::Options o;
  o.maxWidth = 0;
  o.maxHeight = 0;
  for (const auto& p : pages) {
    o.maxWidth = std::max(o.maxWidth, p.width);
    o.maxHeight = std::max(o.maxHeight, p.height);
  }
  o.poolBytes = 24u << 20;
  o.budgetMB = budgetMB;
  {
    printdemo::Job job(fd, dir, o);
    ASSERT_TRUE(job.ok());
    ASSERT_EQ(job.StartJob(), 0);
    for (const auto& p : pages) ASSERT_EQ(job.RunPage(p, 0), 0);
    ASSERT_EQ(job.EndJob(), 0);
  }
  ::close(fd);
}

void ExpectSameAsIndependentReader(const jobview::Page& page) {
  jobview::Planes planes;
  std::string error;
  ASSERT_TRUE(jobview::DecodePlanes(page, &planes, &error)) << error;
  alla2_reader::Params p;
  p.width = static_cast<int>(page.width);
  p.height = static_cast<int>(page.height);
  p.background = 0xFF;
  const alla2_reader::Page want = alla2_reader::Decode(p, page.streams);
  ASSERT_TRUE(want.ok) << want.error;
  ASSERT_EQ(planes.pixels.size(), want.pixels.size());
  // The streams carry the fixed pixel at column 0, the page has paper there.
  static constexpr uint8_t kFixed[4] = {0xFF, 0xFF, 0xFF, 0xFF}, kPaper[4] = {0, 0, 0, 0};
  for (int y = 0; y < p.height; ++y) {
    ASSERT_EQ(std::memcmp(want.Pixel(p, 0, y), kFixed, 4), 0) << "line " << y;
    ASSERT_EQ(std::memcmp(&planes.pixels[static_cast<size_t>(y) * p.width * 4], kPaper, 4), 0)
        << "line " << y;
    ASSERT_EQ(std::memcmp(&planes.pixels[(static_cast<size_t>(y) * p.width + 1) * 4],
                          want.Pixel(p, 1, y), static_cast<size_t>(p.width - 1) * 4),
              0)
        << "line " << y;
  }
}

TEST(JobView, DecodedPlanesEqualTheIndependentReadersAndTheInput) {
  jobtest::TempDir dir("/tmp/jobview_");
  const std::string path = dir.path() + "/job.prn";
  const std::vector<printdemo::Raster> pages = {printdemo::MakeOfficePage(300, 200),
                                                printdemo::MakePhotoPage(97, 31),
                                                printdemo::MakeBlankPage(64, 5)};
  WriteJob(dir.path(), path, pages);
  const jobview::Job job = jobview::ParseJobStream(ReadFile(path));
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    ExpectSameAsIndependentReader(job.pages[i]);
    jobview::Planes planes;
    std::string error;
    ASSERT_TRUE(jobview::DecodePlanes(job.pages[i], &planes, &error));
    // Column 0 is the encoder's fixed white pixel, shown as paper; the rest
    // is the page.
    for (int32_t y = 0; y < pages[i].height; ++y)
      for (int p = 0; p < 4; ++p) ASSERT_EQ(planes.At(0, y, p), 0) << "line " << y;
    for (int32_t y = 0; y < pages[i].height; ++y)
      ASSERT_EQ(std::memcmp(&planes.pixels[(static_cast<size_t>(y) * planes.width + 1) * 4],
                            pages[i].Row(y) + 4, static_cast<size_t>(pages[i].width - 1) * 4),
                0)
          << "line " << y;
  }
}

// The page's first column is not sent (the codec's fixed pixel takes its
// place), and the viewer shows paper there, never ink; the rest of the page,
// the columns beside both edges included, is the input.
TEST(JobView, FirstColumnIsPaperAndTheEdgesKeepThePage) {
  constexpr int32_t kW = 40, kH = 6;
  const uint8_t ink[4] = {200, 30, 0, 90};
  struct Case {
    const char* what;
    int32_t x0, x1;  // the box's columns on rows 1 to 4; x0 > x1: none
  };
  const Case cases[] = {
      {"empty page", 1, 0},
      {"box from the left edge", 0, 9},
      {"box on column 0 alone", 0, 0},
      {"box from edge to edge", 0, kW - 1},
  };
  std::vector<printdemo::Raster> pages;
  for (const Case& c : cases) {
    printdemo::Raster r = printdemo::MakeBlankPage(kW, kH);
    for (int32_t y = 1; y <= 4; ++y)
      for (int32_t x = c.x0; x <= c.x1; ++x)
        std::memcpy(&r.pixels[(static_cast<size_t>(y) * kW + x) * 4], ink, 4);
    pages.push_back(r);
  }
  jobtest::TempDir dir("/tmp/jobview_");
  const std::string path = dir.path() + "/job.prn";
  WriteJob(dir.path(), path, pages);
  const jobview::Job job = jobview::ParseJobStream(ReadFile(path));
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    jobview::Planes planes;
    std::string error;
    ASSERT_TRUE(jobview::DecodePlanes(job.pages[i], &planes, &error)) << error;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        for (int p = 0; p < 4; ++p)
          ASSERT_EQ(planes.At(x, y, p), x == 0 ? 0 : pages[i].Row(y)[x * 4 + p])
              << "(" << x << ", " << y << ") plane " << jobview::kPlaneNames[p];
  }
}

TEST(JobView, RecompressedPageDecodesAsTheIndependentReaderReadsIt) {
  jobtest::TempDir dir("/tmp/jobview_");
  const std::string path = dir.path() + "/job.prn";
  WriteJob(dir.path(), path, {printdemo::MakePhotoPage(1000, 720)}, 1);
  const jobview::Job job = jobview::ParseJobStream(ReadFile(path));
  ASSERT_TRUE(job.ok) << job.error;
  uint64_t bytes = 0;
  for (const auto& s : job.pages[0].streams) bytes += s.size();
  ASSERT_LE(bytes, 1u << 20);  // recompressed to fit
  ExpectSameAsIndependentReader(job.pages[0]);
}

// Reads an 8-bit PNG with libpng: its size, channel count and rows.
struct PngImage {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> rows;
};

PngImage ReadPng(const std::string& path) {
  PngImage img;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return img;
  img.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
  image.format = img.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  img.channels = img.channels == 1 ? 1 : 3;
  img.width = image.width;
  img.height = image.height;
  img.rows.resize(PNG_IMAGE_SIZE(image));
  img.ok = png_image_finish_read(&image, nullptr, img.rows.data(), 0, nullptr) != 0;
  return img;
}

TEST(JobView, ViewerWritesPlanesAndPreviewThatLibpngReadsBack) {
  jobtest::TempDir dir("/tmp/jobview_");
  const std::string path = dir.path() + "/job.prn";
  const printdemo::Raster page = printdemo::MakeOfficePage(240, 160);
  WriteJob(dir.path(), path, {page, printdemo::MakeBlankPage(16, 4)});
  std::string log;
  ASSERT_EQ(jobview::ViewJobFile(path, dir.path(), &log), 0) << log;
  EXPECT_NE(log.find("pages: 2"), std::string::npos) << log;
  const jobview::Job job = jobview::ParseJobStream(ReadFile(path));
  jobview::Planes planes;
  std::string error;
  ASSERT_TRUE(jobview::DecodePlanes(job.pages[0], &planes, &error));
  for (int p = 0; p < 4; ++p) {
    const PngImage img =
        ReadPng(dir.path() + "/page-001-" + jobview::kPlaneNames[p] + ".png");
    ASSERT_TRUE(img.ok) << jobview::kPlaneNames[p];
    ASSERT_EQ(img.channels, 1);
    ASSERT_EQ(img.width, 240u);
    ASSERT_EQ(img.height, 160u);
    for (int32_t y = 0; y < 160; ++y)
      for (int32_t x = 0; x < 240; ++x)
        ASSERT_EQ(img.rows[static_cast<size_t>(y) * 240 + x], 255 - planes.At(x, y, p));
  }
  const PngImage preview = ReadPng(dir.path() + "/page-001-preview.png");
  ASSERT_TRUE(preview.ok);
  ASSERT_EQ(preview.channels, 3);
  for (int32_t y = 0; y < 160; ++y)
    for (int32_t x = 0; x < 240; ++x) {
      uint8_t rgb[3];
      jobview::PreviewPixel(&planes.pixels[(static_cast<size_t>(y) * 240 + x) * 4], rgb);
      ASSERT_EQ(std::memcmp(&preview.rows[(static_cast<size_t>(y) * 240 + x) * 3], rgb, 3), 0);
    }
  EXPECT_TRUE(ReadPng(dir.path() + "/page-002-preview.png").ok);
}

TEST(JobView, PreviewMixesTheInks) {
  struct Case {
    uint8_t kcmy[4];
    uint8_t rgb[3];
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255}},   {{255, 0, 0, 0}, {0, 0, 0}},
      {{0, 255, 0, 0}, {0, 255, 255}},   {{0, 0, 255, 0}, {255, 0, 255}},
      {{0, 0, 0, 255}, {255, 255, 0}},   {{100, 200, 10, 0}, {0, 145, 155}},
  };
  for (const Case& c : cases) {
    uint8_t rgb[3];
    jobview::PreviewPixel(c.kcmy, rgb);
    EXPECT_EQ(std::memcmp(rgb, c.rgb, 3), 0)
        << int(c.kcmy[0]) << "," << int(c.kcmy[1]) << "," << int(c.kcmy[2]) << "," << int(c.kcmy[3]);
  }
}

// Damaged input is reported, never decoded past its end.
TEST(JobView, DamagedStreamsAreReportedNotShown) {
  jobtest::TempDir dir("/tmp/jobview_");
  const std::string path = dir.path() + "/job.prn";
  WriteJob(dir.path(), path, {printdemo::MakeOfficePage(120, 40)});
  std::vector<uint8_t> bytes = ReadFile(path);
  const jobview::Job good = jobview::ParseJobStream(bytes);
  ASSERT_TRUE(good.ok);

  // Every stream cut short, or its bytes flipped, fails the page cleanly.
  for (size_t s = 0; s < 5; ++s) {
    if (good.pages[0].streams[s].size() < 2) continue;
    for (int damage = 0; damage < 2; ++damage) {
      jobview::Page page = good.pages[0];
      auto& stream = page.streams[s];
      if (damage == 0) {
        stream.resize(stream.size() / 2);
      } else {
        for (size_t i = 0; i < stream.size(); i += 3) stream[i] ^= 0x5A;
      }
      jobview::Planes planes;
      std::string error;
      // A flipped stream may still decode to some page; it must not crash.
      const bool ok = jobview::DecodePlanes(page, &planes, &error);
      if (damage == 0) {
        EXPECT_FALSE(ok) << "stream " << s << " cut short";
      }
    }
  }

  const std::string cut = dir.path() + "/cut.prn";
  std::FILE* f = std::fopen(cut.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size() / 2, f);
  std::fclose(f);
  std::string log;
  EXPECT_EQ(jobview::ViewJobFile(cut, dir.path(), &log), 1);
  EXPECT_NE(log.find("INVALID"), std::string::npos) << log;
  EXPECT_EQ(jobview::ViewJobFile(dir.path() + "/missing.prn", "", &log), 2);
}

// A plane stream of no bytes at all (a valid plane size of 0) reaches the
// codec's refill with nothing to copy; a page set-up that claims the largest
// size in a few bytes is refused before the viewer takes memory for it.
TEST(JobView, EmptyStreamsAndHugeClaimsAreRefusedCleanly) {
  jobtest::TempDir dir("/tmp/jobview_");
  const std::string path = dir.path() + "/job.prn";
  WriteJob(dir.path(), path, {printdemo::MakeOfficePage(64, 16)});
  const jobview::Job good = jobview::ParseJobStream(ReadFile(path));
  ASSERT_TRUE(good.ok);
  for (size_t s = 0; s < 5; ++s) {
    jobview::Page page = good.pages[0];
    page.streams[s] = std::vector<uint8_t>();
    jobview::Planes planes;
    std::string error;
    jobview::DecodePlanes(page, &planes, &error);
  }
  jobview::Page huge = good.pages[0];
  huge.width = huge.height = 32767;
  jobview::Planes planes;
  std::string error;
  EXPECT_FALSE(jobview::DecodePlanes(huge, &planes, &error));
  EXPECT_NE(error.find("larger than the viewer shows"), std::string::npos) << error;
  EXPECT_TRUE(planes.pixels.empty());
  // Large but within the bound: it fails at its first missing line, having
  // taken memory for one strip only.
  huge.width = 8000;
  huge.height = 8000;
  EXPECT_FALSE(jobview::DecodePlanes(huge, &planes, &error));
  EXPECT_LE(planes.pixels.size(), size_t(8000) * 4 * 256);
}

// The reader holds the stream to the record grammar: values that are fixed
// or follow from others, and the sized length's smallest form.
TEST(JobView, ReaderRefusesRecordsOffTheGrammar) {
  jobtest::TempDir dir("/tmp/jobview_");
  const std::string path = dir.path() + "/job.prn";
  WriteJob(dir.path(), path, {printdemo::MakeOfficePage(120, 40)});
  const std::vector<uint8_t> good = ReadFile(path);
  ASSERT_TRUE(jobview::ParseJobStream(good).ok);
  // Job start 12 bytes, then the set-up's attributes from byte 13 on at
  // fixed places, then the page data's 0x52 0xA3 0xA1 00 0xA4 0xB1.
  ASSERT_EQ(good[12], 0x43);
  ASSERT_EQ(good[90], 0x51);
  ASSERT_EQ(good[96], 0xB1);
  const uint8_t lenType = good[97];
  const size_t block = 98 + (lenType == 0xA1 ? 1 : lenType == 0xA2 ? 2 : 4);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"job attribute 0x82 not 7", 6, 1},
      {"job attribute 0x83 not 1", 10, 0},
      {"0x97 not two zeros", 38, 1},
      {"compression neither ALLA2 nor LRLE2", 64, 2},
      {"pixel form without its bits", 67, 0x16},
      {"0x9E disagrees with the planes", 70, 0},
      {"parameter block word 2", block + 8, 0x11},
      {"parameter block word 7", block + 28, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    ASSERT_NE(bytes[c.at], c.value) << c.what;
    bytes[c.at] = c.value;
    EXPECT_FALSE(jobview::ParseJobStream(bytes).ok) << c.what;
  }
  // The same length in the four-byte form.
  ASSERT_NE(lenType, 0xA4);
  uint32_t length = good[98];
  if (lenType == 0xA2) length |= static_cast<uint32_t>(good[99]) << 8;
  std::vector<uint8_t> wide(good.begin(), good.begin() + 97);
  const uint8_t four[5] = {0xA4, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                           uint8_t(length >> 24)};
  wide.insert(wide.end(), four, four + 5);
  wide.insert(wide.end(), good.begin() + static_cast<long>(block), good.end());
  const jobview::Job j = jobview::ParseJobStream(wide);
  EXPECT_FALSE(j.ok);
  EXPECT_NE(j.error.find("smallest form"), std::string::npos) << j.error;
}

}  // namespace

// The driver wraps the printer's job in job-control text; the viewer reads
// the job inside it and reports the lines, and a wrapper that is cut short
// or holds binary bytes is not taken for text.
TEST(JobView, JobControlTextAroundTheJobIsSplitOff) {
  jobtest::TempDir dir("/tmp/jobview_");
  const std::string path = dir.path() + "/job.prn";
  WriteJob(dir.path(), path, {printdemo::MakeOfficePage(120, 40)});
  const std::vector<uint8_t> job = ReadFile(path);
  const std::string uel = "\x1b%-12345X";
  const auto wrap = [&](const std::string& head, const std::string& tail) {
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), job.begin(), job.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return jobview::ParseJobStream(bytes);
  };
  const jobview::Job pjl = wrap(uel + "@PJL JOB MODE=PRINTER\r\n@PJL SET RESOLUTION=600\n",
                                uel + "@PJL COMMENT QZJOBINFO PAGES=1\n@PJL EOJ\n");
  ASSERT_TRUE(pjl.ok) << pjl.error;
  EXPECT_EQ(pjl.pages.size(), 1u);
  EXPECT_EQ(pjl.controlHeader, (std::vector<std::string>{"@PJL JOB MODE=PRINTER", "@PJL SET RESOLUTION=600"}));
  EXPECT_EQ(pjl.controlTrailer, (std::vector<std::string>{"@PJL COMMENT QZJOBINFO PAGES=1", "@PJL EOJ"}));
  const std::string head = uel + "@PJL JOB\r\n";
  std::vector<uint8_t> headed(head.begin(), head.end());
  headed.insert(headed.end(), job.begin(), job.end());
  EXPECT_EQ(jobview::ControlHeaderEnd(headed.data(), headed.size()), head.size());
  EXPECT_EQ(jobview::ControlHeaderEnd(headed.data(), head.size() - 1), 0u) << "a line without its end";
  EXPECT_EQ(jobview::ControlHeaderEnd(job.data(), job.size()), 0u) << "no header";
  const jobview::Job other = wrap(uel + "@PJL JOB\n", uel + "@EOJO\n");
  ASSERT_TRUE(other.ok) << other.error;
  EXPECT_EQ(other.controlTrailer, std::vector<std::string>{"@EOJO"});
  // A trailer line without its end is not a trailer: the bytes stay after the job.
  EXPECT_FALSE(wrap(uel + "@PJL JOB\n", uel + "@EOJO").ok);
  EXPECT_FALSE(wrap(uel + "@PJL JOB", "").ok);
}

// Bare-format streams the viewer cannot show are refused with the stream
// and the reason; what came before stays decoded, an empty job is no fault.
TEST(JobView, BareStreamsOffTheirHeaderAreRefusedByName) {
  using Bytes = std::vector<uint8_t>;
  const Bytes mark = {0xC2, 0xC0, 0xCF, 0xBA};
  auto alla2 = [&](uint32_t w, uint32_t h, uint32_t bits) {
    Bytes b = mark;
    for (uint32_t v : {w, h, bits})
      for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    return b;
  };
  auto lrle2 = [](uint32_t w, uint32_t h, uint32_t bytes) {
    Bytes b;
    for (uint32_t v : {w, h, bytes, 0u})
      for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    return b;
  };
  const struct {
    const char* what;
    int32_t format;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"header cut short", jobview::kFormatBareAlla2, Bytes(mark.begin(), mark.end()),
       "stream 1 at byte 0: header cut short"},
      {"no mark (plane mode 5)", jobview::kFormatBareAlla2, Bytes(16, 0xA7),
       "stream 1 at byte 0: no ALLA2 stream header"},
      {"tag codes", jobview::kFormatBareAlla2, alla2(8, 2, 16), "16 bits a pixel are not decoded"},
      {"no lines", jobview::kFormatBareAlla2, alla2(8, 0, 8), "out of range"},
      {"larger than shown", jobview::kFormatBareLrle2, lrle2(0x7FFF, 0x7FFF, 4), "out of range"},
      {"plane mode 5", jobview::kFormatBareLrle2, lrle2(8, 2, 8), "8 bytes a pixel are not decoded"},
      {"no code after the header", jobview::kFormatBareLrle2, lrle2(8, 2, 1),
       "records end before the page"},
      {"a record variant", 0x6200, Bytes(), "not a bare format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<jobview::BareStream> streams;
    std::string error;
    EXPECT_FALSE(jobview::DecodeBareStreams(c.format, c.bytes, &streams, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(streams.empty());
  }
  std::vector<jobview::BareStream> streams;
  std::string error;
  EXPECT_TRUE(jobview::DecodeBareStreams(jobview::kFormatBareAlla2, {}, &streams, &error));
  EXPECT_TRUE(streams.empty());
}
