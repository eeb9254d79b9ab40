// Stands in for the stage behind a filter (a codec): it hands out span
// lines of a line store (their pixels, once the page width is known, not
// white), records every line it is given (its spans, and
// its pixels expanded from them) and gives each back, and records the
// packed planes of pixel lines.  A chosen GetLine can be made to fail.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;

struct CaptureStageDouble {
  ES_Codec pub;  // first, so the double is a stage
  ES_LineStore* store = nullptr;
  int32_t channels = 4;      // pixel size of the lines it expands
  int32_t width = 0;         // from StartPage
  std::vector<std::vector<uint8_t>> lines;      // every pixel of each line
  std::vector<std::vector<ES_Span>> spans;      // each line's spans as given
  std::vector<int32_t> kinds;                   // each line's content kind
  std::vector<std::vector<std::vector<uint8_t>>> planes;  // packed bits per plane
  int setPageModes = 0, endPageModes = 0, startPages = 0, endPages = 0, destroys = 0;
  int32_t lastFlag = -1;
  void* lastContext = nullptr;
  int getLines = 0;
  int failGetLine = -1;      // this GetLine (0-based) answers NULL
  int putResult = 0;         // what PutLine and PutPixelLine answer
  bool badSpans = false;     // a line did not cover 0..width-1 in order
  bool badPointer = false;   // an image span's pointer was not at x0 of the line's pixels
  int soundLines = 0;        // lines that came with spansSound set
  bool badSound = false;     // such a line broke the promise (spans, heads, pointers, kind)
  int rowLines = 0;          // lines that came with rowsCurrent set
  bool badRow = false;       // such a line's pixels were not what its spans show

  CaptureStageDouble(ES_LineStore* lineStore, int32_t pixelSize);
  ES_Codec* stage() { return &pub; }
  // The recorded lines as one raster, line after line.
  std::vector<uint8_t> Raster() const;
};
