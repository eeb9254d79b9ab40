// Device options through the device-communication library: the client of
// its eight exports (the library is loaded for each call and freed again),
// the device-value reader that answers from the library, from a local
// bidirectional printer's data or from the emulated values, and the
// translation of what the printer reports into setting items.
#pragma once

#include <cstdint>

#include "platform/devcomm/DevComm.h"
#include "platform/dynload/DynLoad.h"
#include "platform/window/Window.h"

using DCF_DEVICE = uintptr_t;
struct DDD_MODEL;

constexpr uint32_t kDcfTextBytes = kQztkcTextBytes;
constexpr uint32_t kDcfPathChars = 260;

// ---- the library client ----
// Keeps the first non-empty path (cut to kDcfPathChars characters); later
// calls answer 1 only when they name the same path.  0 for a null path.
int DCF_SetLibraryPath(const char* path);
// Takes the loader functions once; 1 when they are at hand.
int DCF_BindKernel();
// The loader functions every call goes through: the platform's
// LoadLibraryA, FreeLibrary and GetProcAddress unless others were put in
// their place (a library double in the tests); null gives the platform's
// back.  The library path must still be set for a call to load anything.
struct DCF_LOADER {
  HMODULE (*load)(const char* path);
  BOOL (*release)(HMODULE module);
  FARPROC (*find)(HMODULE module, const char* name);
};
void DCF_SetLoader(const DCF_LOADER* loader);
// Each loads the library, calls its export and frees it again; a missing
// library or export gives the "unavailable" result (0 for the open, 1 for
// the others).
DCF_DEVICE DCF_OpenDevice(const char* model, const char* variant);
int DCF_CloseDevice(DCF_DEVICE device);
int DCF_SelectDevice(DCF_DEVICE device, HWND window, const char* port, const char* second, const char* third);
int DCF_SetAttribute(DCF_DEVICE device, const char* name, const void* value);
int DCF_GetValueBoolean(DCF_DEVICE device, const char* name, int32_t tray, int32_t* out);
int DCF_GetValueInteger(DCF_DEVICE device, const char* name, int32_t tray, int32_t* out);
int DCF_GetValueUInteger(DCF_DEVICE device, const char* name, int32_t tray, uint32_t* out);
// out: kDcfTextBytes bytes, always terminated.
int DCF_GetValueString(DCF_DEVICE device, const char* name, int32_t tray, char* out);

// ---- device values ----
// Read types: 1 boolean, 4 integer, 5 unsigned (32-bit out), 6 text (out:
// kDcfTextBytes wide characters).  The emulated values first, then a local
// printer's data when localPrinter is not 0, else the library.  1 on
// success.
int DCF_GetDeviceValue(uint16_t readType, HANDLE localPrinter, DCF_DEVICE device, const char16_t* name,
                       uint32_t tray, void* out);

// ---- items ----
// The unit of every result: a setting, its value type, its byte size and
// its value; a text value (type 6) is a GlobalAlloc'ed wide text, freed
// with the item.
struct DCF_ITEM {
  uint16_t id;
  uint16_t type;
  uint32_t size;
  uint32_t value;
  char16_t* text;
};
void DCF_FreeItem(DCF_ITEM* item);

// ---- conditions ----
// A condition of a rule record against the device facts.
struct DCF_CONDITION {
  uint16_t id;
  uint16_t type;
  uint8_t compare;
  uint8_t connector;
  bool hasValue;
  uint32_t value;
  const char16_t* text;
};
constexpr int kDcfConditionError = -1;
// 1 true, 0 false, kDcfConditionError.
int DCF_EvalCondition(const DCF_CONDITION& condition, const DCF_ITEM* facts, uint32_t factCount);
// The count of true conditions (at least 1 when the last one evaluated was
// true; 1 for an empty list), or kDcfConditionError.
int DCF_EvalConditionList(const DCF_CONDITION* conditions, uint32_t count, const DCF_ITEM* facts, uint32_t factCount);

// ---- paper ----
struct DCF_PAPERSIZE {
  uint16_t id;
  uint16_t width, height;  // millimetres for the model's papers, 0.1 mm for the user's
};
struct DCF_SIZERANGE {
  uint16_t minShort, minLong, maxShort, maxLong;  // millimetres
};
constexpr uint16_t kDcfPaperCustom = 275;
constexpr uint16_t kDcfPaperUnknown = 273;
// The paper code of a tray's sizes (hundredths of a millimetre): a model
// paper in the allowed list, a user paper, else 275 inside the custom
// range, else 273.  The sorted sides (mm) into shortSide / longSide.
uint16_t DCF_FindPaperCode(int32_t feed, int32_t cross, const DCF_PAPERSIZE* papers, uint32_t paperCount,
                           const uint16_t* allowed, uint32_t allowedCount, const DCF_PAPERSIZE* userPapers,
                           uint32_t userCount, const DCF_SIZERANGE& custom, uint16_t* shortSide, uint16_t* longSide);
struct DCF_MEDIANAME {
  uint16_t code;
  const char16_t* name;
};
constexpr uint16_t kDcfMediaUnknown = 28;
// The media code of a tray's text; for a custom paper ("customPaper1(My
// paper)") its name goes into customName (chars characters).
uint16_t DCF_MatchMediaType(const char16_t* trayText, const DCF_MEDIANAME* names, uint32_t count,
                            char16_t* customName, uint32_t chars);

// ---- rules ----
// The value a kind-23 rule record gives key: the first record whose
// conditions hold over the facts and whose value entries (key, value)
// hold key; 0 without one or on a condition error.
uint16_t DCF_EvalRules(DDD_MODEL* model, uint16_t key, const DCF_ITEM* facts, uint32_t factCount);

// ---- sessions ----
// The seven texts a session opens with (8-bit, ANSI code page; any may be
// null): [0]-[2] the caller's, [3] the library path, [4] and [5] model
// strings 7 and 8, [6] string 0 of section 37.
struct DCF_OpenParams {
  char* text[7];
};
// 1 with every text made.
int DCF_BuildOpenParams(HWND dialog, DDD_MODEL* model, const char16_t* text0, const char16_t* text1,
                        const char16_t* text2, DCF_OpenParams* params);
void DCF_FreeOpenParams(DCF_OpenParams* params);
// Opens, prepares and selects a device (mode 1 the option query, 2 the
// network address); 0 on any failure, the device closed again.
DCF_DEVICE DCF_OpenSession(HWND dialog, int32_t mode, const char16_t* tryAddress, const DCF_OpenParams* params);

// ---- the whole query ----
struct DCF_DeviceOptions {
  DCF_ITEM* address;      // 8213, null for a local printer
  DCF_ITEM* community;    // 8212 or null
  DCF_ITEM* snmpVersion;  // 8214 or null
  uint32_t factCount;
  DCF_ITEM* facts;  // option items of class 3
  uint32_t trayCount;
  DCF_ITEM* trays;  // six a tray; unused slots all zero
  uint32_t optionCount;
  DCF_ITEM* options;
};
// The option items of every kind-22 record (facts for class 3, options
// otherwise), read from localPrinter's data or the device.  New arrays
// (DCF_FreeItems); 1 on success.
int DCF_ReadOptionLists(DDD_MODEL* model, HANDLE localPrinter, DCF_DEVICE device, DCF_ITEM** facts,
                        uint32_t* factCount, DCF_ITEM** options, uint32_t* optionCount);
// The tray items: six a reported tray.  1 on success.
int DCF_ReadPaperConfiguration(DDD_MODEL* model, HANDLE localPrinter, DCF_DEVICE device, const DCF_ITEM* facts,
                               uint32_t factCount, const DCF_PAPERSIZE* userPapers, uint32_t userCount,
                               DCF_ITEM** trays, uint32_t* trayCount);
void DCF_FreeItems(DCF_ITEM* items, uint32_t count);
// The installed options, trays and network settings of the dialog's
// printer; 1 with a new result (DCF_FreeDeviceOptions), else 0.
int DCF_QueryDeviceOptions(HWND dialog, DDD_MODEL* model, const char16_t* text0, const char16_t* text1,
                           const char16_t* text2, uint32_t userCount, const DCF_PAPERSIZE* userPapers,
                           DCF_DeviceOptions** out);
void DCF_FreeDeviceOptions(DCF_DeviceOptions* options);
// The printer's network address through a mode-2 session with the try
// address; 1 with the text in address (chars characters).  Both the try
// address and the buffer are required.
int DCF_GetDeviceAddress(HWND dialog, DDD_MODEL* model, const char16_t* text0, const char16_t* text1,
                         const char16_t* text2, const char16_t* tryAddress, char16_t* address, uint32_t chars);
// The same for the device web page's callers: the three texts in an array
// and an address buffer of kDcfTextBytes characters.
int DCF_GetDeviceAddress(HWND dialog, DDD_MODEL* model, const char16_t* const texts[3], const char16_t* tryAddress,
                         char16_t* address);
