// The paint of the page's fill or stroke: made when a colour call arrives,
// realised once with the brush matrix, and selected into the page-manager
// interface before every object that uses it.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_Brush;
struct IMG_PageManagerInterface;
struct IMG_HatchRecord;
struct IMG_MaskPatternRecord;
struct IMG_RasterPatternRecord;

// The paint tag each kind of brush gives the tag filter.
constexpr uint8_t IMG_BRUSH_SOLID = 1;
constexpr uint8_t IMG_BRUSH_HATCH = 2;
constexpr uint8_t IMG_BRUSH_MASK = 3;
constexpr uint8_t IMG_BRUSH_RASTER = 4;

struct IMG_Brush {
  int (*destroy)(IMG_Brush* brush);
  int (*realize)(IMG_Brush* brush, const IMG_Matrix* matrix);
  int (*select)(IMG_Brush* brush, IMG_PageManagerInterface* pmi);
  uint8_t tag;
  IMG_JobContext context;
};

struct IMG_SolidBrush {
  IMG_Brush head;
  int32_t space;      // 0 R, G, B; 1 one grey byte
  uint8_t colour[3];
};

// Turns a colour into three bytes R, G, B in place: a grey (space 1) is
// inverted into all three, any other non-zero space gives black; -1 for a
// missing colour.
int IMG_Kernel_InvertColor(int32_t space, uint8_t* colour);

// NULL when the pool is empty; the colour bytes are copied (one for a grey).
IMG_Brush* IMG_SolidBrush_Create(IMG_JobContext* context, int32_t space, const uint8_t* colour);
IMG_Brush* IMG_HatchBrush_Create(IMG_JobContext* context, const IMG_HatchRecord* record);
IMG_Brush* IMG_MaskBrush_Create(IMG_JobContext* context, const IMG_MaskPatternRecord* record,
                                const uint8_t* bits);
IMG_Brush* IMG_RasterBrush_Create(IMG_JobContext* context, const IMG_RasterPatternRecord* record,
                                  const uint8_t* bits);
