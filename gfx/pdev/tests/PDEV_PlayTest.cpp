// A device context of the colour model through the engine's side: the
// document player loading the driver library, and the exports' trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/ddi/DDI_Trace.h"
#include "gfx/pdev/tests/PDEV_TestPrinter.h"
#include "tools/gfxplay/GP_Player.h"

// Tests the life cycle of a device context from two sides. The first test lets the player run a
// reset against the driver library and compares the calls it reports. The second calls the exports
// declared here directly, with a sink that collects their trace in one shared list. Both compare
// whole lists, so an extra, missing or reordered call fails.
DDI_EXPORT DHPDEV DrvEnablePDEV(DEVMODEW*, char16_t*, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV,
                                char16_t*, HANDLE);
DDI_EXPORT void DrvCompletePDEV(DHPDEV, HDEV);
DDI_EXPORT BOOL DrvResetPDEV(DHPDEV, DHPDEV);
DDI_EXPORT void DrvDisablePDEV(DHPDEV);
DDI_EXPORT HSURF DrvEnableSurface(DHPDEV);
DDI_EXPORT void DrvDisableSurface(DHPDEV);

namespace {

std::vector<std::string> g_playTrace;
const DDI_TraceSink kPlaySink{[](const char* name) { g_playTrace.push_back(std::string("IN ") + name); },
                              [](const char* text) {
                                // Keeps only the text up to the first space, so "DrvResetPDEV 1"
                                // becomes "OUT DrvResetPDEV"; text without a space is kept whole.
                                const std::string t(text);
                                g_playTrace.push_back("OUT " + t.substr(0, t.find(' ')));
                              },
                              nullptr, nullptr};

using PdevPlay = PdevPrinterTest;

TEST_F(PdevPlay, ThePlayerEnablesResetsAndDisablesOnTheColourModel) {
  GP_Options opt;
  opt.driver = VORGFX_PATH;
  opt.printer = u"Colour";
  const GP_Result r = GP_Run(opt, {"reset"});
  ASSERT_TRUE(r.ok) << r.error;
  // The reset enables a second device while the first still exists, since DrvResetPDEV needs both.
  // The old surface and device go before the new device is completed and gets its surface.
  const std::vector<std::string> want = {
      "DrvEnableDriver 1", "DrvEnablePDEV 1", "DrvCompletePDEV 1", "DrvEnableSurface 1",
      "DrvEnablePDEV 1",   "DrvResetPDEV 1",  "DrvDisableSurface 1", "DrvDisablePDEV 1",
      "DrvCompletePDEV 1", "DrvEnableSurface 1", "DrvDisableSurface 1", "DrvDisablePDEV 1",
      "DrvDisableDriver 1"};
  EXPECT_EQ(r.calls, want);
}

TEST_F(PdevPlay, EachExportTracesOnceInAndOnceOut) {
  g_playTrace.clear();
  const DDI_TraceSink* previous = ddi_SetTraceSink(&kPlaySink);
  auto* mode = reinterpret_cast<DEVMODEW*>(ext_.data());
  // The fixture's Enable(), which sizes this buffer, is bypassed here, so it must be given room
  // for a full GDIINFO before its pointer is passed.
  caps_.assign(sizeof(GDIINFO), 0);
  DHPDEV first = DrvEnablePDEV(mode, nullptr, 0, nullptr, sizeof(GDIINFO), reinterpret_cast<ULONG*>(caps_.data()),
                               sizeof devinfo_, &devinfo_, device_, nullptr, printer_);
  ASSERT_NE(first, nullptr);
  DrvCompletePDEV(first, device_);
  HSURF surface = DrvEnableSurface(first);
  EXPECT_NE(surface, nullptr);
  DrvDisableSurface(first);
  DHPDEV second = DrvEnablePDEV(mode, nullptr, 0, nullptr, sizeof(GDIINFO), reinterpret_cast<ULONG*>(caps_.data()),
                                sizeof devinfo_, &devinfo_, device_, nullptr, printer_);
  ASSERT_NE(second, nullptr);
  // The old device comes first, the new one second; both must still be enabled.
  EXPECT_TRUE(DrvResetPDEV(first, second));
  DrvDisablePDEV(first);
  DrvDisablePDEV(second);
  ddi_SetTraceSink(previous);
  // Eight calls give sixteen entries; the second device is neither completed nor given a surface.
  const std::vector<std::string> want = {
      "IN DrvEnablePDEV",     "OUT DrvEnablePDEV",     "IN DrvCompletePDEV",    "OUT DrvCompletePDEV",
      "IN DrvEnableSurface",  "OUT DrvEnableSurface",  "IN DrvDisableSurface",  "OUT DrvDisableSurface",
      "IN DrvEnablePDEV",     "OUT DrvEnablePDEV",     "IN DrvResetPDEV",       "OUT DrvResetPDEV",
      "IN DrvDisablePDEV",    "OUT DrvDisablePDEV",    "IN DrvDisablePDEV",     "OUT DrvDisablePDEV"};
  EXPECT_EQ(g_playTrace, want);
}

}  // namespace
