// Input stages built at preparation time: the white-point transform, the
// gain and offset, and the tone adjustment of the output and gray curves.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/Decomposer/Renderer/CST_Object.h"
#include "rast/sif/SIF_ES_Registry.h"

namespace {

// Lookup tables shared by all colour objects. The encoding table takes a 12-bit linear value to an
// 8-bit sRGB one: entry 12 is on the straight part and gives 10, entry 4095 gives 255. The input
// tables widen a byte to 16 bits, and 255 reaches 65535 in each of them.
struct Tables {
  uint8_t encoding[4096];
  uint16_t identity[256];
  uint16_t gamma[4][256];  // 1.4, 1.8, 2.2, 2.6
  Tables() {
    for (int i = 0; i < 4096; ++i) {
      const double t = i / 4095.0;
      const double e = t <= 0.0031308 ? 12.92 * t : 1.055 * std::pow(t, 1 / 2.4) - 0.055;
      encoding[i] = static_cast<uint8_t>(std::floor(255 * e + 0.5));
    }
    static constexpr double kGamma[4] = {1.4, 1.8, 2.2, 2.6};
    for (int v = 0; v < 256; ++v) {
      identity[v] = static_cast<uint16_t>(257 * v);
      for (int g = 0; g < 4; ++g)
        gamma[g][v] = static_cast<uint16_t>(std::floor(65535 * std::pow(v / 255.0, kGamma[g]) + 0.5));
    }
  }
};

// Built on the first call and kept until the program exits, so white-point records may hold
// pointers into it without owning them.
const Tables& Shared() {
  static const Tables tables;
  return tables;
}

constexpr double kToRgb[3][3] = {
    {3.2410, -1.5374, -0.4986}, {-0.9692, 1.8760, 0.0416}, {0.0556, -0.2040, 1.0570}};
constexpr double kD65[3][3] = {
    {0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
constexpr double kD50[3][3] = {
    {0.4333, 0.3961, 0.1349}, {0.2178, 0.7125, 0.0697}, {0.0147, 0.0911, 0.7236}};
constexpr double kD93[3][3] = {
    {0.3918, 0.3208, 0.2368}, {0.2074, 0.7177, 0.0749}, {0.0249, 0.1534, 1.2275}};

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The straight line between two knots, rounded half up.
int Line(int x, int x0, int y0, int x1, int y1) {
  // Numerator and denominator share the sign of x0 - x1, and the added x0 - x1 is the half that
  // rounds. Between (0, 10) and (8, 13), x = 4 gives -192 / -16 = 12 for the exact 11.5. The knots
  // must differ in x, or this divides by zero.
  const int num = 2 * ((y0 - y1) * (x - x0) + (x0 - x1) * y0) + (x0 - x1);
  return Clamp(num / (2 * (x0 - x1)));
}

void Ramp(const uint8_t* r, uint8_t* out) {
  for (int x = 0; x < 256; ++x) {
    const int j = x / 8;
    // The last segment runs from 248 to 255 instead of 256, so x = 255 lands exactly on the 33rd
    // knot, r[32].
    const int x1 = j == 31 ? 255 : 8 * (j + 1);
    out[x] = static_cast<uint8_t>(Line(x, 8 * j, r[j], x1, r[j + 1]));
  }
}

// Bends the identity line at three inner knots by codes stored with a bias of 6. Codes of 6 make
// a, b and c zero, the knots equal their own x positions and the curve is the identity.
void FiveKnot(const uint8_t* code, uint8_t* out) {
  const int a = static_cast<int8_t>(code[0] - 6), b = static_cast<int8_t>(code[1] - 6),
            c = static_cast<int8_t>(code[2] - 6);
  const int kx[5] = {0, 31, 102, 192, 255};
  const int ky[5] = {2 * a, 31 + (40 * a + 10) / 20, 102 + 3 * b, 192 + (80 * c + 10) / 20,
                     255 + 4 * c};
  for (int x = 0; x < 256; ++x) {
    const int s = x <= 31 ? 0 : (x <= 102 ? 1 : (x <= 192 ? 2 : 3));
    out[x] = static_cast<uint8_t>(Line(x, kx[s], ky[s], kx[s + 1], ky[s + 1]));
  }
  // The end knots can move off the limits (c = -1 puts the last at 251), so both ends are pinned
  // afterwards.
  out[0] = 0;
  out[255] = 255;
}

void ThreeSegment(const CST_ToneRecord& t, uint8_t* out) {
  const int p0 = 4 * t.t[0], p1 = 85 + 4 * t.t[1], p2 = 170 + 4 * t.t[2];
  // The slopes are rounded to float before use in double arithmetic; since the result is
  // truncated, dropping that step could shift some entries by one. With all three tone values zero
  // each slope is 1 and the curve is the identity.
  const double s0 = static_cast<float>((p1 - p0) / 85.0);
  const double s1 = static_cast<float>((p2 - p1) / 85.0);
  const double s2 = static_cast<float>((85 - 2 * t.t[2]) / 85.0);
  out[0] = 0;
  out[255] = 255;
  for (int x = 1; x < 255; ++x) {
    double v;
    if (x <= 85) v = p0 + x * s0;
    else if (x <= 170) v = p1 + (x - 85) * s1;
    else v = p2 + (x - 170) * s2;
    // Out-of-range values, inside a segment as well as at its ends, are held
    // at the nearest limit.
    out[x] = static_cast<uint8_t>(Clamp(static_cast<int>(v)));
  }
}

using CurveSet = uint8_t[5][256];

// out := x after y, curve by curve; ends pinned.
void Compose(const CurveSet& x, const CurveSet& y, CurveSet& out) {
  // The result is built aside, so out may be the same array as x or y.
  CurveSet r;
  for (int c = 0; c < 5; ++c) {
    for (int j = 0; j < 256; ++j) r[c][j] = x[c][y[c][j]];
    r[c][0] = 0;
    r[c][255] = 255;
  }
  std::memcpy(out, r, sizeof r);
}

}  // namespace

const uint8_t* CST_OutputEncoding() { return Shared().encoding; }

// Unsupported temperatures and gammas are replaced in the caller's record by 6500 and 10, so the
// record afterwards shows what was used. Only null pointers fail.
int CST_BuildWhitePoint(CST_WhitePointRecord* record, CST_WhitePoint* out) {
  if (record == nullptr || out == nullptr) return -1;
  const double(*rgbToXyz)[3] = kD65;
  out->correction = 0;
  switch (record->temperature) {
    case 0:
    case 6500: break;
    case 5000: rgbToXyz = kD50, out->correction = 1; break;
    case 9300: rgbToXyz = kD93, out->correction = 1; break;
    default: record->temperature = 6500; break;
  }
  const Tables& t = Shared();
  switch (record->gamma) {
    case 0:
    case 10: out->input = t.identity; break;
    case 14: out->input = t.gamma[0]; break;
    case 18: out->input = t.gamma[1]; break;
    case 22: out->input = t.gamma[2]; break;
    case 26: out->input = t.gamma[3]; break;
    default: record->gamma = 10, out->input = t.identity; break;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int n = 0; n < 3; ++n) s += kToRgb[i][n] * rgbToXyz[n][j];
      // Held with 16 fraction bits, truncated. For 6500 the product is close to the identity: the
      // first entry is about 1.0001, stored as 65543.
      out->m[i][j] = static_cast<int32_t>(s * 65536);
    }
  // Outputs at the eight corners of the near-white cube. Bit ch of k selects 0xFFFF rather than
  // 0xEFFF for that channel. Corner 7 is pinned at full scale so that pure white stays white under
  // a corrected temperature.
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < 3; ++i) {
      if (k == 7) {
        out->corner[k][i] = 0xFFFF;
        continue;
      }
      int64_t s = 0;
      for (int ch = 0; ch < 3; ++ch)
        s += static_cast<int64_t>(out->m[i][ch] >> 2) * (((k >> ch) & 1) != 0 ? 0xFFFF : 0xEFFF);
      out->corner[k][i] = out->correction != 0 ? static_cast<int32_t>(s >> 14) : 0;
    }
  return 0;
}

int CST_BuildGain(CST_AdjustRecord* record, CST_Gain* out) {
  if (record == nullptr || out == nullptr) return -1;
  record->brightness = static_cast<int8_t>(std::max(-100, std::min(100, int{record->brightness})));
  record->contrast = static_cast<int8_t>(std::max(-100, std::min(100, int{record->contrast})));
  const double x = 1 + 0.003 * record->contrast;
  out->gain = static_cast<int32_t>(x * 65536);
  // The contrast part of the offset holds white in place: contrast 100 gives a gain of 1.3 and an
  // offset of -76.5, and 255 * 1.3 - 76.5 = 255.
  out->offset = static_cast<int32_t>((record->brightness / 2.0 + (1 - x) * 255) * 65536);
  return 0;
}

// A value passes the default ramp, the five-knot curve, the curve already loaded for its kind, the
// tone segments and last the density scaling. The result replaces the loaded curve, so the curves
// must be loaded afresh before each call or the adjustment accumulates.
int CST_BuildToneCurves(CST_Object* c) {
  uint8_t ramps[SIF_CURVE_COUNT * SIF_CURVE_LENGTH];
  uint8_t codes[SIF_LEVEL_BYTES];
  if (SIF_ES_DefaultCurves(ramps, codes) != 0) return -1;
  static constexpr int kRampOf[5] = {6, 0, 2, 4, 6};  // black, yellow, magenta, cyan, gray
  static constexpr int kCodeOf[5] = {3, 0, 1, 2, 3};
  static constexpr int kToneOf[5] = {0, 1, 2, 3, 0};
  CurveSet a, b, d;
  for (int i = 0; i < 5; ++i) {
    Ramp(ramps + kRampOf[i] * SIF_CURVE_LENGTH, a[i]);
    FiveKnot(codes + kCodeOf[i] * 6, b[i]);
  }
  Compose(b, a, d);
  for (int k = 0; k < CST_KINDS; ++k) {
    if ((c->params.flags[k] & CST_NO_TONE) != 0) continue;
    CurveSet e, t;
    Compose(c->curves[k], d, e);
    for (int i = 0; i < 5; ++i) ThreeSegment(c->params.tone[k][kToneOf[i]], t[i]);
    Compose(t, e, c->curves[k]);
    // A density limit of 0 leaves the curve as it is; 51 gives a factor of 0.8, so 255 becomes 204
    // and 100 becomes 80.
    const float factor = (255 - c->params.densityLimit[k]) / 255.0f;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 256; ++j)
        c->curves[k][i][j] = static_cast<uint8_t>(static_cast<float>(c->curves[k][i][j]) * factor);
      c->curves[k][i][0] = 0;
      c->curves[k][i][255] = static_cast<uint8_t>(255 * factor);
    }
  }
  return 0;
}
