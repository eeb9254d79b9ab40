// The player on a recording driver (call order, break-up of refused calls,
// pixels of blits from PNG and JPEG files written by the libraries' own
// encoders), on libvorgfx.so, and its device mode.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "settings/value/DMA_Wrap.h"
// After the headers it relies on.
#include "settings/model/tests/DMD_TestModel.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "tools/gfxplay/GP_Player.h"

namespace {

struct FakeDriverView {
  void* lib = dlopen(FAKE_DRIVER, RTLD_NOW);
  const std::vector<std::string>& Calls() {
    return *reinterpret_cast<const std::vector<std::string>* (*)()>(dlsym(lib, "FakeDriverCalls"))();
  }
  uint32_t Pixel(int x, int y) { return reinterpret_cast<uint32_t (*)(LONG, LONG)>(dlsym(lib, "FakeDriverPixel"))(x, y); }
  uint16_t Marker() { return reinterpret_cast<uint16_t (*)()>(dlsym(lib, "FakeDriverMarker"))(); }
  ~FakeDriverView() { dlclose(lib); }
};

std::string TempDir() {
  char tmpl[] = "/tmp/gfxplay_XXXXXX";
  return mkdtemp(tmpl) != nullptr ? std::string(tmpl) + "/" : std::string("/tmp/");
}

// A JPEG written by libjpeg itself, its rows made by `fill` (row number,
// the row's RGB bytes).
void WriteJpeg(const std::string& path, unsigned width, unsigned height,
               const std::function<void(unsigned, uint8_t*)>& fill) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t{width} * 3);
  while (c.next_scanline < height) {
    fill(c.next_scanline, row.data());
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

TEST(GfxPlay, ScriptRunsInTheEngineOrderAndRefusedCallsAreBrokenUp) {
  FakeDriverView view;
  ASSERT_NE(view.lib, nullptr);
  GP_Options opt;
  opt.driver = FAKE_DRIVER;
  const std::vector<std::string> script = {
      "# a two-page document",
      "doc Report",
      "page",
      "brush solid 255 0 0",
      "path",
      "rect 10 10 50 40",
      "fill",
      "path",
      "move 0 0",
      "bezier 10 0 20 10 30 30",
      "close",
      "fill winding",
      "pen 6 0 0 0 1",
      "stroke",
      "bitblt 100 20 110 30 F0F0",
      "font DejaVu_Sans 24",
      "text 20 80 Hello",
      "copies 3",
      "escape 4209 0A0B",
      "endpage",
      "reset",
      "page",
      "endpage",
      "enddoc"};
  const GP_Result r = GP_Run(opt, script);
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<std::string> want = {
      "EnableDriver", "EnablePDEV", "CompletePDEV", "EnableSurface",
      // The whole device mode read back and handed over before the document.
      "Escape 20482 0", "Escape 20485 5552", "StartDoc Report", "StartPage",
      "FillPath lines", "FillPath curves", "FillPath lines",  // refused curves come back flattened
      // A wide stroke of curves: flattened first, then widened into a fill.
      "StrokePath wide", "StrokePath wide", "FillPath lines",
      "CopyBits",  // a pattern copy needs no read-back, only the write

      "TextOut 5", "Escape 17 4", "Escape 4209 2", "SendPage",
      "EnablePDEV", "ResetPDEV", "DisableSurface", "DisablePDEV", "CompletePDEV", "EnableSurface",
      "StartPage", "SendPage", "EndDoc", "DisableSurface", "DisablePDEV", "DisableDriver"};
  EXPECT_EQ(view.Calls(), want);
  EXPECT_EQ(view.Marker(), 24);
}

TEST(GfxPlay, BlitsOfPngAndJpegImagesReachTheDevice) {
  FakeDriverView view;
  const std::string dir = TempDir();
  // A 4 x 2 image with distinct colours, written by libpng itself.
  const uint8_t rgb[4 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30,
                                  40, 50, 60, 70, 80, 90, 200, 100, 0, 1, 2, 3};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 2;
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, (dir + "a.png").c_str(), 0, rgb, 0, nullptr));
  // A flat grey JPEG, so that its lossy coding cannot move the values far.
  WriteJpeg(dir + "b.jpg", 16, 16, [](unsigned, uint8_t* row) { std::memset(row, 128, 16 * 3); });
  GP_Options opt;
  opt.driver = FAKE_DRIVER;
  opt.imageDir = dir;
  const GP_Result r = GP_Run(opt, {"doc x", "page", "bitblt 10 10 14 12 CCCC a.png", "stretch 50 50 58 54 CCCC a.png",
                                   "bitblt 100 50 116 66 CCCC b.jpg", "endpage", "enddoc"});
  ASSERT_TRUE(r.ok) << r.error;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = rgb + (y * 4 + x) * 3;
      const uint32_t want = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      EXPECT_EQ(view.Pixel(10 + x, 10 + y), want) << x << "," << y;
      EXPECT_EQ(view.Pixel(50 + 2 * x + 1, 50 + 2 * y + 1), want) << "stretched " << x << "," << y;
    }
  const uint32_t grey = view.Pixel(108, 58);
  EXPECT_NEAR(static_cast<int>(grey & 0xFF), 128, 3);
  EXPECT_NEAR(static_cast<int>(grey >> 16), 128, 3);
  EXPECT_EQ(view.Pixel(9, 10), 0xFFFFFFu);
  std::remove((dir + "a.png").c_str());
  std::remove((dir + "b.jpg").c_str());
  rmdir(dir.c_str());
}

// A picture too large to hold whole decoded (over 32 MB) is stretched a
// band of rows at a time; the bands tile the target, each stripe of the
// picture lands on its own rows and no row is left out.
TEST(GfxPlay, ALargeJpegIsStretchedInBandsThatTileTheTarget) {
  FakeDriverView view;
  const std::string dir = TempDir();
  constexpr unsigned kWidth = 4000, kHeight = 2900;  // 34.8 MB decoded
  const uint8_t stripes[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {90, 90, 90}};
  WriteJpeg(dir + "large.jpg", kWidth, kHeight, [&](unsigned y, uint8_t* row) {
    for (unsigned x = 0; x < kWidth; ++x) std::memcpy(&row[x * 3], stripes[y * 4 / kHeight], 3);
  });
  GP_Options opt;
  opt.driver = FAKE_DRIVER;
  opt.imageDir = dir;
  const GP_Result r = GP_Run(opt, {"doc x", "page", "stretch 0 0 200 100 CCCC large.jpg", "endpage", "enddoc"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_GT(std::count(r.calls.begin(), r.calls.end(), "StretchBltROP 1"), 4);
  for (int y = 0; y < 100; ++y) {
    const uint32_t p = view.Pixel(100, y);
    EXPECT_NE(p, 0xFFFFFFu) << "row " << y << " was left out";
    if (y % 25 != 12) continue;
    const uint8_t* want = stripes[y / 25];
    EXPECT_NEAR(static_cast<int>(p >> 16), want[0], 3) << y;
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), want[1], 3) << y;
    EXPECT_NEAR(static_cast<int>(p & 0xFF), want[2], 3) << y;
  }
  std::remove((dir + "large.jpg").c_str());
  rmdir(dir.c_str());
}

TEST(GfxPlay, BadScriptsStopWithTheirLineAndStillDisableEverything) {
  FakeDriverView view;
  GP_Options opt;
  opt.driver = FAKE_DRIVER;
  opt.scriptName = "doc.txt";
  struct Case {
    std::vector<std::string> script;
    size_t line;
    std::string error;
  };
  const Case cases[] = {{{"doc d", "page", "frobnicate 1"}, 3, "doc.txt:3: unknown command frobnicate"},
                        {{"bezier 1 2 3 4"}, 1, "doc.txt:1: bezier needs points in threes"},
                        {{"escape 4209 ABC"}, 1, "doc.txt:1: escape record is not hex: ABC"},
                        {{"bitblt 0 0 5 5 CCCC missing.png"}, 1, "doc.txt:1: cannot open missing.png"},
                        {{"copies none"}, 1, "doc.txt:1: copies takes one count of at least 1 (copies N)"},
                        {{"brush dotted"}, 1, "doc.txt:1: brush dotted: the kind is solid, hatch or pattern"},
                        {{"set 1 1"}, 1, "doc.txt:1: setting 1 is not a number"},
                        {{"set 9999 1"}, 1, "doc.txt:1: no device-mode setting 9999"}};
  for (const Case& c : cases) {
    const GP_Result r = GP_Run(opt, c.script);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(view.Calls().back(), "DisableDriver");
  }
  // A document left open is ended as an abort.
  GP_Run(opt, {"doc d", "page", "nonsense"});
  const auto& calls = view.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "EndDoc abort"), calls.end());
  // A failure before the script names the driver, not a line.
  GP_Options none;
  none.driver = "/nonexistent/libvorgfx.so";
  const GP_Result r = GP_Run(none, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.line, 0u);
  EXPECT_EQ(r.error.rfind("driver /nonexistent/libvorgfx.so: cannot be loaded: ", 0), 0u) << r.error;
}

TEST(GfxPlay, RunsTheRenderingDriverThroughEnableAndDisable) {
  GP_Options opt;
  opt.driver = VORGFX_PATH;
  const GP_Result r = GP_Run(opt, {"doc d", "page", "endpage", "enddoc"});
  ASSERT_FALSE(r.calls.empty());
  EXPECT_EQ(r.calls.front(), "DrvEnableDriver 1");
  EXPECT_EQ(r.calls.back(), "DrvDisableDriver 1");
  // Until the driver makes device contexts, the run stops there, cleanly.
  if (!r.ok) {
    EXPECT_EQ(r.error, std::string("driver ") + VORGFX_PATH + ": DrvEnablePDEV made no device context");
  }
}

TEST(GfxPlayDevmode, WithoutDefaultsTheHeaderAndTrailerStillSayWhatItIs) {
  bool fromStore = true;
  const std::vector<uint8_t> dm = GP_MakeDevmodeExt(0, u"Office", &fromStore);
  EXPECT_FALSE(fromStore);
  ASSERT_EQ(dm.size(), 5576u);
  uint16_t v;
  std::memcpy(&v, dm.data() + 64, 2);
  EXPECT_EQ(v, 0x0401);
  std::memcpy(&v, dm.data() + 68, 2);
  EXPECT_EQ(v, 220);
  std::memcpy(&v, dm.data() + 70, 2);
  EXPECT_EQ(v, 5356);
  std::memcpy(&v, dm.data() + 5552, 2);
  EXPECT_EQ(v, 24);
  EXPECT_EQ(dm[0], 'O');
}

class GfxPlayDefaults : public DmdModelTest {};

TEST_F(GfxPlayDefaults, DevmodeComesFromThePrintersDefaults) {
  OpenModel("");
  bool fromStore = false;
  const std::vector<uint8_t> dm = GP_MakeDevmodeExt(printer_, u"Colour", &fromStore);
  ASSERT_TRUE(fromStore);
  DRV_DEVMODE* want = dmd_AllocDevmode(2);
  ASSERT_EQ(dmd_BuildDefaults(model_, want, nullptr, u"Colour"), 1);
  EXPECT_EQ(std::memcmp(dm.data() + 220, want->bytes + 220, kDevmodeShortSize - 220), 0);
  // Private part B reaches the driver at each document, not with the PDEV.
  EXPECT_TRUE(std::all_of(dm.begin() + kDevmodeShortSize, dm.begin() + kDevmodeFullSize, [](uint8_t b) { return b == 0; }));
  uint16_t extra;
  std::memcpy(&extra, dm.data() + 70, 2);
  EXPECT_EQ(extra, 5356);
  GlobalFree(want);
}

}  // namespace
