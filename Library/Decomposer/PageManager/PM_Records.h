// Records that cross from the page manager's entry layer and clip manager to
// a generator.  The callers fill them on their stacks; a generator only reads
// them during the call (the clip manager may rewrite a trapezoid record
// before passing a run of its rows on).  Rows and columns count from 0 at the
// top left of the page.
#pragma once

#include <cstddef>
#include <cstdint>

// The current paint of the Imager's interface when it is a pattern; handed
// to the page manager at object start.
struct PM_Pattern {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t transparencyMode;  // 2, or 1 for a pattern drawn with polarity, else 0
  uint32_t foreground;       // 0xRRGGBB00
  uint32_t background;       // 0xRRGGBB00
  void* handle;              // the brush's pattern data
  int32_t id;
};

// A box: rows y0..y1 inclusive, edges still fractional.
struct PM_BoxRecord {
  int32_t y0;
  int32_t y1;
  double x0;
  double x1;
};

// A box in whole pixels, all bounds inclusive.
struct PM_PixelBox {
  int32_t y0;
  int32_t y1;
  int32_t x0;
  int32_t x1;
};

// Rows y0..y1 inclusive; the edges are those of row y0 and step by their
// slopes from one row to the next.
struct PM_TrapezoidRecord {
  int32_t y0;
  int32_t y1;
  double leftX;
  double rightX;
  double leftSlope;
  double rightSlope;
};

struct PM_HSpanRecord {
  int32_t row;
  double x0;
  double x1;
};

// Same layout as the horizontal span, read as a column and two rows.
struct PM_VSpanRecord {
  int32_t column;
  double y0;
  double y1;
};

// One run of pixels, bounds inclusive.  The column form of DrawColumn reads
// the same three values as column, first row, last row.
struct PM_SpanTriple {
  int16_t row;
  int16_t x0;
  int16_t x1;
};

// A one-pixel-wide segment, y0 <= y1.
struct PM_LineRecord {
  double x0;
  double y0;
  double x1;
  double y1;
};

// A 1-bit bitmap: height rows of (width + 7) / 8 bytes, most significant bit
// first.  Polarity 1 draws the set bits, any other value the clear ones.
struct PM_BitmapRecord {
  int32_t x;
  int32_t y;
  int32_t height;
  int32_t width;
  uint8_t polarity;
  const uint8_t* rows;
};

// A 1-bit bitmap enlarged to a destination size.
struct PM_ScaledBitmapRecord {
  int32_t x;
  int32_t y;
  int32_t sourceHeight;
  int32_t sourceWidth;
  int32_t destinationHeight;
  int32_t destinationWidth;
  uint8_t polarity;
  const uint8_t* rows;
};

// A glyph already reduced to spans: row r lies on page row y + r, and a pair
// (a, b) of that row covers columns x + a to x + b.
struct PM_GlyphRunRecord {
  int32_t x;
  int32_t y;
  int32_t height;
  int32_t width;
  uint8_t kind;  // must be 1
  uint16_t rowCount;
  uint16_t spanTotal;
  const uint16_t* rowSpanCounts;
  const int16_t* spans;  // x0, x1 of every span, row after row
  // Nonzero: the caller's word that the two tables hold the same bytes
  // whenever they come at these addresses with this stamp (a glyph cache's
  // state), so that a glyph kept from them need not be compared again.
  uint64_t stamp = 0;
};

// An image area.  The page manager reads only the first four words; the
// raster manager fills the last three.
struct PM_ImageRecord {
  int32_t x;
  int32_t y;
  int32_t width;   // destination size
  int32_t height;
  int32_t sourceWidth;
  int32_t sourceHeight;
  uint8_t imageType;
  int32_t stored;  // 1: the pixel rows go to the store file, 0: to memory
  void* buffer;
  void* store;
};

// A pattern area, laid out like the image record's head.
struct PM_PatternRecord {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t stored;
  void* buffer;
  void* store;
};

static_assert(sizeof(PM_BoxRecord) == 24 && offsetof(PM_BoxRecord, x0) == 8, "box record");
static_assert(sizeof(PM_PixelBox) == 16, "pixel box");
static_assert(sizeof(PM_TrapezoidRecord) == 40 && offsetof(PM_TrapezoidRecord, leftX) == 8,
              "trapezoid record");
static_assert(sizeof(PM_HSpanRecord) == 24 && offsetof(PM_HSpanRecord, x0) == 8,
              "the span's doubles start 8 bytes in");
static_assert(sizeof(PM_VSpanRecord) == sizeof(PM_HSpanRecord), "same layout as the span");
static_assert(sizeof(PM_SpanTriple) == 6, "span triple");
static_assert(sizeof(PM_LineRecord) == 32, "line record");
