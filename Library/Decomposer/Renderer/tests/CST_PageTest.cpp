// A colour page through the renderer and the whole output pipeline, with the
// engine resources served by the stand-in library from a resource folder of
// its own, read back by the job-stream viewer's reader and decoder: each
// pixel's device bytes are what the per-pixel rules give for its working
// colour and object kind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Manager/ES_EdgeSink2Mgr.h"
#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "Library/Decomposer/PageManager/PM_DLGenerator.h"
#include "Library/Decomposer/Renderer/RND_DLRenderer.h"
#include "Library/Decomposer/Renderer/tests/RND_TestKit.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/printdemo/PD_Job.h"

namespace {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The resource files: four output curves (black, yellow, magenta, cyan), a
// gray curve, and 3-D tables whose device bytes are linear in the grid
// position (so that interpolation reproduces them exactly): byte n of point
// (r, g, b) = a_n r + b_n g + c_n b, with the green input curve reversed in
// table 2.
constexpr int kPlane[4][3] = {{4, 3, 2}, {1, 5, 3}, {6, 2, 1}, {2, 2, 5}};
int Curve(int c, int v) { return v * (c + 2) / 5; }

std::vector<uint8_t> Curves() {
  std::vector<uint8_t> v(1024);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 256; ++i) v[256 * c + i] = static_cast<uint8_t>(Curve(c, i));
  return v;
}

std::vector<uint8_t> PlaneTable(bool reverseGreen) {
  std::vector<uint8_t> t(8 + 768 + 4 * 4913);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) t[8 + 256 * c + i] = static_cast<uint8_t>(c == 1 && reverseGreen ? 255 - i : i);
  for (int b = 0; b < 17; ++b)
    for (int g = 0; g < 17; ++g)
      for (int r = 0; r < 17; ++r) {
        const size_t at = 776 + 4 * static_cast<size_t>(r + 17 * g + 289 * b);
        for (int n = 0; n < 4; ++n)
          t[at + 3 - n] = static_cast<uint8_t>(kPlane[n][0] * r + kPlane[n][1] * g + kPlane[n][2] * b);
      }
  return t;
}

// Device byte n (0 black, 1 yellow, 2 magenta, 3 cyan) of a working colour
// through the table of the given kind and the curves.
int Expected(int n, int kind, uint32_t working) {
  const int b = working & 0xFF, g0 = (working >> 8) & 0xFF, r = (working >> 16) & 0xFF;
  const int g = kind == 2 ? 255 - g0 : g0;  // kinds 0 and 1 use table 1, kind 2 table 2
  auto pos = [](int v) { return v == 255 ? 256 : v; };
  const int plane = (kPlane[n][0] * pos(r) + kPlane[n][1] * pos(g) + kPlane[n][2] * pos(b)) >> 4;
  return Curve(n, plane);
}

struct Box {
  int x0, x1, tag;
  uint32_t colour;  // 0xRRGGBB00
};

struct PageRun {
  jobview::Planes planes;
  std::string error;
};

// One page of boxes, the colour object prepared against the library at
// `library`; flags, when not negative, replace every kind's stage flags.
PageRun RenderPage(const std::string& library, const std::vector<Box>& boxes, int w, int h,
                   int64_t flags) {
  PageRun out;
  jobtest::TempDir dir("/tmp/cst_page_");
  const std::string path = dir.path() + "/job.prn";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    out.error = "no job file";
    return out;
  }
  {
    printdemo::Options o;
    o.maxWidth = w;
    o.maxHeight = h;
    o.resourceLibrary = library;
    printdemo::Job job(fd, dir.path(), o);
    if (!job.ok() || job.StartJob() != 0) {
      ::close(fd);
      out.error = "job not started";
      return out;
    }
    DCP_PageRecord record{};
    record.size = DCP_PAGE_RECORD_SIZE;
    job.job()->pageWidth = static_cast<uint16_t>(w);
    job.job()->pageHeight = static_cast<uint16_t>(h);
    if (ES_EdgeSink2MgrSetPageMode(job.manager(), 0, &record) != 0) out.error = "page mode";
    ES_Distributor* d = ES_EdgeSink2MgrGetDistributor(job.manager());
    {
      rndtest::ColourFixture colour(0, job.job());
      if (flags >= 0)
        for (uint32_t& f : colour.colour->params.flags) f = static_cast<uint32_t>(flags);
      pmtest::Services services;
      RND_Renderer* renderer = RND_Renderer_Create(services.sys, 1, 1, w, h, colour.colour);
      PM_Generator* g = renderer == nullptr ? nullptr
                                            : PM_DLGenerator_Create(services.sys, renderer, d, w + 1, h + 1);
      const int32_t colourType = 2;
      if (g == nullptr || PM_Generator_StartPage(g, w, h, 0, &colourType) != 0) out.error = "no generator";
      for (const Box& b : boxes) {
        if (!out.error.empty()) break;
        const PM_PixelBox box{0, h - 1, b.x0, b.x1};
        if (PM_Generator_StartObject(g, b.tag, b.colour, nullptr, 12) != 0 ||
            PM_Generator_FillPixelBox(g, &box) != 0 || PM_Generator_EndObject(g) != 0)
          out.error = "box not drawn";
      }
      // Device bytes in the pipeline's order: black, cyan, magenta, yellow.
      const RND_Parameter kcmy{4, 4, 1, 3};
      const int32_t location[2] = {fd, -1};
      RND_PageDescription* page = nullptr;
      if (out.error.empty() && PM_Generator_ClosePage(g, &page) != 0) out.error = "page not closed";
      if (out.error.empty() && RND_Renderer_RenderPage(renderer, d, page, &kcmy, 0, location) != 0)
        out.error = "page not rendered";
      if (g != nullptr) {
        PM_Generator_EndPage(g);
        PM_Generator_Destroy(g);
      }
      if (renderer != nullptr) RND_Renderer_Destroy(renderer);
    }
    if (ES_EdgeSink2MgrEndPageMode(job.manager(), 0) != 0 && out.error.empty()) out.error = "page mode end";
    if (job.EndJob() != 0 && out.error.empty()) out.error = "job not ended";
  }
  ::close(fd);
  if (!out.error.empty()) return out;
  const jobview::Job parsed = jobview::ParseJobStream(ReadAll(path));
  if (!parsed.ok || parsed.pages.size() != 1) {
    out.error = "job stream: " + parsed.error;
    return out;
  }
  jobview::DecodePlanes(parsed.pages[0], &out.planes, &out.error);
  return out;
}

// A copy of the stand-in library with a resource folder of its own.
struct Library {
  jobtest::TempDir dir{"/tmp/cst_res_"};
  std::string path = dir.path() + "/libvorengres.so";
  explicit Library(bool files) {
    std::filesystem::copy_file(ENGRES_PATH, path);
    if (!files) return;
    const std::string folder = path + ".d/";
    std::filesystem::create_directory(folder);
    WriteFile(folder + "103_4000.bin", Curves());
    std::vector<uint8_t> gray(256);
    for (int i = 0; i < 256; ++i) gray[i] = static_cast<uint8_t>(i);
    WriteFile(folder + "103_4501.bin", gray);
    WriteFile(folder + "101_1.bin", PlaneTable(false));
    WriteFile(folder + "101_2.bin", PlaneTable(true));
  }
};

// Boxes three pixels wide from column 1 (column 0 is the encoder's fixed
// white pixel); the last columns stay background.
std::vector<Box> Boxes(int w) {
  std::vector<uint32_t> colours = {0xFFFFFF00, 0x00000000, 0x80808000, 0x40404000, 0xF8F8F800,
                                   0xFF000000, 0x00FF0000, 0x0000FF00, 0x12345600};
  std::mt19937 rng(3);
  while (colours.size() < static_cast<size_t>((w - 7) / 3)) colours.push_back(rng() & 0xFFFFFF00u);
  std::vector<Box> boxes;
  for (size_t i = 0; i < colours.size(); ++i) {
    const int x0 = 1 + 3 * static_cast<int>(i);
    boxes.push_back({x0, x0 + 2, static_cast<int>(i % 3), colours[i]});
  }
  return boxes;
}

TEST(CST_Page, DeviceBytesFollowTheResourceFolder) {
  Library library(true);
  const int w = 100, h = 5;
  const std::vector<Box> boxes = Boxes(w);
  const PageRun run = RenderPage(library.path, boxes, w, h, CST_NO_TONE);
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.planes.width, w);
  // The viewer's planes are K, C, M, Y; the converter's bytes K, Y, M, C.
  static constexpr int kFromPlane[4] = {0, 3, 2, 1};
  for (int x = 1; x < w; ++x) {
    uint32_t working = 0x00FFFFFF;  // background: white of kind 0
    int kind = 0;
    for (const Box& b : boxes)
      if (x >= b.x0 && x <= b.x1) working = rndtest::Working(b.colour), kind = b.tag;
    for (int y = 0; y < h; ++y)
      for (int p = 0; p < 4; ++p)
        ASSERT_EQ(run.planes.At(x, y, p), Expected(kFromPlane[p], kind, working))
            << "x " << x << " y " << y << " plane " << jobview::kPlaneNames[p];
  }
}

// With the stand-in's built-in curves and tables (full grey-component
// replacement), white takes no ink and greys black only.
TEST(CST_Page, BuiltInDefaultsPrintGreysInBlack) {
  Library library(false);
  const int w = 100, h = 3;
  const std::vector<Box> boxes = Boxes(w);
  const PageRun run = RenderPage(library.path, boxes, w, h, -1);
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.planes.width, w);
  int greys = 0, colours = 0;
  for (int x = 1; x < w; ++x) {
    uint32_t working = 0x00FFFFFF;
    for (const Box& b : boxes)
      if (x >= b.x0 && x <= b.x1) working = rndtest::Working(b.colour);
    const int b = working & 0xFF, g = (working >> 8) & 0xFF, r = working >> 16;
    for (int y = 0; y < h; ++y) {
      if (r == g && g == b) {
        ++greys;
        EXPECT_NEAR(run.planes.At(x, y, 0), 255 - r, 1) << x;
        for (int p = 1; p < 4; ++p) EXPECT_EQ(run.planes.At(x, y, p), 0) << x << " plane " << p;
      } else {
        ++colours;
        int ink = 0;
        for (int p = 1; p < 4; ++p) ink += run.planes.At(x, y, p);
        EXPECT_GT(ink, 0) << x;
      }
    }
  }
  EXPECT_GT(greys, 0);
  EXPECT_GT(colours, 0);
}

}  // namespace
