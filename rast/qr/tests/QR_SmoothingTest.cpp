// Image smoothing through the exports: an image enlarged with smoothing on
// prints, read back from the job stream, as the smoothing entry's own
// doubled image does when it is drawn at twice the size without smoothing.
// (The script's image scale is source pixels a device pixel.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_Smooth.h"
#include "platform/tests/TestFolder.h"
#include "rast/qr/tests/QR_PrintedPage.h"
#include "rast/sys/IMG_Sys.h"

namespace {

const printdemo::RasterLibrary& Library() {
  static const printdemo::RasterLibrary* library = new printdemo::RasterLibrary(VORRAST_PATH);
  return *library;
}

// The entry called directly, on the same pixels the script draws.
std::vector<uint8_t> SmoothedDirectly(const std::vector<uint8_t>& image, uint16_t w, uint16_t h) {
  std::vector<uint8_t> low(32u << 20), high(1u << 17);
  void* addresses[2] = {low.data(), high.data()};
  const std::size_t sizes[2] = {low.size(), high.size()};
  IMG_Sys* pool = IMG_Sys_Create(addresses, sizes, 2, TST_FolderSlash().c_str());
  const uint16_t outRowBytes = uint16_t((2 * w * 3 + 3) / 4 * 4);
  std::vector<uint8_t> out(size_t(outRowBytes) * 2 * h, 0);
  std::vector<uint8_t> work(size_t(outRowBytes) + 16);
  IMG_SmoothRequest r{};
  r.pool = pool;
  r.grey = 0;
  r.width = w;
  r.rowBytes = uint16_t((w * 3 + 3) / 4 * 4);
  r.height = h;
  r.pixels = image.data();
  r.orientation = 0;
  r.outWidth = uint16_t(2 * w);
  r.outRowBytes = outRowBytes;
  r.outHeight = uint16_t(2 * h);
  r.workBuffer = work.data();
  r.outBuffer = out.data();
  EXPECT_EQ(IMG_Smooth_PrepareScaling(&r), 0);
  EXPECT_EQ(IMG_Smooth_ProcessImage(&r), 0);
  IMG_Sys_Destroy(pool);
  return out;
}

// Every pixel of the image twice across and twice down.
std::vector<uint8_t> Replicated(const std::vector<uint8_t>& image, uint16_t w, uint16_t h) {
  const size_t in = (w * 3u + 3) / 4 * 4, out = (2 * w * 3u + 3) / 4 * 4;
  std::vector<uint8_t> r(out * 2 * h, 0);
  for (int y = 0; y < 2 * h; ++y)
    for (int x = 0; x < 2 * w; ++x)
      std::memcpy(&r[size_t(y) * out + 3 * x], &image[size_t(y / 2) * in + 3 * (x / 2)], 3);
  return r;
}

class Smoothing : public ::testing::Test {
 protected:
  jobview::Planes Print(const std::string& drawing, uint16_t smoothingMode,
                        const std::vector<uint8_t>* image = nullptr) {
    printdemo::ScriptOptions o;
    o.jobPath = out_.path() + "/job.prn";
    o.resourceLibrary = ENGRES_PATH;
    o.temporaryDirectory = scratch_.path();
    o.maxPageWidth = 1000;
    o.maxPageHeight = 400;
    o.image = image;
    const std::string script = "QR_Initialize\nQR_SetRasterSmoothingMode " +
                               std::to_string(smoothingMode) +
                               " 0\nQR_StartJob 0\nQR_StartPage 2 1000 400 1 20 20 20 20\n"
                               "QR_SetColorParameter\nQR_SetAxis 1 0 0 1 0 0\nQR_SetRopMode 1 13\n"
                               "QR_SetDrawMode 2\n" +
                               drawing + "\nQR_ShowPage\nQR_EndPage 0\nQR_EndJob\nQR_Finalize\n";
    return qrtest::PrintedPage(Library(), script, o);
  }
  qrtest::TempDir scratch_;
  qrtest::TempDir out_;
};

TEST_F(Smoothing, AnEnlargedImagePrintsAsTheEntrysDoubledImage) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  const uint16_t w = 200, h = 60;
  // Many levels and no flat runs: a photograph to the analysis.
  const size_t row = (w * 3u + 3) / 4 * 4;
  std::vector<uint8_t> image(row * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        image[size_t(y) * row + 3 * x + c] = uint8_t((x * 11 + y * 7 + c * 40 + (x * y) % 13) % 256);
  const std::vector<uint8_t> doubled = SmoothedDirectly(image, w, h);
  ASSERT_NE(doubled, Replicated(image, w, h)) << "the entry smooths this image";
  const jobview::Planes smoothed = Print("QR_DrawImage 100 100 200 60 0.25", 2, &image);
  const jobview::Planes direct = Print("QR_DrawImage 100 100 400 120 0.5", 0, &doubled);
  const jobview::Planes plain = Print("QR_DrawImage 100 100 200 60 0.25", 0, &image);
  ASSERT_EQ(smoothed.width, 1000);
  ASSERT_EQ(smoothed.pixels.size(), direct.pixels.size());
  ASSERT_EQ(smoothed.pixels.size(), plain.pixels.size());
  // The image's box holds ink, and smoothing changed it.
  int inked = 0;
  for (int y = 100; y < 340; ++y)
    for (int x = 100; x < 900; ++x)
      for (int ink = 0; ink < 4; ++ink) inked += smoothed.At(x, y, ink) != 0;
  EXPECT_GT(inked, 800 * 240);
  EXPECT_NE(smoothed.pixels, plain.pixels) << "smoothing left the enlarged image as it was";
  size_t differ = 0;
  for (size_t i = 0; i < smoothed.pixels.size(); ++i) differ += smoothed.pixels[i] != direct.pixels[i];
  EXPECT_EQ(differ, 0u) << "of " << smoothed.pixels.size() << " ink values";
}

}  // namespace
