// Engine bitmaps in every format and row order, colour translations,
// transforms, glyph sets and job output.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>

#include <cstring>
#include <random>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/gdi/GdiEngine.h"
#include "platform/resmod/ResModule.h"
#include "platform/spooler/SpoolerJob.h"

namespace {

TEST(GdiSurface, EveryFormatAndRowOrderReadsBackWhatWasWritten) {
  struct Case {
    ULONG format;
    FLONG flags;
  };
  const Case cases[] = {{BMF_1BPP, 0}, {BMF_1BPP, BMF_TOPDOWN}, {BMF_4BPP, 0}, {BMF_8BPP, BMF_TOPDOWN},
                        {BMF_16BPP, 0}, {BMF_24BPP, 0}, {BMF_24BPP, BMF_TOPDOWN}, {BMF_32BPP, 0}};
  // A fixed seed makes a failing pixel come up again on the next run.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    // With 13 pixels a row ends inside a byte at 1 and 4 bits, and needs padding to four bytes in
    // every format but 32-bit: at 24 bits, 39 bytes become 40.
    HBITMAP_ENG bm = EngCreateBitmap(SIZEL{13, 5}, 0, c.format, c.flags, nullptr);
    ASSERT_NE(bm, nullptr);
    SURFOBJ* so = EngLockSurface(bm);
    EXPECT_EQ(so->iType, STYPE_BITMAP);
    // 32 bits are treated apart because shifting a 32-bit one by 32 is undefined. For the others
    // the mask keeps the random value within the pixel: 4 bits give 0xF.
    const ULONG mask = GDI_BitsPerPixel(c.format) == 32 ? 0xFFFFFFFFu : (1u << GDI_BitsPerPixel(c.format)) - 1;
    std::vector<ULONG> want(13 * 5);
    // All pixels are written before any is read, so a write that spills into a neighbour or
    // another row is caught.
    for (LONG y = 0; y < 5; ++y)
      for (LONG x = 0; x < 13; ++x) GDI_SetPixel(so, x, y, want[y * 13 + x] = rng() & mask);
    for (LONG y = 0; y < 5; ++y)
      for (LONG x = 0; x < 13; ++x) ASSERT_EQ(GDI_GetPixel(so, x, y), want[y * 13 + x]) << c.format;
    // In bottom-up bitmaps the top row lies last in memory, so stepping down one row means going
    // back: the row step is negative.
    EXPECT_EQ(so->lDelta < 0, (c.flags & BMF_TOPDOWN) == 0);
    EXPECT_EQ(so->lDelta % 4, 0);
    EngUnlockSurface(so);
    EngDeleteSurface(bm);
  }
}

TEST(GdiSurface, BottomUpOneBitRowsLieInReverseMemoryOrder) {
  HBITMAP_ENG bm = EngCreateBitmap(SIZEL{9, 3}, 0, BMF_1BPP, 0, nullptr);
  SURFOBJ* so = EngLockSurface(bm);
  // Nine pixels at one bit take two bytes, padded to four; the sign marks the bottom-up order.
  ASSERT_EQ(so->lDelta, -4);
  GDI_SetPixel(so, 0, 0, 1);  // top row, first pixel
  GDI_SetPixel(so, 8, 2, 1);  // bottom row, ninth pixel
  const auto* bits = static_cast<const uint8_t*>(so->pvBits);
  // The bottom row is first in memory; bits run from the most significant.
  EXPECT_EQ(bits[0], 0x00);
  // The bottom row takes bytes 0 to 3, the middle one 4 to 7 and the top one 8 to 11. Pixel 8 is
  // the first bit of its row's second byte, hence 0x80 here, and pixel 0 of the top row gives 0x80
  // at byte 8.
  EXPECT_EQ(bits[1], 0x80);
  EXPECT_EQ(bits[8], 0x80);
  // pvScan0 points at the top row, two rows of four bytes into the memory, so row y is found at
  // pvScan0 + y * lDelta.
  EXPECT_EQ(so->pvScan0, so->pvBits == nullptr ? nullptr : static_cast<uint8_t*>(so->pvBits) + 8);
  EXPECT_EQ(GDI_GetPixel(so, 0, 0), 1u);
  EXPECT_EQ(GDI_GetPixel(so, 8, 2), 1u);
  EXPECT_EQ(GDI_GetPixel(so, 1, 0), 0u);
  // Reading beyond the width gives 0 and does not reach into the padding or the next row.
  EXPECT_EQ(GDI_GetPixel(so, 99, 0), 0u);
  RECTL r{0, 0, 9, 3};
  ASSERT_TRUE(EngEraseSurface(so, &r, 1));
  EXPECT_EQ(bits[0], 0xFF);
  EngDeleteSurface(bm);
  // The caller's rows: narrower than the pixels is refused.
  uint8_t mine[8];
  EXPECT_EQ(EngCreateBitmap(SIZEL{9, 3}, 1, BMF_1BPP, 0, mine), nullptr);
}

TEST(GdiSurface, DeviceSurfacesHaveNoBitsAndKeepTheirHooks) {
  int token = 0;
  HSURF s = EngCreateDeviceSurface(&token, SIZEL{100, 50}, BMF_24BPP);
  // One entry without a function is enough here: the test looks at the hooks stored on the surface
  // and draws nothing through the driver.
  DRVFN none[1] = {{INDEX_DrvCopyBits, nullptr}};
  DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT5, 1, none};
  HDEV dev = GDI_CreateDevice(&ded);
  ASSERT_TRUE(EngAssociateSurface(s, dev, HOOK_BITBLT | HOOK_COPYBITS));
  SURFOBJ* so = EngLockSurface(s);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(so->pvBits, nullptr);
  // The driver's own handle must come back untouched, so the address of a local serves as a value
  // that can be recognised.
  EXPECT_EQ(so->dhsurf, &token);
  EXPECT_EQ(GDI_SurfaceHooks(so), HOOK_BITBLT | HOOK_COPYBITS);
  RECTL r{0, 0, 1, 1};
  // There are no bits for the engine to fill, so erasing fails instead of writing through the null
  // pointer.
  EXPECT_FALSE(EngEraseSurface(so, &r, 0));
  EngDeleteSurface(s);
  GDI_DeleteDevice(dev);
}

TEST(GdiXlate, TrivialAndTable) {
  XLATEOBJ* trivial = GDI_CreateXlate(nullptr, 0);
  EXPECT_EQ(XLATEOBJ_iXlate(trivial, 0x123456), 0x123456u);
  const ULONG table[2] = {0xFFFFFF, 0x0000FF};
  XLATEOBJ* x = GDI_CreateXlate(table, 2);
  EXPECT_EQ(x->flXlate & XO_TABLE, XO_TABLE);
  EXPECT_EQ(XLATEOBJ_iXlate(x, 1), 0x0000FFu);
  // The table has entries 0 and 1, so index 2 lies past its end and gives 0.
  EXPECT_EQ(XLATEOBJ_iXlate(x, 2), 0u);
  // A null translation passes the colour through, just as the trivial one does.
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 5), 5u);
  GDI_DeleteXlate(x);
  GDI_DeleteXlate(trivial);
}

// Bit-field sources: channels widened by repeating their bits, so full
// scale stays full scale; bits outside the masks dropped.
TEST(GdiXlate, BitFieldsBecomeDeviceColours) {
  // For 0x8410 the red bits 10000 repeat into 10000100, or 0x84, and the six green bits 100000
  // into 10000010, or 0x82, giving 0x848284. The last case has a channel wider than eight bits:
  // 0xABC keeps its upper part 0xAB, and the channels with empty masks give 0.
  const struct {
    FLONG r, g, b;
    ULONG pixel, colour;
  } cases[] = {
      {0xF800, 0x07E0, 0x001F, 0xF800, 0xFF0000},     {0xF800, 0x07E0, 0x001F, 0x07E0, 0x00FF00},
      {0xF800, 0x07E0, 0x001F, 0x8410, 0x848284},     {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0xFFFFFF},
      {0xFF0000, 0xFF00, 0xFF, 0x80112233, 0x112233}, {0xFF, 0xFF00, 0xFF0000, 0x332211, 0x112233},
      {0xFFF00000, 0, 0, 0xABC00000, 0xAB0000},
  };
  for (const auto& k : cases) {
    XLATEOBJ* x = GDI_CreateBitfieldXlate(k.r, k.g, k.b);
    // With neither flag set, a caller cannot skip the translation or look for a table, and has to
    // ask for each colour.
    EXPECT_EQ(0u, x->flXlate & (XO_TRIVIAL | XO_TABLE));
    EXPECT_EQ(k.colour, XLATEOBJ_iXlate(x, k.pixel)) << std::hex << k.pixel;
    GDI_DeleteXlate(x);
  }
}

TEST(GdiXform, KindsAndPointMapping) {
  struct Case {
    XFORML m;
    ULONG kind;
  };
  // The matrices rise from nothing to a plain shift, to scaling, to a quarter turn with a shift,
  // and each must be reported as its own kind.
  const Case cases[] = {{{1, 0, 0, 1, 0, 0}, GX_IDENTITY},
                        {{1, 0, 0, 1, 5, -3}, GX_OFFSET},
                        {{2, 0, 0, 3, 0, 0}, GX_SCALE},
                        {{0, 1, -1, 0, 10, 0}, GX_GENERAL}};
  for (const Case& c : cases) {
    XFORMOBJ* x = GDI_CreateXform(c.m);
    XFORML got{};
    EXPECT_EQ(XFORMOBJ_iGetXform(x, &got), c.kind);
    EXPECT_EQ(got.eDx, c.m.eDx);
    POINTL in[2] = {{3, 4}, {-7, 11}}, out[2], back[2];
    ASSERT_TRUE(XFORMOBJ_bApplyXform(x, XF_LTOL, 2, in, out));
    // The last matrix takes (3, 4) to x = -4 + 10 = 6 and y = 3.
    EXPECT_EQ(out[0].x, static_cast<LONG>(std::lround(3 * c.m.eM11 + 4 * c.m.eM21 + c.m.eDx)));
    EXPECT_EQ(out[0].y, static_cast<LONG>(std::lround(3 * c.m.eM12 + 4 * c.m.eM22 + c.m.eDy)));
    // The matrices and points are whole numbers, so the forward step loses nothing to rounding and
    // the inverse must return the exact input.
    ASSERT_TRUE(XFORMOBJ_bApplyXform(x, XF_INV_LTOL, 2, out, back));
    EXPECT_EQ(back[1].x, -7);
    EXPECT_EQ(back[1].y, 11);
    POINTFIX fx[2];
    ASSERT_TRUE(XFORMOBJ_bApplyXform(x, XF_LTOFX, 2, in, fx));
    // The fixed-point form counts sixteenths of a pixel, so an x of 6 becomes 96.
    EXPECT_EQ(fx[0].x, out[0].x * 16);
    EXPECT_FALSE(XFORMOBJ_bApplyXform(x, 9, 2, in, out));
    GDI_DeleteXform(x);
  }
  // A matrix of zeros sends every point to one place and has no inverse, so mapping back must
  // fail.
  XFORMOBJ* singular = GDI_CreateXform(XFORML{0, 0, 0, 0, 0, 0});
  POINTL p{1, 1}, q{};
  EXPECT_FALSE(XFORMOBJ_bApplyXform(singular, XF_INV_LTOL, 1, &p, &q));
  GDI_DeleteXform(singular);
}

TEST(GdiGlyphSet, RunsMapEveryCharacterBackToItsByte) {
  for (int cp : {1252, 932}) {
    // Covers the bytes from 32 up to 255. In 932 some of these are lead bytes that mean nothing
    // alone, so that set has gaps where 1252 has characters.
    FD_GLYPHSET* set = EngComputeGlyphSet(cp, 32, 224);
    ASSERT_NE(set, nullptr) << cp;
    ULONG total = 0;
    for (ULONG r = 0; r < set->cRuns; ++r) {
      const WCRUN& run = set->awcrun[r];
      if (r > 0) {
        // Each run must begin after the last character of the one before, so the runs are sorted
        // and do not overlap.
        EXPECT_GT(run.wcLow, set->awcrun[r - 1].wcLow + set->awcrun[r - 1].cGlyphs - 1);
      }
      for (uint16_t k = 0; k < run.cGlyphs; ++k) {
        // The glyph handle is the byte itself. Converting it back through the code page must give
        // the character at the same position in the run.
        const char byte = static_cast<char>(run.phg[k]);
        char16_t wc = 0;
        ASSERT_EQ(MultiByteToWideChar(static_cast<UINT>(cp), 0, &byte, 1, &wc, 1), 1);
        EXPECT_EQ(wc, run.wcLow + k);
      }
      total += run.cGlyphs;
    }
    EXPECT_EQ(total, set->cGlyphsSupported);
    // The printable ASCII characters alone are 95, so an almost empty set cannot pass.
    EXPECT_GT(total, 90u);
    EngFreeMem(set);
  }
  EXPECT_EQ(EngComputeGlyphSet(1, 0, 10), nullptr);
  // 250 + 10 runs past byte 255, so the range is refused as a whole and not cut short.
  EXPECT_EQ(EngComputeGlyphSet(1252, 250, 10), nullptr);
}

TEST(GdiOutput, EngWritePrinterReachesTheAttachedJob) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default would end the test
  // process. Ignored, it lets the later write return an error that can be checked.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const uint32_t printer = 0x7123;
  ASSERT_TRUE(SPL_AttachJob(printer, fds[1]));
  DWORD written = 0;
  ASSERT_TRUE(EngWritePrinter(printer, "job bytes", 9, &written));
  EXPECT_EQ(written, 9u);
  char got[16] = {};
  ASSERT_EQ(read(fds[0], got, sizeof got), 9);
  // The buffer starts zeroed and is longer than the nine bytes, so what was read ends in a null.
  EXPECT_STREQ(got, "job bytes");
  close(fds[0]);
  // A reader gone: the write fails and says so.
  EXPECT_FALSE(EngWritePrinter(printer, "x", 1, &written));
  close(fds[1]);
  EXPECT_TRUE(SPL_DetachJob(printer));
  // Once detached, the number no longer leads to a job.
  EXPECT_FALSE(EngWritePrinter(printer, "x", 1, &written));
}

// A resource module of typed data, kept for the process: registrations are
// made on its address.
const RSM_Module* TypedDataModule() {
  // Built on the first call and shared by the tests below. If building fails the pointer is null,
  // which they check before use.
  static RSM_Module* module = [] {
    RSM_Contents contents;
    // The entries give 260 or 261 first and 6 second, while EngFindResource takes 6 first after
    // the module.
    contents.data = {{260, 6, {7, 8, 9, 10}}, {261, 6, {1}}};
    std::vector<uint8_t> bytes;
    return RSM_BuildModule(contents, &bytes) ? RSM_LoadBytes(bytes.data(), bytes.size()) : nullptr;
  }();
  return module;
}

TEST(GdiResources, AResourceModuleAnswersFromItsTypedData) {
  const RSM_Module* module = TypedDataModule();
  ASSERT_NE(module, nullptr);
  ULONG size = 0;
  auto* p = static_cast<const uint8_t*>(EngFindResource(module, 6, 260, &size));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(p[3], 10);
  EXPECT_EQ(EngFindResource(module, 260, 6, &size), nullptr) << "name and type are not interchangeable";
  // A failed lookup also resets the size, so the 4 of the call before does not linger.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(EngFindResource(module, -1, 260, &size), nullptr);
  EXPECT_EQ(EngFindResource(nullptr, 6, 260, &size), nullptr);
}

TEST(GdiResources, ARegistrationAnswersInTheModulesPlace) {
  const RSM_Module* module = TypedDataModule();
  ASSERT_NE(module, nullptr);
  const uint8_t data[3] = {1, 2, 3};
  // Uses the same pair as the module's one-byte entry, so a size of 3 can only come from the
  // registration.
  ASSERT_TRUE(GDI_RegisterResource(module, 6, 261, data, 3));
  ULONG size = 0;
  auto* p = static_cast<const uint8_t*>(EngFindResource(module, 6, 261, &size));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(p[2], 3);
  EXPECT_EQ(EngFindResource(module, 7, 261, &size), nullptr);
  EXPECT_EQ(size, 0u);
  p = static_cast<const uint8_t*>(EngFindResource(module, 6, 260, &size));
  ASSERT_NE(p, nullptr) << "what is not registered still comes from the module";
  EXPECT_EQ(size, 4u);
  // The module outlives this test, so a registration left behind would still answer in later ones.
  // Removing it uncovers the one-byte entry again.
  GDI_ForgetResource(module, 6, 261);
  p = static_cast<const uint8_t*>(EngFindResource(module, 6, 261, &size));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 1u) << "forgotten: the module's own again";
}

}  // namespace
