// The drawing translation's state side: the drawing state of a document, its
// cache of the last state sent to the raster library (so that state repeated
// from object to object costs nothing), and the drawing operations that
// every drawing call of the driver goes through.  Each operation chooses the
// integer or the real form of its command and hands it to the command
// emitters, which run it, record it into the page store, or both.
//
// Every operation takes the drawing state first and returns 0, or -1 when
// the emitter fails (or the state is missing).  A cached operation sends
// nothing while the cache is on and holds the same value, and stores a
// value only after its command went out, so a failed command is sent again
// next time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/cmd/CMD_Context.h"
#include "platform/gdi/GdiEngine.h"

struct GFXPDEV;

// Colour types: one grey byte, or three bytes in the order the colour
// conversion delivers them.
constexpr uint8_t kDrwColourGrey = 3;
constexpr uint8_t kDrwColourRgb = 4;

// Targets of colour and pattern commands.
constexpr uint8_t kDrwTargetPen = 1;
constexpr uint8_t kDrwTargetFill = 2;
constexpr uint8_t kDrwTargetScreen = 3;  // the screen pattern of solid brushes

// Raster-operation kinds of SetRopMode.
constexpr int16_t kDrwRopKindRop2 = 1;  // a ROP2 code 1-16
constexpr int16_t kDrwRopKindRop3 = 2;  // a ROP3 byte
constexpr int16_t kDrwRopKindRop4 = 3;  // a whole ROP4 word

// Line types: solid, and the one that carries a dash array.
constexpr uint8_t kDrwLineSolid = 1;
constexpr uint8_t kDrwLineDashes = 6;
constexpr uint8_t kDrwLineNone = 255;  // nothing cached
// The store counts dashes in one byte.
constexpr uint32_t kDrwMaxDashes = 255;

// Transparency codes of the pattern background.
constexpr uint8_t kDrwTransparent = 1;
constexpr uint8_t kDrwOpaque = 2;

// Operating-system classes (the text output chooses by them).
constexpr int32_t kDrwOsNt4 = 1;
constexpr int32_t kDrwOs2000 = 2;
constexpr int32_t kDrwOsLater = 3;
// Asks drw_CreateDrawState to take the class from the version answer.
constexpr int32_t kDrwOsFromSystem = -1;

// At most this many Bezier curves (three points each) go into one command.
constexpr uint32_t kDrwMaxCurves = 21845;
// At most this many points go into one line command (its count is 16-bit).
constexpr uint32_t kDrwMaxLinePoints = 0xFFFF;

// The last raster pattern sent, with its own copy of the pattern bytes.
struct DRWRASTERPATTERN {
  int32_t originX, originY;
  uint8_t target, colourType, bitsPerComponent;
  uint16_t width, height;
  uint8_t flag;
  uint32_t length;
  uint8_t* data;  // global memory, null while no pattern is cached
};

// The last state sent; the values after a reset, when nothing is cached,
// are in brackets.
struct STATECACHE {
  int32_t enabled;       // [1 at creation; resets leave it]
  float axis[6];         // [0]
  float lineWidth;       // [0]
  int32_t lineJoin;      // [-1]
  int32_t lineCap;       // [-1]
  float miterLimit;      // [-1]
  int32_t adjustStroke;  // [-1]
  int16_t fillMode;      // [0]
  int16_t drawMode;      // [0]
  int16_t ropKind;       // [0]
  int32_t ropCode;
  uint8_t solidTarget;       // [0]
  uint8_t solidColourType;   // [0]
  uint32_t solidColour;      // packed [0xFFFFFFFF]
  uint8_t lineTypeKind;      // [255]
  DRWRASTERPATTERN pattern;  // [none]
  uint8_t backgroundTarget, backgroundColourType, backgroundTransparency;  // [0]
  uint32_t backgroundColour;                                              // [0]
  int32_t graphicsMode[2];       // fill, line [-1, -1]
  int16_t patternResolution[2];  // kind 1, other kinds [0, 0; only forgotten on request]
};

// One per document, made at the document's start; the PDEV holds it.
struct DRAWSTATE {
  // Both 1 at creation.  The second is 1 while pages are imposed or stored;
  // every reset then forgets the pattern resolutions as well.
  int32_t layout[2];
  STATECACHE* cache;  // owned
  CMDCTX* command;    // the PDEV's
  int32_t osClass;
  // Owned: the outline records of the document's glyphs (DRW_Text.h),
  // made by the first text call that draws them.
  struct DRWOUTLINES* outlines;
};

// ---- the record -------------------------------------------------------------

// A zeroed drawing state with its cache, over the PDEV's command context.
// osClass: the class the document start names, or kDrwOsFromSystem to take
// it from the version answer (1 up to NT 4.0, 2 for 5.0, 3 later).  Null
// without a PDEV, without memory, or when the version cannot be had.
DRAWSTATE* drw_CreateDrawState(GFXPDEV* pdev, int32_t osClass = kDrwOsFromSystem);
// Frees the cached pattern copy, the cache and the record.
void drw_FreeDrawState(DRAWSTATE* state);
int drw_SetLayoutFlags(DRAWSTATE* state, int32_t first, int32_t second);
// Switches the comparison off (0) or on (non-zero); the previous setting.
int drw_EnableStateCache(DRAWSTATE* state, int32_t enable);
// Forgets every cached value (the pattern resolutions only while the second
// layout word is 1).
int drw_ResetDrawState(DRAWSTATE* state);
int drw_ForgetPatternResolution(DRAWSTATE* state);

// c0 << 16 | c1 << 8 | c2 for three bytes, g × 0x010101 for a grey byte.
uint32_t drw_PackColor(uint8_t colourType, const uint8_t* colour);

// ---- state ------------------------------------------------------------------

int drw_SetAxis(DRAWSTATE* state, float a, float b, float c, float d, float tx, float ty);
// Records the axis as sent without sending it (the page store carries it).
int drw_NoteAxis(DRAWSTATE* state, float a, float b, float c, float d, float tx, float ty);
int drw_GetAxis(DRAWSTATE* state, float axis[6]);
int drw_SetLineWidth(DRAWSTATE* state, float width);
// The low byte of the code goes out.
int drw_SetLineJoin(DRAWSTATE* state, int32_t code);
int drw_SetLineCap(DRAWSTATE* state, int32_t code);
int drw_AdjustStroke(DRAWSTATE* state, int32_t code);
int drw_SetMiterLimit(DRAWSTATE* state, float limit);
// Kind 6 carries the dashes (at most 255) and is never cached; it makes the
// cache forget the line type.  Other kinds go out without offset or dashes.
int drw_SetLineTypeReal(DRAWSTATE* state, uint8_t kind, float offset, uint32_t count, const float* dashes);
int drw_SetLineTypeInt(DRAWSTATE* state, uint8_t kind, int32_t offset, uint32_t count, const int32_t* dashes);
int drw_SetFillMode(DRAWSTATE* state, int16_t mode);
int drw_SetDrawMode(DRAWSTATE* state, int16_t mode);
int drw_SetRopMode(DRAWSTATE* state, int16_t kind, int32_t code);
int drw_GetRopMode(DRAWSTATE* state, int16_t* kind, int32_t* code);
// The solid colour forgets the cached raster pattern.
int drw_SetSolidColor(DRAWSTATE* state, uint8_t target, uint8_t colourType, const uint8_t* colour);
// The background of the next hatch or mask pattern (kDrwTransparent or
// kDrwOpaque); kept in the command context, nothing is sent.
int drw_SetPatternColor(DRAWSTATE* state, uint8_t target, uint8_t colourType, uint8_t transparency,
                        const uint8_t* colour);
// Hatch and mask patterns (origin in device pixels) are never cached and
// make the cache forget the solid colour and the raster pattern.  style is
// the store's hatch code 1-7.
int drw_SetHatchPattern(DRAWSTATE* state, int32_t x, int32_t y, uint8_t target, uint8_t colourType, uint8_t style,
                        const uint8_t* colour);
int drw_SetMaskPattern(DRAWSTATE* state, int32_t x, int32_t y, uint8_t target, uint8_t colourType,
                       const uint8_t* colour, uint16_t width, uint16_t height, const uint8_t* rows);
// The raster pattern forgets the solid colour.  Its command has only the
// 16-bit origin, so an origin beyond it is refused.
int drw_SetRasterPattern(DRAWSTATE* state, int32_t x, int32_t y, uint8_t target, uint8_t colourType,
                         uint8_t bitsPerComponent, uint16_t width, uint16_t height, uint8_t flag, uint32_t length,
                         const uint8_t* data);
// A transparent background and the 8 x 8 screen mask in the colour (three
// bytes).
int drw_SetScreenPattern(DRAWSTATE* state, uint8_t target, const uint8_t* colour);
// The fill flag first, as the command takes it.
int drw_SetGraphicsMode(DRAWSTATE* state, int32_t fill, int32_t line);
// Cached per kind: kind 1, and one value for every other kind.
int drw_SetPatternResolution(DRAWSTATE* state, int32_t kind, int32_t value);

// ---- clip, paths and drawing (not cached) ------------------------------------

int drw_InitClip(DRAWSTATE* state);
int drw_ClipPath(DRAWSTATE* state);
// Device pixels.
int drw_SetRectangleClip(DRAWSTATE* state, const RECTL* rect);
int drw_InitPath(DRAWSTATE* state);
int drw_ClosePath(DRAWSTATE* state);
int drw_DrawPath(DRAWSTATE* state);
// Points and rectangles in 28.4 fixed point.
int drw_MovePoint(DRAWSTATE* state, FIX x, FIX y);
int drw_AddLinePath(DRAWSTATE* state, uint32_t count, const POINTFIX* points);
// curves × 3 points, always as reals.
int drw_AddBezierPath(DRAWSTATE* state, uint32_t curves, const POINTFIX* points);
int drw_DrawRectangle(DRAWSTATE* state, const RECTL* rect);
int drw_DrawRectangleFix(DRAWSTATE* state, const RECTFX* rect);
int drw_DrawEllipseArc(DRAWSTATE* state, float a, float b, float c, float d, float e, float f);
// The image header, its second step when the data are compressed, and the
// mask rows and image data in pieces.
int drw_DrawImage(DRAWSTATE* state, const CMDIMAGE* image);
int drw_DrawImageMask(DRAWSTATE* state, const CMDMASKIMAGE* mask);
int drw_SendImageData(DRAWSTATE* state, const void* bytes, uint32_t length);
// glyph: its bytes 4-7 hold, little-endian, the record's whole length.
int drw_DrawDataFont(DRAWSTATE* state, float x, float y, int32_t tag, const uint8_t* glyph);

// ---- job and page ----------------------------------------------------------

// The first three values are packed into the job flags byte (bits 6-7, 4-5
// and 0-3); the last two are the smoothing mode and its parameter.
int drw_StartJob(DRAWSTATE* state, int a, int b, int c, int smoothingMode, int smoothingParameter);
int drw_EndJob(DRAWSTATE* state);
// The page records are those of the raster-library context.
int drw_StartPage(DRAWSTATE* state);
int drw_EndPage(DRAWSTATE* state);
int drw_ShowPage(DRAWSTATE* state);
int drw_JobHeaderTrailer(DRAWSTATE* state, const QR_ByteBlock* block, uint32_t total, int header);
// Operations with nothing to send; they succeed.
int drw_WriteComment(DRAWSTATE* state, const char* piece, size_t length);
int drw_EndDocumentHook(DRAWSTATE* state);
int drw_IgnoreRecord(DRAWSTATE* state, int32_t value, const void* record);

// The record receives the job id and 0.
int job_StoreJobId(uint32_t record[2], uint32_t jobId);
constexpr size_t kJobUserNameChars = 64;
// The current user's name, cut to 63 characters and always terminated: 0,
// or -1 without a buffer.
int job_GetUserName(char16_t buffer[kJobUserNameChars]);
