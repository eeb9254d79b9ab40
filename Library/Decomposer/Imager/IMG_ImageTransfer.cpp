// Image transfer kernels.  The mapping turns the matrix into source steps
// per destination column and row; the loops then either point-sample one
// source pixel per destination pixel or average a window of them.  The
// integral loops step by constant offsets so that the common cases (unit
// scale, whole-pixel enlargement, mirrors and quarter turns) need no float
// work per pixel; both forms address the same pixels.
#include "Library/Decomposer/Imager/IMG_ImageTransfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rast/sys/IMG_Sys.h"

namespace {

// Magnitudes below 2^-23 count as zero throughout, so a matrix term that is only rounding residue
// becomes neither a huge step nor a direction.
constexpr float kEps = 1.0f / 8388608.0f;

// Turns a matrix scale into source pixels per destination pixel: a scale of 0.5 gives a step of 2.
// A vanishing term gives step 0 instead of infinity, so the source position does not move along
// that axis.
float Inv(float v) { return std::fabs(v) < kEps ? 0.0f : 1.0f / v; }

int16_t SignOf(float v) {
  if (std::fabs(v) < kEps) return 0;
  return v > 0 ? 1 : -1;
}

// Zero passes as an integer, which matters because the mapping leaves two of its four steps at
// zero.
bool NearInteger(float v) { return std::fabs(v - std::round(v)) < kEps; }

// Rounds toward negative infinity, where plain division rounds toward zero. Mirrored transfers
// walk to negative pixel indices, and pixel -1 has to land in byte -1, not byte 0: -1 / 8 is 0
// with remainder -1, the signs differ, and the result becomes -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool IsOrientation(uint32_t o) {
  switch (o) {
    case 0: case 9: case 18: case 27: case 100: case 109: case 118: case 127: return true;
    default: return false;
  }
}

// For these orientations a step along a destination row moves down or up a source column, so
// SetupMapping reads the off-diagonal matrix terms and swaps the roles of source width and height.
bool Crossed(uint32_t o) { return o == 9 || o == 27 || o == 109 || o == 127; }

// Bounded access to the source: addresses that rounding carries past the
// raster's edge read its nearest byte instead of memory beyond it.
struct SourceBytes {
  const uint8_t* base;
  int64_t size;
  // The clamp covers the raster as a whole, not a single row: an offset just past one row's end
  // still reads the first byte of the next. An empty raster yields 0, since size - 1 would be no
  // valid index.
  uint8_t At(int64_t offset) const {
    if (size <= 0) return 0;
    return base[std::min(std::max<int64_t>(offset, 0), size - 1)];
  }
};

// Where source pixels of one transfer lie, and how they are read.
struct Reader {
  const IMG_ImageTransfer* t;
  const IMG_TransferMapping* m;
  SourceBytes src;
  int bytesPerPixel;  // 3 for interleaved RGB, 1 otherwise

  // Byte offset of the pixel dx, dy pixels away from the origin; for bits
  // and nibbles also the bit or nibble index.
  int64_t Offset(int64_t dx, int64_t dy, int* bit) const {
    // Both dx and dy are signed; mirrored mappings start at the far edge and count backwards from
    // the origin.
    const int64_t row = m->origin + dy * t->source_stride;
    if (t->colour_mode != 0 && t->source_bits == 1) {
      // k counts pixels from the top bit of the origin byte, because bit indices run from 7 at the
      // left to 0 at the right. With m->bit 7, dx 10 gives byte 1, bit 5, and dx -1 gives byte -1,
      // bit 0.
      const int64_t k = (7 - m->bit) + dx;
      *bit = static_cast<int>(7 - (k - FloorDiv(k, 8) * 8));
      return row + FloorDiv(k, 8);
    }
    if (t->colour_mode != 0 && t->source_bits == 4) {
      // Same scheme with two pixels per byte: index 1 is the high nibble and comes first. From
      // index 1, dx 3 gives byte 1, index 0, the low nibble.
      const int64_t k = (1 - m->bit) + dx;
      *bit = static_cast<int>(1 - (k - FloorDiv(k, 2) * 2));
      return row + FloorDiv(k, 2);
    }
    *bit = 0;
    return row + dx * bytesPerPixel;
  }
  int Bit(int64_t dx, int64_t dy) const {
    int bit = 0;
    const int64_t o = Offset(dx, dy, &bit);
    return (src.At(o) >> bit) & 1;
  }
  int Value(int64_t dx, int64_t dy) const {
    int bit = 0;
    const int64_t o = Offset(dx, dy, &bit);
    const uint8_t byte = src.At(o);
    if (t->source_bits == 1) return (byte >> bit) & 1;
    if (t->source_bits == 4) return bit == 1 ? byte >> 4 : byte & 0x0F;
    return byte;
  }
  void Rgb(int64_t dx, int64_t dy, uint8_t out[3]) const {
    int bit = 0;
    const int64_t o = Offset(dx, dy, &bit);
    // Without interleaving a row holds its R samples, then G, then B, each run source_width bytes
    // long. At width 100, pixel 5 is read from bytes 5, 105 and 205 of the row.
    const int64_t plane = t->interleaved != 0 ? 1 : t->source_width;
    for (int c = 0; c < 3; ++c) out[c] = src.At(o + c * plane);
  }
};

// The index counts bytes, not entries, so callers multiply by 3 for RGB entries. A missing palette
// or an index outside it reads as 0, which lets a source value beyond the palette's end pass
// without a separate check.
uint8_t PaletteByte(const IMG_TransferPalette* p, int64_t index) {
  if (p == nullptr || p->bytes == nullptr || index < 0 || index >= p->size) return 0;
  return p->bytes[index];
}

// A result of 0 marks one-bit output, for which rows are sized in bits and pixels go through
// PutBit rather than a byte pointer. With four-byte pixels only the first three bytes are written
// by the kernels; the fourth keeps what the destination held.
int PixelBytes(IMG_TransferLoop loop, const IMG_ImageTransfer* t) {
  switch (loop) {
    case IMG_LOOP_COPY_RGB_STEP:
    case IMG_LOOP_COPY_RGB:
    case IMG_LOOP_INVERTED_GREY_STEP:
    case IMG_LOOP_INVERTED_GREY:
    case IMG_LOOP_AVERAGE_RGB:
    case IMG_LOOP_AVERAGE_BITS_PALETTE:
    case IMG_LOOP_AVERAGE_BITS_PALETTE_ORIENTED:
    case IMG_LOOP_AVERAGE_NIBBLES_PALETTE:
    case IMG_LOOP_AVERAGE_BYTES_PALETTE:
      return t->four_byte_pixels != 0 ? 4 : 3;
    case IMG_LOOP_BITS_TO_BITS_STEP:
    case IMG_LOOP_BITS_TO_BITS:
    case IMG_LOOP_ANY_SET_BIT:
    case IMG_LOOP_ANY_SET_BIT_ORIENTED:
    case IMG_LOOP_ANY_CLEAR_BIT:
    case IMG_LOOP_ANY_CLEAR_BIT_ORIENTED:
      return 0;  // one bit
    default:
      return 1;
  }
}

// This and PointLoop compare enumerator values, so they depend on the order in the enum: the
// stepped loops first, then the general point loops, with the averaging loops outside that range.
// A new loop has to be inserted in the matching group.
bool StepLoop(IMG_TransferLoop loop) { return loop >= IMG_LOOP_COPY_RGB_STEP && loop <= IMG_LOOP_INVERTED_GREY_STEP; }

bool PointLoop(IMG_TransferLoop loop) { return loop >= IMG_LOOP_COPY_RGB_STEP && loop <= IMG_LOOP_INVERTED_GREY; }

// ChooseLoop picks these loops only for orientation 0, so RunLoop walks their windows rightwards
// and downwards without consulting the step signs.
bool OrientedOrigin(IMG_TransferLoop loop) {
  return loop == IMG_LOOP_ANY_SET_BIT || loop == IMG_LOOP_ANY_CLEAR_BIT ||
         loop == IMG_LOOP_AVERAGE_BITS_PALETTE || loop == IMG_LOOP_AVERAGE_BITS_TO_GREY;
}

// The leftmost pixel sits in the top bit: j 10 touches byte 1 with mask 0x20. The other bits of
// the byte are preserved, so unused bits at the end of a row keep their earlier value.
void PutBit(uint8_t* row, int j, int on) {
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (j & 7));
  if (on != 0) row[j >> 3] = static_cast<uint8_t>(row[j >> 3] | mask);
  else row[j >> 3] = static_cast<uint8_t>(row[j >> 3] & ~mask);
}

void PutRgb(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

// One destination pixel by point sampling.
void PointPixel(IMG_TransferLoop loop, const Reader& rd, int64_t dx, int64_t dy, uint8_t* row,
                int j, int pixelBytes) {
  const IMG_ImageTransfer* t = rd.t;
  uint8_t* p = row + static_cast<int64_t>(j) * pixelBytes;
  switch (loop) {
    case IMG_LOOP_COPY_RGB_STEP:
    case IMG_LOOP_COPY_RGB: {
      uint8_t c[3];
      rd.Rgb(dx, dy, c);
      PutRgb(p, c[0], c[1], c[2]);
      break;
    }
    case IMG_LOOP_BITS_TO_BYTES_STEP:
    case IMG_LOOP_BITS_TO_BYTES: {
      // Polarity 1 turns a set bit into 0x00 and a clear one into 0xFF; any other value does the
      // reverse.
      const int set = rd.Bit(dx, dy);
      *p = t->polarity == 1 ? (set ? 0x00 : 0xFF) : (set ? 0xFF : 0x00);
      break;
    }
    case IMG_LOOP_BITS_TO_BITS_STEP:
    case IMG_LOOP_BITS_TO_BITS: {
      const int set = rd.Bit(dx, dy);
      // Polarity 1 copies the bit as it is; any other value inverts it.
      PutBit(row, j, t->polarity == 1 ? set : !set);
      break;
    }
    case IMG_LOOP_NIBBLES_STEP:
    case IMG_LOOP_NIBBLES:
    case IMG_LOOP_BYTES_STEP:
    case IMG_LOOP_BYTES:
      *p = static_cast<uint8_t>(rd.Value(dx, dy));
      break;
    case IMG_LOOP_INVERTED_GREY_STEP:
    case IMG_LOOP_INVERTED_GREY: {
      const auto v = static_cast<uint8_t>(255 - rd.Value(dx, dy));
      PutRgb(p, v, v, v);
      break;
    }
    default:
      break;
  }
}

// Sums over one averaging window of w x h source pixels.
struct Window {
  int64_t dx, dy;
  int64_t w, h;
  int64_t ux, uy;  // step within a window row
  int64_t vx, vy;  // step between window rows
};

// Works in two passes: the window is first summed into sum or setBits, depending on the loop, and
// then reduced to one destination pixel. A new averaging loop needs a case in both switches, or it
// will count bits and write nothing.
void AveragePixel(IMG_TransferLoop loop, const Reader& rd, const Window& win, uint8_t* row, int j,
                  int pixelBytes) {
  const IMG_ImageTransfer* t = rd.t;
  const IMG_TransferPalette* pal = t->palette;
  uint8_t* p = row + static_cast<int64_t>(j) * pixelBytes;
  // Window sides come from 16-bit fields, so n stays below 2^32 and the sums, even multiplied by
  // 255, fit easily in 64 bits.
  const uint64_t n = static_cast<uint64_t>(win.w * win.h);
  uint64_t sum[3] = {0, 0, 0};
  uint64_t setBits = 0;
  for (int64_t v = 0; v < win.h; ++v) {
    for (int64_t u = 0; u < win.w; ++u) {
      const int64_t x = win.dx + u * win.ux + v * win.vx;
      const int64_t y = win.dy + u * win.uy + v * win.vy;
      switch (loop) {
        case IMG_LOOP_AVERAGE_RGB: {
          uint8_t c[3];
          rd.Rgb(x, y, c);
          for (int k = 0; k < 3; ++k) sum[k] += c[k];
          break;
        }
        case IMG_LOOP_AVERAGE_BITS_PALETTE:
        case IMG_LOOP_AVERAGE_BITS_PALETTE_ORIENTED: {
          // Palette entries are three bytes each: bytes 0 to 2 colour a clear bit, bytes 3 to 5 a
          // set one.
          const int e = rd.Bit(x, y) != 0 ? 3 : 0;
          for (int k = 0; k < 3; ++k) sum[k] += PaletteByte(pal, e + k);
          break;
        }
        case IMG_LOOP_AVERAGE_NIBBLES_PALETTE:
        case IMG_LOOP_AVERAGE_BYTES_PALETTE: {
          const int64_t e = int64_t{rd.Value(x, y)} * 3;
          for (int k = 0; k < 3; ++k) sum[k] += PaletteByte(pal, e + k);
          break;
        }
        case IMG_LOOP_AVERAGE_BYTES_GREY_PALETTE:
          // Here the palette has one byte per entry, so the pixel value is the index itself, not a
          // multiple of 3.
          sum[0] += PaletteByte(pal, rd.Value(x, y));
          break;
        case IMG_LOOP_AVERAGE_BYTES:
          sum[0] += static_cast<uint64_t>(rd.Value(x, y));
          break;
        default:
          setBits += static_cast<uint64_t>(rd.Bit(x, y));
          break;
      }
    }
  }
  if (n == 0) return;
  switch (loop) {
    case IMG_LOOP_AVERAGE_RGB:
    case IMG_LOOP_AVERAGE_BITS_PALETTE:
    case IMG_LOOP_AVERAGE_BITS_PALETTE_ORIENTED:
    case IMG_LOOP_AVERAGE_NIBBLES_PALETTE:
    case IMG_LOOP_AVERAGE_BYTES_PALETTE:
      PutRgb(p, static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
             static_cast<uint8_t>(sum[2] / n));
      break;
    case IMG_LOOP_AVERAGE_BYTES_GREY_PALETTE:
    case IMG_LOOP_AVERAGE_BYTES:
      *p = static_cast<uint8_t>(sum[0] / n);
      break;
    case IMG_LOOP_AVERAGE_BITS_GREY_PALETTE: {
      // Only the first byte of each RGB entry counts as its grey, and it is inverted. With
      // polarity 1, entry 0 at 255 and entry 1 at 0, g is 255 and f is 0; one set bit among four
      // then gives 255 / 4 = 63, the same as the bits-to-grey loop. Other polarities swap the two
      // weights.
      uint64_t g = 255u - PaletteByte(pal, 3), f = 255u - PaletteByte(pal, 0);
      if (t->polarity != 1) std::swap(g, f);
      *p = static_cast<uint8_t>((setBits * g + (n - setBits) * f) / n);
      break;
    }
    case IMG_LOOP_AVERAGE_BITS_TO_GREY:
      *p = static_cast<uint8_t>((t->polarity == 1 ? setBits : n - setBits) * 255u / n);
      break;
    case IMG_LOOP_ANY_SET_BIT:
    case IMG_LOOP_ANY_SET_BIT_ORIENTED:
      PutBit(row, j, setBits > 0);
      break;
    case IMG_LOOP_ANY_CLEAR_BIT:
    case IMG_LOOP_ANY_CLEAR_BIT_ORIENTED:
      // A set output bit means that at least one source bit was clear, so this reduction also
      // flips the sense of the bits.
      PutBit(row, j, setBits < n);
      break;
    default:
      break;
  }
}

// Copies the pixel to the left of column j (j > 0) within one row.
void RepeatLeft(uint8_t* row, int j, int pixelBytes) {
  if (pixelBytes == 0) {
    // Column j - 1 may lie in the previous byte: for j 8 this reads the lowest bit of byte 0 and
    // writes the top bit of byte 1.
    PutBit(row, j, (row[(j - 1) >> 3] >> (7 - ((j - 1) & 7))) & 1);
    return;
  }
  std::memmove(row + static_cast<int64_t>(j) * pixelBytes,
               row + static_cast<int64_t>(j - 1) * pixelBytes, static_cast<size_t>(pixelBytes));
}

// The whole row goes out as a single item, padding included, so a file row is dest_row_bytes long
// however few pixels it holds.
int WriteRow(const IMG_ImageTransfer* t, const uint8_t* row) {
  return IMG_Sys_WriteFile(t->sys, row, t->dest_row_bytes, 1, t->dest_file) == 1 ? 0 : -1;
}

// Row i of a point-sampled copy of interleaved RGB whose source row does not
// change along the destination row (no quarter turn, no shear): the same
// pixels as PointPixel picks, read straight when the whole row lies inside
// the source, which it does but at the raster's edges.  False when the row
// must go pixel by pixel.
bool CopyRgbRow(const IMG_ImageTransfer* t, const IMG_TransferMapping& m, const SourceBytes& src, bool step,
                int i, uint8_t* row, int pixelBytes) {
  const int64_t cx = std::lround(m.step_x_col), rx = std::lround(m.step_x_row);
  const int64_t ry = std::lround(m.step_y_row);
  // The row and column parts of a position are truncated separately, exactly as in RunLoop.
  // Truncating their sum would pick other pixels: parts of 0.6 and 0.6 give 0 + 0 here but 1 when
  // added first. Both places must change together.
  const int64_t dy = step ? ry * i : static_cast<int64_t>(m.step_y_row * i);
  const int64_t dx0 = step ? rx * i : static_cast<int64_t>(m.step_x_row * i);
  const int64_t base = m.origin + dy * t->source_stride + dx0 * 3;
  const int last = t->dest_width - 1;
  // The columns' offsets run one way along the row, so its two ends bound them.
  const int64_t end = base + (step ? cx * last : static_cast<int64_t>(m.step_x_col * last)) * 3;
  // The 2 accounts for the G and B bytes of the outermost pixel. A row that fails this test is
  // left to the per-pixel path, whose reads are clamped.
  if (std::min(base, end) < 0 || std::max(base, end) + 2 >= src.size) return false;
  const uint8_t* from = src.base + base;
  if (step) {
    const int64_t stride = cx * 3;
    if (stride == 3 && pixelBytes == 3) {
      // A row taken one to one is the source's own bytes.
      std::memcpy(row, from, static_cast<size_t>(last + 1) * 3);
      return true;
    }
    for (int j = 0; j <= last; ++j, row += pixelBytes, from += stride) PutRgb(row, from[0], from[1], from[2]);
  } else {
    for (int j = 0; j <= last; ++j, row += pixelBytes) {
      const uint8_t* q = from + static_cast<int64_t>(m.step_x_col * j) * 3;
      PutRgb(row, q[0], q[1], q[2]);
    }
  }
  return true;
}

// Produces the rows from top to bottom, each one either in place in dest or in row_buffer and then
// written to the file. When dest is set, nothing is written to the file. The mapping has to come
// from the same request as the loop, since the window fields are filled only for averaging.
int RunLoop(IMG_ImageTransfer* t, IMG_TransferLoop loop, const IMG_TransferMapping& m) {
  const int pixelBytes = PixelBytes(loop, t);
  // Bits round up to whole bytes: 10 pixels need 2.
  const int64_t rowNeed = pixelBytes == 0 ? (int64_t{t->dest_width} + 7) / 8
                                          : int64_t{t->dest_width} * pixelBytes;
  // Rows are dest_row_bytes apart: a narrower row would let pixels of one
  // row land in the next.
  if (rowNeed > t->dest_row_bytes) return -1;
  const bool rgb = t->colour_mode == 0;
  // The reader's limit is the full raster, height times stride, which every clamped read relies
  // on. Planar RGB and all non-RGB sources advance one byte per pixel.
  Reader rd{t, &m, SourceBytes{t->source, int64_t{t->source_height} * t->source_stride},
            rgb && t->interleaved != 0 ? 3 : 1};
  const bool step = StepLoop(loop);
  const int64_t cx = std::lround(m.step_x_col), cy = std::lround(m.step_y_col);
  const int64_t rx = std::lround(m.step_x_row), ry = std::lround(m.step_y_row);
  const bool oriented0 = OrientedOrigin(loop);
  // CopyRgbRow computes one source row for the whole destination row, so the column step must not
  // move in y. The width test keeps its last column index from being -1.
  const bool uprightCopy = (loop == IMG_LOOP_COPY_RGB_STEP || loop == IMG_LOOP_COPY_RGB) && t->interleaved != 0 &&
                           (step ? cy == 0 : m.step_y_col == 0.0f) && t->dest_width > 0;
  for (int i = 0; i < t->dest_rows; ++i) {
    uint8_t* row = t->dest != nullptr ? t->dest + static_cast<int64_t>(i) * t->dest_row_bytes
                                      : t->row_buffer;
    // A false result has written nothing, and the row is then built pixel by pixel below.
    if (uprightCopy && CopyRgbRow(t, m, rd.src, step, i, row, pixelBytes)) {
      if (t->dest == nullptr && WriteRow(t, row) != 0) return -1;
      continue;
    }
    if (!PointLoop(loop) && i == t->dest_rows - 1 && m.last_row_window == 0 && i > 0) {
      // Nothing of the source is left for the last row: it repeats the one above.
      if (t->dest != nullptr) {
        std::memcpy(row, row - t->dest_row_bytes, t->dest_row_bytes);
        continue;
      }
      // The row buffer still holds the previous row, so writing it again repeats that row in the
      // file.
      if (WriteRow(t, row) != 0) return -1;
      continue;
    }
    for (int j = 0; j < t->dest_width; ++j) {
      int64_t dx, dy;
      if (step) {
        dx = rx * i + cx * j;
        dy = ry * i + cy * j;
      } else {
        // Positions are computed from i and j rather than accumulated, so rounding errors do not
        // build up across the image.
        dx = static_cast<int64_t>(m.step_x_row * i) + static_cast<int64_t>(m.step_x_col * j);
        dy = static_cast<int64_t>(m.step_y_row * i) + static_cast<int64_t>(m.step_y_col * j);
      }
      if (PointLoop(loop)) {
        PointPixel(loop, rd, dx, dy, row, j, pixelBytes);
        continue;
      }
      // The window's rows follow the destination column step and its columns the row step. In a
      // quarter turn ux is therefore 0 and uy is 1 or -1: w counts pixels along a source column.
      Window w{dx, dy, m.window_w, m.window_h, m.sign_x_col, m.sign_y_col, m.sign_x_row,
               m.sign_y_row};
      if (oriented0) {
        w.ux = 1, w.uy = 0, w.vx = 0, w.vy = 1;
      }
      if (j == t->dest_width - 1) {
        // The last column takes whatever the source has left. If that is nothing, as with 6 source
        // pixels, 4 columns and a step of 2 (6 - 3 * 2 = 0), it repeats its left neighbour.
        w.w = m.last_col_window;
        if (w.w == 0) {
          if (j > 0) RepeatLeft(row, j, pixelBytes);
          continue;
        }
      }
      if (i == t->dest_rows - 1 && m.last_row_window != 0) w.h = m.last_row_window;
      // A window the steps leave empty (a vanishing matrix term) still
      // samples its first pixel.
      w.w = std::max<int64_t>(w.w, 1);
      w.h = std::max<int64_t>(w.h, 1);
      AveragePixel(loop, rd, w, row, j, pixelBytes);
    }
    if (t->dest == nullptr && WriteRow(t, row) != 0) return -1;
  }
  return 0;
}

// Keeps the darker colour when several pixels shrink into one: the palette entry with the lower
// byte sum decides which bit value is searched for. Entries 0,0,0 and 255,255,255 sum to 0 and
// 765, so clear bits win. Equal sums or no palette fall back to set bits.
IMG_TransferLoop ChooseBitReduction(const IMG_ImageTransfer* t) {
  const IMG_TransferPalette* p = t->palette;
  bool clear = false;
  if (p != nullptr && p->bytes != nullptr) {
    const int s0 = PaletteByte(p, 0) + PaletteByte(p, 1) + PaletteByte(p, 2);
    const int s1 = PaletteByte(p, 3) + PaletteByte(p, 4) + PaletteByte(p, 5);
    clear = s0 < s1;
  }
  if (clear) return t->orientation != 0 ? IMG_LOOP_ANY_CLEAR_BIT_ORIENTED : IMG_LOOP_ANY_CLEAR_BIT;
  return t->orientation != 0 ? IMG_LOOP_ANY_SET_BIT_ORIENTED : IMG_LOOP_ANY_SET_BIT;
}

}  // namespace

// Fills the mapping from the orientation and the matrix. The orientation fixes the starting corner
// and which matrix terms apply; the direction of travel comes from the signs of those terms, so
// the two have to agree. Returns -1 for missing input, an unknown orientation, or a mirrored
// packed row too short for its width.
int IMG_Kernel_SetupMapping(IMG_TransferMapping* m, const IMG_ImageTransfer* t) {
  if (m == nullptr || t == nullptr || t->matrix == nullptr) return -1;
  if (!IsOrientation(t->orientation)) return -1;
  *m = IMG_TransferMapping{};
  const int64_t h = t->source_height, s = t->source_stride, w = t->source_width;
  const bool rgb = t->colour_mode == 0;
  // Mirrored rows start on their last pixel, wherever the padding of the
  // row leaves it: bits and nibbles step back over their spare count below,
  // bytes and R, G, B triples are placed by the width.
  const bool packed = !rgb && (t->source_bits == 1 || t->source_bits == 4);
  // For packed pixels this is only the row's last byte; the spare count further down moves it to
  // the byte that holds the last pixel. Planar RGB uses the R sample, from which Rgb reaches the
  // other two.
  const int64_t lastPixel = packed ? s - 1 : (rgb && t->interleaved != 0 ? 3 * (w - 1) : w - 1);
  switch (t->orientation) {
    case 0: case 109: m->origin = 0; break;
    case 9: case 100: m->origin = (h - 1) * s; break;
    case 18: case 127: m->origin = (h - 1) * s + lastPixel; break;
    default: m->origin = lastPixel; break;  // 27, 118
  }
  const float* x = t->matrix;
  // A quarter turn couples source x to destination rows and source y to columns. The other two
  // steps stay at zero from the reset above.
  if (Crossed(t->orientation)) {
    m->step_x_row = Inv(x[1]);
    m->step_y_col = Inv(x[2]);
    m->rotated = 1;
  } else {
    m->step_x_col = Inv(x[0]);
    m->step_y_row = Inv(x[3]);
  }
  m->bit = 7;
  const bool mirroredStart = t->orientation == 18 || t->orientation == 27 ||
                             t->orientation == 118 || t->orientation == 127;
  if (!rgb && (t->source_bits == 1 || t->source_bits == 4)) {
    const int64_t perByte = t->source_bits == 1 ? 8 : 2;
    if (mirroredStart) {
      // The spare bits at the end of a row, counted on the whole width so
      // that rows of any length start on their last pixel.
      const int64_t p = perByte * s - w;
      if (p < 0) return -1;
      m->bit = static_cast<int32_t>(p % perByte);
      m->origin -= p / perByte;
    } else {
      m->bit = t->source_bits == 1 ? 7 : 1;
    }
  }
  if (t->averaging != 0) {
    m->sign_x_col = SignOf(m->step_x_col);
    m->sign_y_col = SignOf(m->step_y_col);
    m->sign_x_row = SignOf(m->step_x_row);
    m->sign_y_row = SignOf(m->step_y_row);
    const auto cols = static_cast<double>(t->dest_width) - 1, rows = static_cast<double>(t->dest_rows) - 1;
    // What remains of the source past the start of the last window. With 10 source pixels, 4
    // columns and a step of 2.5, the last window starts at trunc(7.5) = 7 and 3 pixels are left.
    // An overshoot goes negative and is clamped to 0, which RunLoop takes as a request to repeat.
    const int64_t lastX = w - std::llabs(static_cast<int64_t>(cols * m->step_x_col + rows * m->step_x_row));
    const int64_t lastY = h - std::llabs(static_cast<int64_t>(rows * m->step_y_row + cols * m->step_y_col));
    auto clampU16 = [](int64_t v) { return static_cast<uint16_t>(std::min<int64_t>(std::max<int64_t>(v, 0), 65535)); };
    m->last_col_window = clampU16(lastX);
    m->last_row_window = clampU16(lastY);
    // The remainders were measured along source x and y. In a quarter turn source x runs along
    // destination rows, so its remainder belongs to the last row.
    if (m->rotated != 0) std::swap(m->last_col_window, m->last_row_window);
    // Rounding up keeps fractional steps from skipping pixels: a step of 2.5 gives windows of 3
    // that sometimes overlap by one. At most one of the two steps is nonzero, so the maximum
    // selects it.
    int64_t ww = static_cast<int64_t>(std::ceil(std::max(std::fabs(m->step_x_col), std::fabs(m->step_y_col))));
    int64_t wh = static_cast<int64_t>(std::ceil(std::max(std::fabs(m->step_x_row), std::fabs(m->step_y_row))));
    // A max_window of 0 means no limit. Where the limit is smaller than the step, the source
    // pixels between windows are not sampled.
    if (t->max_window != 0) {
      ww = std::min<int64_t>(ww, t->max_window);
      wh = std::min<int64_t>(wh, t->max_window);
    }
    if (m->rotated == 0) {
      ww = std::min(ww, w);
      wh = std::min(wh, h);
    } else {
      wh = std::min(wh, w);
      ww = std::min(ww, h);
    }
    m->window_w = clampU16(ww);
    m->window_h = clampU16(wh);
  }
  return 0;
}

// Point sampling is chosen by source format and by whether the steps are whole numbers; averaging
// by source depth, palette and orientation. The request is not const because one case sets its
// polarity, so this must run before RunLoop reads it. IMG_LOOP_NONE means the combination is not
// supported.
IMG_TransferLoop IMG_Kernel_ChooseLoop(IMG_ImageTransfer* t) {
  if (t == nullptr || t->matrix == nullptr) return IMG_LOOP_NONE;
  if (t->averaging == 0) {
    IMG_TransferMapping m{};
    if (IMG_Kernel_SetupMapping(&m, t) != 0) return IMG_LOOP_NONE;
    // All four steps have to qualify, because the stepped loops use their rounded values alone. A
    // scale of 0.5 gives step 2 and qualifies; a scale of 2 gives step 0.5 and takes the general
    // loop.
    const bool integral = NearInteger(m.step_x_col) && NearInteger(m.step_y_col) &&
                          NearInteger(m.step_x_row) && NearInteger(m.step_y_row);
    auto pick = [&](IMG_TransferLoop stepped, IMG_TransferLoop general) {
      return integral ? stepped : general;
    };
    if (t->colour_mode == 0) return pick(IMG_LOOP_COPY_RGB_STEP, IMG_LOOP_COPY_RGB);
    switch (t->source_bits) {
      case 1:
        if (t->dest_bits == 8) return pick(IMG_LOOP_BITS_TO_BYTES_STEP, IMG_LOOP_BITS_TO_BYTES);
        if (t->dest_bits == 1) return pick(IMG_LOOP_BITS_TO_BITS_STEP, IMG_LOOP_BITS_TO_BITS);
        return IMG_LOOP_NONE;
      case 4: return pick(IMG_LOOP_NIBBLES_STEP, IMG_LOOP_NIBBLES);
      case 8:
        return t->single_channel != 0 ? pick(IMG_LOOP_BYTES_STEP, IMG_LOOP_BYTES)
                                      : pick(IMG_LOOP_INVERTED_GREY_STEP, IMG_LOOP_INVERTED_GREY);
      default: return IMG_LOOP_NONE;
    }
  }
  if (t->colour_mode == 0) return IMG_LOOP_AVERAGE_RGB;
  switch (t->source_bits) {
    case 1: {
      // For one-bit sources averaging 1 means a reduction that stays at one bit; other nonzero
      // values produce grey or colour.
      if (t->averaging == 1) return ChooseBitReduction(t);
      if (t->palette_average == 1)
        return t->orientation != 0 ? IMG_LOOP_AVERAGE_BITS_PALETTE_ORIENTED
                                   : IMG_LOOP_AVERAGE_BITS_PALETTE;
      const uint8_t e0 = PaletteByte(t->palette, 0), e1 = PaletteByte(t->palette, 3);
      // Missing palette bytes read as 0, so without this test an absent palette could pass for one
      // with a black entry.
      const bool hasPalette = t->palette != nullptr && t->palette->bytes != nullptr;
      if (t->orientation == 0 && hasPalette && e0 == 0 && e1 == 255) {
        // This change stays in the caller's request after the transfer. With polarity 0 the grey
        // loop counts clear bits as 255, which matches the inverted palette weights of the general
        // grey loop at polarity 1.
        t->polarity = 0;
        return IMG_LOOP_AVERAGE_BITS_TO_GREY;
      }
      if (t->orientation == 0 && hasPalette && e0 == 255 && e1 == 0)
        return IMG_LOOP_AVERAGE_BITS_TO_GREY;
      return IMG_LOOP_AVERAGE_BITS_GREY_PALETTE;
    }
    case 4: return IMG_LOOP_AVERAGE_NIBBLES_PALETTE;
    case 8:
      if (t->single_channel == 0) return IMG_LOOP_AVERAGE_BYTES_PALETTE;
      if (t->colour_mode == 3) return IMG_LOOP_AVERAGE_BYTES_GREY_PALETTE;
      if (t->colour_mode == 1) return IMG_LOOP_AVERAGE_BYTES;
      return IMG_LOOP_NONE;
    default: return IMG_LOOP_NONE;
  }
}

// A missing source, or a source or destination with both dimensions zero, counts as done and
// returns 0. Bad arguments, unsupported formats and write errors return -1; rows already delivered
// before a write error stay delivered.
int IMG_Kernel_TransferImage(IMG_ImageTransfer* t) {
  if (t == nullptr) return -1;
  if (t->source == nullptr || (t->source_width == 0 && t->source_height == 0) ||
      (t->dest_width == 0 && t->dest_rows == 0))
    return 0;
  if (t->dest != nullptr) {
    if (t->dest_file != nullptr && t->row_buffer == nullptr) return -1;
  } else if (t->dest_file == nullptr || t->row_buffer == nullptr) {
    return -1;
  }
  IMG_TransferMapping m{};
  if (IMG_Kernel_SetupMapping(&m, t) != 0) return -1;
  const IMG_TransferLoop loop = IMG_Kernel_ChooseLoop(t);
  if (loop == IMG_LOOP_NONE) return -1;
  return RunLoop(t, loop, m);
}

// Like a point-sampled RGB transfer, but the source is read from mask_file, starting at
// source_offset, instead of from memory. Pixels are taken as adjacent three-byte triples, and
// averaging loops are not used.
int IMG_Kernel_TransferMask(IMG_ImageTransfer* t) {
  if (t == nullptr) return -1;
  if (t->mask_file == nullptr || t->source_width == 0 || t->source_height == 0 ||
      t->dest_width == 0 || t->dest_rows == 0)
    return 0;
  // Rows are built in the row buffer; a memory destination takes a copy of
  // each, so a page manager that keeps the image in memory can still be fed
  // from a file.
  if ((t->dest_file == nullptr && t->dest == nullptr) || t->row_buffer == nullptr) return -1;
  IMG_TransferMapping m{};
  if (IMG_Kernel_SetupMapping(&m, t) != 0) return -1;
  if (t->colour_mode != 0) return -1;
  const int pixelBytes = t->four_byte_pixels != 0 ? 4 : 3;
  if (int64_t{t->dest_width} * pixelBytes > t->dest_row_bytes) return -1;
  const int64_t total = int64_t{t->source_height} * t->source_stride;
  const bool integral = NearInteger(m.step_x_col) && NearInteger(m.step_y_col) &&
                        NearInteger(m.step_x_row) && NearInteger(m.step_y_row);
  const int64_t cx = std::lround(m.step_x_col), cy = std::lround(m.step_y_col);
  const int64_t rx = std::lround(m.step_x_row), ry = std::lround(m.step_y_row);
  auto readAt = [&](int64_t offset, uint8_t* out, size_t bytes) {
    // The clamp leaves room for one whole triple at the raster's end. It could shift a longer
    // read, so the whole-row path checks its range before calling.
    offset = std::min(std::max<int64_t>(offset, 0), std::max<int64_t>(total - 3, 0));
    if (IMG_Sys_SeekFile(t->sys, t->mask_file, static_cast<long>(t->source_offset + offset),
                         SEEK_SET) != 0)
      return -1;
    return IMG_Sys_ReadFile(t->sys, out, 1, bytes, t->mask_file) == bytes ? 0 : -1;
  };
  // A whole row can be read at once only if neighbouring destination pixels are 3 bytes apart in
  // the file and in the output. Otherwise each pixel costs its own seek and read.
  const bool wholeRow = integral && cx * 3 + cy * t->source_stride == 3 && t->four_byte_pixels == 0;
  int64_t rowOffset = m.origin;
  for (int i = 0; i < t->dest_rows; ++i) {
    if (wholeRow) {
      // The row buffer holds one destination row: never read more than that.
      const size_t bytes = std::min<size_t>(t->source_stride, t->dest_row_bytes);
      // A row that is not fully inside the raster is output as zeros instead of being clamped.
      if (rowOffset < 0 || rowOffset + static_cast<int64_t>(bytes) > total) {
        std::memset(t->row_buffer, 0, t->dest_row_bytes);
      } else if (readAt(rowOffset, t->row_buffer, bytes) != 0) {
        return -1;
      }
    } else {
      for (int j = 0; j < t->dest_width; ++j) {
        int64_t dx, dy;
        if (integral) {
          dx = rx * i + cx * j;
          dy = ry * i + cy * j;
        } else {
          dx = static_cast<int64_t>(m.step_x_row * i) + static_cast<int64_t>(m.step_x_col * j);
          dy = static_cast<int64_t>(m.step_y_row * i) + static_cast<int64_t>(m.step_y_col * j);
        }
        if (readAt(m.origin + dy * t->source_stride + dx * 3,
                   t->row_buffer + static_cast<int64_t>(j) * pixelBytes, 3) != 0)
          return -1;
      }
    }
    if (t->dest != nullptr) {
      std::memcpy(t->dest + static_cast<int64_t>(i) * t->dest_row_bytes, t->row_buffer,
                  t->dest_row_bytes);
    } else if (WriteRow(t, t->row_buffer) != 0) {
      return -1;
    }
    // Carries the whole-row path to its next source row: with a stride of 300 and ry -1 it moves
    // back 300 bytes. The per-pixel path computes its offsets from m.origin and does not use this.
    rowOffset += ry * t->source_stride + rx * 3;
  }
  return 0;
}

// Each end is rounded before subtracting, so areas that share an edge also share its device
// coordinate. From 0.4 to 10.6 the ends become 0 and 11 and the extent 11, where the rounded
// difference of 10.2 would be 10. p1 should not lie below p0, as the result is cast to unsigned 16
// bits.
int IMG_Geom_DeviceExtent(const IMG_Point* p0, const IMG_Point* p1, uint16_t* width,
                          uint16_t* height) {
  if (p0 == nullptr || p1 == nullptr || width == nullptr || height == nullptr) return -1;
  auto r = [](float v) {
    // Halves round away from zero on both sides: 2.5 gives 3, and -2.5 becomes -3.0 and gives -3.
    // Casting alone truncates toward zero, hence the separate negative branch.
    return v < 0 ? static_cast<int32_t>(v - 1.0f + 0.5f) : static_cast<int32_t>(v + 0.5f);
  };
  *width = static_cast<uint16_t>(r(p1->x) - r(p0->x));
  *height = static_cast<uint16_t>(r(p1->y) - r(p0->y));
  return 0;
}
