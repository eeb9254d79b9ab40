// A mask-and-paint image under raster operation 0x88 through the raster
// library's exports: the page's terminator receives one image mask in
// place of the image, and the job's page, read back by the job-stream
// viewer's reader and decoder, holds the same planes as when the same
// image reaches the page unreduced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_BitmapShape.h"
#include "rast/qr/QR_Api.h"
#include "rast/qr/tests/QR_TestBlocks.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"

namespace {
int g_imageMasks = 0;
int g_images = 0;
}  // namespace

// The terminator's two bitmap shapes are counted on their way to the page.
extern "C" IMG_BitmapShape* __real__Z25IMG_ImageMaskShape_CreateP14IMG_JobContextP19IMG_ImageMaskRecordPKh(
    IMG_JobContext*, IMG_ImageMaskRecord*, const uint8_t*);
extern "C" IMG_BitmapShape* __wrap__Z25IMG_ImageMaskShape_CreateP14IMG_JobContextP19IMG_ImageMaskRecordPKh(
    IMG_JobContext* c, IMG_ImageMaskRecord* r, const uint8_t* m) {
  ++g_imageMasks;
  return __real__Z25IMG_ImageMaskShape_CreateP14IMG_JobContextP19IMG_ImageMaskRecordPKh(c, r, m);
}
extern "C" IMG_BitmapShape* __real__Z21IMG_ImageShape_CreateP14IMG_JobContextP15IMG_ImageRecordPKhS4_S4_PKc(
    IMG_JobContext*, IMG_ImageRecord*, const uint8_t*, const uint8_t*, const uint8_t*, const char*);
extern "C" IMG_BitmapShape* __wrap__Z21IMG_ImageShape_CreateP14IMG_JobContextP15IMG_ImageRecordPKhS4_S4_PKc(
    IMG_JobContext* c, IMG_ImageRecord* r, const uint8_t* reserved, const uint8_t* p,
    const uint8_t* i, const char* f) {
  ++g_images;
  return __real__Z21IMG_ImageShape_CreateP14IMG_JobContextP15IMG_ImageRecordPKhS4_S4_PKc(
      c, r, reserved, p, i, f);
}

namespace {

enum class Page { BoxOnly, Reduced, Unreduced };

struct Printed {
  jobview::Planes planes;
  std::string error;
  int imageMasks = 0, images = 0;
};

// A coloured box, then a black-and-white image at twice its size ANDed onto
// it and the page.
Printed Print(Page what) {
  Printed out;
  qrtest::TempDir scratch, dir;
  const std::string path = dir.path() + "/job.prn";
  qrtest::Blocks b(scratch.path(), path, ENGRES_PATH);
  QR_Handle* h = QR_Initialize(&b.params, &b.channel, &b.sink, &b.colour, &b.debug, &b.resources);
  if (h == nullptr || QR_StartJob(h, 0) != 0) {
    out.error = "job not started";
    if (h != nullptr) QR_ErrorFinalize(h);
    return out;
  }
  qrtest::Page page(320, 240);
  const uint8_t box[3] = {40, 160, 220};  // blue, green, red
  const uint8_t white[3] = {255, 255, 255};
  // 96 x 64 pixels of one bit: a checker of 8-pixel squares with a frame.
  constexpr int w = 96, hgt = 64, rowBytes = w / 8;
  std::vector<uint8_t> bits(rowBytes * hgt);
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) {
      const bool black = ((x / 8 + y / 8) % 2 == 0) || x < 2 || y < 2;
      if (!black) bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  const uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  g_imageMasks = g_images = 0;
  std::string failed;
  auto step = [&](const char* name, int result) {
    if (failed.empty() && result != 0) failed = name;
    return failed.empty();
  };
  step("QR_StartPage", QR_StartPage(h, &page.record, nullptr, &page.output)) &&
      step("QR_SetColorParameter", QR_SetColorParameter(h, &b.colour)) &&
      step("QR_SetAxis", QR_SetAxis(h, 1, 0, 0, 1, 0, 0)) &&
      step("QR_SetRopMode", QR_SetRopMode(h, 1, 13)) && step("QR_SetDrawMode", QR_SetDrawMode(h, 2)) &&
      step("QR_SetSolidColor", QR_SetSolidColor(h, 2, 4, box)) &&
      step("QR_DrawRectangle", QR_DrawRectangle(h, 40, 40, 200, 160, 0));
  if (failed.empty() && what != Page::BoxOnly) {
    step("QR_SetRopMode 0x88", QR_SetRopMode(h, 2, 0x88));
    // A drawing first breaks every template: what follows reaches the
    // page as it came.  White ANDed onto the page changes nothing.
    if (what == Page::Unreduced)
      step("QR_SetSolidColor white", QR_SetSolidColor(h, 2, 4, white)) &&
          step("QR_DrawRectangle white", QR_DrawRectangle(h, 250, 200, 260, 210, 0));
    step("QR_DrawImage", QR_DrawImage(h, 80, 60, 2, 0, 0, 2, 0, 0, w, hgt, 0, 0, 0, 1, 11, 8, 2, 6,
                                      palette, 1, 1, 1, static_cast<int32_t>(bits.size()), nullptr,
                                      bits.data(), nullptr));
    step("QR_SetRopMode copy", QR_SetRopMode(h, 1, 13));
  }
  step("QR_ShowPage", QR_ShowPage(h)) && step("QR_EndPage", QR_EndPage(h, 0)) &&
      step("QR_EndJob", QR_EndJob(h));
  const bool ok = failed.empty();
  out.imageMasks = g_imageMasks;
  out.images = g_images;
  if (!ok) {
    QR_ErrorFinalize(h);
    out.error = failed + " failed";
    return out;
  }
  if (QR_Finalize(h) != 0) {
    out.error = "job not finished";
    return out;
  }
  const jobview::Job job = jobview::ParseJobStream(qrtest::ReadFile(path));
  if (!job.ok || job.pages.size() != 1) {
    out.error = "job stream: " + job.error;
    return out;
  }
  if (!jobview::DecodePlanes(job.pages[0], &out.planes, &out.error) && out.error.empty())
    out.error = "planes";
  return out;
}

TEST(RopReductionPage, AMaskAndPaintImageReachesThePageAsOneImageMaskWithTheSamePlanes) {
  const Printed reduced = Print(Page::Reduced);
  const Printed unreduced = Print(Page::Unreduced);
  const Printed box = Print(Page::BoxOnly);
  ASSERT_EQ(reduced.error, "");
  ASSERT_EQ(unreduced.error, "");
  ASSERT_EQ(box.error, "");
  EXPECT_EQ(reduced.imageMasks, 1);
  EXPECT_EQ(reduced.images, 0);
  EXPECT_EQ(unreduced.imageMasks, 0);
  EXPECT_EQ(unreduced.images, 1);
  ASSERT_EQ(reduced.planes.width, unreduced.planes.width);
  ASSERT_EQ(reduced.planes.height, unreduced.planes.height);
  long differing = 0, painted = 0;
  for (int32_t y = 0; y < reduced.planes.height; ++y)
    for (int32_t x = 0; x < reduced.planes.width; ++x)
      for (int ink = 0; ink < 4; ++ink) {
        if (reduced.planes.At(x, y, ink) != unreduced.planes.At(x, y, ink) && ++differing <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " ink " << ink << ": "
                        << int(reduced.planes.At(x, y, ink)) << " against "
                        << int(unreduced.planes.At(x, y, ink));
        if (reduced.planes.At(x, y, ink) != box.planes.At(x, y, ink)) ++painted;
      }
  EXPECT_EQ(differing, 0);
  // The image did reach the page: its black squares cover part of the box
  // and of the paper.
  EXPECT_GT(painted, 1000);
}

}  // namespace
