// The raster shapes: image masks painted with the current paint, images
// (from memory or a data file) and font bitmaps.  An image shape decides
// where the image lands, whether it is reduced, smoothed or passed at its
// own size, and which format and palette the page manager receives, then
// runs the transfer kernels into the page manager's buffer or store file.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/Decomposer/Imager/IMG_BitmapShape.h"
#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_ImageShape.h"
#include "Library/Decomposer/Imager/IMG_ImageTransfer.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_Smooth.h"
#include "Library/Decomposer/Imager/IMG_TagFilter2Bit.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// This is 2 to the power -23. Matrix terms smaller than this count as zero in Reciprocal and Sign.
constexpr float kEps = 1.0f / 8388608.0f;
constexpr int kPaletteEntries = 256;
constexpr int kPaletteBytes = 3 * kPaletteEntries;
constexpr int kMonoPaletteBytes = 6;

// A near-zero term yields 0 instead of a huge or infinite value, so the two empty terms of an
// upright or quarter-turned matrix stay empty.
float Reciprocal(float v) { return std::fabs(v) < kEps ? 0.0f : 1.0f / v; }

// Keeps only the direction of a matrix term: -3.5 becomes -1. It replaces the scale of an axis
// whose output keeps one sample per source pixel.
float Sign(float v) {
  if (std::fabs(v) < kEps) return 0.0f;
  return v > 0 ? 1.0f : -1.0f;
}

// For non-negative values halves go up: 2.5 becomes 3 and 2.4 becomes 2.
int32_t Round(float v) { return static_cast<int32_t>(v + 0.5f); }

// Values outside 0..65535 saturate instead of wrapping, so a negative width turns into 0 and 70000
// into 65535.
uint16_t ClampU16(int64_t v) {
  return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// True for the four orientations in which source rows run along device columns. Callers then
// compare the device width with the source height, and use matrix terms c and b in place of a and
// d.
bool Crossed(int orientation) {
  return orientation == 9 || orientation == 27 || orientation == 109 || orientation == 127;
}

// Where an image lands: the top-left device pixel, its whole-pixel size,
// and the image-to-device matrix.
struct Placement {
  // The anchor as the record gives it. Place shifts local copies, so these fields keep their
  // value.
  float x, y;
  IMG_Matrix imageMatrix;
  uint16_t width, height;  // source
  // Non-zero asks Place to keep at least one device pixel on an axis that rounds to nothing.
  uint8_t collapse;
  // Both start at 1 when the shape is created. Place clears the one whose axis it widened to a
  // pixel, and the draw code hands them to the page manager.
  uint8_t offsetX, offsetY;
  uint16_t deviceWidth, deviceHeight;
  int32_t orientation;
  // Image to device with the translation set to zero, because left and top carry the position.
  IMG_Matrix combined;
  int32_t left, top;
};

// The record's terms are inverted one by one, with zeros kept: a term of 4 becomes 0.25, so 100
// source pixels span 25 user units. The translation is zero since the anchor is kept in x and y.
IMG_Matrix ImageMatrix(float a, float b, float c, float d) {
  return IMG_Matrix{Reciprocal(a), Reciprocal(b), Reciprocal(c), Reciprocal(d), 0.0f, 0.0f};
}

// Works in two steps: the image matrix gives the size and corner in user space, then the page
// matrix maps that rectangle to device pixels. It must succeed before anything reads the device
// size, orientation, combined matrix, left or top. It returns -1 for a missing matrix, a failed
// mapping or an orientation that is not one of the eight handled.
int Place(Placement* p, const IMG_Matrix* ctm) {
  if (ctm == nullptr) return -1;
  const IMG_Point s0{0.0f, 0.0f}, s1{static_cast<float>(p->width), static_cast<float>(p->height)};
  IMG_Point d0, d1;
  if (IMG_Matrix_DeviceRect(&p->imageMatrix, &s0, &s1, &d0, &d1) != 0) return -1;
  const float sx = d1.x - d0.x, sy = d1.y - d0.y;
  float x = p->x, y = p->y;
  // The anchor is the point where the image's origin lands, so a mirrored or turned image may
  // extend to its left or towards smaller y. Subtracting the extent on that axis moves x and y to
  // the lowest corner of the rectangle.
  switch (IMG_Matrix_GetOrientation(&p->imageMatrix)) {
    case 0: case 109: break;
    case 9: case 118: x -= sx; break;
    case 18: case 127: x -= sx; y -= sy; break;
    case 27: case 100: y -= sy; break;
    default: return -1;
  }
  const IMG_Point u0{x, y}, u1{x + sx, y + sy};
  IMG_Point v0, v1;
  if (IMG_Matrix_DeviceRect(ctm, &u0, &u1, &v0, &v1) != 0) return -1;
  int32_t left = Round(v0.x), top = Round(v0.y);
  // The size is the difference of the rounded edges, not the rounded size, so two images that
  // share an edge meet without gap or overlap. Edges at 10.4 and 12.6 give left 10 and width 3.
  int64_t w = int64_t{Round(v1.x)} - left, h = int64_t{Round(v1.y)} - top;
  // Both edges rounded to the same pixel. The image gets one pixel at the rounded midpoint: edges
  // 10.1 and 10.3 give left 10 and width 1. Without collapse the width stays 0.
  if (p->collapse != 0 && w == 0) {
    left = Round((v0.x + v1.x) * 0.5f);
    w = 1;
    p->offsetX = 0;
  }
  if (p->collapse != 0 && h == 0) {
    top = Round((v0.y + v1.y) * 0.5f);
    h = 1;
    p->offsetY = 0;
  }
  p->left = left;
  p->top = top;
  p->deviceWidth = ClampU16(w);
  p->deviceHeight = ClampU16(h);
  // The image matrix comes first and the page matrix second, so the product takes source pixels
  // straight to device pixels. The orientation is then read from the product, which includes any
  // turn made by the page.
  IMG_Matrix_Multiply(&p->imageMatrix, ctm, &p->combined);
  p->combined.e = p->combined.f = 0.0f;
  p->orientation = IMG_Matrix_GetOrientation(&p->combined);
  return p->orientation == IMG_ORIENT_NONE ? -1 : 0;
}

// Opens the shape's object; whatever happens in between, the object is
// closed again, so a failed drawing never leaves it open for the next one.
template <typename F>
int InObject(IMG_TagFilter2Bit* tf, IMG_PageManagerInterface* pmi, int32_t kind, F draw) {
  const IMG_ObjectDescriptor d{kind, 0, nullptr, 0};
  // If the object cannot be opened, draw is not called and there is nothing to close.
  if (IMG_TagFilter_BeginObject(tf, pmi, &d) != 0) return -1;
  const int result = draw();
  // A failed close wins over whatever draw returned.
  if (IMG_TagFilter_EndObject(tf, pmi) != 0) return -1;
  return result;
}

// ---- image mask --------------------------------------------------------------

struct ImageMaskShape {
  // The head has to stay the first member: the draw and destroy functions cast the head's pointer
  // back to the whole record.
  IMG_BitmapShape head;
  Placement place;
  // Bytes per row of data. It changes together with data and the source size when MaskDrawScaled
  // swaps in a resampled mask.
  uint16_t rowBytes;
  int32_t invertedPolarity;
  int32_t dataSize;
  const uint8_t* data;
  // 0 while data is the caller's mask, 1 once it is a buffer allocated by MaskDrawScaled. Only an
  // owned buffer is freed.
  uint8_t owned;
  // The value 1 turns on averaging when MaskDrawScaled resamples; other values leave it off.
  uint8_t reduction;
  // Selects MaskDrawReduced instead of MaskDrawScaled.
  uint8_t reduceByPattern;
};

int MaskDestroy(IMG_BitmapShape* shape) {
  auto* s = reinterpret_cast<ImageMaskShape*>(shape);
  // The context is copied out first because it lives inside the record that is freed below and is
  // still needed for that call.
  IMG_JobContext context = shape->context;
  if (s->owned != 0) IMG_Geom_Free(&context, const_cast<uint8_t*>(s->data));
  IMG_Geom_Free(&context, s);
  return 0;
}

// The target size of a reduced or turned mask, with the matrix term of an
// axis that is not reduced replaced by its sign.
void MaskTarget(ImageMaskShape* s, uint16_t* tw, uint16_t* th, IMG_Matrix* m) {
  // Each device axis is treated on its own, so one may shrink while the other keeps its source
  // size. An upright 100 by 50 mask landing on 40 by 200 pixels gets a 40 by 50 target: termX
  // keeps its scale of 0.4 and termY becomes 1 or -1. Any enlargement is left for later.
  Placement& p = s->place;
  const bool crossed = Crossed(p.orientation);
  const uint16_t alongX = crossed ? p.height : p.width, alongY = crossed ? p.width : p.height;
  *m = p.combined;
  // These are references into the output matrix, so the assignments below change the result that
  // the caller receives.
  float& termX = crossed ? m->c : m->a;
  float& termY = crossed ? m->b : m->d;
  *tw = p.deviceWidth < alongX ? p.deviceWidth : alongX;
  *th = p.deviceHeight < alongY ? p.deviceHeight : alongY;
  if (p.deviceWidth >= alongX) termX = Sign(termX);
  if (p.deviceHeight >= alongY) termY = Sign(termY);
}

// Fills in the part of the request that both mask paths share; the caller adds destination, depth
// and averaging. The request keeps the pointer m, so the caller's array of terms must outlive the
// transfer.
IMG_ImageTransfer MaskTransfer(ImageMaskShape* s, const float* m, uint16_t tw, uint16_t th) {
  IMG_ImageTransfer t{};
  t.sys = s->head.context.services;
  t.matrix = m;
  t.colour_mode = 1;
  t.source_bits = 1;
  t.source_width = s->place.width;
  t.source_stride = s->rowBytes;
  t.source_height = s->place.height;
  t.polarity = s->invertedPolarity;
  t.source = s->data;
  t.orientation = static_cast<uint32_t>(s->place.orientation);
  t.dest_width = tw;
  t.dest_rows = th;
  return t;
}

// True when at least one device axis has fewer pixels than the source has along it. A 100 by 50
// mask turned onto 50 by 100 pixels is not smaller; comparing width with width would wrongly call
// it reduced.
bool Smaller(const ImageMaskShape* s) {
  const Placement& p = s->place;
  const bool crossed = Crossed(p.orientation);
  return p.deviceWidth < (crossed ? p.height : p.width) ||
         p.deviceHeight < (crossed ? p.width : p.height);
}

// An upright mask that does not shrink goes to the page manager as it is. Any other mask is first
// resampled into an upright 1-bit buffer that replaces the shape's data, and then takes the same
// final call.
int MaskDrawScaled(ImageMaskShape* s, IMG_PageManagerInterface* pmi) {
  Placement& p = s->place;
  if (Smaller(s) || p.orientation != 0) {
    uint16_t tw, th;
    IMG_Matrix m;
    MaskTarget(s, &tw, &th, &m);
    const float terms[4] = {m.a, m.b, m.c, m.d};
    // Rows of the 1-bit buffer are padded to whole bytes: 10 pixels take 2 bytes.
    const uint16_t rowBytes = static_cast<uint16_t>((tw + 7) / 8);
    const size_t bytes = size_t{rowBytes} * th;
    // An empty target still asks for one byte, so a null result here means that the allocation
    // failed.
    auto* buffer = IMG_Geom_Alloc<uint8_t>(&s->head.context, bytes > 0 ? bytes : 1);
    if (buffer == nullptr) return -1;
    std::memset(buffer, 0, bytes > 0 ? bytes : 1);
    IMG_ImageTransfer t = MaskTransfer(s, terms, tw, th);
    t.dest_bits = 1;
    t.dest_row_bytes = rowBytes;
    t.dest = buffer;
    t.averaging = s->reduction == 1 ? 1 : 0;
    if (IMG_Kernel_TransferImage(&t) != 0) {
      IMG_Geom_Free(&s->head.context, buffer);
      return -1;
    }
    // The old data is released only now, because the transfer above read from it. The caller's
    // mask is left alone.
    if (s->owned != 0) IMG_Geom_Free(&s->head.context, const_cast<uint8_t*>(s->data));
    s->data = buffer;
    s->owned = 1;
    // Size, row length and polarity must follow the new buffer, since the descriptor below is
    // built from these fields.
    s->place.width = tw;
    s->place.height = th;
    s->rowBytes = rowBytes;
    s->dataSize = static_cast<int32_t>(bytes);
    s->invertedPolarity = 1;
  }
  if (pmi->drawScaledBitmap == nullptr) return -1;
  // The bitmap's own size and its device size both go along, so the page manager can enlarge a
  // mask that has fewer pixels than it covers.
  IMG_PMI_ScaledBitmap b{p.left,      p.top,          p.width, p.height, p.deviceWidth,
                         p.deviceHeight, s->data, static_cast<uint8_t>(s->invertedPolarity)};
  return pmi->drawScaledBitmap(pmi, &b, p.offsetX, p.offsetY) != 0 ? -1 : 0;
}

// A reduced mask goes to the page manager as an 8-bit coverage pattern.
int MaskDrawReduced(ImageMaskShape* s, IMG_PageManagerInterface* pmi) {
  // With neither axis shrinking there is nothing to average, so the plain path takes over.
  if (!Smaller(s)) return MaskDrawScaled(s, pmi);
  Placement& p = s->place;
  uint16_t tw, th;
  IMG_Matrix m;
  MaskTarget(s, &tw, &th, &m);
  const float terms[4] = {m.a, m.b, m.c, m.d};
  // The target is never wider than the device width, so this buffer holds a full output row at one
  // byte per pixel.
  auto* row = IMG_Geom_Alloc<uint8_t>(&s->head.context, p.deviceWidth > 0 ? p.deviceWidth : 1);
  if (row == nullptr) return -1;
  // Stays -1 when the page manager has no startPattern or refuses the pattern; endPattern is not
  // called then.
  int result = -1;
  IMG_PMI_PatternStart start{p.left, p.top, p.deviceWidth, p.deviceHeight, tw, th, 0,
                             nullptr, nullptr};
  if (pmi->startPattern != nullptr && pmi->startPattern(pmi, &start, p.offsetX, p.offsetY) == 0) {
    // Two RGB entries for the 1-bit source: value 0 is white and value 1 is black.
    static const uint8_t kTwoEntries[kMonoPaletteBytes] = {255, 255, 255, 0, 0, 0};
    const IMG_TransferPalette palette{kTwoEntries, kMonoPaletteBytes};
    IMG_ImageTransfer t = MaskTransfer(s, terms, tw, th);
    t.dest_bits = 8;
    t.dest_row_bytes = tw;
    // The page manager decides where the pattern goes: into its memory buffer when dataNeeded is
    // set, otherwise into its store file. Exactly one of the two destinations is offered to the
    // kernel.
    t.dest = start.dataNeeded != 0 ? static_cast<uint8_t*>(start.buffer) : nullptr;
    t.dest_file = start.dataNeeded != 0 ? nullptr : static_cast<std::FILE*>(start.store);
    t.row_buffer = row;
    t.averaging = 2;
    t.palette = &palette;
    result = IMG_Kernel_TransferImage(&t);
    // A started pattern is ended even after a failed transfer, and a failed end makes the whole
    // drawing fail.
    if (pmi->endPattern == nullptr || pmi->endPattern(pmi) != 0) result = -1;
  }
  IMG_Geom_Free(&s->head.context, row);
  return result;
}

// A non-zero result means a missing page manager or a failure to open or close the object. Unlike
// ImageDraw, it does not report a mask that failed to draw.
int MaskDraw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tf,
             const IMG_Matrix* ctm) {
  auto* s = reinterpret_cast<ImageMaskShape*>(shape);
  if (pmi == nullptr) return -1;
  return InObject(tf, pmi, IMG_OBJECT_IMAGE, [&] {
    // A mask that cannot be placed or drawn is left out; the page goes on.
    if (Place(&s->place, ctm) != 0) return 0;
    if (s->reduceByPattern != 0) MaskDrawReduced(s, pmi);
    else MaskDrawScaled(s, pmi);
    // The results of both drawing calls are dropped on purpose of the rule above, so the caller
    // sees success.
    return 0;
  });
}

// ---- image -------------------------------------------------------------------

struct ImageShape {
  IMG_BitmapShape head;
  Placement place;
  int32_t paletteMode;     // 0 none, 1 RGB entries, 2 one-byte grey entries
  uint16_t paletteEntries;
  int32_t paletteSize;
  // Borrowed from the caller, like data: ImageDestroy frees neither, so both must stay valid until
  // the shape is destroyed.
  const uint8_t* palette;
  uint16_t rowBytes;
  int32_t colourCode;      // 0 RGB, 1 grey, 2 RGB palette, 3 grey palette
  uint8_t order;
  uint8_t bits;
  // Null when the image is read from file instead; creation guarantees that one of the two is set.
  const uint8_t* data;
  uint8_t smallImage;
  uint8_t indexed;
  int32_t reduction;
  // Four bits of the record, 0 to 15, handed to the kernel as max_window.
  uint16_t reductionParameter;
  int32_t smoothing;
  float ratioX, ratioY;
  // Opened by the create function and owned by the shape, which closes it on destruction.
  std::FILE* file;
};

int ImageDestroy(IMG_BitmapShape* shape) {
  auto* s = reinterpret_cast<ImageShape*>(shape);
  IMG_JobContext context = shape->context;
  if (s->file != nullptr) IMG_Sys_CloseFile(context.services, s->file);
  IMG_Geom_Free(&context, s);
  return 0;
}

// Collects the input for IMG_ImageShape_Decide. Place must have run, because the device size,
// orientation and matrix come from it.
IMG_ImageDecision DecisionOf(const ImageShape* s) {
  IMG_ImageDecision d{};
  d.colourCode = s->colourCode;
  d.bits = s->bits;
  d.sourceWidth = s->place.width;
  d.sourceHeight = s->place.height;
  d.deviceWidth = s->place.deviceWidth;
  d.deviceHeight = s->place.deviceHeight;
  d.orientation = s->place.orientation;
  d.matrix = s->place.combined;
  d.ratioX = s->ratioX;
  d.ratioY = s->ratioY;
  d.smoothingFlag = s->smoothing;
  d.reduction = s->reduction;
  d.twoGreyPalette = IMG_ImageShape_PaletteIsTwoGrey(s->paletteMode, s->paletteEntries,
                                                     s->palette, s->paletteSize);
  return d;
}

// The image's own palette as the kernels read it: 256 entries, entries the
// caller did not give are zero.
void PaddedPalette(const ImageShape* s, uint8_t out[kPaletteBytes]) {
  std::memset(out, 0, kPaletteBytes);
  if (s->palette == nullptr) return;
  const int64_t per = s->paletteMode == 1 ? 3 : 1;
  // Takes the smallest of what the entry count claims, what the caller's bytes hold and what the
  // output can take. Four RGB entries claimed with 9 bytes given copy 9 bytes and leave the fourth
  // entry zero.
  int64_t bytes = std::min<int64_t>(int64_t{s->paletteEntries} * per, s->paletteSize);
  bytes = std::min<int64_t>(std::max<int64_t>(bytes, 0), kPaletteBytes);
  std::memcpy(out, s->palette, static_cast<size_t>(bytes));
}

// Decides the output form, opens the image at the page manager, writes the palette, then the
// pixels behind it, and closes. Each early return gives back what was acquired so far. An empty
// device area counts as success and draws nothing.
int ImageTransfer(ImageShape* s, IMG_PageManagerInterface* pmi) {
  Placement& p = s->place;
  if (p.deviceWidth == 0 || p.deviceHeight == 0) return 0;
  IMG_ImageDecision d = DecisionOf(s);
  IMG_ImageShape_Decide(&d);
  s->reduction = d.reduction;
  s->smallImage = d.smallImage;
  s->indexed = d.format == 2 ? 1 : 0;
  const int64_t rowBits = int64_t{p.deviceWidth} * d.outputBits * (d.transferMode == 0 ? 3 : 1);
  // Bytes in one output row. For an output width of 100 this is 300 as R, G, B, 13 at one bit per
  // pixel and 100 at one byte per pixel.
  const int64_t outRowBytes = d.transferMode == 0 ? 3 * int64_t{d.outputWidth}
                              : d.outputBits == 1 ? (int64_t{d.outputWidth} + 7) / 8
                                                  : int64_t{d.outputWidth};
  // The row length is passed on in 16-bit fields, so a longer row is refused rather than cut. An
  // R, G, B row can therefore hold at most 21845 pixels.
  if (outRowBytes > 65535) return -1;
  // The row buffer takes one output row whatever the device width.
  const size_t rowBytes = static_cast<size_t>(std::max<int64_t>((rowBits + 7) / 8, outRowBytes));
  auto* row = IMG_Geom_Alloc<uint8_t>(&s->head.context, rowBytes > 0 ? rowBytes : 1);
  if (row == nullptr) return -1;
  std::memset(row, 0, rowBytes > 0 ? rowBytes : 1);
  IMG_SmoothRequest smooth{};
  if (d.smoothing != 0) {
    smooth.pool = s->head.context.services;
    smooth.grey = s->colourCode == 1 ? 1 : 0;
    smooth.width = p.width;
    smooth.rowBytes = s->rowBytes;
    smooth.height = p.height;
    smooth.pixels = s->data;
    smooth.dataFile = s->file;
    smooth.orientation = p.orientation;
    smooth.outWidth = d.outputWidth;
    smooth.outRowBytes = static_cast<uint16_t>(outRowBytes);
    smooth.outHeight = d.outputHeight;
    smooth.workBuffer = row;
    // Smoothing is prepared before the image is started, so a failure here leaves no open image at
    // the page manager.
    if (IMG_Smooth_PrepareScaling(&smooth) != 0) {
      IMG_Geom_Free(&s->head.context, row);
      return -1;
    }
  }
  IMG_PMI_ImageStart start{};
  start.x = p.left;
  start.y = p.top;
  start.width = p.deviceWidth;
  start.height = p.deviceHeight;
  start.sourceWidth = d.outputWidth;
  start.sourceHeight = d.outputHeight;
  start.format = d.format;
  // If the image does not start, endImage is not called, but the prepared smoothing state and the
  // row buffer still have to go.
  if (pmi->startImage == nullptr || pmi->startImage(pmi, &start, p.offsetX, p.offsetY) != 0) {
    if (d.smoothing != 0) IMG_Smooth_Abandon(&smooth);
    IMG_Geom_Free(&s->head.context, row);
    return -1;
  }
  auto* block = static_cast<uint8_t*>(start.buffer);
  auto* store = static_cast<std::FILE*>(start.store);
  int result = 0;
  int64_t paletteBytes = 0;
  // Smoothed output needs a palette only when it is grey. Otherwise a palette goes with one-sample
  // output, while R, G, B output carries its colours in the pixels.
  const bool paletteOut = d.smoothing != 0 ? s->colourCode == 1 : (d.transferMode != 0 && !d.smallImage);
  if (paletteOut) {
    uint8_t built[kPaletteBytes];
    // Reduced one-sample pixels are averaged greys and no longer index the image's own palette, so
    // they get a fixed ramp in which 0 is white and 255 is black.
    if (d.smoothing == 0 && d.reduction == 2) {
      for (int i = 0; i < kPaletteEntries; ++i)
        built[3 * i] = built[3 * i + 1] = built[3 * i + 2] = static_cast<uint8_t>(255 - i);
    } else if (IMG_ImageShape_BuildPalette(s->colourCode, s->paletteMode, s->paletteEntries,
                                           s->palette, s->paletteSize, built) != 0) {
      result = -1;
    }
    // A 1-bit image has room for its two entries only.
    paletteBytes = d.format == 1 ? kMonoPaletteBytes : kPaletteBytes;
    // The palette sits at the start of the page manager's buffer. It is written there whenever a
    // buffer exists, even if the pixels go to the store file.
    if (result == 0 && block != nullptr) std::memcpy(block, built, static_cast<size_t>(paletteBytes));
  }
  const bool inMemory = start.dataNeeded != 0 && block != nullptr;
  // Pixels follow directly after the palette, 6 or 768 bytes into the buffer, or at its start when
  // no palette was written.
  uint8_t* dest = inMemory ? block + paletteBytes : nullptr;
  std::FILE* destFile = inMemory ? nullptr : store;
  if (result == 0 && (dest != nullptr || destFile != nullptr)) {
    if (d.smoothing != 0) {
      smooth.outBuffer = dest;
      smooth.outFile = destFile;
      result = IMG_Smooth_ProcessImage(&smooth);
    } else {
      uint8_t palette[kPaletteBytes];
      // The kernel is told that the palette has 768 bytes, so a short caller palette has to be
      // padded to that size first.
      PaddedPalette(s, palette);
      const IMG_TransferPalette kernelPalette{palette, kPaletteBytes};
      // These terms come from the decision, not from the placement: they map the source to the
      // output size, which can differ from the device size.
      const float terms[4] = {d.matrix.a, d.matrix.b, d.matrix.c, d.matrix.d};
      IMG_ImageTransfer t{};
      t.sys = s->head.context.services;
      t.matrix = terms;
      t.colour_mode = static_cast<uint32_t>(s->colourCode);
      t.source_bits = s->bits;
      t.source_width = p.width;
      t.source_stride = s->rowBytes;
      t.source_height = p.height;
      t.interleaved = s->order;
      t.polarity = 1;
      t.source = s->data;
      t.mask_file = s->file;
      t.single_channel = static_cast<uint32_t>(d.transferMode);
      t.dest_bits = static_cast<uint8_t>(d.outputBits);
      t.orientation = static_cast<uint32_t>(p.orientation);
      t.dest_width = d.outputWidth;
      t.dest_row_bytes = static_cast<uint16_t>(outRowBytes);
      t.dest_rows = d.outputHeight;
      t.dest = dest;
      t.dest_file = destFile;
      t.row_buffer = row;
      // Palette colours are averaged into R, G, B exactly when the output
      // holds R, G, B; an indexed output takes one grey byte per pixel.
      t.palette_average = d.transferMode == 0 ? 1 : 0;
      t.averaging = static_cast<uint32_t>(d.reduction);
      t.max_window = s->reductionParameter;
      t.palette = s->palette != nullptr ? &kernelPalette : nullptr;
      // An image in memory and an image in a file go through different kernels; both read the same
      // request, which carries data and file side by side.
      if (s->data != nullptr) result = IMG_Kernel_TransferImage(&t);
      else if (s->file != nullptr) result = IMG_Kernel_TransferMask(&t);
      else result = -1;
    }
  }
  // A palette failure or a page manager that gave no destination skips the
  // smoothing stage, which still holds its working state.
  if (d.smoothing != 0) IMG_Smooth_Abandon(&smooth);
  // The image was started, so it is ended even when the transfer failed. A page manager without
  // endImage counts as a failure.
  const int ended = pmi->endImage != nullptr ? pmi->endImage(pmi) : -1;
  IMG_Geom_Free(&s->head.context, row);
  if (result != 0) return -1;
  return ended != 0 ? -1 : 0;
}

int ImageDraw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tf,
              const IMG_Matrix* ctm) {
  auto* s = reinterpret_cast<ImageShape*>(shape);
  if (pmi == nullptr) return -1;
  return InObject(tf, pmi, IMG_OBJECT_IMAGE, [&] {
    if (Place(&s->place, ctm) != 0) return -1;
    return ImageTransfer(s, pmi);
  });
}

// ---- bitmap ------------------------------------------------------------------

struct BitmapShape {
  IMG_BitmapShape head;
  IMG_Point position;
  IMG_Point offset;
  uint16_t width;
  uint16_t rowBytes;
  uint16_t rows;
  int32_t dataSize;
  const uint8_t* data;
};

// The pixel data lies in the caller's font bitmap, so only the record is freed.
int BitmapDestroy(IMG_BitmapShape* shape) {
  IMG_JobContext context = shape->context;
  IMG_Geom_Free(&context, shape);
  return 0;
}

// A glyph that cannot be placed or drawn is skipped and still returns 0; only a missing page
// manager or an object that fails to open or close gives -1.
int BitmapDraw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tf,
               const IMG_Matrix* ctm) {
  auto* s = reinterpret_cast<BitmapShape*>(shape);
  if (pmi == nullptr) return -1;
  return InObject(tf, pmi, IMG_OBJECT_TEXT, [&] {
    if (ctm == nullptr) return 0;
    // The offset from the bitmap's head is added before the matrix is applied, so it turns and
    // scales with the text position.
    const IMG_Point at{s->position.x + s->offset.x, s->position.y + s->offset.y};
    IMG_Point d;
    if (IMG_Matrix_GetOrientation(ctm) == IMG_ORIENT_NONE ||
        IMG_Matrix_BitmapOrigin(ctm, &at, s->width, s->rows, &d) != 0)
      return 0;
    if (pmi->drawBitmap == nullptr) return 0;
    // The width handed over covers the padded row, 8 pixels for each byte: a glyph 10 pixels wide
    // in 2-byte rows is passed as 16. The origin above was computed from the real width.
    IMG_PMI_Bitmap b{Round(d.x), Round(d.y), s->rowBytes * 8, s->rows, s->data, 1};
    pmi->drawBitmap(pmi, &b);
    return 0;
  });
}

}  // namespace

// Decodes the little-endian head byte by byte, so the record needs no alignment and the host's
// byte order does not matter. It reads bytes 0 to 12.
void IMG_FontBitmap_ReadHead(const uint8_t* r, IMG_FontBitmapHead* h) {
  auto f32 = [&](int at) {
    const uint32_t v = uint32_t{r[at]} | uint32_t{r[at + 1]} << 8 | uint32_t{r[at + 2]} << 16 |
                       uint32_t{r[at + 3]} << 24;
    float f;
    // Copies the bit pattern instead of converting the number: the bytes 00 00 80 3F give 1.0.
    std::memcpy(&f, &v, sizeof f);
    return f;
  };
  auto u16 = [&](int at) { return static_cast<uint16_t>(r[at] | r[at + 1] << 8); };
  h->dx = f32(0);
  h->dy = f32(4);
  h->width = u16(8);
  h->rows = u16(10);
  h->rowByteField = r[12];
}

// An empty palette or a single grey entry also passes. Too few bytes for the RGB entries give
// false, which makes IMG_ImageShape_Decide choose R, G, B output for a reduced 1-bit RGB palette
// image.
bool IMG_ImageShape_PaletteIsTwoGrey(int32_t paletteMode, int32_t entries, const uint8_t* palette,
                                     int32_t size) {
  if (palette == nullptr || entries > 2 || entries < 0) return false;
  if (paletteMode == 2) return true;
  if (paletteMode != 1 || size < entries * 3) return false;
  for (int32_t i = 0; i < entries; ++i) {
    const uint8_t* e = palette + 3 * i;
    if (e[0] != e[1] || e[1] != e[2]) return false;
  }
  return true;
}

// The output is cleared first, so unused entries are black and a -1 result leaves zeros. The
// palette kind must match the colour code: 2 needs RGB entries and 3 needs one-byte entries.
int IMG_ImageShape_BuildPalette(int32_t colourCode, int32_t paletteMode, int32_t entries,
                                const uint8_t* palette, int32_t size, uint8_t out[768]) {
  std::memset(out, 0, kPaletteBytes);
  // Grey images need no palette from the caller. The ramp is inverted: sample 0 maps to 255 and
  // sample 255 to 0.
  if (colourCode == 1) {
    for (int i = 0; i < kPaletteEntries; ++i)
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = static_cast<uint8_t>(255 - i);
    return 0;
  }
  // The limit of 256 entries keeps the copies below inside the 768 output bytes.
  if (palette == nullptr || entries < 0 || entries > kPaletteEntries || size < 0) return -1;
  if (colourCode == 2 && paletteMode == 1) {
    // Entries beyond what the caller's bytes hold stay zero.
    const int32_t have = std::min(entries, size / 3);
    std::memcpy(out, palette, static_cast<size_t>(have) * 3);
    return 0;
  }
  if (colourCode == 3 && paletteMode == 2) {
    // Grey entries are inverted like the ramp above: an entry of 200 becomes R, G and B of 55.
    const int32_t have = std::min(entries, size);
    for (int32_t i = 0; i < have; ++i)
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = static_cast<uint8_t>(255 - palette[i]);
    return 0;
  }
  return -1;
}

// Chooses smoothing first, then the output size and matrix, then the format, because each step
// reads the result of the one before. The matrix is changed in place from source-to-device to
// source-to-output.
void IMG_ImageShape_Decide(IMG_ImageDecision* d) {
  const float a = std::fabs(d->matrix.a), b = std::fabs(d->matrix.b);
  const float c = std::fabs(d->matrix.c), dd = std::fabs(d->matrix.d);
  // Smoothing needs 8-bit RGB or grey samples, the caller's flag and an enlargement of at least 4
  // on both axes. The pair a and d covers upright images, b and c turned ones.
  d->smoothing = (d->colourCode == 0 || d->colourCode == 1) && d->bits == 8 &&
                         d->smoothingFlag == 1 && ((a >= 4 && dd >= 4) || (b >= 4 && c >= 4))
                     ? 1
                     : 0;
  const bool crossed = Crossed(d->orientation);
  float& termX = crossed ? d->matrix.c : d->matrix.a;
  float& termY = crossed ? d->matrix.b : d->matrix.d;
  const uint16_t alongX = crossed ? d->sourceHeight : d->sourceWidth;
  const uint16_t alongY = crossed ? d->sourceWidth : d->sourceHeight;
  if (d->smoothing != 0) {
    // The output resolution is scaled down to whole pixels: 401 device pixels at a ratio of 0.5
    // give 200, so the factor is 200/401.
    const float qx = d->deviceWidth != 0
                         ? static_cast<float>(static_cast<int32_t>(d->deviceWidth * d->ratioX)) / d->deviceWidth
                         : 0.0f;
    const float qy = d->deviceHeight != 0
                         ? static_cast<float>(static_cast<int32_t>(d->deviceHeight * d->ratioY)) / d->deviceHeight
                         : 0.0f;
    termX *= qx;
    termY *= qy;
    // The smoothing stage delivers twice the source size on each axis, whatever the device size;
    // the clamp keeps it in 16 bits.
    d->outputWidth = ClampU16(2 * int64_t{alongX});
    d->outputHeight = ClampU16(2 * int64_t{alongY});
    d->reduction = 0;
  } else {
    bool reduced = false;
    auto axis = [&](uint16_t device, float ratio, uint16_t source, float& term, uint16_t* out) {
      // This is the number of pixels the axis needs at image resolution. With 300 device pixels, a
      // ratio of 0.5 and 400 source pixels it is 150, so the output takes 150 and the term goes
      // from 0.75 to 0.375, which is 150/400. If the source has no more pixels than needed, it
      // passes at its own size.
      const float product = device * ratio;
      if (product < source) {
        // The product is truncated, with a minimum of one pixel. The term is then scaled by this
        // whole number, so matrix and output size agree.
        const int32_t n = static_cast<int32_t>(product);
        *out = static_cast<uint16_t>(n < 1 ? 1 : n);
        term *= device != 0 ? static_cast<float>(*out) / device : 0.0f;
        reduced = true;
      } else {
        *out = source;
        term = Sign(term);
      }
    };
    axis(d->deviceWidth, d->ratioX, alongX, termX, &d->outputWidth);
    axis(d->deviceHeight, d->ratioY, alongY, termY, &d->outputHeight);
    // Averaging makes sense only if an axis really shrinks. A reduction of 0 requested by the
    // caller stays 0 even when the output is smaller.
    if (!reduced) d->reduction = 0;
  }
  // Tiny unreduced grey images go out as R, G, B without a palette: 20 by 25 device pixels make
  // 500 and qualify, 16 by 32 make 512 and do not.
  d->smallImage = d->colourCode == 1 && d->reduction == 0 &&
                          int64_t{d->deviceWidth} * d->deviceHeight < 512
                      ? 1
                      : 0;
  auto set = [&](int32_t format, int32_t mode, int32_t bits) {
    d->format = format;
    d->transferMode = mode;
    d->outputBits = bits;
  };
  const bool deep = d->bits == 4 || d->bits == 8;
  // The first match wins. Unreduced samples keep their palette, at 8 bits for 4- and 8-bit sources
  // and at 1 bit for 1-bit sources. Averaging mixes colours that a palette may lack, so reduced
  // RGB palette images become R, G, B, except 1-bit ones with only greys; those and reduced grey
  // images become one byte per pixel.
  if (d->smallImage != 0 || d->colourCode == 0) set(0, 0, 8);
  else if (d->reduction == 0 && deep) set(2, 2, 8);
  else if (d->reduction == 0) set(1, 2, 1);
  else if (d->colourCode == 2 && deep) set(0, 0, 8);
  else if (d->colourCode == 2 && !d->twoGreyPalette) set(0, 0, 8);
  else set(2, 2, 8);
}

// The mask is not copied, so the caller's bytes must outlive the shape. Null is returned for
// missing arguments, too little data or a failed allocation.
IMG_BitmapShape* IMG_ImageMaskShape_Create(IMG_JobContext* context, IMG_ImageMaskRecord* record,
                                           const uint8_t* mask) {
  if (context == nullptr || record == nullptr || mask == nullptr) return nullptr;
  const uint16_t rowBytes = static_cast<uint16_t>((record->width + 7) / 8);
  // The mask is read by rows of its width: data shorter than that would be
  // read past its end.
  if (record->dataSize < int64_t{rowBytes} * record->height) return nullptr;
  auto* s = IMG_Geom_Alloc<ImageMaskShape>(context);
  if (s == nullptr) return nullptr;
  // Fields not set below rely on this, above all owned, which must be 0 so that the caller's mask
  // is not freed.
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->head.destroy = MaskDestroy;
  s->head.draw = MaskDraw;
  s->head.kind = 3;
  s->head.context = *context;
  Placement& p = s->place;
  p.x = record->x;
  p.y = record->y;
  p.imageMatrix = ImageMatrix(record->a, record->b, record->c, record->d);
  p.width = record->width;
  p.height = record->height;
  p.collapse = record->collapse;
  p.offsetX = p.offsetY = 1;
  s->rowBytes = rowBytes;
  s->invertedPolarity = record->invertedPolarity;
  s->dataSize = record->dataSize;
  s->data = mask;
  s->reduction = record->reduction;
  s->reduceByPattern = record->rasterMode.enable != 0 ? 1 : 0;
  return &s->head;
}

// All checks on the record come before the file is opened, so their early returns have nothing to
// release. If both an image and a file name are given, the image is used and the file is not
// opened.
IMG_BitmapShape* IMG_ImageShape_Create(IMG_JobContext* context, IMG_ImageRecord* record,
                                       const uint8_t*, const uint8_t* palette,
                                       const uint8_t* image, const char* dataFileName) {
  if (context == nullptr || record == nullptr) return nullptr;
  const int32_t code = record->colourSpace;
  if (palette != nullptr && code != 2 && code != 3) return nullptr;
  // A 1-bit sample can select just two entries.
  if (code == 2 && record->bitsPerPixel == 1 && record->paletteEntries > 2) return nullptr;
  // Written as a negated range test so that a NaN ratio is refused too. Ratios of at most 1 mean
  // the output never needs more pixels than the device area has.
  if (!(record->ratioX > 0.0f && record->ratioX <= 1.0f && record->ratioY > 0.0f &&
        record->ratioY <= 1.0f))
    return nullptr;
  if (record->bitsPerPixel != 1 && record->bitsPerPixel != 4 && record->bitsPerPixel != 8)
    return nullptr;
  if (image == nullptr && dataFileName == nullptr) return nullptr;
  // Rows shorter than the width needs, or fewer bytes than the rows, would
  // be read past the caller's data.
  const int64_t needRow =
      (int64_t{record->width} * record->bitsPerPixel * (code == 0 ? 3 : 1) + 7) / 8;
  // A row of 10 pixels needs 30 bytes as 8-bit RGB and 2 bytes at one bit per pixel. Longer rows
  // are accepted up to what the 16-bit field holds.
  if (record->rowBytes < needRow || record->rowBytes > 65535) return nullptr;
  if (image != nullptr && record->imageSize < int64_t{record->rowBytes} * record->height)
    return nullptr;
  if (palette != nullptr && (record->paletteEntries < 0 || record->paletteByteSize < 0))
    return nullptr;
  std::FILE* file = nullptr;
  if (image == nullptr) {
    file = IMG_Sys_OpenFile(context->services, dataFileName, "rb");
    if (file == nullptr) return nullptr;
  }
  auto* s = IMG_Geom_Alloc<ImageShape>(context);
  if (s == nullptr) {
    // No shape exists yet to own the file, so it is closed here.
    if (file != nullptr) IMG_Sys_CloseFile(context->services, file);
    return nullptr;
  }
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->head.destroy = ImageDestroy;
  s->head.draw = ImageDraw;
  s->head.kind = 2;
  s->head.context = *context;
  Placement& p = s->place;
  p.x = record->x;
  p.y = record->y;
  p.imageMatrix = ImageMatrix(record->a, record->b, record->c, record->d);
  p.width = record->width;
  p.height = record->height;
  p.collapse = record->collapse;
  p.offsetX = p.offsetY = 1;
  // A palette is present only with colour code 2 or 3, checked above, so code 2 means RGB entries
  // and anything else one-byte grey entries.
  s->paletteMode = palette == nullptr ? 0 : (code == 2 ? 1 : 2);
  s->paletteEntries = ClampU16(record->paletteEntries);
  s->paletteSize = palette != nullptr ? record->paletteByteSize : 0;
  s->palette = palette;
  s->rowBytes = static_cast<uint16_t>(record->rowBytes);
  s->colourCode = code;
  s->order = record->order == 1 ? 1 : 0;
  s->bits = static_cast<uint8_t>(record->bitsPerPixel);
  s->data = image;
  // This is only a request: IMG_ImageShape_Decide resets it to 0 when the image is smoothed or no
  // axis shrinks.
  s->reduction = record->smoothing.enable != 0 ? 2 : 0;
  s->reductionParameter = static_cast<uint16_t>(record->smoothing.low & 0x0F);
  s->smoothing = record->smoothing.second != 0 ? 1 : 0;
  s->ratioX = record->ratioX;
  s->ratioY = record->ratioY;
  s->file = file;
  return &s->head;
}

// The bitmap is one block, a fixed-size head followed by the rows. The shape decodes the head now
// but points into the block for the rows, so the block must outlive the shape.
IMG_BitmapShape* IMG_BitmapShape_Create(IMG_JobContext* context, const IMG_Point* position,
                                        const void* bitmap) {
  if (context == nullptr || position == nullptr || bitmap == nullptr) return nullptr;
  IMG_FontBitmapHead h{};
  IMG_FontBitmap_ReadHead(static_cast<const uint8_t*>(bitmap), &h);
  auto* s = IMG_Geom_Alloc<BitmapShape>(context);
  if (s == nullptr) return nullptr;
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->head.destroy = BitmapDestroy;
  s->head.draw = BitmapDraw;
  s->head.kind = 1;
  s->head.context = *context;
  s->position = *position;
  s->offset = IMG_Point{h.dx, h.dy};
  s->width = h.width;
  s->rowBytes = IMG_FontBitmap_RowBytes(h);
  s->rows = h.rows;
  s->dataSize = int32_t{s->rowBytes} * s->rows;
  s->data = static_cast<const uint8_t*>(bitmap) + IMG_FONT_BITMAP_HEAD_BYTES;
  return &s->head;
}
