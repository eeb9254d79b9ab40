// The settings model of one printer.
#include "settings/model/DDD_Model.h"

#include <cstdio>
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/trace/TRC_Trace.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr uint32_t kFormatLevelWithSection39 = 0x15FF;  // words 1 and 2 exist above it
constexpr uint32_t kMeasureBit = 1u << 22;
constexpr uint32_t kTestCountryRegion = kDddCapabilityBit + 0x20;
constexpr uint32_t kTestCollapseRegion = kDddCapabilityBit + 0x27;
constexpr uint32_t kTestCountrySubRegion = kDddCapabilityBit + 0x21;
constexpr uint16_t kLocaleUnknown = 254;
constexpr uint16_t kLanguageWithoutByte = 1041;
constexpr uint32_t kItemBufferBytes = 800;
constexpr DDMID kColor = 15;
constexpr DDMID kStoredColor = 270;
constexpr DDMID kMediaType = 24;
constexpr DDMID kMediaCopyA = 388;
constexpr DDMID kMediaCopyB = 453;

bool IsFeature(uint16_t kind) { return kind == 3 || kind == 4; }

// The number a sought value holds, from as many of its bytes as it has.
uint32_t NumberOf(const DDD_SOUGHT& s) {
  uint32_t n = 0;
  if (s.data != nullptr) std::memcpy(&n, s.data, s.length < sizeof n ? s.length : sizeof n);
  return n;
}

uint16_t KeyOf(const DDD_SOUGHT* value) {
  return value != nullptr && value->type == kDddSoughtNumber ? static_cast<uint16_t>(NumberOf(*value)) : 0;
}

// The width in which an option type's values compare; 0 for texts, and
// for type 9 and the types the model does not compare.
size_t WidthOf(uint8_t type) {
  switch (type) {
    case 2: case 3: return 2;
    case 1: case 4: case 5: case 7: case 10: return 4;
    case 8: return 1;
    default: return 0;
  }
}

// Two texts of at most the given bytes each, each ending at its first
// zero or at its end, so that a text stored without its terminator is
// never read past its block.
bool SameText(const void* a, size_t aBytes, const void* b, size_t bBytes) {
  const size_t an = aBytes / 2, bn = bBytes / 2;
  for (size_t i = 0;; ++i) {
    char16_t x = 0, y = 0;
    if (i < an) std::memcpy(&x, static_cast<const uint8_t*>(a) + 2 * i, 2);
    if (i < bn) std::memcpy(&y, static_cast<const uint8_t*>(b) + 2 * i, 2);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Whether an option's value equals the one sought, by the option's type.
// Both values are read within their own lengths: a narrow value sought
// among wider options never lends them the bytes after its block.
bool OptionMatches(const DDD_VALUE& v, const DDD_SOUGHT& s) {
  if (v.type == 9 || v.type < 1 || v.type > 10) return true;  // types the model does not compare
  if (v.data == nullptr || s.data == nullptr) return false;
  if (v.type == 6) return s.type == 6 && SameText(v.data, v.length, s.data, s.length);
  const size_t width = WidthOf(v.type);
  if (v.length < width) return false;
  if (s.type == kDddSoughtNumber) {
    // A setting's number in the option's width, as the setting stores it.
    const uint32_t n = NumberOf(s);
    return std::memcmp(v.data, &n, width) == 0;
  }
  return s.type == v.type && s.length >= width && std::memcmp(v.data, s.data, width) == 0;
}

char16_t* CopyText(const char16_t* text) {
  if (text == nullptr) return nullptr;
  size_t n = 0;
  while (text[n] != 0) ++n;
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * 2));
  if (out != nullptr) std::memcpy(out, text, n * 2);
  return out;
}

// Writes the low bytes of v over the start of a value block, no further
// than the block reaches.
void OverwriteStart(void* block, uint32_t v, size_t bytes) {
  const size_t n = GlobalSize(block) < bytes ? GlobalSize(block) : bytes;
  std::memcpy(block, &v, n);
}

uint16_t ReadModelNameCopy(DDD_FILE* mainFile, char16_t** out) {
  DDD_RECORD* header = nullptr;
  uint16_t rc = ddd_ReadHeaderRecord(mainFile, &header);
  if (rc != DDD_OK) return rc;
  *out = sys_ToWideAllocChecked(0, header->modelName, nullptr);
  ddd_FreeRecord(&header, DDD_OWN_KIND);
  return *out != nullptr ? DDD_OK : DDD_NO_MEMORY;
}

}  // namespace

uint16_t ddd_MapErrorCode(uint16_t code) {
  switch (code) {
    case DDD_BAD: return DDD_ERR_BAD;
    case DDD_NO_ENTRY: return DDD_ERR_NOT_FOUND;
    case DDD_NO_MEMORY: return DDD_ERR_NO_MEMORY;
    default: return DDD_ERR_BAD;
  }
}

// ---- opening and closing --------------------------------------------------

DDD_MODEL* ddd_AllocModel() {
  auto* model = static_cast<DDD_MODEL*>(GlobalAlloc(GPTR, sizeof(DDD_MODEL)));
  if (model == nullptr) return nullptr;
  model->mainDataFile = static_cast<DDD_FILE*>(GlobalAlloc(GPTR, sizeof(DDD_FILE)));
  model->linkedDataFile = static_cast<DDD_FILE*>(GlobalAlloc(GPTR, sizeof(DDD_FILE)));
  if (model->mainDataFile == nullptr || model->linkedDataFile == nullptr) {
    ddd_FreeModel(model);
    return nullptr;
  }
  return model;
}

void ddd_FreeModel(DDD_MODEL* model) {
  if (model == nullptr) return;
  GlobalFree(model->mainDataFile);
  GlobalFree(model->linkedDataFile);
  ddd_FreeValueAttrs(model->specialFiles);
  vst_Close(model->valueStore);
  // A caller that never called vst_FreeStore still owns no list afterwards.
  vst_FreeStore(model);
  GlobalFree(model);
}

char16_t* ddd_GetDataFilePath(HANDLE printer) {
  BYTE* block = sys_GetPrinterDriverInfo(printer, 2);
  if (block == nullptr) return nullptr;
  char16_t* path = CopyText(reinterpret_cast<DRIVER_INFO_2W*>(block)->pDataFile);
  GlobalFree(block);
  return path;
}

DDD_MODEL* ddd_OpenPrinterModel(HANDLE printer) {
  if (printer == 0) return nullptr;
  DDD_MODEL* model = ddd_AllocModel();
  if (model == nullptr) return nullptr;
  char16_t* path = ddd_GetDataFilePath(printer);
  if (path == nullptr) {
    ddd_FreeModel(model);
    return nullptr;
  }
  const uint16_t rc = ddd_OpenDataFile(path, nullptr, model->mainDataFile, model->linkedDataFile);
  GlobalFree(path);
  if (rc != DDD_OK) {
    ddd_CloseFilePair(model->mainDataFile, model->linkedDataFile);
    ddd_FreeModel(model);
    return nullptr;
  }
  model->printer = printer;
  // The settings file is optional: a model without one has no attribute
  // record and no value store.
  char16_t* storePath = ddd_GetValueStorePath(model);
  if (storePath != nullptr) {
    uint16_t error = 0;
    char16_t* name = ddd_GetModelName(model, &error);
    if (name != nullptr) model->specialFiles = ddd_LoadValueAttrFile(name, storePath);
    model->valueStore = vst_Open(storePath, 1);
    // The trace switch may have changed with the settings it came with.
    trc_ReloadSwitch();
    GlobalFree(name);
    GlobalFree(storePath);
  }
  return model;
}

int ddd_ClosePrinterModel(DDD_MODEL* model) {
  if (model == nullptr) return 0;
  const bool both = model->mainDataFile->isOpen && model->linkedDataFile->isOpen;
  ddd_CloseFilePair(model->mainDataFile, model->linkedDataFile);
  ddd_FreeModel(model);
  return both ? 1 : 0;
}

// ---- record lookups -------------------------------------------------------

DDD_SOUGHT ddd_SoughtNumber(const uint32_t* number) { return DDD_SOUGHT{kDddSoughtNumber, sizeof *number, number}; }

DDD_SOUGHT ddd_SoughtBlock(const void* block, uint8_t type) {
  return DDD_SOUGHT{type, block != nullptr ? static_cast<uint32_t>(GlobalSize(block)) : 0u, block};
}

DDD_SOUGHT ddd_SoughtText(const char16_t* text) {
  size_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return DDD_SOUGHT{6, static_cast<uint32_t>((n + 1) * sizeof(char16_t)), text};
}

uint16_t ddd_GetRecordByID(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, const DDD_SOUGHT* value,
                           uint16_t* kind, void** out) {
  if (out == nullptr) return DDD_BAD;
  *out = nullptr;
  if (kind != nullptr) *kind = 0;
  if (mainFile == nullptr || linked == nullptr) return DDD_BAD;
  uint16_t key = 0, k = 0;
  // Only the pseudo identifiers take their key from the value; for a
  // feature the value is an option value of the feature's own width.
  const bool keyed = id == kDddPaperRecord || id == kDddPaperListA || id == kDddPaperListB || id == kDddNamedFlag;
  const uint16_t given = keyed ? KeyOf(value) : 0;
  ddd_MapIDToRecordKind(&key, &k, keyed && value != nullptr ? &given : nullptr, id);

  uint16_t rc;
  uint16_t outKind = k;
  if (k == 1) {
    if (id != 1 && id != 259) return DDD_NO_ENTRY;
    char16_t* name = nullptr;
    rc = ReadModelNameCopy(mainFile, &name);
    *out = name;
  } else if (IsFeature(k) && value != nullptr) {
    DDD_RECORD* feature = nullptr;
    rc = ddd_LoadRecord(1, mainFile, linked, k, key, 0, &feature);
    if (rc == DDD_OK) {
      DDD_RECORD* option = nullptr;
      rc = ddd_GetFeatureOption(feature, value, full, mainFile, linked, &outKind, &option);
      ddd_FreeRecord(&feature, DDD_OWN_KIND);
      *out = option;
    }
  } else {
    DDD_RECORD* record = nullptr;
    rc = ddd_LoadRecord(full, mainFile, linked, k, key, 0, &record);
    *out = record;
  }
  if (rc != DDD_OK) {
    *out = nullptr;
    return rc;
  }
  if (kind != nullptr) *kind = outKind;
  return DDD_OK;
}

uint16_t ddd_FindOptionByValue(uint32_t, DDD_MODEL* model, DDD_FILE* dataFile, uint32_t id, int full,
                               const DDD_SOUGHT*, DDD_RECORD** out) {
  if (out == nullptr) return DDD_BAD;
  *out = nullptr;
  if (model == nullptr) return DDD_BAD;
  // The options hang off the feature itself: a value would hand out one
  // option instead, so none is given.
  void* record = nullptr;
  uint16_t kind = 0;
  const uint16_t rc = ddd_GetRecordByID(full, dataFile != nullptr ? dataFile : model->mainDataFile,
                                        model->linkedDataFile, id, nullptr, &kind, &record);
  if (rc != DDD_OK) return rc;
  auto* feature = static_cast<DDD_RECORD*>(record);
  if (!IsFeature(kind)) {
    // Kind 1 hands out a text in place of a record.
    if (kind == 1) GlobalFree(record);
    else ddd_FreeRecord(&feature, DDD_OWN_KIND);
    return DDD_NO_ENTRY;
  }
  *out = feature;
  return DDD_OK;
}

int ddd_HasValueStore(const DDD_MODEL* model) {
  return model != nullptr && vst_HasStoreSection(model->valueStore) == 1 ? 1 : 0;
}

uint16_t ddd_GetFeatureOption(const DDD_RECORD* feature, const DDD_SOUGHT* value, int full, DDD_FILE* mainFile,
                              DDD_FILE* linked, uint16_t* optionKind, DDD_RECORD** out) {
  if (out == nullptr) return DDD_BAD;
  *out = nullptr;
  if (feature == nullptr || !IsFeature(feature->kind) || value == nullptr) return DDD_BAD;
  if (feature->optionKeys.count == 0) return DDD_NO_ENTRY;
  const uint16_t kind = feature->kind == 3 ? 13 : 14;
  for (uint16_t i = 0; i < feature->optionKeys.count; ++i) {
    // The option list holds the options' keys (as the default option and
    // the numbered options are read), so each option is read by its key.
    // A feature may mix types (a paper named by a text among papers named
    // by codes); a value is compared only with the options of its type.
    DDD_RECORD* option = nullptr;
    const uint16_t rc = ddd_LoadRecord(full, mainFile, linked, kind, feature->optionKeys.items[i].value, 0, &option);
    if (rc != DDD_OK) return rc;
    if (OptionMatches(option->optionValue, *value)) {
      *out = option;
      if (optionKind != nullptr) *optionKind = kind;
      return DDD_OK;
    }
    ddd_FreeRecord(&option, DDD_OWN_KIND);
  }
  return DDD_NO_ENTRY;
}

uint16_t ddd_GetOptionByNumber(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, uint16_t number,
                               uint16_t* kind, DDD_RECORD** out) {
  if (out == nullptr) return DDD_BAD;
  *out = nullptr;
  if (mainFile == nullptr || linked == nullptr || number == 0) return DDD_BAD;
  uint16_t key = 0, k = 0;
  ddd_MapIDToRecordKind(&key, &k, nullptr, id);
  if (IsFeature(k)) {
    DDD_RECORD* feature = nullptr;
    uint16_t rc = ddd_LoadRecord(1, mainFile, linked, k, key, 0, &feature);
    if (rc != DDD_OK) return rc;
    rc = ddd_GetNthOption(full, 0, mainFile, linked, feature, number, kind, out);
    ddd_FreeRecord(&feature, DDD_OWN_KIND);
    return rc;
  }
  if (k == 5 || k == 6 || k == 10) {
    const uint16_t rc = ddd_ReadIndexedRecord(full, mainFile, linked, k, number, out);
    if (rc == DDD_OK && kind != nullptr) *kind = k;
    return rc;
  }
  return DDD_NO_ENTRY;
}

uint16_t ddd_GetRecordNameCopy(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, const DDD_SOUGHT* value,
                               char16_t** text) {
  if (text == nullptr) return DDD_BAD;
  *text = nullptr;
  uint16_t kind = 0;
  void* found = nullptr;
  const uint16_t rc = ddd_GetRecordByID(0, mainFile, linked, id, value, &kind, &found);
  if (rc != DDD_OK) return rc;
  if (kind == 1) {
    *text = static_cast<char16_t*>(found);
    return DDD_OK;
  }
  auto* record = static_cast<DDD_RECORD*>(found);
  const DDD_TEXT* name = ddd_GetRecordName(record);
  uint16_t result = DDD_BAD;
  if (name != nullptr && name->text != nullptr) {
    *text = CopyText(name->text);
    result = *text != nullptr ? DDD_OK : DDD_NO_MEMORY;
  }
  ddd_FreeRecord(&record, DDD_OWN_KIND);
  return result;
}

uint16_t ddd_GetAdjustedDefault(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, void** value, uint8_t* type) {
  if (value == nullptr || type == nullptr) return DDD_BAD;
  const uint16_t rc = ddd_ReadDefaultOptionValue(id, mainFile, linked, value, type);
  if (rc != DDD_OK || *value == nullptr) return rc;
  uint32_t words[3] = {};
  ddd_GetCapabilityWords(mainFile, words);
  switch (id) {
    case 8: case 327: case 1824: case 1883:
      if (sys_GetMeasureSystem((words[0] & kMeasureBit) != 0 ? 1 : 0) == 1) OverwriteStart(*value, id == 327 ? 3 : 1, 2);
      break;
    case 4356:
      if (ddd_TestCapabilityBit(words, kTestCountryRegion) != 0) {
        const int region = sys_GetCountryRegion(ddd_TestCapabilityBit(words, kTestCollapseRegion));
        if (region != kLocaleUnknown) OverwriteStart(*value, static_cast<uint8_t>(region), 1);
      }
      break;
    case 4358:
      if (ddd_TestCapabilityBit(words, kTestCountrySubRegion) != 0) {
        const int sub = sys_GetCountrySubRegion();
        if (sub != kLocaleUnknown) OverwriteStart(*value, static_cast<uint8_t>(sub), 1);
      }
      break;
    case 1804: {
      uint16_t language = 0;
      if (sys_GetUiLanguage(&language) != 0 && language != kLanguageWithoutByte) OverwriteStart(*value, 1, 1);
      break;
    }
    default: break;
  }
  return DDD_OK;
}

uint16_t ddd_GetOptionValueCopy(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, uint16_t number,
                                char16_t** name, void** value, uint8_t* type) {
  DDD_RECORD* option = nullptr;
  uint16_t rc = ddd_GetOptionByNumber(1, mainFile, linked, id, number, nullptr, &option);
  if (rc != DDD_OK) return rc;
  rc = ddd_CopyNameAndValue(option, name, value, type);
  ddd_FreeRecord(&option, DDD_OWN_KIND);
  return rc;
}

uint16_t ddd_BuildOptionRecord(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, uint16_t number,
                               DDD_OPTION_RECORD** out) {
  if (out == nullptr) return DDD_BAD;
  *out = nullptr;
  DDD_RECORD* source = nullptr;
  uint16_t kind = 0;
  uint16_t rc;
  if (number == 0) {
    void* found = nullptr;
    rc = ddd_GetRecordByID(1, mainFile, linked, id, nullptr, &kind, &found);
    if (rc == DDD_OK && kind == 1) {
      // The model header has a name but is no record to copy.
      GlobalFree(found);
      return DDD_BAD;
    }
    source = static_cast<DDD_RECORD*>(found);
  } else {
    rc = ddd_GetOptionByNumber(1, mainFile, linked, id, number, &kind, &source);
  }
  if (rc != DDD_OK) return rc;

  auto* record = static_cast<DDD_OPTION_RECORD*>(GlobalAlloc(GPTR, sizeof(DDD_OPTION_RECORD)));
  rc = record != nullptr ? ddd_CopyNameAndValue(source, &record->name, &record->value, &record->type) : DDD_NO_MEMORY;
  if (rc == DDD_OK && (IsFeature(source->kind) || source->kind == 13 || source->kind == 14)) {
    rc = ddd_GetRecordImage(mainFile, linked, source, &record->image);
    if (rc == DDD_NO_ENTRY) rc = DDD_OK;  // no image is no error
  }
  ddd_FreeRecord(&source, DDD_OWN_KIND);
  if (rc != DDD_OK) {
    ddd_FreeOptionRecord(&record);
    return rc;
  }
  *out = record;
  return DDD_OK;
}

// ---- entry points on the model -------------------------------------------

int ddd_GetFeature(DDD_MODEL* model, uint32_t id, uint16_t* flags, uint32_t* optionCount, const char16_t** name,
                   DDD_RECORD** record, uint16_t* error) {
  if (error == nullptr) return 0;
  *error = DDD_ERR_BAD;
  if (model == nullptr || flags == nullptr || optionCount == nullptr || name == nullptr || record == nullptr)
    return 0;
  *record = nullptr;
  void* found = nullptr;
  uint16_t kind = 0;
  const uint16_t rc = ddd_GetRecordByID(1, model->mainDataFile, model->linkedDataFile, id, nullptr, &kind, &found);
  if (rc != DDD_OK) {
    *error = ddd_MapErrorCode(rc);
    return 0;
  }
  if (!IsFeature(kind)) {
    if (kind == 1) GlobalFree(found);
    else ddd_ReleaseRecord(static_cast<DDD_RECORD*>(found));
    return 0;
  }
  auto* feature = static_cast<DDD_RECORD*>(found);
  *flags = feature->featureFlags;
  *optionCount = feature->optionKeys.count;
  *name = feature->name.text;
  *record = feature;
  *error = DDD_ERR_NONE;
  return 1;
}

int ddd_GetFeatureValueInfo(DDD_MODEL* model, uint32_t id, void** value, uint8_t* type, uint16_t* error) {
  if (error == nullptr) return 0;
  *error = DDD_ERR_BAD;
  if (model == nullptr || value == nullptr || type == nullptr) return 0;
  void* block = nullptr;
  const uint16_t rc = ddd_GetAdjustedDefault(model->mainDataFile, model->linkedDataFile, id, &block, type);
  if (rc != DDD_OK || block == nullptr) {
    *error = rc != DDD_OK ? ddd_MapErrorCode(rc) : DDD_ERR_NOT_FOUND;
    return 0;
  }
  if (*type == DMA_TYPE_STRING) {
    *value = block;
  } else {
    uint32_t first = 0;
    std::memcpy(&first, block, GlobalSize(block) < 4 ? GlobalSize(block) : 4);
    *value = reinterpret_cast<void*>(static_cast<uintptr_t>(first));
    GlobalFree(block);
  }
  *error = DDD_ERR_NONE;
  return 1;
}

int ddd_FreeTextValue(void* value, uint8_t type) {
  if (value == nullptr) return 0;
  if (type == DMA_TYPE_STRING) GlobalFree(value);
  return 1;
}

int ddd_GetOptionRecord(DDD_MODEL* model, uint32_t id, uint16_t number, DDD_OPTION_RECORD** out, uint16_t* error) {
  if (error == nullptr) return 0;
  *error = DDD_ERR_BAD;
  if (model == nullptr || out == nullptr) return 0;
  const uint16_t rc = ddd_BuildOptionRecord(model->mainDataFile, model->linkedDataFile, id, number, out);
  *error = rc == DDD_OK ? DDD_ERR_NONE : ddd_MapErrorCode(rc);
  return rc == DDD_OK ? 1 : 0;
}

int ddd_FreeOptionRecord(DDD_OPTION_RECORD** record) {
  if (record == nullptr) return 0;
  if (*record != nullptr) {
    GlobalFree((*record)->name);
    GlobalFree((*record)->value);
    if ((*record)->image != nullptr) ddd_FreeRecord(&(*record)->image, DDD_OWN_KIND);
    GlobalFree(*record);
    *record = nullptr;
  }
  return 1;
}

int ddd_OptionRecordFields(const DDD_OPTION_RECORD* record, void** value, char16_t** name, uint8_t* type,
                           DDD_RECORD** image) {
  if (record == nullptr) return 0;
  if (value != nullptr) *value = record->value;
  if (name != nullptr) *name = record->name;
  if (type != nullptr) *type = record->type;
  if (image != nullptr) *image = record->image;
  return 1;
}

int ddd_ReleaseRecord(DDD_RECORD* record) {
  if (record == nullptr) return 0;
  return ddd_FreeRecord(&record, DDD_OWN_KIND) == DDD_OK ? 1 : 0;
}

int ddd_HasRecordForValue(DDD_MODEL* model, uint32_t id, const DDD_SOUGHT* value) {
  if (model == nullptr) return 0;
  void* found = nullptr;
  uint16_t kind = 0;
  if (ddd_GetRecordByID(0, model->mainDataFile, model->linkedDataFile, id, value, &kind, &found) != DDD_OK) return 0;
  if (kind == 1) GlobalFree(found);
  else ddd_ReleaseRecord(static_cast<DDD_RECORD*>(found));
  return 1;
}

char16_t* ddd_GetModelName(DDD_MODEL* model, uint16_t* error) {
  if (error != nullptr) *error = DDD_ERR_BAD;
  if (model == nullptr) return nullptr;
  char16_t* name = nullptr;
  const uint16_t rc = ReadModelNameCopy(model->mainDataFile, &name);
  if (error != nullptr) *error = rc == DDD_OK ? DDD_ERR_NONE : ddd_MapErrorCode(rc);
  return name;
}

uint16_t ddd_GetSection4Value(DDD_FILE* mainFile) {
  return mainFile != nullptr ? static_cast<uint16_t>(ddd_GetSectionValue(mainFile, 4, 2, 0)) : 0;
}

int ddd_ReadModelKind(DDD_MODEL* model) {
  if (model == nullptr) return -1;
  uint8_t b = 0;
  if (ddd_ReadSectionValue(model->mainDataFile, 5, 1, 0, &b) != DDD_OK || b == 0) return -1;
  return b == 2 ? 2 : 1;
}

int ddd_GetModelKind(DDD_MODEL* model) { return ddd_ReadModelKind(model); }

int ddd_GetColorManagementFlag(DDD_MODEL* model) {
  if (model == nullptr) return -1;
  uint8_t b = 0;
  if (ddd_ReadSectionValue(model->mainDataFile, 7, 1, 0, &b) != DDD_OK) return -1;
  return b;
}

int ddd_GetDefaultValue(uint32_t id, DDD_MODEL* model, uint16_t* error, void** valueBlock) {
  uint8_t type = 0;
  return ddd_GetTypedDefaultValue(id, model, error, valueBlock, &type);
}

int ddd_GetTypedDefaultValue(uint32_t id, DDD_MODEL* model, uint16_t* error, void** valueBlock, uint8_t* type) {
  if (error == nullptr) return 0;
  *error = DDD_ERR_BAD;
  if (model == nullptr || valueBlock == nullptr || type == nullptr) return 0;
  *valueBlock = nullptr;
  const uint16_t rc = ddd_GetAdjustedDefault(model->mainDataFile, model->linkedDataFile, id, valueBlock, type);
  if (rc != DDD_OK || *valueBlock == nullptr) {
    *error = rc != DDD_OK ? ddd_MapErrorCode(rc) : DDD_ERR_NOT_FOUND;
    return 0;
  }
  *error = DDD_ERR_NONE;
  return 1;
}

int ddd_FreeValueBlock(void* valueBlock) {
  if (valueBlock == nullptr) return 0;
  GlobalFree(valueBlock);
  return 1;
}

// ---- capability words -----------------------------------------------------

int ddd_GetCapabilityWords(DDD_FILE* mainFile, uint32_t words[3]) {
  if (mainFile == nullptr || words == nullptr) return 0;
  words[0] = ddd_GetSectionValue(mainFile, 26, 4, 0);
  words[1] = words[2] = 0;
  if (mainFile->formatLevel > kFormatLevelWithSection39) {
    const uint16_t count = ddd_GetSectionCount(mainFile, 39);
    if (count >= 1) words[1] = ddd_GetSectionValue(mainFile, 39, 4, 0);
    if (count >= 2) words[2] = ddd_GetSectionValue(mainFile, 39, 4, 1);
  }
  return 1;
}

int ddd_TestCapabilityBit(const uint32_t words[3], uint32_t test) {
  if (words == nullptr) return 0;
  if (test >= kDddCapabilityBit && test - kDddCapabilityBit < 96) {
    const uint32_t n = test - kDddCapabilityBit;
    return (words[n / 32] >> (n % 32)) & 1u;
  }
  return (words[0] & test) != 0 ? 1 : 0;
}

int ddd_HasCapability(DDD_FILE* mainFile, uint32_t test) {
  uint32_t words[3] = {};
  if (ddd_GetCapabilityWords(mainFile, words) == 0) return 0;
  return ddd_TestCapabilityBit(words, test);
}

// ---- values of the item handlers ------------------------------------------

char16_t* sys_FormatTypedValue(uint16_t type, const void* value, char16_t* out, size_t chars) {
  if (value == nullptr || out == nullptr || chars == 0) return nullptr;
  if (type == DMA_TYPE_STRING) {
    const auto* text = static_cast<const char16_t*>(value);
    size_t n = 0;
    while (text[n] != 0) ++n;
    if (n + 1 > chars) return nullptr;
    std::memcpy(out, text, (n + 1) * 2);
    return out;
  }
  // Every number is formatted at its own 32-bit width.
  int32_t v;
  const auto* p = static_cast<const uint8_t*>(value);
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG: {
      std::memcpy(&v, p, 4);
      break;
    }
    case DMA_TYPE_SHORT: { int16_t s; std::memcpy(&s, p, 2); v = s; break; }
    case DMA_TYPE_USHORT: { uint16_t u; std::memcpy(&u, p, 2); v = u; break; }
    case DMA_TYPE_BYTE: v = p[0]; break;
    default: return nullptr;
  }
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(v));
  if (n < 0 || static_cast<size_t>(n) + 1 > chars) return nullptr;
  for (int i = 0; i <= n; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(digits[i]));
  return out;
}

uint32_t ddd_ValueSize(uint16_t type, const void* value, uint32_t sizeSoFar) {
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG: return 4;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: return 2;
    case DMA_TYPE_BYTE: return 1;
    case DMA_TYPE_LOGFONT: return kLogFontSize;
    case DMA_TYPE_STRING: {
      if (sizeSoFar != 0xFFFFFFFFu) return sizeSoFar;
      if (value == nullptr) return 0;
      const auto* text = static_cast<const char16_t*>(value);
      uint32_t n = 0;
      while (text[n] != 0) ++n;
      return n * 2 + 2;
    }
    default: return sizeSoFar;
  }
}

int ddd_SetValueDescriptor(const void* value, uint16_t type, const DDD_VALUE_DESCRIPTOR* d) {
  if (d == nullptr || d->type == nullptr || d->value == nullptr || d->size == nullptr) return 0;
  *d->type = type;
  *d->value = value;
  *d->size = ddd_ValueSize(type, value, *d->size);
  return 1;
}

void* dmd_AllocItemBuffer() { return GlobalAlloc(GPTR, kItemBufferBytes); }

int dmd_MapColorKey(int key, uint32_t* colour, int index) {
  static constexpr uint32_t kColours[] = {0x0033FF, 0x3399FF, 0x00CCFF, 0x658963, 0xCC6633, 0x93518D, 0x000000};
  if (colour == nullptr) return 0;
  if (index == -1) index = key >= 1 && key <= 8 ? key - 1 : -1;
  if (index < 0 || index > 6) return 0;
  *colour = kColours[index];
  return 1;
}

BYTE* dmd_PrivatePartOf(DRV_DEVMODE* devmode) {
  return devmode != nullptr ? devmode->bytes + kDevmodePublicSize : nullptr;
}

uint32_t dmd_PrivatePartSize() { return kDevmodeShortSize - kDevmodePublicSize; }

int dmd_ApplyStoredColorMode(DRV_DEVMODE* out, DRV_DEVMODE* in, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model) {
  if (model == nullptr) return 0;
  uint32_t stored = 0;
  if (vst_GetModeValue(model->valueStore, 5, &stored) != 1) return 0;
  if (stored == 0) return 1;
  if (in == nullptr || out == nullptr) return 0;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t value[8] = {};
  if (dma_GetValueEx(kColor, in, settings, &type, &size, value) != DMA_OK) return 0;
  uint16_t colour = 0;
  std::memcpy(&colour, value, 2);
  const uint16_t mode = colour != 2 ? 1 : (stored == 2 ? 0 : 2);
  return dma_SetValueEx(kStoredColor, out, settings, DMA_TYPE_USHORT, 2, &mode) == DMA_OK ? 1 : 0;
}

int dmd_ApplyStoredMediaType(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (model == nullptr) return 0;
  uint32_t stored = 0;
  if (vst_GetMergeValue(model->valueStore, 4, &stored) != 1) return 0;
  if (stored == 0) return 1;
  if (devmode == nullptr) return 0;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t value[8] = {};
  if (dma_GetValueEx(kMediaType, devmode, settings, &type, &size, value) != DMA_OK) return 0;
  uint16_t media = 0;
  std::memcpy(&media, value, 2);
  if (dma_SetValueEx(kMediaCopyA, devmode, settings, DMA_TYPE_USHORT, 2, &media) != DMA_OK) return 0;
  return dma_SetValueEx(kMediaCopyB, devmode, settings, DMA_TYPE_USHORT, 2, &media) == DMA_OK ? 1 : 0;
}
