/*
 * Paints an object in one flat colour through the page manager. Creation copies the caller's
 * colour and fills the brush's function table, realising converts the bytes in place to R, G, B,
 * and selecting sends them on. Selection does no conversion, so a grey brush must be realised
 * first.
 */
#include "Library/Decomposer/Imager/IMG_Brush.h"

#include <cstring>

#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"

// Space 0 passes through untouched. A grey of 200 becomes 55, 55, 55, and 0 becomes full white.
int IMG_Kernel_InvertColor(int32_t space, uint8_t* colour) {
  if (colour == nullptr) return -1;
  if (space == 1) {
    const uint8_t v = static_cast<uint8_t>(255 - colour[0]);
    colour[0] = colour[1] = colour[2] = v;
  } else if (space != 0) {
    colour[0] = colour[1] = colour[2] = 0;
  }
  return 0;
}

namespace {

int SolidDestroy(IMG_Brush* brush) {
  // The context lives inside the block being freed, so the free works from a copy.
  IMG_JobContext context = brush->context;
  IMG_Geom_Free(&context, brush);
  return 0;
}

// The colour is made device R, G, B once; a second realise changes nothing.
int SolidRealize(IMG_Brush* brush, const IMG_Matrix*) {
  auto* b = reinterpret_cast<IMG_SolidBrush*>(brush);
  if (IMG_Kernel_InvertColor(b->space, b->colour) != 0) return -1;
  b->space = 0;
  return 0;
}

int SolidSelect(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
  auto* b = reinterpret_cast<IMG_SolidBrush*>(brush);
  if (pmi == nullptr || pmi->setSolidColor == nullptr) return -1;
  IMG_PMI_Colour c{{b->colour[0], b->colour[1], b->colour[2], 0}};
  return pmi->setSolidColor(pmi, c);
}

}  // namespace

IMG_Brush* IMG_SolidBrush_Create(IMG_JobContext* context, int32_t space, const uint8_t* colour) {
  if (colour == nullptr) return nullptr;
  auto* b = IMG_Geom_Alloc<IMG_SolidBrush>(context);
  if (b == nullptr) return nullptr;
  std::memset(b, 0, sizeof(*b));
  b->head.destroy = SolidDestroy;
  b->head.realize = SolidRealize;
  b->head.select = SolidSelect;
  b->head.tag = IMG_BRUSH_SOLID;
  b->head.context = *context;
  // Still the caller's space; SolidRealize sets it to 0.
  b->space = space;
  // A grey arrives as its one byte; reading three would run past it.
  std::memcpy(b->colour, colour, space == 1 ? 1 : 3);
  return &b->head;
}
