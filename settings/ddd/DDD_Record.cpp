// Readers of the record kinds of a driver data file, their shared value and
// element encodings, and the release of what they build.
#include "settings/ddd/DDD_Record.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/globalmem/GlobalMem.h"

namespace {

// These levels gate fields that later formats added to a record. The tests use >=, so a file at
// level 1024 also stores what level 512 brought in, while a file at 256 stores none of it and
// those members stay zero.
constexpr uint32_t kLevelExtraPaper = 512;
constexpr uint32_t kLevelSecondName = 1024;
constexpr uint32_t kLevelFourth = 1280;
constexpr uint32_t kBitmapFileHeader = 14;

// Stops at the first failing read; every reader below is a chain of these.
struct Reader {
  DDD_FILE* f;
  // Holds the first error met. Readers can therefore run a whole chain of reads and test the
  // result once at the end.
  uint16_t rc = DDD_OK;

  bool ok() const { return rc == DDD_OK; }
  // Passing DDD_OK changes nothing, so the result of a call can be handed in directly. A later
  // error does not replace the first.
  void fail(uint16_t code) {
    if (rc == DDD_OK) rc = code;
  }
  // After a failure the position stays put and out is left untouched. The integer readers start
  // from zeroed bytes, so a count read after an error is 0 and its loop does not run.
  void bytes(void* out, uint32_t n) {
    if (ok() && n > 0) fail(ddd_Read(f, out, n));
  }
  uint8_t u8() {
    uint8_t v = 0;
    bytes(&v, 1);
    return v;
  }
  // Stored integers are little-endian: bytes 34 12 give 0x1234. Assembling them by hand keeps the
  // result independent of host byte order and alignment.
  uint16_t u16() {
    uint8_t b[2] = {};
    bytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  uint32_t u32() {
    uint8_t b[4] = {};
    bytes(b, 4);
    // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  void skip(uint32_t n) {
    if (ok()) fail(ddd_Seek(f, 1, n));
  }
  // A length-prefixed text; a zero length is an absent text.
  void text(DDD_TEXT* t) {
    const uint16_t n = u16();
    if (ok() && n > 0) textOf(n, t);
  }
  // The count goes in as the stored size and comes back as the decoded size, which is what the
  // record keeps. t->bytes is set after success, so a failed text reports no size.
  void textOf(uint16_t n, DDD_TEXT* t) {
    if (!ok()) return;
    uint32_t bytes = n;
    fail(ddd_ReadText(f, &t->text, &bytes));
    if (ok()) t->bytes = bytes;
  }
  // A copy of n bytes of the image, owned by the record.
  uint8_t* block(uint32_t n) {
    // An empty block is valid and yields null without an error, so callers must test in.ok() and
    // not the pointer.
    if (!ok() || n == 0) return nullptr;
    // The range is checked before allocating, so a damaged size cannot request a huge block. The
    // sum is 64-bit because a 32-bit one could wrap and pass.
    if (uint64_t{f->pos} + n > f->size) {
      fail(DDD_BAD);
      return nullptr;
    }
    auto* out = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, n));
    if (out == nullptr) {
      fail(DDD_NO_MEMORY);
      return nullptr;
    }
    // Should this read fail, the block is still returned. The caller stores it in the record, and
    // FreeParts releases it with the rest.
    bytes(out, n);
    return out;
  }
  void list(uint16_t kind, DDD_LIST* l) {
    if (ok()) fail(ddd_ReadList(f, kind, l));
  }
  // A list opens with a u32 giving the bytes that follow it, its u16 count included. Three u16
  // values are stored as 8, and skipping 8 bytes lands just behind the list.
  void skipList() { skip(u32()); }
  // Fills what ReadElement fills for DDD_EL_VALUE, for an element that sits directly in a record
  // and not in a list.
  void element515(DDD_ELEMENT* e) {
    e->kind = DDD_EL_VALUE;
    e->file = f;
    e->value = u16();
  }
};

// Clearing the members makes a second call harmless, and an absent text is simply a null pointer.
void FreeText(DDD_TEXT* t) {
  GlobalFree(t->text);
  t->text = nullptr;
  t->bytes = 0;
}

// Releases operand and text whatever the kind is. This depends on elements being allocated zeroed,
// so members that a kind does not use are null and not owned.
void FreeElement(DDD_ELEMENT* e) {
  ddd_FreeValue(e);
  FreeText(&e->text);
}

// Also handles a list whose reading stopped halfway: the elements not reached are still zero and
// release nothing.
void FreeList(DDD_LIST* l) {
  for (uint16_t i = 0; l->items != nullptr && i < l->count; ++i) FreeElement(&l->items[i]);
  GlobalFree(l->items);
  l->items = nullptr;
  l->count = 0;
}

void FreeTextList(DDD_TEXT_LIST* l) {
  for (uint16_t i = 0; l->items != nullptr && i < l->count; ++i) FreeText(&l->items[i]);
  GlobalFree(l->items);
  l->items = nullptr;
  l->count = 0;
}

// Works on a half-read record, because ddd_AllocRecord zeroes it. r->array is left alone since it
// points into the file image. A new member that owns memory must be released here, or both
// ddd_FreeRecord and the error path of ddd_ReadKindRecord leak it.
void FreeParts(DDD_RECORD* r) {
  FreeText(&r->name);
  FreeText(&r->name2);
  FreeText(&r->textA);
  FreeText(&r->textB);
  for (DDD_LIST* l : {&r->optionKeys, &r->rulesA, &r->rulesB, &r->entriesA, &r->entriesB, &r->conditions,
                      &r->actions, &r->settings, &r->values, &r->texts, &r->triples})
    FreeList(l);
  FreeElement(&r->subject);
  FreeTextList(&r->aliases);
  FreeTextList(&r->aliases2);
  GlobalFree(r->metrics);
  GlobalFree(r->bits);
  GlobalFree(r->data);
  GlobalFree(r->expanded);
  // Unowned data points into the file image and must not be passed to GlobalFree.
  if (r->optionValue.owned) GlobalFree(r->optionValue.data);
  for (uint16_t i = 0; r->keyed != nullptr && i < r->keyedCount; ++i) FreeElement(&r->keyed[i].value);
  GlobalFree(r->keyed);
}

// Decides which kinds ddd_AllocRecord accepts, apart from DDD_EL_CONDITION, and which requested
// kinds ddd_FreeRecord checks for a mismatch.
bool HasReleaseRoutine(uint16_t kind) {
  return (kind >= 1 && kind <= 23) || kind == DDD_EL_CONDITION || kind == DDD_EL_IMAGE ||
         kind == DDD_REC_IMAGE_COPY;
}

// Reads one element at the position; the kind alone determines its layout, as the file stores no
// tag here. The element must arrive zeroed, since members foreign to its kind are not written.
uint16_t ReadElement(Reader& in, uint16_t kind, DDD_ELEMENT* e) {
  e->kind = kind;
  e->file = in.f;
  switch (kind) {
    case DDD_EL_VALUE:
      e->value = in.u16();
      break;
    case DDD_EL_CONDITION:
    case DDD_EL_SETTING:
      e->key = in.u16();
      e->op = in.u8();
      e->extra = in.u16();
      // ddd_ReadValue runs its own Reader on the same DDD_FILE. The position is shared through the
      // file, so reading continues behind the value here, but the result code has to be carried
      // over by hand.
      if (in.ok()) in.fail(ddd_ReadValue(in.f, &e->operand));
      // A stored length of zero means no operand. ddd_ExpandValueArray later replaces this count
      // with the number of array elements.
      e->operandCount = e->operand.length != 0 ? 1 : 0;
      // A setting is a condition followed by one connector byte. Leaving that byte unread would
      // shift everything behind it.
      if (kind == DDD_EL_SETTING) e->connector = in.u8();
      break;
    case DDD_EL_PICTURE:
      e->first = in.u16();
      e->second = in.u16();
      e->value = in.u16();
      break;
    case DDD_EL_TEXT:
      in.text(&e->text);
      break;
    case DDD_EL_TRIPLE:
      e->a = in.u16();
      e->b = in.u16();
      e->c = in.u16();
      break;
    case DDD_EL_INLINE:
      if (in.ok()) in.fail(ddd_ReadValueInline(in.f, e));
      break;
    default:
      in.fail(DDD_BAD);
  }
  return in.rc;
}

// The stored order is the count, then the lengths of the texts, then the texts themselves. With
// count 2 and lengths 6 and 10, sixteen bytes of text follow the two lengths.
void ReadTextList(Reader& in, DDD_TEXT_LIST* l) {
  const uint16_t count = in.u16();
  if (!in.ok() || count == 0) return;
  l->items = static_cast<DDD_TEXT*>(GlobalAlloc(GPTR, sizeof(DDD_TEXT) * count));
  if (l->items == nullptr) return in.fail(DDD_NO_MEMORY);
  // Set before any text is read, so that FreeTextList also releases the texts of a list that fails
  // midway.
  l->count = count;
  std::vector<uint16_t> lengths(count);
  for (uint16_t i = 0; i < count; ++i) lengths[i] = in.u16();
  for (uint16_t i = 0; i < count && in.ok(); ++i) {
    // Unlike Reader::text, where zero stands for an absent text, an empty entry makes the list
    // invalid.
    if (lengths[i] == 0) return in.fail(DDD_BAD);
    in.textOf(lengths[i], &l->items[i]);
  }
}

// Expects the position just behind the record id. The order of the reads is the stored layout and
// must not change. With full at 0 the bulky parts are passed over. On failure the record stays
// partly filled, and ddd_ReadKindRecord frees it.
void ReadBody(Reader& in, int full, DDD_FILE* mainFile, DDD_FILE* linked, DDD_RECORD* r) {
  // The level comes from the file that holds the body, which may be the linked file and not the
  // main one.
  const uint32_t level = in.f->formatLevel;
  switch (r->kind) {
    case 3:
    case 4:
      in.text(&r->name);
      r->featureFlags = in.u8();
      r->defaultOption = in.u16();
      r->featureValue = in.u16();
      in.list(DDD_EL_VALUE, &r->optionKeys);
      in.list(DDD_EL_VALUE, &r->rulesA);
      in.list(DDD_EL_VALUE, &r->rulesB);
      r->imageKey = in.u16();
      if (level >= kLevelSecondName) in.text(&r->name2);
      break;
    case 5:
    case 6:
      in.text(&r->name);
      r->extentKey = in.u16();
      r->value = in.u16();
      in.list(DDD_EL_VALUE, &r->entriesA);
      in.list(DDD_EL_VALUE, &r->entriesB);
      if (level >= kLevelExtraPaper) r->flag = in.u8();
      if (level >= kLevelSecondName) in.text(&r->name2);
      // Must come after the last read of this record: resolving loads another record and may move
      // the position of this very file.
      if (in.ok()) in.fail(ddd_ResolveExtents(&r->extentA, &r->extentB, mainFile, linked, r->extentKey));
      break;
    case 7:
    case 8:
      ReadElement(in, DDD_EL_CONDITION, &r->subject);
      r->ruleFlags = in.u16();
      in.text(&r->name);
      in.list(DDD_EL_SETTING, &r->conditions);
      in.list(DDD_EL_CONDITION, &r->actions);
      break;
    case 9:
      in.list(DDD_EL_SETTING, &r->settings);
      ReadElement(in, DDD_EL_PICTURE, &r->picture);
      break;
    case 10:
      in.text(&r->name);
      r->paperFlags = in.u8();
      r->keyA = in.u16();
      r->keyC = in.u16();
      r->keyB = in.u16();
      r->value1 = in.u16();
      r->value2 = in.u16();
      if (level >= kLevelExtraPaper) {
        r->value3 = in.u8();
        r->keyD = in.u16();
      }
      if (level >= kLevelFourth) r->value4 = in.u16();
      // The keys were collected first for the reason given for kinds 5 and 6: each lookup can move
      // the position of the file being read.
      if (in.ok()) in.fail(ddd_ResolveExtents(&r->sizeExtent, &r->printableExtent, mainFile, linked, r->keyA));
      if (in.ok()) in.fail(ddd_ResolveExtents(&r->marginExtentA, &r->marginExtentB, mainFile, linked, r->keyB));
      if (in.ok())
        in.fail(ddd_ResolveExtents(&r->imageableExtent, &r->physicalExtent, mainFile, linked, r->keyC));
      // Zero means there are no extra extents. The three keys above have no such exception, so a
      // failed lookup of any of them fails the whole record.
      if (in.ok() && level >= kLevelExtraPaper && r->keyD != 0)
        in.fail(ddd_ResolveExtents(&r->extraExtentA, &r->extraExtentB, mainFile, linked, r->keyD));
      break;
    case 11: {
      in.text(&r->name);
      in.text(&r->name2);
      ReadTextList(in, &r->aliases);
      ReadTextList(in, &r->aliases2);
      // Passes over a block that carries its own u16 length.
      in.skip(in.u16());
      const uint32_t s = in.u32();
      if (full != 0) {
        r->metrics = in.block(s);
        if (in.ok()) r->metricsSize = s;
      } else {
        // The fields behind the metrics are still needed, so the position has to move past them
        // even when they are not kept.
        in.skip(s);
      }
      r->value = in.u16();
      if (level >= kLevelSecondName) {
        const uint16_t count = in.u16();
        if (in.ok() && count > 0) {
          r->values.items = static_cast<DDD_ELEMENT*>(GlobalAlloc(GPTR, sizeof(DDD_ELEMENT) * count));
          if (r->values.items == nullptr) return in.fail(DDD_NO_MEMORY);
          // Count and items are stored before the elements are read, so a failure in the loop
          // leaves a list that FreeParts can release.
          r->values.count = count;
          for (uint16_t i = 0; i < count && in.ok(); ++i) ReadElement(in, DDD_EL_INLINE, &r->values.items[i]);
        }
      }
      break;
    }
    case 12:
      r->format = in.u8();
      r->width = in.u16();
      r->height = in.u16();
      in.skip(in.u16());
      // The pixel data is the last part read, so without full it is left unread and the format is
      // not checked.
      if (full != 0 && in.ok()) {
        if (r->format != 1 && r->format != 2) return in.fail(DDD_BAD);
        const uint32_t s = in.u32();
        // The stored size includes the bitmap file header it drops.
        if (in.ok() && s < kBitmapFileHeader) return in.fail(DDD_BAD);
        in.skip(kBitmapFileHeader);
        // A stored size of 1014 yields 1000 bytes here. If the size could not be read, the check
        // above is passed over and the subtraction may wrap, but block returns before using it.
        r->bits = in.block(s - kBitmapFileHeader);
        if (in.ok()) r->bitsSize = s - kBitmapFileHeader;
      }
      break;
    case 13:
    case 14:
      in.text(&r->name);
      // linkKind and linkKey name the record that ddd_GetOptionTarget loads.
      r->linkKind = in.u16();
      in.element515(&r->linkKey);
      if (full != 0) {
        in.element515(&r->optionValue2);
        in.list(DDD_EL_VALUE, &r->rulesA);
        in.list(DDD_EL_VALUE, &r->rulesB);
      } else {
        // Must pass over exactly what the other branch reads: the u16 of optionValue2 and the two
        // rule lists. A change to one branch needs the matching change in the other.
        in.skip(2);
        in.skipList();
        in.skipList();
      }
      // Depending on its type this value may point into the file image, so the record must not be
      // used once that image is gone.
      if (in.ok()) in.fail(ddd_ReadValue(in.f, &r->optionValue));
      r->imageKey = in.u16();
      break;
    case 15:
      r->value = in.u16();
      in.list(DDD_EL_SETTING, &r->settings);
      in.text(&r->textA);
      in.text(&r->textB);
      if (level >= kLevelFourth) r->value2 = in.u16();
      break;
    case 16:
      in.list(DDD_EL_SETTING, &r->settings);
      r->b1 = in.u8();
      r->b2 = in.u8();
      r->dataSize = in.u16();
      r->data = in.block(r->dataSize);
      break;
    case 17:
      r->pairA.first = in.u16();
      r->pairA.second = in.u16();
      r->pairB.first = in.u16();
      r->pairB.second = in.u16();
      break;
    case 18:
      r->dataSize = in.u16();
      r->data = in.block(r->dataSize);
      break;
    case 19:
      // This kind is refused in files below level 512.
      if (level < kLevelExtraPaper) return in.fail(DDD_BAD);
      in.text(&r->name);
      r->flag = in.u8();
      if (level >= kLevelSecondName) in.text(&r->name2);
      break;
    case 20: {
      r->value = in.u16();
      r->type = in.u8();
      r->stride = in.u16();
      in.skip(4);
      r->count = in.u16();
      // The product cannot overflow: 65535 × 65535 is 4294836225, which fits in 32 bits.
      const uint32_t bytes = uint32_t{r->count} * r->stride;
      // The whole array must lie inside the image, because ddd_ExpandValueArray later indexes it
      // by count and stride without checking again.
      if (in.ok() && uint64_t{in.f->pos} + bytes > in.f->size) return in.fail(DDD_BAD);
      // Borrowed from the image, not copied; it stays valid after the record is freed but not
      // after the image is.
      if (in.ok()) r->array = in.f->data + in.f->pos;
      in.skip(bytes);
      break;
    }
    case 21: {
      in.text(&r->name);
      in.skip(4);
      const uint16_t count = in.u16();
      if (in.ok() && count > 0) {
        r->keyed = static_cast<DDD_KEYED_VALUE*>(GlobalAlloc(GPTR, sizeof(DDD_KEYED_VALUE) * count));
        if (r->keyed == nullptr) return in.fail(DDD_NO_MEMORY);
        // Set before the loop, so the values read up to a failure are released with the record.
        r->keyedCount = count;
        for (uint16_t i = 0; i < count && in.ok(); ++i) {
          r->keyed[i].key = in.u16();
          ReadElement(in, DDD_EL_INLINE, &r->keyed[i].value);
        }
      }
      break;
    }
    case 22:
      r->tableA = in.u16();
      r->tableB = in.u16();
      r->type = in.u8();
      r->length = in.u16();
      // Type 1 gets a length of 4 whatever the file stores.
      if (r->type == 1) r->length = 4;
      r->b = in.u8();
      r->tableC = in.u16();
      r->tableD = in.u16();
      in.list(DDD_EL_TEXT, &r->texts);
      in.list(DDD_EL_INLINE, &r->values);
      break;
    case 23:
      in.list(DDD_EL_SETTING, &r->settings);
      in.list(DDD_EL_TRIPLE, &r->triples);
      break;
    default:
      in.fail(DDD_BAD);
  }
}

// Relies on a preceding locate call, which chose the selector and left the position of that file
// at the record. *out is written after success only.
uint16_t ReadLocated(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint16_t kind, uint8_t selector,
                     DDD_RECORD** out) {
  DDD_FILE* body = selector == DDD_SELECT_MAIN ? mainFile : linked;
  DDD_RECORD* r = nullptr;
  const uint16_t rc = ddd_ReadKindRecord(full, body, mainFile, linked, kind, &r);
  if (rc != DDD_OK) return rc;
  r->selector = selector;
  *out = r;
  return DDD_OK;
}

}  // namespace

// The zeroed memory is what lets FreeParts run on a record at any stage of reading. Null can mean
// a refused kind as well as a failed allocation.
DDD_RECORD* ddd_AllocRecord(DDD_FILE* file, uint16_t kind) {
  if (!HasReleaseRoutine(kind) || kind == DDD_EL_CONDITION) return nullptr;
  auto* r = static_cast<DDD_RECORD*>(GlobalAlloc(GPTR, sizeof(DDD_RECORD)));
  if (r == nullptr) return nullptr;
  r->kind = kind;
  r->file = file;
  return r;
}

uint16_t ddd_FreeRecord(DDD_RECORD** record, uint16_t kind) {
  if (record == nullptr || *record == nullptr) return DDD_BAD;
  DDD_RECORD* r = *record;
  *record = nullptr;
  // DDD_OWN_KIND accepts whatever kind the record has, which suits error paths.
  const uint16_t wanted = kind == DDD_OWN_KIND ? r->kind : kind;
  // A record handed over with the wrong kind is still released, so the
  // caller's mistake does not also leak it; the answer reports the mismatch.
  const uint16_t rc = HasReleaseRoutine(wanted) && wanted != r->kind ? DDD_BAD : DDD_OK;
  FreeParts(r);
  GlobalFree(r);
  return rc;
}

uint16_t ddd_FreeBlock(void* block) {
  GlobalFree(block);
  return 1;
}

// Returns 1 when done and 0 for a null element, which is the reverse of the DDD_ codes. Type and
// length keep their values; only the data is dropped.
uint16_t ddd_FreeValue(DDD_ELEMENT* element) {
  if (element == nullptr) return 0;
  if (element->operand.owned) GlobalFree(element->operand.data);
  element->operand.data = nullptr;
  element->operand.owned = false;
  return 1;
}

// A value is stored as a u8 type, a u16 length and the payload. Flags, 32-bit numbers and texts
// become blocks the value owns; other types point into the image and live only as long as it does.
// The owned member tells the two apart.
uint16_t ddd_ReadValue(DDD_FILE* file, DDD_VALUE* value) {
  if (file == nullptr || value == nullptr) return DDD_BAD;
  Reader in{file};
  value->type = in.u8();
  value->length = in.u16();
  // An empty value is valid. data and owned are not written here, so callers must pass in a zeroed
  // value.
  if (!in.ok() || value->length == 0) return in.rc;
  switch (value->type) {
    case DDD_TYPE_FLAG:
    case DDD_TYPE_U32: {
      uint32_t v = 0;
      if (value->type == DDD_TYPE_FLAG) {
        // Flags are widened to the same four-byte form as numbers, so both are read alike: a
        // stored byte of 5 becomes the 32-bit value 1.
        v = in.u8() != 0 ? 1 : 0;
      } else {
        v = in.u32();
      }
      if (!in.ok()) return in.rc;
      auto* block = static_cast<uint32_t*>(GlobalAlloc(GMEM_FIXED, 4));
      if (block == nullptr) return DDD_NO_MEMORY;
      *block = v;
      value->data = block;
      value->length = 4;
      value->owned = true;
      return DDD_OK;
    }
    case DDD_TYPE_TEXT: {
      DDD_TEXT t{};
      in.textOf(value->length, &t);
      if (!in.ok()) return in.rc;
      value->data = t.text;
      // Decoding can enlarge a text beyond what the 16-bit length holds. A decoded size of 70000
      // is reported as 65535, while the text itself is not cut.
      value->length = static_cast<uint16_t>(t.bytes > 0xFFFF ? 0xFFFF : t.bytes);
      value->owned = true;
      return DDD_OK;
    }
    default:
      if (uint64_t{file->pos} + value->length > file->size) return DDD_BAD;
      value->data = file->data + file->pos;
      value->owned = false;
      return ddd_Seek(file, 1, value->length);
  }
}

// Small values are copied into the element itself, so they need neither a block nor the image
// afterwards. Texts keep their pointer and ownership, and an empty value keeps a null pointer.
uint16_t ddd_ReadValueInline(DDD_FILE* file, DDD_ELEMENT* element) {
  if (file == nullptr || element == nullptr) return DDD_BAD;
  DDD_VALUE v{};
  const uint16_t rc = ddd_ReadValue(file, &v);
  if (rc != DDD_OK) return rc;
  element->operand.type = v.type;
  element->operand.length = v.length;
  if (v.type == DDD_TYPE_TEXT || v.length == 0) {
    element->operand.data = v.data;
    element->operand.owned = v.owned;
    return DDD_OK;
  }
  // Only four bytes are held inline; a longer stored value cannot be
  // represented and is refused instead of copied past the element.
  if (v.length > 4) {
    if (v.owned) GlobalFree(v.data);
    return DDD_BAD;
  }
  // Fewer than four bytes leave the rest of inlineBytes as it was, which is zero in the zeroed
  // lists the readers allocate.
  std::memcpy(element->inlineBytes, v.data, v.length);
  if (v.owned) GlobalFree(v.data);
  element->operand.data = nullptr;
  element->operand.owned = false;
  return DDD_OK;
}

// On success the caller owns the block whatever the type was and must free it. An empty value
// gives DDD_OK with a null block. Type and length are written on success only.
uint16_t ddd_ReadValueCopy(DDD_FILE* file, uint8_t* type, uint16_t* length, void** block) {
  if (file == nullptr || type == nullptr || length == nullptr || block == nullptr) return DDD_BAD;
  *block = nullptr;
  DDD_VALUE v{};
  const uint16_t rc = ddd_ReadValue(file, &v);
  if (rc != DDD_OK) return rc;
  // An owned block is passed on as it is; one that points into the image has to be copied, or the
  // caller would free part of the image.
  if (v.owned || v.length == 0) {
    *block = v.data;
  } else {
    *block = GlobalAlloc(GMEM_FIXED, v.length);
    if (*block == nullptr) return DDD_NO_MEMORY;
    std::memcpy(*block, v.data, v.length);
  }
  *type = v.type;
  *length = v.length;
  return DDD_OK;
}

uint16_t ddd_ReadList(DDD_FILE* file, uint16_t elementKind, DDD_LIST* list) {
  if (file == nullptr || list == nullptr) return DDD_BAD;
  switch (elementKind) {
    case DDD_EL_VALUE: case DDD_EL_CONDITION: case DDD_EL_PICTURE: case DDD_EL_TEXT:
    case DDD_EL_SETTING: case DDD_EL_TRIPLE: case DDD_EL_INLINE:
      break;
    default:
      return DDD_BAD;
  }
  Reader in{file};
  // Passes over the byte size that Reader::skipList uses; here the count and the elements
  // themselves determine the end.
  in.skip(4);
  const uint16_t count = in.u16();
  list->count = 0;
  list->items = nullptr;
  if (!in.ok() || count == 0) return in.rc;
  auto* items = static_cast<DDD_ELEMENT*>(GlobalAlloc(GPTR, sizeof(DDD_ELEMENT) * count));
  if (items == nullptr) return DDD_NO_MEMORY;
  // Built aside and handed over once complete, so the caller sees either the whole list or an
  // empty one. FreeList may take the full count, as elements not yet read are zero.
  DDD_LIST built{count, items};
  for (uint16_t i = 0; i < count && in.ok(); ++i) ReadElement(in, elementKind, &items[i]);
  if (!in.ok()) {
    FreeList(&built);
    return in.rc;
  }
  *list = built;
  return DDD_OK;
}

// Reads the record at the current position of file, so that position must be set beforehand.
// mainFile and linked serve the extent lookups of kinds 5, 6 and 10. Kinds 1 and 2 are refused;
// ddd_ReadHeaderRecord builds kind 1.
uint16_t ddd_ReadKindRecord(int full, DDD_FILE* file, DDD_FILE* mainFile, DDD_FILE* linked, uint16_t kind,
                            DDD_RECORD** out) {
  if (out == nullptr || file == nullptr || kind < 3 || kind > 23) return DDD_BAD;
  *out = nullptr;
  if (!file->isOpen) return DDD_BAD;
  DDD_RECORD* r = ddd_AllocRecord(file, kind);
  if (r == nullptr) return DDD_NO_MEMORY;
  Reader in{file};
  in.skip(4);
  r->id = in.u16();
  if (in.ok()) ReadBody(in, full, mainFile, linked, r);
  if (!in.ok()) {
    ddd_FreeRecord(&r, DDD_OWN_KIND);
    return in.rc;
  }
  *out = r;
  return DDD_OK;
}

// Looks a record up by key and reads it from the file the index points to. An option number of 0
// asks for the record itself, any other for one of its options. The position of the file read is
// moved, not restored.
uint16_t ddd_LoadRecord(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint16_t kind, uint16_t key,
                        uint16_t optionNumber, DDD_RECORD** out) {
  if (mainFile == nullptr || linked == nullptr || out == nullptr) return DDD_BAD;
  *out = nullptr;
  uint8_t selector = 0;
  const uint16_t rc =
      ddd_LocateRecordOrOption(mainFile, linked, DDD_SELECT_MAIN, kind, key, optionNumber, &selector);
  if (rc != DDD_OK) return rc;
  // Options have kinds of their own: one of kind 3 is read as 13, and one of any other kind as 14.
  const uint16_t readKind = optionNumber == 0 ? kind : (kind == 3 ? 13 : 14);
  return ReadLocated(full, mainFile, linked, readKind, selector, out);
}

uint16_t ddd_GetRecord(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint16_t kind, uint16_t key,
                       uint16_t optionNumber, DDD_RECORD** out) {
  return ddd_LoadRecord(full, mainFile, linked, kind, key, optionNumber, out);
}

// Searches by number where ddd_LoadRecord searches by key. Zero is refused before the lookup.
uint16_t ddd_ReadIndexedRecord(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint16_t kind, uint16_t number,
                               DDD_RECORD** out) {
  if (mainFile == nullptr || linked == nullptr || out == nullptr || number == 0) return DDD_BAD;
  *out = nullptr;
  uint8_t selector = 0;
  const uint16_t rc = ddd_LocateRecord(1, mainFile, linked, DDD_SELECT_MAIN, kind, number, &selector);
  if (rc != DDD_OK) return rc;
  return ReadLocated(full, mainFile, linked, kind, selector, out);
}

uint16_t ddd_ReadHeaderRecord(DDD_FILE* file, DDD_RECORD** out) {
  if (file == nullptr || out == nullptr) return DDD_BAD;
  *out = nullptr;
  uint8_t h[DDD_HEADER_SIZE];
  // The header is read from the start of the file, which moves the position. The copied fields are
  // bytes 0 to 63, 64 to 87, 96 to 159 and 160 to 223, with the format level at 92.
  if (ddd_Seek(file, 0, 0) != DDD_OK || ddd_Read(file, h, DDD_HEADER_SIZE) != DDD_OK) return DDD_BAD;
  DDD_RECORD* r = ddd_AllocRecord(file, 1);
  if (r == nullptr) return DDD_NO_MEMORY;
  std::memcpy(r->firstName, h, 64);
  std::memcpy(r->versionText, h + DDD_OFFSET_VERSION, 24);
  std::memcpy(r->modelName, h + DDD_OFFSET_MODEL_NAME, 64);
  std::memcpy(r->linkedName, h + DDD_OFFSET_LINKED_NAME, 64);
  ddd_ReadBE32(h + DDD_OFFSET_FORMAT_LEVEL, &r->formatLevel);
  // A header whose version text cannot be parsed is rejected as a whole.
  if (ddd_ParseVersionText(r->versionText, &r->major, &r->minor, &r->build) != DDD_OK) {
    ddd_FreeRecord(&r, DDD_OWN_KIND);
    return DDD_BAD;
  }
  *out = r;
  return DDD_OK;
}

// Loads the kind 17 record for the key, copies its two pairs and frees it. Kind 17 resolves no
// extents itself, so the nesting ends there. Both outputs stay untouched on failure.
uint16_t ddd_ResolveExtents(DDD_EXTENT* first, DDD_EXTENT* second, DDD_FILE* mainFile, DDD_FILE* linked,
                            uint16_t key) {
  if (first == nullptr || second == nullptr) return DDD_BAD;
  DDD_RECORD* r = nullptr;
  const uint16_t rc = ddd_LoadRecord(0, mainFile, linked, 17, key, 0, &r);
  if (rc != DDD_OK) return rc;
  *first = r->pairA;
  *second = r->pairB;
  ddd_FreeRecord(&r, DDD_OWN_KIND);
  return DDD_OK;
}

uint16_t ddd_GetOptionTarget(int full, DDD_FILE* mainFile, DDD_FILE* linked, const DDD_RECORD* option,
                             uint16_t* kind, DDD_RECORD** out) {
  if (out == nullptr) return DDD_BAD;
  *out = nullptr;
  if (option == nullptr || (option->kind != 13 && option->kind != 14)) return DDD_BAD;
  // The option number is 0, so the target is read as linkKind itself.
  const uint16_t rc = ddd_LoadRecord(full, mainFile, linked, option->linkKind, option->linkKey.value, 0, out);
  if (rc == DDD_OK && kind != nullptr) *kind = option->linkKind;
  return rc;
}

// Replaces an operand that holds the number of a kind 20 record with the elements of that record.
// Operands of other types, or without data, are left alone and count as success.
uint16_t ddd_ExpandValueArray(DDD_FILE* file, DDD_ELEMENT* element) {
  if (file == nullptr || element == nullptr) return DDD_BAD;
  if (element->operand.type != DDD_TYPE_ARRAY || element->operand.data == nullptr) return DDD_OK;
  if (element->operand.length < 2) return DDD_BAD;
  const auto* p = static_cast<const uint8_t*>(element->operand.data);
  // Taken out before the operand is freed below. Bytes 05 00 ask for array record 5.
  const uint16_t number = static_cast<uint16_t>(p[0] | (p[1] << 8));
  // Arrays are found through the main file's record index, like every
  // other record; the entry may place the body in either file.
  DDD_FILE* mainFile = file->mainFile != nullptr ? file->mainFile : file;
  // Lookup and reading work on copies of the file structures, so the caller's positions do not
  // move. Both copies still share the image, so pointers into it remain valid after they go out of
  // scope.
  DDD_FILE mainCopy = *mainFile;
  DDD_FILE fileCopy = *file;
  DDD_FILE* linked = file->mainFile != nullptr ? &fileCopy : &mainCopy;
  uint8_t selector = 0;
  uint16_t rc = ddd_LocateRecord(1, &mainCopy, linked, DDD_SELECT_MAIN, 20, number, &selector);
  if (rc != DDD_OK) return rc;
  // Without a linked file, linked merely repeats the main one, and a body placed in the other file
  // would be read from the wrong image.
  if (selector != DDD_SELECT_MAIN && file->mainFile == nullptr) return DDD_BAD;
  DDD_RECORD* a = nullptr;
  rc = ddd_ReadKindRecord(0, selector == DDD_SELECT_MAIN ? &mainCopy : linked, &mainCopy, linked, 20, &a);
  if (rc != DDD_OK) return rc;
  ddd_FreeValue(element);
  element->operand.type = a->type;
  element->operand.length = a->stride;
  element->operandCount = a->count;
  if ((a->type == DDD_TYPE_FLAG || a->type == DDD_TYPE_U32) && a->count > 0) {
    // The loop reads four bytes per number and one per flag; a smaller stride would run into the
    // next element or past the array.
    if (a->stride < (a->type == DDD_TYPE_U32 ? 4 : 1)) {
      ddd_FreeRecord(&a, DDD_OWN_KIND);
      return DDD_BAD;
    }
    auto* values = static_cast<uint32_t*>(GlobalAlloc(GMEM_FIXED, 4u * a->count));
    if (values == nullptr) {
      ddd_FreeRecord(&a, DDD_OWN_KIND);
      return DDD_NO_MEMORY;
    }
    for (uint16_t i = 0; i < a->count; ++i) {
      // The stride may exceed the value it holds: with a stride of 6, element 2 starts at byte 12
      // and the spare bytes are ignored.
      const uint8_t* e = a->array + uint32_t{i} * a->stride;
      values[i] = a->type == DDD_TYPE_FLAG ? (e[0] != 0 ? 1u : 0u)
                                           : e[0] | (e[1] << 8) | (e[2] << 16) | (uint32_t{e[3]} << 24);
    }
    element->operand.data = values;
    // The values are now packed as 32-bit numbers, so the stored stride no longer applies.
    element->operand.length = 4;
    element->operand.owned = true;
  } else {
    // Other types stay in the image with their stride as length. Freeing the record below does not
    // affect them, because it does not own the array.
    element->operand.data = const_cast<uint8_t*>(a->array);
    element->operand.owned = false;
  }
  ddd_FreeRecord(&a, DDD_OWN_KIND);
  return DDD_OK;
}
