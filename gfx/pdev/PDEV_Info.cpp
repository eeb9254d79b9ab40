// GDIINFO and DEVINFO of a device context.  Sizes are worked out in tenths
// of a millimetre and turned into pixels at the device resolution.
#include "gfx/pdev/PDEV_Info.h"

#include <algorithm>
#include <cstring>

#include "gfx/esc/ESC_Private.h"
#include "gfx/fnt/FNT_Setup.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/lib/GFX_Lib.h"
#include "gfx/pdev/PDEV_Init.h"
#include "gfx/pdev/PDEV_Later.h"
#include "gfx/pdev/PDEV_Units.h"
#include "platform/gdi/Gdi.h"
#include "settings/ddd/DDD_Access.h"

namespace {

constexpr DDMID kGdiIdOrientation = 7, kGdiIdPaperSize = 8, kGdiIdScale = 11, kGdiIdColor = 15, kGdiIdResolution = 20,
                kGdiIdColorMode = 270, kGdiIdNoMargins = 383, kGdiIdMarginOverride = 387, kGdiIdTrueColor = 464,
                kGdiIdNoIcm = 1333;
constexpr int32_t kGdiDefaultResolution = 600;
constexpr int32_t kFullScale = 100;

int32_t InfoSetting(GFXPDEV* pdev, DDMID id) { return job_Setting(&pdev->devmode, pdev->settings, id); }

// Tenths of a millimetre to pixels.
ULONG TenthsToPixels(int32_t tenths, int32_t res) {
  // The product is formed in 64 bits and the division drops the fraction: 2100 tenths at 600 dpi
  // give 1260000 / 254 = 4960 pixels.
  return static_cast<ULONG>(static_cast<int64_t>(tenths) * res / 254);
}

void CopyFace(LOGFONTW* font, const char16_t* face) {
  std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
  // Stops after 31 characters, so the last cleared one stays as the terminator.
  for (size_t i = 0; face[i] != 0 && i + 1 < 32; ++i) font->lfFaceName[i] = face[i];
}

}  // namespace

int32_t pdev_DeviceResolution(GFXPDEV* pdev) {
  // Cut to a signed 16-bit value first, so a stored 0xFFFC counts as -4 and falls back to 600.
  const int32_t res = static_cast<int16_t>(InfoSetting(pdev, kGdiIdResolution));
  return res > 0 ? res : kGdiDefaultResolution;
}

// Works out sheet, printable area and offset in tenths of a millimetre, then converts them to
// pixels in one place. pdev_Init must have run, since the requested paper and the logical
// resolution come from it. The caller's block is written before the private record and the layout
// are made, so it may be filled although -1 is returned.
int pdev_FillGdiInfo(GFXPDEV* pdev, const PAPERGEOM* output, ULONG size, ULONG* caps) {
  (void)output;
  if (pdev == nullptr || caps == nullptr) return -1;
  const PAPERGEOM& paper = pdev->requested;
  const int32_t res = pdev_DeviceResolution(pdev);
  int32_t scale = InfoSetting(pdev, kGdiIdScale);
  if (scale <= 0) scale = kFullScale;

  int32_t paperW, paperH, printW, printH, offX, offY;
  if (paper.record != nullptr) {
    int32_t form[6] = {};
    if (dmd_GetFormExtents(pdev->printer, paper.formName, 0, form) != 1) return -1;
    const DDD_EXTENT* a = nullptr;
    const DDD_EXTENT* b = nullptr;
    if (ddd_PaperMarginsOf(paper.record, &a, &b) != DDD_OK) return -1;
    const DDD_EXTENT* least = ddd_PaperImageableOf(paper.record);
    const DDD_EXTENT* most = ddd_PaperPhysicalOf(paper.record);
    // The form's extents are those of the upright sheet; the landscape case below exchanges them.
    const int32_t w = form[0], h = form[1];
    int32_t pw = w - a->first - b->first, ph = h - a->second - b->second;
    // The upper limit is applied first and the lower one last, so the lower one wins if the two
    // conflict. A width of 2886 with limits 1000 and 2800 becomes 2800.
    pw = std::max<int32_t>(std::min<int32_t>(pw, most->first), least->first);
    ph = std::max<int32_t>(std::min<int32_t>(ph, most->second), least->second);
    if (paper.landscape == 0) {
      paperW = w, paperH = h, printW = pw, printH = ph;
      offX = a->first, offY = b->second;
    } else {
      paperW = h, paperH = w, printW = ph, printH = pw;
      offX = a->second, offY = a->first;
    }
  } else {
    // Without a record the stored rectangle is used. pdev_ResolvePapers has already turned it, so
    // there is no landscape case here.
    printW = len_ToTenths(paper.right - paper.left);
    printH = len_ToTenths(paper.bottom - paper.top);
    paperW = len_ToTenths(paper.width);
    paperH = len_ToTenths(paper.height);
    // The unprintable rest is split evenly: a sheet of 2100 with 2000 printable gets an offset of
    // 50.
    offX = (paperW - printW) / 2;
    offY = (paperH - printH) / 2;
  }
  if (InfoSetting(pdev, kGdiIdNoMargins) == 1) {
    offX = offY = 0;
    printW = paperW;
    printH = paperH;
  }
  // Comes last, so these margins also override the no-margin setting. They apply only while the
  // trailer's paper key equals the current paper size.
  if (InfoSetting(pdev, kGdiIdMarginOverride) == 1 && pdev->trailer.paperKey == InfoSetting(pdev, kGdiIdPaperSize)) {
    const uint16_t* m = pdev->trailer.margins;
    // For an upright sheet the four margins are left, right, top, bottom. On a turned one the
    // bottom margin becomes the left offset and the left margin the top offset.
    if (InfoSetting(pdev, kGdiIdOrientation) == 1) {
      offX = m[0], offY = m[2];
      printW = paperW - m[1] - m[0];
      printH = paperH - m[3] - m[2];
    } else {
      offX = m[3], offY = m[0];
      printW = paperW - m[2] - m[3];
      printH = paperH - m[1] - m[0];
    }
  }

  GDIINFO g{};
  g.ulVersion = GDI_DRIVER_VERSION;
  g.ulTechnology = DT_RASPRINTER;
  // Scaling changes the reported millimetres but not the pixels. 2000 tenths at 50 percent are
  // reported as 400 mm, while the width stays 4724 pixels at 600 dpi; this agrees with the logical
  // resolution of 300 from pdev_Init.
  g.ulHorzSize = static_cast<ULONG>(static_cast<int64_t>(printW) * 10 / scale);
  g.ulVertSize = static_cast<ULONG>(static_cast<int64_t>(printH) * 10 / scale);
  g.ulHorzRes = TenthsToPixels(printW, res);
  g.ulVertRes = TenthsToPixels(printH, res);
  const bool colour = InfoSetting(pdev, kGdiIdColor) == 2;
  g.cBitsPixel = colour ? 24 : 1;
  g.cPlanes = 1;
  // The pixel depth is 24 bits for both colour cases; only the announced number of colours
  // differs.
  g.ulNumColors = colour ? (InfoSetting(pdev, kGdiIdTrueColor) == 1 ? 0xFFFFFFu : 16u) : 2u;
  g.ulLogPixelsX = g.ulLogPixelsY = static_cast<ULONG>(pdev->logicalResolution);
  g.flTextCaps = kTextCaps;
  g.ulAspectX = g.ulAspectY = static_cast<ULONG>(res);
  // The diagonal is the resolution times 1.414: 600 gives 848.
  g.ulAspectXY = static_cast<ULONG>(static_cast<int64_t>(res) * 1414 / 1000);
  g.xStyleStep = g.yStyleStep = 1;
  g.denStyleStep = res / 25;
  g.ptlPhysOffset = POINTL{static_cast<LONG>(TenthsToPixels(offX, res)), static_cast<LONG>(TenthsToPixels(offY, res))};
  g.szlPhysSize.cx = static_cast<LONG>(TenthsToPixels(paperW, res));
  g.szlPhysSize.cy = static_cast<LONG>(TenthsToPixels(paperH, res));
  COLORINFO_ENG& c = g.ciDevice;
  c.Red = {6380, 3350, 0};
  c.Green = {2345, 6075, 0};
  c.Blue = {1410, 932, 0};
  c.Cyan = {2000, 2450, 0};
  c.Magenta = {5210, 2100, 0};
  c.Yellow = {4750, 5100, 0};
  c.AlignmentWhite = {3127, 3290, 0};
  c.RedGamma = c.GreenGamma = c.BlueGamma = 12500;
  c.MagentaInCyanDye = 585;
  c.YellowInCyanDye = 120;
  c.MagentaInYellowDye = 10000;
  const uint32_t pattern = pdev_HalftonePatternSize(static_cast<uint32_t>(res), static_cast<uint32_t>(res), 0);
  g.ulHTPatternSize = pattern > 15 ? 5 : pattern;
  g.ulHTOutputFormat = colour ? (InfoSetting(pdev, kGdiIdColorMode) == 1 ? 0u : 2u) : 0u;
  g.flHTFlags = 2;
  // A caller with a shorter block gets only the leading part of the structure.
  std::memcpy(caps, &g, std::min<size_t>(size, sizeof g));
  if (esc_CreatePrivateRecord(pdev) != 0) return -1;
  return lay_InitFromPaper(pdev);
}

int pdev_FillDevInfo(GFXPDEV* pdev, ULONG size, DEVINFO* info) {
  if (pdev == nullptr || info == nullptr) return -1;
  DEVINFO d{};
  d.flGraphicsCaps = kGraphicsCaps | (InfoSetting(pdev, kGdiIdNoIcm) != 0 ? 0 : kGraphicsCapsIcm);
  LOGFONTW font{};
  fnt_DefaultLogFont(pdev, &font);
  // The three fonts start from the same default; the variable and fixed ones change only face,
  // pitch and character set.
  std::memcpy(d.lfDefaultFont, &font, sizeof font);
  LOGFONTW variable = font;
  CopyFace(&variable, u"Helvetica");
  variable.lfPitchAndFamily = 0x22;
  variable.lfCharSet = 0;
  std::memcpy(d.lfAnsiVarFont, &variable, sizeof variable);
  LOGFONTW fixed = font;
  CopyFace(&fixed, u"Courier");
  fixed.lfPitchAndFamily = 0x31;
  fixed.lfCharSet = 0;
  std::memcpy(d.lfAnsiFixFont, &fixed, sizeof fixed);
  d.iDitherFormat = BMF_24BPP;
  HPALETTE_ENG palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  if (palette == nullptr) return -1;
  // The old palette goes only once the new one exists, so a failure leaves the PDEV with a valid
  // handle. The PDEV stays the owner: DEVINFO gets the same handle, and ddi_DisablePDEV deletes
  // it.
  if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
  pdev->palette = palette;
  d.hpalDefault = palette;
  std::memcpy(info, &d, std::min<size_t>(size, sizeof d));
  return 0;
}
