// Records the Imager's entries build from a drawing call and hand down the
// command filter chain.  The entries fill them on their stacks; a filter
// reads them during the call and copies what it keeps.  Codes are already
// the chain's own: colour spaces 0 (three bytes) and 1 (one grey byte), or
// 2 and 3 for the palette images; targets 0 fill, 1 stroke, 2 both.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Types.h"

// A mode pair of the job (raster smoothing, raster mode) as the image
// records carry it: the enable bit, the low parameter nibble, the second
// flag and the high parameter nibble (kept as value & 0xF0).
struct IMG_ModeSettings {
  uint8_t enable;
  int32_t low;
  uint8_t second;
  int32_t high;
};

constexpr int IMG_FACE_NAME_BYTES = 64;

// The logical font of a SetLogFont call, laid out as the font processor
// reads it.
struct IMG_LogFontRecord {
  int32_t lfHeight;
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  uint8_t lfFaceNameSize;
  uint8_t lfFaceName[IMG_FACE_NAME_BYTES];
  uint32_t faceNameEncoding;  // 2: UTF-16, high byte first
  uint8_t fontFlags;
  uint8_t returnedCharSet;    // filled by the font processor
};

// A code-font string (pitch values in user units).
struct IMG_TextRecord {
  int32_t pitchMode;   // 1 cumulative positions, 2 advances, 3 refused later
  int32_t pitchLength;
  const float* pitchData;
  int32_t codeSize;
  const uint8_t* code;
  int32_t codeType;    // 1..8
  int32_t alignment;
  int32_t backgroundMode;  // 1 transparent, 2 opaque
  uint8_t background[3];   // R, G, B; a grey value repeated
};

// The box a code-font string may be clipped to and filled (user space).
struct IMG_TextBox {
  float x0, y0, x1, y1;
};

// A data-font glyph: identifier (0: not cached) and the caller's glyph data.
struct IMG_GlyphReference {
  uint32_t id;
  const void* data;
};

struct IMG_HatchRecord {
  IMG_Point start;
  int32_t foregroundSpace;
  int32_t backgroundSpace;
  uint8_t foreground[3];
  uint8_t background[3];
  int32_t polarity;     // 1 for the caller's FALSE
  int32_t transparent;  // 1 for the caller's transparency 2
  int32_t hatch;        // 0..6
  uint16_t patternId;   // stamped by the page
};

struct IMG_MaskPatternRecord {
  IMG_Point start;
  int32_t foregroundSpace;
  int32_t backgroundSpace;
  uint8_t foreground[3];
  uint8_t background[3];
  int32_t polarity;
  int32_t transparent;
  uint16_t width;
  uint16_t height;
  uint16_t rowBytes;   // (width + 7) / 8
  int32_t size;        // height x rowBytes
  uint16_t patternId;
};

struct IMG_RasterPatternRecord {
  IMG_Point start;
  int32_t colourSpace;
  int32_t depth;
  uint16_t width;
  uint16_t height;
  int32_t order;       // 1 for the caller's order 1, 0 for 2
  int32_t size;
  uint16_t patternId;
};

// An image mask: position, the image-to-user matrix terms, the mask's size
// and polarity, and the job's raster mode.
struct IMG_ImageMaskRecord {
  float x, y, a, b, c, d, tx, ty;
  uint16_t width;
  uint16_t height;
  int32_t invertedPolarity;  // 1 for the caller's FALSE
  int32_t dataSize;
  IMG_ModeSettings rasterMode;
  uint8_t collapse;
  uint8_t reduction;
};

struct IMG_ImageRecord {
  float x, y, a, b, c, d, tx, ty;
  uint16_t width;
  uint16_t height;
  int32_t mask;              // 0 or 1
  int32_t maskPolarity;      // 1 for the caller's FALSE
  int32_t maskSize;
  int32_t image;             // 0 or 1
  int32_t colourSpace;       // 0, 1, 2, 3
  int32_t colourDepth;
  int32_t paletteEntries;
  int32_t paletteByteSize;
  int32_t order;             // 1 for the caller's order 1, else 0
  int32_t bitsPerPixel;      // 1, 4, 8
  int32_t compressionMethod;
  int32_t imageSize;
  int32_t rowBytes;          // imageSize / height
  IMG_ModeSettings smoothing;
  float ratioX;              // image resolution / output resolution
  float ratioY;
  uint8_t collapse;
};

// Clears what the job copied into an image record from its smoothing and
// raster modes: a raster operation that reads the page must see the image's
// own pixels, never a smoothed or reduced version.
inline void IMG_ClearModeSettings(IMG_ModeSettings* m) { *m = IMG_ModeSettings{}; }
