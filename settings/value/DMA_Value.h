// The value core: every setting of the device mode and of the
// printer-settings block, addressed by its 16-bit DDMID.
//
// One constant item table turns an identifier into a storage place (block,
// offset, type, maximum length); reads and writes check type and size, keep
// flag bits, packed byte lanes and a few dependent fields in step, and
// touch only the caller's memory.  No state, no locks, no allocation.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"

using DDMID = uint16_t;

// The device mode: public part (0-219), private part A (220-1575) and
// private part B (1576-5551).  The short form is the first 1576 bytes.
constexpr uint32_t kDevmodePublicSize = 220;
constexpr uint32_t kDevmodeShortSize = 1576;
constexpr uint32_t kDevmodeFullSize = 5552;
constexpr uint32_t kDevmodePartBOffset = 1576;
constexpr uint32_t kPrinterSettingsSize = 5432;

// Both blocks are byte images in little-endian order; the core reads and
// writes them only through byte offsets.
struct DRV_DEVMODE {
  BYTE bytes[kDevmodeFullSize];
};
struct DRV_PRINTER_SETTINGS {
  BYTE bytes[kPrinterSettingsSize];
};

// Value types.
constexpr uint16_t DMA_TYPE_FLAG = 1;
constexpr uint16_t DMA_TYPE_SHORT = 2;
constexpr uint16_t DMA_TYPE_USHORT = 3;
constexpr uint16_t DMA_TYPE_LONG = 4;
constexpr uint16_t DMA_TYPE_ULONG = 5;
constexpr uint16_t DMA_TYPE_STRING = 6;
constexpr uint16_t DMA_TYPE_NONE = 7;
constexpr uint16_t DMA_TYPE_BYTE = 8;
constexpr uint16_t DMA_TYPE_LOGFONT = 9;
constexpr uint16_t DMA_TYPE_FONTLONG = 10;

constexpr uint32_t kLogFontSize = 92;

// Result codes.
constexpr uint16_t DMA_OK = 0;
constexpr uint16_t DMA_ERR_RANGE = 1;
constexpr uint16_t DMA_ERR_TYPE = 2;
constexpr uint16_t DMA_ERR_BUFFER = 4;
constexpr uint16_t DMA_ERR_SIZE = 8;
constexpr uint16_t DMA_ERR_PARAM = 16;

// Storage blocks (the location dma_GetValue hands back).
constexpr uint16_t DMA_BLOCK_DEVMODE = 0;
constexpr uint16_t DMA_BLOCK_PRIVATE_B = 1;
constexpr uint16_t DMA_BLOCK_SETTINGS = 2;

struct DMA_ITEM {
  uint16_t id;
  uint16_t type;
  uint16_t reportedType;  // 0: none
  uint32_t offset;        // from the base of the block
  uint32_t maximum;       // field size in bytes of types 6 and 9, else 0
};

struct DMA_ID_RANGE {
  uint16_t block;
  uint16_t first;
  uint16_t last;
  const DMA_ITEM* items;  // ends with an element of identifier 0
};

// The range table, in search order, ended by a row whose items are NULL.
extern const DMA_ID_RANGE kDmaRanges[];

// 1 and the size for types with a size, else 0.
uint16_t dma_GetTypeSize(uint16_t type, uint32_t* size);

// Hands back the item's place.  *block is written as soon as the range is
// known, also when the item then is not found.  0, 1 or 16.
uint16_t dma_LookupItem(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                        uint16_t* type, uint16_t* reportedType, uint32_t* typeSize,
                        uint32_t* maximum, uint32_t* offset, BYTE** address, uint16_t* block);

// 1 and the bit mask of a flag identifier, 0 for identifiers in no flag word.
uint16_t dma_GetFlagMask(DDMID id, uint32_t* mask);

// Checks a write's arguments against the item (value: what the caller passed
// to dma_SetValue).  0, 2, 4, 8 or 16.
uint16_t dma_CheckSetArgs(uint16_t callerType, uint32_t callerSize, const void* value,
                          uint16_t itemType, uint16_t reportedType, uint32_t typeSize,
                          uint32_t maximum);

// The value core's own read and write (the exported entry points below call
// them, or in the rendering driver the value-access library's copies).
uint16_t dma_CoreGetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                          uint16_t* type, uint32_t* size, void* value, uint16_t* location);
uint16_t dma_CoreSetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                          uint16_t type, uint32_t size, const void* value);

#if defined(DMA_EXPORTS)
#define DMA_API extern "C" __attribute__((visibility("default")))
#else
#define DMA_API extern "C"
#endif

// Reads one value into value (at least 4 bytes): the number zero-extended,
// or for texts and fonts the field's offset in its block.  *location
// receives the block.  0, 1 or 16.
DMA_API uint16_t dma_GetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                              uint16_t* type, uint32_t* size, void* value, uint16_t* location);
// Writes one value: value points at the number, or for texts and fonts at
// the caller's pointer to the text or LOGFONTW.  0, 1, 2, 4, 8 or 16.
DMA_API uint16_t dma_SetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                              uint16_t type, uint32_t size, const void* value);

using DMA_GetValueFn = uint16_t (*)(DDMID, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint16_t*,
                                    uint32_t*, void*, uint16_t*);
using DMA_SetValueFn = uint16_t (*)(DDMID, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint16_t,
                                    uint32_t, const void*);
