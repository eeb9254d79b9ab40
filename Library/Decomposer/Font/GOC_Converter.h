// The glyph outline converter: turns the outline of one glyph (points on
// and off the curve, grouped into contours, in device pixels) into a 1-bit
// or grey bitmap, or into per-row spans, held in one glyph block that the
// caller owns afterwards.  Every object comes from its memory context; the
// converter keeps no global state.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_Sys;
struct GOC_Core;

// Error words, also kept as the rasteriser's last error.
constexpr uint32_t GOC_ErrNone = 0;
constexpr uint32_t GOC_ErrScan = 2;  // scan conversion failed, or outline refused
constexpr uint32_t GOC_ErrNoContext = 0x6001;
constexpr uint32_t GOC_ErrNoBlock = 0x6002;
constexpr uint32_t GOC_ErrNoPointList = 0x6030;
constexpr uint32_t GOC_ErrNoPoints = 0x7002;

// Flag word bits.
constexpr uint32_t GOC_FlagDropout = 0x2;
constexpr uint32_t GOC_FlagEvenOdd = 0x20;
constexpr uint32_t GOC_FlagEmboldenMask = 0xC0;
constexpr uint32_t GOC_FlagThicken = 0xC0;
constexpr uint32_t GOC_FlagOutline = 0x80;
constexpr uint32_t GOC_FlagDepthMask = 0xF00;
constexpr uint32_t GOC_FlagEmptyOneBit = 0x100;
constexpr uint32_t GOC_FlagGrey = 0xE00;

struct GOC_MemoryContext {
  int32_t useHeap;  // 0: the services pool
  IMG_Sys* services;
};

GOC_MemoryContext* GOC_MemoryContext_Create(IMG_Sys* services);
// A context whose memory comes from the process heap (tests, tools).
GOC_MemoryContext* GOC_MemoryContext_CreateHeap();
void GOC_MemoryContext_Destroy(GOC_MemoryContext* mem);
void* GOC_Alloc(GOC_MemoryContext* mem, std::size_t bytes);
void GOC_Free(GOC_MemoryContext* mem, void* block);

struct GOC_Context {
  GOC_MemoryContext* mem;
  GOC_Core* core;
};

GOC_Context* GOC_Context_Create(GOC_MemoryContext* mem);
void GOC_Context_Destroy(GOC_Context* context);

// One outline point.
struct GOC_Point {
  uint32_t reserved0;
  uint32_t reserved1;
  float x;
  float y;
  uint32_t reserved2;
  uint8_t type;  // 1 on the curve, 0 control point
  uint8_t contour;
  uint8_t reserved3[2];
};
static_assert(sizeof(GOC_Point) == 24, "point layout");

constexpr uint8_t GOC_OnCurve = 1;
constexpr uint8_t GOC_Control = 0;

struct GOC_PointList {
  GOC_MemoryContext* mem;
  uint32_t capacity;
  uint32_t writePosition;
  uint32_t count;
  uint32_t error;
  uint8_t reserved[88];
  GOC_Point* points;
};
static_assert(sizeof(GOC_PointList) == 120, "point list head");

GOC_PointList* GOC_PointList_Create(GOC_MemoryContext* mem, uint32_t capacity);
// 0, or 1 when the list is full: callers size it at three points per code,
// and a point past that is refused rather than written past the array.
int GOC_PointList_Append(GOC_PointList* list, const GOC_Point& point);
void GOC_PointList_Destroy(GOC_PointList* list);

// The caller's record: bounds filled before the conversion; width, rows,
// kind, size and block written by it.
struct GOC_ResultRecord {
  uint32_t word0;
  uint32_t word1;
  uint32_t flags;
  uint32_t reserved12;
  uint8_t caller16[8];
  double minX;
  double minY;
  double maxX;
  double maxY;
  uint8_t caller56[48];
  uint16_t width;
  uint16_t rows;
  int32_t kind;  // 2: the record owns a glyph block, freed with GOC_Free
  uint32_t size;
  uint32_t reserved116;
  uint8_t* block;
};
static_assert(offsetof(GOC_ResultRecord, flags) == 8, "result layout");
static_assert(offsetof(GOC_ResultRecord, minX) == 24, "result layout");
static_assert(offsetof(GOC_ResultRecord, width) == 104, "result layout");
static_assert(offsetof(GOC_ResultRecord, kind) == 108, "result layout");
static_assert(offsetof(GOC_ResultRecord, size) == 112, "result layout");

constexpr int32_t GOC_ResultOwnsBlock = 2;

// Parameter block of a conversion.
struct GOC_ParamBlock {
  uint32_t kind;
  int16_t value0;
  int16_t value1;
  int16_t offsetX;
  int16_t offsetY;
  int16_t furtherX;
  int16_t furtherY;
  uint32_t reserved[6];
};
static_assert(sizeof(GOC_ParamBlock) == 40, "parameter block");

struct GOC_Rasteriser;
using GOC_ConvertOp = uint32_t (*)(GOC_Rasteriser* r, GOC_ResultRecord* result);

struct GOC_Rasteriser {
  GOC_MemoryContext* mem;
  GOC_PointList* points;
  uint32_t resultSize;
  uint8_t* resultBlock;
  uint32_t flags;
  uint16_t embolden;  // 1/600 inch
  GOC_Context* context;
  GOC_ParamBlock params;
  uint32_t lastError;
  int32_t mode;
  void* output;  // the back-reference object of modes 2 and 4
  int32_t resolutionX;
  int32_t resolutionY;
  GOC_ConvertOp convert;
};

// Modes: 0 no output; 1, 2 bitmap form; 3, 4 span form.  NULL for any
// other mode or without memory.
GOC_Rasteriser* GOC_Rasteriser_Create(GOC_MemoryContext* mem, int32_t mode, int32_t resolutionX,
                                      int32_t resolutionY);
uint32_t GOC_Rasteriser_Prepare(GOC_Rasteriser* r, uint32_t flags, GOC_Context* context,
                                const GOC_ParamBlock* params);
void GOC_Rasteriser_SetEmbolden(GOC_Rasteriser* r, uint16_t amount);
uint32_t GOC_Rasteriser_Convert(GOC_Rasteriser* r, GOC_ResultRecord* result,
                                GOC_PointList* points);
void GOC_Rasteriser_Destroy(GOC_Rasteriser* r);

// The glyph block's fields.
constexpr std::size_t GOC_BlockHead = 104;
constexpr std::size_t GOC_EmptyBlockSize = 112;

struct GOC_BlockView {
  uint16_t rows = 0;
  uint16_t width = 0;
  bool spanForm = false;
  uint16_t bytesPerRow = 0;  // bitmap form
  uint8_t bitsPerPixel = 0;
  uint16_t spanRows = 0;   // span form
  uint16_t spanTotal = 0;  // spans, or grey runs
  const uint8_t* pixels = nullptr;     // bitmap form
  const uint8_t* rowCounts = nullptr;  // span form: u16 per row, then the spans
  const uint8_t* spans = nullptr;
};

// Reads a glyph block made by a conversion of the given mode form.
GOC_BlockView GOC_ReadBlock(const uint8_t* block, bool spanForm);
uint16_t GOC_ReadU16(const uint8_t* p);
