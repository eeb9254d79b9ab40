// Single settings by DMA ID for outside callers.
//
// Every call maps the ID, looks the item up in the caller's blocks and only
// then touches anything; texts cross the boundary in the ANSI code page.
#include "dm/DMA_Access.h"

#include <cstring>
#include <string>
#include <vector>

#include "dm/DMA_Bytes.h"
#include "dm/DMA_Kinds.h"
#include "dm/DMA_Map.h"
#include "platform/codepage/CodePage.h"
#include "settings/scramble/SCR_Scramble.h"
#include "settings/value/DMA_Value.h"

namespace {

// Reads and writes single numbers, texts and fonts in the blocks a DMAINFO points to, and lists
// the IDs a target has. Resolve turns an ID into a DmaItem, a type check picks the right family of
// calls, and then the data is converted and copied. Numbers, wide texts and fonts are stored
// through dma_SetValue, while the single ANSI item is written in place. The two fax texts take a
// path of their own into the fax header, and protected texts go in encoded and come out only as a
// length. Nothing is kept between calls.
constexpr DDMID kAnsiTextItem = 329;
// Offsets are in bytes, lengths in characters without the terminator. The first text ends exactly
// where the second starts: 18 + 41 * 2 = 100. The second ends at 100 + 671 * 2 = 1442, the size of
// the header, so neither length can grow.
constexpr uint32_t kFaxText1Offset = 18, kFaxText1Chars = 40;
constexpr uint32_t kFaxText2Offset = 100, kFaxText2Chars = 670;
constexpr char16_t kFaxTag[] = u"DFAX001";
// With the 28 bytes before it, a 32-byte ANSI face makes up the 60 bytes of DMA_LOGFONTA_SIZE. In
// the stored form the face takes two bytes per character.
constexpr uint32_t kFaceChars = 32;
constexpr uint32_t kFontNumericBytes = 28;  // five 32-bit fields and eight bytes

// A view of one item: at points into the caller's device mode or settings block and is not owned,
// and maximum is in bytes for wide texts too.
struct DmaItem {
  DDMID id = 0;
  uint16_t type = 0;
  uint32_t maximum = 0;
  BYTE* at = nullptr;
};

bool IsFaxText(uint16_t dmaId) { return dmaId == DMA_ID_FAX_TEXT1 || dmaId == DMA_ID_FAX_TEXT2; }

// The maximum length in characters of a protected text ID, 0 for others.
uint32_t ProtectedMaximum(uint16_t dmaId) {
  if (dmaId < 36865 || dmaId > 36872) return 0;
  return dmaId == 36869 ? 21 : 13;
}

// The ID is mapped before info is looked at, so an unknown ID is reported as such even with a null
// info. After DMA_R_OK, info and both block pointers are known to be non-null, and the callers use
// them unchecked; faxHeader is not covered.
int32_t Resolve(const DMAINFO* info, uint16_t dmaId, DmaItem* item) {
  if (!dma_MapToDdmid(dmaId, &item->id)) return DMA_R_UNKNOWN_ID;
  if (info == nullptr || info->devmode == nullptr || info->settings == nullptr)
    return DMA_R_FAILED;
  uint16_t rep = 0, block = 0;
  uint32_t typeSize = 0, offset = 0;
  if (dma_LookupItem(item->id, info->devmode, info->settings, &item->type, &rep, &typeSize,
                     &item->maximum, &offset, &item->at, &block) != DMA_OK)
    return DMA_R_FAILED;
  return DMA_R_OK;
}

// The item's capacity in characters.
uint32_t Capacity(const DmaItem& item) {
  // The terminator counts: a 64-byte wide item has a capacity of 32, which leaves 31 characters of
  // text.
  return item.id == kAnsiTextItem ? item.maximum : item.maximum / 2;
}

// Writes byte by byte, low byte first, so p needs no alignment. The caller must have made sure of
// room for text.size() + 1 units.
void WriteWide(BYTE* p, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    p[2 * i] = static_cast<BYTE>(text[i]);
    p[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  p[2 * text.size()] = 0;
  p[2 * text.size() + 1] = 0;
}

bool ToAnsi(std::u16string_view wide, std::string* out) { return CP_FromWide(GetACP(), wide, out); }
bool FromAnsi(std::string_view ansi, std::u16string* out) { return CP_ToWide(GetACP(), ansi, out); }

// Stores a wide text through the value core; it must fit with its
// terminator.
int32_t StoreWide(const DMAINFO* info, const DmaItem& item, const std::u16string& text) {
  if ((text.size() + 1) * 2 > item.maximum) return DMA_R_TOO_LONG;
  // dma_SetValue gets the address of this pointer, not of the characters; numbers are passed by
  // the address of the value itself.
  const char16_t* p = text.c_str();
  const auto bytes = static_cast<uint32_t>((text.size() + 1) * 2);
  return dma_SetValue(item.id, info->devmode, info->settings, DMA_TYPE_STRING, bytes, &p) == DMA_OK
             ? DMA_R_OK
             : DMA_R_FAILED;
}

// Stores an ANSI text in the one item that holds ANSI text.
int32_t StoreAnsiItem(const DmaItem& item, std::string_view text) {
  if (text.size() + 1 > item.maximum) return DMA_R_TOO_LONG;
  std::memcpy(item.at, text.data(), text.size());
  item.at[text.size()] = 0;
  return DMA_R_OK;
}

// Scrambles and encodes a protected text and stores the encoded form.  The
// encoded form must fit whole: a cut one could never be decoded again.
int32_t StoreProtected(const DMAINFO* info, const DmaItem& item, std::string_view text) {
  // An empty text is stored as a plain empty one, without encoding, which is how a protected text
  // is cleared.
  if (text.empty()) return StoreWide(info, item, std::u16string());
  const int n = static_cast<int>(text.size());
  std::vector<uint8_t> scrambled(text.size());
  int written = 0;
  if (SCR_Scramble(reinterpret_cast<const uint8_t*>(text.data()), n, scrambled.data(), &written,
                   n) != 0)
    return DMA_R_FAILED;
  // Base64 turns each started group of three bytes into four characters, and one more is kept for
  // the terminator. A text of 13 gives 4 * 5 + 1 = 21, one of 21 gives 4 * 7 + 1 = 29.
  const int capacity = 4 * ((n + 2) / 3) + 1;
  std::vector<char> encoded(static_cast<size_t>(capacity), 0);
  int encodedLength = 0;
  if (SCR_Base64Encode(scrambled.data(), n, encoded.data(), &encodedLength, capacity) != 0)
    return DMA_R_FAILED;
  std::fill(scrambled.begin(), scrambled.end(), 0);
  // Widening char by char is enough because Base64 output is plain ASCII. The 20 characters made
  // from a text of 13 need an item of at least 42 bytes, which StoreWide checks.
  std::u16string wide(encoded.data(), encoded.data() + encodedLength);
  return StoreWide(info, item, wide);
}

// The caller must have checked faxHeader for null. The length handed back leaves out the
// terminator.
BYTE* FaxText(const DMAINFO* info, uint16_t dmaId, uint32_t* chars) {
  *chars = dmaId == DMA_ID_FAX_TEXT1 ? kFaxText1Chars : kFaxText2Chars;
  return info->faxHeader + (dmaId == DMA_ID_FAX_TEXT1 ? kFaxText1Offset : kFaxText2Offset);
}

int32_t GetFaxText(const DMAINFO* info, uint16_t dmaId, char* buffer, uint32_t* size) {
  if (info == nullptr || size == nullptr) return DMA_R_FAILED;
  if (info->faxHeader == nullptr) return DMA_R_UNKNOWN_ID;
  uint32_t chars = 0;
  const BYTE* p = FaxText(info, dmaId, &chars);
  std::string ansi;
  if (!ToAnsi(dma_WideAt(p, chars + 1), &ansi)) return DMA_R_FAILED;
  const auto needed = static_cast<uint32_t>(ansi.size() + 1);
  // A null or short buffer gets the needed size, terminator included, whatever *size held before.
  // On success *size is left as it was. The calls for ordinary texts are stricter about this.
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return DMA_R_BUFFER;
  }
  std::memcpy(buffer, ansi.c_str(), needed);
  return DMA_R_OK;
}

int32_t SetFaxText(const DMAINFO* info, uint16_t dmaId, const char* text, uint32_t length) {
  if (info == nullptr) return DMA_R_FAILED;
  if (info->faxHeader == nullptr) return DMA_R_UNKNOWN_ID;
  if (text == nullptr) return DMA_R_FAILED;
  uint32_t chars = 0;
  BYTE* p = FaxText(info, dmaId, &chars);
  // This tests only the caller's figure; the text itself is read up to its terminator, so the
  // converted length is tested again below before anything is written.
  if (length > chars) return DMA_R_TOO_LONG;
  std::u16string wide;
  if (!FromAnsi(text, &wide)) return DMA_R_FAILED;
  if (wide.size() > chars) return DMA_R_TOO_LONG;
  WriteWide(p, wide);
  // The tag is 7 characters and a terminator, 16 bytes, and so ends before the first text at 18.
  // It is written only after the text has passed its checks, so a refused call leaves the header
  // untouched.
  WriteWide(info->faxHeader, std::u16string_view(kFaxTag));
  return DMA_R_OK;
}

// Type classes of the string and font calls: 1 when the item is a text.
int32_t RequireText(const DmaItem& item) {
  if (item.type == DMA_TYPE_LOGFONT) return DMA_R_IS_FONT;
  if (item.type != DMA_TYPE_STRING) return DMA_R_WRONG_KIND;
  return DMA_R_OK;
}

// The mirror of RequireText. A text and a font each have their own code, which tells the caller
// which family of calls to use; numbers give DMA_R_WRONG_KIND in both.
int32_t RequireFont(const DmaItem& item) {
  if (item.type == DMA_TYPE_STRING) return DMA_R_IS_STRING;
  if (item.type != DMA_TYPE_LOGFONT) return DMA_R_WRONG_KIND;
  return DMA_R_OK;
}

// The stored text of a text item, in ANSI.
bool ItemAnsi(const DmaItem& item, std::string* out) {
  if (item.id == kAnsiTextItem) {
    const auto* p = reinterpret_cast<const char*>(item.at);
    // The bound keeps the read inside the item when its text fills it without a terminator.
    out->assign(p, strnlen(p, item.maximum));
    return true;
  }
  return ToAnsi(dma_WideAt(item.at, Capacity(item)), out);
}

// Bit 0 marks a text, bit 1 a font, and the listed number types give 0. A type missing here makes
// EmitEntry end the whole enumeration with DMA_R_FAILED, so a new type has to be added.
uint32_t TargetBits(uint16_t type, bool* known) {
  *known = true;
  switch (type) {
    case DMA_TYPE_STRING: return 1;
    case DMA_TYPE_LOGFONT: return 2;
    case 1: case 2: case 3: case 4: case 5: case 8: case 10: return 0;
    default: *known = false; return 0;
  }
}

// Counts or writes one enumeration entry; false ends the walk with *result.
bool EmitEntry(DDMID ddmid, uint16_t type, DMA_ENUM_ENTRY* entries, uint16_t limit,
               uint32_t* found, int32_t* result) {
  uint16_t dmaId = 0;
  // An item without a DMA ID is passed over and not counted, so the walk goes on.
  if (!dma_MapToDmaId(ddmid, &dmaId)) return true;
  if (entries != nullptr) {
    // Tested before writing, so an exact fit succeeds. With room for 3 and 4 entries to report,
    // the fourth ends the walk with DMA_R_BUFFER after three have been written.
    if (*found >= limit) {
      *result = DMA_R_BUFFER;
      return false;
    }
    bool known = false;
    const uint32_t bits = TargetBits(type, &known);
    if (!known) {
      *result = DMA_R_FAILED;
      return false;
    }
    entries[*found].dmaId = dmaId;
    // Only the two lowest bits are replaced, so the caller must have set flags beforehand: 13 on a
    // font entry becomes 12 | 2 = 14.
    entries[*found].flags = (entries[*found].flags & ~uint32_t{3}) | bits;
  }
  ++*found;
  return true;
}

}  // namespace

extern "C" {

int DllMain(void*, uint32_t, void*) { return 1; }

int32_t DMA_GetValue(const DMAINFO* info, uint16_t dmaId, uint32_t* value) {
  if (IsFaxText(dmaId)) return DMA_R_IS_STRING;
  DmaItem item;
  const int32_t r = Resolve(info, dmaId, &item);
  if (r != DMA_R_OK) return r;
  if (item.type == DMA_TYPE_STRING) return DMA_R_IS_STRING;
  if (item.type == DMA_TYPE_LOGFONT) return DMA_R_IS_FONT;
  // Checked after the type, so a caller passing null still learns that the item is a text or a
  // font. From here *value is zeroed first, and a failed read leaves 0 in it.
  if (value == nullptr) return DMA_R_FAILED;
  *value = 0;
  uint16_t type = 0, location = 0;
  uint32_t size = 0, read = 0;
  if (dma_GetValue(item.id, info->devmode, info->settings, &type, &size, &read, &location) !=
      DMA_OK)
    return DMA_R_FAILED;
  *value = read;
  return DMA_R_OK;
}

int32_t DMA_SetValue(const DMAINFO* info, uint16_t dmaId, uint32_t value) {
  if (IsFaxText(dmaId)) return DMA_R_IS_STRING;
  DmaItem item;
  const int32_t r = Resolve(info, dmaId, &item);
  if (r != DMA_R_OK) return r;
  if (item.type == DMA_TYPE_STRING) return DMA_R_IS_STRING;
  if (item.type == DMA_TYPE_LOGFONT) return DMA_R_IS_FONT;
  uint32_t size = 0;
  // A size of 0 means the type has no known size, and nothing is stored.
  if (dma_GetTypeSize(item.type, &size) == 0) return DMA_R_FAILED;
  return dma_SetValue(item.id, info->devmode, info->settings, item.type, size, &value) == DMA_OK
             ? DMA_R_OK
             : DMA_R_FAILED;
}

// Sizes follow the text actually stored: "Tray" needs 5. To ask for the size, pass a null buffer
// with *size at 0, and DMA_R_BUFFER comes back with the size filled in. A null buffer with another
// *size fails, and a buffer that is too short leaves *size unchanged.
int32_t DMA_GetStringData_StrLength(const DMAINFO* info, uint16_t dmaId, char* buffer,
                                    uint32_t* size) {
  DmaItem item;
  int32_t r = Resolve(info, dmaId, &item);
  if (r != DMA_R_OK) return r;
  if ((r = RequireText(item)) != DMA_R_OK) return r;
  if (size == nullptr) return DMA_R_FAILED;
  // A protected text never leaves through its own ID, in either family.
  if (const uint32_t maximum = ProtectedMaximum(dmaId); maximum != 0) {
    // Only the size question is answered, with the fixed maximum of 13 or 21, so the reply does
    // not depend on the stored text.
    if (buffer != nullptr || *size != 0) return DMA_R_FAILED;
    *size = maximum;
    return DMA_R_BUFFER;
  }
  std::string ansi;
  if (!ItemAnsi(item, &ansi)) return DMA_R_FAILED;
  const auto needed = static_cast<uint32_t>(ansi.size() + 1);
  if (buffer == nullptr) {
    if (*size != 0) return DMA_R_FAILED;
    *size = needed;
    return DMA_R_BUFFER;
  }
  if (*size < needed) return DMA_R_BUFFER;
  std::memcpy(buffer, ansi.c_str(), needed);
  return DMA_R_OK;
}

// The last argument is ignored; the length comes from the terminator. A text that is too long is
// refused here, where DMA_SetStringData cuts it.
int32_t DMA_SetStringData_StrLength(const DMAINFO* info, uint16_t dmaId, const char* text,
                                    uint32_t) {
  DmaItem item;
  int32_t r = Resolve(info, dmaId, &item);
  if (r != DMA_R_OK) return r;
  if ((r = RequireText(item)) != DMA_R_OK) return r;
  if (text == nullptr) return DMA_R_FAILED;
  const std::string_view ansi(text);
  // The same protection as the capacity-sized call: never stored in the clear.
  if (const uint32_t maximum = ProtectedMaximum(dmaId); maximum != 0) {
    if (ansi.size() > maximum) return DMA_R_TOO_LONG;
    return StoreProtected(info, item, ansi);
  }
  if (item.id == kAnsiTextItem) {
    // StoreAnsiItem makes the same test, but it has to come before the memset as well, or a
    // refused text would already have wiped the old one.
    if (ansi.size() > item.maximum - 1) return DMA_R_TOO_LONG;
    std::memset(item.at, 0, item.maximum);
    return StoreAnsiItem(item, ansi);
  }
  std::u16string wide;
  if (!FromAnsi(ansi, &wide)) return DMA_R_FAILED;
  if (wide.size() + 1 > Capacity(item)) return DMA_R_TOO_LONG;
  // Clears the whole item so that no tail of a longer earlier text stays behind the new
  // terminator. The length test above must stay ahead of it.
  std::memset(item.at, 0, item.maximum);
  return StoreWide(info, item, wide);
}

int32_t DMA_GetStringData(const DMAINFO* info, uint16_t dmaId, char* buffer, uint32_t* size) {
  if (IsFaxText(dmaId)) return GetFaxText(info, dmaId, buffer, size);
  DmaItem item;
  int32_t r = Resolve(info, dmaId, &item);
  if (r != DMA_R_OK) return r;
  if ((r = RequireText(item)) != DMA_R_OK) return r;
  if (size == nullptr) return DMA_R_FAILED;
  const uint32_t maximum = ProtectedMaximum(dmaId);
  // The size asked for is the item's capacity, not the length of its text: a 64-byte wide item
  // asks for 32 even when empty.
  const uint32_t needed = maximum != 0 ? maximum : Capacity(item);
  if (buffer == nullptr) {
    if (*size != 0) return DMA_R_FAILED;
    *size = needed;
    return DMA_R_BUFFER;
  }
  if (maximum != 0) return DMA_R_FAILED;
  if (*size < needed) return DMA_R_BUFFER;
  if (item.id == kAnsiTextItem) {
    // Copies the full field, with whatever follows the terminator; the buffer was checked to hold
    // that many bytes.
    std::memcpy(buffer, item.at, item.maximum);
    return DMA_R_OK;
  }
  std::string ansi;
  // In a multi-byte code page the ANSI form can outgrow the character count: 31 characters of two
  // bytes need 63 bytes, more than the 32 asked for. The call then fails and does not cut the
  // text.
  if (!ItemAnsi(item, &ansi) || ansi.size() + 1 > *size) return DMA_R_FAILED;
  std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
  return DMA_R_OK;
}

int32_t DMA_SetStringData(const DMAINFO* info, uint16_t dmaId, const char* text,
                          uint32_t length) {
  if (IsFaxText(dmaId)) return SetFaxText(info, dmaId, text, length);
  DmaItem item;
  int32_t r = Resolve(info, dmaId, &item);
  if (r != DMA_R_OK) return r;
  if ((r = RequireText(item)) != DMA_R_OK) return r;
  if (text == nullptr) return DMA_R_FAILED;
  const std::string_view ansi(text);
  if (const uint32_t maximum = ProtectedMaximum(dmaId); maximum != 0) {
    // The text's own length counts too: a caller's smaller figure must not
    // let a longer text through.
    if (length > maximum || ansi.size() > maximum) return DMA_R_TOO_LONG;
    return StoreProtected(info, item, ansi);
  }
  // Only the caller's figure is refused here. A text that is really longer is cut to fit below.
  if (length > Capacity(item)) return DMA_R_TOO_LONG;
  if (item.id == kAnsiTextItem) return StoreAnsiItem(item, ansi.substr(0, item.maximum - 1));
  std::u16string wide;
  if (!FromAnsi(ansi, &wide)) return DMA_R_FAILED;
  // One unit stays free for the terminator: with a capacity of 32, a text of 40 is cut to 31.
  // Without the cut StoreWide would refuse it.
  if (wide.size() + 1 > Capacity(item)) wide.resize(Capacity(item) - 1);
  return StoreWide(info, item, wide);
}

int32_t DMA_GetLogFontData(const DMAINFO* info, uint16_t dmaId, void* font, uint32_t* size) {
  if (IsFaxText(dmaId)) return DMA_R_IS_STRING;
  DmaItem item;
  int32_t r = Resolve(info, dmaId, &item);
  if (r != DMA_R_OK) return r;
  if ((r = RequireFont(item)) != DMA_R_OK) return r;
  if (size == nullptr) return DMA_R_FAILED;
  if (font == nullptr) {
    if (*size != 0) return DMA_R_FAILED;
    *size = DMA_LOGFONTA_SIZE;
    return DMA_R_BUFFER;
  }
  if (*size < DMA_LOGFONTA_SIZE) return DMA_R_BUFFER;
  std::string face;
  // The stored face may fill all 32 characters, and a multi-byte code page can make it longer than
  // the 32 bytes of the ANSI record, in which case the call fails.
  if (!ToAnsi(dma_WideAt(item.at + kFontNumericBytes, kFaceChars), &face) || face.size() > kFaceChars)
    return DMA_R_FAILED;
  auto* out = static_cast<uint8_t*>(font);
  std::memcpy(out, item.at, kFontNumericBytes);
  // The zeros end and pad a shorter face. One of exactly 32 bytes goes out without a terminator,
  // so the receiver must bound its read.
  std::memset(out + kFontNumericBytes, 0, kFaceChars);
  std::memcpy(out + kFontNumericBytes, face.data(), face.size());
  return DMA_R_OK;
}

int32_t DMA_SetLogFontData(const DMAINFO* info, uint16_t dmaId, const void* font, uint32_t size) {
  if (IsFaxText(dmaId)) return DMA_R_IS_STRING;
  DmaItem item;
  int32_t r = Resolve(info, dmaId, &item);
  if (r != DMA_R_OK) return r;
  if ((r = RequireFont(item)) != DMA_R_OK) return r;
  // Together with the next test this accepts exactly 60 bytes: more gives DMA_R_TOO_LONG, fewer
  // DMA_R_FAILED.
  if (size > DMA_LOGFONTA_SIZE) return DMA_R_TOO_LONG;
  // A shorter record would make the copy read past the caller's bytes.
  if (font == nullptr || size < DMA_LOGFONTA_SIZE) return DMA_R_FAILED;
  const auto* in = static_cast<const uint8_t*>(font);
  const auto* face = reinterpret_cast<const char*>(in + kFontNumericBytes);
  std::u16string wide;
  // A face without a terminator is read as 32 bytes at most, which keeps the read inside the
  // caller's record.
  if (!FromAnsi(std::string_view(face, strnlen(face, kFaceChars)), &wide) ||
      wide.size() > kFaceChars)
    return DMA_R_FAILED;
  // Starts as zeros so the rest of the face is padded. The loop below can write up to 28 + 2 * 32
  // = 92 bytes, so kLogFontSize must not be smaller.
  uint8_t record[kLogFontSize] = {};
  std::memcpy(record, in, kFontNumericBytes);
  for (size_t i = 0; i < wide.size(); ++i) {
    record[kFontNumericBytes + 2 * i] = static_cast<uint8_t>(wide[i]);
    record[kFontNumericBytes + 2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  const void* p = record;
  return dma_SetValue(item.id, info->devmode, info->settings, DMA_TYPE_LOGFONT, kLogFontSize, &p) ==
                 DMA_OK
             ? DMA_R_OK
             : DMA_R_FAILED;
}

int32_t DMA_EnumDMAID_ByTargetInfo(const DMAINFO* info, uint32_t target, uint16_t* count,
                                   DMA_ENUM_ENTRY* entries) {
  if (info == nullptr || count == nullptr) return DMA_R_FAILED;
  // *count holds the room in entries on the way in and the number found on the way out. It is
  // written only after a complete walk, so an early return leaves it unchanged.
  const uint16_t limit = *count;
  uint32_t found = 0;
  int32_t result = DMA_R_OK;
  if (target == 1) {
    // Two nested tables, each with its own end mark: a null items pointer ends the ranges, an ID
    // of 0 ends the items of one range.
    for (const DMA_ID_RANGE* range = kDmaRanges; range->items != nullptr; ++range)
      for (const DMA_ITEM* it = range->items; it->id != 0; ++it)
        if (!EmitEntry(it->id, it->type, entries, limit, &found, &result)) return result;
  } else if (target >= 2 && target <= 5) {
    size_t n = 0;
    const DMA_KIND_ITEM* items = dma_KindItems(target, &n);
    for (size_t i = 0; i < n; ++i)
      if (!EmitEntry(items[i].id, items[i].type, entries, limit, &found, &result)) return result;
  } else {
    return DMA_R_UNKNOWN_TARGET;
  }
  *count = static_cast<uint16_t>(found);
  // Without entries the call only counts, ignoring the room given, and DMA_R_BUFFER is then the
  // expected answer, with the number in *count.
  return entries == nullptr ? DMA_R_BUFFER : DMA_R_OK;
}

int32_t DMA_GetNameFromInfo(const void* record, uint32_t kind, uint32_t* size, char* buffer) {
  if (kind < 2 || kind > 4) return DMA_R_UNKNOWN_TARGET;
  if (record == nullptr || size == nullptr) return DMA_R_FAILED;
  const auto* p = static_cast<const BYTE*>(record);
  std::string name;
  if (kind == 4) {
    // A kind 4 record is named by the number in its first two bytes, low byte first: 44 and 1 give
    // 300, returned as text and needing 4 bytes.
    name = std::to_string(static_cast<unsigned>(p[0] | (p[1] << 8)));
  } else {
    // The name stands at the start of the record, and the first entry of the kind's table gives
    // its size in bytes, halved here into characters.
    const uint32_t chars = (kind == 2 ? kKind2Items[0].size : kKind3Items[0].size) / 2;
    if (!ToAnsi(dma_WideAt(p, chars), &name)) return DMA_R_FAILED;
  }
  const auto needed = static_cast<uint32_t>(name.size() + 1);
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return DMA_R_BUFFER;
  }
  std::memcpy(buffer, name.c_str(), needed);
  return DMA_R_OK;
}

}  // extern "C"
