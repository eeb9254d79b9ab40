// The command emitters: every drawing command of the driver runs at once
// through the command layer, is recorded as a stored command in the page
// store, or both, as the command context's mode says (1 run, 2 and 3
// record, 4 run and then record, 0 and 5 neither).
#pragma once

#include <cstdint>

#include "gfx/cmd/CMD_Context.h"

// Stored-command opcodes, first byte the group, second the command.
constexpr uint16_t RecOp(char a, char b) {
  return static_cast<uint16_t>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b));
}

// A real cut to an integer as a conversion would, NaN giving 0 and values
// beyond the 32-bit range their nearest end.
int32_t rec_CutReal(float value);

int rec_WriteBytes(CMDCTX* ctx, const void* bytes, uint32_t length);
int rec_WriteU8(CMDCTX* ctx, uint8_t value);
int rec_WriteU16(CMDCTX* ctx, uint16_t value);
int rec_WriteU32(CMDCTX* ctx, uint32_t value);
int rec_WriteBits32(CMDCTX* ctx, float value);

int rec_SetAxis(CMDCTX* ctx, float a, float b, float c, float d, float tx, float ty);
int rec_InitClip(CMDCTX* ctx);
int rec_SetRectangleClipI(CMDCTX* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int rec_SetRectangleClipR(CMDCTX* ctx, float left, float top, float right, float bottom);
int rec_ClipPath(CMDCTX* ctx);
int rec_InitPath(CMDCTX* ctx);
int rec_ClosePath(CMDCTX* ctx);
int rec_DrawPath(CMDCTX* ctx);
int rec_SetLineWidthI(CMDCTX* ctx, int16_t width);
int rec_SetLineWidthR(CMDCTX* ctx, float width);
int rec_SetLineCap(CMDCTX* ctx, uint8_t cap);
int rec_SetLineJoin(CMDCTX* ctx, uint8_t join);
int rec_AdjustStroke(CMDCTX* ctx, uint8_t mode);
int rec_SetFillMode(CMDCTX* ctx, uint8_t mode);
int rec_SetDrawMode(CMDCTX* ctx, uint8_t method);
int rec_SetMiterLimitI(CMDCTX* ctx, int8_t limit);
int rec_SetMiterLimitR(CMDCTX* ctx, float limit);
// Dashes are recorded for type 6 only, at most 255 of them.
int rec_SetLineTypeI(CMDCTX* ctx, uint8_t type, int16_t offset, uint16_t count, const int16_t* dashes);
int rec_SetLineTypeR(CMDCTX* ctx, uint8_t type, float offset, uint16_t count, const float* dashes);
int rec_SetRopMode(CMDCTX* ctx, uint8_t kind, uint32_t code);
int rec_SetSolidColor(CMDCTX* ctx, uint8_t method, uint8_t space, uint32_t color);
int rec_SetHatchPatternI(CMDCTX* ctx, int16_t x, int16_t y, uint8_t method, uint8_t space, uint32_t color,
                         uint8_t polarityAndHatch);
int rec_SetHatchPatternR(CMDCTX* ctx, float x, float y, uint8_t method, uint8_t space, uint32_t color,
                         uint8_t polarityAndHatch);
int rec_SetMaskPatternI(CMDCTX* ctx, int16_t x, int16_t y, uint8_t method, uint8_t space, uint32_t color,
                        uint16_t width, uint16_t height, const uint8_t* pattern);
int rec_SetMaskPatternR(CMDCTX* ctx, float x, float y, uint8_t method, uint8_t space, uint32_t color,
                        uint16_t width, uint16_t height, const uint8_t* pattern);
int rec_SetRasterPattern(CMDCTX* ctx, int16_t x, int16_t y, uint8_t method, uint8_t space, uint8_t depth,
                         uint16_t width, uint16_t height, uint8_t order, uint32_t size, const uint8_t* pattern);
// flag 1 makes the background transparent; colour 0xRRGGBB.
int rec_SetPatternBackground(CMDCTX* ctx, uint8_t drawValue, uint8_t space, int flag, uint32_t color);
int rec_MovePointI(CMDCTX* ctx, int16_t x, int16_t y);
int rec_MovePointR(CMDCTX* ctx, float x, float y);
// Points as x, y pairs of device pixels.
int rec_AddLinePathI(CMDCTX* ctx, uint16_t count, const int32_t* points);
int rec_AddPolylineI(CMDCTX* ctx, uint16_t count, const int32_t* points, int unused);
// Points as x, y pairs in 28.4 fixed point.
int rec_AddLinePathR(CMDCTX* ctx, uint16_t count, const int32_t* points);
int rec_AddBezierPathR(CMDCTX* ctx, uint16_t count, const int32_t* points);
int rec_DrawRectangleI(CMDCTX* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int rec_DrawRectangleR(CMDCTX* ctx, float x1, float y1, float x2, float y2);
int rec_DrawEllipseArc(CMDCTX* ctx, float a, float b, float c, float d, float e, float f);
int rec_DrawImage(CMDCTX* ctx, const CMDIMAGE* image);
int rec_DrawImageTail(CMDCTX* ctx, const CMDIMAGE* image);
int rec_DrawImageMask(CMDCTX* ctx, const CMDMASKIMAGE* mask);
int rec_ImageData(CMDCTX* ctx, const void* bytes, uint32_t length);
// glyph: its bytes 4-7 hold, little-endian, the record's whole length.
int rec_DrawDataFont(CMDCTX* ctx, float x, float y, int32_t tag, const uint8_t* glyph);
int rec_DrawDataFontAtPoint(CMDCTX* ctx, int16_t x, int16_t y, int32_t tag, const uint8_t* glyph);
int rec_SetGraphicsMode(CMDCTX* ctx, int fill, int line);
int rec_StartJob(CMDCTX* ctx, uint8_t flags, uint16_t smoothingMode, uint16_t smoothingParameter);
int rec_EndJob(CMDCTX* ctx);
int rec_ShowPage(CMDCTX* ctx);
int rec_StartPage(CMDCTX* ctx);
int rec_EndPage(CMDCTX* ctx);
int rec_SetPatternResolution(CMDCTX* ctx, uint8_t unused, uint16_t resolution);
int rec_JobHeaderTrailer(CMDCTX* ctx, const QR_ByteBlock* block, uint32_t total, int header);
