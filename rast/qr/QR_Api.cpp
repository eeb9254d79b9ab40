// The exported wrappers of the raster library.
#include "rast/qr/QR_Api.h"

#include "Library/Decomposer/Imager/IMG_Imager.h"
#include "platform/fpenv/FpEnv.h"
#include "rast/controller/DCP_Controller.h"

// Gives C callers a flat set of functions over two job objects that hang off one handle: job,
// page, header, trailer, colour-parameter and axis calls go to controllerJob, the rest to
// imagerJob. Each wrapper keeps one order: test the handle, construct the guard, make the call.
// The guard is a local, so the result is computed while it is alive and its destructor runs only
// afterwards. No wrapper keeps data of its own; whatever one call leaves for the next lives behind
// those two pointers. Arguments are passed on in the order received, so range and sequence checks
// belong to the routines called.
QR_EXPORT int QR_StartJob(QR_Handle* handle, uint16_t patternMode) {
  if (handle == nullptr) return -1;
  // The guard follows the NULL test so that the -1 path leaves the floating-point unit untouched.
  // It has to be a named local: an unnamed temporary would be destroyed at its own semicolon,
  // before the routine runs.
  FpEnvGuard fp;
  return DCP_StartJob(handle->controllerJob, patternMode);
}

QR_EXPORT int QR_EndJob(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  // The Imager's job is not passed here, nor in the other job and page calls, so any work it must
  // do at these points has to be started from the controller's side.
  return DCP_EndJob(handle->controllerJob);
}

// page is not const, unlike channel and output, so the controller is free to write into the
// caller's record; do not pass a read-only one. None of the three pointers is tested at this
// level.
QR_EXPORT int QR_StartPage(QR_Handle* handle, IMG_PageRecord* page, const QR_OutputChannel* channel,
                           const QR_PageOutput* output) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return DCP_StartPage(handle->controllerJob, page, channel, output);
}

QR_EXPORT int QR_EndPage(QR_Handle* handle, int32_t value) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return DCP_EndPage(handle->controllerJob, value);
}

QR_EXPORT int QR_ShowPage(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return DCP_ShowPage(handle->controllerJob);
}

// Goes to the Imager although its neighbours use the controller: the wrappers stand in the order
// of QR_EXPORT_NAMES, not grouped by the job they reach, so check which pointer a routine takes
// before copying a body.
QR_EXPORT int QR_SetPatternResolution(QR_Handle* handle, uint16_t resolution) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetPatternResolution(handle->imagerJob, resolution);
}

QR_EXPORT int QR_SetColorParameter(QR_Handle* handle, const QR_ColorParams* colour) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return DCP_SetColorParameter(handle->controllerJob, colour);
}

// These six floats go to the controller, while QR_DrawImage and QR_DrawImageMask hand a set of the
// same form straight to the Imager; nothing is combined here. All six share one type, so a swapped
// pair would still compile.
QR_EXPORT int QR_SetAxis(QR_Handle* handle, float a, float b, float c, float d, float tx,
                         float ty) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return DCP_SetAxis(handle->controllerJob, a, b, c, d, tx, ty);
}

// The clip corners come as pointers to int32_t with no count, so each must cover as many values as
// the Imager reads. Other geometry here uses float or int16_t, and no wrapper converts between
// them.
QR_EXPORT int QR_SetRectangleClip(QR_Handle* handle, uint16_t clipMode, const int32_t* point1,
                                  const int32_t* point2) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetRectangleClip(handle->imagerJob, clipMode, point1, point2);
}

// No path is passed, so the clip shape can only come from what imagerJob already holds, such as
// the path built with the QR_InitPath, QR_MovePoint and QR_Add...Path wrappers on the same handle.
QR_EXPORT int QR_ClipPath(QR_Handle* handle, uint16_t clipMode) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_ClipPath(handle->imagerJob, clipMode);
}

QR_EXPORT int QR_SetLineWidth(QR_Handle* handle, float width) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetLineWidth(handle->imagerJob, width);
}

QR_EXPORT int QR_SetLineCap(QR_Handle* handle, uint16_t cap) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetLineCap(handle->imagerJob, cap);
}

QR_EXPORT int QR_SetLineJoin(QR_Handle* handle, uint16_t join) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetLineJoin(handle->imagerJob, join);
}

QR_EXPORT int QR_SetMiterLimit(QR_Handle* handle, float limit) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetMiterLimit(handle->imagerJob, limit);
}

// count and dashes belong together but are not compared here. count is signed, so a zero or
// negative value reaches the Imager as it stands, along with whatever dashes points to.
QR_EXPORT int QR_SetLineType(QR_Handle* handle, uint16_t line, float offset, int32_t count,
                             const float* dashes) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetLineType(handle->imagerJob, line, offset, count, dashes);
}

QR_EXPORT int QR_AdjustStroke(QR_Handle* handle, int32_t strokeMode) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_AdjustStroke(handle->imagerJob, strokeMode);
}

QR_EXPORT int QR_SetFillMode(QR_Handle* handle, uint16_t fillMode) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetFillMode(handle->imagerJob, fillMode);
}

QR_EXPORT int QR_SetDrawMode(QR_Handle* handle, uint16_t drawMethod) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetDrawMode(handle->imagerJob, drawMethod);
}

// The mode is 8 bits wide while rop is 32. A wider value is cut at the call, before the wrapper
// sees it: 256 arrives as 0 and 257 as 1, so no check in here could notice it.
QR_EXPORT int QR_SetRopMode(QR_Handle* handle, uint8_t ropModeValue, int32_t rop) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetRopMode(handle->imagerJob, ropModeValue, rop);
}

QR_EXPORT int QR_SetGraphicsMode(QR_Handle* handle, uint16_t fill, uint16_t line) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetGraphicsMode(handle->imagerJob, fill, line);
}

QR_EXPORT int QR_InitClip(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_InitClip(handle->imagerJob);
}

// data comes without a byte count, so the Imager has to settle how many bytes to read from
// colorSpace or its own state. The buffer must be large enough for the colour space named in the
// same call.
QR_EXPORT int QR_SetSolidColor(QR_Handle* handle, uint16_t drawMethod, uint16_t colorSpace,
                               const uint8_t* data) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetSolidColor(handle->imagerJob, drawMethod, colorSpace, data);
}

// The two colour spaces come first and the two colour pointers only after polarity, so the pairs
// are not adjacent: keep foreground with foreground when editing. The pattern itself is just the
// number in hatch; no bitmap is passed.
QR_EXPORT int QR_SetHatchPattern(QR_Handle* handle, const int32_t* startPoint, uint16_t drawMethod,
                                 uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                                 int32_t polarity, const uint8_t* foregroundColor,
                                 const uint8_t* backgroundColor, uint16_t transparency,
                                 uint16_t hatch) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetHatchPattern(handle->imagerJob, startPoint, drawMethod, foregroundColorSpace,
                                    backgroundColorSpace, polarity, foregroundColor,
                                    backgroundColor, transparency, hatch);
}

// Shares its arguments up to transparency with QR_SetHatchPattern, then takes a bitmap in place of
// the hatch number. No byte count goes with pattern, so the caller must supply the whole bitmap
// for the width and height given.
QR_EXPORT int QR_SetMaskPattern(QR_Handle* handle, const int32_t* startPoint, uint16_t drawMethod,
                                uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                                int32_t polarity, const uint8_t* foregroundColor,
                                const uint8_t* backgroundColor, uint16_t transparency,
                                uint16_t width, uint16_t height, const uint8_t* pattern) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetMaskPattern(handle->imagerJob, startPoint, drawMethod, foregroundColorSpace,
                                   backgroundColorSpace, polarity, foregroundColor, backgroundColor,
                                   transparency, width, height, pattern);
}

// Here the pattern does carry a byte size, but nothing at this level compares it with depth, width
// and height; a mismatch is passed on unnoticed.
QR_EXPORT int QR_SetRasterPattern(QR_Handle* handle, const int32_t* startPoint, uint16_t drawMethod,
                                  uint16_t colorSpace, uint16_t depth, uint16_t width,
                                  uint16_t height, uint16_t order, int32_t size,
                                  const uint8_t* pattern) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetRasterPattern(handle->imagerJob, startPoint, drawMethod, colorSpace, depth,
                                     width, height, order, size, pattern);
}

QR_EXPORT int QR_InitPath(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_InitPath(handle->imagerJob);
}

QR_EXPORT int QR_ClosePath(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_ClosePath(handle->imagerJob);
}

QR_EXPORT int QR_MovePoint(QR_Handle* handle, float x, float y) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_MovePoint(handle->imagerJob, x, y);
}

// Like QR_ClipPath it names no path, so what gets drawn depends on the earlier path and state
// calls made on this handle.
QR_EXPORT int QR_DrawPath(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawPath(handle->imagerJob);
}

// count is handed over unscaled, so the Imager's own unit for it decides how many floats points
// must hold. Multiplying or halving it here would change how far the array is read.
QR_EXPORT int QR_AddLinePath(QR_Handle* handle, int32_t count, const float* points) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_AddLinePath(handle->imagerJob, count, points);
}

// Only one point is passed, so whatever else fixes the rectangle has to be in the Imager job
// already. QR_DrawRectangle differs in taking both corners in the call itself.
QR_EXPORT int QR_AddRectanglePath(QR_Handle* handle, float x, float y) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_AddRectanglePath(handle->imagerJob, x, y);
}

// Coordinates are 16-bit integers, so they run from -32768 to 32767 without fractions. For finer
// or larger positions the path calls take floats instead.
QR_EXPORT int QR_DrawLine(QR_Handle* handle, int32_t count, const int16_t* points) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawLine(handle->imagerJob, count, points);
}

// One count serves both arrays, so starts and lengths must be filled to match. lengths is unsigned
// and can reach 65535, while the values in starts are signed.
QR_EXPORT int QR_DrawScanline(QR_Handle* handle, int32_t count, const int16_t* starts,
                              const uint16_t* lengths) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawScanline(handle->imagerJob, count, starts, lengths);
}

QR_EXPORT int QR_DrawRectangle(QR_Handle* handle, float x0, float y0, float x1, float y1,
                               uint16_t mode) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawRectangle(handle->imagerJob, x0, y0, x1, y1, mode);
}

QR_EXPORT int QR_DrawImageMask(QR_Handle* handle, float x, float y, float a, float b, float c,
                               float d, float tx, float ty, uint16_t width, uint16_t height,
                               int32_t polarity, int32_t dataSize, const uint8_t* maskData) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawImageMask(handle->imagerJob, x, y, a, b, c, d, tx, ty, width, height,
                                  polarity, dataSize, maskData);
}

// Eight int32_t arguments follow one another from mask to paletteByteSize, and four more from
// order to imageSize, so the compiler cannot catch two that change places. The sizes also stand
// well before the mask and image pointers. When altering the list, compare this signature, the
// call below and the header argument by argument.
QR_EXPORT int QR_DrawImage(QR_Handle* handle, float x, float y, float a, float b, float c, float d,
                           float tx, float ty, uint16_t width, uint16_t height, int32_t mask,
                           int32_t polarity, int32_t maskSize, int32_t image, int32_t colorSpace,
                           int32_t colorDepth, int32_t paletteEntries, int32_t paletteByteSize,
                           const uint8_t* paletteData, int32_t order, int32_t imageDataDepth,
                           int32_t compressionMethod, int32_t imageSize, const uint8_t* maskData,
                           const uint8_t* imageData, const char* dataFileName) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawImage(handle->imagerJob, x, y, a, b, c, d, tx, ty, width, height, mask,
                              polarity, maskSize, image, colorSpace, colorDepth, paletteEntries,
                              paletteByteSize, paletteData, order, imageDataDepth,
                              compressionMethod, imageSize, maskData, imageData, dataFileName);
}

// bitmap is an untyped pointer, so the compiler accepts any object here; the caller alone ensures
// that it has the layout the Imager reads.
QR_EXPORT int QR_DrawFont(QR_Handle* handle, const int32_t* point, const void* bitmap) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawFont(handle->imagerJob, point, bitmap);
}

// The arc, chord and pie versions take identical arguments and differ only in the routine called.
// Angles are neither converted nor brought into range here: 370 is passed on as 370.
QR_EXPORT int QR_AddEllipseArcPath(QR_Handle* handle, float x, float y, float rx, float ry,
                                   float sangle, float eangle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_AddEllipseArcPath(handle->imagerJob, x, y, rx, ry, sangle, eangle);
}

QR_EXPORT int QR_AddEllipseChordPath(QR_Handle* handle, float x, float y, float rx, float ry,
                                     float sangle, float eangle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_AddEllipseChordPath(handle->imagerJob, x, y, rx, ry, sangle, eangle);
}

QR_EXPORT int QR_AddEllipsePiePath(QR_Handle* handle, float x, float y, float rx, float ry,
                                   float sangle, float eangle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_AddEllipsePiePath(handle->imagerJob, x, y, rx, ry, sangle, eangle);
}

QR_EXPORT int QR_AddBezierPath(QR_Handle* handle, int32_t count, const float* points) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_AddBezierPath(handle->imagerJob, count, points);
}

QR_EXPORT int QR_AddRoundRectanglePath(QR_Handle* handle, float x0, float y0, float x1, float y1,
                                       float rx, float ry) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_AddRoundRectanglePath(handle->imagerJob, x0, y0, x1, y1, rx, ry);
}

// The circle forms carry one radius where the ellipse forms carry rx and ry. These Draw calls each
// reach an Imager routine of their own; this layer does not build them from the Add...Path calls
// and QR_DrawPath.
QR_EXPORT int QR_DrawCircleArc(QR_Handle* handle, float x, float y, float r, float sangle,
                               float eangle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawCircleArc(handle->imagerJob, x, y, r, sangle, eangle);
}

QR_EXPORT int QR_DrawEllipseArc(QR_Handle* handle, float x, float y, float rx, float ry,
                                float sangle, float eangle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawEllipseArc(handle->imagerJob, x, y, rx, ry, sangle, eangle);
}

QR_EXPORT int QR_DrawEllipseChord(QR_Handle* handle, float x, float y, float rx, float ry,
                                  float sangle, float eangle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawEllipseChord(handle->imagerJob, x, y, rx, ry, sangle, eangle);
}

QR_EXPORT int QR_DrawCirclePie(QR_Handle* handle, float x, float y, float r, float sangle,
                               float eangle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawCirclePie(handle->imagerJob, x, y, r, sangle, eangle);
}

// Takes the point x, y apart from the array, whereas QR_AddBezierPath passes only count and
// points. The two are therefore not interchangeable with the same array unless that point is
// supplied some other way.
QR_EXPORT int QR_DrawBezier(QR_Handle* handle, int32_t count, float x, float y,
                            const float* points) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawBezier(handle->imagerJob, count, x, y, points);
}

QR_EXPORT int QR_DrawRoundRectangle(QR_Handle* handle, float x0, float y0, float x1, float y1,
                                    float rx, float ry) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawRoundRectangle(handle->imagerJob, x0, y0, x1, y1, rx, ry);
}

QR_EXPORT int QR_DrawEllipsePie(QR_Handle* handle, float x, float y, float rx, float ry,
                                float sangle, float eangle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawEllipsePie(handle->imagerJob, x, y, rx, ry, sangle, eangle);
}

// The arguments from lfHeight to lfPitchAndFamily keep the field order of the Windows LOGFONT
// structure, each widened to int32_t. The face name follows as a size and a byte pointer, with
// faceNameEncoding given separately, so the size should not be taken for a character count.
QR_EXPORT int QR_SetLogFont(QR_Handle* handle, int32_t lfHeight, int32_t lfWidth,
                            int32_t lfEscapement, int32_t lfOrientation, int32_t lfWeight,
                            int32_t lfItalic, int32_t lfUnderline, int32_t lfStrikeOut,
                            int32_t lfCharSet, int32_t lfOutPrecision, int32_t lfClipPrecision,
                            int32_t lfQuality, int32_t lfPitchAndFamily, int32_t lfFaceNameSize,
                            const uint8_t* lfFaceName, uint8_t fontFlags, int32_t faceNameEncoding,
                            uint8_t* charSet) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetLogFont(handle->imagerJob, lfHeight, lfWidth, lfEscapement, lfOrientation,
                               lfWeight, lfItalic, lfUnderline, lfStrikeOut, lfCharSet,
                               lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily,
                               lfFaceNameSize, lfFaceName, fontFlags, faceNameEncoding, charSet);
}

// Two arrays travel with their lengths just before them: pitchLength with pitchData and codeSize
// with codePtr. Both lengths are 16-bit, so 65535 is the largest that survives the call and 65536
// would arrive as 0; longer text needs several calls.
QR_EXPORT int QR_DrawCodeFont(QR_Handle* handle, float x, float y, uint8_t pitchMode,
                              uint16_t pitchLength, const float* pitchData, uint16_t codeSize,
                              const uint8_t* codePtr, uint8_t codeType, uint16_t alignment,
                              uint16_t bkTransparency, uint16_t bkColorSpace,
                              const uint8_t* bkColor, uint16_t flags, float boxX0, float boxY0,
                              float boxX1, float boxY1) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawCodeFont(handle->imagerJob, x, y, pitchMode, pitchLength, pitchData,
                                 codeSize, codePtr, codeType, alignment, bkTransparency,
                                 bkColorSpace, bkColor, flags, boxX0, boxY0, boxX1, boxY1);
}

QR_EXPORT int QR_DrawDataFont(QR_Handle* handle, float x, float y, int32_t glyphId,
                              const void* dataPtr) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawDataFont(handle->imagerJob, x, y, glyphId, dataPtr);
}

QR_EXPORT int QR_StartFontRegister(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_StartFontRegister(handle->imagerJob);
}

QR_EXPORT int QR_EndFontRegister(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_EndFontRegister(handle->imagerJob);
}

// Results come back through the two pointers, not the return value. With a NULL handle neither is
// written, so a caller must look at the return value before using them.
QR_EXPORT int QR_GetFontRegister(QR_Handle* handle, void** dataAddress, int32_t* numOfChar) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_GetFontRegister(handle->imagerJob, dataAddress, numOfChar);
}

// The header and trailer blocks go to the controller, unlike the font-register calls just above,
// which go to the Imager. The block is const and its contents are not examined here.
QR_EXPORT int QR_SendJobHeader(QR_Handle* handle, const QR_ByteBlock* block) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return DCP_SendJobHeader(handle->controllerJob, block);
}

QR_EXPORT int QR_SendJobTrailer(QR_Handle* handle, const QR_ByteBlock* block) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return DCP_SendJobTrailer(handle->controllerJob, block);
}

QR_EXPORT int QR_SetRasterSmoothingMode(QR_Handle* handle, uint16_t mode, uint8_t parameter) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetRasterSmoothingMode(handle->imagerJob, mode, parameter);
}

// Not exported --------------------------------------------------------------

int QR_SetRasterMode(QR_Handle* handle, uint16_t mode, uint8_t parameter) {
  // Has the same parameters as QR_SetRasterSmoothingMode but reaches a different Imager routine,
  // so calling one for the other would compile and set something else.
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetRasterMode(handle->imagerJob, mode, parameter);
}

int QR_SetClipRegion(QR_Handle* handle, uint16_t clipMode, uint16_t num, const float* data) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SetClipRegion(handle->imagerJob, clipMode, num, data);
}

int QR_OffsetClip(QR_Handle* handle, float dx, float dy) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_OffsetClip(handle->imagerJob, dx, dy);
}

// Takes nothing but the handle, and QR_RestoreClip has no argument naming a saved clip. The saved
// state can only live in the Imager job, so a save and its restore must use the same handle.
int QR_SaveClip(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_SaveClip(handle->imagerJob);
}

int QR_RestoreClip(QR_Handle* handle) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_RestoreClip(handle->imagerJob);
}

// Two counts govern five arrays, and no array has a length of its own. lines and columns share one
// type, as do height, x and width, so their order has to be kept by hand.
int QR_DrawRectangleSet(QR_Handle* handle, uint16_t nrect, uint16_t blocks, float startY,
                        const uint16_t* lines, const uint16_t* columns, const float* height,
                        const float* x, const float* width) {
  if (handle == nullptr) return -1;
  FpEnvGuard fp;
  return IMG_Imager_DrawRectangleSet(handle->imagerJob, nrect, blocks, startY, lines, columns,
                                     height, x, width);
}
