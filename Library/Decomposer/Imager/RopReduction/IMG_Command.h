// Recorded drawing calls for the raster-operation reduction.  Each command
// holds the arguments of one call of the command filter table, knows what
// it costs in memory, compares itself with another command of its kind and
// replays itself into any filter.  Commands are reference counted: every
// holder (an attribute slot, a storage, a list, a step) keeps one
// reference, and the last release destroys the command and its buffers.
//
// Buffers follow the chain's own ownership rule.  Points, span arrays,
// rectangle-set arrays (with the owned flag), curves and dash arrays belong
// to the receiving filter once passed, so a send hands them over: the
// command's own buffer when it is moved from its only holder, else a fresh
// copy.  Image, image-mask and pattern data and the points of AddLinePath
// are only read during the call, so a send lends them and the command keeps
// them whatever the move flag says.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/Imager/IMG_Records.h"
#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_CommandFilter;

// Kinds: the attribute slot a command affects and how a step replays it.
constexpr uint8_t IMG_CMD_PAINT = 2;
constexpr uint8_t IMG_CMD_ATTRIBUTE = 4;
constexpr uint8_t IMG_CMD_CLIP = 8;
constexpr uint8_t IMG_CMD_DRAWING = 16;
constexpr uint8_t IMG_CMD_IMAGE = 32;
constexpr uint8_t IMG_CMD_PATH = 64;

// Codes.
constexpr uint16_t IMG_CODE_DRAW_LINE = 0x4341;
constexpr uint16_t IMG_CODE_DRAW_SCANLINE = 0x432C;
constexpr uint16_t IMG_CODE_DRAW_RECTANGLE = 0x4347;
constexpr uint16_t IMG_CODE_DRAW_RECTANGLE_SET = 0x434F;
constexpr uint16_t IMG_CODE_CIRCLE = 0x4362;
constexpr uint16_t IMG_CODE_ELLIPSE = 0x4363;
constexpr uint16_t IMG_CODE_ROUND_RECTANGLE = 0x4368;
constexpr uint16_t IMG_CODE_BEZIER = 0x4366;
constexpr uint16_t IMG_CODE_DRAW_IMAGE = 0x4371;
constexpr uint16_t IMG_CODE_DRAW_IMAGE_MASK = 0x4370;
constexpr uint16_t IMG_CODE_INIT_PATH = 0x4241;
constexpr uint16_t IMG_CODE_MOVE_POINT = 0x4262;
constexpr uint16_t IMG_CODE_ADD_RECTANGLE_PATH = 0x4276;
constexpr uint16_t IMG_CODE_ADD_LINE_PATH = 0x4270;
constexpr uint16_t IMG_CODE_CLOSE_PATH = 0x4243;
constexpr uint16_t IMG_CODE_DRAW_PATH = 0x4244;
constexpr uint16_t IMG_CODE_CLIP_PATH = 0x4143;
constexpr uint16_t IMG_CODE_INIT_CLIP = 0x4152;
constexpr uint16_t IMG_CODE_SET_RECTANGLE_CLIP = 0x4142;
constexpr uint16_t IMG_CODE_SET_FILL_RULE = 0x414A;
constexpr uint16_t IMG_CODE_SET_DRAW_MODE = 0x414B;
constexpr uint16_t IMG_CODE_SET_CAP_STYLE = 0x4145;
constexpr uint16_t IMG_CODE_SET_JOIN_STYLE = 0x4146;
constexpr uint16_t IMG_CODE_SET_MITER_LIMIT = 0x4147;
constexpr uint16_t IMG_CODE_SET_STROKE_WIDTH = 0x4144;
constexpr uint16_t IMG_CODE_SET_LINE_STYLE = 0x4168;
constexpr uint16_t IMG_CODE_SET_MATRIX = 0x4161;
constexpr uint16_t IMG_CODE_SET_SOLID_COLOR = 0x414D;
constexpr uint16_t IMG_CODE_SET_HATCH_PATTERN = 0x414E;
constexpr uint16_t IMG_CODE_SET_MASK_PATTERN = 0x414F;
constexpr uint16_t IMG_CODE_SET_RASTER_PATTERN = 0x4150;

constexpr int8_t IMG_COMMAND_MAX_COUNT = 127;

// The common head.  The three operations come first; a create function
// fills them for its kind.
struct IMG_Command {
  int (*equals)(const IMG_Command* self, const IMG_Command* other, bool* out);
  // Calls exactly one operation of out; what it hands over is out's.
  int (*send)(IMG_Command* self, IMG_CommandFilter* out, int move);
  // Frees the kind's buffers and the record.
  int (*destroy)(IMG_Command* self);
  int32_t size;  // bytes counted against the reducer's budget; never 0
  IMG_JobContext* job;
  uint16_t code;
  uint8_t kind;
  int8_t count;  // holders
};

// Kind records, each starting with the head.
struct IMG_CmdDrawLine {
  IMG_Command head;
  uint16_t count;
  IMG_Point* points;
};
struct IMG_CmdDrawScanline {
  IMG_Command head;
  uint16_t count;
  IMG_Point* starts;
  uint16_t* lengths;
};
struct IMG_CmdDrawRectangle {
  IMG_Command head;
  IMG_Point corner1, corner2;
  int32_t flag;
};
struct IMG_CmdDrawRectangleSet {
  IMG_Command head;
  uint16_t rectangles, blocks;
  float value;
  uint16_t* rows;
  uint16_t* columns;
  float* heights;
  float* x;
  float* widths;
};
struct IMG_CmdCircle {
  IMG_Command head;
  IMG_Point centre;
  float r, start, end;
  int32_t arcType;
  uint8_t draw;
};
struct IMG_CmdEllipse {
  IMG_Command head;
  IMG_Point centre;
  float rx, ry, start, end;
  int32_t arcType;
  uint8_t draw;
};
struct IMG_CmdRoundRectangle {
  IMG_Command head;
  IMG_Point corner1, corner2;
  float rx, ry;
  uint8_t draw;
};
struct IMG_CmdBezier {
  IMG_Command head;
  IMG_Point start;
  uint16_t count;  // curves, three points each
  uint8_t draw;
  IMG_Point* curves;
};
struct IMG_CmdDrawImage {
  IMG_Command head;
  IMG_ImageRecord params;
  uint8_t* mask;
  uint8_t* palette;
  uint8_t* image;
};
struct IMG_CmdDrawImageMask {
  IMG_Command head;
  IMG_ImageMaskRecord params;
  uint8_t* data;
};
// MovePoint and AddRectanglePath.
struct IMG_CmdPoint {
  IMG_Command head;
  IMG_Point point;
};
struct IMG_CmdAddLinePath {
  IMG_Command head;
  uint16_t count;
  IMG_Point* points;
};
struct IMG_CmdClipPath {
  IMG_Command head;
  int32_t mode;
};
struct IMG_CmdSetRectangleClip {
  IMG_Command head;
  int32_t mode;
  IMG_Point corner1, corner2;
};
// Fill rule, draw mode, cap and join style.
struct IMG_CmdValue {
  IMG_Command head;
  int32_t value;
};
// Miter limit and stroke width.
struct IMG_CmdFloat {
  IMG_Command head;
  float value;
};
struct IMG_CmdLineStyle {
  IMG_Command head;
  int32_t style;
  float parameter;
  uint16_t count;
  float* dashes;
};
struct IMG_CmdMatrix {
  IMG_Command head;
  IMG_Matrix m;
};
struct IMG_CmdSolidColor {
  IMG_Command head;
  int32_t target;  // 0 fill, 1 stroke, 2 both
  int32_t format;  // 1 one byte, else three
  uint8_t colour[3];
};
struct IMG_CmdHatch {
  IMG_Command head;
  int32_t target;
  IMG_HatchRecord pattern;
};
struct IMG_CmdMaskPattern {
  IMG_Command head;
  int32_t target;
  IMG_MaskPatternRecord pattern;
  uint8_t* bits;
};
struct IMG_CmdRasterPattern {
  IMG_Command head;
  int32_t target;
  IMG_RasterPatternRecord pattern;
  uint8_t* bits;
};

// Common operations.
int IMG_Command_Init(IMG_Command* command, IMG_JobContext* job, int32_t size, uint16_t code,
                     uint8_t kind);
bool IMG_Command_IsValid(const IMG_Command* command);
int IMG_Command_BaseEquals(const IMG_Command* a, const IMG_Command* b, bool* out);
int IMG_Command_BaseDestroy(IMG_Command* command);
int IMG_Command_Release(IMG_Command* command);
// slot holds one reference or none; -1 (nothing changed) for a missing
// slot, an invalid held or new command, or a new one already at 127.
int IMG_Command_Assign(IMG_Command** slot, IMG_Command* command);
int IMG_Command_Retain(IMG_Command** slot, IMG_Command* command);
int IMG_Command_CopyBuffer(IMG_Command* command, void** out, const void* source, std::size_t size);
int IMG_Command_TakeBuffer(IMG_Command* command, void** held, void** out, std::size_t size,
                           int move);
void IMG_Command_ReturnBuffer(IMG_Command* command, void** held, void* handed, int move);
// Convenience wrappers around the operation slots.
int IMG_Command_Equals(const IMG_Command* a, const IMG_Command* b, bool* out);
int IMG_Command_Send(IMG_Command* command, IMG_CommandFilter* out, int move);

// Create functions: the new command with one reference, or null.  A buffer
// that is adopted belongs to the command only when the create succeeds; on
// null the caller still holds it.
IMG_Command* IMG_Command_DrawLine_Create(IMG_JobContext* job, uint16_t count, IMG_Point* points);
IMG_Command* IMG_Command_DrawScanline_Create(IMG_JobContext* job, uint16_t count,
                                             IMG_Point* starts, uint16_t* lengths);
IMG_Command* IMG_Command_DrawRectangle_Create(IMG_JobContext* job, IMG_Point corner1,
                                              IMG_Point corner2, int32_t flag);
IMG_Command* IMG_Command_DrawRectangleSet_Create(IMG_JobContext* job, uint16_t rectangles,
                                                 uint16_t blocks, float value,
                                                 const uint16_t* rows, const uint16_t* columns,
                                                 const float* heights, const float* x,
                                                 const float* widths, uint8_t adopt);
IMG_Command* IMG_Command_Circle_Create(IMG_JobContext* job, IMG_Point centre, float r,
                                       float start, float end, int32_t arcType, uint8_t draw);
IMG_Command* IMG_Command_Ellipse_Create(IMG_JobContext* job, IMG_Point centre, float rx, float ry,
                                        float start, float end, int32_t arcType, uint8_t draw);
IMG_Command* IMG_Command_RoundRectangle_Create(IMG_JobContext* job, IMG_Point corner1,
                                               IMG_Point corner2, float rx, float ry,
                                               uint8_t draw);
IMG_Command* IMG_Command_Bezier_Create(IMG_JobContext* job, const IMG_Point* start,
                                       IMG_Point* curves, uint16_t count, uint8_t draw);
IMG_Command* IMG_Command_DrawImage_Create(IMG_JobContext* job, const IMG_ImageRecord* params,
                                          const uint8_t* mask, const uint8_t* palette,
                                          const uint8_t* image, uint8_t adopt);
IMG_Command* IMG_Command_DrawImageMask_Create(IMG_JobContext* job,
                                              const IMG_ImageMaskRecord* params,
                                              const uint8_t* data, uint8_t adopt);
IMG_Command* IMG_Command_InitPath_Create(IMG_JobContext* job);
IMG_Command* IMG_Command_MovePoint_Create(IMG_JobContext* job, IMG_Point point);
IMG_Command* IMG_Command_AddRectanglePath_Create(IMG_JobContext* job, IMG_Point point);
IMG_Command* IMG_Command_AddLinePath_Create(IMG_JobContext* job, uint16_t count,
                                            IMG_Point* points);
IMG_Command* IMG_Command_ClosePath_Create(IMG_JobContext* job);
IMG_Command* IMG_Command_DrawPath_Create(IMG_JobContext* job);
IMG_Command* IMG_Command_ClipPath_Create(IMG_JobContext* job, int32_t mode);
IMG_Command* IMG_Command_InitClip_Create(IMG_JobContext* job);
IMG_Command* IMG_Command_SetRectangleClip_Create(IMG_JobContext* job, int32_t mode,
                                                 IMG_Point corner1, IMG_Point corner2);
IMG_Command* IMG_Command_SetFillRule_Create(IMG_JobContext* job, int32_t value);
IMG_Command* IMG_Command_SetDrawMode_Create(IMG_JobContext* job, int32_t value);
IMG_Command* IMG_Command_SetCapStyle_Create(IMG_JobContext* job, int32_t value);
IMG_Command* IMG_Command_SetJoinStyle_Create(IMG_JobContext* job, int32_t value);
IMG_Command* IMG_Command_SetMiterLimit_Create(IMG_JobContext* job, float limit);
IMG_Command* IMG_Command_SetStrokeWidth_Create(IMG_JobContext* job, float width);
IMG_Command* IMG_Command_SetLineStyle_Create(IMG_JobContext* job, int32_t style, float parameter,
                                             uint16_t count, float* dashes);
IMG_Command* IMG_Command_SetMatrix_Create(IMG_JobContext* job, const IMG_Matrix& m);
IMG_Command* IMG_Command_SetSolidColor_Create(IMG_JobContext* job, int32_t target,
                                              int32_t format, const uint8_t* colour);
IMG_Command* IMG_Command_SetHatchPattern_Create(IMG_JobContext* job, int32_t target,
                                                const IMG_HatchRecord* pattern);
IMG_Command* IMG_Command_SetMaskPattern_Create(IMG_JobContext* job, int32_t target,
                                               const IMG_MaskPatternRecord* pattern,
                                               const uint8_t* bits, uint8_t adopt);
IMG_Command* IMG_Command_SetRasterPattern_Create(IMG_JobContext* job, int32_t target,
                                                 const IMG_RasterPatternRecord* pattern,
                                                 const uint8_t* bits);

// The memory a DrawImage counts: finite and saturated for any scale.
int32_t IMG_Command_DrawImageSize(const IMG_ImageRecord& params);

// Typed access to a kind record: null when the command has another code.
template <typename T>
T* IMG_Command_As(IMG_Command* c, uint16_t code) {
  return c != nullptr && c->code == code ? reinterpret_cast<T*>(c) : nullptr;
}
template <typename T>
const T* IMG_Command_As(const IMG_Command* c, uint16_t code) {
  return c != nullptr && c->code == code ? reinterpret_cast<const T*>(c) : nullptr;
}
