/*
 * Carries out filter calls at once on an array of RGB pixels, so that two sequences of calls can
 * be compared by what they paint. The set calls only store paint, raster operation and clip in the
 * RasterFilter, so they affect later drawings alone. Each drawing call records a tag and hands its
 * pixels to Put, which checks the clip, fetches the paint and combines it with the page. Between
 * StartClip and EndClip the same drawings build a clip shape instead. Input that cannot be carried
 * out sets faulted.
 */
#include "Library/Decomposer/Imager/RopReduction/tests/RopReferenceRaster.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "rast/sys/IMG_Sys.h"

namespace roptest {
namespace {

// Valid only while head is the first member of RasterFilter.
RasterFilter* R(IMG_CommandFilter* f) { return reinterpret_cast<RasterFilter*>(f); }

// code is a truth table of four bits, read for each bit of a channel at index 2 * s + d. With code
// 6, binary 0110, s = 1 and d = 0 read a 1, s = d = 1 read a 0: XOR.
uint8_t Rule2(uint32_t code, uint8_t d, uint8_t s) {
  uint8_t r = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    const unsigned sb = (s >> bit) & 1, db = (d >> bit) & 1;
    r = static_cast<uint8_t>(r | (((code >> (2 * sb + db)) & 1u) << bit));
  }
  return r;
}

// Works as Rule2 with eight entries, at index 4 * p + 2 * s + d. In 0xB8 bits 3, 4, 5 and 7 are
// set, so a source bit of 0 takes the paint and one of 1 keeps the page.
uint8_t Rule3(uint32_t code, uint8_t d, uint8_t s, uint8_t p) {
  uint8_t r = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    const unsigned pb = (p >> bit) & 1, sb = (s >> bit) & 1, db = (d >> bit) & 1;
    r = static_cast<uint8_t>(r | (((code >> (4 * pb + 2 * sb + db)) & 1u) << bit));
  }
  return r;
}

// Space 1 is a single byte of ink, 0 white and 255 black; for other values c must hold three
// bytes.
Rgb ColourOf(int32_t space, const uint8_t* c) {
  if (space == 1) {
    const uint8_t v = static_cast<uint8_t>(255 - c[0]);
    return Rgb{v, v, v};
  }
  return Rgb{c[0], c[1], c[2]};
}

// The remainder keeps the sign of v in C++: -1 with m = 4 gives -1, which the correction turns
// into 3, so patterns also repeat left of and above their start.
int Modulo(int v, int m) { return m <= 0 ? 0 : ((v % m) + m) % m; }

// The fill paint at a pixel; false where a transparent pattern leaves it.
bool PaintAt(const RasterFilter* f, int x, int y, Rgb* out) {
  if (f->paintKind == 0) {
    *out = f->solid;
    return true;
  }
  if (f->paintKind == 1) {
    const IMG_MaskPatternRecord& m = f->mask;
    const int px = Modulo(x - static_cast<int>(m.start.x), m.width);
    const int py = Modulo(y - static_cast<int>(m.start.y), m.height);
    const std::size_t at = static_cast<std::size_t>(py) * ((m.width + 7) / 8) + px / 8;
    const int bit = at < f->patternBits.size() ? (f->patternBits[at] >> (7 - px % 8)) & 1 : 0;
    const bool fore = m.polarity == 1 ? bit == 1 : bit == 0;
    if (fore) {
      *out = ColourOf(m.foregroundSpace, m.foreground);
      return true;
    }
    if (m.transparent != 1) return false;
    *out = ColourOf(m.backgroundSpace, m.background);
    return true;
  }
  const IMG_RasterPatternRecord& r = f->raster;
  const int px = Modulo(x - static_cast<int>(r.start.x), r.width);
  const int py = Modulo(y - static_cast<int>(r.start.y), r.height);
  const std::size_t at = 3 * (static_cast<std::size_t>(py) * r.width + px);
  if (r.colourSpace != 0 || at + 2 >= f->patternBits.size()) return false;
  *out = Rgb{f->patternBits[at], f->patternBits[at + 1], f->patternBits[at + 2]};
  return true;
}

// One pixel of a drawing (source = paint) or an image (source given).
void Put(RasterFilter* f, int x, int y, const Rgb* source) {
  if (x < 0 || y < 0 || x >= f->width || y >= f->height) return;
  const std::size_t i = static_cast<std::size_t>(y) * f->width + x;
  // A clip shape under construction is only marked: neither the paint nor the current clip matters
  // until EndClip.
  if (f->inClip) {
    f->building[i] = 1;
    return;
  }
  if (!f->clip[i]) return;
  Rgb p{};
  if (!PaintAt(f, x, y, &p)) {
    if (source == nullptr) return;
    // An image still has its own source where the pattern leaves the pixel, so it goes on with
    // black paint.
    p = Rgb{0, 0, 0};
  }
  const Rgb s = source != nullptr ? *source : p;
  Rgb& d = f->pixels[i];
  if (f->ropKind == 0) {
    // Two-operand codes count from 1: 13 becomes table 12, binary 1100, which copies the source.
    const uint32_t code = static_cast<uint32_t>(f->rop - 1);
    d = Rgb{Rule2(code, d.r, s.r), Rule2(code, d.g, s.g), Rule2(code, d.b, s.b)};
  } else {
    const uint32_t code = static_cast<uint32_t>(f->rop);
    d = Rgb{Rule3(code, d.r, s.r, p.r), Rule3(code, d.g, s.g, p.g), Rule3(code, d.b, s.b, p.b)};
  }
}

// A rectangle under 0xCC gives "rect 1/204"; coordinates are not part of the tag.
std::string Tag(const RasterFilter* f, const char* what) {
  return std::string(what) + " " + std::to_string(f->ropKind) + "/" + std::to_string(f->rop) +
         (f->inClip ? " clip" : "");
}

int Rect(IMG_CommandFilter* h, IMG_Point a, IMG_Point b, int32_t) {
  RasterFilter* f = R(h);
  f->drawings.push_back(Tag(f, "rect"));
  // The corners may come in any order, and the far edges are left out: 5 to 13 paints x 5 to 12.
  const int x0 = static_cast<int>(std::min(a.x, b.x)), x1 = static_cast<int>(std::max(a.x, b.x));
  const int y0 = static_cast<int>(std::min(a.y, b.y)), y1 = static_cast<int>(std::max(a.y, b.y));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) Put(f, x, y, nullptr);
  return 0;
}

// Places one image pixel on one page pixel and ignores the record's scale. The tag and the count
// come first, so a faulted image is counted too.
int Image(IMG_CommandFilter* h, IMG_ImageRecord* r, const uint8_t*, const uint8_t* palette,
          const uint8_t* image, const char*) {
  RasterFilter* f = R(h);
  f->drawings.push_back(Tag(f, "image"));
  ++f->images;
  const int x0 = static_cast<int>(r->x), y0 = static_cast<int>(r->y);
  for (int y = 0; y < r->height; ++y)
    for (int x = 0; x < r->width; ++x) {
      const uint8_t* row = image + static_cast<std::size_t>(y) * r->rowBytes;
      Rgb s{};
      if (r->colourSpace == 2 && r->bitsPerPixel == 1) {
        const int index = (row[x / 8] >> (7 - x % 8)) & 1;
        if (index >= r->paletteEntries) {
          f->faulted = true;
          return -1;
        }
        s = Rgb{palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]};
      } else if (r->colourSpace == 0 && r->bitsPerPixel == 8) {
        s = Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
      } else {
        f->faulted = true;
        return -1;
      }
      Put(f, x0 + x, y0 + y, &s);
    }
  return 0;
}

int ImageMask(IMG_CommandFilter* h, IMG_ImageMaskRecord* r, const uint8_t* bits) {
  RasterFilter* f = R(h);
  f->drawings.push_back(Tag(f, "imagemask"));
  ++f->imageMasks;
  const int x0 = static_cast<int>(r->x), y0 = static_cast<int>(r->y);
  const int rowBytes = (r->width + 7) / 8;
  // Checked before any bit is read: 12 x 8 pixels need 2 x 8 = 16 bytes.
  if (r->dataSize < rowBytes * r->height) {
    f->faulted = true;
    return -1;
  }
  for (int y = 0; y < r->height; ++y)
    for (int x = 0; x < r->width; ++x) {
      const int bit = (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      // Polarity 1 paints the set bits, 0 the clear ones.
      if (bit == r->invertedPolarity) Put(f, x0 + x, y0 + y, nullptr);
    }
  return 0;
}

// Mode 2 replaces the clip, other modes intersect with it. The corners have to be in order, or the
// rectangle is empty.
int RectClip(IMG_CommandFilter* h, int32_t mode, IMG_Point a, IMG_Point b) {
  RasterFilter* f = R(h);
  std::vector<uint8_t> inside(f->clip.size(), 0);
  for (int y = static_cast<int>(a.y); y < static_cast<int>(b.y); ++y)
    for (int x = static_cast<int>(a.x); x < static_cast<int>(b.x); ++x)
      if (x >= 0 && y >= 0 && x < f->width && y < f->height) inside[y * f->width + x] = 1;
  for (std::size_t i = 0; i < inside.size(); ++i)
    f->clip[i] = mode == 2 ? inside[i] : static_cast<uint8_t>(f->clip[i] && inside[i]);
  return 0;
}

}  // namespace

// The same seed gives the same starting pixels, so runs on separate pages can be compared. The
// caller frees the filter with DestroyRasterFilter.
RasterFilter* CreateRasterFilter(IMG_JobContext* job, int width, int height, uint32_t seed) {
  auto* f = new RasterFilter{};
  f->head.context = job;
  f->head.pageNumber = 1;
  f->width = width;
  f->height = height;
  std::mt19937 rng(seed);
  f->pixels.resize(static_cast<std::size_t>(width) * height);
  for (Rgb& p : f->pixels)
    p = Rgb{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
  f->clip.assign(f->pixels.size(), 1);
  IMG_CommandFilterOps& o = f->head.ops;
  // Frees nothing, so the pixels stay readable after a filter in front has been destroyed.
  o.Destroy = [](IMG_CommandFilter*) { return 0; };
  o.Flush = [](IMG_CommandFilter*) { return 0; };
  o.ShowPage = [](IMG_CommandFilter*) { return 0; };
  o.DrawRectangle = Rect;
  o.DrawImage = Image;
  o.DrawImageMask = ImageMask;
  o.SetRopMode = [](IMG_CommandFilter* h, int32_t kind, int32_t code) {
    R(h)->ropKind = kind;
    R(h)->rop = code;
    return 0;
  };
  o.SetSolidColor = [](IMG_CommandFilter* h, int32_t target, int32_t space, const uint8_t* c) {
    if (target == 0 || target == 2) {
      R(h)->paintKind = 0;
      R(h)->solid = ColourOf(space, c);
    }
    return 0;
  };
  o.SetMaskPattern = [](IMG_CommandFilter* h, int32_t target, const IMG_MaskPatternRecord* m,
                        const uint8_t* bits) {
    if (target == 0 || target == 2) {
      R(h)->paintKind = 1;
      R(h)->mask = *m;
      // Copied, so the caller's data need not outlive the call; a negative size gives no bits.
      R(h)->patternBits.assign(bits, bits + (m->size > 0 ? m->size : 0));
    }
    return 0;
  };
  o.SetRasterPattern = [](IMG_CommandFilter* h, int32_t target, const IMG_RasterPatternRecord* r,
                          const uint8_t* bits) {
    if (target == 0 || target == 2) {
      R(h)->paintKind = 2;
      R(h)->raster = *r;
      R(h)->patternBits.assign(bits, bits + (r->size > 0 ? r->size : 0));
    }
    return 0;
  };
  o.InitClip = [](IMG_CommandFilter* h) {
    std::fill(R(h)->clip.begin(), R(h)->clip.end(), 1);
    return 0;
  };
  o.SetRectangleClip = RectClip;
  o.SaveClip = [](IMG_CommandFilter* h) {
    R(h)->saved.push_back(R(h)->clip);
    return 0;
  };
  o.RestoreClip = [](IMG_CommandFilter* h) {
    RasterFilter* f = R(h);
    if (f->saved.empty()) {
      f->faulted = true;
      return -1;
    }
    f->clip = f->saved.back();
    f->saved.pop_back();
    return 0;
  };
  o.StartClip = [](IMG_CommandFilter* h) {
    RasterFilter* f = R(h);
    if (f->inClip) f->faulted = true;
    f->inClip = true;
    // Starts empty, so a clip closed without a drawing shuts the whole page.
    f->building.assign(f->clip.size(), 0);
    return 0;
  };
  o.EndClip = [](IMG_CommandFilter* h) {
    RasterFilter* f = R(h);
    if (!f->inClip) f->faulted = true;
    f->inClip = false;
    for (std::size_t i = 0; i < f->clip.size(); ++i)
      f->clip[i] = static_cast<uint8_t>(f->clip[i] && f->building[i]);
    return 0;
  };
  // State the rasteriser does not model is accepted and ignored.
  o.SetDrawMode = [](IMG_CommandFilter*, int32_t) { return 0; };
  o.SetFillMode = [](IMG_CommandFilter*, int32_t) { return 0; };
  o.SetLineWidth = [](IMG_CommandFilter*, float) { return 0; };
  o.SetLineCap = [](IMG_CommandFilter*, int32_t) { return 0; };
  o.SetLineJoin = [](IMG_CommandFilter*, int32_t) { return 0; };
  o.SetMiterLimit = [](IMG_CommandFilter*, float) { return 0; };
  o.SetLineType = [](IMG_CommandFilter* h, uint8_t, float, uint16_t, float* d) {
    // The dash array belongs to the receiver, so this end of the chain has to free it through the
    // job's services.
    if (d != nullptr) IMG_Sys_Free(h->context->services, d);
    return 0;
  };
  o.SetMatrix = [](IMG_CommandFilter*, float, float, float, float, float, float) { return 0; };
  o.InitPath = [](IMG_CommandFilter*) { return 0; };
  return f;
}

void DestroyRasterFilter(RasterFilter* f) { delete f; }

}  // namespace roptest
