// Generated art: pictures drawn from their specs (see KRS_Art.h).
#include "tools/krsbuild/KRS_Art.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace {

// The limit on either side of a picture. KRS_ParseArtSpec refuses more, which keeps width * height
// and the stride sums well inside an int.
constexpr int kMaxSide = 1024;
constexpr int kGlyphW = 3, kGlyphH = 5, kOrigin = 2;
// Palette slots every picture uses; the ramp of colours=N fills the rest.
constexpr int kSlotFill = 0, kSlotBorder = 1, kSlotInk = 2, kSlotKey = 3, kFixedSlots = 4;
// A drawing's own colours, in the slots after the fixed ones.
constexpr uint32_t kMotifColours[] = {0xFFFFFF, 0xC8C8C8, 0x8C8C8C, 0x505050, 0x00A0E0, 0xD02080,
                                      0xF0C800, 0x30A040, 0xD03030, 0x1C3A5C, 0x7890A8, 0xE4E4E4};
// The names stand in the order of kMotifColours: kPaper is slot 4 and its first colour, kBody slot
// 15 and its last. A new colour goes to the same place in both lists.
enum MotifSlot {
  kPaper = kFixedSlots, kLight, kMid, kDark, kCyan, kMagenta, kYellow, kGreen, kRed, kNavy, kLines, kBody,
  kSlotsWithMotif
};
// Checks the count of names against the count of colours, not their order.
static_assert(kSlotsWithMotif - kFixedSlots == sizeof kMotifColours / sizeof kMotifColours[0]);
// The names that draw= accepts. DrawMotif picks its branch by the same strings, and a name without
// a branch there is accepted but draws nothing, as "blank" does: it leaves the fill and the
// border. The number that ends a "pages" or "poster" name is read back as the count to draw.
constexpr const char* kMotifs[] = {"printer", "portrait", "landscape", "twosided", "shortedge", "pages2",  "pages4",
                                   "pages8",  "pages16",  "poster2",   "poster3",  "poster4",   "stamp",   "colour",
                                   "grey",    "auto",     "banner",    "blank",    "stack",     "lock",    "disk",
                                   "fax",     "staple1",  "staple2",   "punch",    "sample",    "paper",   "lines",
                                   "columns", "band",     "badge",     "booklet", "brightness", "saturation", "contrast"};

// Rows of the digits 0-9, three bits a row, the leftmost pixel the high bit.
constexpr uint8_t kDigits[10][kGlyphH] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// Takes exactly six hex digits, red first, without a prefix; on a failure *out keeps its value.
bool ParseColour(const std::string& s, uint32_t* out) {
  if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  *out = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
  return true;
}

// Digits alone, so no sign passes, and at most five of them: the largest value is 99999, which
// atoi holds, as an int holds the sum of two such values in the area checks.
bool ParseInt(const std::string& s, int* out) {
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::atoi(s.c_str());
  return true;
}

// Red is i, green i * 37 modulo 256, blue 255 - i, for i up to 255. Slot 10 gives 10, 114, 245.
// Red differs from slot to slot, so no two ramp colours are equal, and as red and blue add up to
// 255 they are never both full.
uint32_t RampColour(int i) {
  return static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>((i * 37) & 0xFF) << 8 |
         static_cast<uint32_t>(255 - i);
}

// The colour sample's ranges of palette entries, which the colour balance
// recolours apart: a photograph, text, and graphics.
constexpr int kSampleImage = 2, kSampleText = 98, kSampleGraphics = 114, kSampleEnd = 128;
constexpr int kSkyShades = 40, kHillShades = 32;
// Each range starts where the one before it ends: sky 2 to 41, hill 42 to 73, sun 74 to 77, roof
// 78 to 87, wall 88 to 97.
constexpr int kSky = kSampleImage, kHill = kSky + kSkyShades, kSun = kHill + kHillShades, kRoof = kSun + 4,
              kWall = kRoof + 10;
// The wall's ten shades must end right before the text range; changing a shade count above without
// moving kSampleText stops the build here.
static_assert(kWall + 10 == kSampleText);
constexpr uint32_t kSampleGraphicsColours[] = {0xD03030, 0x2060C0, 0xF0C000, 0x30A040, 0xF08020,
                                               0x8C8C8C, 0x505050, 0xC0D8F0};

// Step k of n from one colour to the other, channel by channel: k = 0 gives `from`, k = n - 1
// gives `to`. The channels are signed because b - a may be negative. Mix(0xFFFFFF, 0, 1, 128)
// gives 255 - 255 / 127 = 253 in each channel. n = 1 divides by 1 instead of 0.
uint32_t Mix(uint32_t from, uint32_t to, int k, int n) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = static_cast<int>(from >> shift & 0xFF), b = static_cast<int>(to >> shift & 0xFF);
    out |= static_cast<uint32_t>(a + (b - a) * k / std::max(1, n - 1)) << shift;
  }
  return out;
}

// This palette keeps the fill and border slots but gives slots 2 and 3, elsewhere ink and key, to
// the sky. So DrawSample must not use kSlotInk, s.ink has no effect on it, and the parser refuses
// key areas for it.
std::vector<uint32_t> SamplePalette(const KRS_ArtSpec& s) {
  std::vector<uint32_t> p(256, 0xFFFFFF);
  p[kSlotFill] = s.fill;
  p[1] = s.hasBorder ? s.border : s.fill;
  for (int k = 0; k < kSkyShades; ++k) p[static_cast<size_t>(kSky + k)] = Mix(0x4A90D8, 0xD8ECFF, k, kSkyShades);
  for (int k = 0; k < kHillShades; ++k) p[static_cast<size_t>(kHill + k)] = Mix(0x58B848, 0x1E6A28, k, kHillShades);
  for (int k = 0; k < 4; ++k) p[static_cast<size_t>(kSun + k)] = Mix(0xFFE040, 0xF8B020, k, 4);
  for (int k = 0; k < 10; ++k) p[static_cast<size_t>(kRoof + k)] = Mix(0xC83828, 0x802018, k, 10);
  for (int k = 0; k < 10; ++k) p[static_cast<size_t>(kWall + k)] = Mix(0xF4E4C8, 0xB09070, k, 10);
  p[kSampleText] = 0x000000;
  p[kSampleText + 1] = 0x1C3A5C;
  // Slots 100 to 113, fourteen greys; the two slots before them hold the plain text colour and the
  // heading's.
  for (int k = 2; k < kSampleGraphics - kSampleText; ++k)
    p[static_cast<size_t>(kSampleText + k)] = Mix(0x404040, 0xA0A0A0, k - 2, kSampleGraphics - kSampleText - 2);
  // Fills slots 114 to 121; slots 122 to 127 keep the white the vector started with.
  for (size_t k = 0; k < std::size(kSampleGraphicsColours); ++k) p[kSampleGraphics + k] = kSampleGraphicsColours[k];
  for (int k = kSampleEnd; k < 256; ++k) p[static_cast<size_t>(k)] = Mix(0xFFFFFF, 0x000000, k - kSampleEnd, 128);
  return p;
}

// The colour sample: a photograph at the left, a bar chart at the right and
// lines of text under a heading, each in its own range of the palette, so
// that the balance of images, graphics and text shows where it applies.
void DrawSample(const KRS_ArtSpec& s, std::vector<int>* px) {
  const int w = s.width, h = s.height;
  // Clips one pixel inside the picture, so the border DrawIndices has already drawn survives.
  // Canvas::Fill clips at the picture's edge instead.
  auto fill = [&](int x0, int y0, int x1, int y1, int slot) {
    for (int y = std::max(y0, 1); y < std::min(y1, h - 1); ++y)
      for (int x = std::max(x0, 1); x < std::min(x1, w - 1); ++x) (*px)[static_cast<size_t>(y) * w + x] = slot;
  };
  // The margin, and the first row under the heading. At 160 x 160 the margin is 10 and the heading
  // 10 high, so top is 30.
  const int m = std::max(2, w / 16), top = m + std::max(2, h / 16) + m;
  fill(m, m, w / 2, m + std::max(2, h / 16), kSampleText + 1);
  // The photograph: a sky that lightens towards the horizon, a hill, the
  // sun and a house.
  const int px0 = m, py0 = top, px1 = w / 2, py1 = h * 2 / 3;
  // One shade for a row. At 160 x 160 the photograph runs from row 30 to 106; row 68 takes shade
  // 38 * 40 / 76 = 20 of the 40, and the last row shade 39.
  for (int y = py0; y < py1; ++y)
    fill(px0, y, px1, y + 1, kSky + (y - py0) * kSkyShades / std::max(1, py1 - py0));
  for (int x = px0; x < px1; ++x) {
    // The crest is a parabola, highest at the middle column, which sinks by the squared distance
    // over the width. At 160 x 160 it is row 68 in the middle and 68 + 17 = 85 at the left edge.
    // Where it falls below the photograph, the column gets no hill.
    const int crest = py0 + (py1 - py0) / 2 + (x - px0 - (px1 - px0) / 2) * (x - px0 - (px1 - px0) / 2) * 2 /
                                                   std::max(1, (px1 - px0) * 2);
    // Shades run from the crest down to the foot, so every column uses its own scale and the index
    // stays below kHillShades.
    for (int y = crest; y < py1; ++y) fill(x, y, x + 1, y + 1, kHill + (y - crest) * kHillShades / std::max(1, py1 - crest));
  }
  const int sun = std::max(2, (py1 - py0) / 5);
  // Four rectangles, each a pixel further in on all sides; in a small sun the inner ones come out
  // empty and draw nothing.
  for (int k = 0; k < 4; ++k) fill(px1 - 2 * sun + k, py0 + sun / 2 + k, px1 - sun - k, py0 + sun / 2 + sun - k, kSun + k);
  const int hx = px0 + (px1 - px0) / 5, hw = (px1 - px0) / 4, hy = py0 + (py1 - py0) * 5 / 8;
  // The roof grows by one pixel to each side per row, from 2 wide at the tip, and ends on the
  // wall's top row hy.
  for (int k = 0; k < hw / 2; ++k) fill(hx + hw / 2 - k - 1, hy - hw / 2 + k, hx + hw / 2 + k + 1, hy - hw / 2 + k + 1, kRoof + k * 10 / std::max(1, hw / 2));
  for (int k = 0; k < hw; ++k) fill(hx + k, hy, hx + k + 1, py1, kWall + k * 10 / std::max(1, hw));
  // The bar chart on its axes.
  const int gx0 = w / 2 + m, gx1 = w - m, gy0 = top, gy1 = h * 2 / 3;
  fill(gx0, gy0, gx0 + 1, gy1, kSampleGraphics + 6);
  fill(gx0, gy1 - 1, gx1, gy1, kSampleGraphics + 6);
  constexpr int kBars[] = {60, 85, 40, 70, 95};
  // The bars share the width right of the axis; the sixth of bw taken off both sides makes the
  // gaps. With 60 columns, bw is 58 / 5 = 11 and the gap one pixel a side.
  const int bw = (gx1 - gx0 - 2) / 5;
  for (int k = 0; k < 5; ++k)
    fill(gx0 + 2 + k * bw + bw / 6, gy1 - 1 - (gy1 - gy0 - 2) * kBars[k] / 100, gx0 + 2 + (k + 1) * bw - bw / 6, gy1 - 1,
         kSampleGraphics + k);
  // The text under them.
  const int step = std::max(3, h / 14);
  // Lines alternate between text slots 98 and 101. When the next step would miss the bottom
  // margin, the line is the last and stops at half the width.
  for (int y = gy1 + m, line = 0; y + 1 < h - m; y += step, ++line)
    fill(m, y, y + step + 1 >= h - m ? w / 2 : w - m, y + std::max(1, step / 3), kSampleText + (line % 2) * 3);
}

// The palette of a picture: the fixed slots, then the ramp.
std::vector<uint32_t> Palette(const KRS_ArtSpec& s) {
  // The sample has a layout of its own, in which the fixed slots below would overwrite sky shades.
  if (s.motif == "sample") return SamplePalette(s);
  const int slots = s.motif.empty() ? kFixedSlots : kSlotsWithMotif;
  // An 8-bit picture gets s.colours entries, all of which go into its colour table. A drawing uses
  // slots up to 15, so that count must not be below kSlotsWithMotif for one. Deeper pictures need
  // just the slots they draw with.
  std::vector<uint32_t> p(static_cast<size_t>(s.depth == 8 ? s.colours : slots));
  // clear turns the background itself into the key colour, while the indices stay kSlotFill.
  p[kSlotFill] = s.clear ? kKrsKeyColour : s.fill;
  p[kSlotBorder] = s.hasBorder ? s.border : p[kSlotFill];
  p[kSlotInk] = s.ink;
  p[kSlotKey] = kKrsKeyColour;
  // With a drawing, slots 4 to 15 take the motif colours and the ramp starts at 16; without one it
  // starts at 4.
  for (size_t i = kFixedSlots; i < p.size(); ++i)
    p[i] = !s.motif.empty() && i < static_cast<size_t>(kSlotsWithMotif) ? kMotifColours[i - kFixedSlots]
                                                                       : RampColour(static_cast<int>(i));
  return p;
}

// The drawings: rectangles of palette slots on the picture's indices, from
// x0, y0 up to but not including x1, y1, clipped to the picture.
class Canvas {
 public:
  // Draws into the caller's vector, which must hold w * h indices and outlive the canvas.
  Canvas(std::vector<int>* px, int w, int h) : px_(px), w_(w), h_(h) {}
  // A rectangle whose end is not past its start draws nothing; the drawings rely on that when a
  // small picture makes their sums cross.
  void Fill(int x0, int y0, int x1, int y1, int slot) {
    for (int y = std::max(y0, 0); y < std::min(y1, h_); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w_); ++x) (*px_)[static_cast<size_t>(y) * w_ + x] = slot;
  }
  // Paints the whole box in the edge's slot, then the inside over it, so a box two pixels wide or
  // high is all edge.
  void Box(int x0, int y0, int x1, int y1, int fill, int edge) {
    Fill(x0, y0, x1, y1, edge);
    Fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, fill);
  }
  // A sheet of paper with lines of text across it.
  void Sheet(int x0, int y0, int x1, int y1, bool lines = true) {
    Box(x0, y0, x1, y1, kPaper, kSlotInk);
    if (lines) Lines(x0, y0, x1, y1);
  }
  // Lines of text inside the box, the last one short.
  void Lines(int x0, int y0, int x1, int y1) {
    // A box of 30 x 42 gets pad 5 and step 6: lines at rows 5, 11, 17, 23, 29 and 35, the last one
    // to column 15. A step of at least 2 keeps a blank row between lines.
    const int pad = std::max(2, (x1 - x0) / 6), step = std::max(2, (y1 - y0) / 7);
    if (x1 - x0 < 6 || y1 - y0 < 6) return;
    for (int y = y0 + pad; y + 1 < y1 - pad / 2; y += step) {
      const bool last = y + step + 1 >= y1 - pad / 2;
      Fill(x0 + pad, y, last ? (x0 + x1) / 2 : x1 - pad, y + 1, kLines);
    }
  }
  void Printer(int x0, int y0, int x1, int y1) {
    const int w = x1 - x0, h = y1 - y0;
    // The sheet in the input tray behind, the body, its output slot with a
    // printed sheet on it, the panel's light and the feet.
    Sheet(x0 + w * 3 / 10, y0, x0 + w * 7 / 10, y0 + h / 2, false);
    // The body goes over the lower part of the input sheet, which reaches down to half the height,
    // so the sheet seems to stand behind it. The parts of this drawing depend on being painted
    // back to front.
    Box(x0, y0 + h * 3 / 10, x1, y1 - std::max(1, h / 12), kBody, kSlotInk);
    Fill(x0 + 1, y0 + h * 3 / 10 + 1, x1 - 1, y0 + h * 3 / 10 + std::max(2, h / 10), kLight);
    Box(x0 + w / 6, y0 + h * 6 / 10, x1 - w / 6, y0 + h * 6 / 10 + std::max(3, h / 8), kDark, kSlotInk);
    Sheet(x0 + w / 4, y0 + h * 6 / 10 + std::max(2, h / 16), x1 - w / 4, y0 + h * 6 / 10 + std::max(3, h / 8) + 1,
          false);
    const int light = std::max(2, w / 12);
    Fill(x1 - 2 * light, y0 + h * 4 / 10, x1 - light, y0 + h * 4 / 10 + light, kGreen);
    Fill(x0 + 1, y1 - std::max(1, h / 12), x0 + 1 + light, y1, kSlotInk);
    Fill(x1 - 1 - light, y1 - std::max(1, h / 12), x1 - 1, y1, kSlotInk);
  }
  // A picture on the sheet: sky, a hill and the sun, in colour or in greys.
  void Photo(int x0, int y0, int x1, int y1, bool colour) {
    Fill(x0, y0, x1, y1, colour ? kCyan : kLight);
    for (int y = y0 + (y1 - y0) / 2; y < y1; ++y) {
      // Both hills widen downwards, the right one by 2 pixels a row and the left one by 1. In a 40
      // x 40 box, row 30 has rise 20: the right hill starts at column 7, and the left one, painted
      // later, covers columns 0 to 19.
      const int rise = (y - y0 - (y1 - y0) / 2) * 2;
      Fill(std::max(x0, x1 - rise - (x1 - x0) / 3), y, x1, y + 1, colour ? kGreen : kDark);
      Fill(x0, y, std::min(x1, x0 + rise / 2 + (x1 - x0) / 4), y + 1, colour ? kMagenta : kMid);
    }
    const int sun = std::max(2, (y1 - y0) / 4);
    Fill(x0 + (x1 - x0) / 5, y0 + sun / 2, x0 + (x1 - x0) / 5 + sun, y0 + sun / 2 + sun, colour ? kYellow : kPaper);
  }
  // Lines of a grid over the box: the cuts between the pieces of a poster.
  void Grid(int x0, int y0, int x1, int y1, int columns, int rows, int slot) {
    // Cuts fall at the box's k / columns, without one on the outer edges; a count of 1 draws none.
    for (int k = 1; k < columns; ++k) Fill(x0 + (x1 - x0) * k / columns, y0, x0 + (x1 - x0) * k / columns + 1, y1, slot);
    for (int k = 1; k < rows; ++k) Fill(x0, y0 + (y1 - y0) * k / rows, x1, y0 + (y1 - y0) * k / rows + 1, slot);
  }

 private:
  std::vector<int>* px_;
  int w_, h_;
};

void DrawMotif(const KRS_ArtSpec& s, std::vector<int>* px) {
  if (s.motif == "sample") return DrawSample(s, px);
  Canvas c(px, s.width, s.height);
  // Keeps the drawing off the one-pixel border, which is already in the indices and would be
  // painted over.
  const int in = s.hasBorder ? 1 : 0;
  // An at= area is taken as given, without the inset for the border.
  const KRS_Rect r = s.hasArea ? s.area : KRS_Rect{in, in, s.width - 2 * in, s.height - 2 * in};
  const int x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h, w = r.w, h = r.h;
  const int m = std::max(1, std::min(w, h) / 10);
  // A sheet's box, portrait or landscape, as large as the picture holds.
  auto sheet = [&](bool portrait, int* a, int* b, int* cx, int* d) {
    // Fits a 7 by 10 sheet into the area less its margins. For 64 x 64 the margin is 6 and 52 x 52
    // is left: portrait gives 36 wide and 51 high. The second min shrinks the long side when the
    // short one was the limit.
    int sw = w - 2 * m, sh = h - 2 * m;
    if (portrait) {
      sw = std::min(sw, sh * 7 / 10);
      sh = std::min(sh, sw * 10 / 7);
    } else {
      sh = std::min(sh, sw * 7 / 10);
      sw = std::min(sw, sh * 10 / 7);
    }
    *a = x0 + (w - sw) / 2;
    *b = y0 + (h - sh) / 2;
    *cx = *a + sw;
    *d = *b + sh;
  };
  int a = 0, b = 0, cx = 0, d = 0;
  if (s.motif == "printer") {
    c.Printer(x0 + m, y0 + m, x1 - m, y1 - m);
  } else if (s.motif == "banner") {
    // The printer stands in the field's left square, the rest is left for
    // the text.
    c.Printer(x0 + h / 8, y0 + h / 4, x0 + h / 8 + h * 3 / 4, y0 + h / 4 + h * 9 / 16);
  } else if (s.motif == "portrait" || s.motif == "landscape") {
    sheet(s.motif == "portrait", &a, &b, &cx, &d);
    c.Sheet(a, b, cx, d);
  } else if (s.motif == "twosided") {
    sheet(!s.wide, &a, &b, &cx, &d);
    const int off = std::max(2, (cx - a) / 5);
    // The back sheet is painted first, shifted right and up, and the front one then covers most of
    // it.
    c.Box(a + off, b - off + m, cx + off, d - off, kLight, kSlotInk);
    c.Sheet(a - off / 2, b + m, cx - off / 2, d);
  } else if (s.motif == "paper") {
    // The layers of a composed picture fill their areas exactly: a sheet,
    // lines or columns of text, a band of colour, a badge.
    c.Box(x0, y0, x1, y1, kPaper, kSlotInk);
  } else if (s.motif == "lines" || s.motif == "columns") {
    const bool across = s.motif == "lines";
    const int span = across ? h : w;
    // One pixel drawn in every three. Columns count from the right edge, so the shortened last one
    // is the leftmost.
    for (int k = 0; k + 1 <= span; k += 3) {
      const bool last = k + 4 > span;
      if (across) c.Fill(x0, y0 + k, last ? x0 + w * 2 / 3 : x1, y0 + k + 1, kLines);
      else c.Fill(x1 - 1 - k, y0, x1 - k, last ? y0 + h * 2 / 3 : y1, kLines);
    }
  } else if (s.motif == "band") {
    c.Fill(x0, y0, x1, y1, kNavy);
  } else if (s.motif == "badge") {
    c.Box(x0, y0, x1, y1, kGreen, kSlotInk);
    c.Fill(x0 + 2, y0 + h / 2, x1 - 2, y0 + h / 2 + 1, kPaper);
    c.Fill(x0 + w / 2, y0 + 2, x0 + w / 2 + 1, y1 - 2, kPaper);
  } else if (s.motif == "booklet") {
    // An open booklet: two pages side by side on their sheet, the fold
    // between them (the booklet of wide pages opens upwards).
    sheet(s.wide, &a, &b, &cx, &d);
    c.Box(a, b, cx, d, kPaper, kSlotInk);
    if (s.wide) {
      c.Lines(a, b, cx, (b + d) / 2);
      c.Lines(a, (b + d) / 2, cx, d);
      c.Fill(a + 1, (b + d) / 2, cx - 1, (b + d) / 2 + 1, kDark);
    } else {
      c.Lines(a, b, (a + cx) / 2, d);
      c.Lines((a + cx) / 2, b, cx, d);
      c.Fill((a + cx) / 2, b + 1, (a + cx) / 2 + 1, d - 1, kDark);
    }
  } else if (s.motif == "shortedge") {
    // Turned over its top edge: the back sheet shows above the front one.
    sheet(!s.wide, &a, &b, &cx, &d);
    const int off = std::max(2, (d - b) / 6);
    c.Box(a + m, b - m, cx - off + m, d - off - m, kLight, kSlotInk);
    c.Sheet(a - m + off / 2, b + off - m, cx - m + off / 2, d);
  } else if (s.motif.rfind("pages", 0) == 0) {
    // The pages stand upright on the sheet unless they are wide; a sheet of
    // two or eight turns across them.
    const int n = std::atoi(s.motif.c_str() + 5);
    // 2 pages make 2 x 1, 4 make 2 x 2, 8 make 4 x 2 and 16 make 4 x 4, columns first.
    int columns = n == 2 ? 2 : n == 8 ? 4 : n == 16 ? 4 : 2, rows = n / columns;
    const bool square = columns == rows;
    // Wide pages swap the uneven grids: 8 becomes 2 columns by 4 rows.
    if (s.wide && !square) std::swap(columns, rows);
    // An even grid keeps the direction of its pages, an uneven one turns the sheet. Eight upright
    // pages lie on a landscape sheet: 51 x 36 gives cells of 50 / 4 = 12 by 35 / 2 = 17, still
    // upright.
    sheet(square ? !s.wide : s.wide, &a, &b, &cx, &d);
    c.Box(a, b, cx, d, kPaper, kSlotInk);
    const int cw = (cx - a - 1) / columns, ch = (d - b - 1) / rows;
    for (int row = 0; row < rows; ++row)
      for (int k = 0; k < columns; ++k) {
        const int px0 = a + 1 + k * cw, py0 = b + 1 + row * ch;
        // Cells of 6 pixels or less hold no lines, only their frame.
        c.Sheet(px0 + 1, py0 + 1, px0 + cw - 1, py0 + ch - 1, cw > 6);
      }
  } else if (s.motif.rfind("poster", 0) == 0) {
    // One picture over n x n sheets, the cuts between them in white.
    const int n = std::atoi(s.motif.c_str() + 6);
    sheet(!s.wide, &a, &b, &cx, &d);
    c.Box(a, b, cx, d, kPaper, kSlotInk);
    c.Photo(a + 1, b + 1, cx - 1, d - 1, true);
    c.Grid(a + 1, b + 1, cx - 1, d - 1, n, n, kPaper);
  } else if (s.motif == "stack") {
    // A pile of copies with the first one on top: a proof.
    sheet(true, &a, &b, &cx, &d);
    const int off = std::max(2, (cx - a) / 6);
    c.Box(a + off, b, cx + off, d - off, kLight, kSlotInk);
    c.Box(a + off / 2, b + off / 2, cx + off / 2, d - off / 2, kLight, kSlotInk);
    c.Sheet(a - off / 2, b + off, cx - off / 2, d);
  } else if (s.motif == "lock") {
    // A sheet behind a padlock: printed once the code is given.
    sheet(true, &a, &b, &cx, &d);
    // The sheet moves left by the margin to make room for the padlock at the lower right.
    c.Sheet(a - m, b, cx - m, d);
    const int lw = std::max(6, (cx - a) * 2 / 3), lh = std::max(5, (d - b) * 2 / 5);
    const int lx = x1 - m - lw, ly = y1 - m - lh;
    // The shackle comes first: the lock's body covers its lower edge and leaves an arch.
    c.Box(lx + lw / 4, ly - lh / 2, lx + lw - lw / 4, ly + 1, kPaper, kSlotInk);
    c.Box(lx, ly, lx + lw, ly + lh, kYellow, kSlotInk);
    c.Fill(lx + lw / 2 - 1, ly + lh / 3, lx + lw / 2 + 1, ly + lh * 2 / 3 + 1, kSlotInk);
  } else if (s.motif == "disk") {
    // The sheet goes into the printer's disk to be printed later.
    const int dh = std::max(5, h * 2 / 5);
    // The sheet reaches below the top of the disk's box, which is painted next and hides its lower
    // end.
    c.Sheet(x0 + w / 4, y0 + m, x1 - w / 4, y1 - dh + 1, false);
    c.Box(x0 + m, y1 - m - dh, x1 - m, y1 - m, kBody, kSlotInk);
    c.Fill(x0 + m + 2, y1 - m - dh / 2, x1 - m - 2 - w / 4, y1 - m - dh / 2 + 1, kDark);
    c.Fill(x1 - m - 2 - std::max(2, w / 10), y1 - m - dh / 2 - 1, x1 - m - 2, y1 - m - dh / 2 + 1, kGreen);
  } else if (s.motif == "fax") {
    // A fax machine: the body, its handset on top and a sheet going out.
    c.Sheet(x0 + w / 3, y0 + m, x1 - w / 6, y0 + h / 2, true);
    c.Box(x0 + m, y0 + h * 2 / 5, x1 - m, y1 - m, kBody, kSlotInk);
    c.Box(x0 + m + 1, y0 + h * 2 / 5 - std::max(2, h / 8), x0 + w / 3 + 1, y0 + h * 2 / 5 + 2, kDark, kSlotInk);
    for (int k = 0; k < 3; ++k)
      c.Fill(x0 + w / 2 + k * std::max(2, w / 8), y1 - m - h / 4, x0 + w / 2 + k * std::max(2, w / 8) + 2,
             y1 - m - h / 4 + 2, kDark);
  } else if (s.motif == "staple1" || s.motif == "staple2" || s.motif == "punch") {
    sheet(true, &a, &b, &cx, &d);
    c.Sheet(a, b, cx, d);
    const int sw = std::max(3, (cx - a) / 3);
    if (s.motif == "staple1") {
      // One staple across the top left corner.
      for (int k = 0; k < sw; ++k) c.Fill(a + 2 + k, b + 2 + sw - k, a + 3 + k, b + 3 + sw - k, kDark);
    } else {
      // Two staples or two holes along the left edge.
      for (const int y : {b + (d - b) / 3, b + (d - b) * 2 / 3}) {
        // A hole is a 3 x 3 box: one grey pixel in a ring of ink.
        if (s.motif == "punch") c.Box(a + 2, y - 1, a + 5, y + 2, kMid, kSlotInk);
        else c.Fill(a + 2, y - sw / 2, a + 3, y + sw / 2 + 1, kDark);
      }
    }
  } else if (s.motif == "stamp") {
    sheet(true, &a, &b, &cx, &d);
    c.Sheet(a, b, cx, d);
    const int band = std::max(1, (cx - a) / 8);
    for (int y = b + 2; y < d - 2; ++y) {
      // The middle of the band moves from the right edge at the top to the left edge at the
      // bottom. The loop runs only when d is more than 4 past b, so the division has no zero.
      const int along = a + (d - y) * (cx - a) / (d - b);
      c.Fill(std::max(a + 2, along - band), y, std::min(cx - 2, along + band), y + 1, kRed);
    }
  } else if (s.motif == "brightness" || s.motif == "saturation" || s.motif == "contrast") {
    // What a balance row changes, in bands from left to right: greys from
    // dark to light, a grey growing into a full colour, black beside white.
    static constexpr int kBrightness[] = {kDark, kMid, kLight, kPaper};
    static constexpr int kSaturation[] = {kMid, kLines, kCyan};
    static constexpr int kContrast[] = {kSlotInk, kPaper};
    const int* bands = s.motif == "brightness" ? kBrightness : s.motif == "saturation" ? kSaturation : kContrast;
    // The count must match the length of the array chosen above, as the pointer no longer carries
    // it.
    const int n = s.motif == "brightness" ? 4 : s.motif == "saturation" ? 3 : 2;
    // Taking both ends from w * k / n makes neighbours meet without a gap: 50 pixels in 4 bands
    // split at 12, 25 and 37, and the last ends at x1.
    for (int k = 0; k < n; ++k) c.Fill(x0 + w * k / n, y0, x0 + w * (k + 1) / n, y1, bands[k]);
  } else if (s.motif == "colour" || s.motif == "grey" || s.motif == "auto") {
    sheet(true, &a, &b, &cx, &d);
    c.Sheet(a, b, cx, d, false);
    const int pad = std::max(2, (cx - a) / 6), middle = b + (d - b) / 2;
    c.Photo(a + pad, b + pad, cx - pad, middle, s.motif != "grey");
    // Automatic: a page in colour beside one in greys.
    if (s.motif == "auto") {
      c.Sheet(cx - (cx - a) / 3, b + m, cx + (cx - a) * 2 / 3 - m, d + m, false);
      c.Photo(cx - (cx - a) / 3 + pad, b + m + pad, cx + (cx - a) * 2 / 3 - m - pad, middle + m, false);
    }
    c.Lines(a, middle - pad / 2, cx, d);
  }
}

bool InRect(const KRS_Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Palette indices of every pixel, top row first.
std::vector<int> DrawIndices(const KRS_ArtSpec& s, uint32_t id) {
  // Paints in layers: background, border, then the drawing or the number, and key areas last, so
  // nothing covers a key pixel.
  const int w = s.width, h = s.height;
  std::vector<int> px(static_cast<size_t>(w) * h, kSlotFill);
  const bool ramp = s.depth == 8 && s.ramp;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int& p = px[static_cast<size_t>(y) * w + x];
      if (s.pattern) {
        // A chequerboard of ink and fill, with fill in the top left pixel.
        p = ((x + y) & 1) != 0 ? kSlotInk : kSlotFill;
      } else if (ramp) {
        // Every slot but the key's, so magenta stays inside the key areas.
        const int k = (x + y * w) % (s.colours - 1);
        // Steps over slot 3: with 16 colours, k runs from 0 to 14 and becomes 0, 1, 2, 4 up to 15.
        // The parser's minimum of 4 colours keeps the modulus above zero.
        p = k < kSlotKey ? k : k + 1;
      }
      if (s.hasBorder && (x == 0 || y == 0 || x == w - 1 || y == h - 1)) p = kSlotBorder;
    }
  if (!s.motif.empty()) {
    DrawMotif(s, &px);
  } else if (!s.pattern) {
    // A picture without a drawing or a pattern shows its id in decimal, so it can be told from the
    // others by eye.
    const std::string digits = std::to_string(id);
    for (size_t d = 0; d < digits.size(); ++d) {
      const int left = kOrigin + static_cast<int>(d) * (kGlyphW + 1);
      // A digit that would touch the last column or row is left out with all after it. In a width
      // of 16 the digits start at 2, 6 and 10; a fourth at 14 would not fit. Below a height of 8
      // none is drawn.
      if (left + kGlyphW > w - kOrigin + 1 || kOrigin + kGlyphH > h - kOrigin + 1) break;
      const uint8_t* rows = kDigits[digits[d] - '0'];
      for (int r = 0; r < kGlyphH; ++r)
        for (int c = 0; c < kGlyphW; ++c)
          if ((rows[r] >> (kGlyphW - 1 - c)) & 1) px[static_cast<size_t>(kOrigin + r) * w + left + c] = kSlotInk;
    }
  }
  // There is no clipping here: the areas must lie inside the picture, as KRS_ParseArtSpec ensures.
  for (const KRS_Rect& k : s.keys)
    for (int y = k.y; y < k.y + k.h; ++y)
      for (int x = k.x; x < k.x + k.w; ++x) px[static_cast<size_t>(y) * w + x] = kSlotKey;
  return px;
}

void PutHeader(std::vector<uint8_t>* v, const KRS_ArtSpec& s, uint32_t compression, uint32_t colours) {
  // Bytes of a row, rounded up to a multiple of four: 10 pixels of 24 bits are 240 bits, (240 +
  // 31) / 32 = 8 words, so 32 bytes. The padding in KRS_DrawDib must come to the same length.
  const uint32_t stride = (static_cast<uint32_t>(s.width) * static_cast<uint32_t>(s.depth) + 31) / 32 * 4;
  KRS_Put32(v, 40);
  KRS_Put32(v, static_cast<uint32_t>(s.width));
  // A positive height means the rows follow bottom row first, which is how KRS_DrawDib writes
  // them.
  KRS_Put32(v, static_cast<uint32_t>(s.height));
  KRS_Put16(v, 1);
  KRS_Put16(v, static_cast<uint32_t>(s.depth));
  KRS_Put32(v, compression);
  KRS_Put32(v, stride * static_cast<uint32_t>(s.height));
  KRS_Put32(v, 2835);  // 72 dots an inch
  KRS_Put32(v, 2835);
  KRS_Put32(v, colours);
  KRS_Put32(v, 0);
}

}  // namespace

// Low byte first; bits above the 16th are dropped.
void KRS_Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
void KRS_Put32(std::vector<uint8_t>* v, uint32_t x) {
  // The low half goes first, so 0x11223344 is stored as 44 33 22 11.
  KRS_Put16(v, x & 0xFFFF);
  KRS_Put16(v, x >> 16);
}

bool KRS_ParseArtSpec(const std::string& text, KRS_ArtSpec* spec, std::string* error) {
  std::istringstream in(text);
  std::string size, depth, fill, word;
  // Options collect in a local spec that is copied out at the end, so a refused text leaves *spec
  // as it was.
  KRS_ArtSpec s;
  // Returns false so that a check can report and leave in one statement; a caller that wants no
  // reason may pass a null error.
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (!(in >> size >> depth >> fill)) return fail("a picture needs a size, a depth and a colour");
  const size_t x = size.find('x');
  if (x == std::string::npos || !ParseInt(size.substr(0, x), &s.width) || !ParseInt(size.substr(x + 1), &s.height) ||
      s.width < 1 || s.height < 1 || s.width > kMaxSide || s.height > kMaxSide)
    return fail("bad picture size " + size);
  if (!ParseInt(depth, &s.depth) || (s.depth != 8 && s.depth != 16 && s.depth != 24 && s.depth != 32))
    return fail("bad picture depth " + depth);
  if (!ParseColour(fill, &s.fill)) return fail("bad colour " + fill);
  while (in >> word) {
    // Without an equals sign the name is the whole word and the value empty. The plain switches
    // compare the whole word, so "wide=1" is refused.
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (word == "pattern") {
      s.pattern = true;
    } else if (name == "draw" && std::find(std::begin(kMotifs), std::end(kMotifs), value) != std::end(kMotifs)) {
      s.motif = value;
    } else if (word == "wide") {
      s.wide = true;
    } else if (word == "clear") {
      s.clear = true;
    } else if (name == "border" && ParseColour(value, &s.border)) {
      // ParseColour has stored the colour while the condition was tested. The ink branch below
      // needs no body for that reason, and a bad colour in either falls through to the refusal at
      // the end.
      s.hasBorder = true;
    } else if (name == "ink" && ParseColour(value, &s.ink)) {
    } else if (name == "colours" && s.depth == 8 && ParseInt(value, &s.colours) && s.colours >= kFixedSlots &&
               s.colours <= 256) {
      // Marks that colours= was given; without it an 8-bit picture keeps a plain background.
      s.ramp = true;
    } else if (name == "key" || name == "at") {
      KRS_Rect r;
      std::istringstream parts(value);
      std::string a, b, c, d;
      // The last getline takes the rest of the value, so a fifth number leaves a comma in d and
      // ParseInt refuses it.
      if (!std::getline(parts, a, ',') || !std::getline(parts, b, ',') || !std::getline(parts, c, ',') ||
          !std::getline(parts, d) || !ParseInt(a, &r.x) || !ParseInt(b, &r.y) || !ParseInt(c, &r.w) ||
          !ParseInt(d, &r.h) || r.w < 1 || r.h < 1 || r.x + r.w > s.width || r.y + r.h > s.height)
        return fail("bad " + std::string(name == "key" ? "key" : "drawing") + " area " + word);
      if (name == "key") {
        // key= may come several times and the areas add up, while a later at= replaces the earlier
        // one.
        s.keys.push_back(r);
      } else {
        s.hasArea = true;
        s.area = r;
      }
    } else {
      return fail("bad picture option " + word);
    }
  }
  // The checks on combinations wait until all words are read, so the order of options does not
  // matter. A drawing needs its twelve colour slots, which a small colours= would leave out of the
  // palette.
  if (!s.motif.empty() && (s.pattern || s.ramp))
    return fail("a drawing takes neither colours= nor pattern");
  if (s.hasArea && s.motif.empty()) return fail("at= places a drawing: draw= is missing");
  if (s.clear && (s.motif.empty() || s.hasBorder)) return fail("clear leaves a drawing alone: draw= without border=");
  // DrawSample lays itself out by the whole picture and uses slots up to 121 of a 256-entry
  // palette in which the key's slot is a sky shade.
  if (s.motif == "sample" && (s.depth != 8 || !s.keys.empty() || s.hasArea))
    return fail("the colour sample is an 8-bit picture of its own 256 colours, without key areas");
  // A fill, border or ink in the key colour could not be told from a key area.
  if (s.fill == kKrsKeyColour || (s.hasBorder && s.border == kKrsKeyColour) || s.ink == kKrsKeyColour)
    return fail("magenta is kept for the key areas");
  *spec = s;
  return true;
}

// The picture as 0xRRGGBB values, top row first, from the same indices and palette that
// KRS_DrawDib writes out.
std::vector<uint32_t> KRS_DrawPixels(const KRS_ArtSpec& spec, uint32_t id) {
  const std::vector<uint32_t> palette = Palette(spec);
  std::vector<uint32_t> out;
  for (int i : DrawIndices(spec, id)) out.push_back(palette[static_cast<size_t>(i)]);
  return out;
}

std::vector<uint8_t> KRS_DrawDib(const KRS_ArtSpec& spec, uint32_t id) {
  std::vector<uint8_t> v;
  const std::vector<int> idx = DrawIndices(spec, id);
  const std::vector<uint32_t> palette = Palette(spec);
  const int w = spec.width, h = spec.height;
  if (spec.depth == 8) {
    PutHeader(&v, spec, 0, static_cast<uint32_t>(palette.size()));
    // Stored low byte first, a colour becomes blue, green, red, zero, the order of a DIB's colour
    // table.
    for (uint32_t c : palette) KRS_Put32(&v, c);
  } else {
    PutHeader(&v, spec, 0, 0);
  }
  for (int y = h - 1; y >= 0; --y) {
    // Padding is counted from the row's own start, as the header and palette lie before it in the
    // same vector.
    const size_t start = v.size();
    for (int x = 0; x < w; ++x) {
      const int i = idx[static_cast<size_t>(y) * w + x];
      const uint32_t c = palette[static_cast<size_t>(i)];
      const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
      switch (spec.depth) {
        case 8: v.push_back(static_cast<uint8_t>(i)); break;
        // Five bits a channel with the top bit clear: 0xFF8040 becomes 31, 16, 8 and so 0x7E08.
        case 16: KRS_Put16(&v, (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
        case 24: v.insert(v.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}); break;
        default: KRS_Put32(&v, c); break;
      }
    }
    while ((v.size() - start) % 4 != 0) v.push_back(0);
  }
  return v;
}

std::vector<uint8_t> KRS_DrawIcon(const KRS_ArtSpec& spec, uint32_t id) {
  // The icon is the colour bitmap followed by a mask of one bit a pixel.
  std::vector<uint8_t> v = KRS_DrawDib(spec, id);
  const int w = spec.width, h = spec.height;
  // Mask rows also fill whole groups of four bytes: 48 pixels take 79 / 32 = 2 groups, 8 bytes.
  const size_t stride = (static_cast<size_t>(w) + 31) / 32 * 4;
  // Bottom row first, like the colour rows, or the mask would be upside down against them.
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    // Sets the bit of a pixel inside a key area, the leftmost pixel in the high bit: column 10 is
    // 0x20 of byte 1. Overlapping areas do no harm, as the bits are or-ed.
    for (int x = 0; x < w; ++x)
      for (const KRS_Rect& k : spec.keys)
        if (InRect(k, x, y)) row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}
