/* The value-access interface of libvordm.so for outside software: single
 * settings of a device mode addressed by DMA ID, the fax destination list
 * texts, fonts and the enumeration of the IDs a target offers.
 *
 * Plain C, so that any caller can use it.  Every call answers 1 for success
 * or a negative code (DMA_R_*).
 *
 * DMAINFO on 64-bit Linux.  The record keeps the user name at 264; the
 * pointers that followed it at 524 (device mode), 528 (settings block), 540
 * (fax list header) and the four record tables at 544, 560, 576 and 592 (16
 * bytes each) held 32-bit pointers there.  Here every pointer is 8 bytes and
 * 8-byte aligned, so they moved: device mode 528, settings block 536, fax
 * list header 544, and the tables (24 bytes each) to 552 (kind 5), 576
 * (kind 4), 600 (kind 2) and 624 (kind 3).  The static assertions below pin
 * every position. */
#ifndef VOR_DM_DMA_ACCESS_H
#define VOR_DM_DMA_ACCESS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORDM_API __attribute__((visibility("default")))

struct DRV_DEVMODE;
struct DRV_PRINTER_SETTINGS;

/* Named or numbered records held by the caller: one flag byte per record
 * (1 in use, 2 deleted) and count records of size bytes each. */
typedef struct DMA_RECORD_TABLE {
  uint32_t count;
  uint32_t size;
  uint8_t* flags;
  uint8_t* records;
} DMA_RECORD_TABLE;

typedef struct DMAINFO {
  uint8_t unread0[264];
  char userName[260];
  uint8_t unread1[4];
  struct DRV_DEVMODE* devmode;
  struct DRV_PRINTER_SETTINGS* settings;
  uint8_t* faxHeader; /* 1442 bytes, tag "DFAX001" */
  DMA_RECORD_TABLE faxEntries; /* kind 5 */
  DMA_RECORD_TABLE margins;    /* kind 4 */
  DMA_RECORD_TABLE named2;     /* kind 2 */
  DMA_RECORD_TABLE named3;     /* kind 3 */
} DMAINFO;

#ifdef __cplusplus
#define VORDM_STATIC_ASSERT static_assert
#else
#define VORDM_STATIC_ASSERT _Static_assert
#endif
VORDM_STATIC_ASSERT(sizeof(DMA_RECORD_TABLE) == 24, "record table");
VORDM_STATIC_ASSERT(offsetof(DMAINFO, userName) == 264, "user name");
VORDM_STATIC_ASSERT(offsetof(DMAINFO, devmode) == 528, "device mode");
VORDM_STATIC_ASSERT(offsetof(DMAINFO, settings) == 536, "settings block");
VORDM_STATIC_ASSERT(offsetof(DMAINFO, faxHeader) == 544, "fax list header");
VORDM_STATIC_ASSERT(offsetof(DMAINFO, faxEntries) == 552, "kind 5 table");
VORDM_STATIC_ASSERT(offsetof(DMAINFO, margins) == 576, "kind 4 table");
VORDM_STATIC_ASSERT(offsetof(DMAINFO, named2) == 600, "kind 2 table");
VORDM_STATIC_ASSERT(offsetof(DMAINFO, named3) == 624, "kind 3 table");
VORDM_STATIC_ASSERT(sizeof(DMAINFO) == 648, "whole record");

/* One entry of DMA_EnumDMAID_ByTargetInfo: bits 0 (string) and 1 (font) of
 * flags are set by the call, the other bits are the caller's. */
typedef struct DMA_ENUM_ENTRY {
  uint32_t dmaId;
  uint32_t flags;
} DMA_ENUM_ENTRY;

enum {
  DMA_R_OK = 1,
  DMA_R_UNKNOWN_ID = -1,
  DMA_R_IS_STRING = -2,
  DMA_R_WRONG_KIND = -3,
  DMA_R_BUFFER = -5,
  DMA_R_TOO_LONG = -6,
  DMA_R_IS_FONT = -7,
  DMA_R_FAILED = -10,
  DMA_R_FILE_NOT_CREATED = -13,
  DMA_R_FILE_WRITE = -14,
  DMA_R_FILE_READ = -15,
  DMA_R_FILE_FORMAT = -16,
  DMA_R_ONETIME_NOT_CREATED = -17,
  DMA_R_ONETIME_WRITE = -18,
  DMA_R_UNKNOWN_TARGET = -19
};

/* The buffers a document-property or one-time file is made of.  The record
 * passes by value; with 64-bit pointers its members sit at 0, 8, 16, 24,
 * 32 and 40, the two values no call reads at 44 and 48. */
typedef struct DMA_DATA_SET {
  const void* first;
  uint32_t firstLength;
  const void* second;
  uint32_t secondLength;
  const void* third;
  uint32_t thirdLength;
  uint32_t unread[2];
} DMA_DATA_SET;

/* Where DMA_ReplaceDocProp copies the NDEV001, QLWINFO and DFAX001 records
 * of the file, with the room of each buffer in bytes. */
typedef struct DMA_RECORD_SET {
  void* devmode;
  uint32_t devmodeSize;
  void* info;
  uint32_t infoSize;
  void* faxList;
  uint32_t faxListSize;
} DMA_RECORD_SET;

/* The two texts of the fax destination list header. */
enum { DMA_ID_FAX_TEXT1 = 40961, DMA_ID_FAX_TEXT2 = 40962 };

/* LOGFONTA as this interface exchanges it. */
enum { DMA_LOGFONTA_SIZE = 60 };

VORDM_API int DllMain(void* module, uint32_t reason, void* reserved);

VORDM_API int32_t DMA_GetValue(const DMAINFO* info, uint16_t dmaId, uint32_t* value);
VORDM_API int32_t DMA_SetValue(const DMAINFO* info, uint16_t dmaId, uint32_t value);
VORDM_API int32_t DMA_GetStringData_StrLength(const DMAINFO* info, uint16_t dmaId, char* buffer,
                                              uint32_t* size);
VORDM_API int32_t DMA_SetStringData_StrLength(const DMAINFO* info, uint16_t dmaId, const char* text,
                                              uint32_t unused);
VORDM_API int32_t DMA_GetStringData(const DMAINFO* info, uint16_t dmaId, char* buffer,
                                    uint32_t* size);
VORDM_API int32_t DMA_SetStringData(const DMAINFO* info, uint16_t dmaId, const char* text,
                                    uint32_t length);
VORDM_API int32_t DMA_GetLogFontData(const DMAINFO* info, uint16_t dmaId, void* font,
                                     uint32_t* size);
VORDM_API int32_t DMA_SetLogFontData(const DMAINFO* info, uint16_t dmaId, const void* font,
                                     uint32_t size);
VORDM_API int32_t DMA_EnumDMAID_ByTargetInfo(const DMAINFO* info, uint32_t target, uint16_t* count,
                                             DMA_ENUM_ENTRY* entries);
VORDM_API int32_t DMA_GetNameFromInfo(const void* record, uint32_t kind, uint32_t* size,
                                      char* buffer);

/* The 980-byte user-setting record of layout 3: the user name of the
 * access record and the user's settings of the settings block.  With no
 * buffer and a size of 0 the size is returned with -5. */
#define DMA_USER_SETTING_INFO_SIZE 980
VORDM_API int32_t DMA_GetUserSettingInfo(const DMAINFO* info, void* buffer, uint32_t* size);
/* record: a user-setting record of layout 1, 2 or 3, as many bytes as its
 * layout takes (484, 556 or 980); older layouts are brought to the current
 * one, settings they lack keeping their values. */
VORDM_API int32_t DMA_SetUserSettingInfo(const DMAINFO* info, const void* record, uint32_t unused);

/* Record sizes by kind: 2 308, 3 706, 4 20, 5 742, 6 1442, else 0. */
VORDM_API uint32_t DMA_QueryStructSize(uint32_t kind);
VORDM_API int32_t DMA_GetFaxAddressNum(const void* faxHeader, uint16_t* count);
VORDM_API int32_t DMA_SetFaxAddressNum(const DMAINFO* info, int32_t value, int32_t add);
VORDM_API int32_t DMA_ExtractDocProp(const DMAINFO* info, DMA_DATA_SET data);
VORDM_API int32_t DMA_ExtractOneTime(const DMAINFO* info, DMA_DATA_SET data);
VORDM_API int32_t DMA_ReplaceDocProp(const DMAINFO* info, DMA_RECORD_SET* records);
/* key and name: for kinds 2 to 4 a pointer to the ANSI name (kind 4: the
 * number as decimal text), for kind 5 the entry's position from 1.
 * Not found: -22 (kinds 2, 3), -21 (kind 4), -20 (kind 5); -23 a mode
 * other than 0 (by name or position) and 1 (the table's last record). */
VORDM_API int32_t DMA_AccessibleData(const DMAINFO* info, uint32_t kind, uintptr_t key);
VORDM_API int32_t DMA_DeleteData(const DMAINFO* info, uint32_t kind, const char* name);
VORDM_API int32_t DMA_ApplyData(const DMAINFO* info, uint32_t kind, uint32_t mode, uintptr_t name);

#ifdef __cplusplus
}
#endif

#endif
