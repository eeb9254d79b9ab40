// The raster library's interface: the 62 exports by which a caller reaches
// it, and the six wrappers of the same form that are built in but not
// exported.  A caller initialises one handle per document from its six
// blocks, runs the job, its headers, pages and trailer through the handle,
// and finalises it; the order it must keep is checked by the routines the
// exports reach.
//
// Every export is a thin wrapper: it answers -1 for a NULL handle without
// touching anything, otherwise it puts the floating-point unit into the
// library's mode, calls one routine of the job controller (DCP_*) or of the
// Imager (IMG_Imager_*), restores the caller's floating-point environment
// and returns that routine's result unchanged.  QR_Finalize and
// QR_ErrorFinalize leave the floating-point unit alone; QR_Initialize and
// QR_GetMemSize take no handle and always set and restore it.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Imager.h"
#include "rast/qr/QR_Blocks.h"

// Forms the C-callable boundary between a caller and the two jobs behind a handle, and holds the
// table of names that boundary exposes. Drawing state, paths and fonts are reached through the
// handle's Imager job; job, page, colour-parameter and axis control through its controller job,
// whose type is only forward-declared so that includers need no controller header. Calls share
// nothing here except the handle, so a setting and the drawing meant to use it must name the same
// one. Adding an export means changing the declaration, the name table and the count together.
struct DCP_Job;

// extern "C" keeps the plain, unmangled name that a lookup by string needs, and default visibility
// keeps the symbol reachable even when the library is built with hidden visibility. C linkage also
// rules out overloads, so a definition whose parameters drift from its declaration here is a
// compile error.
#define QR_EXPORT extern "C" __attribute__((visibility("default")))

// The library handle.  Its three areas come from the process heap; every
// object of the job is drawn from pools over them.
struct QR_Handle {
  // Receives path, clip, pen, colour, pattern, image and font calls. The wrappers test only the
  // handle, not this pointer, so a handle given to callers must have it set.
  IMG_Job* imagerJob;
  // Receives the job, page, header, trailer, colour-parameter and axis calls, under the same
  // condition as imagerJob: it must be set before any wrapper uses the handle.
  DCP_Job* controllerJob;
  // Holds the place of the fields after it. With 8-byte pointers displayListArea starts at byte
  // 24; dropping this member would move it to 16 and break code compiled against the present
  // layout.
  void* reserved;  // always NULL
  // No size is stored beside this or the next two areas, so code that holds only a handle cannot
  // tell where they end.
  void* displayListArea;
  void* controllerArea;
  void* renderBuffer;
};

// Fixes the length of the table below. One name too many fails to compile, but one too few leaves
// a null pointer at the end without an error. An ordinal is the index plus one: QR_StartJob is at
// index 3, so its ordinal is 4, and QR_ErrorFinalize at index 61 has 62. Inserting a name in the
// middle would renumber every later export.
constexpr int QR_EXPORT_COUNT = 62;
// The exports by ordinal (index 0 is ordinal 1).
constexpr const char* QR_EXPORT_NAMES[QR_EXPORT_COUNT] = {
    "QR_GetMemSize",
    "QR_Initialize",
    "QR_Finalize",
    "QR_StartJob",
    "QR_EndJob",
    "QR_StartPage",
    "QR_EndPage",
    "QR_ShowPage",
    "QR_SetPatternResolution",
    "QR_SetColorParameter",
    "QR_SetAxis",
    "QR_SetRectangleClip",
    "QR_ClipPath",
    "QR_SetLineWidth",
    "QR_SetLineCap",
    "QR_SetLineJoin",
    "QR_SetMiterLimit",
    "QR_SetLineType",
    "QR_AdjustStroke",
    "QR_SetFillMode",
    "QR_SetDrawMode",
    "QR_SetRopMode",
    "QR_SetGraphicsMode",
    "QR_InitClip",
    "QR_SetSolidColor",
    "QR_SetHatchPattern",
    "QR_SetMaskPattern",
    "QR_SetRasterPattern",
    "QR_InitPath",
    "QR_ClosePath",
    "QR_MovePoint",
    "QR_DrawPath",
    "QR_AddLinePath",
    "QR_AddRectanglePath",
    "QR_DrawLine",
    "QR_DrawScanline",
    "QR_DrawRectangle",
    "QR_DrawImageMask",
    "QR_DrawImage",
    "QR_DrawFont",
    "QR_AddEllipseArcPath",
    "QR_AddEllipseChordPath",
    "QR_AddEllipsePiePath",
    "QR_AddBezierPath",
    "QR_AddRoundRectanglePath",
    "QR_DrawCircleArc",
    "QR_DrawEllipseArc",
    "QR_DrawEllipseChord",
    "QR_DrawCirclePie",
    "QR_DrawBezier",
    "QR_DrawRoundRectangle",
    "QR_DrawEllipsePie",
    "QR_SetLogFont",
    "QR_DrawCodeFont",
    "QR_DrawDataFont",
    "QR_StartFontRegister",
    "QR_EndFontRegister",
    "QR_GetFontRegister",
    "QR_SendJobHeader",
    "QR_SendJobTrailer",
    "QR_SetRasterSmoothingMode",
    "QR_ErrorFinalize",
};

// Needs no handle, so it can be called before one exists. Both answers come back through the
// int32_t pointers, leaving the return value for the status.
QR_EXPORT int QR_GetMemSize(uint16_t resolutionX, uint16_t resolutionY, int32_t* outA,
                            int32_t* outB);
// NULL when a block is missing or refused, or anything cannot be made;
// what was made is released again.
QR_EXPORT QR_Handle* QR_Initialize(const QR_InitParams* params, const QR_OutputChannel* channel,
                                   const QR_EdgeSinkSpec* sink, const QR_ColorParams* colour,
                                   const QR_DebugFile* debug, const QR_ResourcePath* resources);
// The handle is passed by value, so the caller's variable keeps its old address afterwards. The
// NULL test in the wrappers cannot tell a finalised handle from a live one; the caller should
// clear its own copy.
QR_EXPORT int QR_Finalize(QR_Handle* handle);
// A second way to end a handle, with the same signature as QR_Finalize. A caller picks one of the
// two for a given handle.
QR_EXPORT int QR_ErrorFinalize(QR_Handle* handle);
QR_EXPORT int QR_StartJob(QR_Handle* handle, uint16_t patternMode);
QR_EXPORT int QR_EndJob(QR_Handle* handle);
// Takes an output channel of the same type as QR_Initialize does, so a channel is named again for
// each page started.
QR_EXPORT int QR_StartPage(QR_Handle* handle, IMG_PageRecord* page, const QR_OutputChannel* channel,
                           const QR_PageOutput* output);
QR_EXPORT int QR_EndPage(QR_Handle* handle, int32_t value);
QR_EXPORT int QR_ShowPage(QR_Handle* handle);
QR_EXPORT int QR_SetPatternResolution(QR_Handle* handle, uint16_t resolution);
QR_EXPORT int QR_SetColorParameter(QR_Handle* handle, const QR_ColorParams* colour);
QR_EXPORT int QR_SetAxis(QR_Handle* handle, float a, float b, float c, float d, float tx, float ty);
// Coordinate types differ by call: int32_t here and for pattern start points, int16_t for
// QR_DrawLine and the scanline starts, float for paths and most shapes. Passing an array of the
// wrong type is an error in C++, but many C compilers only warn.
QR_EXPORT int QR_SetRectangleClip(QR_Handle* handle, uint16_t clipMode, const int32_t* point1,
                                  const int32_t* point2);
QR_EXPORT int QR_ClipPath(QR_Handle* handle, uint16_t clipMode);
QR_EXPORT int QR_SetLineWidth(QR_Handle* handle, float width);
QR_EXPORT int QR_SetLineCap(QR_Handle* handle, uint16_t cap);
QR_EXPORT int QR_SetLineJoin(QR_Handle* handle, uint16_t join);
QR_EXPORT int QR_SetMiterLimit(QR_Handle* handle, float limit);
QR_EXPORT int QR_SetLineType(QR_Handle* handle, uint16_t line, float offset, int32_t count,
                             const float* dashes);
QR_EXPORT int QR_AdjustStroke(QR_Handle* handle, int32_t strokeMode);
QR_EXPORT int QR_SetFillMode(QR_Handle* handle, uint16_t fillMode);
QR_EXPORT int QR_SetDrawMode(QR_Handle* handle, uint16_t drawMethod);
QR_EXPORT int QR_SetRopMode(QR_Handle* handle, uint8_t ropModeValue, int32_t rop);
QR_EXPORT int QR_SetGraphicsMode(QR_Handle* handle, uint16_t fill, uint16_t line);
QR_EXPORT int QR_InitClip(QR_Handle* handle);
QR_EXPORT int QR_SetSolidColor(QR_Handle* handle, uint16_t drawMethod, uint16_t colorSpace,
                               const uint8_t* data);
QR_EXPORT int QR_SetHatchPattern(QR_Handle* handle, const int32_t* startPoint, uint16_t drawMethod,
                                 uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                                 int32_t polarity, const uint8_t* foregroundColor,
                                 const uint8_t* backgroundColor, uint16_t transparency,
                                 uint16_t hatch);
QR_EXPORT int QR_SetMaskPattern(QR_Handle* handle, const int32_t* startPoint, uint16_t drawMethod,
                                uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                                int32_t polarity, const uint8_t* foregroundColor,
                                const uint8_t* backgroundColor, uint16_t transparency,
                                uint16_t width, uint16_t height, const uint8_t* pattern);
QR_EXPORT int QR_SetRasterPattern(QR_Handle* handle, const int32_t* startPoint, uint16_t drawMethod,
                                  uint16_t colorSpace, uint16_t depth, uint16_t width,
                                  uint16_t height, uint16_t order, int32_t size,
                                  const uint8_t* pattern);
QR_EXPORT int QR_InitPath(QR_Handle* handle);
QR_EXPORT int QR_ClosePath(QR_Handle* handle);
QR_EXPORT int QR_MovePoint(QR_Handle* handle, float x, float y);
QR_EXPORT int QR_DrawPath(QR_Handle* handle);
QR_EXPORT int QR_AddLinePath(QR_Handle* handle, int32_t count, const float* points);
QR_EXPORT int QR_AddRectanglePath(QR_Handle* handle, float x, float y);
QR_EXPORT int QR_DrawLine(QR_Handle* handle, int32_t count, const int16_t* points);
QR_EXPORT int QR_DrawScanline(QR_Handle* handle, int32_t count, const int16_t* starts,
                              const uint16_t* lengths);
QR_EXPORT int QR_DrawRectangle(QR_Handle* handle, float x0, float y0, float x1, float y1,
                               uint16_t mode);
QR_EXPORT int QR_DrawImageMask(QR_Handle* handle, float x, float y, float a, float b, float c,
                               float d, float tx, float ty, uint16_t width, uint16_t height,
                               int32_t polarity, int32_t dataSize, const uint8_t* maskData);
// Pixel data can be described by a memory pointer or a file name, and both parameters are present
// in every call. The wrapper does not choose between them; that is left to the Imager.
QR_EXPORT int QR_DrawImage(QR_Handle* handle, float x, float y, float a, float b, float c, float d,
                           float tx, float ty, uint16_t width, uint16_t height, int32_t mask,
                           int32_t polarity, int32_t maskSize, int32_t image, int32_t colorSpace,
                           int32_t colorDepth, int32_t paletteEntries, int32_t paletteByteSize,
                           const uint8_t* paletteData, int32_t order, int32_t imageDataDepth,
                           int32_t compressionMethod, int32_t imageSize, const uint8_t* maskData,
                           const uint8_t* imageData, const char* dataFileName);
QR_EXPORT int QR_DrawFont(QR_Handle* handle, const int32_t* point, const void* bitmap);
QR_EXPORT int QR_AddEllipseArcPath(QR_Handle* handle, float x, float y, float rx, float ry,
                                   float sangle, float eangle);
QR_EXPORT int QR_AddEllipseChordPath(QR_Handle* handle, float x, float y, float rx, float ry,
                                     float sangle, float eangle);
QR_EXPORT int QR_AddEllipsePiePath(QR_Handle* handle, float x, float y, float rx, float ry,
                                   float sangle, float eangle);
// Has no starting point among its parameters, unlike QR_DrawBezier, which takes one as x and y.
QR_EXPORT int QR_AddBezierPath(QR_Handle* handle, int32_t count, const float* points);
QR_EXPORT int QR_AddRoundRectanglePath(QR_Handle* handle, float x0, float y0, float x1, float y1,
                                       float rx, float ry);
QR_EXPORT int QR_DrawCircleArc(QR_Handle* handle, float x, float y, float r, float sangle,
                               float eangle);
QR_EXPORT int QR_DrawEllipseArc(QR_Handle* handle, float x, float y, float rx, float ry,
                                float sangle, float eangle);
QR_EXPORT int QR_DrawEllipseChord(QR_Handle* handle, float x, float y, float rx, float ry,
                                  float sangle, float eangle);
QR_EXPORT int QR_DrawCirclePie(QR_Handle* handle, float x, float y, float r, float sangle,
                               float eangle);
QR_EXPORT int QR_DrawBezier(QR_Handle* handle, int32_t count, float x, float y,
                            const float* points);
QR_EXPORT int QR_DrawRoundRectangle(QR_Handle* handle, float x0, float y0, float x1, float y1,
                                    float rx, float ry);
QR_EXPORT int QR_DrawEllipsePie(QR_Handle* handle, float x, float y, float rx, float ry,
                                float sangle, float eangle);
// charSet is the one pointer to non-const data here besides the handle, so the Imager may write
// through it; give it writable storage. lfFaceName is only read.
QR_EXPORT int QR_SetLogFont(QR_Handle* handle, int32_t lfHeight, int32_t lfWidth,
                            int32_t lfEscapement, int32_t lfOrientation, int32_t lfWeight,
                            int32_t lfItalic, int32_t lfUnderline, int32_t lfStrikeOut,
                            int32_t lfCharSet, int32_t lfOutPrecision, int32_t lfClipPrecision,
                            int32_t lfQuality, int32_t lfPitchAndFamily, int32_t lfFaceNameSize,
                            const uint8_t* lfFaceName, uint8_t fontFlags, int32_t faceNameEncoding,
                            uint8_t* charSet);
QR_EXPORT int QR_DrawCodeFont(QR_Handle* handle, float x, float y, uint8_t pitchMode,
                              uint16_t pitchLength, const float* pitchData, uint16_t codeSize,
                              const uint8_t* codePtr, uint8_t codeType, uint16_t alignment,
                              uint16_t bkTransparency, uint16_t bkColorSpace,
                              const uint8_t* bkColor, uint16_t flags, float boxX0, float boxY0,
                              float boxX1, float boxY1);
QR_EXPORT int QR_DrawDataFont(QR_Handle* handle, float x, float y, int32_t glyphId,
                              const void* dataPtr);
QR_EXPORT int QR_StartFontRegister(QR_Handle* handle);
QR_EXPORT int QR_EndFontRegister(QR_Handle* handle);
// dataAddress is a pointer to a pointer: the caller passes the address of its own void* and gets
// an address back, not a copy of data into its buffer.
QR_EXPORT int QR_GetFontRegister(QR_Handle* handle, void** dataAddress, int32_t* numOfChar);
QR_EXPORT int QR_SendJobHeader(QR_Handle* handle, const QR_ByteBlock* block);
QR_EXPORT int QR_SendJobTrailer(QR_Handle* handle, const QR_ByteBlock* block);
QR_EXPORT int QR_SetRasterSmoothingMode(QR_Handle* handle, uint16_t mode, uint8_t parameter);

// The wrappers that are not exported.
int QR_SetRasterMode(QR_Handle* handle, uint16_t mode, uint8_t parameter);
// Like the other five wrappers in this group it has C++ linkage. If its parameters change in only
// one place, the definition becomes a separate overload and callers of this declaration fail at
// link time, not at compile time as with the exports.
int QR_SetClipRegion(QR_Handle* handle, uint16_t clipMode, uint16_t num, const float* data);
int QR_OffsetClip(QR_Handle* handle, float dx, float dy);
int QR_SaveClip(QR_Handle* handle);
int QR_RestoreClip(QR_Handle* handle);
int QR_DrawRectangleSet(QR_Handle* handle, uint16_t nrect, uint16_t blocks, float startY,
                        const uint16_t* lines, const uint16_t* columns, const float* height,
                        const float* x, const float* width);

// The handle and its three areas with the (default-filled) sizes; NULL when
// any of them cannot be had.
QR_Handle* QR_NewHandle(const QR_InitParams* params);
// The counterpart of QR_NewHandle, not a replacement for QR_Finalize: it is not exported, so
// outside callers end a handle through the two finalising exports.
void QR_FreeHandle(QR_Handle* handle);
