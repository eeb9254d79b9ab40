// The device fonts of a PDEV: which of the model's font metrics records are
// offered to the engine (one per family, none that an installed TrueType
// family already provides), the name entries of all records, and the
// default font of DEVINFO.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/fnt/FNT_DeviceFont.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/gdi/Gdi.h"

constexpr uint32_t kFntEntryChars = 32;
constexpr uint16_t kFntRecordKind = 11;
constexpr int32_t kFntPointsPerInch = 72;

// One font record of the model as text output and the cover pages name it.
struct FNT_NAMEENTRY {
  char16_t face[kFntEntryChars];  // from the ANSI code page
  uint8_t pitchAndFamily;
  uint8_t charSet;
  uint16_t weight;
  uint8_t italic;
};

// Reads the model's font records into the PDEV's device fonts and name
// entries.  FALSE (and no fonts) when the model has no font record, a
// record cannot be read or is refused, or memory is short.
BOOL fnt_SetupPdevFonts(GFXPDEV* pdev);
// The default font of DEVINFO: the height of 10 points at the resolution
// (setting 20), everything else 0 or the default character set.
void fnt_DefaultLogFont(GFXPDEV* pdev, LOGFONTW* font);
// The offered font of an iFace (1 ... count); null for a PDEV that is not
// valid or any other iFace.
DEVFONT* fnt_DeviceFontOf(GFXPDEV* pdev, ULONG face);

// The installed TrueType families: their names one after another, each
// zero-terminated, ended by an extra zero; empty when there is no display
// context or the enumeration fails.
std::u16string fnt_ListInstalledFonts();
