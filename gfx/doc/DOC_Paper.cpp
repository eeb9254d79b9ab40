// The paper a fax cover page is laid out on: the model's A4 record, read
// whatever paper the document itself uses.
#include "gfx/doc/DOC_Document.h"
#include "gfx/lib/GFX_Records.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/model/DDD_Model.h"

namespace {

constexpr uint16_t kBasePaperKey = 9;
constexpr uint16_t kPaperKind = 10;

// Half the difference, rounded up for an odd one, towards zero for a
// negative one: the paper's extent may be smaller than its third.
uint16_t Centred(uint16_t whole, uint16_t part) {
  return static_cast<uint16_t>((static_cast<int32_t>(whole) - part + 1) / 2);
}

}  // namespace

int doc_ReadBasePaper(GFXPDEV* pdev, PAPERREC* out, uint8_t* paperWord, uint16_t* pair) {
  if (pdev == nullptr || out == nullptr || pdev->mainDataFile == nullptr) return -1;
  const uint32_t key = kBasePaperKey;
  const DDD_SOUGHT sought = ddd_SoughtNumber(&key);
  uint16_t kind = 0;
  void* found = nullptr;
  if (ddd_GetRecordByID(0, pdev->mainDataFile, pdev->linkedDataFile, kDddPaperRecord, &sought, &kind, &found) != DDD_OK ||
      found == nullptr)
    return -1;
  auto* record = static_cast<DDD_RECORD*>(found);
  const DDD_EXTENT* size = ddd_PaperSizeOf(record);
  const DDD_EXTENT* third = ddd_PaperImageableOf(record);
  const DDD_EXTENT* a = nullptr;
  const DDD_EXTENT* b = nullptr;
  int r = -1;
  if (kind == kPaperKind && size != nullptr && third != nullptr && ddd_PaperMarginsOf(record, &a, &b) == DDD_OK) {
    *out = PAPERREC{};
    out->paperCode = kBasePaperKey;
    out->width = size->first;
    out->length = size->second;
    out->printWidth = third->first;
    out->printLength = third->second;
    out->printLeft = Centred(size->first, third->first);
    out->printTop = Centred(size->second, third->second);
    // The pairs are (a, b) and (c, d); the record keeps them as a, c, d, b.
    out->marginLeft = a->first;
    out->marginRight = b->first;
    out->marginTop = b->second;
    out->marginBottom = a->second;
    r = 0;
    if (paperWord != nullptr) {
      uint16_t word = 0;
      if (ddd_GetPaperWord(record, &word) == DDD_OK) {
        *paperWord = static_cast<uint8_t>(word);
      } else {
        r = -1;
      }
      if (pair != nullptr) pair[0] = pair[1] = 0;
    }
  }
  ddd_ReleaseRecord(record);
  return r;
}
