// Lossy modelling stage of the page recompressor.
//
// The stage makes a page cheaper for a lossless line coder by simplifying
// 3 x 3 pixel blocks of each group of three lines.  Blocks that already
// repeat their neighbours are left alone; a block whose activity (contrast)
// is at most the level value becomes flat (all nine pixels the block mean);
// any other block becomes two-level (each pixel the mean of its side).  The
// stage keeps every block's activity and mean, so that a stronger level can
// flatten more blocks of the same group without looking at the pixels
// again, and a histogram of activities from which it derives a stronger
// level when a page is still too large.
//
// Lines handed to the stage: four pointers (the line above the group, then
// the group's three lines), pixel-interleaved, each with at least 32 bytes of
// room before the first pixel and four pixels of room after the last (the
// neighbour test of a padded last block looks two pixels beyond it).
#pragma once

#include <cstddef>
#include <cstdint>

using SIF_ES_RecodeModelAllocFn = void* (*)(size_t size, void* user);
using SIF_ES_RecodeModelReleaseFn = void (*)(void* block, void* user);
// Stand-alone line callbacks: move one line of `bytes` bytes, answer the
// bytes moved.
using SIF_ES_RecodeReadLineFn = int32_t (*)(uint8_t* line, int32_t bytes, void* user);
using SIF_ES_RecodeWriteLineFn = int32_t (*)(const uint8_t* line, int32_t bytes, void* user);

constexpr int32_t SIF_ES_RECODE_HISTOGRAM_BINS = 256;
constexpr int32_t SIF_ES_RECODE_HISTORY = 4;
// Activity of a block that the neighbour test left alone.
constexpr uint8_t SIF_ES_RECODE_ACTIVITY_KEPT = 255;
// Status after an adjustment went past level value 256.
constexpr int32_t SIF_ES_RECODE_STATUS_PAST_LIMIT = -3;
// Status after a stand-alone line could not be read, or written.
constexpr int32_t SIF_ES_RECODE_STATUS_READ = -1;
constexpr int32_t SIF_ES_RECODE_STATUS_WRITE = -2;

struct SIF_ES_RecodeHistoryEntry {
  int32_t level;
  double bits;  // achieved bits per pixel at that level
};

struct SIF_ES_RecodeStats {
  int32_t histogram[SIF_ES_RECODE_HISTOGRAM_BINS];  // blocks per activity, this pass
  int32_t adjustments;
  SIF_ES_RecodeHistoryEntry history[SIF_ES_RECODE_HISTORY];
  double divisor;  // 6.0 behind a codec, 9.0 otherwise
};

struct SIF_ES_RecodeModel {
  int32_t width;
  int32_t lineBytes;
  int32_t height;
  int32_t bufferLineBytes;
  int32_t planes;      // 1, or 4 with 32-bit pixels, planes in byte order
  int32_t leftMargin;  // pixels: blocks starting before it are not modelled
  int32_t options[3];  // [1]: mean plane range as activity, [2]: neighbour test on
  int32_t flatShift;
  SIF_ES_RecodeModelAllocFn allocate;
  void* allocateUser;
  SIF_ES_RecodeModelReleaseFn release;
  void* releaseUser;
  int32_t status;
  int32_t widthMod3;
  int32_t planeMode;     // 0 all planes, 1 plane 0 kept, 2 plane 3 kept
  uint32_t compareMask;  // bits of a pixel the stage neither compares nor changes
  uint8_t* standalone[5];
  uint8_t* means;     // planes bytes per block
  uint8_t* activity;  // one byte per block
  SIF_ES_RecodeStats* stats;
  // Stand-alone line callbacks (not used by the recompressor).
  SIF_ES_RecodeReadLineFn readLine;
  void* readUser;
  SIF_ES_RecodeWriteLineFn writeLine;
  void* writeUser;
  int32_t readjusted;
  int32_t level;
  int32_t linesDone;
  int32_t standaloneCounters[2];  // lines read, lines written
};

// Null when the hooks give no memory or planes is neither 1 nor 4.  The
// divisor flag chooses 6.0 (non-zero) or 9.0 for the first adjustment.
SIF_ES_RecodeModel* SIF_ES_RecodeModelCreate(int32_t width, int32_t height, int32_t planes,
                                             int32_t initialLevel, int32_t option1,
                                             int32_t option2, int32_t option3,
                                             int32_t divisorFlag, int32_t standaloneBuffers,
                                             SIF_ES_RecodeModelAllocFn allocate,
                                             void* allocateUser,
                                             SIF_ES_RecodeModelReleaseFn release,
                                             void* releaseUser);
SIF_ES_RecodeModel* SIF_ES_RecodeModelCreateDefault(int32_t width, int32_t height, int32_t planes,
                                                    int32_t initialLevel, int32_t option1,
                                                    int32_t option2, int32_t option3,
                                                    int32_t divisorFlag,
                                                    int32_t standaloneBuffers);
// Frees everything; answers null.
SIF_ES_RecodeModel* SIF_ES_RecodeModelDestroy(SIF_ES_RecodeModel* stage);
// A new pass at `level`: the flatness shift follows the level before it.
void SIF_ES_RecodeModelReset(SIF_ES_RecodeModel* stage, int32_t level, int32_t neighbourTest);
// Models one group of three lines (lines[1..3], lines[0] the line above).
// With readjusted set, only flattens, after the rules of an adjusted pass.
void SIF_ES_RecodeModelRun(SIF_ES_RecodeModel* stage, uint8_t* const lines[4], int32_t readjusted);
// Flattens the blocks of the group just modelled whose activity lies in
// 1..level, for a stronger level on the same lines.
void SIF_ES_RecodeModelApplyLevel(SIF_ES_RecodeModel* stage, uint8_t* const lines[4], int32_t level);
// The next, always larger, level value from the histogram; past 256 the
// status becomes SIF_ES_RECODE_STATUS_PAST_LIMIT.
int32_t SIF_ES_RecodeModelNextLevel(SIF_ES_RecodeModel* stage, int32_t level, double achievedBits,
                                    double wantedBits);
int32_t SIF_ES_RecodeStatsNextLevel(SIF_ES_RecodeStats* stats, int32_t level, double achievedBits,
                                    double wantedBits, int32_t* status);
int32_t SIF_ES_RecodeModelStatus(const SIF_ES_RecodeModel* stage);
// Margin in bytes: pixels before ceil(bytes / planes) are not modelled.
void SIF_ES_RecodeModelSetMargin(SIF_ES_RecodeModel* stage, int32_t bytes);
void SIF_ES_RecodeModelIgnoreFirstPlane(SIF_ES_RecodeModel* stage);
void SIF_ES_RecodeModelIgnoreLastPlane(SIF_ES_RecodeModel* stage);
// Bytes the stage takes from its hooks for a width (each block counted in
// the 8-byte units of the recompressor's work area).
int64_t SIF_ES_RecodeModelWorkSize(int32_t width, int32_t planes, int32_t standaloneBuffers);

// Stand-alone use: the stage reads the page's lines through its own read
// callback, models them in groups of three at the current level (the line
// above the first group is 0) and writes them through its write callback.
// Needs the stand-alone buffers (creation flag).
void SIF_ES_RecodeModelSetLineIO(SIF_ES_RecodeModel* stage, SIF_ES_RecodeReadLineFn read,
                                 void* readUser, SIF_ES_RecodeWriteLineFn write,
                                 void* writeUser);
// One group of three lines: 3 when it went through, 0 when fewer than
// three lines of the page are left (Flush takes them), or the (sticky)
// negative status: SIF_ES_RECODE_STATUS_READ when a line could not be read
// or the stage has no buffers or callbacks, SIF_ES_RECODE_STATUS_WRITE when
// one could not be written.
int32_t SIF_ES_RecodeModelProcess(SIF_ES_RecodeModel* stage);
// Every line the page has left: whole groups, then a last group of one or
// two lines modelled with copies of its last line in place of the missing
// ones (only the real lines are written).  0, or the negative status.
int32_t SIF_ES_RecodeModelFlush(SIF_ES_RecodeModel* stage);

// The kernels, one group of three lines each.
void SIF_ES_RecodeKernelBlocks4(SIF_ES_RecodeModel* stage, uint8_t* const lines[4], int32_t q);
void SIF_ES_RecodeKernelBlocks(SIF_ES_RecodeModel* stage, uint8_t* const lines[4], int32_t q);
void SIF_ES_RecodeKernelFlatten4(SIF_ES_RecodeModel* stage, uint8_t* const lines[4], int32_t q);
void SIF_ES_RecodeKernelFlatten(SIF_ES_RecodeModel* stage, uint8_t* const lines[4], int32_t q);
