// What the printer offers without a sheet (DrvDeviceCapabilities) and which
// colour profile the rendering uses (DrvQueryColorProfile), both answered by
// the printer's settings model; and the sheet's reads and writes of the
// settings store (private part B, watermark extra data and, for callers
// that ask, the "DFAX001" fax destination list).
#pragma once

#include <cstdint>

#include "platform/store/Printers.h"
#include "platform/wintypes/WinTypes.h"
#include "ui/UTL_List.h"

struct DDD_MODEL;

// QCP_DEVICEPROFILE and QCP_PROFILEDISK.
constexpr ULONG QCP_DEVICEPROFILE = 0;
constexpr ULONG QCP_PROFILEDISK = 2;
// The data-file section whose entry 0 names the colour profile.
constexpr uint32_t kShtProfileSection = 13;

// A stored fax list can hold at most this many entries: its size travels
// as 16 bits (1442 + 742 * 86 = 65,254).
constexpr uint32_t kShtMaxFaxEntries = 86;
constexpr uint32_t kShtFaxText1Chars = 41;
constexpr uint32_t kShtFaxText2Chars = 671;

// A fax list in memory: its two texts and a LIST of 742-byte entries,
// index 0 the first entry.
struct FAXINFO {
  char16_t text1[kShtFaxText1Chars];
  char16_t text2[kShtFaxText2Chars];
  LIST* entries;
};
// Frees the entries and their blocks (the record itself is the caller's).
void SHT_FreeFaxInfo(FAXINFO* info);

extern "C" __attribute__((visibility("default"))) DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName,
                                                                             WORD capability, void* output,
                                                                             DEVMODEW* devmode);
extern "C" __attribute__((visibility("default"))) BOOL DrvQueryColorProfile(HANDLE printer, DEVMODEW* devmode,
                                                                           ULONG queryMode, void* profile,
                                                                           ULONG* size, ULONG* flags);

// Non-zero on success; a printer or a file name is needed, and partB
// (3976 bytes).  With info the fax list is read into it too.
int SHT_ReadFaxRecords(HANDLE printer, DDD_MODEL* model, const char16_t* fileName, int location, FAXINFO* info,
                       uint8_t* partB, void** extra, uint32_t* extraSize);
// With info the fax list is stored beside part B; a list of more than 86
// entries is refused (nothing written).
int SHT_WriteFaxRecords(HANDLE printer, DDD_MODEL* model, const char16_t* fileName, int location,
                        const FAXINFO* info, const uint8_t* partB, const void* extra, uint32_t extraSize);
// block: 1442 + 742 * count zeroed bytes.  0 when the list holds fewer
// than count entries.
int SHT_PackFaxRecords(uint8_t* block, uint32_t count, const FAXINFO* info);
// raw: a fax list as pdb_ReadSettingsFile hands it out.
int SHT_UnpackFaxRecords(FAXINFO* info, const void* raw);
