/*
 * Turns the state of a print job into PJL comment lines, with the state hung on the device context
 * as a JOBINFO. jib_Reset has to run first. After that jib_AddPageInfo appends page records to a
 * chunked list, and jib_SetJobKeys copies the settings into a value array with presence flags.
 * jib_WriteBlock walks the key numbers upward and formats the present ones. Its cursor lives in
 * the state, so a call resumes where the last one stopped, and finishing a block rewinds it. The
 * records stay until jib_Destroy.
 */
#include "gfx/jib/JIB_JobInfo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/pdev/PDEV_Record.h"

namespace {

constexpr char kJibPrefix[] = "@PJL COMMENT QZJOBINFO ";

// Key and item numbers.
enum : int {
  // The numbers index keys[] and present[], and jib_WriteBlock visits them in ascending order, so
  // renumbering a key moves its line. Numbers 12 and 14 to 16 have no name here and are never
  // marked present, so the writer steps over them.
  kKeyVersion = 1, kKeyBegin, kKeyPdl, kKeyJobType, kKeyStored, kKeyJobCopies, kKeyPageCopies, kKeyDuplex, kKeyNup,
  kKeyPoster, kKeyBooklet, kKeyPageOrder = 13, kKeySlip = 17, kKeyToner, kKeyPhysical, kKeyLogical, kKeySheets,
  kKeyInfoBegin, kKeyPage, kKeyInfoEnd, kKeyEnd,
  kItemSize = 26, kItemMode, kItemColors, kItemTray, kItemDuplex
};

// Carries the length with the texts so that JibText can check an index against it.
struct JibTable {
  const char* const* texts;
  int count;
};
template <int N>
constexpr JibTable JibMake(const char* const (&t)[N]) { return {t, N}; }

// In these tables the position is the stored value: jib_SetJobKeys writes 4 for QRVM, and JibSided
// returns 2 for TUMBLE. Inserting or reordering a text changes what existing values print.
constexpr const char* kPdlTexts[] = {"UNKNOWN", "VOLMO", "POSTSCRIPT", "PCLXL", "QRVM"};
constexpr const char* kJobTypeTexts[] = {"PRINT", "DIRECTFAX", "INTERNETFAX", "FORMREGISTRATION"};
constexpr const char* kStoredTexts[] = {"IMMEDIATE", "SECURITY", "PROOF", "DELAY", "QUICKCOPY", "PERSONALBOX"};
constexpr const char* kSidedTexts[] = {"SIMPLEX", "DUPLEX", "TUMBLE"};
constexpr const char* kBookletTexts[] = {"NOBOOKLET", "NONEDIVIDE", "AUTODIVIDE", "MANUALDIVIDE"};
constexpr const char* kOrderTexts[] = {"1TON", "NTO1"};
constexpr const char* kSlipTexts[] = {"NOSLIPSHEET", "EMPTY", "COPY"};
constexpr const char* kTonerTexts[] = {"OFF", "ON"};
constexpr const char* kModeTexts[] = {"UNKNOWN", "COLOR", "MONOCHROME", "EMPTY"};

// These are positions in kModeTexts and must move with it.
constexpr int kModeColor = 1, kModeMono = 2, kModeEmpty = 3;

const char* JibText(JibTable t, int32_t index) {
  return index >= 0 && index < t.count ? t.texts[index] : nullptr;
}

// Appends to a line buffer; the line buffer is far larger than any line.
struct JibLine {
  char text[400];
  size_t n = 0;
  __attribute__((format(printf, 2, 3))) void Add(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the length the full text would need, not what it stored. The clamp below
    // therefore keeps n inside the buffer: at n = 390 a text of 20 gives 399, not 410, and the
    // remaining size passed here stays at least 1.
    const int w = std::vsnprintf(text + n, sizeof text - n, fmt, args);
    va_end(args);
    if (w > 0) n = std::min(sizeof text - 1, n + static_cast<size_t>(w));
  }
};

// The key text of one key (nothing when a value lies outside its table).
void JibKeyText(const JOBINFO* info, int key, JibLine* line) {
  // Only some cases use this value. The PDL line takes its text from pdlIndex and version, and the
  // framing lines have no value at all.
  const int32_t v = info->keys[key];
  const char* t = nullptr;
  switch (key) {
    case kKeyVersion: line->Add("VERSION=%s", "1.1.0"); return;
    case kKeyBegin: line->Add("BEGIN"); return;
    case kKeyPdl:
      if ((t = JibText(JibMake(kPdlTexts), static_cast<int32_t>(info->pdlIndex))) != nullptr)
        line->Add("PDLTYPE=PDL[%s]:VERSION[%s]", t, info->version);
      return;
    case kKeyJobType:
      if ((t = JibText(JibMake(kJobTypeTexts), v)) != nullptr) line->Add("JOBTYPE=%s", t);
      return;
    case kKeyStored:
      if ((t = JibText(JibMake(kStoredTexts), v)) != nullptr) line->Add("STOREDJOBTYPE=%s", t);
      return;
    case kKeyJobCopies: line->Add("JOBCOPIES=%d", v); return;
    case kKeyPageCopies: line->Add("PAGECOPIES=%d", v); return;
    case kKeyDuplex:
      if ((t = JibText(JibMake(kSidedTexts), v)) != nullptr) line->Add("DUPLEXTYPE=%s", t);
      return;
    case kKeyNup: line->Add("NUP=%d", v); return;
    case kKeyPoster: line->Add("POSTER=%d", v); return;
    case kKeyBooklet:
      if ((t = JibText(JibMake(kBookletTexts), v)) == nullptr) return;
      // Only the two divided types carry a threshold. jib_SetJobKeys clears the presence flag when
      // that threshold is not positive, so such a line does not reach this point.
      if (v == 2 || v == 3) {
        line->Add("BOOKLETTYPE=TYPE[%s]:THRESHOLD[%d]", t, info->bookletThreshold);
      } else {
        line->Add("BOOKLETTYPE=TYPE[%s]", t);
      }
      return;
    case kKeyPageOrder:
      if ((t = JibText(JibMake(kOrderTexts), v)) != nullptr) line->Add("PAGEORDER=%s", t);
      return;
    case kKeySlip:
      if ((t = JibText(JibMake(kSlipTexts), v)) != nullptr) line->Add("SLIPSHEET=%s", t);
      return;
    case kKeyToner:
      if ((t = JibText(JibMake(kTonerTexts), v)) != nullptr) line->Add("TONERSAVE=%s", t);
      return;
    // The counters are unsigned but stored in int32_t slots. Going through uint32_t first avoids
    // sign extension where unsigned long has 64 bits: a stored -1 prints as 4294967295.
    case kKeyPhysical: line->Add("PHYSICALPAGES=%lu", static_cast<unsigned long>(static_cast<uint32_t>(v))); return;
    case kKeyLogical: line->Add("LOGICALPAGES=%lu", static_cast<unsigned long>(static_cast<uint32_t>(v))); return;
    case kKeySheets: line->Add("ESTIMATEDSHEETS=%lu", static_cast<unsigned long>(static_cast<uint32_t>(v))); return;
    case kKeyInfoBegin: line->Add("PAGEINFOBEGIN"); return;
    case kKeyInfoEnd: line->Add("PAGEINFOEND"); return;
    case kKeyEnd: line->Add("END"); return;
    default: return;
  }
}

void JibPageText(const JOBINFO* info, const JIBPAGE* p, JibLine* line) {
  line->Add("PAGEINFO=");
  bool first = true;
  // Puts the colon before an item instead of after it, so that leaving out any item, even the
  // first, leaves no stray separator.
  auto sep = [&] {
    if (!first) line->Add(":");
    first = false;
  };
  // One byte longer than the field and zeroed, so the text is terminated even if all 16 bytes of
  // the record are in use.
  char size[sizeof p->size + 1] = {};
  std::memcpy(size, p->size, sizeof p->size);
  if (info->present[kItemSize] && size[0] != 0) {
    sep();
    line->Add("SIZE[%s]", size);
  }
  if (info->present[kItemMode]) {
    const char* t = JibText(JibMake(kModeTexts), p->mode);
    sep();
    // A mode outside the table gives empty brackets, since a null pointer must not reach %s.
    line->Add("MODE[%s]", t != nullptr ? t : "");
    if (p->mode == kModeColor && info->present[kItemColors] && p->colors >= 0) {
      sep();
      line->Add("COLORS[%d]", p->colors);
    }
  }
  if (info->present[kItemTray]) {
    sep();
    line->Add("INTRAY[%u]", static_cast<unsigned>(p->tray));
  }
  if (info->present[kItemDuplex]) {
    const char* t = JibText(JibMake(kSidedTexts), p->duplex);
    sep();
    line->Add("DUPLEX[%s]", t != nullptr ? t : "");
  }
}

// The two-sided index from the layout's binding.
int32_t JibSided(const GFXPDEV* pdev) {
  // A booklet overrides the binding. The results index kSidedTexts, so binding 1 gives TUMBLE, 2
  // gives DUPLEX and other values SIMPLEX.
  if (pdev->job.booklet != 0) return 2;
  switch (pdev->layout.binding) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

// Sets value and presence together. Keys that may be left out of the block write the two fields
// separately in jib_SetJobKeys.
void JibSet(JOBINFO* info, int key, int32_t value) {
  info->keys[key] = value;
  info->present[key] = 1;
}

void JibFreeChunks(JOBINFO* info) {
  for (uint32_t i = 0; i < info->chunkCount; ++i) std::free(info->chunks[i].records);
  std::free(info->chunks);
  info->chunks = nullptr;
  info->chunkCount = info->recordCount = 0;
}

// A free slot at the end of the list, growing it by ten records: null
// when memory runs out (the list is then unchanged).
JIBPAGE* JibAppend(JOBINFO* info) {
  JIBCHUNK* last = info->chunkCount != 0 ? &info->chunks[info->chunkCount - 1] : nullptr;
  // The slot counts as used in its chunk at once, while info->recordCount is left to the caller.
  // Both must advance for jib_PageAt to reach the record.
  if (last != nullptr && last->count < last->capacity) return &last->records[last->count++];
  if (last != nullptr && last->capacity < kJibChunkRecords) {
    // A chunk grows 10, 20, 30 and so on up to 1600 records. Growing moves the records, so a
    // pointer obtained earlier from jib_PageAt or JibAppend is invalid afterwards.
    const uint32_t cap = std::min(kJibChunkRecords, last->capacity + kJibGrowth);
    auto* grown = static_cast<JIBPAGE*>(std::calloc(cap, sizeof(JIBPAGE)));
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, last->records, sizeof(JIBPAGE) * last->count);
    std::free(last->records);
    last->records = grown;
    last->capacity = cap;
    return &last->records[last->count++];
  }
  // The first page arrives here with a null list, which realloc treats as a plain allocation. The
  // new pointer is stored at once because the old one may be gone, but chunkCount rises only after
  // the records are allocated too, so a failure in between leaves just an uncounted entry.
  auto* list = static_cast<JIBCHUNK*>(std::realloc(info->chunks, sizeof(JIBCHUNK) * (info->chunkCount + 1)));
  if (list == nullptr) return nullptr;
  info->chunks = list;
  auto* records = static_cast<JIBPAGE*>(std::calloc(kJibGrowth, sizeof(JIBPAGE)));
  if (records == nullptr) return nullptr;
  info->chunks[info->chunkCount++] = JIBCHUNK{records, 1, kJibGrowth};
  return &records[0];
}

}  // namespace

// Several codes can share one number, for example 3 and 271 both give 2. A code not listed gives
// 32768.
uint32_t jib_TrayNumber(int32_t trayCode) {
  switch (trayCode) {
    case 7: return 0;
    case 1: case 272: return 1;
    case 3: case 271: return 2;
    case 2: case 261: return 3;
    case 257: case 262: return 4;
    case 4: case 260: return 5;
    case 265: return 201;
    case 266: return 202;
    case 267: return 203;
    default: return 32768;
  }
}

JOBINFO* jib_Get(GFXPDEV* pdev) { return pdev != nullptr ? static_cast<JOBINFO*>(pdev->jobInfo) : nullptr; }

// Calling it again keeps the pages, the keys and the writer's cursor; only the line end is set
// anew.
int jib_Reset(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  if (pdev->jobInfo == nullptr) {
    auto* info = static_cast<JOBINFO*>(std::calloc(1, sizeof(JOBINFO)));
    if (info == nullptr) return -1;
    // The zeroed state leaves other keys absent, so a block written before jib_SetJobKeys and
    // without pages has just these three lines.
    info->present[kKeyVersion] = info->present[kKeyBegin] = info->present[kKeyEnd] = 1;
    info->currentPage = 1;
    pdev->jobInfo = info;
  }
  JOBINFO* info = jib_Get(pdev);
  info->lineEnd[0] = '\n';
  info->lineEnd[1] = 0;
  info->lineEndLength = 1;
  return 0;
}

void jib_Destroy(GFXPDEV* pdev) {
  JOBINFO* info = jib_Get(pdev);
  if (info == nullptr) return;
  JibFreeChunks(info);
  std::free(info);
  // Clearing the pointer makes a second call harmless and lets jib_Reset create a fresh state.
  pdev->jobInfo = nullptr;
}

const JIBPAGE* jib_PageAt(const JOBINFO* info, uint32_t index) {
  if (info == nullptr || index >= info->recordCount) return nullptr;
  // Subtracts the size of each chunk passed: with chunks of 1600 and 5 records, index 1603 becomes
  // index 3 of the second.
  for (uint32_t c = 0; c < info->chunkCount; ++c) {
    if (index < info->chunks[c].count) return &info->chunks[c].records[index];
    index -= info->chunks[c].count;
  }
  return nullptr;
}

void jib_SetJobKeys(GFXPDEV* pdev) {
  JOBINFO* info = jib_Get(pdev);
  if (info == nullptr) return;
  const JOBSETTINGS& j = pdev->job;
  const PDEV_FAX& fax = pdev->fax;
  const SEQSTATE& q = pdev->seq;
  const bool faxPrint = fax.faxJob != 0 && fax.faxSendOnly == 0;

  info->pdlIndex = 4;
  // Uses the low three bytes and drops the top one: 0x3010203 gives "1.2.3".
  std::snprintf(info->version, sizeof info->version, "%d.%d.%d", static_cast<int>((j.devmodeVersion >> 16) & 0xFF),
                static_cast<int>((j.devmodeVersion >> 8) & 0xFF), static_cast<int>(j.devmodeVersion & 0xFF));
  info->present[kKeyPdl] = 1;

  // Form registration outranks fax, and a stored type of 4 is reported as DIRECTFAX even without a
  // fax job.
  JibSet(info, kKeyJobType, j.formRegistration != 0 ? 3 : (faxPrint || j.storedJobType == 4) ? 1 : 0);
  int32_t stored = 0;
  // This test does not look at faxSendOnly, so a send-only fax can be PRINT by job type and still
  // DELAY here. Of the remaining types, 3 maps to PERSONALBOX and 4 falls back to IMMEDIATE.
  if (fax.faxJob != 0 && fax.faxOption1800 != 0) {
    stored = 3;
  } else if (j.storedJobType == 1 || j.storedJobType == 2) {
    stored = j.storedJobType;
  } else if (j.storedJobType == 3) {
    stored = 5;
  }
  JibSet(info, kKeyStored, stored);

  int32_t jobCopies = 1, pageCopies = 1;
  // At most one of the two keys carries the copy count. With driverCollate set both stay 1.
  if (j.driverCollate == 0) {
    if (j.collate != 0 || j.storedJobType == 2) {
      jobCopies = j.copies;
    } else {
      pageCopies = j.copies;
    }
  }
  // Values below 1 have no line.
  info->keys[kKeyJobCopies] = jobCopies;
  info->present[kKeyJobCopies] = jobCopies >= 1;
  info->keys[kKeyPageCopies] = pageCopies;
  info->present[kKeyPageCopies] = pageCopies >= 1;

  JibSet(info, kKeyDuplex, JibSided(pdev));
  const int32_t nup = pdev->layout.pagesPerSheet;
  info->keys[kKeyNup] = nup;
  info->present[kKeyNup] = nup >= 1;
  const int32_t poster = j.poster != 0 ? int32_t{j.posterColumns} * j.posterRows : 1;
  info->keys[kKeyPoster] = poster;
  info->present[kKeyPoster] = poster >= 1;

  int32_t type = 0, threshold = 1;
  if (j.booklet != 0) {
    switch (j.bookletDivision) {
      case 1: type = 2; threshold = j.bookletSheetsPerSubset; break;
      case 2: type = 3; threshold = j.bookletSheetsPerSubset; break;
      default: type = 1; break;
    }
  }
  info->keys[kKeyBooklet] = type;
  info->bookletThreshold = threshold;
  info->present[kKeyBooklet] = (type == 2 || type == 3) ? threshold > 0 : 1;

  JibSet(info, kKeyPageOrder, j.reverseOrder != 0 ? 1 : 0);
  JibSet(info, kKeySlip, j.slipSheet == 1 || j.slipSheet == 2 ? j.slipSheet : 0);
  JibSet(info, kKeyToner, j.tonerSave != 0 ? 1 : 0);
  JibSet(info, kKeyLogical, q.logicalPageCount);

  // The sheet arithmetic runs in 64 bits and is cut to 32 only when stored.
  const uint64_t sheetCount = pdev->doc.sheetCount;
  uint64_t sheets;
  if (j.booklet != 0) {
    // Four sides go on a sheet, rounded up per copy before multiplying: 9 sides in 2 copies give
    // (9 + 3) / 4 = 3, times 2 = 6. The order of these branches matters, since booklet wins over
    // poster and poster over form registration.
    sheets = (uint64_t{q.sideCount} + 3) / 4 * j.copies;
  } else if (j.poster != 0) {
    sheets = uint64_t{j.copies} * sheetCount * j.posterRows * j.posterColumns;
  } else if (j.formRegistration != 0) {
    sheets = 0;
  } else if (faxPrint && fax.faxCoverSheet != 0) {
    sheets = sheetCount + 1;
  } else {
    sheets = uint64_t{j.copies} * sheetCount;
  }
  JibSet(info, kKeySheets, static_cast<int32_t>(static_cast<uint32_t>(sheets)));
}

int jib_AddPageInfo(GFXPDEV* pdev, int userDefinedSize) {
  JOBINFO* info = jib_Get(pdev);
  if (info == nullptr) return -1;
  const JOBSETTINGS& j = pdev->job;
  // Later pages of a form registration are dropped but still reported as success.
  if (j.formRegistration != 0 && info->recordCount != 0) return 0;
  JIBPAGE* p = JibAppend(info);
  if (p == nullptr) return -1;
  ++info->recordCount;
  std::memset(p, 0, sizeof *p);
  info->present[kKeyPage] = 1;
  for (int item = kItemSize; item <= kItemDuplex; ++item) info->present[item] = 1;

  // The page's paper as the layout keeps it: the size the page was set up
  // with may be a paper code alone, without its dimensions.
  const PAPERREC& paper = pdev->layout.paper;
  // Sorting the sides makes the text independent of orientation: 2970 by 2100 still prints as
  // 210.0X297.0, the last digit being the tenth.
  const uint32_t shorter = std::min(paper.width, paper.length);
  const uint32_t longer = std::max(paper.width, paper.length);
  // At most 15 characters are kept.
  char size[48];
  std::snprintf(size, sizeof size, "%s%u.%uX%u.%u", userDefinedSize != 0 ? "*" : "", shorter / 10, shorter % 10,
                longer / 10, longer % 10);
  // The record was zeroed above and at most 15 bytes are copied, so the last byte remains as
  // terminator.
  std::memcpy(p->size, size, std::min(std::strlen(size), sizeof p->size - 1));

  const uint32_t analysis = pdev->doc.colorAnalysis;
  // A zero analysis marks the page empty whatever the colour mode says, and the writer leaves such
  // pages out of PHYSICALPAGES.
  if (analysis == 0) {
    p->mode = kModeEmpty;
  } else if (j.colorMode == 2) {
    p->mode = kModeColor;
  } else if (j.colorMode == 1) {
    p->mode = kModeMono;
  } else {
    p->mode = analysis == 1 || pdev->doc.pageColor != 2 ? kModeMono : kModeColor;
  }
  p->colors = j.colorScan != 0 && p->mode == kModeColor ? info->feed.colorCount : 0;
  p->tray = static_cast<int32_t>(jib_TrayNumber(pdev->seq.pageTray));
  p->duplex = JibSided(pdev);
  return 0;
}

size_t jib_GetWriteLimit() { return kJibWriteLimit; }

int jib_WriteBlock(GFXPDEV* pdev, char* buffer, int* more) {
  JOBINFO* info = jib_Get(pdev);
  if (info == nullptr || buffer == nullptr || more == nullptr) return -1;
  // Each complete block counts the pages anew, so that a later output job
  // of the document reports the pages added since; the measuring and the
  // writing pass of one trailer still see the same list.
  if (info->currentKey == 0 || (info->currentKey == 1 && info->currentPage == 1)) {
    uint32_t physical = 0;
    for (uint32_t i = 0; i < info->recordCount; ++i) {
      if (jib_PageAt(info, i)->mode != kModeEmpty) ++physical;
    }
    info->keys[kKeyPhysical] = static_cast<int32_t>(physical);
    // Fixes the page range for this block; records appended between two pieces wait for the next
    // block.
    info->pagesAtWrite = info->recordCount;
    if (info->recordCount != 0) info->present[kKeyPhysical] = info->present[kKeyInfoBegin] =
        info->present[kKeyInfoEnd] = 1;
    info->currentKey = 1;
    info->currentPage = 1;
  }
  size_t written = 0;
  while (info->currentKey <= kJibKeys) {
    const int key = info->currentKey;
    const bool pageKey = key == kKeyPage;
    if (info->present[key] && (!pageKey || info->pagesAtWrite != 0)) {
      JibLine line;
      line.Add("%s", kJibPrefix);
      if (pageKey) {
        JibPageText(info, jib_PageAt(info, info->currentPage - 1), &line);
      } else {
        JibKeyText(info, key, &line);
      }
      if (line.n + info->lineEndLength < sizeof line.text) {
        std::memcpy(line.text + line.n, info->lineEnd, info->lineEndLength);
        line.n += info->lineEndLength;
      }
      // The cursor has not moved yet, so the line that does not fit is formatted again by the next
      // call. The output is not null-terminated, and the buffer must hold kJibWriteLimit bytes.
      if (written + line.n > kJibWriteLimit) {
        *more = 1;
        return static_cast<int>(written);
      }
      std::memcpy(buffer + written, line.text, line.n);
      written += line.n;
      // Stays on the page key until the last record is out, then falls through to the next key.
      if (pageKey && info->currentPage < info->pagesAtWrite) {
        ++info->currentPage;
        continue;
      }
    }
    ++info->currentKey;
  }
  // Rewinding to key 1 and page 1 makes the next call recount the pages and start a new block.
  info->currentKey = 1;
  info->currentPage = 1;
  *more = 0;
  return static_cast<int>(written);
}
