// Image transfer: maps a source raster (RGB, 1-, 4- or 8-bit) through an
// axis-aligned matrix (scaling, mirroring, quarter turns) onto destination
// rows in memory or in a store file, by point sampling or area averaging.
// Pattern tiles, image masks and images all go through it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_Sys;

// The palette a transfer looks colours up in: entries of three bytes (one
// byte for the one-byte grey tables), size in bytes.  A value beyond the
// table reads as zero.
struct IMG_TransferPalette {
  const uint8_t* bytes;
  int32_t size;
};

struct IMG_ImageTransfer {
  IMG_Sys* sys;
  const float* matrix;       // m11, m12, m21, m22: device = matrix x source
  uint32_t colour_mode;      // 0 RGB; else bits, nibbles or bytes (1 grey, 3 one-byte table)
  uint8_t source_bits;       // 1, 4 or 8
  uint16_t source_width;
  uint16_t source_stride;
  uint16_t source_height;
  uint32_t interleaved;      // RGB: 1 R, G, B per pixel; 0 three planes per row
  int32_t polarity;          // 1: a set bit is entry 1
  const uint8_t* source;     // memory source
  long source_offset;        // file offset of the first source byte (file source)
  std::FILE* mask_file;      // file source
  uint32_t single_channel;   // 8-bit sources: one destination byte per pixel
  uint8_t dest_bits;         // 1-bit sources: 8 one byte per pixel, 1 one bit
  uint32_t orientation;      // 0, 9, 18, 27, 100, 109, 118, 127
  uint16_t dest_width;
  uint16_t dest_row_bytes;
  uint16_t dest_rows;
  uint32_t four_byte_pixels; // RGB destinations: 4 bytes per pixel, the fourth untouched
  uint8_t* dest;
  std::FILE* dest_file;
  uint8_t* row_buffer;       // one destination row, for file destinations
  uint8_t palette_average;   // 1-bit averaging: average palette colours into RGB
  uint32_t averaging;        // 0 point sampling; 1 with 1-bit sources: bit reduction
  uint16_t max_window;       // 0: no limit
  const IMG_TransferPalette* palette;
};

struct IMG_TransferMapping {
  int64_t origin;            // byte offset of destination pixel (0, 0) in the source
  int32_t bit;               // bit 7..0 (7 leftmost) or nibble 1 (high) / 0
  float step_x_col, step_y_col, step_x_row, step_y_row;
  int16_t sign_x_col, sign_y_col, sign_x_row, sign_y_row;
  uint16_t last_col_window;
  uint16_t last_row_window;
  int32_t rotated;
  uint16_t window_w;
  uint16_t window_h;
};

// The loops, named for what they turn the source into.
enum IMG_TransferLoop : int {
  IMG_LOOP_NONE = -1,
  IMG_LOOP_COPY_RGB_STEP,
  IMG_LOOP_BITS_TO_BYTES_STEP,
  IMG_LOOP_BITS_TO_BITS_STEP,
  IMG_LOOP_NIBBLES_STEP,
  IMG_LOOP_BYTES_STEP,
  IMG_LOOP_INVERTED_GREY_STEP,
  IMG_LOOP_COPY_RGB,
  IMG_LOOP_BITS_TO_BYTES,
  IMG_LOOP_BITS_TO_BITS,
  IMG_LOOP_NIBBLES,
  IMG_LOOP_BYTES,
  IMG_LOOP_INVERTED_GREY,
  IMG_LOOP_AVERAGE_RGB,
  IMG_LOOP_ANY_SET_BIT,
  IMG_LOOP_ANY_SET_BIT_ORIENTED,
  IMG_LOOP_ANY_CLEAR_BIT,
  IMG_LOOP_ANY_CLEAR_BIT_ORIENTED,
  IMG_LOOP_AVERAGE_BITS_PALETTE,
  IMG_LOOP_AVERAGE_BITS_PALETTE_ORIENTED,
  IMG_LOOP_AVERAGE_BITS_TO_GREY,
  IMG_LOOP_AVERAGE_BITS_GREY_PALETTE,
  IMG_LOOP_AVERAGE_NIBBLES_PALETTE,
  IMG_LOOP_AVERAGE_BYTES_PALETTE,
  IMG_LOOP_AVERAGE_BYTES_GREY_PALETTE,
  IMG_LOOP_AVERAGE_BYTES,
};

int IMG_Kernel_SetupMapping(IMG_TransferMapping* mapping, const IMG_ImageTransfer* transfer);
// Which loop a transfer runs (the 1-bit averaging choice may clear the
// polarity, so the transfer is taken as the loop will see it).
IMG_TransferLoop IMG_Kernel_ChooseLoop(IMG_ImageTransfer* transfer);
// 0 (also for an empty source or destination) or -1.
int IMG_Kernel_TransferImage(IMG_ImageTransfer* transfer);
// The same from RGB pixels in mask_file, starting at source_offset.
int IMG_Kernel_TransferMask(IMG_ImageTransfer* transfer);
// Whole-pixel width and height between two device corners.
int IMG_Geom_DeviceExtent(const IMG_Point* p0, const IMG_Point* p1, uint16_t* width,
                          uint16_t* height);
