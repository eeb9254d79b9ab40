// The job decisions of one document, reduced once from the device mode,
// the printer-settings block and the model's capability words, so that
// layout and output sequencing never consult the device mode piecemeal.
#pragma once

#include <cstdint>

#include "settings/value/DMA_Value.h"

struct GFXPDEV;

constexpr uint32_t kDevmodeVersionLow = 0x3000000;
constexpr uint32_t kDevmodeVersionHigh = 0x3010000;

// Capability tests of the job decisions.
constexpr uint32_t kCapDriverCollate = 0x10000;
constexpr uint32_t kCapPjl = 0x40000;
constexpr uint32_t kCapBookletJobs = 0x4000000;
constexpr uint32_t kCapFontTableWide = 0x800;
constexpr uint32_t kCapFontTableNarrow = 0x1000;
constexpr uint32_t kCapInsertSettings = 0xFFFF0000u + 38;
constexpr uint32_t kCapManualDuplex = 0xFFFF0000u + 55;

constexpr uint16_t kNoInfoText = 0xFFFF;
constexpr int kInfoTexts = 6;
constexpr int kPageInserts = 20;

struct JOBSETTINGS {
  uint32_t devmodeVersion;
  uint16_t osMajorVersion;
  uint16_t osMinorVersion;
  int32_t colorMode;  // 0 decided per page, 1 monochrome, 2 colour
  int32_t autoColorAllowed;
  int32_t colorScan;
  uint16_t colorScanLevel;
  int32_t colorScanMode;
  uint16_t duplex;
  uint16_t pagesPerSheet;
  int32_t skipBlankPages;
  int32_t poster;
  uint16_t posterColumns;
  uint16_t posterRows;
  int32_t posterMarks;
  int32_t booklet;
  int32_t bookletDivision;
  uint16_t bookletSheetsPerSubset;
  int32_t bookletSubsetJobs;
  int32_t stampPerSheet;
  int32_t stampPerPage;
  int32_t stampFirstPageOnly;
  int32_t stampCombine;
  int32_t customPaper;
  int32_t perPageTray;
  int32_t lineGraphicsMode;
  int32_t fillGraphicsMode;
  int32_t formRegistration;
  int32_t formOverlay;
  int32_t insertMode;  // 0 none, 1 cover, 2 separator before each copy set
  int32_t infoTextsOn;
  uint16_t infoTextPositions[kInfoTexts];
  int32_t fullPageArea;
  int32_t userMargins;
  uint16_t copies;
  int32_t storePages;
  int32_t driverCollate;
  int32_t reverseOrder;
  int32_t manualDuplex;
  uint16_t insertTray;
  int32_t jobControlPjl;
  int32_t collate;
  int32_t tonerSave;
  int32_t storedJobType;
  int32_t slipSheet;
  // The escapes' flag word (the interface's settings freeze): it belongs
  // to the document, so StartDoc's fresh settings end a freeze the
  // interface never undid.
  uint16_t escapeFlags;
  int32_t suppressFormFile;
  int32_t setSeparatorOn;
  int32_t pageInsertOn;
  uint16_t setSeparatorTray;
  uint16_t pageInsertTray;
  uint16_t pageInsertPages[kPageInserts];
  // Decided by the output sequencing at the job's first page: the insert
  // tray cannot take the first page's paper, so the cover is the booklet's
  // own first sheet; and booklet sides are filled right half first.
  int32_t coverInBooklet;
  int32_t bookletReverseSides;
};

// A numeric setting widened by its type (flags, bytes and unsigned words
// as unsigned, signed words and longs with their sign); false when it
// cannot be read.
bool job_ReadSetting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, int32_t* out);
// The same, 0 when the setting cannot be read.
int32_t job_Setting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id);
// Writes a numeric setting with its own type; false when refused.
bool job_WriteSetting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, int32_t value);

// 0, or -1 for a missing record or device mode, a version outside the
// window or a setting outside its list (the record is then partly filled).
int job_BuildSettings(JOBSETTINGS* record, uint32_t version, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                      const uint32_t capabilities[3]);
// Setting 8205 clamped into the window; the window's low end when an
// argument is missing.
uint32_t job_GetDevmodeVersion(GFXPDEV* pdev, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
// The version when it lies in the window and setting 1332 is set, else the
// window's low end.
uint32_t job_GetEffectiveVersion(uint32_t version, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
int job_VersionAtLeast(GFXPDEV* pdev, uint32_t version);
// Reads the model's capability words: 0 with *flag 1 or 0; -1 without a
// PDEV, an output or readable words.
int job_TestCapability(GFXPDEV* pdev, uint32_t capability, int32_t* flag);
// The page settings a document cannot start without: an orientation of 1
// or 2 and one resolution in both directions.  -1, with the setting named
// in the trace log and ERROR_INVALID_DATA as the last error, when one is
// not printable; else 0.  Settings that job_BuildSettings refuses are
// named the same way.
int job_CheckPageSettings(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
// The resolution the raster library is given for setting 20 (X) or 21
// (Y): the setting, or when it is 0 or below the device's 600 dots per
// inch (Y: X's), as the job's device resolution is taken.
int32_t job_InputResolution(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id);
// What StartDoc does with the decisions: the page settings checked, the record cleared, the fax
// settings read, the record built from the PDEV's device mode and settings
// with the model's capability words, the font table chosen.  0 or -1.
int job_BeginDocument(GFXPDEV* pdev);
// At the first page of the job: overrides, settings again, resolution,
// the first page's layout.
int job_PrepareJob(GFXPDEV* pdev, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
int job_ReadFaxSettings(GFXPDEV* pdev);
int job_CopyFaxSettings(DRV_DEVMODE* target, DRV_DEVMODE* source);
int job_GetPageColorMode(GFXPDEV* pdev, uint8_t* mode);
int job_GetInsertColorMode(GFXPDEV* pdev, uint8_t* mode);
int job_SetStoreFlag(GFXPDEV* pdev, int force);
int job_SelectFontTable(GFXPDEV* pdev);

// The process's device-font substitution table (15, 7 or 3 groups).
int job_CurrentFontTable();
