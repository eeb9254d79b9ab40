// The tray of each page and whether it can feed the page's paper, and the
// sheet direction code of the page.
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/seq/SEQ_Internal.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "settings/model/DDD_Model.h"

namespace {

constexpr DDMID kTrayIdDefaultSource = 13;
constexpr DDMID kTrayIdTray = 265;
constexpr DDMID kTrayIdMedia = 266;
constexpr DDMID kTrayIdTrayChoice = 457;
// Capability mask: the tray comes from the device mode's source.
constexpr uint32_t kTrayCapSourceTray = 16;
// Tray values that hand the choice to the other setting.
constexpr int32_t kTraySourceAsTray = 15;
constexpr int32_t kTrayTrayAsSource = 258;
constexpr int32_t kTrayChoiceOwn = 2;
constexpr uint16_t kTrayListKind = 5;
constexpr uint16_t kTrayMediaListKind = 6;

int32_t TraySetting(GFXPDEV* pdev, DDMID id) { return job_Setting(&pdev->devmode, pdev->settings, id); }

// A list record refuses a paper only when it names papers and not this one:
// a record that cannot be read, or one without entries, allows every paper.
bool ListAllows(GFXPDEV* pdev, uint32_t id, uint16_t value, uint16_t kind, uint16_t paperCode) {
  DDD_RECORD* list = imp_ModelRecord(pdev, id, value, kind);
  if (list == nullptr) return true;
  const bool allowed = list->entriesA.count == 0 || imp_PaperListEntry(list, paperCode) != 0;
  ddd_ReleaseRecord(list);
  return allowed;
}

}  // namespace

const PAPERREC& seq_PagePaper(const GFXPDEV* pdev) {
  const PAGELAYOUT& l = pdev->layout;
  return l.paper.width != 0 && l.paper.length != 0 ? l.paper : *reinterpret_cast<const PAPERREC*>(&l);
}

int seq_HasCapability(GFXPDEV* pdev, uint32_t mask) {
  int32_t flag = 0;
  return job_TestCapability(pdev, mask, &flag) == 0 && flag != 0 ? 1 : 0;
}

int seq_TrayCanFeed(GFXPDEV* pdev, const PAPERREC* paper, uint16_t tray) {
  if (pdev == nullptr || paper == nullptr) return 0;
  if (tray == kSeqTrayAuto) return paper->fits != 0 ? 1 : 0;
  if (!ListAllows(pdev, kImpPaperSourceList, tray, kTrayListKind, paper->paperCode)) return 0;
  if (tray == kSeqTrayManual && paper->fits == 0) return 0;
  const int32_t media = TraySetting(pdev, kTrayIdMedia);
  if (media != 0 && !ListAllows(pdev, kImpMediaList, static_cast<uint16_t>(media), kTrayMediaListKind, paper->paperCode))
    return 0;
  return 1;
}

int seq_SelectTray(GFXPDEV* pdev, DRV_DEVMODE* devmode, uint16_t* tray) {
  if (pdev == nullptr || devmode == nullptr || tray == nullptr) return -1;
  SEQSTATE& q = pdev->seq;
  JOBSETTINGS& j = pdev->job;
  const auto s = [&](DDMID id) { return job_Setting(devmode, pdev->settings, id); };
  int32_t t;
  if (seq_HasCapability(pdev, kTrayCapSourceTray) != 0 && s(kTrayIdTrayChoice) != kTrayChoiceOwn) {
    const int32_t source = s(kTrayIdDefaultSource);
    if (source == kTraySourceAsTray) {
      t = s(kTrayIdTray);
    } else {
      t = source;
      q.coverMode = 0;
    }
  } else {
    t = s(kTrayIdTray);
    if (t == kTrayTrayAsSource) {
      t = s(kTrayIdDefaultSource);
      q.coverMode = 0;
    }
  }
  const bool firstPage = q.logicalPageCount == 0 && q.sideCount == 0 && q.cellSlot == 0;
  const bool twoSided = j.duplex == 2;
  if (firstPage) {
    q.firstTray = static_cast<uint16_t>(t);
    if (q.coverMode != 0 && seq_TrayCanFeed(pdev, &seq_PagePaper(pdev), j.insertTray) == 0) j.coverInBooklet = 1;
  } else if (j.booklet != 0 || pdev->layout.pagesPerSheet > 1) {
    t = q.firstTray;
  }
  if (q.coverMode != 0) {
    // The cover is the first sheet's outside: its front, and on a
    // two-sided sheet its back unless the booklet holds the cover itself.
    // The first page may be asked for its tray more than once, so cover
    // mode ends with the first page past the cover, not with the cover.
    const bool coverBack = twoSided && j.coverInBooklet == 0 && q.sideCount == 1 && q.sideIndex == 1;
    if (firstPage || coverBack) t = j.insertTray;
    if (!firstPage && !coverBack) q.coverMode = 0;
  }
  *tray = static_cast<uint16_t>(t);
  return 0;
}

int seq_BindingCode(const JOBSETTINGS* job, const PAGELAYOUT* layout, int32_t* code, int32_t flag) {
  if (layout == nullptr || code == nullptr) return -1;
  const bool booklet = flag != 0 || (job != nullptr && job->booklet != 0);
  if (booklet) {
    if (layout->bookletBinding == 2)
      *code = layout->landscape != 0 ? 1 : 4;
    else
      *code = layout->landscape != 0 ? 2 : 3;
  } else if (layout->pagesPerSheet <= 1) {
    *code = layout->landscape != 0 ? 3 : 1;
  } else {
    *code = layout->cellsRotated != 0 ? 3 : 1;
  }
  return 0;
}
