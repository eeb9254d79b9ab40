// Bit-block transfers on a device surface as the engine does them, against
// a reference evaluator of raster operations written from their
// reverse-Polish definitions; brush realisation; the engine's break-up of
// refused path calls.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/gdi/GdiEngine.h"

namespace {

// ---- a fake driver with a shadow bitmap behind its device surface ----------

struct FakeDriver {
  // Holds the pixels of the device surface, which has no bits of its own: the copy hook uses it in
  // place of whichever end is not a bitmap. SetUp makes it and TearDown deletes it.
  SURFOBJ* shadow = nullptr;
  int copyBitsCalls = 0;
  int realizeCalls = 0;
  ULONG lastHatch = 0;
  SURFOBJ* lastPattern = nullptr;
  std::vector<FLONG> strokeFlags;  // path flags of each DrvStrokePath call
  std::vector<FLONG> fillOptions;
  // Both refusals start on, so a stroke has to be flattened, and a wide geometric one widened too,
  // before the fake driver takes it.
  bool refuseBeziers = true;
  bool refuseWide = true;
};
// Global because the entry points below get no pointer to the test. SetUp assigns a fresh value,
// which keeps counts from one test out of the next.
FakeDriver g_fake;

// The rectangle is in destination coordinates and the point is the source pixel for its top left
// corner: with left 5 and from->x 0, column 7 reads source column 2. The translation object is
// ignored, so both ends must share a pixel format.
BOOL FakeCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ*, RECTL* rect, POINTL* from) {
  ++g_fake.copyBitsCalls;
  SURFOBJ* d = dst->iType == STYPE_BITMAP ? dst : g_fake.shadow;
  SURFOBJ* s = src->iType == STYPE_BITMAP ? src : g_fake.shadow;
  for (LONG y = rect->top; y < rect->bottom; ++y)
    for (LONG x = rect->left; x < rect->right; ++x)
      if (GDI_ClipContains(clip, x, y))
        GDI_SetPixel(d, x, y, GDI_GetPixel(s, from->x + x - rect->left, from->y + y - rect->top));
  return 1;
}

// The memory comes from the brush object itself, and the marker in its first word lets a test see
// that the pointer it gets back is this realisation.
BOOL FakeRealize(BRUSHOBJ* brush, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ*, ULONG hatch) {
  ++g_fake.realizeCalls;
  g_fake.lastHatch = hatch;
  g_fake.lastPattern = pattern;
  auto* r = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(brush, 16));
  r[0] = 0xB0B0;
  return 1;
}

BOOL FakeStroke(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS* la, MIX) {
  // Recorded ahead of the refusals, so a refused call is counted as well as the one that succeeds.
  g_fake.strokeFlags.push_back(path->fl);
  if (g_fake.refuseBeziers && (path->fl & PO_BEZIERS)) return 0;
  // The width is a union, a float for geometric lines and an integer for cosmetic ones, hence the
  // flag is tested before e is read. Returning 0 tells the engine to break the call up further.
  if (g_fake.refuseWide && (la->fl & LA_GEOMETRIC) && la->elWidth.e > 1) return 0;
  return 1;
}

BOOL FakeFill(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG options) {
  g_fake.fillOptions.push_back(options);
  return 1;
}

// The driver table has one pointer type for entry points of differing signatures. Each must be
// cast back to its own type before it is called, so an index in the table has to be paired with a
// function of the matching signature.
template <typename F>
void (*Fn(F f))() {
  return reinterpret_cast<void (*)()>(f);
}

struct DeviceFixture : ::testing::Test {
  DRVFN table[4] = {{INDEX_DrvCopyBits, Fn(&FakeCopyBits)},
                    {INDEX_DrvRealizeBrush, Fn(&FakeRealize)},
                    {INDEX_DrvStrokePath, Fn(&FakeStroke)},
                    {INDEX_DrvFillPath, Fn(&FakeFill)}};
  HDEV dev = nullptr;
  HSURF surf = nullptr;
  SURFOBJ* so = nullptr;
  void SetUp() override {
    g_fake = FakeDriver{};
    g_fake.shadow = EngLockSurface(EngCreateBitmap(SIZEL{40, 30}, 0, BMF_24BPP, 0, nullptr));
    DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT5, 4, table};
    dev = GDI_CreateDevice(&ded);
    surf = EngCreateDeviceSurface(nullptr, SIZEL{40, 30}, BMF_24BPP);
    // Bit-block transfers and stretches are not among the hooks, which leaves the engine to do
    // them itself and reach the device through the copy hook.
    EngAssociateSurface(surf, dev, HOOK_COPYBITS | HOOK_STROKEPATH | HOOK_FILLPATH);
    so = EngLockSurface(surf);
  }
  // The device surface goes before the device it is associated with. The raster operation test
  // also calls this between its cases, followed by SetUp.
  void TearDown() override {
    EngDeleteSurface(surf);
    EngDeleteSurface(g_fake.shadow->hsurf);
    GDI_DeleteDevice(dev);
  }
};

// ---- reference raster operations ------------------------------------------------

// Evaluates a reverse-Polish raster-operation string (operands D, S, P;
// operators a and, o or, x xor, n not) bitwise.
ULONG EvalRpn(const std::string& rpn, ULONG d, ULONG s, ULONG p) {
  // Operands are whole 32-bit words, so n also sets bits above the colour and the caller masks the
  // result. PSDPxax leaves P ^ (S & (D ^ P)), which is D where S is 1 and P where S is 0. An
  // operator needs its operands on the stack already; a malformed string is undefined behaviour.
  std::vector<ULONG> st;
  for (char c : rpn) {
    switch (c) {
      case 'D': st.push_back(d); break;
      case 'S': st.push_back(s); break;
      case 'P': st.push_back(p); break;
      case 'n': st.back() = ~st.back(); break;
      default: {
        const ULONG b = st.back();
        st.pop_back();
        const ULONG a = st.back();
        st.back() = c == 'a' ? (a & b) : c == 'o' ? (a | b) : (a ^ b);
      }
    }
  }
  return st.back();
}

// The generator's output is fixed by the standard, so a seed gives the same values on each run.
// The caller deletes the surface through its hsurf.
SURFOBJ* RandomBitmap(LONG w, LONG h, ULONG format, unsigned seed) {
  SURFOBJ* s = EngLockSurface(EngCreateBitmap(SIZEL{w, h}, 0, format, 0, nullptr));
  std::mt19937 rng(seed);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) GDI_SetPixel(s, x, y, rng());
  return s;
}

TEST_F(DeviceFixture, RopFourOnDeviceSurfaceMatchesTheReferenceEvaluator) {
  struct Case {
    ROP4 rop4;
    const char* fore;  // where the mask is 1 (or no mask)
    const char* back;  // where the mask is 0
    bool withMask;
  };
  // The low byte is the foreground operation and the high byte the background one. A byte is the
  // operation's own result for P = 0xF0, S = 0xCC, D = 0xAA: in PSDPxax, D ^ P is 0x5A, and with S
  // 0x48, xor P 0xB8.
  const Case cases[] = {{0xB8B8, "PSDPxax", "PSDPxax", false},
                        {0x5A5A, "DPx", "DPx", false},
                        {0x6666, "DSx", "DSx", false},
                        {0xAACC, "S", "D", true},
                        {0xB8CC, "S", "PSDPxax", true}};
  for (const Case& c : cases) {
    SURFOBJ* init = RandomBitmap(40, 30, BMF_24BPP, 1);
    // The shadow is drawn over, so init keeps the old destination for the evaluator's D.
    for (LONG y = 0; y < 30; ++y)
      for (LONG x = 0; x < 40; ++x) GDI_SetPixel(g_fake.shadow, x, y, GDI_GetPixel(init, x, y));
    SURFOBJ* src = RandomBitmap(25, 20, BMF_24BPP, 2);
    SURFOBJ* pattern = RandomBitmap(8, 8, BMF_24BPP, 3);
    SURFOBJ* mask = RandomBitmap(25, 20, BMF_1BPP, 4);
    BRUSHOBJ* brush = GDI_CreatePatternBrush(pattern, nullptr, so);
    // The two rectangles share columns 15 to 19 of rows 10 and 11. Under an xor operation a pixel
    // drawn once per rectangle would return to its old value there and fail the comparison.
    const RECTL clipRects[2] = {{0, 0, 20, 12}, {15, 10, 38, 27}};
    CLIPOBJ* clip = EngCreateClip();
    GDI_ClipSetRects(clip, clipRects, 2);
    RECTL target{5, 4, 30, 24};
    POINTL from{0, 0}, maskAt{0, 0}, origin{3, 1};
    ASSERT_TRUE(EngBitBlt(so, src, c.withMask ? mask : nullptr, clip, nullptr, &target, &from, &maskAt,
                          brush, &origin, c.rop4));
    EXPECT_EQ(g_fake.copyBitsCalls, 2) << "read back, then written back";
    for (LONG y = 0; y < 30; ++y)
      for (LONG x = 0; x < 40; ++x) {
        const ULONG d = GDI_GetPixel(init, x, y);
        ULONG want = d;
        if (x >= target.left && x < target.right && y >= target.top && y < target.bottom &&
            GDI_ClipContains(clip, x, y)) {
          const ULONG s = GDI_GetPixel(src, x - target.left, y - target.top);
          // The pattern is anchored at the brush origin (3, 1), not at the target: column 5 takes
          // pattern column 2, and column 11 wraps to 0. Adding 8 keeps the index in range for
          // pixels left of or above the origin.
          const ULONG p = GDI_GetPixel(pattern, ((x - 3) % 8 + 8) % 8, ((y - 1) % 8 + 8) % 8);
          const bool m = !c.withMask || GDI_GetPixel(mask, x - target.left, y - target.top) != 0;
          want = EvalRpn(m ? c.fore : c.back, d, s, p) & 0xFFFFFF;
        }
        // The whole surface is compared, so a write outside the target or the clip shows up too.
        ASSERT_EQ(GDI_GetPixel(g_fake.shadow, x, y), want) << std::hex << c.rop4 << " at " << std::dec << x << "," << y;
      }
    GDI_DeleteBrush(brush);
    EngDeleteClip(clip);
    for (SURFOBJ* s : {init, src, pattern, mask}) EngDeleteSurface(s->hsurf);
    // A fresh device for the next case; the last one is the fixture's to end.
    TearDown();
    // Also zeroes copyBitsCalls, on which the expected count of 2 depends.
    SetUp();
  }
}

TEST_F(DeviceFixture, StretchMirrorsAndScalesByNearestPixel) {
  SURFOBJ* src = RandomBitmap(4, 2, BMF_24BPP, 9);
  RECTL target{0, 0, 8, 4};
  RECTL source{4, 0, 0, 2};  // mirrored horizontally
  ASSERT_TRUE(EngStretchBltROP(so, src, nullptr, nullptr, nullptr, nullptr, nullptr, &target, &source,
                               nullptr, COLORONCOLOR, nullptr, 0xCCCC));
  // Each source pixel covers a 2 by 2 block, counted from the right: columns 0 and 1 read source
  // column 3, columns 6 and 7 read column 0.
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 8; ++x)
      ASSERT_EQ(GDI_GetPixel(g_fake.shadow, x, y), GDI_GetPixel(src, 3 - x / 2, y / 2)) << x << "," << y;
  EngDeleteSurface(src->hsurf);
}

TEST_F(DeviceFixture, BrushIsRealizedOncePerBrush) {
  BRUSHOBJ* hatch = GDI_CreateHatchBrush(HS_CROSS, 0x0000FF, so);
  void* first = BRUSHOBJ_pvGetRbrush(hatch);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(hatch), first);
  EXPECT_EQ(static_cast<ULONG*>(first)[0], 0xB0B0u);
  EXPECT_EQ(g_fake.realizeCalls, 1);
  EXPECT_EQ(g_fake.lastHatch, HS_CROSS);
  ASSERT_NE(g_fake.lastPattern, nullptr);
  // The driver receives the hatch as a one-bit pattern along with its index.
  EXPECT_EQ(g_fake.lastPattern->iBitmapFormat, BMF_1BPP);
  // The hatch's lines in its colour, the rest white.
  EXPECT_EQ(GDI_BrushPixel(hatch, nullptr, 4, 4), 0x0000FFu);
  EXPECT_EQ(GDI_BrushPixel(hatch, nullptr, 0, 0), 0xFFFFFFu);
  SURFOBJ* pat = RandomBitmap(8, 8, BMF_8BPP, 5);
  BRUSHOBJ* other = GDI_CreatePatternBrush(pat, nullptr, so);
  BRUSHOBJ_pvGetRbrush(other);
  BRUSHOBJ_pvGetRbrush(other);
  // One realisation for the hatch and one for this pattern; the second request for each reuses the
  // first.
  EXPECT_EQ(g_fake.realizeCalls, 2);
  EXPECT_EQ(GDI_BrushRealizations(other), 1u);
  // A pattern brush has no hatch index, and the driver sees all bits set instead.
  EXPECT_EQ(g_fake.lastHatch, 0xFFFFFFFFu);
  BRUSHOBJ* solid = GDI_CreateSolidBrush(7);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid), nullptr);  // no target to realise for
  for (BRUSHOBJ* b : {hatch, other, solid}) GDI_DeleteBrush(b);
  EngDeleteSurface(pat->hsurf);
}

TEST_F(DeviceFixture, RefusedStrokesAreFlattenedThenWidenedIntoFills) {
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{0, 0});
  // Path coordinates are 28.4 fixed point, so 160 is 10 pixels and the curve ends at (20, 10).
  const POINTFIX curve[3] = {{160, 0}, {160, 160}, {320, 160}};
  PATHOBJ_bPolyBezierTo(path, curve, 3);
  LINEATTRS cosmetic{};
  cosmetic.elWidth.l = 1;
  BRUSHOBJ* brush = GDI_CreateSolidBrush(0);
  ASSERT_TRUE(GDI_StrokePath(so, path, nullptr, nullptr, brush, nullptr, &cosmetic, R2_COPYPEN));
  // The curve is refused, then its flattened form is accepted; a cosmetic line needs no widening.
  ASSERT_EQ(g_fake.strokeFlags.size(), 2u);
  EXPECT_NE(g_fake.strokeFlags[0] & PO_BEZIERS, 0u);
  EXPECT_EQ(g_fake.strokeFlags[1] & PO_BEZIERS, 0u);
  EXPECT_TRUE(g_fake.fillOptions.empty());

  LINEATTRS wide{};
  wide.fl = LA_GEOMETRIC;
  wide.elWidth.e = 6.0f;
  XFORMOBJ* identity = GDI_CreateXform(XFORML{1, 0, 0, 1, 0, 0});
  g_fake.strokeFlags.clear();
  ASSERT_TRUE(GDI_StrokePath(so, path, nullptr, identity, brush, nullptr, &wide, R2_COPYPEN));
  // Two refusals this time, the curve and then the flat line of width 6, before the outline is
  // filled. The first of them shows that the earlier stroke left the curve in the path.
  EXPECT_EQ(g_fake.strokeFlags.size(), 2u);
  ASSERT_EQ(g_fake.fillOptions.size(), 1u);
  // A widened outline can overlap itself, and alternate filling would leave holes there.
  EXPECT_EQ(g_fake.fillOptions[0], FP_WINDINGMODE);
  GDI_DeleteXform(identity);
  GDI_DeleteBrush(brush);
  EngDeletePath(path);
}

TEST(GdiBitmapBlt, SourceThroughTableTranslationOnABitmap) {
  SURFOBJ* dst = EngLockSurface(EngCreateBitmap(SIZEL{8, 8}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* src = RandomBitmap(8, 8, BMF_1BPP, 11);
  // A 0 bit becomes the first entry and a 1 bit the second.
  const ULONG table[2] = {0x112233, 0x445566};
  XLATEOBJ* x = GDI_CreateXlate(table, 2);
  RECTL r{0, 0, 8, 8};
  POINTL p{0, 0};
  ASSERT_TRUE(EngCopyBits(dst, src, nullptr, x, &r, &p));
  for (LONG y = 0; y < 8; ++y)
    for (LONG xx = 0; xx < 8; ++xx) ASSERT_EQ(GDI_GetPixel(dst, xx, y), table[GDI_GetPixel(src, xx, y)]);
  // A ROP that needs a source fails without one.
  EXPECT_FALSE(EngBitBlt(dst, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xCCCC));
  GDI_DeleteXlate(x);
  EngDeleteSurface(dst->hsurf);
  EngDeleteSurface(src->hsurf);
}

}  // namespace
