// The document escapes of the interface driver and the records they keep.
#include "gfx/esc/ESC_Document.h"

#include <algorithm>
#include <cstring>

#include "gfx/ddi/DMA_Binding.h"
#include "gfx/esc/ESC_Later.h"
#include "gfx/esc/ESC_Private.h"
#include "gfx/imp/IMP_Impose.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/pdev/PDEV_Init.h"
#include "gfx/pdev/PDEV_Paper.h"
#include "gfx/pdev/PDEV_Units.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Carries out the escapes that leave a job's data in the device context, such as copy count,
// overlay texts, document name, mark table and blobs, and those that report on its pages and
// sheets. A handler takes the caller's buffers in an ESCCALL and returns 1 when done or -1 when it
// fails. Several read call.in or write call.out unchecked, because the dispatcher's table has
// already matched size and pointer for them. The overlay, mark table and blobs live in GlobalAlloc
// blocks hung on the GFXPDEV until they are replaced or esc_FreeRecords gives them back. The
// document's state word steers the handlers that depend on the page in progress.
constexpr DDMID kDocIdNoIcm = 1333;
constexpr DDMID kDocIdCopies = 12;
constexpr int kDocFaxClass = 2;
constexpr uint32_t kDocCapOverlayIdentity = 0x2000000;
constexpr uint32_t kDocCapMeasure = 0x400000;
// The overlay's position codes, in the record's order.
constexpr int kPosUser = 0, kPosUserComputer = 1, kPosDocument = 2, kPosDate = 4, kPosTime = 5;
// Lengths are in tenths of a millimetre, and 25.4 mm make an inch.
constexpr uint16_t kTenthsPerInch = 254;

// True only when every one of the bits is set: a state of 0x3 fails against kEscDocPageReady
// (0x7), though two of its three bits match.
bool Has(uint32_t word, uint32_t bits) { return (word & bits) == bits; }

// Texts of the settings a part B may come from, as bytes: a text field
// need not start on an even address.
const uint8_t* SettingText(GFXPDEV* pdev, DDMID id) {
  // The pointer leads into the settings themselves, so callers must neither free it nor assume it
  // is aligned for char16_t.
  return static_cast<const uint8_t*>(pdev_GetSettingPtr(pdev, id));
}

// The user-and-computer text: one of the user-identification settings
// replaces the interface's when the model says so; null keeps the record's.
const uint8_t* PartBSetting(GFXPDEV* pdev) {
  // The two branches read this selector differently: with the capability any nonzero value counts
  // as 1, without it only 0 and 1 name a text and a value such as 2 ends in null.
  const int32_t which = pdev_GetSettingLong(pdev, 5163);
  int32_t capability = 0;
  job_TestCapability(pdev, kDocCapOverlayIdentity, &capability);
  if (capability != 0) {
    const int s = which != 0 ? 1 : 0;
    // Setting 5164 or 5165, picked by the selector, is asked first. When it is 1, text 5174 wins
    // over the pair tested on the next line.
    if (pdev_GetSettingLong(pdev, static_cast<DDMID>(5164 + s)) == 1) return SettingText(pdev, 5174);
    if (pdev_GetSettingLong(pdev, s == 1 ? 5178 : 5127) == 7) return SettingText(pdev, s == 1 ? 5150 : 5121);
    return nullptr;
  }
  if (pdev_GetSettingLong(pdev, which != 0 ? 5178 : 5127) != 7) return nullptr;
  if (which == 1) return SettingText(pdev, 5150);
  if (which == 0) return SettingText(pdev, 5121);
  return nullptr;
}

// A part's block, made on first use.
uint8_t* PartBlock(uint8_t** part, size_t bytes) {
  // GPTR hands out zeroed memory. The block is kept for later calls, so a part must be asked for
  // with the same size every time, or a later copy would run past the first allocation.
  if (*part == nullptr) *part = static_cast<uint8_t*>(GlobalAlloc(GPTR, bytes));
  return *part;
}

// Copies exactly the given number of bytes, so the source must hold that many. When no block can
// be had the part stays null and the caller learns of it by false.
bool StorePart(uint8_t** part, const uint8_t* from, size_t bytes) {
  uint8_t* block = PartBlock(part, bytes);
  if (block == nullptr) return false;
  std::memcpy(block, from, bytes);
  return true;
}

// A part into the answer, or a first word of 0 when the part is not shown
// or not there.
void AnswerPart(uint8_t* out, uint32_t at, const uint8_t* part, size_t bytes, bool shown) {
  if (shown && part != nullptr) {
    std::memcpy(out + at, part, bytes);
  } else {
    // Only the first character is cleared, which makes the text empty. The rest of the field keeps
    // whatever the caller's buffer held.
    esc_Store16(out + at, 0);
  }
}

// The product is formed in 64 bits so that a long sheet at a high resolution cannot overflow, and
// the division drops the fraction: 100 tenths at 600 dpi give 60000 / 254 = 236 pixels.
int32_t Pixels(int32_t tenths, int32_t resolution) {
  return static_cast<int32_t>(static_cast<int64_t>(tenths) * resolution / kTenthsPerInch);
}

// Fills the area in the order left, top, right, bottom, which the margin and swap steps of
// esc_QuerySheetPosition count on.
void PaperPixels(const PAPERGEOM& paper, int32_t resolution, float area[4]) {
  area[0] = static_cast<float>(len_ToPixels(static_cast<uint32_t>(paper.left), resolution));
  area[1] = static_cast<float>(len_ToPixels(static_cast<uint32_t>(paper.top), resolution));
  area[2] = static_cast<float>(len_ToPixels(static_cast<uint32_t>(paper.right), resolution));
  area[3] = static_cast<float>(len_ToPixels(static_cast<uint32_t>(paper.bottom), resolution));
}

void FreeMarkTable(GFXPDEV* pdev) {
  auto* table = static_cast<ESCMARKTABLE*>(pdev->markTable);
  if (table == nullptr) return;
  // The entries and array pointers of the table point into this one block, so they are not freed
  // on their own and are dead once it goes.
  if (table->bytes != nullptr) GlobalFree(table->bytes);
  GlobalFree(table);
  pdev->markTable = nullptr;
}

}  // namespace

int esc_ReplaceBlob(void** block, uint32_t* size, const uint8_t* bytes, uint32_t n, bool reuse) {
  if (block == nullptr) return -1;
  // Reuse needs a known and equal size, so a blob that keeps no size always gets a new block.
  if (reuse && *block != nullptr && size != nullptr && *size == n && n != 0) {
    std::memcpy(*block, bytes, n);
    return 0;
  }
  // The old block goes before the new one is allocated, so the source bytes must not lie inside
  // it. With n of 0 the work ends here and the call simply empties the blob.
  esc_ClearBlob(block, size);
  if (n == 0) return 0;
  void* fresh = GlobalAlloc(GPTR, n);
  if (fresh == nullptr) return -1;
  std::memcpy(fresh, bytes, n);
  *block = fresh;
  if (size != nullptr) *size = n;
  return 0;
}

// Either pointer may be null. The block pointer is zeroed after the free, so clearing twice does
// no harm.
void esc_ClearBlob(void** block, uint32_t* size) {
  if (block != nullptr && *block != nullptr) GlobalFree(*block);
  if (block != nullptr) *block = nullptr;
  if (size != nullptr) *size = 0;
}

void esc_FreeOverlay(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->overlay == nullptr) return;
  auto* o = static_cast<ESCOVERLAY*>(pdev->overlay);
  // The parts are separate blocks reachable only through the overlay, so they must be freed before
  // it.
  for (uint8_t* part : {o->partA, o->partB, o->partC, o->partD, o->partE})
    if (part != nullptr) GlobalFree(part);
  GlobalFree(o);
  pdev->overlay = nullptr;
}

void esc_FreeHeaderTable(GFXPDEV* pdev) {
  // Adds the null test on the device context that FreeMarkTable leaves to its callers.
  if (pdev != nullptr) FreeMarkTable(pdev);
}

void esc_FreeRecords(GFXPDEV* pdev) {
  if (pdev == nullptr) return;
  // Each record freed here has its pointer set to null, so a document that already dropped its
  // header table leaves nothing to free twice.
  esc_FreeOverlay(pdev);
  FreeMarkTable(pdev);
  esc_ClearBlob(&pdev->blobA, &pdev->blobASize);
  esc_ClearBlob(&pdev->blobB, &pdev->blobBSize);
  esc_ClearBlob(&pdev->blobC, &pdev->blobCSize);
  esc_FreePrivateRecord(pdev);
}

// Walks the setting ranges and writes a zero into the last character of each string field. Either
// block may be null, and its ranges are then passed over. Run it after a block has been copied in
// and before its texts are read.
void esc_BoundTexts(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  for (const DMA_ID_RANGE* r = kDmaRanges; r->items != nullptr; ++r) {
    BYTE* base = nullptr;
    size_t limit = 0;
    if (r->block == DMA_BLOCK_SETTINGS) {
      if (settings != nullptr) base = settings->bytes, limit = sizeof settings->bytes;
    } else if (devmode != nullptr) {
      // Offsets of the second private range count from the start of part B, so both the base and
      // the room left are moved by the same amount.
      const size_t at = r->block == DMA_BLOCK_PRIVATE_B ? kDevmodePartBOffset : 0;
      base = devmode->bytes + at;
      limit = sizeof devmode->bytes - at;
    }
    if (base == nullptr) continue;
    for (const DMA_ITEM* item = r->items; item->id != 0; ++item)
      // The last whole wide character of the field: a field of an odd size
      // ends in a byte no character fills.
      if (item->type == DMA_TYPE_STRING && item->maximum >= 2 && uint64_t{item->offset} + item->maximum <= limit)
        esc_Store16(base + item->offset + (item->maximum & ~1u) - 2, 0);
  }
}

int32_t esc_SetCopyCount(GFXPDEV* pdev, const ESCCALL& call) {
  // The same setting makes esc_QuerySupport answer 0 for this escape, so the query and the call
  // agree.
  if (pdev_GetSettingLong(pdev, kDocIdNoIcm) != 0) return -1;
  if (call.in == nullptr || call.inSize < 4) return -1;
  const uint32_t requested = esc_Load32(call.in);
  const uint32_t most = ddd_GetSection4Value(pdev->mainDataFile);
  // When the data file gives no limit (0), the requested number is not taken and the present count
  // stays.
  int64_t count = pdev->copyCount;
  if (most != 0) count = std::min(requested, most);
  // The count lives in the device mode as a signed 16-bit value.
  count = std::clamp<int64_t>(count, 1, INT16_MAX);
  // The count is kept in three places that must agree: the device context, the caller's answer and
  // the setting. With a limit of 999, a request for 5000 becomes 999 and a request for 0 becomes
  // 1.
  pdev->copyCount = static_cast<int32_t>(count);
  if (call.out != nullptr && call.outSize >= 4) esc_Store32(call.out, static_cast<uint32_t>(count));
  pdev_SetSettingShort(pdev, kDocIdCopies, static_cast<int16_t>(count));
  return 1;
}

int32_t esc_QuerySheetPosition(GFXPDEV* pdev, const ESCCALL& call) {
  if (call.out == nullptr || call.outSize < kEscSheetPosBytes) return -1;
  ESC_SHEETPOS pos{};
  // Without a started document, an open sheet and a started page there is nothing to stamp, and
  // the zeroed record is a valid answer.
  if (!Has(pdev->doc.state, kEscDocPageReady)) {
    esc_WriteSheetPosition(pos, call.out);
    return 1;
  }
  const JOBSETTINGS& job = pdev->job;
  const uint32_t perSheet = job.pagesPerSheet;
  // Guards the remainders below against division by zero.
  if (perSheet == 0) return -1;
  // A nonzero input word asks about the end of the document, while no input or a zero asks about
  // the page now in progress.
  const bool atEnd = call.in != nullptr && call.inSize >= 4 && esc_Load32(call.in) != 0;
  const bool contentOpen = (pdev->doc.state & kEscDocContentOpen) != 0;
  // Counted here only: the sequencing's own counters move at page end.
  uint64_t pages = seq_LogicalPageCount(pdev);
  uint64_t sides = seq_SideCount(pdev);
  bool sheet = false;
  if (!atEnd) {
    // The page in progress is not in the count yet, so it is added first. With 4 pages a sheet and
    // 7 counted, this makes 8, which ends a side; with 5 counted it makes 6, which does not.
    ++pages;
    const bool endsSide = pages % perSheet == 0;
    if (endsSide) ++sides;
    pos.pageStamp = 1;
    sheet = endsSide && (job.skipBlankPages == 0 || contentOpen);
  } else {
    // At the end no page is added. With 4 a sheet, 6 pages leave a side part filled, so it counts
    // as one more side and takes the sheet's stamp; 8 pages leave none open, and only the
    // blank-page case can still ask for it.
    const bool lastComplete = pages % perSheet == 0;
    if (!lastComplete) ++sides;
    sheet = !lastComplete || (job.skipBlankPages != 0 && !contentOpen);
  }
  if (job.stampPerPage == 0 || (job.stampFirstPageOnly != 0 && pages != 1)) pos.pageStamp = 0;
  // Must come before the next line, which may clear the sheet flag for the stamp's own reasons.
  // The info texts follow the sheet, not the stamp settings.
  pos.infoText = sheet ? static_cast<uint32_t>(job.infoTextsOn) : 0;
  if (job.stampPerSheet == 0 || (job.stampFirstPageOnly != 0 && sides != 1)) sheet = false;
  pos.sheetStamp = sheet ? 1 : 0;

  const int32_t res = pdev_DeviceResolution(pdev);
  // Starts from the whole requested paper. Only a page stamp has it narrowed by the margins, while
  // a sheet stamp keeps the full area.
  PaperPixels(pdev->requested, res, pos.stampArea);
  if (pos.pageStamp != 0) {
    // The cell's margins are the sheet's; a landscape page has them turned.
    const PAGELAYOUT& l = pdev->layout;
    const bool turned = l.landscape != 0;
    pos.stampArea[0] += static_cast<float>(Pixels(turned ? l.marginTop : l.marginLeft, res));
    pos.stampArea[1] += static_cast<float>(Pixels(turned ? l.marginLeft : l.marginTop, res));
    pos.stampArea[2] -= static_cast<float>(Pixels(turned ? l.marginBottom : l.marginRight, res));
    pos.stampArea[3] -= static_cast<float>(Pixels(turned ? l.marginRight : l.marginBottom, res));
  }
  // The stamp area comes from the requested paper and this one from the output paper, and the two
  // may differ. For landscape, left changes with top and right with bottom.
  PaperPixels(pdev->output, res, pos.paperArea);
  if (imp_EffectiveLandscape(&pdev->layout, pdev->job.booklet) == 1) {
    std::swap(pos.paperArea[0], pos.paperArea[1]);
    std::swap(pos.paperArea[2], pos.paperArea[3]);
  }
  esc_WriteSheetPosition(pos, call.out);
  return 1;
}

int32_t esc_PageModeA(GFXPDEV* pdev, const ESCCALL& call) {
  // The answer is written before the mode is changed, so a call with both buffers reads the
  // previous mode and sets the new one. A buffer of any size but 4 is passed over without failing.
  if (call.out != nullptr && call.outSize == 4) esc_Store32(call.out, doc_InPageMode(pdev) != 0 ? 1 : 0);
  if (call.in != nullptr && call.inSize == 4 &&
      doc_SetPageMode(pdev, esc_Load32(call.in) == 1 ? 1 : 0, 0) != 0)
    return -1;
  return 1;
}

int32_t esc_PageModeB(GFXPDEV* pdev, const ESCCALL& call) {
  if (call.out != nullptr && call.outSize == 4) esc_Store32(call.out, pdev->doc.pageModeB != 0 ? 1 : 0);
  // Only the value 1 turns the mode on, and any other turns it off. The first mode is handed over
  // as 0, just as esc_PageModeA hands over 0 for this one.
  if (call.in != nullptr && call.inSize == 4 &&
      doc_SetPageMode(pdev, 0, esc_Load32(call.in) == 1 ? 1 : 0) != 0)
    return -1;
  return 1;
}

int32_t esc_SetPageOrigin(GFXPDEV* pdev, const ESCCALL& call) {
  // An input of the wrong size changes nothing, yet still counts as done.
  if (call.in == nullptr || call.inSize != 8) return 1;
  const auto x = static_cast<int32_t>(esc_Load32(call.in));
  const auto y = static_cast<int32_t>(esc_Load32(call.in + 4));
  // The page content must be open and pending drawing flushed before the axis is replaced, so that
  // what was drawn earlier is not left waiting under the new origin.
  if ((pdev->doc.state & kEscDocContentOpen) == 0 && doc_OpenPage(pdev) != 0) return -1;
  if (drw_FlushPending(pdev, 1) != 0) return -1;
  IMPMATRIX m{};
  if (imp_OffsetTransform(pdev, &m, x, y, imp_EffectiveLandscape(&pdev->layout, pdev->job.booklet)) != 0) return -1;
  if (pdev->drawState == nullptr) return -1;
  return drw_SetAxis(pdev->drawState, m.a, m.b, m.c, m.d, m.tx, m.ty) == 0 ? 1 : -1;
}

int32_t esc_GetOverlayInfo(GFXPDEV* pdev, const ESCCALL& call) {
  uint8_t* out = call.out;
  const uint32_t sides = seq_SideCount(pdev);
  const auto* o = static_cast<const ESCOVERLAY*>(pdev->overlay);
  // Without an overlay the caller still gets a filled answer with empty texts, but the result is
  // -1.
  if (o == nullptr) {
    esc_Store32(out, 0);
    for (uint32_t at : {kEscOverlayPartAAt, kEscOverlayPartBAt, kEscOverlayPartCAt, kEscOverlayPartDAt,
                        kEscOverlayPartEAt})
      esc_Store16(out + at, 0);
    esc_Store16(out + kEscOverlaySideAt, static_cast<uint16_t>(sides));
    return -1;
  }
  const JOBSETTINGS& job = pdev->job;
  const auto shown = [&job](int i) { return job.infoTextPositions[i] != kNoInfoText; };
  esc_Store32(out, static_cast<uint32_t>(job.infoTextsOn));
  for (int i = 0; i < kInfoTexts; ++i)
    esc_Store16(out + offsetof(ESC_OVERLAY, positions) + 2 * i, job.infoTextPositions[i]);
  AnswerPart(out, kEscOverlayPartAAt, o->partA, kEscOverlayPartABytes, shown(kPosUser));
  AnswerPart(out, kEscOverlayPartBAt, o->partB, kEscOverlayPartBBytes, shown(kPosUserComputer));
  if (shown(kPosDocument)) {
    // The name comes from the device context, where esc_SetDocumentName keeps it, and not from the
    // overlay's part C. The zero word after it ends a name that fills the whole field.
    esc_StoreText(out + kEscOverlayPartCAt, pdev->documentName, kEscDocumentNameChars);
    esc_Store16(out + offsetof(ESC_OVERLAY, documentNameEnd), 0);
  } else {
    esc_Store16(out + kEscOverlayPartCAt, 0);
  }
  // The count covers finished sides, so the side in progress is one more: after 3 it is 4.
  esc_Store16(out + kEscOverlaySideAt, static_cast<uint16_t>(sides + 1));
  if (o->partD != nullptr) {
    // The date's last word is a field of its own. It is split off here and copied on the next line
    // even when the date is not shown.
    AnswerPart(out, kEscOverlayPartDAt, o->partD, kEscOverlayPartDBytes - 2, shown(kPosDate));
    std::memcpy(out + offsetof(ESC_OVERLAY, dateEnd), o->partD + kEscOverlayPartDBytes - 2, 2);
  } else {
    esc_Store16(out + kEscOverlayPartDAt, 0);
    esc_Store16(out + offsetof(ESC_OVERLAY, dateEnd), 0);
  }
  AnswerPart(out, kEscOverlayPartEAt, o->partE, kEscOverlayPartEBytes, shown(kPosTime));
  return 1;
}

int32_t esc_SetOverlayInfo(GFXPDEV* pdev, const ESCCALL& call) {
  const uint8_t* in = call.in;
  if (pdev->overlay == nullptr) {
    pdev->overlay = GlobalAlloc(GPTR, sizeof(ESCOVERLAY));
    if (pdev->overlay == nullptr) return -1;
  }
  auto* o = static_cast<ESCOVERLAY*>(pdev->overlay);
  bool ok = true;
  // An empty user name leaves an earlier one in place. Here and below the store stands left of "&&
  // ok", so one failed part does not keep the others from being tried.
  if (esc_Load16(in + kEscOverlayPartAAt) != 0) ok = StorePart(&o->partA, in + kEscOverlayPartAAt, kEscOverlayPartABytes) && ok;

  // Worked on in a copy, because the caller's input is const and a setting may have to replace the
  // text.
  uint8_t partB[kEscOverlayPartBBytes];
  std::memcpy(partB, in + kEscOverlayPartBAt, sizeof partB);
  if (const uint8_t* setting = PartBSetting(pdev); setting != nullptr) {
    // The setting lives in a block the sender filled: read within the part,
    // its last character kept for the end.
    std::memset(partB, 0, sizeof partB);
    // Stops one character short of the field. As the copy was zeroed first, the text always ends
    // in a zero, however long the setting is.
    for (size_t i = 0; i + 2 < kEscOverlayPartBBytes; i += 2) {
      char16_t c;
      std::memcpy(&c, setting + i, sizeof c);
      if (c == 0) break;
      esc_Store16(partB + i, static_cast<uint16_t>(c));
    }
  }
  if (esc_Load16(partB) != 0) ok = StorePart(&o->partB, partB, sizeof partB) && ok;

  // Unlike the first two parts, these are stored even when empty, so they overwrite what an
  // earlier call left.
  ok = StorePart(&o->partC, in + kEscOverlayPartCAt, kEscOverlayPartCBytes) && ok;
  ok = StorePart(&o->partD, in + kEscOverlayPartDAt, kEscOverlayPartDBytes) && ok;
  ok = StorePart(&o->partE, in + kEscOverlayPartEAt, kEscOverlayPartEBytes) && ok;
  return ok ? 1 : -1;
}

int32_t esc_SetPrintArea(GFXPDEV* pdev, const ESCCALL& call) {
  ESC_PRINTAREA area{};
  if (!esc_ReadPrintArea(call.in, call.inSize, &area)) return -1;
  int32_t* words = pdev->layout.printArea;
  const DEVMODE_TRAILER& t = pdev->trailer;
  // The engine's own form keeps the margins the device mode came with.
  const bool own = area.formId == t.formId;
  // The first word is the form and the next four are its margins. For the engine's own form the
  // margins sent by the caller are passed over.
  words[0] = own ? t.formId : area.formId;
  for (int i = 0; i < 4; ++i) words[1 + i] = own ? t.margins[i] : area.margins[i];
  return 1;
}

int32_t esc_FreezeSettings(GFXPDEV* pdev, const ESCCALL& call) {
  // Zero freezes and 1 thaws; any other value changes nothing and still returns 1. The frozen bit
  // is what ddi_Escape tests before it runs a settings escape.
  const uint16_t value = esc_Load16(call.in);
  if (value == 0) {
    // Between StartDoc and the first page the settings must still reach
    // the job decisions, so they are not frozen then.
    const bool startedWithoutSheet =
        (pdev->doc.state & kEscDocStarted) != 0 && (pdev->doc.state & kEscDocSheet) == 0;
    if (!startedWithoutSheet) pdev->job.escapeFlags |= kEscFrozen;
  } else if (value == 1) {
    // The thawed bit is set here and stays set, as a later freeze only adds its own bit.
    pdev->job.escapeFlags = static_cast<uint16_t>((pdev->job.escapeFlags & ~kEscFrozen) | kEscThawed);
  }
  return 1;
}

int32_t esc_SetDocumentName(GFXPDEV* pdev, const ESCCALL& call) {
  if (call.in == nullptr || call.inSize == 0) return -1;
  // Counts whole characters, so an odd last byte is dropped: 7 bytes give at most 3. The zero
  // below may land at index kEscDocumentNameChars, so the array needs room for one more than that.
  const size_t most = std::min<size_t>(call.inSize / 2, kEscDocumentNameChars);
  size_t n = 0;
  for (; n < most; ++n) {
    const auto c = static_cast<char16_t>(esc_Load16(call.in + 2 * n));
    if (c == 0) break;
    pdev->documentName[n] = c;
  }
  pdev->documentName[n] = 0;
  return 1;
}

int32_t esc_SetJobOption(GFXPDEV* pdev, const ESCCALL& call) {
  // For other device classes the list is accepted and left unread.
  if (ddd_GetDeviceClass(pdev->model) != kDocFaxClass) return 1;
  // The list's own count must fit the bytes that came with it.
  if (call.inSize < kEscFaxListHeadBytes) return -1;
  const uint64_t count = esc_Load16(call.in + kEscFaxCountAt);
  if (kEscFaxListHeadBytes + count * kEscFaxEntryBytes > call.inSize) return -1;
  job_ReadFaxSettings(pdev);
  // The old destinations go only after the list's size has been checked, so a malformed list
  // leaves them in place. A failure while building comes too late for that.
  doc_FreeDestinations(pdev);
  return doc_BuildDestinations(pdev, call.inSize, call.in) == 0 ? 1 : -1;
}

int32_t esc_SetMarkTable(GFXPDEV* pdev, const ESCCALL& call) {
  ESC_MARKTABLEHEAD head{};
  if (!esc_ReadMarkTableHead(call.in, call.inSize, &head)) return -1;
  // (entry size + 8) x count + 20, checked by division so that no product
  // of the sender's numbers can wrap.
  const uint64_t room = call.inSize - kEscMarkTableHeadBytes;
  const uint64_t perEntry = uint64_t{head.entrySize} + 8;
  // With entries of 12 bytes and a count of 10, each needs 12 + 8 = 20, so at least 200 bytes must
  // follow the head and the total is 220. Bytes beyond the total are not kept.
  if (head.count != 0 && perEntry > room / head.count) return -1;
  const uint64_t total = perEntry * head.count + kEscMarkTableHeadBytes;
  auto* table = static_cast<ESCMARKTABLE*>(GlobalAlloc(GPTR, sizeof(ESCMARKTABLE)));
  if (table == nullptr) return -1;
  table->bytes = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<size_t>(total)));
  if (table->bytes == nullptr) {
    GlobalFree(table);
    return -1;
  }
  std::memcpy(table->bytes, call.in, static_cast<size_t>(total));
  // The sender's addresses mean nothing here; the parts are found by the
  // record's own numbers.
  head.senderWords[0] = head.senderWords[1] = head.senderWords[2] = 0;
  esc_WriteMarkTableHead(head, table->bytes);
  table->size = static_cast<size_t>(total);
  table->entries = table->bytes + kEscMarkTableHeadBytes;
  // The entries are followed by two arrays of 4 bytes an entry, which is where the 8 comes from.
  // With 10 entries of 12 bytes, the first array starts 120 bytes after the entries and the second
  // 40 bytes later.
  table->arrayA = table->entries + uint64_t{head.entrySize} * head.count;
  table->arrayB = table->arrayA + 4 * uint64_t{head.count};
  // The old table is freed only once the new one is complete, so every failure above leaves the
  // earlier table in use.
  FreeMarkTable(pdev);
  pdev->markTable = table;
  return 1;
}

int32_t esc_QueryInDocument(GFXPDEV* pdev, const ESCCALL& call) {
  const bool started = (pdev->doc.state & kEscDocStarted) != 0;
  // After SetCancel the written answer is turned round: a started document gives 0 and none gives
  // 1, with a result of 1 either way.
  if (pdev->cancelled == 0) {
    esc_Store32(call.out, started ? 1 : 0);
    return started ? 1 : -1;
  }
  esc_Store32(call.out, started ? 0 : 1);
  return 1;
}

int32_t esc_SetBlobA(GFXPDEV* pdev, const ESCCALL& call) {
  // A null input with a size of 0 is allowed and empties the blob; a size without bytes is refused
  // before anything is freed.
  if (call.in == nullptr && call.inSize != 0) return -1;
  return esc_ReplaceBlob(&pdev->blobA, &pdev->blobASize, call.in, call.inSize, false) == 0 ? 1 : -1;
}

int32_t esc_SetBlobB(GFXPDEV* pdev, const ESCCALL& call) {
  if (call.in == nullptr && call.inSize != 0) return -1;
  return esc_ReplaceBlob(&pdev->blobB, &pdev->blobBSize, call.in, call.inSize, false) == 0 ? 1 : -1;
}

int32_t esc_SetBlobC(GFXPDEV* pdev, const ESCCALL& call) {
  if (call.in == nullptr && call.inSize != 0) return -1;
  return esc_ReplaceBlob(&pdev->blobC, &pdev->blobCSize, call.in, call.inSize, false) == 0 ? 1 : -1;
}

// Meant for two calls: selector 0 with a 4-byte buffer returns the size, then selector 1 returns
// the bytes into a buffer of exactly that size. An empty blob has a size of 0 but no bytes to
// fetch, so selector 1 gives -1.
int32_t esc_GetBlobB(GFXPDEV* pdev, const ESCCALL& call) {
  const uint16_t selector = esc_Load16(call.in);
  if (call.out == nullptr) return -1;
  if (selector == 0 && call.outSize == 4) {
    esc_Store32(call.out, pdev->blobBSize);
    return 1;
  }
  if (selector == 1 && pdev->blobB != nullptr && call.outSize == pdev->blobBSize) {
    std::memcpy(call.out, pdev->blobB, pdev->blobBSize);
    return 1;
  }
  return -1;
}

int32_t esc_SetDeviceState(GFXPDEV* pdev, const ESCCALL& call) {
  const auto value = static_cast<int8_t>(call.in[0]);
  int32_t measured = 0;
  job_TestCapability(pdev, kDocCapMeasure, &measured);
  // Read before the new value is set, because the paper is resolved again only when the system
  // really changes. If that step fails, the result is -1 although the new system is already in
  // force.
  const int previous = sys_GetMeasureSystem(measured);
  if (!sys_SetMeasureSystem(value)) return -1;
  // A substitute paper was chosen for the old measurement system's default.
  if (pdev->output.substitute != 0 && value != previous && pdev_ResolveDefaultPaper(pdev, &pdev->output) != 0)
    return -1;
  return 1;
}
