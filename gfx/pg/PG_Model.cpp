// The model reads of the page set-up: the capability words of the data
// file and the paper list of a tray (its papers and, beside each, the
// value that says how the tray feeds it).
#include "gfx/pg/PG_Model.h"

#include "gfx/job/JOB_Settings.h"
#include "gfx/pdev/PDEV_Record.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/model/DDD_Model.h"

int pg_ModelCapability(GFXPDEV* pdev, uint32_t capability) {
  int32_t flag = 0;
  if (job_TestCapability(pdev, capability, &flag) != 0) return -1;
  return flag != 0 ? 1 : 0;
}

int32_t pg_TrayPaperEntry(GFXPDEV* pdev, uint16_t tray, uint16_t paperCode) {
  if (pdev == nullptr || pdev->mainDataFile == nullptr) return -1;
  void* found = nullptr;
  uint16_t kind = 0;
  const uint32_t key = tray;
  const DDD_SOUGHT sought = ddd_SoughtNumber(&key);
  if (ddd_GetRecordByID(0, pdev->mainDataFile, pdev->linkedDataFile, kDddPaperListA, &sought, &kind, &found) !=
          DDD_OK ||
      found == nullptr)
    return -1;
  auto* list = static_cast<DDD_RECORD*>(found);
  int32_t entry = -1;
  for (uint16_t n = 1; n != 0 && entry < 0; ++n) {
    const DDD_ELEMENT* paper = nullptr;
    uint16_t value = 0;
    if (ddd_GetPaperEntryOffset(list, n, &paper) != DDD_OK || paper == nullptr) break;
    if (paper->value != paperCode) continue;
    if (ddd_GetPaperEntryValue(list, n, &value) == DDD_OK) entry = value;
    break;
  }
  ddd_ReleaseRecord(list);
  return entry;
}
