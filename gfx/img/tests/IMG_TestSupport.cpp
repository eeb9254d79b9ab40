/*
 * Builds a driver device around the fixture's own PDEV, lets a test draw on its surface and hands
 * back the commands the page store recorded. A drawing runs between BeginPage and EndPage, which
 * reads the stored page back and parses it with ReadStoredCommands. Bitmaps, clips, colour
 * translations and brushes made through the helpers are listed in the fixture and deleted in
 * TearDown, so tests do not free them.
 */
#include "gfx/img/tests/IMG_TestSupport.h"

#include <cstring>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Convert.h"
#include "gfx/ddi/DDI_Entry.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_Later.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/pdev/PDEV_Heap.h"
#include "platform/globalmem/GlobalMem.h"

// A derived fixture has to call this before touching store_ or colour(), which are null until it
// has run. A fatal assertion here keeps the test body from running.
void ImgFixture::SetUp() {
  CmdFixture::SetUp();
  ASSERT_EQ(0, rlb_Setup(&pdev_));
  ctx()->output = 0;
  ctx()->mode = 1;
  // A page of a started document, open for drawing.
  pdev_.doc.state = kDocPageFull;
  // Colour documents with no adaptive correction: the colour matching
  // converts nothing unless a test asks for it.
  settings_.Set(kCmxIdColourMode, 0);
  settings_.Set(kCmxIdCorrectionMode, 0);
  pdev_.drawState = drw_CreateDrawState(&pdev_);
  ASSERT_NE(nullptr, pdev_.drawState);
  // The clip tracker remembers clip paths on the PDEV's heap.
  pdev_.heap = pdh_Create(0);
  ASSERT_NE(nullptr, pdev_.heap);
  // GPTR zeroes the block, so no image step is set until a test sets one.
  pdev_.colorState = static_cast<CMXSTATE*>(GlobalAlloc(GPTR, sizeof(CMXSTATE)));
  uint32_t* cell = nullptr;
  ASSERT_EQ(0, cmx_CreateGreyCell(&cell));
  pdev_.greyCell = cell;
  ASSERT_EQ(0, pst_Create(&store_, nullptr));
  pdev_.pageStore = store_;
  DRVENABLEDATA data{DDI_DRIVER_VERSION_NT5, kDriverFunctionCount, const_cast<DRVFN*>(kDriverFunctions)};
  device_ = GDI_CreateDevice(&data);
  ASSERT_NE(nullptr, device_);
  GDI_SetDevicePdev(device_, &pdev_);
  surface_ = EngCreateDeviceSurface(nullptr, SIZEL{kPage, kPage}, BMF_24BPP);
  // The hook flags name the drawing calls the engine hands to the driver for this surface.
  ASSERT_TRUE(EngAssociateSurface(surface_, device_,
                                  HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_COPYBITS | HOOK_STRETCHBLTROP));
  target_ = EngLockSurface(surface_);
  qrd_.reset();
}

void ImgFixture::TearDown() {
  // Only a test that began a page has a store to end.
  if (storeOpen_) {
    EXPECT_EQ(0, pst_EndStore(ctx()));
  }
  for (BRUSHOBJ* b : brushes_) GDI_DeleteBrush(b);
  for (CLIPOBJ* c : clips_) EngDeleteClip(c);
  for (XLATEOBJ* x : xlates_) GDI_DeleteXlate(x);
  for (HSURF s : bitmaps_) EngDeleteSurface(s);
  EngDeleteSurface(surface_);
  GDI_DeleteDevice(device_);
  pst_Destroy(&store_);
  // The PDEV holds its own copy of the store pointer, which has to be cleared separately.
  pdev_.pageStore = nullptr;
  uint32_t* cell = static_cast<uint32_t*>(pdev_.greyCell);
  cmx_FreeGreyCell(&cell);
  pdev_.greyCell = nullptr;
  GlobalFree(pdev_.colorState);
  pdev_.colorState = nullptr;
  drw_FreeDrawState(pdev_.drawState);
  pdev_.drawState = nullptr;
  // Has to come before the heap is destroyed, as the clip tracker keeps its paths there.
  drw_ResetPageState(&pdev_);
  pdh_Destroy(pdev_.heap);
  pdev_.heap = nullptr;
  ctx()->bufferFill = 0;
  ctx()->mode = 1;
  CmdFixture::TearDown();
}

// Changes the one bit and leaves the other image steps as they are.
void ImgFixture::DeferImages(bool on) {
  if (on) colour()->imageSteps |= kCmxStepDeferred;
  else colour()->imageSteps &= static_cast<uint16_t>(~kCmxStepDeferred);
}

SURFOBJ* ImgFixture::Bitmap(LONG w, LONG h, ULONG format, bool topDown) {
  HSURF s = EngCreateBitmap(SIZEL{w, h}, 0, format, topDown ? BMF_TOPDOWN : 0, nullptr);
  // A fatal assertion cannot be used in a function that returns a value, so a failure is recorded
  // and the helper goes on.
  EXPECT_NE(nullptr, s);
  bitmaps_.push_back(s);
  return EngLockSurface(s);
}

// Takes over the object: pass each one once, since every entry in the list is deleted at the end.
XLATEOBJ* ImgFixture::Xlate(XLATEOBJ* x) {
  xlates_.push_back(x);
  return x;
}

XLATEOBJ* ImgFixture::Table(const std::vector<ULONG>& table) {
  return Xlate(GDI_CreateXlate(table.data(), static_cast<ULONG>(table.size())));
}

CLIPOBJ* ImgFixture::Clip(const std::vector<RECTL>& rects) {
  CLIPOBJ* c = EngCreateClip();
  EXPECT_TRUE(GDI_ClipSetRects(c, rects.data(), static_cast<ULONG>(rects.size())));
  clips_.push_back(c);
  return c;
}

BRUSHOBJ* ImgFixture::Brush(BRUSHOBJ* b) {
  brushes_.push_back(b);
  return b;
}

// The fixed seed repeats the same pixels on every run. A modulo bounds the values, so 16 gives 0
// to 15; 0 leaves them unbounded.
void ImgFixture::FillRandom(SURFOBJ* s, unsigned seed, ULONG modulo) {
  std::mt19937 rng(seed);
  for (LONG y = 0; y < s->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < s->sizlBitmap.cx; ++x) GDI_SetPixel(s, x, y, modulo != 0 ? rng() % modulo : rng());
}

BOOL ImgFixture::BitBlt(SURFOBJ* source, RECTL dest, POINTL from, ROP4 rop, XLATEOBJ* xlate, CLIPOBJ* clip,
                        BRUSHOBJ* brush, SURFOBJ* mask, POINTL* maskPoint) {
  POINTL origin{0, 0};
  return GDI_BitBlt(target_, source, mask, clip, xlate, &dest, &from, maskPoint, brush, &origin, rop);
}

void ImgFixture::BeginPage() {
  // The store is begun once per test, and later pages join it as numbers 1, 2 and so on. The flag
  // is set only after success, so TearDown never ends a store that failed to begin.
  if (!storeOpen_) {
    ASSERT_EQ(0, pst_BeginStore(ctx(), 1, 116, 1));
    storeOpen_ = true;
  }
  ASSERT_EQ(0, pst_BeginPage(ctx(), ++page_));
  drw_ResetPageState(&pdev_);
}

std::vector<StoredCommand> ImgFixture::EndPage() {
  EXPECT_EQ(0, pst_EndPage(ctx()));
  EXPECT_EQ(0, pst_OpenStoredPage(ctx(), page_));
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  // Signed, so that a negative result ends the loop just as 0 does.
  int64_t n;
  while ((n = pst_ReadStoredBytes(ctx(), sizeof buffer, buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::string error;
  std::vector<StoredCommand> commands = ReadStoredCommands(bytes, &error);
  EXPECT_EQ("", error);
  return commands;
}

// The result points into the caller's vector, so keep that alive while using it; do not pass a
// temporary. With no match it is a static empty image, which lets the test go on after the
// recorded failure; with several it is the last.
const StoredImage& ImgFixture::Only(const std::vector<StoredCommand>& commands, const char* op) {
  static const StoredImage none;
  const StoredImage* found = nullptr;
  int count = 0;
  for (const StoredCommand& c : commands)
    if (c.op == op) {
      found = &c.image;
      ++count;
    }
  EXPECT_EQ(1, count) << op;
  return found != nullptr ? *found : none;
}
