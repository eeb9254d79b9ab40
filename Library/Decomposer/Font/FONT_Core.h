// The font processor's state, shared by its object, selection, glyph
// routes, text drawing and glyph register.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Font/FONT_GlyphCache.h"
#include "Library/Decomposer/Imager/FONT_Processor.h"
#include "Library/Decomposer/Imager/IMG_Records.h"
#include "platform/gdifont/GdiFont.h"

struct PM_PageManager;
struct GOC_MemoryContext;
struct GOC_Context;
struct FONT_DigestMemo;

// x' = a x + c y + tx, y' = b x + d y + ty (device space, y downwards).
struct FONT_Matrix {
  double a, b, c, d, tx, ty;
};

// One recorded character, handed to the caller as a list.
struct FONT_RegisterEntry {
  FONT_RegisterEntry* next;
  int32_t codeType;
  int32_t code;
  int32_t corners[8];
};

constexpr int32_t FONT_RegisterBlockEntries = 11;
struct FONT_RegisterBlock {
  FONT_RegisterBlock* next;
  int32_t count;
  int32_t capacity;
  FONT_RegisterEntry* entries;
};
struct FONT_Register {
  IMG_Sys* services;
  int32_t active;
  FONT_RegisterBlock* first;
  FONT_RegisterBlock* last;
};

struct FONT_Core {
  PM_PageManager* pageManager;
  IMG_Sys* services;
  int32_t pageRect[5];
  FONT_Matrix matrix;
  FONT_TextPaint paint;
  IMG_LogFontRecord logFont;
  int32_t neutralAlignment;
  FONT_Register* fontRegister;
  FONT_GlyphCache* cache;
  int32_t resolutionX, resolutionY;
  double matrixAngle, xScale, yScale, escapementAngle, fontWidth, absHeight, totalAngle,
      scaledWidth, absScaledHeight;
  float pointSize;
  int32_t recording;
  int32_t outlines;
  int32_t defaultFlags;
  int32_t outlinesDisabled;
  int32_t gdiHeight, gdiWidth;
  gdifont::HGDIOBJ savedFont;
  gdifont::HDC memoryDc;
  gdifont::HDC displayDc;
  void* cacheBlock;
  int32_t systemClass;
  uint32_t cacheHits;
  uint32_t glyphsMade;
  GOC_MemoryContext* converterMemory;
  GOC_Context* converter;
  uint32_t converterError;
  // The last data-font glyphs whose outline drew nothing (a blank), by
  // cache key and the exact matrix they were converted under: a glyph the
  // cache cannot hold would be converted again at every place.
  struct Blank {
    FONT_GlyphKey key;
    double m[4];
  } blanks[4];
  uint32_t blankCount;
  uint32_t blankNext;
  // The digests of the data-font records drawn last, beside a copy of
  // each record, from the heap (not the services pool); null until the
  // first record is drawn.
  FONT_DigestMemo* digestMemo;
  // The linear part of the matrix the last data-font glyph came under and
  // its key words (a, b, c, d in 16.16): a string's glyphs share one.
  double keyMatrix[4];
  int32_t keyFixed[4];
};

void FONT_DigestMemo_Destroy(FONT_DigestMemo* memo);

struct FONT_Processor {
  IMG_Sys* services;
  PM_PageManager* pageManager;
  FONT_Core* core;
};

int32_t FONT_GetSystemClass();
int FONT_DecomposeMatrix(const FONT_Matrix& m, double* angle, double* xScale, double* yScale);
double FONT_NormaliseAngle(double angle);
// The same without tolerance: a bitmap is only turned and scaled, never
// sheared, so anything short of an exact product of the two is refused.
int FONT_DecomposeMatrixExact(const FONT_Matrix& m, double* angle, double* xScale,
                              double* yScale);
// A bitmap glyph turned by quarter turns and scaled to the page's matrix;
// out->bitmap comes from the services pool and is the caller's to free.
int FONT_TransformBitmap(IMG_Sys* services, FONT_GlyphImage* out, const FONT_GlyphImage* in,
                         const FONT_Matrix& m);

int FONT_Register_Add(FONT_Register* r, int32_t codeType, int32_t code, const double corners[8]);
void FONT_Register_Clear(FONT_Register* r);

int FONT_Core_DrawText(FONT_Core* core, IMG_Point* position, const IMG_TextRecord* text,
                       int32_t flags, const IMG_TextBox* box);
// The cache's hit count of the job, for tests.
uint32_t FONT_CacheHits(const FONT_Processor* processor);
