// The job's first page: the layout record from the device mode and the
// papers, the sheet state cleared, and the first page's tray.
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/job/JOB_Later.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "settings/model/DDD_Model.h"

// Fills pdev->layout in steps: geometry, then settings and capability words, then resolution and
// paper, which also becomes previousPaper. Only a null pdev or devmode stops it early; a failed
// step turns the result to -1 and the later ones still run, so on -1 the layout may be partly
// filled.
int lay_PrepareFirstPage(GFXPDEV* pdev, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (pdev == nullptr || devmode == nullptr) return -1;
  PAGELAYOUT& l = pdev->layout;
  JOBSETTINGS& j = pdev->job;
  int r = 0;
  int32_t rotated = 0;
  if (imp_FillGeometry(imp_JobForm(pdev), &j, &l, &rotated) != 0) r = -1;
  IMPSETTINGS values{};
  imp_ReadSettings(devmode, settings, &values);
  uint32_t words[3] = {0, 0, 0};
  if (pdev->mainDataFile != nullptr) ddd_GetCapabilityWords(pdev->mainDataFile, words);
  if (imp_FillLayout(&l, &j, &values, words) != 0) r = -1;
  l.resolutionX = static_cast<uint16_t>(pdev->xResolution > 0 ? pdev->xResolution : 0);
  l.resolutionY = static_cast<uint16_t>(pdev->yResolution > 0 ? pdev->yResolution : 0);
  if (imp_FillPaper(pdev, devmode, &l.paper) != 0) r = -1;
  l.previousPaper = l.paper;

  // Must come before coverMode and bindingCode are stored, since it wipes the whole SEQSTATE.
  pdev->seq = SEQSTATE{};
  pdev->doc.sheetCount = 0;
  j.coverInBooklet = 0;
  j.bookletReverseSides = 0;
  pdev->seq.coverMode = j.insertMode == 1 ? 1 : 0;
  uint16_t tray = 0;
  if (seq_SelectTray(pdev, devmode, &tray) != 0) r = -1;
  l.tray = tray;
  seq_BindingCode(&j, &l, &pdev->seq.bindingCode, j.booklet);
  return r;
}
