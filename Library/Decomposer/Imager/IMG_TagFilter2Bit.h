// The object bracket every shape and path draws inside: the outermost
// begin opens one page-manager object tagged by the shape's kind, the
// matching last end closes it, and while a clip figure is drawn no object
// is opened at all.
#pragma once

#include <cstdint>

struct IMG_JobContext;
struct IMG_PageManagerInterface;
struct IMG_GraphicsContext;
struct IMG_TagFilter2Bit;

// Kinds of drawing object.
constexpr int32_t IMG_OBJECT_GRAPHICS = 1;
constexpr int32_t IMG_OBJECT_TEXT = 2;
constexpr int32_t IMG_OBJECT_IMAGE = 3;
constexpr int32_t IMG_OBJECT_RECTANGLE_SET = 8;

struct IMG_ObjectDescriptor {
  int32_t kind;
  int32_t stroke;                 // 1 for strokes
  IMG_GraphicsContext* gc;        // may be NULL
  intptr_t classifier;            // for filters that classify by size; unused here
};

struct IMG_TagFilter2Bit {
  IMG_JobContext* context;
  IMG_PageManagerInterface* pmi;
  int (*destroy)(IMG_TagFilter2Bit* filter);
  int (*getTag)(IMG_TagFilter2Bit* filter, const IMG_ObjectDescriptor* descriptor, int32_t* tag);
  int32_t fixedTag;
  uint8_t paintTag;
  uint8_t clipMode;
  int32_t opened;
  int32_t closed;
};

// NULL without a context or interface, or when the pool is empty.
IMG_TagFilter2Bit* IMG_TagFilter2Bit_Create(IMG_JobContext* context, IMG_PageManagerInterface* pmi);
int IMG_TagFilter_Reset(IMG_TagFilter2Bit* filter);
int IMG_TagFilter_EnterClipMode(IMG_TagFilter2Bit* filter);
int IMG_TagFilter_SetPaintTag(IMG_TagFilter2Bit* filter, uint8_t tag);
int IMG_TagFilter_SetFixedTag(IMG_TagFilter2Bit* filter, int32_t tag);
int IMG_TagFilter_ClearFixedTag(IMG_TagFilter2Bit* filter);
int IMG_TagFilter_BeginObject(IMG_TagFilter2Bit* filter, IMG_PageManagerInterface* pmi,
                              const IMG_ObjectDescriptor* descriptor);
int IMG_TagFilter_EndObject(IMG_TagFilter2Bit* filter, IMG_PageManagerInterface* pmi);
