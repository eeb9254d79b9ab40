// Page scripts through the raster library loaded by dlopen, read back with
// the job-stream viewer's reader and plane decoder.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "platform/gdifont/GdiFont.h"
#include "rast/qr/tests/QR_TestBlocks.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"
#include "tools/printdemo/PD_Script.h"

namespace {

using printdemo::PlayScript;
using printdemo::RasterLibrary;
using printdemo::ScriptOptions;
using printdemo::ScriptResult;

// Loaded once and kept for the process, as a driver keeps it: the platform's
// loader keeps its table for the process too, and unloading the library
// before exit would strand that table.
const RasterLibrary& Library() {
  static const RasterLibrary* library = new RasterLibrary(VORRAST_PATH);
  return *library;
}

class Script : public ::testing::Test {
 protected:
  ScriptResult Play(const std::string& script) {
    ScriptOptions o;
    o.jobPath = out_.path() + "/job.prn";
    o.resourceLibrary = ENGRES_PATH;
    o.temporaryDirectory = scratch_.path();
    o.maxPageWidth = 1200;
    o.maxPageHeight = 1200;
    return PlayScript(Library(), script, o);
  }
  jobview::Job ReadJob() {
    return jobview::ParseJobStream(qrtest::ReadFile(out_.path() + "/job.prn"));
  }
  qrtest::TempDir scratch_;
  qrtest::TempDir out_;
};

// Two pages of 800 x 600 pixels with 20-pixel margins: boxes of known
// colours, a line and a filled path.
constexpr const char* kTwoPages = R"(QR_Initialize
QR_StartJob 0
QR_StartPage 2 800 600 1 20 20 20 20
QR_SetColorParameter
QR_SetAxis 1 0 0 1 0 0
QR_SetRopMode 1 13
QR_SetDrawMode 2
QR_SetSolidColor 2 4 255 0 0   # red
QR_DrawRectangle 100 100 200 200 0
QR_SetSolidColor 2 4 0 0 255   # blue
QR_DrawRectangle 300 100 400 200 0
QR_SetSolidColor 2 4 0 0 0     # black
QR_DrawRectangle 500 100 600 200 0
# The whole page painted: the margins must still come out without ink.
QR_SetSolidColor 2 4 0 0 0
QR_DrawRectangle 0 400 800 600 0
QR_ShowPage
QR_EndPage 0
QR_StartPage 2 800 600 1 20 20 20 20
QR_SetColorParameter
QR_SetRopMode 1 13
QR_SetDrawMode 2
QR_SetSolidColor 2 4 0 255 0   # green
QR_InitPath
QR_MovePoint 100 300
QR_AddLinePath 300 300 300 500 100 500
QR_ClosePath
QR_DrawPath
QR_SetDrawMode 1
QR_SetSolidColor 1 4 0 0 0
QR_DrawLine 400 350 700 350
QR_ShowPage
QR_EndPage 0
QR_EndJob
QR_Finalize
)";

enum Ink { K, C, M, Y };

TEST_F(Script, TwoPagesPrintEachBoxInItsInksAndTheMarginsWithout) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  const ScriptResult r = Play(kTwoPages);
  ASSERT_EQ(0, r.status) << r.error;
  EXPECT_TRUE(r.notes.empty()) << r.notes.front();
  EXPECT_EQ(2, r.pages);
  EXPECT_TRUE(scratch_.Files().empty()) << "no temporary file remains";

  const jobview::Job job = ReadJob();
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(2u, job.pages.size());
  jobview::Planes p1, p2;
  std::string error;
  ASSERT_TRUE(jobview::DecodePlanes(job.pages[0], &p1, &error)) << error;
  ASSERT_TRUE(jobview::DecodePlanes(job.pages[1], &p2, &error)) << error;
  ASSERT_EQ(800, p1.width);
  ASSERT_EQ(600, p1.height);

  struct Probe {
    const jobview::Planes* page;
    int x, y;
    bool k, c, m, y_;  // which inks are laid
    const char* what;
  } probes[] = {
      {&p1, 150, 150, false, false, true, true, "red: magenta and yellow"},
      {&p1, 350, 150, false, true, true, false, "blue: cyan and magenta"},
      {&p1, 550, 150, true, false, false, false, "black: black only"},
      {&p1, 250, 150, false, false, false, false, "paper between the boxes"},
      {&p1, 400, 500, true, false, false, false, "the painted band"},
      {&p1, 20, 500, true, false, false, false, "the band's first printable column"},
      {&p1, 779, 500, true, false, false, false, "the band's last printable column"},
      {&p1, 400, 590, false, false, false, false, "bottom margin"},
      {&p1, 19, 500, false, false, false, false, "left margin"},
      {&p1, 795, 450, false, false, false, false, "right margin"},
      {&p1, 400, 2, false, false, false, false, "top margin"},
      {&p2, 200, 400, false, true, false, true, "green path: cyan and yellow"},
      {&p2, 550, 350, true, false, false, false, "the line"},
      {&p2, 550, 380, false, false, false, false, "below the line"},
  };
  for (const Probe& pr : probes) {
    EXPECT_EQ(pr.k, pr.page->At(pr.x, pr.y, K) != 0) << pr.what << " (K)";
    EXPECT_EQ(pr.c, pr.page->At(pr.x, pr.y, C) != 0) << pr.what << " (C)";
    EXPECT_EQ(pr.m, pr.page->At(pr.x, pr.y, M) != 0) << pr.what << " (M)";
    EXPECT_EQ(pr.y_, pr.page->At(pr.x, pr.y, Y) != 0) << pr.what << " (Y)";
  }
  // Not one pixel of ink anywhere in the margins of either page.  Column 0
  // carries the plane encoder's fixed first pixel, whatever the page holds.
  for (const jobview::Planes* p : {&p1, &p2})
    for (int y = 0; y < p->height; ++y)
      for (int x = 1; x < p->width; ++x) {
        if (x >= 20 && x < 780 && y >= 20 && y < 580) continue;
        for (int ink = 0; ink < 4; ++ink)
          ASSERT_EQ(0, p->At(x, y, ink)) << "margin pixel " << x << "," << y << " ink " << ink << " page " << (p == &p1 ? 1 : 2);
      }
}

// Plane mode 4 (one stream of the four planes' streams in turn) prints the
// same pages as plane mode 5.
TEST_F(Script, PlaneModeFourPrintsThePagesOfPlaneModeFive) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  std::vector<jobview::Planes> pages[2];
  const uint32_t modes[2] = {5, 4};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(modes[i]);
    ScriptOptions o;
    o.jobPath = out_.path() + "/job" + std::to_string(modes[i]) + ".prn";
    o.resourceLibrary = ENGRES_PATH;
    o.temporaryDirectory = scratch_.path();
    o.maxPageWidth = 1200;
    o.maxPageHeight = 1200;
    o.planeStreamCount = modes[i];
    const ScriptResult r = PlayScript(Library(), kTwoPages, o);
    ASSERT_EQ(0, r.status) << r.error;
    const jobview::Job job = jobview::ParseJobStream(qrtest::ReadFile(o.jobPath));
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(2u, job.pages.size());
    for (const jobview::Page& page : job.pages) {
      EXPECT_EQ(page.streams.size(), modes[i] == 4 ? 1u : 5u);
      jobview::Planes planes;
      std::string error;
      ASSERT_TRUE(jobview::DecodePlanes(page, &planes, &error)) << error;
      pages[i].push_back(std::move(planes));
    }
  }
  for (size_t p = 0; p < 2; ++p) {
    EXPECT_EQ(pages[0][p].width, pages[1][p].width);
    EXPECT_TRUE(pages[0][p].pixels == pages[1][p].pixels) << "page " << p + 1;
  }
}

// The bare formats (code streams without records) of both coders, one
// stream a page or one a plane, read by the viewer: the pages of format
// 0x6200.
TEST_F(Script, BareFormatsCarryThePagesOfTheRecordFormat) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  ScriptOptions o;
  o.resourceLibrary = ENGRES_PATH;
  o.temporaryDirectory = scratch_.path();
  o.maxPageWidth = 1200;
  o.maxPageHeight = 1200;
  o.jobPath = out_.path() + "/job.prn";
  ScriptResult r = PlayScript(Library(), kTwoPages, o);
  ASSERT_EQ(0, r.status) << r.error;
  const jobview::Job job = ReadJob();
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(2u, job.pages.size());
  std::vector<jobview::Planes> want(2);
  std::string error;
  for (size_t p = 0; p < 2; ++p)
    ASSERT_TRUE(jobview::DecodePlanes(job.pages[p], &want[p], &error)) << error;

  const struct {
    int32_t format;
    uint32_t codec, planeMode;
  } cases[] = {{jobview::kFormatBareAlla2, 0x2001, 1},
               {jobview::kFormatBareAlla2, 0x2001, 4},
               {jobview::kFormatBareLrle2, 0x2002, 1},
               {jobview::kFormatBareLrle2, 0x2002, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " plane mode " + std::to_string(c.planeMode));
    o.jobPath = out_.path() + "/bare.prn";
    o.formatCode = static_cast<uint32_t>(c.format);
    o.codecId = c.codec;
    o.planeStreamCount = c.planeMode;
    r = PlayScript(Library(), kTwoPages, o);
    ASSERT_EQ(0, r.status) << r.error;
    std::vector<jobview::BareStream> streams;
    ASSERT_TRUE(jobview::DecodeBareStreams(c.format, qrtest::ReadFile(o.jobPath), &streams, &error))
        << error;
    // The colour set names its planes K, C, M, Y: plane by plane they come
    // in that order.
    const size_t perPage = c.planeMode == 4 ? 4 : 1;
    ASSERT_EQ(streams.size(), 2 * perPage);
    for (size_t p = 0; p < 2; ++p) {
      jobview::Planes got = streams[p * perPage].planes;
      for (size_t k = 1; k < perPage; ++k) {
        const jobview::Planes& plane = streams[p * perPage + k].planes;
        ASSERT_EQ(plane.pixels.size(), got.pixels.size());
        for (size_t i = 0; i < plane.pixels.size(); i += 4) got.pixels[i + k] = plane.pixels[i];
      }
      EXPECT_EQ(got.width, want[p].width);
      EXPECT_TRUE(got.pixels == want[p].pixels) << "page " << p + 1;
    }
  }
}

// Every combination of the four image filters prints a page of the
// printer's full width (the filters' work areas grow with it) and decodes.
TEST_F(Script, EveryCombinationOfTheFourFiltersPrintsAFullWidthPage) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  constexpr const char* kWidePage = R"(QR_Initialize
QR_StartJob 0
QR_StartPage 2 4960 160 1 0 0 0 0
QR_SetColorParameter
QR_SetAxis 1 0 0 1 0 0
QR_SetRopMode 1 13
QR_SetDrawMode 2
QR_SetSolidColor 2 4 0 0 0
QR_DrawRectangle 100 40 2400 120 0
QR_SetSolidColor 2 4 255 0 0
QR_DrawRectangle 2400 40 4800 120 0
QR_ShowPage
QR_EndPage 0
QR_EndJob
QR_Finalize
)";
  // The tone curve's parameter is its percentage: 100 keeps the inks.
  const uint32_t kFilters[4] = {0x3001, 0x3002, 0x3003, 0x3004};
  const uint32_t kParameters[4] = {0, 0, 100, 0};
  for (int set = 0; set < 16; ++set) {
    SCOPED_TRACE(::testing::Message() << "filters 0x" << std::hex << set);
    ScriptOptions o;
    o.jobPath = out_.path() + "/job" + std::to_string(set) + ".prn";
    o.resourceLibrary = ENGRES_PATH;
    o.temporaryDirectory = scratch_.path();
    for (int f = 0; f < 4; ++f)
      if (set & (1 << f)) {
        o.filterIds.push_back(kFilters[f]);
        o.filterParameters.push_back(kParameters[f]);
      }
    const ScriptResult r = PlayScript(Library(), kWidePage, o);
    ASSERT_EQ(0, r.status) << r.error;
    const jobview::Job job = jobview::ParseJobStream(qrtest::ReadFile(o.jobPath));
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(1u, job.pages.size());
    jobview::Planes planes;
    std::string error;
    ASSERT_TRUE(jobview::DecodePlanes(job.pages[0], &planes, &error)) << error;
    EXPECT_GT(planes.At(1000, 80, K), 0) << "the black box";
    EXPECT_GT(planes.At(3600, 80, M), 0) << "the red box";
    EXPECT_EQ(planes.At(1000, 10, K), 0) << "paper above it";
  }
}

// An image far wider than the page (its band rows would not fit the band
// buffer) is cut to the page and prints what the page shows of it: the
// same as the part of it that lies on the page, drawn alone (up to a pixel
// where its colour changes, as the cut image is scaled anew).
TEST_F(Script, AnImageFarWiderThanThePagePrintsThePartOnThePage) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  constexpr int kWide = 7000, kLeft = -3000, kHigh = 64, kPageWidth = 800, kBlock = 50;
  auto image = [](int width, int firstColumn) {
    std::vector<uint8_t> px(static_cast<size_t>((width * 3 + 3) / 4 * 4) * kHigh, 0);
    const size_t stride = static_cast<size_t>((width * 3 + 3) / 4 * 4);
    for (int y = 0; y < kHigh; ++y)
      for (int x = 0; x < width; ++x) {
        const int block = (firstColumn + x) / kBlock;
        uint8_t* p = &px[stride * y + 3 * static_cast<size_t>(x)];
        p[0] = static_cast<uint8_t>(block * 37);
        p[1] = static_cast<uint8_t>(255 - block * 11);
        p[2] = static_cast<uint8_t>(block % 2 * 200);
      }
    return px;
  };
  auto print = [&](const std::vector<uint8_t>& pixels, int x, int width, const std::string& name,
                   jobview::Planes* planes) {
    ScriptOptions o;
    o.jobPath = out_.path() + "/" + name + ".prn";
    o.resourceLibrary = ENGRES_PATH;
    o.temporaryDirectory = scratch_.path();
    o.maxPageWidth = 1200;
    o.maxPageHeight = 1200;
    o.image = &pixels;
    const std::string script = "QR_Initialize\nQR_StartJob 0\nQR_StartPage 2 800 600 1 0 0 0 0\n"
                               "QR_SetColorParameter\nQR_SetAxis 1 0 0 1 0 0\nQR_SetRopMode 1 13\n"
                               "QR_DrawImage " + std::to_string(x) + " 100 " + std::to_string(width) + " " +
                               std::to_string(kHigh) + " 1\nQR_ShowPage\nQR_EndPage 0\nQR_EndJob\nQR_Finalize\n";
    const ScriptResult r = PlayScript(Library(), script, o);
    ASSERT_EQ(0, r.status) << r.error;
    EXPECT_TRUE(r.notes.empty()) << r.notes.front();
    const jobview::Job job = jobview::ParseJobStream(qrtest::ReadFile(o.jobPath));
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(1u, job.pages.size());
    std::string error;
    ASSERT_TRUE(jobview::DecodePlanes(job.pages[0], planes, &error)) << error;
  };
  jobview::Planes wide, alone;
  print(image(kWide, 0), kLeft, kWide, "wide", &wide);
  print(image(kPageWidth, -kLeft), 0, kPageWidth, "alone", &alone);
  ASSERT_EQ(wide.width, alone.width);
  long compared = 0;
  for (int y = 100; y < 100 + kHigh; ++y)
    for (int x = 1; x < kPageWidth; ++x) {
      const int column = x - kLeft;
      if (column % kBlock < 2 || column % kBlock > kBlock - 2) continue;
      ++compared;
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(alone.At(x, y, k), wide.At(x, y, k)) << x << "," << y << " ink " << k;
    }
  EXPECT_GT(compared, 40000);
  EXPECT_GT(alone.At(400, 120, M) + alone.At(400, 120, C) + alone.At(400, 120, Y), 0) << "the image is inked";
}

TEST_F(Script, TheOfficePagePlays) {
  ScriptOptions o;
  o.jobPath = out_.path() + "/job.prn";
  o.resourceLibrary = ENGRES_PATH;
  o.temporaryDirectory = scratch_.path();
  const ScriptResult r = PlayScript(Library(), printdemo::kOfficeScript, o);
  ASSERT_EQ(0, r.status) << r.error;
  EXPECT_EQ(1, r.pages);
  const jobview::Job job = ReadJob();
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(1u, job.pages.size());
  EXPECT_EQ(4960u, job.pages[0].width);
}

// Ink expected on the sheet, one flag a pixel.
struct Mask {
  int w = 0, h = 0;
  std::vector<uint8_t> v;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // extent of what was set
  Mask(int width, int height) : w(width), h(height), v(size_t(width) * height, 0) {}
  void Set(int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    v[size_t(y) * w + x] = 1;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  bool Get(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && v[size_t(y) * w + x]; }
  // A pixel whose four neighbours do not all agree with it.
  bool Boundary(int x, int y) const {
    const bool c = Get(x, y);
    return Get(x - 1, y) != c || Get(x + 1, y) != c || Get(x, y - 1) != c || Get(x, y + 1) != c;
  }
};

// The font engine's own rendering of a string, character by character at
// the pens the advances give, from the file the font layer resolves the
// face to: what the stand-in draws when the library takes the text-drawing
// route.  Escapement 900 runs the string down the sheet.
void RenderString(const std::string& face, int height, int weight, int tenths, int x, int y,
                  const std::string& text, Mask* mask) {
  gdifont::LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::strncpy(lf.lfFaceName, face.c_str(), gdifont::LF_FACESIZE - 1);
  gdifont::HFONT font = gdifont::CreateFontIndirectA(&lf);
  ASSERT_NE(font, nullptr);
  gdifont::HDC dc = gdifont::CreateCompatibleDC(nullptr);
  gdifont::HGDIOBJ old = gdifont::SelectObject(dc, font);
  FT_Library lib;
  FT_Face ft;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, GDI_FontFile(font), 0, &ft), 0);
  FT_Set_Pixel_Sizes(ft, 0, FT_UInt(std::abs(height)));
  FT_Matrix m = tenths == 0 ? FT_Matrix{0x10000, 0, 0, 0x10000} : FT_Matrix{0, 0x10000, -0x10000, 0};
  int along = 0;
  for (char c : text) {
    const int ox = tenths == 0 ? x + along : x, oy = tenths == 0 ? y : y + along;
    FT_Vector delta{FT_Pos(ox) * 64, -FT_Pos(oy) * 64};
    FT_Set_Transform(ft, &m, &delta);
    FT_Load_Char(ft, FT_ULong(uint8_t(c)), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
    FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_MONO);
    const FT_Bitmap& b = ft->glyph->bitmap;
    for (unsigned r = 0; r < b.rows; ++r)
      for (unsigned col = 0; col < b.width; ++col)
        if (b.buffer[r * b.pitch + (col >> 3)] & (0x80 >> (col & 7)))
          mask->Set(ft->glyph->bitmap_left + int(col), -ft->glyph->bitmap_top + int(r));
    gdifont::SIZE size{};
    gdifont::GetTextExtentPoint32A(dc, &c, 1, &size);
    along += size.cx;
  }
  FT_Done_Face(ft);
  FT_Done_FreeType(lib);
  gdifont::DeleteObject(gdifont::SelectObject(dc, old));
  gdifont::DeleteDC(dc);
}

// The words of a script line, the quoted one last.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  const size_t quote = line.find('"');
  std::istringstream in(line.substr(0, quote));
  for (std::string w; in >> w;) out.push_back(w);
  if (quote != std::string::npos) out.push_back(line.substr(quote + 1, line.rfind('"') - quote - 1));
  return out;
}

bool IsTextCall(const std::string& line) {
  return line.rfind("QR_SetLogFont", 0) == 0 || line.rfind("QR_DrawCodeFont", 0) == 0 ||
         line.rfind("QR_DrawDataFont", 0) == 0;
}

// The office page's text, read back from the job stream: in each line's
// box the K plane is the font engine's rendering of the string at the pens
// the baseline-left alignment gives (up to pixels on the glyphs' edges),
// the data-font glyphs are their own outline and bitmap, and outside the
// boxes the page is the page printed without its text.
TEST_F(Script, TheOfficePageTextIsTheFontEnginesRenderingAndLeavesTheRestAlone) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  const std::string script = printdemo::kOfficeScript;
  std::string plain;
  {
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
      if (!IsTextCall(line)) plain += line + "\n";
  }
  ASSERT_NE(plain.size(), script.size()) << "the office page has text";
  auto print = [&](const std::string& s, jobview::Planes* planes) {
    ScriptOptions o;
    o.jobPath = out_.path() + "/job.prn";
    o.resourceLibrary = ENGRES_PATH;
    o.temporaryDirectory = scratch_.path();
    const ScriptResult r = PlayScript(Library(), s, o);
    ASSERT_EQ(0, r.status) << r.error;
    ASSERT_TRUE(r.notes.empty()) << r.notes.front();
    const jobview::Job job = ReadJob();
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(1u, job.pages.size());
    std::string error;
    ASSERT_TRUE(jobview::DecodePlanes(job.pages[0], planes, &error)) << error;
  };
  jobview::Planes page, without;
  print(script, &page);
  print(plain, &without);
  ASSERT_EQ(page.width, without.width);
  ASSERT_EQ(page.height, without.height);

  struct Piece {
    std::string what;
    Mask ink;
    int reach = 1;  // how far decoded ink may lie from the expected ink
  };
  std::vector<Piece> pieces;
  std::string face;
  int height = 0, tenths = 0, weight = 0;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    if (!IsTextCall(line)) continue;
    const std::vector<std::string> w = Words(line);
    if (w[0] == "QR_SetLogFont") {
      height = std::stoi(w[1]);
      tenths = std::stoi(w[2]);
      weight = std::stoi(w[3]);
      face = w[8];
      continue;
    }
    Piece p{line, Mask(page.width, page.height)};
    const int x = std::stoi(w[1]), y = std::stoi(w[2]);
    if (w[0] == "QR_DrawCodeFont") {
      ASSERT_EQ(w[3], "22") << "baseline, left";
      RenderString(face, height, weight, tenths, x, y, w[4], &p.ink);
    } else if (w[4] == "bitmap") {
      const int xo = std::stoi(w[5]), yo = std::stoi(w[6]), width = std::stoi(w[7]);
      const std::string& hex = w[8];
      const int bytes = (width + 7) / 8;
      for (size_t i = 0; 2 * i < hex.size(); ++i) {
        const int byte = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
        for (int bit = 0; bit < 8; ++bit)
          if (byte & (0x80 >> bit) && int(i % bytes) * 8 + bit < width)
            p.ink.Set(x + xo + int(i % bytes) * 8 + bit, y + yo + int(i / bytes));
      }
      p.reach = 0;  // the glyph's own pixels, nothing to round
    } else {
      // The outline: every pixel whose centre the polygon holds (even-odd
      // crossings of the row through the centres).  The converter's
      // dropout control keeps thin tips that centre sampling loses, so
      // its ink may lie a pixel further out.
      p.reach = 2;
      std::vector<std::pair<double, double>> poly;
      for (size_t i = 7; i + 1 < w.size(); i += 2)
        poly.emplace_back(x + std::stod(w[i]), y + std::stod(w[i + 1]));
      for (int py = y - 2; py < y + 200; ++py)
        for (int px = x - 2; px < x + 200; ++px) {
          const double cx = px + 0.5, cy = py + 0.5;
          bool inside = false;
          for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
            const auto& a = poly[i];
            const auto& b = poly[j];
            if ((a.second > cy) != (b.second > cy) &&
                cx < (b.first - a.first) * (cy - a.second) / (b.second - a.second) + a.first)
              inside = !inside;
          }
          if (inside) p.ink.Set(px, py);
        }
    }
    ASSERT_GT(p.ink.x1, 0) << line;
    pieces.push_back(std::move(p));
  }
  ASSERT_EQ(pieces.size(), 12u);

  const int margin = 2;
  Mask boxes(page.width, page.height);
  for (const Piece& p : pieces)
    for (int y = p.ink.y0 - margin; y <= p.ink.y1 + margin; ++y)
      for (int x = p.ink.x0 - margin; x <= p.ink.x1 + margin; ++x) boxes.Set(x, y);
  // Every ink pixel of the expected rendering is decoded at its place;
  // decoded ink may lie only as far from it as the piece's edges allow.
  for (const Piece& p : pieces) {
    int wanted = 0, missing = 0, stray = 0;
    for (int y = p.ink.y0 - margin; y <= p.ink.y1 + margin; ++y)
      for (int x = p.ink.x0 - margin; x <= p.ink.x1 + margin; ++x) {
        const bool want = p.ink.Get(x, y), got = page.At(x, y, K) != 0;
        wanted += want;
        missing += want && !got;
        if (got && !want) {
          bool near = false;
          for (int dy = -p.reach; dy <= p.reach; ++dy)
            for (int dx = -p.reach; dx <= p.reach; ++dx) near = near || p.ink.Get(x + dx, y + dy);
          stray += !near;
        }
      }
    EXPECT_GT(wanted, 50) << p.what;
    EXPECT_EQ(stray, 0) << p.what << ": ink away from the engine's rendering";
    EXPECT_EQ(missing, 0) << p.what << ": ink of the engine's rendering missing";
  }
  size_t changed = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      if (boxes.Get(x, y)) continue;
      for (int ink = 0; ink < 4; ++ink) changed += page.At(x, y, ink) != without.At(x, y, ink);
    }
  EXPECT_EQ(changed, 0u) << "the text changed the page outside its boxes";
}

TEST_F(Script, ScriptFaultsStopWithTheirLine) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"QR_StartJob 0\n", "line 1: QR_StartJob before QR_Initialize"},
      {"QR_Initialize\n\n# nothing\nQR_Nonsense 1\n", "line 4: QR_Nonsense is not an export"},
      {"QR_Initialize\nQR_StartJob\n", "line 2: the arguments do not fit QR_StartJob"},
      {"QR_Initialize\nQR_StartJob 9\n", "line 2: QR_StartJob answered -1"},
      {"QR_Initialize\nQR_SendJobHeader \"open\n", "line 2: unterminated string"},
      {"QR_Initialize\nQR_StartJob 0\nQR_StartPage 2 800 600 1 0 0 0 0\nQR_StartPage 2 800 600 1 0 0 0 0\n",
       "line 4: QR_StartPage answered -1"},
      {"QR_Initialize\nQR_DrawDataFont 1 2 3 circle 4\n", "line 2: the arguments do not fit QR_DrawDataFont"},
      {"QR_Initialize\nQR_DrawDataFont 1 2 3 bitmap 0 0 9 \"FFF\"\n",
       "line 2: the arguments do not fit QR_DrawDataFont"},
      {"QR_Initialize\nQR_SetLogFont -20 0 400 0 0 0 0\n", "line 2: the arguments do not fit QR_SetLogFont"},
      {"QR_Initialize\nQR_SetHatchPattern 0 0 2 4 4 0 0 0 0 255 255 255 1\n",
       "line 2: the arguments do not fit QR_SetHatchPattern"},
      // Rows for 8 x 7 pixels where 8 x 8 were announced, and a digit that is not hex.
      {"QR_Initialize\nQR_SetMaskPattern 0 0 2 4 4 1 0 0 0 255 255 255 1 8 8 \"F0F0F0F0F0F0F0\"\n",
       "line 2: the arguments do not fit QR_SetMaskPattern"},
      {"QR_Initialize\nQR_SetMaskPattern 0 0 2 4 4 1 0 0 0 255 255 255 1 8 1 \"G0\"\n",
       "line 2: the arguments do not fit QR_SetMaskPattern"},
  };
  for (const Case& c : cases) {
    const ScriptResult r = Play(c.script);
    EXPECT_NE(0, r.status) << c.script;
    EXPECT_EQ(0u, r.error.rfind(c.error, 0)) << r.error;
    EXPECT_TRUE(scratch_.Files().empty()) << c.script << ": the abandoned job left files";
  }
  // A failing drawing call is noted and the page goes on.
  const ScriptResult r = Play(
      "QR_Initialize\nQR_StartJob 0\nQR_StartPage 2 800 600 1 0 0 0 0\n"
      "QR_SetLineCap 99\nQR_ShowPage\nQR_EndPage 0\nQR_EndJob\n");
  EXPECT_EQ(0, r.status) << r.error;
  ASSERT_EQ(1u, r.notes.size());
  EXPECT_EQ("line 4: QR_SetLineCap answered -1", r.notes[0]);
  EXPECT_TRUE(ReadJob().ok);
}

}  // namespace
namespace {

// A horizontal line, drawn as a polyline and as a stroked path, covers as
// many rows as the line width says, in stroke and in fill-and-stroke mode.
TEST_F(Script, LinesAreAsWideAsTheLineWidth) {
  for (const char* mode : {"1", "3"})
    for (int width : {2, 6, 20}) {
      const std::string script =
          std::string("QR_Initialize\nQR_StartJob 0\nQR_StartPage 2 800 600 1 20 20 20 20\n"
                      "QR_SetColorParameter\nQR_SetAxis 1 0 0 1 0 0\nQR_SetRopMode 1 13\n"
                      "QR_SetDrawMode ") +
          mode + "\nQR_SetLineWidth " + std::to_string(width) +
          "\nQR_SetSolidColor 1 4 0 0 0\nQR_SetSolidColor 2 4 0 0 0\n"
          "QR_DrawLine 100 300 700 300\n"
          "QR_InitPath\nQR_MovePoint 100 100\nQR_AddLinePath 700 100\nQR_DrawPath\n"
          "QR_ShowPage\nQR_EndPage 0\nQR_EndJob\nQR_Finalize\n";
      const ScriptResult r = Play(script);
      ASSERT_EQ(0, r.status) << r.error;
      EXPECT_TRUE(r.notes.empty()) << r.notes.front();
      const jobview::Job job = ReadJob();
      ASSERT_TRUE(job.ok) << job.error;
      jobview::Planes planes;
      std::string error;
      ASSERT_TRUE(jobview::DecodePlanes(job.pages[0], &planes, &error)) << error;
      int polyline = 0, path = 0;
      for (int y = 250; y < 350; ++y) polyline += planes.At(400, y, K) != 0;
      for (int y = 50; y < 150; ++y) path += planes.At(400, y, K) != 0;
      EXPECT_EQ(width, polyline) << "mode " << mode;
      EXPECT_EQ(width, path) << "mode " << mode;
    }
}

}  // namespace
