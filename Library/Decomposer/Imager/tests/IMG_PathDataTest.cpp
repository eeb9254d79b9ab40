/*
 * Checks how a path-data store packs moves, lines and flattened curves into records inside
 * fixed-size blocks and gives them back in order. The tests write points and curves into the
 * store, then ReadAll rewinds it and copies the records out, so that opcodes and point counts can
 * be compared with what went in. Reading moves a cursor held in the store itself, which is why a
 * read starts with a rewind. Several cases are worked out to the byte: a record takes a 4-byte
 * header and 8 bytes for each point, and a block holds 4096 bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Library/Decomposer/Imager/IMG_PathData.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"

namespace {

struct Rec {
  uint16_t op;
  std::vector<IMG_Point> pts;
};

std::vector<Rec> ReadAll(IMG_PathData* pd) {
  std::vector<Rec> out;
  IMG_PathData_Rewind(pd);
  const IMG_Point* p = nullptr;
  while (const IMG_PathRecord* r = IMG_PathData_NextRecord(pd, &p))
    out.push_back(Rec{r->op, std::vector<IMG_Point>(p, p + r->count)});
  return out;
}

// x rises by 1 and y falls by 0.5, so no two points are equal and a lost or misplaced one shows
// up.
std::vector<IMG_Point> Points(int n, float base) {
  std::vector<IMG_Point> v;
  for (int i = 0; i < n; ++i) v.push_back({base + i, base - i * 0.5f});
  return v;
}

class PathDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pd = IMG_PathData_Create(job.context());
    ASSERT_NE(pd, nullptr);
  }
  void TearDown() override { IMG_PathData_Destroy(pd); }
  geomtest::Job job;
  IMG_PathData* pd = nullptr;
};

TEST_F(PathDataTest, LongMoveSplitsIntoRecordsThatReadBackAsOneSubpath) {
  const auto pts = Points(1500, 3.0f);
  ASSERT_EQ(IMG_PathData_MoveTo(pd, pts.data(), 1), 0);
  ASSERT_EQ(IMG_PathData_LineTo(pd, pts.data(), 7), 0);  // leaves an odd room
  ASSERT_EQ(IMG_PathData_MoveTo(pd, pts.data(), static_cast<int>(pts.size())), 0);
  ASSERT_EQ(IMG_PathData_Close(pd), 0);
  const auto recs = ReadAll(pd);
  ASSERT_GE(recs.size(), 5u);
  EXPECT_EQ(recs[0].op, IMG_PATH_OP_MOVE);
  EXPECT_EQ(recs[1].op, IMG_PATH_OP_LINE);
  EXPECT_EQ(recs[2].op, IMG_PATH_OP_MOVE);
  std::vector<IMG_Point> back;
  for (size_t i = 2; i + 1 < recs.size(); ++i) {
    // Only the first piece may be a move; a second one would start another subpath in the middle
    // of the figure.
    if (i > 2) {
      EXPECT_EQ(recs[i].op, IMG_PATH_OP_LINE);
    }
    // 511 points are the most an empty block takes: 4 + 511 * 8 = 4092.
    EXPECT_LE(recs[i].pts.size(), 511u);
    back.insert(back.end(), recs[i].pts.begin(), recs[i].pts.end());
  }
  EXPECT_EQ(recs.back().op, IMG_PATH_OP_CLOSE);
  ASSERT_EQ(back.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_EQ(back[i].x, pts[i].x);
    EXPECT_EQ(back[i].y, pts[i].y);
  }
  // A record never spans blocks: the first block's records end inside it.
  EXPECT_LE(pd->firstBlock->used, IMG_PATHDATA_BLOCK_BYTES);
  EXPECT_NE(pd->firstBlock->next, nullptr);
}

TEST_F(PathDataTest, OnePointLineWithEightBytesLeftGoesToTheNextBlock) {
  const auto pts = Points(509, 1.0f);
  ASSERT_EQ(IMG_PathData_MoveTo(pd, pts.data(), 1), 0);          // 12 bytes
  ASSERT_EQ(IMG_PathData_LineTo(pd, pts.data(), 509), 0);        // 4 + 4072
  ASSERT_EQ(pd->firstBlock->used, 4088);
  const IMG_Point p{7, 8};
  // Eight bytes are left and the record needs 12. A header would fit, but it is not parted from
  // its point, so the whole record goes to the next block.
  ASSERT_EQ(IMG_PathData_LineTo(pd, &p, 1), 0);
  EXPECT_EQ(pd->firstBlock->used, 4088);
  ASSERT_NE(pd->firstBlock->next, nullptr);
  EXPECT_EQ(pd->firstBlock->next->used, 12);
  const auto recs = ReadAll(pd);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2].op, IMG_PATH_OP_LINE);
  EXPECT_EQ(recs[2].pts[0].x, 7.0f);
}

TEST_F(PathDataTest, AppendPointFillsABlockExactlyThenStartsANewRecord) {
  const IMG_Point m{0, 0};
  ASSERT_EQ(IMG_PathData_MoveTo(pd, &m, 1), 0);    // 12
  ASSERT_EQ(IMG_PathData_StartLine(pd, nullptr), 0);  // 16
  for (int i = 0; i < 510; ++i) {
    const IMG_Point p{static_cast<float>(i), 1};
    ASSERT_EQ(IMG_PathData_AppendPoint(pd, &p), 0);
  }
  EXPECT_EQ(pd->firstBlock->used, 4096);
  // The block is full after 16 + 510 * 8 = 4096 bytes, so the record is closed; the next append
  // has to open a fresh line record in another block.
  EXPECT_EQ(pd->openRecord, nullptr);
  const IMG_Point last{999, 2};
  ASSERT_EQ(IMG_PathData_AppendPoint(pd, &last), 0);
  const auto recs = ReadAll(pd);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1].pts.size(), 510u);
  EXPECT_EQ(recs[2].op, IMG_PATH_OP_LINE);
  ASSERT_EQ(recs[2].pts.size(), 1u);
  EXPECT_EQ(recs[2].pts[0].x, 999.0f);
}

TEST_F(PathDataTest, ALineAfterAnOpenRecordIsNotSwallowedByIt) {
  const IMG_Point a{1, 1}, b{2, 2}, c{3, 3};
  ASSERT_EQ(IMG_PathData_StartMove(pd, &a), 0);
  ASSERT_EQ(IMG_PathData_LineTo(pd, &b, 1), 0);
  // The line closed the move's record, so c gets a record of its own instead of joining a as a
  // second point of the move.
  ASSERT_EQ(IMG_PathData_AppendPoint(pd, &c), 0);
  const auto recs = ReadAll(pd);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].pts.size(), 1u);
  EXPECT_EQ(recs[2].pts[0].x, 3.0f);
}

TEST_F(PathDataTest, ClearKeepsBlocksAndReadsNothing) {
  const auto pts = Points(1200, 0.0f);
  ASSERT_EQ(IMG_PathData_MoveTo(pd, pts.data(), 1200), 0);
  const size_t records = ReadAll(pd).size();
  IMG_PathDataBlock* second = pd->firstBlock->next;
  ASSERT_NE(second, nullptr);
  IMG_PathData_Clear(pd);
  IMG_PathData_Rewind(pd);
  // A non-null start value shows that NextRecord itself writes null at the end.
  const IMG_Point* p = reinterpret_cast<const IMG_Point*>(1);
  EXPECT_EQ(IMG_PathData_NextRecord(pd, &p), nullptr);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(IMG_PathData_MoveTo(pd, pts.data(), 1200), 0);
  EXPECT_EQ(pd->firstBlock->next, second);  // reused, not reallocated
  EXPECT_EQ(ReadAll(pd).size(), records);
}

TEST_F(PathDataTest, DegenerateCubicGivesFourEqualPoints) {
  const IMG_Bezier4 c{{5, 5}, {5, 5}, {5, 5}, {5, 5}};
  ASSERT_EQ(IMG_Geom_AddBezier(&c, 1.0f, pd, 0), 0);
  const auto recs = ReadAll(pd);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].op, IMG_PATH_OP_MOVE);
  EXPECT_EQ(recs[0].pts.size(), 5u);  // start and the four flattened points
  for (const auto& p : recs[0].pts) {
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 5.0f);
  }
  EXPECT_EQ(recs[1].op, IMG_PATH_OP_END_OPEN);
}

TEST_F(PathDataTest, FlattenedPointsLieWithinToleranceOfTheCurve) {
  // The initialiser order is start, end, then the two controls, so this curve runs from (0, 0) to
  // (300, 0).
  const IMG_Bezier4 c{{0, 0}, {300, 0}, {50, 400}, {250, -400}};
  ASSERT_EQ(IMG_Geom_AddBezier(&c, 1.0f, pd, IMG_BEZIER_CLOSE), 0);
  const auto recs = ReadAll(pd);
  ASSERT_EQ(recs.back().op, IMG_PATH_OP_CLOSE);
  // Each chord's midpoint stays within the tolerance of the true curve.
  std::vector<IMG_Point> curve;
  for (int i = 0; i <= 20000; ++i) {
    const double t = i / 20000.0, u = 1 - t;
    curve.push_back({static_cast<float>(u * u * u * c.start.x + 3 * u * u * t * c.control1.x +
                                        3 * u * t * t * c.control2.x + t * t * t * c.end.x),
                     static_cast<float>(u * u * u * c.start.y + 3 * u * u * t * c.control1.y +
                                        3 * u * t * t * c.control2.y + t * t * t * c.end.y)});
  }
  const auto& pts = recs[0].pts;
  ASSERT_GT(pts.size(), 8u);
  EXPECT_EQ(pts.back().x, 300.0f);
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const IMG_Point m{(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2};
    double best = 1e9;
    for (const auto& q : curve) best = std::min<double>(best, std::hypot(q.x - m.x, q.y - m.y));
    // 1.5 leaves half a unit over the tolerance of 1.0 for the curve being sampled at 20001
    // points.
    EXPECT_LE(best, 1.5) << i;
  }
}

TEST_F(PathDataTest, ContinuedCurvesAddOneLineRecordEach) {
  const IMG_Point m{0, 0};
  ASSERT_EQ(IMG_PathData_MoveTo(pd, &m, 1), 0);
  const IMG_Bezier4 cs[2] = {{{0, 0}, {100, 0}, {30, 50}, {70, 50}},
                             {{100, 0}, {0, 0}, {70, -50}, {30, -50}}};
  ASSERT_EQ(IMG_PathData_AddBeziers(pd, cs, 2), 0);
  const auto recs = ReadAll(pd);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1].op, IMG_PATH_OP_LINE);
  EXPECT_EQ(recs[1].pts.back().x, 100.0f);  // the start is not repeated
  EXPECT_NE(recs[1].pts.front().x, 0.0f);
  EXPECT_EQ(recs[2].pts.back().x, 0.0f);
}

TEST_F(PathDataTest, NonFiniteCubicIsRefusedAndHugeOneIsBounded) {
  const float inf = INFINITY;
  const IMG_Bezier4 bad[] = {{{0, 0}, {1, 1}, {NAN, 0}, {0, 0}}, {{0, 0}, {inf, 1}, {0, 0}, {0, 0}}};
  for (const auto& c : bad) EXPECT_EQ(IMG_Geom_AddBezier(&c, 1.0f, pd, 0), -1);
  // Differences such as 3e38 - (-3e38) overflow a float, so the number of points must be capped
  // and not follow from the size alone: at most 2 * 4096 + 1 = 8193.
  const IMG_Bezier4 huge{{0, 0}, {3e38f, 0}, {0, 3e38f}, {3e38f, -3e38f}};
  ASSERT_EQ(IMG_Geom_AddBezier(&huge, 1.0f, pd, 0), 0);
  size_t n = 0;
  for (const auto& r : ReadAll(pd)) n += r.pts.size();
  EXPECT_LE(n, 2u * 4096u + 1u);
}

TEST(PathDataMemory, FailuresAreReported) {
  geomtest::Job job;
  IMG_PathData* pd = IMG_PathData_Create(job.context());
  ASSERT_NE(pd, nullptr);
  job.Exhaust();
  EXPECT_EQ(IMG_PathData_Create(job.context()), nullptr);
  EXPECT_EQ(IMG_PathData_Create(nullptr), nullptr);
  std::vector<IMG_Point> pts(2000, IMG_Point{1, 1});
  // The store was made before the pool ran dry; 2000 points take about 16000 bytes, more than one
  // block, so growth fails and is reported.
  EXPECT_EQ(IMG_PathData_MoveTo(pd, pts.data(), 2000), -1);
  IMG_PathData_Destroy(pd);
}

}  // namespace
