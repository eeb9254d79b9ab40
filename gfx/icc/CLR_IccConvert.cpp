// Colour tables in use: the presets, the matrix and curve arithmetic that
// every table is built from, the integer pixel conversion and the grey gain.
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "gfx/icc/CLR_IccBuild.h"
#include "gfx/icc/CLR_IccTable.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

// Row-major: red, green, blue output from X, Y, Z.
constexpr double kCnvSrgbMatrix[3][3] = {
    {3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}};

// The response space of the white-point adaptation; its columns sum to 1.
constexpr double kCnvResponse[3][3] = {
    {0.7465, -5.9428, 0.1748}, {0.2535, 6.914, 0.0044}, {0.0, 0.0288, 0.8208}};

// D65's chromaticity and the sum of its XYZ (0.9504, 1, 1.0889).
constexpr double kCnvD65x = 0.3127035830618893;
constexpr double kCnvD65y = 0.32902313032606195;
constexpr double kCnvD65Sum = 3.0393;

constexpr double kCnvLabWhiteX = 0.9642;
constexpr double kCnvLabWhiteZ = 0.8294;

// The temperature has to match exactly, as nothing is interpolated between presets. Primaries are
// held one per row here and turned into columns before use.
struct CnvPreset {
  int temperature;
  double primaries[3][3];  // red, green, blue primaries, each X, Y, Z
  int32_t nearWhite;
};

// The 6500 primaries multiplied by kCnvSrgbMatrix give nearly the identity, so white stays white
// and the flag is 0. The other two whites come out tinted: at 5000, red sums to about 1.17 and
// blue to about 0.73, and the near-white cube then pulls the top of the scale to full white.
constexpr CnvPreset kCnvPresets[] = {
    {5000, {{0.4333, 0.2178, 0.0147}, {0.3961, 0.7125, 0.0911}, {0.1349, 0.0697, 0.7236}}, 1},
    {6500, {{0.4124, 0.2126, 0.0193}, {0.3576, 0.7152, 0.1192}, {0.1805, 0.0722, 0.9505}}, 0},
    {9300, {{0.3918, 0.2074, 0.0249}, {0.3208, 0.7177, 0.1534}, {0.2368, 0.0749, 1.2275}}, 1},
};

constexpr int kCnvCurveTypes[] = {10, 14, 18, 22, 26};

// Inputs above this, from 0xF000 up, share the same top four bits, so their low twelve bits run
// from 0 to 4095 as a fraction across the near-white cube.
constexpr uint32_t kCnvNearWhiteLow = 0xEFFF;
constexpr uint32_t kCnvTop16 = 0xFFFF;
constexpr int32_t kCnvMax12 = 4095;

void cnvMultiply(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// Transposed cofactors over the determinant. out must not be m, and it is left unwritten when the
// determinant is zero or not finite.
bool cnvInvert(const double m[3][3], double out[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!std::isfinite(det) || det == 0.0) return false;
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return true;
}

int32_t cnvClamp12(int64_t value) {
  return value < 0 ? 0 : value > kCnvMax12 ? kCnvMax12 : static_cast<int32_t>(value);
}

// 12-bit linear sRGB to the encoded byte, built once.
const std::array<uint8_t, 4096>& cnvEncodeTable() {
  static const std::array<uint8_t, 4096> table = [] {
    std::array<uint8_t, 4096> t{};
    for (int r = 0; r < 4096; ++r) {
      const double x = r / 4095.0;
      // The sRGB transfer curve, linear near black and a power above that. Entry 1 is 12.92 / 4095
      // * 255 = 0.80, which rounds to 1; entry 4095 gives 255.
      const double s = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
      const double v = std::round(255.0 * s);
      t[r] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
  }();
  return table;
}

// The four corners of the tetrahedron that the order of the fractions picks,
// weighted so that the weights sum to 4096.  corner(r, g, b) reads the value
// at the cube's corner with those offsets (0 or 1).
template <typename Corner>
int64_t cnvTetrahedral(int32_t fr, int32_t fg, int32_t fb, Corner corner) {
  // The six tetrahedra share corners 000 and 111. Fractions of 3000, 2000 and 500 give the weights
  // 1096, 1000, 1500 and 500, which add up to 4096, so four equal corners return their own value
  // times 4096.
  constexpr int32_t one = 4096;
  if (fr >= fg) {
    if (fg >= fb)
      return int64_t(one - fr) * corner(0, 0, 0) + int64_t(fr - fg) * corner(1, 0, 0) +
             int64_t(fg - fb) * corner(1, 1, 0) + int64_t(fb) * corner(1, 1, 1);
    if (fr >= fb)
      return int64_t(one - fr) * corner(0, 0, 0) + int64_t(fr - fb) * corner(1, 0, 0) +
             int64_t(fb - fg) * corner(1, 0, 1) + int64_t(fg) * corner(1, 1, 1);
    return int64_t(one - fb) * corner(0, 0, 0) + int64_t(fb - fr) * corner(0, 0, 1) +
           int64_t(fr - fg) * corner(1, 0, 1) + int64_t(fg) * corner(1, 1, 1);
  }
  if (fb >= fg)
    return int64_t(one - fb) * corner(0, 0, 0) + int64_t(fb - fg) * corner(0, 0, 1) +
           int64_t(fg - fr) * corner(0, 1, 1) + int64_t(fr) * corner(1, 1, 1);
  if (fb >= fr)
    return int64_t(one - fg) * corner(0, 0, 0) + int64_t(fg - fb) * corner(0, 1, 0) +
           int64_t(fb - fr) * corner(0, 1, 1) + int64_t(fr) * corner(1, 1, 1);
  return int64_t(one - fg) * corner(0, 0, 0) + int64_t(fg - fr) * corner(0, 1, 0) +
         int64_t(fr - fb) * corner(1, 1, 0) + int64_t(fb) * corner(1, 1, 1);
}

void cnvGridPixel(const CLRTABLE& t, uint32_t r, uint32_t g, uint32_t b, int32_t out[3]) {
  constexpr size_t n = kClrGridPoints;
  // The top four bits of each input pick a cell from 0 to 15, the low twelve the place inside it.
  // The far corners of cell 15 read point 16, so the grid needs 17 points on each axis. Red varies
  // slowest and blue fastest, the order in which prfBuildGrid writes.
  const size_t base = ((size_t(r >> 12) * n + (g >> 12)) * n + (b >> 12)) * 3;
  const int32_t fr = r & 0xFFF, fg = g & 0xFFF, fb = b & 0xFFF;
  for (int c = 0; c < 3; ++c) {
    const auto corner = [&](int dr, int dg, int db) -> int64_t {
      return t.grid[base + ((dr * n + dg) * n + db) * 3 + c];
    };
    // A value of 0xFFFF stops one step short of the last grid point, so
    // the top of the scale is given to full output.
    const int64_t v = cnvTetrahedral(fr, fg, fb, corner) >> 16;
    out[c] = v > 4094 ? kCnvMax12 : static_cast<int32_t>(v);
  }
}

void cnvMatrixPixel(const CLRTABLE& t, uint32_t r, uint32_t g, uint32_t b, int32_t out[3]) {
  const uint32_t low = kCnvNearWhiteLow;
  if (t.nearWhiteFlag && r > low && g > low && b > low) {
    const int32_t fr = r & 0xFFF, fg = g & 0xFFF, fb = b & 0xFFF;
    for (int c = 0; c < 3; ++c) {
      const auto corner = [&](int dr, int dg, int db) -> int64_t {
        // Red is bit 2, green bit 1 and blue bit 0, the corner numbering by which
        // clr_SetColourTemperature fills the cube.
        return t.nearWhite[((dr << 2) | (dg << 1) | db) * 3 + c];
      };
      // Corner values are stored unclamped and may lie outside 0..65535, so the clamp here keeps
      // the result a valid index into the encode table.
      out[c] = cnvClamp12(cnvTetrahedral(fr, fg, fb, corner) >> 16);
    }
    return;
  }
  // A factor above 2.0 times a full 16-bit value already passes 31 bits.
  for (int c = 0; c < 3; ++c) {
    const int32_t* row = t.matrix + c * 3;
    // Dropping two bits leaves 14 fractional ones; the shift by 18 removes those and takes the
    // 16-bit scale to 12 bits. A factor of 1.0 is 16384 here, and 16384 * 65535 >> 18 is 4095.
    const int64_t sum = int64_t(row[0] >> 2) * r + int64_t(row[1] >> 2) * g + int64_t(row[2] >> 2) * b;
    out[c] = cnvClamp12(sum >> 18);
  }
}

int32_t cnvFixed(double value) {
  // Converting an out-of-range double to an integer is undefined, so large values are saturated
  // first. Truncation is toward zero: -1.5374 becomes -100755. NaN fails both comparisons, so
  // callers must keep it out.
  const double v = std::trunc(value * 65536.0);
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

void clr_GammaCurve(double gamma, uint16_t* curve) {
  for (int i = 0; i < 256; ++i) {
    double p = std::pow(i / 255.0, gamma);
    // The negated test also turns NaN into 0.
    if (!(p >= 0.0)) p = 0.0;
    if (p > 1.0) p = 1.0;
    curve[i] = static_cast<uint16_t>(p * 65535.0);
  }
}

void clr_ResampleCurve16(const uint16_t* source, size_t count, uint16_t* out, size_t outCount) {
  // A single entry has no neighbour at source[k + 1] to interpolate with.
  if (count == 1) {
    for (size_t i = 0; i < outCount; ++i) out[i] = source[0];
    return;
  }
  const uint64_t span = outCount - 1;
  out[0] = source[0];
  out[outCount - 1] = source[count - 1];
  // The ends are set above, so i < span and k is at most count - 2, which keeps source[k + 1] in
  // range. From 3 entries to 5, i = 1 gives at = 2, k = 0 and f = 2 of span 4: the mean of the
  // first two entries.
  for (size_t i = 1; i + 1 < outCount; ++i) {
    const uint64_t at = uint64_t(i) * (count - 1);
    const size_t k = static_cast<size_t>(at / span);
    const uint64_t f = at % span;
    out[i] = static_cast<uint16_t>((uint64_t(source[k]) * (span - f) + uint64_t(source[k + 1]) * f) / span);
  }
}

void clr_ReadCurve(const unsigned char* entries, uint32_t count, uint16_t* curve) {
  if (count == 0) {
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint16_t>(i * 257);
    return;
  }
  if (count == 1) {
    clr_GammaCurve(((entries[0] << 8) | entries[1]) / 256.0, curve);
    return;
  }
  // Entries are big-endian in the file; the resampling wants them native.
  auto* values = new (std::nothrow) uint16_t[count];
  if (!values) {
    // Cannot happen for a count the caller read from a file it holds in
    // memory, but a curve must never be left half made.
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint16_t>(i * 257);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<uint16_t>((entries[2 * i] << 8) | entries[2 * i + 1]);
  if (count == 256)
    std::memcpy(curve, values, 256 * sizeof(uint16_t));
  else
    clr_ResampleCurve16(values, count, curve, 256);
  delete[] values;
}

bool clr_MakeTargetMatrix(double x, double y, double z, ClrMatrix3 target) {
  const double sum = x + y + z;
  if (!std::isfinite(sum) || sum == 0.0) return false;
  // Dividing by the sum leaves the chromaticity, so the brightness of the white passed in has no
  // effect on the result.
  const double cx = x / sum, cy = y / sum;
  double inverse[3][3];
  if (!cnvInvert(kCnvResponse, inverse)) return false;
  double k[3];
  for (int i = 0; i < 3; ++i) {
    const double* row = inverse[i];
    const double d65 = row[0] * kCnvD65x + row[1] * kCnvD65y + row[2] * (1.0 - kCnvD65x - kCnvD65y);
    const double white = row[0] * cx + row[1] * cy + row[2] * (1.0 - cx - cy);
    // The gain on one response is D65's response over the white's, with the white scaled to Y = 1.
    // For a white equal to D65 it is 3.0393 * 0.32902 = 1, and the adaptation becomes the
    // identity.
    k[i] = kCnvD65Sum * cy * d65 / white;
    if (!std::isfinite(k[i])) return false;
  }
  double scaled[3][3];
  // The adaptation takes XYZ to responses, scales them by k and goes back to XYZ. Scaling the
  // columns of kCnvResponse joins the last two steps.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) scaled[i][j] = kCnvResponse[i][j] * k[j];
  double adaptation[3][3];
  cnvMultiply(scaled, inverse, adaptation);
  cnvMultiply(kCnvSrgbMatrix, adaptation, target);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(target[i][j])) return false;
  return true;
}

// Factors are stored as they are checked, so a false return can leave the matrix partly
// overwritten. kind is not touched; the caller sets it once the table is complete.
bool clr_MakeMatrixTable(CLRTABLE* table, const ClrMatrix3 matrix) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (!std::isfinite(matrix[i][j])) return false;
      table->matrix[i * 3 + j] = cnvFixed(matrix[i][j]);
    }
  return true;
}

void clr_LabToXyz(double l, double a, double b, double* x, double* y, double* z) {
  // The two branches meet at l = 8, both giving about 0.2069, so there is no visible step near
  // black. l = 100 with a = b = 0 gives p = 1 and so the white itself.
  const double p = l >= 8.0 ? (l + 16.0) / 116.0 : l / 903.3 * 7.787 + 16.0 / 116.0;
  const double q = p + a / 500.0;
  const double r = p - b / 200.0;
  const auto f = [](double t) { return t > 0.206893 ? t * t * t : (t - 16.0 / 116.0) / 7.787; };
  *x = kCnvLabWhiteX * f(q);
  *y = l < 8.0 ? l / 903.3 : p * p * p;
  *z = kCnvLabWhiteZ * f(r);
}

uint16_t clr_ClampUnit16(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 65535.0) return 65535;
  return static_cast<uint16_t>(value);
}

// The grid pointer is read and freed, so a new table has to be zeroed before its first reset. The
// curves and matrix keep their old contents, but the empty kind makes clr_ConvertPixels copy
// pixels without using them.
int clr_ResetTable(CLRTABLE* table) {
  if (!table) return -1;
  if (table->grid) GlobalFree(table->grid);
  table->grid = nullptr;
  table->kind = kClrKindEmpty;
  table->nearWhiteFlag = 0;
  return 0;
}

int clr_SetColourTemperature(CLRTABLE* table, int temperature, int curveType) {
  if (!table) return -1;
  // Resetting before the arguments are checked means that an unknown preset or curve type leaves
  // an empty table, not the previous one.
  clr_ResetTable(table);
  const CnvPreset* preset = nullptr;
  for (const CnvPreset& p : kCnvPresets)
    if (p.temperature == temperature) preset = &p;
  bool typeKnown = false;
  for (int t : kCnvCurveTypes) typeKnown = typeKnown || t == curveType;
  if (!preset || !typeKnown) return -1;

  const double gamma = curveType / 10.0;
  for (int i = 0; i < 256; ++i) {
    // These entries are rounded while clr_GammaCurve truncates, so calling that function here
    // would change some entries by one.
    const auto v = static_cast<uint16_t>(std::lround(std::pow(i / 255.0, gamma) * 65535.0));
    table->red[i] = table->green[i] = table->blue[i] = v;
  }
  // The primaries are the columns of the matrix from the curve values to XYZ.
  double primaries[3][3];
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) primaries[row][col] = preset->primaries[col][row];
  double matrix[3][3];
  cnvMultiply(kCnvSrgbMatrix, primaries, matrix);
  clr_MakeMatrixTable(table, matrix);

  table->nearWhiteFlag = preset->nearWhite;
  if (preset->nearWhite) {
    for (int corner = 0; corner < 8; ++corner) {
      const int64_t in[3] = {(corner & 4) ? kCnvTop16 : kCnvNearWhiteLow, (corner & 2) ? kCnvTop16 : kCnvNearWhiteLow,
                             (corner & 1) ? kCnvTop16 : kCnvNearWhiteLow};
      for (int c = 0; c < 3; ++c) {
        const int32_t* row = table->matrix + c * 3;
        const int64_t v = (int64_t(row[0]) * in[0] + int64_t(row[1]) * in[1] + int64_t(row[2]) * in[2]) / 65536;
        // Corner 7, full input on all three channels, is forced to full output whatever the matrix
        // gives. The other seven keep the matrix result, so the tint fades out toward white.
        table->nearWhite[corner * 3 + c] = corner == 7 ? int32_t(kCnvTop16) : static_cast<int32_t>(v);
      }
    }
  }
  table->kind = kClrKindMatrix;
  return 0;
}

uint8_t* clr_ConvertPixels(const CLRTABLE* table, const uint8_t* source, uint8_t* destination, size_t count) {
  if (!source || !destination) return destination;
  if (!table || table->kind == kClrKindEmpty || (table->kind == kClrKindGrid && !table->grid)) {
    if (source != destination) std::memmove(destination, source, count * 3);
    return destination + count * 3;
  }
  const std::array<uint8_t, 4096>& encode = cnvEncodeTable();
  const bool grid = table->kind == kClrKindGrid;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* s = source + i * 3;
    uint8_t* d = destination + i * 3;
    // Pixels are stored blue, green, red. The three inputs of a pixel are read before its outputs
    // are written, so source and destination may be the same buffer.
    const uint32_t r = table->red[s[2]], g = table->green[s[1]], b = table->blue[s[0]];
    int32_t out[3];
    if (grid)
      cnvGridPixel(*table, r, g, b, out);
    else
      cnvMatrixPixel(*table, r, g, b, out);
    d[0] = encode[out[2]];
    d[1] = encode[out[1]];
    d[2] = encode[out[0]];
  }
  return destination + count * 3;
}

int clr_MakeGreyGain(CLRGREYGAIN* gain, int brightness, int contrast) {
  if (!gain) return -1;
  const auto clamp = [](int v) { return v < -99 ? -99 : v > 100 ? 100 : v; };
  // Contrast sets a slope from 0.703 to 1.3, and the offset (1 - k) * 255 keeps white at 255 while
  // the darker levels move. Brightness 100 adds 50 levels.
  const double k = 1.0 + 0.003 * clamp(contrast);
  const double offset = (1.0 - k) * 255.0 + 0.5 * clamp(brightness);
  gain->gain = cnvFixed(k);
  gain->offset = cnvFixed(offset);
  return 0;
}

void clr_ApplyGreyGain(const CLRGREYGAIN* gain, const uint8_t* source, uint8_t* destination, size_t count) {
  if (!source || !destination) return;
  if (!gain) {
    if (source != destination) std::memmove(destination, source, count);
    return;
  }
  // The integer part of a negative offset is taken toward zero, as a real
  // number's integer part is.
  const int64_t offset = gain->offset / 65536;
  const int64_t factor = gain->gain >> 2;
  for (size_t i = 0; i < count; ++i) {
    // 257 widens the byte to 16 bits; the shift by 22 removes the factor's 14 fractional bits and
    // 8 of scale, so a gain of 1.0 returns the byte unchanged. At contrast 100, byte 255 gives 332
    // - 76 = 256, which is why the result is clamped.
    const int64_t v = offset + ((int64_t(source[i]) * 257 * factor) >> 22);
    destination[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}
