// The ALLA2 page recompressor.
//
// A page whose code streams exceed the printer's memory budget is decoded
// line by line through the line-image codec layer, simplified by the
// modelling stage (3 x 3 blocks flattened up to a quality level) and
// encoded again.  Four candidate encoders, one per level of
// kSIF_ES_RecodeLevels, measure how far each level gets; the recompressor
// picks the level that makes the page fit its target and encodes the page at
// that level.  A page still above the target after that pass gets one
// adjusted pass at a stronger level taken from the histogram of block
// activities.  The recompressor keeps no global state and takes every block
// through the caller's hooks; no pass allocates beyond the cores that the
// first pass builds.
//
// Calling order (the recompression glue of the Marrow sink):
//   SIF_ES_RecodeCreate(width, height, 4, source bytes, 2, hooks...)
//   SIF_ES_RecodeSetStripLines(rec, height)    one strip for the page
//   SIF_ES_RecodeSetRatio(rec, r, r)           r = pixels x planes / budget
//   SIF_ES_RecodeSetLeftMargin(rec, 8)
//   SIF_ES_RecodeRun(...)                      measuring pass
//   SIF_ES_RecodeStartLevel(rec, kSIF_ES_RecodeLevels[SIF_ES_RecodeGetLevel(rec)])
//   SIF_ES_RecodeRun(...)                      single-level pass; -4: over target
//   SIF_ES_RecodeAdjust(rec), SIF_ES_RecodeRun(...)   after -4 only
//   SIF_ES_RecodeDestroy(rec)
// SIF_ES_RecodeGetLevel answers -1 when the measuring pass chose no level
// (a failure, or a source too small to measure): the caller must then not
// go on.  Each Run reads the source streams from their start and writes the
// destination streams from empty.
//
// Callbacks: read(address of the destination buffer pointer, count, user)
// answers the bytes delivered (0 at the end, -1 on error), with one user
// value per source stream (five); write(data, count, user) answers the bytes
// taken (count), with 4 x 5 user values, five per candidate level.  Stream i
// holds what the printer's ALLA2 stream i holds.
//
// Results: 0 success; -1 decoder failure; -2 encoder failure; -4 the
// pass's output exceeds the target; -5 no stronger level (or no further
// adjusted pass).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rast/recompress/ALLA_Layer.h"
#include "rast/recompress/SIF_ES_RecodeModel.h"

using SIF_ES_RecoderAllocFn = void* (*)(size_t size, void* user);
using SIF_ES_RecoderReleaseFn = void (*)(void* block, void* user);

constexpr int32_t SIF_ES_RECODER_CANDIDATES = 4;
constexpr int32_t SIF_ES_RECODER_STREAMS = 5;
constexpr int32_t kSIF_ES_RecodeLevels[SIF_ES_RECODER_CANDIDATES] = {32, 58, 106, 182};

constexpr int SIF_ES_RECODE_OK = 0;
constexpr int SIF_ES_RECODE_DECODER_FAILED = -1;
constexpr int SIF_ES_RECODE_ENCODER_FAILED = -2;
constexpr int SIF_ES_RECODE_OVERSHOOT = -4;
constexpr int SIF_ES_RECODE_NO_STRONGER_LEVEL = -5;

// The layer's functions a recompressor codes through (one code stream in
// mode 1, one per component in mode 2).
struct SIF_ES_RecodeCodecTable {
  ALLA_EncContext* (*encCreate)(int32_t width, int32_t lines, int32_t imageBits,
                                int32_t predictorFlag, int32_t, int32_t, ALLA_AllocateFn, void*,
                                ALLA_ReleaseFn, void*);
  ALLA_EncContext* (*encDestroy)(ALLA_EncContext*);
  int (*encCheck)(ALLA_EncContext*);
  int (*encStart)(ALLA_EncContext*, ALLA_WriteFn, void* const users[ALLA_COMPONENTS], int32_t,
                  int32_t);
  int (*encEncodeLineRef)(ALLA_EncContext*, const uint8_t*, const uint8_t*);
  int (*encEncodeLine)(ALLA_EncContext*, const uint8_t*);
  int (*encTerminate)(ALLA_EncContext*);
  int32_t (*encWrittenBytesOf)(const ALLA_EncContext*, int32_t);
  int32_t (*encWrittenBytes)(const ALLA_EncContext*);
  ALLA_DecContext* (*decCreate)(int32_t, ALLA_AllocateFn, void*, ALLA_ReleaseFn, void*);
  ALLA_DecContext* (*decDestroy)(ALLA_DecContext*);
  int (*decCheck)(ALLA_DecContext*);
  int (*decStart)(ALLA_DecContext*, ALLA_ReadFn, void* const users[ALLA_COMPONENTS]);
  int (*decDecodeLineRef)(ALLA_DecContext*, uint8_t*, const uint8_t*);
  int (*decDecodeLine)(ALLA_DecContext*, uint8_t*);
  int (*decTerminate)(ALLA_DecContext*);
  int32_t (*decStripLines)(const ALLA_DecContext*);
  int32_t (*decReadBytes)(const ALLA_DecContext*);
  int32_t (*decReadBytesOf)(const ALLA_DecContext*, int32_t);
  int32_t (*decUnreadBytesOf)(const ALLA_DecContext*, int32_t);
};

void SIF_ES_RecodeBindAlla(SIF_ES_RecodeCodecTable* table);
void SIF_ES_RecodeBindAllaSeparate(SIF_ES_RecodeCodecTable* table);

enum SIF_ES_RecodeState : int32_t {
  SIF_ES_RECODE_FRESH = 0,
  SIF_ES_RECODE_SINGLE_LEVEL = 1,
  SIF_ES_RECODE_ADJUSTED = 2,
  SIF_ES_RECODE_STRIP_DONE = 3,
};

struct SIF_ES_Recoder {
  int32_t width;
  int32_t height;
  int32_t planes;
  int64_t sourceSize;  // S: bytes of the stored streams
  int64_t target;      // T: pixels x planes / rmax
  int64_t step;        // consumed bytes before the measuring pass decides
  int64_t margin;      // largest step the measuring pass grows to
  int32_t extraBytes;  // per stream, always 0
  double ratioB;
  double ratioF;       // rmax / B
  int32_t mode;        // 1 shared code stream, 2 one per component
  SIF_ES_RecoderAllocFn allocate;
  void* allocateUser;
  SIF_ES_RecoderReleaseFn release;
  void* releaseUser;
  SIF_ES_RecodeCodecTable codec;
  uint8_t* work;
  uint8_t* above;        // line above the current group
  uint8_t* group[3];
  uint8_t* levelAbove[SIF_ES_RECODER_CANDIDATES];  // each level's last encoded line
  uint8_t* spare;
  ALLA_EncContext* enc[SIF_ES_RECODER_CANDIDATES];
  ALLA_DecContext* dec;
  SIF_ES_RecodeModel* model;
  int32_t chosen;        // level index, -1 while undecided
  int32_t resumeLines;
  int32_t savedCount;
  int32_t stripEnd;
  int32_t stripResume;
  int64_t earlierSourceBytes;
  int64_t unread[SIF_ES_RECODER_STREAMS];
  int32_t interpolatedLevel;
  int32_t state;
  int32_t result;
  int64_t decisionSize[SIF_ES_RECODER_CANDIDATES];
  int32_t linesEncoded;
  int32_t linesDecoded;
  int32_t level;         // current level value, 0 until set
  int64_t written[SIF_ES_RECODER_CANDIDATES][SIF_ES_RECODER_STREAMS];
  int64_t readBytes[SIF_ES_RECODER_STREAMS];
  int32_t firstLineOfPass;  // the next encoded (decoded) line opens the pass
  int32_t firstDecodeOfPass;
  int32_t passes;
};

// Null when the hooks give no memory, the geometry is refused (planes 1 or
// 4, width and height at least 1) or mode is not 1 or 2.
SIF_ES_Recoder* SIF_ES_RecodeCreate(int32_t width, int32_t height, int32_t planes,
                                    int32_t sourceSize, int32_t mode,
                                    SIF_ES_RecoderAllocFn allocate, void* allocateUser,
                                    SIF_ES_RecoderReleaseFn release, void* releaseUser);
SIF_ES_Recoder* SIF_ES_RecodeCreateDefault(int32_t width, int32_t height, int32_t planes,
                                           int32_t sourceSize, int32_t mode);
int SIF_ES_RecodeDestroy(SIF_ES_Recoder* rec);
// Both ratios must be positive; otherwise the call changes nothing.
void SIF_ES_RecodeSetRatio(SIF_ES_Recoder* rec, double r1, double r2);
void SIF_ES_RecodeSetStripLines(SIF_ES_Recoder* rec, int32_t lines);
void SIF_ES_RecodeSetLeftMargin(SIF_ES_Recoder* rec, int32_t bytes);
int SIF_ES_RecodeRun(SIF_ES_Recoder* rec, ALLA_ReadFn read, void* const* readUsers,
                     ALLA_WriteFn write, void* const* writeUsers, int32_t flag);
int SIF_ES_RecodeStartLevel(SIF_ES_Recoder* rec, int32_t level);
int SIF_ES_RecodeStartDefaultLevel(SIF_ES_Recoder* rec, int32_t neighbourTest);
int SIF_ES_RecodeAdjust(SIF_ES_Recoder* rec);
// Non-const, as the glue's entry table holds it.
int SIF_ES_RecodeGetLevel(SIF_ES_Recoder* rec);
void SIF_ES_RecodeIgnoreFirstPlane(SIF_ES_Recoder* rec);
// Bytes one recompressor takes from its hooks, 0 for a mode other than 1
// and 2 or a geometry it refuses.
int64_t SIF_ES_RecodeWorkSize(int32_t width, int32_t planes, int32_t mode);

int32_t SIF_ES_RecodeGetLinesEncoded(const SIF_ES_Recoder* rec);
int64_t SIF_ES_RecodeGetWrittenBytesOf(const SIF_ES_Recoder* rec, int32_t stream);
int64_t SIF_ES_RecodeGetWrittenBytes0(const SIF_ES_Recoder* rec);
int64_t SIF_ES_RecodeGetWrittenBytes1(const SIF_ES_Recoder* rec);
int64_t SIF_ES_RecodeGetReadBytesOf(const SIF_ES_Recoder* rec, int32_t stream);
int64_t SIF_ES_RecodeGetReadBytes0(const SIF_ES_Recoder* rec);
int64_t SIF_ES_RecodeGetReadBytes1(const SIF_ES_Recoder* rec);
int64_t SIF_ES_RecodeGetUnreadBytesOf(const SIF_ES_Recoder* rec, int32_t stream);
int64_t SIF_ES_RecodeGetUnreadBytes0(const SIF_ES_Recoder* rec);
int64_t SIF_ES_RecodeGetUnreadBytes1(const SIF_ES_Recoder* rec);
int32_t SIF_ES_RecodeGetInterpolatedLevel(const SIF_ES_Recoder* rec);
int32_t SIF_ES_RecodeGetResult(const SIF_ES_Recoder* rec);
int64_t SIF_ES_RecodeGetTargetSize(const SIF_ES_Recoder* rec);
int64_t SIF_ES_RecodeGetSourceSize(const SIF_ES_Recoder* rec);
int64_t SIF_ES_RecodeGetDecisionSize(const SIF_ES_Recoder* rec, int32_t candidate);
int32_t SIF_ES_RecodeGetCurrentLevel(const SIF_ES_Recoder* rec);
