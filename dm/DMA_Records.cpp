// The caller's named and numbered records: finding, applying to the
// settings, storing the settings into them and deleting them.
//
// Every check, the name's included, passes before a record or a setting
// is touched.
#include <cstring>
#include <string>

#include "dm/DMA_Access.h"
#include "dm/DMA_Bytes.h"
#include "dm/DMA_Kinds.h"
#include "platform/codepage/CodePage.h"
#include "settings/value/DMA_Value.h"

namespace {

// Drops the deleted bit, so a slot is in use when some other bit is set: flag 1 counts, 0 and 2 do
// not.
constexpr uint8_t kInUseMask = 0xFD;
constexpr uint8_t kFlagInUse = 1, kFlagDeleted = 2;
constexpr DDMID kOrientationItem = 7;
constexpr char16_t kFaxEntryTag[] = u"DFAX001";

// The table returned lies inside *info and lives only as long as it does.
const DMA_RECORD_TABLE* TableOf(const DMAINFO* info, uint32_t kind) {
  switch (kind) {
    case 2: return &info->named2;
    case 3: return &info->named3;
    case 4: return &info->margins;
    case 5: return &info->faxEntries;
    default: return nullptr;
  }
}

int32_t NotFound(uint32_t kind) { return kind == 5 ? -20 : kind == 4 ? -21 : -22; }

// The table must hold whole records of its kind.
bool TableUsable(const DMA_RECORD_TABLE* t, uint32_t kind) {
  // An empty table passes without a look at its pointers, so later code must not touch flags or
  // records when count is 0. Find and the mode 1 branch of DMA_ApplyData both give -1 then.
  if (t->count == 0) return true;
  return t->flags != nullptr && t->records != nullptr && t->size >= DMA_QueryStructSize(kind);
}

uint8_t* RecordAt(const DMA_RECORD_TABLE* t, uint32_t i) {
  // t->size is the distance between records and may exceed the kind's own size. The cast keeps the
  // product from being cut to 32 bits where size_t is wider.
  return t->records + static_cast<size_t>(i) * t->size;
}

// The name of a kind 2, 3 or 4 record as ANSI text.
bool NameOf(const uint8_t* record, uint32_t kind, std::string* name) {
  // The name is the number in decimal without leading zeros, so the key "12" finds number 12 and
  // "012" does not.
  if (kind == 4) {
    *name = std::to_string(dma_GetLe(record, 2));
    return true;
  }
  // The first item of both lists sits at position 0 and holds the name: 66 bytes, or 33
  // characters, for kind 2.
  const uint32_t bytes = kind == 2 ? kKind2Items[0].size : kKind3Items[0].size;
  return CP_FromWide(GetACP(), dma_WideAt(record, bytes / 2), name);
}

// The index of the record named by key (kinds 2 to 4, ANSI text) or at
// position key from 1 (kind 5); -1 when there is none.
int64_t Find(const DMA_RECORD_TABLE* t, uint32_t kind, uintptr_t key, bool inUseOnly) {
  if (kind == 5) {
    if (key == 0 || key > t->count) return -1;
    const auto i = static_cast<uint32_t>(key - 1);
    return (!inUseOnly || (t->flags[i] & kInUseMask) != 0) ? int64_t{i} : -1;
  }
  // Here the key is a pointer to terminated text, so callers must turn away 0 before they call.
  const std::string_view wanted(reinterpret_cast<const char*>(key));
  for (uint32_t i = 0; i < t->count; ++i) {
    if (inUseOnly && (t->flags[i] & kInUseMask) == 0) continue;
    std::string name;
    // A record whose name cannot be converted is passed over, and the first of several equal names
    // wins.
    if (NameOf(RecordAt(t, i), kind, &name) && name == wanted) return i;
  }
  return -1;
}

bool ItemPlace(const DMAINFO* info, DDMID id, uint16_t* type, uint32_t* typeSize, uint32_t* maximum,
               BYTE** at) {
  uint16_t rep = 0, block = 0;
  uint32_t offset = 0;
  return dma_LookupItem(id, info->devmode, info->settings, type, &rep, typeSize, maximum, &offset,
                        at, &block) == DMA_OK;
}

// The item is looked up first so that the value is passed on with the store's type and size, not
// those of the record's list.
bool SetNumber(const DMAINFO* info, DDMID id, uint32_t value) {
  uint16_t type = 0;
  uint32_t typeSize = 0, maximum = 0;
  BYTE* at = nullptr;
  return ItemPlace(info, id, &type, &typeSize, &maximum, &at) &&
         dma_SetValue(id, info->devmode, info->settings, type, typeSize, &value) == DMA_OK;
}

// value is zeroed before the read, so bytes the read does not write are 0.
bool GetNumber(const DMAINFO* info, DDMID id, uint32_t* value) {
  uint16_t type = 0, location = 0;
  uint32_t size = 0;
  *value = 0;
  return dma_GetValue(id, info->devmode, info->settings, &type, &size, value, &location) == DMA_OK;
}

// The margin record between the store's order and the order of the four
// items, which depends on the orientation (1 portrait, 2 landscape).
bool ConvertMargins(int toStore, uint32_t orientation, const uint32_t in[4], uint32_t out[4]) {
  // Row 0 only fills the place so that the orientation can be the index. Margins 10, 20, 30, 40
  // become 30, 40, 10, 20 in landscape and 10, 20, 40, 30 in portrait. Each order undoes itself; a
  // changed row that does not would still work, because the two directions index opposite sides.
  static constexpr int kOrder[3][4] = {{0, 0, 0, 0}, {0, 1, 3, 2}, {2, 3, 0, 1}};
  if (orientation != 1 && orientation != 2) return false;
  for (int i = 0; i < 4; ++i) {
    if (toStore != 0)
      out[i] = in[kOrder[orientation][i]];
    else
      out[kOrder[orientation][i]] = in[i];
  }
  return true;
}

bool ApplyItems(const DMAINFO* info, uint32_t kind, const uint8_t* record) {
  if (kind == 4) {
    uint32_t stored[4], items[4], orientation = 0;
    for (int i = 0; i < 4; ++i) stored[i] = dma_GetLe(record + 4 + 4 * i, 4);
    // The orientation comes from the current settings, since the record does not keep one. The
    // same record therefore sets different items in portrait and landscape.
    if (!GetNumber(info, kOrientationItem, &orientation) ||
        !ConvertMargins(0, orientation, stored, items))
      return false;
    for (int i = 0; i < 4; ++i)
      if (!SetNumber(info, kKind4Items[i].id, items[i])) return false;
    return true;
  }
  size_t n = 0;
  const DMA_KIND_ITEM* items = dma_KindItems(kind, &n);
  for (size_t i = 0; i < n; ++i) {
    const DMA_KIND_ITEM& it = items[i];
    const uint8_t* p = record + it.position;
    if (it.type == DMA_TYPE_STRING) {
      // One character is held back for the terminator: a field of 66 bytes gives at most 32
      // characters, which take 66 bytes with it.
      const std::u16string text = dma_WideAt(p, it.size / 2 - 1);
      const char16_t* ptr = text.c_str();
      const auto bytes = static_cast<uint32_t>(2 * text.size() + 2);
      // Texts and fonts are passed as the address of a pointer, numbers as the address of the
      // value. text must stay alive until the call returns, because ptr points into it.
      if (dma_SetValue(it.id, info->devmode, info->settings, DMA_TYPE_STRING, bytes, &ptr) != DMA_OK)
        return false;
    } else if (it.type == DMA_TYPE_LOGFONT) {
      const void* ptr = p;
      if (dma_SetValue(it.id, info->devmode, info->settings, DMA_TYPE_LOGFONT, kLogFontSize, &ptr) !=
          DMA_OK)
        return false;
    } else if (!SetNumber(info, it.id, dma_GetLe(p, it.size))) {
      return false;
    }
  }
  return true;
}

// The reverse of ApplyItems: it reads the current settings and writes them at the positions in the
// kind's list, leaving bytes outside the items alone.
bool StoreItems(const DMAINFO* info, uint32_t kind, uint8_t* record) {
  if (kind == 4) {
    uint32_t items[4], stored[4], orientation = 0;
    for (int i = 0; i < 4; ++i)
      if (!GetNumber(info, kKind4Items[i].id, &items[i])) return false;
    if (!GetNumber(info, kOrientationItem, &orientation) ||
        !ConvertMargins(1, orientation, items, stored))
      return false;
    // All four items have been read and converted by now, so a failed read leaves the margins in
    // the record unchanged.
    for (int i = 0; i < 4; ++i) dma_PutLe(record + 4 + 4 * i, 4, stored[i]);
    return true;
  }
  size_t n = 0;
  const DMA_KIND_ITEM* items = dma_KindItems(kind, &n);
  for (size_t i = 0; i < n; ++i) {
    const DMA_KIND_ITEM& it = items[i];
    uint8_t* p = record + it.position;
    if (it.type == DMA_TYPE_STRING || it.type == DMA_TYPE_LOGFONT) {
      uint16_t type = 0;
      uint32_t typeSize = 0, maximum = 0;
      BYTE* at = nullptr;
      // The stored bytes are copied directly, so the type must be exactly the listed one; a font
      // copy of a shorter item would read past it.
      if (!ItemPlace(info, it.id, &type, &typeSize, &maximum, &at) || type != it.type) return false;
      if (it.type == DMA_TYPE_LOGFONT) {
        std::memcpy(p, at, kLogFontSize);
      } else {
        // The smaller field sets the limit: a stored text of 100 bytes and a record field of 82
        // give 41 characters, of which 40 are copied and one is left for the terminator.
        const uint32_t chars = (maximum < it.size ? maximum : it.size) / 2;
        dma_PutWide(p, it.size, dma_WideAt(at, chars > 0 ? chars - 1 : 0));
      }
    } else {
      uint32_t value = 0;
      if (!GetNumber(info, it.id, &value)) return false;
      // Only the low it.size bytes are kept, so an item of size 1 holds the value modulo 256.
      dma_PutLe(p, it.size, value);
    }
  }
  return true;
}

// The number a kind 4 name stands for: its leading digits, the name at
// most five characters long, the number 1 to 65535; 0 otherwise.
uint32_t MarginNumber(const char* name) {
  // At most six bytes are looked at, and five digits reach no more than 99999, so v cannot
  // overflow. "12ab" gives 12, while "abc" and "70000" give 0.
  if (name == nullptr || strnlen(name, 6) > 5) return 0;
  uint32_t v = 0;
  for (const char* p = name; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
  return v <= 0xFFFF ? v : 0;
}

}  // namespace

extern "C" {

// Copies an in-use record into the settings. For kind 5 the key is a position from 1, otherwise a
// pointer to the name.
int32_t DMA_AccessibleData(const DMAINFO* info, uint32_t kind, uintptr_t key) {
  if (info == nullptr || info->devmode == nullptr || info->settings == nullptr) return DMA_R_FAILED;
  const DMA_RECORD_TABLE* t = TableOf(info, kind);
  if (t == nullptr) return DMA_R_UNKNOWN_TARGET;
  // A key of 0 is let through for kind 5, where Find rejects it and the caller gets -20.
  if (!TableUsable(t, kind) || (kind != 5 && key == 0)) return DMA_R_FAILED;
  const int64_t i = Find(t, kind, key, true);
  if (i < 0) return NotFound(kind);
  return ApplyItems(info, kind, RecordAt(t, static_cast<uint32_t>(i))) ? DMA_R_OK : DMA_R_FAILED;
}

int32_t DMA_DeleteData(const DMAINFO* info, uint32_t kind, const char* name) {
  if (info == nullptr) return DMA_R_FAILED;
  // TableOf also knows kind 5, so this test is what keeps fax entries from being deleted here.
  if (kind < 2 || kind > 4) return DMA_R_UNKNOWN_TARGET;
  const DMA_RECORD_TABLE* t = TableOf(info, kind);
  if (!TableUsable(t, kind) || name == nullptr) return DMA_R_FAILED;
  const int64_t i = Find(t, kind, reinterpret_cast<uintptr_t>(name), true);
  if (i < 0) return NotFound(kind);
  // Only the flag changes. The record's bytes stay, and DMA_ApplyData in mode 0 can still find it
  // by name and take it into use again.
  t->flags[i] = kFlagDeleted;
  return DMA_R_OK;
}

// Stores the current settings into a record: mode 0 overwrites the one that name finds, mode 1 the
// last slot of the table.
int32_t DMA_ApplyData(const DMAINFO* info, uint32_t kind, uint32_t mode, uintptr_t name) {
  if (info == nullptr || info->devmode == nullptr || info->settings == nullptr) return DMA_R_FAILED;
  const DMA_RECORD_TABLE* t = TableOf(info, kind);
  if (t == nullptr) return DMA_R_UNKNOWN_TARGET;
  if (!TableUsable(t, kind)) return DMA_R_FAILED;
  if (mode != 0 && mode != 1) return -23;
  if (kind != 5 && name == 0) return DMA_R_FAILED;
  // Kind 5 ends by writing the tag into the header, so it is required before the record is
  // changed.
  if (kind == 5 && info->faxHeader == nullptr) return DMA_R_FAILED;

  // The name is checked before anything is stored.
  const char* text = kind != 5 ? reinterpret_cast<const char*>(name) : nullptr;
  std::u16string wideName;
  uint32_t number = 0;
  // dma_PutWide would cut a long name without notice, so the length is checked here with its
  // terminator: kind 2 takes up to 32 characters.
  if (kind == 2 || kind == 3) {
    const uint32_t bytes = kind == 2 ? kKind2Items[0].size : kKind3Items[0].size;
    if (!CP_ToWide(GetACP(), text, &wideName) || 2 * wideName.size() + 2 > bytes)
      return DMA_R_FAILED;
  } else if (kind == 4 && (number = MarginNumber(text)) == 0) {
    return DMA_R_FAILED;
  }

  int64_t i = -1;
  // Mode 1 takes the last slot whatever its flag or contents. Mode 0 passes false so that deleted
  // records match too.
  if (mode == 1)
    i = t->count != 0 ? int64_t{t->count} - 1 : -1;
  else
    i = Find(t, kind, name, false);
  if (i < 0) return NotFound(kind);
  uint8_t* record = RecordAt(t, static_cast<uint32_t>(i));
  if (!StoreItems(info, kind, record)) return DMA_R_FAILED;
  // Set only after the items are stored, so a failed store does not mark the slot as in use.
  t->flags[i] = kFlagInUse;
  // This must follow StoreItems, which fills the name field of kinds 2 and 3 from the settings.
  // For kind 4 the number goes into the first two bytes, which StoreItems does not write. For kind
  // 5 the tag makes DMA_GetFaxAddressNum accept the header; only its first 16 bytes are written,
  // so the count behind them stays.
  if (kind == 2 || kind == 3)
    dma_PutWide(record, kind == 2 ? kKind2Items[0].size : kKind3Items[0].size, wideName);
  else if (kind == 4)
    dma_PutLe(record, 2, number);
  else
    dma_PutWide(info->faxHeader, 16, kFaxEntryTag);
  return DMA_R_OK;
}

}  // extern "C"
