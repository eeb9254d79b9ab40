// The item definitions, their handlers and the typed-value helpers.
#include "settings/model/DMD_ItemDefs.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/resmod/ResModule.h"
#include "platform/store/Printers.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Paper.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/store/VST_Store.h"
#include "settings/store/USR_Stamp.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// ---- small helpers ----------------------------------------------------------

size_t ItemTextLength(const char16_t* t) {
  size_t n = 0;
  while (t[n] != 0) ++n;
  return n;
}

// A zeroed block of bytes holding at most maxChars characters of text (and
// always its terminator within the block).
char16_t* NewTextBlock(uint32_t bytes, const char16_t* text, size_t maxChars) {
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, bytes));
  if (out == nullptr) return nullptr;
  if (text != nullptr) {
    // One character is held back for the terminator, which the zeroed block supplies: 30 bytes
    // hold up to 14 characters, 64 bytes up to 31. A block under 2 bytes takes no text.
    const size_t room = bytes / 2 > 0 ? bytes / 2 - 1 : 0;
    size_t n = 0;
    while (n < maxChars && n < room && text[n] != 0) ++n;
    std::memcpy(out, text, n * 2);
  }
  return out;
}

uint32_t ItemReadU32(const void* p) {
  uint32_t v = 0;
  // Copying bytes avoids an aligned read through a pointer of unknown type. Four bytes are read
  // whatever the value's type, so the buffer behind p must have that many.
  std::memcpy(&v, p, 4);
  return v;
}

// The size the store step gives a value of this type.
uint32_t StoredSize(uint16_t type, uintptr_t value, int32_t length) {
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG: return 4;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: return 2;
    case DMA_TYPE_BYTE: return 1;
    case DMA_TYPE_LOGFONT: return kLogFontSize;
    case DMA_TYPE_STRING:
      // An explicit length is taken as bytes. With -1 the text is measured and its terminator
      // counted: 4 characters give 4 * 2 + 2 = 10, a null text 0.
      if (length != -1) return static_cast<uint32_t>(length);
      return value != 0 ? static_cast<uint32_t>(ItemTextLength(reinterpret_cast<const char16_t*>(value)) * 2 + 2) : 0;
    default: return static_cast<uint32_t>(length);
  }
}

// Fills the answer part of the call and returns 1, so a handler can end with it. A text or font
// address passes its block to the call; dmd_FreeDefaultValue frees it later.
int32_t StoreDefault(DMD_ITEM_CALL* call, uint16_t type, uintptr_t value, int32_t length) {
  call->type = type;
  call->value = value;
  call->size = StoredSize(type, value, length);
  return 1;
}

// The stored size is the full block, not the text's length: a device name of 5 characters still
// reports 64 bytes. A failed allocation answers 0 instead of storing a null text.
int32_t StoreText(DMD_ITEM_CALL* call, uint32_t bytes, const char16_t* text, size_t maxChars) {
  char16_t* block = NewTextBlock(bytes, text, maxChars);
  if (block == nullptr) return 0;
  return StoreDefault(call, DMA_TYPE_STRING, reinterpret_cast<uintptr_t>(block), static_cast<int32_t>(bytes));
}

// ---- handlers -------------------------------------------------------------

constexpr uint16_t kSpecVersion = 0x0401;
constexpr uint16_t kPrivateVersion = 0x1003;
// The driver part of the short form, and the largest one a printer's
// device mode may carry (5576 bytes in all, more than the full form).
constexpr uint32_t kShortDriverExtra = kDevmodeShortSize - kDevmodePublicSize;
constexpr uint32_t kLargeDriverExtra = 5356;
constexpr DDMID kPaperFeature = 8;
constexpr uint32_t kUserPaperValue = 9;
constexpr DDMID kFirstUserWidth = 5889, kLastUserWidth = 5908;
// What a handler answers for a default the model does not have.
constexpr int32_t kHandlerNoDefault = 2;
constexpr DDMID kFirstUserName = 5929, kLastUserName = 5948;
constexpr uint32_t kDeviceNameBytes = 64;
constexpr size_t kDeviceNameChars = 31;
constexpr uint32_t kUserNameBytes = 30;
constexpr UINT kNoStampString = 426;
constexpr DDMID kFormDbItem = 5201;

// Keeps the low 16 bits and reads them as signed, so 0xFFFF becomes -1 and fails the lower bounds
// of the range checks.
int16_t AsShort(const void* p) { return static_cast<int16_t>(static_cast<uint16_t>(ItemReadU32(p))); }

// Shared entry test of the checking handlers: it passes for the validate and range reasons with a
// call that carries a value. A handler that gets 0 from it answers 0 itself.
int32_t CheckedCall(uint16_t reason, void* call, const void** value) {
  if (call == nullptr || (reason != kDmdReasonValidate && reason != kDmdReasonRange)) return 0;
  *value = static_cast<DMD_CHECK_CALL*>(call)->value;
  return *value != nullptr;
}

// The model's options of the feature decide (reason 2 without a check of
// the handler's own).
int32_t ModelAccepts(DDD_MODEL* model, DDMID id, const DDD_SOUGHT& value) {
  return ddd_HasRecordForValue(model, id, &value);
}

// A setting's number as the model compares it with its options.
int32_t ModelAcceptsNumber(DDD_MODEL* model, DDMID id, const void* value) {
  // n is a local whose address goes into the sought value, so that value is good for this call
  // alone.
  const uint32_t n = ItemReadU32(value);
  return ModelAccepts(model, id, ddd_SoughtNumber(&n));
}

// Handlers whose only work is a fixed-range check for reasons 2 and 16.
template <uint32_t Lo, uint32_t Hi>
int32_t RangeHandler(DDD_MODEL*, uint16_t reason, DDMID, void* call) {
  const void* v = nullptr;
  if (CheckedCall(reason, call, &v) == 0) return 0;
  // The bounds are compared as signed numbers, so a negative setting is refused instead of
  // wrapping to a large one.
  const int32_t n = AsShort(v);
  return n >= static_cast<int32_t>(Lo) && n <= static_cast<int32_t>(Hi) ? 1 : 0;
}

int32_t PositiveHandler(DDD_MODEL*, uint16_t reason, DDMID, void* call) {
  const void* v = nullptr;
  if (CheckedCall(reason, call, &v) == 0) return 0;
  return AsShort(v) > 0 ? 1 : 0;
}

// The value is not looked at. With the empty mask of kDescAcceptAll, dmd_CallItemHandler sends
// validation to the model's options, so through that path this answers range requests.
int32_t AcceptAllHandler(DDD_MODEL*, uint16_t reason, DDMID, void*) {
  return reason == kDmdReasonValidate || reason == kDmdReasonRange ? 1 : 0;
}

// Fixed numbers with an equality check (2, 258, 8203) or a set (4, 5).
int32_t VersionHandler(DDD_MODEL*, uint16_t reason, DDMID id, void* call) {
  // valid[0] doubles as the default. Items with one accepted number repeat it in the three slots,
  // so a single comparison serves them and the sets of items 4 and 5.
  uint32_t valid[3] = {kPrivateVersion, kPrivateVersion, kPrivateVersion};
  switch (id) {
    case 2: valid[0] = valid[1] = valid[2] = kSpecVersion; break;
    case 4: valid[0] = kDevmodePublicSize; valid[1] = kDevmodeShortSize; valid[2] = 212; break;
    case 5: valid[0] = valid[2] = kShortDriverExtra; valid[1] = kLargeDriverExtra; break;
    default: break;
  }
  if (reason == kDmdReasonDefault)
    return StoreDefault(static_cast<DMD_ITEM_CALL*>(call), DMA_TYPE_USHORT, valid[0], -1);
  if (reason != kDmdReasonValidate || call == nullptr) return 0;
  const void* v = static_cast<DMD_CHECK_CALL*>(call)->value;
  if (v == nullptr) return 0;
  // The setting is 16 bits wide, so the upper half of the four bytes read is masked off.
  const uint32_t n = ItemReadU32(v) & 0xFFFF;
  return n == valid[0] || n == valid[1] || n == valid[2] ? 1 : 0;
}

int32_t DeviceNameHandler(DDD_MODEL*, uint16_t reason, DDMID, void* call) {
  if (reason != kDmdReasonDefault) return 0;
  auto* c = static_cast<DMD_ITEM_CALL*>(call);
  // deviceName may be null, as when dmd_GetItemDefault asks; the result is then a zeroed block of
  // the same 64 bytes.
  return StoreText(c, kDeviceNameBytes, c->deviceName, kDeviceNameChars);
}

int32_t FieldsHandler(DDD_MODEL* model, uint16_t reason, DDMID, void* call) {
  if (reason != kDmdReasonDefault) return 0;
  uint32_t mask = 0;
  // Selector 1 keeps the rows of kFieldRows whose mask has bit 1, so the default follows the
  // system's version class and the model's colour management.
  if (dmd_GetFieldsMask(model, &mask, 1) == 0) return 0;
  return StoreDefault(static_cast<DMD_ITEM_CALL*>(call), DMA_TYPE_ULONG, mask, -1);
}

// Serves the list reasons for the paper item. Where the model has a form list, count and entries
// come from the value store; otherwise they come from the options of the model's feature. Header
// and entries must use the same source, since the header's count bounds the index sent later.
int32_t PaperHandler(DDD_MODEL* model, uint16_t reason, DDMID id, void* call) {
  auto* c = static_cast<DMD_LIST_CALL*>(call);
  if (c == nullptr || (reason != kDmdReasonListHeader && reason != kDmdReasonListEntry)) return 0;
  const bool formList = ddd_HasFormList(model) != 0;
  if (reason == kDmdReasonListHeader) {
    uint16_t flags = 0, error = 0;
    uint32_t count = 0;
    const char16_t* title = nullptr;
    DDD_RECORD* feature = nullptr;
    if (ddd_GetFeature(model, id, &flags, &count, &title, &feature, &error) == 0) return 0;
    c->title = title != nullptr ? NewTextBlock(static_cast<uint32_t>(ItemTextLength(title) * 2 + 2), title,
                                               ItemTextLength(title))
                                : nullptr;
    // title was obtained together with feature, so it is copied before the record is released.
    ddd_ReleaseRecord(feature);
    if (title != nullptr && c->title == nullptr) return 0;
    if (formList) {
      uint16_t listed = 0;
      if (vst_CountEntries(model, &listed, kVstCountBoth) != VST_OK) return 0;
      count = listed;
    }
    c->kind = 0;
    c->count = count;
    return 1;
  }
  if (formList) {
    const char16_t* name = nullptr;
    uint16_t code = 0;
    // Store positions are 16 bits; a larger index would wrap to another entry in the cast below.
    if (c->index > UINT16_MAX) return 0;
    const auto position = static_cast<uint16_t>(c->index);
    if (vst_GetEntryByPosition(model, position, kVstWhatName, &name) != VST_OK || name == nullptr ||
        vst_GetEntryByPosition(model, position, kVstWhatCode, &code) != VST_OK)
      return 0;
    c->name = NewTextBlock(static_cast<uint32_t>(ItemTextLength(name) * 2 + 2), name, ItemTextLength(name));
    c->value = code;
    c->type = DMA_TYPE_SHORT;
    return c->name != nullptr;
  }
  DDD_OPTION_RECORD* option = nullptr;
  uint16_t error = 0;
  // The list counts from 0, the model's options from 1: index 0 reads option 1.
  if (ddd_GetOptionRecord(model, id, static_cast<uint16_t>(c->index + 1), &option, &error) == 0) return 0;
  int32_t ok = 0;
  if (option->name != nullptr && option->value != nullptr) {
    c->name = NewTextBlock(static_cast<uint32_t>(ItemTextLength(option->name) * 2 + 2), option->name,
                           ItemTextLength(option->name));
    uint32_t v = 0;
    // A value block may be shorter than four bytes. Its own size limits the copy, and v starts at
    // 0, so a 2-byte value is zero-extended.
    std::memcpy(&v, option->value, GlobalSize(option->value) < 4 ? GlobalSize(option->value) : 4);
    c->value = v;
    c->type = option->type;
    ok = c->name != nullptr;
  }
  ddd_FreeOptionRecord(&option);
  return ok;
}

// A model without papers to choose has no paper to take a default size or
// name from: that is no default, not a failure of the defaults.
int32_t NoPaperAnswer(DDD_MODEL* model) {
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* feature = nullptr;
  // Called after a default could not be found, it asks for the paper feature again to learn why.
  // If the feature exists, the earlier failure was a real one and the answer is 0; if it is
  // absent, kHandlerNoDefault makes dmd_ResolveDefaultSized report status 2.
  if (ddd_GetFeature(model, kPaperFeature, &flags, &options, &name, &feature, &error) != 0) {
    ddd_ReleaseRecord(feature);
    return 0;
  }
  return error == DDD_ERR_NOT_FOUND ? kHandlerNoDefault : 0;
}

int32_t PaperExtentHandler(DDD_MODEL* model, uint16_t reason, DDMID id, void* call) {
  if (reason != kDmdReasonDefault) return 0;
  uint16_t width = 0, length = 0, error = 0;
  if (ddd_GetDefaultPaperExtents(model, kPaperFeature, &width, &length, &error) == 0) return NoPaperAnswer(model);
  // Items 9 and 10 share the lookup: 9 takes the second extent of the default paper, 10 the first.
  return StoreDefault(static_cast<DMD_ITEM_CALL*>(call), DMA_TYPE_SHORT, id == 9 ? length : width, -1);
}

// The model's section 4 value is the largest number of copies. Validation checks against it, while
// the range reason just asks for a positive number.
int32_t CopiesHandler(DDD_MODEL* model, uint16_t reason, DDMID, void* call) {
  const uint32_t most = model != nullptr ? ddd_GetSection4Value(model->mainDataFile) : 0;
  switch (reason) {
    case kDmdReasonDefault: return StoreDefault(static_cast<DMD_ITEM_CALL*>(call), DMA_TYPE_SHORT, 1, -1);
    case kDmdReasonValidate: {
      const void* v = call != nullptr ? static_cast<DMD_CHECK_CALL*>(call)->value : nullptr;
      if (v == nullptr) return 0;
      const int32_t n = AsShort(v);
      // Without a model most is 0, so no number passes. The test for n >= 1 comes first, which
      // keeps a negative n from turning into a large unsigned one.
      return n >= 1 && static_cast<uint32_t>(n) <= most ? 1 : 0;
    }
    case kDmdReasonListHeader: {
      auto* c = static_cast<DMD_LIST_CALL*>(call);
      if (c == nullptr) return 0;
      c->kind = 4;
      c->count = 3;
      return 1;
    }
    case kDmdReasonListEntry: {
      // The three numbers of a spin list: smallest, largest and step.
      auto* c = static_cast<DMD_LIST_CALL*>(call);
      if (c == nullptr || c->index >= 3) return 0;
      const uint32_t values[3] = {1, most, 1};
      // Twelve characters hold the longest 32-bit number, 11 with its sign, and the terminator.
      char16_t text[12] = {};
      if (sys_FormatTextArgs(text, 12, u"%d", static_cast<int>(values[c->index])) <= 0) return 0;
      c->name = NewTextBlock(sizeof text, text, 11);
      c->value = values[c->index];
      c->type = DMA_TYPE_SHORT;
      return c->name != nullptr;
    }
    case kDmdReasonRange: {
      const void* v = call != nullptr ? static_cast<DMD_CHECK_CALL*>(call)->value : nullptr;
      return v != nullptr && AsShort(v) > 0 ? 1 : 0;
    }
    default: return 0;
  }
}

// dmDefaultSource and dmCollate: a value store that maps the entry makes
// any value acceptable.
int32_t StoreMappedHandler(DDD_MODEL* model, uint16_t reason, DDMID id, void* call) {
  const void* v = nullptr;
  if (CheckedCall(reason, call, &v) == 0) return 0;
  auto* c = static_cast<DMD_CHECK_CALL*>(call);
  const int entry = id == 13 ? 3 : 1;
  uint32_t merge = 0;
  // The shortcut needs three things together: a store section in the model, item 5201 switched on,
  // and a non-zero merge value for the entry. Item 13 asks for entry 3, item 18 for entry 1.
  if (model != nullptr && vst_HasStoreSection(model->valueStore) == 1 &&
      dma_GetValueAsInt(c->devmode, c->settings, kFormDbItem, DMA_TYPE_FLAG) != 0 &&
      vst_GetMergeValue(model->valueStore, entry, &merge) == 1 && merge != 0)
    return 1;
  const int32_t n = AsShort(v);
  // For item 13 validation asks the model's options, but the range reason takes any positive
  // number. Item 18 falls through to the test for 0 or 1.
  if (id == 13) return reason == kDmdReasonValidate ? ModelAcceptsNumber(model, id, v) : (n > 0 ? 1 : 0);
  return n == 0 || n == 1 ? 1 : 0;
}

int32_t ColorHandler(DDD_MODEL* model, uint16_t reason, DDMID, void* call) {
  // The id passed here has no effect, as RangeHandler ignores it; the answer is whether the number
  // is 1 or 2.
  if (reason != kDmdReasonDefault) return RangeHandler<1, 2>(model, reason, 15, call);
  auto* c = static_cast<DMD_ITEM_CALL*>(call);
  // The default is derived from the defaults of items 270 and 345: 1 if both resolve to 1,
  // otherwise 2. With 270 at 1 and 345 without a default, the result is 2.
  uint32_t both = 1;
  for (DDMID item : {DDMID{270}, DDMID{345}}) {
    uintptr_t value = 0;
    uint16_t type = 0, status = 0;
    // A setting without a default is not "on".
    if (dmd_ResolveDefault(model, c->settings, c->deviceName, dmd_FindItemDef(item), &value, &type, &status) == 0) {
      both = 0;
      continue;
    }
    if (value != 1) both = 0;
    // Each resolved value is released with the type it came with, since a text or font would own
    // memory.
    dmd_FreeItemValue(item, value, type);
  }
  return StoreDefault(c, DMA_TYPE_SHORT, both != 0 ? 1 : 2, -1);
}

int32_t IcmHandler(DDD_MODEL*, uint16_t reason, DDMID id, void* call) {
  if (reason == kDmdReasonDefault) {
    // The default reason is for item 22, which gets 1. Item 23 uses a mask without that reason, so
    // its default is taken from the model.
    if (id != 22) return 0;
    return StoreDefault(static_cast<DMD_ITEM_CALL*>(call), DMA_TYPE_ULONG, 1, -1);
  }
  const void* v = nullptr;
  if (CheckedCall(reason, call, &v) == 0) return 0;
  uint16_t versionClass = 0;
  // On version classes 257 and 513 a present value passes whatever it is; elsewhere it must lie
  // between 1 and 4.
  if (sys_GetOSVersionClass(&versionClass) == 1 && (versionClass == 257 || versionClass == 513)) return 1;
  const uint32_t n = ItemReadU32(v);
  return n >= 1 && n <= 4 ? 1 : 0;
}

int32_t ModelNameHandler(DDD_MODEL* model, uint16_t reason, DDMID, void* call) {
  uint16_t error = 0;
  char16_t* name = ddd_GetModelName(model, &error);
  if (name == nullptr) return 0;
  int32_t result = 0;
  if (reason == kDmdReasonDefault) {
    // The name block becomes the default's value and is not freed here. The other reasons just
    // compare with it and free it below.
    return StoreDefault(static_cast<DMD_ITEM_CALL*>(call), DMA_TYPE_STRING, reinterpret_cast<uintptr_t>(name), -1);
  }
  if (reason == kDmdReasonValidate && call != nullptr) {
    const char16_t* text = nullptr;
    const void* v = static_cast<DMD_CHECK_CALL*>(call)->value;
    // For a text the call's value points at a variable holding the text's address, so the address
    // is read out first.
    if (v != nullptr) std::memcpy(&text, v, sizeof text);
    result = text != nullptr && ddd_CompareValues(DMA_TYPE_STRING, text, name) == 0 ? 1 : 0;
  }
  GlobalFree(name);
  return result;
}

// Texts chosen from a list of names: the stamps (298, with "none" first)
// and the fonts (305, 358).
int32_t NameListHandler(DDD_MODEL*, uint16_t reason, DDMID id, void* call) {
  if (reason == kDmdReasonDefault) {
    auto* c = static_cast<DMD_ITEM_CALL*>(call);
    if (id == 298) return StoreText(c, 66, nullptr, 0);
    if (id == 305) return StoreText(c, 64, nullptr, 0);
    LOGFONTW font{};
    usr_GetDefaultStampFont(&font);
    if (id == 358) return StoreText(c, 64, font.lfFaceName, 31);
    // Item 357 wants the whole font, so it gets a block of its own that dmd_FreeDefaultValue can
    // free; item 358 takes just the face name of the same font.
    auto* block = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
    if (block == nullptr) return 0;
    *block = font;
    return StoreDefault(c, DMA_TYPE_LOGFONT, reinterpret_cast<uintptr_t>(block), -1);
  }
  // Only the list requests carry a list call.  The names are the user's
  // own texts: any the value holds is one the item takes.
  if (reason == kDmdReasonValidate) return 1;
  if (reason != kDmdReasonListHeader && reason != kDmdReasonListEntry) return 0;
  auto* c = static_cast<DMD_LIST_CALL*>(call);
  if (c == nullptr || id == 357) return 0;
  const uint32_t names = c->names != nullptr ? c->names->count : 0;
  // Item 298 puts an extra entry in front of the names. With 3 names its count is 4, index 0 is
  // the extra entry, and index 1 reads names[0].
  const uint32_t first = id == 298 ? 1 : 0;
  if (reason == kDmdReasonListHeader) {
    c->kind = 2;
    c->count = names + first;
    return 1;
  }
  // This also guards the access to c->names below: with no name list, names is 0, so an index at
  // or past first is refused before the list is touched.
  if (reason != kDmdReasonListEntry || c->index >= names + first) return 0;
  char16_t none[64] = {};
  const char16_t* text = nullptr;
  if (c->index < first) {
    // The text comes from the caller's module when there is one, otherwise through sys_LoadString.
    const int loaded = c->module != nullptr ? LoadStringW(c->module, kNoStampString, none, 64)
                                            : sys_LoadString(kNoStampString, none, 64);
    if (loaded == 0) return 0;
    text = none;
  } else {
    text = c->names->names[c->index - first];
    if (text == nullptr) return 0;
  }
  // The settings hold names, so each entry's value is its name as the
  // setting holds it; the stamps' "none" entry stands for the empty name.
  const char16_t* value = c->index < first ? u"" : text;
  const size_t chars = ItemTextLength(value);
  char16_t* held = NewTextBlock(static_cast<uint32_t>(chars * 2 + 2), value, chars);
  c->name = NewTextBlock(static_cast<uint32_t>(ItemTextLength(text) * 2 + 2), text, ItemTextLength(text));
  // An entry needs both blocks. If either allocation fails both are freed and the name is reset,
  // so the caller is not left with a dangling pointer.
  if (held == nullptr || c->name == nullptr) {
    GlobalFree(held);
    GlobalFree(c->name);
    c->name = nullptr;
    return 0;
  }
  c->value = reinterpret_cast<uintptr_t>(held);
  c->type = DMA_TYPE_STRING;
  return 1;
}

int32_t UserPaperHandler(DDD_MODEL* model, uint16_t reason, DDMID id, void* call) {
  if (reason != kDmdReasonDefault) return 0;
  auto* c = static_cast<DMD_ITEM_CALL*>(call);
  // The ids form three runs of 20: widths 5889 to 5908, lengths 5909 to 5928, names 5929 to 5948.
  // Item 5931 is therefore name number 2, counted from 0.
  if (id >= kFirstUserName && id <= kLastUserName) {
    char16_t name[kUserNameBytes / 2] = {};
    if (sys_MakeCustomName(id - kFirstUserName, name, kUserNameBytes / 2) == 0) return 0;
    return StoreText(c, kUserNameBytes, name, kUserNameBytes / 2 - 1);
  }
  uint16_t width = 0, length = 0, pw = 0, pl = 0, error = 0;
  const uint32_t value = kUserPaperValue;
  // The 40 extents share one default: the size of the paper behind option value 9, whichever user
  // paper is asked for.
  const DDD_SOUGHT sought = ddd_SoughtNumber(&value);
  if (ddd_GetPaperExtentsForValue(model, kPaperFeature, &sought, &width, &length, &pw, &pl, &error) == 0)
    return NoPaperAnswer(model);
  return StoreDefault(c, DMA_TYPE_USHORT, id <= kLastUserWidth ? width : length, -1);
}

// ---- descriptors ----------------------------------------------------------

constexpr uint32_t kMaskAll = 0xFFFF, kMaskCheck = 0x12, kMaskRange = 0x10, kMaskList = 0x0C, kMaskNone = 0;

constexpr DMD_STATIC_DEFAULT kStatic5238{kDmdStaticValue, DMA_TYPE_USHORT, -1, {0x5238}, nullptr};
constexpr DMD_STATIC_DEFAULT kStatic1538{kDmdStaticValue, DMA_TYPE_USHORT, -1, {0x1538}, nullptr};
constexpr DMD_STATIC_DEFAULT kStaticByte0{kDmdStaticValue, DMA_TYPE_BYTE, -1, {0}, nullptr};

constexpr DMD_ITEM_DESC kDescDeviceName{nullptr, DeviceNameHandler, kMaskAll};
constexpr DMD_ITEM_DESC kDescVersion{nullptr, VersionHandler, kMaskAll};
constexpr DMD_ITEM_DESC kDesc5238{&kStatic5238, nullptr, kMaskAll};
constexpr DMD_ITEM_DESC kDesc1538{&kStatic1538, nullptr, kMaskAll};
constexpr DMD_ITEM_DESC kDescFields{nullptr, FieldsHandler, kMaskAll};
constexpr DMD_ITEM_DESC kDescOrientation{nullptr, RangeHandler<1, 2>, kMaskCheck};
constexpr DMD_ITEM_DESC kDescPaper{nullptr, PaperHandler, kMaskList};
constexpr DMD_ITEM_DESC kDescPaperExtent{nullptr, PaperExtentHandler, kMaskAll};
constexpr DMD_ITEM_DESC kDescScale{nullptr, PositiveHandler, kMaskCheck};
constexpr DMD_ITEM_DESC kDescCopies{nullptr, CopiesHandler, kMaskAll};
constexpr DMD_ITEM_DESC kDescStoreMapped{nullptr, StoreMappedHandler, kMaskCheck};
constexpr DMD_ITEM_DESC kDescColor{nullptr, ColorHandler, kMaskAll};
// With just the range bit set, validation and the default of this item come from the model's
// options.
constexpr DMD_ITEM_DESC kDescDuplex{nullptr, RangeHandler<1, 3>, kMaskRange};
constexpr DMD_ITEM_DESC kDescTTOption{nullptr, RangeHandler<1, 4>, kMaskCheck};
constexpr DMD_ITEM_DESC kDescIcmMethod{nullptr, IcmHandler, kMaskAll};
constexpr DMD_ITEM_DESC kDescIcmIntent{nullptr, IcmHandler, kMaskCheck};
constexpr DMD_ITEM_DESC kDescAcceptAll{nullptr, AcceptAllHandler, kMaskNone};
constexpr DMD_ITEM_DESC kDescModelName{nullptr, ModelNameHandler, kMaskAll};
constexpr DMD_ITEM_DESC kDescNameList{nullptr, NameListHandler, kMaskAll};
constexpr DMD_ITEM_DESC kDescByte0{&kStaticByte0, nullptr, kMaskNone};
constexpr DMD_ITEM_DESC kDescUserPaper{nullptr, UserPaperHandler, kMaskAll};

// Runs at compile time while the tables below are built. Null means the item has no rules of its
// own, so the model answers for it.
constexpr const DMD_ITEM_DESC* DescriptorOf(uint32_t id) {
  switch (id) {
    case 1: return &kDescDeviceName;
    case 2: case 4: case 5: case 258: case 8203: return &kDescVersion;
    case 3: case 257: case 1793: case 8204: return &kDesc5238;
    case 8202: return &kDesc1538;
    case 6: return &kDescFields;
    case 7: return &kDescOrientation;
    case 8: return &kDescPaper;
    case 9: case 10: return &kDescPaperExtent;
    case 11: return &kDescScale;
    case 12: return &kDescCopies;
    case 13: case 18: return &kDescStoreMapped;
    case 15: return &kDescColor;
    case 16: return &kDescDuplex;
    case 17: return &kDescTTOption;
    case 22: return &kDescIcmMethod;
    case 23: return &kDescIcmIntent;
    case 24: case 25: return &kDescAcceptAll;
    case 259: return &kDescModelName;
    case 298: case 305: case 357: case 358: return &kDescNameList;
    case 439: case 463: return &kDescByte0;
    default: break;
  }
  // One test covers the widths, lengths and names of the user papers, since the three runs follow
  // each other without a gap.
  if (id >= kFirstUserWidth && id <= kLastUserName) return &kDescUserPaper;
  return nullptr;
}

// dmFormName's default is the name of the model's default paper.
int32_t FormNameHandler(DDD_MODEL* model, uint16_t reason, DDMID, void* call) {
  if (reason != kDmdReasonDefault) return 0;
  uint16_t error = 0;
  char16_t* name = ddd_GetDefaultLinkedName(model, kPaperFeature, &error);
  if (name == nullptr) return NoPaperAnswer(model);
  // The default needs a block of fixed size, so the name is cut to 31 characters and copied into
  // 64 bytes; the original is then freed on both outcomes.
  const int32_t ok = StoreText(static_cast<DMD_ITEM_CALL*>(call), kDeviceNameBytes, name, kDeviceNameChars);
  GlobalFree(name);
  return ok;
}
constexpr DMD_ITEM_DESC kDescFormName{nullptr, FormNameHandler, kMaskAll};

// Adds item 19 to the items of DescriptorOf.
constexpr const DMD_ITEM_DESC* DescriptorFor(uint32_t id) { return id == 19 ? &kDescFormName : DescriptorOf(id); }

// ---- the definition tables ----------------------------------------------------

struct DefSpan {
  // Both ends belong to the span.
  uint16_t first, last;
};

template <size_t M>
constexpr size_t SpanCount(const DefSpan (&spans)[M]) {
  size_t n = 0;
  // Both ends count, hence the + 1: {257, 288} and {291, 303} give 32 + 13 = 45.
  for (const DefSpan& s : spans) n += s.last - s.first + 1u;
  return n;
}

template <size_t N, size_t M>
constexpr std::array<DMD_ITEM_DEF, N> ExpandDefs(const DefSpan (&spans)[M]) {
  // N must be the SpanCount of the same spans. A smaller one would index past the array, which
  // stops compilation because this is evaluated as a constant; a larger one would leave zeroed
  // rows at the end.
  std::array<DMD_ITEM_DEF, N> out{};
  size_t k = 0;
  for (const DefSpan& s : spans)
    for (uint32_t id = s.first; id <= s.last; ++id) out[k++] = DMD_ITEM_DEF{static_cast<DDMID>(id), DescriptorFor(id)};
  return out;
}

#define DMD_DEFS(spans) ExpandDefs<SpanCount(spans)>(spans)

// Ids between the spans, such as 289 and 290 here, have no definition and dmd_FindItemDef returns
// null for them.
constexpr DefSpan kDefs5[] = {{257, 288}, {291, 303}};
constexpr DefSpan kDefs6[] = {{305, 308}, {311, 311}, {320, 328}, {330, 336}, {338, 346}, {348, 351}};
constexpr DefSpan kDefs7[] = {{352, 361}, {373, 377}, {379, 399}};
constexpr DefSpan kDefs8[] = {{400, 414}, {435, 441}, {443, 447}};
constexpr DefSpan kDefs9[] = {{448, 471}};
constexpr DefSpan kDefs10[] = {{1281, 1294}, {1296, 1376}};
constexpr DefSpan kDefs11[] = {{1793, 1868}, {1882, 1887}};
constexpr DefSpan kDefs0[] = {{4097, 4160}, {4353, 4368}};
constexpr DefSpan kDefs1[] = {{4609, 4640}};
constexpr DefSpan kDefs2[] = {{5121, 5121}, {5123, 5123}, {5126, 5127}, {5129, 5132}, {5134, 5138},
                           {5141, 5150}, {5152, 5153}, {5155, 5157}, {5159, 5207}};
constexpr DefSpan kDefs3[] = {{5889, 5948}, {6145, 6189}, {6220, 6264}, {6295, 6324}, {6401, 6420}, {8201, 8214}};
constexpr DefSpan kDefs4[] = {{1, 19}, {22, 25}};

constexpr auto kItemDefs5 = DMD_DEFS(kDefs5);
constexpr auto kItemDefs6 = DMD_DEFS(kDefs6);
constexpr auto kItemDefs7 = DMD_DEFS(kDefs7);
constexpr auto kItemDefs8 = DMD_DEFS(kDefs8);
constexpr auto kItemDefs9 = DMD_DEFS(kDefs9);
constexpr auto kItemDefs10 = DMD_DEFS(kDefs10);
constexpr auto kItemDefs11 = DMD_DEFS(kDefs11);
constexpr auto kItemDefs0 = DMD_DEFS(kDefs0);
constexpr auto kItemDefs1 = DMD_DEFS(kDefs1);
constexpr auto kItemDefs2 = DMD_DEFS(kDefs2);
constexpr auto kItemDefs3 = DMD_DEFS(kDefs3);
constexpr auto kItemDefs4 = DMD_DEFS(kDefs4);
#undef DMD_DEFS

// Ties a key to its definition table and to the kind of block its items are stored in. The table
// pointers lead to constants that last as long as the program.
struct DefGroup {
  uint32_t key;
  const DMD_ITEM_DEF* defs;
  uint16_t count;
  uint16_t blockKind;
};

template <size_t N>
constexpr DefGroup MakeGroup(uint32_t key, const std::array<DMD_ITEM_DEF, N>& defs, uint16_t kind) {
  return DefGroup{key, defs.data(), static_cast<uint16_t>(N), kind};
}

// Lookups go by key, so the order of the rows is free, except that a row with key kDmdGroupCount
// ends the search.
constexpr DefGroup kGroups[] = {
    MakeGroup(5, kItemDefs5, kDmdBlockDevmode),   MakeGroup(6, kItemDefs6, kDmdBlockDevmode),
    MakeGroup(7, kItemDefs7, kDmdBlockDevmode),   MakeGroup(8, kItemDefs8, kDmdBlockDevmode),
    MakeGroup(9, kItemDefs9, kDmdBlockDevmode),   MakeGroup(10, kItemDefs10, kDmdBlockDevmode),
    MakeGroup(11, kItemDefs11, kDmdBlockPartB),   MakeGroup(0, kItemDefs0, kDmdBlockSettings),
    MakeGroup(1, kItemDefs1, kDmdBlockSettings),  MakeGroup(2, kItemDefs2, kDmdBlockSettings),
    MakeGroup(3, kItemDefs3, kDmdBlockSettings),  MakeGroup(4, kItemDefs4, kDmdBlockDevmode),
    DefGroup{12, nullptr, 0, 0},
};
static_assert(sizeof(DMD_STATIC_VALUE) == sizeof(void*), "a static default holds a text's address");

struct KeyRange {
  uint32_t key;
  uint16_t first, last;
};
// A coarse first filter: each range covers its group's ids and may include ids without a
// definition. Group 6 starts at 304 here, while its table starts at 305. The ranges do not
// overlap, so an id belongs to one group at most.
constexpr KeyRange kKeyRanges[] = {
    {5, 257, 303},    {6, 304, 351},    {7, 352, 399},    {8, 400, 447},   {9, 448, 471},  {10, 1281, 1376},
    {11, 1793, 1887}, {0, 4097, 4368},  {1, 4609, 4640},  {2, 5121, 5207}, {3, 5633, 8214}, {4, 1, 25},
    {12, 0, 0},
};

// One bit of the fields mask and the item it stands for. The four masks belong to the four version
// classes that dmd_GetFieldsMask knows; a caller's selector picks rows by mask bits, and bit 4
// also ties a row to colour management.
struct FieldRow {
  uint32_t bit;
  DDMID id;
  uint8_t masks[4];
};
// Items 20 and 21 have bits here although the definition tables skip them, so dmd_FieldBitOf knows
// ids that dmd_FindItemDef does not. Item 19 has empty masks in the first two columns.
constexpr FieldRow kFieldRows[] = {
    {0x1, 7, {3, 3, 3, 3}},          {0x2, 8, {3, 3, 3, 3}},         {0x10, 11, {3, 3, 3, 3}},
    {0x100, 12, {3, 3, 3, 3}},       {0x200, 13, {3, 3, 3, 3}},      {0x400, 20, {3, 3, 3, 3}},
    {0x800, 15, {3, 3, 3, 3}},       {0x1000, 16, {3, 3, 3, 3}},     {0x2000, 21, {3, 3, 3, 3}},
    {0x4000, 17, {3, 3, 3, 3}},      {0x8000, 18, {3, 3, 3, 3}},     {0x10000, 19, {0, 0, 3, 3}},
    {0x800000, 22, {7, 7, 7, 7}},    {0x1000000, 23, {7, 7, 7, 7}},  {0x2000000, 24, {7, 7, 7, 7}},
    {0x4000000, 25, {7, 7, 7, 7}},
};

// Decides between the descriptor and the model throughout the functions below; a null definition
// or descriptor counts as not serving.
bool Serves(const DMD_ITEM_DEF* def, uint16_t bit) {
  return def != nullptr && def->desc != nullptr && (def->desc->mask & bit) != 0;
}

// A value zero-extended into a pointer-sized variant (texts: the address).
uintptr_t ReadVariant(uint16_t type, const BYTE* bytes) {
  // Here bytes hold an address for texts and fonts, not the text itself.
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) {
    uintptr_t p = 0;
    std::memcpy(&p, bytes, sizeof p);
    return p;
  }
  return ItemReadU32(bytes);
}

}  // namespace

// ---- lookups ----------------------------------------------------------------

int dmd_LookupGroup(uint32_t key, uint16_t* count, uint16_t* blockKind, const DMD_ITEM_DEF** defs) {
  // Outputs are optional and stay untouched when the key is unknown.
  for (const DefGroup& g : kGroups) {
    if (g.key == kDmdGroupCount) break;
    if (g.key != key) continue;
    if (count != nullptr) *count = g.count;
    if (blockKind != nullptr) *blockKind = g.blockKind;
    if (defs != nullptr) *defs = g.defs;
    return 1;
  }
  return 0;
}

// Narrows the id to a group by range, then scans that group's table. The result points into the
// constant tables, so it needs no release and two lookups of one id give the same pointer.
const DMD_ITEM_DEF* dmd_FindItemDef(DDMID id) {
  for (const KeyRange& r : kKeyRanges) {
    if (r.key == kDmdGroupCount) break;
    if (id < r.first || id > r.last) continue;
    uint16_t count = 0;
    const DMD_ITEM_DEF* defs = nullptr;
    if (dmd_LookupGroup(r.key, &count, nullptr, &defs) == 0) continue;
    for (uint16_t i = 0; i < count; ++i)
      if (defs[i].id == id) return &defs[i];
  }
  return nullptr;
}

int dmd_ItemHasReason(const DMD_ITEM_DEF* def, uint16_t reasonBit) { return Serves(def, reasonBit) ? 1 : 0; }

// ---- defaults ---------------------------------------------------------------

int dmd_ResolveDefaultSized(DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings, const char16_t* deviceName,
                            const DMD_ITEM_DEF* def, uintptr_t* value, uint16_t* type, uint32_t* size,
                            uint16_t* status) {
  uint16_t scratch = 0;
  if (status == nullptr) status = &scratch;
  *status = 1;
  if (def == nullptr || value == nullptr || type == nullptr) return 0;
  // The call carries settings and deviceName to the handler and brings back value, type and size.
  // It is copied to the outputs at the very end, so a failure leaves them unchanged.
  DMD_ITEM_CALL call{settings, deviceName, 0, 0, 0};
  int ok = 0;
  // The default comes from one of three sources: a static value, the handler, or the model's
  // feature when the descriptor does not serve defaults. status ends as 0 for a value, 1 for a
  // failure and 2 for an item that has no default.
  if (Serves(def, kDmdReasonDefault)) {
    const DMD_STATIC_DEFAULT* s = def->desc->staticDefault;
    if (s != nullptr && (s->flags & kDmdStaticValue) != 0) {
      if (s->type == DMA_TYPE_STRING) {
        const size_t chars = s->length > 0 ? static_cast<size_t>(s->length) : 0;
        const uint32_t bytes = static_cast<uint32_t>(chars * 2 + 2);
        // The static text is copied so that it can be freed like a handler's text:
        // dmd_FreeDefaultValue treats the two alike.
        char16_t* text = NewTextBlock(bytes, s->value.text, chars);
        if (text == nullptr) return 0;
        StoreDefault(&call, DMA_TYPE_STRING, reinterpret_cast<uintptr_t>(text), static_cast<int32_t>(bytes));
      } else {
        StoreDefault(&call, s->type, s->value.number, -1);
      }
      ok = 1;
    } else if (def->desc->handler != nullptr) {
      // The handler answers 1 for a stored value and kHandlerNoDefault for none; other answers
      // leave status at 1, a failure.
      const int32_t answer = def->desc->handler(model, kDmdReasonDefault, def->id, &call);
      if (answer == 1) ok = 1;
      else if (answer == kHandlerNoDefault) *status = 2;
    }
  } else {
    void* v = nullptr;
    uint8_t t = 0;
    uint16_t error = 0;
    if (ddd_GetFeatureValueInfo(model, def->id, &v, &t, &error) != 0) {
      call.type = t;
      call.value = reinterpret_cast<uintptr_t>(v);
      call.size = StoredSize(t, call.value, -1);
      ok = 1;
    } else if (error == DDD_ERR_NOT_FOUND) {
      *status = 2;
    }
  }
  if (!ok) {
    // When the model was asked, a failure of whatever kind counts as no default; status 1 is left
    // for items whose descriptor should have answered.
    if (*status != 2 && !Serves(def, kDmdReasonDefault)) *status = 2;
    return 0;
  }
  // The administrator's preset replaces numbers; texts and fonts keep the
  // model's default.
  uintptr_t preset = 0;
  // Texts and fonts are left out because call.value is then a block someone must free; replacing
  // it would lose that block.
  if (model != nullptr && call.type != DMA_TYPE_STRING && call.type != DMA_TYPE_LOGFONT &&
      dmd_GetAttrDefault(def->id, static_cast<const DMD_VALUE_ATTRS*>(model->specialFiles), &preset, call.type) == 1)
    call.value = preset;
  *status = 0;
  *value = call.value;
  *type = call.type;
  if (size != nullptr) *size = call.size;
  return 1;
}

int dmd_ResolveDefault(DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings, const char16_t* deviceName,
                       const DMD_ITEM_DEF* def, uintptr_t* value, uint16_t* type, uint16_t* status) {
  return dmd_ResolveDefaultSized(model, settings, deviceName, def, value, type, nullptr, status);
}

// Returns 1 with a value, 2 for an item without a default and -1 for an unknown id, a null output
// or a failure. No settings or device name are passed on, so handlers have to cope with nulls.
// Release the value with dmd_FreeItemValue.
int dmd_GetItemDefault(DDD_MODEL* model, DDMID id, uint16_t* type, uintptr_t* value, uint32_t* size) {
  const DMD_ITEM_DEF* def = dmd_FindItemDef(id);
  if (def == nullptr || type == nullptr || value == nullptr) return -1;
  uint16_t status = 0;
  if (dmd_ResolveDefaultSized(model, nullptr, nullptr, def, value, type, size, &status) == 1) return 1;
  return status == 2 ? 2 : -1;
}

// The type says whether there is memory to free, and def says who made it: blocks from a static
// value or handler go to GlobalFree, the model's own through ddd_FreeTextValue. Pass the def the
// value was resolved with, or the wrong release is used.
int dmd_FreeDefaultValue(const DMD_ITEM_DEF* def, uintptr_t value, uint16_t type) {
  if (def == nullptr) return 0;
  if (type != DMA_TYPE_STRING && type != DMA_TYPE_LOGFONT) return 1;
  if (Serves(def, kDmdReasonDefault)) {
    GlobalFree(reinterpret_cast<void*>(value));
    return 1;
  }
  // A null address has nothing to release and counts as success.
  return ddd_FreeTextValue(reinterpret_cast<void*>(value), static_cast<uint8_t>(type)) != 0 || value == 0;
}

int dmd_FreeItemValue(DDMID id, uintptr_t value, uint16_t type) {
  return dmd_FreeDefaultValue(dmd_FindItemDef(id), value, type);
}

// ---- checks and writes ------------------------------------------------------

int32_t dmd_CallItemHandler(DDD_MODEL* model, DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                            uint16_t reason) {
  // Zeroed and eight bytes wide: shorter numbers are then extended with zeros for the four-byte
  // reads, and a text's address fits.
  alignas(8) BYTE raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) return 0;
  const DMD_ITEM_DEF* def = dmd_FindItemDef(id);
  if (def == nullptr) return 0;
  // Goes to the model when there is no descriptor, whatever the reason, or when validation is
  // asked and the mask leaves it out. A range request on an item with a descriptor reaches the
  // handler without a look at the mask.
  if (def->desc == nullptr || (reason == kDmdReasonValidate && !Serves(def, kDmdReasonValidate))) {
    if (type == DMA_TYPE_STRING) {
      const auto* text = reinterpret_cast<const char16_t*>(ReadVariant(type, raw));
      return text != nullptr ? ModelAccepts(model, id, ddd_SoughtText(text)) : 0;
    }
    return ModelAcceptsNumber(model, id, raw);
  }
  if (def->desc->handler == nullptr) return 0;
  // The call points at the local buffer, so a handler must not keep the pointer.
  DMD_CHECK_CALL call{raw, devmode, settings};
  return def->desc->handler(model, reason, id, &call);
}

// For a text, value points at a variable that holds the text's address, the form in which
// dma_GetValueEx returns it. A size of -1 has the size worked out from the type: 2 for a short,
// characters * 2 + 2 for a text.
int dmd_SetItemValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, int32_t size, uint16_t type,
                     const void* value) {
  if (value == nullptr) return 0;
  uint32_t bytes = static_cast<uint32_t>(size);
  if (size == -1) {
    uintptr_t v = 0;
    if (type == DMA_TYPE_STRING) std::memcpy(&v, value, sizeof v);
    bytes = StoredSize(type, v, -1);
  }
  return dma_SetValueEx(id, devmode, settings, type, bytes, value) == DMA_OK ? 1 : 0;
}

// Reads one item from the device mode stored with the printer and writes it to devmode. It works
// on a full-size zeroed copy, so a shorter stored form reads as zeros beyond its end.
int dmd_CopyPrinterItem(DRV_DEVMODE* devmode, DDMID id, DRV_PRINTER_SETTINGS* settings, const char16_t* printerName) {
  if (devmode == nullptr || printerName == nullptr) return 0;
  HANDLE printer = 0;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return 0;
  BYTE* info = sys_GetPrinterInfo(printer, 2);
  // The printer information is in a block of its own, so the handle can be closed before it is
  // used.
  ClosePrinter(printer);
  if (info == nullptr) return 0;
  auto* copy = static_cast<DRV_DEVMODE*>(GlobalAlloc(GPTR, sizeof(DRV_DEVMODE)));
  int ok = 0;
  const auto* source = reinterpret_cast<const BYTE*>(reinterpret_cast<const PRINTER_INFO_2W*>(info)->pDevMode);
  // A printer may have no device mode; then nothing is written and 0 is returned.
  if (copy != nullptr && source != nullptr) {
    uint16_t dmSize = 0, dmExtra = 0;
    std::memcpy(&dmSize, source + kDevmodeSizeOffset, 2);
    std::memcpy(&dmExtra, source + kDevmodeExtraOffset, 2);
    // The stored device mode may be larger than the full form (a big
    // driver part): only what fits is taken.
    uint32_t take = static_cast<uint32_t>(dmSize) + dmExtra;
    if (take > sizeof(DRV_DEVMODE)) take = sizeof(DRV_DEVMODE);
    std::memcpy(copy->bytes, source, take);
    alignas(8) BYTE raw[8] = {};
    uint16_t type = 0;
    uint32_t size = 0;
    if (dma_GetValueEx(id, copy, settings, &type, &size, raw) == DMA_OK) {
      const void* value = raw;
      ok = dmd_SetItemValue(id, devmode, settings, static_cast<int32_t>(size), type, value);
    }
  }
  // Freed after the write, since raw may hold an address when the item is a text.
  GlobalFree(copy);
  GlobalFree(info);
  return ok;
}

// ---- dmFields -----------------------------------------------------------------

int dmd_GetFieldsMask(DDD_MODEL* model, uint32_t* mask, uint32_t selector) {
  if (mask == nullptr) return 0;
  uint16_t versionClass = 0;
  if (sys_GetOSVersionClass(&versionClass) != 1) return 0;
  int column = -1;
  switch (versionClass) {
    case 257: column = 0; break;
    case 258: column = 1; break;
    case 513: column = 2; break;
    case 514: column = 3; break;
    default: return 0;
  }
  uint16_t level = 0;
  const int levelTest = sys_CheckOSLevel(&level);
  if (levelTest == -1) return 0;
  const int flag = ddd_GetColorManagementFlag(model);
  // -1 is ruled out separately, because as a non-zero number it would otherwise pass for a set
  // flag.
  const bool colourManaged = flag != 0 && flag != -1 && levelTest != 0;
  uint32_t out = 0;
  for (const FieldRow& row : kFieldRows) {
    const uint8_t m = row.masks[column];
    if ((m & selector) == 0) continue;
    // Rows with bit 4, items 22 to 25, drop out without colour management even when the selector
    // matches them.
    if ((m & 4) != 0 && !colourManaged) continue;
    out |= row.bit;
  }
  *mask = out;
  return 1;
}

uint32_t dmd_FieldBitOf(DDMID id) {
  for (const FieldRow& row : kFieldRows)
    if (row.id == id) return row.bit;
  return 0;
}

// ---- stamps and papers ----------------------------------------------------------

int dmd_GetStampNameList(DDD_MODEL* model, DMD_NAME_LIST* record, DRV_PRINTER_SETTINGS*) {
  if (record == nullptr) return 0;
  record->count = 0;
  record->list = nullptr;
  // The names of the printer's stamp store (the built-in stamps and the
  // user's); a model of files alone, or a store that cannot be listed,
  // gives the built-in names.
  HANDLE printer = model != nullptr ? model->printer : 0;
  int count = 0;
  DWORD size = 0;
  if (printer == 0 || usr_ListStampNames(printer, nullptr, &count, &size, model) != kStampOk) {
    // Clearing printer makes the second pass use the same source as the first; otherwise the size
    // of one list would be used to fill another.
    printer = 0;
    size = 0;
    usr_GetDefaultStampNames(nullptr, &count, &size);
  }
  // No names is a success with an empty record: count may be non-zero here, but the record keeps 0
  // and null.
  if (size == 0) return 1;
  // The two extra bytes are not offered to the listing, whose room is size, so a zero character
  // follows the names.
  auto* list = static_cast<char16_t*>(GlobalAlloc(GPTR, size + 2));
  if (list == nullptr) return 0;
  DWORD room = size;
  const uint16_t listed = printer != 0 ? usr_ListStampNames(printer, list, &count, &room, model)
                                       : usr_GetDefaultStampNames(list, &count, &room);
  if (listed != kStampOk || count < 0) {
    GlobalFree(list);
    return 0;
  }
  record->count = static_cast<uint32_t>(count);
  record->list = list;
  return 1;
}

// Adds the paper's two margins to its imageable and its physical extent. With margins of 40 and
// 60, an imageable first extent of 2000 gives x1 = 2100. The outputs are written together, and
// just when the paper has the four parts; the second model is ignored.
int dmd_GetPaperExtentsWithMargins(DDD_MODEL* model, DDD_MODEL*, uint16_t paperKey, uint16_t* x1, uint16_t* y1,
                                   uint16_t* x2, uint16_t* y2) {
  if (model == nullptr || x1 == nullptr || y1 == nullptr || x2 == nullptr || y2 == nullptr) return 0;
  DDD_RECORD* paper = nullptr;
  if (ddd_GetRecord(1, model->mainDataFile, model->linkedDataFile, 10, paperKey, 0, &paper) != DDD_OK ||
      paper == nullptr)
    return 0;
  const DDD_EXTENT* third = ddd_PaperImageableOf(paper);
  const DDD_EXTENT* fourth = ddd_PaperPhysicalOf(paper);
  const DDD_EXTENT* marginA = nullptr;
  const DDD_EXTENT* marginB = nullptr;
  ddd_PaperMarginsOf(paper, &marginA, &marginB);
  int ok = 0;
  if (third != nullptr && fourth != nullptr && marginA != nullptr && marginB != nullptr) {
    const uint32_t mx = static_cast<uint32_t>(marginA->first) + marginB->first;
    const uint32_t my = static_cast<uint32_t>(marginA->second) + marginB->second;
    *x1 = static_cast<uint16_t>(third->first + mx);
    *y1 = static_cast<uint16_t>(third->second + my);
    *x2 = static_cast<uint16_t>(fourth->first + mx);
    *y2 = static_cast<uint16_t>(fourth->second + my);
    ok = 1;
  }
  ddd_ReleaseRecord(paper);
  return ok;
}

// ---- typed values -------------------------------------------------------------

int32_t ddd_VariantToInt(uint16_t type, const void* value) {
  if (value == nullptr) return 0;
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG:
      return static_cast<int32_t>(ItemReadU32(value));
    case DMA_TYPE_SHORT: {
      int16_t v = 0;
      std::memcpy(&v, value, 2);
      return v;
    }
    case DMA_TYPE_USHORT: {
      uint16_t v = 0;
      std::memcpy(&v, value, 2);
      return v;
    }
    case DMA_TYPE_BYTE: return *static_cast<const uint8_t*>(value);
    default: return 0;
  }
}

uint32_t ddd_VariantToUInt(uint16_t type, const void* value) {
  // Signed values keep their sign extension: a short of -1 becomes 0xFFFFFFFF, where
  // ddd_VariantToWord gives 65535.
  return static_cast<uint32_t>(ddd_VariantToInt(type, value));
}

uint32_t ddd_VariantToWord(uint16_t type, const void* value) {
  if (value == nullptr) return 0;
  if (type == DMA_TYPE_BYTE) return *static_cast<const uint8_t*>(value);
  // Takes the first two bytes, the low half on a little-endian machine: a long of 0x12345 gives
  // 0x2345. The range test relies on the number types having codes between FLAG and ULONG.
  if ((type >= DMA_TYPE_FLAG && type <= DMA_TYPE_ULONG) || type == DMA_TYPE_FONTLONG) {
    uint16_t v = 0;
    std::memcpy(&v, value, 2);
    return v;
  }
  return 0;
}

// Widens a number to pointer size with zeros, shorts included: -1 becomes 0xFFFF. A type without a
// case, such as a font, returns 0 and leaves variant as it was.
int ddd_ValueToVariant(uint16_t type, uintptr_t* variant, const void* value) {
  if (variant == nullptr || value == nullptr) return 0;
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG:
      *variant = ItemReadU32(value);
      return 1;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: {
      uint16_t v = 0;
      std::memcpy(&v, value, 2);
      *variant = v;
      return 1;
    }
    // Here value is the text itself and its address becomes the variant, unlike ReadVariant, which
    // reads the address out of the bytes. Nothing is copied, so the text must outlive the variant.
    case DMA_TYPE_STRING: *variant = reinterpret_cast<uintptr_t>(value); return 1;
    case DMA_TYPE_BYTE: *variant = *static_cast<const uint8_t*>(value); return 1;
    default: return 0;
  }
}
