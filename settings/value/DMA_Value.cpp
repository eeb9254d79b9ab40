// The value core's read and write of one setting.
#include "settings/value/DMA_Value.h"

#include <cstring>

#include "settings/sys/SYS_Layout.h"

namespace {

// Reads and writes one setting in the caller's byte images. Both directions resolve the identifier
// through dma_LookupItem and then treat texts and fonts, the combined resolution value, byte
// lanes, flag bits and plain numbers each in their own way. A write first has to pass
// dma_CheckSetArgs, and afterwards updates the fields that depend on it, in part by calling
// dma_CoreSetValue again. The constants name the identifiers and device mode offsets that get
// special treatment.
constexpr DDMID kQualityAndYRes = 14;
constexpr uint32_t kPrintQualityOffset = 90;
constexpr uint32_t kYResolutionOffset = 96;
constexpr DDMID kTextAngle1 = 311, kTextAngle2 = 364;
constexpr uint32_t kFont1Escapement = 596, kFont1Orientation = 600;
constexpr uint32_t kFont2Orientation = 828;
constexpr DDMID kInvertedFlag = 1284;
constexpr DDMID kLayoutCode = 267, kLayoutCodeMirror = 325;
constexpr DDMID kLayout1 = 320, kLayout1Companion = 326;
constexpr DDMID kLayout2 = 341, kLayout2Companion = 344;
constexpr DDMID kBinding = 295, kOrientation = 7;

// Assembles the bytes one by one, so the image is read as little-endian on any host and p needs no
// alignment.
uint32_t Rd32(const BYTE* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void Wr32(BYTE* p, uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}
int16_t Rd16s(const BYTE* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void Wr16(BYTE* p, uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

bool IsFlagId(DDMID id) {
  return (id >= 1281 && id <= 1376) || (id >= 4097 && id <= 4160) || (id >= 4609 && id <= 4640);
}

bool IsLane(DDMID id) { return id >= 392 && id <= 403; }

// Three lanes share a word and its top byte belongs to none: 399 gives (399 - 392) mod 3 = 1, so
// 0xFF00.
uint32_t LaneMask(DDMID id) { return uint32_t{0xFF} << (8 * ((id - 392) % 3)); }

// Text bytes with terminator, counting at most maximum / 2 characters.
uint32_t TextBytes(const char16_t* text, uint32_t maximum) {
  uint32_t n = 0;
  while (n < maximum / 2 && text[n] != 0) ++n;
  // A text that reaches maximum / 2 characters yields maximum + 2, which is how dma_CheckSetArgs
  // notices that the terminator has no room. With maximum 10, "A4" gives 6 and five characters
  // give 12.
  return 2 * n + 2;
}

// Same as TextBytes over the field's bytes in the block (which may sit at
// any alignment).
uint32_t FieldTextBytes(const BYTE* field, uint32_t maximum) {
  uint32_t n = 0;
  while (n < maximum / 2 && (field[2 * n] | field[2 * n + 1]) != 0) ++n;
  return 2 * n + 2;
}

// Writes the companion of a layout setting through the core, as a caller
// would.
uint16_t WriteCompanion(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, BYTE stored) {
  uint16_t type = 0, loc = 0;
  uint32_t size = 0;
  uint32_t binding = 0, orientation = 0;
  if (dma_CoreGetValue(kBinding, dm, ps, &type, &size, &binding, &loc) != DMA_OK)
    return DMA_ERR_PARAM;
  const uint16_t r = dma_CoreGetValue(kOrientation, dm, ps, &type, &size, &orientation, &loc);
  if (r != DMA_OK) return r;
  SYS_LAYOUT_STATE state{static_cast<uint16_t>(orientation), static_cast<uint16_t>(binding), stored, 0};
  uint16_t companion = 0;
  // When no companion can be determined, 0 is stored and the write still goes ahead.
  if (dmd_GetCompanionLayout(id, &state, &companion) != 0) companion = 0;
  // The companions 326 and 344 trigger no further writes, so the nested call ends there.
  return dma_CoreSetValue(id == kLayout1 ? kLayout1Companion : kLayout2Companion, dm, ps,
                          DMA_TYPE_USHORT, 2, &companion);
}

}  // namespace

// Accepts the stored type or, if the item has one, the reported type, each with its own size. Item
// 264 takes a byte of size 1 or an unsigned short of size 2.
uint16_t dma_CheckSetArgs(uint16_t callerType, uint32_t callerSize, const void* value,
                          uint16_t itemType, uint16_t reportedType, uint32_t typeSize,
                          uint32_t maximum) {
  uint32_t expected = 0;
  if (callerType == itemType) {
    expected = typeSize;
  } else if (reportedType != 0 && callerType == reportedType) {
    if (dma_GetTypeSize(reportedType, &expected) == 0) return DMA_ERR_PARAM;
  } else {
    return DMA_ERR_TYPE;
  }
  if (itemType == DMA_TYPE_STRING) {
    const auto* text = *static_cast<const char16_t* const*>(value);
    if (text == nullptr) return DMA_ERR_PARAM;
    if (callerSize > maximum) return DMA_ERR_BUFFER;
    const uint32_t bytes = TextBytes(text, maximum);
    // The stated size has to cover the terminator: "A4" passes with 6 and fails with 4.
    if (bytes > maximum || bytes > callerSize) return DMA_ERR_BUFFER;
    return DMA_OK;
  }
  if (itemType == DMA_TYPE_LOGFONT) {
    if (*static_cast<const void* const*>(value) == nullptr) return DMA_ERR_PARAM;
    return callerSize > maximum ? DMA_ERR_BUFFER : DMA_OK;
  }
  return callerSize == expected ? DMA_OK : DMA_ERR_SIZE;
}

uint16_t dma_CoreGetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                          uint16_t* outType, uint32_t* outSize, void* value, uint16_t* location) {
  if (outType == nullptr || outSize == nullptr || value == nullptr) return DMA_ERR_PARAM;
  uint16_t type = 0, rep = 0, block = 0;
  uint32_t typeSize = 0, maximum = 0, offset = 0;
  BYTE* at = nullptr;
  const uint16_t r =
      dma_LookupItem(id, devmode, settings, &type, &rep, &typeSize, &maximum, &offset, &at, &block);
  // Handed back before the result is checked. For an identifier in no range it is 0, the same as
  // DMA_BLOCK_DEVMODE, so only the return code tells the two apart.
  if (location != nullptr) *location = block;
  if (r != DMA_OK) return r;

  BYTE formed[4] = {0, 0, 0, 0};
  uint32_t formedSize = typeSize;
  // The angle has a single value only while escapement and orientation agree; otherwise the read
  // is refused.
  if (id == kTextAngle1 && Rd32(devmode->bytes + kFont1Escapement) != Rd32(devmode->bytes + kFont1Orientation))
    return DMA_ERR_PARAM;
  if (id == kQualityAndYRes) {
    // Quality goes in the upper half and Y resolution in the lower: 600 and 600 give 39322200.
    // Multiplying instead of shifting keeps negative qualities well defined.
    const int32_t v = int32_t{Rd16s(devmode->bytes + kPrintQualityOffset)} * 65536 +
                      int32_t{Rd16s(devmode->bytes + kYResolutionOffset)};
    Wr32(formed, static_cast<uint32_t>(v));
    formedSize = 4;
  } else if (IsLane(id)) {
    // The lane stays at its place in the word: from 0x00332211, identifier 393 gives 0x2200. A
    // write expects it there too.
    Wr32(formed, Rd32(at) & LaneMask(id));
    formedSize = 4;
  } else if (IsFlagId(id)) {
    uint32_t mask = 0;
    if (dma_GetFlagMask(id, &mask) == 0) return DMA_ERR_PARAM;
    bool set = (Rd32(at) & mask) != 0;
    if (id == kInvertedFlag) set = !set;
    Wr32(formed, set ? 1 : 0);
    formedSize = 4;
  } else if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) {
    Wr32(formed, offset);
    formedSize = 4;
  } else {
    std::memcpy(formed, at, typeSize);
  }

  const uint16_t reported = rep != 0 ? rep : type;
  uint32_t reportedSize = 0;
  dma_GetTypeSize(reported, &reportedSize);
  // Clearing first zero-extends items stored in fewer bytes than reported, such as a byte reported
  // as an unsigned short.
  std::memset(value, 0, reportedSize);
  std::memcpy(value, formed, formedSize);
  if (type == DMA_TYPE_STRING) reportedSize = FieldTextBytes(at, maximum);
  if (type == DMA_TYPE_LOGFONT) reportedSize = kLogFontSize;
  *outType = reported;
  *outSize = reportedSize;
  return DMA_OK;
}

uint16_t dma_CoreSetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                          uint16_t callerType, uint32_t callerSize, const void* value) {
  if (value == nullptr) return DMA_ERR_PARAM;
  uint16_t type = 0, rep = 0, block = 0;
  uint32_t typeSize = 0, maximum = 0, offset = 0;
  BYTE* at = nullptr;
  uint16_t r =
      dma_LookupItem(id, devmode, settings, &type, &rep, &typeSize, &maximum, &offset, &at, &block);
  if (r != DMA_OK) return r;
  // Flags without a reported type accept any stated size, but the type must still be
  // DMA_TYPE_FLAG.
  if (IsFlagId(id) && rep == 0) callerSize = 4;
  r = dma_CheckSetArgs(callerType, callerSize, value, type, rep, typeSize, maximum);
  if (r != DMA_OK) return r;

  const auto* in = static_cast<const BYTE*>(value);
  if (type == DMA_TYPE_STRING) {
    const auto* text = *static_cast<const char16_t* const*>(value);
    // Bytes beyond the terminator keep what the field held.
    std::memcpy(at, text, TextBytes(text, maximum));
  } else if (type == DMA_TYPE_LOGFONT) {
    std::memcpy(at, *static_cast<const void* const*>(value), kLogFontSize);
  } else if (id == kQualityAndYRes) {
    const uint32_t v = Rd32(in);
    Wr16(at, v >> 16);
    Wr16(devmode->bytes + kYResolutionOffset, v & 0xFFFF);
  } else if (IsLane(id)) {
    const uint32_t mask = LaneMask(id);
    Wr32(at, (Rd32(at) & ~mask) | (Rd32(in) & mask));
  } else if (IsFlagId(id)) {
    uint32_t mask = 0;
    if (dma_GetFlagMask(id, &mask) == 0) return DMA_ERR_PARAM;
    bool set = in[0] != 0;
    // The read inverts this flag, so the write does too: 1 clears the bit and 0 sets it. Only the
    // lowest bit counts here, while the other flags test the whole first byte.
    if (id == kInvertedFlag) set = (in[0] & 1) == 0;
    const uint32_t word = Rd32(at);
    Wr32(at, set ? (word | mask) : (word & ~mask));
  } else {
    std::memcpy(at, in, typeSize);
  }

  // Keeps the orientation equal to the escapement just written, which a later read of 311 insists
  // on.
  if (id == kTextAngle1) std::memcpy(devmode->bytes + kFont1Orientation, at, 4);
  if (id == kTextAngle2) std::memcpy(devmode->bytes + kFont2Orientation, at, 4);
  if (id == kLayoutCode) {
    uint16_t code = 0;
    // The code itself is already stored by now, so this error does not mean that nothing changed.
    if (dmd_MapLayoutCode(at[0], &code) != 0) return DMA_ERR_PARAM;
    return dma_CoreSetValue(kLayoutCodeMirror, devmode, settings, DMA_TYPE_USHORT, 2, &code);
  }
  if (id == kLayout1 || id == kLayout2) return WriteCompanion(id, devmode, settings, at[0]);
  return DMA_OK;
}
