// Device contexts of the colour model: which paper a device mode means and
// its printable area, the caps block and DEVINFO, refused device modes,
// the surface and the reset between pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/doc/DOC_Document.h"
#include "gfx/pdev/PDEV_Info.h"
#include "gfx/pdev/PDEV_Units.h"
#include "gfx/pdev/tests/PDEV_TestPrinter.h"
#include "platform/lasterror/LastError.h"
#include "settings/ddd/DDD_Access.h"

namespace {

// Enables device contexts from a prepared device mode and compares the resolved papers, the caps
// block, the surface and the state after a reset with expected values. The paper tests fill
// numbered settings, enable a context, convert its papers to tenths of a millimetre and compare
// them as text, so that a failure shows the whole rectangle. The reset tests work on two contexts
// enabled from different settings and look at which side each value came from. A context that was
// enabled is disabled again before the next one is tried or when the fixture is torn down.
struct Rect {
  int32_t left, top, right, bottom, width, height;
};

Rect TenthsOf(const PAPERGEOM& p) {
  return {len_ToTenths(p.left), len_ToTenths(p.top), len_ToTenths(p.right), len_ToTenths(p.bottom),
          len_ToTenths(p.width), len_ToTenths(p.height)};
}

std::string Show(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
}

std::u16string Name(const PAPERGEOM& p) { return std::u16string(p.formName); }

using PdevPaper = PdevPrinterTest;

// Each row sets the field mask, and only settings whose bit is in the mask count: 0x10000 the form
// name, 0x2 the paper code, 0xC the size, 0x1 the orientation. With several bits set, the order in
// the test's name decides, so form A4 wins over code 36 in the first row.
TEST_F(PdevPaper, RequestedPaperFollowsFormSizeCodeDefaultAndCustomInThatOrder) {
  struct Case {
    const char* what;
    uint32_t fields;
    const char16_t* form;
    int32_t code, width, length, orientation;
    Rect want;
    bool record;
    const char16_t* name;
  };
  // A4 of the printer (2100 x 2970) with the record's margins 42, 50, 44, 52.
  const Rect a4{42, 50, 2056, 2918, 2100, 2970};
  // The same record margins on a smaller paper: 1000 - 44 = 956 and 1480 - 52 = 1428. A size of
  // 990 x 1470 lies exactly kPaperMatchTenths away in both directions and still matches, while 989
  // x 1469 is 11 away. For that custom size 989 and 1469 both leave 5 modulo 8, hence left and top
  // 20 + 5 = 25, and right 989 - 20 = 969.
  const Rect postcard{42, 50, 956, 1428, 1000, 1480};
  const Case cases[] = {
      {"form name known", 0x10002, u"A4", 36, 0, 0, 1, a4, true, u"A4"},
      {"form name unknown falls to the paper size", 0x10002, u"Nope", 9, 0, 0, 1, a4, true, u"A4"},
      {"1.0 mm off a model paper", 0xC, nullptr, 0, 990, 1470, 1, postcard, true, u"Japanese Postcard"},
      // Custom: the size record's margins 20, left and top moved by the
      // size modulo the model's step 8.
      {"1.1 mm off is a custom size", 0xC, nullptr, 0, 989, 1469, 1, {25, 25, 969, 1449, 989, 1469}, false, u""},
      {"paper size", 0x2, nullptr, 36, 0, 0, 1, postcard, true, u"Japanese Postcard"},
      {"the model's default", 0x0, nullptr, 36, 0, 0, 1, {40, 40, 2060, 2930, 2100, 2970}, true, u"A4"},
      // Wider than the printer prints (3048): centred, the odd unit on the far side.
      {"custom, centred", 0xC, nullptr, 0, 3201, 2003, 1, {77, 23, 3124, 1983, 3201, 2003}, false, u""},
      {"landscape turns", 0x10003, u"A4", 9, 0, 0, 2, {50, 44, 2918, 2058, 2970, 2100}, true, u"A4"},
      {"landscape without its field bit stays", 0x10002, u"A4", 9, 0, 0, 2, a4, true, u"A4"},
  };
  // The landscape row turns the A4 rectangle: the old top 50 becomes the left, the old right
  // margin 2100 - 2056 = 44 the top, the old bottom 2918 the right, and 2100 - 42 = 2058 the
  // bottom.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(6, static_cast<int32_t>(c.fields));
    Set(7, c.orientation);
    // The mode keeps its values from row to row, so an earlier form name stays in it. That does no
    // harm, because the rows without a name also leave 0x10000 out of their mask.
    if (c.form != nullptr) SetText(19, c.form);
    Set(8, c.code);
    Set(9, c.length);
    Set(10, c.width);
    GFXPDEV* pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    EXPECT_EQ(Show(TenthsOf(pdev->requested)), Show(c.want));
    // A paper found in the model keeps its record and carries its name; a custom size has neither,
    // even though its margins come from a size record.
    EXPECT_EQ(pdev->requested.record != nullptr, c.record);
    EXPECT_EQ(Name(pdev->requested), c.name);
    // Orientation 2 alone does not turn the paper; field bit 0x1 must be set with it, which the
    // last two rows tell apart.
    EXPECT_EQ(pdev->requested.landscape, c.orientation == 2 && (c.fields & 1) != 0 ? 1u : 0u);
    ddi_DisablePDEV(pdev);
  }
}

TEST_F(PdevPaper, OutputPaperIsTheRequestedOneANamedOneOrTheDefaultAsSubstitute) {
  struct Case {
    const char* what;
    int32_t output;
    uint32_t fields;
    int32_t code, width, length;
    Rect want;
    uint32_t substitute;
  };
  // 267 is kOutputAsRequested. The two rows with size 989 x 1469 differ only in the paper code, 9
  // against kPaperUserDefined (256), and that alone decides between the default paper and the size
  // as asked, although neither row sets the code's field bit 0x2.
  const Case cases[] = {
      {"as requested", 267, 0x2, 36, 0, 0, {42, 50, 956, 1428, 1000, 1480}, 0},
      {"the printer's form 9 with the record's margins", 9, 0x2, 36, 0, 0, {42, 50, 2056, 2918, 2100, 2970}, 0},
      // A custom size no printer form holds: the default paper stands in.
      {"custom size without forms", 0, 0xC, 9, 989, 1469, {40, 40, 2060, 2930, 2100, 2970}, 1},
      // A user-defined size on a model that takes custom sizes is printed as asked.
      {"user-defined size", 0, 0xC, 256, 989, 1469, {25, 25, 969, 1449, 989, 1469}, 0},
      // A5 goes on the default paper, which it fits: its geometry, not zeros.
      {"a paper printed on the default one", 0, 0x10000, 0, 0, 0, {40, 40, 2060, 2930, 2100, 2970}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(262, c.output);
    Set(6, static_cast<int32_t>(c.fields));
    Set(8, c.code);
    Set(9, c.length);
    Set(10, c.width);
    // The name is written for each row but counts only in the last one, whose mask has 0x10000.
    SetText(19, u"A5");
    GFXPDEV* pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    EXPECT_EQ(Show(TenthsOf(pdev->output)), Show(c.want));
    // A substitute is marked even when its geometry is complete, so the flag and the rectangle are
    // checked apart.
    EXPECT_EQ(pdev->output.substitute, c.substitute);
    EXPECT_GT(pdev->output.width, 0);
    ddi_DisablePDEV(pdev);
  }
}

TEST_F(PdevPaper, CapsBlockAt600DotsPerInch) {
  Set(6, 0x10002);
  SetText(19, u"A4");
  GFXPDEV* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  const GDIINFO& g = Caps();
  EXPECT_EQ(g.ulVersion, 0x400u);
  EXPECT_EQ(g.ulTechnology, 2u);
  EXPECT_EQ(g.ulLogPixelsX, 600u);
  EXPECT_EQ(g.ulLogPixelsY, 600u);
  EXPECT_EQ(g.denStyleStep, 24);
  // The diagonal of 600 by 600, the root of 720000, is 848.5 and is cut to 848.
  EXPECT_EQ(g.ulAspectXY, 848u);
  // 600 lies in the band from 400 to 899, for which pdev_HalftonePatternSize gives 7 without its
  // flag.
  EXPECT_EQ(g.ulHTPatternSize, 7u);
  EXPECT_EQ(g.flTextCaps, 0x19F7u);
  EXPECT_EQ(g.cBitsPixel, 24u);
  // Printable 2100 - 42 - 44 by 2970 - 50 - 52 tenths; offset (left, bottom margin).
  EXPECT_EQ(g.ulHorzSize, 201u);
  // Sizes are whole millimetres, cut and not rounded: 2868 tenths give 286, and 2014 give 201
  // above.
  EXPECT_EQ(g.ulVertSize, 286u);
  // 254 tenths of a millimetre make an inch, so 2014 * 600 / 254 is 4757 pixels after truncation.
  // Multiplying first matters, since 2014 / 254 in integers would already lose most of an inch.
  EXPECT_EQ(g.ulHorzRes, 2014u * 600 / 254);
  EXPECT_EQ(g.ulVertRes, 2868u * 600 / 254);
  EXPECT_EQ(g.ptlPhysOffset.x, 42 * 600 / 254);
  EXPECT_EQ(g.ptlPhysOffset.y, 52 * 600 / 254);
  EXPECT_EQ(g.szlPhysSize.cx, 2100 * 600 / 254);
  EXPECT_EQ(g.szlPhysSize.cy, 2970 * 600 / 254);
  EXPECT_EQ(g.ciDevice.MagentaInYellowDye, 10000);
  EXPECT_EQ(devinfo_.flGraphicsCaps, 0x211Fu);
  EXPECT_EQ(devinfo_.iDitherFormat, BMF_24BPP);
  EXPECT_EQ(GDI_PaletteMode(devinfo_.hpalDefault), PAL_BGR);
  LOGFONTW fixed;
  std::memcpy(&fixed, devinfo_.lfAnsiFixFont, sizeof fixed);
  EXPECT_EQ(std::u16string(fixed.lfFaceName), u"Courier");
  // 0x31 is the modern font family (0x30) with fixed pitch (0x01).
  EXPECT_EQ(fixed.lfPitchAndFamily, 0x31);
  // Kept as a copy because the later calls write into caps_ again.
  const std::vector<uint8_t> full = caps_;
  // The colour model has capability 0x1000 without 0x800: the 7-group table.
  EXPECT_EQ(job_SelectFontTable(pdev), 0);
  EXPECT_EQ(job_CurrentFontTable(), 7);
  ddi_DisablePDEV(pdev);

  // A DEVINFO of 8 bytes gets its first 8 bytes.
  std::vector<uint8_t> small(sizeof(DEVINFO), 0xCD);
  caps_.assign(sizeof(GDIINFO), 0);
  pdev = static_cast<GFXPDEV*>(ddi_EnablePDEV(reinterpret_cast<DEVMODEW*>(ext_.data()), nullptr, 0, nullptr,
                                               sizeof(GDIINFO), reinterpret_cast<ULONG*>(caps_.data()), 8,
                                               reinterpret_cast<DEVINFO*>(small.data()), device_, nullptr, printer_));
  ASSERT_NE(pdev, nullptr);
  uint32_t graphicsCaps;
  std::memcpy(&graphicsCaps, small.data(), 4);
  EXPECT_EQ(graphicsCaps, 0x211Fu);
  // Byte 8 is the first one past the stated length; its fill value shows that the driver stopped
  // there, and the last byte shows the same for the end of the block.
  EXPECT_EQ(small[8], 0xCD);
  EXPECT_EQ(small.back(), 0xCD);
  ddi_DisablePDEV(pdev);

  // The whole paper with the no-margin setting; a 200-byte block gets 200 bytes.
  Set(383, 1);
  pdev = Enable(200);
  ASSERT_NE(pdev, nullptr);
  // Only the first 8 bytes, the version and technology words, are compared, since the sizes and
  // offsets after them change with the margins.
  EXPECT_EQ(std::memcmp(caps_.data(), full.data(), 8), 0);
  EXPECT_EQ(Caps().ptlPhysOffset.x, 0);
  EXPECT_EQ(Caps().ulHorzSize, 210u);
  // Byte 200 is the first past the stated size and 303 the last of the full 304-byte block; both
  // must keep their fill.
  EXPECT_EQ(caps_[200], 0xAB);
  EXPECT_EQ(caps_[303], 0xAB);
  ddi_DisablePDEV(pdev);

  // The margins of the trailer replace the printable area for its paper.
  Set(383, 0);
  Set(387, 1);
  // The paper code has to equal the key written to the trailer below, because its margins hold
  // only for that paper.
  Set(8, 9);
  const uint16_t trailer[5] = {9, 0, 100, 200, 300};  // key, form, m1 m2 m3 (m4 below)
  std::memcpy(ext_.data() + 5554, &trailer[0], 2);
  // Copies the three margins from index 2 on; the form word at index 1 is not written, so the
  // trailer keeps what it had there.
  std::memcpy(ext_.data() + 5558, &trailer[2], 6);
  const uint16_t m4 = 400;
  std::memcpy(ext_.data() + 5564, &m4, 2);
  pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(Caps().ptlPhysOffset.x, 100 * 600 / 254);
  // The vertical offset comes from the third margin, the bottom one: 300 * 600 / 254 = 708. The
  // printable height is 2970 - 400 - 300 = 2270 tenths, or 227 mm.
  EXPECT_EQ(Caps().ptlPhysOffset.y, 300 * 600 / 254);
  EXPECT_EQ(Caps().ulHorzSize, (2100u - 200 - 100) / 10);
  EXPECT_EQ(Caps().ulVertSize, (2970u - 400 - 300) / 10);
  ddi_DisablePDEV(pdev);
}

TEST_F(PdevPaper, RefusedDeviceModesLeaveNoReferenceBehind) {
  // Both counts are taken before the first attempt, so a reference that a refused call took and
  // did not give back shows up in the row that leaked it.
  const uint16_t bindings = dma_GetBinding().loadCount;
  const uint32_t resources = sys_ResourceReferences();
  struct Case {
    const char* what;
    uint16_t size, extra;
    uint8_t marker;
  };
  // The mode's own public size counts: a public part that says it is
  // shorter ends short of the trailer.
  for (const Case& c : {Case{"no trailer", 220, 5332, 24}, Case{"trailer word not 24", 220, 5356, 23},
                        Case{"marker but a shorter mode", 220, 5340, 24},
                        Case{"a shorter public part", 200, 5356, 24}}) {
    SCOPED_TRACE(c.what);
    // Offsets 68 and 70 are the public size and the driver's extra size of a DEVMODEW. Their sums
    // are 5552, 5576, 5560 and 5556 bytes; only the second row reaches 5576, and it is refused for
    // its marker.
    std::memcpy(ext_.data() + 68, &c.size, 2);
    std::memcpy(ext_.data() + 70, &c.extra, 2);
    ext_[kDevmodeTrailerAt] = c.marker;
    EXPECT_EQ(Enable(), nullptr);
    EXPECT_EQ(dma_GetBinding().loadCount, bindings);
    EXPECT_EQ(sys_ResourceReferences(), resources);
  }
  EXPECT_EQ(ddi_EnablePDEV(reinterpret_cast<DEVMODEW*>(ext_.data()), nullptr, 0, nullptr, 304,
                           reinterpret_cast<ULONG*>(caps_.data()), sizeof devinfo_, &devinfo_, device_, nullptr, 0),
            nullptr);
}

TEST_F(PdevPaper, SurfaceHasThePrintableSizeAndTheDriversHooks) {
  GFXPDEV* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  HSURF surface = ddi_EnableSurface(pdev);
  ASSERT_NE(surface, nullptr);
  SURFOBJ* so = EngLockSurface(surface);
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(so->iBitmapFormat, BMF_24BPP);
  // The surface's device handle is the context itself, which is how a drawing call finds its way
  // back from a surface to the driver's state.
  EXPECT_EQ(so->dhsurf, pdev);
  // The width is that of the printable rectangle, not of the paper, and uses the same truncating
  // conversion as the driver's units.
  EXPECT_EQ(so->sizlBitmap.cx, len_ToPixels(static_cast<uint32_t>(pdev->requested.right - pdev->requested.left), 600));
  EXPECT_EQ(GDI_SurfaceHooks(so), 0x24EBu);
  EngUnlockSurface(so);
  ddi_DisableSurface(pdev);
  EXPECT_EQ(pdev->surface, nullptr);
  ddi_DisablePDEV(pdev);
  // Clears the thread's error first, so that the code read below must come from the refused call.
  SetLastError(0);
  EXPECT_EQ(ddi_EnableSurface(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Holds an old context with 5 copies in portrait and a new one with 2 copies in landscape. The
// differing values and the marks written into the old mode show what a reset moved and what it
// left alone.
class PdevReset : public PdevPrinterTest {
 protected:
  void SetUp() override {
    PdevPrinterTest::SetUp();
    Set(12, 5);
    Set(7, 1);
    from_ = Enable();
    Set(12, 2);
    Set(7, 2);
    to_ = Enable();
    ASSERT_NE(from_, nullptr);
    ASSERT_NE(to_, nullptr);
    std::strcpy(reinterpret_cast<char*>(from_->devmode.bytes + 693), "report.doc");
    from_->savedPageDevmode.bytes[100] = 0x5A;
    from_->devmode.bytes[3000] = 0x77;  // private part B
  }
  void TearDown() override {
    // The stand-in objects of the cases are no document's own: the real
    // release at DisablePDEV must not free them.
    for (GFXPDEV* p : {to_, from_}) {
      if (p == nullptr) continue;
      if (p->drawState == reinterpret_cast<DRAWSTATE*>(&drawState_)) p->drawState = nullptr;
      if (p->jobIdentity == &drawState_) p->jobIdentity = nullptr;
      ddi_DisablePDEV(p);
    }
    PdevPrinterTest::TearDown();
  }
  int32_t Item(GFXPDEV* p, DDMID id) { return job_Setting(&p->devmode, p->settings, id); }
  GFXPDEV* from_ = nullptr;
  GFXPDEV* to_ = nullptr;
  int drawState_ = 0;
};

TEST_F(PdevReset, OutsideADocumentOnlyThePageModeAndTextMove) {
  ASSERT_TRUE(ddi_ResetPDEV(from_, to_));
  EXPECT_STREQ(reinterpret_cast<const char*>(to_->devmode.bytes + 693), "report.doc");
  EXPECT_EQ(to_->savedPageDevmode.bytes[100], 0x5A);
  // The mark in private part B must stay behind: outside a document the new context keeps its own
  // part.
  EXPECT_NE(to_->devmode.bytes[3000], 0x77);
  EXPECT_EQ(to_->stateFlags & kPdevContinued, 0u);
  EXPECT_EQ(Item(to_, 12), 2);
}

TEST_F(PdevReset, ADocumentWithoutAnOpenSheetTakesPrivatePartB) {
  from_->stateFlags |= kPdevDocumentOpen | kPdevCarriedFlag;
  from_->drawState = reinterpret_cast<DRAWSTATE*>(&drawState_);
  from_->jobIdentity = &drawState_;
  ASSERT_TRUE(ddi_ResetPDEV(from_, to_));
  EXPECT_EQ(to_->devmode.bytes[3000], 0x77);
  // Compared as a whole, so a further flag would fail too; the open document and the started page
  // move over and kPdevContinued is added.
  EXPECT_EQ(to_->stateFlags, kPdevContinued | kPdevDocumentOpen | kPdevCarriedFlag);
  EXPECT_EQ(to_->drawState, reinterpret_cast<DRAWSTATE*>(&drawState_));
  // The old context must give the pointer up, or both contexts would release one object when they
  // are disabled.
  EXPECT_EQ(from_->drawState, nullptr);
  EXPECT_EQ(to_->jobIdentity, &drawState_) << "the monitor's registration goes with the document";
  EXPECT_EQ(from_->jobIdentity, nullptr);
  EXPECT_EQ(Item(to_, 12), 2);
  EXPECT_EQ(Item(to_, 7), 2);
}

TEST_F(PdevReset, AnOpenSheetKeepsTheOldModeButTakesPaperAndOrientation) {
  from_->stateFlags |= kPdevDocumentOpen;
  from_->drawState = reinterpret_cast<DRAWSTATE*>(&drawState_);
  from_->doc.state = kDocSheetOpen;
  // Remembered before the reset, because the old context's pointer is null afterwards.
  DDD_RECORD* oldOutput = from_->output.record;
  ASSERT_TRUE(job_WriteSetting(&from_->devmode, nullptr, 16, 1));
  ASSERT_TRUE(job_WriteSetting(&to_->devmode, nullptr, 16, 2));
  ASSERT_TRUE(ddi_ResetPDEV(from_, to_));
  EXPECT_EQ(Item(to_, 12), 5);  // the old mode's copies
  EXPECT_EQ(Item(to_, 7), 2);   // the new orientation
  EXPECT_EQ(Item(to_, 16), 1);  // two-sided printing stays without 1350
  // The output paper's record changes owner with the open sheet; PAPERGEOM owns its record, so it
  // may stand in only one of the two contexts.
  EXPECT_EQ(to_->output.record, oldOutput);
  EXPECT_EQ(from_->output.record, nullptr);
  EXPECT_EQ(to_->doc.state, kDocSheetOpen | kDocContinues) << "the document goes on after the reset";
}

// Differs from the case before by setting 1350 in the old mode: the new mode's value 2 for setting
// 16 then wins, while the copies still come from the old mode.
TEST_F(PdevReset, AnOpenSheetTakesTheNewDuplexWith1350) {
  from_->stateFlags |= kPdevDocumentOpen;
  from_->drawState = reinterpret_cast<DRAWSTATE*>(&drawState_);
  from_->doc.state = kDocSheetOpen;
  ASSERT_TRUE(job_WriteSetting(&from_->devmode, nullptr, 1350, 1));
  ASSERT_TRUE(job_WriteSetting(&from_->devmode, nullptr, 16, 1));
  ASSERT_TRUE(job_WriteSetting(&to_->devmode, nullptr, 16, 2));
  ASSERT_TRUE(ddi_ResetPDEV(from_, to_));
  EXPECT_EQ(Item(to_, 16), 2);
  EXPECT_EQ(Item(to_, 12), 5);
}

TEST_F(PdevReset, ADocumentWithoutDrawingStateIsRefused) {
  // Only the open-document flag is set and no drawing state is given, so there is nothing the new
  // context could continue with.
  from_->stateFlags |= kPdevDocumentOpen;
  SetLastError(0);
  EXPECT_FALSE(ddi_ResetPDEV(from_, to_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ddi_ResetPDEV(from_, nullptr));
}

}  // namespace
