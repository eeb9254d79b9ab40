// Pixel model and rasterising stand-in generator.  The model follows the
// written pixel rules directly (arrays of edges, no shared code with the
// page manager) so that a fault in the library's rules shows as a
// difference.
#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"

#include <cmath>
#include <cstring>

#include "platform/tests/TestFolder.h"

namespace pmtest {
namespace {

// The value is narrowed to float before the floor, so 9.99999999 counts as 10. Negative values go
// down: -0.5 gives -1.
int64_t Rf(double v) { return static_cast<int64_t>(std::floor(static_cast<float>(v))); }
// Rounds half up. The half is added in double after the narrowing to float, so the sum is not
// rounded to float a second time. Callers use Cf(end) - 1 as the last pixel: 10.0 to 20.0 covers
// 10..19.
int64_t Cf(double v) {
  return static_cast<int64_t>(std::floor(static_cast<double>(static_cast<float>(v)) + 0.5));
}

// Takes the ends in either order, since a line may run left or right.
void Between(Bits& b, int64_t row, double u, double v) {
  b.Run(row, Rf(std::min(u, v)), Rf(std::max(u, v)));
}

// The leftmost pixel is the top bit of its byte: column 3 tests 0x80 >> 3 = 0x10. Polarity 1
// paints the set bits, any other value the clear ones.
bool On(const uint8_t* rows, int rowBytes, int r, int c, uint8_t polarity) {
  const bool bit = (rows[r * rowBytes + c / 8] & (0x80 >> (c % 8))) != 0;
  return polarity == 1 ? bit : !bit;
}

}  // namespace

// This and the three operations below go cell by cell over this map's size, so both maps must have
// the same dimensions.
Bits Bits::And(const Bits& o) const {
  Bits r(w, h);
  for (size_t i = 0; i < v.size(); ++i) r.v[i] = v[i] & o.v[i];
  return r;
}
Bits Bits::Or(const Bits& o) const {
  Bits r(w, h);
  for (size_t i = 0; i < v.size(); ++i) r.v[i] = v[i] | o.v[i];
  return r;
}
Bits Bits::Minus(const Bits& o) const {
  Bits r(w, h);
  // The logical not is enough because cells hold only 0 or 1.
  for (size_t i = 0; i < v.size(); ++i) r.v[i] = v[i] & !o.v[i];
  return r;
}
Bits Bits::Xor(const Bits& o) const {
  Bits r(w, h);
  for (size_t i = 0; i < v.size(); ++i) r.v[i] = v[i] ^ o.v[i];
  return r;
}
// One line of text per row, '#' for a painted pixel and '.' for an empty one, to make a map
// readable.
std::string Bits::Describe() const {
  std::string s;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s += Get(y, x) ? '#' : '.';
    s += '\n';
  }
  return s;
}
// Adds up the cells, which gives the number of painted pixels as long as each is 0 or 1.
int Bits::Count() const {
  int n = 0;
  for (uint8_t b : v) n += b;
  return n;
}

Bits Full(int w, int h) {
  Bits b(w, h);
  std::fill(b.v.begin(), b.v.end(), 1);
  return b;
}

// The floor rule includes both end pixels, so a box from 10.0 to 20.0 covers 11 columns, where
// ModelBox covers 10. The rows are whole numbers and inclusive in both.
Bits ModelBoxFloor(int w, int h, const PM_BoxRecord& b) {
  Bits r(w, h);
  for (int64_t y = b.y0; y <= b.y1; ++y) r.Run(y, Rf(b.x0), Rf(b.x1));
  return r;
}
Bits ModelBox(int w, int h, const PM_BoxRecord& b) {
  Bits r(w, h);
  for (int64_t y = b.y0; y <= b.y1; ++y) r.Run(y, Cf(b.x0), Cf(b.x1) - 1);
  return r;
}
Bits ModelHSpanFloor(int w, int h, const PM_HSpanRecord& s) {
  Bits r(w, h);
  r.Run(s.row, Rf(s.x0), Rf(s.x1));
  return r;
}
Bits ModelHSpan(int w, int h, const PM_HSpanRecord& s) {
  Bits r(w, h);
  r.Run(s.row, Cf(s.x0), Cf(s.x1) - 1);
  return r;
}
Bits ModelVSpanFloor(int w, int h, const PM_VSpanRecord& s) {
  Bits r(w, h);
  for (int64_t y = Rf(s.y0); y <= Rf(s.y1); ++y) r.Set(y, s.column);
  return r;
}
// The rounding rule applied along the column: rows from 0.2 to 47.0 give 0..46, while the floor
// rule above includes row 47.
Bits ModelVSpan(int w, int h, const PM_VSpanRecord& s) {
  Bits r(w, h);
  for (int64_t y = Cf(s.y0); y <= Cf(s.y1) - 1; ++y) r.Set(y, s.column);
  return r;
}

// Both edges are stepped by repeated addition from the first row, and each row is painted by the
// rounding rule with an exclusive right end.
Bits ModelTrapezoid(int w, int h, const PM_TrapezoidRecord& t) {
  Bits r(w, h);
  double L = t.leftX, Rt = t.rightX;
  for (int64_t y = t.y0; y <= t.y1; ++y) {
    r.Run(y, Cf(L), Cf(Rt) - 1);
    L += t.leftSlope;
    Rt += t.rightSlope;
  }
  return r;
}

Bits ModelTrapezoidFloor(int w, int h, const PM_TrapezoidRecord& t) {
  Bits r(w, h);
  // A single row has no next row to connect to, so the slopes play no part.
  if (t.y0 == t.y1) {
    r.Run(t.y0, Rf(t.leftX), Rf(t.rightX));
    return r;
  }
  const int n = t.y1 - t.y0 + 1;
  std::vector<double> L(n + 1), Rt(n + 1);
  L[0] = t.leftX;
  Rt[0] = t.rightX;
  for (int i = 1; i <= n; ++i) {
    L[i] = L[i - 1] + t.leftSlope;
    Rt[i] = Rt[i - 1] + t.rightSlope;
  }
  // When both edges lean the same way and move further per row than the shape is wide,
  // neighbouring rows no longer touch. The test looks at the first pair of rows and at the last,
  // since the width may change in between. With left 0, right 2 and both slopes 5, the first row
  // ends at 2 and the next starts at 5.
  bool cover = false;
  if (t.leftSlope > 0 && t.rightSlope > 0) {
    cover = Rt[0] < L[1] || t.rightX + t.rightSlope * (n - 1) < t.leftX + t.leftSlope * n;
  } else if (t.leftSlope < 0 && t.rightSlope < 0) {
    cover = Rt[1] < L[0] || t.rightX + t.rightSlope * n < t.leftX + t.leftSlope * (n - 1);
  }
  for (int i = 0; i < n; ++i) {
    const int64_t y = t.y0 + i;
    if (!cover) {
      r.Run(y, Rf(L[i]), Rf(Rt[i]));
    } else if (t.leftSlope > 0) {
      // Each row reaches halfway across the gap to its neighbour. With left 0, right 2 and slopes
      // 5, row 0 extends its right end to (2 + 5) / 2 = 3.5 and row 1 its left end to the same
      // 3.5, so both paint column 3. The outer ends of the first and last rows stay as they are.
      const double a = i == 0 ? L[i] : std::min(L[i], (L[i] + Rt[i - 1]) / 2);
      const double b = i == n - 1 ? Rt[i] : std::max(Rt[i], (Rt[i] + L[i + 1]) / 2);
      r.Run(y, Rf(a), Rf(b));
    } else {
      // The mirror image for shapes leaning left: the left end reaches toward the next row and the
      // right end toward the previous one.
      const double a = i == n - 1 ? L[i] : std::min(L[i], (L[i] + Rt[i + 1]) / 2);
      const double b = i == 0 ? Rt[i] : std::max(Rt[i], (Rt[i] + L[i - 1]) / 2);
      r.Run(y, Rf(a), Rf(b));
    }
  }
  return r;
}

// Paints, on every row the line passes, the columns between the points where it enters and leaves
// that row. The walk goes from y0 to y1, so y0 must not be the larger one.
Bits ModelLine(int w, int h, const PM_LineRecord& l) {
  Bits r(w, h);
  const double xa = l.x0, ya = l.y0, xb = l.x1, yb = l.y1;
  const int64_t ra = static_cast<int64_t>(std::trunc(ya));
  const int64_t rb = static_cast<int64_t>(std::trunc(yb));
  if (ra == rb) {
    Between(r, ra, xa, xb);
  } else if (yb - ya <= 1) {
    // The column where the line crosses into the second row. From (10, 3.5) to (12, 4.5) it is 10
    // + 0.5 * 2 = 11, so row 3 gets 10..11 and row 4 gets 11..12.
    const double xm = xa + (std::floor(yb) - ya) * (xb - xa) / (yb - ya);
    Between(r, ra, xa, xm);
    Between(r, rb, xm, xb);
  } else {
    const double s = (xb - xa) / (yb - ya);
    // The first row boundary after the start. From (12.5, 6.5) to (40.5, 30.5) the slope is 28 /
    // 24, the boundary is 7 and x there is about 13.08, so row 6 gets 12..13.
    const double e = std::floor(ya + 1);
    const double end = std::floor(yb);
    double x = xa + (e - ya) * s;
    Between(r, ra, xa, x);
    for (int64_t i = static_cast<int64_t>(e); i < static_cast<int64_t>(end); ++i) {
      Between(r, i, x, x + s);
      x += s;
    }
    // The last row is worked out backwards from the end point, so steps added up in the loop do
    // not shift it. If y1 is a whole number, only the end pixel is left for this row.
    Between(r, rb, xb + s * (end - yb), xb);
  }
  return r;
}

Bits ModelBitmap(int w, int h, const PM_BitmapRecord& b) {
  Bits r(w, h);
  // Each bitmap row starts on a byte boundary: 9 pixels take 2 bytes.
  const int rowBytes = (b.width + 7) / 8;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      if (On(b.rows, rowBytes, y, x, b.polarity)) r.Set(b.y + y, b.x + x);
    }
  }
  return r;
}

Bits ModelScaledBitmap(int w, int h, const PM_ScaledBitmapRecord& b) {
  Bits r(w, h);
  const int rowBytes = (b.sourceWidth + 7) / 8;
  // Source pixels per destination pixel in 16.16, rounded down: 2 source columns over 4
  // destination columns give 32768.
  const int64_t xstep = 65536LL * b.sourceWidth / b.destinationWidth;
  const int64_t ystep = 65536LL * b.sourceHeight / b.destinationHeight;
  for (int k = 0; k < b.destinationHeight; ++k) {
    // Samples at the middle of the destination row. With 2 source rows over 4, the positions 0.25,
    // 0.75, 1.25 and 1.75 choose rows 0, 0, 1, 1; the cap on the next line keeps the last row in
    // range.
    int sr = static_cast<int>(static_cast<float>((k + 0.5) * ystep / 65536));
    sr = std::min(sr, b.sourceHeight - 1);
    int64_t acc = xstep >> 1;
    int sc = 0;
    for (int c = 0; c < b.destinationWidth; ++c) {
      if (On(b.rows, rowBytes, sr, std::min(sc, b.sourceWidth - 1), b.polarity)) {
        r.Set(b.y + k, b.x + c);
      }
      acc += xstep;
      // The accumulator starts at half a step, and a carry into bit 16 moves to the next source
      // column, by at most one for each destination column. With a step of 32768 it goes 16384,
      // 49152, 81920, so columns 0 and 1 use source 0 and column 2 uses source 1.
      if (acc & 0x10000) {
        acc -= 0x10000;
        ++sc;
      }
    }
  }
  return r;
}

Bits ModelGlyphRun(int w, int h, const PM_GlyphRunRecord& g) {
  Bits r(w, h);
  int k = 0;
  for (int row = 0; row < g.rowCount; ++row) {
    // k runs on through all rows, because the span pairs of the whole run are stored one after
    // another; spanTotal stops it even if the row counts add up to more. Both ends are relative to
    // g.x and inclusive.
    for (int n = 0; n < g.rowSpanCounts[row] && k < g.spanTotal; ++n, ++k) {
      r.Run(g.y + row, g.x + g.spans[2 * k], g.x + g.spans[2 * k + 1]);
    }
  }
  return r;
}

namespace {

TestGenerator* G(void* body) { return static_cast<TestGenerator*>(body); }

// Each logged call uses up one number, and the one equal to failCall reports failure. Operations
// paint only after this returns 0, so a failed call appears in the log but leaves the pixels
// untouched.
int Log(void* body, const char* kind) {
  TestGenerator* g = G(body);
  g->calls.emplace_back(kind);
  return g->callNumber++ == g->failCall ? 1 : 0;
}

// Counts instead of setting, so a pixel painted twice stays visible through MaxPaint.
void PaintBits(TestGenerator* g, const Bits& b) {
  for (size_t i = 0; i < b.v.size(); ++i) g->paint[i] += b.v[i];
}

void PaintRun(TestGenerator* g, int64_t row, int64_t x0, int64_t x1) {
  Bits b(g->width, g->height);
  b.Run(row, x0, x1);
  PaintBits(g, b);
}

// Common shape of the operations that receive a whole record: log it under its name, then paint
// what the matching model gives for the page size.
template <typename Rec>
int Whole(void* body, const char* kind, const Rec* rec, Bits (*model)(int, int, const Rec&)) {
  if (Log(body, kind) != 0) return 1;
  PaintBits(G(body), model(G(body)->width, G(body)->height, *rec));
  return 0;
}

int Destroy(PM_Generator* handle) {
  // The handle is a member of the generator that body points to, so this frees the handle as well.
  delete G(handle->body);
  return 0;
}

int StartPage(void* body, int32_t w, int32_t h, int32_t modeFlag, const void*) {
  TestGenerator* g = G(body);
  g->width = w;
  g->height = h;
  g->paint.assign(static_cast<size_t>(w) * h, 0);
  g->imageArea = Bits(w, h);
  // Checked after the page has been reset and before logging, so a refused start leaves no entry
  // in the log and uses no call number.
  if (modeFlag != 0) return 1;
  return Log(body, "StartPage");
}

int Area(void* body, const char* kind, const PM_SpanTriple* spans, int32_t count) {
  if (Log(body, kind) != 0) return 1;
  // Image and pattern spans go to their own map, apart from paint, so Painted shows only what was
  // drawn directly.
  for (int32_t i = 0; i < count; ++i) G(body)->imageArea.Run(spans[i].row, spans[i].x0, spans[i].x1);
  return 0;
}

int AreaSpan(void* body, const char* kind, const PM_SpanTriple* s) {
  if (Log(body, kind) != 0) return 1;
  G(body)->imageArea.Run(s->row, s->x0, s->x1);
  return 0;
}

// The entries are matched to the table's members by position. Neighbours such as FillBoxFloor and
// FillBox take the same arguments, so swapping them would compile and only show up as wrong calls.
const PM_GeneratorOps kOps = {
    Destroy,
    StartPage,
    [](void* b, RND_PageDescription** d) {
      *d = nullptr;
      // There is no page description to hand out, so the caller gets null even when the close
      // succeeds.
      return Log(b, "ClosePage");
    },
    [](void* b) { return Log(b, "EndPage"); },
    [](void* b) { return Log(b, "ExecFallback"); },
    [](void* b, int32_t, uint32_t, PM_Pattern*, uint32_t) { return Log(b, "StartObject"); },
    [](void* b) { return Log(b, "EndObject"); },
    [](void* b, const PM_BoxRecord* r) { return Whole(b, "FillBoxFloor", r, ModelBoxFloor); },
    [](void* b, const PM_BoxRecord* r) { return Whole(b, "FillBox", r, ModelBox); },
    [](void* b, const PM_PixelBox* r) {
      if (Log(b, "FillPixelBox") != 0) return 1;
      for (int y = r->y0; y <= r->y1; ++y) PaintRun(G(b), y, r->x0, r->x1);
      return 0;
    },
    [](void* b, const PM_TrapezoidRecord* r) {
      return Whole(b, "FillTrapezoidFloor", r, ModelTrapezoidFloor);
    },
    [](void* b, const PM_TrapezoidRecord* r) { return Whole(b, "FillTrapezoid", r, ModelTrapezoid); },
    [](void* b, const PM_HSpanRecord*) { return Log(b, "DrawHSpanFloor"); },
    [](void* b, const PM_HSpanRecord*) { return Log(b, "DrawHSpan"); },
    [](void* b, const PM_VSpanRecord*) { return Log(b, "DrawVSpanFloor"); },
    [](void* b, const PM_VSpanRecord*) { return Log(b, "DrawVSpan"); },
    [](void* b, const PM_SpanTriple* s) {
      if (Log(b, "DrawSpan") != 0) return 1;
      PaintRun(G(b), s->row, s->x0, s->x1);
      return 0;
    },
    [](void* b, const PM_SpanTriple* s) {
      if (Log(b, "DrawColumn") != 0) return 1;
      // For a column the triple is read sideways: row holds the column, and x0 to x1 are the rows,
      // both inclusive.
      for (int y = s->x0; y <= s->x1; ++y) PaintRun(G(b), y, s->row, s->row);
      return 0;
    },
    [](void* b, const PM_LineRecord* r) { return Whole(b, "DrawLine", r, ModelLine); },
    [](void* b, const PM_ScaledBitmapRecord* r) {
      return Whole(b, "DrawScaledBitmap", r, ModelScaledBitmap);
    },
    [](void* b, PM_ImageRecord*) {
      // This failure comes before the log, so unlike one set through failCall it leaves no entry
      // and uses no number.
      return G(b)->failStartImage ? 1 : Log(b, "StartImage");
    },
    [](void* b, const PM_SpanTriple* s, int32_t n) { return Area(b, "EndImage", s, n); },
    [](void* b) { return Log(b, "BeginImageSpans"); },
    [](void* b, const PM_SpanTriple* s) { return AreaSpan(b, "AddImageSpan", s); },
    [](void* b) { return Log(b, "EndImageSpans"); },
    [](void* b, PM_PatternRecord*) { return Log(b, "StartPattern"); },
    [](void* b, const PM_SpanTriple* s, int32_t n) { return Area(b, "EndPattern", s, n); },
    [](void* b) { return Log(b, "BeginPatternSpans"); },
    [](void* b, const PM_SpanTriple* s) { return AreaSpan(b, "AddPatternSpan", s); },
    [](void* b) { return Log(b, "EndPatternSpans"); },
    [](void* b, const PM_BitmapRecord* r) { return Whole(b, "DrawBitmap", r, ModelBitmap); },
    [](void* b, const PM_GlyphRunRecord* r) { return Whole(b, "DrawGlyphBitmap", r, ModelGlyphRun); },
};

}  // namespace

Bits TestGenerator::Painted() const {
  Bits b(width, height);
  for (size_t i = 0; i < paint.size(); ++i) b.v[i] = paint[i] > 0;
  return b;
}

// A result above 1 means that some pixel was painted more than once.
int TestGenerator::MaxPaint() const {
  int m = 0;
  for (int p : paint) m = std::max(m, p);
  return m;
}

// Has the signature PM_PageManager_CreateWith expects of a maker. The object comes from new, not
// from the IMG_Sys, and is released through the Destroy operation in kOps.
PM_Generator* MakeTestGenerator(IMG_Sys*, void*, void*, int32_t, int32_t, int32_t mode) {
  auto* g = new TestGenerator;
  g->handle.mode = mode;
  g->handle.body = g;
  g->handle.ops = &kOps;
  return &g->handle;
}

TestGenerator* TestGeneratorOf(PM_Generator* handle) { return G(handle->body); }

// The vectors are sized in units of eight bytes while the system is told the byte counts, so both
// sizes should be multiples of eight.
Services::Services(size_t dlBytes, size_t rbBytes) : dl(dlBytes / 8), rb(rbBytes / 8) {
  void* const addresses[2] = {dl.data(), rb.data()};
  const std::size_t sizes[2] = {dlBytes, rbBytes};
  sys = IMG_Sys_Create(addresses, sizes, 2, TST_FolderSlash().c_str());
}

// The system works inside the two vectors, which are released only after this body has finished
// with it.
Services::~Services() { IMG_Sys_Destroy(sys); }

}  // namespace pmtest

namespace pmtest {

// Expands the current clip into pixels, for a rectangle or a free figure; for any other kind the
// map stays empty.
Bits PageFixture::Clip() const {
  Bits b(w, h);
  const PM_ClipSlot& c = cm()->current;
  if (c.kind == PM_CLIP_RECT) {
    for (int y = c.rect.top; y <= c.rect.bottom; ++y) b.Run(y, c.rect.left, c.rect.right);
  } else if (c.kind == PM_CLIP_FREE) {
    for (int y = 0; y < h; ++y) {
      int last = -2;
      for (const PM_SpanNode* n = PM_ClipManager_FirstNode(cm(), &c, y); n != nullptr;
           n = PM_ClipManager_NextNode(cm(), n)) {
        // Rows must stay ordered, apart and within the page.
        if (n->x0 <= last || n->x1 < n->x0 || n->x0 < 0 || n->x1 >= w) {
          // A width of -1 marks the map as coming from a broken row list, since no real page has
          // it.
          b.w = -1;
          return b;
        }
        last = n->x1;
        b.Run(y, n->x0, n->x1);
      }
    }
  }
  return b;
}

}  // namespace pmtest
