// Readers of the plane streams that the line-image codec layer does not
// read: ALLA2 pages coded in one stream, ALLA2 pages of one byte a pixel,
// and LRLE2 pages.  Written from the streams' description, for pages
// without tag codes: KCMY pages (four bytes per pixel) with the background
// 0xFF in every byte outside the page, and pages or planes of one byte a
// pixel over a background of 0.
//
// ALLA2, one stream: prefix codes, most significant bit first.  Symbols
// 0..4 are runs copying the pixels of a match mode named through a
// move-to-front list (shifted by one after a run shorter than 17057), 5 a
// literal pixel coded as four differences from its left neighbour, 6 an
// escape followed by 0 (switch symbol tables) or 111 (end of the page).
//
// LRLE2: two-byte records (long items, pairs, groups of periods) with the
// literal pixels given whole; in one stream the literals follow their
// record, in five the records are stream 0 and byte k of every literal is
// stream 1 + k.  Five streams sent as one piece (the job stream carries no
// sizes for LRLE2) are split by reading the records first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jobview {

// pixels: width * height * 4 bytes.  false and the reason in *error when
// the stream does not read as a whole page.  period: how far back on the
// line match mode 4 looks (1: mode 4 is the pixel two to the right above).
bool DecodeALLA2OneStream(int32_t width, int32_t height, int32_t period,
                          const std::vector<uint8_t>& stream, std::vector<uint8_t>* pixels,
                          std::string* error);

// The general form: pixels of `bytes` bytes (1 or 4) over margins of
// `background`; the symbols in streams[0], and the differences of pixel
// byte k after their symbols there (one stream) or in streams[1 + k].  With
// `used`, streams[0] may go on past the page: *used is where its padded end
// is.  pixels: width * height * bytes.
bool DecodeALLA2(int32_t width, int32_t height, int32_t period, int32_t bytes,
                 uint8_t background, const std::vector<const std::vector<uint8_t>*>& streams,
                 std::vector<uint8_t>* pixels, size_t* used, std::string* error);

// planes: 1 (records with their literals) or 5; streams: the page's
// streams as the job stream gives them (one piece, or five).
bool DecodeLRLE2(int32_t width, int32_t height, int32_t period, uint32_t planes,
                 const std::vector<std::vector<uint8_t>>& streams, std::vector<uint8_t>* pixels,
                 std::string* error);

// One LRLE2 stream of records with their literals, pixels of `bytes` bytes
// (1 or 4) over margins of `background`; with `used`, the stream may go on
// past the page and *used is where the page's records end.
bool DecodeLRLE2Stream(int32_t width, int32_t height, int32_t period, int32_t bytes,
                       uint8_t background, const std::vector<uint8_t>& stream,
                       std::vector<uint8_t>* pixels, size_t* used, std::string* error);

}  // namespace jobview
