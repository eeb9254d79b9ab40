// The transfer kernels against a per-pixel reference written here from the
// mapping's geometry: destination pixel (j, i) takes the source pixel at
// the truncated source position along each device axis, counted from the
// corner the orientation puts first.  The reference works in source pixel
// coordinates, the kernels in byte offsets and bit positions.
#include "Library/Decomposer/Imager/IMG_ImageTransfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"

namespace {

// Grey8 and Index8 share one byte per pixel, and so one stride rule and one reader; what separates
// them is the colour mode and palette use that a Case passes along. Nibbles hold the even pixel in
// the high half, and Bits put pixel 0 in the top bit of its byte.
enum class Src { RgbInterleaved, RgbPlanar, Grey8, Index8, Nibbles, Bits };

// The stride counts bytes, not pixels, and the byte vector holds exactly stride times height of
// them. Readers compute y * stride first, so padding at the end of a row is skipped rather than
// read as pixels.
struct Raster {
  Src kind;
  uint16_t width, height, stride;
  std::vector<uint8_t> bytes;
};

// A raster of deterministic noise with padded rows.
Raster MakeSource(Src kind, uint16_t w, uint16_t h) {
  Raster r{kind, w, h, 0, {}};
  switch (kind) {
    // For the 11-pixel rows of the main test this gives 34 bytes, one of them padding. A kernel
    // that advanced by 3 * width instead of the stride would drift by a byte per row and fail the
    // comparison.
    case Src::RgbInterleaved: case Src::RgbPlanar: r.stride = static_cast<uint16_t>(3 * w + 1); break;
    case Src::Grey8: case Src::Index8: r.stride = static_cast<uint16_t>(w + 2); break;
    // Rounding up leaves a spare half byte for odd widths: 11 pixels take 6 bytes, and the low
    // half of the last one belongs to no pixel.
    case Src::Nibbles: r.stride = static_cast<uint16_t>((w + 1) / 2); break;
    case Src::Bits: r.stride = static_cast<uint16_t>((w + 7) / 8); break;
  }
  r.bytes.resize(size_t{r.stride} * h);
  // The layout is mixed into the seed so that each kind gets its own bytes, while repeated runs
  // see the same raster and a failure can be reproduced.
  uint32_t seed = 12345u + static_cast<uint32_t>(kind) * 77u;
  for (auto& b : r.bytes) {
    seed = seed * 1103515245u + 12345u;
    // The product wraps modulo 2^32, which is defined for unsigned values. Bits 16 to 23 are taken
    // because the low bits of such a generator repeat after very short periods; the lowest one
    // would simply alternate.
    b = static_cast<uint8_t>(seed >> 16);
  }
  return r;
}

// Pixel readers from the layouts' description.
int Bit(const Raster& r, int x, int y) { return (r.bytes[size_t(y) * r.stride + x / 8] >> (7 - x % 8)) & 1; }
int Nibble(const Raster& r, int x, int y) {
  const uint8_t b = r.bytes[size_t(y) * r.stride + x / 2];
  return x % 2 == 0 ? b >> 4 : b & 15;
}
int Byte(const Raster& r, int x, int y) { return r.bytes[size_t(y) * r.stride + x]; }
// Planar here means planar within a row: the three runs of width bytes follow one another before
// the padding. For width 11 and x = 2 the second channel lies at offset 11 + 2 = 13 of the row,
// against 3 * 2 + 1 = 7 when interleaved.
void Rgb(const Raster& r, int x, int y, int out[3]) {
  for (int c = 0; c < 3; ++c)
    out[c] = r.kind == Src::RgbInterleaved ? r.bytes[size_t(y) * r.stride + 3 * x + c]
                                           : r.bytes[size_t(y) * r.stride + c * r.width + x];
}

struct Orient {
  int code;
  float a, b, c, d;  // unit matrix of the class
};
constexpr Orient kOrients[] = {
    {0, 1, 0, 0, 1},    {9, 0, 1, -1, 0},  {18, -1, 0, 0, -1}, {27, 0, -1, 1, 0},
    {100, 1, 0, 0, -1}, {109, 0, 1, 1, 0}, {118, -1, 0, 0, 1}, {127, 0, -1, -1, 0},
};

// These four classes have a = d = 0 in kOrients, so a device row runs along a source column. Geom
// and Reference both use this to exchange the source's width and height.
bool IsCrossed(int code) { return code == 9 || code == 27 || code == 109 || code == 127; }

// What the destination looks like.
enum class Out { Rgb3, Rgb4, OneByte, OneBit };

// One kernel variant: the fields up to the output kind are what Transfer copies into the request,
// and the function at the end states the expected pixel independently. A new row has to keep both
// halves in step, since nothing else ties the request to its expected value.
struct Case {
  std::string name;
  Src src;
  uint32_t colourMode;
  uint8_t bits;
  uint32_t singleChannel;
  uint8_t destBits;
  int32_t polarity;
  uint32_t averaging;
  uint8_t paletteAverage;
  Out out;
  // Destination value of one pixel from the source pixels of its window.
  std::function<void(const Raster&, const std::vector<std::pair<int, int>>&, uint8_t*)> value;
};

std::vector<uint8_t> Palette() {
  std::vector<uint8_t> p(768);
  // The table has 256 entries of three bytes. The multiplier is odd, so neighbouring bytes differ
  // and the three channels of an entry are distinct; entry 2 starts at i = 6 with 6 * 37 + 11 =
  // 233, followed by 14 and 51 after the mask.
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
  p[0] = p[1] = p[2] = 255;  // entry 0 white, entry 1 black: grey tables read them
  p[3] = p[4] = p[5] = 0;
  return p;
}
const std::vector<uint8_t> kPalette = Palette();

// One-bit output also answers 1, but that figure is not used to place its pixels: RowBytes and
// Reference both treat OneBit separately.
int OutBytes(Out o) { return o == Out::Rgb3 ? 3 : o == Out::Rgb4 ? 4 : 1; }

// Transfer hands the kernel a pointer to m, not a copy, so a Geometry has to live until the call
// returns.
struct Geometry {
  float m[4];
  uint16_t dw, dh;
};

// Scaled extents are truncated and held to at least one pixel. An 11 by 7 source at 1.5 becomes 16
// by 10 when upright and 10 by 16 when crossed, since device x then follows the source height.
Geometry Geom(const Orient& o, float scale, const Raster& r) {
  Geometry g{{o.a * scale, o.b * scale, o.c * scale, o.d * scale}, 0, 0};
  const int alongX = IsCrossed(o.code) ? r.height : r.width;
  const int alongY = IsCrossed(o.code) ? r.width : r.height;
  g.dw = static_cast<uint16_t>(std::max(1, static_cast<int>(alongX * scale)));
  g.dh = static_cast<uint16_t>(std::max(1, static_cast<int>(alongY * scale)));
  return g;
}

// The reference: destination rows of rowBytes bytes.
std::vector<uint8_t> Reference(const Case& k, const Raster& r, const Orient& o, const Geometry& g,
                               uint16_t rowBytes) {
  // The filler equals the one Transfer uses. Whole rows are compared, so fourth bytes and spare
  // bits after the last one-bit pixel must still hold 0xA5 in both buffers; the kernel is thereby
  // checked for what it leaves alone as well.
  std::vector<uint8_t> out(size_t{rowBytes} * g.dh, 0xA5);
  const bool crossed = IsCrossed(o.code);
  // Source steps along the device axes, as the matrix inverts them.
  const float stepX = 1.0f / (crossed ? g.m[2] : g.m[0]);  // per destination column
  // With a = d = 0, device x depends on source y through m[2] and device y on source x through
  // m[1]. Orientation 9 at scale 2 has m = {0, 2, -2, 0}, so stepX is -0.5 and stepY is 0.5.
  const float stepY = 1.0f / (crossed ? g.m[1] : g.m[3]);  // per destination row
  const int alongX = crossed ? r.height : r.width, alongY = crossed ? r.width : r.height;
  // A negative step walks back from the far edge. In the orientation 9 example alongX is the
  // source height 7, so columns start at source row 6 and count down.
  const int startX = stepX > 0 ? 0 : alongX - 1, startY = stepY > 0 ? 0 : alongY - 1;
  const int sgnX = stepX > 0 ? 1 : -1, sgnY = stepY > 0 ? 1 : -1;
  int winW = 1, winH = 1;
  if (k.averaging != 0) {
    // A step of 2.5 gives a window of 3, so neighbouring windows may share a pixel; an
    // enlargement's step below 1 still gives a window of 1. The cap keeps the window inside a
    // source narrower than the step.
    winW = std::min(alongX, static_cast<int>(std::ceil(std::fabs(stepX))));
    winH = std::min(alongY, static_cast<int>(std::ceil(std::fabs(stepY))));
  }
  // The last window takes whatever source is left, so it can be wider than the others. Eleven
  // pixels halved give 5 columns; the last starts at int(4 * 2) = 8 and covers 11 - 8 = 3 pixels
  // instead of 2.
  const int lastW = alongX - std::abs(static_cast<int>((g.dw - 1) * stepX));
  const int lastH = alongY - std::abs(static_cast<int>((g.dh - 1) * stepY));
  const int pix = OutBytes(k.out);
  for (int i = 0; i < g.dh; ++i) {
    uint8_t* row = out.data() + size_t(i) * rowBytes;
    int h = i == g.dh - 1 && k.averaging != 0 ? lastH : winH;
    // An empty last row repeats the row above. Row 0 cannot come here, because with a single
    // destination row lastH is the full source extent; the same reasoning keeps column 0 out of
    // the w == 0 branch below.
    if (h == 0) {
      std::copy(row - rowBytes, row, row);
      continue;
    }
    for (int j = 0; j < g.dw; ++j) {
      int w = j == g.dw - 1 && k.averaging != 0 ? lastW : winW;
      uint8_t v[4] = {0xA5, 0xA5, 0xA5, 0xA5};
      if (w == 0) {
        if (k.out == Out::OneBit) v[0] = (row[(j - 1) / 8] >> (7 - (j - 1) % 8)) & 1;
        else std::copy(row + (j - 1) * pix, row + j * pix, v);
      } else {
        // Window pixels, in axis coordinates first and source pixels after.
        std::vector<std::pair<int, int>> pixels;
        // The cast truncates toward zero, so a mirrored axis is the exact reflection of the plain
        // one. With step -2.5 and 11 pixels, column 1 lands on 10 + int(-2.5) = 8, two pixels in
        // from the far edge, as the positive step lands on 2.
        const int ax = startX + static_cast<int>(stepX * j), ay = startY + static_cast<int>(stepY * i);
        for (int vv = 0; vv < h; ++vv)
          for (int u = 0; u < w; ++u) {
            // The window grows in the direction of travel, so a mirrored one extends to lower
            // source coordinates. The pair is exchanged afterwards for crossed classes, which
            // keeps the callbacks in plain source x and y.
            const int px = ax + u * sgnX, py = ay + vv * sgnY;
            pixels.emplace_back(crossed ? py : px, crossed ? px : py);
          }
        k.value(r, pixels, v);
      }
      if (k.out == Out::OneBit) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (j % 8));
        // Only the pixel's own bit changes, set or cleared explicitly, since the 0xA5 filler
        // leaves both ones and zeros behind.
        row[j / 8] = static_cast<uint8_t>(v[0] ? row[j / 8] | mask : row[j / 8] & ~mask);
      } else {
        std::copy(v, v + (k.out == Out::Rgb4 ? 3 : pix), row + j * pix);
      }
    }
  }
  return out;
}

using Pixels = std::vector<std::pair<int, int>>;

// Point sampling looks at the first window pixel alone. Kinds 3 and 4 yield 0 or 1, which
// Reference packs into bits; the other kinds yield finished bytes, kind 7 writing one complemented
// grey to three channels.
void Point(const Raster& r, const Pixels& p, uint8_t* v, int kind) {
  const int x = p[0].first, y = p[0].second;
  switch (kind) {
    case 0: { int c[3]; Rgb(r, x, y, c); v[0] = uint8_t(c[0]); v[1] = uint8_t(c[1]); v[2] = uint8_t(c[2]); break; }
    case 1: v[0] = Bit(r, x, y) ? 0x00 : 0xFF; break;   // polarity 1
    case 2: v[0] = Bit(r, x, y) ? 0xFF : 0x00; break;   // inverted
    case 3: v[0] = uint8_t(Bit(r, x, y)); break;
    case 4: v[0] = uint8_t(!Bit(r, x, y)); break;
    case 5: v[0] = uint8_t(Nibble(r, x, y)); break;
    case 6: v[0] = uint8_t(Byte(r, x, y)); break;
    case 7: v[0] = v[1] = v[2] = uint8_t(255 - Byte(r, x, y)); break;
  }
}

std::vector<Case> Cases() {
  auto point = [](int kind) {
    return [kind](const Raster& r, const Pixels& p, uint8_t* v) { Point(r, p, v, kind); };
  };
  auto averageRgb = [](const Raster& r, const Pixels& p, uint8_t* v) {
    unsigned s[3] = {0, 0, 0};
    for (auto [x, y] : p) { int c[3]; Rgb(r, x, y, c); for (int k = 0; k < 3; ++k) s[k] += c[k]; }
    // The divisor is the real number of pixels in this window, which differs at the far edges, and
    // integer division rounds down.
    for (int k = 0; k < 3; ++k) v[k] = uint8_t(s[k] / p.size());
  };
  // Each pixel's index is looked up before summing. Averaging the indices first would pick an
  // unrelated palette entry, which is why the reader is passed in and the mean is taken over
  // colours.
  auto averagePalette = [](std::function<int(const Raster&, int, int)> index) {
    return [index](const Raster& r, const Pixels& p, uint8_t* v) {
      unsigned s[3] = {0, 0, 0};
      for (auto [x, y] : p) for (int k = 0; k < 3; ++k) s[k] += kPalette[3 * index(r, x, y) + k];
      for (int k = 0; k < 3; ++k) v[k] = uint8_t(s[k] / p.size());
    };
  };
  auto averageBytes = [](const Raster& r, const Pixels& p, uint8_t* v) {
    unsigned s = 0;
    for (auto [x, y] : p) s += unsigned(Byte(r, x, y));
    v[0] = uint8_t(s / p.size());
  };
  auto averageGreyTable = [](const Raster& r, const Pixels& p, uint8_t* v) {
    unsigned s = 0;
    // The table is read here as one byte per entry, without the factor of 3 that the colour
    // palette lookup uses.
    for (auto [x, y] : p) s += kPalette[Byte(r, x, y)];
    v[0] = uint8_t(s / p.size());
  };
  // Entry 0 is white and entry 1 black: a grey of the set share.
  auto bitsGrey = [](int polarity) {
    return [polarity](const Raster& r, const Pixels& p, uint8_t* v) {
      unsigned m = 0;
      for (auto [x, y] : p) m += unsigned(Bit(r, x, y));
      // With a grey palette: g (set) and f (clear) are complements of the
      // entries' first bytes, exchanged for the other polarity.
      unsigned g = 255 - kPalette[3], f = 255 - kPalette[0];
      // For polarity 1, g is 255 - 0 = 255 and f is 255 - 255 = 0, so 2 set pixels out of 6 give
      // 510 / 6 = 85. After the exchange the 4 clear ones count instead: 1020 / 6 = 170.
      if (polarity != 1) std::swap(g, f);
      v[0] = uint8_t((m * g + (unsigned(p.size()) - m) * f) / p.size());
    };
  };
  auto anySet = [](const Raster& r, const Pixels& p, uint8_t* v) {
    v[0] = 0;
    for (auto [x, y] : p) v[0] = uint8_t(v[0] | Bit(r, x, y));
  };
  auto bitOf = [](const Raster& r, int x, int y) { return Bit(r, x, y); };
  auto nibbleOf = [](const Raster& r, int x, int y) { return Nibble(r, x, y); };
  auto byteOf = [](const Raster& r, int x, int y) { return Byte(r, x, y); };
  return {
      {"rgb interleaved", Src::RgbInterleaved, 0, 8, 0, 8, 1, 0, 0, Out::Rgb3, point(0)},
      {"rgb planar, 4-byte pixels", Src::RgbPlanar, 0, 8, 0, 8, 1, 0, 0, Out::Rgb4, point(0)},
      {"bits to bytes", Src::Bits, 1, 1, 0, 8, 1, 0, 0, Out::OneByte, point(1)},
      {"bits to bytes inverted", Src::Bits, 1, 1, 0, 8, 0, 0, 0, Out::OneByte, point(2)},
      {"bits to bits", Src::Bits, 1, 1, 0, 1, 1, 0, 0, Out::OneBit, point(3)},
      {"bits to bits inverted", Src::Bits, 1, 1, 0, 1, 0, 0, 0, Out::OneBit, point(4)},
      {"nibbles", Src::Nibbles, 2, 4, 0, 8, 1, 0, 0, Out::OneByte, point(5)},
      {"bytes", Src::Index8, 2, 8, 1, 8, 1, 0, 0, Out::OneByte, point(6)},
      {"inverted grey", Src::Grey8, 1, 8, 0, 8, 1, 0, 0, Out::Rgb3, point(7)},
      {"average rgb", Src::RgbInterleaved, 0, 8, 0, 8, 1, 2, 0, Out::Rgb3, averageRgb},
      {"average planar rgb", Src::RgbPlanar, 0, 8, 0, 8, 1, 2, 0, Out::Rgb3, averageRgb},
      {"average bytes", Src::Grey8, 1, 8, 1, 8, 1, 2, 0, Out::OneByte, averageBytes},
      {"average grey table", Src::Index8, 3, 8, 1, 8, 1, 2, 0, Out::OneByte, averageGreyTable},
      {"average byte palette", Src::Index8, 2, 8, 0, 8, 1, 2, 0, Out::Rgb3, averagePalette(byteOf)},
      {"average nibble palette", Src::Nibbles, 2, 4, 0, 8, 1, 2, 0, Out::Rgb3, averagePalette(nibbleOf)},
      {"average bit palette", Src::Bits, 2, 1, 0, 8, 1, 2, 1, Out::Rgb3, averagePalette(bitOf)},
      {"average bits to grey", Src::Bits, 2, 1, 1, 8, 1, 2, 0, Out::OneByte, bitsGrey(1)},
      {"average bits to grey inverted", Src::Bits, 2, 1, 1, 8, 0, 2, 0, Out::OneByte, bitsGrey(0)},
      {"any set bit", Src::Bits, 1, 1, 0, 1, 1, 1, 0, Out::OneBit, anySet},
  };
}

struct TransferRun {
  std::vector<uint8_t> rows;
  int result;
};

TransferRun Transfer(const Case& k, const Raster& r, const Orient& o, const Geometry& g, uint16_t rowBytes,
             const IMG_TransferPalette* palette) {
  TransferRun run{std::vector<uint8_t>(size_t{rowBytes} * g.dh, 0xA5), 0};
  IMG_ImageTransfer t{};
  t.matrix = g.m;
  t.colour_mode = k.colourMode;
  t.source_bits = k.bits;
  t.source_width = r.width;
  t.source_stride = r.stride;
  t.source_height = r.height;
  t.interleaved = k.src == Src::RgbPlanar ? 0 : 1;
  t.polarity = k.polarity;
  t.source = r.bytes.data();
  t.single_channel = k.singleChannel;
  t.dest_bits = k.destBits;
  t.orientation = static_cast<uint32_t>(o.code);
  t.dest_width = g.dw;
  t.dest_row_bytes = rowBytes;
  t.dest_rows = g.dh;
  t.four_byte_pixels = k.out == Out::Rgb4 ? 1 : 0;
  // The request points into run.rows, so the vector must not be resized between here and the
  // kernel call. Fields not assigned, such as the file handles and the row buffer, stay zero from
  // the initialisation.
  t.dest = run.rows.data();
  t.palette_average = k.paletteAverage;
  t.averaging = k.averaging;
  t.palette = palette;
  run.result = IMG_Kernel_TransferImage(&t);
  return run;
}

uint16_t RowBytes(const Case& k, uint16_t dw) {
  return static_cast<uint16_t>(k.out == Out::OneBit ? (dw + 7) / 8 : dw * OutBytes(k.out));
}

TEST(ImageTransfer, EveryLoopMatchesTheReferenceInEveryOrientationAndScale) {
  const IMG_TransferPalette palette{kPalette.data(), static_cast<int32_t>(kPalette.size())};
  // Unit, whole-pixel enlargement, a non-integral enlargement, halving and a
  // non-integral reduction.
  const float kScales[] = {1.0f, 2.0f, 1.5f, 0.5f, 0.4f};
  for (const Case& k : Cases()) {
    // Odd widths leave spare bits and nibbles at the end of every row.
    const Raster r = MakeSource(k.src, 11, 7);
    for (const Orient& o : kOrients) {
      const IMG_Matrix check{o.a, o.b, o.c, o.d, 0, 0};
      ASSERT_EQ(IMG_Matrix_GetOrientation(&check), o.code);
      for (float s : kScales) {
        // This drops only 0.4 for the cases without averaging; they still run at the two
        // enlargements, at unit scale and at one half.
        if (k.averaging == 0 && s < 1.0f && s != 0.5f) continue;  // point sampling reduces by steps
        const Geometry g = Geom(o, s, r);
        const uint16_t rowBytes = RowBytes(k, g.dw);
        const TransferRun run = Transfer(k, r, o, g, rowBytes, &palette);
        ASSERT_EQ(run.result, 0) << k.name << " orientation " << o.code << " scale " << s;
        EXPECT_EQ(run.rows, Reference(k, r, o, g, rowBytes))
            << k.name << " orientation " << o.code << " scale " << s;
      }
    }
  }
}

TEST(ImageTransfer, MappingStartsMirroredRowsOnTheirLastPixel) {
  // A 10-pixel 1-bit row in a 2-byte stride, turned half round: the first
  // destination pixel is bit 6 of the last byte.
  const float m[4] = {-1, 0, 0, -1};
  IMG_ImageTransfer t{};
  t.matrix = m;
  t.colour_mode = 1;
  t.source_bits = 1;
  t.source_width = 10;
  t.source_stride = 2;
  t.source_height = 3;
  t.orientation = 18;
  IMG_TransferMapping map{};
  ASSERT_EQ(IMG_Kernel_SetupMapping(&map, &t), 0);
  // Three rows of 2 bytes end at offset 5. Ten pixels leave 6 of the row's 16 bits spare, so pixel
  // 9 sits in the second byte at bit position 7 - 1 = 6.
  EXPECT_EQ(map.origin, 5);
  EXPECT_EQ(map.bit, 6);
  // Wide rows keep their whole spare count: 300 pixels in 40 bytes leave 20
  // spare bits, not the low byte of the difference.
  t.source_width = 300;
  t.source_stride = 40;
  ASSERT_EQ(IMG_Kernel_SetupMapping(&map, &t), 0);
  // Twenty spare bits are two whole bytes and four bits: the start moves back two bytes from the
  // last one, 119, to 117, and the bit position is 4.
  EXPECT_EQ(map.origin, 3 * 40 - 1 - 2);
  EXPECT_EQ(map.bit, 4);
  // A row wider than its stride cannot be addressed.
  t.source_width = 17;
  t.source_stride = 2;
  EXPECT_EQ(IMG_Kernel_SetupMapping(&map, &t), -1);
  // Steps from terms below 2^-23 are 0.
  const float tiny[4] = {1.0e-8f, 0, 0, 1};
  t.matrix = tiny;
  t.source_width = 10;
  t.source_stride = 2;
  t.orientation = 0;
  ASSERT_EQ(IMG_Kernel_SetupMapping(&map, &t), 0);
  EXPECT_EQ(map.step_x_col, 0.0f);
  t.orientation = 55;
  EXPECT_EQ(IMG_Kernel_SetupMapping(&map, &t), -1);
}

TEST(ImageTransfer, ChoosesTheStepLoopsForWholeSteps) {
  float m[4] = {0.5f, 0, 0, 1};
  IMG_ImageTransfer t{};
  t.matrix = m;
  t.colour_mode = 1;
  t.source_bits = 1;
  t.dest_bits = 8;
  t.source_width = t.source_stride = t.source_height = 8;
  EXPECT_EQ(IMG_Kernel_ChooseLoop(&t), IMG_LOOP_BITS_TO_BYTES_STEP);
  // The request holds a pointer to m, so this edit changes its matrix. A scale of 0.5 steps 2
  // source pixels per column, a whole number; a scale of 3 steps a third of a pixel and needs the
  // general loop.
  m[0] = 3.0f;
  EXPECT_EQ(IMG_Kernel_ChooseLoop(&t), IMG_LOOP_BITS_TO_BYTES);
  t.source_bits = 2;
  EXPECT_EQ(IMG_Kernel_ChooseLoop(&t), IMG_LOOP_NONE);
}

TEST(ImageTransfer, EmptyAndMissingDestinations) {
  const uint8_t src[4] = {1, 2, 3, 4};
  const float m[4] = {1, 0, 0, 1};
  IMG_ImageTransfer t{};
  t.matrix = m;
  t.colour_mode = 1;
  t.source_bits = 8;
  t.single_channel = 1;
  t.source_width = t.source_stride = 2;
  t.source_height = 2;
  t.source = src;
  t.dest_width = t.dest_row_bytes = t.dest_rows = 2;
  EXPECT_EQ(IMG_Kernel_TransferImage(&t), -1) << "no destination at all";
  // With neither source nor destination the call succeeds, so the absent source has to be noticed
  // before the absent destination that failed the call above.
  t.source = nullptr;
  EXPECT_EQ(IMG_Kernel_TransferImage(&t), 0) << "nothing to do";
  t.source = src;
  uint8_t out[4] = {};
  t.dest = out;
  t.dest_row_bytes = 1;
  EXPECT_EQ(IMG_Kernel_TransferImage(&t), -1) << "rows narrower than a row of pixels";
}

// A store file in the test's temporary folder.
struct TempFile {
  std::FILE* f = std::tmpfile();
  ~TempFile() { if (f != nullptr) std::fclose(f); }
  std::vector<uint8_t> All() {
    std::fflush(f);
    std::vector<uint8_t> v;
    std::rewind(f);
    // The character is kept as an int so that a 0xFF byte in the image is not mistaken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) v.push_back(static_cast<uint8_t>(c));
    return v;
  }
};

TEST(ImageTransfer, FileRowsMatchMemoryRowsAndKeepTheFourthByte) {
  geomtest::Job job;
  const Raster r = MakeSource(Src::RgbInterleaved, 9, 5);
  for (const Orient& o : kOrients) {
    const Geometry g = Geom(o, 2.0f, r);
    const uint16_t rowBytes = static_cast<uint16_t>(4 * g.dw);
    std::vector<uint8_t> memory(size_t{rowBytes} * g.dh, 0x5A);
    // The buffer's filling differs from the memory destination's 0x5A, so the fourth bytes reveal
    // which of the two a row came through.
    std::vector<uint8_t> rowBuffer(rowBytes, 0x77);
    IMG_ImageTransfer t{};
    t.sys = job.context()->services;
    t.matrix = g.m;
    t.colour_mode = 0;
    t.source_width = r.width;
    t.source_stride = r.stride;
    t.source_height = r.height;
    t.interleaved = 1;
    t.polarity = 1;
    t.source = r.bytes.data();
    t.orientation = static_cast<uint32_t>(o.code);
    t.dest_width = g.dw;
    t.dest_row_bytes = rowBytes;
    t.dest_rows = g.dh;
    t.four_byte_pixels = 1;
    t.dest = memory.data();
    ASSERT_EQ(IMG_Kernel_TransferImage(&t), 0);
    // The same through a file destination: the fourth bytes keep the row
    // buffer's filling.
    TempFile out;
    t.dest = nullptr;
    t.dest_file = out.f;
    t.row_buffer = rowBuffer.data();
    ASSERT_EQ(IMG_Kernel_TransferImage(&t), 0);
    std::vector<uint8_t> expected = memory;
    for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 0x77;
    EXPECT_EQ(out.All(), expected) << o.code;
    // And from a source file.
    TempFile source, fromFile;
    std::fwrite(r.bytes.data(), 1, r.bytes.size(), source.f);
    // The buffer is filled again so that the run from a source file starts from the same state and
    // can be held to the same expected bytes.
    std::fill(rowBuffer.begin(), rowBuffer.end(), 0x77);
    t.source = nullptr;
    t.mask_file = source.f;
    t.dest_file = fromFile.f;
    ASSERT_EQ(IMG_Kernel_TransferMask(&t), 0);
    EXPECT_EQ(fromFile.All(), expected) << o.code;
  }
}

TEST(ImageTransfer, ShortSourceFileFailsTheTransfer) {
  geomtest::Job job;
  const Raster r = MakeSource(Src::RgbInterleaved, 6, 4);
  const float m[4] = {1, 0, 0, 1};
  for (const bool wholeRows : {true, false}) {
    TempFile source, out;
    // Four rows of 19 bytes make 76, and half of that is exactly two rows, so the data runs out at
    // a row boundary. The loop tries this at unit scale and at half width, and both must report
    // the failure.
    std::fwrite(r.bytes.data(), 1, r.bytes.size() / 2, source.f);
    std::vector<uint8_t> rowBuffer(18);
    IMG_ImageTransfer t{};
    t.sys = job.context()->services;
    const float half[4] = {0.5f, 0, 0, 1};
    t.matrix = wholeRows ? m : half;
    t.source_width = r.width;
    t.source_stride = r.stride;
    t.source_height = r.height;
    t.interleaved = 1;
    t.mask_file = source.f;
    t.dest_width = wholeRows ? 6 : 3;
    t.dest_row_bytes = 18;
    t.dest_rows = 4;
    t.dest_file = out.f;
    t.row_buffer = rowBuffer.data();
    EXPECT_EQ(IMG_Kernel_TransferMask(&t), -1) << wholeRows;
  }
}

TEST(ImageTransfer, DeviceExtentRoundsBothCorners) {
  struct { IMG_Point p0, p1; uint16_t w, h; } cases[] = {
      {{0, 0}, {8, 8}, 8, 8},
      {{-0.6f, -2.5f}, {3.4f, 1.5f}, 4, 5},  // r(-0.6) = -1, r(3.4) = 3; r(-2.5) = -3, r(1.5) = 2
      {{1.49f, 0}, {1.51f, 0}, 1, 0},
  };
  // Rounding each corner and then subtracting differs from rounding the size. In the second case y
  // spans exactly 4.0, yet the result is 2 - (-3) = 5; in the third, corners 0.02 apart straddle
  // 1.5 and give a width of 1. A height of 0 is a valid answer.
  for (const auto& c : cases) {
    uint16_t w = 0, h = 0;
    ASSERT_EQ(IMG_Geom_DeviceExtent(&c.p0, &c.p1, &w, &h), 0);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

}  // namespace
