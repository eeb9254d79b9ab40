// Square21 line state: the one record every Square21 coder writes its
// bitstream through, from the page-level methods of the encoder down to the
// per-pixel line kernels, with its bit writer and code tables.
//
// The stream is the ALLA line-image stream: a line is a sequence of runs
// copied from one of five predictor pixels (named by their place in a
// move-to-front list) and literals sent as byte differences to the left
// pixel.  Codes go out most significant bit first; lines are not byte
// aligned and a run may go on from one line into the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct ES_Sys;
struct ES_SQ21LineState;

// Pixel types: how a pixel lies in the pixel lines (bytes per pixel 1, 2 or 4).
constexpr int32_t ES_SQ21_PIX_GRAY = 0;        // one channel
constexpr int32_t ES_SQ21_PIX_TWO = 1;         // two channels
constexpr int32_t ES_SQ21_PIX_RGB3 = 2;        // three source bytes widened to four
constexpr int32_t ES_SQ21_PIX_FOUR = 3;        // four channels
constexpr int32_t ES_SQ21_PIX_PAD_LAST = 4;    // channels in source bytes 0-2
constexpr int32_t ES_SQ21_PIX_PAD_FIRST = 5;   // channels in source bytes 1-3
constexpr int32_t ES_SQ21_PIX_TAG2 = 9;        // channel and a 2-bit tag
constexpr int32_t ES_SQ21_PIX_TAG3 = 10;       // channel and a 3-bit tag
constexpr int32_t ES_SQ21_PIX_TAG_LAST = 31;   // three channels, tag in byte 3
constexpr int32_t ES_SQ21_PIX_TAG_FIRST = 55;  // tag in byte 0, three channels
constexpr int32_t ES_SQ21_PIX_RGB3_255 = 130;  // three channels, value 255 reserved

// Pixels of margin kept around each line in the pixel and error blocks: 128
// before the first line, 140 between the lines' starts beyond the width.
constexpr int32_t ES_SQ21_LINE_LEAD = 128;
constexpr int32_t ES_SQ21_LINE_EXTRA = 140;

// Widest line: every pixel offset into the blocks must fit 32 bits.
constexpr int32_t ES_SQ21_MAX_WIDTH = 0x7FFFFFFF / 4 - 2 * 512;

// Longest run one run code carries; longer runs go out in chunks of it.
constexpr int32_t ES_SQ21_MAX_RUN = 17057;
// Runs at least this long have tolerance 0.
constexpr int32_t ES_SQ21_TOLERANCE_ENTRIES = 64;
// The reach of the fifth predictor must stay within the line's lead and the
// 32-pixel stretch in which the end marker is rebuilt.
constexpr int32_t ES_SQ21_MAX_REACH = 32;

// Symbols.
constexpr int ES_SQ21_SYM_LITERAL = 5;
constexpr int ES_SQ21_SYM_ESCAPE = 6;

struct ES_SQ21Code {
  uint32_t value;
  uint32_t length;
};

// Symbol codes by symbol set and symbol.
extern const ES_SQ21Code ES_SQ21SymbolCodes[2][7];
// Run-length codes for lengths 0..25 (entry 0 unused); longer runs by class.
extern const std::array<ES_SQ21Code, 26> ES_SQ21RunCodes;
// Class bounds and extra-bit counts of the run-length code.
extern const std::array<int32_t, 16> ES_SQ21RunClassBase;
extern const std::array<int32_t, 16> ES_SQ21RunClassExtra;
// Difference codes by byte difference modulo 256.
extern const std::array<ES_SQ21Code, 256> ES_SQ21DiffCodes;
// Tag-change codes of the 2-bit and 3-bit tags.
extern const std::array<ES_SQ21Code, 4> ES_SQ21TagCodes2;
extern const std::array<ES_SQ21Code, 8> ES_SQ21TagCodes3;

// Code of a run length 1 .. ES_SQ21_MAX_RUN (at most 20 bits).
ES_SQ21Code ES_SQ21RunCode(int32_t length);

// A tolerance rule: the tolerance byte at a pending-run length of `position`
// (0..63) for a tolerance value; ruleValue is the rule's own (the stored
// table rule gets the table's address in it).
using ES_SQ21ToleranceRule = uint8_t (*)(int32_t tolerance, int32_t position,
                                         intptr_t ruleValue);
// Line kernel: codes one row of source pixels and counts the line.
using ES_SQ21Kernel = ES_SQ21LineState* (*)(ES_SQ21LineState* state, const uint8_t* source);
// Output function of the stand-alone coder.
using ES_SQ21Output = int (*)(const uint8_t* buffer, int32_t length, void* user);

// A predictor: id 0 left, 1 up, 2 up-left, 3 up-right, 4 the fifth.
struct ES_SQ21Predictor {
  int32_t id;
  int32_t offset;  // in pixels, from the pixel being coded
};

struct ES_SQ21LineState {
  int32_t width;
  int32_t height;
  int32_t tolerance;
  int32_t pixelType;
  int32_t sourceOffset;  // -1, 0 or +1: which bytes of a source pixel are taken
  int32_t sourceBytes;
  int32_t storedBytes;
  int32_t fillByte;
  int32_t reach;

  // Two lines of width + 140 pixels each, pixel bytes and error bytes.
  uint8_t* pixelBlock;
  uint8_t* errorBlock;

  uint8_t* out;
  int64_t outLength;
  uint32_t bitAccumulator;  // the pending partial byte, from its bit 7 down
  int32_t pendingBits;      // 0..7

  // Set per line by the kernel frame.
  uint8_t* curLine;
  uint8_t* prevLine;
  uint8_t* curErrors;
  uint8_t* prevErrors;
  ES_SQ21Predictor predictors[5];      // by id
  int32_t order[5];                    // ids in move-to-front order, position 0 first
  int32_t taps[4];                     // diffusion taps: left, up, up-right, up + 3

  int32_t lineCounter;
  int32_t pendingRun;
  int32_t runSymbol;
  int32_t previousRun;  // the previous event was a run
  int32_t symbolSet;

  uint8_t toleranceTable[ES_SQ21_TOLERANCE_ENTRIES];
  ES_SQ21ToleranceRule rule;
  intptr_t ruleValue;

  ES_SQ21Output output;
  void* outputUser;

  // Where the blocks come from: the encoder's pool, or the heap when NULL.
  ES_Sys* pool;
  // Stand-alone coder only: its kernel, buffer size and hand-out result.
  ES_SQ21Kernel kernel;
  int64_t outCapacity;
  int32_t outputResult;
  uint8_t storedTable[ES_SQ21_TOLERANCE_ENTRIES];
};

// Bytes of one line of pixels or errors with its margin, and of a block.
int64_t ES_SQ21LineStride(const ES_SQ21LineState* state);
int64_t ES_SQ21BlockBytes(const ES_SQ21LineState* state);

// Clears the record and sets the geometry of the encoder's pixel types 0, 3,
// 4, 5, 31 and 55; -1 for any other type or a negative or too large size.  The pool is
// where the reference blocks of StartPage come from.
int32_t ES_SQ21LineStateInit(ES_SQ21LineState* state, int32_t pixelType, int32_t width,
                             int32_t height, ES_Sys* pool);

// Starts a page (or a new attempt at it) at a level: levels 1-3 keep the
// reference blocks (taken from the pool on first use, refilled otherwise),
// level 0 gives them back.  The output starts empty at `output`.  -1 for
// another level, a reach outside 1..32 or an allocation failure.
int32_t ES_SQ21LineStateStartPage(ES_SQ21LineState* state, int32_t level, int32_t tolerance,
                                  int32_t reach, uint8_t* output, int32_t* positionMap);

// Gives the reference blocks back to the pool.
void ES_SQ21LineStateRelease(ES_SQ21LineState* state);

// Predictors back in order 0-4 (and the caller's position map, when given,
// to 0-4); the bit writer and the whole run state empty.
void ES_SQ21LineStateReset(ES_SQ21LineState* state, int32_t* positionMap);

// Only the predictor order back to 0-4.
void ES_SQ21ResetOrder(ES_SQ21LineState* state);

// Refills the tolerance table from the installed rule (the default one when
// none is set).
void ES_SQ21BuildToleranceTable(ES_SQ21LineState* state);
uint8_t ES_SQ21DefaultTolerance(int32_t tolerance, int32_t position, intptr_t ruleValue);

// Copies a 64-byte table in and installs the rule that gives it back at the
// next rebuild (with entry 0 as 0).
void ES_SQ21InstallStoredTable(ES_SQ21LineState* state, const uint8_t table[64]);

// Appends `length` bits of code (code < 2^length, length <= 24).  The room is
// the caller's to reserve.
inline void ES_SQ21PutBits(ES_SQ21LineState* s, uint32_t code, uint32_t length) {
  int32_t r = s->pendingBits + int32_t(length) - 8;
  if (r < 0) {
    s->bitAccumulator |= code << -r;
    s->pendingBits += int32_t(length);
    return;
  }
  s->out[s->outLength++] = uint8_t((code >> r) | s->bitAccumulator);
  while (r >= 8) {
    r -= 8;
    s->out[s->outLength++] = uint8_t(code >> r);
  }
  s->bitAccumulator = (code << (8 - r)) & 0xFFu;
  s->pendingBits = r;
}

inline void ES_SQ21PutCode(ES_SQ21LineState* s, ES_SQ21Code c) {
  ES_SQ21PutBits(s, c.value, c.length);
}

inline void ES_SQ21PutRun(ES_SQ21LineState* s, int32_t length) {
  ES_SQ21PutCode(s, ES_SQ21RunCode(length));
}

// Writes the pending run, the end-of-data code and the 1-bit padding of the
// last byte.
void ES_SQ21PutEndOfData(ES_SQ21LineState* state);
