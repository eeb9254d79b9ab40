// Resource modules of the project's own format (see README.md): string
// tables, bitmaps, dialog templates, icons and typed data read from a file
// as data only.  Ids are kept per kind: string 5314 and bitmap 5314 are two
// resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes/WinTypes.h"

struct RSM_Module;

// Section kinds.
constexpr uint32_t RSM_KIND_STRINGS = 1, RSM_KIND_BITMAPS = 2, RSM_KIND_DIALOGS = 3, RSM_KIND_ICONS = 4,
                   RSM_KIND_DATA = 5;

// Compression words of a DIB header.
constexpr uint32_t RSM_BI_RGB = 0, RSM_BI_BITFIELDS = 3;
constexpr uint32_t RSM_DIB_HEADER_SIZE = 40;

// A parsed device-independent bitmap; the pointers lie inside the module.
struct RSM_Bitmap {
  int32_t width = 0;
  int32_t height = 0;  // negative for top-down rows
  uint16_t bitCount = 0;
  uint32_t compression = RSM_BI_RGB;
  uint32_t masks[3] = {0, 0, 0};    // red, green, blue (BI_BITFIELDS only)
  std::vector<uint32_t> colours;    // the colour table, 0x00RRGGBB each
  const uint8_t* bits = nullptr;    // rows padded to 32 bits
  size_t bitsSize = 0;
  uint32_t stride = 0;
  const uint8_t* dib = nullptr;     // the whole packed DIB (header to bits)
  size_t dibSize = 0;
};

// An icon: its colour picture and its 1-bit mask (1 = transparent), rows
// padded to 32 bits in the colour picture's row order.
struct RSM_Icon {
  RSM_Bitmap colour;
  const uint8_t* mask = nullptr;
  size_t maskSize = 0;
  uint32_t maskStride = 0;
};

// One control of a dialog template, in dialog units.
struct RSM_Control {
  int32_t id = -1;
  std::u16string className;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  bool hasResource = false;  // the text is a resource number (a picture)
  uint32_t resource = 0;
  std::u16string text;
};

struct RSM_Template {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string caption;
  uint16_t fontSize = 0;
  std::u16string face;
  std::vector<RSM_Control> controls;
};

// A parsed module, or NULL when the file cannot be read or is malformed.
RSM_Module* RSM_LoadFile(const char* path);
// The same from bytes in memory (the module keeps a copy).
RSM_Module* RSM_LoadBytes(const uint8_t* data, size_t size);
void RSM_Free(RSM_Module* module);
// Called with each module RSM_Free is about to free, so that what was made
// from it and is kept for its life (shared icons) goes with it.  A hook is
// added once and stays; at most eight.
using RSM_FreeHook = void (*)(const RSM_Module* module);
bool RSM_AddFreeHook(RSM_FreeHook hook);

// The text of a string; false when the module has no string of that id.
bool RSM_GetString(const RSM_Module* module, UINT id, std::u16string* text);

// The system's form: copies at most chars - 1 units and a terminator;
// answers the units copied, 0 when the string is missing (or chars is 0).
extern "C" int LoadStringW(const RSM_Module* module, UINT id, LPWSTR buffer, int chars);

// A bitmap, an icon or a dialog template by id; false when missing.  The
// out record stays valid while the module is loaded.
bool RSM_GetBitmap(const RSM_Module* module, UINT id, RSM_Bitmap* out);
bool RSM_GetIcon(const RSM_Module* module, UINT id, RSM_Icon* out);
bool RSM_GetTemplate(const RSM_Module* module, UINT id, RSM_Template* out);
// The bytes of a typed resource (type, name) and their count; NULL (and
// *size 0) when missing.
const void* RSM_FindData(const RSM_Module* module, UINT type, UINT name, ULONG* size);
// The ids of one kind in increasing order (typed data: type << 16 | name
// is not used; ask RSM_FindData instead).
std::vector<UINT> RSM_ListIds(const RSM_Module* module, uint32_t kind);

// What a module is built from.  Bitmaps are packed DIBs; icons are a
// packed DIB followed by its mask rows.
struct RSM_DataItem {
  UINT type = 0;
  UINT name = 0;
  std::vector<uint8_t> bytes;
};
struct RSM_Contents {
  std::vector<std::pair<UINT, std::u16string>> strings;
  std::vector<std::pair<UINT, std::vector<uint8_t>>> bitmaps;
  std::vector<std::pair<UINT, RSM_Template>> templates;
  std::vector<std::pair<UINT, std::vector<uint8_t>>> icons;
  std::vector<RSM_DataItem> data;
};

// Writes a module holding the sections that have entries (ids need not be
// sorted; the writer sorts them).  False for an id given twice in one kind
// or for a record the reader would refuse.
bool RSM_BuildModule(const RSM_Contents& contents, std::vector<uint8_t>* out);
// A module holding one string table.
bool RSM_Build(const std::vector<std::pair<UINT, std::u16string>>& strings,
               std::vector<uint8_t>* out);

// The bytes a DIB of this header takes from its start to the end of its
// bits, or 0 when the header is one the reader refuses (see README.md).
size_t RSM_DibSize(const uint8_t* dib, size_t available);

// ---- the kernel's resource calls over a module's bitmaps -------------------
//
// The module stands in for the instance handle.  A resource handle names
// the module's own record of the bitmap and the loaded resource is its
// packed DIB inside the module (header, masks, colours and rows): both stay
// valid while the module is loaded, and nothing is allocated, so
// FreeResource has nothing to give back.  Only numbered bitmaps are found.
using HRSRC = const RSM_Bitmap*;
using HGLOBAL = void*;
constexpr uintptr_t RT_BITMAP_ID = 2;
inline LPCWSTR RSM_IntResource(uintptr_t id) { return reinterpret_cast<LPCWSTR>(id); }
inline LPCWSTR RT_BITMAP() { return RSM_IntResource(RT_BITMAP_ID); }
// Null (ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND)
// for another type, a named resource or a missing id.
extern "C" HRSRC FindResourceW(const RSM_Module* module, LPCWSTR name, LPCWSTR type);
extern "C" HGLOBAL LoadResource(const RSM_Module* module, HRSRC resource);
// The bytes are the module's: read them, never write.
extern "C" void* LockResource(HGLOBAL loaded);
extern "C" DWORD SizeofResource(const RSM_Module* module, HRSRC resource);
extern "C" BOOL FreeResource(HGLOBAL loaded);
