// Square21 encoder (codec type 2 of the older codec factory): codes the span
// lines of a page into the ALLA line-image stream through the Square21 line
// state, straight into its writer's buffer, and holds every page to a byte
// target per line and per page.  A page that misses its target is read back
// from the temporary-file writer through the page-file decoder and coded
// again at the next entry or level, up to the last level of the mode word.
//
// Levels: 0 "SQ21-ALLA" (exact), 1 "SQ21-ImageReduction", 2
// "SQ21-FullRaster", 3 "SQ21-Round21" (blocks of lines smoothed first).
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21LineState.h"

constexpr const char* ES_SQ21_ENCODER_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_SQ21Encoder";
constexpr const char* ES_SQ21_RD21_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_SQ21Encode_EL_RD21";
constexpr const char* ES_SQ21_MAEM_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_SQ21Encode_MAEM";

constexpr int32_t ES_SQ21_LEVELS = 4;
constexpr int32_t ES_SQ21_ENTRIES = 8;
constexpr int32_t ES_SQ21_LEVEL_BYTES = 204;
constexpr int32_t ES_SQ21_ROUND_MAX_LINES = 8;

// Round21 colour modes.
constexpr int32_t ES_SQ21_ROUND_GRAY = 0;
constexpr int32_t ES_SQ21_ROUND_FOUR = 3;
constexpr int32_t ES_SQ21_ROUND_TAGGED = 257;       // tag in byte 0, colour in bytes 1-3
// Tag in byte 3, colour in bytes 0-2: the tag is never averaged into the
// colour, and the colour bytes are the ones smoothed.
constexpr int32_t ES_SQ21_ROUND_TAGGED_LAST = 258;

// One level of the parameter block, decoded from its little-endian bytes.
struct ES_SQ21LevelParams {
  float lineRatio;
  float pageRatio;
  int32_t entryCount;
  int32_t e[ES_SQ21_ENTRIES][6];
};

// The four fields of the mode word after their defaults.
struct ES_SQ21Mode {
  int32_t startLevel;
  int32_t lastLevel;
  int32_t startEntry;
  int32_t entryLimit;
};

// 0 and the fields, or -1 (a field out of range) / -2 (bit 0 set).
int32_t ES_SQ21UnpackMode(uint32_t word, ES_SQ21Mode* mode);

// Decodes level `level` of an 816-byte block (little-endian) and checks it:
// the reach of every present entry becomes the one the page-file decoder
// reads for the pixel type (8 for type 0, 1 otherwise); an entry count
// outside 1..8, a ratio that is not a positive finite number, or Round21
// block lines outside 1..8 at level 3 fail with -1.
int32_t ES_SQ21DecodeLevel(const uint8_t* level, int32_t levelIndex, int32_t pixelType,
                           ES_SQ21LevelParams* out);

struct ES_SQ21Encoder;
using ES_SQ21Method = int32_t (*)(ES_SQ21Encoder* e, ES_SpanLine* line);
using ES_SQ21MAEMFn = void (*)(uint8_t* pixel, const uint8_t* errors, const int32_t* taps);

// Round21 block assembly and smoothing.
struct ES_SQ21Round21 {
  int32_t width;
  int32_t height;
  int32_t blockLines;
  int32_t colourMode;
  int32_t roundMode;
  int32_t rowBytes;
  int32_t nextLine;
  uint8_t* ring;  // blockLines + 2 rows
  void (*codeLine)(const uint8_t* pixels, ES_SQ21Encoder* e);
  ES_SQ21Encoder* encoder;
};

struct ES_SQ21Encoder {
  ES_Codec base;  // operation table first
  ES_LineStore* store;
  ES_Writer* writer;
  ES_Sys* pool;

  ES_PageModeSet sets[2];  // A, B
  int32_t pages;
  int32_t xResolution;
  int32_t yResolution;

  int32_t flag;  // page-mode flag, ES_NO_PAGE_MODE outside page mode
  int32_t depth;
  int32_t tagMode;
  int32_t tagOrder;
  const int32_t* format;

  int32_t record[4];
  int32_t width;
  int32_t height;
  void* source;  // the job record the level blocks come from

  ES_SQ21Method methods[ES_SQ21_LEVELS];
  const char* methodNames[ES_SQ21_LEVELS];
  ES_SQ21Kernel kernel;
  ES_SQ21MAEMFn maem;
  int32_t (*pixelMatch)(void*, const struct ES_SQ21Neighbours*, uint8_t*, const int32_t*,
                        int32_t*, int32_t);
  // The span levels' coders (NULL when the colour record has none).
  int32_t (*strictMatch)(int32_t, const struct ES_SQ21MatchContext*, int32_t*,
                         struct ES_SQ21Neighbours*);
  void (*diff)(ES_SQ21LineState*, const struct ES_SQ21Neighbours*, int32_t, const uint8_t*,
               uint8_t);
  int32_t pixelType;

  ES_SQ21LineState state;
  ES_SQ21LineState snapshot;

  ES_SQ21Mode mode;
  uint8_t tagMask;
  uint8_t tagMap[16];
  uint8_t fillTag;

  int32_t lineFailed;
  int32_t overBudget;

  ES_SQ21Round21 round;
  int32_t roundColourMode;

  ES_SQ21LevelParams params;
  // The lowest level the page may use: 2 for a pixel format the span
  // levels have no literal coder for.
  int32_t firstLevel;
  int32_t level;
  int32_t entryLimit;  // effective
  int32_t entry;
  int32_t e[6];
  int64_t lineTarget;
  int64_t pageTarget;
  int64_t lineBytes;

  int64_t roundLineBytes[ES_SQ21_ROUND_MAX_LINES];
  int64_t lastBytes;
  int64_t pageBytes;
  int64_t largestLine;
  int32_t largestIndex;
  int32_t reserve;

  ES_SpanLine* previous;
  ES_SpanLine* current;
  // Level 1: the object kind of every pixel of the two reference lines, laid
  // out like the line state's pixel block (one byte a pixel).
  uint8_t* kindBlock;
  int32_t positionMap[5];
};

// NULL (and the failure logged) for a refused mode word or tag mode, or when
// the pool has no room.
ES_SQ21Encoder* ES_SQ21EncoderCreate(uint32_t modeWord, int32_t aDepth, int32_t aTagWord,
                                     const int32_t* aFormat, int32_t bDepth, int32_t bTagWord,
                                     const int32_t* bFormat, ES_LineStore* store,
                                     ES_Writer* writer, void* spare, ES_Sys* pool);
void ES_SQ21EncoderInitOps(ES_SQ21Encoder* e);
void ES_SQ21EncoderSetResolution(ES_SQ21Encoder* e, int32_t horizontal, int32_t vertical);

// Installs the level methods and the per-page coders for a pixel type; 0.
int32_t ES_SQ21EncoderSetupMethods(ES_SQ21Encoder* e, int32_t pixelType);

// Renders the solid spans of a line into its own pixels; 0, 1 or -1.
int32_t ES_SQ21RenderSpans(ES_SQ21Encoder* e, ES_SpanLine* line);
// Level methods: 0 (line within its target), 1 (over) or -1.  Level 0 codes
// exact runs and literals only; level 1 lets a pixel of an image span (object
// kind 2) take the nearest predictor from an image span within the entry's
// tolerance, and spreads the replacement error into its later literals,
// while text and graphics stay exact.
int32_t ES_SQ21AllaLine(ES_SQ21Encoder* e, ES_SpanLine* line);
int32_t ES_SQ21ImageReductionLine(ES_SQ21Encoder* e, ES_SpanLine* line);
int32_t ES_SQ21FullRasterLine(ES_SQ21Encoder* e, ES_SpanLine* line);
int32_t ES_SQ21Round21Line(ES_SQ21Encoder* e, ES_SpanLine* line);

// Level 1's kind rows: taken at its attempt start, given back at its end.
int32_t ES_SQ21KindRowsStart(ES_SQ21Encoder* e);
void ES_SQ21KindRowsRelease(ES_SQ21Encoder* e);

// Round21.
int32_t ES_SQ21Round21Setup(ES_SQ21Encoder* e, int32_t width, int32_t height, int32_t lines,
                            int32_t colourMode, int32_t roundMode);
int32_t ES_SQ21Round21Release(ES_SQ21Encoder* e);
void ES_SQ21Round21Feed(ES_SQ21Round21* r, const uint8_t* pixels);
// Smooths a block of `lines` rows (rows[0] the line above, rows[1..lines]
// the block, rows[lines + 1] the line below).
void ES_SQ21Round21Smooth(int32_t width, int32_t n, int32_t lines, uint8_t* const* rows,
                          int32_t colourMode, int32_t roundMode);

// MAEM error diffusion: adds the diffused error of the four taps (pixel
// offsets into the error line) to the pixel.
void ES_SQ21MAEM1(uint8_t* pixel, const uint8_t* errors, const int32_t* taps);
void ES_SQ21MAEM1MMX(uint8_t* pixel, const uint8_t* errors, const int32_t* taps);
void ES_SQ21MAEM3(uint8_t* pixel, const uint8_t* errors, const int32_t* taps);
void ES_SQ21MAEM4(uint8_t* pixel, const uint8_t* errors, const int32_t* taps);
void ES_SQ21MAEM4MMX(uint8_t* pixel, const uint8_t* errors, const int32_t* taps);
ES_SQ21MAEMFn ES_SQ21SelectMAEM(int32_t pixelType, uint32_t features, ES_Sys* pool);

// What a span coder knows of a pixel's neighbourhood: the pixel itself
// (entry 0) and the reference pixel of each predictor (entry 1 + id), each
// with the flag byte of the span holding it.
struct ES_SQ21Neighbours {
  uint8_t* pixel[6];
  uint32_t flags[6];
};

// Pixel match: among the references in image spans (flags & 3 == 2), in
// move-to-front order, the first with the smallest distance (the largest
// byte difference over the function's colour bytes) within the tolerance
// wins: its colour bytes replace the pixel's, the residual (old - new, 0 in
// bytes not copied) and the winning position are stored, and the result is
// 1 when the whole pixel now equals the reference.  0 when none wins (the
// pixel is left as it is) or the pixel still differs.
using ES_SQ21PixelMatchFn = int32_t (*)(void* spare, const ES_SQ21Neighbours* n,
                                        uint8_t residual[4], const int32_t* order,
                                        int32_t* position, int32_t tolerance);
int32_t ES_SQ21PixelMatch1(void*, const ES_SQ21Neighbours*, uint8_t*, const int32_t*, int32_t*,
                           int32_t);
int32_t ES_SQ21PixelMatch4(void*, const ES_SQ21Neighbours*, uint8_t*, const int32_t*, int32_t*,
                           int32_t);
int32_t ES_SQ21PixelMatch31(void*, const ES_SQ21Neighbours*, uint8_t*, const int32_t*, int32_t*,
                            int32_t);
int32_t ES_SQ21PixelMatch55(void*, const ES_SQ21Neighbours*, uint8_t*, const int32_t*, int32_t*,
                            int32_t);
// The packed-byte forms give the same results; the processor forms of a
// family share one routine here, since the compiler vectorises the byte
// loop for every form alike.
ES_SQ21PixelMatchFn ES_SQ21SelectPixelMatch(int32_t pixelType, uint32_t features, ES_Sys* pool);
