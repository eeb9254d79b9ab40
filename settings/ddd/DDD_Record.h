// Driver data file records: the bodies the record index leads to, read in
// full or light mode into DDD_RECORDs owned by the caller.
#pragma once

#include <cstdint>

#include "settings/ddd/DDD_File.h"

constexpr uint16_t DDD_EL_VALUE = 515;
constexpr uint16_t DDD_EL_CONDITION = 517;
constexpr uint16_t DDD_EL_PICTURE = 518;
constexpr uint16_t DDD_EL_EXTENT = 519;
constexpr uint16_t DDD_EL_TEXT = 520;
constexpr uint16_t DDD_EL_SETTING = 521;
constexpr uint16_t DDD_EL_IMAGE = 522;
constexpr uint16_t DDD_REC_IMAGE_COPY = 523;
constexpr uint16_t DDD_EL_TRIPLE = 526;
constexpr uint16_t DDD_EL_INLINE = 527;
constexpr uint16_t DDD_OWN_KIND = 0xFFFF;

constexpr uint8_t DDD_TYPE_FLAG = 1;
constexpr uint8_t DDD_TYPE_TEXT = 6;
constexpr uint8_t DDD_TYPE_U32 = 10;
constexpr uint8_t DDD_TYPE_ARRAY = 128;

struct DDD_TEXT {
  uint32_t bytes;
  char16_t* text;
};

// A typed value.  Types 1, 10 and 6 (and expanded arrays) are owned; other
// types point into the file image.
struct DDD_VALUE {
  uint8_t type;
  uint16_t length;
  void* data;
  bool owned;
};

struct DDD_EXTENT {
  uint16_t first;
  uint16_t second;
};

// One element of any element kind; the kind says which fields hold.
struct DDD_ELEMENT {
  uint16_t kind;
  DDD_FILE* file;
  uint16_t value;         // 515; 518's third value
  uint16_t key;           // 517, 521
  uint8_t op;             // 517, 521 operator
  uint16_t extra;         // 517, 521
  DDD_VALUE operand;      // 517, 521; 527 keeps non-text values in inlineBytes
  uint16_t operandCount;  // 517, 521
  uint8_t connector;      // 521
  uint16_t first;         // 518, 519
  uint16_t second;        // 518, 519
  DDD_TEXT text;          // 520
  uint16_t a, b, c;       // 526
  alignas(4) uint8_t inlineBytes[4];  // 527: callers read it as a u32
};

struct DDD_LIST {
  uint16_t count;
  DDD_ELEMENT* items;
};

struct DDD_TEXT_LIST {
  uint16_t count;
  DDD_TEXT* items;
};

struct DDD_KEYED_VALUE {
  uint16_t key;
  DDD_ELEMENT value;  // held as element 527
};

// One record of any kind: the common head, then the fields the kinds use
// (the names the readers and accessors share).
struct DDD_RECORD {
  uint16_t id;
  uint16_t kind;
  uint16_t selector;
  DDD_FILE* file;

  // 1
  char firstName[65];
  char versionText[25];
  uint32_t major, minor, build;
  uint32_t formatLevel;
  char modelName[65];
  char linkedName[65];

  DDD_TEXT name;
  DDD_TEXT name2;
  // 3, 4
  uint8_t featureFlags;
  uint16_t defaultOption;
  uint16_t featureValue;
  DDD_LIST optionKeys;
  DDD_LIST rulesA;
  DDD_LIST rulesB;
  uint16_t imageKey;
  // 5, 6
  uint16_t extentKey;
  DDD_EXTENT extentA, extentB;
  uint16_t value;  // also 11, 15, 20
  DDD_LIST entriesA;
  DDD_LIST entriesB;
  uint8_t flag;  // also 19
  // 7, 8
  DDD_ELEMENT subject;
  uint16_t ruleFlags;
  DDD_LIST conditions;
  DDD_LIST actions;
  // 9, 15, 16, 23
  DDD_LIST settings;
  DDD_ELEMENT picture;
  // 10
  uint8_t paperFlags;
  uint16_t keyA, keyB, keyC, keyD;
  uint16_t value1, value2, value4;
  uint8_t value3;
  DDD_EXTENT sizeExtent, printableExtent, marginExtentA, marginExtentB;
  DDD_EXTENT imageableExtent, physicalExtent, extraExtentA, extraExtentB;
  // 11
  DDD_TEXT_LIST aliases, aliases2;
  uint32_t metricsSize;
  uint8_t* metrics;
  DDD_LIST values;  // 11 and 22 (527 elements)
  // 12
  uint8_t format;
  uint16_t width, height;
  uint32_t bitsSize;
  uint8_t* bits;
  // 13, 14
  uint16_t linkKind;
  DDD_ELEMENT linkKey;
  DDD_ELEMENT optionValue2;
  DDD_VALUE optionValue;
  // 15
  DDD_TEXT textA, textB;
  // 16
  uint8_t b1, b2;
  uint16_t dataSize;
  uint8_t* data;  // 16, 18, 523
  // 17
  DDD_EXTENT pairA, pairB;
  // 20
  uint8_t type;  // also 22
  uint16_t stride;
  uint16_t count;
  const uint8_t* array;
  uint32_t* expanded;
  // 21
  uint16_t keyedCount;
  DDD_KEYED_VALUE* keyed;
  // 22
  uint16_t tableA, tableB, tableC, tableD;
  uint16_t length;
  uint8_t b;
  DDD_LIST texts;
  // 23
  DDD_LIST triples;
};

uint16_t ddd_LoadRecord(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint16_t kind, uint16_t key,
                        uint16_t optionNumber, DDD_RECORD** out);
uint16_t ddd_GetRecord(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint16_t kind, uint16_t key,
                       uint16_t optionNumber, DDD_RECORD** out);
uint16_t ddd_ReadIndexedRecord(int full, DDD_FILE* mainFile, DDD_FILE* linked, uint16_t kind, uint16_t number,
                               DDD_RECORD** out);
uint16_t ddd_ReadKindRecord(int full, DDD_FILE* file, DDD_FILE* mainFile, DDD_FILE* linked, uint16_t kind,
                            DDD_RECORD** out);
DDD_RECORD* ddd_AllocRecord(DDD_FILE* file, uint16_t kind);
uint16_t ddd_FreeRecord(DDD_RECORD** record, uint16_t kind);
uint16_t ddd_FreeBlock(void* block);
uint16_t ddd_FreeValue(DDD_ELEMENT* element);
uint16_t ddd_ReadHeaderRecord(DDD_FILE* file, DDD_RECORD** out);
uint16_t ddd_ExpandValueArray(DDD_FILE* file, DDD_ELEMENT* element);
uint16_t ddd_ResolveExtents(DDD_EXTENT* first, DDD_EXTENT* second, DDD_FILE* mainFile, DDD_FILE* linked,
                            uint16_t key);
uint16_t ddd_GetOptionTarget(int full, DDD_FILE* mainFile, DDD_FILE* linked, const DDD_RECORD* option,
                             uint16_t* kind, DDD_RECORD** out);
uint16_t ddd_ReadList(DDD_FILE* file, uint16_t elementKind, DDD_LIST* list);
uint16_t ddd_ReadValue(DDD_FILE* file, DDD_VALUE* value);
uint16_t ddd_ReadValueInline(DDD_FILE* file, DDD_ELEMENT* element);
// A caller-owned copy of a stored value: *block is freed with GlobalFree.
uint16_t ddd_ReadValueCopy(DDD_FILE* file, uint8_t* type, uint16_t* length, void** block);
