// Fixtures and naive reference models of the image filters.
#include "rast/sif/tests/SifFilterModels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"

namespace sifmodel {

namespace {

// Builds inputs and expected outputs for checking image filters. MakeShapes draws a repeatable
// page from a seed, and SpanRanges and FillSpanLine cut its rows into spans by one shared rule.
// The block writers turn parameter structs into byte layouts, low byte first, which a
// ResourceFolder stores as files beside its own copy of a library. The models then compute the
// result pixel by pixel from the same structs: each reads its neighbours from the input and writes
// to a copy, so earlier results do not feed later ones.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A xorshift generator: the same start value gives the same sequence on any platform. A state of 0
// would stay 0 for good, so the start value must be nonzero.
struct Rng {
  uint32_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // Gives 0 to n - 1; n must be above 0.
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
};

// Pixels are equal only when the tags match too, so a tag change ends a run even where the colour
// goes on.
bool SamePixel(const Image& img, int32_t a, int32_t b, int32_t y) {
  return std::memcmp(img.At(a, y), img.At(b, y), static_cast<size_t>(img.n)) == 0 &&
         img.Tag(a, y) == img.Tag(b, y);
}

}  // namespace

ResourceFolder::ResourceFolder() {
  // mkdtemp replaces the six X in place, which is why the template is a writable array and not a
  // literal.
  char tmpl[] = "/tmp/sif_filter_XXXXXX";
  const char* d = ::mkdtemp(tmpl);
  dir_ = d != nullptr ? d : "";
  lib_ = dir_ + "/libvorengres.so";
  std::ifstream in(ENGRES_PATH, std::ios::binary);
  std::ofstream out(lib_, std::ios::binary);
  out << in.rdbuf();
  ::mkdir((lib_ + ".d").c_str(), 0700);
}

ResourceFolder::~ResourceFolder() {
  // Only a directory with the constructor's prefix is removed, so an empty dir_ after a failed
  // mkdtemp runs no command. A failed removal is ignored.
  if (dir_.rfind("/tmp/sif_filter_", 0) == 0) {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
}

// The file name carries the key: kind 104, id 1 becomes "104_1.bin" in the ".d" folder next to the
// library copy. An existing block of that key is replaced.
void ResourceFolder::Put(int32_t kind, int32_t id, const std::vector<uint8_t>& bytes) {
  std::ofstream f(lib_ + ".d/" + std::to_string(kind) + "_" + std::to_string(id) + ".bin",
                  std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool ResourceFolder::Load(RES_Library* lib) const { return RES_Load(lib_.c_str(), lib) == 0; }

// Shapes are drawn in sequence and later ones cover earlier ones. The page depends on the order of
// the random draws, so adding or moving a draw changes the page for every seed. n may be at most
// 4, the size of the colour array that fill copies from.
Image MakeShapes(int32_t width, int32_t height, int32_t n, uint32_t seed) {
  Image img(width, height, n);
  // Setting the lowest bit keeps the state nonzero; seeds 2 and 3 therefore give the same page.
  Rng r{seed | 1u};
  auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t* v) {
    for (int32_t y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int32_t x = std::max(0, x0); x < std::min(width, x1); ++x)
        std::memcpy(img.At(x, y), v, static_cast<size_t>(n));
  };
  const int32_t area = width * height;
  // The count grows with the area: 100 x 60 pixels give 2 + 6000 / 600 = 12 shapes.
  for (int i = 0; i < 2 + area / 600; ++i) {
    const int32_t x = r.Below(width), y = r.Below(height);
    // Sizes start at 2 and reach about a quarter of the page: a width of 100 gives 2 to 26. The
    // max keeps Below's argument positive on tiny pages, and fill clips what reaches past the
    // border.
    const int32_t w = 2 + r.Below(std::max(2, width / 4)), h = 2 + r.Below(std::max(2, height / 4));
    uint8_t v[4] = {0, 0, 0, 0};
    switch (r.Below(5)) {
      case 0:  // dark black text block, sometimes over colour
        v[0] = static_cast<uint8_t>(r.Below(2) ? 255 : 220 + r.Below(36));
        if (r.Below(3) == 0) v[1] = static_cast<uint8_t>(r.Below(60));
        break;
      case 1:  // colour area
        for (int c = 1; c < 4; ++c) v[c] = static_cast<uint8_t>(r.Below(256));
        break;
      case 2:  // light background with a thin line
        for (int c = 0; c < 4; ++c) v[c] = 10;
        fill(x, y, x + w, y + h, v);
        for (int c = 0; c < 4; ++c) v[c] = 200;
        if (r.Below(2))
          fill(x + w / 2, y, x + w / 2 + 1, y + h, v);
        else
          fill(x, y + h / 2, x + w, y + h / 2 + 1, v);
        // This shape is already drawn; going on to the common fill would cover it with the line's
        // value.
        continue;
      case 3:  // noisy image part
        for (int32_t yy = std::max(0, y); yy < std::min(height, y + h); ++yy)
          for (int32_t xx = std::max(0, x); xx < std::min(width, x + w); ++xx)
            for (int c = 0; c < n; ++c) img.At(xx, yy)[c] = static_cast<uint8_t>(r.Next() >> 24);
        continue;
      // v is still all 0 here, so the common fill erases whatever lay in the rectangle.
      default:  // hole back to paper
        break;
    }
    fill(x, y, x + w, y + h, v);
  }
  return img;
}

// Walks the row from left to right. A run of minSolid equal pixels, or one run over the whole row,
// is a span of its own; shorter runs of the same tag are joined until a long run or another tag
// begins. With minSolid 4, AABBCCCCCD gives 0-3, 4-8 and 9-9. Both ends are inclusive, and the
// spans cover the row without gaps.
std::vector<std::pair<int32_t, int32_t>> SpanRanges(const Image& img, int32_t y,
                                                    int32_t minSolid) {
  std::vector<std::pair<int32_t, int32_t>> out;
  const int32_t w = img.width;
  auto runEnd = [&](int32_t x) {
    int32_t j = x + 1;
    while (j < w && SamePixel(img, j, x, y)) ++j;
    return j;
  };
  int32_t x = 0;
  while (x < w) {
    const int32_t j = runEnd(x);
    if (j - x >= minSolid || (x == 0 && j == w)) {
      out.emplace_back(x, j - 1);
      x = j;
      continue;
    }
    int32_t e = j;
    while (e < w && img.Tag(e, y) == img.Tag(x, y)) {
      const int32_t k = runEnd(e);
      // The long run is left for the next round, which makes it a solid span.
      if (k - e >= minSolid) break;
      e = k;
    }
    out.emplace_back(x, e - 1);
    x = e;
  }
  return out;
}

// The line must have room for all spans of the row and for width * n pixel bytes. Coordinates are
// stored in 16 bits, which limits the width.
void FillSpanLine(const Image& img, int32_t y, ES_SpanLine* line, int32_t minSolid) {
  const int32_t n = img.n;
  int32_t count = 0, images = 0;
  for (const auto& [x0, x1] : SpanRanges(img, y, minSolid)) {
    ES_Span& s = line->spans[count++];
    s.spare[0] = s.spare[1] = s.spare[2] = 0;
    s.x0 = static_cast<int16_t>(x0);
    s.x1 = static_cast<int16_t>(x1);
    s.flags = img.Tag(x0, y);
    bool solid = true;
    for (int32_t x = x0 + 1; x <= x1 && solid; ++x) solid = SamePixel(img, x, x0, y);
    // Equal pixels alone do not make a span solid: a short run left between two long ones is an
    // image span. The test repeats SpanRanges' rule, so the two must change together.
    if (solid && (x1 - x0 + 1 >= minSolid || (x0 == 0 && x1 == img.width - 1))) {
      // With fewer than 4 channels the remaining colour bytes stay 0.
      std::memset(s.color, 0, sizeof s.color);
      std::memcpy(s.color, img.At(x0, y), static_cast<size_t>(std::min(n, 4)));
    } else {
      s.flags |= ES_SPAN_IMAGE;
      // Image pixels lie at their place in the row, not packed: with n = 4 a span from x0 = 10
      // starts at byte 40.
      s.pixels = line->pixels + static_cast<ptrdiff_t>(x0) * n;
      std::memcpy(s.pixels, img.At(x0, y), static_cast<size_t>(x1 - x0 + 1) * n);
      ++images;
    }
  }
  line->spanCount = count;
  line->imageKind = images == 0 ? ES_LINE_SOLID : (images == count ? ES_LINE_IMAGE : ES_LINE_MIXED);
}

// The channel limits and set values are stored in the order 3, 2, 1. Bytes not written stay 0.
std::vector<uint8_t> TrapBlock(const TrapParams& p) {
  std::vector<uint8_t> b(32, 0);
  Put32(b, 4, p.flags);
  b[8] = p.darkK;
  b[9] = p.lightK;
  b[10] = p.colourLow;
  b[11] = p.colourHigh;
  b[12] = p.averageMin;
  Put32(b, 16, p.inkLimit);
  b[20] = p.c3Max;
  b[21] = p.c2Max;
  b[22] = p.c1Max;
  b[23] = p.richKMin;
  b[24] = p.c3Set;
  b[25] = p.c2Set;
  b[26] = p.c1Set;
  return b;
}

// Channel 0 is raised by 12/40 and channel 3 by 24/40: 100 becomes 130 and 160. Values past 255
// are clamped, so 200 in channel 0 gives 255 and not 260.
EdgeParams::EdgeParams() {
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) {
      // Darker edges and lines, a little different per channel.
      const int t = v + (v * (12 + 4 * c)) / 40;
      tone[c][v] = static_cast<uint8_t>(t > 255 ? 255 : t);
    }
}

// The layout is four 8-byte channel records from byte 8, 256 four-byte tone entries from 40, and
// the ink limit at 40 + 1024 = 1064.
std::vector<uint8_t> EdgeBlock(const EdgeParams& p) {
  std::vector<uint8_t> b(1068, 0);
  Put32(b, 4, p.flags);
  for (int c = 0; c < 4; ++c) {
    b[8 + 8 * c] = p.lineBackMax[c];
    b[9 + 8 * c] = p.flatLevel[c];
    b[10 + 8 * c] = p.minValue[c];
    Put16(b, 12 + 8 * c, p.gradThreshold[c]);
    b[14 + 8 * c] = p.lineContrast[c];
  }
  for (int v = 0; v < 256; ++v) {
    // Within a tone entry the channels run backwards: channel 0 is the last byte, channel 3 the
    // first.
    b[40 + 4 * v + 3] = p.tone[0][v];
    b[40 + 4 * v + 2] = p.tone[1][v];
    b[40 + 4 * v + 1] = p.tone[2][v];
    b[40 + 4 * v + 0] = p.tone[3][v];
  }
  Put32(b, 1064, p.inkLimit);
  return b;
}

std::vector<uint8_t> DigitalBlock(const DigitalParams& p) {
  std::vector<uint8_t> b(40, 0);
  // Negative taps are stored in two's complement: -224 is 0xFF20, written as 0x20, 0xFF.
  for (int c = 0; c < 4; ++c)
    for (int t = 0; t < 4; ++t) Put16(b, 4 + 8 * c + 2 * t, static_cast<uint16_t>(p.k[c][t]));
  return b;
}

// The side taps count twice: 6144 + 2 * (-800 - 224) = 4096 for channel 0. Each further channel
// adds 256 to the centre and takes 2 * 128 from the sides, so the sum holds and flat areas keep
// their value.
DigitalParams Sharpen() {
  DigitalParams d;
  for (int c = 0; c < 4; ++c) {
    d.k[c][0] = static_cast<int16_t>(6144 + 256 * c);
    d.k[c][1] = static_cast<int16_t>(-800 - 128 * c);
    d.k[c][2] = -224;
    d.k[c][3] = 0;
  }
  return d;
}

DigitalParams Blur() {
  DigitalParams d;
  for (int c = 0; c < 4; ++c) {
    d.k[c][0] = 1366;
    d.k[c][1] = 820;
    d.k[c][2] = 410;
    d.k[c][3] = 135;
  }
  return d;
}

void PutOfficeFilterBlocks(ResourceFolder* res) {
  TrapParams trap;
  trap.flags = 4 | 2;  // 5 x 5 window, rich black
  // Pixels with channel 0 at 250 or more and the others at 10 or less get 60 in channel 1, unless
  // they are edge pixels.
  trap.richKMin = 250;
  trap.c1Max = trap.c2Max = trap.c3Max = 10;
  trap.c1Set = 60;
  res->Put(104, 1, TrapBlock(trap));
  EdgeParams edge;
  edge.inkLimit = 600;
  res->Put(105, 2, EdgeBlock(edge));
  res->Put(106, 5, DigitalBlock(Sharpen()));
  res->Put(106, 6, DigitalBlock(Blur()));
}

// The thresholds follow a 12-byte header unchanged; their number is not checked against w * h.
std::vector<uint8_t> ScreenBlock(int w, int h, int shift, const std::vector<uint8_t>& thresholds) {
  std::vector<uint8_t> b(12 + thresholds.size(), 0);
  Put16(b, 0, static_cast<uint16_t>(w));
  Put16(b, 2, static_cast<uint16_t>(h));
  Put16(b, 4, static_cast<uint16_t>(shift));
  std::copy(thresholds.begin(), thresholds.end(), b.begin() + 12);
  return b;
}

// Needs 4 channels. A dark pixel with a light one in its window takes in colour from its
// neighbours; other pixels can only get the rich black values.
Image TrapModel(const Image& in, const TrapParams& p) {
  Image out = in;
  const int h = (p.flags & 4) ? 2 : 1;
  const int limit = static_cast<int>(p.inkLimit & 0x3FF);
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x) {
      const uint8_t* P = in.At(x, y);
      uint8_t* R = out.At(x, y);
      const int k = P[0];
      bool edge = false;
      if (k >= p.darkK)
        for (int dy = -h; dy <= h; ++dy)
          for (int dx = -h; dx <= h; ++dx)
            if (in.V(x + dx, y + dy, 0) <= p.lightK) edge = true;
      if (!edge) {
        if ((p.flags & 2) && k >= p.richKMin && P[3] <= p.c3Max && P[2] <= p.c2Max &&
            P[1] <= p.c1Max) {
          R[1] = p.c1Set;
          R[2] = p.c2Set;
          R[3] = p.c3Set;
        }
        continue;
      }
      bool filled = false;
      for (int c = 3; c >= 1; --c) {
        if (P[c] > p.colourLow) continue;
        bool brings = false;
        for (int dy = -h; dy <= h; ++dy)
          for (int dx = -h; dx <= h; ++dx)
            if (in.V(x + dx, y + dy, c) >= p.colourHigh) brings = true;
        if (!brings) continue;
        int sum = 0, count = 0;
        for (int dy = -h; dy <= h; ++dy)
          for (int dx = -h; dx <= h; ++dx) {
            // The average leaves out the pixel's own row and column: 4 neighbours remain of 3 x 3,
            // 16 of 5 x 5. If the colour lies only straight beside or above the pixel, count stays
            // 0 and the channel is set to 0.
            if (dy == 0 || dx == 0) continue;
            const int v = in.V(x + dx, y + dy, c);
            if (v >= p.averageMin) {
              sum += v;
              ++count;
            }
          }
        R[c] = static_cast<uint8_t>(count ? sum / count : 0);
        filled = true;
      }
      if (!filled) continue;
      const int s = R[1] + R[2] + R[3];
      // Colour is scaled into what channel 0 leaves: limit 600, k = 255 and three channels of 200
      // give 345 * 200 / 600 = 115 each. In the dividing branch s is above 0, since s + k > limit
      // and k < limit.
      if (s + k > limit) {
        for (int c = 1; c <= 3; ++c)
          R[c] = static_cast<uint8_t>(k >= limit ? 0 : (limit - k) * R[c] / s);
      }
    }
  return out;
}

namespace {

// v holds the 3 x 3 window row by row with the centre at v[5]. The result is the centre's tone
// value when a gradient or thin line is found, otherwise the centre unchanged.
int EdgeKernel(const EdgeParams& p, int c, const int* v /* v[1..9] */) {
  if (v[5] < p.minValue[c]) return v[5];
  bool edge = false;
  if (p.flags & 0x80) {
    bool gate = true;
    // With the gate on, a window whose values all reach flatLevel is not tested for a gradient.
    if (p.flags & 0x40) gate = *std::min_element(v + 1, v + 10) < p.flatLevel[c];
    if (gate) {
      const int g[4] = {std::abs(v[1] + v[2] + v[3] - v[7] - v[8] - v[9]),
                        std::abs(v[1] + v[4] + v[7] - v[3] - v[6] - v[9]),
                        std::abs(v[1] + v[2] + v[4] - v[6] - v[8] - v[9]),
                        std::abs(v[4] + v[7] + v[8] - v[2] - v[3] - v[6])};
      edge = *std::max_element(g, g + 4) >= p.gradThreshold[c];
    }
  }
  bool line = false;
  // A line through the centre cancels out in all four differences above, so it needs its own test.
  // Each pattern lists the three line positions, then the six background ones.
  if (!edge && (p.flags & 0x20)) {
    const int pats[4][9] = {{4, 5, 6, 1, 2, 3, 7, 8, 9},
                            {2, 5, 8, 1, 4, 7, 3, 6, 9},
                            {3, 5, 7, 1, 2, 4, 6, 8, 9},
                            {1, 5, 9, 4, 7, 8, 2, 3, 6}};
    for (const auto& q : pats) {
      const int L = v[q[0]], S = v[q[3]];
      bool ok = v[q[1]] == L && v[q[2]] == L;
      for (int i = 4; i < 9; ++i) ok = ok && v[q[i]] == S;
      // Both groups must be exactly uniform. With the defaults, a line of 200 on 10 passes: 10 <=
      // 20 and 190 >= 100.
      if (ok && S <= p.lineBackMax[c] && L - S >= p.lineContrast[c]) line = true;
    }
  }
  return edge || line ? p.tone[c][v[5]] : v[5];
}

}  // namespace

// When given, spans needs an entry for each row. The ink limit runs after the whole row is
// enhanced, because it starts from a comparison with the input.
Image EdgeModel(const Image& in, const EdgeParams& p,
                const std::vector<std::vector<std::pair<int32_t, int32_t>>>* spans) {
  Image out = in;
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x)
      for (int c = 0; c < in.n; ++c) {
        int v[10];
        int k = 1;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) v[k++] = in.V(x + dx, y + dy, c);
        out.At(x, y)[c] = static_cast<uint8_t>(EdgeKernel(p, c, v));
      }
    if (spans == nullptr || in.n != 4) continue;
    for (const auto& [x0, x1] : (*spans)[static_cast<size_t>(y)]) {
      int32_t first = -1;
      for (int32_t x = x0; x <= x1 && first < 0; ++x)
        if (std::memcmp(out.At(x, y), in.At(x, y), 4) != 0) first = x;
      if (first < 0) continue;
      // From the first changed pixel on, unchanged pixels of the span are limited too; those
      // before it are left alone.
      for (int32_t x = first; x <= x1; ++x) {
        uint8_t* q = out.At(x, y);
        const int s = q[1] + q[2] + q[3];
        const int lim = static_cast<int>(p.inkLimit);
        if (s + q[0] > lim)
          for (int c = 1; c <= 3; ++c)
            q[c] = static_cast<uint8_t>(q[0] >= lim ? 0 : (lim - q[0]) * q[c] / s);
      }
    }
  }
  return out;
}

// Filters along the row only. The three pixels at either end lack a full set of neighbours and are
// copied, so a page up to 6 wide comes back unchanged.
Image DigitalModel(const Image& in, const DigitalParams& set0, const DigitalParams& set1) {
  Image out = in;
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 3; x < in.width - 3; ++x)
      for (int c = 0; c < in.n; ++c) {
        const int16_t* k = (in.Tag(x, y) == 2 ? set1 : set0).k[c];
        auto v = [&](int32_t xx) { return static_cast<int32_t>(in.At(xx, y)[c]); };
        const int32_t r = k[0] * v(x) + k[1] * (v(x - 1) + v(x + 1)) + k[2] * (v(x - 2) + v(x + 2)) +
                          k[3] * (v(x - 3) + v(x + 3));
        int32_t q = r >> 12;
        // Taps are in units of 1/4096, and bit 11 is the half that rounds up: r = 43008 is 10.5
        // and gives 11. Negative sums become 0.
        q = q < 0 ? 0 : std::min(255, q + ((r >> 11) & 1));
        out.At(x, y)[c] = static_cast<uint8_t>(q);
      }
  return out;
}

Image TrcModel(const Image& in, int32_t percentage) {
  Image out = in;
  const float f = static_cast<float>(percentage) / 100.0f;
  for (uint8_t& b : out.px) {
    const float s = static_cast<float>(b) * f + 0.5f;
    b = static_cast<uint8_t>(s <= 0.0f ? 0 : s >= 255.0f ? 255 : static_cast<int>(s));
  }
  return out;
}

}  // namespace sifmodel
