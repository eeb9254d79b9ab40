// Driver data files: a read-only model description held as one memory
// image, read through a position.  This module owns the container: the
// 224-byte header, the section area, the record index and the stored texts
// (complemented ANSI bytes or references into string modules).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes/WinTypes.h"

struct RSM_Module;

// Result codes of every container and record operation.
constexpr uint16_t DDD_OK = 0;
constexpr uint16_t DDD_BAD = 1;       // bad argument, not open, unreadable, not found
constexpr uint16_t DDD_NO_ENTRY = 2;  // entry or record absent from the record index
constexpr uint16_t DDD_NO_MEMORY = 4;

constexpr uint16_t DDD_ROLE_MAIN = 2;
constexpr uint16_t DDD_ROLE_LINKED = 1;
constexpr uint8_t DDD_SELECT_MAIN = 2;

constexpr uint32_t DDD_HEADER_SIZE = 224;
constexpr uint32_t DDD_OFFSET_VERSION = 64;
constexpr uint32_t DDD_OFFSET_FORMAT_LEVEL = 92;
constexpr uint32_t DDD_OFFSET_MODEL_NAME = 96;
constexpr uint32_t DDD_OFFSET_LINKED_NAME = 160;
constexpr int DDD_KIND_COUNT = 21;
constexpr int DDD_SCRATCH_SLOTS = 4;
constexpr int DDD_RESOURCE_CHARS = 512;

struct DDD_SCRATCH {
  uint32_t capacity;
  uint8_t* buffer;
  uint32_t busy;
};

struct DDD_STRING_MODULE {
  DDD_SCRATCH slots[DDD_SCRATCH_SLOTS];
  uint32_t tryModule;
  RSM_Module* module;
};

struct DDD_FILE {
  bool isOpen;
  uint8_t* data;
  uint32_t size;
  uint32_t pos;
  uint16_t role;
  uint32_t version;
  uint32_t formatLevel;
  DDD_FILE* mainFile;
  DDD_STRING_MODULE* strings;
  bool ownsStrings;
};

struct DDD_SECTION_DESC {
  uint32_t id;
  uint16_t count;        // 0: the section starts with its own u16 count
  uint16_t elementSize;  // 0: each element starts with its own u16 length
};

// The kinds of the record index, in their stored order.
extern const uint16_t kDddKindOrder[DDD_KIND_COUNT];

uint16_t ddd_OpenDataFile(const char16_t* path, void* ignored, DDD_FILE* mainFile, DDD_FILE* linked);
uint16_t ddd_LoadFile(void* ignored, const char16_t* path, DDD_FILE* file, DDD_FILE* mainFile);
// The same from bytes in memory (copied); used by the loader and by callers
// that already hold the image.
uint16_t ddd_LoadImage(const uint8_t* bytes, size_t size, DDD_FILE* file, DDD_FILE* mainFile);
uint16_t ddd_CloseFile(DDD_FILE* file);
uint16_t ddd_CloseFilePair(DDD_FILE* mainFile, DDD_FILE* linked);

uint16_t ddd_Seek(DDD_FILE* file, int mode, uint32_t n);
uint16_t ddd_SeekBack(DDD_FILE* file, uint32_t n);
uint16_t ddd_Read(DDD_FILE* file, void* destination, uint32_t n);
uint16_t ddd_SeekSectionArea(DDD_FILE* file, uint32_t n);

const DDD_SECTION_DESC* ddd_FindSection(DDD_FILE* file, uint32_t id);
uint16_t ddd_GetSectionCount(DDD_FILE* file, uint32_t id);
uint16_t ddd_ReadSectionValue(DDD_FILE* file, uint32_t id, uint16_t elementSize, uint16_t index, void* out);
uint32_t ddd_GetSectionValue(DDD_FILE* file, uint32_t id, uint16_t elementSize, uint16_t index);
uint16_t ddd_ReadSectionArray(DDD_FILE* file, uint32_t id, uint16_t elementSize, uint16_t* count, void** array);
uint16_t ddd_GetSectionString(DDD_FILE* file, uint32_t id, uint16_t index, char16_t** text);
char16_t* ddd_GetSectionStringAlloc(DDD_FILE* file, uint32_t id, uint16_t index);
uint16_t ddd_GetModelString(DDD_FILE* file, uint16_t kind, char16_t** text);
uint16_t ddd_GetDriverKeyName(DDD_FILE* file, uint16_t variant, char16_t** text);

uint16_t ddd_GetRecordCount(DDD_FILE* mainFile, uint16_t kind);
uint16_t ddd_ReadHeaderVersion(DDD_FILE* file);
uint16_t ddd_ParseVersionText(const char* text, uint32_t* major, uint32_t* minor, uint32_t* build);
uint32_t ddd_MakeVersion(uint32_t major, uint32_t minor, uint32_t build);
uint16_t ddd_ReadBE32(const uint8_t* bytes, uint32_t* out);

uint16_t ddd_SeekRecordIndex(DDD_FILE* file);
uint16_t ddd_SeekKindList(DDD_FILE* file, uint16_t kind, uint32_t base);
uint16_t ddd_FindIndexEntryByKey(DDD_FILE* file, uint16_t kind, uint16_t key);
uint16_t ddd_FindIndexEntryByNumber(DDD_FILE* file, uint16_t kind, uint16_t number);
uint16_t ddd_LocateRecord(int mode, DDD_FILE* mainFile, DDD_FILE* linked, uint8_t indexSelector,
                          uint16_t kind, uint16_t keyOrNumber, uint8_t* selector);
uint16_t ddd_LocateRecordOrOption(DDD_FILE* mainFile, DDD_FILE* linked, uint8_t indexSelector,
                                  uint16_t kind, uint16_t key, uint16_t optionNumber, uint8_t* selector);

// Reads *bytes stored bytes at the position and decodes them; *bytes
// becomes the decoded size (characters × 2 + 2).  The caller frees *text.
uint16_t ddd_ReadText(DDD_FILE* file, char16_t** text, uint32_t* bytes);

DDD_STRING_MODULE* ddd_NewStringModule();
void ddd_FreeStringModule(DDD_STRING_MODULE* strings);
uint8_t* ddd_GetScratchBuffer(DDD_STRING_MODULE* strings, uint32_t bytes);
void ddd_ReleaseScratchBuffer(DDD_STRING_MODULE* strings, const uint8_t* buffer);
uint16_t ddd_BindStringModule(DDD_FILE* file);
uint16_t ddd_ResolveStringReference(DDD_FILE* file, const uint8_t* stored, uint32_t n, char16_t** text,
                                    uint32_t* bytes);
uint16_t ddd_LoadStringFromModule(const char16_t* name, uint16_t id, char16_t** text, uint32_t* bytes);
uint16_t ddd_DecodePlainText(uint8_t* stored, uint32_t n, char16_t** text, uint32_t* bytes);

// A name read from a data file and joined to a directory: refused when it
// could leave that directory (separators, a drive letter, "..") or is empty.
bool ddd_IsPlainFileName(const char16_t* name);

// The process-wide format level (of the main file opened last), under lock 0.
uint32_t ddd_GetProcessFormatLevel();
void ddd_SetProcessFormatLevel(uint32_t level);
