// Blobs kept outside the device mode: chunked printer-data values of at
// most 768-byte pieces, single values in the user's key, and the settings
// file of tagged records ("NDEV001" private part B, "QLWINFO" watermark
// settings, "DFAX001" fax destination list).  Blocks handed out are
// GlobalAlloc'ed and belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes/WinTypes.h"

struct DDD_MODEL;

constexpr uint32_t kPdbPieceBytes = 768;
constexpr uint32_t kPdbMaxPieces = 99;
constexpr uint32_t kPdbMaxBlobBytes = kPdbPieceBytes * kPdbMaxPieces;  // 76,032
constexpr uint32_t kNdevVersion = 21048;
constexpr uint32_t kPrivatePartBSize = 3976;
constexpr uint32_t kNdevHeaderSize = 24;
constexpr uint32_t kQlwHeaderSize = 20;
constexpr uint32_t kFaxListHeaderSize = 1442;
constexpr uint32_t kFaxEntrySize = 742;
constexpr uint32_t kTagBytes = 16;
// The fax destination list: its tag, entry count and two texts (UTF-16,
// with their terminators) in the 1442-byte head, then the entries.
constexpr char16_t kFaxListTag[] = u"DFAX001";
constexpr uint32_t kFaxListCountOffset = 16;
constexpr uint32_t kFaxListText1Offset = 18, kFaxListText1Bytes = 82;
constexpr uint32_t kFaxListText2Offset = 100, kFaxListText2Bytes = 1342;

constexpr int kStorePrinterData = 2;
constexpr int kStoreUser = 3;

// Indexed printer data.
constexpr int kIndexFontSubTable = 0;
constexpr int kIndexSysTTFontList = 1;
constexpr int kIndexPrinterData = 2;
constexpr int kIndexUserSettingInfo = 3;
constexpr int kIndexPaperMargins = 4;

int pdb_WriteChunkedData(HANDLE printer, const void* data, uint32_t size, const char16_t* base,
                         const char16_t* sizeName);
int pdb_ReadChunkedData(HANDLE printer, void** data, uint32_t* size, const char16_t* base, const char16_t* sizeName);
int pdb_WriteUserBlob(HANDLE printer, DDD_MODEL* model, const void* data, uint32_t length, const char16_t* valueName,
                      const char16_t* sizeName);
int pdb_ReadUserBlob(HANDLE printer, DDD_MODEL* model, void** data, uint32_t* length, const char16_t* valueName,
                     const char16_t* sizeName);
int pdb_ReadFaxSendList(HANDLE printer, void** data, uint32_t* length);

int pdb_WriteIndexedBlob(HANDLE printer, const void* data, uint32_t size, int index);
// buffer null: 1 with the stored size in *length; else *length is the
// buffer's room on entry and the bytes read on return.
int pdb_ReadIndexedData(HANDLE printer, int index, void* buffer, uint32_t* length);
int pdb_DeleteIndexedData(HANDLE printer, int index);
char16_t* pdb_ReadFontSubTable(HANDLE printer);
int pdb_WriteFontSubTable(HANDLE printer, void* ignored, const char16_t* multiString);

// The stored table, else one built from the printer's model; null when
// neither works.
char16_t* usr_GetFontSubTable(HANDLE printer);
// 1 when a table is stored afterwards (already, or built from model now).
int usr_EnsureFontSubTable(HANDLE printer, void* ignored, DDD_MODEL* model);

// Fills destination (3976 bytes) with the model's default private part B.
int dmd_GetDefaultPrivatePart(HANDLE printer, uint8_t* destination);

int pdb_WriteSettingsFile(HANDLE printer, DDD_MODEL* model, const char16_t* fileName, int storeKind,
                          const void* faxList, uint16_t faxListLength, const uint8_t* partB, const void* watermark,
                          uint32_t watermarkLength);
int pdb_ReadSettingsFile(HANDLE printer, DDD_MODEL* model, const char16_t* fileName, int storeKind, void** faxList,
                         uint8_t* partB, void** watermark, uint32_t* watermarkLength);

// A fax list is a GlobalAlloc'ed block; its count is checked against the
// block's size before anything is copied out of it.
int pdb_CopyFaxListHeader(const void* faxList, void* destination);
int pdb_GetFaxEntry(const void* faxList, uint32_t index, void* destination);
// Flag 0: the list itself; flag 1: entry index when it is below the count
// (and inside the block).
int pdb_GetFaxEntryPtr(int flag, const void* faxList, uint32_t index, const uint8_t** out);
// A copy of size bytes of list, or the printer's "FaxSendList" when list is
// null; null unless it carries the fax list tag.  *count: its entry count.
void* pdb_LoadFaxSendList(HANDLE printer, void* ignored, uint32_t size, const void* list, uint16_t* count);
