// The Imager's entries: the job's lifecycle and one entry per drawing and
// state call of the raster library's interface.  Each entry checks its
// preconditions in a fixed order, converts the caller's codes into the
// command processor's and forwards the call to one processor operation.
// A failed check is reported as "REQUIRE(...) failed" on the job's log and
// the entry answers -1 (CreateJob: NULL).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Job.h"

// Declares the raster library's interface as free functions over an opaque IMG_Job pointer, which
// a create call returns and the other entries take as their first argument. Graphics state such as
// colour, line style, matrix, clip and path is set by separate calls and never handed to a drawing
// call, so what a drawing call produces depends on the calls made earlier on the same job. Path
// entries likewise name no path: they work on state reached through the job, which ClipPath and
// DrawPath then use. Results other than the status come back through pointer arguments. CST_Object
// is only named here, so callers can pass its pointer without seeing its layout.
struct CST_Object;
struct IMG_JobComponents;

// The page record the job controller hands to a page start.
struct IMG_PageRecord {
  // Takes up the first four bytes, which puts kind at offset 4; removing it would shift the fields
  // behind it and break the size check below.
  uint32_t unread;
  uint16_t kind;         // 1 one-plane page, 2 colour page
  uint16_t width;        // pixels
  uint16_t height;
  uint16_t orientation;  // 1..4
  // The four 16-bit fields end at offset 12, already a multiple of four, so both floats follow
  // without padding.
  float extentX;
  float extentY;
};
// 4 bytes, plus four 16-bit fields (8), plus two floats (8), gives 20. The record is filled by
// other code, so a changed or padded field should stop the build rather than be misread at run
// time.
static_assert(sizeof(IMG_PageRecord) == 20, "page record");

// The Imager's empty error hook, called after every failed check.
void IMG_ErrorHook();

// Each memory area is passed as an address followed by its size. The eight resolution and
// page-size arguments in a row share the type uint16_t, so the compiler accepts them in any order;
// keep each X before its Y. A larger integer is silently reduced modulo 65536, so 70000 would
// arrive as 4464.
IMG_Job* IMG_Imager_CreateJob(void* dlAddress1, std::size_t dlSize1, void* secondArea,
                              std::size_t secondSize, void* rbAddress, std::size_t rbSize,
                              uint16_t outputResolutionX, uint16_t outputResolutionY,
                              uint16_t inputResolutionX, uint16_t inputResolutionY,
                              uint16_t imageResolutionX, uint16_t imageResolutionY,
                              uint16_t maxPageWidth, uint16_t maxPageHeight,
                              const char* temporaryDirectory, void* edgeSinkSet,
                              CST_Object* cstParameter);
// The same over other components, which must outlive the job.
IMG_Job* IMG_Imager_CreateJobWith(const IMG_JobComponents* components, void* dlAddress1,
                                  std::size_t dlSize1, void* secondArea, std::size_t secondSize,
                                  void* rbAddress, std::size_t rbSize,
                                  uint16_t outputResolutionX, uint16_t outputResolutionY,
                                  uint16_t inputResolutionX, uint16_t inputResolutionY,
                                  uint16_t imageResolutionX, uint16_t imageResolutionY,
                                  uint16_t maxPageWidth, uint16_t maxPageHeight,
                                  const char* temporaryDirectory, void* edgeSinkSet,
                                  CST_Object* cstParameter);
// The pointer is passed by value, so the caller's own variable still holds the old address
// afterwards and must not be used again once the job is destroyed.
int IMG_Imager_DestroyJob(IMG_Job* job);
int IMG_Imager_StartJob(IMG_Job* job, int32_t patternMode);
int IMG_Imager_EndJob(IMG_Job* job);
// The page record is read-only to the entry, while descriptor and pmParameter are untyped: the
// compiler cannot catch the two being swapped if both arguments are non-const pointers.
int IMG_Imager_StartPage(IMG_Job* job, const IMG_PageRecord* page, const void* descriptor,
                         void* pmParameter);
int IMG_Imager_EndPage(IMG_Job* job);
// location is not const, unlike the input pointers of the neighbouring entries, so the caller must
// supply writable storage.
int IMG_Imager_ShowPage(IMG_Job* job, int32_t* location, void* rndParameter);

int IMG_Imager_SetPatternResolution(IMG_Job* job, uint16_t resolution);
int IMG_Imager_SetRasterSmoothingMode(IMG_Job* job, uint16_t mode, uint8_t parameter);
int IMG_Imager_SetRasterMode(IMG_Job* job, uint16_t mode, uint8_t parameter);

int IMG_Imager_SetColorParameter(IMG_Job* job, CST_Object* colour);
// The order a, b, c, d, tx, ty is the one DrawImageMask and DrawImage also use for their own
// matrix arguments, so the same six values can be passed on unchanged.
int IMG_Imager_SetMatrix(IMG_Job* job, float a, float b, float c, float d, float tx, float ty);
int IMG_Imager_SetLineWidth(IMG_Job* job, float width);
int IMG_Imager_SetLineCap(IMG_Job* job, uint16_t cap);
int IMG_Imager_SetLineJoin(IMG_Job* job, uint16_t join);
int IMG_Imager_SetMiterLimit(IMG_Job* job, float limit);
// dashes is a bare pointer, and count is the only length that travels with it, so the two must be
// changed together.
int IMG_Imager_SetLineType(IMG_Job* job, uint16_t line, float offset, int32_t count,
                           const float* dashes);
int IMG_Imager_AdjustStroke(IMG_Job* job, int32_t strokeMode);
int IMG_Imager_SetFillMode(IMG_Job* job, uint16_t fillMode);
int IMG_Imager_SetDrawMode(IMG_Job* job, uint16_t drawMethod);
// The first value is only 8 bits wide and the second 32. Swapped arguments still compile, and a
// value such as 300 would be cut to 44 in the first position.
int IMG_Imager_SetRopMode(IMG_Job* job, uint8_t ropModeValue, int32_t rop);
int IMG_Imager_SetGraphicsMode(IMG_Job* job, uint16_t fill, uint16_t line);
int IMG_Imager_InitClip(IMG_Job* job);
int IMG_Imager_OffsetClip(IMG_Job* job, float dx, float dy);
// No handle to the saved clip is returned, so it is kept on the job's side and RestoreClip cannot
// be told which one to bring back.
int IMG_Imager_SaveClip(IMG_Job* job);
int IMG_Imager_RestoreClip(IMG_Job* job);
// Corners are passed here as pointers to 32-bit integers, whereas SetClipRegion takes floats; a
// float array does not convert and fails to compile.
int IMG_Imager_SetRectangleClip(IMG_Job* job, uint16_t clipMode, const int32_t* point1,
                                const int32_t* point2);
int IMG_Imager_SetClipRegion(IMG_Job* job, uint16_t clipMode, uint16_t num, const float* data);
int IMG_Imager_ClipPath(IMG_Job* job, uint16_t clipMode);
int IMG_Imager_InitPath(IMG_Job* job);
int IMG_Imager_ClosePath(IMG_Job* job);
int IMG_Imager_DrawPath(IMG_Job* job);
int IMG_Imager_MovePoint(IMG_Job* job, float x, float y);
int IMG_Imager_AddLinePath(IMG_Job* job, int32_t count, const float* points);
int IMG_Imager_AddBezierPath(IMG_Job* job, int32_t count, const float* points);
// Only one coordinate pair is passed, whereas the rounded variant below takes two pairs and two
// radii, so the calls are not interchangeable.
int IMG_Imager_AddRectanglePath(IMG_Job* job, float x, float y);
int IMG_Imager_AddRoundRectanglePath(IMG_Job* job, float x0, float y0, float x1, float y1,
                                     float rx, float ry);
int IMG_Imager_AddEllipseArcPath(IMG_Job* job, float x, float y, float rx, float ry,
                                 float sangle, float eangle);
int IMG_Imager_AddEllipseChordPath(IMG_Job* job, float x, float y, float rx, float ry,
                                   float sangle, float eangle);
int IMG_Imager_AddEllipsePiePath(IMG_Job* job, float x, float y, float rx, float ry,
                                 float sangle, float eangle);
// count + 1 points of (x, y) 16-bit pairs.
int IMG_Imager_DrawLine(IMG_Job* job, int32_t count, const int16_t* points);
// Starts are signed and lengths unsigned, so a run may begin left of zero. Add them in a type
// wider than 16 bits: 30000 + 10000 is 40000, beyond the int16_t limit of 32767.
int IMG_Imager_DrawScanline(IMG_Job* job, int32_t count, const int16_t* starts,
                            const uint16_t* lengths);
int IMG_Imager_DrawRectangle(IMG_Job* job, float x0, float y0, float x1, float y1,
                             uint16_t mode);
// Among the trailing float arrays x stands between height and width, and all three share one type,
// so a mix-up compiles without a warning.
int IMG_Imager_DrawRectangleSet(IMG_Job* job, uint16_t nrect, uint16_t blocks, float startY,
                                const uint16_t* lines, const uint16_t* columns,
                                const float* height, const float* x, const float* width);
// One point is passed as x and y apart from the array, unlike AddBezierPath, which takes just the
// count and the array.
int IMG_Imager_DrawBezier(IMG_Job* job, int32_t count, float x, float y, const float* points);
int IMG_Imager_DrawRoundRectangle(IMG_Job* job, float x0, float y0, float x1, float y1, float rx,
                                  float ry);
// A circle takes one radius where the ellipse entries take rx and ry. There are no default
// arguments, so switching between the two forms without adjusting the radii fails to compile.
int IMG_Imager_DrawCircleArc(IMG_Job* job, float x, float y, float r, float sangle, float eangle);
int IMG_Imager_DrawCirclePie(IMG_Job* job, float x, float y, float r, float sangle, float eangle);
int IMG_Imager_DrawEllipseArc(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                              float eangle);
int IMG_Imager_DrawEllipseChord(IMG_Job* job, float x, float y, float rx, float ry,
                                float sangle, float eangle);
int IMG_Imager_DrawEllipsePie(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                              float eangle);
// data comes without a byte count, so the buffer the caller supplies has to match the colour space
// named beside it.
int IMG_Imager_SetSolidColor(IMG_Job* job, uint16_t drawMethod, uint16_t colorSpace,
                             const uint8_t* data);
int IMG_Imager_SetHatchPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                               uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                               int32_t polarity, const uint8_t* foregroundColor,
                               const uint8_t* backgroundColor, uint16_t transparency,
                               uint16_t hatch);
// The arguments up to transparency match SetHatchPattern; after them a bitmap with its dimensions
// replaces the hatch code. No byte size is passed, so the extent of pattern has to follow from
// width and height, whereas SetRasterPattern carries an explicit size.
int IMG_Imager_SetMaskPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                              uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                              int32_t polarity, const uint8_t* foregroundColor,
                              const uint8_t* backgroundColor, uint16_t transparency,
                              uint16_t width, uint16_t height, const uint8_t* pattern);
int IMG_Imager_SetRasterPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                                uint16_t colorSpace, uint16_t depth, uint16_t width,
                                uint16_t height, uint16_t order, int32_t size,
                                const uint8_t* pattern);
int IMG_Imager_DrawImageMask(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                             float tx, float ty, uint16_t width, uint16_t height,
                             int32_t polarity, int32_t dataSize, const uint8_t* maskData);
// The arguments through height match DrawImageMask. After that, sizes and buffers stand far apart:
// maskSize belongs to maskData, paletteByteSize to paletteData and imageSize to imageData. Many
// neighbours are plain int32_t, so check each position when adding or moving one.
int IMG_Imager_DrawImage(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                         float tx, float ty, uint16_t width, uint16_t height, int32_t mask,
                         int32_t polarity, int32_t maskSize, int32_t image, int32_t colorSpace,
                         int32_t colorDepth, int32_t paletteEntries, int32_t paletteByteSize,
                         const uint8_t* paletteData, int32_t order, int32_t imageDataDepth,
                         int32_t compressionMethod, int32_t imageSize, const uint8_t* maskData,
                         const uint8_t* imageData, const char* dataFileName);
int IMG_Imager_DrawFont(IMG_Job* job, const int32_t* point, const void* bitmap);
// The lf arguments follow the field order of the Windows LOGFONT structure, widened to 32 bits,
// with the length of the face name added before its pointer. charSet at the end is writable,
// unlike the input lfCharSet.
int IMG_Imager_SetLogFont(IMG_Job* job, int32_t lfHeight, int32_t lfWidth, int32_t lfEscapement,
                          int32_t lfOrientation, int32_t lfWeight, int32_t lfItalic,
                          int32_t lfUnderline, int32_t lfStrikeOut, int32_t lfCharSet,
                          int32_t lfOutPrecision, int32_t lfClipPrecision, int32_t lfQuality,
                          int32_t lfPitchAndFamily, int32_t lfFaceNameSize,
                          const uint8_t* lfFaceName, uint8_t fontFlags,
                          int32_t faceNameEncoding, uint8_t* charSet);
// Both variable-length inputs have their length directly in front of the pointer: pitchLength for
// pitchData, codeSize for codePtr. Each length is 16 bits, so one call can describe at most 65535
// units.
int IMG_Imager_DrawCodeFont(IMG_Job* job, float x, float y, uint8_t pitchMode,
                            uint16_t pitchLength, const float* pitchData, uint16_t codeSize,
                            const uint8_t* codePtr, uint8_t codeType, uint16_t alignment,
                            uint16_t bkTransparency, uint16_t bkColorSpace,
                            const uint8_t* bkColor, uint16_t flags, float boxX0, float boxY0,
                            float boxX1, float boxY1);
int IMG_Imager_DrawDataFont(IMG_Job* job, float x, float y, int32_t glyphId,
                            const void* dataPtr);
int IMG_Imager_StartFontRegister(IMG_Job* job);
int IMG_Imager_EndFontRegister(IMG_Job* job);
// The return value carries the status, so the address and the count come back through the two
// pointers. Read them only when the call has not answered -1.
int IMG_Imager_GetFontRegister(IMG_Job* job, void** dataAddress, int32_t* numOfChar);
