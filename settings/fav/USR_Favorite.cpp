// Favourites store: the user's saved device modes and the model's presets
// under the printer's per-user key, their index, and the margins saved with
// each favourite.  Everything goes through the per-user store, so the
// identity and the key path rules are those of every other per-user value.
#include "settings/fav/USR_Favorite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/USR_Store.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr char16_t kFavKey[] = u"Favorite";
constexpr char16_t kFavIndexValue[] = u"UserIndex";
constexpr char16_t kFavDevmodeValue[] = u"DEVMODE";
constexpr char16_t kFavNameValue[] = u"Name";
constexpr char16_t kFavCommentValue[] = u"Comment";
constexpr char16_t kFavFlagValue[] = u"Flag";
constexpr char16_t kFavMarginCount[] = u"Num";
constexpr DDMID kFavModelNameItem = 259;
constexpr uint16_t kFavPresetKind = 21;
constexpr uint16_t kFavPaperKind = 10;
constexpr size_t kFavMarginBytes = 16;
// The stored device mode's public header: dmSize at 68, dmDriverExtra at 70;
// the model name follows the two version stamps at the start of part A.
constexpr uint32_t kFavHeaderBytes = 72;
constexpr uint32_t kFavSizeAt = 68;
constexpr uint32_t kFavExtraAt = 70;
constexpr uint32_t kFavNameAfterSize = 4;
// The conversion compares model names in this many characters, the
// terminator included.
constexpr size_t kFavModelNameChars = 32;

std::u16string FavSubkey(uint16_t number, bool margins) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02u", static_cast<unsigned>(number));
  std::u16string key = u"Favorite\\UserSel";
  for (const char* c = digits; *c != 0; ++c) key += static_cast<char16_t>(*c);
  if (margins) key += u"\\PaperMargin";
  return key;
}

size_t FavTextBytes(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return (n + 1) * sizeof(char16_t);
}

uint16_t FavU16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A stored value read whole; released on every path by its owner.
struct FavValue {
  void* block = nullptr;
  DWORD bytes = 0;
  DWORD type = 0;
  FavValue() = default;
  FavValue(const FavValue&) = delete;
  FavValue& operator=(const FavValue&) = delete;
  ~FavValue() { GlobalFree(block); }
  bool Read(HANDLE printer, DDD_MODEL* model, const std::u16string& subkey, const char16_t* name) {
    return usr_QuerySettingValue(model, printer, &block, &bytes, &type, subkey.c_str(), name) == 0;
  }
  const BYTE* data() const { return static_cast<const BYTE*>(block); }
};

bool FavReadFlag(HANDLE printer, DDD_MODEL* model, uint16_t number, DWORD* flag) {
  FavValue v;
  if (!v.Read(printer, model, FavSubkey(number, false), kFavFlagValue) || v.type != REG_DWORD || v.bytes != 4)
    return false;
  *flag = static_cast<DWORD>(v.data()[0]) | (static_cast<DWORD>(v.data()[1]) << 8) |
          (static_cast<DWORD>(v.data()[2]) << 16) | (static_cast<DWORD>(v.data()[3]) << 24);
  return true;
}

// A REG_SZ as the text before its first terminator; a value without one
// ends where its bytes end.
bool FavReadText(HANDLE printer, DDD_MODEL* model, uint16_t number, const char16_t* name, std::u16string* text) {
  FavValue v;
  if (!v.Read(printer, model, FavSubkey(number, false), name) || v.type != REG_SZ) return false;
  text->clear();
  for (DWORD i = 0; i + 1 < v.bytes; i += 2) {
    const char16_t c = FavU16(v.data() + i);
    if (c == 0) break;
    *text += c;
  }
  return true;
}

void FavCopyOut(const std::u16string& text, char16_t* out, size_t chars) {
  const size_t n = std::min(text.size(), chars - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

// The conversion's rule: ASCII letters without case, at most 32 characters.
bool FavSameModel(const std::u16string& a, const std::u16string& b) {
  for (size_t i = 0; i < kFavModelNameChars; ++i) {
    char16_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
    if (x == 0) break;
  }
  return true;
}

// The model name a stored device mode was written for, found where the
// conversion looks for it; false when the header does not fit the bytes
// stored, so a damaged favourite never reaches the conversion.
bool FavStoredModelName(const BYTE* stored, uint32_t bytes, std::u16string* name) {
  if (bytes < kFavHeaderBytes) return false;
  const uint32_t size = FavU16(stored + kFavSizeAt);
  const uint32_t end = size + FavU16(stored + kFavExtraAt);
  if (size < kFavHeaderBytes || end > bytes || size + kFavNameAfterSize + 2 > end) return false;
  name->clear();
  for (uint32_t at = size + kFavNameAfterSize; at + 1 < end && name->size() < kFavModelNameChars - 1; at += 2) {
    const char16_t c = FavU16(stored + at);
    if (c == 0) break;
    *name += c;
  }
  return true;
}

std::u16string FavCurrentModelName(DRV_DEVMODE* current, DRV_PRINTER_SETTINGS* settings) {
  std::u16string name;
  const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(current, settings, kFavModelNameItem));
  for (size_t i = 0; text != nullptr && i < kFavModelNameChars - 1 && text[i] != 0; ++i) name += text[i];
  return name;
}

uint32_t FavUsedEntries(const uint16_t* index, uint32_t capacity) {
  uint32_t used = 0;
  while (used < capacity && index[used] != 0) ++used;
  return used;
}

// A preset of another model is stale, and so are the other presets of the
// index; the user's own favourites stay in their order and the presets of
// the current model are appended after them.
bool FavRebuildPresets(HANDLE printer, DDD_MODEL* model, const char16_t* deviceName, uint32_t capacity) {
  if (capacity == 0) return false;
  std::vector<uint16_t> old(capacity, 0), fresh(capacity, 0);
  usr_ReadFavoriteIndex(printer, model, old.data(), capacity);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < capacity && old[i] != 0; ++i) {
    DWORD flag = 0;
    if (FavReadFlag(printer, model, old[i], &flag) && flag != kFavoritePresetFlag) fresh[kept++] = old[i];
  }
  return usr_InstallPresetFavorites(printer, model, deviceName, fresh.data(), capacity) == 1;
}

bool FavOptionKey(const DDD_OPTION_RECORD* option, uint16_t* key) {
  void* value = nullptr;
  uint8_t type = 0;
  if (ddd_OptionRecordFields(option, &value, nullptr, &type, nullptr) == 0 || value == nullptr) return false;
  const size_t have = GlobalSize(value);
  const auto* p = static_cast<const BYTE*>(value);
  uint32_t v = 0;
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_BYTE:
      if (have < 1) return false;
      v = p[0];
      break;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT:
      if (have < 2) return false;
      v = FavU16(p);
      break;
    case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG:
      if (have < 4) return false;
      v = FavU16(p) | (static_cast<uint32_t>(FavU16(p + 2)) << 16);
      break;
    default:
      return false;
  }
  if (v == 0 || v > 0xFFFF) return false;
  *key = static_cast<uint16_t>(v);
  return true;
}

// One setting of a preset.  The data file's numbers may carry its own type
// (32-bit where the item is 16-bit), so a number refused as given goes in
// with the item's type.  A setting that does not fit the device mode at all
// (a text too long, an item of the settings block, a number wider than the
// entry holds) keeps its default: the preset is still worth offering.
void FavApplyPresetValue(DRV_DEVMODE* devmode, uint16_t key, uint16_t length, uint8_t type, const void* value) {
  if (value == nullptr) return;
  if (type == DMA_TYPE_STRING) {
    const auto* text = static_cast<const char16_t*>(value);
    dma_SetValueEx(key, devmode, nullptr, type, length, &text);
    return;
  }
  // Numbers are held in four bytes beside the entry.
  if (length == 0 || length > 4 || type == DMA_TYPE_LOGFONT) return;
  if (dma_SetValueEx(key, devmode, nullptr, type, length, value) == DMA_OK) return;
  uint8_t bytes[4] = {};
  std::memcpy(bytes, value, length);
  const uint32_t number = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  dmd_WriteItemDefault(key, devmode, nullptr, type, number);
}

bool FavBuildPreset(DDD_MODEL* model, uint16_t recordKey, const DRV_DEVMODE* defaults, DRV_DEVMODE* out) {
  DDD_RECORD* record = nullptr;
  if (ddd_GetRecord(1, model->mainDataFile, model->linkedDataFile, kFavPresetKind, recordKey, 0, &record) != DDD_OK ||
      record == nullptr)
    return false;
  std::memcpy(out, defaults, kDevmodeFullSize);
  uint16_t count = 0;
  bool ok = ddd_GetKeyedValueCount(record, &count) == DDD_OK;
  for (uint16_t n = 1; ok && n <= count; ++n) {
    uint16_t key = 0, length = 0;
    uint8_t type = 0;
    const void* value = nullptr;
    ok = ddd_GetKeyedValue(record, n, &key, &length, &type, &value) == DDD_OK;
    if (ok) FavApplyPresetValue(out, key, length, type, value);
  }
  ddd_FreeRecord(&record, DDD_OWN_KIND);
  return ok;
}

struct FavDevmodeBlock {
  DRV_DEVMODE* p = dmd_AllocDevmode(0);
  FavDevmodeBlock() = default;
  FavDevmodeBlock(const FavDevmodeBlock&) = delete;
  FavDevmodeBlock& operator=(const FavDevmodeBlock&) = delete;
  ~FavDevmodeBlock() { GlobalFree(p); }
};

// A preset option's text is its name, then after the first CR its comment.
void FavSplitPresetText(const char16_t* text, std::u16string* name, std::u16string* comment) {
  name->clear();
  comment->clear();
  for (const char16_t* c = text; c != nullptr && *c != 0; ++c) *name += *c;
  const size_t cr = name->find(u'\r');
  if (cr == std::u16string::npos) return;
  *comment = name->substr(cr + 1);
  name->resize(cr);
}

// The preset item's option count; 0 for a model without presets, false
// when the item cannot be read.
bool FavPresetCount(DDD_MODEL* model, uint32_t* options) {
  uint16_t flags = 0, error = 0;
  const char16_t* featureName = nullptr;
  DDD_RECORD* feature = nullptr;
  *options = 0;
  if (ddd_GetFeature(model, kFavoritePresetItem, &flags, options, &featureName, &feature, &error) == 1) {
    ddd_ReleaseRecord(feature);
    return true;
  }
  *options = 0;
  return error == DDD_ERR_NOT_FOUND;
}

// One preset option: its name and comment, its settings over the defaults,
// written under the number a preset of that name already has, or under a
// new one appended to the index.
bool FavInstallOne(HANDLE printer, DDD_MODEL* model, uint16_t option, const DRV_DEVMODE* defaults, DRV_DEVMODE* work,
                   uint16_t* index, uint32_t capacity, uint32_t* used) {
  DDD_OPTION_RECORD* record = nullptr;
  uint16_t error = 0;
  if (ddd_GetOptionRecord(model, kFavoritePresetItem, option, &record, &error) == 0 || record == nullptr) return false;
  std::u16string name, comment;
  FavSplitPresetText(record->name, &name, &comment);
  uint16_t recordKey = 0;
  const bool built = FavOptionKey(record, &recordKey) && FavBuildPreset(model, recordKey, defaults, work);
  ddd_FreeOptionRecord(&record);
  if (!built) return false;

  int number = usr_FindFavoriteByName(printer, model, work, index, capacity, name.c_str(), kFavoritePresetFlag);
  const bool fresh = number < 0;
  if (fresh) {
    number = usr_FindFreeFavoriteSlot(index, capacity);
    if (number < 0 || *used >= capacity) return false;
    // A number out of the index may still hold the margins of a favourite
    // that left it; a preset has none of its own.
    usr_DeleteFavoriteMargins(printer, model, static_cast<uint16_t>(number));
  }
  const DWORD flag = kFavoritePresetFlag;
  if (usr_WriteFavorite(printer, model, static_cast<uint16_t>(number), work, name.c_str(), comment.c_str(), &flag) !=
      1)
    return false;
  if (fresh) index[(*used)++] = static_cast<uint16_t>(number);
  return true;
}

}  // namespace

int usr_FindFreeFavoriteSlot(const uint16_t* index, uint32_t capacity) {
  if (index == nullptr) return -1;
  const uint32_t used = FavUsedEntries(index, capacity);
  if (used >= capacity) return -1;
  // The numbers run one past the capacity, since 2 is never given out: a
  // list of capacity entries has a number for each.
  for (uint32_t n = 1; n <= capacity + 1 && n <= 0xFFFF; ++n)
    if (n != kFavoriteLastUsed && std::find(index, index + used, n) == index + used) return static_cast<int>(n);
  return -1;
}

int usr_ReadFavoriteIndex(HANDLE printer, DDD_MODEL* model, uint16_t* index, uint32_t capacity) {
  if (index == nullptr) return 1;
  std::fill(index, index + capacity, 0);
  FavValue v;
  if (!v.Read(printer, model, kFavKey, kFavIndexValue)) return 0;
  const uint32_t entries = std::min<uint32_t>(v.bytes / 2, capacity);
  for (uint32_t i = 0; i < entries; ++i) index[i] = FavU16(v.data() + 2 * i);
  return 1;
}

int usr_WriteFavoriteIndex(HANDLE printer, DDD_MODEL* model, const uint16_t* index, uint32_t capacity) {
  if (index == nullptr) return 1;
  std::vector<BYTE> bytes(2 * static_cast<size_t>(capacity));
  for (uint32_t i = 0; i < capacity; ++i) {
    bytes[2 * i] = static_cast<BYTE>(index[i]);
    bytes[2 * i + 1] = static_cast<BYTE>(index[i] >> 8);
  }
  return usr_WriteSettingValue(printer, model, bytes.data(), static_cast<DWORD>(bytes.size()), REG_BINARY, kFavKey,
                               kFavIndexValue);
}

int usr_WriteFavorite(HANDLE printer, DDD_MODEL* model, uint16_t number, const DRV_DEVMODE* devmode,
                      const char16_t* name, const char16_t* comment, const DWORD* flag) {
  const std::u16string key = FavSubkey(number, false);
  if (devmode != nullptr &&
      usr_WriteSettingValue(printer, model, devmode->bytes, kDevmodeFullSize, REG_BINARY, key.c_str(),
                            kFavDevmodeValue) != 1)
    return 0;
  if (name != nullptr && usr_WriteSettingValue(printer, model, name, static_cast<DWORD>(FavTextBytes(name)), REG_SZ,
                                               key.c_str(), kFavNameValue) != 1)
    return 0;
  if (comment != nullptr && usr_WriteSettingValue(printer, model, comment, static_cast<DWORD>(FavTextBytes(comment)),
                                                  REG_SZ, key.c_str(), kFavCommentValue) != 1)
    return 0;
  if (flag != nullptr) {
    const BYTE bytes[4] = {static_cast<BYTE>(*flag), static_cast<BYTE>(*flag >> 8), static_cast<BYTE>(*flag >> 16),
                           static_cast<BYTE>(*flag >> 24)};
    if (usr_WriteSettingValue(printer, model, bytes, 4, REG_DWORD, key.c_str(), kFavFlagValue) != 1) return 0;
  }
  return 1;
}

int usr_ReadFavorite(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* current, DRV_PRINTER_SETTINGS* currentSettings,
                     uint16_t number, DRV_DEVMODE* outDevmode, char16_t* outName, char16_t* outComment,
                     DWORD* outFlag, uint32_t capacity) {
  if (model == nullptr) return 0;
  if (outDevmode != nullptr) {
    if (current == nullptr) return 0;
    FavValue stored;
    std::u16string storedModel;
    if (!stored.Read(printer, model, FavSubkey(number, false), kFavDevmodeValue) || stored.type != REG_BINARY ||
        !FavStoredModelName(stored.data(), stored.bytes, &storedModel))
      return 0;
    // The whole stored value, so the conversion keeps the part B it holds
    // and reads nothing beyond it.
    if (dmc_ConvertStoredDevmode(printer, stored.data(), stored.bytes, outDevmode) < 0) return 0;
    const std::u16string currentModel = FavCurrentModelName(current, currentSettings);
    if (!FavSameModel(storedModel, currentModel)) {
      DWORD flag = 0;
      if (!FavReadFlag(printer, model, number, &flag)) return 0;
      if (flag != kFavoritePresetFlag) return 0;
      if (!FavRebuildPresets(printer, model, currentModel.c_str(), capacity)) return 0;
    }
  }
  std::u16string text;
  if (outName != nullptr) {
    if (!FavReadText(printer, model, number, kFavNameValue, &text)) return 0;
    FavCopyOut(text, outName, kFavoriteNameChars);
  }
  if (outComment != nullptr) {
    if (!FavReadText(printer, model, number, kFavCommentValue, &text)) return 0;
    FavCopyOut(text, outComment, kFavoriteCommentChars);
  }
  if (outFlag != nullptr && !FavReadFlag(printer, model, number, outFlag)) return 0;
  return 1;
}

int usr_FindFavoriteByName(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* scratch, const uint16_t* index,
                           uint32_t capacity, const char16_t* name, DWORD flag) {
  (void)scratch;
  if (model == nullptr || index == nullptr || name == nullptr) return -1;
  const std::u16string wanted(name);
  for (uint32_t i = 0; i < capacity && index[i] != 0; ++i) {
    // The whole stored name: a cut copy could match a longer one.
    DWORD stored = 0;
    std::u16string text;
    if (FavReadFlag(printer, model, index[i], &stored) && stored == flag &&
        FavReadText(printer, model, index[i], kFavNameValue, &text) && text == wanted)
      return index[i];
  }
  return -1;
}

int usr_InstallPresetFavorites(HANDLE printer, DDD_MODEL* model, const char16_t* deviceName, uint16_t* index,
                               uint32_t capacity) {
  if (model == nullptr || index == nullptr) return 0;
  uint32_t used = FavUsedEntries(index, capacity);
  FavDevmodeBlock defaults, work;
  if (defaults.p == nullptr || work.p == nullptr || dmd_BuildDefaults(model, defaults.p, nullptr, deviceName) != 1)
    return 0;
  uint32_t options = 0;
  if (!FavPresetCount(model, &options)) return 0;
  // Every option, the last one included, is a preset.
  bool ok = true;
  for (uint32_t n = 1; ok && n <= options && n <= 0xFFFF; ++n)
    ok = FavInstallOne(printer, model, static_cast<uint16_t>(n), defaults.p, work.p, index, capacity, &used);
  if (used < capacity) index[used] = 0;
  // The index is written also after a failure, so that the presets already
  // written are not left out of it.
  const int written = usr_WriteFavoriteIndex(printer, model, index, capacity);
  return ok && written == 1 ? 1 : 0;
}

uint32_t usr_CountPresets(DDD_MODEL* model) {
  uint32_t options = 0;
  return model != nullptr && FavPresetCount(model, &options) ? options : 0;
}

int usr_FindPresetOption(DDD_MODEL* model, const char16_t* name, uint16_t* option) {
  if (model == nullptr || name == nullptr || option == nullptr) return 0;
  uint32_t options = 0;
  if (!FavPresetCount(model, &options)) return 0;
  const std::u16string_view wanted(name);
  for (uint32_t n = 1; n <= options && n <= 0xFFFF; ++n) {
    DDD_OPTION_RECORD* record = nullptr;
    uint16_t error = 0;
    if (ddd_GetOptionRecord(model, kFavoritePresetItem, static_cast<uint16_t>(n), &record, &error) == 0 ||
        record == nullptr)
      return 0;
    std::u16string presetName, comment;
    FavSplitPresetText(record->name, &presetName, &comment);
    ddd_FreeOptionRecord(&record);
    if (presetName == wanted) {
      *option = static_cast<uint16_t>(n);
      return 1;
    }
  }
  return 0;
}

int usr_OpenFavoriteMargins(HANDLE printer, DDD_MODEL* model, HKEY* key, uint16_t number) {
  return usr_OpenUserKey(printer, model, FavSubkey(number, true).c_str(), key);
}

int usr_DeleteFavoriteMargins(HANDLE printer, DDD_MODEL* model, uint16_t number) {
  return usr_DeleteUserKey(printer, model, FavSubkey(number, true).c_str());
}

int usr_WriteFavoriteMargins(HANDLE printer, DDD_MODEL* model, uint16_t number, int layout,
                             const char16_t* valueName, const uint32_t margins[4]) {
  if (margins == nullptr || valueName == nullptr) return 0;
  uint32_t caller[4], stored[4];
  std::memcpy(caller, margins, sizeof caller);
  if (usr_ConvertMarginRecord(1, layout, stored, caller) != kMarginOk) return 0;
  BYTE bytes[kFavMarginBytes];
  for (size_t i = 0; i < 4; ++i)
    for (size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<BYTE>(stored[i] >> (8 * b));
  return usr_WriteSettingValue(printer, model, bytes, kFavMarginBytes, REG_BINARY, FavSubkey(number, true).c_str(),
                               valueName);
}

int usr_WriteFavoriteMarginFlag(HANDLE printer, DDD_MODEL* model, uint16_t number, DWORD count) {
  const BYTE bytes[4] = {static_cast<BYTE>(count), static_cast<BYTE>(count >> 8), static_cast<BYTE>(count >> 16),
                         static_cast<BYTE>(count >> 24)};
  return usr_WriteSettingValue(printer, model, bytes, 4, REG_DWORD, FavSubkey(number, true).c_str(), kFavMarginCount);
}

DWORD usr_ReadFavoriteMarginFlag(HANDLE printer, DDD_MODEL* model, uint16_t number) {
  FavValue v;
  if (!v.Read(printer, model, FavSubkey(number, true), kFavMarginCount) || v.type != REG_DWORD || v.bytes != 4)
    return 0;
  return FavU16(v.data()) | (static_cast<DWORD>(FavU16(v.data() + 2)) << 16);
}

int usr_SaveFavoriteMargins(HANDLE printer, DDD_MODEL* model, uint8_t marginStore, uint16_t number, int layout) {
  if (model == nullptr) return 0;
  const uint16_t papers = ddd_GetRecordCount(model->mainDataFile, kFavPaperKind);
  uint32_t defaults[4];
  char16_t* keyName = nullptr;
  if (papers == 0 || usr_DefaultMarginRecord(defaults, layout) != kMarginOk ||
      ddd_GetDriverKeyName(model->mainDataFile, 0, &keyName) != DDD_OK || keyName == nullptr) {
    GlobalFree(keyName);
    return 0;
  }
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer);
  if (table == nullptr) {
    GlobalFree(keyName);
    return 0;
  }
  // Margins of papers now at their defaults must not survive from an
  // earlier save.
  usr_DeleteFavoriteMargins(printer, model, number);
  bool ok = true;
  DWORD written = 0;
  for (uint16_t i = 1; ok && i <= papers; ++i) {
    DDD_RECORD* paper = nullptr;
    if (ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, kFavPaperKind, i, &paper) != DDD_OK ||
        paper == nullptr) {
      ok = false;
      break;
    }
    const uint16_t paperKey = paper->id;
    ddd_FreeRecord(&paper, DDD_OWN_KIND);
    uint32_t margins[4];
    if (usr_GetPaperMargin(printer, model, paperKey, margins, keyName, table, marginStore, layout) != kMarginOk) {
      ok = false;
      break;
    }
    if (std::equal(margins, margins + 4, defaults)) continue;
    const std::u16string valueName = [&] {
      const std::string digits = std::to_string(paperKey);
      return std::u16string(digits.begin(), digits.end());
    }();
    ok = usr_WriteFavoriteMargins(printer, model, number, layout, valueName.c_str(), margins) == 1;
    if (ok) ++written;
  }
  usr_FreePaperMarginTable(table);
  GlobalFree(keyName);
  if (!ok) return 0;
  return usr_WriteFavoriteMarginFlag(printer, model, number, written);
}
