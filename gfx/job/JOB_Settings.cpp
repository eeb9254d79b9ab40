// The job decisions of a document.
#include "gfx/job/JOB_Settings.h"

#include <cstring>

#include "gfx/ddi/DDI_Trace.h"
#include "gfx/ddi/DMA_Binding.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/job/JOB_Later.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/lasterror/LastError.h"
#include "platform/osver/OsVersion.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"

namespace {

// Turns a document's settings into one JOBSETTINGS record and hands answers from it to the code
// that prints. job_BeginDocument checks the page settings, clears pdev->job and fills it through
// job_BuildSettings; job_PrepareJob applies the escapes' overrides and builds the record again
// before the first page is laid out. Reads go through job_ReadSetting, which widens a value of any
// numeric type to 32 bits, and a value outside its list ends the build through Refuse. The colour,
// version and store-flag functions read pdev->job, so they count on a build having run. The chosen
// font table is process-wide and kept under a lock.
constexpr int kLockFontTable = 3;
constexpr int32_t kJobDefaultResolution = 600;
constexpr DDMID kJobIdAntiCopy = 1339;
constexpr int kFontTableWide = 15, kFontTableNarrow = 7;

// Shared by the whole process and touched only under kLockFontTable; it reads 15 until a document
// selects otherwise.
int g_fontTable = kFontTableWide;

// The decisions read their settings through one device mode and block.
struct Reader {
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
  // An unreadable setting comes back as 0. Where 0 is in the list, as for 270, the build goes on
  // with it; where it is not, as for 16 or 295, the document is refused.
  int32_t operator()(DDMID id) const { return job_Setting(devmode, settings, id); }
  // The value of a string setting is a pointer to its text, copied out of the 64-bit buffer. A
  // null pointer and an empty string both count as no text.
  bool HasText(DDMID id) const {
    uint16_t type = 0;
    uint32_t size = 0;
    uint64_t value = 0;
    if (dma_GetValueExBound(id, devmode, settings, &type, &size, &value) != DMA_OK || type != DMA_TYPE_STRING)
      return false;
    const char16_t* text = nullptr;
    std::memcpy(&text, &value, sizeof text);
    return text != nullptr && text[0] != 0;
  }
};

// A setting whose value the driver has no way to print: the document is
// refused, and the application (the last error) and the trace log are told
// which setting it was, so that the mode can be mended.
int Refuse(DDMID id, int32_t value) {
  ddi_TracePrint("job settings: setting %u holds %d, which this printer cannot print", static_cast<unsigned>(id),
                 static_cast<int>(value));
  SetLastError(ERROR_INVALID_DATA);
  return -1;
}

// Null capability words mean that no capability is present, so job_BuildSettings can be called
// without a model.
bool HasCapability(const uint32_t capabilities[3], uint32_t test) {
  return capabilities != nullptr && ddd_TestCapabilityBit(capabilities, test) != 0;
}

// The words are zeroed before anything can fail, so callers that ignore the result still pass on
// defined values when there is no PDEV or data file.
bool ReadCapabilities(GFXPDEV* pdev, uint32_t words[3]) {
  words[0] = words[1] = words[2] = 0;
  return pdev != nullptr && pdev->mainDataFile != nullptr && ddd_GetCapabilityWords(pdev->mainDataFile, words) != 0;
}

// Both calls pass a null settings block, so the value travels between the two device modes alone,
// under the type and size reported by the source.
bool CopySetting(DDMID id, DRV_DEVMODE* to, DRV_DEVMODE* from) {
  uint16_t type = 0;
  uint32_t size = 0;
  uint64_t value = 0;
  if (dma_GetValueExBound(id, from, nullptr, &type, &size, &value) != DMA_OK) return false;
  return dma_SetValueExBound(id, to, nullptr, type, size, &value) == DMA_OK;
}

}  // namespace

bool job_ReadSetting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, int32_t* out) {
  // *out is 0 on every failure after this check, so a caller never sees a leftover value.
  if (out == nullptr) return false;
  *out = 0;
  uint16_t type = 0;
  uint32_t size = 0;
  uint64_t value = 0;
  if (dma_GetValueExBound(id, devmode, settings, &type, &size, &value) != DMA_OK) return false;
  // These types do not hold a number in the value buffer, so they are reported as unreadable
  // rather than cut down to an integer.
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) return false;
  if (size == 1) {
    *out = static_cast<uint8_t>(value);
  } else if (size == 2) {
    // The type decides the sign: the bytes FF FF give -1 for DMA_TYPE_SHORT and 65535 for another
    // two-byte type.
    uint16_t v;
    std::memcpy(&v, &value, sizeof v);
    *out = type == DMA_TYPE_SHORT ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
  } else {
    uint32_t v;
    std::memcpy(&v, &value, sizeof v);
    *out = static_cast<int32_t>(v);
  }
  return true;
}

int32_t job_Setting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  int32_t v = 0;
  return job_ReadSetting(devmode, settings, id, &v) ? v : 0;
}

// Reads the setting first to learn its type and size, so the write cannot change either. A setting
// that cannot be read therefore cannot be written.
bool job_WriteSetting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, int32_t value) {
  uint16_t type = 0;
  uint32_t size = 0;
  uint64_t old = 0;
  if (dma_GetValueExBound(id, devmode, settings, &type, &size, &old) != DMA_OK) return false;
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT || size == 0 || size > 4) return false;
  uint64_t bytes = 0;
  // The four bytes of the number go to the front of a zeroed buffer, and size tells the setter how
  // many of them count.
  std::memcpy(&bytes, &value, sizeof value);
  return dma_SetValueExBound(id, devmode, settings, type, size, &bytes) == DMA_OK;
}

// Fills the record in numbered steps whose order matters: the colour scan needs the colour mode,
// the paper rules need the pages per sheet and the booklet flag, and page storage needs collation,
// order and duplex. A refusal returns at once, leaving the later fields as they were.
int job_BuildSettings(JOBSETTINGS* r, uint32_t version, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                      const uint32_t capabilities[3]) {
  if (r == nullptr || devmode == nullptr) return -1;
  const Reader s{devmode, settings};
  // 1
  r->devmodeVersion = version;
  // The version is stored before it is tested, so a refused record still shows which one was asked
  // for.
  if (version < kDevmodeVersionLow || version > kDevmodeVersionHigh) return -1;
  OSVERSIONINFOEXW os{};
  // GetVersionExW fails unless the structure's size is filled in beforehand.
  os.dwOSVersionInfoSize = kOsVersionInfoSize;
  if (GetVersionExW(&os)) {
    r->osMajorVersion = static_cast<uint16_t>(os.dwMajorVersion);
    r->osMinorVersion = static_cast<uint16_t>(os.dwMinorVersion);
  }
  // 2
  const bool autoColor = s(1289) != 0;
  // Mode 3 depends on setting 1289: with it on, the colour is decided page by page (0); without it
  // the whole document is colour (2).
  switch (s(270)) {
    case 0: r->colorMode = 0; break;
    case 1: r->colorMode = 1; break;
    case 2: r->colorMode = 2; break;
    case 3: r->colorMode = autoColor ? 0 : 2; break;
    default: return Refuse(270, s(270));
  }
  r->autoColorAllowed = autoColor ? 1 : 0;
  // 3
  r->colorScan = s(4129) == 1 && s(5153) == 1 && r->colorMode == 0 ? 1 : 0;
  if (r->colorScan != 0) {
    // The low byte is the level and the next four bits are the mode: 0x110 gives level 0x10 and
    // mode 1, while 0x210 gives mode 2 and is refused. The mask keeps the mode from being
    // negative.
    const int32_t scan = s(5126);
    r->colorScanLevel = static_cast<uint16_t>(scan & 0xFF);
    const int32_t mode = (scan >> 8) & 0xF;
    if (mode > 1) return Refuse(5126, scan);
    r->colorScanMode = mode;
  }
  // 4
  switch (s(16)) {
    case 1: r->duplex = 1; break;
    // Both two-sided values become 2; which of them was set is not kept in this field.
    case 2: case 3: r->duplex = 2; break;
    default: return Refuse(16, s(16));
  }
  // 5
  const int32_t pages = s(295);
  if (pages != 1 && pages != 2 && pages != 4 && pages != 8 && pages != 16 && pages != 32) return Refuse(295, pages);
  r->pagesPerSheet = static_cast<uint16_t>(pages);
  // 6
  r->poster = r->booklet = 0;
  r->posterColumns = r->posterRows = 0;
  r->posterMarks = 0;
  r->stampPerSheet = r->stampPerPage = r->stampFirstPageOnly = r->stampCombine = 0;
  switch (s(321)) {
    case 0: break;
    case 1: r->poster = 1; break;
    case 2: r->booklet = 1; break;
    default: return Refuse(321, s(321));
  }
  // 7
  if (r->poster != 0) {
    const int32_t tiles = s(296);
    // Only square posters pass, so the low byte serves for both columns and rows: 0x303 gives 3 by
    // 3, while 0x203 is refused.
    if (tiles != 0x202 && tiles != 0x303 && tiles != 0x404) return Refuse(296, tiles);
    r->posterColumns = r->posterRows = static_cast<uint16_t>(tiles & 0xFF);
    r->posterMarks = s(1285) != 0 ? 1 : 0;
  }
  // 8
  if (r->booklet != 0) {
    // Division 1 takes its sheet count from setting 4364 and division 2 from 323; division 0 reads
    // none. Separate subset jobs are possible only with division 1, on a model that has the
    // capability.
    const int32_t division = s(446);
    if (division < 0 || division > 2) return Refuse(446, division);
    r->bookletDivision = division;
    if (division == 1) r->bookletSheetsPerSubset = static_cast<uint16_t>(s(4364));
    if (division == 2) r->bookletSheetsPerSubset = static_cast<uint16_t>(s(323));
    r->bookletSubsetJobs = HasCapability(capabilities, kCapBookletJobs) && division == 1 && s(1328) == 1 ? 1 : 0;
  }
  // 9: a named stamp with its text, or with its picture: the stamp editor
  // empties the text of a picture stamp, which would otherwise never print.
  if (s.HasText(297) && (s.HasText(299) || s.HasText(1857))) {
    // Exactly one of the two flags is set for an active stamp, and neither when there is none.
    if (s(1288) != 0) r->stampPerSheet = 1;
    else r->stampPerPage = 1;
    r->stampFirstPageOnly = s(1286);
    r->stampCombine = s(1287);
  }
  // 10
  r->customPaper = s(262) == 267 ? 1 : 0;
  r->perPageTray = 1;
  r->skipBlankPages = s(1334);
  // Several pages on a sheet or a booklet switch both off again, so this must follow steps 5 and
  // 6. A poster leaves them alone.
  if (r->pagesPerSheet > 1 || r->booklet != 0) r->customPaper = r->perPageTray = 0;
  // 11, 12
  r->lineGraphicsMode = s(1293) == 1 ? 1 : 0;
  r->fillGraphicsMode = s(1294) == 1 ? 1 : 0;
  r->formRegistration = s(336) == 1 ? 1 : 0;
  r->formOverlay = s(339) == 1 ? 1 : 0;
  // 13
  const bool insertSettings = HasCapability(capabilities, kCapInsertSettings);
  // On models with insert settings, 404 takes precedence and 1340 picks cover (1) or separator
  // (2). Otherwise 332 decides, and only then is it checked against its list.
  if (insertSettings && s(404) == 1) {
    r->insertMode = s(1340) != 0 ? 1 : 2;
    r->insertTray = static_cast<uint16_t>(s(407));
  } else {
    const int32_t insert = s(332);
    if (insert < 0 || insert > 2) return Refuse(332, insert);
    r->insertMode = insert;
    r->insertTray = static_cast<uint16_t>(s(333));
  }
  // 14
  if (insertSettings) {
    if (s(405) == 1) {
      r->setSeparatorOn = 1;
      r->setSeparatorTray = static_cast<uint16_t>(s(408));
    }
    if (s(406) == 1) {
      r->pageInsertOn = 1;
      r->pageInsertTray = static_cast<uint16_t>(s(409));
      // The twenty page numbers sit in consecutive settings, 1834 to 1853, so kPageInserts cannot
      // grow without reading unrelated ids.
      for (int i = 0; i < kPageInserts; ++i) r->pageInsertPages[i] = static_cast<uint16_t>(s(static_cast<DDMID>(1834 + i)));
    }
  }
  // 15
  r->infoTextsOn = 0;
  for (int i = 0; i < kInfoTexts; ++i) {
    // A slot that is off holds kNoInfoText, which tells it apart from position 0. Switch and
    // position run in parallel: slot 2 uses settings 1298 and 353.
    r->infoTextPositions[i] = kNoInfoText;
    if (s(static_cast<DDMID>(1296 + i)) == 1) {
      r->infoTextsOn = 1;
      r->infoTextPositions[i] = static_cast<uint16_t>(s(static_cast<DDMID>(351 + i)));
    }
  }
  // 16
  r->fullPageArea = s(383) == 1 ? 1 : 0;
  r->userMargins = s(387) == 1 ? 1 : 0;
  r->copies = static_cast<uint16_t>(s(12));
  // 17
  r->driverCollate = 0;
  // The driver collates only for a copy count other than 1, with collation on and the capability
  // present, and when 1344 is 0 or the printer cannot collate. With three copies, 1344 at 1 and
  // 4099 at 1, it is left to the printer.
  if (r->copies != 1) {
    const bool printerCollates = s(4123) != 0 || s(4099) != 0;
    if (HasCapability(capabilities, kCapDriverCollate) && (s(1344) == 0 || !printerCollates) && s(18) == 1)
      r->driverCollate = 1;
  }
  // 18
  r->reverseOrder = s(1312) == 1 ? 1 : 0;
  // Two-sided printing is done by hand only on models with the capability; elsewhere duplex stays
  // 2 with this flag at 0.
  r->manualDuplex = r->duplex == 2 && HasCapability(capabilities, kCapManualDuplex) ? 1 : 0;
  // Each of these three needs pages held back, so one is enough to turn storing on.
  r->storePages = r->driverCollate != 0 || r->reverseOrder != 0 || r->manualDuplex != 0 ? 1 : 0;
  // 19
  r->jobControlPjl = HasCapability(capabilities, kCapPjl) ? 1 : 0;
  r->collate = s(18) == 1 ? 1 : 0;
  r->tonerSave = s(1320) == 1 ? 1 : 0;
  const int32_t stored = s(334);
  // Values 1 to 3 are kept and 5 becomes 4; anything else, a setting of 4 included, gives 0.
  r->storedJobType = stored >= 1 && stored <= 3 ? stored : (stored == 5 ? 4 : 0);
  r->slipSheet = s(1313) != 0 ? (s(441) != 0 ? 2 : 1) : 0;
  return 0;
}

uint32_t job_GetDevmodeVersion(GFXPDEV* pdev, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (pdev == nullptr || devmode == nullptr || settings == nullptr) return kDevmodeVersionLow;
  // The unsigned cast sends a negative setting above the window, so it yields the high end, while
  // an unreadable one reads as 0 and yields the low end.
  const auto v = static_cast<uint32_t>(job_Setting(devmode, settings, 8205));
  if (v < kDevmodeVersionLow) return kDevmodeVersionLow;
  if (v > kDevmodeVersionHigh) return kDevmodeVersionHigh;
  return v;
}

// Unlike job_GetDevmodeVersion this does not clamp: 0x3020000 gives the low end, not the high one.
uint32_t job_GetEffectiveVersion(uint32_t version, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (version >= kDevmodeVersionLow && version <= kDevmodeVersionHigh && devmode != nullptr &&
      job_Setting(devmode, settings, 1332) != 0)
    return version;
  return kDevmodeVersionLow;
}

int job_VersionAtLeast(GFXPDEV* pdev, uint32_t version) {
  // Compares with the version kept by the last build; on a freshly cleared record it is 0.
  return pdev != nullptr && pdev->job.devmodeVersion >= version ? 1 : 0;
}

int job_TestCapability(GFXPDEV* pdev, uint32_t capability, int32_t* flag) {
  if (pdev == nullptr || flag == nullptr) return -1;
  uint32_t words[3];
  // On failure *flag is left untouched, so the return value must be looked at first.
  if (!ReadCapabilities(pdev, words)) return -1;
  *flag = ddd_TestCapabilityBit(words, capability) != 0 ? 1 : 0;
  return 0;
}

int32_t job_InputResolution(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  // Only the low 16 bits count, taken as signed. With X at 300 and Y at 0 both come out as 300;
  // with both at 0 they come out as 600.
  const int32_t x = static_cast<int16_t>(job_Setting(devmode, settings, 20));
  const int32_t effectiveX = x > 0 ? x : kJobDefaultResolution;
  if (id != 21) return effectiveX;
  const int32_t y = static_cast<int16_t>(job_Setting(devmode, settings, 21));
  return y > 0 ? y : effectiveX;
}

int job_CheckPageSettings(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  const Reader s{devmode, settings};
  const int32_t orientation = s(7);
  if (orientation != 1 && orientation != 2) return Refuse(7, orientation);
  // The raster library renders at one resolution in both directions.
  const int32_t y = job_InputResolution(devmode, settings, 21);
  // The effective values are compared, so a Y of 0 passes by following X, and a Y of 600 passes
  // beside an X of 0. The message names the raw setting 21.
  if (y != job_InputResolution(devmode, settings, 20)) return Refuse(21, s(21));
  return 0;
}

int job_BeginDocument(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  // Checked before anything is cleared, so a document refused here leaves the earlier record as it
  // was.
  if (job_CheckPageSettings(&pdev->devmode, pdev->settings) != 0) return -1;
  pdev->job = JOBSETTINGS{};
  job_ReadFaxSettings(pdev);
  uint32_t words[3];
  ReadCapabilities(pdev, words);
  const uint32_t version = job_GetDevmodeVersion(pdev, &pdev->devmode, pdev->settings);
  const int result = job_BuildSettings(&pdev->job, version, &pdev->devmode, pdev->settings, words);
  // Runs even when the build was refused; the build's result is what the caller gets.
  job_SelectFontTable(pdev);
  return result;
}

// A failing step sets the result to -1 but does not stop the rest, so the resolution and the first
// page's layout are still worked out.
int job_PrepareJob(GFXPDEV* pdev, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (pdev == nullptr || devmode == nullptr) return -1;
  int result = 0;
  int32_t saved[kEscOverrideCount];
  // The overrides are written into the device mode, so they must come before the version and the
  // decisions are read from it.
  if (esc_ApplyJobOverrides(pdev, devmode, saved) != 0) result = -1;
  uint32_t words[3];
  ReadCapabilities(pdev, words);
  const uint32_t version = job_GetDevmodeVersion(pdev, devmode, settings);
  if (qlw_IsActiveForPdev(pdev) != 0) {
    // The anti-copy watermark needs its setting on while the decisions are
    // taken, and the user's value back afterwards.
    int32_t before = 0;
    const bool had = job_ReadSetting(devmode, settings, kJobIdAntiCopy, &before);
    job_WriteSetting(devmode, settings, kJobIdAntiCopy, 1);
    if (job_BuildSettings(&pdev->job, version, devmode, settings, words) != 0) result = -1;
    // Put back whether or not the build succeeded, but only if the old value could be read;
    // otherwise before is just 0.
    if (had) job_WriteSetting(devmode, settings, kJobIdAntiCopy, before);
  } else if (job_BuildSettings(&pdev->job, version, devmode, settings, words) != 0) {
    result = -1;
  }
  // Both directions take setting 20, which fits the rule in job_CheckPageSettings that X and Y
  // agree.
  const int32_t res = static_cast<int16_t>(job_Setting(devmode, settings, 20));
  pdev->xResolution = pdev->yResolution = res > 0 ? res : kJobDefaultResolution;
  if (lay_PrepareFirstPage(pdev, devmode, settings) != 0) result = -1;
  return result;
}

int job_ReadFaxSettings(GFXPDEV* pdev) {
  if (pdev == nullptr) return 0;
  const Reader s{&pdev->devmode, pdev->settings};
  PDEV_FAX& f = pdev->fax;
  f.faxSendOnly = s(381) == 1 ? 1 : 0;
  f.faxCoverSheet = s(376) == 1 ? 1 : 0;
  // 0 without a cover sheet, else 2 when setting 377 is on and 1 when it is off.
  f.faxCoverKind = f.faxCoverSheet != 0 ? (s(377) != 0 ? 2 : 1) : 0;
  f.faxDestinationCount = s(380);
  // Separate jobs need at least two destinations, a cover sheet, setting 379 at 0 and a fax that
  // is not send-only.
  f.faxSeparateJobs =
      s(379) == 0 && f.faxDestinationCount >= 2 && f.faxCoverSheet != 0 && f.faxSendOnly == 0 ? 1 : 0;
  f.faxOption1800 = s(1800) == 1 ? 1 : 0;
  return 0;
}

int job_CopyFaxSettings(DRV_DEVMODE* target, DRV_DEVMODE* source) {
  if (target == nullptr || source == nullptr) return -1;
  bool ok = true;
  // CopySetting stands before ok in the expression so that every id is tried even after one has
  // failed; the other way round, the first failure would skip the rest.
  for (DDMID id : {376, 377, 379, 380, 381, 374, 375}) ok = CopySetting(id, target, source) && ok;
  return ok ? 0 : -1;
}

int job_GetPageColorMode(GFXPDEV* pdev, uint8_t* mode) {
  if (pdev == nullptr || mode == nullptr) return -1;
  switch (pdev->job.colorMode) {
    case 2: *mode = 2; break;
    case 1: *mode = 1; break;
    case 0:
      // With the colour decided per page, page states 0 and 1 print as mode 1 and state 2 as mode
      // 2. Any other state fails before *mode or colorAnalysis is changed.
      if (pdev->doc.pageColor == 0 || pdev->doc.pageColor == 1) *mode = 1;
      else if (pdev->doc.pageColor == 2) *mode = 2;
      else return -1;
      break;
    default: return -1;
  }
  pdev->doc.colorAnalysis = 2;
  return 0;
}

int job_GetInsertColorMode(GFXPDEV* pdev, uint8_t* mode) {
  if (pdev == nullptr || mode == nullptr) return -1;
  *mode = pdev->job.colorMode != 0 ? 3 : 1;
  pdev->doc.colorAnalysis = 0;
  return 0;
}

int job_SetStoreFlag(GFXPDEV* pdev, int force) {
  if (pdev == nullptr) return -1;
  int result = 0;
  const JOBSETTINGS& j = pdev->job;
  // The pattern resolution and layout flags change only when forced or with a form overlay; the
  // draw state is reset either way, and a failure does not skip the later calls.
  if (force != 0 || j.formOverlay != 0) {
    if (drw_ForgetPatternResolution(pdev->drawState) == -1) result = -1;
    // Pages per sheet and driver collation do not count as imposed here.
    const int32_t imposed = j.poster != 0 || j.booklet != 0 || j.reverseOrder != 0 || j.manualDuplex != 0 ? 1 : 0;
    drw_SetLayoutFlags(pdev->drawState, 1, imposed);
  }
  if (drw_ResetDrawState(pdev->drawState) == -1) result = -1;
  return result;
}

int job_SelectFontTable(GFXPDEV* pdev) {
  uint32_t words[3];
  ReadCapabilities(pdev, words);
  // Narrow is chosen only if its bit is set and the wide bit is not; with both or neither set the
  // table is wide.
  const bool wide = ddd_TestCapabilityBit(words, kCapFontTableWide) != 0 ||
                    ddd_TestCapabilityBit(words, kCapFontTableNarrow) == 0;
  sys_EnterLock(kLockFontTable);
  g_fontTable = wide ? kFontTableWide : kFontTableNarrow;
  sys_LeaveLock(kLockFontTable);
  return 0;
}

int job_CurrentFontTable() {
  sys_EnterLock(kLockFontTable);
  const int table = g_fontTable;
  sys_LeaveLock(kLockFontTable);
  return table;
}
