// Path filling and scan conversion into boxes and trapezoids.
#include "Library/Decomposer/Imager/IMG_GeomFill.h"

#include <cmath>
#include <initializer_list>

#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_GeomRound.h"
#include "Library/Decomposer/Imager/IMG_GraphicsContext.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"

namespace {

// Fills a path by passing boxes and trapezoids to the page manager. IMG_Geom_FillPath tries the
// single rectangle first; otherwise IMG_Geom_BuildEdges fills a table of nodes in y order, each
// holding the edges that start there. IMG_Geom_EmitTrapezoids adds nodes where edges cross, so
// that their order holds between neighbouring nodes, then sweeps towards larger y with a list of
// active edges and emits the spans between paired ones. Edges belong to their node until the sweep
// takes them over, and the table must be freed afterwards whether or not a step failed.
constexpr double kTiny = 1.0 / 8388608.0;  // 2^-23
constexpr float kFloatMax = 3.4028235e38f;

bool Finite(const IMG_Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool Same(const IMG_Point& a, const IMG_Point& b) { return a.x == b.x && a.y == b.y; }

// Edge order: ascending x, nearly equal x by ascending slope.
bool EdgeLess(const IMG_Edge* a, const IMG_Edge* b) {
  // Edges leaving one point are told apart by where they go next: from x 10, a slope of -1 lies
  // left of a slope of 2.
  if (std::fabs(a->x - b->x) < kTiny) return a->dxdy < b->dxdy;
  return a->x < b->x;
}

// Inserts before the first edge that is not below it, so that an edge goes
// before others with an equal key.
IMG_Edge* InsertSorted(IMG_Edge* list, IMG_Edge* e) {
  // Walking the links rather than the edges makes insertion at the front no special case; the
  // caller must keep the returned head.
  IMG_Edge** link = &list;
  while (*link != nullptr && EdgeLess(*link, e)) link = &(*link)->next;
  e->next = *link;
  *link = e;
  return list;
}

void FreeEdges(IMG_Edge* e, IMG_JobContext* context) {
  while (e != nullptr) {
    IMG_Edge* next = e->next;
    IMG_Geom_Free(context, e);
    e = next;
  }
}

int FillBoxSlot(IMG_PageManagerInterface* pmi, IMG_FillRect* box, uint8_t fx, uint8_t fy) {
  // A missing slot is a failure, not an empty fill, so the caller sees -1.
  if (pmi == nullptr || pmi->fillBox == nullptr) return -1;
  return pmi->fillBox(pmi, box, fx, fy);
}

int FillTrapezoidSlot(IMG_PageManagerInterface* pmi, IMG_FillTrapezoid* t) {
  if (pmi == nullptr || pmi->fillTrapezoid == nullptr) return -1;
  return pmi->fillTrapezoid(pmi, t);
}

// A walk over the records with the subpath rules shared by the rectangle
// test and the edge builder: each segment between distinct points, and the
// closing segment of every subpath, goes to the visitor.
struct SubpathWalk {
  // Both points stay as recorded; the matrix is applied to copies when a segment is passed on.
  IMG_Point start{};
  IMG_Point last{};
  bool open = false;
  // Keeps a subpath of a single point from being given a closing segment.
  bool hasSegments = false;
};

IMG_Edge* NewEdge(IMG_JobContext* context, double x0, double y0, double x1, double y1) {
  auto* e = IMG_Geom_Alloc<IMG_Edge>(context);
  if (e == nullptr) return nullptr;
  // Needs y0 and y1 to differ, which AddEdge ensures. The slope is the same for both running
  // directions; only direction remembers which way the segment went, for the winding sum.
  e->dxdy = (x1 - x0) / (y1 - y0);
  if (y1 > y0) {
    e->direction = 1;
    e->x = x0;
    e->topY = y0;
    e->bottomX = x1;
    e->bottomY = y1;
  } else {
    e->direction = -1;
    e->x = x1;
    e->topY = y1;
    e->bottomX = x0;
    e->bottomY = y0;
  }
  e->next = nullptr;
  return e;
}

int AddEdge(IMG_EdgeTable* table, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
            const IMG_GraphicsContext* gc, double x0, double y0, double x1, double y1) {
  if (y0 == y1) {
    // A horizontal edge bounds no span and is dropped in an ordinary fill; while a clip is being
    // built it still marks its one row with a box.
    if (!gc->clipBuilding) return 0;
    IMG_FillRect box{IMG_Geom_Trunc(y0 + 0.5), IMG_Geom_Trunc(y0 + 0.5),
                     static_cast<float>(std::fmin(x0, x1)), static_cast<float>(std::fmax(x0, x1))};
    return FillBoxSlot(pmi, &box, 0, 0) != 0 ? -1 : 0;
  }
  IMG_Edge* e = NewEdge(context, x0, y0, x1, y1);
  if (e == nullptr) return -1;
  // The bottom of a downward edge is always the top or bottom of the next
  // edge of its closed subpath, so only upward edges add their bottom.
  if (e->direction < 0 && IMG_Geom_InsertScanY(table, context, e->bottomY) < 0) {
    // The edge hangs on no node yet, so IMG_Geom_FreeEdgeTable would not find it.
    IMG_Geom_Free(context, e);
    return -1;
  }
  // The top goes in after the bottom because table->found must be the top's node when the edge is
  // hung on it below.
  if (IMG_Geom_InsertScanY(table, context, e->topY) < 0) {
    IMG_Geom_Free(context, e);
    return -1;
  }
  IMG_ScanY* node = table->found;
  node->firstEdge = InsertSorted(node->firstEdge, e);
  // No successor after insertion means the edge went to the end of the list.
  if (e->next == nullptr) node->lastEdge = e;
  return 0;
}

IMG_ScanY* NewScanY(IMG_JobContext* context, double y) {
  auto* n = IMG_Geom_Alloc<IMG_ScanY>(context);
  if (n == nullptr) return nullptr;
  n->y = y;
  n->firstEdge = n->lastEdge = nullptr;
  n->higher = n->lower = nullptr;
  return n;
}

// Links n between lower and lower->higher (lower may be null: n becomes lowest).
void LinkAfter(IMG_EdgeTable* t, IMG_ScanY* lower, IMG_ScanY* n) {
  // A null lower makes the old lowest node the upper neighbour; a null upper neighbour makes n the
  // highest.
  IMG_ScanY* higher = lower != nullptr ? lower->higher : t->lowest;
  n->lower = lower;
  n->higher = higher;
  if (lower != nullptr) lower->higher = n; else t->lowest = n;
  if (higher != nullptr) higher->lower = n; else t->highest = n;
}

int Use(IMG_EdgeTable* t, IMG_ScanY* n, int result) {
  // found is where AddEdge hangs its edge; cursor is where the next search begins.
  t->found = t->cursor = n;
  return result;
}

int InsertNew(IMG_EdgeTable* t, IMG_JobContext* context, IMG_ScanY* lower, double y) {
  IMG_ScanY* n = NewScanY(context, y);
  if (n == nullptr) return -1;
  LinkAfter(t, lower, n);
  return Use(t, n, 1);
}

// Walks the records; segment(x0, y0, x1, y1) is called for every segment
// between distinct points and for the closing segment of every subpath.
template <typename Segment>
int WalkSegments(int transform, IMG_PathData* pd, const IMG_GraphicsContext* gc,
                 Segment segment, int* subpaths) {
  SubpathWalk w;
  // The record position is kept in the path data, and IMG_Geom_TestRectangle may already have
  // walked it.
  IMG_PathData_Rewind(pd);
  const IMG_Point* pts = nullptr;
  auto emit = [&](IMG_Point a, IMG_Point b) {
    if (transform) {
      a = IMG_Matrix_TransformPointF(gc, a);
      b = IMG_Matrix_TransformPointF(gc, b);
    }
    // Any nonzero answer stops the walk and is returned unchanged, so a visitor can tell "not
    // suitable" (1) from failure (-1).
    return segment(a, b);
  };
  while (const IMG_PathRecord* rec = IMG_PathData_NextRecord(pd, &pts)) {
    if (rec->op > IMG_PATH_OP_CLOSE) return -1;
    if (rec->op == IMG_PATH_OP_END_OPEN || rec->op == IMG_PATH_OP_CLOSE) {
      if (w.open && w.hasSegments && !Same(w.last, w.start)) {
        const int r = emit(w.last, w.start);
        if (r != 0) return r;
      }
      // Points that follow without a move then begin a new subpath.
      w.open = false;
      w.hasSegments = false;
      continue;
    }
    int i = 0;
    if (rec->count > 0 && (rec->op == IMG_PATH_OP_MOVE || !w.open)) {
      // A new subpath: the previous one, still open, is closed implicitly.
      if (w.open && w.hasSegments) {
        // Unlike the explicit close above, this is passed on even when the subpath already ended
        // at its start; AddEdge then meets equal y values and treats it as horizontal.
        const int r = emit(w.last, w.start);
        if (r != 0) return r;
      }
      w.start = w.last = pts[0];
      w.open = true;
      w.hasSegments = false;
      if (subpaths != nullptr) ++*subpaths;
      i = 1;
    }
    for (; i < rec->count; ++i) {
      // The comparison is exact and made before the matrix; a repeated point leaves last where it
      // was.
      if (Same(pts[i], w.last)) continue;
      const int r = emit(w.last, pts[i]);
      if (r != 0) return r;
      w.hasSegments = true;
      w.last = pts[i];
    }
  }
  if (w.open && w.hasSegments) return emit(w.last, w.start);
  return 0;
}

}  // namespace

IMG_Point IMG_Matrix_TransformPointF(const IMG_GraphicsContext* gc, IMG_Point p) {
  const IMG_Matrix& m = gc->ctm;
  return IMG_Point{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

int IMG_Geom_InsertScanY(IMG_EdgeTable* t, IMG_JobContext* context, double y) {
  // An empty table and values beyond either end are settled without a search.
  if (t->lowest == nullptr) return InsertNew(t, context, nullptr, y);
  if (y > t->highest->y) return InsertNew(t, context, t->highest, y);
  if (y < t->lowest->y) return InsertNew(t, context, nullptr, y);
  IMG_ScanY* n;
  bool down;
  // The first search runs down from the highest node; later ones start at the last node used,
  // which is short when successive points lie close together.
  if (t->firstSearch || t->cursor == nullptr) {
    t->firstSearch = 0;
    n = t->highest;
    down = true;
  } else {
    n = t->cursor;
    down = y < n->y;
  }
  if (down) {
    for (; n != nullptr; n = n->lower) {
      // A y this close shares the node, so a node's y may differ slightly from the topY of its
      // edges.
      if (std::fabs(n->y - y) < kTiny) return Use(t, n, 0);
      // With nodes 1, 5 and 9, searching down for 6 passes 9 and stops at 5, and the new node is
      // linked after it.
      if (n->y < y) return InsertNew(t, context, n, y);
    }
    return InsertNew(t, context, nullptr, y);
  }
  for (; n != nullptr; n = n->higher) {
    if (std::fabs(n->y - y) < kTiny) return Use(t, n, 0);
    if (n->y > y) return InsertNew(t, context, n->lower, y);
  }
  return InsertNew(t, context, t->highest, y);
}

int IMG_Geom_IntersectEdges(const IMG_Edge* e, const IMG_Edge* f, double* y) {
  const double exMin = std::fmin(e->x, e->bottomX), exMax = std::fmax(e->x, e->bottomX);
  const double fxMin = std::fmin(f->x, f->bottomX), fxMax = std::fmax(f->x, f->bottomX);
  // Cheap rejection by extent. It takes x as the top x, so it holds only before the sweep starts
  // to advance the edges.
  if (exMax < fxMin || fxMax < exMin) return -1;
  if (e->bottomY < f->topY || f->bottomY < e->topY) return -1;
  const bool eVertical = std::fabs(e->dxdy) < kTiny;
  const bool fVertical = std::fabs(f->dxdy) < kTiny;
  double yc;
  if (eVertical && fVertical) return -1;
  // A vertical edge has no finite dy/dx, so its x is put into the other edge's line instead.
  if (eVertical) {
    const double m = 1.0 / f->dxdy, b = f->topY - f->x * m;
    yc = m * e->x + b;
  } else if (fVertical) {
    const double m = 1.0 / e->dxdy, b = e->topY - e->x * m;
    yc = m * f->x + b;
  } else {
    const double me = 1.0 / e->dxdy, be = e->topY - e->x * me;
    const double mf = 1.0 / f->dxdy, bf = f->topY - f->x * mf;
    if (std::fabs(me - mf) < kTiny) return -1;
    // Edges (0,0)-(4,4) and (4,0)-(0,4) give me 1, be 0, mf -1 and bf 4, so xs is 2. The next line
    // averages both lines' y there, (0 + 4 + 2 * 0) / 2 = 2, to even out rounding.
    const double xs = (bf - be) / (me - mf);
    yc = (be + bf + xs * (me + mf)) * 0.5;
  }
  // Strictly inside both edges: a meeting at an end point already has its node. Written as a
  // negation, the test also rejects NaN.
  if (!(yc > e->topY && yc < e->bottomY && yc > f->topY && yc < f->bottomY)) return -1;
  *y = yc;
  return 1;
}

// Frees only edges still hung on nodes; the sweep empties a node's list when it takes the edges,
// so none is freed twice.
void IMG_Geom_FreeEdgeTable(IMG_EdgeTable* table, IMG_JobContext* context) {
  for (IMG_ScanY* n = table->lowest; n != nullptr;) {
    IMG_ScanY* next = n->higher;
    FreeEdges(n->firstEdge, context);
    IMG_Geom_Free(context, n);
    n = next;
  }
  table->lowest = table->highest = table->cursor = table->found = nullptr;
}

int IMG_Geom_TestRectangle(int transform, IMG_GraphicsContext* gc, IMG_PathData* pd,
                           uint8_t* isRectangle, IMG_Point* minPoint, IMG_Point* maxPoint) {
  *isRectangle = 0;
  if (gc->ropValue != 13) return 0;
  IMG_Point lo{kFloatMax, kFloatMax}, hi{-kFloatMax, -kFloatMax};
  IMG_Point seq[5];
  int total = 0;
  IMG_PathData_Rewind(pd);
  const IMG_Point* pts = nullptr;
  while (const IMG_PathRecord* rec = IMG_PathData_NextRecord(pd, &pts)) {
    if (rec->op > IMG_PATH_OP_CLOSE) return -1;
    for (int i = 0; i < rec->count; ++i) {
      // Not an error: isRectangle stays 0 and the path goes on to the edge builder.
      if (total >= 5) return 0;
      seq[total++] = transform ? IMG_Matrix_TransformPointF(gc, pts[i]) : pts[i];
    }
  }
  if (total != 4 && total != 5) return 0;
  // Only one subpath may form the rectangle: two degenerate subpaths whose
  // points happen to span a box enclose nothing.
  int subpaths = 0;
  bool axisAligned = true;
  auto visit = [&](IMG_Point a, IMG_Point b) {
    // Answers "not a rectangle" rather than failure; IMG_Geom_BuildEdges meets the same point
    // later and returns -1.
    if (!Finite(a) || !Finite(b)) return 1;
    // Tested after the matrix, so a quarter turn still qualifies while a skewed or tilted box does
    // not.
    if (!(std::fabs(a.x - b.x) < kTiny || std::fabs(a.y - b.y) < kTiny)) {
      axisAligned = false;
      return 1;
    }
    for (const IMG_Point& p : {a, b}) {
      lo.x = std::fmin(lo.x, p.x);
      lo.y = std::fmin(lo.y, p.y);
      hi.x = std::fmax(hi.x, p.x);
      hi.y = std::fmax(hi.y, p.y);
    }
    return 0;
  };
  const int walked = WalkSegments(transform, pd, gc, visit, &subpaths);
  if (walked < 0) return -1;
  if (walked != 0 || !axisAligned || subpaths != 1) return 0;
  if (std::fabs(hi.x - lo.x) < kTiny) return 0;
  auto near = [](const IMG_Point& a, const IMG_Point& b) {
    return std::fabs(a.x - b.x) < kTiny && std::fabs(a.y - b.y) < kTiny;
  };
  const int n = total;
  // Five points qualify only when the last returns to the first.
  if (n == 5 && !near(seq[4], seq[0])) return 0;
  // Opposite corners must differ; a path that runs out and back along one line would otherwise
  // pass as a box.
  if (near(seq[n - 1], seq[n - 3]) || near(seq[n - 2], seq[n - 4])) return 0;
  if (lo.x == kFloatMax) return 0;
  *isRectangle = 1;
  *minPoint = lo;
  *maxPoint = hi;
  return 0;
}

int IMG_Geom_FillRectangle(IMG_GraphicsContext* gc, float minX, float minY, float maxX,
                           float maxY, IMG_PageManagerInterface* pmi) {
  // Rows are inclusive and chosen by their centres: y from 2.3 to 5.6 gives rows 2 to 5. The x
  // values stay fractional.
  IMG_FillRect box{IMG_Geom_Trunc(minY + 0.5), IMG_Geom_Trunc(maxY + 0.5) - 1, minX, maxX};
  uint8_t fx = 1, fy = 1;
  const bool copy = (gc->ropKind == 0 && gc->ropValue == 13) || (gc->ropKind == 1 && gc->ropValue == 204);
  if (gc->graphicModeFill && (gc->clipBuilding || copy)) {
    const int32_t l = IMG_Geom_Trunc(minX + 0.5), r = IMG_Geom_Trunc(maxX + 0.5);
    // A box thinner than a column may round to nothing, so it is widened to one: x from 3.6 to 4.2
    // becomes 4 to 5, with fx 0 for the adjusted axis.
    if (minX < maxX && l == r) {
      box.xLeft = static_cast<float>(l);
      box.xRight = static_cast<float>(l + 1);
      fx = 0;
    }
    // The same for height: y from 3.6 to 4.2 gives top 4 and bottom 3, and the bottom is raised to
    // 4.
    if (minY < maxY && box.yTop > box.yBottom) {
      box.yBottom = box.yTop;
      fy = 0;
    }
  }
  return FillBoxSlot(pmi, &box, fx, fy);
}

int IMG_Geom_BuildEdges(int transform, IMG_PathData* pd, IMG_GraphicsContext* gc,
                        IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                        IMG_EdgeTable* table) {
  auto segment = [&](IMG_Point a, IMG_Point b) {
    // Non-finite points would make every later comparison meaningless.
    if (!Finite(a) || !Finite(b)) return -1;
    return AddEdge(table, context, pmi, gc, a.x, a.y, b.x, b.y);
  };
  // After a failure the table may hold part of the path, which the caller still has to free.
  return WalkSegments(transform, pd, gc, segment, nullptr) != 0 ? -1 : 0;
}

namespace {

int AddIntersections(IMG_EdgeTable* t, IMG_JobContext* context) {
  for (IMG_ScanY* y = t->lowest; y != nullptr; y = y->higher) {
    for (IMG_Edge* e = y->firstEdge; e != nullptr; e = e->next) {
      // Edges are not split at a crossing; only a node is added. It lies ahead of the walk and
      // holds no edges, so inserting it during the loops disturbs neither of them.
      for (IMG_ScanY* y2 = y; y2 != nullptr && y2->y < e->bottomY; y2 = y2->higher) {
        // Starting after e within its own node tests each pair once.
        for (IMG_Edge* f = (y2 == y) ? e->next : y2->firstEdge; f != nullptr; f = f->next) {
          // Short edges are tested too: a shallow edge less than a row high
          // that crosses a steep one would otherwise leave the band's edges
          // out of order and pair the wrong spans.
          if (!(f->bottomY > y->y)) continue;
          double yc;
          if (IMG_Geom_IntersectEdges(e, f, &yc) == 1 && IMG_Geom_InsertScanY(t, context, yc) < 0)
            return -1;
        }
      }
    }
  }
  return 0;
}

// Sorts by exchanging neighbours; the exchanges are bounded so that a
// comparison made inconsistent by the near-equality rule cannot loop.
IMG_Edge* ResortActive(IMG_Edge* list) {
  int n = 0;
  for (IMG_Edge* e = list; e != nullptr; e = e->next) ++n;
  // Each pass makes at most one exchange and sorting n edges needs at most n(n-1)/2, so a
  // consistent order finishes within the budget: 4 edges need 6 of 17.
  long budget = static_cast<long>(n) * n + 1;
  bool swapped = true;
  while (swapped && budget-- > 0) {
    swapped = false;
    IMG_Edge** link = &list;
    while (*link != nullptr && (*link)->next != nullptr) {
      IMG_Edge* a = *link;
      IMG_Edge* b = a->next;
      if (EdgeLess(b, a)) {
        a->next = b->next;
        b->next = a;
        *link = b;
        swapped = true;
        break;  // start over from the front
      }
      link = &a->next;
    }
  }
  return list;
}

// x of the edge at the centre of row `row`, from its x at breakpoint y.
float RowCentreX(const IMG_Edge* e, int32_t row, double y) {
  // An edge at x 10 on breakpoint 2.0 with slope 2 crosses the centre of row 2 at 10 + 0.5 * 2 =
  // 11.
  return static_cast<float>(e->x + (row + 0.5 - y) * e->dxdy);
}

}  // namespace

// Consumes the table: edges are advanced in place and freed as they end, so a table can be swept
// only once.
int IMG_Geom_EmitTrapezoids(IMG_EdgeTable* t, int skipIntersections, IMG_GraphicsContext* gc,
                            IMG_JobContext* context, IMG_PageManagerInterface* pmi) {
  if (!skipIntersections && AddIntersections(t, context) != 0) return -1;
  IMG_Edge* active = nullptr;
  int result = 0;
  for (IMG_ScanY* node = t->lowest; node != nullptr && result == 0; node = node->higher) {
    IMG_Edge* starting = node->firstEdge;
    // The active list owns these edges from here on.
    node->firstEdge = node->lastEdge = nullptr;
    if (starting == nullptr) {
      // At a crossing the x values meet and the slope decides: of two edges both at x 2, the one
      // with slope -1 now goes before the one with slope 1.
      active = ResortActive(active);
    } else {
      while (active != nullptr) {
        IMG_Edge* e = active;
        active = e->next;
        starting = InsertSorted(starting, e);
      }
      active = starting;
    }
    IMG_ScanY* next = node->higher;
    if (next == nullptr) break;
    // Neighbouring bands round their common breakpoint alike, so no row is filled twice or left
    // out. Breakpoints 2.0 and 2.3 have no row centre between them and give an empty band, yet the
    // edges must still advance.
    const int32_t yTop = IMG_Geom_Trunc(node->y + 0.5);
    const int32_t yBottom = IMG_Geom_Trunc(next->y + 0.5) - 1;
    for (IMG_Edge* left = active; left != nullptr && result == 0;) {
      IMG_Edge* right = left->next;
      // Nonzero winding extends the span until the directions cancel: +1, +1, -1, -1 pairs the
      // first edge with the fourth, while otherwise neighbours pair, first with second and third
      // with fourth.
      if (gc->fillRule == 1) {
        int sum = left->direction;
        while (right != nullptr && (sum += right->direction) != 0) right = right->next;
      }
      if (right == nullptr) break;  // an unpaired edge closes no span
      if (yTop <= yBottom) {
        IMG_FillTrapezoid trap{yTop, yBottom, RowCentreX(left, yTop, node->y),
                               RowCentreX(right, yTop, node->y), static_cast<float>(left->dxdy),
                               static_cast<float>(right->dxdy)};
        if (FillTrapezoidSlot(pmi, &trap) != 0) result = -1;
      }
      left = right->next;
    }
    // Advance to the next breakpoint; edges that end there retire.
    IMG_Edge** link = &active;
    while (*link != nullptr) {
      IMG_Edge* e = *link;
      // The tolerance matches the merging of nodes, so an edge whose bottom shares a slightly
      // smaller y still ends here.
      if (e->bottomY > next->y + kTiny) {
        // x and topY move together, so x is the edge's position at topY: from x 0 at y 0 with
        // slope 2, breakpoint 1.5 gives x 3.
        e->x += (next->y - e->topY) * e->dxdy;
        e->topY = next->y;
        link = &e->next;
      } else {
        *link = e->next;
        IMG_Geom_Free(context, e);
      }
    }
  }
  // Edges remain here after a failed trapezoid stops the sweep; those not yet started are still on
  // their nodes.
  FreeEdges(active, context);
  return result;
}

int IMG_Geom_FillPath(int transform, IMG_PathData* pd, IMG_JobContext* context,
                      IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc) {
  // A null context is let through: a rectangle needs no memory, and for other paths the first
  // edge's allocation fails and gives -1.
  if (pd == nullptr || gc == nullptr || pmi == nullptr) return -1;
  uint8_t isRect = 0;
  IMG_Point lo{}, hi{};
  if (IMG_Geom_TestRectangle(transform, gc, pd, &isRect, &lo, &hi) != 0) return -1;
  if (isRect) return IMG_Geom_FillRectangle(gc, lo.x, lo.y, hi.x, hi.y, pmi) != 0 ? -1 : 0;
  // firstSearch must start at 1 and the pointers null, since an empty table is recognised by its
  // null lowest node.
  IMG_EdgeTable table{1, nullptr, nullptr, nullptr, nullptr};
  int result = IMG_Geom_BuildEdges(transform, pd, gc, context, pmi, &table);
  if (result == 0) result = IMG_Geom_EmitTrapezoids(&table, 0, gc, context, pmi);
  // Runs after a failed build too, as the partly filled table owns its nodes and edges.
  IMG_Geom_FreeEdgeTable(&table, context);
  return result != 0 ? -1 : 0;
}
