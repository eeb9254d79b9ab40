// The driver's exports through their own entry points: engine level, the
// function table, the user-mode query, argument checks, trace lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/ddi/DDI_Trace.h"
#include "platform/lasterror/LastError.h"

// Calls the driver's exports and checks their results, last error and trace lines together. The
// entry points are declared by hand because DDI_Entry.h declares no Drv* function; extern "C"
// names carry no parameter types, so a signature that drifts still links and has to be kept in
// step here. Every test runs in a fixture that clears a shared trace, installs a recording sink
// and puts the former one back afterwards. The order of the recorded lines thus shows the order of
// the calls.
DDI_EXPORT BOOL DrvEnableDriver(ULONG, ULONG, DRVENABLEDATA*);
DDI_EXPORT void DrvDisableDriver();
DDI_EXPORT BOOL DrvQueryDriverInfo(DWORD, void*, DWORD, DWORD*);
DDI_EXPORT DHPDEV DrvEnablePDEV(DEVMODEW*, char16_t*, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV,
                                char16_t*, HANDLE);
DDI_EXPORT void DrvCompletePDEV(DHPDEV, HDEV);
DDI_EXPORT void DrvDisablePDEV(DHPDEV);
DDI_EXPORT BOOL DrvCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
DDI_EXPORT BOOL DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
DDI_EXPORT BOOL DrvStretchBltROP(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                 RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, ROP4);

namespace {

std::vector<std::string> g_entryTrace;
int g_entryReloads = 0;

// The sink's members are plain function pointers, so these lambdas can capture nothing and have to
// record into globals. The prefix tells which member was called.
const DDI_TraceSink kEntrySink{
    [](const char* name) { g_entryTrace.push_back(std::string("IN ") + name); },
    [](const char* text) { g_entryTrace.push_back(std::string("OUT ") + text); },
    [](const char* text) { g_entryTrace.push_back(std::string("LINE ") + text); },
    [] {
      ++g_entryReloads;
      g_entryTrace.push_back("RELOAD");
    }};

struct EntryFixture : ::testing::Test {
  void SetUp() override {
    g_entryTrace.clear();
    g_entryReloads = 0;
    previous_ = ddi_SetTraceSink(&kEntrySink);
  }
  // The sink is process-wide; left in place, it would go on recording the calls of later tests in
  // the same program.
  void TearDown() override { ddi_SetTraceSink(previous_); }
  const DDI_TraceSink* previous_ = nullptr;
};

TEST_F(EntryFixture, EngineLevelAndTableSizeAreChecked) {
  struct Case {
    ULONG version;
    ULONG size;
    BOOL ok;
  };
  // The first two rows sit one below each limit, the third exactly on both, and the last above
  // them. Even for version 0x30000 the driver answers its own version, 0x20000.
  const Case cases[] = {{0x1FFFF, 12, 0}, {0x20000, 11, 0}, {0x20000, 12, 1}, {0x30000, 64, 1}};
  for (const Case& c : cases) {
    DRVENABLEDATA ded{};
    // Cleared on each round, so an error code left by the previous case cannot satisfy the check
    // below.
    SetLastError(0);
    EXPECT_EQ(DrvEnableDriver(c.version, c.size, &ded), c.ok) << std::hex << c.version;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
      EXPECT_EQ(ded.c, 0u);
    } else {
      EXPECT_EQ(ded.iDriverVersion, 0x20000u);
      EXPECT_EQ(ded.c, 25u);
    }
  }
  EXPECT_EQ(g_entryTrace[0], "IN DrvEnableDriver");
  EXPECT_EQ(g_entryTrace[1], "OUT DrvEnableDriver RetValue = 0");
  // Each call leaves an entry and an exit line, so the third case, the first one accepted, fills
  // places 4 and 5.
  EXPECT_EQ(g_entryTrace[5], "OUT DrvEnableDriver RetValue = 1");
  DrvDisableDriver();
  EXPECT_EQ(g_entryTrace.back(), "OUT DrvDisableDriver");
}

TEST_F(EntryFixture, FunctionTableHasTheEngineIndexesInOrder) {
  DRVENABLEDATA ded{};
  ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof ded, &ded));
  // Engine indexes by table position, which do not simply ascend: position 8 holds index 19 and
  // position 24 holds index 69.
  const ULONG order[25] = {0, 7, 1, 2, 3, 4, 18, 20, 19, 23, 26, 27, 28, 53, 32, 14, 15, 16, 12, 33, 35, 24, 34, 37, 69};
  ASSERT_EQ(ded.c, 25u);
  for (ULONG i = 0; i < 25; ++i) {
    EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_NE(ded.pdrvfn[i].pfn, nullptr);
  }
  // The index check alone would miss a right index paired with the wrong routine, so two positions
  // are also compared by address.
  EXPECT_EQ(ded.pdrvfn[8].pfn, reinterpret_cast<void (*)()>(&DrvCopyBits));
  EXPECT_EQ(ded.pdrvfn[24].pfn, reinterpret_cast<void (*)()>(&DrvStretchBltROP));
  DrvDisableDriver();
}

TEST_F(EntryFixture, UserModeQuery) {
  DWORD needed = 0, value = 0;
  SetLastError(0);
  // Three bytes are one short of the four needed; the call fails but still reports the size a
  // caller has to provide.
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 3, &needed));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed));
  EXPECT_EQ(value, 1u);
  EXPECT_FALSE(DrvQueryDriverInfo(2, &value, 4, &needed));
  // The last error is not cleared before this call, but the code expected here differs from the
  // earlier one, so a leftover cannot pass.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(g_entryTrace.back(), "OUT DrvQueryDriverInfo RetValue = 0");
}

TEST_F(EntryFixture, CopyBitsFromTheDeviceSurfaceReadsWhite) {
  HSURF device = EngCreateDeviceSurface(nullptr, SIZEL{50, 50}, BMF_24BPP);
  SURFOBJ* dev = EngLockSurface(device);
  SURFOBJ* bitmap = EngLockSurface(EngCreateBitmap(SIZEL{10, 10}, 0, BMF_24BPP, 0, nullptr));
  RECTL r{2, 3, 8, 9};
  // The rectangle is 6 by 6, so reading from (20, 20) ends at (25, 25), well inside the 50 by 50
  // device surface.
  POINTL from{20, 20};
  ASSERT_TRUE(DrvCopyBits(bitmap, dev, nullptr, nullptr, &r, &from));
  for (LONG y = 0; y < 10; ++y)
    for (LONG x = 0; x < 10; ++x)
      EXPECT_EQ(GDI_GetPixel(bitmap, x, y), x >= 2 && x < 8 && y >= 3 && y < 9 ? 0xFFFFFFu : 0u);
  // A bitmap source may only go to the device surface; nothing may be missing.
  SURFOBJ* other = EngLockSurface(EngCreateBitmap(SIZEL{10, 10}, 0, BMF_24BPP, 0, nullptr));
  struct Refused {
    SURFOBJ* target;
    SURFOBJ* source;
    RECTL* rect;
  };
  // The first row is bitmap to bitmap; the other three each drop one argument from the call that
  // succeeded above.
  for (const Refused& c : {Refused{other, bitmap, &r}, Refused{nullptr, dev, &r}, Refused{bitmap, nullptr, &r},
                           Refused{bitmap, dev, nullptr}}) {
    SetLastError(0);
    EXPECT_FALSE(DrvCopyBits(c.target, c.source, nullptr, nullptr, c.rect, &from));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(g_entryTrace.back(), "OUT DrvCopyBits RetValue = 0");
  // The handles of both bitmaps were never stored, so they are taken back from the locked surface
  // objects.
  EngDeleteSurface(other->hsurf);
  EngDeleteSurface(bitmap->hsurf);
  EngDeleteSurface(device);
}

TEST_F(EntryFixture, GeometricStrokeWithoutTransformIsRefused) {
  HSURF device = EngCreateDeviceSurface(nullptr, SIZEL{50, 50}, BMF_24BPP);
  PATHOBJ* path = EngCreatePath();
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.elWidth.e = 3;
  SetLastError(0);
  EXPECT_FALSE(DrvStrokePath(EngLockSurface(device), path, nullptr, nullptr, nullptr, nullptr, &la, R2_COPYPEN));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Cleared again so that the second refusal has to set the error itself.
  SetLastError(0);
  EXPECT_FALSE(DrvStretchBltROP(EngLockSurface(device), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, 0, nullptr, 0xCCCC));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const std::vector<std::string> want = {"IN DrvStrokePath", "OUT DrvStrokePath RetValue = 0", "IN DrvStretchBltROP",
                                         "OUT DrvStretchBltROP RetValue = 0"};
  // Comparing the whole trace shows that a refused call still writes both its lines and that
  // nothing else is written between them.
  EXPECT_EQ(g_entryTrace, want);
  EngDeletePath(path);
  EngDeleteSurface(device);
}

TEST_F(EntryFixture, EnablePdevRereadsTheTraceSwitchFirstAndVoidExportsTraceTheirName) {
  EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 0), nullptr);
  SetLastError(0);
  DrvCompletePDEV(nullptr, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DrvDisablePDEV(nullptr);
  // The reload comes before the entry line, so that line already follows the freshly read switch.
  // A null handle is printed as eight zero digits, and exports without a result leave only their
  // name on exit.
  const std::vector<std::string> want = {"RELOAD", "IN DrvEnablePDEV", "OUT DrvEnablePDEV RetValue = 0x00000000",
                                         "IN DrvCompletePDEV", "OUT DrvCompletePDEV", "IN DrvDisablePDEV",
                                         "OUT DrvDisablePDEV"};
  EXPECT_EQ(g_entryTrace, want);
}

}  // namespace
