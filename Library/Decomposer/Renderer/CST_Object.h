// The colour object: the caller's colour parameter block and, beside it,
// everything the converter derives from it (tables, curves, pointers), so
// that replacing the parameters never overwrites a pointer or leaks a block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Decomposer/Renderer/CST_Color.h"

struct ES_Sys;
struct DCP_Job;

constexpr int CST_KINDS = 3;

// Control word bits.
constexpr uint32_t CST_CONTROL_NOTHING = 0x3;   // both bits: nothing is prepared
constexpr uint32_t CST_CONTROL_WORKING = 0x4;   // colours stay in working form

// Stage flags of an object kind.
constexpr uint32_t CST_INPUT = 0x1;
constexpr uint32_t CST_NEUTRAL_BLACK = 0x2;
constexpr uint32_t CST_BLACK_ONLY = 0x4;
constexpr uint32_t CST_WHITE_POINT = 0x8 | 0x10;
constexpr uint32_t CST_PROFILE1 = 0x20;
constexpr uint32_t CST_PROFILE2 = 0x40;
constexpr uint32_t CST_GAIN = 0x80 | 0x100 | 0x200;
constexpr uint32_t CST_NO_TONE = 0x400;
constexpr uint32_t CST_NO_CURVES = 0x800;
constexpr uint32_t CST_SIMPLE_BLACK = 0x1000;

struct CST_WhitePointRecord {
  int32_t temperature;  // kelvin; 0 is 6500
  int32_t gamma;        // gamma code: 0 or 10 linear, 14, 18, 22, 26
};

struct CST_AdjustRecord {
  int8_t brightness;  // -100..100
  int8_t contrast;    // -100..100
  uint8_t reserved[2];
};

// Three signed bytes used, the fourth ignored.
struct CST_ToneRecord {
  int8_t t[4];
};

// The caller's block, shared with the graphics driver: offsets are fixed.
struct QR_ColorParams {
  uint32_t control;
  uint32_t flags[CST_KINDS];
  CST_WhitePointRecord whitePoint[CST_KINDS];
  CST_AdjustRecord adjust[CST_KINDS];
  uint16_t one;
  uint16_t outputMode;
  uint32_t resources[CST_KINDS];  // byte 0: 3-D table number, byte 1: gray curve number
  uint8_t densityLimit[CST_KINDS];
  uint8_t reserved71[9];
  CST_ToneRecord tone[CST_KINDS][4];
  uint8_t workspace128[5412 - 128];
  char profilePath[2][512];
  uint8_t workspace6436[14380 - 6436];
};

static_assert(sizeof(QR_ColorParams) == 14380, "QR_ColorParams is an interface block");
static_assert(offsetof(QR_ColorParams, flags) == 4, "stage flags");
static_assert(offsetof(QR_ColorParams, whitePoint) == 16, "white points");
static_assert(offsetof(QR_ColorParams, adjust) == 40, "adjustments");
static_assert(offsetof(QR_ColorParams, one) == 52, "word 52");
static_assert(offsetof(QR_ColorParams, outputMode) == 54, "output mode");
static_assert(offsetof(QR_ColorParams, resources) == 56, "resource numbers");
static_assert(offsetof(QR_ColorParams, densityLimit) == 68, "density limits");
static_assert(offsetof(QR_ColorParams, tone) == 80, "tone records");
static_assert(offsetof(QR_ColorParams, profilePath) == 5412, "profile paths");

// White-point transform of one kind.
struct CST_WhitePoint {
  const uint16_t* input;  // blue, green and red share one table
  int32_t m[3][3];        // 16.16; rows red, green, blue out; columns red, green, blue in
  int32_t corner[8][3];   // bit 0 red, bit 1 green, bit 2 blue; red, green, blue out
  int32_t correction;
};

// Gain and offset of one kind, 16.16.  The colour form is a diagonal gain
// with the same offset on every channel.
struct CST_Gain {
  int32_t gain;
  int32_t offset;
};

struct CST_ProfileBlock;

// A colour CST_ConvertRow has converted: key bit 31 set when the entry is
// used, bits 24-25 the object kind, bits 0-23 the working colour.
struct CST_RowCacheEntry {
  uint32_t key;
  uint8_t out[4];
};
constexpr int CST_ROW_CACHE_BITS = 14;

struct CST_Kept;

struct CST_Object {
  QR_ColorParams params;
  // Derived data, rebuilt by the preparation.
  CST_WhitePoint whitePoint[CST_KINDS];
  CST_Gain gain[CST_KINDS + 1];                 // the fourth is the identity
  uint8_t curves[CST_KINDS][5][256];            // black, yellow, magenta, cyan, gray
  const uint8_t* table[CST_KINDS];              // 3-D tables of the engine resources
  CST_ProfileBlock* profile[2];                 // live from first use to the end of the job
  char profilePath[2][512];                     // terminated copies of the caller's paths
  ES_Sys* sys;
  DCP_Job* job;
  CST_Object* self;
  // The conversions of the rows since the last preparation: a photograph's
  // neighbouring pixels repeat their colours, and a converted colour only
  // changes when the parameters or the prepared data do, each of which
  // empties the cache.  It lives outside the job's pool, whose budget the
  // page's filters and the recompression work area need whole; without it
  // (no memory) every colour is converted afresh.
  CST_RowCacheEntry* rowCache;
  // Whether a row was converted through the cache since it was last
  // emptied: a page sets its parameters and then prepares, each of which
  // empties it, and clearing 128 KB that nothing wrote is a page's waste.
  bool rowCacheFilled;
  // What the cached conversions were made under, for a preparation that
  // makes the same again (every page of a job prepares) to keep them; NULL
  // (no memory) empties the cache at every preparation.
  CST_Kept* kept;
};

// NULL when an argument is NULL or the pool is out of memory.
CST_Object* CST_Create(const QR_ColorParams* params, ES_Sys* sys, DCP_Job* job);
// 0, or -1 when an argument is NULL (nothing changes then).
int CST_SetParameter(CST_Object* colour, const QR_ColorParams* params);
// 0; NULL is ignored.  Profile blocks are given back by CST_EndJob.
int CST_Destroy(CST_Object* colour);
// Fills a block with the output pipeline's defaults.
void CST_SetDefaults(QR_ColorParams* params);
// The preparation of CST_StartJob and CST_StartPage.
int CST_Prepare(CST_Object* colour);
// Empties the cache of converted colours; whatever changes what a colour
// converts to (parameters, tables, curves, profiles) calls it.
void CST_ForgetConversions(CST_Object* colour);

// Builders of the preparation, for the object's own kinds.
int CST_BuildWhitePoint(CST_WhitePointRecord* record, CST_WhitePoint* out);
int CST_BuildGain(CST_AdjustRecord* record, CST_Gain* out);
// The sRGB encoding of a 12-bit linear value.
const uint8_t* CST_OutputEncoding();
// Tone adjustment, density limit included, of the loaded curves.
int CST_BuildToneCurves(CST_Object* colour);
// Profile loading: switches a profile's stage off in all kinds when the
// profile cannot be used.
int CST_LoadProfiles(CST_Object* colour);
// Gives the profile blocks back to the pool.
void CST_FreeProfiles(CST_Object* colour);
// Profile transform of one colour (bytes blue, green, red in place).
void CST_ProfileTransform(const CST_ProfileBlock* block, uint8_t* pixel);
