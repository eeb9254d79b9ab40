// The imposition's transforms for the PDEV's current page, and the model
// reads they need (the tray's paper list for the back side's turn).
#include "gfx/imp/IMP_Pdev.h"

#include <algorithm>
#include <cstring>

#include "gfx/job/JOB_Settings.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/model/DDD_Model.h"

namespace {

// Used when a layout holds resolution 0, which lay_InitFromPaper stores if the PDEV has no
// positive one; without it the sheet turn would get a sheet of no size.
constexpr int32_t kImpDefaultResolution = 600;
constexpr DDMID kImpIdTurnNever = 438;
constexpr DDMID kImpIdTurnOtherTrays = 1352;
constexpr uint16_t kImpPaperListKind = 5;

int32_t Resolution(uint16_t value) { return value != 0 ? value : kImpDefaultResolution; }

int32_t Setting(GFXPDEV* pdev, DDMID id) { return job_Setting(&pdev->devmode, pdev->settings, id); }

// The half turn of the whole sheet (the paper printed on) in top-down
// pixels.
IMPMATRIX SheetTurn(const PAGELAYOUT& layout) {
  const float w = imp_PixelsFromTenths(layout.paper.width, Resolution(layout.resolutionX));
  const float h = imp_PixelsFromTenths(layout.paper.length, Resolution(layout.resolutionY));
  return IMPMATRIX{-1, 0, 0, -1, w, h};
}

bool RotationApplies(int32_t rotate180, int32_t landscape) {
  // Value 3 turns both orientations, 1 only landscape pages and 2 only portrait ones; other values
  // turn nothing.
  return rotate180 == 3 || (rotate180 == 1 && landscape != 0) || (rotate180 == 2 && landscape == 0);
}

uint16_t ClampOffset(int32_t value, int32_t room) {
  // A negative room counts as 0, because std::clamp is undefined when its upper bound lies below
  // the lower. On 2100 wide paper with a 2000 wide area, an offset of 150 becomes 100.
  return static_cast<uint16_t>(std::clamp(value, 0, std::max(room, 0)));
}

}  // namespace

DDD_RECORD* imp_ModelRecord(GFXPDEV* pdev, uint32_t id, uint16_t value, uint16_t kind) {
  if (pdev == nullptr || pdev->model == nullptr || pdev->mainDataFile == nullptr) return nullptr;
  void* found = nullptr;
  uint16_t foundKind = 0;
  const uint32_t wide = value;
  const DDD_SOUGHT sought = ddd_SoughtNumber(&wide);
  const uint16_t rc = ddd_GetRecordByID(0, pdev->mainDataFile, pdev->linkedDataFile, id, &sought, &foundKind, &found);
  if (rc != DDD_ERR_NONE || found == nullptr) return nullptr;
  auto* record = static_cast<DDD_RECORD*>(found);
  if (foundKind != kind) {
    // The caller only sees null here and could not release the record itself.
    ddd_ReleaseRecord(record);
    return nullptr;
  }
  return record;
}

uint16_t imp_PaperListEntry(const DDD_RECORD* list, uint16_t paperCode) {
  if (list == nullptr) return 0;
  for (uint16_t n = 1; n <= list->entriesA.count; ++n) {
    const DDD_ELEMENT* entry = nullptr;
    if (ddd_GetPaperEntryOffset(list, n, &entry) == 0 && entry != nullptr && entry->value == paperCode) return n;
  }
  return 0;
}

int imp_PageTurnFlag(GFXPDEV* pdev) {
  if (pdev == nullptr) return 0;
  const int32_t tray = pdev->layout.tray;
  // Stays -1 when the model, the entry or its value is missing, and for trays other than 4, whose
  // list is not looked up.
  int32_t entryValue = -1;
  if (tray == 4) {
    DDD_RECORD* list = imp_ModelRecord(pdev, kImpPaperSourceList, static_cast<uint16_t>(tray), kImpPaperListKind);
    const uint16_t n = imp_PaperListEntry(list, pdev->layout.paper.paperCode);
    uint16_t value = 0;
    if (n != 0 && ddd_GetPaperEntryValue(list, n, &value) == 0) entryValue = value;
    if (list != nullptr) ddd_ReleaseRecord(list);
  }
  return imp_TurnFlag(tray, entryValue, Setting(pdev, kImpIdTurnNever), Setting(pdev, kImpIdTurnOtherTrays));
}

int imp_PageTransform(GFXPDEV* pdev, IMPMATRIX* out) {
  if (pdev == nullptr || out == nullptr) return -1;
  return imp_GetTransform(out, &pdev->layout, pdev->seq.cellSlot, pdev->seq.sideIndex & 1, imp_PageTurnFlag(pdev),
                          nullptr);
}

int imp_CellRectangle(GFXPDEV* pdev, int32_t rect[4], int32_t cell) {
  if (pdev == nullptr || rect == nullptr) return -1;
  IMPMATRIX unused;
  return imp_GetTransform(&unused, &pdev->layout, cell, pdev->seq.sideIndex & 1, imp_PageTurnFlag(pdev), rect);
}

int imp_OriginTransform(GFXPDEV* pdev, IMPMATRIX* out, int32_t dx, int32_t dy, int32_t vertical) {
  if (pdev == nullptr || out == nullptr) return -1;
  PAGELAYOUT l = pdev->layout;
  // A layout filled by lay_InitFromPaper alone has only its leading fields set, so these, which
  // are a paper record too, stand in for the paper printed on.
  if (l.paper.width == 0 || l.paper.length == 0) std::memcpy(&l.paper, &pdev->layout, sizeof l.paper);
  PAPERREC p;
  std::memcpy(&p, &l, sizeof p);
  p.printLeft = ClampOffset(p.printLeft, p.width - p.printWidth);
  p.printTop = ClampOffset(p.printTop, p.length - p.printLength);
  std::memcpy(&l, &p, sizeof p);
  imp_OnePagePerSheet(&l);
  IMPMATRIX m;
  if (imp_GetTransform(&m, &l, 0, pdev->seq.sideIndex & 1, imp_PageTurnFlag(pdev), nullptr) != 0) return -1;
  const bool booklet = pdev->job.booklet != 0;
  const IMPMATRIX turn = SheetTurn(l);
  // The page count is read from the PDEV's layout, since the copy has been through
  // imp_OnePagePerSheet.
  if (booklet ? vertical == 0 : (pdev->layout.pagesPerSheet <= 1 && RotationApplies(l.rotate180, vertical)))
    m = imp_Multiply(m, turn);
  // A booklet with binding 2 and vertical 0 is turned twice, which cancels out: x goes to w - x
  // and then back to w - (w - x) = x. With vertical set, only this turn applies.
  if (booklet && l.bookletBinding == 2) m = imp_Multiply(m, turn);
  // The offset moves the page's own drawing, in its device pixels, before
  // the page is placed: moving the printable area on the paper instead
  // keeps it within the paper's few millimetres of margin, and a text
  // placed at the far side of the page stays near its corner.
  if (dx != 0 || dy != 0) m = imp_Multiply(IMPMATRIX{1, 0, 0, 1, static_cast<float>(dx), static_cast<float>(dy)}, m);
  *out = m;
  return 0;
}

int imp_MarkTransform(GFXPDEV* pdev, IMPMATRIX* out) {
  if (pdev == nullptr) return -1;
  // Only pdev is checked before the call, as the arguments read through it; a null out is refused
  // by imp_OriginTransform.
  return imp_OriginTransform(pdev, out, 0, 0, imp_EffectiveLandscape(&pdev->layout, pdev->job.booklet));
}
