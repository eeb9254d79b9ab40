// The command context of a document: where its work goes (the mode word),
// the output buffer of the driver's own bytes, the page store of recorded
// pages and the raster library.  The command operations here are the only
// code of the driver that calls the raster library.
#pragma once

#include <cstdint>

#include "gfx/rlb/RLB_Binding.h"
#include "gfx/tmp/TMP_Store.h"
#include "platform/wintypes/WinTypes.h"

// Lays out the state that the command operations share and declares those operations. CMDCTX is
// the centre: it joins the output handle and byte buffer, the page store and the link to the
// raster library, and is the first argument of each cmd_ function. Image records describe a
// picture without its data, which follows through cmd_DrawImageBlock when the sizes in the record
// are not zero. The int results use -1 for failure.
struct GFXPDEV;

// A growable array of fixed-size entries.
struct PSTARRAY {
  // Count, entry size and index are 16-bit throughout the array functions, which caps an array at
  // 65535 entries.
  uint16_t count;
  uint16_t entrySize;
  uint16_t growth;
  // Untyped bytes: the entry type is known only to the user of the array, so entrySize must match
  // the type passed as void pointer.
  uint8_t* entries;
};

void pst_ArrayInit(PSTARRAY* a);
int pst_ArrayCreate(PSTARRAY* a, uint16_t count, uint16_t entrySize);
int pst_ArrayGrow(PSTARRAY* a);
uint16_t pst_ArrayCount(const PSTARRAY* a);
uint16_t pst_ArrayEntrySize(const PSTARRAY* a);
int pst_ArrayPut(PSTARRAY* a, uint16_t index, const void* entry);
int pst_ArrayGet(const PSTARRAY* a, uint16_t index, void* entry);
int pst_ArrayFill(PSTARRAY* a, uint16_t index, uint8_t value);
void pst_ArrayFree(PSTARRAY* a);

// The stored-page segment writer and reader.
struct SEGSTATE {
  uint16_t state;  // 0 idle, 1 reading, 2 writing
  // The marker is all ones rather than 0, so 0 remains usable as a real value.
  uint32_t firstHeader;  // 0xFFFFFFFF when none
  uint32_t lastHeader;
  uint32_t boundary;
  uint32_t pageEnd;
  uint32_t position;
};

struct PSTINDEX {
  uint32_t start;
  uint32_t end;
  uint32_t firstHeader;
};
// Three 32-bit fields without padding make 12 bytes. Adding or widening a field stops the build
// here.
static_assert(sizeof(PSTINDEX) == 12, "page index entries are 12 bytes");

// Capacity of CMDCTX::buffer, so bufferFill must not exceed it.
constexpr uint32_t kCmdBufferSize = 2048;
constexpr int kCmdNoFile = -1;

// One context carries everything an operation needs; ownership of pending image blocks lies in
// rlb, not here.
struct CMDCTX {
  // 0 means there is no output to flush to, so buffered bytes are left alone.
  // cmd_AttachOutputHandle sets it to 1.
  uint16_t mode;
  HANDLE output;
  uint16_t firstPage;
  uint16_t pageCount;
  PSTARRAY descriptors;
  // Number of bytes waiting in buffer; 0 makes the flush before page and job calls a no-op.
  uint32_t bufferFill;
  uint8_t buffer[kCmdBufferSize];
  TMPSTORE store;
  // Handed to tmp_InitStore when a printer handle is attached, so it has to be set before that.
  const RSM_Module* resources;
  int file;
  uint32_t fileMessageId;
  PSTARRAY pageIndex;
  SEGSTATE segment;
  // May be null, and so may its table; library calls then return -1. It also keeps the pending
  // image, the pattern background and the colour parameters between calls.
  RLBCONTEXT* rlb;
  // Passed by address to each allocation and release made by the command operations.
  uint32_t liveBlocks;
};

// Image records of the drawing layer.
struct CMDMASKIMAGE {
  // The placement names and those of width and height must match CMDIMAGE and RLBIMAGEPARAMS,
  // because one template copies them by name.
  float x, y, a, b, c, d, tx, ty;
  uint16_t width, height;
  uint8_t polarity;
  // Bytes that will follow in blocks, at most 2147483647. With 0 the mask is drawn immediately.
  uint32_t dataSize;
};

struct CMDIMAGE {
  float x, y, a, b, c, d, tx, ty;
  uint16_t width, height;
  // Any value other than 1, including 0, announces a mask.
  uint8_t maskFlag;    // 1: no mask
  uint8_t polarity;
  // Mask bytes come before the image bytes in the data that follows.
  uint32_t maskSize;
  uint8_t sourceFlag;  // 1: no image
  int32_t colorSpace, colorDepth, paletteEntries;
  uint32_t paletteByteSize;
  // Must not be null when paletteByteSize is non-zero and image data is to follow; the draw is
  // refused otherwise.
  const uint8_t* palette;
  int32_t order, imageDataDepth, compressionMethod;
  // Together with maskSize at most 2147483647; a sum of 0 draws at once.
  uint32_t imageSize;
};

struct CMDRECT {
  int32_t x1, y1, x2, y2;
};

// Refuses a zero handle and leaves the context unchanged in that case.
int cmd_AttachOutputHandle(CMDCTX* ctx, HANDLE printer);
int cmd_SetAxis(CMDCTX* ctx, float a, float b, float c, float d, float tx, float ty);
int cmd_SetRectangleClip(CMDCTX* ctx, const CMDRECT* r);
int cmd_ClipPath(CMDCTX* ctx);
int cmd_InitClip(CMDCTX* ctx);
int cmd_SetLineWidthI(CMDCTX* ctx, int16_t width);
int cmd_SetLineWidthR(CMDCTX* ctx, float width);
int cmd_SetLineCap(CMDCTX* ctx, int value);
int cmd_SetLineJoin(CMDCTX* ctx, int value);
int cmd_AdjustStroke(CMDCTX* ctx, int value);
int cmd_SetFillMode(CMDCTX* ctx, int value);
int cmd_SetDrawMode(CMDCTX* ctx, int value);
int cmd_SetMiterLimitI(CMDCTX* ctx, int value);
int cmd_SetMiterLimitR(CMDCTX* ctx, float value);
int cmd_SetLineTypeI(CMDCTX* ctx, int type, int16_t offset, uint16_t count, const int16_t* dashes);
int cmd_SetLineTypeR(CMDCTX* ctx, int type, float offset, uint16_t count, const float* dashes);
int cmd_SetRopMode(CMDCTX* ctx, int kind, int code);
// Takes line before fill, the reverse of the library's order.
int cmd_SetGraphicsMode(CMDCTX* ctx, int line, int fill);
int cmd_SetSolidColor(CMDCTX* ctx, int method, int space, uint32_t color);
int cmd_SetHatchPattern(CMDCTX* ctx, int x, int y, int method, int fgSpace, int bgSpace, uint8_t option,
                        uint32_t fg, uint32_t bg, int transparency);
int cmd_SetMaskPattern(CMDCTX* ctx, int x, int y, int method, int fgSpace, int polarity, uint32_t fg, uint16_t width,
                       uint16_t height, const uint8_t* pattern);
int cmd_SetRasterPattern(CMDCTX* ctx, int x, int y, int method, int space, int depth, uint16_t width,
                         uint16_t height, int order, int32_t size, const uint8_t* pattern);
int cmd_SetPatternResolution(CMDCTX* ctx, int resolution);
int cmd_SetColorParameter(CMDCTX* ctx, const QR_ColorParams* block);
int cmd_InitPath(CMDCTX* ctx);
int cmd_ClosePath(CMDCTX* ctx);
int cmd_DrawPath(CMDCTX* ctx);
int cmd_MovePoint(CMDCTX* ctx, float x, float y);
int cmd_AddLinePathI(CMDCTX* ctx, uint16_t count, const int16_t* points);
int cmd_AddLinePathR(CMDCTX* ctx, int32_t count, const float* points);
// count is in curves of three points, with coordinates in sixteenths of a unit.
int cmd_AddBezierPoints(CMDCTX* ctx, uint16_t count, const int32_t* points);
int cmd_AddBezierPath(CMDCTX* ctx, int32_t count, const float* points);
int cmd_AddRectanglePath(CMDCTX* ctx, float x, float y);
int cmd_AddEllipseArcPath(CMDCTX* ctx, float a, float b, float c, float d, float e, float f);
int cmd_AddEllipseChordPath(CMDCTX* ctx, float a, float b, float c, float d, float e, float f);
int cmd_AddEllipsePiePath(CMDCTX* ctx, float a, float b, float c, float d, float e, float f);
int cmd_AddRoundRectanglePath(CMDCTX* ctx, float a, float b, float c, float d, float e, float f);
int cmd_DrawLine(CMDCTX* ctx, int32_t count, const int16_t* points);
int cmd_DrawRectangle(CMDCTX* ctx, float x1, float y1, float x2, float y2);
int cmd_DrawCircleArc(CMDCTX* ctx, float a, float b, float c, float d, float e);
int cmd_DrawCirclePie(CMDCTX* ctx, float a, float b, float c, float d, float e);
int cmd_DrawEllipseArc(CMDCTX* ctx, float a, float b, float c, float d, float e, float f);
int cmd_DrawEllipseChord(CMDCTX* ctx, float a, float b, float c, float d, float e, float f);
int cmd_DrawEllipsePie(CMDCTX* ctx, float a, float b, float c, float d, float e, float f);
int cmd_DrawRoundRectangle(CMDCTX* ctx, float a, float b, float c, float d, float e, float f);
int cmd_DrawBezier(CMDCTX* ctx, int32_t count, float x, float y, const float* points);
int cmd_DrawImageMask(CMDCTX* ctx, const CMDMASKIMAGE* record);
int cmd_DrawImage(CMDCTX* ctx, const CMDIMAGE* record);
// Valid only after cmd_DrawImage or cmd_DrawImageMask has left an image pending; the block that
// completes the total triggers the draw.
int cmd_DrawImageBlock(CMDCTX* ctx, const void* bytes, uint32_t length);
int cmd_DrawStoredImageMask(CMDCTX* ctx, float x, float y, float a, float b, float c, float d, float tx, float ty,
                            uint16_t width, uint16_t height, int32_t polarity, int32_t size, const uint8_t* data);
// For data already complete in memory; it leaves the pending image alone.
int cmd_DrawStoredImage(CMDCTX* ctx, const RLBIMAGEPARAMS* p, const uint8_t* palette, const uint8_t* mask,
                        const uint8_t* image);
int cmd_DrawDataFont(CMDCTX* ctx, float x, float y, int32_t tag, const void* glyph);
int cmd_SetFont(CMDCTX* ctx, const void* font);
int cmd_DrawText(CMDCTX* ctx, const void* text);
int cmd_DefineFont(CMDCTX* ctx, uint16_t a, uint16_t b, const void* data);
int cmd_StartJob(CMDCTX* ctx, int patternMode, int smoothingMode, int smoothingParameter);
int cmd_SetRasterSmoothingMode(CMDCTX* ctx, int mode, int parameter);
int cmd_EndJob(CMDCTX* ctx);
int cmd_StartPage(CMDCTX* ctx, QR_PageOutput* pageRecord, const QR_OutputChannel* channel, IMG_PageRecord* pageInfo);
int cmd_EndPage(CMDCTX* ctx, const QR_PageOutput* pageRecord);
int cmd_ShowPage(CMDCTX* ctx);
// A non-zero header sends the block as the job header, 0 as the trailer.
int cmd_SendJobHeaderTrailer(CMDCTX* ctx, const QR_ByteBlock* block, int unused, int header);
// Drops the pending image and its blocks.
void cmd_DropPendingImage(CMDCTX* ctx);
