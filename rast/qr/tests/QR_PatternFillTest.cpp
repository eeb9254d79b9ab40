// Hatch and mask-pattern fills through the exports, read back from the job
// stream: inside the filled box the pattern's lines take the foreground ink
// and the rest the background ink, or, with a transparent background, what
// lay under it; outside the box (or its clip) the page keeps what it had.
// The expected inks are read from solid swatches of the same colours on the
// same page, so the colour conversion is the printer's own business.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>

#include "rast/qr/tests/QR_PrintedPage.h"

namespace {

const printdemo::RasterLibrary& Library() {
  static const printdemo::RasterLibrary* library = new printdemo::RasterLibrary(VORRAST_PATH);
  return *library;
}

constexpr int kWidth = 400, kHeight = 200;

using Ink = std::array<uint8_t, 4>;

struct Box {
  int x0, y0, x1, y1;  // x1 and y1 exclusive
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  int MidX() const { return (x0 + x1) / 2; }
  int MidY() const { return (y0 + y1) / 2; }
  // Within a pixel of the edge: which of the two sides an edge pixel falls
  // on is not what these tests are about.
  bool OnEdge(int x, int y) const {
    const bool near = x >= x0 - 1 && x <= x1 && y >= y0 - 1 && y <= y1;
    return near && !(x > x0 && x < x1 - 1 && y > y0 && y < y1 - 1);
  }
  std::string Rectangle() const {
    std::ostringstream s;
    s << "QR_DrawRectangle " << x0 << ' ' << y0 << ' ' << x1 << ' ' << y1 << " 1\n";
    return s.str();
  }
};

// Foreground blue, background red, the colour under the pattern green.
const char* const kForeground = "0 0 255";
const char* const kBackground = "255 0 0";
const char* const kUnder = "0 160 0";
const Box kForegroundSwatch{10, 150, 30, 170}, kBackgroundSwatch{40, 150, 60, 170},
    kUnderSwatch{70, 150, 90, 170}, kPaper{300, 150, 320, 170};
// The solid box the pattern partly covers, and the pattern's box.
const Box kUnderBox{80, 20, 140, 80}, kPatternBox{100, 30, 180, 90};

jobview::Planes Print(const std::string& drawing) {
  qrtest::TempDir scratch, out;
  printdemo::ScriptOptions o;
  o.jobPath = out.path() + "/job.prn";
  o.resourceLibrary = ENGRES_PATH;
  o.temporaryDirectory = scratch.path();
  o.maxPageWidth = kWidth;
  o.maxPageHeight = kHeight;
  std::string swatches;
  for (const auto& [colour, box] : {std::make_pair(kForeground, kForegroundSwatch),
                                    std::make_pair(kBackground, kBackgroundSwatch),
                                    std::make_pair(kUnder, kUnderSwatch),
                                    std::make_pair(kUnder, kUnderBox)})
    swatches += std::string("QR_SetSolidColor 2 4 ") + colour + "\n" + box.Rectangle();
  const std::string script =
      "QR_Initialize\nQR_StartJob 0\nQR_StartPage 2 " + std::to_string(kWidth) + " " +
      std::to_string(kHeight) +
      " 1 0 0 0 0\nQR_SetColorParameter\nQR_SetAxis 1 0 0 1 0 0\nQR_SetRopMode 1 13\n"
      "QR_SetDrawMode 2\nQR_SetFillMode 1\n" +
      swatches + drawing + "QR_ShowPage\nQR_EndPage 0\nQR_EndJob\nQR_Finalize\n";
  return qrtest::PrintedPage(Library(), script, o);
}

Ink At(const jobview::Planes& p, int x, int y) {
  return {p.At(x, y, 0), p.At(x, y, 1), p.At(x, y, 2), p.At(x, y, 3)};
}

std::string Show(const Ink& k) {
  std::ostringstream s;
  s << int(k[0]) << '/' << int(k[1]) << '/' << int(k[2]) << '/' << int(k[3]);
  return s.str();
}

// Where the pattern sets the foreground: (column, row) within its tile.
using Lines = std::function<bool(int, int)>;

struct Expectation {
  Lines line;
  bool transparent;
  int originX, originY;
  int tileSize;
  Box fill;  // the pattern box, cut to the clip
};

// Every pixel of the page's upper part (the swatches' rows excepted) against
// what the pattern and the boxes under it leave there.
void ExpectPage(const jobview::Planes& p, const Expectation& e) {
  ASSERT_EQ(p.width, kWidth);
  ASSERT_EQ(p.height, kHeight);
  const auto ink = [&](const Box& b) { return At(p, b.MidX(), b.MidY()); };
  const Ink fg = ink(kForegroundSwatch), bg = ink(kBackgroundSwatch), under = ink(kUnderSwatch),
            paper = ink(kPaper);
  // The four inks are told apart, or the page says nothing.
  ASSERT_NE(fg, bg);
  ASSERT_NE(fg, under);
  ASSERT_NE(bg, under);
  ASSERT_NE(under, paper);
  ASSERT_NE(bg, paper);
  int wrong = 0;
  for (int y = 0; y < kForegroundSwatch.y0 - 1; ++y) {
    // Column 0 is left out: the page's first column is not this test's.
    for (int x = 1; x < kWidth; ++x) {
      if (e.fill.OnEdge(x, y) || kUnderBox.OnEdge(x, y)) continue;
      const Ink left = kUnderBox.Holds(x, y) ? under : paper;
      Ink want = left;
      if (e.fill.Holds(x, y)) {
        const int n = e.tileSize;
        const int c = ((x - e.originX) % n + n) % n, r = ((y - e.originY) % n + n) % n;
        want = e.line(c, r) ? fg : e.transparent ? left : bg;
      }
      const Ink got = At(p, x, y);
      if (got != want && ++wrong <= 5)
        ADD_FAILURE() << "(" << x << ", " << y << "): " << Show(got) << ", want " << Show(want);
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels wrong";
}

std::string Hatch(int style, int transparency, int originX = 0, int originY = 0) {
  std::ostringstream s;
  s << "QR_SetHatchPattern " << originX << ' ' << originY << " 2 4 4 0 " << kForeground << ' '
    << kBackground << ' ' << transparency << ' ' << style << "\n";
  return s.str();
}

// The seven hatches by their lines in the 8 x 8 tile.
const Lines kHatchLines[8] = {
    nullptr,
    [](int, int) { return true; },
    [](int, int r) { return r == 3; },
    [](int c, int) { return c == 3; },
    [](int c, int r) { return c == r; },
    [](int c, int r) { return c + r == 7; },
    [](int c, int r) { return c == 3 || r == 3; },
    [](int c, int r) { return c == r || c + r == 7; },
};

TEST(PatternFill, EveryHatchFillsItsBoxWithItsLinesOpaqueOrTransparent) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  for (int style = 1; style <= 7; ++style) {
    for (int transparency : {1, 2}) {
      SCOPED_TRACE("hatch " + std::to_string(style) + ", transparency " +
                   std::to_string(transparency));
      const jobview::Planes p = Print(Hatch(style, transparency) + kPatternBox.Rectangle());
      ExpectPage(p, {kHatchLines[style], transparency == 1, 0, 0, 8, kPatternBox});
    }
  }
}

TEST(PatternFill, AHatchStartsAtItsOriginAndStaysInsideARectangleClip) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  // The clip 120..160 x 10..70 leaves of the pattern's box:
  const Box cut{120, 30, 160, 70};
  for (int transparency : {1, 2}) {
    SCOPED_TRACE("transparency " + std::to_string(transparency));
    const jobview::Planes p =
        Print("QR_SetRectangleClip 1 120 10 160 70\n" + Hatch(7, transparency, 3, 5) +
              kPatternBox.Rectangle() + "QR_InitClip\n");
    ExpectPage(p, {kHatchLines[7], transparency == 1, 3, 5, 8, cut});
  }
}

TEST(PatternFill, AHatchPrintsAlikeOnAPagePaintedPixelByPixel) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  // An exclusive-or box beside the swatches makes the page need its pixels:
  // the whole page is painted in the working form and each line converted
  // at its end.
  const std::string exclusiveOr = "QR_SetRopMode 1 7\nQR_SetSolidColor 2 4 255 255 0\n" +
                                  Box{340, 150, 360, 170}.Rectangle() + "QR_SetRopMode 1 13\n";
  for (int transparency : {1, 2}) {
    SCOPED_TRACE("transparency " + std::to_string(transparency));
    const jobview::Planes p =
        Print(exclusiveOr + Hatch(6, transparency) + kPatternBox.Rectangle());
    ExpectPage(p, {kHatchLines[6], transparency == 1, 0, 0, 8, kPatternBox});
  }
}

TEST(PatternFill, AMaskPatternPaintsItsClearOrSetBitsByPolarity) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  // Rows of 8 pixels, most significant bit leftmost: an L of clear bits.
  const std::string rows = "7F7F7F7F7F7F0000";
  const auto clear = [](int c, int r) { return c == 0 || r >= 6; };
  for (int polarity : {1, 0}) {
    for (int transparency : {1, 2}) {
      SCOPED_TRACE("polarity " + std::to_string(polarity) + ", transparency " +
                   std::to_string(transparency));
      std::ostringstream s;
      s << "QR_SetMaskPattern 3 5 2 4 4 " << polarity << ' ' << kForeground << ' ' << kBackground
        << ' ' << transparency << " 8 8 " << rows << "\n"
        << kPatternBox.Rectangle();
      // Polarity TRUE paints the clear bits in the foreground, FALSE the set
      // bits.
      const Lines line = polarity == 1 ? Lines(clear) : [&](int c, int r) { return !clear(c, r); };
      ExpectPage(Print(s.str()), {line, transparency == 1, 3, 5, 8, kPatternBox});
    }
  }
}

}  // namespace
