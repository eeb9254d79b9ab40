// Page scripts through the raster library loaded by dlopen, read back with
// the job-stream viewer's reader and plane decoder.
#include <gtest/gtest.h>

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
