/*
 * Provides a job over a small pool and a one-byte-per-pixel page that stands behind a page manager
 * interface, so drawing code can be checked by the pixels it sets and the calls it makes. The
 * interface's function pointers find their Page through PageOf. The four drawing callbacks first
 * ask Fail whether to refuse, then record the shape and log it, and finally paint rows through
 * Span and Set, which drop whatever lies off the page.
 */
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/tests/TestFolder.h"
#include "rast/sys/IMG_Sys.h"

namespace geomtest {

Job::Job(std::size_t bytes) : dl_(bytes), rb_(1u << 17) {
  void* addresses[2] = {dl_.data(), rb_.data()};
  const std::size_t sizes[2] = {dl_.size(), rb_.size()};
  context_.services = IMG_Sys_Create(addresses, sizes, 2, TST_FolderSlash().c_str());
}

Job::~Job() { IMG_Sys_Destroy(context_.services); }

// Halves the request from 1 MiB down to 8 bytes and repeats each size until it is refused, so it
// ends just after an 8-byte request has failed. The blocks are not kept and go with the pool.
void Job::Exhaust() {
  for (std::size_t size = 1u << 20; size >= 8; size /= 2)
    while (IMG_Sys_Alloc(context_.services, size) != nullptr) {
    }
}

Page::Page(int w, int h) : width(w), height(h), bits(static_cast<std::size_t>(w) * h) {
  // The hook holds this page's address, so the page must stay where it was built while the
  // interface is in use.
  hook_.page = this;
  hook_.pmi.fillBox = FillBox;
  hook_.pmi.fillTrapezoid = FillTrap;
  hook_.pmi.drawHSpan = HSpan;
  hook_.pmi.drawLine = Line;
  auto& pmi = hook_.pmi;
  pmi.startObject = [](IMG_PageManagerInterface* i, int32_t tag) {
    if (tag < 1 || tag > 3) return 1;  // the page manager's three tags
    PageOf(i)->Log("StartObject " + std::to_string(tag));
    return 0;
  };
  pmi.endObject = [](IMG_PageManagerInterface* i) { return PageOf(i)->Log("EndObject"), 0; };
  pmi.startClip = [](IMG_PageManagerInterface* i, int32_t mode, int32_t building) {
    PageOf(i)->Log("StartClip " + std::to_string(mode) + " " + std::to_string(building));
    return 0;
  };
  pmi.endClip = [](IMG_PageManagerInterface* i) { return PageOf(i)->Log("EndClip"), 0; };
  pmi.initClip = [](IMG_PageManagerInterface* i) { return PageOf(i)->Log("InitClip"), 0; };
  pmi.saveClip = [](IMG_PageManagerInterface* i) { return PageOf(i)->Log("SaveClip"), 0; };
  pmi.restoreClip = [](IMG_PageManagerInterface* i) { return PageOf(i)->Log("RestoreClip"), 0; };
  pmi.offsetClip = [](IMG_PageManagerInterface* i, float dx, float dy) {
    char b[64];
    std::snprintf(b, sizeof b, "OffsetClip %.2f %.2f", dx, dy);
    return PageOf(i)->Log(b), 0;
  };
  pmi.setOrigin = [](IMG_PageManagerInterface* i, int32_t dx, int32_t dy) {
    PageOf(i)->Log("SetOrigin " + std::to_string(dx) + " " + std::to_string(dy));
    return 0;
  };
  pmi.setRop = [](IMG_PageManagerInterface* i, int32_t ternary, int32_t rop) {
    PageOf(i)->Log("SetRop " + std::to_string(ternary) + " " + std::to_string(rop));
    return 0;
  };
  pmi.setSolidColor = [](IMG_PageManagerInterface* i, IMG_PMI_Colour c) {
    char b[64];
    std::snprintf(b, sizeof b, "Solid %02X%02X%02X", c.bytes[0], c.bytes[1], c.bytes[2]);
    return PageOf(i)->Log(b), 0;
  };
  hook_.pmi.pageWidth = w;
  hook_.pmi.pageHeight = h;
}

bool Page::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  return bits[static_cast<std::size_t>(y) * width + x] != 0;
}

int Page::Count() const {
  int n = 0;
  for (uint8_t b : bits) n += b != 0;
  return n;
}

// The failAfter countdown is not reset here.
void Page::Clear() {
  std::fill(bits.begin(), bits.end(), 0);
  boxes.clear();
  trapezoids.clear();
  spans.clear();
  lines.clear();
  calls.clear();
}

void Page::Set(int x, int y) {
  if (x >= 0 && y >= 0 && x < width && y < height) bits[static_cast<std::size_t>(y) * width + x] = 1;
}

// Both ends are included, and b below a paints nothing.
void Page::Span(int row, int a, int b) {
  for (int x = std::max(a, 0); x <= b && x < width; ++x) Set(x, row);
}

// With failAfter at 2, two drawing calls succeed and the ones after that fail, since the counter
// stays at 0. A negative value turns this off. A refused call is neither recorded nor logged.
bool Page::Fail() {
  if (failAfter < 0) return false;
  if (failAfter == 0) return true;
  --failAfter;
  return false;
}

namespace {
// Pixel-centre rounding: single precision, plus one half, rounded down.
// Columns far off the page are clamped; only their side matters here.
int Clamp(double v) { return static_cast<int>(std::max(-1e9, std::min(1e9, v))); }
int C(double v) { return Clamp(std::floor(static_cast<double>(static_cast<float>(v)) + 0.5)); }
// Rounded down after single precision.
int R(double v) { return Clamp(std::floor(static_cast<float>(v))); }
}  // namespace

int Page::FillBox(IMG_PageManagerInterface* pmi, IMG_FillRect* r, uint8_t fx, uint8_t fy) {
  Page* p = PageOf(pmi);
  if (p->Fail()) return 1;
  p->boxes.push_back(Box{*r, fx, fy});
  char text[96];
  std::snprintf(text, sizeof text, "FillBox %d %d %.2f %.2f %d %d", r->yTop, r->yBottom,
                r->xLeft, r->xRight, fx, fy);
  p->Log(text);
  int y0 = r->yTop, y1 = r->yBottom;
  if (y0 > p->height || y1 < 0 || r->xLeft > p->width || r->xRight < 0) return 0;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, p->height);
  // The right edge is exclusive after rounding: 2.5 to 5.5 rounds to 3 and 6 and fills columns 3
  // to 5. Rows include yBottom, and a box of no width paints nothing.
  const int a = C(r->xLeft), b = C(r->xRight) - 1;
  for (int y = y0; y <= y1 && b >= a; ++y) p->Span(y, a, b);
  return 0;
}

int Page::FillTrap(IMG_PageManagerInterface* pmi, IMG_FillTrapezoid* t) {
  Page* p = PageOf(pmi);
  if (p->Fail()) return 1;
  p->trapezoids.push_back(*t);
  p->Log("Trapezoid");
  int y0 = t->yTop, y1 = t->yBottom;
  if (y0 > p->height || y1 < 0) return 0;
  double l = t->xLeft, r = t->xRight;
  if (y0 < 0) {
    // Moves the edges on to row 0. y0 is negative, so subtracting adds the skipped steps: xLeft
    // 10, dxLeft 0.5 and yTop -3 give 11.5.
    l -= static_cast<double>(t->dxLeft) * y0;
    r -= static_cast<double>(t->dxRight) * y0;
    y0 = 0;
  }
  y1 = std::min(y1, p->height);
  for (int y = y0; y <= y1; ++y) {
    // The row is painted before the edges step, so xLeft and xRight belong to yTop itself.
    p->Span(y, C(l), C(r) - 1);
    l += t->dxLeft;
    r += t->dxRight;
  }
  return 0;
}

int Page::HSpan(IMG_PageManagerInterface* pmi, IMG_HSpan* s) {
  Page* p = PageOf(pmi);
  if (p->Fail()) return 1;
  p->spans.push_back(*s);
  p->Log("Span");
  if (s->row > p->height || s->row < 0 || s->x0 > p->width || s->x1 < 0) return 0;
  p->Span(s->row, C(s->x0), C(s->x1) - 1);
  return 0;
}

int Page::Line(IMG_PageManagerInterface* pmi, IMG_LineSegment* l) {
  Page* p = PageOf(pmi);
  if (p->Fail()) return 1;
  p->lines.push_back(*l);
  p->Log("Line");
  double xa = l->x0, ya = l->y0, xb = l->x1, yb = l->y1;
  // Ordering the ends from top to bottom lets the cases below assume ya <= yb.
  if (yb < ya) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  xa += 0.5; ya += 0.5; xb += 0.5; yb += 0.5;
  // Sorting the ends handles lines that run leftwards. Both columns are included, so neighbouring
  // rows share the column where the line crosses and leave no gap.
  auto S = [p](int row, double u, double v) { p->Span(row, R(std::min(u, v)), R(std::max(u, v))); };
  const int ra = static_cast<int>(ya), rb = static_cast<int>(yb);
  if (ra == rb) {
    S(ra, xa, xb);
  } else if (yb - ya <= 1.0) {
    // Splits the line where it meets the lower row. From (0,2) to (10,3), the shifted line crosses
    // y = 3 at x = 5.5, so row 2 gets columns 0 to 5 and row 3 gets 5 to 10.
    const double xm = xa + (std::floor(yb) - ya) * (xb - xa) / (yb - ya);
    S(ra, xa, xm);
    S(rb, xm, xb);
  } else {
    const double s = (xb - xa) / (yb - ya);
    // The first and last rows are covered in part and the rows between advance x by a whole step
    // s.
    const double e = std::floor(ya + 1), end = std::floor(yb);
    double x = xa + (e - ya) * s;
    S(ra, xa, x);
    for (int i = static_cast<int>(e); i < static_cast<int>(end); ++i) {
      S(i, x, x + s);
      x += s;
    }
    // The start is worked back from the end point, so rounding gathered in the loop does not reach
    // the last row.
    S(rb, xb + s * (end - yb), xb);
  }
  return 0;
}

// Fields not set here are zero, and the identity matrix leaves coordinates unchanged.
IMG_GraphicsContext DefaultGC() {
  IMG_GraphicsContext gc{};
  gc.drawMode = 1;
  gc.ropKind = 0;
  gc.ropValue = 13;
  gc.ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
  return gc;
}

}  // namespace geomtest
