// The layout record from the PDEV: the device mode's layout items, the
// job's paper and the page's paper, each with its printable area.
#include <cstring>

#include "gfx/imp/IMP_Pdev.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/pdev/PDEV_Later.h"
#include "gfx/pdev/PDEV_Paper.h"

namespace {

constexpr DDMID kImpIdPagePaper = 262;

// The paper as the imposition keeps it, from a resolved form: the layout's
// leading fields are a paper record, so the job's geometry code fills it.
int PaperFromForm(GFXPDEV* pdev, const PAPERGEOM* form, PAPERREC* paper) {
  PAGELAYOUT scratch{};
  std::memcpy(scratch.printArea, pdev->layout.printArea, sizeof scratch.printArea);
  if (imp_FillGeometry(form, &pdev->job, &scratch, nullptr) != 0) return -1;
  std::memcpy(paper, &scratch, sizeof *paper);
  return 0;
}

}  // namespace

const PAPERGEOM* imp_JobForm(GFXPDEV* pdev) {
  return pdev->requested.width > 0 && pdev->requested.height > 0 ? &pdev->requested : &pdev->output;
}

int imp_ReadSettings(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, IMPSETTINGS* v) {
  if (devmode == nullptr || v == nullptr) return -1;
  const auto s = [&](DDMID id) { return job_Setting(devmode, settings, id); };
  v->orientation = s(7);
  v->rotate180 = s(437);
  v->duplex = s(16);
  v->gutterKind = s(267);
  v->gutterFront = s(268);
  v->gutterBack = s(269);
  v->zoomOn = s(1281);
  v->zoomPercent = s(263);
  v->reduceToFit = s(1283);
  v->cellOrder = s(264);
  v->pagesPerSheet = s(295);
  v->pageOrientation = s(294);
  v->bookletGutterOn = s(1291);
  v->bookletGutterFlag = s(1292);
  v->bookletGutter = s(324);
  v->bookletBinding = s(322);
  v->cellAlignment = s(382);
  v->shiftOn = s(459);
  v->shiftX = s(460);
  v->shiftY = s(461);
  return 0;
}

int imp_FillPaper(GFXPDEV* pdev, DRV_DEVMODE* devmode, PAPERREC* paper) {
  if (pdev == nullptr || devmode == nullptr || paper == nullptr) return -1;
  const int32_t code = job_Setting(devmode, pdev->settings, kImpIdPagePaper);
  // The page may take the size the application asked for in place of the
  // paper the job prints on.
  const PAPERGEOM* form = code == kOutputAsRequested ? &pdev->requested : &pdev->output;
  if (PaperFromForm(pdev, form, paper) != 0) return -1;
  paper->paperCode = static_cast<uint16_t>(code);
  paper->fits = 1;
  return 0;
}

int lay_InitFromPaper(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  PAGELAYOUT& l = pdev->layout;
  int32_t rotated = 0;
  // Before the first page the layout is one page per sheet at full size,
  // so the escapes that ask for the page's transform have one.  A device
  // context whose paper is not resolved keeps an empty layout: the first
  // page fills it anyway.
  if (imp_FillGeometry(imp_JobForm(pdev), &pdev->job, &l, &rotated) != 0) return 0;
  l.landscape = job_Setting(&pdev->devmode, pdev->settings, 7) == 2 ? 1 : 0;
  l.pageLandscape = l.landscape;
  l.cellsRotated = l.pageLandscape;
  l.pagesPerSheet = 1;
  l.cellColumns = l.cellRows = 1;
  l.zoomPercent = 100;
  l.posterColumns = l.posterRows = 1;
  l.resolutionX = static_cast<uint16_t>(pdev->xResolution > 0 ? pdev->xResolution : 0);
  l.resolutionY = static_cast<uint16_t>(pdev->yResolution > 0 ? pdev->yResolution : 0);
  return 0;
}
