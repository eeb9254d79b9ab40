// Decoding of a page's plane streams and the images the viewer writes.
//
// A page of this printer (compression ALLA2, five streams) holds four-byte
// pixels; the viewer reads its streams as the page recompressor does,
// through the flat layer over the line-image codec, so that what it shows is
// what the recompressor would read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/jobview/JV_JobStream.h"

namespace jobview {

// A page's pixels, four bytes each (K, C, M, Y ink amounts, 0 = none).
struct Planes {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  uint8_t At(int32_t x, int32_t y, int plane) const {
    return pixels[(static_cast<size_t>(y) * width + x) * 4 + plane];
  }
};

constexpr const char* kPlaneNames[4] = {"K", "C", "M", "Y"};

// The period of a one-byte ALLA2 page's match mode 4: such pages are coded
// with the printer's first configuration, whose mode 4 copies the pixel
// eight columns back on the same line (colour pages use the second, of
// period 1, where mode 4 reads the line above).
constexpr int32_t kOneBytePeriod = 8;

// The page as printed.  Column 0 of an ALLA2 page is paper: its lines
// start with the codec's fixed white pixel there, not with the page's own
// first column (LRLE2 pages keep theirs).  A page of one byte a pixel
// (pixel form 9, one stream or two of five) is its black ink, the other
// planes 0; a colour page of one stream without the parameter block's
// separate-streams flag holds the four planes' streams one after another
// (plane mode 4).  false (and why in *error) for a page the viewer cannot
// decode: another compression or stream count, or streams the codec
// refuses.
bool DecodePlanes(const Page& page, Planes* out, std::string* error);

// The bare formats 0x6100 (ALLA2) and 0x6101 (LRLE2) carry no records:
// each page's code streams follow one another, each after a 16-byte
// header of its size and pixel depth.  A stream of one byte a pixel (a
// grey page, or one plane of a page coded plane by plane) is shown as K.
struct BareStream {
  uint32_t bytesPerPixel = 0;  // 1 or 4
  Planes planes;
};
constexpr int32_t kFormatBareAlla2 = 0x6100;
constexpr int32_t kFormatBareLrle2 = 0x6101;

// Every stream of `bytes` in turn: false (and why, naming the stream) at
// the first that does not read; the streams before it stay in *out.
bool DecodeBareStreams(int32_t format, const std::vector<uint8_t>& bytes,
                       std::vector<BareStream>* out, std::string* error);

// One plane as an 8-bit grey image, ink dark (255 - amount).
bool WritePlanePng(const std::string& path, const Planes& planes, int plane, std::string* error);
// The four inks mixed into RGB: each of C, M, Y takes away its own
// primary, K takes away all three.
bool WritePreviewPng(const std::string& path, const Planes& planes, std::string* error);
void PreviewPixel(const uint8_t kcmy[4], uint8_t rgb[3]);

// Reads a job stream file, writes its summary to `log`, and each decodable
// page's planes and preview as PNG files into `directory` (none when it is
// empty): "page-NNN-K.png" ... "page-NNN-Y.png", "page-NNN-preview.png".
// 0 when the stream is valid and every page was decoded and written, 1 when
// the stream is invalid or a page could not be shown, 2 when the file
// cannot be read.
int ViewJobFile(const std::string& path, const std::string& directory, std::string* log);
// The same for a job of a bare format: "stream-NNN.png" for a stream of one
// byte a pixel, "stream-NNN-K.png" ... "stream-NNN-preview.png" for one of four.
int ViewBareFile(const std::string& path, int32_t format, const std::string& directory,
                 std::string* log);

}  // namespace jobview
