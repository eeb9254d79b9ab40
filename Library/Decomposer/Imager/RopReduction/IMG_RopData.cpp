// Pixel classification, white masks and class-wise comparison of images.
#include "Library/Decomposer/Imager/RopReduction/IMG_RopData.h"

#include <cstring>
#include <initializer_list>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr const char* kFile = "IMG_RopData";

// Only depths that divide a byte evenly pass, so a sample never straddles two bytes. ReadSample
// relies on that and divides by the depth, so callers check it first.
bool PackedBits(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// The sample at position p (counted in samples) of data with `bits` per
// sample, most significant first; -1 beyond the data.
int ReadSample(const uint8_t* data, std::size_t bytes, int32_t bits, int64_t p) {
  if (data == nullptr || p < 0) return -1;
  const int64_t perByte = 8 / bits;
  const int64_t byte = p / perByte;
  if (byte >= static_cast<int64_t>(bytes)) return -1;
  // With 2 bits and p = 5 there are 4 samples per byte, so the sample is the second one of byte 1:
  // the shift is 8 - 2 * 2 = 4 and the mask is 3.
  const int shift = 8 - bits * (static_cast<int>(p % perByte) + 1);
  return (data[byte] >> shift) & ((1 << bits) - 1);
}

// Grey runs opposite to RGB: 0 is white and the maximum is black. For grey only v[0] is read. The
// maximum follows the depth, so it is 1 at one bit and 255 at eight.
int ClassifyValues(const int v[3], int32_t bits, bool rgb) {
  const int max = (1 << bits) - 1;
  if (rgb) {
    if (v[0] == 0 && v[1] == 0 && v[2] == 0) return IMG_ROP_BLACK;
    if (v[0] == max && v[1] == max && v[2] == max) return IMG_ROP_WHITE;
    return IMG_ROP_OTHER;
  }
  if (v[0] == 0) return IMG_ROP_WHITE;
  if (v[0] == max) return IMG_ROP_BLACK;
  return IMG_ROP_OTHER;
}

// Entry `index` of the palette at its component depth; false beyond it.
bool PaletteEntry(const IMG_RopImageDesc* d, int64_t index, int v[3]) {
  // The entry number is scaled to samples before reading: entry 5 of an RGB palette occupies
  // samples 15, 16 and 17. Both the declared entry count and the palette's byte size must cover
  // the entry.
  const bool rgb = d->colourSpace == IMG_ROP_INDEXED_RGB;
  if (index < 0 || index >= d->paletteEntries || !PackedBits(d->paletteBits)) return false;
  const int components = rgb ? 3 : 1;
  for (int k = 0; k < components; ++k) {
    v[k] = ReadSample(d->palette, d->paletteBytes, d->paletteBits, index * components + k);
    if (v[k] < 0) return false;
  }
  // A grey entry fills all three values, so ReadPaletteEntry can copy a full triple for either
  // kind of palette.
  if (!rgb) v[1] = v[2] = v[0];
  return true;
}

int DirectRgb(const IMG_RopImageDesc* d, int64_t rowStart, int64_t, int64_t x) {
  int v[3];
  for (int k = 0; k < 3; ++k)
    if ((v[k] = ReadSample(d->pixels, d->pixelBytes, d->bits, rowStart + 3 * x + k)) < 0)
      return IMG_ROP_OTHER;
  return ClassifyValues(v, d->bits, true);
}

// Each row holds three planes of spr samples one after the other, padding included, so component k
// of pixel x lies k * spr samples further on.
int PlanarRgb(const IMG_RopImageDesc* d, int64_t rowStart, int64_t spr, int64_t x) {
  int v[3];
  for (int k = 0; k < 3; ++k)
    if ((v[k] = ReadSample(d->pixels, d->pixelBytes, d->bits, rowStart + k * spr + x)) < 0)
      return IMG_ROP_OTHER;
  return ClassifyValues(v, d->bits, true);
}

int DirectGrey(const IMG_RopImageDesc* d, int64_t rowStart, int64_t, int64_t x) {
  int v[3] = {ReadSample(d->pixels, d->pixelBytes, d->bits, rowStart + x), 0, 0};
  return v[0] < 0 ? IMG_ROP_OTHER : ClassifyValues(v, d->bits, false);
}

// An index beyond the palette counts as "other".
int Indexed(const IMG_RopImageDesc* d, int64_t rowStart, int64_t, int64_t x) {
  const int index = ReadSample(d->pixels, d->pixelBytes, d->bits, rowStart + x);
  int v[3];
  if (index < 0 || !PaletteEntry(d, index, v)) return IMG_ROP_OTHER;
  return ClassifyValues(v, d->paletteBits, d->colourSpace == IMG_ROP_INDEXED_RGB);
}

// One line of the sampler table: the layout it matches and the reader to use for it.
struct SamplerRow {
  int32_t colourSpace, bits, interleave, paletteBits;
  IMG_RopSampler sampler;
};

// Searched in order; bits and palette bits 0 match any value.  The rows
// with a fixed depth are the fast cases of the general ones below them
// and read the same values.
constexpr SamplerRow kSamplers[12] = {
    {0, 8, 1, 0, DirectRgb},  {0, 0, 1, 0, DirectRgb},  {0, 8, 0, 0, PlanarRgb},
    {0, 0, 0, 0, PlanarRgb},  {1, 8, 1, 0, DirectGrey}, {1, 0, 1, 0, DirectGrey},
    {2, 8, 1, 8, Indexed},    {2, 1, 1, 8, Indexed},    {2, 0, 1, 0, Indexed},
    {3, 8, 1, 8, Indexed},    {3, 1, 1, 8, Indexed},    {3, 0, 1, 0, Indexed},
};

// Besides rejecting negative sizes, this keeps a zero or odd depth out of the divisions in
// SamplesPerRow and ReadSample.
bool Geometry(const IMG_RopImageDesc* d) {
  return d != nullptr && d->width >= 0 && d->height >= 0 && PackedBits(d->bits);
}

// Distance between row starts in samples, not bytes. Both RGB layouts take three padded component
// rows: width 10 at one bit gives spr 16 and an advance of 48 samples, or 6 bytes.
int64_t RowAdvance(const IMG_RopImageDesc* d) {
  const int64_t spr = IMG_RopData_SamplesPerRow(d);
  return d->colourSpace == IMG_ROP_RGB ? 3 * spr : spr;
}

bool IsOneBitIndexed(const IMG_RopImageDesc* d) {
  return d->bits == 1 &&
         (d->colourSpace == IMG_ROP_INDEXED_RGB || d->colourSpace == IMG_ROP_INDEXED_GREY);
}

int EntryClass(const IMG_RopImageDesc* d, int index) {
  int v[3];
  if (!PaletteEntry(d, index, v)) return IMG_ROP_OTHER;
  return ClassifyValues(v, d->paletteBits, d->colourSpace == IMG_ROP_INDEXED_RGB);
}

// The bits of row y's pixels, padding bits cleared.
uint8_t RowByte(const IMG_RopImageDesc* d, int64_t rowBytes, int64_t y, int64_t i) {
  uint8_t b = d->pixels[y * rowBytes + i];
  const int tail = static_cast<int>(d->width % 8);
  // Padding may hold any bits, so the last byte of a row is masked before comparing. Width 10
  // leaves a tail of 2 and a mask of 0xC0. The caller has already checked that the data covers the
  // row.
  if (i == rowBytes - 1 && tail != 0) b &= static_cast<uint8_t>(0xFF << (8 - tail));
  return b;
}

// Compares whole bytes instead of sampling pixels. The two bitmaps must be equal or exact
// complements; then each index of a faces a single index of b, and the palettes alone give the
// classes. Returns -1 for a palette without one or two entries or for data that is too short.
int CompareOneBitPalettes(const IMG_RopImageDesc* a, const IMG_RopImageDesc* b, bool* ok,
                          int classes[2]) {
  for (const IMG_RopImageDesc* d : {a, b})
    if (d->paletteEntries < 1 || d->paletteEntries > 2) return -1;
  const int a0 = EntryClass(a, 0);
  // An absent second entry contributes the empty set, 0, rather than a class.
  const int a1 = a->paletteEntries == 2 ? EntryClass(a, 1) : 0;
  const int b0 = EntryClass(b, 0);
  const int b1 = b->paletteEntries == 2 ? EntryClass(b, 1) : 0;
  const int64_t rowBytes = (int64_t{a->width} + 7) / 8;
  const int64_t need = rowBytes * a->height;
  if (a->pixels == nullptr || b->pixels == nullptr || int64_t(a->pixelBytes) < need ||
      int64_t(b->pixelBytes) < need)
    return -1;
  if (need == 0) {
    *ok = false;
    return 0;
  }
  // The first pixel decides which of the two relations is tried; the loop then requires it of the
  // remaining pixels.
  const bool inverse = ((a->pixels[0] ^ b->pixels[0]) & 0x80) != 0;
  for (int64_t y = 0; y < a->height; ++y)
    for (int64_t i = 0; i < rowBytes; ++i) {
      const uint8_t x = RowByte(a, rowBytes, y, i);
      uint8_t z = RowByte(b, rowBytes, y, i);
      if (inverse) {
        z = static_cast<uint8_t>(~z);
        const int tail = static_cast<int>(a->width % 8);
        // The complement turns the cleared padding bits on, so they are cleared again. At width 10
        // a last byte 0x40 becomes 0xBF and then 0x80, which can match the masked byte of a.
        if (i == rowBytes - 1 && tail != 0) z &= static_cast<uint8_t>(0xFF << (8 - tail));
      }
      if (x != z) {
        *ok = false;
        return 0;
      }
    }
  const auto into = [&](int firstClass, int secondClass) {
    // Slot 1 collects what b shows where a is black, slot 0 what it shows elsewhere.
    classes[firstClass == IMG_ROP_BLACK ? 1 : 0] |= secondClass;
  };
  // With complementary bitmaps, index 0 of a lies over index 1 of b, hence the crossed entries.
  into(a0, inverse ? b1 : b0);
  if (a->paletteEntries == 2) into(a1, inverse ? b0 : b1);
  // One slot with a single pure class is enough. If a is black and white and b is "other" under
  // black but white under white, the slots are 4 and 2 and the images match.
  const auto pure = [](int s) { return s == IMG_ROP_BLACK || s == IMG_ROP_WHITE; };
  *ok = pure(classes[0]) || pure(classes[1]);
  return 0;
}

// True once a set can no longer be one pure class: 3 (black and white) and anything containing
// "other" are mixed, while 1, 2 and the empty set are not.
bool Mixed(int set) {
  return (set & IMG_ROP_OTHER) != 0 || (set & (IMG_ROP_BLACK | IMG_ROP_WHITE)) ==
                                           (IMG_ROP_BLACK | IMG_ROP_WHITE);
}

}  // namespace

int64_t IMG_RopData_SamplesPerRow(const IMG_RopImageDesc* d) {
  if (!Geometry(d)) return 0;
  // Rows are padded to whole bytes. Width 10 at 2 bits needs 20 bits, rounded up to 24, which
  // makes 12 samples per row.
  return (int64_t{d->width} * d->bits + 7) / 8 * 8 / d->bits;
}

std::size_t IMG_RopData_MaskBytes(const IMG_RopImageDesc* d) {
  if (d == nullptr || d->width < 0 || d->height < 0) return 0;
  // Both factors are below 2^31, so the product fits 64 bits.
  return static_cast<std::size_t>((int64_t{d->width} + 7) / 8 * int64_t{d->height});
}

// Takes the first matching table row, so order matters there. Null means an unsupported layout or
// bad geometry, and the callers here turn it into -1.
IMG_RopSampler IMG_RopData_FindSampler(const IMG_RopImageDesc* d) {
  if (!Geometry(d)) return nullptr;
  for (const SamplerRow& r : kSamplers)
    if (r.colourSpace == d->colourSpace && (r.bits == 0 || r.bits == d->bits) &&
        r.interleave == d->interleave && (r.paletteBits == 0 || r.paletteBits == d->paletteBits))
      return r.sampler;
  return nullptr;
}

int IMG_RopData_ClassifyColour(const uint8_t* colour, int32_t bits, int32_t colourSpace) {
  if (colour == nullptr || !PackedBits(bits)) return IMG_ROP_OTHER;
  // Three bytes are read even for grey, so the array must always hold three. Each byte is one
  // unpacked component, so at 4 bits the maximum is 15, not 255.
  const int v[3] = {colour[0], colour[1], colour[2]};
  return ClassifyValues(v, bits, colourSpace == IMG_ROP_RGB || colourSpace == IMG_ROP_INDEXED_RGB);
}

int IMG_RopData_ReadPaletteEntry(int32_t index, uint8_t colour[3], const IMG_RopImageDesc* d) {
  int v[3];
  if (d == nullptr || colour == nullptr || !PaletteEntry(d, index, v)) return -1;
  for (int k = 0; k < 3; ++k) colour[k] = static_cast<uint8_t>(v[k]);
  return 0;
}

// Stops at the first pixel that is neither black nor white. Pixels beyond the data classify as
// "other" and so give false, while an image without pixels that reaches the loop gives true.
int IMG_RopData_IsBlackAndWhite(const IMG_RopImageDesc* d, bool* out) {
  if (d == nullptr || out == nullptr || d->job == nullptr) return -1;
  IMG_RopSampler sampler = IMG_RopData_FindSampler(d);
  if (sampler == nullptr) return -1;
  const auto bw = [](int c) { return c == IMG_ROP_BLACK || c == IMG_ROP_WHITE; };
  // One-bit indexed images are judged by their palette alone, without reading pixels. Two entries
  // must be one black and one white; two black entries give false.
  if (IsOneBitIndexed(d)) {
    const int e0 = EntryClass(d, 0);
    if (d->paletteEntries < 2) {
      *out = bw(e0);
    } else {
      const int e1 = EntryClass(d, 1);
      *out = (e0 == IMG_ROP_BLACK && e1 == IMG_ROP_WHITE) ||
             (e0 == IMG_ROP_WHITE && e1 == IMG_ROP_BLACK);
    }
    return 0;
  }
  const int64_t spr = IMG_RopData_SamplesPerRow(d);
  const int64_t advance = RowAdvance(d);
  for (int64_t y = 0, row = 0; y < d->height; ++y, row += advance)
    for (int64_t x = 0; x < d->width; ++x)
      if (!bw(sampler(d, row, spr, x))) {
        *out = false;
        return 0;
      }
  *out = true;
  return 0;
}

// Clears the result before the steps that can fail, so a later -1 leaves no stale pointer in it.
// An empty image is an error here, not an empty mask.
int IMG_RopData_BuildMask(const IMG_RopImageDesc* d, IMG_RopMask* out) {
  if (d == nullptr || out == nullptr || d->job == nullptr || d->job->services == nullptr)
    return -1;
  *out = IMG_RopMask{};
  const std::size_t bytes = IMG_RopData_MaskBytes(d);
  IMG_RopSampler sampler = IMG_RopData_FindSampler(d);
  if (bytes == 0 || sampler == nullptr) return -1;
  auto* bits = static_cast<uint8_t*>(IMG_Sys_Alloc(d->job->services, bytes));
  if (bits == nullptr) {
    IMG_ReportError(d->job, "Cannot allocate buffer %d bytes file = %s line = %d\n",
                    static_cast<int>(bytes), kFile, __LINE__);
    return -1;
  }
  // Both branches below need a zeroed buffer: one may copy fewer bytes than it holds, the other
  // only ever sets bits.
  std::memset(bits, 0, bytes);
  int inverted = 0;
  if (IsOneBitIndexed(d)) {
    // The index bits are the mask already; a short image leaves the rest clear.
    if (d->pixels != nullptr)
      std::memcpy(bits, d->pixels, d->pixelBytes < bytes ? d->pixelBytes : bytes);
    // A set bit stands for index 1. If index 0 is the white entry, set bits are the pixels that
    // are not white, and the flag tells the caller so.
    inverted = EntryClass(d, 0) == IMG_ROP_WHITE ? 1 : 0;
  } else {
    const int64_t rowBytes = (int64_t{d->width} + 7) / 8;
    const int64_t spr = IMG_RopData_SamplesPerRow(d);
    const int64_t advance = RowAdvance(d);
    // Pixel x = 10 goes to byte 1 of its mask row, bit 0x20. Only white pixels set a bit, so
    // inverted stays 0 here.
    for (int64_t y = 0, row = 0; y < d->height; ++y, row += advance)
      for (int64_t x = 0; x < d->width; ++x)
        if (sampler(d, row, spr, x) == IMG_ROP_WHITE)
          bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  *out = IMG_RopMask{bits, bytes, inverted};
  return 0;
}

// Collects the classes of b separately under the black pixels of a (slot 1) and under its white
// ones (slot 0). The match holds as long as at least one slot is not mixed. Images of different
// size give ok = false with return 0, not an error.
int IMG_RopData_ComparePixelMaps(const IMG_RopImageDesc* a, const IMG_RopImageDesc* b, bool* ok,
                                 int classes[2]) {
  if (a == nullptr || b == nullptr || ok == nullptr || classes == nullptr) return -1;
  classes[0] = classes[1] = 0;
  if (a->width != b->width || a->height != b->height) {
    *ok = false;
    return 0;
  }
  if (a->colourSpace == IMG_ROP_INDEXED_RGB && b->colourSpace == IMG_ROP_INDEXED_RGB &&
      a->bits == 1 && b->bits == 1)
    return CompareOneBitPalettes(a, b, ok, classes);
  if (a->job == nullptr) return -1;
  IMG_RopSampler sa = IMG_RopData_FindSampler(a);
  IMG_RopSampler sb = IMG_RopData_FindSampler(b);
  if (sa == nullptr || sb == nullptr) return -1;
  // The images may differ in depth and layout, so each keeps its own row length and advance.
  const int64_t sprA = IMG_RopData_SamplesPerRow(a), sprB = IMG_RopData_SamplesPerRow(b);
  const int64_t advA = RowAdvance(a), advB = RowAdvance(b);
  for (int64_t y = 0, ra = 0, rb = 0; y < a->height; ++y, ra += advA, rb += advB)
    for (int64_t x = 0; x < a->width; ++x) {
      const int first = sa(a, ra, sprA, x);
      // The first image must be purely black and white; any other pixel met makes the comparison
      // fail with -1 rather than a plain mismatch.
      if (first != IMG_ROP_BLACK && first != IMG_ROP_WHITE) return -1;
      classes[first == IMG_ROP_BLACK ? 1 : 0] |= sb(b, rb, sprB, x);
      // Slot 1 may reach 3 and the loop goes on while slot 0 is still, say, 2. Only when both are
      // mixed can no later pixel help, so it stops early.
      if (Mixed(classes[0]) && Mixed(classes[1])) {
        *ok = false;
        return 0;
      }
    }
  *ok = true;
  return 0;
}

// Fills a view that borrows the command's pixel and palette pointers, so it must not outlive them.
// A missing image or a size that is not positive gives 0 bytes, and pixel reads then count as
// "other".
int IMG_RopData_DescribeImage(IMG_JobContext* job, const IMG_Command* c, IMG_RopImageDesc* out) {
  const auto* image = IMG_Command_As<IMG_CmdDrawImage>(c, IMG_CODE_DRAW_IMAGE);
  if (job == nullptr || image == nullptr || out == nullptr) return -1;
  const IMG_ImageRecord& p = image->params;
  *out = IMG_RopImageDesc{};
  out->job = job;
  out->colourSpace = p.colourSpace;
  // Only direct RGB has a plane order; pixels of one sample are always
  // read one after the other.
  out->interleave = p.colourSpace == IMG_ROP_RGB ? p.order : 1;
  out->bits = p.bitsPerPixel;
  out->width = p.width;
  out->height = p.height;
  out->pixels = image->image;
  out->pixelBytes = image->image != nullptr && p.imageSize > 0 ? std::size_t(p.imageSize) : 0;
  if (p.colourSpace == IMG_ROP_INDEXED_RGB || p.colourSpace == IMG_ROP_INDEXED_GREY) {
    out->paletteBits = 8;
    // The field has 16 bits, so the count is clamped instead of wrapping: 70000 becomes 65535,
    // where a plain cast would give 4464.
    out->paletteEntries = static_cast<uint16_t>(
        p.paletteEntries < 0 ? 0 : (p.paletteEntries > 0xFFFF ? 0xFFFF : p.paletteEntries));
    out->paletteBytes =
        image->palette != nullptr && p.paletteByteSize > 0
            ? static_cast<uint16_t>(p.paletteByteSize > 0xFFFF ? 0xFFFF : p.paletteByteSize)
            : 0;
    out->palette = image->palette;
  }
  return 0;
}
