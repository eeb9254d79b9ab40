// Reading ICC profile files into profile blocks, and the profile stage.
// Profiles are outside input: every count, offset and size is checked
// against the tag or the file before it is used.
#include "Library/Decomposer/Renderer/CST_Profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Library/Decomposer/Renderer/CST_Object.h"
#include "rast/sys/ES_Sys.h"

namespace {

// ICC files are big-endian. The top byte is widened to unsigned first, because shifting a value of
// 128 or more left by 24 would overflow a signed int.
uint32_t U32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
bool Is(const uint8_t* p, const char* sig) { return std::memcmp(p, sig, 4) == 0; }

// The connection space's white (D50).  Its Z is 0.8249: the transposed
// 0.8294 scales every XYZ profile's Z down by half a percent, which turns
// pure blue into a violet five levels off.
constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};

// CIE XYZ (D65 white) to linear sRGB, row by row: red, green, blue.
constexpr double kToRgb[9] = {3.2410, -1.5374, -0.4986, -0.9692, 1.8760, 0.0416,
                              0.0556, -0.2040, 1.0570};

// The product is built in a local array, so out may be one of the operands.
void Multiply(const float* a, const float* b, float* out) {
  float r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += a[3 * i + k] * b[3 * k + j];
      r[3 * i + j] = s;
    }
  std::memcpy(out, r, sizeof r);
}

// Inverse as the adjugate over the determinant. Only a determinant of exactly zero is refused, so
// callers check the values that follow from a nearly singular matrix themselves.
bool Invert(const float* m, float* out) {
  const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                    m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (det == 0) return false;
  const float adj[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  for (int i = 0; i < 9; ++i) out[i] = adj[i] / det;
  return true;
}

// Reads entry i (not byte i) on a 16-bit scale. An 8-bit entry is multiplied by 256, so 255
// becomes 65280, the same full scale that the 16-bit Lab encoding uses for L = 100.
template <int kBytes>
uint16_t Entry(const uint8_t* table, uint32_t i) {
  return kBytes == 2 ? U16(table + 2 * i) : static_cast<uint16_t>(table[i] * 256);
}

// Linear resampling that keeps both end entries exact. With n = 1024 and count = 256, output 100
// sits at 100 * 1023 / 255 = 401.18, so it mixes entries 401 and 402 with weights 0.82 and 0.18.
template <int kBytes>
void Resample(const uint8_t* src, uint32_t n, uint16_t* out, uint32_t count) {
  if (n == 0 || count == 0) return;
  out[0] = Entry<kBytes>(src, 0);
  out[count - 1] = Entry<kBytes>(src, n - 1);
  for (uint32_t i = 1; i + 1 < count; ++i) {
    // A curve tag may announce so many entries that this product exceeds 32 bits.
    const uint64_t scaled = static_cast<uint64_t>(i) * (n - 1);
    const uint32_t k = static_cast<uint32_t>(scaled / (count - 1));
    const float f = static_cast<float>(static_cast<double>(scaled) / (count - 1) - k);
    // The limit matters for a table of one entry, where k is 0 and there is no next entry;
    // otherwise k stays below n - 1.
    const uint32_t k1 = std::min(k + 1, n - 1);
    const float sum = Entry<kBytes>(src, k) / 256.0f * (1 - f) + Entry<kBytes>(src, k1) / 256.0f * f;
    out[i] = static_cast<uint16_t>(std::min(65535.0f, 256 * sum));
  }
}

// Tetrahedral interpolation in a g * g * g grid of three-channel nodes, the first axis varying
// slowest. The inputs t1 to t3 run from 0 to 1 across the grid; values outside are clamped to its
// edge.
template <int kBytes>
void Interpolate(const uint8_t* grid, uint32_t g, float t1, float t2, float t3, uint16_t* out) {
  const float d = static_cast<float>(g - 1);
  const float t[3] = {d * t1, d * t2, d * t3};
  uint32_t idx[3];
  float f[3];
  uint32_t stride[3] = {g * g * 3, g * 3, 3};
  for (int a = 0; a < 3; ++a) {
    const float v = std::max(0.0f, std::min(d, t[a]));
    idx[a] = static_cast<uint32_t>(v);
    f[a] = v - idx[a];
    // The last node has no neighbour above it. A zero stride keeps the walk below on that node
    // instead of reading past the grid; a grid of one point works the same way.
    if (idx[a] >= g - 1) {
      idx[a] = g - 1;
      f[a] = 0;
      stride[a] = 0;
    }
  }
  int order[3] = {0, 1, 2};
  // The walk goes from the cell's low corner to its high corner, along the axis with the largest
  // fraction first. Ties may fall in any order, since the corner between two equal fractions gets
  // weight 0.
  std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
  size_t at = idx[0] * static_cast<size_t>(g * g * 3) + idx[1] * static_cast<size_t>(g * 3) + idx[2] * 3;
  // The four weights add up to 1. Fractions 0.5, 0.2, 0.7 give the order 2, 0, 1 and the weights
  // 0.3, 0.2, 0.3, 0.2.
  const float w[4] = {1 - f[order[0]], f[order[0]] - f[order[1]], f[order[1]] - f[order[2]], f[order[2]]};
  float sum[3] = {0, 0, 0};
  for (int n = 0; n < 4; ++n) {
    if (n > 0) at += stride[order[n - 1]];
    for (int c = 0; c < 3; ++c) sum[c] += w[n] * Entry<kBytes>(grid, static_cast<uint32_t>(at + c));
  }
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, sum[c] + 0.5f)));
}

// Boils the profile's table down to what CST_ProfileTransform needs: 256-entry input curves and a
// 17 * 17 * 17 grid of linear sRGB, 16 bits a channel. The nodes are sampled without the input
// curves, because the transform applies those before it looks into the grid. Returns 1, or 0 when
// the white point is unusable or memory runs out.
template <int kBytes>
int BuildGrid(ES_Sys* sys, CST_ProfileBlock* block, const CST_LutView* v, const float white[3],
              bool lab) {
  float a[9];
  if (!CST_AdaptationMatrix(white, a)) return 0;
  uint16_t* work[3] = {};
  for (auto& w : work) {
    w = static_cast<uint16_t*>(ES_Sys_Alloc(sys, 4096 * sizeof(uint16_t)));
    if (w == nullptr) {
      // The array starts out as NULL, so the whole of it can be handed back however many
      // allocations succeeded.
      for (auto* x : work) ES_Sys_Free(sys, x);
      return 0;
    }
  }
  for (int c = 0; c < 3; ++c) {
    Resample<kBytes>(v->input[c], v->inputEntries, block->curve[c], 256);
    // 4096 entries let the grid's 16-bit result index the output curve directly after dropping
    // four bits.
    Resample<kBytes>(v->output[c], v->outputEntries, work[c], 4096);
  }
  for (int r = 0; r < 17; ++r)
    for (int g = 0; g < 17; ++g)
      for (int b = 0; b < 17; ++b) {
        uint16_t o[3];
        Interpolate<kBytes>(v->grid, v->gridPoints, r / 16.0f, g / 16.0f, b / 16.0f, o);
        const float h[3] = {static_cast<float>(work[0][o[0] >> 4]), static_cast<float>(work[1][o[1] >> 4]),
                            static_cast<float>(work[2][o[2] >> 4])};
        float xyz[3];
        if (lab) {
          // L is 100 at 65280 (65280 / 652.8), and a and b are 0 at 32768 (32768 / 256 - 128).
          // Entry scales 8-bit tables to the same range, so one formula serves both widths.
          CST_LabToXYZ(h[0] / 652.8f, h[1] / 256 - 128, h[2] / 256 - 128, kD50, xyz);
        } else {
          // In the XYZ encoding 32768 stands for 1.0.
          for (int k = 0; k < 3; ++k) xyz[k] = h[k] / 32768;
        }
        // Table colours are relative to D50. This moves D50 onto the profile's own white, the
        // white that matrix a was built to take to the sRGB white.
        for (int k = 0; k < 3; ++k) xyz[k] = xyz[k] * white[k] / kD50[k];
        uint16_t* point = block->grid[289 * r + 17 * g + b];
        for (int i = 0; i < 3; ++i) {
          // Colours outside the sRGB gamut are clipped here, since the grid holds unsigned values
          // only.
          const float s = (a[3 * i] * xyz[0] + a[3 * i + 1] * xyz[1] + a[3 * i + 2] * xyz[2]) * 65535;
          point[i] = static_cast<uint16_t>(std::max(0.0f, std::min(65535.0f, std::trunc(s))));
        }
      }
  for (auto* x : work) ES_Sys_Free(sys, x);
  return 1;
}

// The order carries meaning: Load indexes the curves by which - kRTRC, the colorants by kRXYZ + j,
// and treats kRTRC to kWTPT as the set the matrix form needs. kTagNames follows the same order.
enum Tag { kA2B0, kRTRC, kGTRC, kBTRC, kRXYZ, kGXYZ, kBXYZ, kWTPT, kTags };
constexpr const char* kTagNames[kTags] = {"A2B0", "rTRC", "gTRC", "bTRC", "rXYZ", "gXYZ", "bXYZ", "wtpt"};

// Owns the buffers of one load, so that each early return of Load gives them back. The file is not
// closed here: CST_ProfileLoad does that and reports a failure.
struct Loader {
  ES_Sys* sys;
  std::FILE* file = nullptr;
  uint8_t* table = nullptr;
  uint8_t* tags[kTags] = {};
  ~Loader() {
    for (auto* t : tags) ES_Sys_Free(sys, t);
    ES_Sys_Free(sys, table);
  }
};

// Reads the tags it knows into memory, then builds either the grid form (mode 1) or the
// curves-and-matrix form (mode 0). Returns 0, or a negative code: -3 for a short or inconsistent
// file, -8 for no memory, -6 for missing or unusable content, or the code of CST_ProfileCheck. The
// block's curves may already be overwritten when it fails.
int Load(Loader& l, CST_ProfileBlock* block, long fileSize) {
  uint8_t header[132];
  // The 128-byte header and the tag count behind it. Passing this read also means that fileSize -
  // 132 below cannot go negative.
  if (std::fread(header, 1, sizeof header, l.file) != sizeof header) return -3;
  const int check = CST_ProfileCheck(header);
  if (check != 0) return check;
  const bool scanner = Is(header + 12, "scnr");
  const bool lab = Is(header + 20, "Lab ");
  const uint32_t count = U32(header + 128);
  if (count == 0) return -6;
  // Twelve bytes a tag, all within the file.
  if (count > static_cast<uint64_t>(fileSize - 132) / 12) return -3;
  l.table = static_cast<uint8_t*>(ES_Sys_Alloc(l.sys, 12 * static_cast<size_t>(count)));
  if (l.table == nullptr) return -8;
  if (std::fread(l.table, 12, count, l.file) != count) return -3;

  float xyz[kTags][3] = {};
  CST_LutView lut{};
  bool lut16 = false, lutUsable = false;
  bool present[kTags] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = l.table + 12 * i;
    int which = -1;
    for (int t = 0; t < kTags; ++t)
      if (Is(e, kTagNames[t])) which = t;
    if (which < 0) continue;
    const uint32_t offset = U32(e + 4), size = U32(e + 8);
    // Compared by subtraction, so that a huge offset plus size cannot wrap around and pass.
    if (size == 0 || offset > static_cast<uint64_t>(fileSize) ||
        size > static_cast<uint64_t>(fileSize) - offset)
      return -3;
    // A signature listed twice replaces the earlier tag, so the last one counts.
    ES_Sys_Free(l.sys, l.tags[which]);
    l.tags[which] = static_cast<uint8_t*>(ES_Sys_Alloc(l.sys, size));
    uint8_t* tag = l.tags[which];
    if (tag == nullptr) return -8;
    if (std::fseek(l.file, static_cast<long>(offset), SEEK_SET) != 0) return -3;
    if (std::fread(tag, 1, size, l.file) != size) return -3;
    switch (which) {
      case kRTRC:
      case kGTRC:
      case kBTRC:
        if (!CST_ReadCurveTag(tag, size, block->curve[which - kRTRC])) return -3;
        break;
      case kA2B0:
        // A repeated tag has just freed the buffer that lut may point into, so the old view must
        // not be used. A table of another type leaves this false and the profile falls back to its
        // matrix form.
        lutUsable = false;
        if (size >= 4 && Is(tag, "mft2")) {
          if (!CST_ParseLut16(tag, size, &lut)) return -3;
          lut16 = lutUsable = true;
        } else if (size >= 4 && Is(tag, "mft1")) {
          if (!CST_ParseLut8(tag, size, &lut)) return -3;
          lut16 = false;
          lutUsable = true;
        }
        break;
      default:
        if (size < 20) return -3;
        // Three signed 16.16 numbers after the tag's eight-byte head.
        for (int k = 0; k < 3; ++k)
          xyz[which][k] = static_cast<float>(static_cast<int32_t>(U32(tag + 8 + 4 * k)) / 65536.0);
        break;
    }
    present[which] = true;
  }
  // The grid is built for scanner profiles only; a monitor profile with a table still takes the
  // matrix form. lut points into the tag buffer, which lives until Loader is destroyed, and curves
  // read from TRC tags are replaced by the table's own.
  if (present[kA2B0] && lutUsable && present[kWTPT] && scanner) {
    const int built = lut16 ? CST_BuildGridLut16(l.sys, block, &lut, xyz[kWTPT], lab)
                            : CST_BuildGridLut8(l.sys, block, &lut, xyz[kWTPT], lab);
    if (built == 0) return -6;
    block->mode = 1;
    return 0;
  }
  // The matrix form needs all three curves, all three colorants and the white point.
  for (int t = kRTRC; t <= kWTPT; ++t)
    if (!present[t]) return -6;
  // Colorants as columns, each row scaled so that full colour gives the white.
  float p[9];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) p[3 * i + j] = xyz[kRXYZ + j][i];
  for (int i = 0; i < 3; ++i) {
    // For a row of 0.4361, 0.3851, 0.1431 the sum is 0.9643; with a white X of 0.9505 each entry
    // is scaled by 0.9857, and the row then adds up to 0.9505.
    const float sum = p[3 * i] + p[3 * i + 1] + p[3 * i + 2];
    if (sum == 0) return -6;
    for (int j = 0; j < 3; ++j) p[3 * i + j] *= xyz[kWTPT][i] / sum;
  }
  if (!CST_BuildProfileMatrix(block->matrix, p, xyz[kWTPT])) return -6;
  block->mode = 0;
  return 0;
}

}  // namespace

// Accepts RGB profiles of two classes: monitors with XYZ as connection space, scanners with XYZ or
// Lab. Returns -5 for a wrong file signature, -7 for another connection space, -6 for another
// colour space or class.
int CST_ProfileCheck(const uint8_t* h) {
  if (!Is(h + 36, "acsp")) return -5;
  if (!Is(h + 16, "RGB ")) return -6;
  const bool xyz = Is(h + 20, "XYZ "), lab = Is(h + 20, "Lab ");
  if (!xyz && !lab) return -7;
  if (Is(h + 12, "mntr") ? !xyz : !Is(h + 12, "scnr")) return -6;
  return 0;
}

// The caller sets block->path first. The mode is -1 from the start and after any failure, which
// makes CST_ProfileTransform leave colours alone, whatever the tables hold by then.
int CST_ProfileLoad(ES_Sys* sys, CST_ProfileBlock* block) {
  if (block == nullptr) return -1;
  block->mode = -1;
  if (block->path == nullptr) return -2;
  Loader l{sys};
  l.file = std::fopen(block->path, "rb");
  if (l.file == nullptr) return -2;
  long size = -1;
  if (std::fseek(l.file, 0, SEEK_END) == 0) size = std::ftell(l.file);
  int result = size < 0 || std::fseek(l.file, 0, SEEK_SET) != 0 ? -3 : Load(l, block, size);
  if (std::fclose(l.file) != 0 && result == 0) result = -4;
  // Load may have set a valid mode before closing the file failed.
  if (result != 0) block->mode = -1;
  return result;
}

// Brings a curve tag to 256 entries of 16 bits. The entry count is at byte 8 and the entries start
// at byte 12; false means the tag is too short for them.
bool CST_ReadCurveTag(const uint8_t* tag, uint32_t size, uint16_t* out) {
  if (size < 12) return false;
  const uint32_t n = U32(tag + 8);
  if (n == 0) {
    // No entries means the identity; 257 * i takes 255 to exactly 65535.
    for (int i = 0; i < 256; ++i) out[i] = static_cast<uint16_t>(257 * i);
    return true;
  }
  if (n > (size - 12) / 2) return false;
  if (n == 1) {
    // A single entry is a gamma in 8.8 fixed point: 563 / 256 is about 2.2.
    CST_GammaCurve(out, U16(tag + 12) / 256.0f);
  } else if (n == 256) {
    for (uint32_t i = 0; i < 256; ++i) out[i] = U16(tag + 12 + 2 * i);
  } else {
    CST_ResampleTable16(tag + 12, n, out, 256);
  }
  return true;
}

// Gamma 0 makes every entry 65535, since pow(0, 0) is 1 too.
void CST_GammaCurve(uint16_t* out, float gamma) {
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    float p = std::pow(x, gamma);
    p = std::max(0.0f, std::min(1.0f, p));
    out[i] = static_cast<uint16_t>(65535 * p);
  }
}

// Fills a view that points into the tag without copying, so the tag must outlive it. A grid of 17
// points with 256-entry curves needs 52 + 1536 + 29478 + 1536 = 32602 bytes; a smaller tag is
// refused before any pointer is set.
bool CST_ParseLut16(const uint8_t* tag, uint32_t size, CST_LutView* v) {
  if (size < 52) return false;
  const uint64_t g = tag[10], n = U16(tag + 48), m = U16(tag + 50);
  if (g == 0 || n == 0 || m == 0) return false;
  const uint64_t need = 52 + 3 * n * 2 + g * g * g * 6 + 3 * m * 2;
  if (need > size) return false;
  v->gridPoints = static_cast<uint32_t>(g);
  v->inputEntries = static_cast<uint32_t>(n);
  v->outputEntries = static_cast<uint32_t>(m);
  const uint8_t* at = tag + 52;
  for (auto& t : v->input) t = at, at += 2 * n;
  v->grid = at;
  at += g * g * g * 6;
  for (auto& t : v->output) t = at, at += 2 * m;
  return true;
}

// Like CST_ParseLut16, but the curves have a fixed 256 entries of one byte, so the grid starts at
// 48 + 768 = 816.
bool CST_ParseLut8(const uint8_t* tag, uint32_t size, CST_LutView* v) {
  if (size < 48) return false;
  const uint64_t g = tag[10];
  if (g == 0 || 48 + 768 + g * g * g * 3 + 768 > size) return false;
  v->gridPoints = static_cast<uint32_t>(g);
  v->inputEntries = v->outputEntries = 256;
  for (int c = 0; c < 3; ++c) v->input[c] = tag + 48 + 256 * c;
  v->grid = tag + 816;
  for (int c = 0; c < 3; ++c) v->output[c] = tag + 816 + g * g * g * 3 + 256 * c;
  return true;
}

void CST_ResampleTable16(const uint8_t* s, uint32_t n, uint16_t* out, uint32_t count) {
  Resample<2>(s, n, out, count);
}
void CST_ResampleTable8(const uint8_t* s, uint32_t n, uint16_t* out, uint32_t count) {
  Resample<1>(s, n, out, count);
}
void CST_LutInterpolate16(const uint8_t* grid, uint32_t g, float t1, float t2, float t3, uint16_t* out) {
  Interpolate<2>(grid, g, t1, t2, t3, out);
}
void CST_LutInterpolate8(const uint8_t* grid, uint32_t g, float t1, float t2, float t3, uint16_t* out) {
  Interpolate<1>(grid, g, t1, t2, t3, out);
}

// The two branches meet at L = 8, where both give y of about 0.00886. L = 100 with a = b = 0 gives
// the white itself.
void CST_LabToXYZ(float l, float a, float b, const float white[3], float out[3]) {
  float hy, y;
  if (l >= 8) {
    hy = (l + 16) / 116;
    y = hy * hy * hy;
  } else {
    y = l / 903.29f;
    hy = 7.787f * y + 16.0f / 116;
  }
  auto f = [](float h) { return h > 0.206893f ? h * h * h : (h - 16.0f / 116) / 7.787f; };
  out[0] = white[0] * f(hy + a / 500);
  out[1] = white[1] * y;
  out[2] = white[2] * f(hy - b / 200);
}

// Builds the matrix from XYZ under the given white to linear sRGB: into the cone-like space of q,
// a separate gain for each of its channels, back to XYZ, then kToRgb. A white with Y = 1 comes out
// as about 1, 1, 1. The third row of q makes each column add up to 1.
bool CST_AdaptationMatrix(const float white[3], float out[9]) {
  const float q[9] = {0.7465f, -5.9428f, 0.1748f, 0.2535f, 6.914f, 0.0044f,
                      1 - 0.7465f - 0.2535f, 1 + 5.9428f - 6.914f, 1 - 0.1748f - 0.0044f};
  float n[9];
  if (!Invert(q, n)) return false;
  const float sw = white[0] + white[1] + white[2];
  // Written as a negation so that NaN fails too.
  if (!(sw > 0)) return false;
  const float xw = white[0] / sw, yw = white[1] / sw;
  const float sd = 0.9504f + 1.0f + 1.0889f;
  const float xd = 0.9504f / sd, yd = 1.0f / sd;
  for (int i = 0; i < 3; ++i) {
    const float num = n[3 * i] * xd + n[3 * i + 1] * yd + n[3 * i + 2] * (1 - xd - yd);
    const float den = n[3 * i] * xw + n[3 * i + 1] * yw + n[3 * i + 2] * (1 - xw - yw);
    if (den == 0 || !std::isfinite(num / den)) return false;
    // The gain takes the source white to the D65 white; yw / yd accounts for working with
    // chromaticities, so the white's own luminance is kept.
    const float s = (yw / yd) * num / den;
    for (int j = 0; j < 3; ++j) n[3 * i + j] *= s;
  }
  float qn[9], s[9];
  Multiply(q, n, qn);
  for (int i = 0; i < 9; ++i) s[i] = static_cast<float>(kToRgb[i]);
  Multiply(s, qn, out);
  return true;
}

int CST_BuildGridLut16(ES_Sys* sys, CST_ProfileBlock* b, const CST_LutView* v, const float w[3], bool lab) {
  return BuildGrid<2>(sys, b, v, w, lab);
}
int CST_BuildGridLut8(ES_Sys* sys, CST_ProfileBlock* b, const CST_LutView* v, const float w[3], bool lab) {
  return BuildGrid<1>(sys, b, v, w, lab);
}

// Colorants to linear sRGB in 16.16, so 1.0 becomes 65536. The limit of 30000 keeps the scaled
// value inside an int32_t. On false the matrix may be partly written.
bool CST_BuildProfileMatrix(int32_t* matrix, const float colorants[9], const float white[3]) {
  float a[9], m[9];
  if (!CST_AdaptationMatrix(white, a)) return false;
  Multiply(a, colorants, m);
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(m[i]) || std::fabs(m[i]) > 30000) return false;
    matrix[i] = static_cast<int32_t>(m[i] * 65536);
  }
  return true;
}

// A profile without a path, without memory or that fails to load is no error: its stage flag is
// cleared in every kind and the result is still 0. A block from an earlier call is reused and
// loaded again.
int CST_LoadProfiles(CST_Object* c) {
  static constexpr uint32_t kStage[2] = {CST_PROFILE1, CST_PROFILE2};
  for (int n = 0; n < 2; ++n) {
    bool usable = false;
    if (c->params.profilePath[n][0] != '\0') {
      if (c->profile[n] == nullptr)
        c->profile[n] = static_cast<CST_ProfileBlock*>(ES_Sys_Alloc(c->sys, sizeof(CST_ProfileBlock)));
      if (c->profile[n] != nullptr) {
        // The path is copied to a terminated string of the block's own owner:
        // the caller's 512 bytes need not hold a terminator.
        char* path = c->profilePath[n];
        std::memcpy(path, c->params.profilePath[n], 511);
        path[511] = '\0';
        c->profile[n]->path = path;
        usable = CST_ProfileLoad(c->sys, c->profile[n]) == 0;
      }
    }
    if (!usable)
      for (uint32_t& f : c->params.flags) f &= ~kStage[n];
  }
  return 0;
}

// The cache goes first, as its colours may have passed through these profiles. The pointers are
// reset so that CST_LoadProfiles allocates new blocks.
void CST_FreeProfiles(CST_Object* c) {
  CST_ForgetConversions(c);
  for (auto*& p : c->profile) {
    ES_Sys_Free(c->sys, p);
    p = nullptr;
  }
}

void CST_ProfileTransform(const CST_ProfileBlock* block, uint8_t* p) {
  if (block == nullptr || block->mode < 0) return;
  // Pixels are stored blue, green, red; the curves and everything below run red, green, blue.
  const int32_t v[3] = {block->curve[0][p[2]], block->curve[1][p[1]], block->curve[2][p[0]]};
  int32_t out[3];
  if (block->mode == 1) {
    // The upper four bits choose the cell and the lower twelve are the fraction: 0x8400 is cell 8
    // with 1024 / 4096. The cell is at most 15, so a step up stays within the 17 nodes and needs
    // no edge case, unlike in Interpolate.
    const int32_t f[3] = {v[0] & 0xFFF, v[1] & 0xFFF, v[2] & 0xFFF};
    static constexpr int kStep[3] = {289, 17, 1};
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    int at = 289 * (v[0] >> 12) + 17 * (v[1] >> 12) + (v[2] >> 12);
    const int32_t w[4] = {4096 - f[order[0]], f[order[0]] - f[order[1]], f[order[1]] - f[order[2]], f[order[2]]};
    int64_t sum[3] = {0, 0, 0};
    for (int n = 0; n < 4; ++n) {
      if (n > 0) at += kStep[order[n - 1]];
      for (int i = 0; i < 3; ++i) sum[i] += static_cast<int64_t>(w[n]) * block->grid[at][i];
    }
    // Twelve bits undo the weights, which add up to 4096, and four bring 16-bit values to 12: a
    // full 65535 gives 4095.
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int32_t>(sum[i] >> 16);
  } else {
    for (int i = 0; i < 3; ++i) {
      const int64_t s = static_cast<int64_t>(block->matrix[3 * i] >> 2) * v[0] +
                        static_cast<int64_t>(block->matrix[3 * i + 1] >> 2) * v[1] +
                        static_cast<int64_t>(block->matrix[3 * i + 2] >> 2) * v[2];
      // A coefficient of 1.0 is 16384 after its shift by 2, so 16384 * 65535 >> 18 gives 4095, the
      // same 12-bit scale as the grid form.
      out[i] = static_cast<int32_t>(s >> 18);
    }
  }
  const uint8_t* enc = CST_OutputEncoding();
  // The matrix can give values below 0 or above 4095, so they are clamped before indexing the
  // encoding table.
  p[2] = enc[std::max(0, std::min(4095, out[0]))];
  p[1] = enc[std::max(0, std::min(4095, out[1]))];
  p[0] = enc[std::max(0, std::min(4095, out[2]))];
}
