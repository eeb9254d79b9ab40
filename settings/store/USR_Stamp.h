// Text watermarks ("stamps") per user and printer: one 832-byte record per
// stamp under the user's "Stamps" key, six built-in stamps made from
// templates of the resource module, at most 32 stamps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/store/Registry.h"
#include "platform/wintypes/WinTypes.h"

struct DDD_MODEL;


constexpr size_t kStampRecordSize = 832;
constexpr int kMaxStamps = 32;
constexpr int kBuiltInStamps = 6;

// The stored bytes; fields are read and written by the accessors below.
struct STAMP_RECORD {
  uint8_t bytes[kStampRecordSize];
};
static_assert(sizeof(STAMP_RECORD) == 832, "stamp record");

// The record's fields; the settings each one stands for are the stamp
// page's (colour 301, its choice 300, the light form 1287, frame 302,
// position 303, repeat 1288, font 304, bitmap size 1856 and path 1857).
constexpr size_t kStampPathChars = 261;
struct STAMP_FIELDS {
  char16_t name[33];
  char16_t text[65];
  uint32_t colour;        // 196
  uint16_t colourChoice;  // 200
  uint32_t light;         // 204
  uint16_t frame;         // 208
  uint16_t position;      // 210
  uint32_t repeat;        // 212
  LOGFONTW font;          // 216
  uint16_t bitmapSize;    // 308
  char16_t bitmapPath[kStampPathChars];  // 310
};
void usr_StampToFields(const STAMP_RECORD* record, STAMP_FIELDS* fields);
void usr_FieldsToStamp(const STAMP_FIELDS* fields, STAMP_RECORD* record);
// Whether stored bytes are a stamp: 832 bytes, name and text terminated
// inside their fields.
bool usr_IsReadableStamp(const uint8_t* data, DWORD size);

constexpr uint16_t kStampOk = 1, kStampTaken = 2, kStampBuiltIn = 3, kStampFull = 4, kStampNotFound = 6,
                   kStampDiffers = 7, kStampNoKey = 8, kStampEnumError = 9, kStampWriteFailed = 10,
                   kStampDeleteFailed = 11, kStampBufferSmall = 12, kStampTakenWithText = 15,
                   kStampTakenWithoutText = 16, kStampBuiltInChecked = 17, kStampBad = 99;

uint16_t usr_OpenStampKey(HKEY* key, HANDLE printer, DDD_MODEL* model);
uint16_t usr_CreateStampKey(HKEY* key, HANDLE printer, DDD_MODEL* model);
uint16_t usr_GetStampKeyName(DDD_MODEL* model, int variant, char16_t** name);
int usr_IsDefaultStampName(const char16_t* name);
uint16_t usr_CountStamps(HANDLE printer, int* count, DDD_MODEL* model);
uint16_t usr_FindStampValue(HANDLE printer, const char16_t* name, DDD_MODEL* model);
uint16_t usr_FindStampByName(HANDLE printer, const char16_t* name, DDD_MODEL* model, int checkMode);
uint16_t usr_ReadStamp(HANDLE printer, const char16_t* name, STAMP_RECORD* out, int builtInOnly, DDD_MODEL* model);
// size: bytes of room on entry, bytes needed on return.
uint16_t usr_ListStampNames(HANDLE printer, char16_t* buffer, int* count, DWORD* size, DDD_MODEL* model);
uint16_t usr_GetDefaultStampNames(char16_t* buffer, int* count, DWORD* size);
uint16_t usr_GetBuiltInStamp(const char16_t* name, STAMP_RECORD* out);
uint16_t usr_UpdateStampList(HANDLE printer, const STAMP_RECORD* record, DDD_MODEL* model);
uint16_t usr_DeleteStampValue(HANDLE printer, const char16_t* name, DDD_MODEL* model);
uint16_t usr_CompareStamp(HANDLE printer, const STAMP_RECORD* record, DDD_MODEL* model);
// template 0 is the fallback, 1-6 the built-in stamps.
void usr_BuildStampFromTemplate(STAMP_RECORD* out, int templateIndex);
void usr_GetDefaultStampFont(LOGFONTW* font);

// The TrueType faces offered for stamp texts.
struct USR_FONT_NODE {
  USR_FONT_NODE* next;
  char16_t* face;
};
struct USR_FONT_LIST {
  USR_FONT_NODE* head;
  uint32_t count;
  uint32_t bytes;  // sum of (length + 1) x 2
  int ok;          // cleared by an allocation failure
};
// What both callbacks get as their data: the device context and the list.
struct USR_FONT_OWNER {
  HDC dc;
  USR_FONT_LIST* list;
};
int usr_EnumFontFamilyProc(const LOGFONTW* font, const void* metrics, DWORD fontType, intptr_t owner);
int usr_EnumFontFaceProc(const LOGFONTW* font, const void* metrics, DWORD fontType, intptr_t owner);
// Fills owner->list (made here when null) with every TrueType face; 1
// when the list is complete.
int usr_BuildFontList(USR_FONT_OWNER* owner);
void usr_FreeFontList(USR_FONT_OWNER* owner);

// 1 for the effective user id 0, or when the machine setting
// "Administrators" of Software\Vor\Settings lists this user id.
int sys_IsAdministrator();
