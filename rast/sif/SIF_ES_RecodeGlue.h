// Recompression glue of the Marrow sink.
//
// The sink keeps a finished page as one code stream per component in a
// group of temporary files.  When the streams reach the printer's page
// memory budget the glue has the page recompressor rewrite them into the
// second pair of stream groups and tells the sink which pair now holds the
// page.  The recompressor takes all of its memory from a work area the glue
// borrows from the pool for a page that has to be recompressed, once the
// page's image filters have given their own blocks back, until the page
// ends.
#pragma once

#include <cstddef>
#include <cstdint>

struct ES_Sys;
struct ES_Stream;
struct ES_StreamGroup;
struct SIF_ES_Recoder;

// Hooks and callbacks the recompressor is driven with.
using SIF_ES_RecodeAllocFn = void* (*)(size_t size, void* user);
using SIF_ES_RecodeReleaseFn = void (*)(void* block, void* user);
// read(address of the destination buffer pointer, count, user): bytes
// delivered, -1 on a read error.
using SIF_ES_RecodeReadFn = int32_t (*)(uint8_t** buffer, int32_t count, void* user);
// write(data, count, user): bytes taken (count), -1 on failure.
using SIF_ES_RecodeWriteFn = int32_t (*)(const uint8_t* data, int32_t count, void* user);

// The recompressor's entries the glue calls, in one table so that a page
// can be driven through a stand-in as well as the real recompressor.
struct SIF_ES_RecoderEntries {
  SIF_ES_Recoder* (*create)(int32_t width, int32_t height, int32_t planes, int32_t sourceSize,
                            int32_t mode, SIF_ES_RecodeAllocFn allocate, void* allocateUser,
                            SIF_ES_RecodeReleaseFn release, void* releaseUser);
  int (*destroy)(SIF_ES_Recoder* rec);
  void (*setStripLines)(SIF_ES_Recoder* rec, int32_t lines);
  void (*setRatio)(SIF_ES_Recoder* rec, double r1, double r2);
  void (*setLeftMargin)(SIF_ES_Recoder* rec, int32_t pixels);
  int (*run)(SIF_ES_Recoder* rec, SIF_ES_RecodeReadFn read, void* const* readUsers,
             SIF_ES_RecodeWriteFn write, void* const* writeUsers, int32_t flag);
  int (*startLevel)(SIF_ES_Recoder* rec, int32_t level);
  int (*adjust)(SIF_ES_Recoder* rec);
  int (*getLevel)(SIF_ES_Recoder* rec);
  // Bytes one recompressor needs for a line width (0 for an unknown mode).
  int64_t (*workSize)(int32_t width, int32_t planes, int32_t mode);
};

// The entries of the page recompressor of this build.
const SIF_ES_RecoderEntries* SIF_ES_RecodeDefaultEntries();

struct SIF_ES_RecodeGlue;

struct SIF_ES_RecodeGlueOps {
  int (*Reserved0)(SIF_ES_RecodeGlue* glue);
  // At every page start, after the sink's chain has started: stores the
  // geometry and the budget (the work area is borrowed when the page is
  // recompressed); 0.
  int (*StartPage)(SIF_ES_RecodeGlue* glue, int32_t width, int32_t height, int32_t valueA,
                   int32_t valueB, const int64_t* budget);
  int (*Reserved2)(SIF_ES_RecodeGlue* glue);
  // At page end: 0 when the page is in the first pair, 1 in the second,
  // -1 on failure.
  int (*RecodePage)(SIF_ES_RecodeGlue* glue, ES_StreamGroup* source,
                    ES_StreamGroup* destination, int32_t ignored);
  // Gives the work area back; 0.
  int (*EndPage)(SIF_ES_RecodeGlue* glue);
  int (*Destroy)(SIF_ES_RecodeGlue* glue);
};

// A stream of one component as the recompressor's callbacks see it.
struct SIF_ES_RecodeStreamRecord {
  ES_Stream* stream;
  int32_t component;
};

constexpr int SIF_ES_RECODE_MAX_STREAMS = 5;
constexpr int SIF_ES_RECODE_CANDIDATES = 4;

struct SIF_ES_RecodeGlue {
  SIF_ES_RecodeGlueOps ops;
  ES_Sys* services;
  ES_StreamGroup* writer1;
  ES_StreamGroup* reader1;
  ES_StreamGroup* writer2;
  ES_StreamGroup* reader2;
  ES_StreamGroup* destination;  // current destination writer group
  ES_StreamGroup* source;       // current source reader group
  SIF_ES_Recoder* recoder;
  int64_t workLeft;
  uint8_t* workNext;
  uint8_t* workBlock;
  int32_t width;
  int32_t height;
  int32_t valueA;
  int32_t valueB;
  int64_t sourceSum;
  int64_t budget;
  SIF_ES_RecodeStreamRecord sources[SIF_ES_RECODE_MAX_STREAMS];
  SIF_ES_RecodeStreamRecord destinations[SIF_ES_RECODE_MAX_STREAMS];
  void* readUsers[SIF_ES_RECODE_MAX_STREAMS];
  void* writeUsers[SIF_ES_RECODE_CANDIDATES * SIF_ES_RECODE_MAX_STREAMS];
  const SIF_ES_RecoderEntries* entries;
};

// The level values of the recompressor's four candidates.
constexpr int32_t SIF_ES_RECODE_LEVELS[SIF_ES_RECODE_CANDIDATES] = {32, 58, 106, 182};

// Room added to the recompressor's own work size.
constexpr int64_t SIF_ES_RECODE_WORK_EXTRA = 65536;

// NULL when the pool has no room.  The operations are filled by
// SIF_ES_RecodeGlueInitOps.
SIF_ES_RecodeGlue* SIF_ES_RecodeGlueCreate(ES_Sys* services, ES_StreamGroup* writer1,
                                           ES_StreamGroup* reader1, ES_StreamGroup* writer2,
                                           ES_StreamGroup* reader2);
void SIF_ES_RecodeGlueInitOps(SIF_ES_RecodeGlue* glue);
// Drives the glue's pages through other entries (NULL: the default ones).
void SIF_ES_RecodeGlueSetEntries(SIF_ES_RecodeGlue* glue, const SIF_ES_RecoderEntries* entries);

// The hooks and callbacks handed to the recompressor.
void* SIF_ES_RecodeGlueAlloc(size_t size, void* glue);
void SIF_ES_RecodeGlueRelease(void* block, void* glue);
int32_t SIF_ES_RecodeGlueRead(uint8_t** buffer, int32_t count, void* sourceRecord);
int32_t SIF_ES_RecodeGlueWrite(const uint8_t* data, int32_t count, void* destinationRecord);

int SIF_ES_RecodePage(SIF_ES_RecodeGlue* glue, ES_StreamGroup* source,
                      ES_StreamGroup* destination, int32_t ignored);
