// Images for the player's blits: PNG and JPEG files decoded into 24-bit
// engine bitmaps (blue, green, red bytes, top row first).
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/GdiEngine.h"

// NULL (with a message in *error) for a file that is missing, of another
// format, damaged, or larger than 16384 pixels either way.
SURFOBJ* GP_LoadImage(const std::string& path, std::string* error);

// A blank 24-bit top-down engine bitmap, NULL when the engine makes none.
SURFOBJ* GP_NewBitmap24(unsigned width, unsigned height);

// A JPEG file decoded a band of rows at a time, top row first, so that a
// picture larger than the memory it should take can still be drawn.
class GP_JpegRows {
 public:
  GP_JpegRows();
  ~GP_JpegRows();
  GP_JpegRows(const GP_JpegRows&) = delete;
  GP_JpegRows& operator=(const GP_JpegRows&) = delete;
  // Reads the header; false (with a message in *error) as GP_LoadImage.
  bool Open(const std::string& path, std::string* error);
  unsigned width() const;
  unsigned height() const;
  // Decodes the next `rows` rows into the top rows of `band`, a 24-bit
  // bitmap of the picture's width; false for a damaged file or a band that
  // cannot hold them (or rows past the picture's end).
  bool Read(SURFOBJ* band, unsigned rows, std::string* error);

 private:
  struct State;
  std::unique_ptr<State> s_;
};
