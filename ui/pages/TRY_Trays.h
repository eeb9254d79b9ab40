// The interface's reader of the trays and options that the language
// monitor answers for a printer on a local bidirectional port: the
// printer-data value "LM_InputTray" (a tray count and one 32-byte record a
// tray) and the "LM_" + name values, and the three emulated values that
// the option tables ask for.  Nothing is cached: every question reads the
// printer data again.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"

struct DDD_MODEL;
using DCF_DEVICE = uintptr_t;

// The settings model's value types a caller asks for.
constexpr uint16_t kTryType16 = 1;
constexpr uint16_t kTryTypeInt = 4;
constexpr uint16_t kTryTypeUInt = 5;
constexpr uint16_t kTryTypeText = 6;
// A text answer is a wide text of at most this many characters with its
// terminator.
constexpr uint32_t kTryTextChars = 256;
// "LM_" text values are read into a buffer of this many bytes.
constexpr uint32_t kTryLmTextBytes = 512;

// "LM_InputTray": the count word, then kTryRecordBytes a tray.
constexpr uint32_t kTryRecordBytes = 32;
constexpr uint32_t kTryNoTrayInfo = 0xFFFFFFFFu;

struct TRY_MEDIATYPE {
  uint32_t code;
  char16_t name[50];
};
constexpr uint32_t kTryMediaTypes = 31;
extern const TRY_MEDIATYPE TRY_MediaTypeTable[kTryMediaTypes];
// The name of a media-type code; "Anything" for an unlisted one.
const char16_t* TRY_MediaTypeName(uint32_t code);

// True when the printer's port is a local port of this driver ("LPT1:" to
// "LPT3:" with the model's capability 65, "USB...", "QZUSB..." with
// capability 59) and the printer has PRINTER_ATTRIBUTE_ENABLE_BIDI.
bool TRY_IsBidiLocalPort(HANDLE printer, DDD_MODEL* model);

// One device value of a local bidirectional printer into out (type 1: 2
// bytes, 4 and 5: 4 bytes, 6: kTryTextChars wide characters); 1 on success.
int TRY_GetLocalValue(const char16_t* name, void* out, uint16_t type, HANDLE printer, uint32_t trayIndex);
// "EMU_InputTrayMaxCapacityLevel" (32-bit), "EMU_InTrayEx1" and
// "EMU_InTrayEx2" (16-bit): 1 on success, 0 on failure, -1 when name is
// none of them.  With printer 0 the answers come from the device.
int TRY_GetEmulatedValue(void* out, uint32_t trayIndex, HANDLE printer, DCF_DEVICE device, const char16_t* name);
// "LM_InputTray" in a new block (GlobalFree) of the returned size; 0 when
// missing, empty, changed between the two reads or without information.
uint32_t TRY_ReadInputTrayBlob(HANDLE printer, uint8_t** block);
// One field of one tray from "LM_InputTray"; 1 on success.
int TRY_GetTrayField(HANDLE printer, void* out, const char16_t* name, uint16_t type, uint32_t trayIndex);
// "LM_" + name in a new text (GlobalFree), or null.
char16_t* TRY_MakeLmValueName(const char16_t* name);
// "LM_" + name as exactly 2 or 4 bytes.
int TRY_ReadLmShort(HANDLE printer, const char16_t* name, uint16_t* out);
int TRY_ReadLmLong(HANDLE printer, const char16_t* name, uint32_t* out);
// "LM_" + name as an 8-bit text (ANSI code page) into out, a wide buffer of
// chars characters; 1 when the monitor reported 1 to kTryLmTextBytes bytes
// with a terminator among them and the text fits.
int TRY_ReadLmString(HANDLE printer, const char16_t* name, char16_t* out, uint32_t chars);
