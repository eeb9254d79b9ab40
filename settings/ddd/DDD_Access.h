// Accessors over driver data file records: single fields, level-gated
// fields, and reads of related records handed out as copies.
#pragma once

#include <cstdint>

#include "settings/ddd/DDD_Record.h"

const DDD_TEXT* ddd_GetRecordName(const DDD_RECORD* record);
const DDD_EXTENT* ddd_GetPaperListA(const DDD_RECORD* record);
const DDD_EXTENT* ddd_GetPaperListB(const DDD_RECORD* record);
const DDD_EXTENT* ddd_PaperSizeOf(const DDD_RECORD* record);
const DDD_EXTENT* ddd_PaperPrintableOf(const DDD_RECORD* record);
const DDD_EXTENT* ddd_PaperImageableOf(const DDD_RECORD* record);
const DDD_EXTENT* ddd_PaperPhysicalOf(const DDD_RECORD* record);
uint16_t ddd_PaperMarginsOf(const DDD_RECORD* record, const DDD_EXTENT** a, const DDD_EXTENT** b);
const uint8_t* ddd_GetKind11Data(const DDD_RECORD* record);
// The byte size of that data; 0 for a record of another kind.
uint32_t ddd_GetKind11Size(const DDD_RECORD* record);
const DDD_TEXT* ddd_GetCommandTextA(const DDD_RECORD* record);
const DDD_TEXT* ddd_GetCommandTextB(const DDD_RECORD* record);
uint16_t ddd_GetPaperEntryOffset(const DDD_RECORD* record, uint16_t n, const DDD_ELEMENT** out);
uint16_t ddd_GetPaperEntryValue(const DDD_RECORD* record, uint16_t n, uint16_t* out);
uint16_t ddd_GetFontAlias(const DDD_RECORD* record, uint16_t n, const DDD_TEXT** out);
uint16_t ddd_GetKind22Entry(const DDD_RECORD* record, uint16_t n, const DDD_TEXT** out);
uint16_t ddd_GetRecordCountField(const DDD_RECORD* record, uint16_t* out);
uint16_t ddd_GetRecordEntry(const DDD_RECORD* record, uint16_t n, uint16_t* length, uint8_t* type,
                            const void** value);

uint16_t ddd_GetVersionedField(const DDD_RECORD* record, uint16_t* out);
uint16_t ddd_GetKind19Flag(const DDD_RECORD* record, uint8_t* out);
uint16_t ddd_GetKeyedValueCount(const DDD_RECORD* record, uint16_t* out);
uint16_t ddd_GetKeyedValue(const DDD_RECORD* record, uint16_t n, uint16_t* key, uint16_t* length, uint8_t* type,
                           const void** value);

uint8_t* ddd_GetSectionBitmap(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t section, uint16_t* width,
                              uint16_t* height);
uint16_t ddd_GetPictureBitmap(DDD_FILE* mainFile, DDD_FILE* linked, const DDD_RECORD* record, uint16_t* width,
                              uint16_t* height, uint8_t** bits);
uint16_t ddd_CopyImageBlock(const DDD_RECORD* image, DDD_RECORD** out);
uint16_t ddd_GetRecordImage(DDD_FILE* mainFile, DDD_FILE* linked, const DDD_RECORD* record, DDD_RECORD** out);
uint16_t ddd_CopyNameAndValue(const DDD_RECORD* record, char16_t** name, void** value, uint8_t* type);
uint16_t ddd_GetNthOption(int full, int useDefault, DDD_FILE* mainFile, DDD_FILE* linked,
                          const DDD_RECORD* feature, uint16_t number, uint16_t* optionKind, DDD_RECORD** out);
// The record kind and key that a setting identifier names; value is the
// key of the pseudo identifiers (paper, paper lists, named flags) or null.
// Always 1.
uint16_t ddd_MapIDToRecordKind(uint16_t* key, uint16_t* kind, const uint16_t* value, uint32_t id);
// The default option's value of the feature a setting identifier names,
// read straight from the bodies; *value is the caller's (GlobalFree).
uint16_t ddd_ReadDefaultOptionValue(uint32_t id, DDD_FILE* mainFile, DDD_FILE* linked, void** value,
                                    uint8_t* type);
// Reads the default option's value of a feature straight from the bodies,
// given the feature's kind (3 or 4) and key.
uint16_t ddd_ReadDefaultOptionValueOf(uint16_t kind, uint16_t key, DDD_FILE* mainFile, DDD_FILE* linked,
                                      void** value, uint8_t* type, uint16_t* length);
uint16_t ddd_IsFeatureBitClear(DDD_FILE* mainFile, DDD_FILE* linked, uint32_t id);
