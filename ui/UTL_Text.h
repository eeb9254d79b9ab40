// The interface's small services: resource texts and message boxes, number
// parsing and fixed-point texts, display scaling of a few settings, code
// pages, capability and class tests, character tables, length units, the
// display-font list and a few file and window helpers.  Texts handed out
// are GlobalAlloc'ed; the caller frees them with GlobalFree.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/value/DMA_Value.h"
#include "ui/UI_Session.h"

struct CTLCALLCTX;

// The decimal separator (one character) and the default text room.
constexpr UINT kUtlDecimalSeparator = 9241;
constexpr int kUtlDefaultTextChars = 256;

// Loads resource string id and formats it with the arguments (const
// char16_t* texts, int numbers); 1 with a new text in *text when it loaded
// and its result is shorter than chars - 1 (chars 0 or below: 256); else 0
// with *text null.
int UTL_FormatResString(void* ignored, char16_t** text, int chars, UINT id, ...);
// The button pressed, or -1: the caption is captionText when captionId is
// -3, else resource string captionId; the message resource string
// messageId, or messageText when messageId is -3.
int UTL_ResMessageBox(HWND owner, int32_t captionId, const char16_t* captionText, UINT style, int32_t messageId,
                      const char16_t* messageText);

// An optional sign and 1 to 10 digits; *value is 0 until a number is
// accepted.
int UTL_ParseLong(const char* text, int32_t* value);
constexpr uint32_t kUtlFixedText = 0x40;
constexpr uint32_t kUtlFixedWholeOnly = 0x100;
int UTL_FixedPointText(char16_t** text, uint32_t decimals, int signedValue, uint32_t flags, int32_t value);
// Direction 1 from display to stored units (kCtlScaleToStored: a tenfold
// setting's shown value times ten), any other back.  in and out
// have the setting's width (32 bits for 392-403 and 1856, else 16).  1 when
// the setting is scaled, 0 when the value was copied.
int UTL_ScaleForDisplay(int direction, DDMID id, uint16_t valueType, const void* in, void* out);
int32_t UTL_ClampAdjust(int32_t value, DDMID id);
// axis: the GetDeviceCaps index (LOGPIXELSX 88, anything else LOGPIXELSY).
int UTL_ScaleToDpi(HDC dc, int length, int axis);

// *length: without the terminator (narrow), with it (wide).
int UTL_ToNarrowAcp(const char16_t* text, char** out, DWORD* length);
int UTL_ToWideAcp(const char* text, char16_t** out, DWORD* length);

// Capability 0xFFFF0000 + n is bit n of the session's three words; any
// other value a mask on word 0.
int UTL_HasCap(const UISESSION* session, uint32_t capability);
// 2 for a model of kind 1, 1 for the others, -1 when the kind is unknown.
int UTL_ModelClass(DDD_MODEL* model);
int UTL_PreviewClass(DRV_DEVMODE* devmode, DDD_MODEL* model);
// 0 without a class-3-or-4 device or a block; 3 with capability bit 47;
// 2 when printer setting 4359 is 3 or 4; else 1.
int UTL_DeviceOptionClass(const UISESSION* session, int class3or4, DRV_DEVMODE* devmode,
                          DRV_PRINTER_SETTINGS* settings);

// The value of a hexadecimal digit, -1 for another character.
int UTL_HexDigit(char16_t c);
// Hexadecimal numbers separated by blanks up to the end or a ','; stored
// as bytes when out is given.  The count read.
int UTL_ParseHexBytes(const char16_t* text, uint8_t* out);
// The strings of the ids (ended by 0), each followed by ",", then
// "0,0,0,0", read as one byte table (GlobalFree), or null.
uint8_t* UTL_LoadCharTable(const UINT* ids);
int UTL_InCharRanges(uint16_t character, const uint8_t* ranges);
int UTL_NotInCharPairs(const uint8_t* pairs, uint16_t character);

// Fills the units: inches when capability bit 34 and the shown measure is
// not metric; tenths when capability bit 35.  1, or 0 without a session or
// out record.
int UTL_GetUnitsMode(const UISESSION* session, UNITSMODE* units);
// The same as the option lists take them.
DMD_MEASURE_UNITS UTL_MeasureUnits(const UNITSMODE& units);

// status: 0 found, 11 none matches, 10 no fonts, 2 a null argument.
const LOGFONTW* UTL_FindFontRecord(const UISESSION* session, const char16_t* faceName, int* status);
// 1 when the path is a folder that may be searched.
int UTL_IsFolder(const char16_t* path);
// The part after the last separator ('/' or '\'), or the whole path.
const char16_t* UTL_FileNamePart(const char16_t* path);
// An icon of the resource module (DestroyIcon), 0 when it is missing.
HICON UTL_LoadIcon(UINT iconId);
// 0 after setting the resource module's icon on the static; 0xffff when
// the dialog, the module or the icon is missing.
int UTL_SetStaticIcon(const CTLCALLCTX* context, UINT iconId, int controlId);
// EnumFontFamiliesW's callback over a FONTLIST (data): appends TrueType
// families; 0 when memory is short.
int UTL_FontEnumProc(const LOGFONTW* font, const void* metrics, DWORD fontType, intptr_t data);
void UTL_FontListFree(FONTLIST* list);
