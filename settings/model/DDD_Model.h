// The settings model of one printer: its driver data file and linked file
// opened together, and the questions the drivers and the property pages
// ask of them (features, options, defaults, records of setting
// identifiers, capability words).  Entry points on the model answer 1 or 0
// and report why through an error out-parameter.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/value/DMA_Value.h"

struct VST_STORE;

struct DDD_MODEL {
  DDD_FILE* mainDataFile;
  DDD_FILE* linkedDataFile;
  void* specialFiles;     // the attribute record of the model's settings file
  VST_STORE* valueStore;  // the model's value store
  void* formList;         // built and freed with the value store
  // The printer ddd_OpenPrinterModel opened the model for (0 for a model
  // of files alone): its stamp store names the stamps setting 298 lists.
  HANDLE printer = 0;
};

// Error codes of the model's entry points.
constexpr uint16_t DDD_ERR_NONE = 0;
constexpr uint16_t DDD_ERR_BAD = 1;
constexpr uint16_t DDD_ERR_NOT_FOUND = 2;
constexpr uint16_t DDD_ERR_NO_MEMORY = 3;

// Pseudo identifiers whose records are found by a value: a paper, the two
// paper lists and a named flag.
constexpr uint32_t kDddPaperRecord = 0x8001;
constexpr uint32_t kDddPaperListA = 0x8002;
constexpr uint32_t kDddPaperListB = 0x8003;
constexpr uint32_t kDddNamedFlag = 0x800B;

// Capability tests of single bits: 0xFFFF0000 + n tests bit n of the
// three words (n below 96); any other test is a mask on word 0.
constexpr uint32_t kDddCapabilityBit = 0xFFFF0000u;

uint16_t ddd_MapErrorCode(uint16_t code);

DDD_MODEL* ddd_OpenPrinterModel(HANDLE printer);
// 1 when both files held an image, 0 otherwise (also without a linked
// file, and for a null model); the model is freed in every case.
int ddd_ClosePrinterModel(DDD_MODEL* model);
DDD_MODEL* ddd_AllocModel();
void ddd_FreeModel(DDD_MODEL* model);
// The data-file path of the printer's driver (GlobalFree), or null.
char16_t* ddd_GetDataFilePath(HANDLE printer);

// A value sought among a feature's options, with its type and length: a
// value of an option type (1-10) is compared only with options of that
// type, a number (kDddSoughtNumber: a setting's value, 32 bits) with the
// options of every fixed-width type in the option's width, as the setting
// holds it; nothing past `length` bytes of `data` is read.  The pseudo
// identifiers take their key from a number.
constexpr uint16_t kDddSoughtNumber = 0x100;  // above every option type a file can give
struct DDD_SOUGHT {
  uint16_t type;
  uint32_t length;
  const void* data;
};
DDD_SOUGHT ddd_SoughtNumber(const uint32_t* number);
// A value block as the model hands them out (GlobalAlloc, exactly the
// value's bytes), of the option type TYPE.
DDD_SOUGHT ddd_SoughtBlock(const void* block, uint8_t type);
// A zero-terminated text, sought among options of type 6.
DDD_SOUGHT ddd_SoughtText(const char16_t* text);

// The record a setting identifier names (value: the key of the pseudo
// identifiers, for features the option value sought, or null): kind 1 (identifiers 1 and 259)
// hands out a copy of the model name (a wide text, GlobalFree) in place of
// a record; features given a value hand out the option with that value;
// everything else the record itself (ddd_FreeRecord).  Codes of the data
// file layer.
uint16_t ddd_GetRecordByID(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, const DDD_SOUGHT* value,
                           uint16_t* kind, void** out);
uint16_t ddd_GetOptionByNumber(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, uint16_t number,
                               uint16_t* kind, DDD_RECORD** out);
// The first option of the feature whose value equals *value (options of
// type 9 or an unknown type match at once).
uint16_t ddd_GetFeatureOption(const DDD_RECORD* feature, const DDD_SOUGHT* value, int full, DDD_FILE* mainFile,
                              DDD_FILE* linked, uint16_t* optionKind, DDD_RECORD** out);
uint16_t ddd_GetRecordNameCopy(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, const DDD_SOUGHT* value,
                               char16_t** text);
// The default option's value with the locale adjustments; *value is a
// GlobalAlloc'ed block of the value's bytes.
uint16_t ddd_GetAdjustedDefault(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, void** value, uint8_t* type);
uint16_t ddd_GetOptionValueCopy(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, uint16_t number,
                                char16_t** name, void** value, uint8_t* type);

// An option (or with number 0 the feature itself) as the interface shows
// it: a copy of its name and value, the value type and its image.
struct DDD_OPTION_RECORD {
  char16_t* name;
  void* value;
  uint8_t type;
  DDD_RECORD* image;  // element 523, or null
};
uint16_t ddd_BuildOptionRecord(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id, uint16_t number,
                               DDD_OPTION_RECORD** out);

int ddd_GetFeature(DDD_MODEL* model, uint32_t id, uint16_t* flags, uint32_t* optionCount, const char16_t** name,
                   DDD_RECORD** record, uint16_t* error);
// For type 6 *value is the text block itself (ddd_FreeTextValue); for
// other types it holds the value's first 32 bits as a number, not an
// address.
int ddd_GetFeatureValueInfo(DDD_MODEL* model, uint32_t id, void** value, uint8_t* type, uint16_t* error);
int ddd_FreeTextValue(void* value, uint8_t type);
int ddd_GetOptionRecord(DDD_MODEL* model, uint32_t id, uint16_t number, DDD_OPTION_RECORD** out, uint16_t* error);
int ddd_FreeOptionRecord(DDD_OPTION_RECORD** record);
int ddd_OptionRecordFields(const DDD_OPTION_RECORD* record, void** value, char16_t** name, uint8_t* type,
                           DDD_RECORD** image);
int ddd_ReleaseRecord(DDD_RECORD* record);
int ddd_HasRecordForValue(DDD_MODEL* model, uint32_t id, const DDD_SOUGHT* value);
// The feature record of a setting as ddd_GetRecordByID reads it without a
// value (its options are optionKeys.count): 0 with *out the caller's
// (ddd_FreeRecord); nonzero and *out null for an absent setting or one that
// is no feature.  reserved and value stay 0 and null; full as for the
// record readers.
uint16_t ddd_FindOptionByValue(uint32_t reserved, DDD_MODEL* model, DDD_FILE* dataFile, uint32_t id, int full,
                               const DDD_SOUGHT* value, DDD_RECORD** out);
// True when the model's value store has its section.
int ddd_HasValueStore(const DDD_MODEL* model);
char16_t* ddd_GetModelName(DDD_MODEL* model, uint16_t* error);
uint16_t ddd_GetSection4Value(DDD_FILE* mainFile);
int ddd_ReadModelKind(DDD_MODEL* model);
int ddd_GetModelKind(DDD_MODEL* model);
int ddd_GetColorManagementFlag(DDD_MODEL* model);
int ddd_GetDefaultValue(uint32_t id, DDD_MODEL* model, uint16_t* error, void** valueBlock);
// The same with the value's option type, which says how it compares with
// the feature's options.
int ddd_GetTypedDefaultValue(uint32_t id, DDD_MODEL* model, uint16_t* error, void** valueBlock, uint8_t* type);
int ddd_FreeValueBlock(void* valueBlock);

int ddd_GetCapabilityWords(DDD_FILE* mainFile, uint32_t words[3]);
int ddd_TestCapabilityBit(const uint32_t words[3], uint32_t test);
int ddd_HasCapability(DDD_FILE* mainFile, uint32_t test);

// Writes the value as text into out (chars characters with the
// terminator); out, or null for an unknown type or too little room.
char16_t* sys_FormatTypedValue(uint16_t type, const void* value, char16_t* out, size_t chars);
uint32_t ddd_ValueSize(uint16_t type, const void* value, uint32_t sizeSoFar);
struct DDD_VALUE_DESCRIPTOR {
  uint16_t* type;
  const void** value;
  uint32_t* size;
};
int ddd_SetValueDescriptor(const void* value, uint16_t type, const DDD_VALUE_DESCRIPTOR* descriptor);
void* dmd_AllocItemBuffer();
int dmd_MapColorKey(int key, uint32_t* colour, int index);
BYTE* dmd_PrivatePartOf(DRV_DEVMODE* devmode);
uint32_t dmd_PrivatePartSize();
int dmd_ApplyStoredColorMode(DRV_DEVMODE* out, DRV_DEVMODE* in, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model);
int dmd_ApplyStoredMediaType(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);

