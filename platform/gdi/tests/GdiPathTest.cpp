// Engine paths and clips: records over several calls, flattening, widening,
// banded clip regions.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "platform/gdi/GdiEngine.h"

namespace {

// One subpath in the form the tests compare. Each point has an entry at the same index in bezier:
// 1 for a curve point, 0 for a start or line point. Record boundaries are not kept, so a path
// split in different places still compares equal, while a lost, repeated or reordered point does
// not.
struct Sub {
  std::vector<POINTFIX> points;
  std::vector<int> bezier;
  bool closed = false;
  bool operator==(const Sub& o) const {
    // Comparing the sizes first keeps the loop below within o.points.
    if (points.size() != o.points.size() || bezier != o.bezier || closed != o.closed) return false;
    for (size_t i = 0; i < points.size(); ++i)
      if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
    return true;
  }
};

// Rebuilds the subpaths from the records alone, as a driver reads them.
std::vector<Sub> Rebuild(PATHOBJ* path, int* records, bool* wellFormed) {
  std::vector<Sub> out;
  PATHDATA pd{};
  PATHOBJ_vEnumStart(path);
  *records = 0;
  *wellFormed = true;
  BOOL more;
  // The return value says whether more records follow, so the last record arrives together with
  // FALSE. The body therefore has to handle a record before the loop condition is looked at.
  do {
    more = PATHOBJ_bEnum(path, &pd);
    if (pd.count == 0) break;
    ++*records;
    if (pd.count > kPathRecordPoints) *wellFormed = false;
    ULONG i = 0;
    // The first point of an opening record is the start of the subpath. It is noted as a non-curve
    // point even when the record carries PD_BEZIERS, and i = 1 keeps it out of the check on
    // threes: seven points are a start and two curves.
    if (pd.flags & PD_BEGINSUBPATH) {
      out.emplace_back();
      out.back().points.push_back(pd.pptfx[0]);
      out.back().bezier.push_back(0);
      i = 1;
    }
    // A record without PD_BEGINSUBPATH continues the latest subpath. With none open there is
    // nothing to append to, and out.back() on an empty vector would be undefined, so the walk
    // stops here.
    if (out.empty()) {
      *wellFormed = false;
      break;
    }
    // A Bezier segment takes three further points, so a split may fall between curves but not
    // inside one.
    if ((pd.flags & PD_BEZIERS) && (pd.count - i) % 3 != 0) *wellFormed = false;
    for (; i < pd.count; ++i) {
      out.back().points.push_back(pd.pptfx[i]);
      out.back().bezier.push_back((pd.flags & PD_BEZIERS) ? 1 : 0);
    }
    // The closing flag is read only on the record that ends the subpath; on an earlier record it
    // has no effect here.
    if (pd.flags & PD_ENDSUBPATH) out.back().closed = (pd.flags & PD_CLOSEFIGURE) != 0;
  } while (more);
  return out;
}

// Coordinates are in sixteenths of a pixel. The offsets 3 and -5 keep them off whole pixels, so
// rounding anywhere on the way would break the exact comparison: P(1, 1) is (19, 11).
POINTFIX P(int x, int y) { return POINTFIX{x * 16 + 3, y * 16 - 5}; }

TEST(GdiPath, ThreeSubpathsWithBeziersRebuildExactlyFromSplitRecords) {
  PATHOBJ* path = EngCreatePath();
  std::vector<Sub> want(3);
  // 1: a long closed polyline, more points than one record holds.
  want[0].points.push_back(P(0, 0));
  want[0].bezier.push_back(0);
  std::vector<POINTFIX> run;
  for (int i = 1; i <= 120; ++i) run.push_back(P(i, i % 7));
  PATHOBJ_bMoveTo(path, want[0].points[0]);
  PATHOBJ_bPolyLineTo(path, run.data(), static_cast<ULONG>(run.size()));
  PATHOBJ_bCloseFigure(path);
  for (auto& p : run) {
    want[0].points.push_back(p);
    want[0].bezier.push_back(0);
  }
  // Closing is expected as a flag only. The subpath keeps its 121 points, one start and 120 line
  // points, without the start being repeated at the end.
  want[0].closed = true;
  // 2: lines, then 25 Beziers, then lines again; left open.
  PATHOBJ_bMoveTo(path, P(500, 500));
  want[1].points.push_back(P(500, 500));
  want[1].bezier.push_back(0);
  const POINTFIX lines[2] = {P(510, 500), P(520, 510)};
  PATHOBJ_bPolyLineTo(path, lines, 2);
  std::vector<POINTFIX> curves;
  // 75 points make 25 curves of three. The stride of 13 modulo 17 scatters y, so neighbouring
  // points differ and a swapped pair would show.
  for (int i = 0; i < 75; ++i) curves.push_back(P(520 + i, 510 + (i * 13) % 17));
  PATHOBJ_bPolyBezierTo(path, curves.data(), 75);
  const POINTFIX tail[1] = {P(0, 900)};
  PATHOBJ_bPolyLineTo(path, tail, 1);
  // PD_BEZIERS holds for a whole record, so the change from lines to curves and back has to start
  // new records. The subpath totals 1 + 2 + 75 + 1 = 79 points.
  for (auto p : lines) { want[1].points.push_back(p); want[1].bezier.push_back(0); }
  for (auto p : curves) { want[1].points.push_back(p); want[1].bezier.push_back(1); }
  want[1].points.push_back(tail[0]);
  want[1].bezier.push_back(0);
  // 3: an ellipse.
  GDI_PathAddEllipse(path, RECTFX{0, 0, 160, 320});
  EXPECT_NE(path->fl & PO_BEZIERS, 0u);
  EXPECT_NE(path->fl & PO_ELLIPSE, 0u);

  int records = 0;
  bool wellFormed = false;
  std::vector<Sub> got = Rebuild(path, &records, &wellFormed);
  ASSERT_TRUE(wellFormed);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0] == want[0]);
  EXPECT_TRUE(got[1] == want[1]);
  // Four Bezier curves, one for each quarter, need a start and 4 * 3 further points. The control
  // points are not compared, which is why want[2] stays empty.
  EXPECT_EQ(got[2].points.size(), 13u);
  EXPECT_TRUE(got[2].closed);
  // The long runs had to continue in later records.
  EXPECT_GT(records, 6);
  // A second enumeration gives the same again.
  int again = 0;
  EXPECT_EQ(Rebuild(path, &again, &wellFormed).size(), 3u);
  EXPECT_EQ(again, records);

  RECTFX b{};
  PATHOBJ_vGetBounds(path, &b);
  EXPECT_EQ(b.xLeft, 0);  // the ellipse's left edge
  // 900 * 16 - 5 = 14395, the end of the open second subpath. The y axis points down, so the
  // bottom is the largest y.
  EXPECT_EQ(b.yBottom, P(0, 900).y);
  EngDeletePath(path);
}

TEST(GdiPath, FlatteningKeepsEndsAndFollowsTheCurve) {
  PATHOBJ* path = EngCreatePath();
  const POINTFIX a{0, 0}, c1{0, 1600}, c2{1600, 1600}, d{1600, 0};
  PATHOBJ_bMoveTo(path, a);
  const POINTFIX curve[3] = {c1, c2, d};
  PATHOBJ_bPolyBezierTo(path, curve, 3);
  PATHOBJ* flat = GDI_FlattenPath(path);
  EXPECT_EQ(flat->fl & PO_BEZIERS, 0u);
  PATHDATA pd{};
  PATHOBJ_vEnumStart(flat);
  std::vector<POINTFIX> pts;
  BOOL more;
  do {
    more = PATHOBJ_bEnum(flat, &pd);
    EXPECT_EQ(pd.flags & PD_BEZIERS, 0u);
    pts.insert(pts.end(), pd.pptfx, pd.pptfx + pd.count);
  } while (more);
  // The curve itself has four points. Merely relabelling its control points as line points would
  // give four and fail here.
  ASSERT_GT(pts.size(), 4u);
  EXPECT_EQ(pts.front().x, a.x);
  EXPECT_EQ(pts.back().x, d.x);
  EXPECT_EQ(pts.back().y, d.y);
  // The curve's top is at t = 0.5: y = 0.75 * 1600.
  int top = 0;
  for (const auto& p : pts) top = std::max(top, p.y);
  // The tolerance of 16 is one pixel: the flattened line need not have a vertex exactly at the top
  // of the curve.
  EXPECT_NEAR(top, 1200, 16);
  EngDeletePath(flat);
  EngDeletePath(path);
}

TEST(GdiPath, WideStrokeBecomesFillCoveringTheLine) {
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{0, 0});
  // An L shape: 100 pixels to the right, then 50 down. The outer side of its corner faces up and
  // to the right.
  const POINTFIX to[2] = {{FixFromLong(100), 0}, {FixFromLong(100), FixFromLong(50)}};
  PATHOBJ_bPolyLineTo(path, to, 2);
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.iEndCap = ENDCAP_BUTT;
  la.iJoin = JOIN_BEVEL;
  la.elWidth.e = 5.0f;
  // The transform scales the pen and not the path, whose points are already in device units. The
  // right edge is therefore expected near 105 and not near 205.
  XFORMOBJ* x2 = GDI_CreateXform(XFORML{2, 0, 0, 2, 0, 0});
  PATHOBJ* wide = GDI_WidenPath(path, &la, x2);
  RECTFX b{};
  PATHOBJ_vGetBounds(wide, &b);
  // Width 5 under a scale of 2: 5 pixels either side.
  EXPECT_NEAR(b.yTop, -80, 2);
  EXPECT_NEAR(b.xRight, FixFromLong(105), 2);
  // Butt caps end flush with the line, so the left edge stays at 0 and the bottom at 50. Square
  // caps would move them to -5 and 55.
  EXPECT_NEAR(b.xLeft, 0, 2);
  EXPECT_NEAR(b.yBottom, FixFromLong(50), 2);
  GDI_DeleteXform(x2);
  EngDeletePath(wide);
  EngDeletePath(path);
}

// Expands rectangles into the pixels they cover, with right and bottom excluded. The set merges
// overlaps, so its size is the area of the union, and an empty rectangle such as {3, 3, 3, 9} adds
// nothing.
std::set<std::pair<int, int>> Cover(const std::vector<RECTL>& rects) {
  std::set<std::pair<int, int>> s;
  for (const RECTL& r : rects)
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) s.insert({x, y});
  return s;
}

std::vector<RECTL> Enumerate(CLIPOBJ* clip, ULONG direction, int perCall) {
  std::vector<RECTL> out;
  CLIPOBJ_cEnumStart(clip, 0, CT_RECTANGLES, direction, 0);
  // ENUMRECTS is a count followed by rectangles of four values each, so this size holds exactly
  // perCall of them: 13 ULONGs for three.
  std::vector<ULONG> buffer(1 + 4 * perCall);
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(clip, static_cast<ULONG>(buffer.size() * sizeof(ULONG)), buffer.data());
    auto* e = reinterpret_cast<ENUMRECTS*>(buffer.data());
    EXPECT_LE(e->c, static_cast<ULONG>(perCall));
    out.insert(out.end(), e->arcl, e->arcl + e->c);
  } while (more);
  return out;
}

TEST(GdiClip, ComplexClipEnumeratesDisjointRectanglesWhoseUnionIsTheRegion) {
  // The second rectangle overlaps the first and the fourth, the third stands apart and sets the
  // right and bottom bounds, and the last has no width.
  const std::vector<RECTL> in = {{0, 0, 20, 10}, {10, 5, 30, 25}, {40, 0, 45, 40}, {5, 20, 12, 22},
                                 {3, 3, 3, 9}};
  CLIPOBJ* clip = EngCreateClip();
  ASSERT_TRUE(GDI_ClipSetRects(clip, in.data(), static_cast<ULONG>(in.size())));
  EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(clip->rclBounds.right, 45);
  EXPECT_EQ(clip->rclBounds.bottom, 40);
  const auto region = Cover(in);
  for (ULONG dir : {CD_RIGHTDOWN, CD_LEFTDOWN, CD_RIGHTUP, CD_LEFTUP}) {
    // Room for only three rectangles a call makes the enumeration stop and resume, which must
    // neither lose nor repeat any.
    std::vector<RECTL> got = Enumerate(clip, dir, 3);
    size_t area = 0;
    for (const RECTL& r : got) area += static_cast<size_t>(r.right - r.left) * (r.bottom - r.top);
    // Two checks work together. Equal cover shows that the union is right; equal area shows that
    // no pixel is covered twice, because a repeated pixel adds to the area but not to the set.
    EXPECT_EQ(Cover(got), region) << dir;
    EXPECT_EQ(area, region.size()) << "rectangles overlap, direction " << dir;
    const bool up = dir == CD_RIGHTUP || dir == CD_LEFTUP;
    // Rectangles of one band share their top, so equal neighbours are allowed. Only the vertical
    // order is checked, not the order within a band.
    for (size_t i = 1; i < got.size(); ++i)
      EXPECT_TRUE(up ? got[i].top <= got[i - 1].top : got[i].top >= got[i - 1].top) << dir;
  }
  // The loops run past the bounds of 45 by 40 on every side, so points outside must be refused as
  // well.
  for (int y = -1; y < 42; ++y)
    for (int x = -1; x < 47; ++x)
      EXPECT_EQ(GDI_ClipContains(clip, x, y) != 0, region.count({x, y}) != 0);
  // The same region as a path of closed rectangles.
  PATHOBJ* p = CLIPOBJ_ppoGetPath(clip);
  ASSERT_NE(p, nullptr);
  std::vector<RECTL> fromPath;
  PATHDATA pd{};
  PATHOBJ_vEnumStart(p);
  BOOL more;
  do {
    more = PATHOBJ_bEnum(p, &pd);
    ASSERT_EQ(pd.count, 4u);
    EXPECT_NE(pd.flags & PD_CLOSEFIGURE, 0u);
    // Corners 0 and 2 lie opposite each other and give the whole rectangle. The shift by 4 turns
    // sixteenths into pixels.
    fromPath.push_back(RECTL{pd.pptfx[0].x >> 4, pd.pptfx[0].y >> 4, pd.pptfx[2].x >> 4, pd.pptfx[2].y >> 4});
  } while (more);
  EXPECT_EQ(Cover(fromPath), region);
  EngDeletePath(p);
  EngDeleteClip(clip);
}

TEST(GdiClip, OneRectangleIsRectAndNoneIsTrivial) {
  CLIPOBJ* clip = EngCreateClip();
  EXPECT_EQ(clip->iDComplexity, DC_TRIVIAL);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(clip), nullptr);
  // The two rectangles share the edge y = 10 and the same width, so they must merge into a single
  // one, 10 wide and 20 high, for DC_RECT to be reported.
  const RECTL two[2] = {{0, 0, 10, 10}, {0, 10, 10, 20}};
  GDI_ClipSetRects(clip, two, 2);
  EXPECT_EQ(clip->iDComplexity, DC_RECT);
  EXPECT_EQ(clip->rclBounds.bottom, 20);
  ULONG tiny = 0;
  // Two bytes cannot hold even the count, so the call has to refuse the buffer.
  EXPECT_FALSE(CLIPOBJ_bEnum(clip, 2, &tiny));
  // Setting no rectangles takes the clip back to trivial, the state a new clip starts in.
  GDI_ClipSetRects(clip, nullptr, 0);
  EXPECT_EQ(clip->iDComplexity, DC_TRIVIAL);
  EngDeleteClip(clip);
}

}  // namespace

namespace {

TEST(GdiPath, RecordsGivenAsTheyAreComeBackUnchangedAndPathsAreCounted) {
  const long before = GDI_LivePaths();
  // A start and five more points under PD_BEZIERS: not a multiple of three, yet the record must
  // come back as given and not be regrouped.
  const POINTFIX a[6] = {P(0, 0), P(1, 5), P(2, 5), P(3, 0), P(4, 5), P(5, 5)};
  const POINTFIX b[2] = {P(9, 9), P(0, 9)};
  const PATHDATA given[2] = {{PD_BEGINSUBPATH | PD_BEZIERS, 6, const_cast<POINTFIX*>(a)},
                             {PD_ENDSUBPATH | PD_CLOSEFIGURE, 2, const_cast<POINTFIX*>(b)}};
  PATHOBJ* path = GDI_CreatePathFromRecords(given, 2, PO_ELLIPSE);
  ASSERT_NE(nullptr, path);
  EXPECT_EQ(before + 1, GDI_LivePaths());
  // PO_ELLIPSE was passed in; PO_BEZIERS has to be derived from the flags of the first record.
  EXPECT_EQ(PO_ELLIPSE | PO_BEZIERS, path->fl);
  // The second pass shows that PATHOBJ_vEnumStart rewinds and that reading does not alter the
  // records.
  for (int pass = 0; pass < 2; ++pass) {
    PATHOBJ_vEnumStart(path);
    for (int r = 0; r < 2; ++r) {
      PATHDATA pd{};
      EXPECT_EQ(r == 0 ? 1 : 0, PATHOBJ_bEnum(path, &pd));
      EXPECT_EQ(given[r].flags, pd.flags);
      ASSERT_EQ(given[r].count, pd.count);
      for (ULONG i = 0; i < pd.count; ++i) {
        EXPECT_EQ(given[r].pptfx[i].x, pd.pptfx[i].x);
        EXPECT_EQ(given[r].pptfx[i].y, pd.pptfx[i].y);
      }
    }
  }
  RECTFX box{};
  PATHOBJ_vGetBounds(path, &box);
  EXPECT_EQ(P(0, 0).x, box.xLeft);
  // The far corner comes from the second record, so the bounds must span both: 9 * 16 + 3 = 147.
  EXPECT_EQ(P(9, 9).x, box.xRight);
  EXPECT_EQ(P(9, 9).y, box.yBottom);
  // The five curve points flatten as one curve and two lines; one figure.
  PATHOBJ* flat = GDI_FlattenPath(path);
  // Flattening makes a new path and leaves its source alive, so both have to be deleted to return
  // to the starting count.
  EXPECT_EQ(before + 2, GDI_LivePaths());
  EXPECT_EQ(0u, flat->fl & PO_BEZIERS);
  int records = 0;
  bool wellFormed = false;
  const std::vector<Sub> subs = Rebuild(flat, &records, &wellFormed);
  ASSERT_EQ(1u, subs.size());
  EXPECT_TRUE(subs[0].closed);
  EXPECT_EQ(P(0, 9).x, subs[0].points.back().x);
  EngDeletePath(flat);
  EngDeletePath(path);
  EXPECT_EQ(before, GDI_LivePaths());
}

}  // namespace
