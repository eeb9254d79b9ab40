// Record accessors: fields handed out without copies, the fields a format
// level gates, and reads of related records.
#include "settings/ddd/DDD_Access.h"

#include <cstring>
#include <initializer_list>

#include "platform/globalmem/GlobalMem.h"

namespace {

// Answers queries on loaded records and follows their keys to related ones. Getters check the
// record's kind first and hand out numbers, or pointers into the record that end with it.
// Functions that load a related record hand over the record itself, or detach or copy one part and
// free the rest. Some fields also depend on the process format level, and default option values
// are read straight from the file without building records.
bool IsKind(const DDD_RECORD* r, std::initializer_list<uint16_t> kinds) {
  if (r == nullptr) return false;
  for (uint16_t k : kinds)
    if (r->kind == k) return true;
  return false;
}

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint16_t ReadU16(DDD_FILE* f, uint16_t* v) {
  uint8_t b[2];
  const uint16_t rc = ddd_Read(f, b, 2);
  if (rc == DDD_OK) *v = U16At(b);
  return rc;
}

// The output keeps its old value when the read fails. The top byte is widened before the shift, as
// 0x80 shifted by 24 does not fit a signed int.
uint16_t ReadU32(DDD_FILE* f, uint32_t* v) {
  uint8_t b[4];
  const uint16_t rc = ddd_Read(f, b, 4);
  if (rc == DDD_OK) *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return rc;
}

// A text goes out by its own pointer, other types by the bytes held inside the element; both
// remain the record's.
void EntryOf(const DDD_ELEMENT& e, uint16_t* length, uint8_t* type, const void** value) {
  if (length != nullptr) *length = e.operand.length;
  if (type != nullptr) *type = e.operand.type;
  if (value != nullptr) *value = e.operand.type == DDD_TYPE_TEXT ? e.operand.data : e.inlineBytes;
}

}  // namespace

const DDD_TEXT* ddd_GetRecordName(const DDD_RECORD* r) {
  return IsKind(r, {3, 4, 5, 6, 10, 11, 13, 14}) ? &r->name : nullptr;
}
const DDD_EXTENT* ddd_GetPaperListA(const DDD_RECORD* r) { return IsKind(r, {5, 6}) ? &r->extentA : nullptr; }
const DDD_EXTENT* ddd_GetPaperListB(const DDD_RECORD* r) { return IsKind(r, {5, 6}) ? &r->extentB : nullptr; }
const DDD_EXTENT* ddd_PaperSizeOf(const DDD_RECORD* r) { return IsKind(r, {10}) ? &r->sizeExtent : nullptr; }
const DDD_EXTENT* ddd_PaperPrintableOf(const DDD_RECORD* r) {
  return IsKind(r, {10}) ? &r->printableExtent : nullptr;
}
const DDD_EXTENT* ddd_PaperImageableOf(const DDD_RECORD* r) {
  return IsKind(r, {10}) ? &r->imageableExtent : nullptr;
}
const DDD_EXTENT* ddd_PaperPhysicalOf(const DDD_RECORD* r) {
  return IsKind(r, {10}) ? &r->physicalExtent : nullptr;
}

uint16_t ddd_PaperMarginsOf(const DDD_RECORD* r, const DDD_EXTENT** a, const DDD_EXTENT** b) {
  if (a != nullptr) *a = nullptr;
  if (b != nullptr) *b = nullptr;
  if (!IsKind(r, {10}) || a == nullptr || b == nullptr) return DDD_BAD;
  *a = &r->marginExtentA;
  *b = &r->marginExtentB;
  return DDD_OK;
}

const uint8_t* ddd_GetKind11Data(const DDD_RECORD* r) { return IsKind(r, {11}) ? r->metrics : nullptr; }
uint32_t ddd_GetKind11Size(const DDD_RECORD* r) { return IsKind(r, {11}) ? r->metricsSize : 0; }
const DDD_TEXT* ddd_GetCommandTextA(const DDD_RECORD* r) { return IsKind(r, {15}) ? &r->textA : nullptr; }
const DDD_TEXT* ddd_GetCommandTextB(const DDD_RECORD* r) { return IsKind(r, {15}) ? &r->textB : nullptr; }

// Entries are numbered from 1: with three entries, 3 gives items[2], 4 gives DDD_NO_ENTRY and 0
// gives DDD_BAD.
uint16_t ddd_GetPaperEntryOffset(const DDD_RECORD* r, uint16_t n, const DDD_ELEMENT** out) {
  if (!IsKind(r, {5, 6}) || n == 0 || out == nullptr) return DDD_BAD;
  if (n > r->entriesA.count) return DDD_NO_ENTRY;
  *out = &r->entriesA.items[n - 1];
  return DDD_OK;
}

uint16_t ddd_GetPaperEntryValue(const DDD_RECORD* r, uint16_t n, uint16_t* out) {
  if (!IsKind(r, {5, 6}) || n == 0 || out == nullptr) return DDD_BAD;
  if (n > r->entriesB.count) return DDD_NO_ENTRY;
  *out = r->entriesB.items[n - 1].value;
  return DDD_OK;
}

uint16_t ddd_GetFontAlias(const DDD_RECORD* r, uint16_t n, const DDD_TEXT** out) {
  if (!IsKind(r, {11}) || n == 0 || out == nullptr) return DDD_BAD;
  if (n > r->aliases.count) return DDD_NO_ENTRY;
  *out = &r->aliases.items[n - 1];
  return DDD_OK;
}

uint16_t ddd_GetKind22Entry(const DDD_RECORD* r, uint16_t n, const DDD_TEXT** out) {
  // Unlike in ddd_GetFontAlias, a number past the count answers DDD_BAD here, so a caller cannot
  // end a loop on DDD_NO_ENTRY.
  if (!IsKind(r, {22}) || n == 0 || n > r->texts.count || out == nullptr) return DDD_BAD;
  *out = &r->texts.items[n - 1].text;
  return DDD_OK;
}

uint16_t ddd_GetRecordCountField(const DDD_RECORD* r, uint16_t* out) {
  if (!IsKind(r, {11, 22}) || out == nullptr) return DDD_BAD;
  *out = r->values.count;
  return DDD_OK;
}

uint16_t ddd_GetRecordEntry(const DDD_RECORD* r, uint16_t n, uint16_t* length, uint8_t* type,
                            const void** value) {
  if (!IsKind(r, {11, 22})) return DDD_BAD;
  // A number out of range still answers DDD_OK but writes no output, so the caller must preset the
  // outputs or take the bound from ddd_GetRecordCountField.
  if (n == 0 || n > r->values.count) return DDD_OK;
  EntryOf(r->values.items[n - 1], length, type, value);
  return DDD_OK;
}

uint16_t ddd_GetVersionedField(const DDD_RECORD* r, uint16_t* out) {
  if (r == nullptr || out == nullptr) return DDD_BAD;
  uint32_t minimum = 0;
  uint16_t v = 0;
  switch (r->kind) {
    case 10: minimum = 1280; v = r->value4; break;
    case 11: minimum = 256; v = r->value; break;
    case 15: minimum = 1280; v = r->value2; break;
    case 22: minimum = 4096; v = r->tableC; break;
    default: return DDD_BAD;
  }
  // The level compared is that of the process, not of the record's file. At 1280 the kinds 10, 11
  // and 15 answer, while kind 22 is refused until 4096.
  if (ddd_GetProcessFormatLevel() < minimum) return DDD_BAD;
  *out = v;
  return DDD_OK;
}

uint16_t ddd_GetKind19Flag(const DDD_RECORD* r, uint8_t* out) {
  if (!IsKind(r, {19}) || out == nullptr || ddd_GetProcessFormatLevel() < 512) return DDD_BAD;
  *out = r->flag;
  return DDD_OK;
}

uint16_t ddd_GetKeyedValueCount(const DDD_RECORD* r, uint16_t* out) {
  if (!IsKind(r, {21}) || out == nullptr || ddd_GetProcessFormatLevel() < 768) return DDD_BAD;
  *out = r->keyedCount;
  return DDD_OK;
}

uint16_t ddd_GetKeyedValue(const DDD_RECORD* r, uint16_t n, uint16_t* key, uint16_t* length, uint8_t* type,
                           const void** value) {
  if (!IsKind(r, {21}) || n == 0 || key == nullptr || length == nullptr || type == nullptr ||
      value == nullptr || ddd_GetProcessFormatLevel() < 768)
    return DDD_BAD;
  if (n > r->keyedCount) return DDD_NO_ENTRY;
  *key = r->keyed[n - 1].key;
  EntryOf(r->keyed[n - 1].value, length, type, value);
  return DDD_OK;
}

// The section holds a 16-bit key that names a record of kind 12, whose bits are handed to the
// caller to own. Null means a failed read or a record without bits; both sizes are then 0.
uint8_t* ddd_GetSectionBitmap(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t section, uint16_t* width,
                              uint16_t* height) {
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (mainFile == nullptr) return nullptr;
  uint8_t keyBytes[2] = {};
  if (ddd_ReadSectionValue(mainFile, section, 2, 0, keyBytes) != DDD_OK) return nullptr;
  DDD_RECORD* r = nullptr;
  if (ddd_LoadRecord(1, mainFile, linked, 12, U16At(keyBytes), 0, &r) != DDD_OK) return nullptr;
  uint8_t* bits = r->bits;
  // Detached first, or ddd_FreeRecord would release the bits that are handed out.
  r->bits = nullptr;
  if (bits != nullptr) {
    if (width != nullptr) *width = r->width;
    if (height != nullptr) *height = r->height;
  }
  ddd_FreeRecord(&r, DDD_OWN_KIND);
  return bits;
}

// Width and height come from the given record's picture entry, not from the loaded bitmap record
// as in ddd_GetSectionBitmap. DDD_OK may come with null bits.
uint16_t ddd_GetPictureBitmap(DDD_FILE* mainFile, DDD_FILE* linked, const DDD_RECORD* record, uint16_t* width,
                              uint16_t* height, uint8_t** bits) {
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (bits != nullptr) *bits = nullptr;
  if (!IsKind(record, {9}) || width == nullptr || height == nullptr || bits == nullptr) return DDD_BAD;
  DDD_RECORD* r = nullptr;
  const uint16_t rc = ddd_LoadRecord(1, mainFile, linked, 12, record->picture.value, 0, &r);
  if (rc != DDD_OK) return rc;
  *bits = r->bits;
  r->bits = nullptr;
  *width = record->picture.first;
  *height = record->picture.second;
  ddd_FreeRecord(&r, DDD_OWN_KIND);
  return DDD_OK;
}

// Makes a separate record with the image's id and a private copy of its data, so it can outlive
// the source. An image of size 0 gives a copy without data.
uint16_t ddd_CopyImageBlock(const DDD_RECORD* image, DDD_RECORD** out) {
  if (!IsKind(image, {18}) || out == nullptr) return DDD_BAD;
  *out = nullptr;
  DDD_RECORD* copy = ddd_AllocRecord(image->file, DDD_REC_IMAGE_COPY);
  if (copy == nullptr) return DDD_NO_MEMORY;
  copy->id = image->id;
  if (image->dataSize > 0) {
    copy->data = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, image->dataSize));
    if (copy->data == nullptr) {
      ddd_FreeRecord(&copy, DDD_OWN_KIND);
      return DDD_NO_MEMORY;
    }
    std::memcpy(copy->data, image->data, image->dataSize);
    copy->dataSize = image->dataSize;
  }
  *out = copy;
  return DDD_OK;
}

uint16_t ddd_GetRecordImage(DDD_FILE* mainFile, DDD_FILE* linked, const DDD_RECORD* record, DDD_RECORD** out) {
  if (out == nullptr) return DDD_BAD;
  *out = nullptr;
  if (!IsKind(record, {3, 4, 13, 14})) return DDD_BAD;
  if (record->imageKey == 0) return DDD_NO_ENTRY;
  DDD_RECORD* image = nullptr;
  uint16_t rc = ddd_LoadRecord(1, mainFile, linked, 18, record->imageKey, 0, &image);
  if (rc != DDD_OK) return rc;
  rc = ddd_CopyImageBlock(image, out);
  ddd_FreeRecord(&image, DDD_OWN_KIND);
  return rc;
}

// The caller must free both copies. Kinds 5, 6 and 10 give their id as a two-byte value of type 3,
// kinds 13 and 14 their option value, and kinds 3 and 4 only a name, with type 0 and a null value.
uint16_t ddd_CopyNameAndValue(const DDD_RECORD* r, char16_t** name, void** value, uint8_t* type) {
  if (name == nullptr || value == nullptr || type == nullptr) return DDD_BAD;
  *name = nullptr;
  *value = nullptr;
  *type = 0;
  if (!IsKind(r, {3, 4, 5, 6, 10, 13, 14})) return DDD_BAD;
  if (r->name.text != nullptr) {
    // The length comes from the block, not from a terminator, so the name must be the start of its
    // own GlobalAlloc block.
    const size_t bytes = GlobalSize(r->name.text);
    *name = static_cast<char16_t*>(GlobalAlloc(GMEM_FIXED, bytes));
    if (*name == nullptr) return DDD_NO_MEMORY;
    std::memcpy(*name, r->name.text, bytes);
  }
  size_t size = 0;
  const void* source = nullptr;
  uint16_t id = r->id;
  if (r->kind == 5 || r->kind == 6 || r->kind == 10) {
    size = 2;
    source = &id;
    *type = 3;
  } else if (r->kind == 13 || r->kind == 14) {
    *type = r->optionValue.type;
    size = r->optionValue.length;
    source = r->optionValue.data;
  }
  if (size > 0 && source != nullptr) {
    *value = GlobalAlloc(GMEM_FIXED, size);
    if (*value == nullptr) {
      GlobalFree(*name);
      *name = nullptr;
      *type = 0;
      return DDD_NO_MEMORY;
    }
    std::memcpy(*value, source, size);
  }
  return DDD_OK;
}

uint16_t ddd_GetNthOption(int full, int useDefault, DDD_FILE* mainFile, DDD_FILE* linked,
                          const DDD_RECORD* feature, uint16_t number, uint16_t* optionKind, DDD_RECORD** out) {
  if (out == nullptr) return DDD_BAD;
  *out = nullptr;
  if (!IsKind(feature, {3, 4})) return DDD_BAD;
  // A default of 0 in the feature answers DDD_NO_ENTRY, while an asked-for 0 is DDD_BAD. Default 2
  // with the keys 71, 72, 73 loads the option with key 72.
  const uint16_t n = useDefault != 0 ? feature->defaultOption : number;
  if (n == 0 && useDefault == 0) return DDD_BAD;
  if (n == 0 || n > feature->optionKeys.count) return DDD_NO_ENTRY;
  const uint16_t kind = feature->kind == 3 ? 13 : 14;
  const uint16_t rc = ddd_LoadRecord(full, mainFile, linked, kind, feature->optionKeys.items[n - 1].value, 0, out);
  if (rc == DDD_OK && optionKind != nullptr) *optionKind = kind;
  return rc;
}

// Finds the option that ddd_GetNthOption gives as the default, but walks the file bytes instead of
// building records. Each seek moves on from the last read, so the order and sizes of the steps
// must match the stored layout exactly.
uint16_t ddd_ReadDefaultOptionValueOf(uint16_t kind, uint16_t key, DDD_FILE* mainFile, DDD_FILE* linked,
                                      void** value, uint8_t* type, uint16_t* length) {
  if (value == nullptr || type == nullptr || length == nullptr) return DDD_BAD;
  *value = nullptr;
  *type = 0;
  *length = 0;
  if (kind != 3 && kind != 4) return DDD_BAD;
  if (key == 0) return DDD_NO_ENTRY;
  uint8_t selector = 0;
  uint16_t rc = ddd_LocateRecord(0, mainFile, linked, DDD_SELECT_MAIN, kind, key, &selector);
  if (rc != DDD_OK) return rc;
  DDD_FILE* body = selector == DDD_SELECT_MAIN ? mainFile : linked;
  uint16_t n = 0, d = 0, c = 0, optionKey = 0;
  // With n = 10 the fields lie at 6 (n), 19 (d, the default's number) and 27 (c, the option
  // count), and the keys begin at 29.
  if (ddd_Seek(body, 1, 6) != DDD_OK || ReadU16(body, &n) != DDD_OK || ddd_Seek(body, 1, n + 1u) != DDD_OK ||
      ReadU16(body, &d) != DDD_OK || ddd_Seek(body, 1, 6) != DDD_OK || ReadU16(body, &c) != DDD_OK)
    return DDD_BAD;
  // Checked before use, because d counts from 1 and a d of 0 would wrap d - 1u to a huge seek.
  // With d = 3 the seek passes two keys, 4 bytes.
  if (d == 0 || d > c) return DDD_BAD;
  if (ddd_Seek(body, 1, 2u * (d - 1u)) != DDD_OK || ReadU16(body, &optionKey) != DDD_OK) return DDD_BAD;
  rc = ddd_LocateRecord(0, mainFile, linked, DDD_SELECT_MAIN, kind == 3 ? 13 : 14, optionKey, &selector);
  if (rc != DDD_OK) return rc;
  // The option may lie in a different file from its feature, so the file is chosen again.
  body = selector == DDD_SELECT_MAIN ? mainFile : linked;
  uint32_t skip = 0;
  // Later steps use lengths read by earlier ones; the || chain keeps them in order and stops at
  // the first failure. Two blocks with 32-bit lengths are passed over before the value.
  if (ddd_Seek(body, 1, 6) != DDD_OK || ReadU16(body, &n) != DDD_OK || ddd_Seek(body, 1, n + 6u) != DDD_OK ||
      ReadU32(body, &skip) != DDD_OK || ddd_Seek(body, 1, skip) != DDD_OK || ReadU32(body, &skip) != DDD_OK ||
      ddd_Seek(body, 1, skip) != DDD_OK)
    return DDD_BAD;
  rc = ddd_ReadValueCopy(body, type, length, value);
  if (rc != DDD_OK) {
    GlobalFree(*value);
    *value = nullptr;
    *type = 0;
    *length = 0;
  }
  return rc;
}

// Translates a setting id into the kind and key of its record. Kind 4 with the id as key is the
// fallback, so an unknown id is not refused and the result is 1 in every case.
uint16_t ddd_MapIDToRecordKind(uint16_t* key, uint16_t* kind, const uint16_t* value, uint32_t id) {
  uint16_t k = 4;
  uint32_t v = id;
  const uint16_t given = value != nullptr ? *value : 0;
  // These four lie inside the range tested next but belong to kind 4, so they must come first.
  if (id == 4129 || id == 4363 || id == 4364 || id == 4365) {
    k = 4;
  } else if (id >= 4097 && id <= 4368) {
    k = 3;
  } else if (id == 1 || id == 259) {
    k = 1;
  } else if (id >= 274 && id <= 285) {
    // Twelve ids share three records, four to each: 280 gives 274 + 6 / 4 * 4 = 278.
    v = 274 + (id - 274) / 4 * 4;
  } else if (id == 0x8001) {
    k = 10;
    // The id settles only the kind here; the key comes from value and is 0 when value is null.
    v = given;
  } else if (id == 0x8002 || id == 0x8003) {
    k = id == 0x8002 ? 5 : 6;
    v = given;
  } else if (id == 0x800B) {
    k = 19;
    v = given;
  }
  if (kind != nullptr) *kind = k;
  if (key != nullptr) *key = static_cast<uint16_t>(v);
  return 1;
}

// Ids that map to kinds other than 3 and 4, such as 1, 259 and 0x8001, end in DDD_BAD.
uint16_t ddd_ReadDefaultOptionValue(uint32_t id, DDD_FILE* mainFile, DDD_FILE* linked, void** value,
                                    uint8_t* type) {
  uint16_t key = 0, kind = 0, length = 0;
  ddd_MapIDToRecordKind(&key, &kind, nullptr, id);
  return ddd_ReadDefaultOptionValueOf(kind, key, mainFile, linked, value, type, &length);
}

// DDD_OK means the bit is set; a clear bit, an id out of range and a failed read all answer
// DDD_BAD.
uint16_t ddd_IsFeatureBitClear(DDD_FILE* mainFile, DDD_FILE*, uint32_t id) {
  if (id < 4097 || id > 4160) return DDD_BAD;
  // Ids 32 apart share a bit: 4097 and 4129 both use bit 0, and 4100 uses bit 3.
  const uint32_t bit = (id - 4097) % 32;
  uint8_t b[4] = {};
  if (ddd_ReadSectionValue(mainFile, 12, 4, 0, b) != DDD_OK) return DDD_BAD;
  const uint32_t mask = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return (mask >> bit) & 1u ? DDD_OK : DDD_BAD;
}
