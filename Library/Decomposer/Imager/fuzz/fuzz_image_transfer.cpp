// The transfer kernels over arbitrary parameters and source bytes: every
// source and destination is allocated to exactly the size its fields give,
// so any read or write beyond them is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Decomposer/Imager/IMG_ImageTransfer.h"

namespace {

constexpr uint32_t kOrientations[8] = {0, 9, 18, 27, 100, 109, 118, 127};
constexpr float kTerms[8] = {1.0f, 2.0f, 0.5f, 3.0f, 0.3f, 1.7f, 0.04f, 9.0f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Twelve bytes choose the parameters and the rest fills the pixels. At exactly 12 the body is
  // empty, and the loops below test bodySize so that they never take a remainder by zero.
  if (size < 12) return 0;
  const uint8_t* h = data;
  const uint32_t orientation = kOrientations[h[0] & 7];
  const bool crossed = orientation == 9 || orientation == 27 || orientation == 109 ||
                       orientation == 127;
  const bool mirrorX = orientation == 9 || orientation == 18 || orientation == 118 ||
                       orientation == 127;
  const bool mirrorY = orientation == 18 || orientation == 27 || orientation == 100 ||
                       orientation == 127;
  // Three bits choose each term: h[1] = 10 gives index 2 for x, 0.5, and index 1 for y, 2.0.
  const float sx = kTerms[(h[1] >> 0) & 7] * (mirrorX ? -1.0f : 1.0f);
  const float sy = kTerms[(h[1] >> 3) & 7] * (mirrorY ? -1.0f : 1.0f);
  float matrix[4] = {0, 0, 0, 0};
  // A crossed orientation puts its terms off the diagonal and leaves the diagonal zero, so the
  // matrix agrees with the orientation passed beside it.
  if (crossed) {
    matrix[2] = sx;
    matrix[1] = sy;
  } else {
    matrix[0] = sx;
    matrix[3] = sy;
  }
  static constexpr uint8_t kBits[3] = {1, 4, 8};
  IMG_ImageTransfer t{};
  t.matrix = matrix;
  t.colour_mode = h[2] & 3;
  // The upper six bits are reduced modulo 3, so they overlap the flags below: h[2] = 0x15 gives 5
  // % 3 = 2, thus 8 bits, and also sets interleaved.
  t.source_bits = kBits[(h[2] >> 2) % 3];
  t.interleaved = (h[2] >> 4) & 1;
  t.polarity = (h[2] >> 5) & 1;
  t.single_channel = (h[2] >> 6) & 1;
  t.dest_bits = (h[2] & 0x80) != 0 ? 1 : 8;
  t.source_width = static_cast<uint16_t>(1 + h[3] % 40);
  t.source_height = static_cast<uint16_t>(1 + h[4] % 40);
  const int bitsPerPixel = t.colour_mode == 0 ? 24 : t.source_bits;
  // Rounds up to whole bytes: 5 pixels of 4 bits are 20 bits and need 3 bytes. Up to 3 bytes of
  // padding follow.
  const int minStride = (t.source_width * bitsPerPixel + 7) / 8;
  t.source_stride = static_cast<uint16_t>(minStride + h[5] % 4);
  t.orientation = orientation;
  t.dest_width = static_cast<uint16_t>(1 + h[6] % 60);
  t.dest_rows = static_cast<uint16_t>(1 + h[7] % 60);
  t.four_byte_pixels = h[8] & 1;
  t.averaging = (h[8] >> 1) & 3;
  t.palette_average = (h[8] >> 3) & 1;
  t.max_window = static_cast<uint16_t>((h[8] >> 4) & 3);
  const int pixel = t.four_byte_pixels != 0 ? 4 : 3;
  t.dest_row_bytes = static_cast<uint16_t>(t.dest_width * pixel + h[9] % 3);
  // An even h[10] means no palette and a null pointer; an odd one gives 1 to 255 bytes.
  const size_t paletteBytes = h[10] % 2 == 0 ? 0 : 1 + h[11] % 255;

  const uint8_t* body = data + 12;
  const size_t bodySize = size - 12;
  std::vector<uint8_t> source(size_t{t.source_stride} * t.source_height);
  for (size_t i = 0; i < source.size() && bodySize > 0; ++i) source[i] = body[i % bodySize];
  std::vector<uint8_t> palette(paletteBytes);
  for (size_t i = 0; i < palette.size() && bodySize > 0; ++i) palette[i] = body[(i * 7) % bodySize];
  const IMG_TransferPalette p{palette.data(), static_cast<int32_t>(palette.size())};
  t.palette = paletteBytes > 0 ? &p : nullptr;
  t.source = source.data();
  std::vector<uint8_t> dest(size_t{t.dest_row_bytes} * t.dest_rows);
  t.dest = dest.data();
  IMG_Kernel_TransferImage(&t);
  return 0;
}
