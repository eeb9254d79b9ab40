// Value access wrappers over the value core and the identifier classes.
#include "settings/value/DMA_Wrap.h"

#include <cstring>

#include "settings/ddd/DDD_File.h"
#include "settings/model/DDD_Model.h"

namespace {

constexpr DDMID kStampText = 297;
constexpr DDMID kPaperLength = 9;
constexpr DDMID kPaperWidth = 10;
constexpr DDMID kCustomWidth = 1863;
constexpr DDMID kCustomLength = 1864;
constexpr DDMID kDeviceSetting = 334;
constexpr DDMID kValue5200 = 5200;

// Both ends belong to the span, so a single identifier repeats itself, as in {17, 17}.
struct Span {
  DDMID first, last;
};
// Items that may differ between two device modes that print alike: the
// public fields the driver fills in itself and the private bookkeeping.
constexpr Span kCompareSkips[] = {{1, 6},       {9, 10},     {13, 14},   {17, 17},   {19, 22},
                                  {24, 25},     {257, 258},  {260, 261}, {266, 266}, {349, 349},
                                  {365, 372},   {374, 374},  {439, 439}, {442, 442}, {463, 463},
                                  {1295, 1295}, {1793, 1793}, {1824, 1828}};

bool Skipped(DDMID id) {
  for (const Span& s : kCompareSkips)
    if (id >= s.first && id <= s.last) return true;
  return false;
}

// Copies the two bytes out instead of casting the pointer, because a text addressed by its byte
// offset in a block need not be aligned for char16_t.
char16_t CharAt(const void* text, size_t i) {
  char16_t c;
  std::memcpy(&c, static_cast<const uint8_t*>(text) + i * 2, 2);
  return c;
}

// Ordinal comparison of two wide texts, reading at most limit characters of
// each (device-mode fields need not hold a terminator).
int CompareTexts(const void* a, const void* b, size_t limit) {
  // Running out of characters counts as equal, so two fields filled to the limit without a
  // terminator compare only by what they hold. A shorter text meets its 0 first and comes out
  // smaller.
  for (size_t i = 0; i < limit; ++i) {
    const char16_t x = CharAt(a, i), y = CharAt(b, i);
    if (x != y) return x > y ? 1 : -1;
    if (x == 0) return 0;
  }
  return 0;
}

// T decides the signedness as well as the width: the bytes FF FF rank below 0 as int16_t but above
// it as uint16_t.
template <typename T>
int Order(const void* a, const void* b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y ? 0 : (x > y ? 1 : -1);
}

// The size test comes first, so no character is read from a field too short to hold one.
bool Empty(const void* text, uint32_t bytes) { return bytes < 2 || CharAt(text, 0) == 0; }

}  // namespace

// Turns the core's answer for texts and fonts, an offset within a block, into an address. That
// address points into the caller's own block, so it is valid only as long as the block is, and
// later writes to the field show through it.
uint16_t dma_GetValueEx(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t* type,
                        uint32_t* size, void* value) {
  if (id == kDmaPseudoFlag || id == kDmaPseudoThree) {
    // The core is not called on this path, so the output pointers have to be checked here.
    if (type == nullptr || size == nullptr || value == nullptr) return DMA_ERR_PARAM;
    if (id == kDmaPseudoFlag) {
      const uint32_t v = 0;
      *type = DMA_TYPE_FLAG;
      *size = 4;
      std::memcpy(value, &v, 4);
    } else {
      const uint16_t v = 3;
      *type = DMA_TYPE_USHORT;
      *size = 2;
      std::memcpy(value, &v, 2);
    }
    return DMA_OK;
  }
  uint16_t location = 0;
  const uint16_t r = dma_GetValue(id, devmode, settings, type, size, value, &location);
  // The result is tested before *type, which keeps a null type pointer that the core has refused
  // from being read.
  if (r != DMA_OK || (*type != DMA_TYPE_STRING && *type != DMA_TYPE_LOGFONT)) return r;
  uint32_t offset = 0;
  std::memcpy(&offset, value, 4);
  // Offsets count from the start of the item's own block, and the private part begins
  // kDevmodePartBOffset bytes into the device mode. Item 259, at offset 224 of the first block,
  // becomes devmode->bytes + 224.
  BYTE* base = location == DMA_BLOCK_DEVMODE     ? devmode->bytes
               : location == DMA_BLOCK_PRIVATE_B ? devmode->bytes + kDevmodePartBOffset
                                                 : settings->bytes;
  BYTE* address = base + offset;
  std::memcpy(value, &address, sizeof address);
  return r;
}

uint16_t dma_SetValueEx(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t type,
                        uint32_t size, const void* value) {
  // Needs no counterpart to the address translation of dma_GetValueEx: for a text the core already
  // expects value to point to the text's address.
  return dma_SetValue(id, devmode, settings, type, size, value);
}

uint32_t dma_GetValueAsInt(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t expectedType) {
  if (devmode == nullptr) return 0;
  uint32_t expected = 0;
  switch (expectedType) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: expected = 4; break;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: expected = 2; break;
    case DMA_TYPE_BYTE: expected = 1; break;
    default: return 0;
  }
  // Room for an address: the item may turn out to be a text.
  alignas(8) uint8_t buffer[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, devmode, settings, &type, &size, buffer) != DMA_OK) return 0;
  // The size compared is the reported one, not the stored one: item 264 keeps one byte but reports
  // a 2-byte type, so asking for DMA_TYPE_BYTE gives 0. Signed and unsigned types of one width
  // pass for each other.
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT || size != expected) return 0;
  uint32_t v = 0;
  // The buffer started as zeros, so bytes that a 1-byte or 2-byte read leaves alone add nothing to
  // the result.
  std::memcpy(&v, buffer, 4);
  return v;
}

void* dma_GetValuePointer(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  if (devmode == nullptr) return nullptr;
  alignas(8) uint8_t buffer[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, devmode, settings, &type, &size, buffer) != DMA_OK) return nullptr;
  if (type != DMA_TYPE_STRING && type != DMA_TYPE_LOGFONT) return nullptr;
  void* p = nullptr;
  std::memcpy(&p, buffer, sizeof p);
  return p;
}

// For numeric items only: value travels as four bytes, while a text write takes an address. Result
// codes are 16 bits wide and unsigned, so none of them can be mistaken for -1.
int32_t dma_SetValueChecked(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t type,
                            uint32_t size, uint32_t value) {
  if (devmode == nullptr) return -1;
  return dma_SetValue(id, devmode, settings, type, size, &value);
}

// Searches the same three tables that dma_ForEachSecretID walks, so a new table entry reaches
// both. A masked text matches by either of its identifiers: 436 is found as clear, 1858 as stored.
int dma_IsSecretID(DDMID id) {
  for (const DMA_PROTECTED_TEXT& p : kDmaProtectedTexts)
    if (p.ddmid == id) return 1;
  for (const DMA_MASKED_TEXT& m : kDmaMaskedTexts)
    if (m.clear == id || m.stored == id) return 1;
  for (const DDMID e : kDmaEncodedTexts)
    if (e == id) return 1;
  return 0;
}

int dma_IsDependentID(DDMID id) { return (id >= 297 && id <= 319) || (id >= 1286 && id <= 1288) ? 1 : 0; }
int dma_IsIndexedID(uint16_t code) { return (code >= 262 && code <= 266) || (code >= 287 && code <= 301) ? 1 : 0; }
int dma_IsIndexedIDOr256(uint16_t code) { return code == 256 ? 1 : dma_IsIndexedID(code); }
int dma_IsCustomPaperID(DDMID id) { return id >= 5889 && id <= 5928 ? 1 : 0; }

// Closes the gap between the two code ranges: 262 to 266 become 0 to 4, and 287 to 301 become 5 to
// 19, since 287 - 282 = 5. 0xFFFF means no index.
uint16_t dma_IndexedIDToIndex(uint16_t code) {
  if (code >= 262 && code <= 266) return static_cast<uint16_t>(code - 262);
  if (code >= 287 && code <= 301) return static_cast<uint16_t>(code - 282);
  return 0xFFFF;
}

// The inverse of dma_IndexedIDToIndex, and the bounds of the two must change together: 4 gives
// 266, 5 gives 287, 19 gives 301.
uint16_t dma_IndexToIndexedID(uint16_t index) {
  if (index <= 4) return static_cast<uint16_t>(262 + index);
  if (index <= 19) return static_cast<uint16_t>(282 + index);
  return 0xFFFF;
}

int dma_GetValuePair1863(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint32_t* width, uint32_t* length) {
  if (devmode == nullptr || settings == nullptr || width == nullptr || length == nullptr) return 0;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t buffer[8] = {};
  if (dma_GetValueEx(kCustomLength, devmode, settings, &type, &size, buffer) != DMA_OK) return 0;
  std::memcpy(length, buffer, 4);
  // Clears what the first read left, so a narrower second value would not pick up its upper bytes.
  std::memset(buffer, 0, sizeof buffer);
  if (dma_GetValueEx(kCustomWidth, devmode, settings, &type, &size, buffer) != DMA_OK) return 0;
  std::memcpy(width, buffer, 4);
  return 1;
}

int dma_SyncCustomPaperSize(uint16_t direction, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (devmode == nullptr || direction > 1) return 0;
  // Entry i of from pairs with entry i of to, length first and width second, so the two arrays
  // must keep the same order.
  const DDMID from[2] = {direction == 0 ? kCustomLength : kPaperLength, direction == 0 ? kCustomWidth : kPaperWidth};
  const DDMID to[2] = {direction == 0 ? kPaperLength : kCustomLength, direction == 0 ? kPaperWidth : kCustomWidth};
  alignas(8) uint8_t values[2][8] = {};
  uint16_t types[2] = {};
  uint32_t sizes[2] = {};
  // Both values are read before either is written, so a failed read leaves the device mode
  // unchanged. The type and size each read reports are handed on to its write.
  for (int i = 0; i < 2; ++i)
    if (dma_GetValueEx(from[i], devmode, settings, &types[i], &sizes[i], values[i]) != DMA_OK) return 0;
  for (int i = 0; i < 2; ++i)
    if (dma_SetValueEx(to[i], devmode, settings, types[i], sizes[i], values[i]) != DMA_OK) return 0;
  return 1;
}

int dma_CopyValue(uint16_t set, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (set != kDmaCopyUserPaperSize) return 1;
  // The two calls report success in opposite ways, so the 1 of dma_SyncCustomPaperSize becomes 0
  // here.
  return dma_SyncCustomPaperSize(0, devmode, settings) == 1 ? 0 : 1;
}

uint32_t dma_GetValue5200(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (devmode == nullptr || settings == nullptr) return 0;
  alignas(8) uint8_t buffer[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  // A failed read and a stored 0 look the same to the caller.
  if (dma_GetValueEx(kValue5200, devmode, settings, &type, &size, buffer) != DMA_OK) return 0;
  uint32_t v = 0;
  std::memcpy(&v, buffer, 4);
  return v;
}

int ddd_CompareValues(uint16_t type, const void* a, const void* b) {
  if (a == nullptr || b == nullptr) return 2;
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_FONTLONG: return Order<int32_t>(a, b);
    case DMA_TYPE_SHORT: return Order<int16_t>(a, b);
    case DMA_TYPE_USHORT: return Order<uint16_t>(a, b);
    case DMA_TYPE_ULONG: return Order<uint32_t>(a, b);
    case DMA_TYPE_BYTE: return Order<uint8_t>(a, b);
    // Here a and b are the texts themselves, and only a difference or a terminator ends the walk.
    // Halving SIZE_MAX keeps the byte position i * 2 from overflowing.
    case DMA_TYPE_STRING: return CompareTexts(a, b, SIZE_MAX / 2);
    default: return 2;
  }
}

int dma_CompareDevmodes(DRV_DEVMODE* a, DRV_DEVMODE* b, DRV_PRINTER_SETTINGS* settings) {
  if (a == nullptr || b == nullptr) return 0;
  uint16_t type = 0;
  uint32_t sizeA = 0, sizeB = 0;
  alignas(8) uint8_t va[8] = {}, vb[8] = {};
  if (dma_GetValueEx(kStampText, a, settings, &type, &sizeA, va) != DMA_OK) return 0;
  if (dma_GetValueEx(kStampText, b, settings, &type, &sizeB, vb) != DMA_OK) return 0;
  void* textA = nullptr;
  void* textB = nullptr;
  std::memcpy(&textA, va, sizeof textA);
  std::memcpy(&textB, vb, sizeof textB);
  // One non-empty text is enough to bring the dependent items into the comparison. With both
  // empty, differences in 297 to 319 and 1286 to 1288 are ignored.
  const bool withStamp = !Empty(textA, sizeA) || !Empty(textB, sizeB);

  for (const DMA_ID_RANGE* range = kDmaRanges; range->items != nullptr; ++range) {
    // Both device modes are read with the same settings block, so its items could not differ.
    if (range->block == DMA_BLOCK_SETTINGS) continue;
    for (const DMA_ITEM* item = range->items; item->id != 0; ++item) {
      const DDMID id = item->id;
      if (Skipped(id) || (!withStamp && dma_IsDependentID(id)) || item->type == DMA_TYPE_LOGFONT) continue;
      uint16_t typeA = 0, typeB = 0;
      std::memset(va, 0, sizeof va);
      std::memset(vb, 0, sizeof vb);
      if (dma_GetValueEx(id, a, settings, &typeA, &sizeA, va) != DMA_OK) return 0;
      if (dma_GetValueEx(id, b, settings, &typeB, &sizeB, vb) != DMA_OK) return 0;
      // The type a read reports can differ from the one in the table, so fonts are ruled out again
      // by the reported type, which also selects the comparison below.
      if (typeA == DMA_TYPE_LOGFONT) continue;
      int order;
      if (typeA == DMA_TYPE_STRING) {
        std::memcpy(&textA, va, sizeof textA);
        std::memcpy(&textB, vb, sizeof textB);
        // The maximum is in bytes, so half of it is the character limit: 32 for a 64-byte field.
        // ddd_CompareValues has no such limit and would need a terminator.
        order = CompareTexts(textA, textB, item->maximum / 2);
      } else {
        order = ddd_CompareValues(typeA, va, vb);
      }
      if (order != 0) return 0;
    }
  }
  return 1;
}

int ddd_GetDeviceClass(DDD_MODEL* model) {
  if (model == nullptr || model->mainDataFile == nullptr) return 0;
  uint8_t b = 0xFF;
  if (ddd_ReadSectionValue(model->mainDataFile, 23, 1, 0, &b) != DDD_OK) return 0;
  // The file counts classes from 0: a stored 2 is class 3, and anything above 3, including the
  // preset 0xFF, is unknown.
  return b <= 3 ? b + 1 : 0;
}

int ddd_IsDeviceClass3or4(DDD_MODEL* model) {
  const int c = ddd_GetDeviceClass(model);
  return c == 3 || c == 4 ? 1 : 0;
}

int dma_IsDeviceClassSetting(DDD_MODEL* model, DRV_DEVMODE* devmode) {
  const int c = ddd_GetDeviceClass(model);
  // Class 4 alone depends on the device mode. A null device mode or a failed read gives 0, which
  // is not 5, so the answer is then 0.
  if (c == 4) return dma_GetValueAsInt(devmode, nullptr, kDeviceSetting, DMA_TYPE_USHORT) == 5 ? 1 : 0;
  return c == 2 ? 1 : 0;
}
