// Loading and binding the raster library, the counted blocks, unload and
// the small arithmetic of the set-up.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "rast/qr/tests/QR_TestBlocks.h"

namespace {

// Checks how the raster library is loaded, bound and released, along with the arithmetic and block
// counting beneath it. Most set-up tests run against the recording library, whose call log shows
// whether initialise and finalise were reached; the last ones load the real library and compare
// job files. A recurring check is that liveBlocks returns to zero after rlb_Unload, also when
// set-up failed. The helper here asks with RTLD_NOLOAD, which finds a library only if it is
// already in the process, and closes the handle so that asking leaves no reference behind.
bool RlbLoaded(const char* path) {
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// Asking takes the reports, so a second question about the same step would find them gone.
bool RlbReported(const std::u16string& text) {
  for (const std::u16string& r : rlb_TakeReports())
    if (r.find(text) != std::u16string::npos) return true;
  return false;
}

TEST(RlbArithmetic, RoundMulDivRoundsOnTheFirstDecimal) {
  struct Case {
    // 21259.84 rounds up on its 8, 0.5 rounds up to 1 and 0.4 down to 0. A zero divisor answers 0
    // instead of dividing.
    int a, b, c, expected;
  } cases[] = {{9000, 600, 254, 21260}, {3048, 600, 254, 7200}, {1, 5, 10, 1}, {1, 4, 10, 0}, {7, 1, 0, 0}};
  for (const Case& k : cases) EXPECT_EQ(k.expected, rlb_RoundMulDiv(k.a, k.b, k.c)) << k.a << "*" << k.b << "/" << k.c;
  uint16_t rounded = 0;
  float real = 0;
  EXPECT_EQ(0, rlb_MulDivReal(9000, 600, 254, &rounded, &real));
  EXPECT_EQ(21260, rounded);
  EXPECT_FLOAT_EQ(21259.842f, real);
}

TEST(RlbArithmetic, LevelMasksAreOneBitInOneLane) {
  // Each lane is eight bits wide, and its bits 0 to 6 stand for levels -3 to 3. Bit 9 is bit 1 of
  // the second lane, hence -2. An empty mask, two bits set, or bit 7 of a lane gives 0.
  struct Case {
    uint32_t mask;
    int level;
  } cases[] = {{1u << 0, -3}, {1u << 3, 0}, {1u << 6, 3}, {1u << 9, -2}, {1u << 20, 1}, {1u << 22, 3}, {0, 0},
               {3, 0},        {1u << 7, 0}, {1u << 15, 0}, {1u << 23, 0}, {(1u << 1) | (1u << 9), 0}};
  for (const Case& k : cases) EXPECT_EQ(k.level, rlb_LevelOfMask(k.mask)) << std::hex << k.mask;
}

TEST(RlbArithmetic, LibraryNameCompletion) {
  // "?S" and "?s" both become "zd", while "?T" fails, leaves the name as it was and is the one
  // case that reports an error. A name without the mark passes unchanged.
  struct Case {
    const char16_t* in;
    const char16_t* out;
    int result;
  } cases[] = {{u"/d/libqr?S.so", u"/d/libqrzd.so", 0}, {u"/d/libqr?s.so", u"/d/libqrzd.so", 0},
               {u"/d/lib.so", u"/d/lib.so", 0},         {u"/d/x?T.so", u"/d/x?T.so", -1},
               {u"a?S", u"azd", 0},                     {u"/d/lib.so?S", u"/d/lib.so?S", 0}};
  for (const Case& k : cases) {
    // The name is completed in place, so each case works on its own copy.
    std::u16string s = k.in;
    rlb_TakeReports();
    EXPECT_EQ(k.result, rlb_CompleteLibraryName(s.data()));
    EXPECT_EQ(std::u16string(k.out), s);
    EXPECT_EQ(k.result != 0, RlbReported(u"QRDSDecmp.DLL Name missing Error!"));
  }
}

TEST(RlbArithmetic, CountedBlocks) {
  uint32_t count = 0;
  // A request for zero bytes gives null and is not counted; freeing null likewise leaves the count
  // alone. Otherwise the count would drift from the number of blocks in use.
  EXPECT_EQ(nullptr, CD_MALLOC(nullptr, &count, 0));
  EXPECT_EQ(0u, count);
  auto* p = static_cast<uint8_t*>(CD_MALLOC(nullptr, &count, 16));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, p[15]);
  EXPECT_EQ(1u, count);
  CD_FREE(nullptr, &count, nullptr);
  EXPECT_EQ(1u, count);
  CD_FREE(nullptr, &count, p);
  EXPECT_EQ(0u, count);
}

class RlbSetup : public CmdFixture {};

TEST_F(RlbSetup, BindsAllEntriesAndReleasesEverything) {
  ASSERT_EQ(0, rlb_Setup(&pdev_));
  ASSERT_NE(nullptr, ctx()->rlb->table);
  for (FARPROC f : ctx()->rlb->table->entry) EXPECT_NE(nullptr, f);
  EXPECT_NE(nullptr, ctx()->rlb->library);
  EXPECT_EQ(1u, qrd_.Calls("QR_Initialize").size());
  EXPECT_EQ(0, rlb_Unload(ctx()));
  // Unload clears the context's pointer, which is what lets the second call below return 0 without
  // finalising again.
  EXPECT_EQ(nullptr, ctx()->rlb);
  EXPECT_EQ(0u, ctx()->liveBlocks);
  EXPECT_EQ(1u, qrd_.Calls("QR_Finalize").size());
  EXPECT_FALSE(RlbReported(u"Memory Error"));
  // A second unload finds nothing to do.
  EXPECT_EQ(0, rlb_Unload(ctx()));
  EXPECT_EQ(1u, qrd_.Calls("QR_Finalize").size());
}

TEST_F(RlbSetup, ALibraryLackingOneExportIsNotBound) {
  fakeModel().strings[12] = u"libqrlack?s.so";
  // Without this check, a library left loaded earlier would make the test below for its absence
  // meaningless.
  ASSERT_FALSE(RlbLoaded(QRDOUBLE_LACKING_PATH));
  EXPECT_EQ(-1, rlb_Setup(&pdev_));
  EXPECT_TRUE(RlbReported(u"GetProcAddress Error"));
  // The failed set-up leaves rlb in place with a null table, so the caller still has to unload.
  EXPECT_EQ(nullptr, ctx()->rlb->table);
  EXPECT_FALSE(RlbLoaded(QRDOUBLE_LACKING_PATH)) << "nothing stays loaded";
  EXPECT_EQ(0, rlb_Unload(ctx()));
  EXPECT_EQ(0u, ctx()->liveBlocks);
  EXPECT_FALSE(RlbReported(u"Memory Error"));
  EXPECT_EQ(0, rlb_Unload(ctx()));
}

TEST_F(RlbSetup, FailedStepsLeaveOnlyWhatUnloadFrees) {
  struct Case {
    const char* what;
    std::u16string library, resources;
    const char* failing;
  } cases[] = {
      {"initialisation refused", u"libqr?S.so", u"libres.so", "QR_Initialize"},
      {"library not found", u"libnone?S.so", u"libres.so", nullptr},
      {"library name with a folder", u"../libqr?S.so", u"libres.so", nullptr},
      {"resource name with a separator", u"libqr?S.so", u"x/libres.so", nullptr},
  };
  // The same context serves each case, so a block left by one failure would show in the next
  // count.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    qrd_.reset();
    fakeModel().strings[12] = k.library;
    fakeModel().strings[13] = k.resources;
    if (k.failing != nullptr) qrd_.fail(k.failing, 0, -1);
    EXPECT_EQ(-1, rlb_Setup(&pdev_));
    EXPECT_EQ(0, rlb_Unload(ctx()));
    EXPECT_EQ(0u, ctx()->liveBlocks);
    // None of these cases got a library handle from QR_Initialize, so there is nothing to
    // finalise.
    EXPECT_TRUE(qrd_.Calls("QR_Finalize").empty());
  }
}

TEST_F(RlbSetup, SetupNeedsAnOutputHandle) {
  ctx()->output = 0;
  EXPECT_EQ(-1, rlb_Setup(&pdev_));
  // A missing output handle is refused before the raster context is allocated, so no unload is
  // needed here.
  EXPECT_EQ(nullptr, ctx()->rlb);
  GFXPDEV none{};
  EXPECT_EQ(-1, rlb_Setup(&none));
  EXPECT_EQ(-1, rlb_Setup(nullptr));
}

TEST_F(RlbSetup, FinaliseResultReachesUnload) {
  ASSERT_EQ(0, rlb_Setup(&pdev_));
  qrd_.fail("QR_Finalize", 1, 4);
  // The library's result 4 is passed on, yet the blocks are freed all the same.
  EXPECT_EQ(4, rlb_Unload(ctx()));
  EXPECT_EQ(0u, ctx()->liveBlocks);
}

TEST_F(RlbSetup, TheRealLibraryBindsByTheSameNames) {
  // rlb_Setup is bypassed, so the context is made by hand. It has to come from CD_MALLOC on the
  // same counter for the unload to balance.
  ctx()->rlb = static_cast<RLBCONTEXT*>(CD_MALLOC(ctx(), &ctx()->liveBlocks, sizeof(RLBCONTEXT)));
  ASSERT_NE(nullptr, ctx()->rlb);
  const std::string path = VORRAST_PATH;
  ASSERT_EQ(0, rlb_LoadPath(ctx(), std::u16string(path.begin(), path.end()).c_str()));
  // No handle yet: every call-through answers the library's own refusal.
  EXPECT_EQ(-1, cmd_SetGraphicsMode(ctx(), 0, 1));
  EXPECT_EQ(0, rlb_Unload(ctx()));
  EXPECT_EQ(0u, ctx()->liveBlocks);
}

// One page with a hairline drawn by the real library into a job file;
// the graphics mode is set through the command layer (line 0, fill 1) or
// straight through the table with the library's own argument order.
enum class RlbModeCall { CommandLineOffFillOn, DirectFillOnLineOff, DirectFillOffLineOn };

std::vector<uint8_t> RlbRealJob(CMDCTX* ctx, RlbModeCall how) {
  // The test keeps a reference of its own, so the library stays loaded
  // and what it keeps for the process stays reachable.
  static void* const keepLoaded = dlopen(VORRAST_PATH, RTLD_NOW);
  EXPECT_NE(nullptr, keepLoaded);
  qrtest::TempDir scratch;
  const std::string jobPath = scratch.path() + "/job.prn";
  const qrtest::Blocks b(scratch.path(), jobPath, ENGRES_PATH);
  // The colour block is a counted copy because unload frees what hangs on the context; the other
  // blocks stay with b and are only lent to the library.
  ctx->rlb = static_cast<RLBCONTEXT*>(CD_MALLOC(ctx, &ctx->liveBlocks, sizeof(RLBCONTEXT)));
  ctx->rlb->color = static_cast<QR_ColorParams*>(CD_MALLOC(ctx, &ctx->liveBlocks, sizeof(QR_ColorParams)));
  std::memcpy(ctx->rlb->color, &b.colour, sizeof b.colour);
  const std::string lib = VORRAST_PATH;
  EXPECT_EQ(0, rlb_LoadPath(ctx, std::u16string(lib.begin(), lib.end()).c_str()));
  ctx->rlb->library = rlb_Initialize(ctx->rlb->table, &b.params, &b.channel, &b.sink, &b.colour, &b.debug,
                                     &b.resources);
  EXPECT_NE(nullptr, ctx->rlb->library);
  qrtest::Page page(800, 600);
  EXPECT_EQ(0, cmd_StartJob(ctx, 0, 0, 0));
  EXPECT_EQ(0, cmd_StartPage(ctx, &page.output, nullptr, &page.record));
  // The command layer takes line before fill and the table call fill before line, so (0, 1) in the
  // first case and (1, 0) in the second mean the same mode.
  switch (how) {
    case RlbModeCall::CommandLineOffFillOn: EXPECT_EQ(0, cmd_SetGraphicsMode(ctx, 0, 1)); break;
    case RlbModeCall::DirectFillOnLineOff: EXPECT_EQ(0, rlb_SetGraphicsMode(ctx->rlb->table, ctx->rlb->library, 1, 0)); break;
    case RlbModeCall::DirectFillOffLineOn: EXPECT_EQ(0, rlb_SetGraphicsMode(ctx->rlb->table, ctx->rlb->library, 0, 1)); break;
  }
  // A hairline: the line flag widens strokes below two device pixels.
  const int16_t line[] = {100, 100, 400, 130, 120, 400};
  EXPECT_EQ(0, cmd_SetSolidColor(ctx, 1, 4, 0x000000));
  EXPECT_EQ(0, cmd_SetLineWidthR(ctx, 0.25f));
  EXPECT_EQ(0, cmd_DrawLine(ctx, 2, line));
  EXPECT_EQ(0, cmd_ShowPage(ctx));
  EXPECT_EQ(0, cmd_EndPage(ctx, &page.output));
  EXPECT_EQ(0, cmd_EndJob(ctx));
  // Unloading here lets the caller run the function again on the same context, starting without a
  // raster context.
  EXPECT_EQ(0, rlb_Unload(ctx));
  EXPECT_EQ(0u, ctx->liveBlocks);
  // Read while scratch is still alive, since the job file lies in its directory.
  return qrtest::ReadFile(jobPath);
}

TEST_F(RlbSetup, GraphicsModeFlagsReachTheRealLibraryInItsOrder) {
  const auto viaCommand = RlbRealJob(ctx(), RlbModeCall::CommandLineOffFillOn);
  const auto fillOn = RlbRealJob(ctx(), RlbModeCall::DirectFillOnLineOff);
  const auto lineOn = RlbRealJob(ctx(), RlbModeCall::DirectFillOffLineOn);
  // Two empty files would compare equal, so the output must first be shown to exist.
  ASSERT_FALSE(viaCommand.empty());
  EXPECT_EQ(fillOn, viaCommand);
  // Equality alone would also hold if the flags did nothing; this shows that swapping them changes
  // the page.
  EXPECT_NE(lineOn, viaCommand);
}

}  // namespace
